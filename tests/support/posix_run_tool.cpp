// RunTool on POSIX systems: fork and exec, standard input from /dev/null.
#include "tests/support/system_calls.h"
#include "tests/support/tool_process.h"

namespace qmv::testing {

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        int null_input = ::open("/dev/null", O_RDONLY);
        ::dup2(null_input, STDIN_FILENO);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        ExecTool(program, args, cwd);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ToolResult result;
    // Standard error is small (sanitizer reports at most); read it after the output.
    result.out = ReadAll(out_pipe[0]);
    result.err = ReadAll(err_pipe[0]);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    result.exit_code = WaitForExit(child);
    return result;
}

}  // namespace qmv::testing
