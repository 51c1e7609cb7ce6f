// Covers end to end: qmvcrypt stores a cover given in each format and variant (one table), warns
// about one it cannot load, never waits on a FIFO, and qmvinfo gives the stored cover back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "container/drm_header.h"
#include "cover/cover_image.h"
#include "cover/cover_step.h"
#include "cover/cover_thumbnail.h"
#include "tests/cover/picture_files.h"
#include "tests/support/run_tool.h"
#include "tests/support/scratch_dir.h"

namespace qmv {
namespace {

using test::Bytes;
using test::FlatPicture;

constexpr test::Rgba kRed{255, 0, 0, 255};
constexpr std::uint32_t kRedWord = 0x57D34A53;

class CoverToolTest : public ::testing::Test {
protected:
    void SetUp() override { testing::WriteWholeFile(dir_ / "clip.avi", testing::RandomBytes(100)); }

    testing::ToolResult Encrypt(const std::string& cover) {
        return testing::RunTool(QMVCRYPT_PATH,
                                {"clip.avi", "/PASSWORD", "pw", "/LENGTH", "1", "/COVER", cover},
                                dir_.path().string());
    }

    testing::ScratchDir dir_;
};

// One cover file in the run's folder and the thumbnail it must give: every word the same, or the
// words of a reference picture that shows what the file shows (at the same depth, so that both
// take the same scaling method).
struct CoverCase {
    std::string name;
    Bytes bytes;
    std::uint32_t word = 0;
    Bytes reference;  // used when not empty
};

// The pattern the fixture script draws, as an RGB or an opaque RGBA PNG.
Bytes PatternPng(int width, int height, bool with_alpha, bool five_bits = false) {
    test::TestPicture picture = test::PatternPicture(width, height);
    for (test::Rgba& p : picture.pixels) {
        p.a = 255;
        if (five_bits) {
            p = {static_cast<std::uint8_t>(p.r & 0xF8), static_cast<std::uint8_t>(p.g & 0xF8),
                 static_cast<std::uint8_t>(p.b & 0xF8), 255};
        }
    }
    return test::EncodePng(picture, with_alpha);
}

std::vector<CoverCase> CoverCases() {
    // 40 by 30 pictures, so that each goes through its scaling method.
    const test::TestPicture red = FlatPicture(40, 30, kRed);
    std::vector<CoverCase> cases = {
        {"red.png", test::EncodePng(red, false), kRedWord, {}},
        {"red_alpha.png", test::EncodePng(FlatPicture(40, 30, {255, 0, 0, 0}), true), kRedWord, {}},
        {"black.jpg", test::EncodeJpeg(FlatPicture(40, 30, {0, 0, 0, 255})), 0x84000000, {}},
        {"white.jpg", test::EncodeJpeg(FlatPicture(40, 30, {255, 255, 255, 255})), 0x843FFFFF, {}},
        {"red.j2k", test::EncodeJpeg2000(red, 3, 8, false), kRedWord, {}},
        {"red.tif",
         test::EncodeTiff(red, false, ORIENTATION_TOPLEFT, COMPRESSION_NONE),
         kRedWord,
         {}},
        {"red_lzw.tif",
         test::EncodeTiff(red, false, ORIENTATION_TOPLEFT, COMPRESSION_LZW),
         kRedWord,
         {}},
        {"red.tga", test::EncodeTga(red, 24, false, false), kRedWord, {}},
        {"red_rle32.tga", test::EncodeTga(red, 32, true, false), kRedWord, {}},
        {"red.bmp",
         test::EncodeBitmap({40, 40, 30, 24, 0, {}, {}}, test::BitmapRows(red, 24)),
         kRedWord,
         {}},
        {"red8.bmp",
         test::EncodeBitmap({40, 40, 30, 8, 0, {}, {{0, 0, 0, 255}, kRed}}, Bytes(40 * 30, 1)),
         kRedWord,
         {}},
        {"red.ico", test::EncodeIcon({{40, 30, test::EncodePng(red, true)}}), kRedWord, {}},
    };
    const Bytes wide_rgba = PatternPng(64, 40, true);
    for (const char* file :
         {"tiff_strips_le.tif", "tiff_strips_be.tif", "tiff_tiles_le.tif", "tiff_tiles_be.tif"}) {
        cases.push_back({file, test::ReadFixture(file), 0, wide_rgba});
    }
    const Bytes small_rgb = PatternPng(12, 8, false);
    const Bytes small_rgba = PatternPng(12, 8, true);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string file = "tiff_orientation_" + std::to_string(orientation) + ".tif";
        cases.push_back({file, test::ReadFixture(file), 0, small_rgba});
    }
    cases.push_back({"os2_8bit.bmp", test::ReadFixture("os2_8bit.bmp"), 0, small_rgb});
    cases.push_back({"os2_24bit.bmp", test::ReadFixture("os2_24bit.bmp"), 0, small_rgb});
    cases.push_back({"masks_header56.bmp", test::ReadFixture("masks_header56.bmp"), 0, small_rgba});
    cases.push_back({"right_to_left.tga", test::ReadFixture("right_to_left.tga"), 0, small_rgb});
    cases.push_back({"fifteen_bits.tga", test::ReadFixture("fifteen_bits.tga"), 0,
                     PatternPng(12, 8, false, true)});
    // JPEG: the reference is the file's own decoded raster, turned by the test.
    const Bytes plain = test::ReadFixture("exif_none.jpg");
    const test::TestPicture stored =
        test::PixelsOf(*LoadCoverImageFromMemory({plain.data(), plain.size()}));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string file = "exif_orientation_" + std::to_string(orientation) + ".jpg";
        cases.push_back({file, test::ReadFixture(file), 0,
                         test::EncodePng(test::SeenAs(stored, orientation), false)});
    }
    return cases;
}

