#include "platform/terminal.h"

#include <windows.h>

#include <array>
#include <atomic>

#include "common/zeroed_memory.h"
#include "platform/signals.h"
#include "platform/windows/wide_text.h"

namespace qmv::platform {
namespace {

// The console input whose mode is to be given back and that mode, reachable from the control
// handler's thread.
std::atomic<HANDLE> saved_input{nullptr};
DWORD saved_mode = 0;

// Where the console lines go: standard output, or standard error while the data goes there.
DWORD console_stream = STD_OUTPUT_HANDLE;
// The error code of the first console write that failed; 0 while none has.
DWORD console_write_error = 0;

void RestoreConsoleMode() {
    if (const HANDLE input = saved_input.exchange(nullptr); input != nullptr) {
        SetConsoleMode(input, saved_mode);
    }
}

// Writes all of bytes to handle as they are, continuing where the system takes part of them: a
// file write, which a console shows as text in its code page. False when a write fails.
bool WriteAll(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ==
                0 ||
            written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetConsoleMode(handle, &mode) != 0;
}

constexpr char kEscape = 0x1B;

}  // namespace

void PrepareConsole() {
    // A write into a pipe without a reader fails (ERROR_NO_DATA) rather than ending the process,
    // as it always does here. The control events first give the console its mode back.
    RunAtEndingSignals(RestoreConsoleMode);
}

void WriteToConsole(std::string_view bytes) {
    SetLastError(0);
    if (!WriteAll(GetStdHandle(console_stream), bytes) && console_write_error == 0) {
        const DWORD error = GetLastError();
        console_write_error = error != 0 ? error : ERROR_WRITE_FAULT;
    }
}

int ConsoleWriteError() {
    return static_cast<int>(console_write_error);
}

void MoveConsoleToStandardError() {
    console_stream = STD_ERROR_HANDLE;
}

void WriteToStandardError(std::string_view bytes) {
    WriteAll(GetStdHandle(STD_ERROR_HANDLE), bytes);
}

bool StandardErrorIsTerminal() {
    return IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

KeyInput::KeyInput() {
    // The console's input is read as key events, which needs no change of its mode: no key is
    // echoed, and Ctrl+C stays a control event.
    active_ = IsConsole(GetStdHandle(STD_INPUT_HANDLE));
}

KeyInput::~KeyInput() = default;

std::string KeyInput::PollKey() {
    if (!active_) {
        return {};
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    // The input handle is signalled while events wait; each is taken one at a time, so that the
    // events behind a key press stay for the next call.
    while (WaitForSingleObject(input, 0) == WAIT_OBJECT_0) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (ReadConsoleInputW(input, &record, 1, &got) == 0 || got == 0) {
            break;
        }
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
            continue;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        // Escape carries its character on Windows; some consoles give only its key code.
        if (key.wVirtualKeyCode == VK_ESCAPE) {
            return std::string(1, kEscape);
        }
        if (key.uChar.UnicodeChar == 0) {
            return {};
        }
        return Narrow(std::wstring_view(&key.uChar.UnicodeChar, 1));
    }
    return {};
}

// The console, open for the question whatever the standard handles are.
struct HiddenPrompt::Terminal {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
};

HiddenPrompt::HiddenPrompt() {
    const HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    const HANDLE output =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || output == INVALID_HANDLE_VALUE ||
        GetConsoleMode(input, &mode) == 0) {
        if (input != INVALID_HANDLE_VALUE) {
            CloseHandle(input);
        }
        if (output != INVALID_HANDLE_VALUE) {
            CloseHandle(output);
        }
        return;
    }
    terminal_ = std::make_unique<Terminal>(Terminal{input, output});
    saved_mode = mode;
    saved_input.store(input);
    RunAtEndingSignals(RestoreConsoleMode);
    // Echo off; the line is still edited and handed over as a whole, and Ctrl+C stays a control
    // event. What was typed before the question is dropped.
    FlushConsoleInputBuffer(input);
    SetConsoleMode(input, (mode | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT) & ~ENABLE_ECHO_INPUT);
}

HiddenPrompt::~HiddenPrompt() {
    if (terminal_ != nullptr) {
        RestoreConsoleMode();
        CloseHandle(terminal_->input);
        CloseHandle(terminal_->output);
    }
}

bool HiddenPrompt::Ask(std::string_view prompt, std::string& answer) {
    WipeString(answer);
    if (terminal_ == nullptr || !WriteAll(terminal_->output, prompt)) {
        return false;
    }
    // The console hands over the line as a whole once Enter is pressed, in UTF-16 units.
    std::array<wchar_t, 256> units;
    const WipeOnScopeExit wipe_units(units.data(), sizeof units);
    std::wstring line;
    bool line_ended = false;
    bool typed = false;
    while (!line_ended) {
        DWORD count = 0;
        if (ReadConsoleW(terminal_->input, units.data(), static_cast<DWORD>(units.size()), &count,
                         nullptr) == 0 ||
            count == 0) {
            break;
        }
        typed = true;
        std::wstring_view read(units.data(), count);
        if (const std::size_t end = read.find(L'\n'); end != std::wstring_view::npos) {
            read = read.substr(0, end);
            line_ended = true;
        }
        line.append(read);
    }
    if (!line.empty() && line.back() == L'\r') {
        line.pop_back();
    }
    std::string text = Narrow(line);
    AppendSecret(answer, text);
    WipeString(text);
    WipeMemory(line.data(), line.size() * sizeof(wchar_t));
    // The echo is off, so the Enter key did not move the cursor to the next line.
    WriteAll(terminal_->output, "\r\n");
    return typed;
}

}  // namespace qmv::platform
