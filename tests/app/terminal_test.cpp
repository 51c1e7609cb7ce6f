// The Escape key and the terminal's mode, through a real pseudo-terminal as standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "container/drm_header.h"
#include "container/file_pipeline.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/system_calls.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;

bool SameMode(const termios& a, const termios& b) {
    return a.c_lflag == b.c_lflag && a.c_iflag == b.c_iflag && a.c_cc[VMIN] == b.c_cc[VMIN] &&
           a.c_cc[VTIME] == b.c_cc[VTIME];
}

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        testing::WriteWholeFile(dir_ / "clip.avi", testing::RandomBytes(3 * kChunkSize));
    }
    void TearDown() override {
        ::close(master_);
        ::close(slave_);
    }

    termios Mode() const {
        termios mode{};
        ::tcgetattr(slave_, &mode);
        return mode;
    }

    // Puts the terminal into single-key mode, as a user's shell may leave it, so that keys typed
    // before the run are waiting for its first poll.
    void UseSingleKeyMode() {
        termios mode = Mode();
        mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(slave_, TCSANOW, &mode);
    }

    void Type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Starts qmvcrypt with args, the terminal as its standard input and controlling terminal and
    // a pipe as its standard output. In the background it runs in a process group of its own.
    pid_t Start(const std::vector<std::string>& args, bool background, int* out_fd,
                int pipe_size = 0) {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        if (pipe_size > 0) {
            ::fcntl(out[0], F_SETPIPE_SZ, pipe_size);
        }
        pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::dup2(slave_, STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            if (background) {
                // The session leader keeps the terminal's foreground; the tool runs behind it.
                pid_t tool = ::fork();
                if (tool != 0) {
                    int status = 0;
                    ::waitpid(tool, &status, 0);
                    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
                }
                ::setpgid(0, 0);
            }
            testing::ExecTool(QMVCRYPT_PATH, args, dir_.path().string());
        }
        ::close(out[1]);
        *out_fd = out[0];
        return child;
    }

    testing::ToolResult Run(const std::vector<std::string>& args, bool background = false) {
        int out_fd = -1;
        const pid_t child = Start(args, background, &out_fd);
        return testing::FinishTool(child, out_fd);
    }

    // Reads what the tool writes to its terminal until text has appeared (true) or nothing more
    // comes for ten seconds (false); everything read is kept in screen_.
    bool WaitForScreen(const std::string& text) {
        while (screen_.find(text) == std::string::npos) {
            pollfd input{master_, POLLIN, 0};
            char bytes[256];
            if (::poll(&input, 1, 10000) <= 0) {
                return false;
            }
            const ssize_t count = ::read(master_, bytes, sizeof bytes);
            if (count <= 0) {
                return false;
            }
            screen_.append(bytes, static_cast<std::size_t>(count));
        }
        return true;
    }

    static std::string ProgressText(const char* percent) {
        return std::string("\rProgress: ") + percent + "%          ";
    }

    testing::ScratchDir dir_;
    std::string screen_;
    int master_ = -1;
    int slave_ = -1;
    const std::vector<std::string> encrypt_ = {"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1"};
};

TEST_F(TerminalTest, EscapeAbortsAfterTheChunkDuringWhichItCame) {
    UseSingleKeyMode();
    const termios before = Mode();
    Type("\x1B");
    testing::ToolResult result = Run(encrypt_);
    EXPECT_EQ(result.exit_code, 173);
    EXPECT_EQ(result.out, "\r\n" + ProgressText("33.3") + "\r\nAborted...\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "clip.qmv"));  // an aborted run leaves no output
    EXPECT_TRUE(SameMode(Mode(), before));

    // Another key first: it is taken at the first chunk and Escape at the next.
    Type("x\x1B");
    result = Run(encrypt_);
    EXPECT_EQ(result.exit_code, 173);
    EXPECT_EQ(result.out,
              "\r\n" + ProgressText("33.3") + ProgressText("66.7") + "\r\nAborted...\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "clip.qmv"));
}

TEST_F(TerminalTest, KeysWithoutACharacterDoNotAbort) {
    UseSingleKeyMode();
    Type("\x1B[A\x1BOP\x1B[15~");  // arrow up, F1, F5
    testing::ToolResult result = Run(encrypt_);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(fs::file_size(dir_ / "clip.qmv"), kHeaderSize + 3 * kChunkSize);
}

TEST_F(TerminalTest, ABackgroundRunNeitherStopsNorTouchesTheTerminal) {
    UseSingleKeyMode();
    const termios before = Mode();
    Type("\x1B");
    testing::ToolResult result = Run(encrypt_, /*background=*/true);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(fs::file_size(dir_ / "clip.qmv"), kHeaderSize + 3 * kChunkSize);
    EXPECT_TRUE(SameMode(Mode(), before));
}

TEST_F(TerminalTest, SignalsEndTheRunWithTheTerminalRestored) {
    // Enough chunks that the tool blocks on its output pipe, shrunk to one page, while the
    // pipeline runs and the terminal is in single-key mode.
    testing::WriteWholeFile(dir_ / "big.avi", std::vector<std::uint8_t>(200 * kChunkSize));
    const termios before = Mode();
    ASSERT_TRUE(before.c_lflag & ICANON);
    for (int signal_number : {SIGINT, SIGHUP, SIGTERM}) {
        int out_fd = -1;
        pid_t child = Start({"big.avi", "/PASSWORD", "pw", "/LENGTH", "1"}, false, &out_fd, 4096);
        bool single_key = false;
        for (int i = 0; i < 500 && !single_key; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            single_key = !(Mode().c_lflag & ICANON);
        }
        EXPECT_TRUE(single_key) << signal_number;
        EXPECT_FALSE(testing::WaitUntilOutputStalls(dir_.path(), "big.qmv").empty());
        ::kill(child, signal_number);
        EXPECT_EQ(testing::FinishTool(child, out_fd).exit_code, -signal_number);
        EXPECT_TRUE(SameMode(Mode(), before)) << signal_number;
        // Nor is any output left behind, finished or not.
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "big.avi" || name == "clip.avi") << name << " " << signal_number;
        }
    }
}

