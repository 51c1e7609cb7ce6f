// The command line of qmvinfo and qmvmount: long options such as "--password-file FILE" or
// "--password-file=FILE", flags such as "--json", and "--" after which every parameter is an
// operand. "-" and an empty parameter are operands too; any other parameter that starts with '-'
// is an option, known or not.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qmv {

// One spelling of an option. Several spellings may share an id ("-f" and "--foreground").
struct LongOption {
    int id;
    std::string_view name;  // as typed: "--cover", "-f"
    // What the option's value is, for "option '--cover' needs a value"; empty for a flag, which
    // takes no value.
    std::string_view value_name = {};
};

// One parameter of the command line, as read.
struct CommandParameter {
    enum class Kind { kOption, kOperand, kUsageError };
    Kind kind;
    int id = 0;  // kOption: the option's id
    // kOption with a value, and kOperand: the text, inside argv itself, so that a password given
    // there can be wiped from the process list. Null for a flag.
    char* text = nullptr;
    // kUsageError: what is wrong, such as "unknown option '--frobnicate'".
    std::string error;
};

// Reads argv (the program's name in argv[0] is passed over) one parameter at a time, in order,
// so that the caller can act on each as it comes (--help ends the run where it stands).
class LongOptionReader {
public:
    // options must outlive the reader.
    LongOptionReader(int argc, char** argv, std::span<const LongOption> options);

    // The next parameter; nothing once every parameter was read. A parameter that names no option,
    // a flag given a value ("--json=1") and an option whose value is missing are usage errors.
    // "--cover X" takes X as the value whatever it looks like, "--" or "--json" too.
    std::optional<CommandParameter> Next();

private:
    int argc_;
    char** argv_;
    std::span<const LongOption> options_;
    int next_ = 1;
    bool only_operands_ = false;  // "--" was read
};

}  // namespace qmv
