/*
 * Turns an argument list into an Options by way of a table that pairs option names with handlers.
 * parse_options walks the arguments once from left to right, looks options up with find_rule and
 * lets the handler check a value and store it. A handler refuses a bad value by throwing
 * UsageError, so the caller gets either a finished Options or an exception. Checks that involve
 * several arguments wait until the walk is over, which leaves the order of options free.
 */
#include "cli/options.hpp"

#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <functional>
#include <string_view>

namespace cli {

// Kept by hand: a new entry in rules or adapters does not appear here by itself.
const char* const usage_text =
    "usage: xcall [options] [-f FILE | EXPRESSION ...]\n"
    "Evaluates each expression (or each non-empty line of FILE) in order on one\n"
    "program run of the simulated PC and prints each value on its own line.\n"
    "\n"
    "  --machine PROFILE  dos-8086, dos, dos-v86, extender (default), windows,\n"
    "                     windows-real, os2, os2-real\n"
    "  --adapter KIND     mono, cga, ega, vga (default), vga-mono\n"
    "  --epoch YEAR       the century of two-digit years (default 1900)\n"
    "  --drive DIR        where DOS file names resolve (default: current directory)\n"
    "  --com1 PATH        what COM1 receives: a file or a terminal device; none\n"
    "  --com2 PATH        makes the port absent (default: present, nothing attached)\n"
    "  --keys TEXT        keys typed (default: the terminal, when input is one)\n"
    "  --trace            each software interrupt on standard error\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 all ran, 2 bad input, 3 fatal run-time error, 4 the machine\n"
    "stalled or faulted.\n";

namespace {

namespace fs = std::filesystem;

struct AdapterName {
    std::string_view name;
    pc::Adapter adapter;
};
constexpr AdapterName adapters[] = {{"mono", pc::Adapter::mono},
                                    {"cga", pc::Adapter::cga},
                                    {"ega", pc::Adapter::ega},
                                    {"vga", pc::Adapter::vga},
                                    {"vga-mono", pc::Adapter::vga_mono}};

constexpr int first_epoch = 100;
constexpr int last_epoch = 2999;

// A null profile means the name is unknown. The message builds its list from pc::profiles(), so it
// follows that table without an edit here.
void set_machine(Options& o, const std::string& name) {
    o.machine.profile = pc::find_profile(name);
    if (o.machine.profile) return;
    std::string known;
    for (const auto& p : pc::profiles()) known += (known.empty() ? "" : ", ") + std::string(p.name);
    throw UsageError("unknown machine " + name + " (the machines: " + known + ")");
}

void set_adapter(Options& o, const std::string& name) {
    for (const auto& a : adapters)
        if (a.name == name) {
            o.machine.adapter = a.adapter;
            return;
        }
    throw UsageError("unknown adapter " + name + " (mono, cga, ega, vga or vga-mono)");
}

void set_epoch(Options& o, const std::string& text) {
    int year = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), year);
    // from_chars stops at the first character it cannot use, so the end test is what refuses
    // "1900x", where the year alone would pass. Empty text and a number too large for int come
    // back through ec.
    if (ec != std::errc() || end != text.data() + text.size() || year < first_epoch || year > last_epoch)
        throw UsageError("--epoch needs a year from 100 to 2999, not " + text);
    o.settings.epoch = year;
}

void set_drive(Options& o, const std::string& dir) {
    std::error_code ec;
    // With the error_code overload a failed lookup gives false instead of a filesystem exception,
    // so it too ends as a UsageError.
    if (!fs::is_directory(dir, ec)) throw UsageError("--drive: " + dir + " is not a directory");
    o.machine.drive_directory = dir;
}

// The device behind a port reads the path when the machine is built; a bad
// path is refused here, before anything runs.
void set_port(pc::MachineConfig::SerialPort& port, const std::string& option, const std::string& path) {
    // The bare word is taken before the path is looked up, so a file of that name has to be given
    // as ./none. Clearing the path drops what an earlier use of the same option stored.
    if (path == "none") {
        port.present = false;
        port.device_path.clear();
        return;
    }
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (!fs::exists(status)) throw UsageError(option + ": no such file " + path);
    if (fs::is_directory(status)) throw UsageError(option + ": " + path + " is a directory");
    if (::access(path.c_str(), R_OK) != 0) throw UsageError(option + ": cannot read " + path);
    port.present = true;
    port.device_path = path;
}

// A rule fills just one of the two functions. parse_options tests flag first and otherwise calls
// apply with the next argument, so a rule with neither would fail when used.
struct OptionRule {
    std::string_view name;
    std::function<void(Options&, const std::string&)> apply; // null for a flag
    std::function<void(Options&)> flag;
};

const OptionRule rules[] = {
    {"--machine", set_machine, {}},
    {"--adapter", set_adapter, {}},
    {"--epoch", set_epoch, {}},
    {"--drive", set_drive, {}},
    {"--com1", [](Options& o, const std::string& p) { set_port(o.machine.com1, "--com1", p); }, {}},
    {"--com2", [](Options& o, const std::string& p) { set_port(o.machine.com2, "--com2", p); }, {}},
    {"--keys", [](Options& o, const std::string& k) { o.machine.keys = k; }, {}},
    {"-f", [](Options& o, const std::string& f) {
         // Unlike the other options that take a value, where a later use replaces the earlier one,
         // -f may come once. An empty name must be refused here because an empty Options::file
         // stands for "no -f" in this test and in the final checks.
         if (!o.file.empty()) throw UsageError("-f given twice");
         if (f.empty()) throw UsageError("-f needs a file name");
         o.file = f;
     }, {}},
    {"--trace", {}, [](Options& o) { o.trace = true; }},
    {"--help", {}, [](Options& o) { o.action = Options::Action::help; }},
    {"--version", {}, [](Options& o) { o.action = Options::Action::version; }},
};

const OptionRule* find_rule(std::string_view arg) {
    for (const auto& r : rules)
        if (r.name == arg) return &r;
    return nullptr;
}

} // namespace

Options parse_options(const std::vector<std::string>& args, bool stdin_is_terminal) {
    Options o;
    bool keys_given = false;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Only "--..." and -f are options: an expression may begin with a
        // minus sign.
        if (options_end || (arg.rfind("--", 0) != 0 && arg != "-f")) {
            o.expressions.push_back(arg);
            continue;
        }
        // The first "--" is dropped and ends the options; after it "-f", "--trace" or a second
        // "--" is taken as an expression.
        if (arg == "--") {
            options_end = true;
            continue;
        }
        const OptionRule* rule = find_rule(arg);
        if (!rule) throw UsageError("unknown option " + arg);
        if (rule->flag) {
            rule->flag(o);
            // Help and version return at once: later arguments are not looked at and the checks
            // below are skipped, so --help needs no expression. A bad option before it still
            // throws.
            if (o.action != Options::Action::run) return o;
            continue;
        }
        if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
        // The next argument is the value whatever it looks like: "--keys --trace" types the text
        // "--trace" and turns no trace on. arg still refers to the option itself after the
        // increment.
        rule->apply(o, args[++i]);
        keys_given = keys_given || arg == "--keys";
    }
    // Tests whether --keys was seen, not whether its text is empty, so --keys "" gives no keys and
    // still keeps the terminal out.
    if (!keys_given) o.machine.keys_from_terminal = stdin_is_terminal;
    if (!o.file.empty() && !o.expressions.empty()) throw UsageError("give -f FILE or expressions, not both");
    if (o.file.empty() && o.expressions.empty()) throw UsageError("nothing to evaluate: give expressions or -f FILE");
    return o;
}

} // namespace cli
