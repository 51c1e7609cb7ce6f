// What aborted and failed runs leave behind, end to end through the real qmvcrypt: never a
// half-written file under the output's name, an existing output as it was, no unfinished file;
// and how a run ends when the reader of its output goes away or its source is no file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
using testing::ReadWholeFile;
using testing::WriteWholeFile;

constexpr std::string_view kUnfinishedMark = ".unfinished-";

class UnfinishedOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        // Single-key mode, as a user's shell may leave it, so that a key typed before the run
        // waits for its first poll.
        termios mode{};
        ::tcgetattr(slave_, &mode);
        mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(slave_, TCSANOW, &mode);
    }
    void TearDown() override {
        if (mounted_) {
            ::umount((dir_ / "small").c_str());
        }
        ::close(master_);
        ::close(slave_);
    }

    // Starts qmvcrypt with args in the scratch folder: the terminal as its standard input and
    // controlling terminal, standard output on a pipe of one page that is read only by
    // testing::FinishTool (so that a long run waits between two chunks), standard error thrown
    // away.
    pid_t Start(const std::vector<std::string>& args, int* out_fd) {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        ::fcntl(out[0], F_SETPIPE_SZ, 4096);
        const pid_t child = ::fork();
        if (child == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            ::dup2(slave_, STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            const int null_fd = ::open("/dev/null", O_WRONLY);
            ::dup2(null_fd, STDERR_FILENO);
            ::close(out[0]);
            testing::ExecTool(QMVCRYPT_PATH, args, dir_.path().string());
        }
        ::close(out[1]);
        *out_fd = out[0];
        return child;
    }

    // The names in folder (the scratch folder when empty) that mark unfinished files.
    std::vector<std::string> UnfinishedFiles(const std::string& folder = {}) const {
        std::vector<std::string> names;
        for (const auto& entry :
             fs::directory_iterator(folder.empty() ? dir_.path() : fs::path(folder))) {
            const std::string name = entry.path().filename().string();
            if (name.find(kUnfinishedMark) != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }

    // A folder on a file system of one MiB, where this test may mount one (as root).
    bool MountSmallFolder() {
        fs::create_directory(dir_ / "small");
        mounted_ = ::mount("tmpfs", (dir_ / "small").c_str(), "tmpfs", 0, "size=1m") == 0;
        return mounted_;
    }

    testing::ScratchDir dir_;
    int master_ = -1;
    int slave_ = -1;
    bool mounted_ = false;
};

enum class Ending { kEscape, kTerminated, kFullDisk, kSourceCutShort };

TEST_F(UnfinishedOutputTest, AbortedAndFailedRunsLeaveTheOutputAsItWas) {
    // The full disk needs a small file system, which only root may mount; its rows are left out
    // elsewhere.
    const bool small_folder = MountSmallFolder();
    // Sources of 200 chunks, so that a run waits on its console output long before its end, and
    // one of 2 MiB, too large for the small folder.
    const std::vector<std::uint8_t> long_plain = testing::RandomBytes(200 * kChunkSize, 5);
    const std::vector<std::uint8_t> plain = testing::RandomBytes(2 << 20, 6);
    WriteWholeFile(dir_ / "long.avi", long_plain);
    WriteWholeFile(dir_ / "clip.avi", plain);
    // named.qmv stores the name named.avi, under which no file stands.
    fs::copy_file(dir_ / "long.avi", dir_ / "named.avi");
    for (const char* name : {"long", "clip", "named"}) {
        const std::string source = std::string(name) + ".avi";
        ASSERT_EQ(testing::RunTool(QMVCRYPT_PATH, {source, "/PASSWORD", "pw", "/LENGTH", "1"},
                                   dir_.path().string())
                      .exit_code,
                  0);
    }
    fs::remove(dir_ / "named.avi");
    ASSERT_EQ(::mkfifo((dir_ / "out.fifo").c_str(), 0600), 0);

    const std::string aborted = "\r\nAborted...\r\n";
    // The progress line, ended by the empty line after the pipeline, then the error line.
    const std::string encrypt_failed = "%          \r\nERROR: failed to encrypt file ";
    const std::string decrypt_failed = "%          \r\nERROR: failed to decrypt file ";
    struct {
        const char* what;
        Ending ending;
        std::vector<std::string> args;
        std::string target;  // where the output would go, relative to the scratch folder
        bool existing;       // a file stands there before the run
        int exit_code;
        std::string last_line;  // how the run's standard output ends
    } const cases[] = {
        {"Escape, encrypt, new output",
         Ending::kEscape,
         {"long.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "out.qmv"},
         "out.qmv",
         false,
         173,
         aborted},
        {"Escape, encrypt, existing output",
         Ending::kEscape,
         {"long.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "out.qmv"},
         "out.qmv",
         true,
         173,
         aborted},
        {"Escape, decrypt under the stored name",
         Ending::kEscape,
         {"named.qmv", "/DECRYPT", "/PASSWORD", "pw"},
         "named.avi",
         false,
         173,
         aborted},
        {"SIGTERM, encrypt, existing output",
         Ending::kTerminated,
         {"long.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "out.qmv"},
         "out.qmv",
         true,
         -SIGTERM,
         ""},
        {"SIGTERM, decrypt, new output",
         Ending::kTerminated,
         {"long.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "out.avi"},
         "out.avi",
         false,
         -SIGTERM,
         ""},
        {"full disk, encrypt, existing output",
         Ending::kFullDisk,
         {"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "small/out.qmv"},
         "small/out.qmv",
         true,
         238,
         encrypt_failed + "\"clip.avi\"\r\n"},
        {"full disk, decrypt, new output",
         Ending::kFullDisk,
         {"clip.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "small/out.avi"},
         "small/out.avi",
         false,
         238,
         decrypt_failed + "\"clip.qmv\"\r\n"},
        {"source cut short, encrypt, existing output",
         Ending::kSourceCutShort,
         {"cut.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "out.qmv"},
         "out.qmv",
         true,
         238,
         encrypt_failed + "\"cut.avi\"\r\n"},
        {"source cut short, decrypt, existing output",
         Ending::kSourceCutShort,
         {"cut.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "out.avi"},
         "out.avi",
         true,
         238,
         decrypt_failed + "\"cut.qmv\"\r\n"},
        {"Escape, a FIFO as output: written directly",
         Ending::kEscape,
         {"long.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "out.fifo"},
         "out.fifo",
         true,
         173,
         aborted},
    };
    const std::vector<std::uint8_t> old_output = {'o', 'l', 'd'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.ending == Ending::kFullDisk && !small_folder) {
            continue;
        }
        const std::string target = dir_ / c.target;
        const bool fifo = c.target == "out.fifo";
        if (!fifo) {
            fs::remove(target);
            if (c.existing) {
                WriteWholeFile(target, old_output);
            }
        }
        if (c.ending == Ending::kSourceCutShort) {
            fs::copy_file(dir_ / (c.args[0] == "cut.avi" ? "long.avi" : "long.qmv"),
                          dir_ / c.args[0], fs::copy_options::overwrite_existing);
        }
        // A FIFO's reader takes everything the run writes into it.
        std::size_t fifo_bytes = 0;
        std::thread reader;
        if (fifo) {
            reader = std::thread([&] {
                const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
                char buffer[65536];
                for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
                    fifo_bytes += static_cast<std::size_t>(n);
                }
                ::close(fd);
            });
        }
        if (c.ending == Ending::kEscape) {
            ASSERT_EQ(::write(master_, "\x1B", 1), 1);
        }
        int out_fd = -1;
        const pid_t child = Start(c.args, &out_fd);
        if (c.ending == Ending::kTerminated || c.ending == Ending::kSourceCutShort) {
            const std::string unfinished = testing::WaitUntilOutputStalls(dir_.path(), c.target);
            ASSERT_FALSE(unfinished.empty());
            EXPECT_FALSE(fs::exists(target) && !c.existing);
            if (c.ending == Ending::kTerminated) {
                ::kill(child, SIGTERM);
            } else {
                fs::resize_file(dir_ / c.args[0], 1000);
            }
        }
        const testing::ToolResult result = testing::FinishTool(child, out_fd);
        if (fifo) {
            reader.join();
        }
        EXPECT_EQ(result.exit_code, c.exit_code);
        ASSERT_GE(result.out.size(), c.last_line.size());
        EXPECT_EQ(result.out.substr(result.out.size() - c.last_line.size()), c.last_line);
        EXPECT_EQ(result.out.find("sucessfully"), std::string::npos);
        if (fifo) {
            EXPECT_TRUE(fs::is_fifo(target));
            EXPECT_EQ(fifo_bytes, kHeaderSize + kChunkSize);
        } else if (c.existing) {
            EXPECT_EQ(ReadWholeFile(target), old_output);
        } else {
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_TRUE(UnfinishedFiles().empty());
        if (small_folder) {
            EXPECT_TRUE(UnfinishedFiles(dir_ / "small").empty());
        }
    }
}

// Runs qmvcrypt with args in folder, standard input a pipe holding input (at most 64 KiB, what a
// pipe holds), and reads at most taken bytes of its standard output (all of it when taken is 0)
// before closing the pipe, as a reader that stops early does. Standard error is read to its end.
testing::ToolResult RunIntoReader(const std::vector<std::string>& args, const std::string& folder,
                                  const std::string& input, std::size_t taken) {
    int in[2];
    int out[2];
    int err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) {
        return {};
    }
    EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(in[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        testing::ExecTool(QMVCRYPT_PATH, args, folder);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    testing::ToolResult result;
    if (taken == 0) {
        result.out = testing::ReadAll(out[0]);
    } else {
        result.out.resize(taken);
        std::size_t done = 0;
        while (done < taken) {
            const ssize_t n = ::read(out[0], result.out.data() + done, taken - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        result.out.resize(done);
    }
    ::close(out[0]);
    result.err = testing::ReadAll(err[0]);
    ::close(err[0]);
    result.exit_code = testing::WaitForExit(child);
    return result;
}

TEST_F(UnfinishedOutputTest, PipesEndAsOtherFiltersDo) {
    const std::vector<std::uint8_t> plain = testing::RandomBytes(2 << 20, 8);
    WriteWholeFile(dir_ / "clip.avi", plain);
    ASSERT_EQ(testing::RunTool(QMVCRYPT_PATH, {"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1"},
                               dir_.path().string())
                  .exit_code,
              0);
    ASSERT_EQ(::mkfifo((dir_ / "song.fifo").c_str(), 0600), 0);
    const std::vector<std::uint8_t> container_bytes = ReadWholeFile(dir_ / "clip.qmv");
    const std::string container(container_bytes.begin(), container_bytes.end());
    const auto refusal = [](const std::string& source) {
        return "qmvcrypt: \"" + source + "\" is not a regular file: give /OUT to name the output\n";
    };
    struct {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::size_t taken;
        int exit_code;
        std::string out;  // what the reader got; for an early stop, its first bytes
        std::string err;  // exact, or for an early stop: it holds no "ERROR"
    } const cases[] = {
        {"encrypt to a reader that stops early",
         {"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "-"},
         "",
         100,
         -SIGPIPE,
         container.substr(0, 4),
         ""},
        {"decrypt to a reader that stops early",
         {"clip.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "-"},
         "",
         100,
         -SIGPIPE,
         std::string(plain.begin(), plain.begin() + 4),
         ""},
        {"encrypt from a pipe without OUT",
         {"/dev/stdin", "/PASSWORD", "pw", "/LENGTH", "1"},
         std::string(plain.begin(), plain.begin() + 1000),
         0,
         238,
         "",
         refusal("/dev/stdin")},
        {"decrypt from a pipe without OUT",
         {"/dev/stdin", "/DECRYPT", "/PASSWORD", "pw"},
         container.substr(0, 1000),  // the run stops before reading: no need for more
         0,
         238,
         "",
         refusal("/dev/stdin")},
        {"encrypt from a FIFO without OUT",
         {"song.fifo", "/PASSWORD", "pw", "/LENGTH", "1"},
         "",
         0,
         238,
         "",
         refusal("song.fifo")},
    };
    const std::vector<std::string> before = {"clip.avi", "clip.qmv", "song.fifo"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::ToolResult result =
            RunIntoReader(c.args, dir_.path().string(), c.input, c.taken);
        EXPECT_EQ(result.exit_code, c.exit_code);
        if (c.taken == 0) {
            EXPECT_EQ(result.out, c.out);
            EXPECT_EQ(result.err, c.err);
        } else {
            ASSERT_EQ(result.out.size(), c.taken);
            EXPECT_EQ(result.out.substr(0, 4), c.out);
            EXPECT_EQ(result.err.find("ERROR"), std::string::npos) << result.err;
        }
        std::vector<std::string> after;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            after.push_back(entry.path().filename().string());
        }
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
    }
}

}  // namespace
}  // namespace qmv
