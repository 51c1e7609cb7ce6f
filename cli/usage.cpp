/*
 * Settles the parameters that end a run and turns each into an exit status. EndRunAt sends usage
 * errors to standard error with status 2, and help and version through Show to standard output.
 * Without a value from it, the caller carries on with the parameter.
 */
#include "cli/usage.h"

#include <cstdio>
#include <string>

#include "cli/version.h"
#include "common/safe_text.h"
#include "common/standard_output.h"

namespace qmv {
namespace {

// Writes text on standard output: 0 when it arrived, otherwise 1 after saying so.
int Show(const char* tool, std::string_view text) {
    StandardOutput out;
    out.Write(text);
    // The status depends on Finish, so text that could not be delivered ends the run with 1.
    return out.Finish(tool) ? 0 : 1;
}

}  // namespace

int UsageError(const char* tool, std::string_view message) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", tool,
                 ReplaceControlCharacters(message, '?').c_str(), tool);
    return 2;
}

std::optional<int> EndRunAt(const char* tool, const char* usage,
                            const CommandParameter& parameter) {
    if (parameter.kind == CommandParameter::Kind::kUsageError) {
        return UsageError(tool, parameter.error);
    }
    if (parameter.kind == CommandParameter::Kind::kOption && parameter.id == kHelpOption) {
        return Show(tool, usage);
    }
    if (parameter.kind == CommandParameter::Kind::kOption && parameter.id == kVersionOption) {
        return Show(tool, std::string(tool) + " " + kVersion + "\n");
    }
    return std::nullopt;
}

}  // namespace qmv
