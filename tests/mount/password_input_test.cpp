/*
 * Checks the two ways a password comes in: ReadPasswordFile, from a path or from standard input,
 * and AskPassword, from the controlling terminal. The file tests call the function directly and
 * compare password and error text. The terminal tests go through AskThroughTerminal, which forks
 * so that the child can change its session and terminal without touching the test process, and
 * which brings the child's result back over a pipe.
 */
#include "mount/password_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

TEST(PasswordInputTest, TheFirstLineOfTheFileWithoutItsLineEnd) {
    testing::ScratchDir dir;
    struct Case {
        std::string content;
        std::string password;
    };
    // Only the line end goes: "with space \n" keeps its trailing space, and "\r\n" is dropped as a
    // pair. An empty file or an empty first line is a success with an empty password.
    const Case cases[] = {
        {"s3cret\n", "s3cret"},
        {"s3cret\r\nsecond line\n", "s3cret"},
        {"s3cret", "s3cret"},
        {"with space \n", "with space "},
        {"", ""},
        {"\n", ""},
        {std::string(5000, 'p'), std::string(5000, 'p')},
    };
    for (const Case& c : cases) {
        testing::WriteWholeFile(dir / "password", Bytes(c.content));
        // Starts non-empty so that the rows expecting "" prove the old value is replaced.
        std::string password = "left over";
        std::string error;
        EXPECT_TRUE(ReadPasswordFile(dir / "password", password, error));
        EXPECT_EQ(password, c.password);
        EXPECT_EQ(error, "");
    }
    std::string password;
    std::string error;
    EXPECT_FALSE(ReadPasswordFile(dir / "missing", password, error));
    EXPECT_EQ(error,
              "cannot open password file \"" + (dir / "missing") + "\": No such file or directory");
    // A directory can be opened for reading and fails only at the read, hence "cannot read" here
    // and "cannot open" above.
    EXPECT_FALSE(ReadPasswordFile(dir.path().string(), password, error));
    EXPECT_EQ(error, "cannot read password file \"" + dir.path().string() + "\": Is a directory");
}

TEST(PasswordInputTest, DashReadsStandardInput) {
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // 5 + 2 + 4 = 11 bytes, few enough for the pipe to hold before anyone reads.
    ASSERT_EQ(::write(pipe_ends[1], "piped\r\nrest", 11), 11);
    ::close(pipe_ends[1]);
    // The call runs in this process, so its real standard input is kept and put back before any
    // check.
    const int saved_input = ::dup(STDIN_FILENO);
    ::dup2(pipe_ends[0], STDIN_FILENO);
    std::string password;
    std::string error;
    const bool read = ReadPasswordFile("-", password, error);
    ::dup2(saved_input, STDIN_FILENO);
    ::close(saved_input);
    ::close(pipe_ends[0]);
    EXPECT_TRUE(read) << error;
    EXPECT_EQ(password, "piped");
}

// Runs AskPassword in a child whose controlling terminal is a new pseudo-terminal, types a
// password there, and gives back what the terminal showed and what the child read.
struct Asked {
    std::string shown;
    std::string result;  // "ok:" + password, or "error:" + reason
    bool echo_back = false;
};

Asked AskThroughTerminal(const std::string& typed, bool with_terminal) {
    int master = -1;
    int slave = -1;
    Asked asked;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        return asked;
    }
    int report[2];
    if (::pipe(report) != 0) {
        return asked;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(master);
        ::close(report[0]);
        ::setsid();
        // setsid left the child with no controlling terminal. This makes the slave end one;
        // without it, AskPassword has nowhere to ask.
        if (with_terminal) {
            ::ioctl(slave, TIOCSCTTY, 0);
        }
        std::string password;
        std::string error;
        std::string result =
            AskPassword("Password: ", password, error) ? "ok:" + password : "error:" + error;
        // Read after AskPassword has returned, so the flag shows the state it leaves behind. It
        // goes in front of the result, as in "1ok:t0p secret".
        termios mode{};
        ::tcgetattr(slave, &mode);
        result = ((mode.c_lflag & ECHO) != 0 ? "1" : "0") + result;
        [[maybe_unused]] ssize_t n = ::write(report[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(slave);
    ::close(report[1]);
    if (with_terminal) {
        // Wait for the prompt, so that the password is typed while echo is off.
        char byte;
        while (asked.shown.find("Password: ") == std::string::npos &&
               ::read(master, &byte, 1) == 1) {
            asked.shown += byte;
        }
        [[maybe_unused]] ssize_t n = ::write(master, typed.data(), typed.size());
    }
    // The slave and the report's write end were closed above, leaving the child as their last
    // holder; otherwise neither the report nor the loop below would come to an end.
    const std::string result = testing::ReadAll(report[0]);
    ::close(report[0]);
    testing::WaitForExit(child);
    // What else the terminal showed: with the child gone, reading stops at the end (EIO).
    char buffer[256];
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) {
        asked.shown.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(master);
    // An empty report, from a child that died early, gives an empty result, which matches neither
    // "ok:" nor "error:".
    asked.echo_back = !result.empty() && result[0] == '1';
    asked.result = result.empty() ? "" : result.substr(1);
    return asked;
}

TEST(PasswordInputTest, AsksOnTheTerminalWithoutEcho) {
    const Asked asked = AskThroughTerminal("t0p secret\n", true);
    EXPECT_EQ(asked.result, "ok:t0p secret");
    // With echo on, the terminal would send the typed text back to the master, and it would turn
    // up in shown.
    EXPECT_EQ(asked.shown.find("t0p"), std::string::npos) << asked.shown;
    EXPECT_EQ(asked.shown.substr(0, 10), "Password: ");
    EXPECT_TRUE(asked.echo_back) << "the terminal's echo was not given back";
}

TEST(PasswordInputTest, WithoutATerminalItSaysSoInsteadOfWaiting) {
    const Asked asked = AskThroughTerminal("", false);
    EXPECT_EQ(asked.result,
              "error:no terminal to ask for the password on; give it with --password-file");
}

}  // namespace
}  // namespace qmv
