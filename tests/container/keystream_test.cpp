/*
 * Checks the keystream from the password upwards: digest bytes give a seed, the seed gives two key
 * lengths, and the password gives two key tables whose bytes, each table repeated at its own
 * length, are XORed into the payload. Fixed numbers pin the seed, the lengths and the tables. The
 * position tests then share one set of tables, built in SetUp, and hold ApplyKeystream to a slow
 * per-byte formula over them.
 */
#include "container/keystream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "container/crc32.h"
#include "container/password_digest.h"
#include "container/rotation_random.h"

namespace qmv {
namespace {

// Bytes 2, 3 and 4 form the seed, lowest first, each with its sign. The first digest gives 0x50 +
// (0x98 - 256) * 256 + 0x3C * 65536 = 80 - 26624 + 3932160 = 3905616; an unsigned 0x98 would make
// it 65536 higher.
TEST(KeystreamTest, LengthSeedReadsDigestBytesSigned) {
    const std::uint8_t first[16] = {0, 0, 0x50, 0x98, 0x3C};
    const std::uint8_t second[16] = {0, 0, 0x8C, 0xD9, 0x8F};
    EXPECT_EQ(LengthSeed(first), 3905616u);
    EXPECT_EQ(LengthSeed(second), 0xFF8ED88Cu);

    struct {
        std::uint32_t seed;
        std::uint32_t length1;
        std::uint32_t length2;
    } const cases[] = {{3905616, 86617, 47993}, {0xFF8ED88C, 131483, 70784}};
    RotationRandom random;
    for (const auto& c : cases) {
        // One seeding serves both draws, and their order matters: length 1 takes the first and
        // length 2 the second. Seed 3905616 draws 19386 and 240, which the bases 67231 and 47753
        // raise to 86617 and 47993.
        random.SeedRandom(c.seed);
        EXPECT_EQ(random.NextRandom(65535) + kKeyLength1Base, c.length1);
        EXPECT_EQ(random.NextRandom(65535) + kKeyLength2Base, c.length2);
    }
}

// Known answers from an independent implementation of the schedule: the key lengths, the first
// eight bytes of each table and the CRC-32 of the whole table area.
TEST(KeystreamTest, BuildsTheKnownTablesOfAPassword) {
    struct {
        const char* password;
        std::uint32_t length1;
        std::uint32_t length2;
        std::vector<std::uint8_t> table1_start;
        std::vector<std::uint8_t> table2_start;
        std::uint32_t table_crc;
    } const cases[] = {
        {"m4ngos",
         113381,
         75348,
         {0x0a, 0xc6, 0x37, 0x1d, 0x9d, 0x9c, 0xea, 0x82},
         {0x40, 0x9e, 0xeb, 0xfc, 0x71, 0x3d, 0x4d, 0x77},
         0x4dfba854},
        {"",
         131483,
         70784,
         {0x88, 0xc5, 0xb9, 0x1f, 0x06, 0x08, 0xdf, 0xe7},
         {0xb7, 0xa2, 0x01, 0x34, 0xba, 0xa8, 0x03, 0x21},
         0xc08b0d4f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        RotationRandom random;
        std::optional<CryptionBuffer> keys = BuildCryptionBuffer(c.password, random);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->key_length1, c.length1);
        EXPECT_EQ(keys->key_length2, c.length2);
        EXPECT_EQ(std::vector<std::uint8_t>(keys->KeyTable1(), keys->KeyTable1() + 8),
                  c.table1_start);
        EXPECT_EQ(std::vector<std::uint8_t>(keys->KeyTable2(), keys->KeyTable2() + 8),
                  c.table2_start);
        // One call covers both tables, as they share an area that starts at table 1: 113381 +
        // 75348 = 188729 bytes for the first password.
        EXPECT_EQ(Crc32(keys->KeyTable1(), std::size_t{c.length1} + c.length2), c.table_crc);
    }
}

class KeystreamPositionTest : public ::testing::Test {
protected:
    void SetUp() override {
        RotationRandom random;
        auto built = BuildCryptionBuffer("m4ngos", random);
        // A fatal failure here makes GoogleTest skip the test body, so the tests use keys_ without
        // checking it.
        ASSERT_TRUE(built);
        keys_ = std::move(*built);
    }

