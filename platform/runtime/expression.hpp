#pragma once
// Expressions as the reader parses them and an environment evaluates them:
// the limits that keep bad input from exhausting the host, the error that
// carries the column, and the parsed tree.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/runtime/symbols.hpp"
#include "platform/runtime/value.hpp"

namespace runtime {

// Limits on what one expression may ask for. Each is an error with a column,
// never a crash: the reader and the evaluator recurse on the nesting only,
// which counts the brackets open at once and the assignments in a chain.
inline constexpr std::size_t max_expression_bytes = std::size_t{1} << 20;
inline constexpr int max_expression_nesting = 200;
// The deepest array whose printed form still reads back: its innermost
// element may need a call of its own (CHR, STOD) inside the braces.
inline constexpr int max_printed_array_depth = max_expression_nesting - 1;
inline constexpr std::size_t max_printed_bytes = std::size_t{16} << 20;
// Text that one environment builds by + and receives from natives, over its
// whole life: arrays of native results would otherwise let a short input
// claim the host's memory.
inline constexpr std::size_t max_built_text_bytes = std::size_t{256} << 20;

// A bad expression: what is wrong, and where (1-based, in characters).
struct ExpressionError : std::runtime_error {
    ExpressionError(int column_, std::string message_)
        : std::runtime_error("column " + std::to_string(column_) + ": " + message_),
          column(column_), message(std::move(message_)) {}
    int column;
    std::string message;
};

namespace expression {

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Literal {
    Value value;
};

// A variable by its name in upper case; an alias stays part of the name
// ("PARAMETR->POPIS").
struct Variable {
    std::string name;
};

struct ArrayLiteral {
    std::vector<NodePtr> elements; // null where an element was left out (NIL)
};

struct Argument {
    enum class Kind : uint8_t { omitted, value, reference };
    Kind kind = Kind::omitted;
    NodePtr value;          // Kind::value
    std::string variable;   // Kind::reference
};

struct Call {
    std::string name; // as written
    NativeFunction function = nullptr;
    std::vector<Argument> arguments;
};

enum class BuiltIn : uint8_t { chr, stod };

struct BuiltInCall {
    BuiltIn which;
    NodePtr argument;
};

// first op operand op operand ...: a flat list, so that a long chain of
// additions does not nest.
struct Sum {
    struct Term {
        char op; // '+' or '-'
        std::size_t offset;
        NodePtr operand;
    };
    NodePtr first;
    std::vector<Term> terms;
};

struct Negation {
    std::size_t count; // how many minus signs
    NodePtr operand;
};

// base[i][j]...: flat for the same reason as Sum.
struct Element {
    struct Index {
        std::size_t offset;
        NodePtr index;
    };
    NodePtr base;
    std::vector<Index> indexes;
};

// target := value, the target a Variable or an Element.
struct Assignment {
    NodePtr target;
    NodePtr value;
};

struct Node {
    std::size_t offset; // byte offset in the text, for messages
    std::variant<Literal, Variable, ArrayLiteral, Call, BuiltInCall, Sum, Negation, Element, Assignment> form;
};

} // namespace expression

// A parsed expression with its text, which gives the columns of errors that
// evaluation finds.
struct Expression {
    std::string text;
    expression::NodePtr root;

    int column(std::size_t offset) const;
    [[noreturn]] void fail(std::size_t offset, std::string message) const;
};

} // namespace runtime
