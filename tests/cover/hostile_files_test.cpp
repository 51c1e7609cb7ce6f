// Hostile picture files, whatever decodes them: each declares far more memory than it holds and
// must be refused before its decoder allocates.
#include <gtest/gtest.h>

#include "cover/cover_image.h"
#include "tests/cover/picture_files.h"

namespace qmv {
namespace {

// Files of a few hundred bytes that declare pictures, tiles, strips or coefficient buffers of
// gigabytes: each is refused before its decoder allocates (the memory a run with each takes is
// checked end to end by the fault tests).
TEST(MalformedCoverTest, HostileFilesAreRefusedBeforeTheyTakeMemory) {
    for (const char* file : {
             "hostile_many_tiles.j2k",         // 65,535 tiles of 64 components
             "hostile_many_tiles_rgb.j2k",     // 65,535 tiles of 3 components
             "hostile_no_tile_data.j2k",       // 11,585 by 11,585 RGBA without coded data
             "hostile_one_huge_strip.tif",     // 16,384 by 16,384 RGBA in one strip
             "hostile_progressive_16384.jpg",  // coefficients for 16,384 by 16,384
             "hostile_multiscan_16384.jpg",    // the same, baseline with a scan per component
         }) {
        SCOPED_TRACE(file);
        const test::Bytes bytes = test::ReadFixture(file);
        ASSERT_LT(bytes.size(), 1000U);
        EXPECT_FALSE(test::Load(bytes));
    }
}

}  // namespace
}  // namespace qmv
