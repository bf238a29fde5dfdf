/*
 * Carries one command line from arguments to exit status in stages: parse the options, gather the
 * sources, read them all into expressions, then build the machine and evaluate in order. Sources
 * and expressions run in parallel, so the same index gives an expression and the place named in
 * its messages. Values go to the out stream and errors and trace lines to err. The first failure
 * ends the run, and the catch clauses turn its exception into one of the exit statuses.
 */
#include "cli/xcall.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>

#include "cli/options.hpp"
#include "layer/symbol_table.hpp"
#include "platform/pc/errors.hpp"
#include "platform/pc/machine.hpp"
#include "platform/runtime/environment.hpp"
#include "platform/runtime/errors.hpp"
#include "platform/runtime/printer.hpp"
#include "platform/runtime/program.hpp"
#include "platform/runtime/reader.hpp"

namespace cli {

namespace {

// One expression to evaluate and where it came from, for messages.
struct Source {
    std::string text;
    // Either empty or ending in a comma and a space: messages put it directly before their text,
    // and evaluate cuts exactly two characters off its end.
    std::string where; // "" | "expression 2, " | "FILE line 3, "
};

std::vector<Source> sources_of_arguments(const std::vector<std::string>& expressions) {
    std::vector<Source> out;
    for (std::size_t i = 0; i < expressions.size(); ++i)
        out.push_back({expressions[i], expressions.size() == 1 ? "" : "expression " + std::to_string(i + 1) + ", "});
    return out;
}

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// Each non-blank line of the file; the file is read no further than the
// longest input the reader takes.
std::vector<Source> sources_of_file(const std::string& path) {
    std::error_code ec;
    // Tested before opening, because on Linux an ifstream can open a directory and fail only when
    // it is read.
    if (std::filesystem::is_directory(path, ec)) throw UsageError("-f: " + path + " is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("-f: cannot read " + path);
    // One byte more than the limit tells a file that just fits from one that is too long: only the
    // latter fills the extra byte.
    std::string text(runtime::max_expression_bytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the end and fail bits, which is the normal case here, so
    // only the bad bit counts as an error.
    if (in.bad()) throw UsageError("-f: cannot read " + path);
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > runtime::max_expression_bytes)
        throw UsageError("-f: " + path + " is longer than " + std::to_string(runtime::max_expression_bytes) +
                         " bytes");
    std::vector<Source> out;
    std::size_t line_number = 0;
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + begin, end - begin);
        ++line_number;
        // Removes the carriage return of a DOS line end before the blank test, which knows only
        // spaces and tabs and would otherwise keep an empty DOS line as an expression.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!blank(line)) out.push_back({std::string(line), path + " line " + std::to_string(line_number) + ", "});
        begin = end + 1;
    }
    return out;
}

class Run {
public:
    // Keeps references only, so both streams must outlive the object.
    Run(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    int run(const std::vector<std::string>& args, const runtime::SymbolTable& symbols, bool terminal) {
        Options options;
        std::vector<Source> sources;
        try {
            options = parse_options(args, terminal);
            if (options.action == Options::Action::help) return out_ << usage_text, status::ran;
            if (options.action == Options::Action::version) return out_ << "xcall " << version_text << '\n', status::ran;
            // Stays inside the try block because sources_of_file reports its own failures as
            // UsageError too.
            sources = options.file.empty() ? sources_of_arguments(options.expressions) : sources_of_file(options.file);
        } catch (const UsageError& e) {
            err_ << "xcall: " << e.what() << "\n" << "xcall: --help lists the options\n";
            return status::bad_input;
        }
        // Everything is read before anything runs: bad input gives its error
        // and nothing else.
        std::vector<runtime::Expression> expressions;
        // Adds one expression per source in the same order, which evaluate relies on when it looks
        // up sources[i].
        for (const auto& s : sources) {
            try {
                expressions.push_back(runtime::read_expression(s.text, symbols));
            } catch (const runtime::ExpressionError& e) {
                return bad(s, e);
            }
        }
        return evaluate(options, symbols, sources, expressions);
    }

private:
    int bad(const Source& s, const runtime::ExpressionError& e) {
        err_ << "xcall: " << s.where << "column " << e.column << ": " << e.message << '\n';
        return status::bad_input;
    }

    int evaluate(const Options& options, const runtime::SymbolTable& symbols, const std::vector<Source>& sources,
                 const std::vector<runtime::Expression>& expressions) {
        // Declared before the program and the environment built on it, so it is destroyed after
        // them.
        std::unique_ptr<pc::Machine> machine;
        try {
            machine = std::make_unique<pc::Machine>(options.machine);
        } catch (const std::exception& e) {
            // A machine that cannot be built counts as bad input, not as a stopped run, since
            // nothing has been evaluated yet.
            err_ << "xcall: cannot build the machine: " << e.what() << '\n';
            return status::bad_input;
        }
        machine->set_recording(false); // the trace sink sees every line; nothing reads the log
        if (options.trace) machine->set_trace_sink([this](const std::string& line) { err_ << line << '\n'; });
        runtime::Program program(*machine, symbols, options.settings);
        // One environment serves the whole list of expressions; making it inside the loop would
        // give each a new one.
        runtime::Environment env(program);
        for (std::size_t i = 0; i < expressions.size(); ++i) {
            const Source& s = sources[i];
            // Builds the middle of a message when a handler calls it, so env.calling() is read
            // after the failure. With F being called and a place of "expression 2, " it gives "
            // while calling F (expression 2)"; with neither it gives nothing.
            auto doing = [&] {
                std::string where = s.where.empty() ? "" : " (" + s.where.substr(0, s.where.size() - 2) + ")";
                return env.calling().empty() ? where : " while calling " + env.calling() + where;
            };
            try {
                // The text is complete before any of it is written, so a failure in evaluating or
                // printing leaves no partial line. The flush then puts finished values out ahead
                // of a later error message.
                std::string text = runtime::print_value(env.evaluate(expressions[i]));
                out_ << text << '\n';
                out_.flush();
            } catch (const runtime::ExpressionError& e) {
                // Reading can succeed and evaluation still raise this error, so it is handled here
                // as well, with the same message and status. Values printed before it stay
                // printed.
                return bad(s, e);
            } catch (const runtime::UnprintableValue& e) {
                err_ << "xcall: " << s.where << "the value cannot be printed: " << e.what() << '\n';
                return status::bad_input;
            } catch (const runtime::FatalError& e) {
                err_ << e.what() << '\n';
                return status::fatal;
            } catch (const pc::Stall& e) {
                err_ << "xcall: the machine stalled" << doing() << ": " << e.what() << '\n';
                return status::stopped;
            } catch (const pc::Fault& e) {
                err_ << "xcall: the machine faulted" << doing() << ": " << e.what() << '\n';
                return status::stopped;
            } catch (const runtime::ContractViolation& e) {
                err_ << "xcall: the call contract was broken" << doing() << ": " << e.what() << '\n';
                return status::stopped;
            } catch (const std::exception& e) {
                // This clause has to stay last: placed higher, it would take any type above that
                // derives from std::exception and give the wrong status.
                err_ << "xcall: the run stopped" << doing() << ": " << e.what() << '\n';
                return status::stopped;
            }
        }
        return status::ran;
    }

    std::ostream& out_;
    std::ostream& err_;
};

} // namespace

int run_xcall(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const runtime::SymbolTable& symbols, bool stdin_is_terminal) {
    // Uses a new Run for each call, so nothing carries over from one call to the next.
    return Run(out, err).run(args, symbols, stdin_is_terminal);
}

int run_xcall(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    return run_xcall(args, out, err, layer::symbol_table(), ::isatty(0) == 1);
}

} // namespace cli
