// The vector widths of the key-table and keystream loops: the width in use, and, where it is
// chosen at run time, the same key tables and keystream from every width the processor has.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "common/widest_vectors.h"
#include "container/crc32.h"
#include "container/keystream.h"
#include "container/rotation_random.h"

namespace qmv {
namespace {

class VectorWidthTest : public ::testing::Test {
protected:
    void TearDown() override { ClearForcedVectorWidth(); }
};

TEST_F(VectorWidthTest, InUseIsTheForcedOrTheProcessorsWidestNoWiderThanTheLimit) {
    const VectorWidth widest = ProcessorVectorWidth();
    EXPECT_EQ(VectorWidthInUse(VectorWidth::k512), widest);
    EXPECT_EQ(VectorWidthInUse(VectorWidth::kBase), VectorWidth::kBase);
    const struct {
        VectorWidth forced;
        VectorWidth limit;
        VectorWidth in_use;
    } cases[] = {
        {VectorWidth::kBase, VectorWidth::k512, VectorWidth::kBase},
        {VectorWidth::k256, VectorWidth::k512, VectorWidth::k256},
        {VectorWidth::k512, VectorWidth::k256, VectorWidth::k256},
        {VectorWidth::k512, VectorWidth::k512, VectorWidth::k512},
    };
    for (const auto& c : cases) {
        ForceVectorWidth(c.forced);
        EXPECT_EQ(VectorWidthInUse(c.limit), c.in_use)
            << static_cast<int>(c.forced) << " " << static_cast<int>(c.limit);
    }
}

TEST_F(VectorWidthTest, EveryWidthTheProcessorHasGivesTheSameTablesAndKeystream) {
#if !defined(QMV_VECTORS_AT_RUN_TIME)
    GTEST_SKIP() << "this build chooses the width once, while the program is linked";
#else
    const auto widest = static_cast<int>(ProcessorVectorWidth());
    for (int width = static_cast<int>(VectorWidth::kBase); width <= widest; ++width) {
        SCOPED_TRACE(width);
        ForceVectorWidth(static_cast<VectorWidth>(width));
        RotationRandom random;
        const std::optional<CryptionBuffer> keys = BuildCryptionBuffer("m4ngos", random);
        ASSERT_TRUE(keys);
        // The known answer of the password's whole table area.
        EXPECT_EQ(Crc32(keys->KeyTable1(), std::size_t{keys->key_length1} + keys->key_length2),
                  0x4dfba854u);
        // A stretch across the first table's end, by the bytewise rule.
        const std::int64_t start = keys->key_length1 - 1001;
        std::vector<std::uint8_t> bytes(100003);
        ApplyKeystream(bytes.data(), start, *keys, bytes.size());
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            const std::uint64_t p = static_cast<std::uint64_t>(start) + k;
            ASSERT_EQ(bytes[k], keys->KeyTable1()[p % keys->key_length1] ^
                                    keys->KeyTable2()[p % keys->key_length2])
                << k;
        }
    }
#endif
}

}  // namespace
}  // namespace qmv
