/*
 * Turns the text of one expression into a tree of nodes by recursive descent over a single byte
 * position that moves forward. Each grammar method starts at that position, leaves it just after
 * what it consumed and hands back an owned node. The methods call one another from the loosest
 * binding to the tightest: assignment, sum, sign, index, primary; brackets and argument lists lead
 * from the tightest back to the loosest. The first error ends the parse with an exception whose
 * byte offset has been turned into a character column.
 */
#include "platform/runtime/reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/runtime/kamenicky_text.hpp"

namespace runtime {

using namespace expression;

// In "ł+" the plus sign is at byte offset 2, but ł has only one starting byte, so the column is 2.
// An offset past the end counts the whole text.
int Expression::column(std::size_t offset) const {
    // Characters, not bytes: a UTF-8 continuation byte does not start one.
    int column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    return column;
}

void Expression::fail(std::size_t offset, std::string message) const {
    throw ExpressionError(column(offset), std::move(message));
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Plain ASCII ranges, whatever the locale: an accented letter neither starts nor continues a name.
bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

std::string upper(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string hex_code_point(char32_t c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    // The shift is that of the leading digit. U+0142 stays at 12 and gives four digits; U+1F600
    // moves to 16 and gives five; the cap of 20 allows six.
    int shift = 12; // at least four digits
    while (shift < 20 && (c >> (shift + 4)) != 0) shift += 4;
    for (; shift >= 0; shift -= 4) out.push_back(digits[(c >> shift) & 0xF]);
    return "U+" + out;
}

// 'ł' (U+0142); built by appending, which GCC 12 at -O3 does not misread as
// an overlapping copy the way it does a chain of +.
std::string quoted(char32_t c) {
    std::string out = "'";
    out.append(encode_utf8(c)).append("' (").append(hex_code_point(c)).append(")");
    return out;
}

struct BuiltInName {
    std::string_view name;
    BuiltIn which;
};
// Upper case, because named() compares these with a name it has already raised.
constexpr BuiltInName built_ins[] = {{"CHR", BuiltIn::chr}, {"STOD", BuiltIn::stod}};

class Parser {
public:
    Parser(Expression& out, const SymbolTable& symbols) : out_(out), text_(out.text), symbols_(symbols) {}

    NodePtr whole() {
        skip_space();
        if (end()) fail(pos_, "empty expression");
        NodePtr root = expression();
        skip_space();
        // A complete tree is not enough: in "1 2" the root is the 1, and the leftover 2 is
        // reported here.
        if (!end()) fail(pos_, "unexpected " + describe_here());
        return root;
    }

private:
    // ---- the text ---------------------------------------------------------

    bool end() const { return pos_ >= text_.size(); }
    // A NUL byte in the text gives the same result as the end, so callers that must tell the two
    // apart also ask end().
    char here() const { return end() ? '\0' : text_[pos_]; }
    bool looking_at(std::string_view s) const { return text_.substr(pos_, s.size()) == s; }
    void skip_space() {
        while (!end() && (here() == ' ' || here() == '\t')) ++pos_;
    }
    bool take(char c) {
        // The spaces stay consumed even when the character does not match, so an error raised
        // after a failed take points at the offending character.
        skip_space();
        if (here() != c || end()) return false;
        ++pos_;
        return true;
    }
    [[noreturn]] void fail(std::size_t offset, std::string message) const { out_.fail(offset, std::move(message)); }

    std::string describe_here() const {
        if (end()) return "end of expression";
        const auto c = static_cast<unsigned char>(here());
        if (c >= 0x20 && c < 0x7F) return std::string("'") + here() + "'";
        if (c < 0x80) return "control character " + std::to_string(c);
        // Decodes from a copy of the position, so that describing the text consumes nothing.
        std::size_t at = pos_;
        if (auto cp = decode_utf8(text_, at)) return quoted(*cp);
        return "byte " + std::to_string(c) + " (not UTF-8)";
    }

    NodePtr node(std::size_t offset, auto form) {
        return std::make_unique<Node>(Node{offset, std::move(form)});
    }

    std::string name() {
        std::size_t start = pos_;
        while (!end() && is_name_char(here())) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    // ---- the grammar, from the loosest binding ------------------------------

    // A bracket opened, or the value of an assignment: every way in which the
    // grammar recurses passes one of these.
    class Level {
    public:
        // Bounds the recursion, and with it the call stack. When this throws, the destructor does
        // not run and the count stays raised, which does not matter because the error ends the
        // whole parse.
        Level(Parser& p, std::size_t at) : p_(p) {
            if (++p_.depth_ > max_expression_nesting)
                p_.fail(at, "expression nested deeper than " + std::to_string(max_expression_nesting) + " levels");
        }
        ~Level() { --p_.depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

    private:
        Parser& p_;
    };

    NodePtr expression() {
        skip_space();
        std::size_t start = pos_;
        NodePtr left = sum();
        skip_space();
        if (looking_at(":=")) {
            // A target looks like any other value until := is seen, so it is checked only now. In
            // a + b := 1 the left side is a Sum and is refused.
            if (!std::holds_alternative<Variable>(left->form) && !std::holds_alternative<Element>(left->form))
                fail(pos_, "only a variable or an array element can be assigned");
            Level level(*this, pos_);
            pos_ += 2;
            // Recursing here groups to the right: a := b := 1 is read as a := (b := 1).
            NodePtr value = expression();
            left = node(start, Assignment{std::move(left), std::move(value)});
        }
        return left;
    }

    // A chain is kept flat in text order: a - b + c has a as its first operand and the terms (-,
    // b) and (+, c). A long chain therefore adds no nesting.
    NodePtr sum() {
        std::size_t start = pos_;
        NodePtr first = unary();
        std::vector<Sum::Term> terms;
        for (;;) {
            skip_space();
            char op = here();
            if (end() || (op != '+' && op != '-')) break;
            std::size_t at = pos_++;
            terms.push_back({op, at, unary()});
        }
        // A lone operand is passed up unwrapped; expression() relies on this to recognise a
        // variable or an element before :=.
        if (terms.empty()) return first;
        return node(start, Sum{std::move(first), std::move(terms)});
    }

    NodePtr unary() {
        skip_space();
        std::size_t start = pos_;
        std::size_t minus = 0;
        while (here() == '-' && !end()) {
            ++pos_, ++minus;
            skip_space();
        }
        // A minus sign on a number is part of the literal, so that the most
        // negative integer reads as one.
        if (minus > 0 && is_digit(here())) return postfix(number(minus % 2 == 1, start));
        if (minus == 0) return postfix(primary());
        // The run of signs is stored as a count in one node, so many signs need no recursion.
        return node(start, Negation{minus, postfix(primary())});
    }

    NodePtr postfix(NodePtr base) {
        std::vector<Element::Index> indexes;
        for (;;) {
            skip_space();
            if (here() != '[' || end()) break;
            std::size_t at = pos_++;
            // The level closes with each index, so a[1][2][3] is never more than one deep here,
            // while a[b[c[1]]] reaches three.
            Level level(*this, at);
            NodePtr index = expression();
            if (!take(']')) fail(pos_, "expected ] instead of " + describe_here());
            indexes.push_back({at, std::move(index)});
        }
        if (indexes.empty()) return base;
        // Must be read before base is moved into the new node.
        std::size_t start = base->offset;
        return node(start, Element{std::move(base), std::move(indexes)});
    }

    NodePtr primary() {
        skip_space();
        std::size_t start = pos_;
        char c = here();
        if (end()) fail(pos_, "unexpected end of expression");
        if (c == '"' || c == '\'') return string_literal();
        if (is_digit(c)) return number(false, start);
        if (c == '{') return array_literal();
        if (c == '.') return logical();
        if (c == '@') fail(pos_, "@ passes a variable by reference only as an argument of a call");
        if (is_name_start(c)) return named();
        // An opening parenthesis ends up here too: the grammar has them only around the arguments
        // of a call, not for grouping.
        fail(pos_, "unexpected " + describe_here());
    }

    // Needs exactly a point, one letter and a point. A number cannot start with a point, so .5 is
    // also refused here.
    NodePtr logical() {
        std::size_t start = pos_;
        std::string_view t = text_.substr(pos_, 3);
        if (t.size() == 3 && t[2] == '.') {
            char letter = t[1];
            if (letter == 'T' || letter == 't' || letter == 'F' || letter == 'f') {
                pos_ += 3;
                return node(start, Literal{Value::logical(letter == 'T' || letter == 't')});
            }
        }
        fail(start, "unexpected " + describe_here());
    }

    NodePtr string_literal() {
        std::size_t start = pos_;
        char quote = text_[pos_++];
        std::string bytes;
        for (;;) {
            if (end()) fail(start, "string without its closing quote");
            char c = here();
            // Only the kind of quote that opened the literal closes it, so the other kind can
            // stand inside. There is no escape character.
            if (c == quote) break;
            if (static_cast<unsigned char>(c) < 0x80) {
                bytes.push_back(c);
                ++pos_;
            } else {
                // Decoding moves pos_ past the letter, so its start is kept for the messages.
                std::size_t at = pos_;
                auto cp = decode_utf8(text_, pos_);
                if (!cp) fail(at, "byte " + std::to_string(static_cast<unsigned char>(c)) + " is not UTF-8");
                auto kam = kamenicky_byte(*cp);
                if (!kam)
                    fail(at, quoted(*cp) + " has no Kamenický byte");
                bytes.push_back(static_cast<char>(*kam));
            }
            // Counts stored bytes, not source bytes: a letter of two UTF-8 bytes counts once.
            if (bytes.size() > max_string_bytes)
                fail(start, "string longer than " + std::to_string(max_string_bytes) + " bytes");
        }
        ++pos_;
        return node(start, Literal{Value::string(bytes)});
    }

    // digits [. digits]; start is where the literal (with its sign) began.
    NodePtr number(bool negative, std::size_t start) {
        std::size_t digits_begin = pos_;
        while (is_digit(here()) && !end()) ++pos_;
        std::size_t decimals = 0;
        // The point belongs to the number only if a digit follows; otherwise it is left for the
        // check below to refuse.
        bool has_point = here() == '.' && !end() && pos_ + 1 < text_.size() && is_digit(text_[pos_ + 1]);
        if (has_point) {
            ++pos_;
            while (is_digit(here()) && !end()) ++pos_, ++decimals;
        }
        // A number runs into nothing: 1.2.3, 12abc, 1. and 1e5 are not numbers.
        if (!end() && (is_name_char(here()) || here() == '.')) {
            while (!end() && (is_name_char(here()) || here() == '.')) ++pos_;
            fail(digits_begin, "not a number: " + std::string(text_.substr(digits_begin, pos_ - digits_begin)));
        }
        if (decimals > std::numeric_limits<uint8_t>::max())
            fail(digits_begin, "a number with more than 255 decimals");
        // The range starts at the digits. The sign is applied afterwards, since spaces may stand
        // between it and the number.
        const char* first = text_.data() + digits_begin;
        const char* last = text_.data() + pos_;
        if (!has_point) {
            uint64_t magnitude = 0;
            auto [p, ec] = std::from_chars(first, last, magnitude);
            constexpr uint64_t int64_max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
            // The negative side reaches one further: 9223372036854775808 is an integer only with a
            // minus sign. A whole number that does not fit falls through and becomes a real with 0
            // decimals.
            if (ec == std::errc() && p == last && magnitude <= int64_max + (negative ? 1 : 0)) {
                // Subtracting in unsigned arithmetic wraps instead of overflowing, so even the
                // most negative value converts correctly.
                int64_t v = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
                return node(start, Literal{Value::integer(v)});
            }
        }
        double v = 0;
        auto [p, ec] = std::from_chars(first, last, v, std::chars_format::fixed);
        if (ec != std::errc() || p != last || !std::isfinite(v))
            fail(digits_begin, "number out of range: " + std::string(text_.substr(digits_begin, pos_ - digits_begin)));
        // The count of written decimals is kept with the value: -1.50 becomes -1.5 with 2
        // decimals.
        return node(start, Literal{Value::real(negative ? -v : v, static_cast<uint8_t>(decimals))});
    }

    NodePtr array_literal() {
        std::size_t start = pos_++;
        Level level(*this, start);
        ArrayLiteral array;
        if (take('}')) return node(start, std::move(array));
        for (;;) {
            skip_space();
            // A gap is stored as a null element, and a trailing comma makes one as well: {1,} has
            // two elements and {,} has two, while {} returned above with none.
            if (here() == ',' || here() == '}') array.elements.push_back(nullptr);
            else array.elements.push_back(expression());
            if (take(',')) continue;
            if (take('}')) break;
            fail(pos_, "expected , or } instead of " + describe_here());
        }
        return node(start, std::move(array));
    }

    // A variable, ALIAS->NAME, NIL, a built-in or a call.
    NodePtr named() {
        std::size_t start = pos_;
        std::string written = name();
        std::string key = upper(written);
        skip_space();
        if (looking_at("->")) {
            pos_ += 2;
            skip_space();
            if (!is_name_start(here()) || end()) fail(pos_, "expected a name after -> instead of " + describe_here());
            // Both names are raised and the spaces around the arrow dropped, so cust -> name and
            // CUST->NAME give the same variable.
            return node(start, Variable{key + "->" + upper(name())});
        }
        if (here() != '(' || end()) {
            // NIL is reserved only when it stands alone; before -> or an opening parenthesis it is
            // an ordinary name.
            if (key == "NIL") return node(start, Literal{Value{}});
            return node(start, Variable{std::move(key)});
        }
        Level level(*this, pos_++);
        // Built-ins are tried before the symbol table, so a native registered as CHR or STOD is
        // not reached from an expression.
        for (const auto& b : built_ins)
            if (key == b.name) return built_in(start, b, argument_list());
        // Looked up before the arguments are read, so an unknown function is reported at its name
        // even if its arguments are malformed.
        NativeFunction f = symbols_.find(written);
        if (!f) fail(start, "unknown function " + written);
        return node(start, Call{std::move(written), f, argument_list()});
    }

    NodePtr built_in(std::size_t start, const BuiltInName& b, std::vector<Argument> arguments) {
        // CHR() has no argument, CHR(,) has two omitted ones and CHR(@x) has a reference; each is
        // refused.
        if (arguments.size() != 1 || arguments[0].kind != Argument::Kind::value)
            fail(start, std::string(b.name) + " takes one argument, by value");
        return node(start, BuiltInCall{b.which, std::move(arguments[0].value)});
    }

    // After the opening parenthesis, up to and with the closing one.
    std::vector<Argument> argument_list() {
        std::vector<Argument> arguments;
        if (take(')')) return arguments;
        for (;;) {
            arguments.push_back(argument());
            if (take(',')) continue;
            if (take(')')) break;
            fail(pos_, "expected , or ) instead of " + describe_here());
        }
        return arguments;
    }

    Argument argument() {
        skip_space();
        Argument a;
        // The separator is left for argument_list() to take. F(1,) thus has two arguments, the
        // second omitted, whereas F() never gets here.
        if (here() == ',' || here() == ')') return a;
        if (here() != '@') {
            a.kind = Argument::Kind::value;
            a.value = expression();
            return a;
        }
        ++pos_;
        skip_space();
        std::size_t at = pos_;
        if (!is_name_start(here()) || end()) fail(at, "only a variable can be passed by reference");
        NodePtr target = named();
        auto* variable = std::get_if<Variable>(&target->form);
        skip_space();
        // named() may read more or less than a variable. F(@G(1)) gives a Call, and F(@a[1]) stops
        // before the bracket; both are refused, while @ALIAS->NAME passes.
        if (!variable || (here() != ',' && here() != ')'))
            fail(at, "only a variable can be passed by reference");
        a.kind = Argument::Kind::reference;
        a.variable = variable->name;
        return a;
    }

    Expression& out_;
    std::string_view text_;
    const SymbolTable& symbols_;
    std::size_t pos_ = 0;
    // Number of Level objects now alive; only Level changes it.
    int depth_ = 0;
};

} // namespace

Expression read_expression(std::string_view text, const SymbolTable& symbols) {
    Expression e;
    if (text.size() > max_expression_bytes)
        throw ExpressionError(1, "expression longer than " + std::to_string(max_expression_bytes) + " bytes");
    e.text = std::string(text);
    // The parser keeps a view of e.text, so the text must be in place before the parser is made
    // and must not change while it runs.
    e.root = Parser(e, symbols).whole();
    return e;
}

} // namespace runtime
