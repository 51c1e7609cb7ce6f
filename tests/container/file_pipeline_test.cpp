#include "container/file_pipeline.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "container/header_seal.h"
#include "container/keystream.h"
#include "container/rotation_random.h"
#include "platform/clock.h"
#include "platform/worker_thread.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;
using Calls = std::vector<std::pair<std::int64_t, std::int64_t>>;

class FilePipelineTest : public ::testing::Test {
protected:
    void SetUp() override {
        header_ = AllocateDRMHeader();
        ASSERT_TRUE(header_);
        InitDRMHeader(header_.get(), "clip.avi", platform::SystemClock(), random_);
        HeaderSeal(header_.get(), kPassword);
    }

    // A callback that records its calls and asks to stop on call number stop_at (1-based).
    ProgressCallback Recorder(Calls* calls, std::size_t stop_at = 0) {
        return [calls, stop_at](std::int64_t done, std::int64_t total) {
            calls->emplace_back(done, total);
            return calls->size() == stop_at ? 1 : 0;
        };
    }

    static Calls ExpectedCalls(std::int64_t total) {
        Calls calls;
        std::int64_t done = 0;
        do {
            done = std::min<std::int64_t>(done + static_cast<std::int64_t>(kChunkSize), total);
            calls.emplace_back(done, total);
        } while (done < total);
        return calls;
    }

    static constexpr const char* kPassword = "m4ngos";
    testing::ScratchDir dir_;
    RotationRandom random_;
    ZeroedPtr<DRMHeader> header_;
};

TEST_F(FilePipelineTest, RoundTripsEveryChunkBoundary) {
    auto keys = BuildCryptionBuffer(kPassword, random_);
    ASSERT_TRUE(keys);
    // Many chunks: more than the read-ahead holds at once.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kChunkSize - 1, kChunkSize,
                             kChunkSize + 1, 3 * kChunkSize + 17, 9 * kChunkSize + 5}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> plain =
            testing::RandomBytes(size, static_cast<unsigned>(size));
        WriteWholeFile(dir_ / "plain.bin", plain);

        Calls encrypt_calls;
        ASSERT_EQ(EncryptFile(dir_ / "plain.bin", dir_ / "c.qmv", kPassword, header_.get(), random_,
                              Recorder(&encrypt_calls)),
                  PipelineResult::kOk);
        const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "c.qmv");
        ASSERT_EQ(container.size(), kHeaderSize + size);
        EXPECT_TRUE(std::equal(header_->bytes.begin(), header_->bytes.end(), container.begin()));
        std::vector<std::uint8_t> expected_payload = plain;
        ApplyKeystream(expected_payload.data(), 0, *keys, size);
        EXPECT_TRUE(std::equal(expected_payload.begin(), expected_payload.end(),
                               container.begin() + kHeaderSize));
        EXPECT_EQ(encrypt_calls, ExpectedCalls(static_cast<std::int64_t>(size)));

        Calls decrypt_calls;
        ASSERT_EQ(DecryptFile(dir_ / "c.qmv", dir_ / "back.bin", kPassword, random_,
                              Recorder(&decrypt_calls)),
                  PipelineResult::kOk);
        EXPECT_EQ(ReadWholeFile(dir_ / "back.bin"), plain);
        EXPECT_EQ(decrypt_calls, encrypt_calls);
    }
}

