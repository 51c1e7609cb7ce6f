// What qmvinfo and qmvmount say about their own use: the help, the version line and usage errors.
#pragma once

#include <optional>
#include <string_view>

#include "cli/long_options.h"

namespace qmv {

// The ids of the options that every tool answers alike, "--help" and "--version"; a tool's own
// options have ids of 0 and up.
inline constexpr int kHelpOption = -1;
inline constexpr int kVersionOption = -2;

// Writes "TOOL: MESSAGE" and "Try 'TOOL --help' for more information." on standard error, with
// the message's control characters shown as '?' (it may quote the command line). Gives 2, the
// exit status of a usage error.
int UsageError(const char* tool, std::string_view message);

// Answers a parameter that ends the run whatever the tool, and gives the exit status: a usage
// error, "--help" (usage on standard output) or "--version" ("TOOL VERSION"); 1 when standard
// output does not take the text. Nothing for any other parameter, which is the tool's to read.
std::optional<int> EndRunAt(const char* tool, const char* usage, const CommandParameter& parameter);

}  // namespace qmv
