#include "cover/cover_step.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include "common/byte_order.h"
#include "cover/cover_thumbnail.h"
#include "tests/cover/picture_files.h"

namespace qmv {
namespace {

using test::Bytes;
using test::FlatPicture;
using test::Rgba;

ZeroedPtr<DRMHeader> PatternedHeader() {
    auto header = AllocateDRMHeader();
    for (std::size_t i = 0; i < kHeaderSize; ++i) {
        header->bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    return header;
}

void ExpectEveryWord(const DRMHeader& header, std::uint32_t word) {
    EXPECT_EQ(LoadLE32(&header.bytes[kCoverPresentOffset]), 1U);
    EXPECT_EQ(LoadLE32(&header.bytes[kCoverTagOffset]), kCoverTag);
    for (std::size_t i = 0; i < kCoverWords; ++i) {
        ASSERT_EQ(LoadLE32(&header.bytes[kCoverPixelsOffset + 4 * i]), word) << "word " << i;
    }
}

struct CoverFile {
    const char* name;
    Bytes bytes;
    std::uint32_t word;
};

constexpr Rgba kRed{255, 0, 0, 255};
constexpr std::uint32_t kRedWord = 0x57D34A53;

TEST(SetHeaderCoverTest, StoresAFlatPictureOfEveryFormat) {
    // 40 by 30 pictures, so that each goes through its scaling method.
    const test::TestPicture red = FlatPicture(40, 30, kRed);
    const Bytes bitmap_palette =
        test::EncodeBitmap({40, 40, 30, 8, 0, {}, {{0, 0, 0, 255}, kRed}}, Bytes(40 * 30, 1));
    const std::vector<CoverFile> files = {
        {"red.png", test::EncodePng(red, false), kRedWord},
        {"red_alpha.png", test::EncodePng(FlatPicture(40, 30, {255, 0, 0, 0}), true), kRedWord},
        {"black.jpg", test::EncodeJpeg(FlatPicture(40, 30, {0, 0, 0, 255})), 0x84000000},
        {"white.jpg", test::EncodeJpeg(FlatPicture(40, 30, {255, 255, 255, 255})), 0x843FFFFF},
        {"red.j2k", test::EncodeJpeg2000(red, 3, 8, false), kRedWord},
        {"red.tif", test::EncodeTiff(red, false, ORIENTATION_TOPLEFT, COMPRESSION_LZW), kRedWord},
        {"red.tga", test::EncodeTga(red, 32, true, false), kRedWord},
        {"red.bmp", test::EncodeBitmap({40, 40, 30, 24, 0, {}, {}}, test::BitmapRows(red, 24)),
         kRedWord},
        {"red8.bmp", bitmap_palette, kRedWord},
        {"red.ico", test::EncodeIcon({{40, 30, test::EncodePng(red, true)}}), kRedWord},
    };
    for (const CoverFile& file : files) {
        SCOPED_TRACE(file.name);
        auto header = PatternedHeader();
        EXPECT_EQ(SetHeaderCover(header.get(), test::WriteTempFile(file.name, file.bytes)),
                  CoverOutcome::kStored);
        ExpectEveryWord(*header, file.word);
    }
}

TEST(SetHeaderCoverTest, StoresACoverOfTheRightSizeFromItsOwnPixels) {
    const test::TestPicture picture = test::PatternPicture(512, 512);
    for (bool with_alpha : {false, true}) {
        SCOPED_TRACE(with_alpha ? "32 bits" : "24 bits");
        const Bytes png = test::EncodePng(picture, with_alpha);
        auto stored = AllocateDRMHeader();
        ASSERT_EQ(SetHeaderCover(stored.get(), test::WriteTempFile("own.png", png)),
                  CoverOutcome::kStored);
        auto direct = AllocateDRMHeader();
        EncodeCoverThumbnail(direct.get(), *LoadCoverImageFromMemory({png.data(), png.size()}));
        EXPECT_TRUE(stored->bytes == direct->bytes);
    }
}

TEST(SetHeaderCoverTest, LeavesTheHeaderAloneWithoutAPicture) {
    const Bytes jp2 = test::EncodeJpeg2000(FlatPicture(8, 8, kRed), 3, 8, true);
    const std::string text = "not a picture";
    const std::vector<std::pair<std::string, CoverOutcome>> paths = {
        {::testing::TempDir() + "missing cover.png", CoverOutcome::kNotLoaded},
        {"   ", CoverOutcome::kNotLoaded},  // spaces are a path like any other
        {::testing::TempDir(), CoverOutcome::kNotLoaded},
        {test::WriteTempFile("text.png", Bytes(text.begin(), text.end())),
         CoverOutcome::kNotLoaded},
        {test::WriteTempFile("boxes.jp2", jp2), CoverOutcome::kNotLoaded},
        {"", CoverOutcome::kNotStored},
    };
    for (const auto& [path, outcome] : paths) {
        SCOPED_TRACE(path);
        auto header = PatternedHeader();
        const DRMHeader before = *header;
        EXPECT_EQ(SetHeaderCover(header.get(), path), outcome);
        EXPECT_TRUE(header->bytes == before.bytes);
    }
}

}  // namespace
}  // namespace qmv
