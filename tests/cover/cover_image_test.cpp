/*
 * Checks the cover loader by a round trip: small pictures are encoded in memory as PNG, JPEG, JPEG
 * 2000, TIFF, TGA, bitmap or icon, loaded back, and compared pixel by pixel with the source. Load
 * takes the bytes straight from memory, while LoadCoverImage goes through a temporary file, and
 * several tests demand the same result from both. Expected pixels are listed from the top row
 * down, whatever order the format stores them in. Refusal tests mostly load an intact file first,
 * so that a later failure can be put down to the one thing they change. The last tests cover size
 * limits, copies, packed pixel values and loading with scaling.
 */
#include "cover/cover_image.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>

#include "cover/cover_scaling.h"
#include "tests/cover/picture_files.h"

namespace qmv {
namespace {

using test::Bytes;
using test::FlatPicture;
using test::Load;
using test::Opaque;
using test::PatternPicture;
using test::PixelsOf;
using test::Rgba;
using test::TestPicture;

// ---- Recognition by content ---------------------------------------------------------------

struct NamedFile {
    // Serves both as the name of the temporary file and as the label in failure messages.
    const char* name;
    Bytes bytes;
    // Bits per pixel the loaded picture must report, which need not match what was encoded: a TIFF
    // without alpha still gives 32.
    int depth;
};

TEST(LoadCoverImageTest, RecognisesEveryFormatByContentWhateverItsName) {
    const TestPicture picture = PatternPicture(6, 5);
    // Each extension belongs to a different format from the bytes behind it, so a loader that went
    // by the name would pick the wrong decoder and fail here.
    const std::vector<NamedFile> files = {
        {"jpeg_named.png", test::EncodeJpeg(picture), 24},
        {"png_named.jpg", test::EncodePng(picture, false), 24},
        {"codestream_named.tga", test::EncodeJpeg2000(picture, 3, 8, false), 24},
        {"tiff_named.bmp", test::EncodeTiff(picture, false, ORIENTATION_TOPLEFT, 1), 32},
        {"tga_named.tif", test::EncodeTga(picture, 24, false, false), 24},
        {"bitmap_named.ico",
         test::EncodeBitmap({40, 6, 5, 24, 0, {}, {}}, test::BitmapRows(picture, 24)), 24},
    };
    for (const NamedFile& file : files) {
        SCOPED_TRACE(file.name);
        const std::optional<CoverImage> loaded =
            LoadCoverImage(test::WriteTempFile(file.name, file.bytes));
        // An ASSERT rather than an EXPECT, because the lines below dereference the optional and
        // must not run when it is empty.
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->width, 6);
        EXPECT_EQ(loaded->height, 5);
        EXPECT_EQ(loaded->depth, file.depth);
        // With a start position of 0, rfind matches just at the beginning of the name, which makes
        // this a prefix test. The JPEG 2000 file is named "codestream" and so still gets the exact
        // comparison.
        if (std::string(file.name).rfind("jpeg", 0) != 0) {  // all but the JPEG are lossless
            EXPECT_EQ(PixelsOf(*loaded), Opaque(picture));
        }
    }
}

TEST(LoadCoverImageTest, GivesNoPictureForFilesItCannotLoad) {
    const TestPicture picture = PatternPicture(6, 5);
    EXPECT_FALSE(LoadCoverImage(::testing::TempDir() + "no such cover.png"));
    EXPECT_FALSE(LoadCoverImage(::testing::TempDir()));  // a folder
    EXPECT_FALSE(LoadCoverImage(""));
    EXPECT_FALSE(LoadCoverImage(test::WriteTempFile("empty.png", {})));
    const std::string text = "plain text, no picture";
    EXPECT_FALSE(Load(Bytes(text.begin(), text.end())));
    // A JPEG 2000 file in the box format is not a raw codestream.
    EXPECT_FALSE(Load(test::EncodeJpeg2000(picture, 3, 8, true)));
}

TEST(LoadCoverImageTest, RefusesTheOldTiffCompressions) {
    // Stored uncompressed, and loaded once before patching. That first load shows the file is
    // good, so the refusals below come from the compression value alone.
    Bytes tiff = test::EncodeTiff(PatternPicture(4, 4), false, ORIENTATION_TOPLEFT, 1);
    ASSERT_TRUE(Load(tiff));
    // Patch the compression entry (tag 259, a short) of the little-endian first directory.
    const std::size_t directory = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24;
    // A directory starts with a two-byte count, followed by entries of 12 bytes each; hence the "+
    // 2 + 12 * i" below.
    const std::size_t entries = tiff[directory] | tiff[directory + 1] << 8;
    std::size_t value_at = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        if ((tiff[entry] | tiff[entry + 1] << 8) == 259) {
            // An entry holds its tag in bytes 0 and 1, its type in 2 and 3, its count in 4 to 7
            // and its value from 8 on. A short fills the first two of the four value bytes.
            value_at = entry + 8;
        }
    }
    // If the tag were not found, the patch would land on bytes 0 and 1, the byte-order mark, and
    // the file would be refused for the wrong reason while the test still passed.
    ASSERT_NE(value_at, 0U);
    for (std::uint16_t compression : {std::uint16_t{6}, std::uint16_t{32946}}) {
        // Low byte first, as the file is little-endian: 32946 is 0x80B2, so 0xB2 goes here and
        // 0x80 into the next byte.
        tiff[value_at] = static_cast<std::uint8_t>(compression);
        tiff[value_at + 1] = static_cast<std::uint8_t>(compression >> 8);
        EXPECT_FALSE(Load(tiff)) << "compression " << compression;
    }
}

// ---- PNG ----------------------------------------------------------------------------------

