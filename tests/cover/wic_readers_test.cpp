// The cover readers through WIC: pictures that WIC's own encoders made load with the pixels they
// were made of (JPEG within a few levels), from a file as from memory, scaled as they decode as
// when loaded whole, on any thread; a JPEG 2000 codestream loads as no picture.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "common/byte_order.h"
#include "cover/cover_image.h"
#include "cover/cover_scaling.h"
#include "cover/wic.h"
#include "tests/cover/picture_files.h"

namespace qmv {
namespace {

using test::Bytes;
using test::Load;
using test::Opaque;
using test::PixelsOf;
using test::Rgba;
using test::TestPicture;

// The file WIC's encoder for container makes of picture, in 24-bit BGR or a 32-bit BGRA.
Bytes Encode(const GUID& container, const GUID& format, const TestPicture& picture) {
    const bool alpha = format != GUID_WICPixelFormat24bppBGR;
    Bytes pixels;
    for (const Rgba& p : picture.pixels) {
        pixels.insert(pixels.end(), {p.b, p.g, p.r});
        if (alpha) {
            pixels.push_back(p.a);
        }
    }
    const auto width = static_cast<std::uint32_t>(picture.width);
    Bytes file = EncodeWithWic(container, format, width, static_cast<std::uint32_t>(picture.height),
                               width * (alpha ? 4 : 3), pixels);
    EXPECT_FALSE(file.empty());
    return file;
}

// Smooth colours, which JPEG keeps within a few levels, with alpha falling from left to right.
TestPicture SmoothPicture() {
    TestPicture picture = test::FlatPicture(40, 30, {});
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            picture.at(x, y) = {static_cast<std::uint8_t>(40 + 4 * x),
                                static_cast<std::uint8_t>(200 - 3 * y),
                                static_cast<std::uint8_t>(90 + 2 * (x + y)),
                                static_cast<std::uint8_t>(255 - 5 * x)};
        }
    }
    return picture;
}

struct WicCase {
    const char* name;
    Bytes file;
    int depth;
    TestPicture expected;
    int tolerance;  // levels each sample may be off by
};

std::vector<WicCase> WicCases() {
    const TestPicture picture = SmoothPicture();
    return {
        {"png", Encode(GUID_ContainerFormatPng, GUID_WICPixelFormat24bppBGR, picture), 24,
         Opaque(picture), 0},
        {"png with alpha", Encode(GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA, picture),
         32, picture, 0},
        {"tiff", Encode(GUID_ContainerFormatTiff, GUID_WICPixelFormat24bppBGR, picture), 32,
         Opaque(picture), 0},
        // Colours stored multiplied by alpha come out as stored.
        {"tiff with associated alpha",
         Encode(GUID_ContainerFormatTiff, GUID_WICPixelFormat32bppPBGRA, picture), 32, picture, 0},
        // Within what WIC's encoder at its default quality keeps (7 levels at most under wine), far
        // below the distance between any two of a pixel's colours.
        {"jpeg", Encode(GUID_ContainerFormatJpeg, GUID_WICPixelFormat24bppBGR, picture), 24,
         Opaque(picture), 8},
    };
}

