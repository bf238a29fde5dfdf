#include "platform/runtime/printer.hpp"

#include <charconv>
#include <cmath>

#include "platform/runtime/dates.hpp"
#include "platform/runtime/expression.hpp"

namespace runtime {

namespace {

// A quote would end the literal early, so it is written as CHR(34) like the unprintable bytes.
bool quotable(unsigned char c) { return c >= 0x20 && c <= 0x7E && c != '"'; }

class Printer {
public:
    std::string take() { return std::move(out_); }

    // The depth is the number of arrays already open around the value, so an outermost array is
    // printed at depth 1.
    void value(const Value& v, int depth) {
        switch (v.type()) {
        case Type::nil: append("NIL"); break;
        case Type::character: string(v.bytes()); break;
        case Type::numeric: number(v.number()); break;
        case Type::logical: append(v.logical() ? ".T." : ".F."); break;
        case Type::date: date(v.day_number()); break;
        case Type::array: array(v.elements(), depth + 1); break;
        }
    }

private:
    void append(std::string_view text) {
        // The test comes before the append, so the buffer never grows past the limit; a text of
        // exactly that length still passes.
        if (out_.size() + text.size() > max_printed_bytes)
            throw UnprintableValue("the value's text is longer than " + std::to_string(max_printed_bytes >> 20) +
                                   " MB");
        out_ += text;
    }

    void string(std::string_view bytes) {
        if (bytes.empty()) return append("\"\"");
        bool first = true;
        for (std::size_t i = 0; i < bytes.size();) {
            if (!first) append("+");
            first = false;
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (!quotable(c)) {
                append("CHR(" + std::to_string(c) + ")");
                ++i;
                continue;
            }
            std::size_t run = i;
            while (run < bytes.size() && quotable(static_cast<unsigned char>(bytes[run]))) ++run;
            append("\"");
            append(std::string_view(bytes).substr(i, run - i));
            append("\"");
            i = run;
        }
    }

    void number(const Number& n) {
        if (n.integer) return append(std::to_string(n.whole));
        if (!std::isfinite(n.real)) throw UnprintableValue("a number that is not finite");
        // Fixed notation of a double needs at most 309 digits before the point.
        char text[320 + 256];
        auto [end, ec] = std::to_chars(text, text + sizeof text, n.real, std::chars_format::fixed, n.decimals);
        // This happens when the digits asked for do not fit into the 576 characters of the buffer.
        if (ec != std::errc()) throw UnprintableValue("a number that has no text");
        append(std::string_view(text, static_cast<std::size_t>(end - text)));
    }

    void date(int32_t day) {
        // Day 0 is the empty date and has to be caught before the range test, which would refuse
        // it.
        if (day == 0) return append("STOD(\"\")");
        static const int32_t first = *day_number(100, 1, 1);
        static const int32_t last = *day_number(2999, 12, 31);
        if (day < first || day > last) throw UnprintableValue("a date outside the years 100 to 2999");
        append("STOD(\"" + digits_from_date(day) + "\")");
    }

    void array(const Array& elements, int depth) {
        // Depth 199 is still printed and 200 throws, which also ends the recursion for an array
        // that contains itself.
        if (depth > max_printed_array_depth)
            throw UnprintableValue("an array nested deeper than " + std::to_string(max_printed_array_depth) +
                                   " levels (or one that contains itself)");
        append("{");
        for (std::size_t i = 0; i < elements.size(); ++i) {
            if (i) append(", ");
            value(elements[i], depth);
        }
        append("}");
    }

    std::string out_;
};

} // namespace

std::string print_value(const Value& v) {
    Printer p;
    p.value(v, 0);
    return p.take();
}

} // namespace runtime