struct PngCase {
    const char* name;
    test::PngLayout layout;
    // Samples packed as PNG stores them, top row first, with each row filled up to a whole byte.
    Bytes raw_rows;
    int depth;
    std::vector<Rgba> expected;  // rows from the top
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it,
// failure output would show the raw bytes of the struct instead of the case name.
void PrintTo(const PngCase& c, std::ostream* out) {
    *out << c.name;
}

class PngSamplesTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngSamplesTest, DecodesToEightBitColour) {
    const PngCase& c = GetParam();
    const std::optional<CoverImage> loaded = Load(test::EncodePng(c.layout, c.raw_rows));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->depth, c.depth);
    // Comparing whole TestPicture values checks width and height along with the pixels.
    EXPECT_EQ(PixelsOf(*loaded), (TestPicture{c.layout.width, c.layout.height, c.expected}));
}

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

// Alpha defaults to opaque, so cases without transparency can leave it out.
Rgba Grey(std::uint8_t v, std::uint8_t a = 255) {
    return {v, v, v, a};
}

// Palette entries as red, green, blue triplets: index 0 is red, 1 green, 2 blue and 3 white.
const Bytes kFourColours = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

// Three 4-bit indices take 12 bits, so each row fills two bytes: 0x01 0x20 holds 0, 1, 2 and a
// spare half byte. The transparency list covers three of four palette entries, and the fourth
// stays opaque. Grey samples stretch to the full range: 0x1B is 00 01 10 11, giving 0, 85, 170 and
// 255. For grey, the transparent value is a 16-bit number, so {0, 7} makes the sample 7 clear.
// Sixteen-bit samples are cut, not rounded: 0x01FF becomes 1, where rounding would give 2.
INSTANTIATE_TEST_SUITE_P(
    SampleRules, PngSamplesTest,
    ::testing::Values(
        PngCase{"FourBitPalette",
                {3, 2, PNG_COLOR_TYPE_PALETTE, 4, false, kFourColours, {}},
                {0x01, 0x20, 0x30, 0x10},
                24,
                {kRed, kGreen, kBlue, kWhite, kRed, kGreen}},
        PngCase{"PaletteWithTransparency",
                {3, 2, PNG_COLOR_TYPE_PALETTE, 4, false, kFourColours, {0, 255, 128}},
                {0x01, 0x20, 0x30, 0x10},
                32,
                {{255, 0, 0, 0}, kGreen, {0, 0, 255, 128}, kWhite, {255, 0, 0, 0}, kGreen}},
        PngCase{"OneBitGrey",
                {8, 1, PNG_COLOR_TYPE_GRAY, 1, false, {}, {}},
                {0xB0},
                24,
                {kWhite, kBlack, kWhite, kWhite, kBlack, kBlack, kBlack, kBlack}},
        PngCase{"TwoBitGrey",
                {4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {}, {}},
                {0x1B},
                24,
                {Grey(0), Grey(85), Grey(170), Grey(255)}},
        PngCase{"GreyWithTransparentValue",
                {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {}, {0, 7}},
                {7, 8},
                32,
                {Grey(7, 0), Grey(8)}},
        PngCase{"GreyAlpha",
                {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}},
                {10, 200, 250, 0},
                32,
                {Grey(10, 200), Grey(250, 0)}},
        PngCase{"SixteenBitKeepsUpperBytes",
                {2, 1, PNG_COLOR_TYPE_RGB, 16, false, {}, {}},
                {0x12, 0x34, 0xAB, 0xCD, 0xFF, 0x00, 0x00, 0xFF, 0x80, 0x80, 0x7F, 0x7F},
                24,
                {{0x12, 0xAB, 0xFF, 255}, {0x00, 0x80, 0x7F, 255}}},
        PngCase{"SixteenBitAlpha",
                {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {}, {}},
                {0x01, 0xFF, 0x02, 0xFF, 0x03, 0xFF, 0x04, 0xFF},
                32,
                {{1, 2, 3, 4}}}),
    [](const ::testing::TestParamInfo<PngCase>& param_info) { return param_info.param.name; });

TEST(PngReaderTest, DecodesInterlacedPicturesInFull) {
    // Interlacing works on blocks of 8 by 8 pixels, so 9 by 10 leaves partly filled blocks at the
    // right and bottom edges, where some passes hold very few pixels.
    const TestPicture picture = PatternPicture(9, 10);
    Bytes rows;
    for (const Rgba& p : picture.pixels) {
        rows.insert(rows.end(), {p.r, p.g, p.b, p.a});
    }
    const std::optional<CoverImage> loaded =
        Load(test::EncodePng({9, 10, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}}, rows));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(PixelsOf(*loaded), picture);
}

// ---- JPEG ---------------------------------------------------------------------------------

TEST(JpegReaderTest, DecodesEveryKindToRedGreenBlue) {
    // Smooth colours, which JPEG at its best quality keeps within a few steps.
    test::TestPicture picture = FlatPicture(16, 16, {});
    // The ramps stay clear of both ends of the byte range: red runs from 40 to 100, green from 200
    // down to 155, blue from 90 to 150. No cast wraps, and neighbouring pixels differ by 4 at the
    // utmost.
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            picture.at(x, y) = {static_cast<std::uint8_t>(40 + 4 * x),
                                static_cast<std::uint8_t>(200 - 3 * y),
                                static_cast<std::uint8_t>(90 + 2 * (x + y)), 255};
        }
    }
    using test::JpegKind;
    for (JpegKind kind :
         {JpegKind::kColour, JpegKind::kProgressive, JpegKind::kGrey, JpegKind::kCmyk}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const std::optional<CoverImage> loaded = Load(test::EncodeJpeg(picture, kind));
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->depth, 24);
        const TestPicture pixels = PixelsOf(*loaded);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const Rgba& p = pixels.at(x, y);
                const Rgba& q = picture.at(x, y);
                // Holds for the grey kind too, so its grey value is expected to lie near the red
                // of the source. ASSERT ends the test at the first bad pixel instead of reporting
                // up to 256 of them.
                ASSERT_NEAR(p.r, q.r, 3) << x << ", " << y;
                if (kind == JpegKind::kGrey) {  // grey comes out as three equal samples
                    ASSERT_EQ(p.g, p.r);
                    ASSERT_EQ(p.b, p.r);
                } else {
                    ASSERT_NEAR(p.g, q.g, 3) << x << ", " << y;
                    ASSERT_NEAR(p.b, q.b, 3) << x << ", " << y;
                }
            }
        }
    }
}

