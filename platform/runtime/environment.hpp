#pragma once
// Where expressions are evaluated: the variables that persist from one
// expression to the next of a program run, and the calls of natives on that
// program.
//
// Every array that an expression makes is kept here until the environment
// ends. No array can then die inside another call (a native storing over a
// variable that held the last reference to a deep chain of arrays would
// otherwise free it by recursion as deep as the chain), and arrays that
// contain themselves are freed when the environment ends.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/expression.hpp"
#include "platform/runtime/program.hpp"
#include "platform/runtime/value.hpp"

namespace runtime {

class Environment {
public:
    // The budget bounds the text that + and natives' results build over the
    // environment's life.
    explicit Environment(Program& program, std::size_t text_budget_bytes = max_built_text_bytes);
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Evaluates a parsed expression. A bad operand is an ExpressionError with
    // its column; what a native raises (FatalError, pc::Fault, ...) passes
    // through, with calling() naming the native.
    Value evaluate(const Expression& expression);
    // Reads the text with the program's symbol table, then evaluates it.
    Value evaluate(std::string_view text);

    // Variables by name, in any case; an aliased one as "ALIAS->NAME". An
    // unset variable is NIL.
    Value get(std::string_view name) const;
    void set(std::string_view name, Value value);

    // The native whose call an exception left, or "" when none was running.
    const std::string& calling() const { return calling_; }
    Program& program() { return program_; }

private:
    friend class Evaluation;
    Value& variable(const std::string& key) { return variables_[key]; }
    void keep(const std::shared_ptr<Array>& array) { arrays_.push_back(array); }
    void free_arrays();

    Program& program_;
    std::map<std::string, Value> variables_;
    std::vector<std::shared_ptr<Array>> arrays_;
    std::size_t text_budget_bytes_;
    std::size_t built_text_bytes_ = 0;
    std::string calling_;
};

} // namespace runtime
