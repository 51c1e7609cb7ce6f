// Faults and unusual input, end to end through the real qmvcrypt: a full disk, a source that
// shrinks, a run killed or hung up midway, runs in parallel, unusual paths, damaged and cut
// containers. Containers past 4 GiB have a test executable of their own (large_container_test).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.h"
#include "container/drm_header.h"
#include "container/file_pipeline.h"
#include "container/header_reader.h"
#include "container/header_seal.h"
#include "container/keystream.h"
#include "container/password_digest.h"
#include "container/rotation_random.h"
#include "platform/clock.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/system_calls.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

// size bytes made of a random block of a prime length, repeated: quick to make in any size.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed = 3) {
    const std::vector<std::uint8_t> block = testing::RandomBytes(1000003, seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t at = 0; at < size; at += block.size()) {
        std::copy_n(block.begin(), std::min(block.size(), size - at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return bytes;
}

// The header record of container's first kHeaderSize bytes.
ZeroedPtr<DRMHeader> HeaderOf(const std::vector<std::uint8_t>& container) {
    auto header = AllocateDRMHeader();
    std::copy_n(container.begin(), kHeaderSize, header->bytes.begin());
    return header;
}

std::vector<std::uint8_t> Payload(const std::vector<std::uint8_t>& container) {
    return {
        container.begin() + static_cast<std::ptrdiff_t>(std::min(container.size(), kHeaderSize)),
        container.end()};
}

class FaultTest : public ::testing::Test {
protected:
    testing::ToolResult Run(const std::vector<std::string>& args) {
        return Run(QMVCRYPT_PATH, args);
    }
    testing::ToolResult Run(const std::string& program, const std::vector<std::string>& args) {
        return testing::RunTool(program, args, dir_.path().string());
    }

    // Starts qmvcrypt with its standard output on a pipe of one page that nobody reads: after
    // about a hundred chunks the tool waits between two chunks until the pipe is read. With
    // input, standard input is a pipe that holds it.
    pid_t StartStalled(const std::vector<std::string>& args, int* out_fd,
                       const std::string& input = {}) {
        int out[2];
        int in[2];
        EXPECT_EQ(::pipe(out), 0);
        EXPECT_EQ(::pipe(in), 0);
        ::fcntl(out[0], F_SETPIPE_SZ, 4096);
        EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(in[1]);
        pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            ::dup2(in[0], STDIN_FILENO);
            ::close(out[0]);
            testing::ExecTool(QMVCRYPT_PATH, args, dir_.path().string());
        }
        ::close(out[1]);
        ::close(in[0]);
        *out_fd = out[0];
        return child;
    }

    // True when a readable, writable mapping of process pid holds text: its heap, its stack and
    // its data. Mappings above 256 MiB are the sanitizers' shadow and reserves, and are passed.
    static bool MemoryHolds(pid_t pid, const std::string& text) {
        std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
        const int memory = ::open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY);
        EXPECT_GE(memory, 0);
        std::vector<char> bytes;
        bool found = false;
        for (std::string line; !found && std::getline(maps, line);) {
            unsigned long start = 0;
            unsigned long end = 0;
            char permissions[5] = {};
            if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, permissions) != 3 ||
                permissions[0] != 'r' || permissions[1] != 'w' || end - start > (256ul << 20)) {
                continue;
            }
            bytes.resize(end - start);
            const ssize_t got =
                ::pread(memory, bytes.data(), bytes.size(), static_cast<off_t>(start));
            found = got > 0 && std::search(bytes.begin(), bytes.begin() + got, text.begin(),
                                           text.end()) != bytes.begin() + got;
        }
        ::close(memory);
        return found;
    }

    // Runs qmvcrypt with its output thrown away and gives the peak of its resident memory in
    // KiB, as the kernel counts it for the ended process.
    long PeakKilobytes(const std::vector<std::string>& args, int* exit_code) {
        const pid_t child = ::fork();
        if (child == 0) {
            const int null_fd = ::open("/dev/null", O_RDWR);
            ::dup2(null_fd, STDIN_FILENO);
            ::dup2(null_fd, STDOUT_FILENO);
            ::dup2(null_fd, STDERR_FILENO);
            testing::ExecTool(QMVCRYPT_PATH, args, dir_.path().string());
        }
        int status = 0;
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return usage.ru_maxrss;
    }

    testing::ScratchDir dir_;
    const std::vector<std::string> encrypt_ = {"big.avi", "/PASSWORD", "pw", "/LENGTH", "1"};
};

