#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace qmv::platform {
namespace {

constexpr char kEscape = 0x1B;

// The mode to give back, reachable from the signal handlers; only async-signal-safe calls use it.
termios saved_mode;
volatile std::sig_atomic_t mode_saved = 0;

// Where the console lines go: standard output, or standard error while the data goes there.
int console_fd = STDOUT_FILENO;

bool InForegroundOfTerminal() {
    return ::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

// Sets the terminal's mode with SIGTTOU held back, so that a job moved to the background while
// it runs is not stopped for restoring its terminal.
void SetTerminalMode(const termios& mode) {
    sigset_t ttou;
    sigset_t previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::sigprocmask(SIG_BLOCK, &ttou, &previous);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void RestoreTerminal() {
    if (mode_saved) {
        SetTerminalMode(saved_mode);
        mode_saved = 0;
    }
}

void EndOnSignal(int signal_number) {
    RestoreTerminal();
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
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

// Writes all of bytes to fd, continuing where the system takes part of them; failures are ignored.
void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

void PrepareConsole() {
    std::signal(SIGPIPE, SIG_IGN);
    for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT}) {
        struct sigaction action {};
        action.sa_handler = EndOnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

void WriteToConsole(std::string_view bytes) {
    WriteAll(console_fd, bytes);
}

void MoveConsoleToStandardError() {
    console_fd = STDERR_FILENO;
}

void WriteToStandardError(std::string_view bytes) {
    WriteAll(STDERR_FILENO, bytes);
}

KeyInput::KeyInput() {
    termios mode;
    if (!InForegroundOfTerminal() || ::tcgetattr(STDIN_FILENO, &mode) != 0) {
        return;
    }
    saved_mode = mode;
    mode_saved = 1;
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    SetTerminalMode(mode);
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

}  // namespace qmv::platform
