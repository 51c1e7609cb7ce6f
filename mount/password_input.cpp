/*
 * Both ways of getting a password end in one shared line reader, which takes a byte per read so
 * that nothing after the line is consumed from standard input. The terminal path also shares its
 * descriptor and saved mode with a signal handler through globals. It therefore fills them before
 * installing the handler, and puts the old handlers back only once the mode is restored. Because
 * of those globals, only one prompt may run at a time in the process.
 */
#include "mount/password_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "container/password_digest.h"

namespace qmv {
namespace {

// Appends one byte to a password without leaving copies behind when the text must grow.
void AppendSecretByte(std::string& text, char byte) {
    // Growing by push_back would free the old buffer with the password still in it. A full
    // capacity of 256 grows to at least 2 * 256 + 64 = 576 here.
    if (text.size() == text.capacity()) {
        std::string larger;
        larger.reserve(2 * text.capacity() + 64);
        larger = text;
        WipeSecret(text);
        text.swap(larger);
    }
    text.push_back(byte);
}

// Reads one line from fd into password, without its line end; false on a read error.
bool ReadLine(int fd, std::string& password) {
    WipeSecret(password);
    password.reserve(256);
    char byte;
    for (;;) {
        const ssize_t n = ::read(fd, &byte, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        // End of input ends the line too, so a last line without a newline counts, and empty input
        // gives an empty password with true.
        if (n == 0 || byte == '\n') {
            break;
        }
        AppendSecretByte(password, byte);
    }
    if (!password.empty() && password.back() == '\r') {
        password.back() = '\0';
        password.pop_back();
    }
    return true;
}

// The terminal's mode while echo is off, for the signal handlers to give back.
int g_terminal = -1;
termios g_saved_mode{};

void RestoreTerminalAndDie(int signal_number) {
    ::tcsetattr(g_terminal, TCSAFLUSH, &g_saved_mode);
    // The signal is blocked while its handler runs, so the raised one takes its default action on
    // return and the process ends by that signal.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

}  // namespace

bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
    const int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open password file \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    const bool read = ReadLine(fd, password);
    // Kept before close, which may change errno.
    const int read_error = errno;
    if (fd != STDIN_FILENO) {
        ::close(fd);
    }
    if (!read) {
        error = "cannot read password file \"" + path + "\": " + std::strerror(read_error);
        return false;
    }
    return true;
}

bool AskPassword(const std::string& prompt, std::string& password, std::string& error) {
    const int terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (terminal < 0 || ::tcgetattr(terminal, &mode) != 0) {
        if (terminal >= 0) {
            ::close(terminal);
        }
        error = "no terminal to ask for the password on; give it with --password-file";
        return false;
    }
    g_terminal = terminal;
    g_saved_mode = mode;
    const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction restore {};
    restore.sa_handler = RestoreTerminalAndDie;
    struct sigaction previous[4]{};
    for (int i = 0; i < 4; ++i) {
        ::sigaction(signals[i], &restore, &previous[i]);
    }
    termios quiet = mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still shows the newline of Enter, so later output starts on a fresh line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(terminal, TCSAFLUSH, &quiet);
    [[maybe_unused]] ssize_t written = ::write(terminal, prompt.data(), prompt.size());
    const bool read = ReadLine(terminal, password);
    ::tcsetattr(terminal, TCSAFLUSH, &mode);
    for (int i = 0; i < 4; ++i) {
        ::sigaction(signals[i], &previous[i], nullptr);
    }
    g_terminal = -1;
    ::close(terminal);
    if (!read) {
        error = "cannot read the password from the terminal";
        return false;
    }
    return true;
}

}  // namespace qmv