TEST_F(FaultTest, AFullDiskFailsAndLeavesTheSourceAlone) {
    const std::vector<std::uint8_t> plain = Pattern(2 << 20);
    WriteWholeFile(dir_ / "clip.avi", plain);
    std::string target = "/dev/full";
    fs::create_directory(dir_ / "small");
    const bool mounted = ::mount("tmpfs", (dir_ / "small").c_str(), "tmpfs", 0, "size=1m") == 0;
    if (mounted) {
        target = dir_ / "small/clip.qmv";
    }
    const testing::ToolResult result =
        Run({"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", target});
    EXPECT_EQ(result.exit_code, 238);
    const std::string failure = "\r\nERROR: failed to encrypt file \"clip.avi\"\r\n";
    ASSERT_GE(result.out.size(), failure.size());
    EXPECT_EQ(result.out.substr(result.out.size() - failure.size()), failure);
    EXPECT_EQ(result.out.find("sucessfully"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(dir_ / "clip.avi"), plain);
    if (mounted) {
        ::umount((dir_ / "small").c_str());
    }
}

TEST_F(FaultTest, ASourceThatShrinksDuringTheRunIsAFailure) {
    WriteWholeFile(dir_ / "big.avi", Pattern(200 * kChunkSize));
    int out_fd = -1;
    const pid_t child = StartStalled(encrypt_, &out_fd);
    testing::WaitUntilOutputStalls(dir_.path(), "big.qmv");
    fs::resize_file(dir_ / "big.avi", 1000);
    const testing::ToolResult result = testing::FinishTool(child, out_fd);
    EXPECT_EQ(result.exit_code, 238);
    const std::string& out = result.out;
    EXPECT_NE(out.find("ERROR: failed to encrypt file \"big.avi\""), std::string::npos);
    EXPECT_EQ(out.find("sucessfully"), std::string::npos);
}

// A killed run cannot clean up: what it wrote stays as an unfinished file, recognisable by its
// name, and never under the output's name; a hang-up removes it. The next run is not disturbed.
TEST_F(FaultTest, AKilledRunLeavesOnlyAnUnfinishedFileAndAHangUpNothing) {
    const std::vector<std::uint8_t> plain = Pattern(200 * kChunkSize);
    WriteWholeFile(dir_ / "big.avi", plain);
    ASSERT_EQ(Run({"big.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "whole.qmv"}).exit_code,
              0);
    const std::vector<std::uint8_t> payload = Payload(ReadWholeFile(dir_ / "whole.qmv"));

    for (int signal_number : {SIGKILL, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        fs::remove(dir_ / "big.qmv");
        int out_fd = -1;
        const pid_t child = StartStalled(encrypt_, &out_fd);
        const std::string unfinished = testing::WaitUntilOutputStalls(dir_.path(), "big.qmv");
        ASSERT_FALSE(unfinished.empty());
        EXPECT_FALSE(fs::exists(dir_ / "big.qmv"));
        ::kill(child, signal_number);
        EXPECT_EQ(testing::FinishTool(child, out_fd).exit_code, -signal_number);

        EXPECT_EQ(ReadWholeFile(dir_ / "big.avi"), plain);
        EXPECT_FALSE(fs::exists(dir_ / "big.qmv"));
        if (signal_number == SIGHUP) {
            EXPECT_FALSE(fs::exists(unfinished));
        } else {
            const std::vector<std::uint8_t> partial = ReadWholeFile(unfinished);
            ASSERT_GT(partial.size(), kHeaderSize);
            ASSERT_LT(partial.size(), kHeaderSize + plain.size());
            EXPECT_EQ(std::string(partial.begin(), partial.begin() + 4), "XMED");
            const std::vector<std::uint8_t> written = Payload(partial);
            EXPECT_TRUE(std::equal(written.begin(), written.end(), payload.begin()));
            fs::remove(unfinished);
        }

        ASSERT_EQ(Run(encrypt_).exit_code, 0);
        EXPECT_EQ(Payload(ReadWholeFile(dir_ / "big.qmv")), payload);
    }
}

TEST_F(FaultTest, AClosedOutputPipeDoesNotEndTheRun) {
    WriteWholeFile(dir_ / "big.avi", Pattern(200 * kChunkSize));
    int out_fd = -1;
    const pid_t child = StartStalled(encrypt_, &out_fd);
    ::close(out_fd);
    EXPECT_EQ(testing::WaitForExit(child), 0);
    EXPECT_EQ(fs::file_size(dir_ / "big.qmv"), kHeaderSize + 200 * kChunkSize);
}

// However the password is given, it shows neither in the process list while the run goes on,
// nor in the container (not even as its digest), nor in anything the run prints.
TEST_F(FaultTest, ThePasswordAppearsNowhereOnceRead) {
    const std::string password = "sesame-4711";
    WriteWholeFile(dir_ / "big.avi", Pattern(200 * kChunkSize));
    WriteWholeFile(dir_ / "password.txt", {password.begin(), password.end()});
    struct {
        std::vector<std::string> options;
        std::string input;
    } const ways[] = {
        {{"/PASSWORD", password}, ""},
        {{"/PASSWORDFILE", "password.txt"}, ""},
        {{"/PASSWORDFILE", "-"}, password + "\n"},
    };
    const std::string digest = PasswordDigest(password);
    const std::array<std::uint8_t, 16> raw_digest = PasswordDigestBytes(password);
    const std::string digest_bytes(raw_digest.begin(), raw_digest.end());
    std::vector<std::uint8_t> first_payload;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.options[1]);
        fs::remove(dir_ / "big.qmv");
        std::vector<std::string> args = {"big.avi", "/LENGTH", "1"};
        args.insert(args.end(), way.options.begin(), way.options.end());
        int out_fd = -1;
        const pid_t child = StartStalled(args, &out_fd, way.input);
        testing::WaitUntilOutputStalls(dir_.path(), "big.qmv");
        const std::vector<std::uint8_t> command_line =
            ReadWholeFile("/proc/" + std::to_string(child) + "/cmdline");
        const std::string listed(command_line.begin(), command_line.end());
        EXPECT_NE(listed.find(way.options[0]), std::string::npos);
        EXPECT_EQ(listed.find("sesame"), std::string::npos);
        // Stalled inside the pipeline, the key tables are built: neither the password nor its
        // digest's bytes are left anywhere in the run's memory. (The digest's text is not
        // looked for: its last copy can stay in a vector register, which the C library's
        // routines save on the stack as they go; no stored copy of it stays behind.)
        for (const std::string& secret : {password, digest_bytes}) {
            EXPECT_FALSE(MemoryHolds(child, secret)) << "a copy of " << secret;
        }
        const testing::ToolResult result = testing::FinishTool(child, out_fd);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out.find("sesame"), std::string::npos);
        const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "big.qmv");
        ASSERT_EQ(container.size(), kHeaderSize + 200 * kChunkSize);
        for (const std::string& secret : {password, digest}) {
            EXPECT_EQ(std::search(container.begin(), container.end(), secret.begin(), secret.end()),
                      container.end());
        }
        // The same text given any of the three ways seals and encrypts alike.
        EXPECT_EQ(CheckDRMHeader(*HeaderOf(container), password), DRM_OK);
        if (first_payload.empty()) {
            first_payload = Payload(container);
        } else {
            EXPECT_TRUE(Payload(container) == first_payload);
        }
    }
}

