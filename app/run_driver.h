// The run driver: one encrypt or decrypt run from the parsed command line to the exit code.
#pragma once

#include <string>
#include <string_view>

#include "app/command_line.h"

namespace qmv {

// Exit codes of a run.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitSourceMissing = 2;
inline constexpr int kExitNoMemory = 14;
inline constexpr int kExitPasswordUnreadable = 30;  // the system's code for a read fault
inline constexpr int kExitWrongPassword = 86;
inline constexpr int kExitAborted = 173;
inline constexpr int kExitFailed = 1006;
inline constexpr int kExitEmptyPassword = 1325;  // also a repeated password that differs

// text between two double quote characters, nothing escaped.
std::string Quoted(std::string_view text);

// Performs the run that options describe: the help text, a check failure, or one encrypt or
// decrypt run with its console lines. Returns the exit code.
int RunQmvCrypt(CommandOptions& options);

}  // namespace qmv