// ---- JPEG 2000 ----------------------------------------------------------------------------

TEST(Jpeg2000ReaderTest, TakesComponentsAsColourAndAlphaAtEightBits) {
    const TestPicture picture = PatternPicture(7, 5);
    struct Case {
        int components;
        int precision;
    };
    // The 12-bit and 16-bit cases must come back to exactly the 8-bit source values, since the
    // comparison below allows no tolerance.
    for (Case c : {Case{3, 8}, Case{4, 8}, Case{3, 16}, Case{4, 12}}) {
        SCOPED_TRACE(::testing::Message() << c.components << " components of " << c.precision);
        const std::optional<CoverImage> loaded =
            Load(test::EncodeJpeg2000(picture, c.components, c.precision, false));
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->depth, 8 * c.components);
        // A fourth component is taken as alpha and must survive; with three components the picture
        // is expected to be opaque.
        EXPECT_EQ(PixelsOf(*loaded), c.components == 4 ? picture : Opaque(picture));
    }
}

// The codestream the cover tests elsewhere take for one that loads where a decoder can be had.
TEST(Jpeg2000ReaderTest, LoadsTheCodestreamFixture) {
    const std::optional<CoverImage> loaded = Load(test::ReadFixture("pattern.j2k"));
    ASSERT_TRUE(loaded.has_value());
    // The fixture holds what PatternPicture gives at 12 by 8, so a change to that pattern also
    // calls for a new fixture file.
    EXPECT_EQ(PixelsOf(*loaded), Opaque(PatternPicture(12, 8)));
}

// Pictures too large to decode in one go are decoded in bands of rows: a codestream of one tile
// with one codec that keeps the tile's coded data, a tiled one in a pass over the file for each
// band. A cover file is read as OpenJPEG asks for its pieces, and gives the same picture as the
// file's bytes in memory.
TEST(Jpeg2000ReaderTest, DecodesLargePicturesInBandsFromTheFileAsFromMemory) {
    struct Case {
        const char* name;
        int side;
        // Zero asks the encoder for a single tile covering the whole picture. With 512, the
        // 1200-pixel side is split into three tiles each way, the last one narrower.
        int tile_side;
    };
    for (Case c : {Case{"one tile, 17 bands", 2100, 0}, Case{"tiles, 2 passes", 1200, 512}}) {
        SCOPED_TRACE(c.name);
        // Ramps that compress well, with a green that differs from each row to the next.
        TestPicture picture = FlatPicture(c.side, c.side, {});
        for (int y = 0; y < c.side; ++y) {
            for (int x = 0; x < c.side; ++x) {
                // At the larger side of 2100, red reaches 2099 / 9 = 233, blue 4198 / 17 = 246,
                // and alpha falls to 255 - 190 = 65, so none of these wrap. Green is y modulo 256
                // and changes with each row, so a band placed one row too high or low shows up
                // even where the other ramps stay flat.
                picture.at(x, y) = {static_cast<std::uint8_t>(x / 9), static_cast<std::uint8_t>(y),
                                    static_cast<std::uint8_t>((x + y) / 17),
                                    static_cast<std::uint8_t>(255 - x / 11)};
            }
        }
        const Bytes codestream = test::EncodeJpeg2000(picture, 4, 8, false, c.tile_side);
        const std::optional<CoverImage> from_file =
            LoadCoverImage(test::WriteTempFile("large.j2k", codestream));
        const std::optional<CoverImage> from_memory = Load(codestream);
        ASSERT_TRUE(from_file.has_value());
        ASSERT_TRUE(from_memory.has_value());
        // Both results are compared with the source, not just with each other, so a mistake common
        // to both routes is caught as well.
        EXPECT_EQ(PixelsOf(*from_file), picture);
        EXPECT_EQ(PixelsOf(*from_memory), picture);
    }
}

// A codestream of one tile decoded in bands keeps its coded data, taken as the whole file, in
// OpenJPEG beside state as large as the picture: with more than the working set can hold beside
// a band, the picture is refused before decoding.
TEST(Jpeg2000ReaderTest, RefusesOneTileWhoseCodedDataLeavesNoRoomForABand) {
    const TestPicture picture = PatternPicture(100, 80);
    const Bytes codestream = test::EncodeJpeg2000(picture, 3, 8, false);
    Bytes padded = codestream;
    // Grows the file with zero bytes after the codestream until it is 1 MiB short of the working
    // limit. The picture it describes is unchanged, so its length is the one difference between
    // the two files loaded below.
    padded.resize(kMaxCoverWorkingBytes - (1 << 20));
    // Shows that the unpadded codestream loads, so the refusal on the next line is due to the
    // padding.
    EXPECT_TRUE(LoadCoverImage(test::WriteTempFile("one_tile.j2k", codestream)).has_value());
    EXPECT_FALSE(LoadCoverImage(test::WriteTempFile("one_tile_padded.j2k", padded)).has_value());
}

// ---- TIFF ---------------------------------------------------------------------------------