TEST_F(FaultTest, ParallelRunsGiveTheSameBytesAsRunsOneAtATime) {
    constexpr int kRuns = 8;
    std::vector<std::vector<std::uint8_t>> plains;
    for (int i = 0; i < kRuns; ++i) {
        plains.push_back(
            Pattern(2 * kChunkSize + 1000u * static_cast<unsigned>(i), static_cast<unsigned>(i)));
        WriteWholeFile(dir_ / ("in" + std::to_string(i)), plains.back());
    }
    auto args = [](int i, const std::string& out) {
        return std::vector<std::string>{"in" + std::to_string(i),
                                        "/PASSWORD",
                                        "pw" + std::to_string(i % 3),
                                        "/LENGTH",
                                        "1",
                                        "/OUT",
                                        out + std::to_string(i)};
    };
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_EQ(Run(args(i, "alone")).exit_code, 0);
    }
    std::vector<std::thread> threads;
    std::vector<int> codes(kRuns, -1);
    for (int i = 0; i < kRuns; ++i) {
        threads.emplace_back(
            [&, i] { codes[static_cast<std::size_t>(i)] = Run(args(i, "together")).exit_code; });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < kRuns; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(codes[static_cast<std::size_t>(i)], 0);
        EXPECT_EQ(Payload(ReadWholeFile(dir_ / ("together" + std::to_string(i)))),
                  Payload(ReadWholeFile(dir_ / ("alone" + std::to_string(i)))));
        const std::string password = "pw" + std::to_string(i % 3);
        const std::string n = std::to_string(i);
        ASSERT_EQ(
            Run({"together" + n, "/DECRYPT", "/PASSWORD", password, "/OUT", "back" + n}).exit_code,
            0);
        EXPECT_EQ(ReadWholeFile(dir_ / ("back" + n)), plains[static_cast<std::size_t>(i)]);
    }
}

