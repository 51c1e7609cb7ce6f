/*
 * Checks random-access reads of encrypted containers against two references: the header reader for
 * the status of Open, and the plain bytes, which the decrypt pipeline also has to reproduce, for
 * ReadAt. The fixture writes real containers through the header calls and EncryptFile into a
 * scratch directory, so the tests go from plain bytes to a file and back. A reader has to be
 * opened before it can read; its keys come from a password or from one set built beforehand and
 * shared among readers and threads.
 */
#include "container/random_access_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "container/file_pipeline.h"
#include "container/header_reader.h"
#include "container/header_seal.h"
#include "container/password_digest.h"
#include "container/rotation_random.h"
#include "platform/clock.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

using testing::ReadWholeFile;
using testing::WriteWholeFile;

constexpr const char* kPassword = "m4ngos";

// Each MakeContainer call overwrites both the file "plain" and creation_date_, so a test that
// compares the date must do so before it makes another container.
class RandomAccessReaderTest : public ::testing::Test {
protected:
    // Encrypts plain with password into the container "name" by the file pipeline.
    std::string MakeContainer(const std::string& name, const std::vector<std::uint8_t>& plain,
                              const std::string& password = kPassword) {
        WriteWholeFile(dir_ / "plain", plain);
        auto header = AllocateDRMHeader();
        RotationRandom random;
        InitDRMHeader(header.get(), "D:\\films\\Holiday Film.avi", platform::SystemClock(), random);
        SetHeaderTitle(header.get(), "Beach");
        SetHeaderComment(header.get(), "two\nlines");
        SetHeaderMediaLength(header.get(), 3725);
        SetHeaderReservedWords(header.get());
        // Sealing comes after the setters because the seal depends on header bytes: a change to
        // the version field alone makes a sealed container fail to open.
        HeaderSeal(header.get(), password);
        // The date is taken from the system clock, so no constant can stand for it; it is read
        // back from the header for the tests to compare.
        creation_date_ = ParseHeaderFields(*header).creation_date;
        // GoogleTest's ASSERT macros return without a value and do not compile in a function that
        // returns a string. With EXPECT a failed encryption is reported, but the path is still
        // returned.
        EXPECT_EQ(EncryptFile(dir_ / "plain", dir_ / name, password, header.get(), random, nullptr),
                  PipelineResult::kOk);
        return dir_ / name;
    }

    testing::ScratchDir dir_;
    std::int32_t creation_date_ = 0;
};

TEST_F(RandomAccessReaderTest, OpensWithTheHeaderReadersStatuses) {
    const std::string sealed = MakeContainer("sealed.qmv", testing::RandomBytes(5000));
    std::vector<std::uint8_t> damaged = ReadWholeFile(sealed);
    // One flipped bit in the version field gives the same status as a wrong password, so a caller
    // cannot tell damage from a mistyped password by the status.
    damaged[kVersionOffset] ^= 1;
    WriteWholeFile(dir_ / "damaged.qmv", damaged);
    std::vector<std::uint8_t> cut = ReadWholeFile(sealed);
    // The first 1000 bytes of a container still end in the password status. The header status is
    // expected for the 12-byte AVI start and the empty file, and the file status for a missing
    // path or a directory.
    cut.resize(1000);
    WriteWholeFile(dir_ / "cut.qmv", cut);
    WriteWholeFile(dir_ / "clip.avi", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'A', 'V', 'I', ' '});
    WriteWholeFile(dir_ / "empty", {});

    struct Case {
        std::string path;
        const char* password;
        DRMStatus status;
    };
    const Case cases[] = {
        {sealed, kPassword, DRM_OK},
        {sealed, "M4ngos", DRM_ERROR_INVALIDPASSWORD},
        {sealed, "", DRM_ERROR_INVALIDPASSWORD},
        {dir_ / "damaged.qmv", kPassword, DRM_ERROR_INVALIDPASSWORD},
        {dir_ / "cut.qmv", kPassword, DRM_ERROR_INVALIDPASSWORD},
        {dir_ / "clip.avi", kPassword, DRM_ERROR_INVALDHEADER},
        {dir_ / "empty", kPassword, DRM_ERROR_INVALDHEADER},
        {dir_ / "missing.qmv", kPassword, DRM_ERROR_INVALIDFILE},
        {dir_.path().string(), kPassword, DRM_ERROR_INVALIDFILE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " / " + c.password);
        // A new reader for each case keeps an earlier successful Open from influencing IsOpen.
        RandomAccessReader reader;
        EXPECT_EQ(reader.Open(c.path, c.password), c.status);
        EXPECT_EQ(reader.IsOpen(), c.status == DRM_OK);
        // The same verdict as the header reader gives.
        auto header = AllocateDRMHeader();
        EXPECT_EQ(ReadDRMHeader(c.path, header.get(), c.password), c.status);
    }
    RandomAccessReader reader;
    // The container itself is good, so the failure comes from the null keys alone. The reader
    // stays closed, and ReadAt on a closed reader returns -1, which differs from the 0 it returns
    // at the end of a payload.
    EXPECT_EQ(reader.Open(sealed, std::shared_ptr<const PasswordKeys>()), DRM_ERROR_FAIL);
    EXPECT_FALSE(reader.IsOpen());
    char byte;
    EXPECT_EQ(reader.ReadAt(&byte, 1, 0), -1);
}