TEST(TiffReaderTest, DecodesThroughTheRgbaReader) {
    const TestPicture picture = PatternPicture(5, 6);
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW, COMPRESSION_ADOBE_DEFLATE}) {
        SCOPED_TRACE(compression);
        const std::optional<CoverImage> rgb =
            Load(test::EncodeTiff(picture, false, ORIENTATION_TOPLEFT, compression));
        ASSERT_TRUE(rgb.has_value());
        // The depth is 32 even though this file has three samples per pixel; the missing alpha
        // comes back as 255, which is what Opaque expects.
        EXPECT_EQ(rgb->depth, 32);
        EXPECT_EQ(PixelsOf(*rgb), Opaque(picture));
    }
    const std::optional<CoverImage> rgba =
        Load(test::EncodeTiff(picture, true, ORIENTATION_TOPLEFT, COMPRESSION_NONE));
    ASSERT_TRUE(rgba.has_value());
    EXPECT_EQ(PixelsOf(*rgba), picture);
}

TEST(TiffReaderTest, HonoursTheOrientation) {
    const TestPicture picture = PatternPicture(5, 6);
    // Rows written first are the bottom of the picture as it is seen.
    const std::optional<CoverImage> loaded =
        Load(test::EncodeTiff(picture, false, ORIENTATION_BOTLEFT, COMPRESSION_NONE));
    ASSERT_TRUE(loaded.has_value());
    TestPicture flipped = Opaque(picture);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            // Turns the rows upside down and leaves the columns alone: with a height of 6, row 0
            // takes the source's row 5. The pixel is copied before the temporary picture ends with
            // the statement.
            flipped.at(x, y) = Opaque(picture).at(x, picture.height - 1 - y);
        }
    }
    EXPECT_EQ(PixelsOf(*loaded), flipped);
}

// ---- TGA ----------------------------------------------------------------------------------

TEST(TgaReaderTest, DecodesEveryDepthOrderAndEncoding) {
    // Runs of equal pixels within and across rows, for the run-length packets.
    TestPicture picture = PatternPicture(7, 4);
    // Makes row 1 one run of seven equal pixels. Stored from the top, the run goes on into the
    // first pixel of row 2, set below, which makes eight; stored from the bottom, row 2 comes
    // before row 1 and the run stays within its row.
    for (int x = 0; x < 7; ++x) {
        picture.at(x, 1) = {9, 8, 7, 6};
    }
    picture.at(0, 2) = {9, 8, 7, 6};
    // Twelve combinations in all: three depths, with and without run lengths, in both row orders.
    for (int bits : {16, 24, 32}) {
        for (bool run_length : {false, true}) {
            for (bool top_down : {false, true}) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, run length " << run_length
                                                  << ", top down " << top_down);
                const std::optional<CoverImage> loaded =
                    Load(test::EncodeTga(picture, bits, run_length, top_down));
                ASSERT_TRUE(loaded.has_value());
                EXPECT_EQ(loaded->depth, bits == 32 ? 32 : 24);
                TestPicture expected = bits == 32 ? picture : Opaque(picture);
                if (bits == 16) {  // 5 bits per colour, each times 8
                    // Clearing the low three bits is the same as dividing by 8 and multiplying
                    // back: 9 and 8 both become 8, and 7 becomes 0. The top value is therefore
                    // 248, not 255, and the loader must not stretch it.
                    for (Rgba& p : expected.pixels) {
                        p = {static_cast<std::uint8_t>(p.r & 0xF8),
                             static_cast<std::uint8_t>(p.g & 0xF8),
                             static_cast<std::uint8_t>(p.b & 0xF8), 255};
                    }
                }
                EXPECT_EQ(PixelsOf(*loaded), expected);
            }
        }
    }
}

TEST(TgaReaderTest, RefusesDepthsItDoesNotKnow) {
    Bytes tga = test::EncodeTga(PatternPicture(3, 2), 24, false, false);
    ASSERT_TRUE(Load(tga));
    for (std::uint8_t bits : {0, 8, 17, 31, 48}) {
        // Byte 16 of a TGA header is the number of bits per pixel. The pixel data stays as encoded
        // for 24 bits, and the load above showed that the rest of the file is good.
        tga[16] = bits;
        EXPECT_FALSE(Load(tga)) << int{bits};
    }
}

// ---- Windows bitmaps ----------------------------------------------------------------------

// Rows of palette indices (given from the top) packed at bits per pixel, bottom row first.
Bytes IndexRows(const std::vector<std::vector<int>>& rows, int bits) {
    Bytes out;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        // Bitmap rows are filled up to a multiple of four bytes. Nine pixels at 1 bit give (9 +
        // 31) / 32 * 4 = 4 bytes; the division has to come before the multiplication for this
        // rounding to work.
        Bytes packed((row->size() * static_cast<std::size_t>(bits) + 31) / 32 * 4, 0);
        for (std::size_t x = 0; x < row->size(); ++x) {
            const std::size_t bit = x * static_cast<std::size_t>(bits);
            // The leftmost pixel takes the highest bits. At 4 bits, pixel 0 is shifted by 8 - 4 -
            // 0 = 4 and pixel 1 by 8 - 4 - 4 = 0, so indices 3 and 2 make 0x32. The index must fit
            // in the given bits, or it would spill into its neighbour.
            packed[bit / 8] |= static_cast<std::uint8_t>((*row)[x] << (8 - bits - bit % 8));
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// Packs whole pixels the way a bitmap stores them: last row given first, and the low byte of each
// word first. A 3-byte word 0x0000FF is thus written as FF 00 00, which is pure blue.
Bytes WordRows(const std::vector<std::vector<std::uint32_t>>& rows, int bytes_per_pixel) {
    Bytes out;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        const std::size_t start = out.size();
        for (std::uint32_t word : *row) {
            for (int i = 0; i < bytes_per_pixel; ++i) {
                out.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
            }
        }
        // The padding counts from the start of this row, not of the buffer: two pixels of 3 bytes
        // take 6, and (6 + 3) / 4 * 4 = 8 adds two zeros.
        out.resize(start + (out.size() - start + 3) / 4 * 4, 0);
    }
    return out;
}

struct BitmapCase {
    const char* name;
    // In the cases below the values stand for header size, width, height, bits per pixel,
    // compression, colour masks and palette. A negative height means that the rows are stored from
    // the top.
    test::BitmapLayout layout;
    Bytes pixel_bytes;
    int depth;
    std::vector<Rgba> expected;  // rows from the top
};

void PrintTo(const BitmapCase& c, std::ostream* out) {
    *out << c.name;
}

class BitmapTest : public ::testing::TestWithParam<BitmapCase> {};

TEST_P(BitmapTest, Loads) {
    const BitmapCase& c = GetParam();
    const std::optional<CoverImage> loaded = Load(test::EncodeBitmap(c.layout, c.pixel_bytes));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->depth, c.depth);
    // The loaded picture has a positive height even when the header's is negative, so the sign is
    // dropped before comparing.
    const int height = c.layout.height < 0 ? -c.layout.height : c.layout.height;
    EXPECT_EQ(PixelsOf(*loaded), (TestPicture{c.layout.width, height, c.expected}));
}