// An abort, also after the final chunk, leaves no output under the target's name: a new target
// does not appear and an old one keeps its bytes; no unfinished file stays behind.
TEST_F(FilePipelineTest, AbortLeavesTheTargetAsItWas) {
    const std::vector<std::uint8_t> plain = testing::RandomBytes(3 * kChunkSize);
    WriteWholeFile(dir_ / "plain.bin", plain);
    ASSERT_EQ(
        EncryptFile(dir_ / "plain.bin", dir_ / "c.qmv", kPassword, header_.get(), random_, nullptr),
        PipelineResult::kOk);
    const std::vector<std::uint8_t> old_target = {'o', 'l', 'd'};
    struct {
        bool decrypt;
        std::size_t stop_at;
        bool existing;
    } const cases[] = {{false, 1, false}, {false, 3, true}, {true, 1, false}, {true, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.decrypt) + " " + std::to_string(c.stop_at));
        const std::string target = dir_ / "out.bin";
        std::filesystem::remove(target);
        if (c.existing) {
            WriteWholeFile(target, old_target);
        }
        Calls calls;
        const PipelineResult result =
            c.decrypt ? DecryptFile(dir_ / "c.qmv", target, kPassword, random_,
                                    Recorder(&calls, c.stop_at))
                      : EncryptFile(dir_ / "plain.bin", target, kPassword, header_.get(), random_,
                                    Recorder(&calls, c.stop_at));
        EXPECT_EQ(result, PipelineResult::kAbort);
        EXPECT_EQ(calls.size(), c.stop_at);
        if (c.existing) {
            EXPECT_EQ(ReadWholeFile(target), old_target);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        const std::vector<std::string> expected =
            c.existing ? std::vector<std::string>{"c.qmv", "out.bin", "plain.bin"}
                       : std::vector<std::string>{"c.qmv", "plain.bin"};
        EXPECT_EQ(names, expected);
    }
}

TEST_F(FilePipelineTest, RefusesATargetThatIsTheSourceByAnyPath) {
    const std::vector<std::uint8_t> plain = testing::RandomBytes(1000);
    const std::string source = dir_ / "plain.bin";
    WriteWholeFile(source, plain);
    std::filesystem::create_directory(dir_ / "sub");
    std::filesystem::create_hard_link(source, dir_ / "hard.bin");
    std::filesystem::create_symlink(source, dir_ / "soft.bin");
    for (const std::string& target :
         {source, dir_ / "sub/../plain.bin", dir_ / "hard.bin", dir_ / "soft.bin"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(EncryptFile(source, target, kPassword, header_.get(), random_, nullptr),
                  PipelineResult::kFail);
        EXPECT_EQ(DecryptFile(source, target, kPassword, random_, nullptr), PipelineResult::kFail);
        EXPECT_EQ(ReadWholeFile(source), plain);
    }
}

// A new file at path, open for writing as a run's standard output is: had through the process's
// standard output descriptor, which is put back at once. A pipeline given it writes there directly.
platform::File OpenAsStandardOutput(const std::string& path) {
    const int saved = ::dup(STDOUT_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDOUT_FILENO);
    platform::File file = platform::File::StandardOutput();
    ::dup2(saved, STDOUT_FILENO);
    ::close(fd);
    ::close(saved);
    return file;
}

// An abort stops after the chunk in hand: the target, here given open, holds the chunks before it
// and not one of those already read ahead after it.
TEST_F(FilePipelineTest, AbortWritesNothingAfterTheChunkInHand) {
    const std::vector<std::uint8_t> plain = testing::RandomBytes(9 * kChunkSize + 5);
    WriteWholeFile(dir_ / "plain.bin", plain);
    auto keys = BuildCryptionBuffer(kPassword, random_);
    ASSERT_TRUE(keys);
    std::vector<std::uint8_t> payload = plain;
    ApplyKeystream(payload.data(), 0, *keys, payload.size());
    std::vector<std::uint8_t> container(header_->bytes.begin(), header_->bytes.end());
    container.insert(container.end(), payload.begin(), payload.end());
    WriteWholeFile(dir_ / "whole.qmv", container);
    // After each of the first three chunks, and after the last.
    for (std::size_t stop_at : {1, 2, 3, 10}) {
        for (bool decrypt : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (decrypt ? "decrypt" : "encrypt") << " " << stop_at);
            const std::string from = dir_ / (decrypt ? "whole.qmv" : "plain.bin");
            const std::string to = dir_ / "out.bin";
            platform::File source = platform::File::OpenForReading(from);
            platform::File target = OpenAsStandardOutput(to);
            ASSERT_TRUE(target.IsOpen());
            PipelineFiles files{&source, from, to, TargetRule::kReplace, &target};
            Calls calls;
            EXPECT_EQ(decrypt ? DecryptStream(files, &*keys, Recorder(&calls, stop_at))
                              : EncryptStream(files, *header_, &*keys, Recorder(&calls, stop_at)),
                      PipelineResult::kAbort);
            EXPECT_EQ(calls.size(), stop_at);
            const std::size_t done = std::min(stop_at * kChunkSize, plain.size());
            const std::vector<std::uint8_t>& whole = decrypt ? plain : container;
            const std::size_t before = decrypt ? 0 : kHeaderSize;
            EXPECT_EQ(ReadWholeFile(to),
                      std::vector<std::uint8_t>(whole.begin(), whole.begin() + before + done));
        }
    }
}

