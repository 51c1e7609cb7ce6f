// qmvmount end to end: a real FUSE mount of containers, read with cmp-like comparisons, random
// reads, FFmpeg, several readers at once, refused writes, every way the mount starts and ends,
// links that lead back into it, and the files it holds open.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "container/file_pipeline.h"
#include "container/header_seal.h"
#include "container/random_access_reader.h"
#include "container/rotation_random.h"
#include "mount/read_ahead.h"
#include "platform/clock.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/system_calls.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

constexpr const char* kPassword = "m4ngos";

bool IsMounted(const std::string& mount_point) {
    std::ifstream mounts("/proc/self/mounts");
    std::string device;
    std::string point;
    std::string rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        if (point == mount_point) {
            return true;
        }
    }
    return false;
}

std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// How many files the process pid has open; -1 when that cannot be seen.
int OpenFileCount(pid_t pid) {
    std::error_code error;
    int count = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return error ? -1 : count;
}

// The child of this process named qmvmount: the background copy of a qmvmount that this process
// started, which comes to this process as it takes in orphans of its children; -1 when none.
pid_t BackgroundQmvmount() {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat_file(entry.path() / "stat");
        std::string pid;
        std::string name;
        std::string state;
        pid_t parent = 0;
        if (stat_file >> pid >> name >> state >> parent && parent == ::getpid() &&
            name == "(qmvmount)") {
            return std::stoi(pid);
        }
    }
    return -1;
}

// Encrypts plain, stored under the name stored_name (which may hold any character), into the
// container at path; dir holds the plain file on the way.
void MakeContainerIn(const testing::ScratchDir& dir, const std::string& path,
                     const std::vector<std::uint8_t>& plain, const std::string& stored_name,
                     const std::string& password = kPassword) {
    auto header = AllocateDRMHeader();
    RotationRandom random;
    InitDRMHeader(header.get(), "x", platform::SystemClock(), random);
    for (std::size_t i = 0; i <= stored_name.size(); ++i) {
        const auto unit = i < stored_name.size() ? static_cast<unsigned char>(stored_name[i]) : 0u;
        StoreLE16(&header->bytes[kFileNameOffset + 2 * i], static_cast<std::uint16_t>(unit));
    }
    SetHeaderReservedWords(header.get());
    HeaderSeal(header.get(), password);
    WriteWholeFile(dir / "plain", plain);
    ASSERT_EQ(EncryptFile(dir / "plain", path, password, header.get(), random, nullptr),
              PipelineResult::kOk);
}

// Reads through a view's read-ahead, in the orders a program reads: from start to end in the
// kernel's largest requests, in smaller ones, jumping back and about, past the end, and two
// readers of one open view at once. Every read gives what a direct read of the container gives.
TEST(ReadAheadTest, GivesWhatADirectReadGives) {
    testing::ScratchDir dir;
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const std::string path = dir / "film.qmv";
    MakeContainerIn(dir, path, testing::RandomBytes(5 * kMiB + 12345), "film.mkv");
    auto reader = std::make_shared<RandomAccessReader>();
    ASSERT_EQ(reader->Open(path, kPassword), DRM_OK);
    ReadAhead view(reader);

    const auto check = [&](std::int64_t position, std::size_t count) {
        std::vector<std::uint8_t> direct(count);
        const std::int64_t expected = reader->ReadAt(direct.data(), count, position);
        MallocBytes bytes;
        const std::int64_t got = view.ReadAt(bytes, count, position);
        ASSERT_EQ(got, expected) << "at " << position << ", " << count << " bytes";
        if (got > 0) {
            ASSERT_NE(bytes, nullptr);
            ASSERT_EQ(std::memcmp(bytes.get(), direct.data(), static_cast<std::size_t>(got)), 0)
                << "at " << position << ", " << count << " bytes";
        }
    };
    const std::int64_t size = reader->PayloadSize();
    for (const std::size_t count : {kMiB, 128 * std::size_t{1024}, 4096 * std::size_t{3}}) {
        for (std::int64_t position = 0; position < size + 1; position += count) {
            check(position, count);
        }
    }
    // Back to the start, a jump, and a run of reads whose size changes on the way.
    const std::pair<std::int64_t, std::size_t> reads[] = {
        {0, kMiB},          {kMiB, kMiB},      {3 * kMiB, 256 * 1024},
        {0, 64 * 1024},     {64 * 1024, kMiB}, {64 * 1024 + kMiB, 64 * 1024},
        {size - 100, kMiB}, {size, kMiB}};
    for (const auto& [position, count] : reads) {
        check(position, count);
    }

    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&, i] {
            std::int64_t position = i == 0 ? 0 : size / 2;
            for (int step = 0; step < 12; ++step, position += kMiB) {
                check(position, kMiB);
            }
        });
    }
    for (std::thread& thread : readers) {
        thread.join();
    }
}

class QmvMountTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access("/dev/fuse", F_OK) != 0) {
            GTEST_SKIP() << "no /dev/fuse on this machine: FUSE mounts cannot be tested here";
        }
        fs::create_directories(dir_ / "source/sub");
        fs::create_directory(dir_ / "mnt");
        source_ = dir_ / "source";
        mount_point_ = fs::canonical(dir_ / "mnt").string();
        // A qmvmount that goes to the background comes to this process when its first process
        // ends, so that it can be waited for like a child.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        WriteWholeFile(dir_ / "password", {'m', '4', 'n', 'g', 'o', 's', '\n'});
    }

    void TearDown() override {
        if (child_ > 0) {
            ::kill(child_, SIGTERM);
            Stop();
        }
        if (IsMounted(mount_point_)) {
            TakeDown();
        }
    }

    void MakeContainer(const std::string& path, const std::vector<std::uint8_t>& plain,
                       const std::string& stored_name, const std::string& password = kPassword) {
        MakeContainerIn(dir_, path, plain, stored_name, password);
    }

    enum class PasswordFrom { kFile, kStandardInput, kTerminal };

    // Starts qmvmount on SOURCE (the source folder unless given) and waits until it is mounted;
    // child_ is then the process that serves the mount. The password comes from the password
    // file, from standard input or from a pseudo-terminal, where it is typed at the prompt.
    void Mount(const std::string& source = "", PasswordFrom from = PasswordFrom::kFile,
               bool foreground = true) {
        std::vector<std::string> args;
        if (foreground) {
            args.push_back("-f");
        }
        if (from != PasswordFrom::kTerminal) {
            args.push_back("--password-file");
            args.push_back(from == PasswordFrom::kFile ? dir_ / "password" : "-");
        }
        args.push_back(source.empty() ? source_ : source);
        args.push_back(mount_point_);
        int err_pipe[2];
        int in_pipe[2];
        ASSERT_EQ(::pipe(err_pipe), 0);
        ASSERT_EQ(::pipe(in_pipe), 0);
        child_ = from == PasswordFrom::kTerminal ? ::forkpty(&terminal_, nullptr, nullptr, nullptr)
                                                 : ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            ::dup2(err_pipe[1], STDERR_FILENO);
            if (from == PasswordFrom::kStandardInput) {
                ::dup2(in_pipe[0], STDIN_FILENO);
            }
            for (const int fd : {err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]}) {
                ::close(fd);
            }
            testing::ExecTool(QMVMOUNT_PATH, args, dir_.path().string());
        }
        ::close(err_pipe[1]);
        ::close(in_pipe[0]);
        err_fd_ = err_pipe[0];
        if (from == PasswordFrom::kStandardInput) {
            ASSERT_EQ(::write(in_pipe[1], "m4ngos\n", 7), 7);
        }
        ::close(in_pipe[1]);
        if (from == PasswordFrom::kTerminal) {
            std::string shown;
            while (shown.find("Password: ") == std::string::npos) {
                pollfd wait{terminal_, POLLIN, 0};
                ASSERT_EQ(::poll(&wait, 1, 30000), 1) << "no prompt on the terminal: " << shown;
                char bytes[256];
                const ssize_t got = ::read(terminal_, bytes, sizeof bytes);
                ASSERT_GT(got, 0) << "the terminal closed: " << shown;
                shown.append(bytes, static_cast<std::size_t>(got));
            }
            ASSERT_EQ(::write(terminal_, "m4ngos\n", 7), 7);
        }
        if (!foreground) {
            // The process started ends with 0 once the mount is ready; its background copy
            // serves the mount.
            ASSERT_EQ(Stop(), 0) << err_;
            ASSERT_TRUE(IsMounted(mount_point_));
            started_err_ = err_;
            child_ = BackgroundQmvmount();
            ASSERT_GT(child_, 0);
            err_fd_ = -1;
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!IsMounted(mount_point_)) {
            int status;
            ASSERT_EQ(::waitpid(child_, &status, WNOHANG), 0)
                << "qmvmount ended before mounting: " << testing::ReadAll(err_fd_);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no mount after a minute";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Answered once qmvmount has set up and serves the mount.
        struct stat info {};
        ASSERT_EQ(::stat(mount_point_.c_str(), &info), 0);
    }

    // Waits for qmvmount to end: its exit status; err_ gets what it wrote to standard error.
    // After a minute it is taken down by force, and the status is -1000.
    int Stop() {
        err_.clear();
        if (err_fd_ >= 0) {
            ::fcntl(err_fd_, F_SETFL, O_NONBLOCK);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        pid_t ended = 0;
        while (true) {
            char bytes[4096];
            ssize_t got = 0;
            while (err_fd_ >= 0 && (got = ::read(err_fd_, bytes, sizeof bytes)) > 0) {
                err_.append(bytes, static_cast<std::size_t>(got));
            }
            const bool end_of_err = err_fd_ < 0 || got == 0;
            if (ended == 0) {
                ended = ::waitpid(child_, &status, WNOHANG);
            }
            if (ended != 0 && end_of_err) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                TakeDown();
                ::waitpid(child_, &status, 0);
                status = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (err_fd_ >= 0) {
            ::close(err_fd_);
        }
        err_fd_ = -1;
        if (terminal_ >= 0) {
            ::close(terminal_);
        }
        terminal_ = -1;
        child_ = -1;
        if (status == -1) {
            return -1000;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }

    // Takes a mount down that no longer answers, as a last resort: qmvmount is killed, which
    // ends its FUSE connection (every waiting reader gets an error), and the mount is taken away.
    void TakeDown() {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
        }
        testing::RunTool("/usr/bin/fusermount3", {"-u", "-z", mount_point_}, "/");
    }

    // Runs a command through the mount: its exit status and output, or 124 when it had not
    // ended after 30 seconds; then it is killed, and should it still wait for the mount, the
    // mount is taken down.
    testing::ToolResult Bounded(const std::vector<std::string>& command) {
        const std::string out = dir_ / "bounded.out";
        const pid_t run = ::fork();
        if (run == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDOUT_FILENO);
            std::vector<std::string> args(command.begin() + 1, command.end());
            testing::ExecTool(command[0], args, dir_.path().string());
        }
        testing::ToolResult result;
        int status = 0;
        for (int tick = 0; ::waitpid(run, &status, WNOHANG) == 0; ++tick) {
            if (tick == 3000) {
                ::kill(run, SIGKILL);
            } else if (tick == 3500) {
                TakeDown();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 124;
        const std::vector<std::uint8_t> bytes = ReadWholeFile(out);
        result.out.assign(bytes.begin(), bytes.end());
        return result;
    }

    std::string View(const std::string& name) const { return mount_point_ + "/" + name; }

    // The line that says what was mounted and how to unmount it.
    std::string MountedLine(const std::string& source) const {
        const std::string shown_source = "\"" + fs::canonical(source).string() + "\"";
        const std::string shown_mount = "\"" + mount_point_ + "\"";
        return "qmvmount: " + shown_source + " mounted on " + shown_mount +
               "; unmount with: fusermount3 -u " + shown_mount + "\n";
    }

    testing::ScratchDir dir_;
    std::string source_;
    std::string mount_point_;
    pid_t child_ = -1;
    int err_fd_ = -1;
    int terminal_ = -1;  // the pseudo-terminal's end of this process
    std::string err_;
    std::string started_err_;  // what a qmvmount that went to the background wrote before
};

TEST_F(QmvMountTest, ShowsEveryContainerThePasswordOpensAsItsPlainMedia) {
    const auto film = testing::RandomBytes(3 * kChunkSize + 77, 1);
    const auto other = testing::RandomBytes(1000, 2);
    const auto nested = testing::RandomBytes(kChunkSize, 3);
    MakeContainer(source_ + "/a.qmv", film, "film.mkv");
    MakeContainer(source_ + "/b.qmv", other, "film.mkv");
    MakeContainer(source_ + "/c.qmv", {}, "bad\x01name/with slash.mp4");
    MakeContainer(source_ + "/sub/d.qmv", nested, "film.mkv");
    MakeContainer(source_ + "/wrong.qmv", other, "wrong.mkv", "another password");
    MakeContainer(source_ + "/damaged.qmv", other, "damaged.mkv");
    std::vector<std::uint8_t> damaged = ReadWholeFile(source_ + "/damaged.qmv");
    damaged[kTitleOffset] ^= 1;
    WriteWholeFile(source_ + "/damaged.qmv", damaged);
    WriteWholeFile(source_ + "/notes.txt", {'h', 'i'});
    // A link to a container outside the source is followed.
    MakeContainer(dir_ / "outside.qmv", nested, "linked.mkv");
    fs::create_symlink("../outside.qmv", source_ + "/linked.qmv");
    // A name that would set the terminal's title and clear its screen.
    WriteWholeFile(source_ + "/\x1b]0;owned\x07\x1b[2J.txt", {'h', 'i'});
    Mount();

    EXPECT_EQ(Names(mount_point_),
              (std::set<std::string>{"film.mkv", "film (2).mkv", "bad_name_with slash.mp4",
                                     "linked.mkv", "sub"}));
    EXPECT_EQ(Names(View("sub")), std::set<std::string>{"film.mkv"});
    EXPECT_EQ(ReadWholeFile(View("film.mkv")), film);
    EXPECT_EQ(ReadWholeFile(View("film (2).mkv")), other);
    EXPECT_EQ(ReadWholeFile(View("bad_name_with slash.mp4")), std::vector<std::uint8_t>{});
    EXPECT_EQ(ReadWholeFile(View("sub/film.mkv")), nested);
    EXPECT_EQ(ReadWholeFile(View("linked.mkv")), nested);

    // Size, time and mode: the payload's size, the container's creation date, the user's alone.
    RandomAccessReader reader;
    ASSERT_EQ(reader.Open(source_ + "/a.qmv", kPassword), DRM_OK);
    struct stat info {};
    ASSERT_EQ(::stat(View("film.mkv").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, static_cast<off_t>(film.size()));
    EXPECT_EQ(info.st_mode, S_IFREG | 0400);
    EXPECT_EQ(info.st_uid, ::getuid());
    std::tm local{};
    ::localtime_r(&info.st_mtime, &local);
    const platform::CalendarTime created = CalendarTimeFromDateValue(reader.Fields().creation_date);
    EXPECT_EQ((std::vector<int>{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                local.tm_hour, local.tm_min, local.tm_sec}),
              (std::vector<int>{created.year, created.month, created.day, created.hour,
                                created.minute, created.second}));
    ASSERT_EQ(::stat(View("sub").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode, S_IFDIR | 0500);

    // A container added while mounted appears at the next listing.
    MakeContainer(source_ + "/sub/e.qmv", other, "late.mkv");
    EXPECT_EQ(Names(View("sub")), (std::set<std::string>{"film.mkv", "late.mkv"}));
    EXPECT_EQ(Names(mount_point_).size(), 5u);

    ::kill(child_, SIGTERM);
    EXPECT_EQ(Stop(), 0);
    // The files left out are named once each, however often the folder was listed.
    for (const char* name : {"wrong.qmv", "damaged.qmv", "notes.txt", "?]0;owned??[2J.txt"}) {
        const std::string line =
            "qmvmount: left out \"" + fs::canonical(source_).string() + "/" + name + "\": ";
        const std::size_t at = err_.find(line);
        EXPECT_NE(at, std::string::npos) << name << " in:\n" << err_;
        EXPECT_EQ(err_.find(line, at + 1), std::string::npos) << name << " named twice";
    }
    EXPECT_NE(err_.find("wrong.qmv\": the password does not open it"), std::string::npos);
    EXPECT_NE(err_.find("notes.txt\": not a qmv container"), std::string::npos);
    EXPECT_NE(err_.find(MountedLine(source_)), std::string::npos) << err_;
    // Only the four and the line that says what was mounted: no other line of qmvmount's own
    // (the sanitizers' statistics of a test build may follow them).
    std::size_t own_lines = 0;
    for (std::size_t at = 0; (at = err_.find("qmvmount: ", at)) != std::string::npos; ++at) {
        own_lines += at == 0 || err_[at - 1] == '\n';
    }
    EXPECT_EQ(own_lines, 5u) << err_;
    EXPECT_EQ(err_.find('\x1b'), std::string::npos);
}

TEST_F(QmvMountTest, RandomReadsFromTwoReadersAtOnceGiveTheOriginalBytes) {
    const auto film = testing::RandomBytes(5 * kChunkSize + 999, 4);
    MakeContainer(source_ + "/film.qmv", film, "film.mkv");
    Mount();

    auto reads = [&](unsigned seed, int count, int* mismatches) {
        const int fd = ::open(View("film.mkv").c_str(), O_RDONLY);
        if (fd < 0) {
            *mismatches = -1;
            return;
        }
        std::mt19937_64 engine(seed);
        std::vector<std::uint8_t> bytes(300000);
        for (int i = 0; i < count; ++i) {
            const auto position = static_cast<off_t>(engine() % (film.size() + 100));
            const std::size_t length = engine() % (i % 10 == 0 ? bytes.size() : 5000) + 1;
            const ssize_t got = ::pread(fd, bytes.data(), length, position);
            const auto expected = static_cast<ssize_t>(std::min<std::size_t>(
                length, film.size() - std::min<std::size_t>(film.size(), position)));
            if (got != expected ||
                !std::equal(bytes.begin(), bytes.begin() + got, film.begin() + position)) {
                ++*mismatches;
            }
        }
        ::close(fd);
    };
    int mismatches[2] = {};
    std::thread first(reads, 1, 1500, &mismatches[0]);
    std::thread second(reads, 2, 1500, &mismatches[1]);
    first.join();
    second.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

TEST_F(QmvMountTest, FfmpegDecodesTheMountedVideoLikeTheOriginal) {
    const std::string video = dir_ / "clip.avi";
    ASSERT_EQ(testing::RunTool("/usr/bin/ffmpeg",
                               {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25",
                                "-t", "4", "-c:v", "mpeg4", "-g", "25", video},
                               dir_.path().string())
                  .exit_code,
              0);
    MakeContainer(source_ + "/clip.qmv", ReadWholeFile(video), "clip.avi");
    Mount();
    // Decoded whole, and from a seek into the middle.
    for (const std::vector<std::string>& seek :
         {std::vector<std::string>{}, std::vector<std::string>{"-ss", "2.5"}}) {
        auto frames = [&](const std::string& path) {
            std::vector<std::string> args = {"-v", "error"};
            args.insert(args.end(), seek.begin(), seek.end());
            args.insert(args.end(), {"-i", path, "-f", "framemd5", "-"});
            return testing::RunTool("/usr/bin/ffmpeg", args, dir_.path().string());
        };
        const testing::ToolResult original = frames(video);
        const testing::ToolResult mounted = frames(View("clip.avi"));
        ASSERT_EQ(original.exit_code, 0) << original.err;
        EXPECT_EQ(mounted.exit_code, 0) << mounted.err;
        EXPECT_GT(std::count(original.out.begin(), original.out.end(), '\n'), 30);
        EXPECT_EQ(mounted.out, original.out);
    }
}

TEST_F(QmvMountTest, RefusesEveryWrite) {
    MakeContainer(source_ + "/film.qmv", testing::RandomBytes(1000), "film.mkv");
    Mount();
    for (int flags : {O_WRONLY, O_RDWR, O_RDONLY | O_TRUNC, O_WRONLY | O_APPEND}) {
        errno = 0;
        EXPECT_EQ(::open(View("film.mkv").c_str(), flags), -1) << flags;
        EXPECT_EQ(errno, EROFS) << flags;
    }
    errno = 0;
    EXPECT_EQ(::open(View("new.mkv").c_str(), O_WRONLY | O_CREAT, 0600), -1);
    EXPECT_EQ(errno, EROFS);
    errno = 0;
    EXPECT_EQ(::unlink(View("film.mkv").c_str()), -1);
    EXPECT_EQ(errno, EROFS);
    errno = 0;
    EXPECT_EQ(::mkdir(View("folder").c_str(), 0700), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(ReadWholeFile(View("film.mkv")).size(), 1000u);
    EXPECT_EQ(Names(source_), (std::set<std::string>{"film.qmv", "sub"}));
    EXPECT_TRUE(fs::is_empty(source_ + "/sub"));
}

TEST_F(QmvMountTest, OneContainerAsSourceAndEveryWayTheMountEnds) {
    const auto film = testing::RandomBytes(4321, 5);
    MakeContainer(source_ + "/film.qmv", film, "holiday.mkv");
    for (const char* way : {"SIGTERM", "SIGINT", "fusermount3"}) {
        SCOPED_TRACE(way);
        Mount(source_ + "/film.qmv");
        EXPECT_EQ(Names(mount_point_), std::set<std::string>{"holiday.mkv"});
        EXPECT_EQ(ReadWholeFile(View("holiday.mkv")), film);
        if (std::string(way) == "fusermount3") {
            EXPECT_EQ(testing::RunTool("/usr/bin/fusermount3", {"-u", mount_point_}, "/").exit_code,
                      0);
        } else {
            ::kill(child_, std::string(way) == "SIGTERM" ? SIGTERM : SIGINT);
        }
        EXPECT_EQ(Stop(), 0);
        EXPECT_FALSE(IsMounted(mount_point_));
        EXPECT_EQ(err_, MountedLine(source_ + "/film.qmv"));
    }
}

// Every way of giving the password, with qmvmount in the foreground and in the background, and
// every signal that ends it: the mount is taken away and qmvmount exits with 0.
TEST_F(QmvMountTest, EverySignalUnmountsCleanlyWhereverThePasswordCameFrom) {
    const auto film = testing::RandomBytes(4321, 6);
    MakeContainer(source_ + "/film.qmv", film, "holiday.mkv");
    constexpr int kCtrlC = 0;  // Ctrl+C typed on the terminal
    struct Case {
        PasswordFrom from;
        bool foreground;
        int signal_number;
    };
    const Case cases[] = {
        {PasswordFrom::kTerminal, true, kCtrlC},      {PasswordFrom::kTerminal, true, SIGTERM},
        {PasswordFrom::kTerminal, true, SIGHUP},      {PasswordFrom::kTerminal, false, SIGINT},
        {PasswordFrom::kTerminal, false, SIGTERM},    {PasswordFrom::kFile, true, SIGHUP},
        {PasswordFrom::kFile, false, SIGINT},         {PasswordFrom::kFile, false, SIGTERM},
        {PasswordFrom::kStandardInput, true, SIGINT}, {PasswordFrom::kStandardInput, false, SIGHUP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("password from " + std::to_string(static_cast<int>(c.from)) +
                     (c.foreground ? ", foreground" : ", background") + ", signal " +
                     std::to_string(c.signal_number));
        Mount("", c.from, c.foreground);
        if (HasFatalFailure()) {
            return;
        }
        EXPECT_EQ(ReadWholeFile(View("holiday.mkv")), film);
        if (c.signal_number == kCtrlC) {
            ASSERT_EQ(::write(terminal_, "\x03", 1), 1);
        } else {
            ::kill(child_, c.signal_number);
        }
        EXPECT_EQ(Stop(), 0);
        EXPECT_FALSE(IsMounted(mount_point_));
        // The one line is written before going to the background.
        EXPECT_EQ(c.foreground ? err_ : started_err_, MountedLine(source_));
    }
}

// Symbolic links that lead back into the mount, to a folder above, or to the folder itself:
// walking the mount ends, lists what it should, and leaves no file open in qmvmount; the mount
// ends cleanly. Every look through the mount is bounded, and a hung mount is aborted.
TEST_F(QmvMountTest, LinksThatLeadBackIntoTheMountOrAboveNeverHangIt) {
    const auto film = testing::RandomBytes(1000, 7);
    MakeContainer(source_ + "/film.qmv", film, "film.mkv");
    MakeContainer(source_ + "/sub/other.qmv", film, "other.mkv");
    WriteWholeFile(dir_ / "plain", film);
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // in the source: path, target
    };
    const Case cases[] = {
        {"into the mount",
         {{"into", "../mnt"}, {"sub/deep", "../../mnt/sub"}, {"in.qmv", "../mnt/film.mkv"}}},
        {"to folders above", {{"sub/up", "../.."}, {"sub/source", ".."}}},
        {"to the folder itself", {{"x", "."}, {"y", "."}}},
    };
    const std::set<std::string> walked = {mount_point_, View("film.mkv"), View("sub"),
                                          View("sub/other.mkv")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [link, target] : c.links) {
            fs::create_symlink(target, source_ + "/" + link);
        }
        Mount();
        if (HasFatalFailure()) {
            return;
        }
        const int open_files = OpenFileCount(child_);
        for (int walk = 0; walk < 2; ++walk) {
            const testing::ToolResult found = Bounded({"/usr/bin/find", mount_point_});
            EXPECT_EQ(found.exit_code, 0);
            std::set<std::string> lines;
            std::istringstream out(found.out);
            for (std::string line; std::getline(out, line);) {
                lines.insert(line);
            }
            EXPECT_EQ(lines, walked);
            EXPECT_EQ(Bounded({"/bin/ls", "-lR", mount_point_}).exit_code, 0);
        }
        EXPECT_EQ(Bounded({"/usr/bin/cmp", View("film.mkv"), dir_ / "plain"}).exit_code, 0);
        // A closed view lets go of its container when the kernel's release arrives.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (OpenFileCount(child_) != open_files && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(OpenFileCount(child_), open_files);
        ::kill(child_, SIGTERM);
        EXPECT_EQ(Stop(), 0);
        EXPECT_FALSE(IsMounted(mount_point_));
        // Each link is named once, at the first look.
        for (const auto& [link, target] : c.links) {
            const std::string line = "qmvmount: left out \"" + fs::canonical(source_).string() +
                                     "/" + link + "\": a symbolic link ";
            const std::size_t at = err_.find(line);
            EXPECT_NE(at, std::string::npos) << link << " in:\n" << err_;
            EXPECT_EQ(err_.find(line, at + 1), std::string::npos) << link << " named twice";
            fs::remove(source_ + "/" + link);
        }
    }
}

// Views hold their containers open only while they are open, and a qmvmount that runs short of
// files says so rather than showing a folder as empty or leaving containers out.
TEST_F(QmvMountTest, ViewsHoldFilesOnlyWhileOpenAndRunningShortIsNoEmptyFolder) {
    constexpr int kViews = 12;
    std::set<std::string> names;
    for (int i = 0; i < kViews; ++i) {
        const std::string name = "film" + std::to_string(i) + ".mkv";
        MakeContainer(source_ + "/" + std::to_string(i) + ".qmv", {std::uint8_t(i)}, name);
        names.insert(name);
    }
    names.insert("sub");
    Mount();
    const int open_files = OpenFileCount(child_);

    auto open_all = [&](std::vector<int>& fds, int& refused) {
        for (int i = 0; i < kViews; ++i) {
            const int fd = ::open(View("film" + std::to_string(i) + ".mkv").c_str(), O_RDONLY);
            if (fd >= 0) {
                fds.push_back(fd);
            } else {
                EXPECT_EQ(errno, EMFILE) << i;
                ++refused;
            }
        }
    };
    auto close_all = [&](std::vector<int>& fds) {
        for (const int fd : fds) {
            ::close(fd);
        }
        fds.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (OpenFileCount(child_) != open_files && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(OpenFileCount(child_), open_files);
    };
    // Each open view holds its container; once closed, none.
    std::vector<int> fds;
    int refused = 0;
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(Names(mount_point_), names);
        open_all(fds, refused);
        EXPECT_EQ(refused, 0);
        EXPECT_EQ(OpenFileCount(child_), open_files + kViews);
        close_all(fds);
    }

    // Room for a few more files only: some views open, the rest are refused with EMFILE, and a
    // listing fails with EMFILE as well.
    const rlimit tight{static_cast<rlim_t>(open_files + 4), static_cast<rlim_t>(open_files + 4)};
    ASSERT_EQ(::prlimit(child_, RLIMIT_NOFILE, &tight, nullptr), 0);
    open_all(fds, refused);
    EXPECT_GT(fds.size(), 0u);
    EXPECT_GT(refused, 0);
    DIR* folder = ::opendir(mount_point_.c_str());
    ASSERT_NE(folder, nullptr);
    errno = 0;
    int listed = 0;
    while (::readdir(folder) != nullptr) {
        ++listed;
    }
    EXPECT_EQ(errno, EMFILE);
    EXPECT_EQ(listed, 0);
    ::closedir(folder);
    // Once the views close, everything is there again, and nothing was taken for left out.
    close_all(fds);
    EXPECT_EQ(Names(mount_point_), names);
    ::kill(child_, SIGTERM);
    EXPECT_EQ(Stop(), 0);
    EXPECT_EQ(err_, MountedLine(source_));
}

TEST_F(QmvMountTest, SaysPlainlyWhyItCannotMount) {
    WriteWholeFile(dir_ / "file", {'x'});
    MakeContainer(source_ + "/sub/other.qmv", {1, 2, 3}, "other.mkv", "another password");
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string err;
    };
    const std::string password = dir_ / "password";
    const Case cases[] = {
        {{"--password-file", password, source_, dir_ / "missing"},
         1,
         "qmvmount: mount point \"" + (dir_ / "missing") + "\" does not exist\n"},
        {{"--password-file", password, source_, dir_ / "file"},
         1,
         "qmvmount: mount point \"" + (dir_ / "file") + "\" is not a directory\n"},
        {{"--password-file", password, dir_ / "nothing", mount_point_},
         1,
         "qmvmount: source \"" + (dir_ / "nothing") + "\": No such file or directory\n"},
        {{"--password-file", dir_ / "none", source_, mount_point_},
         1,
         "qmvmount: Password file \"" + (dir_ / "none") + "\" cannot be read.\n"},
        {{source_, mount_point_}, 1, "qmvmount: No terminal to ask for the password.\n"},
        {{source_}, 2, "qmvmount: give a SOURCE and a MOUNTPOINT\n"},
        // A mistyped password mounts nothing, rather than a folder that looks empty.
        {{"--password-file", password, source_, mount_point_},
         1,
         "qmvmount: left out \"" + fs::canonical(source_).string() +
             "/sub/other.qmv\": the password does not open it, "
             "or its header is damaged\nqmvmount: the password opens none of the containers in \"" +
             source_ + "\"; nothing is mounted\n"},
        // The mount would hide the source from qmvmount itself.
        {{"--password-file", password, source_, source_},
         1,
         "qmvmount: mount point \"" + source_ + "\" is the source or holds it\n"},
        {{"--password-file", password, source_ + "/sub", dir_.path().string()},
         1,
         "qmvmount: mount point \"" + dir_.path().string() + "\" is the source or holds it\n"},
        {{"--read-write", source_, mount_point_}, 2, "qmvmount: unknown option '--read-write'\n"},
        {{"--password-file"}, 2, "qmvmount: option '--password-file' needs a file\n"},
        {{source_, mount_point_, "more"}, 2, "qmvmount: too many arguments\n"},
        // The option is shown as the other tools show outside texts, without control characters.
        {{"--\x1b[2J", source_, mount_point_},
         2,
         "qmvmount: unknown option '--?[2J'\nTry 'qmvmount --help' for more information.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        // setsid: no controlling terminal to ask on.
        std::vector<std::string> args = {"-w", QMVMOUNT_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testing::ToolResult result =
            testing::RunTool("/usr/bin/setsid", args, dir_.path().string());
        EXPECT_EQ(result.exit_code, c.exit_code);
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        EXPECT_FALSE(IsMounted(mount_point_));
    }
    EXPECT_EQ(testing::RunTool(QMVMOUNT_PATH, {"--version"}, "/").out,
              "qmvmount " QMV_PROJECT_VERSION "\n");
}

}  // namespace
}  // namespace qmv