const Rgba kTeal{10, 120, 130, 255};
const Rgba kSand{200, 180, 90, 255};
const std::vector<Rgba> kBitmapPalette = {kTeal, kSand, kRed, kWhite};

// Narrow samples stretch to the full byte: blue 0x10 of 31 gives 132, and green 1 of 63 gives 4.
// In run-length data a pair is a count and an index, while a leading 0 starts a command: 0 0 ends
// the row, 0 1 ends the picture, 0 2 moves, and 0 with 3 or more introduces literal indices,
// padded to an even number of bytes. Thus 0 3 3 0 1 0 is three literals and one filler. Pixels
// that a move skips are black.
INSTANTIATE_TEST_SUITE_P(
    Variants, BitmapTest,
    ::testing::Values(
        BitmapCase{"OneBit",
                   {40, 9, 2, 1, 0, {}, {kTeal, kSand}},
                   IndexRows({{1, 0, 0, 1, 1, 0, 0, 0, 1}, {0, 1, 1, 0, 0, 0, 0, 0, 0}}, 1),
                   24,
                   {kSand, kTeal, kTeal, kSand, kSand, kTeal, kTeal, kTeal, kSand, kTeal, kSand,
                    kSand, kTeal, kTeal, kTeal, kTeal, kTeal, kTeal}},
        BitmapCase{"FourBit",
                   {40, 3, 2, 4, 0, {}, kBitmapPalette},
                   IndexRows({{3, 2, 1}, {0, 1, 2}}, 4),
                   24,
                   {kWhite, kRed, kSand, kTeal, kSand, kRed}},
        // Index 3 lies beyond the three colours the palette holds: black.
        BitmapCase{"EightBitShortPalette",
                   {40, 2, 2, 8, 0, {}, {kTeal, kSand, kRed}},
                   IndexRows({{2, 3}, {1, 0}}, 8),
                   24,
                   {kRed, kBlack, kSand, kTeal}},
        BitmapCase{"RunLength8",
                   {40, 4, 2, 8, 1, {}, kBitmapPalette},
                   // bottom row: a run of three and one; top row: three literal, one run
                   {3, 1, 1, 2, 0, 0, 0, 3, 3, 0, 1, 0, 1, 3, 0, 1},
                   24,
                   {kWhite, kTeal, kSand, kWhite, kSand, kSand, kSand, kRed}},
        BitmapCase{"RunLength8Move",
                   {40, 3, 2, 8, 1, {}, kBitmapPalette},
                   // one pixel, then a move of one right and one up, then one pixel
                   {1, 2, 0, 2, 1, 1, 1, 3, 0, 1},
                   24,
                   {kBlack, kBlack, kWhite, kRed, kBlack, kBlack}},
        BitmapCase{"RunLength4",
                   {40, 5, 1, 4, 2, {}, kBitmapPalette},
                   // a run of alternating 1 and 2, then three literal indices
                   {2, 0x12, 0, 3, 0x30, 0x20, 0, 1},
                   24,
                   {kSand, kRed, kWhite, kTeal, kRed}},
        BitmapCase{"SixteenBitFiveFiveFive",
                   {40, 3, 1, 16, 0, {}, {}},
                   WordRows({{0x7FFF, 0x7C00, 0x0010}}, 2),
                   24,
                   {kWhite, kRed, {0, 0, 132, 255}}},
        BitmapCase{"SixteenBitMasks",
                   {40, 3, 1, 16, 3, {0xF800, 0x07E0, 0x001F}, {}},
                   WordRows({{0xF800, 0x07E0, 0x0020}}, 2),
                   24,
                   {kRed, kGreen, {0, 4, 0, 255}}},
        BitmapCase{"TwentyFourBitTopDown",
                   {40, 2, -2, 24, 0, {}, {}},
                   // WordRows writes the last row given first; top-down, that is the top
                   WordRows({{0x0000FF, 0xFF0000}, {0x00FF00, 0xFFFFFF}}, 3),
                   24,
                   {kGreen, kWhite, kBlue, kRed}},
        BitmapCase{"TwentyFourBitVersion4Header",
                   {108, 2, 1, 24, 0, {}, {}},
                   WordRows({{0x0A0B0C, 0x010203}}, 3),
                   24,
                   {{10, 11, 12, 255}, {1, 2, 3, 255}}},
        BitmapCase{"ThirtyTwoBit",
                   {40, 2, 1, 32, 0, {}, {}},
                   WordRows({{0x80FF0000, 0x00000102}}, 4),
                   32,
                   {{255, 0, 0, 128}, {0, 1, 2, 0}}},
        BitmapCase{"ThirtyTwoBitVersion5Masks",
                   {124, 2, 1, 32, 3, {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF}, {}},
                   WordRows({{0x112233FF, 0x44556600}}, 4),
                   32,
                   {{0x33, 0x22, 0x11, 0xFF}, {0x66, 0x55, 0x44, 0x00}}}),
    [](const ::testing::TestParamInfo<BitmapCase>& param_info) { return param_info.param.name; });