// The descriptor this process holds open on path, or -1.
int OpenDescriptorOf(const std::filesystem::path& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == path) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return -1;
}

TEST_F(FilePipelineTest, AReadFailureInTheMiddleStopsAtItsChunk) {
    const std::vector<std::uint8_t> plain = testing::RandomBytes(12 * kChunkSize);
    WriteWholeFile(dir_ / "plain.bin", plain);
    WriteWholeFile(dir_ / "other.bin", {});
    platform::File source = platform::File::OpenForReading(dir_ / "plain.bin");
    const int source_fd = OpenDescriptorOf(dir_ / "plain.bin");
    ASSERT_GE(source_fd, 0);
    // After the first chunk the source's descriptor is made a write-only one: the reads still
    // to come fail with EBADF, a few chunks on, wherever the reading ahead has got to.
    const int write_only = ::open((dir_ / "other.bin").c_str(), O_WRONLY);
    ASSERT_GE(write_only, 0);
    Calls calls;
    auto break_source = [&](std::int64_t done, std::int64_t total) {
        calls.emplace_back(done, total);
        if (calls.size() == 1) {
            ::dup2(write_only, source_fd);
        }
        return 0;
    };
    auto keys = BuildCryptionBuffer(kPassword, random_);
    ASSERT_TRUE(keys);
    // The target is given open, so that it keeps what was written before the failure.
    platform::File target = OpenAsStandardOutput(dir_ / "c.qmv");
    ASSERT_TRUE(target.IsOpen());
    PipelineFiles files{&source, dir_ / "plain.bin", dir_ / "c.qmv", TargetRule::kReplace, &target};
    PipelineFailure failure;
    EXPECT_EQ(EncryptStream(files, *header_, &*keys, break_source, &failure),
              PipelineResult::kFail);
    ::close(write_only);
    EXPECT_EQ(failure.step, PipelineFailure::Step::kReadSource);
    EXPECT_EQ(failure.error, EBADF);
    EXPECT_EQ(failure.path, dir_ / "plain.bin");
    // Every chunk before the failed one was written and reported, in order; none after it.
    ASSERT_GE(calls.size(), 1u);
    ASSERT_LT(calls.size(), 12u);
    const Calls all = ExpectedCalls(static_cast<std::int64_t>(plain.size()));
    EXPECT_EQ(calls, Calls(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(calls.size())));
    const std::vector<std::uint8_t> container = ReadWholeFile(dir_ / "c.qmv");
    ASSERT_EQ(container.size(), kHeaderSize + calls.size() * kChunkSize);
    std::vector<std::uint8_t> expected(plain.begin(), plain.begin() + calls.size() * kChunkSize);
    ApplyKeystream(expected.data(), 0, *keys, expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), container.begin() + kHeaderSize));
}

// The reading thread takes no signal: one that ends a run comes to the thread that writes, between
// two of its writes; the starting thread keeps its own mask.
TEST(WorkerThreadTest, HoldsBackEverySignalAndLeavesTheStartersMaskAlone) {
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &before), 0);
    ASSERT_EQ(sigismember(&before, SIGHUP), 0);
    int held_back = 0;
    std::thread worker = platform::StartWorkerThread([&] {
        sigset_t mask;
        ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE}) {
            held_back += sigismember(&mask, signal_number);
        }
    });
    ASSERT_TRUE(worker.joinable());
    worker.join();
    EXPECT_EQ(held_back, 5);
    sigset_t after;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);
    EXPECT_EQ(sigismember(&after, SIGHUP), 0);
    EXPECT_EQ(sigismember(&after, SIGTERM), 0);
}

