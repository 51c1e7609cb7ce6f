// Small picture files for the cover tests, made with the picture libraries themselves (PNG, JPEG,
// TIFF, JPEG 2000; picture_encoders.cpp) or byte by byte (TGA, bitmap, icon; picture_files.cpp).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "cover/cover_image.h"

namespace qmv::test {

using Bytes = std::vector<std::uint8_t>;

// A picture as the tests think of it: rows from the top, red, green, blue, alpha per pixel.
struct Rgba {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& colour);

struct TestPicture {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;
    bool operator==(const TestPicture&) const = default;

    Rgba& at(int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; }
    const Rgba& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

void PrintTo(const TestPicture& picture, std::ostream* out);

TestPicture FlatPicture(int width, int height, Rgba colour);
// A picture whose every pixel differs from its neighbours: red from x, green from y, blue from
// both, alpha falling with x.
TestPicture PatternPicture(int width, int height);

// The picture with every alpha 255.
TestPicture Opaque(TestPicture picture);

// PNG with libpng: raw_rows are the rows exactly as PNG stores them (before filtering) for the
// given colour type and bit depth; palette entries are red, green, blue triples.
struct PngLayout {
    int width = 0;
    int height = 0;
    int colour_type = 0;
    int bit_depth = 8;
    bool interlaced = false;
    Bytes palette;
    Bytes transparency;  // the tRNS chunk's contents, when not empty
};
Bytes EncodePng(const PngLayout& layout, const Bytes& raw_rows);
// An 8-bit RGB or RGBA PNG of picture.
Bytes EncodePng(const TestPicture& picture, bool with_alpha);

// A JPEG of picture at the best quality: baseline or progressive colour, grey from the red
// samples, or CMYK storing red, green, blue and 255 as Adobe's inverted inks (which read back as
// the picture's colours).
enum class JpegKind { kColour, kProgressive, kGrey, kCmyk };
Bytes EncodeJpeg(const TestPicture& picture, JpegKind kind = JpegKind::kColour);

// A TIFF of picture's colours (and alpha) in 8-bit samples, written through libtiff.
Bytes EncodeTiff(const TestPicture& picture, bool with_alpha, int orientation, int compression);

// A lossless JPEG 2000 codestream of picture (3 or 4 components of precision bits), as a raw
// codestream or in the JP2 box format; in square tiles of tile_side pixels, or in one tile.
Bytes EncodeJpeg2000(const TestPicture& picture, int components, int precision, bool jp2_boxes,
                     int tile_side = 0);

// TGA of type 2 or 10 at 16, 24 or 32 bits, rows stored from the bottom unless top_down.
Bytes EncodeTga(const TestPicture& picture, int bits, bool run_length, bool top_down);

// A bitmap file: info header of the given size (40, 108 or 124), then the given masks (when the
// compression is 3) and palette, then the pixel bytes as given.
struct BitmapLayout {
    std::uint32_t header_size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks;
    std::vector<Rgba> palette;
};
Bytes EncodeBitmap(const BitmapLayout& layout, const Bytes& pixel_bytes);
// Bitmap pixel rows (bottom-up, padded to 4 bytes) of picture at 24 or 32 bits.
Bytes BitmapRows(const TestPicture& picture, int bits);

// An icon file with one image per entry; each image is PNG or bitmap bytes, with the directory's
// width and height as given.
struct IconImage {
    int width = 0;
    int height = 0;
    Bytes bytes;
};
Bytes EncodeIcon(const std::vector<IconImage>& images);

// The committed fixture file of that name (tests/cover/fixtures, made by make_fixtures.py).
Bytes ReadFixture(const std::string& name);

// The picture seen when a file stores the raster stored with the given orientation value (1 to
// 8: where stored row 0 and column 0 are seen, as TIFF and EXIF define it).
TestPicture SeenAs(const TestPicture& stored, int orientation);

// A path for a new file of that name in the test's temporary folder. Test cases may run side by
// side in separate processes: every path is the process's own.
std::string TempPath(const std::string& name);

// The whole content of the file at path; empty when it cannot be read.
Bytes ReadWholeFile(const std::string& path);

// Writes bytes to a new file in the test's temporary folder and returns its path.
std::string WriteTempFile(const std::string& name, const Bytes& bytes);

// The picture that the loader makes of a file's bytes in memory.
std::optional<CoverImage> Load(const Bytes& bytes);

// The picture's pixels as the tests think of them (alpha 255 at 24 bits).
TestPicture PixelsOf(const CoverImage& picture);

}  // namespace qmv::test
