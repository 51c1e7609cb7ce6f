// The PNG that qmvinfo writes a stored cover into, read back by the cover's own PNG reader.
#include "cover/png_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cover/image_format_reader.h"
#include "cover/picture_bytes.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

// PNG is lossless, so the bytes must come back exactly, in the same row and sample order. The
// ASSERT checks stop the test before later lines use a missing picture or read rows of another
// size.
TEST(PngWriterTest, WritesThePixelsThePngReaderReadsBack) {
    testing::ScratchDir dir;
    constexpr int kWidth = 5;
    constexpr int kHeight = 3;
    std::vector<std::uint8_t> rgb(kWidth * kHeight * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // 37 is odd, so the 45 bytes stay distinct modulo 256, and a swapped sample or shifted row
        // shows up.
        rgb[i] = static_cast<std::uint8_t>(i * 37 + 11);  // no two neighbours alike
    }
    ASSERT_TRUE(WritePngFile(dir / "cover.png", kWidth, kHeight, rgb));

    const std::vector<std::uint8_t> file = testing::ReadWholeFile(dir / "cover.png");
    const PictureBytes bytes{FileBytes(file)};
    const ReadResult read = ReadAs(MakePngReader, bytes);
    ASSERT_TRUE(read.recognised);
    ASSERT_TRUE(read.picture.has_value());
    const CoverImage& picture = *read.picture;
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    ASSERT_EQ(picture.depth, 24);
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* row = picture.Row(y);
        // Compares just the 15 sample bytes of each row; row 1 is held against rgb[15] to rgb[29].
        EXPECT_EQ(std::vector<std::uint8_t>(row, row + kWidth * 3),
                  std::vector<std::uint8_t>(rgb.begin() + y * kWidth * 3,
                                            rgb.begin() + (y + 1) * kWidth * 3))
            << "row " << y;
    }
}

TEST(PngWriterTest, RefusesPixelsThatDoNotMatchTheSizeAndAPathItCannotWrite) {
    testing::ScratchDir dir;
    // 2 by 2 pixels need 12 bytes, so 11 is one short.
    EXPECT_FALSE(WritePngFile(dir / "short.png", 2, 2, std::vector<std::uint8_t>(11)));
    // Three bytes do fit 1 by 1, which leaves the folder that nothing here creates as the reason
    // to fail.
    EXPECT_FALSE(WritePngFile(dir / "no folder/x.png", 1, 1, std::vector<std::uint8_t>(3)));
}

}  // namespace
}  // namespace qmv