TEST_F(FilePipelineTest, FailuresAreNeverReportedAsSuccess) {
    const std::vector<std::uint8_t> plain = testing::RandomBytes(2 * kChunkSize);
    WriteWholeFile(dir_ / "plain.bin", plain);
    WriteWholeFile(dir_ / "short.qmv", std::vector<std::uint8_t>(kHeaderSize - 1));

    // A full disk.
    EXPECT_EQ(
        EncryptFile(dir_ / "plain.bin", "/dev/full", kPassword, header_.get(), random_, nullptr),
        PipelineResult::kFail);
    // A target in a directory that does not exist, and a directory as target.
    EXPECT_EQ(EncryptFile(dir_ / "plain.bin", dir_ / "no/such.qmv", kPassword, header_.get(),
                          random_, nullptr),
              PipelineResult::kFail);
    EXPECT_EQ(EncryptFile(dir_ / "plain.bin", dir_.path().string() + "/", kPassword, header_.get(),
                          random_, nullptr),
              PipelineResult::kFail);
    // No header to write.
    EXPECT_EQ(EncryptFile(dir_ / "plain.bin", dir_ / "c.qmv", kPassword, nullptr, random_, nullptr),
              PipelineResult::kFail);
    // A container shorter than its header: no negative payload, no target.
    EXPECT_EQ(DecryptFile(dir_ / "short.qmv", dir_ / "out.bin", kPassword, random_, nullptr),
              PipelineResult::kFail);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.bin"));

    // A source that shrinks during the run, longer than is read ahead of the first chunk.
    const std::string shrinking = dir_ / "shrinking.bin";
    WriteWholeFile(shrinking, testing::RandomBytes(12 * kChunkSize));
    auto truncate_source = [&](std::int64_t, std::int64_t) {
        std::filesystem::resize_file(shrinking, 10);
        return 0;
    };
    EXPECT_EQ(
        EncryptFile(shrinking, dir_ / "c.qmv", kPassword, header_.get(), random_, truncate_source),
        PipelineResult::kFail);
}

TEST_F(FilePipelineTest, MissingSourceLeavesTheTargetAloneAndAnExistingTargetIsReplaced) {
    const std::vector<std::uint8_t> old_target = testing::RandomBytes(kHeaderSize + 5000);
    WriteWholeFile(dir_ / "c.qmv", old_target);
    EXPECT_EQ(EncryptFile(dir_ / "missing.bin", dir_ / "c.qmv", kPassword, header_.get(), random_,
                          nullptr),
              PipelineResult::kFail);
    EXPECT_EQ(ReadWholeFile(dir_ / "c.qmv"), old_target);

    WriteWholeFile(dir_ / "plain.bin", testing::RandomBytes(10));
    EXPECT_EQ(
        EncryptFile(dir_ / "plain.bin", dir_ / "c.qmv", kPassword, header_.get(), random_, nullptr),
        PipelineResult::kOk);
    EXPECT_EQ(std::filesystem::file_size(dir_ / "c.qmv"), kHeaderSize + 10);
}

// A target replaced by a complete output keeps its permissions, and one reached through a
// symbolic link is replaced where the link leads, the link staying a link.
TEST_F(FilePipelineTest, AReplacedTargetKeepsItsPermissionsAndItsLinks) {
    WriteWholeFile(dir_ / "plain.bin", testing::RandomBytes(10));
    WriteWholeFile(dir_ / "real.qmv", {'o', 'l', 'd'});
    std::filesystem::permissions(dir_ / "real.qmv", std::filesystem::perms(0640));
    std::filesystem::create_symlink("real.qmv", dir_ / "link.qmv");
    ASSERT_EQ(EncryptFile(dir_ / "plain.bin", dir_ / "link.qmv", kPassword, header_.get(), random_,
                          nullptr),
              PipelineResult::kOk);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.qmv"));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "real.qmv"), kHeaderSize + 10);
    EXPECT_EQ(std::filesystem::status(dir_ / "real.qmv").permissions(),
              std::filesystem::perms(0640));
}

}  // namespace
}  // namespace qmv