// Two runs to one output at once: a run stalled midway while another completes. The output is
// always one run's complete result, never a mix: an explicit "OUT" is replaced by the run that
// ends last; a name stored in a container that a file has taken meanwhile is left to that file.
TEST_F(FaultTest, ConcurrentRunsToOneOutputLeaveOneCompleteResult) {
    const std::vector<std::uint8_t> big = Pattern(200 * kChunkSize, 1);
    const std::vector<std::uint8_t> small = Pattern(1000, 2);
    // Containers a.qmv and b.qmv both store the name same.avi.
    fs::create_directory(dir_ / "x");
    fs::create_directory(dir_ / "y");
    WriteWholeFile(dir_ / "x/same.avi", big);
    WriteWholeFile(dir_ / "y/same.avi", small);
    for (const char* name : {"a", "b"}) {
        const std::string source = std::string(name) == "a" ? "x/same.avi" : "y/same.avi";
        ASSERT_EQ(
            Run({source, "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", std::string(name) + ".qmv"})
                .exit_code,
            0);
    }
    const std::vector<std::uint8_t> big_container = ReadWholeFile(dir_ / "a.qmv");
    struct {
        const char* what;
        std::vector<std::string> stalled;
        std::vector<std::string> quick;
        std::string output;
        int stalled_exit_code;
        std::vector<std::uint8_t> payload;  // what the output holds afterwards
    } const cases[] = {
        {"encrypt runs to one OUT",
         {"x/same.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "same.qmv"},
         {"y/same.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "same.qmv"},
         "same.qmv",
         0,
         Payload(big_container)},
        {"decrypt runs to one stored name",
         {"a.qmv", "/DECRYPT", "/PASSWORD", "pw"},
         {"b.qmv", "/DECRYPT", "/PASSWORD", "pw"},
         "same.avi",
         238,
         small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int out_fd = -1;
        const pid_t child = StartStalled(c.stalled, &out_fd);
        ASSERT_FALSE(testing::WaitUntilOutputStalls(dir_.path(), c.output).empty());
        EXPECT_EQ(Run(c.quick).exit_code, 0);
        const testing::ToolResult stalled = testing::FinishTool(child, out_fd);
        EXPECT_EQ(stalled.exit_code, c.stalled_exit_code);
        if (c.stalled_exit_code != 0) {
            EXPECT_NE(stalled.out.find("ERROR: failed to decrypt file \"a.qmv\"\r\n"),
                      std::string::npos);
            EXPECT_NE(stalled.out.find("qmvcrypt: cannot create \"same.avi\": File exists"),
                      std::string::npos);
        }
        const std::vector<std::uint8_t> output = ReadWholeFile(dir_ / c.output);
        EXPECT_TRUE((c.output == "same.qmv" ? Payload(output) : output) == c.payload);
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".unfinished-"), std::string::npos);
        }
    }
}

