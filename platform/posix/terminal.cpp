#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <memory>

#include "common/zeroed_memory.h"
#include "platform/signals.h"

namespace qmv::platform {
namespace {

constexpr char kEscape = 0x1B;

// The terminal whose mode is to be given back and that mode, reachable from the signal handlers;
// only async-signal-safe calls use them.
termios saved_mode;
volatile std::sig_atomic_t saved_fd = -1;

// Where the console lines go: standard output, or standard error while the data goes there.
int console_fd = STDOUT_FILENO;
// The error code of the first console write that failed; 0 while none has.
int console_write_error = 0;

bool InForegroundOfTerminal() {
    return ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// Sets the terminal's mode with SIGTTOU held back, so that a job moved to the background while
// it runs is not stopped for restoring its terminal.
void SetTerminalMode(int fd, const termios& mode) {
    sigset_t ttou;
    sigset_t previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &previous);
    ::tcsetattr(fd, TCSANOW, &mode);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Remembers fd's current mode as the one to give back; false when fd is no terminal.
bool SaveTerminalMode(int fd, termios& mode) {
    if (::tcgetattr(fd, &mode) != 0) {
        return false;
    }
    saved_mode = mode;
    saved_fd = fd;
    return true;
}

void RestoreTerminal() {
    const int fd = saved_fd;
    if (fd >= 0) {
        SetTerminalMode(fd, saved_mode);
        saved_fd = -1;
    }
}

// A hang-up, Ctrl+C or a termination signal ends the process with the terminal restored.
void EndOnSignalsWithTerminalRestored() {
    RunAtEndingSignals(RestoreTerminal);
}

// Length of the escape sequence at the start of bytes (which begins with ESC and has more bytes).
std::size_t EscapeSequenceLength(std::string_view bytes) {
    if (bytes[1] == '[') {
        // Control sequence: parameters and intermediates up to a final byte 0x40..0x7E.
        for (std::size_t i = 2; i < bytes.size(); ++i) {
            if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) {
                return i + 1;
            }
        }
        return bytes.size();
    }
    if (bytes[1] == 'O' && bytes.size() > 2) {
        return 3;  // function keys F1..F4 and the keypad
    }
    return 2;  // Alt with a key
}

// Writes all of bytes to fd, continuing where the system takes part of them: false when a write
// fails.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

void PrepareConsole() {
    std::signal(SIGPIPE, SIG_IGN);
    EndOnSignalsWithTerminalRestored();
}

void WriteToConsole(std::string_view bytes) {
    errno = 0;
    if (!WriteAll(console_fd, bytes) && console_write_error == 0) {
        console_write_error = errno != 0 ? errno : EIO;
    }
}

int ConsoleWriteError() {
    return console_write_error;
}

void MoveConsoleToStandardError() {
    console_fd = STDERR_FILENO;
}

void WriteToStandardError(std::string_view bytes) {
    WriteAll(STDERR_FILENO, bytes);
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

KeyInput::KeyInput() {
    termios mode;
    if (!InForegroundOfTerminal() || !SaveTerminalMode(STDIN_FILENO, mode)) {
        return;
    }
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    SetTerminalMode(STDIN_FILENO, mode);
    active_ = true;
}

KeyInput::~KeyInput() {
    if (active_) {
        RestoreTerminal();
    }
}

std::string KeyInput::PollKey() {
    if (active_ && InForegroundOfTerminal()) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        char bytes[64];
        if (::poll(&input, 1, 0) > 0) {
            ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (count > 0) {
                pending_.append(bytes, static_cast<std::size_t>(count));
            }
        }
    }
    if (pending_.empty()) {
        return {};
    }
    if (pending_[0] == kEscape && pending_.size() > 1) {
        pending_.erase(0, EscapeSequenceLength(pending_));
        return {};
    }
    std::string key(1, pending_[0]);
    pending_.erase(0, 1);
    return key;
}

// The controlling terminal, open for the question.
struct HiddenPrompt::Terminal {
    int fd = -1;
};

HiddenPrompt::HiddenPrompt() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode;
    if (fd < 0) {
        return;
    }
    if (!SaveTerminalMode(fd, mode)) {
        ::close(fd);
        return;
    }
    terminal_ = std::make_unique<Terminal>(Terminal{fd});
    EndOnSignalsWithTerminalRestored();
    // Echo off, line editing and signal keys on. Unlike a restore, this change is not shielded
    // from SIGTTOU: a job in the background stops here, as for any terminal question, instead of
    // switching the echo off under the foreground job's feet. TCSAFLUSH drops what was typed
    // before the question, which the terminal has already echoed.
    mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    ::tcsetattr(fd, TCSAFLUSH, &mode);
}

HiddenPrompt::~HiddenPrompt() {
    if (terminal_ != nullptr) {
        RestoreTerminal();
        ::close(terminal_->fd);
    }
}

bool HiddenPrompt::Ask(std::string_view prompt, std::string& answer) {
    WipeString(answer);
    if (terminal_ == nullptr || !WriteAll(terminal_->fd, prompt)) {
        return false;
    }
    const int fd = terminal_->fd;
    // The terminal hands over the line as a whole once Enter is pressed.
    std::array<char, 256> bytes;
    const WipeOnScopeExit wipe_bytes(bytes.data(), bytes.size());
    bool line_ended = false;
    bool typed = false;
    while (!line_ended) {
        const ssize_t count = ::read(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        typed = true;
        std::string_view line(bytes.data(), static_cast<std::size_t>(count));
        if (const std::size_t end = line.find('\n'); end != std::string_view::npos) {
            line = line.substr(0, end);
            line_ended = true;
        }
        AppendSecret(answer, line);
    }
    if (!answer.empty() && answer.back() == '\r') {
        answer.pop_back();
    }
    // The echo is off, so the Enter key did not move the cursor to the next line.
    WriteAll(fd, "\n");
    return typed;
}

}  // namespace qmv::platform
