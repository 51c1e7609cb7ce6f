// The strip or tile buffer counted from a TIFF directory's bytes, against what libtiff itself
// reports for the same files, which is what the Linux reader limits.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cover/cover_image.h"
#include "cover/tiff_directory.h"
#include "tests/cover/picture_files.h"

namespace qmv {
namespace {

using test::Bytes;

struct Layout {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint16_t samples;
    std::uint16_t bits;
    std::uint16_t photometric;
    std::uint16_t planar;
    std::uint32_t rows_per_strip;  // 0: none given
    std::uint32_t tile_side;       // 0: strips
    std::uint16_t subsampling;     // horizontal factor for YCbCr, vertical 1 (0: none given)
};

// A file of that layout written through libtiff, every strip or tile a few zero bytes.
Bytes WriteTiff(const Layout& layout) {
    const std::string path = test::TempPath("layout.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (layout.samples == 4) {
        const std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (layout.subsampling != 0) {
        TIFFSetField(tiff, TIFFTAG_YCBCRSUBSAMPLING, layout.subsampling, 1);
    }
    if (layout.tile_side != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile_side);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile_side);
    } else if (layout.rows_per_strip != 0) {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rows_per_strip);
    }
    std::vector<std::uint8_t> zeros(16);
    const std::uint32_t pieces =
        layout.tile_side != 0 ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    for (std::uint32_t piece = 0; piece < pieces; ++piece) {
        if (layout.tile_side != 0) {
            TIFFWriteRawTile(tiff, piece, zeros.data(), static_cast<tmsize_t>(zeros.size()));
        } else {
            TIFFWriteRawStrip(tiff, piece, zeros.data(), static_cast<tmsize_t>(zeros.size()));
        }
    }
    TIFFClose(tiff);
    Bytes bytes = test::ReadWholeFile(path);
    std::remove(path.c_str());
    return bytes;
}

// What libtiff's RGBA reader allocates for one strip or tile of the file, as the Linux reader
// counts it: one buffer for each of up to four planes when they are separate.
std::uint64_t LibtiffReadBuffer(const Bytes& bytes) {
    const std::string path = test::WriteTempFile("layout_read.tif", bytes);
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(tiff, nullptr);
    const std::uint64_t unit = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFClose(tiff);
    std::remove(path.c_str());
    return planar == PLANARCONFIG_SEPARATE ? 4 * unit : unit;
}

TEST(FirstDirectoryReadBufferTest, CountsAsLibtiffDoes) {
    const std::vector<Layout> layouts = {
        {"RGB in strips of 10 rows", 100, 50, 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 10, 0, 0},
        {"RGB in one strip", 100, 50, 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0, 0, 0},
        {"RGBA in separate planes", 100, 50, 4, 8, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, 7, 0, 0},
        {"16-bit RGB in tiles", 100, 50, 3, 16, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0, 32, 0},
        {"16-bit RGBA in separate tiles", 100, 50, 4, 16, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, 0,
         16, 0},
        {"one-bit grey", 101, 50, 1, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, 9, 0, 0},
        {"YCbCr 2 by 2", 100, 50, 3, 8, PHOTOMETRIC_YCBCR, PLANARCONFIG_CONTIG, 8, 0, 0},
        {"YCbCr 4 by 1", 101, 50, 3, 8, PHOTOMETRIC_YCBCR, PLANARCONFIG_CONTIG, 10, 0, 4},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const Bytes tiff = WriteTiff(layout);
        EXPECT_EQ(FirstDirectoryReadBuffer(PictureBytes(tiff)), LibtiffReadBuffer(tiff));
    }
}

// One uncompressed strip of over a million rows of 9,000 bytes in a file far too short for them:
// libtiff reads it in large pieces, not rows, and both counts are beyond the working memory.
TEST(FirstDirectoryReadBufferTest, RefusesAMillionRowsInAShortFileAsLibtiffDoes) {
    const Bytes tiff =
        WriteTiff({"", 3000, 1100000, 3, 8, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, 0, 0, 0});
    EXPECT_GT(LibtiffReadBuffer(tiff), kMaxCoverWorkingBytes);
    EXPECT_GT(FirstDirectoryReadBuffer(PictureBytes(tiff)), kMaxCoverWorkingBytes);
}

}  // namespace
}  // namespace qmv
