#include "platform/runtime/value.hpp"

namespace runtime {

Value Value::string(std::string_view bytes) { return text(Text(bytes)); }

Value Value::text(Text bytes) {
    Value v;
    v.data_ = std::move(bytes);
    return v;
}

Value Value::integer(int64_t v) {
    Number n;
    n.whole = v;
    return number(n);
}

Value Value::real(double v, uint8_t decimals) {
    Number n;
    n.integer = false;
    n.real = v;
    n.decimals = decimals;
    return number(n);
}

Value Value::number(Number n) {
    Value v;
    v.data_ = n;
    return v;
}

Value Value::logical(bool b) {
    Value v;
    v.data_ = b;
    return v;
}

Value Value::date(int32_t day_number) {
    Value v;
    v.data_ = DateValue{day_number};
    return v;
}

Value Value::array(Array elements) { return array_shared(std::make_shared<Array>(std::move(elements))); }

// Shares the array rather than copying it: a change made through one value shows in the others
// that hold it.
Value Value::array_shared(std::shared_ptr<Array> elements) {
    Value v;
    v.data_ = std::move(elements);
    return v;
}

// The codes are not the enumeration's positions: a date is at position 4 but has code 8.
int Value::type_code() const {
    switch (type()) {
    case Type::nil: return type_code::undefined;
    case Type::character: return type_code::character;
    case Type::numeric: return type_code::numeric;
    case Type::logical: return type_code::logical;
    case Type::date: return type_code::date;
    case Type::array: return type_code::array;
    }
    return type_code::undefined;
}

bool operator==(const Value& a, const Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case Type::nil: return true;
    case Type::character: return a.bytes() == b.bytes();
    // Compares the representation too: integer 1 differs from real 1.0, and 1.5 with 1 decimal
    // from 1.50 with 2.
    case Type::numeric: return a.number() == b.number();
    case Type::logical: return a.logical() == b.logical();
    case Type::date: return a.day_number() == b.day_number();
    case Type::array: {
        // Saves walking a shared array, and lets an array that contains itself equal itself
        // without recursion.
        if (a.shared_elements() == b.shared_elements()) return true;
        const Array& x = a.elements();
        const Array& y = b.elements();
        if (x.size() != y.size()) return false;
        for (std::size_t i = 0; i < x.size(); ++i)
            if (!(x[i] == y[i])) return false;
        return true;
    }
    }
    return false;
}

} // namespace runtime