TEST(BitmapTest, KeepsTheRowsAFileCutShortHolds) {
    const TestPicture picture = PatternPicture(4, 3);
    Bytes file = test::EncodeBitmap({40, 4, 3, 24, 0, {}, {}}, test::BitmapRows(picture, 24));
    // Four pixels of 3 bytes make rows of 12 bytes without padding, stored from the bottom up.
    // Taking 12 bytes off the end removes the top row, and 5 more leave the middle row with 7 of
    // its 12.
    file.resize(file.size() - 12 - 5);  // the top row and part of the middle one are gone
    const std::optional<CoverImage> loaded = Load(file);
    ASSERT_TRUE(loaded.has_value());
    TestPicture expected = Opaque(picture);
    // The middle row is expected black along its whole length, although the file still holds its
    // first two pixels: a row that is not complete is dropped.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            expected.at(x, y) = kBlack;
        }
    }
    EXPECT_EQ(PixelsOf(*loaded), expected);
}

// ---- Windows icons ------------------------------------------------------------------------

// An icon's bitmap: the 24-bit colour rows and a mask whose set bits mark transparent pixels.
Bytes IconBitmap(const TestPicture& picture, const std::vector<std::pair<int, int>>& clear) {
    // The header of an icon's bitmap counts the colour rows and the mask rows together, hence
    // twice the height, while the pixel rows passed here are the colour rows alone. The mask
    // follows below.
    Bytes bitmap = test::EncodeBitmap({40, picture.width, 2 * picture.height, 24, 0, {}, {}},
                                      test::BitmapRows(picture, 24));
    bitmap.erase(bitmap.begin(), bitmap.begin() + 14);  // icons hold no file header
    std::vector<std::vector<int>> mask(static_cast<std::size_t>(picture.height),
                                       std::vector<int>(static_cast<std::size_t>(picture.width)));
    // Positions are x and y counted from the top left. IndexRows turns the mask bottom up and pads
    // its rows to four bytes, in step with the colour rows.
    for (auto [x, y] : clear) {
        mask[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = 1;
    }
    const Bytes mask_rows = IndexRows(mask, 1);
    bitmap.insert(bitmap.end(), mask_rows.begin(), mask_rows.end());
    return bitmap;
}

TEST(IconTest, TakesTheLargestImage) {
    const TestPicture small = FlatPicture(16, 16, kRed);
    const TestPicture large = PatternPicture(32, 32);
    // The larger image comes second and is a PNG, while the small one is a bitmap. A loader that
    // took the first entry, or that read just bitmaps, would fail here.
    const std::optional<CoverImage> loaded = Load(test::EncodeIcon(
        {{16, 16, IconBitmap(small, {})}, {32, 32, test::EncodePng(large, true)}}));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(PixelsOf(*loaded), large);
}

TEST(IconTest, BecomesARasterWithTheMaskAsAlpha) {
    const TestPicture picture = PatternPicture(5, 3);
    const std::optional<CoverImage> loaded =
        Load(test::EncodeIcon({{5, 3, IconBitmap(picture, {{0, 0}, {4, 2}})}}));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->depth, 32);
    TestPicture expected = Opaque(picture);
    // Two opposite corners, so a mask read upside down would clear the wrong pair. Only alpha
    // changes in the expected picture: the colours under the mask must be kept.
    expected.at(0, 0).a = 0;
    expected.at(4, 2).a = 0;
    EXPECT_EQ(PixelsOf(*loaded), expected);
}

// ---- Reading from the file ----------------------------------------------------------------

