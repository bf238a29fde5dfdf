#include "platform/runtime/environment.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "platform/runtime/dates.hpp"
#include "platform/runtime/reader.hpp"

namespace runtime {

using namespace expression;

namespace {

// Only ASCII a to z change; other bytes stay as they are, whatever the locale.
std::string upper(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

const char* type_name(const Value& v) {
    switch (v.type()) {
    case Type::nil: return "NIL";
    case Type::character: return "character";
    case Type::numeric: return "numeric";
    case Type::logical: return "logical";
    case Type::date: return "date";
    case Type::array: return "array";
    }
    return "?";
}

// Integers stay integers while they fit; a real result carries the larger of
// the two decimals.
std::optional<Value> add(const Number& a, const Number& b, char op) {
    if (a.integer && b.integer) {
        int64_t r;
        bool overflow = op == '+' ? __builtin_add_overflow(a.whole, b.whole, &r)
                                  : __builtin_sub_overflow(a.whole, b.whole, &r);
        // On overflow the integer result is dropped and the sum is redone in floating point, so
        // the largest integer plus 1 gives a real instead of wrapping round.
        if (!overflow) return Value::integer(r);
    }
    double r = op == '+' ? a.as_double() + b.as_double() : a.as_double() - b.as_double();
    if (!std::isfinite(r)) return std::nullopt;
    return Value::real(r, std::max(a.decimals, b.decimals));
}

Value negate(const Number& n) {
    // The smallest 64-bit integer has no positive counterpart, so it is negated as a real.
    if (n.integer && n.whole != std::numeric_limits<int64_t>::min()) return Value::integer(-n.whole);
    return Value::real(-n.as_double(), n.decimals);
}

} // namespace

// One evaluation of one expression.
class Evaluation {
public:
    Evaluation(Environment& env, const Expression& e) : env_(env), e_(e) {}

    Value eval(const Node& n) {
        return std::visit([&](const auto& form) { return eval(n, form); }, n.form);
    }

private:
    Value eval(const Node&, const Literal& l) { return l.value; }

    // Looks the name up without inserting, so reading an unset variable gives NIL and leaves no
    // entry behind.
    Value eval(const Node&, const Variable& v) {
        auto it = env_.variables_.find(v.name);
        return it == env_.variables_.end() ? Value{} : it->second;
    }

    Value eval(const Node&, const ArrayLiteral& a) {
        auto elements = std::make_shared<Array>();
        elements->reserve(a.elements.size());
        for (const auto& element : a.elements) elements->push_back(element ? eval(*element) : Value{});
        env_.keep(elements);
        return Value::array_shared(std::move(elements));
    }

    Value eval(const Node& n, const Call& c) {
        std::vector<Arg> args;
        std::vector<std::pair<Value*, std::optional<Text>>> references;
        args.reserve(c.arguments.size());
        for (const auto& a : c.arguments) {
            switch (a.kind) {
            case Argument::Kind::omitted: args.emplace_back(Value{}); break;
            case Argument::Kind::value: args.emplace_back(eval(*a.value)); break;
            case Argument::Kind::reference: {
                Value& variable = env_.variable(a.variable);
                references.emplace_back(&variable, variable.is_string() ? std::optional<Text>(variable.text()) : std::nullopt);
                args.push_back(Arg::by_ref(variable));
                break;
            }
            }
        }
        env_.calling_ = c.name;
        Value result = env_.program_.call(c.function, std::move(args));
        env_.calling_.clear();
        std::size_t text = result.is_string() ? result.bytes().size() : 0;
        for (const auto& [variable, before] : references)
            if (variable->is_string() && !(before && variable->text().same_as(*before))) text += variable->bytes().size();
        account(n.offset, text);
        return result;
    }