TEST_F(RandomAccessReaderTest, KnowsThePayloadSizeAndTheStoredFields) {
    RandomAccessReader reader;
    ASSERT_EQ(reader.Open(MakeContainer("a.qmv", testing::RandomBytes(12345)), kPassword), DRM_OK);
    EXPECT_EQ(reader.PayloadSize(), 12345);
    const HeaderFields& fields = reader.Fields();
    // The header was given a full Windows path, but only the part after the last backslash is
    // stored. The album and the cover were not set and read back as empty and absent.
    EXPECT_EQ(fields.file_name, "Holiday Film.avi");
    EXPECT_EQ(fields.title, "Beach");
    EXPECT_EQ(fields.album, "");
    EXPECT_EQ(fields.comment, "two\nlines");
    EXPECT_EQ(fields.media_length, 3725);
    EXPECT_EQ(fields.creation_date, creation_date_);
    EXPECT_NE(fields.creation_date, 0);
    EXPECT_EQ(fields.version, 100);
    EXPECT_FALSE(fields.cover);

    // The same reader is opened again, so the payload size must now be that of the second
    // container. An empty payload opens normally, and a read at its end returns 0 and not an
    // error.
    ASSERT_EQ(reader.Open(MakeContainer("empty.qmv", {}), kPassword), DRM_OK);
    EXPECT_EQ(reader.PayloadSize(), 0);
    char byte = 0;
    EXPECT_EQ(reader.ReadAt(&byte, 1, 0), 0);
}

// Payload positions where something changes: chunk ends, the key tables' ends, the file's end.
TEST_F(RandomAccessReaderTest, ReadsTheSameBytesAsTheDecryptPipelineAtAnyPosition) {
    // Two full chunks and a short tail of 4321 bytes give the payload chunk borders inside it as
    // well as an incomplete last chunk.
    const std::vector<std::uint8_t> plain = testing::RandomBytes(2 * kChunkSize + 4321, 7);
    const std::string container = MakeContainer("a.qmv", plain);
    RotationRandom random;
    ASSERT_EQ(DecryptFile(container, dir_ / "decrypted", kPassword, random, nullptr),
              PipelineResult::kOk);
    // Once the pipeline's output is known to equal plain, comparing ReadAt with plain is the same
    // as comparing it with the pipeline.
    ASSERT_EQ(ReadWholeFile(dir_ / "decrypted"), plain);

    RandomAccessReader reader;
    ASSERT_EQ(reader.Open(container, kPassword), DRM_OK);
    // These tables serve only for their lengths, which place the reads around the table ends. With
    // key1 = 113381, the case {key1 - 3, 7} reads three bytes before the first table starts again
    // and four after.
    auto keys = BuildCryptionBuffer(kPassword, random);
    ASSERT_TRUE(keys);
    const auto size = static_cast<std::int64_t>(plain.size());
    const std::int64_t key1 = keys->key_length1;
    const std::int64_t key2 = keys->key_length2;
    const std::int64_t chunk = kChunkSize;
    struct Case {
        std::int64_t position;
        std::size_t count;
    };
    const Case cases[] = {
        {0, plain.size()}, {0, 1},         {key1 - 3, 7},   {key2 - 1, 2},      {2 * key1 - 5, 9},
        {chunk - 2, 5},    {chunk, 4096},  {size - 10, 10}, {size - 10, 10000}, {size - 1, 1},
        {size, 10},        {size + 5, 10}, {12345, 0},      {3, 200000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.position << " + " << c.count);
        // The extra byte gives even a full read one 0xEE behind its last byte, so writing one byte
        // too many is noticed.
        std::vector<std::uint8_t> bytes(c.count + 1, 0xEE);
        // A read is cut at the payload's end and never counts below zero: {size - 10, 10000}
        // expects 10, and {size + 5, 10} has -5 bytes left and expects 0.
        const std::int64_t expected =
            std::clamp<std::int64_t>(size - c.position, 0, static_cast<std::int64_t>(c.count));
        ASSERT_EQ(reader.ReadAt(bytes.data(), c.count, c.position), expected);
        // For a position past the end, min() keeps the iterator inside plain; the compared range
        // is empty then.
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + expected,
                               plain.begin() + std::min(c.position, size)));
        EXPECT_EQ(bytes[static_cast<std::size_t>(expected)], 0xEE) << "wrote past what it read";
    }
    char byte;
    EXPECT_EQ(reader.ReadAt(&byte, 1, -1), -1);
}

