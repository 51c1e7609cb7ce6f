// RunTool on Windows: CreateProcessW with the arguments quoted as the C runtime and
// CommandLineToArgvW split them again, standard input from the NUL device.
#include <windows.h>

#include <string>
#include <thread>

#include "platform/windows/wide_text.h"
#include "tests/support/tool_process.h"

namespace qmv::testing {
namespace {

// argument as one argument of a command line: in double quotes, with each quote escaped and the
// backslashes before a quote (or before the closing quote) doubled.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t unit : argument) {
        if (unit == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(unit == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += unit;
    }
    quoted.append(2 * backslashes, L'\\');
    quoted += L'"';
    return quoted;
}

std::string ReadAll(HANDLE handle) {
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(handle, buffer, sizeof buffer, &got, nullptr) != 0 && got > 0) {
        text.append(buffer, got);
    }
    return text;
}

// A pipe whose write end the child inherits.
bool MakePipe(HANDLE& read, HANDLE& write) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreatePipe(&read, &write, &inherited, 0) != 0 &&
           SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

ToolResult RunTool(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd) {
    std::wstring command_line = Quoted(platform::Wide(program));
    for (const std::string& argument : args) {
        command_line += L' ' + Quoted(platform::Wide(argument));
    }
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE err_read = nullptr;
    HANDLE err_write = nullptr;
    if (!MakePipe(out_read, out_write) || !MakePipe(err_read, err_write)) {
        return {};
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    const bool started =
        CreateProcessW(platform::Wide(program).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                       0, nullptr, platform::Wide(cwd).c_str(), &startup, &process) != 0;
    CloseHandle(out_write);
    CloseHandle(err_write);
    CloseHandle(null_input);
    ToolResult result;
    if (started) {
        // Both streams at once: a child that fills one pipe while the other is read would wait.
        std::thread error_reader([&] { result.err = ReadAll(err_read); });
        result.out = ReadAll(out_read);
        error_reader.join();
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD exit_code = 0;
        GetExitCodeProcess(process.hProcess, &exit_code);
        result.exit_code = static_cast<int>(exit_code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out_read);
    CloseHandle(err_read);
    return result;
}

}  // namespace qmv::testing