    Value eval(const Node& n, const BuiltInCall& b) {
        Value v = eval(*b.argument);
        switch (b.which) {
        case BuiltIn::chr: {
            // A value that is not a number becomes -1 and so fails the range test below, which
            // also turns away fractions such as 65.5.
            double code = v.is_number() ? v.number().as_double() : -1;
            if (code < 0 || code > 255 || code != std::trunc(code))
                e_.fail(n.offset, "CHR needs a whole number from 0 to 255, not " + describe(v));
            return Value::string(std::string(1, static_cast<char>(static_cast<uint8_t>(code))));
        }
        case BuiltIn::stod:
            if (!v.is_string()) e_.fail(n.offset, std::string("STOD needs a character string, not ") + type_name(v));
            return Value::date(date_from_digits(v.bytes(), env_.program_.settings().epoch));
        }
        return {};
    }

    // The first operand decides the kind of sum: a string makes the whole chain a concatenation,
    // anything else must be numeric throughout. Terms are applied from left to right, so 1 + 2 - 4
    // goes through 3 to -1.
    Value eval(const Node&, const Sum& s) {
        Value left = eval(*s.first);
        if (left.is_string()) return concatenate(left, s);
        for (const auto& term : s.terms) {
            Value right = eval(*term.operand);
            if (!left.is_number() || !right.is_number()) mismatch(term, left, right);
            auto r = add(left.number(), right.number(), term.op);
            if (!r) e_.fail(term.offset, "numeric overflow");
            left = std::move(*r);
        }
        return left;
    }

    // Appends in one buffer: a long chain of + copies each byte once.
    Value concatenate(const Value& first, const Sum& s) {
        std::string text(first.bytes());
        for (const auto& term : s.terms) {
            Value right = eval(*term.operand);
            if (term.op != '+' || !right.is_string()) mismatch(term, first, right);
            if (text.size() + right.bytes().size() > max_string_bytes)
                e_.fail(term.offset, "string longer than " + std::to_string(max_string_bytes) + " bytes");
            text += right.bytes();
        }
        account(s.terms.front().offset, text.size());
        return Value::string(text);
    }

    Value eval(const Node& n, const Negation& g) {
        Value v = eval(*g.operand);
        if (!v.is_number()) e_.fail(n.offset, std::string("- needs a number, not ") + type_name(v));
        // Only an odd number of minus signs changes the value, but the operand must be a number
        // either way.
        return g.count % 2 ? negate(v.number()) : v;
    }

    Value eval(const Node&, const Element& el) {
        Value v = eval(*el.base);
        for (const auto& index : el.indexes) {
            // Holds the array while the index expression runs and until the element has been
            // copied out; that element is then the container for the next index.
            Value container = std::move(v);
            std::size_t at = position(container, index);
            v = container.elements()[at - 1];
        }
        return v;
    }

    Value eval(const Node&, const Assignment& a) {
        if (const auto* target = std::get_if<Variable>(&a.target->form)) {
            // The value is evaluated before the variable is looked up, so a failing right-hand
            // side leaves the target untouched.
            Value v = eval(*a.value);
            env_.variable(target->name) = v;
            return v;
        }
        const auto& el = std::get<Element>(a.target->form);
        Value container = eval(*el.base);
        // Walks down to the array that holds the target, leaving the last index for the store. The
        // base and all indexes are therefore evaluated before the assigned value.
        for (std::size_t i = 0; i + 1 < el.indexes.size(); ++i) {
            std::size_t at = position(container, el.indexes[i]);
            // The element is copied first because it lives in the array that container itself
            // holds, and overwriting container could release that array.
            container = Value(container.elements()[at - 1]);
        }
        std::size_t at = position(container, el.indexes.back());
        // Held here: the value's evaluation may reassign whatever named it.
        std::shared_ptr<Array> array = container.shared_elements();
        Value v = eval(*a.value);
        (*array)[at - 1] = v;
        return v;
    }

