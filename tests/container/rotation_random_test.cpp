/*
 * Pins the generator to fixed words and then holds its bulk calls to the plain one. Seeding fills
 * two tables and runs warm-up steps; each draw then moves the state on by one step, and the
 * maximum only scales the word that comes out. The bulk calls must give the bytes that single
 * draws would give and also leave the same indices and tables behind, so a caller can go on
 * drawing after either kind.
 */
#include "container/rotation_random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

TEST(RotationRandomTest, SeedFillsTablesBeforeTheWarmUpSteps) {
    RotationRandom random;
    // Calling FillTables directly shows the tables before SeedRandom's extra steps change them.
    // The words checked at indices 0 and 1 form one chain that alternates between the tables, B
    // first: each is the one before times 0xAC564B05 plus 1, modulo 2^32. From 1 this gives
    // 0xAC564B06, then 0xE1AE391F.
    random.FillTables(0);
    EXPECT_EQ(random.TableB()[0], 0x00000001u);
    EXPECT_EQ(random.TableA()[0], 0xAC564B06u);
    EXPECT_EQ(random.TableB()[1], 0xE1AE391Fu);
    EXPECT_EQ(random.TableA()[1], 0x778D329Cu);
    EXPECT_EQ(random.TableB()[16], 0x9A1BDB61u);
    EXPECT_EQ(random.TableA()[16], 0x0A66B3E6u);

    random.SeedRandom(0);
    EXPECT_EQ(random.HeadIndex(), 3);
    EXPECT_EQ(random.LagIndex(), 13);
}

// The three columns are the same five draws seen through three maxima: the whole word, its top 8
// bits and its top 16 bits. For 0x8B910D61 these are 0x8B = 139 and 0x8B91 = 35729.
struct ReferenceSequence {
    std::int32_t seed;
    std::array<std::uint32_t, 5> words;
    std::array<std::uint32_t, 5> bytes;
    std::array<std::uint32_t, 5> halves;
};

TEST(RotationRandomTest, ReproducesTheReferenceSequences) {
    const ReferenceSequence cases[] = {
        {0,
         {0x8B910D61, 0xC8AFE081, 0xA90E502F, 0x60EE47BF, 0x3C73645B},
         {139, 200, 169, 96, 60},
         {35729, 51375, 43278, 24814, 15475}},
        {1,
         {0xB8C1309F, 0x2E59857A, 0x9B9E595F, 0xE9D44743, 0x00177E7D},
         {184, 46, 155, 233, 0},
         {47297, 11865, 39838, 59860, 23}},
        {12345,
         {0x47752D85, 0xB5E6CF88, 0xA995EEC5, 0x575A51EE, 0x95C327C3},
         {71, 181, 169, 87, 149},
         {18293, 46566, 43413, 22362, 38339}},
        {3905616,
         {0x4BBAB86D, 0x00F0A3A0, 0xE430846F, 0xFAC67B69, 0x5B07B88E},
         {75, 0, 228, 250, 91},
         {19386, 240, 58416, 64198, 23303}},
        {-7415668,
         {0xFAFC93F5, 0x59F7DE4B, 0x4C637A93, 0xCBDC5C97, 0x8B726E1E},
         {250, 89, 76, 203, 139},
         {64252, 23031, 19555, 52188, 35698}},
    };
    RotationRandom random;
    for (const ReferenceSequence& c : cases) {
        SCOPED_TRACE(c.seed);
        // The conversion to unsigned is modulo 2^32, so -7415668 becomes 0xFF8ED88C, one of the
        // seeds that the key-length test uses.
        const auto seed = static_cast<std::uint32_t>(c.seed);
        struct Column {
            std::uint32_t maximum;
            const std::array<std::uint32_t, 5>& expected;
        };
        for (const Column& column :
             {Column{0xFFFFFFFF, c.words}, Column{255, c.bytes}, Column{65535, c.halves}}) {
            // Seeding again for every column makes each start at the first word; otherwise the
            // second column would go on from the sixth draw.
            random.SeedRandom(seed);
            for (std::uint32_t expected : column.expected) {
                EXPECT_EQ(random.NextRandom(column.maximum), expected) << column.maximum;
            }
        }
    }
}

// The results agree with word * (maximum + 1) / 2^32 rounded down, so the maximum itself can be
// drawn. The first word of seed 0 is about 0.545 of the full range, which gives 5 for maximum 9
// and 54 for maximum 99.
TEST(RotationRandomTest, SmallMaximaScaleTheOutputWord) {
    RotationRandom random;
    const std::pair<std::uint32_t, std::vector<std::uint32_t>> cases[] = {
        {9, {5, 7, 6, 3, 2}},
        {99, {54, 78, 66, 37, 23}},
        {0, {0, 0, 0, 0, 0}},
    };
    for (const auto& [maximum, expected] : cases) {
        random.SeedRandom(0);
        std::vector<std::uint32_t> drawn;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            drawn.push_back(random.NextRandom(maximum));
        }
        EXPECT_EQ(drawn, expected) << maximum;
    }
    // A draw with maximum 0 still advances the state: the next word is the second of seed 0.
    random.SeedRandom(0);
    random.NextRandom(0);
    EXPECT_EQ(random.NextRandom(0xFFFFFFFF), 0xC8AFE081u);
}