// The words qmvcrypt must store for a reference picture: those of the cover step on it.
std::vector<std::uint32_t> ReferenceWords(const Bytes& reference) {
    auto header = AllocateDRMHeader();
    EXPECT_EQ(SetHeaderCover(header.get(), test::WriteTempFile("reference.png", reference)),
              CoverOutcome::kStored);
    std::vector<std::uint32_t> words(kCoverWords);
    for (std::size_t i = 0; i < kCoverWords; ++i) {
        words[i] = LoadLE32(&header->bytes[kCoverPixelsOffset + 4 * i]);
    }
    return words;
}

TEST_F(CoverToolTest, StoresTheCoverOfEachFormatAndVariant) {
    for (const CoverCase& cover : CoverCases()) {
        SCOPED_TRACE(cover.name);
        testing::WriteWholeFile(dir_ / cover.name, cover.bytes);
        const testing::ToolResult result = Encrypt(cover.name);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out.find("WARN"), std::string::npos);
        EXPECT_EQ(result.err, "");  // no picture library has anything to say about these
        const std::vector<std::uint8_t> container = testing::ReadWholeFile(dir_ / "clip.qmv");
        ASSERT_EQ(container.size(), kHeaderSize + 100);
        EXPECT_EQ(LoadLE32(&container[kCoverPresentOffset]), 1u);
        EXPECT_EQ(std::string(container.begin() + kCoverTagOffset,
                              container.begin() + kCoverTagOffset + 4),
                  "RBCY");
        const std::vector<std::uint32_t> expected = cover.reference.empty()
                                                        ? std::vector(kCoverWords, cover.word)
                                                        : ReferenceWords(cover.reference);
        for (std::size_t word = 0; word < kCoverWords; ++word) {
            ASSERT_EQ(LoadLE32(&container[kCoverPixelsOffset + 4 * word]), expected[word]) << word;
        }
    }
}

TEST_F(CoverToolTest, ACoverThatCannotBeLoadedOnlyCostsTheCover) {
    testing::WriteWholeFile(dir_ / "notes.png", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
    // A FIFO that nothing writes to: reading it would wait for ever.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
    // Files of a few hundred bytes that declare gigabytes of tiles, strips or coefficients.
    const std::vector<std::string> hostile = {
        "hostile_many_tiles.j2k",        "hostile_many_tiles_rgb.j2k",
        "hostile_no_tile_data.j2k",      "hostile_one_huge_strip.tif",
        "hostile_progressive_16384.jpg", "hostile_multiscan_16384.jpg"};
    for (const std::string& file : hostile) {
        testing::WriteWholeFile(dir_ / file, test::ReadFixture(file));
    }
    std::vector<std::string> covers = {"notes.png", "missing.jpg", " ", "pipe.png"};
    covers.insert(covers.end(), hostile.begin(), hostile.end());
    for (const std::string& cover : covers) {
        SCOPED_TRACE(cover);
        const testing::ToolResult result = Encrypt(cover);
        EXPECT_EQ(result.exit_code, 0);
        const std::string warning = "\r\nWARN: Cannot load cover file \"" + cover + "\"\r\n";
        EXPECT_EQ(result.out.substr(0, warning.size()), warning);
        const std::vector<std::uint8_t> container = testing::ReadWholeFile(dir_ / "clip.qmv");
        ASSERT_EQ(container.size(), kHeaderSize + 100);
        EXPECT_TRUE(std::all_of(container.begin() + kCoverPresentOffset,
                                container.begin() + kSealOffset,
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(CoverToolTest, LibtiffStillReportsTheFaultsOfARealTiffFile) {
    // A TIFF whose strip byte count runs past the end of the file: libtiff warns about it on
    // standard error (and works out the count from the picture's size).
    Bytes tiff = test::ReadFixture("tiff_strips_le.tif");
    const std::size_t directory = LoadLE32(&tiff[4]);
    for (std::size_t i = 0; i < LoadLE16(&tiff[directory]); ++i) {
        std::uint8_t* entry = &tiff[directory + 2 + 12 * i];
        if (LoadLE16(entry) == 279) {  // the strip's byte count, beyond the end of the file
            StoreLE32(entry + 8, 0x7FFFFFF0);
        }
    }
    testing::WriteWholeFile(dir_ / "cut.tif", tiff);
    const testing::ToolResult result = Encrypt("cut.tif");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.err.find("StripByteCounts"), std::string::npos) << result.err;
}

TEST_F(CoverToolTest, QmvinfoGivesTheStoredCoverBack) {
    testing::WriteWholeFile(dir_ / "red.png", test::EncodePng(FlatPicture(64, 64, kRed), false));
    ASSERT_EQ(Encrypt("red.png").exit_code, 0);
    const testing::ToolResult result =
        testing::RunTool(QMVINFO_PATH, {"--cover", "back.png", "clip.qmv"}, dir_.path().string());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("  Cover:        stored\n"), std::string::npos);

    std::optional<CoverImage> back = LoadCoverImage(dir_ / "back.png");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width, CoverThumbnail::kSide);
    ASSERT_EQ(back->height, CoverThumbnail::kSide);
    // Within what 6 bits of luma and 5 bits of chroma keep of pure red.
    for (int y = 0; y < back->height; ++y) {
        for (int x = 0; x < back->width; ++x) {
            const std::uint32_t colour = GetCoverPixel(*back, x, y);
            ASSERT_GE(colour & 0xFF, 255u - 8) << x << "," << y;
            ASSERT_LE(colour >> 8 & 0xFF, 8u);
            ASSERT_LE(colour >> 16 & 0xFF, 8u);
        }
    }
}

}  // namespace
}  // namespace qmv
