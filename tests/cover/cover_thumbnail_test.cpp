#include "cover/cover_thumbnail.h"

#include <gtest/gtest.h>

#include <array>

#include "common/byte_order.h"
#include "cover/cover_thumbnail_decoder.h"
#include "tests/cover/picture_files.h"

namespace qmv {
namespace {

using test::FlatPicture;
using test::Rgba;

constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kRed = 0x0000FF;

struct BlockCase {
    const char* name;
    std::uint32_t top_left, top_right, bottom_left, bottom_right;
    std::uint32_t word;
};

void PrintTo(const BlockCase& c, std::ostream* out) {
    *out << c.name;
}

class PackCoverBlockTest : public ::testing::TestWithParam<BlockCase> {};

TEST_P(PackCoverBlockTest, GivesTheKnownWord) {
    const BlockCase& c = GetParam();
    EXPECT_EQ(PackCoverBlock(c.top_left, c.top_right, c.bottom_left, c.bottom_right), c.word);
}

INSTANTIATE_TEST_SUITE_P(
    KnownWords, PackCoverBlockTest,
    ::testing::Values(
        // Luma 0.5 rounds to 0; chroma sums end at 512, fields 16 and 16.
        BlockCase{"Black", kBlack, kBlack, kBlack, kBlack, 0x84000000},
        // Luma 255.5 rounds to 256 and is clamped to 255.
        BlockCase{"White", kWhite, kWhite, kWhite, kWhite, 0x843FFFFF},
        // The Cr sum reaches 1,024; a quarter of it is clamped to 255.
        BlockCase{"Red", kRed, kRed, kRed, kRed, 0x57D34A53},
        // Cb 127.34 and 128.5 alternate: the running sum 127, 256, 383, 512 gives field 16,
        // rounding each value first (510) would give 15.
        BlockCase{"RunningChromaSum", 0x000200, 0x010000, 0x000200, 0x010000, 0x83C00000},
        // Each luma field from its own corner: only top right and bottom right are white.
        BlockCase{"LumaCorners", kBlack, kWhite, kBlack, kWhite,
                  (63U << 16 | 31U << 6) + (16U << 22) + (16U << 27)}),
    [](const ::testing::TestParamInfo<BlockCase>& param_info) { return param_info.param.name; });

CoverImage PictureOf(const test::TestPicture& source) {
    CoverImage picture = *AllocateCoverImage(source.width, source.height, 24);
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < source.width; ++x) {
            const Rgba& p = source.at(x, y);
            std::uint8_t* out = picture.Row(y) + 3 * x;
            out[0] = p.r;
            out[1] = p.g;
            out[2] = p.b;
        }
    }
    return picture;
}

void PaintBlock(test::TestPicture* picture, int bx, int by, std::uint32_t tl, std::uint32_t tr,
                std::uint32_t bl, std::uint32_t br) {
    auto rgba = [](std::uint32_t c) {
        return Rgba{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                    static_cast<std::uint8_t>(c >> 16), 255};
    };
    picture->at(2 * bx, 2 * by) = rgba(tl);
    picture->at(2 * bx + 1, 2 * by) = rgba(tr);
    picture->at(2 * bx, 2 * by + 1) = rgba(bl);
    picture->at(2 * bx + 1, 2 * by + 1) = rgba(br);
}

TEST(EncodeCoverThumbnailTest, PlacesEachBlockDownTheColumns) {
    test::TestPicture source = FlatPicture(512, 512, {0, 0, 0, 255});
    PaintBlock(&source, 1, 0, kWhite, kWhite, kWhite, kWhite);
    PaintBlock(&source, 0, 1, kRed, kRed, kRed, kRed);
    PaintBlock(&source, 255, 255, 0x000200, 0x010000, 0x000200, 0x010000);
    auto header = AllocateDRMHeader();
    EncodeCoverThumbnail(header.get(), PictureOf(source));

    EXPECT_EQ(CoverThumbnail::ByteOffset(0, 0), 20828U);
    EXPECT_EQ(CoverThumbnail::ByteOffset(0, 1), 20832U);
    EXPECT_EQ(CoverThumbnail::ByteOffset(1, 0), 21852U);
    EXPECT_EQ(CoverThumbnail::ByteOffset(255, 255), 4U * 70742);
    for (int bx = 0; bx < 256; ++bx) {
        for (int by = 0; by < 256; ++by) {
            std::uint32_t expected = 0x84000000;
            if (bx == 1 && by == 0) {
                expected = 0x843FFFFF;
            } else if (bx == 0 && by == 1) {
                expected = 0x57D34A53;
            } else if (bx == 255 && by == 255) {
                expected = 0x83C00000;
            }
            const std::size_t offset = 20828 + 4 * (256 * static_cast<std::size_t>(bx) + by);
            ASSERT_EQ(LoadLE32(&header->bytes[offset]), expected) << "block " << bx << ", " << by;
        }
    }
}

TEST(EncodeCoverThumbnailTest, MarksTheCoverAndTouchesNothingElse) {
    auto header = AllocateDRMHeader();
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        header->bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    const DRMHeader before = *header;
    EncodeCoverThumbnail(header.get(), PictureOf(FlatPicture(512, 512, {255, 255, 255, 255})));

    EXPECT_EQ(LoadLE32(&header->bytes[20820]), 1U);
    EXPECT_EQ(std::string(header->bytes.begin() + 20824, header->bytes.begin() + 20828), "RBCY");
    EXPECT_EQ(LoadLE32(&header->bytes[20828]), 0x843FFFFFU);
    EXPECT_EQ(LoadLE32(&header->bytes[282968]), 0x843FFFFFU);
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        if (i < 20820 || i >= 282972) {
            ASSERT_EQ(header->bytes[i], before.bytes[i]) << "byte " << i;
        }
    }
}

// The way back reads each field from its own bits: a word whose six fields all differ (luma 32,
// 10, 20 and 50, Cr 20, Cb 12) gives four different pixels, each at the middle of the range its
// bits cover, put back into colours by the JFIF rule.
TEST(DecodeCoverThumbnailTest, ReadsEachFieldOfTheWord) {
    auto header = AllocateDRMHeader();
    StoreLE32(&header->bytes[CoverThumbnail::ByteOffset(1, 0)], 0x6532A2A0);
    const std::vector<std::uint8_t> rgb = DecodeCoverThumbnail(*header);
    ASSERT_EQ(rgb.size(), 512U * 512 * 3);
    auto pixel = [&](int x, int y) {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * 512 + x) * 3];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    using Rgb = std::array<int, 3>;
    EXPECT_EQ(pixel(2, 0), (Rgb{180, 113, 80}));
    EXPECT_EQ(pixel(3, 0), (Rgb{134, 67, 34}));
    EXPECT_EQ(pixel(2, 1), (Rgb{214, 147, 114}));
    EXPECT_EQ(pixel(3, 1), (Rgb{252, 185, 152}));
    // A word of zeros beside it: luma 1.5, Cb and Cr at the bottom of their range.
    EXPECT_EQ(pixel(0, 0), (Rgb{0, 133, 0}));
}

}  // namespace
}  // namespace qmv
