// Damaged and hostile picture files: each must give no picture or a picture within the limits
// whose every pixel can be read (the suite runs under AddressSanitizer), never a crash or a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <random>

#include "common/byte_order.h"
#include "cover/cover_image.h"
#include "tests/cover/picture_files.h"

namespace qmv {
namespace {

using test::Bytes;
using test::Load;

// Loads bytes and reads every pixel of the result; false when the result breaks the limits.
::testing::AssertionResult LoadsSafely(const Bytes& bytes) {
    const std::optional<CoverImage> picture = Load(bytes);
    if (!picture) {
        return ::testing::AssertionSuccess();
    }
    if (picture->width < 1 || picture->height < 1 || picture->width > kMaxCoverSide ||
        picture->height > kMaxCoverSide || (picture->depth != 24 && picture->depth != 32)) {
        return ::testing::AssertionFailure()
               << "picture of " << picture->width << " by " << picture->height << " at "
               << picture->depth << " bits";
    }
    std::uint32_t mix = 0;
    for (int y = 0; y < picture->height; ++y) {
        for (int x = 0; x < picture->width; ++x) {
            mix ^= GetCoverPixel(*picture, x, y);
        }
    }
    return ::testing::AssertionSuccess() << mix;
}

struct Sample {
    const char* name;
    Bytes bytes;
    std::size_t header_size;  // cut after this many bytes, the picture still loads in full size
};

std::vector<Sample> Samples() {
    const test::TestPicture picture = test::PatternPicture(19, 13);
    Bytes rows;
    for (const test::Rgba& p : picture.pixels) {
        rows.insert(rows.end(), {p.r, p.g, p.b});
    }
    Bytes rle8 = {2, 1, 0, 4, 1, 2, 3, 0, 0, 2, 5, 2, 0, 0, 0, 3, 4, 1, 0, 1};
    return {
        {"png", test::EncodePng(picture, true), 33 + 12},
        {"interlaced png", test::EncodePng({19, 13, 2, 8, true, {}, {}}, rows), 33 + 12},
        {"jpeg", test::EncodeJpeg(picture), 0},
        {"progressive jpeg", test::EncodeJpeg(picture, test::JpegKind::kProgressive), 0},
        {"jpeg 2000", test::EncodeJpeg2000(picture, 4, 8, false), 0},
        {"tiff", test::EncodeTiff(picture, true, ORIENTATION_TOPLEFT, COMPRESSION_LZW), 0},
        {"tga", test::EncodeTga(picture, 24, true, true), 18 + 3 + 6},
        {"bitmap", test::EncodeBitmap({40, 19, 13, 24, 0, {}, {}}, test::BitmapRows(picture, 24)),
         54},
        {"rle8 bitmap", test::EncodeBitmap({40, 9, 3, 8, 1, {}, {{1, 2, 3, 255}}}, rle8), 14 + 44},
        {"icon", test::EncodeIcon({{19, 13, test::EncodePng(picture, false)}}), 0},
    };
}

TEST(MalformedCoverTest, CutShortFilesLoadSafely) {
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        ASSERT_TRUE(Load(sample.bytes));
        const std::size_t step = std::max<std::size_t>(1, sample.bytes.size() / 80);
        for (std::size_t size = 0; size < sample.bytes.size(); size += step) {
            const Bytes cut(sample.bytes.begin(), sample.bytes.begin() + size);
            EXPECT_TRUE(LoadsSafely(cut)) << "cut at " << size;
            if (sample.header_size != 0 && size >= sample.header_size) {
                // Recognised from its header: the picture keeps its size, and what the file
                // does not hold stays black.
                const std::optional<CoverImage> partial = Load(cut);
                ASSERT_TRUE(partial.has_value()) << "cut at " << size;
                EXPECT_EQ(partial->width, Load(sample.bytes)->width);
            }
        }
    }
}

TEST(MalformedCoverTest, DamagedBytesLoadSafely) {
    std::mt19937 random(20240611);
    for (const Sample& sample : Samples()) {
        SCOPED_TRACE(sample.name);
        std::uniform_int_distribution<std::size_t> position(0, sample.bytes.size() - 1);
        std::uniform_int_distribution<int> value(0, 255);
        for (int round = 0; round < 150; ++round) {
            Bytes damaged = sample.bytes;
            for (int i = 0; i <= round % 4; ++i) {
                damaged[position(random)] = static_cast<std::uint8_t>(value(random));
            }
            EXPECT_TRUE(LoadsSafely(damaged)) << "round " << round;
        }
    }
}

TEST(MalformedCoverTest, PicturesPromisingTooMuchMemoryGiveNoPicture) {
    const test::TestPicture tiny = test::PatternPicture(8, 8);

    // PNG: IHDR width and height (bytes 16 to 23) 60,000 each, its CRC made good again.
    Bytes png = test::EncodePng(tiny, false);
    StoreBE32(&png[16], 60000);
    StoreBE32(&png[20], 60000);
    StoreBE32(&png[29], static_cast<std::uint32_t>(crc32(0, &png[12], 17)));
    EXPECT_FALSE(Load(png));

    // JPEG: the baseline frame header gives 65,000 by 65,000.
    Bytes jpeg = test::EncodeJpeg(tiny);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0xFD;
            jpeg[i + 6] = jpeg[i + 8] = 0xE8;
            break;
        }
    }
    EXPECT_FALSE(Load(jpeg));

    // JPEG 2000: the image and tile size marker gives one tile of 60,000 by 60,000.
    Bytes codestream = test::EncodeJpeg2000(tiny, 3, 8, false);
    for (std::size_t at : {8, 12, 24, 28}) {  // Xsiz, Ysiz, XTsiz, YTsiz
        StoreBE32(&codestream[at], 60000);
    }
    EXPECT_FALSE(Load(codestream));
}

// A FIFO or a device is never read: reading either could wait for ever or never end.
TEST(MalformedCoverTest, PathsThatAreNotRegularFilesGiveNoPicture) {
    const std::string fifo = ::testing::TempDir() + "qmv_cover_fifo_" + std::to_string(getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(LoadCoverImage(fifo));
    ::unlink(fifo.c_str());
    EXPECT_FALSE(LoadCoverImage("/dev/zero"));
    EXPECT_FALSE(LoadCoverImage("/dev/null"));
}

}  // namespace
}  // namespace qmv