TEST_F(TerminalTest, AskPasswordAsksTwiceWithoutEchoForAnEncryptRun) {
    const termios before = Mode();
    ASSERT_TRUE(before.c_lflag & ECHO);
    int out_fd = -1;
    const pid_t child = Start({"clip.avi", "/ASKPASSWORD", "/LENGTH", "1"}, false, &out_fd);
    ASSERT_TRUE(WaitForScreen("Password: "));
    EXPECT_FALSE(Mode().c_lflag & ECHO);
    Type("open sesame\n");
    ASSERT_TRUE(WaitForScreen("Repeat password: "));
    Type("open sesame\n");
    const testing::ToolResult result = testing::FinishTool(child, out_fd);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "\r\n" + ProgressText("33.3") + ProgressText("66.7") +
                              ProgressText("100.0") + "\r\n\"clip.qmv\" sucessfully created.\r\n");
    EXPECT_TRUE(SameMode(Mode(), before));
    // Nothing typed shows on the screen: only the questions and the line ends after them.
    WaitForScreen("Repeat password: \r\n");
    EXPECT_EQ(screen_, "Password: \r\nRepeat password: \r\n");

    // The container opens for the same text from the command line; a decrypt run asks once.
    EXPECT_EQ(testing::RunTool(QMVCRYPT_PATH,
                               {"clip.qmv", "/DECRYPT", "/PASSWORD", "open sesame", "/OUT", "a"},
                               dir_.path().string())
                  .exit_code,
              0);
    EXPECT_EQ(testing::ReadWholeFile(dir_ / "a"), testing::ReadWholeFile(dir_ / "clip.avi"));
    screen_.clear();
    const pid_t decrypt =
        Start({"clip.qmv", "/DECRYPT", "/ASKPASSWORD", "/OUT", "b"}, false, &out_fd);
    ASSERT_TRUE(WaitForScreen("Password: "));
    Type("open sesame\n");
    EXPECT_EQ(testing::FinishTool(decrypt, out_fd).exit_code, 0);
    EXPECT_EQ(testing::ReadWholeFile(dir_ / "b"), testing::ReadWholeFile(dir_ / "clip.avi"));
    WaitForScreen("Password: \r\n");
    EXPECT_EQ(screen_, "Password: \r\n");
}

TEST_F(TerminalTest, AskPasswordStopsWhenTheTwoPasswordsDiffer) {
    const termios before = Mode();
    int out_fd = -1;
    const pid_t child = Start({"clip.avi", "/ASKPASSWORD", "/LENGTH", "1"}, false, &out_fd);
    ASSERT_TRUE(WaitForScreen("Password: "));
    Type("open sesame\n");
    ASSERT_TRUE(WaitForScreen("Repeat password: "));
    Type("open sesamE\n");
    const testing::ToolResult result = testing::FinishTool(child, out_fd);
    EXPECT_EQ(result.exit_code, 1325 & 0xFF);
    EXPECT_EQ(result.out, "ERROR: The repeated password does not match.\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "clip.qmv"));
    EXPECT_TRUE(SameMode(Mode(), before));
}

TEST_F(TerminalTest, SignalsDuringThePasswordQuestionRestoreTheEcho) {
    const termios before = Mode();
    for (int signal_number : {SIGINT, SIGHUP, SIGTERM}) {
        screen_.clear();
        int out_fd = -1;
        const pid_t child = Start({"clip.avi", "/ASKPASSWORD"}, false, &out_fd);
        ASSERT_TRUE(WaitForScreen("Password: ")) << signal_number;
        EXPECT_FALSE(Mode().c_lflag & ECHO);
        ::kill(child, signal_number);
        EXPECT_EQ(testing::FinishTool(child, out_fd).exit_code, -signal_number);
        EXPECT_TRUE(SameMode(Mode(), before)) << signal_number;
    }
}

TEST_F(TerminalTest, EscapeAbortsADecryptRunToo) {
    ASSERT_EQ(testing::RunTool(QMVCRYPT_PATH, encrypt_, dir_.path().string()).exit_code, 0);
    UseSingleKeyMode();
    const termios before = Mode();
    Type("\x1B");
    const testing::ToolResult result =
        Run({"clip.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "x"});
    EXPECT_EQ(result.exit_code, 173);
    EXPECT_EQ(result.out, "\r\n" + ProgressText("33.3") + "\r\nAborted...\r\n");
    EXPECT_FALSE(fs::exists(dir_ / "x"));
    EXPECT_TRUE(SameMode(Mode(), before));
}

}  // namespace
}  // namespace qmv
