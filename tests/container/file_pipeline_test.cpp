#include "container/file_pipeline.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include "container/header_seal.h"
#include "container/keystream.h"
#include "container/rotation_random.h"
#include "platform/clock.h"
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
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, kChunkSize - 1, kChunkSize,
                             kChunkSize + 1, 3 * kChunkSize + 17}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> plain =
            testing::RandomBytes(size, static_cast<unsigned>(size));
        WriteWholeFile(dir_ / "plain.bin", plain);

        Calls encrypt_calls;
        ASSERT_EQ(EncryptFile(dir_ / "plain.bin", dir_ / "c.qmv", kPassword, header_.get(), random_,
                              Recorder(&encrypt_calls)),
                  S_OK);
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
                  S_OK);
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
        S_OK);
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
        const HRESULT result =
            c.decrypt ? DecryptFile(dir_ / "c.qmv", target, kPassword, random_,
                                    Recorder(&calls, c.stop_at))
                      : EncryptFile(dir_ / "plain.bin", target, kPassword, header_.get(), random_,
                                    Recorder(&calls, c.stop_at));
        EXPECT_EQ(result, E_ABORT);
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
        EXPECT_EQ(EncryptFile(source, target, kPassword, header_.get(), random_, nullptr), E_FAIL);
        EXPECT_EQ(DecryptFile(source, target, kPassword, random_, nullptr), E_FAIL);
        EXPECT_EQ(ReadWholeFile(source), plain);
    }
}

TEST_F(FilePipelineTest, FailuresAreNeverReportedAsSuccess) {
    const std::vector<std::uint8_t> plain = testing::RandomBytes(2 * kChunkSize);
    WriteWholeFile(dir_ / "plain.bin", plain);
    WriteWholeFile(dir_ / "short.qmv", std::vector<std::uint8_t>(kHeaderSize - 1));

    // A full disk.
    EXPECT_EQ(
        EncryptFile(dir_ / "plain.bin", "/dev/full", kPassword, header_.get(), random_, nullptr),
        E_FAIL);
    // A target in a directory that does not exist, and a directory as target.
    EXPECT_EQ(EncryptFile(dir_ / "plain.bin", dir_ / "no/such.qmv", kPassword, header_.get(),
                          random_, nullptr),
              E_FAIL);
    EXPECT_EQ(EncryptFile(dir_ / "plain.bin", dir_.path().string() + "/", kPassword, header_.get(),
                          random_, nullptr),
              E_FAIL);
    // No header to write.
    EXPECT_EQ(EncryptFile(dir_ / "plain.bin", dir_ / "c.qmv", kPassword, nullptr, random_, nullptr),
              E_FAIL);
    // A container shorter than its header: no negative payload, no target.
    EXPECT_EQ(DecryptFile(dir_ / "short.qmv", dir_ / "out.bin", kPassword, random_, nullptr),
              E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out.bin"));

    // A source that shrinks during the run.
    const std::string shrinking = dir_ / "shrinking.bin";
    WriteWholeFile(shrinking, plain);
    auto truncate_source = [&](std::int64_t, std::int64_t) {
        std::filesystem::resize_file(shrinking, 10);
        return 0;
    };
    EXPECT_EQ(
        EncryptFile(shrinking, dir_ / "c.qmv", kPassword, header_.get(), random_, truncate_source),
        E_FAIL);
}

TEST_F(FilePipelineTest, MissingSourceLeavesTheTargetAloneAndAnExistingTargetIsReplaced) {
    const std::vector<std::uint8_t> old_target = testing::RandomBytes(kHeaderSize + 5000);
    WriteWholeFile(dir_ / "c.qmv", old_target);
    EXPECT_EQ(EncryptFile(dir_ / "missing.bin", dir_ / "c.qmv", kPassword, header_.get(), random_,
                          nullptr),
              E_FAIL);
    EXPECT_EQ(ReadWholeFile(dir_ / "c.qmv"), old_target);

    WriteWholeFile(dir_ / "plain.bin", testing::RandomBytes(10));
    EXPECT_EQ(
        EncryptFile(dir_ / "plain.bin", dir_ / "c.qmv", kPassword, header_.get(), random_, nullptr),
        S_OK);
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
              S_OK);
    EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.qmv"));
    EXPECT_EQ(std::filesystem::file_size(dir_ / "real.qmv"), kHeaderSize + 10);
    EXPECT_EQ(std::filesystem::status(dir_ / "real.qmv").permissions(),
              std::filesystem::perms(0640));
}

}  // namespace
}  // namespace qmv
