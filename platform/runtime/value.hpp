#pragma once
// xBase values: a small tag and a payload. Character bytes are shared and
// never changed in place (a change makes a new text); arrays are shared by
// reference, as xBase arrays are.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/runtime/text.hpp"

namespace runtime {

enum class Type : uint8_t { nil, character, numeric, logical, date, array };

// Type codes of the extend interface.
namespace type_code {
inline constexpr int undefined = 0;
inline constexpr int character = 1;
inline constexpr int numeric = 2;
inline constexpr int logical = 4;
inline constexpr int date = 8;
inline constexpr int by_reference = 32;
inline constexpr int array = 512;
} // namespace type_code

// The longest character value the run time keeps.
inline constexpr std::size_t max_string_bytes = 65535;

struct Number {
    bool integer = true;
    int64_t whole = 0;   // when integer
    double real = 0.0;   // when not
    uint8_t decimals = 0;

    double as_double() const { return integer ? static_cast<double>(whole) : real; }
    friend bool operator==(const Number&, const Number&) = default;
};

class Value;
using Array = std::vector<Value>;

class Value {
public:
    Value() = default; // NIL
    static Value nil() { return {}; }
    static Value string(std::string_view bytes);
    static Value text(Text bytes);
    static Value integer(int64_t v);
    static Value real(double v, uint8_t decimals);
    static Value number(Number n);
    static Value logical(bool v);
    static Value date(int32_t day_number); // 0 is the empty date
    static Value array(Array elements = {});
    static Value array_shared(std::shared_ptr<Array> elements);

    Type type() const { return static_cast<Type>(data_.index()); }
    bool is_nil() const { return type() == Type::nil; }
    bool is_string() const { return type() == Type::character; }
    bool is_number() const { return type() == Type::numeric; }
    bool is_logical() const { return type() == Type::logical; }
    bool is_date() const { return type() == Type::date; }
    bool is_array() const { return type() == Type::array; }

    // The extend interface's type code, without the by-reference bit.
    int type_code() const;

    std::string_view bytes() const { return std::get<Text>(data_).view(); }
    const Text& text() const { return std::get<Text>(data_); }
    const Number& number() const { return std::get<Number>(data_); }
    bool logical() const { return std::get<bool>(data_); }
    int32_t day_number() const { return std::get<DateValue>(data_).day; }
    Array& elements() const { return *std::get<Arrays>(data_); }
    const std::shared_ptr<Array>& shared_elements() const { return std::get<Arrays>(data_); }

    // Same type and the same contents (arrays element by element).
    friend bool operator==(const Value& a, const Value& b);

private:
    struct DateValue {
        int32_t day = 0;
        friend bool operator==(DateValue, DateValue) = default;
    };
    using Arrays = std::shared_ptr<Array>;
    std::variant<std::monostate, Text, Number, bool, DateValue, Arrays> data_;
};

} // namespace runtime