TEST_F(RandomAccessReaderTest, ServesSeveralThreadsAndContainersWithOneSetOfKeys) {
    const std::vector<std::uint8_t> plain_a = testing::RandomBytes(700000, 1);
    const std::vector<std::uint8_t> plain_b = testing::RandomBytes(300000, 2);
    RotationRandom random;
    // The keys hold the tables and the password's check value. That lets Open refuse a container
    // sealed with another password, as the third reader shows, though no password is passed to it.
    std::shared_ptr<const PasswordKeys> keys = BuildPasswordKeys(kPassword, random);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->check, PasswordCheck(kPassword));
    RandomAccessReader a;
    RandomAccessReader b;
    ASSERT_EQ(a.Open(MakeContainer("a.qmv", plain_a), keys), DRM_OK);
    ASSERT_EQ(b.Open(MakeContainer("b.qmv", plain_b), keys), DRM_OK);
    RandomAccessReader other;
    EXPECT_EQ(other.Open(MakeContainer("c.qmv", plain_b, "other"), keys),
              DRM_ERROR_INVALIDPASSWORD);

    // Two threads call ReadAt on the same reader at once, without a lock, so ReadAt must not
    // depend on a file position or buffer that another call could change.
    auto reads = [](const RandomAccessReader* reader, const std::vector<std::uint8_t>* plain,
                    unsigned seed, int* mismatches) {
        std::mt19937_64 engine(seed);
        std::vector<std::uint8_t> bytes(70000);
        for (int i = 0; i < 300; ++i) {
            // The position stays below the payload size, so what is expected is never negative.
            // With 300000 plain bytes, position 299990 and count 70 give 10.
            const auto position = static_cast<std::int64_t>(engine() % plain->size());
            const std::size_t count = engine() % bytes.size();
            const std::int64_t got = reader->ReadAt(bytes.data(), count, position);
            const auto expected =
                std::min<std::int64_t>(static_cast<std::int64_t>(count),
                                       static_cast<std::int64_t>(plain->size()) - position);
            // The length is compared first: only when it matches is got known to be a valid length
            // for the iterators, which a result of -1 would put before the buffer.
            if (got != expected ||
                !std::equal(bytes.begin(), bytes.begin() + got, plain->begin() + position)) {
                ++*mismatches;
            }
        }
    };
    // Each thread counts in its own element, and the sum is taken after the joins, so the counters
    // need no lock.
    int mismatches[4] = {};
    std::vector<std::thread> threads;
    threads.emplace_back(reads, &a, &plain_a, 1, &mismatches[0]);
    threads.emplace_back(reads, &a, &plain_a, 2, &mismatches[1]);
    threads.emplace_back(reads, &b, &plain_b, 3, &mismatches[2]);
    threads.emplace_back(reads, &b, &plain_b, 4, &mismatches[3]);
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches[0] + mismatches[1] + mismatches[2] + mismatches[3], 0);
}

// A generator changes with every draw, so each thread builds its keys with its own. The two
// threads write separate elements of keys, which are read only after both joins.
TEST(PasswordKeysTest, GeneratorsOfTheirOwnBuildTheSameTablesOnSeveralThreads) {
    RotationRandom main_thread_random;
    auto shared = BuildCryptionBuffer("m4ngos", main_thread_random);
    ASSERT_TRUE(shared);
    std::shared_ptr<const PasswordKeys> keys[2];
    std::thread first([&] {
        RotationRandom random;
        keys[0] = BuildPasswordKeys("m4ngos", random);
    });
    std::thread second([&] {
        RotationRandom random;
        keys[1] = BuildPasswordKeys("m4ngos", random);
    });
    first.join();
    second.join();
    const std::size_t area = std::size_t{shared->key_length1} + shared->key_length2;
    for (const auto& built : keys) {
        ASSERT_TRUE(built);
        ASSERT_EQ(built->tables.key_length1, shared->key_length1);
        ASSERT_EQ(built->tables.key_length2, shared->key_length2);
        EXPECT_TRUE(
            std::equal(shared->KeyTable1(), shared->KeyTable1() + area, built->tables.KeyTable1()));
    }
}

}  // namespace
}  // namespace qmv
