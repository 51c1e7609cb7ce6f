// Running a program of the project as a child process, as a user would: each system's test support
// starts it in its own way (posix_run_tool.cpp, windows_run_tool.cpp).
#pragma once

#include <string>
#include <vector>

namespace qmv::testing {

struct ToolResult {
    int exit_code = -1;  // the status the shell sees; minus the signal's number when one ended it
    std::string out;
    std::string err;
};

// Runs program with args in directory cwd, standard input reading as empty: its exit status and
// everything it wrote to standard output and standard error.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd);

}  // namespace qmv::testing