// A run started with standard input, output or error closed writes exactly what a normal run
// writes: the files it opens do not take their numbers, so no console line lands in the output.
TEST_F(FaultTest, ClosedStandardDescriptorsChangeNoOutputByte) {
    WriteWholeFile(dir_ / "clip.avi", Pattern(3 * kChunkSize + 5));
    ASSERT_EQ(Run({"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/OUT", "normal.qmv"}).exit_code,
              0);
    ASSERT_EQ(Run({"normal.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "normal.avi"}).exit_code,
              0);
    // The header's identifier and date, and so its seal, differ from run to run; everything else
    // is the same, and the seal must still open with the password.
    const auto without_identity = [](std::vector<std::uint8_t> container) {
        if (container.size() >= kHeaderSize) {
            EXPECT_EQ(CheckDRMHeader(*HeaderOf(container), "pw"), DRM_OK);
            std::fill_n(container.begin() + kFileIdOffset, 8, 0);
            std::fill_n(container.begin() + kCreationDateOffset, 4, 0);
            std::fill_n(container.begin() + kSealOffset, 4, 0);
        }
        return container;
    };
    const std::vector<std::uint8_t> normal_container =
        without_identity(ReadWholeFile(dir_ / "normal.qmv"));
    const std::vector<std::uint8_t> normal_plain = ReadWholeFile(dir_ / "normal.avi");
    for (const char* closed : {"<&- >&-", "<&- >&- 2>&-", ">&- 2>&-"}) {
        SCOPED_TRACE(closed);
        const std::string tool = "exec '" QMVCRYPT_PATH "' ";
        EXPECT_EQ(
            Run("/bin/sh", {"-c", tool + "clip.avi /PASSWORD pw /LENGTH 1 /OUT t.qmv " + closed})
                .exit_code,
            0);
        EXPECT_TRUE(without_identity(ReadWholeFile(dir_ / "t.qmv")) == normal_container);
        EXPECT_EQ(
            Run("/bin/sh", {"-c", tool + "normal.qmv /DECRYPT /PASSWORD pw /OUT t.avi " + closed})
                .exit_code,
            0);
        EXPECT_TRUE(ReadWholeFile(dir_ / "t.avi") == normal_plain);
    }
}

TEST_F(FaultTest, UnusualPathsEndUpWhereTheRulesSay) {
    // A path near the system's limit: nested directories of 200 characters each.
    std::string deep;
    while (deep.size() + 201 < 3900) {
        deep += std::string(200, 'd') + "/";
    }
    fs::create_directories(dir_ / deep);
    struct {
        std::string source;
        std::string container;
        std::string decrypted;  // beside the container, control characters in the name replaced
    } const cases[] = {
        {"with space.avi", "with space.qmv", "with space.avi"},
        {"\xC3\xBCn\xC3\xAF c\xC3\xB6"
         "d\xC3\xA9 \xE5\x90\x8D.avi",
         "\xC3\xBCn\xC3\xAF c\xC3\xB6"
         "d\xC3\xA9 \xE5\x90\x8D.qmv",
         "\xC3\xBCn\xC3\xAF c\xC3\xB6"
         "d\xC3\xA9 \xE5\x90\x8D.avi"},
        {"-dash.avi", "-dash.qmv", "-dash.avi"},
        {"new\nline.avi", "new\nline.qmv", "new_line.avi"},
        {deep + "long name.avi", deep + "long name.qmv", deep + "long name.avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::vector<std::uint8_t> plain = Pattern(5000);
        WriteWholeFile(dir_ / c.source, plain);
        const testing::ToolResult result = Run({c.source, "/PASSWORD", "pw", "/LENGTH", "1"});
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_NE(result.out.find("\"" + c.container + "\" sucessfully created."),
                  std::string::npos);
        fs::remove(dir_ / c.source);
        ASSERT_EQ(Run({"/DECRYPT", c.container, "/PASSWORD", "pw"}).exit_code, 0);
        EXPECT_EQ(ReadWholeFile(dir_ / c.decrypted), plain);
    }
}

TEST_F(FaultTest, DamagedAndCutContainersAreRefusedOrGiveAShorterOutput) {
    const std::vector<std::uint8_t> plain = Pattern(3 * kChunkSize);
    WriteWholeFile(dir_ / "clip.avi", plain);
    ASSERT_EQ(Run({"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1"}).exit_code, 0);
    const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "clip.qmv");

    // Damage to single header bytes is one table in the header reader's tests; the decrypt run's
    // exit codes for its two statuses are cases of tests/cli/malformed_containers.sh. Here: cuts.
    struct {
        std::size_t length;
        int exit_code;
    } const cuts[] = {{0, 238},         {3, 238},
                      {4, 86},          {kHeaderSize - 1, 86},
                      {kHeaderSize, 0}, {kHeaderSize + kChunkSize + 7, 0}};
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.length);
        WriteWholeFile(
            dir_ / "cut.qmv",
            {container.begin(), container.begin() + static_cast<std::ptrdiff_t>(cut.length)});
        fs::remove(dir_ / "out.avi");
        EXPECT_EQ(Run({"cut.qmv", "/DECRYPT", "/PASSWORD", "pw", "/OUT", "out.avi"}).exit_code,
                  cut.exit_code);
        if (cut.exit_code == 0) {
            const std::vector<std::uint8_t> out = ReadWholeFile(dir_ / "out.avi");
            ASSERT_EQ(out.size(), cut.length - kHeaderSize);
            EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
        } else {
            EXPECT_FALSE(fs::exists(dir_ / "out.avi"));
        }
    }
}

