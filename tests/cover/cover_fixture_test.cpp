// The picture variants of the committed fixture files, which every build's readers load alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cover/cover_image.h"
#include "tests/cover/picture_files.h"

namespace qmv {
namespace {

using test::Bytes;
using test::Load;
using test::Opaque;
using test::PatternPicture;
using test::PixelsOf;
using test::Rgba;
using test::TestPicture;

// ---- Picture variants from the fixture files ----------------------------------------------

// What a variant must load as: the pattern its script draws, as it is seen, at a depth.
struct VariantCase {
    const char* file;
    // The size is that of the upright picture, after any orientation stored in the file has been
    // applied.
    int width;
    int height;
    int depth;
    bool five_bits = false;  // colours cut to 5 bits each
};

// GoogleTest finds this overload through the argument's namespace, so it has to stay beside
// VariantCase. Without it, failures would show the parameter as raw bytes.
void PrintTo(const VariantCase& c, std::ostream* out) {
    *out << c.file;
}

class PictureVariantTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(PictureVariantTest, LoadsAsThePictureIsSeen) {
    const VariantCase& c = GetParam();
    const std::optional<CoverImage> loaded = Load(test::ReadFixture(c.file));
    ASSERT_TRUE(loaded.has_value());
    // The pixel comparison below works on RGBA values, so the depth needs a check of its own.
    EXPECT_EQ(loaded->depth, c.depth);
    TestPicture expected = Opaque(PatternPicture(c.width, c.height));
    if (c.five_bits) {
        for (Rgba& p : expected.pixels) {
            // Clearing the low three bits gives the colours a 5-bit file can hold: 0x9D becomes
            // 0x98, and 255 becomes 248. The loader must therefore not stretch the top value back
            // to 255. Alpha stays 255.
            p = {static_cast<std::uint8_t>(p.r & 0xF8), static_cast<std::uint8_t>(p.g & 0xF8),
                 static_cast<std::uint8_t>(p.b & 0xF8), 255};
        }
    }
    EXPECT_EQ(PixelsOf(*loaded), expected);
}

// The eight orientation files share one expectation, the same upright 12 by 8 picture, so a reader
// that ignored the orientation could not pass them all.
INSTANTIATE_TEST_SUITE_P(Fixtures, PictureVariantTest,
                         ::testing::Values(VariantCase{"tiff_strips_le.tif", 64, 40, 32},
                                           VariantCase{"tiff_strips_be.tif", 64, 40, 32},
                                           VariantCase{"tiff_tiles_le.tif", 64, 40, 32},
                                           VariantCase{"tiff_tiles_be.tif", 64, 40, 32},
                                           VariantCase{"tiff_orientation_1.tif", 12, 8, 32},
                                           VariantCase{"tiff_orientation_2.tif", 12, 8, 32},
                                           VariantCase{"tiff_orientation_3.tif", 12, 8, 32},
                                           VariantCase{"tiff_orientation_4.tif", 12, 8, 32},
                                           VariantCase{"tiff_orientation_5.tif", 12, 8, 32},
                                           VariantCase{"tiff_orientation_6.tif", 12, 8, 32},
                                           VariantCase{"tiff_orientation_7.tif", 12, 8, 32},
                                           VariantCase{"tiff_orientation_8.tif", 12, 8, 32},
                                           VariantCase{"os2_8bit.bmp", 12, 8, 24},
                                           VariantCase{"os2_24bit.bmp", 12, 8, 24},
                                           VariantCase{"masks_header56.bmp", 12, 8, 32},
                                           VariantCase{"right_to_left.tga", 12, 8, 24},
                                           VariantCase{"right_to_left_top_down.tga", 12, 8, 24},
                                           VariantCase{"fifteen_bits.tga", 12, 8, 24, true}),
                         [](const ::testing::TestParamInfo<VariantCase>& param_info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so os2_8bit.bmp becomes os2_8bit_bmp. The names must also be
                             // unique, or the suite cannot be registered.
                             std::string name = param_info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(JpegReaderTest, TurnsThePictureAsItsExifOrientationSays) {
    // The same scan data in every file; only the orientation in the EXIF data differs.
    const std::optional<CoverImage> stored = Load(test::ReadFixture("exif_none.jpg"));
    ASSERT_TRUE(stored.has_value());
    // JPEG is lossy, so the reference is the decoded file without orientation data and not the
    // drawn pattern.
    const TestPicture stored_pixels = PixelsOf(*stored);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const std::optional<CoverImage> loaded =
            Load(test::ReadFixture("exif_orientation_" + std::to_string(orientation) + ".jpg"));
        ASSERT_TRUE(loaded.has_value());
        // SeenAs computes the expected picture from the stored pixels. Orientation 1 leaves them
        // as they are, while 5 to 8 also exchange width and height, so a reader must turn the
        // dimensions along with the pixels.
        EXPECT_EQ(PixelsOf(*loaded), test::SeenAs(stored_pixels, orientation));
    }
}

}  // namespace
}  // namespace qmv
