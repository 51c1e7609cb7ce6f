/*
 * Walks argv from left to right and turns one or two of its elements into a CommandParameter per
 * call. The position and the "--" state live in the reader, so every call resumes where the
 * previous one stopped. Options are compared in the order of the table, and the first spelling
 * that fits decides.
 */
#include "cli/long_options.h"

namespace qmv {

LongOptionReader::LongOptionReader(int argc, char** argv, std::span<const LongOption> options)
    : argc_(argc), argv_(argv), options_(options) {}

std::optional<CommandParameter> LongOptionReader::Next() {
    if (next_ >= argc_) {
        return std::nullopt;
    }
    char* const parameter = argv_[next_++];
    const std::string_view text = parameter;
    if (only_operands_ || text.empty() || text == "-" || text[0] != '-') {
        return CommandParameter{CommandParameter::Kind::kOperand, 0, parameter, {}};
    }
    if (text == "--") {
        only_operands_ = true;
        // Recurses once at most, because with only_operands_ set the next call ends at the operand
        // test, even for a second "--".
        return Next();
    }
    for (const LongOption& option : options_) {
        if (text == option.name) {
            if (option.value_name.empty()) {
                return CommandParameter{CommandParameter::Kind::kOption, option.id, nullptr, {}};
            }
            if (next_ == argc_) {
                return CommandParameter{CommandParameter::Kind::kUsageError, option.id, nullptr,
                                        "option '" + std::string(option.name) + "' needs a " +
                                            std::string(option.value_name)};
            }
            return CommandParameter{CommandParameter::Kind::kOption, option.id, argv_[next_++], {}};
        }
        // The '=' must follow the name directly, so "--coverage" is not taken for "--cover". For
        // "--cover=a.png" the value starts at offset 8; "--cover=" gives an empty text, not null.
        if (!option.value_name.empty() && text.size() > option.name.size() &&
            text.starts_with(option.name) && text[option.name.size()] == '=') {
            return CommandParameter{
                CommandParameter::Kind::kOption, option.id, parameter + option.name.size() + 1, {}};
        }
    }
    return CommandParameter{CommandParameter::Kind::kUsageError, 0, nullptr,
                            "unknown option '" + std::string(text) + "'"};
}

}  // namespace qmv