TEST_F(FaultTest, HostileCoversTakeNoMoreThanASmallWorkingSet) {
    // Each file is a few hundred bytes and declares gigabytes of tiles, strips or coefficients;
    // the cover step refuses it with its warning, and the run's peak memory stays within the
    // decoders' working set (64 MiB) of the same run without a cover.
    WriteWholeFile(dir_ / "clip.avi", Pattern(1000));
    const std::vector<std::string> run = {"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1"};
    int exit_code = -1;
    const long without_cover = PeakKilobytes(run, &exit_code);
    ASSERT_EQ(exit_code, 0);
    for (const char* file : {"hostile_many_tiles.j2k", "hostile_many_tiles_rgb.j2k",
                             "hostile_no_tile_data.j2k", "hostile_one_huge_strip.tif",
                             "hostile_progressive_16384.jpg", "hostile_multiscan_16384.jpg"}) {
        SCOPED_TRACE(file);
        WriteWholeFile(dir_ / file, ReadWholeFile(std::string(QMV_COVER_FIXTURES) + "/" + file));
        std::vector<std::string> with_cover = run;
        with_cover.insert(with_cover.end(), {"/COVER", file});
        const long peak = PeakKilobytes(with_cover, &exit_code);
        EXPECT_EQ(exit_code, 0);
        EXPECT_LE(peak - without_cover, 64 * 1024) << peak << " KiB against " << without_cover;
    }
}