// Cover files are read piece by piece as they decode, through buffers and a first look far
// smaller than these files; whole and cut-short files must give what the same bytes give from
// memory.
TEST(LoadCoverImageTest, ReadsLargeFilesPieceByPieceAsFromMemory) {
    // Noise, so that the files stay large.
    TestPicture picture = FlatPicture(400, 300, {});
    std::uint32_t state = 12345;
    for (Rgba& p : picture.pixels) {
        // Unsigned arithmetic wraps at 32 bits, and the start value is fixed, so each run of the
        // test gets the same noise and the same file sizes.
        state = state * 1664525u + 1013904223u;
        p = {static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
             static_cast<std::uint8_t>(state >> 8), static_cast<std::uint8_t>(state)};
    }
    const TestPicture icon = FlatPicture(200, 150, kRed);
    // A palette of 256 entries behind the longest header, at the far end of the first look.
    const std::vector<Rgba> palette(picture.pixels.begin(), picture.pixels.begin() + 256);
    std::vector<std::vector<int>> indices(300, std::vector<int>(600));
    for (std::size_t y = 0; y < indices.size(); ++y) {
        for (std::size_t x = 0; x < indices[y].size(); ++x) {
            // The index moves by 7 from one column to the next and by 13 from one row to the next,
            // so bytes read from a wrong offset give different colours.
            indices[y][x] = static_cast<int>((x * 7 + y * 13) % 256);
        }
    }
    const std::vector<NamedFile> whole = {
        {"large.png", test::EncodePng(picture, true), 32},
        {"large.jpg", test::EncodeJpeg(picture), 24},
        {"progressive.jpg", test::EncodeJpeg(picture, test::JpegKind::kProgressive), 24},
        {"large.bmp",
         test::EncodeBitmap({40, 400, 300, 24, 0, {}, {}}, test::BitmapRows(picture, 24)), 24},
        {"palette.bmp",
         test::EncodeBitmap({124, 600, 300, 8, 0, {}, palette}, IndexRows(indices, 8)), 24},
        {"large.tga", test::EncodeTga(picture, 32, false, false), 32},
        {"run_length.tga", test::EncodeTga(picture, 24, true, true), 24},
        {"large.tif", test::EncodeTiff(picture, true, ORIENTATION_TOPLEFT, COMPRESSION_NONE), 32},
        {"deflate.tif",
         test::EncodeTiff(picture, false, ORIENTATION_TOPLEFT, COMPRESSION_ADOBE_DEFLATE), 32},
        {"large.ico",
         test::EncodeIcon({{16, 16, IconBitmap(FlatPicture(16, 16, kRed), {})},
                           {200, 150, IconBitmap(icon, {{3, 4}})},
                           {32, 32, test::EncodePng(picture, true)}}),
         32},
    };
    for (const NamedFile& file : whole) {
        // Guards the premise of the test: should an encoder ever produce small files, they could
        // fit into the buffers and reading piece by piece would go untested.
        ASSERT_GT(file.bytes.size(), 150'000U) << file.name;
        // Keeps the first three fifths of the file, which leaves the headers in place and ends the
        // data part of the way through.
        const Bytes cut(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                     file.bytes.size() * 3 / 5));
        for (const Bytes* bytes : {&file.bytes, &cut}) {
            SCOPED_TRACE(std::string(bytes == &cut ? "cut " : "") + file.name);
            const std::optional<CoverImage> from_file =
                LoadCoverImage(test::WriteTempFile(file.name, *bytes));
            const std::optional<CoverImage> from_memory = Load(*bytes);
            // Whether a cut file loads at all is left to its format; the two routes merely have to
            // agree. This must be an ASSERT, as the pixel comparison below checks from_file alone
            // before it dereferences both.
            ASSERT_EQ(from_file.has_value(), from_memory.has_value());
            if (bytes == &file.bytes) {
                ASSERT_TRUE(from_file.has_value());
                EXPECT_EQ(from_file->depth, file.depth);
            }
            if (from_file) {
                EXPECT_EQ(PixelsOf(*from_file), PixelsOf(*from_memory));
            }
        }
    }
    // The loop compares the two routes with each other, so this ties one result to the source
    // picture. The file is written anew because the loop last wrote the cut bytes under this name.
    EXPECT_EQ(PixelsOf(*LoadCoverImage(test::WriteTempFile("large.png", whole[0].bytes))), picture);
}

// ---- Limits, copies and pixels ------------------------------------------------------------

TEST(CoverImageLimitsTest, RefusesPicturesBeyondTheLimits) {
    EXPECT_FALSE(AllocateCoverImage(0, 10, 24));
    EXPECT_FALSE(AllocateCoverImage(10, -1, 24));
    EXPECT_FALSE(AllocateCoverImage(10, 10, 16));
    EXPECT_FALSE(AllocateCoverImage(kMaxCoverSide + 1, 1, 24));
    // A row of 16,384 pixels at 4 bytes takes 65,536 bytes, and 16,384 such rows make exactly 1
    // GiB, so it is the last row that goes over.
    EXPECT_FALSE(AllocateCoverImage(16384, 16385, 32));  // 4 bytes more than 1 GiB... per row
    // The longest side is itself allowed; one pixel more was refused above.
    EXPECT_TRUE(AllocateCoverImage(kMaxCoverSide, 1, 32));
    // Headers that promise more than the limits allow give no picture.
    test::TestPicture tiny = FlatPicture(1, 1, kRed);
    Bytes tga = test::EncodeTga(tiny, 32, false, false);
    // Bytes 12 to 15 of a TGA header hold the width and the height, two bytes each. The file still
    // carries the data of one pixel, so the size has to be judged from the header.
    tga[12] = tga[13] = tga[14] = tga[15] = 0xFF;  // 65,535 by 65,535 at 32 bits: 16 GiB
    EXPECT_FALSE(Load(tga));
    // One row of this width takes about 3 MiB, far below the limit on bytes, so it is the length
    // of the side that is too great.
    Bytes bitmap = test::EncodeBitmap({40, (1 << 20) + 1, 1, 24, 0, {}, {}}, {});
    EXPECT_FALSE(Load(bitmap));
}

TEST(CoverImageLimitsTest, LoadsAnEightThousandSquarePicture) {
    // A run-length TGA: one 128-pixel run packet of blue 3, green 2, red 1, alpha 4 after another.
    Bytes tga = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x1F, 0x40, 0x1F, 32, 8};
    // A packet byte of 0xFF is a run, marked by the top bit, of 127 + 1 = 128 pixels. The 500,000
    // packets take 2.5 MB and unfold to 256 MB at 32 bits. A row of 8000 pixels is 62.5 packets
    // long, so every other row ends in the middle of a run, which the reader must carry over.
    for (int packet = 0; packet < 8000 * 8000 / 128; ++packet) {
        tga.insert(tga.end(), {0xFF, 3, 2, 1, 4});
    }
    const std::optional<CoverImage> loaded = Load(tga);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->width, 8000);
    EXPECT_EQ(loaded->height, 8000);
    EXPECT_EQ(GetCoverPixel(*loaded, 0, 0), 0x030201U);
    // The corner diagonally opposite the first pixel: reaching it with the right colour shows that
    // no run was lost on the way.
    EXPECT_EQ(GetCoverPixel(*loaded, 7999, 7999), 0x030201U);
}

