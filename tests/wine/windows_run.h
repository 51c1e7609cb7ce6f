// The Windows tools as a user starts them: qmvcrypt.exe in a folder, with the standard input
// given and its standard output and error caught, and the files a run leaves behind.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qmv::testing {

// A handle, closed when the object goes.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ExeRun {
    DWORD exit_code = 0;
    std::string out;
    std::string err;
};

// Runs qmvcrypt.exe with args (a command line's rest, as Windows passes it) in folder. Its
// standard input is input, or the null device when none is given; its standard output and error
// go to files in the temporary folder, read back when it has ended.
inline ExeRun RunQmvCrypt(const std::filesystem::path& folder, const std::wstring& args,
                          HANDLE input = INVALID_HANDLE_VALUE) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    const std::wstring id = std::to_wstring(GetCurrentProcessId());
    const std::filesystem::path out_path = temp / (L"qmv-stdout-" + id);
    const std::filesystem::path err_path = temp / (L"qmv-stderr-" + id);
    ExeRun run;
    {
        auto create = [&](const std::filesystem::path& path) {
            return CreateFileW(path.wstring().c_str(), GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        };
        Handle out(create(out_path));
        Handle err(create(err_path));
        Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, 0, nullptr));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input != INVALID_HANDLE_VALUE ? input : null_input.get();
        startup.hStdOutput = out.get();
        startup.hStdError = err.get();
        std::wstring command =
            L"\"" + std::filesystem::path(QMVCRYPT_PATH).make_preferred().wstring() + L"\" " + args;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                            folder.wstring().c_str(), &startup, &process)) {
            ADD_FAILURE() << "cannot start qmvcrypt.exe: error " << GetLastError();
            return run;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exit_code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    run.out = ReadWhole(out_path);
    run.err = ReadWhole(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return run;
}

// The names in folder, sorted.
inline std::vector<std::string> Files(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Removes path and everything below it through the system's own calls: std::filesystem's
// remove_all does not end under wine on a name with a ':' in it (a stream's name on Windows),
// which a wrong output name can leave behind.
inline void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &found));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

// A new folder of its own under the temporary folder, removed with everything in it at the end.
class WindowsScratch {
public:
    explicit WindowsScratch(const std::string& name)
        : path_(std::filesystem::temp_directory_path() /
                ("qmv-" + name + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(GetTickCount64()))) {
        std::filesystem::create_directories(path_);
    }
    ~WindowsScratch() { RemoveTree(path_.wstring()); }
    WindowsScratch(const WindowsScratch&) = delete;
    WindowsScratch& operator=(const WindowsScratch&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace qmv::testing