::testing::AssertionResult Near(const TestPicture& got, const TestPicture& expected,
                                int tolerance) {
    if (got.width != expected.width || got.height != expected.height) {
        return ::testing::AssertionFailure() << got.width << " by " << got.height;
    }
    for (std::size_t i = 0; i < got.pixels.size(); ++i) {
        const Rgba& p = got.pixels[i];
        const Rgba& q = expected.pixels[i];
        for (auto [a, b] : {std::pair{p.r, q.r}, {p.g, q.g}, {p.b, q.b}, {p.a, q.a}}) {
            if (std::abs(a - b) > tolerance) {
                return ::testing::AssertionFailure() << "pixel " << i << ": " << p << " for " << q;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(WicReadersTest, LoadsWhatWicEncodedFromAFileAsFromMemory) {
    for (const WicCase& c : WicCases()) {
        SCOPED_TRACE(c.name);
        const std::optional<CoverImage> from_memory = Load(c.file);
        const std::optional<CoverImage> from_file =
            LoadCoverImage(test::WriteTempFile("wic_picture", c.file));
        ASSERT_TRUE(from_memory.has_value());
        ASSERT_TRUE(from_file.has_value());
        EXPECT_EQ(from_memory->depth, c.depth);
        EXPECT_TRUE(Near(PixelsOf(*from_memory), c.expected, c.tolerance));
        EXPECT_EQ(PixelsOf(*from_file), PixelsOf(*from_memory));
    }
}

// Pictures seen as stored go row by row into the scaling, decoded on a thread of their own; a
// JPEG file that its EXIF data turns is loaded whole and then scaled.
TEST(WicReadersTest, ScalesAsItLoadsAsWhenLoadedWhole) {
    std::vector<WicCase> cases = WicCases();
    cases.push_back(
        {"exif_orientation_6.jpg", test::ReadFixture("exif_orientation_6.jpg"), 24, {}, 0});
    for (const WicCase& c : cases) {
        const std::optional<CoverImage> loaded = Load(c.file);
        ASSERT_TRUE(loaded.has_value()) << c.name;
        for (auto [width, height] : {std::pair{512, 512}, std::pair{20, 50}}) {
            SCOPED_TRACE(::testing::Message() << c.name << " to " << width << " by " << height);
            const ScaledCoverLoad scaled =
                LoadScaledCoverImageFromMemory({c.file.data(), c.file.size()}, width, height);
            EXPECT_TRUE(scaled.loaded);
            ASSERT_TRUE(scaled.picture.has_value());
            EXPECT_EQ(PixelsOf(*scaled.picture),
                      PixelsOf(*ScaledCoverImage(*loaded, width, height)));
        }
    }
}

// COM is set up for each thread that reads a picture, and a thread that has already joined a
// single-threaded apartment reads pictures in it.
TEST(WicReadersTest, LoadsOnEveryThread) {
    const WicCase png = WicCases()[1];
    const TestPicture expected = PixelsOf(*Load(png.file));
    for (bool single_threaded_apartment : {false, true}) {
        SCOPED_TRACE(single_threaded_apartment);
        std::optional<TestPicture> loaded;
        std::thread reader([&] {
            const bool joined = single_threaded_apartment &&
                                SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
            EXPECT_EQ(joined, single_threaded_apartment);
            if (const std::optional<CoverImage> picture = Load(png.file)) {
                loaded = PixelsOf(*picture);
            }
            if (joined) {
                CoUninitialize();
            }
        });
        reader.join();
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, expected);
    }
}

// A PNG chunk: the data's length, the type, the data, the check over type and data.
Bytes Chunk(const char (&type)[5], const Bytes& data) {
    Bytes chunk(4 + 4 + data.size() + 4);
    StoreBE32(chunk.data(), static_cast<std::uint32_t>(data.size()));
    std::copy(type, type + 4, chunk.begin() + 4);
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    StoreBE32(
        chunk.data() + 8 + data.size(),
        static_cast<std::uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(4 + data.size()))));
    return chunk;
}

// prefix, then zlib's compressed form of mebibytes MiB of zeros, made a MiB at a time.
Bytes WithCompressedZeros(Bytes prefix, int mebibytes) {
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, Z_BEST_COMPRESSION), Z_OK);
    const Bytes zeros(1 << 20);
    Bytes out(1 << 20);
    for (int i = 0; i <= mebibytes; ++i) {
        z.next_in = const_cast<std::uint8_t*>(zeros.data());
        z.avail_in = i < mebibytes ? static_cast<uInt>(zeros.size()) : 0;
        const int flush = i < mebibytes ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            prefix.insert(prefix.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return prefix;
}

// prefix, then bytes letters.
Bytes WithText(Bytes prefix, std::size_t bytes) {
    prefix.resize(prefix.size() + bytes, 'a');
    return prefix;
}

// WIC's PNG decoder takes the text chunks before the image data whole, their texts inflated, and
// the other chunks of any length that it knows: a file whose chunks come to more than the working
// memory allowed beside the picture gives no picture, before the decoder sees it, and one whose
// chunks are within it loads as without them.
TEST(WicReadersTest, RefusesAPngWhoseChunksTakeTooMuchMemory) {
    const WicCase png = WicCases()[1];
    const TestPicture expected = PixelsOf(*Load(png.file));
    const Bytes keyword = {'k', 0};
    const Bytes compressed_keyword = {'k', 0, 0};              // and the compression method
    const Bytes international_keyword = {'k', 0, 1, 0, 0, 0};  // compressed, no language
    struct Case {
        const char* name;
        Bytes chunk;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"zTXt of 80 MiB", Chunk("zTXt", WithCompressedZeros(compressed_keyword, 80)), false},
        {"iTXt of 80 MiB", Chunk("iTXt", WithCompressedZeros(international_keyword, 80)), false},
        // Held as the chunk and as the text: 66 MiB.
        {"tEXt of 33 MiB", Chunk("tEXt", WithText(keyword, 33 << 20)), false},
        {"zTXt of 1 MiB", Chunk("zTXt", WithCompressedZeros(compressed_keyword, 1)), true},
        {"tEXt of 1 MiB", Chunk("tEXt", WithText(keyword, 1 << 20)), true},
        // Entries of 8-bit samples, 6 bytes each, after the name and the depth.
        {"sPLT of 13 MiB", Chunk("sPLT", WithText({'p', 0, 8}, (13 << 20) / 6 * 6)), false},
        {"sPLT of 1 MiB", Chunk("sPLT", WithText({'p', 0, 8}, (1 << 20) / 6 * 6)), true},
        {"eXIf of 33 MiB", Chunk("eXIf", WithText({'M', 'M', 0, 42}, 33 << 20)), false},
        {"eXIf of 1 MiB", Chunk("eXIf", WithText({'M', 'M', 0, 42}, 1 << 20)), true},
        // Purpose, zero, limits, equation type, parameter count, unit, zero, one parameter.
        {"pCAL of 33 MiB",
         Chunk("pCAL", WithText({'p', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 'u', 0}, 33 << 20)), false},
        // Unit, width, zero, height.
        {"sCAL of 33 MiB", Chunk("sCAL", WithText({1, '1', 0}, 33 << 20)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The chunk right after the header chunk, which ends 33 bytes into the file.
        Bytes file = png.file;
        file.insert(file.begin() + 33, c.chunk.begin(), c.chunk.end());
        const std::optional<CoverImage> loaded = Load(file);
        ASSERT_EQ(loaded.has_value(), c.loads);
        if (c.loads) {
            EXPECT_EQ(PixelsOf(*loaded), expected);
        }
    }
}

// No JPEG 2000 decoder can be had: a raw codestream that loads where there is one (the fixture
// holds the pattern at 12 by 8) is a file in no picture format.
TEST(WicReadersTest, GivesNoPictureForAJpeg2000Codestream) {
    const Bytes codestream = test::ReadFixture("pattern.j2k");
    EXPECT_FALSE(Load(codestream).has_value());
    EXPECT_FALSE(
        LoadScaledCoverImageFromMemory({codestream.data(), codestream.size()}, 512, 512).loaded);
}

}  // namespace
}  // namespace qmv
