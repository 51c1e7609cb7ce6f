// Password files read as the tools read them: the first line, whatever its line end.
#include "cli/password_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

TEST(ReadPasswordFileTest, TakesTheFirstLineWithoutItsLineEnd) {
    const std::string longest(kMaxPasswordFileLine, 'x');
    struct {
        std::string content;
        PasswordStatus status;
        std::string password;
    } const cases[] = {
        {"open sesame\n", PasswordStatus::kRead, "open sesame"},
        {"open sesame\r\n", PasswordStatus::kRead, "open sesame"},
        {"open sesame", PasswordStatus::kRead, "open sesame"},
        {"  spaces stay  \nsecond line\n", PasswordStatus::kRead, "  spaces stay  "},
        {"a\rb\r\n", PasswordStatus::kRead, "a\rb"},
        {std::string("cut\0here\n", 9), PasswordStatus::kRead, "cut"},
        {"", PasswordStatus::kRead, ""},
        {"\r\n", PasswordStatus::kRead, ""},
        {longest, PasswordStatus::kRead, longest},
        {longest + "\n", PasswordStatus::kRead, longest},
        {longest + "x", PasswordStatus::kFileUnreadable, ""},
    };
    testing::ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 20));
        testing::WriteWholeFile(dir / "pw", {c.content.begin(), c.content.end()});
        std::string password = "left over";
        EXPECT_EQ(ReadPasswordFile(dir / "pw", password), c.status);
        EXPECT_EQ(password, c.password);
    }
}

TEST(ReadPasswordFileTest, AMissingFileOrAFolderCannotBeRead) {
    testing::ScratchDir dir;
    std::string password = "left over";
    EXPECT_EQ(ReadPasswordFile(dir / "missing", password), PasswordStatus::kFileUnreadable);
    EXPECT_EQ(password, "");
    EXPECT_EQ(ReadPasswordFile(dir.path().string(), password), PasswordStatus::kFileUnreadable);
    EXPECT_EQ(PasswordFailureText(PasswordStatus::kFileUnreadable, "a b"),
              "Password file \"a b\" cannot be read.");
}

// Bytes waiting on fd, read without waiting; with wait_for_line, first waits (30 s at most, so
// that a missing line fails instead of hanging) until a whole line has come.
std::string Waiting(int fd, bool wait_for_line) {
    std::string text;
    while (true) {
        pollfd ready{fd, POLLIN, 0};
        const bool more = wait_for_line && text.find('\n') == std::string::npos;
        if (::poll(&ready, 1, more ? 30000 : 0) != 1) {
            return text;
        }
        char byte = 0;
        if (::read(fd, &byte, 1) != 1) {
            return text;
        }
        text += byte;
    }
}

// Opening a FIFO waits for its writer: when standard error is a terminal, a line there says so
// first. Without a terminal, or for a plain file, nothing is written there.
TEST(ReadPasswordFileTest, AFifoSaysOnATerminalThatItWaitsForItsWriter) {
    testing::ScratchDir dir;
    const std::string fifo = dir / "fifo";
    const std::string file = dir / "file";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    testing::WriteWholeFile(file, {'p', 'w', '\n'});
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    struct {
        const std::string& path;
        bool terminal;
        std::string notice;
    } const cases[] = {
        {fifo, true, "Waiting for a writer on the password file \"" + fifo + "\" (a FIFO)...\r\n"},
        {fifo, false, ""},
        {file, true, ""},
    };
    const int saved_stderr = ::dup(STDERR_FILENO);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.terminal ? " on a terminal" : " on a pipe"));
        const int seen_from = c.terminal ? master : pipe_ends[0];
        ::dup2(c.terminal ? slave : pipe_ends[1], STDERR_FILENO);
        std::string password;
        PasswordStatus status = PasswordStatus::kFileUnreadable;
        std::thread reader([&] { status = ReadPasswordFile(c.path, password); });
        // The notice comes before the open waits, so it is there before any writer is.
        const std::string notice = Waiting(seen_from, !c.notice.empty());
        if (c.path == fifo) {
            const int writer = ::open(fifo.c_str(), O_WRONLY);
            EXPECT_EQ(::write(writer, "pw\n", 3), 3);
            ::close(writer);
        }
        reader.join();
        ::dup2(saved_stderr, STDERR_FILENO);
        EXPECT_EQ(notice + Waiting(seen_from, false), c.notice);
        EXPECT_EQ(status, PasswordStatus::kRead);
        EXPECT_EQ(password, "pw");
    }
    for (int fd : {saved_stderr, master, slave, pipe_ends[0], pipe_ends[1]}) {
        ::close(fd);
    }
}

}  // namespace
}  // namespace qmv