    // The keystream byte at payload position p, by the bytewise rule.
    std::uint8_t KeyAt(std::uint64_t p) const {
        return keys_.KeyTable1()[p % keys_.key_length1] ^ keys_.KeyTable2()[p % keys_.key_length2];
    }

    std::vector<std::uint8_t> Keystream(std::int64_t position, std::size_t length) const {
        // The vector starts as zeros, and XOR with zero leaves the keystream bytes themselves.
        std::vector<std::uint8_t> bytes(length);
        ApplyKeystream(bytes.data(), position, keys_, length);
        return bytes;
    }

    CryptionBuffer keys_;
};

TEST_F(KeystreamPositionTest, FollowsTheBytewiseRuleAcrossTableEndsAndAbove4GiB) {
    // The 64-bit copies keep l1 * l2 from wrapping: 113381 * 75348 = 8543031588 does not fit in 32
    // bits. At that position both tables start again together.
    const std::int64_t l1 = keys_.key_length1;
    const std::int64_t l2 = keys_.key_length2;
    const std::int64_t starts[] = {0,
                                   1,
                                   l1 - 4,
                                   l2 - 3,
                                   l1 * l2 - 5,
                                   (1LL << 32) - 7,
                                   (1LL << 32) + 5,
                                   5 * (1LL << 32) + 77777,
                                   (1LL << 40) + 12345};
    for (std::int64_t start : starts) {
        const std::vector<std::uint8_t> bytes = Keystream(start, 37);
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            ASSERT_EQ(bytes[k], KeyAt(static_cast<std::uint64_t>(start) + k)) << start << "+" << k;
        }
    }
    // Known answers of the independent implementation, far above 4 GiB included.
    EXPECT_EQ(Keystream(0, 2), (std::vector<std::uint8_t>{0x4a, 0x58}));
    EXPECT_EQ(Keystream(l1 - 1, 2), (std::vector<std::uint8_t>{0x7e, 0x2c}));
    // This is position 2^32 + 5. Cut to 32 bits it would read position 5 and give 0x9c ^ 0x3d =
    // 0xa1 instead.
    EXPECT_EQ(Keystream(4294967301, 1)[0], 0x3f);
    EXPECT_EQ(Keystream(21474914257, 1)[0], 0x71);
}

TEST_F(KeystreamPositionTest, PiecesGiveTheSameBytesAsOneCallAndTwiceRestores) {
    std::mt19937 engine(7);
    std::vector<std::uint8_t> plain(300000);
    for (auto& byte : plain) {
        byte = static_cast<std::uint8_t>(engine());
    }
    // Starting 1000 bytes before the end of table 1 puts the cut at 1000 on position 113381, where
    // that table begins again.
    const std::int64_t base = keys_.key_length1 - 1000;
    std::vector<std::uint8_t> whole = plain;
    ApplyKeystream(whole.data(), base, keys_, whole.size());

    // Pieces that end inside four-byte groups and exactly at the first table's end.
    std::vector<std::uint8_t> pieces = plain;
    const std::size_t cuts[] = {0, 1, 3, 1000, 1002, 77777, 262140, pieces.size()};
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
        // Each piece passes its own absolute position, since the call is given nothing else that
        // tells it where the previous piece ended.
        ApplyKeystream(pieces.data() + cuts[i], base + static_cast<std::int64_t>(cuts[i]), keys_,
                       cuts[i + 1] - cuts[i]);
    }
    EXPECT_EQ(pieces, whole);

    ApplyKeystream(whole.data(), base, keys_, whole.size());
    EXPECT_EQ(whole, plain);

    ApplyKeystream(whole.data(), base, keys_, 0);
    EXPECT_EQ(whole, plain);
}

}  // namespace
}  // namespace qmv
