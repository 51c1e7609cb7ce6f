// The test helpers' direct calls to the POSIX system, in one place: running a program as a child
// process and reading what it writes. RunTool (posix_run_tool.cpp) reaches the system only through
// these; tests that start children of their own (for signals or terminals) use them too.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/tool_process.h"

namespace qmv::testing {

inline std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Waits for child to end: its exit status, or minus the number of the signal that ended it.
inline int WaitForExit(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// In a child process: goes to directory cwd and replaces the process by program with args;
// exits with 127 when that fails.
[[noreturn]] inline void ExecTool(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& cwd) {
    if (::chdir(cwd.c_str()) == 0) {
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
    }
    ::_exit(127);
}

// Reads what a started tool writes to out_fd until it closes it, then waits for the tool.
inline ToolResult FinishTool(pid_t child, int out_fd) {
    ToolResult result;
    result.out = ReadAll(out_fd);
    ::close(out_fd);
    result.exit_code = WaitForExit(child);
    return result;
}

}  // namespace qmv::testing