// Writes a PNG file of one pixel with one more chunk between its header and its image data: its
// type, then head, then filler bytes up to size bytes of data in all. The long chunk is written a
// piece at a time, so that the test holds none of it when it starts the tool (a child's peak
// memory counts what it shared with the test before it started the tool).
void WritePngWithLongChunk(const fs::path& path, const char* type,
                           const std::vector<std::uint8_t>& head, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    const auto put = [&](const std::uint8_t* bytes, std::size_t count, uLong* check) {
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
        *check = crc32(*check, bytes, static_cast<uInt>(count));
    };
    const auto put_word = [&](std::uint32_t value) {
        std::uint8_t word[4];
        StoreBE32(word, value);
        out.write(reinterpret_cast<const char*>(word), 4);
    };
    // A chunk: the data's length, the type, the data, the check over type and data.
    const auto chunk = [&](const char* kind, std::size_t length, auto&& put_data) {
        put_word(static_cast<std::uint32_t>(length));
        uLong check = crc32(0, nullptr, 0);
        put(reinterpret_cast<const std::uint8_t*>(kind), 4, &check);
        put_data(&check);
        put_word(static_cast<std::uint32_t>(check));
    };
    const auto small_chunk = [&](const char* kind, const std::vector<std::uint8_t>& data) {
        chunk(kind, data.size(), [&](uLong* check) { put(data.data(), data.size(), check); });
    };
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.write(reinterpret_cast<const char*>(signature), sizeof signature);
    small_chunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});  // 1 by 1, 8-bit RGB
    chunk(type, size, [&](uLong* check) {
        put(head.data(), head.size(), check);
        const std::vector<std::uint8_t> filler(1 << 20, '1');
        for (std::size_t left = size - head.size(); left > 0;) {
            const std::size_t piece = std::min(left, filler.size());
            put(filler.data(), piece, check);
            left -= piece;
        }
    });
    const std::uint8_t row[] = {0, 200, 100, 50};  // the filter byte and the pixel
    std::vector<std::uint8_t> image(compressBound(sizeof row));
    uLongf image_size = image.size();
    ASSERT_EQ(compress(image.data(), &image_size, row, sizeof row), Z_OK);
    image.resize(image_size);
    small_chunk("IDAT", image);
    small_chunk("IEND", {});
    ASSERT_TRUE(out.good());
}

TEST_F(FaultTest, LongChunksInACoverTakeNoMoreThanASmallWorkingSet) {
    // libpng reads these chunks whole however long they are, only warning that they are too
    // large, and keeps one to four copies of them; nothing of them goes into a cover. The cover
    // is stored, and the run's peak memory stays within the decoders' working set (64 MiB) of
    // the same run without a cover.
    WriteWholeFile(dir_ / "clip.avi", Pattern(1000));
    const std::vector<std::string> run = {"clip.avi", "/PASSWORD", "pw",     "/LENGTH",
                                          "1",        "/OUT",      "out.qmv"};
    int exit_code = -1;
    const long without_cover = PeakKilobytes(run, &exit_code);
    ASSERT_EQ(exit_code, 0);
    const struct {
        const char* type;
        std::vector<std::uint8_t> head;
        std::size_t size;
    } chunks[] = {
        {"tEXt", {'k', 0}, 40 << 20},
        {"sPLT", {'p', 0, 8}, (20 << 20) / 6 * 6 + 3},  // entries of six bytes
        {"eXIf", {'M', 'M', 0, 42}, 40 << 20},
        {"pCAL", {'p', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 'u', 0}, 70 << 20},
        {"sCAL", {1, '1', 0}, 40 << 20},
    };
    for (const auto& chunk : chunks) {
        SCOPED_TRACE(chunk.type);
        WritePngWithLongChunk(dir_ / "cover.png", chunk.type, chunk.head, chunk.size);
        std::vector<std::string> with_cover = run;
        with_cover.insert(with_cover.end(), {"/COVER", "cover.png"});
        const long peak = PeakKilobytes(with_cover, &exit_code);
        EXPECT_EQ(exit_code, 0);
        EXPECT_LE(peak - without_cover, 64 * 1024) << peak << " KiB against " << without_cover;
        const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "out.qmv");
        ASSERT_GE(container.size(), kHeaderSize);
        EXPECT_EQ(LoadLE32(&container[kCoverPresentOffset]), 1U);
    }
}

}  // namespace
}  // namespace qmv
