// Covers end to end: qmvcrypt stores a cover given in each format, warns about one it cannot
// load, and qmvinfo gives the stored cover back as a picture.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "container/drm_header.h"
#include "cover/cover_image.h"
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

TEST_F(CoverToolTest, StoresAFlatCoverOfEachFormat) {
    const test::TestPicture red = FlatPicture(40, 30, kRed);
    const struct {
        const char* name;
        Bytes bytes;
        std::uint32_t word;
    } covers[] = {
        {"red.png", test::EncodePng(red, true), kRedWord},
        {"white.jpg", test::EncodeJpeg(FlatPicture(40, 30, {255, 255, 255, 255})), 0x843FFFFF},
        {"red.j2k", test::EncodeJpeg2000(red, 3, 8, false), kRedWord},
        {"red.tif", test::EncodeTiff(red, false, ORIENTATION_TOPLEFT, COMPRESSION_NONE), kRedWord},
        {"red.tga", test::EncodeTga(red, 24, false, false), kRedWord},
        {"red.bmp", test::EncodeBitmap({40, 40, 30, 24, 0, {}, {}}, test::BitmapRows(red, 24)),
         kRedWord},
        {"red.ico", test::EncodeIcon({{40, 30, test::EncodePng(red, true)}}), kRedWord},
    };
    for (const auto& cover : covers) {
        SCOPED_TRACE(cover.name);
        testing::WriteWholeFile(dir_ / cover.name, cover.bytes);
        const testing::ToolResult result = Encrypt(cover.name);
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out.find("WARN"), std::string::npos);
        const std::vector<std::uint8_t> container = testing::ReadWholeFile(dir_ / "clip.qmv");
        ASSERT_EQ(container.size(), kHeaderSize + 100);
        EXPECT_EQ(LoadLE32(&container[kCoverPresentOffset]), 1u);
        EXPECT_EQ(std::string(container.begin() + kCoverTagOffset,
                              container.begin() + kCoverTagOffset + 4),
                  "RBCY");
        for (std::size_t word = 0; word < kCoverWords; ++word) {
            ASSERT_EQ(LoadLE32(&container[kCoverPixelsOffset + 4 * word]), cover.word) << word;
        }
    }
}

TEST_F(CoverToolTest, ACoverThatCannotBeLoadedOnlyCostsTheCover) {
    testing::WriteWholeFile(dir_ / "notes.png", {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't'});
    for (const std::string cover : {"notes.png", "missing.jpg", " "}) {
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
