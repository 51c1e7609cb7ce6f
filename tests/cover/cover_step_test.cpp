#include "cover/cover_step.h"

#include <gtest/gtest.h>

#include "cover/cover_scaling.h"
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

constexpr Rgba kRed{255, 0, 0, 255};

// The covers of every format and variant are one table, run end to end in cover_tool_test.cpp.

// The stored thumbnail is the picture scaled to 512 by 512 and packed, whether the picture comes
// row by row into the scaling (its block rows then packed as the scaled rows are made) or whole:
// copied at its own size, averaged, resampled either way round, and cut short (the rows not
// decoded count as black).
TEST(SetHeaderCoverTest, StoresThePictureScaledTo512AndPacked) {
    const test::TestPicture own_size = test::PatternPicture(512, 512);
    const test::TestPicture wide = test::PatternPicture(900, 600);
    const test::TestPicture tall = test::PatternPicture(600, 900);
    Bytes cut_jpeg = test::EncodeJpeg(wide);
    cut_jpeg.resize(cut_jpeg.size() / 2);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"PNG of its own size, 24 bits", test::EncodePng(own_size, false)},
        {"PNG of its own size, 32 bits", test::EncodePng(own_size, true)},
        {"wide PNG, averaged", test::EncodePng(wide, false)},
        {"wide PNG with alpha, rows resampled first", test::EncodePng(wide, true)},
        {"tall PNG with alpha, columns resampled first", test::EncodePng(tall, true)},
        {"JPEG", test::EncodeJpeg(tall)},
        {"JPEG cut short", cut_jpeg},
        {"bitmap, loaded whole",
         test::EncodeBitmap({40, 600, 900, 24, 0, {}, {}}, test::BitmapRows(tall, 24))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = AllocateDRMHeader();
        ASSERT_EQ(SetHeaderCover(stored.get(), test::WriteTempFile("cover", c.file)),
                  CoverOutcome::kStored);
        const std::optional<CoverImage> loaded =
            LoadCoverImageFromMemory({c.file.data(), c.file.size()});
        ASSERT_TRUE(loaded);
        auto direct = AllocateDRMHeader();
        EncodeCoverThumbnail(direct.get(), *ScaledCoverImage(*loaded, 512, 512));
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

// Of several pictures in memory, the first that loads is the cover; with none that loads, the
// header is left as it was. The pictures are of the cover's own size, so that the expected
// covers are packed from them as they are.
TEST(SetHeaderCoverFromMemoryTest, TakesTheFirstPictureThatLoads) {
    const Bytes red = test::EncodePng(FlatPicture(512, 512, kRed), false);
    const Bytes pattern = test::EncodePng(test::PatternPicture(512, 512), false);
    const std::string text = "not a picture";
    const Bytes damaged(text.begin(), text.end());
    auto red_cover = AllocateDRMHeader();
    EncodeCoverThumbnail(red_cover.get(), *LoadCoverImageFromMemory({red.data(), red.size()}));
    auto pattern_cover = AllocateDRMHeader();
    EncodeCoverThumbnail(pattern_cover.get(),
                         *LoadCoverImageFromMemory({pattern.data(), pattern.size()}));

    const struct {
        const char* name;
        std::vector<Bytes> pictures;
        const DRMHeader* expected;  // none: the header stays as it was
    } cases[] = {
        {"damaged first", {damaged, pattern, red}, pattern_cover.get()},
        {"empty first", {Bytes(), red}, red_cover.get()},
        {"first loads", {red, damaged, pattern}, red_cover.get()},
        {"none loads", {damaged, Bytes()}, nullptr},
        {"no pictures", {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto header = c.expected != nullptr ? AllocateDRMHeader() : PatternedHeader();
        const DRMHeader before = *header;
        EXPECT_EQ(SetHeaderCoverFromMemory(header.get(), c.pictures),
                  c.expected != nullptr ? CoverOutcome::kStored : CoverOutcome::kNotLoaded);
        EXPECT_TRUE(header->bytes == (c.expected != nullptr ? c.expected->bytes : before.bytes));
    }
}

}  // namespace
}  // namespace qmv