// The second generator has drawn 100 times before seeding, so equal sequences mean that seeding
// replaces the whole state, indices included.
TEST(RotationRandomTest, ReseedingRestartsTheSequenceWhateverWasDrawn) {
    RotationRandom first;
    RotationRandom second;
    for (int i = 0; i < 100; ++i) {
        second.NextRandom(255);
    }
    first.SeedRandom(static_cast<std::uint32_t>(-1));
    second.SeedRandom(0xFFFFFFFF);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(first.NextRandom(0xFFFFFFFF), second.NextRandom(0xFFFFFFFF));
    }
}

TEST(RotationRandomTest, XorDrawsIntoMatchesOneDrawPerByteFromAnyHead) {
    // Counts around the 17-step runs, from heads moved on by earlier draws.
    for (int earlier : {0, 1, 5, 16}) {
        // The counts cover no full run, exactly one or two, and runs with a rest: 40 is 2 * 17 + 6
        // and 1000 is 58 * 17 + 14.
        for (std::size_t count : {0, 1, 16, 17, 18, 34, 40, 1000}) {
            RotationRandom bulk;
            RotationRandom single;
            bulk.SeedRandom(12345);
            single.SeedRandom(12345);
            for (int i = 0; i < earlier; ++i) {
                bulk.NextRandom(65535);
                single.NextRandom(65535);
            }
            std::vector<std::uint8_t> bulk_bytes = testing::RandomBytes(count, 3);
            std::vector<std::uint8_t> single_bytes = bulk_bytes;
            bulk.XorDrawsInto(bulk_bytes.data(), count);
            for (std::uint8_t& byte : single_bytes) {
                // XorDrawsInto takes one draw of maximum 255 for each byte, in buffer order, and
                // XORs it in. Random starting bytes show a call that overwrites the buffer
                // instead.
                byte ^= static_cast<std::uint8_t>(single.NextRandom(255));
            }
            EXPECT_EQ(bulk_bytes, single_bytes) << earlier << " " << count;
            // The state is left as the single draws leave it.
            EXPECT_EQ(bulk.HeadIndex(), single.HeadIndex());
            EXPECT_EQ(bulk.LagIndex(), single.LagIndex());
            EXPECT_EQ(bulk.NextRandom(0xFFFFFFFF), single.NextRandom(0xFFFFFFFF));
        }
    }
}

// All the seeds work on the same buffer from its first byte, so the result is the XOR of their
// sequences. Their order does not affect the bytes, but it decides the final state, which must be
// that of the last seed, 0x1234.
TEST(RotationRandomTest, XorDrawsOfSeedsIntoMatchesOneSeedAfterTheOther) {
    const std::array<std::uint32_t, RotationRandom::kLanes> seeds = {
        0, 1, 0xFFFF, 12345, 0x80000000u, 0xFFFFFFFFu, 77, 0x1234};
    for (std::size_t count : {0, 1, 16, 17, 18, 34, 40, 1000}) {
        // An unseeded generator and one that has drawn before: neither changes the bytes.
        for (bool drawn_before : {false, true}) {
            RotationRandom lanes(99);
            RotationRandom one_by_one(99);
            if (drawn_before) {
                lanes.NextRandom(255);
                one_by_one.NextRandom(255);
            }
            std::vector<std::uint8_t> lane_bytes = testing::RandomBytes(count, 5);
            std::vector<std::uint8_t> single_bytes = lane_bytes;
            lanes.XorDrawsOfSeedsInto(seeds, lane_bytes.data(), count);
            // Seeding takes place even when count is 0, so the generator must end up freshly
            // seeded with the last seed although no byte changes.
            for (std::uint32_t seed : seeds) {
                one_by_one.SeedRandom(seed);
                one_by_one.XorDrawsInto(single_bytes.data(), count);
            }
            EXPECT_EQ(lane_bytes, single_bytes) << count;
            // The generator is left as the last seed's draws leave it.
            EXPECT_EQ(lanes.HeadIndex(), one_by_one.HeadIndex()) << count;
            EXPECT_EQ(lanes.LagIndex(), one_by_one.LagIndex()) << count;
            EXPECT_EQ(lanes.TableA(), one_by_one.TableA()) << count;
            EXPECT_EQ(lanes.TableB(), one_by_one.TableB()) << count;
        }
    }
}

}  // namespace
}  // namespace qmv