    // The 1-based position that an index names in the container; checks both.
    std::size_t position(const Value& container, const Element::Index& index) {
        if (!container.is_array()) e_.fail(index.offset, std::string("not an array: ") + type_name(container));
        Value i = eval(*index.index);
        if (!i.is_number()) e_.fail(index.offset, std::string("an index must be a number, not ") + type_name(i));
        // Fractions are cut off: 2.9 names element 2, while 0.5 becomes 0 and is refused.
        double at = std::trunc(i.number().as_double());
        const std::size_t size = container.elements().size();
        // Written as a negated range so that NaN, for which every comparison is false, is refused
        // before the conversion to an integer.
        if (!(at >= 1 && at <= static_cast<double>(size)))
            e_.fail(index.offset, "index " + describe(i) + " is beyond the end of an array of length " +
                                      std::to_string(size));
        return static_cast<std::size_t>(at);
    }

    [[noreturn]] void mismatch(const Sum::Term& term, const Value& left, const Value& right) {
        e_.fail(term.offset, std::string("type mismatch: ") + type_name(left) + " " + term.op + " " + type_name(right));
    }

    // Adds to a total that runs across all evaluations in this environment and is not reduced when
    // strings are freed. Reaching the budget exactly is allowed; one byte more fails.
    void account(std::size_t offset, std::size_t bytes) {
        env_.built_text_bytes_ += bytes;
        if (env_.built_text_bytes_ > env_.text_budget_bytes_)
            e_.fail(offset, "the expressions have built more than " + std::to_string(env_.text_budget_bytes_) +
                                " bytes of text");
    }

    static std::string describe(const Value& v) {
        if (!v.is_number()) return type_name(v);
        const Number& n = v.number();
        if (n.integer) return std::to_string(n.whole);
        return std::to_string(n.real);
    }

    Environment& env_;
    const Expression& e_;
};

Environment::Environment(Program& program, std::size_t text_budget_bytes)
    : program_(program), text_budget_bytes_(text_budget_bytes) {}

Environment::~Environment() { free_arrays(); }

Value Environment::evaluate(const Expression& expression) {
    // An earlier evaluation that ended in an exception may have left a native's name here.
    calling_.clear();
    return Evaluation(*this, expression).eval(*expression.root);
}

Value Environment::evaluate(std::string_view text) { return evaluate(read_expression(text, program_.symbols())); }

Value Environment::get(std::string_view name) const {
    auto it = variables_.find(upper(name));
    return it == variables_.end() ? Value{} : it->second;
}

// Names are stored in upper case because the evaluator looks them up exactly as they stand in the
// tree; get() folds them the same way.
void Environment::set(std::string_view name, Value value) { variables_[upper(name)] = std::move(value); }

// Empties every array that nothing outside the environment can reach, then
// lets them go: being empty, none frees another by recursion, and a cycle of
// arrays is broken.
void Environment::free_arrays() {
    // Must come first, or references held by the variables would be counted below as coming from
    // outside.
    variables_.clear();
    std::unordered_map<const Array*, long> inside; // references from kept arrays
    for (const auto& a : arrays_)
        for (const auto& v : *a)
            if (v.is_array()) ++inside[v.shared_elements().get()];
    std::unordered_set<const Array*> reachable;
    std::vector<const Array*> pending;
    for (const auto& a : arrays_) {
        // Takes off the reference held by arrays_ and those from elements of kept arrays. With a
        // use count of 3 and one such element, 3 - 1 - 1 leaves one outside holder, so the array
        // must survive.
        const long outside = a.use_count() - 1 - inside[a.get()];
        if (outside > 0 && reachable.insert(a.get()).second) pending.push_back(a.get());
    }
    // Everything an outside holder can reach through nested arrays must keep its contents too. The
    // explicit work list avoids deep recursion, and the reachable set stops the walk from looping
    // on cycles.
    while (!pending.empty()) {
        const Array* a = pending.back();
        pending.pop_back();
        for (const auto& v : *a)
            if (v.is_array() && reachable.insert(v.shared_elements().get()).second)
                pending.push_back(v.shared_elements().get());
    }
    for (const auto& a : arrays_)
        if (!reachable.count(a.get())) a->clear();
    // Until this point arrays_ still owns every array in it, so the clearing above drops
    // references between them without destroying any.
    arrays_.clear();
}

} // namespace runtime
