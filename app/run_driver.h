// The run driver: one encrypt or decrypt run from the parsed command line to the exit code.
#pragma once

#include <string>
#include <string_view>

#include "app/command_line.h"

namespace qmv {

// Exit codes of a run. They are Windows system error codes, where the tool was born, and scripts
// test for them, so they stay as they are: 2 ERROR_FILE_NOT_FOUND, 14 ERROR_OUTOFMEMORY, 86
// ERROR_INVALID_PASSWORD, 1006 ERROR_FILE_INVALID (any file the run could not use: a source that
// cannot be read or is no container, an output that cannot be written), 1325
// ERROR_PASSWORD_RESTRICTION (an empty password). The shell sees only the lowest eight bits:
// 1006 as 238, 1325 as 45.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitSourceMissing = 2;
inline constexpr int kExitNoMemory = 14;
inline constexpr int kExitPasswordUnreadable = 30;  // the system's code for a read fault
inline constexpr int kExitWrongPassword = 86;
inline constexpr int kExitAborted = 173;
inline constexpr int kExitFailed = 1006;
inline constexpr int kExitEmptyPassword = 1325;  // also a repeated password that differs

// The output path that stands for standard output: "/OUT -". A file of that name is reached as
// "./-".
inline constexpr std::string_view kStandardOutputPath = "-";

// text between two double quote characters, nothing escaped.
std::string Quoted(std::string_view text);

// Performs the run that options describe: the help text, a check failure, or one encrypt or
// decrypt run with its console lines. Returns the exit code.
int RunQmvCrypt(CommandOptions& options);

}  // namespace qmv