TEST(CloneCoverImageTest, CopiesIndependently) {
    const TestPicture picture = PatternPicture(3, 2);
    std::optional<CoverImage> original = Load(test::EncodePng(picture, true));
    ASSERT_TRUE(original.has_value());
    std::optional<CoverImage> copy = CloneCoverImage(*original);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->depth, 32);
    EXPECT_EQ(PixelsOf(*copy), picture);
    // Flipping all bits changes the byte whatever its value, so if the two pictures shared their
    // pixels, the original would differ on the next line.
    copy->Row(0)[0] ^= 0xFF;
    EXPECT_EQ(PixelsOf(*original), picture);
}

TEST(GetCoverPixelTest, PacksRedGreenBlueWithoutAlpha) {
    const TestPicture picture = FlatPicture(2, 2, {0x11, 0x22, 0x33, 0x44});
    std::optional<CoverImage> loaded = Load(test::EncodePng(picture, true));
    ASSERT_TRUE(loaded.has_value());
    // Red sits in the lowest byte and blue in the third: 0x11, 0x22 and 0x33 give 0x332211. The
    // alpha of 0x44 must leave no trace in the top byte.
    EXPECT_EQ(GetCoverPixel(*loaded, 1, 1), 0x332211U);
}

// ---- Loading and scaling in one go -------------------------------------------------------

TEST(LoadScaledCoverImageTest, GivesWhatScalingTheLoadedPictureGives) {
    // Readers that give rows as they decode (PNG that is not interlaced, JPEG seen as stored,
    // JPEG 2000) and those that give the whole picture; files turned by their EXIF data; files cut
    // short, whose missing rows are black.
    const TestPicture picture = PatternPicture(61, 43);
    test::PngLayout interlaced{61, 43, PNG_COLOR_TYPE_RGB, 8, true, {}, {}};
    Bytes raw;
    // The interlaced layout is RGB without alpha, so each pixel gives three bytes, from the top
    // row down.
    for (const Rgba& p : picture.pixels) {
        raw.insert(raw.end(), {p.r, p.g, p.b});
    }
    const Bytes png = test::EncodePng(picture, true);
    const Bytes jpeg = test::EncodeJpeg(picture);
    const Bytes progressive = test::EncodeJpeg(picture, test::JpegKind::kProgressive);
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"png", test::EncodePng(picture, false)},
        {"png with alpha", png},
        {"interlaced png", test::EncodePng(interlaced, raw)},
        {"png cut short",
         Bytes(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2))},
        {"jpeg", jpeg},
        {"progressive jpeg", progressive},
        {"grey jpeg", test::EncodeJpeg(picture, test::JpegKind::kGrey)},
        {"cmyk jpeg", test::EncodeJpeg(picture, test::JpegKind::kCmyk)},
        {"jpeg cut short",
         Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2))},
        {"progressive jpeg cut short",
         Bytes(progressive.begin(),
               progressive.begin() + static_cast<std::ptrdiff_t>(progressive.size() / 2))},
        {"exif_orientation_1.jpg", test::ReadFixture("exif_orientation_1.jpg")},
        {"exif_orientation_6.jpg", test::ReadFixture("exif_orientation_6.jpg")},
        {"tiff", test::EncodeTiff(picture, true, 1, COMPRESSION_NONE)},
        {"tga", test::EncodeTga(picture, 24, false, false)},
        {"bitmap", test::EncodeBitmap({40, 61, 43, 24, 0, {}, {}}, test::BitmapRows(picture, 24))},
        {"icon", test::EncodeIcon({{61, 43, IconBitmap(picture, {{0, 0}, {60, 42}})}})},
        {"icon holding a png", test::EncodeIcon({{61, 43, test::EncodePng(picture, false)}})},
        {"jpeg 2000", test::EncodeJpeg2000(picture, 3, 8, false)},
    };
    // Each file is first loaded whole and then scaled, and that result is the reference for
    // loading and scaling in one step.
    for (const auto& [name, bytes] : files) {
        const std::optional<CoverImage> loaded = Load(bytes);
        ASSERT_TRUE(loaded.has_value()) << name;
        // The sizes cover enlarging both ways, a change of shape that narrows the 61 by 43
        // pictures while making them taller, and their own size, where no scaling is needed.
        for (auto [width, height] : {std::pair{512, 512}, std::pair{20, 50}, std::pair{61, 43}}) {
            SCOPED_TRACE(::testing::Message() << name << " to " << width << " by " << height);
            const ScaledCoverLoad scaled =
                LoadScaledCoverImageFromMemory({bytes.data(), bytes.size()}, width, height);
            // The flag and the picture are separate results: one tells that the file could be
            // loaded, the other holds the scaled picture. Both are checked before the picture is
            // used.
            EXPECT_TRUE(scaled.loaded);
            ASSERT_TRUE(scaled.picture.has_value());
            EXPECT_EQ(scaled.picture->depth, loaded->depth);
            EXPECT_EQ(PixelsOf(*scaled.picture),
                      PixelsOf(*ScaledCoverImage(*loaded, width, height)));
        }
    }
}

TEST(LoadScaledCoverImageTest, TellsAFileThatDoesNotLoad) {
    const Bytes not_a_picture = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    const ScaledCoverLoad scaled =
        LoadScaledCoverImageFromMemory({not_a_picture.data(), not_a_picture.size()}, 512, 512);
    EXPECT_FALSE(scaled.loaded);
    EXPECT_FALSE(scaled.picture.has_value());
    // Takes the path-based function through a missing file, which must report the same failure as
    // unreadable bytes in memory.
    EXPECT_FALSE(LoadScaledCoverImage(::testing::TempDir() + "no such cover.png", 512, 512).loaded);
}

}  // namespace
}  // namespace qmv
