// The picture files the cover tests make with the picture libraries themselves: PNG through
// libpng, JPEG through libjpeg, TIFF through libtiff and JPEG 2000 through OpenJPEG.
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>

// After the standard headers: jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

#include "tests/cover/picture_files.h"

namespace qmv::test {
namespace {

// libpng calls this for each piece of the file as it is made. The io pointer is the Bytes object
// given to png_set_write_fn, so the pieces join up in order in the caller's local buffer.
void AppendToBytes(png_structp png, png_bytep data, std::size_t count) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

// Memory has nothing to flush, but the function must exist: given a null flush function, libpng
// falls back to its own, which treats the io pointer as a FILE.
void NoFlush(png_structp /*png*/) {}

}  // namespace

// raw_rows must already be packed as the layout's depth and colour type say, height times the row
// size in bytes, from the top row down. That holds for an interlaced file too, since
// png_write_image makes the Adam7 passes itself from whole rows.
Bytes EncodePng(const PngLayout& layout, const Bytes& raw_rows) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, AppendToBytes, NoFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), layout.bit_depth, layout.colour_type,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (std::size_t i = 0; i + 2 < layout.palette.size(); i += 3) {
        palette.push_back({layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    }
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    Bytes transparency = layout.transparency;
    if (!transparency.empty()) {
        // A palette picture takes one alpha byte per palette entry. Otherwise the first two bytes
        // are one grey level, high byte first, so {1, 2} marks level 258 as transparent.
        if (layout.colour_type == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, transparency.data(), static_cast<int>(transparency.size()),
                         nullptr);
        } else {
            png_color_16 colour{};
            colour.gray = static_cast<png_uint_16>(transparency[0] << 8 | transparency[1]);
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    png_write_info(png, info);
    // Asked only after the header fields are set, because libpng works it out from them and rounds
    // up to whole bytes: a row of 12 one-bit pixels takes 2.
    const std::size_t row_bytes = png_get_rowbytes(png, info);
    Bytes rows = raw_rows;
    std::vector<png_bytep> row_pointers;
    for (int y = 0; y < layout.height; ++y) {
        row_pointers.push_back(rows.data() + static_cast<std::size_t>(y) * row_bytes);
    }
    png_write_image(png, row_pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes EncodePng(const TestPicture& picture, bool with_alpha) {
    Bytes rows;
    for (const Rgba& p : picture.pixels) {
        rows.insert(rows.end(), {p.r, p.g, p.b});
        if (with_alpha) {
            rows.push_back(p.a);
        }
    }
    return EncodePng({picture.width,
                      picture.height,
                      with_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                      8,
                      false,
                      {},
                      {}},
                     rows);
}

// The grey kind keeps just the red channel, and CMYK passes red, green and blue on as the first
// three inks with a constant fourth.
Bytes EncodeJpeg(const TestPicture& picture, JpegKind kind) {
    const bool grey = kind == JpegKind::kGrey;
    const bool cmyk = kind == JpegKind::kCmyk;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The error manager has to be in place before jpeg_create_compress, which can already report
    // an error. The standard one ends the process on a fatal error, so no return codes are looked
    // at below.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = grey ? 1 : cmyk ? 4 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; quality and progression change
    // what the defaults filled in and must follow.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    if (kind == JpegKind::kProgressive) {
        jpeg_simple_progression(&info);
    }
    jpeg_start_compress(&info, TRUE);
    Bytes row;
    while (info.next_scanline < info.image_height) {
        row.clear();
        for (int x = 0; x < picture.width; ++x) {
            const Rgba& p = picture.at(x, static_cast<int>(info.next_scanline));
            if (grey) {
                row.push_back(p.r);
            } else {
                row.insert(row.end(), {p.r, p.g, p.b});
                if (cmyk) {
                    row.push_back(255);
                }
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    // buffer and size are final only once jpeg_finish_compress has run. The library allocated the
    // buffer with malloc and leaves it to the caller, so it is copied out and then freed here.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

Bytes EncodeTiff(const TestPicture& picture, bool with_alpha, int orientation, int compression) {
    const std::string path = TempPath("fixture.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    const int samples = with_alpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(picture.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(picture.height));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    // Four rows to a strip spread even a small picture over several strips: 30 rows make eight,
    // the last with two.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    if (with_alpha) {
        const std::uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    Bytes row;
    for (int y = 0; y < picture.height; ++y) {
        row.clear();
        for (int x = 0; x < picture.width; ++x) {
            const Rgba& p = picture.at(x, y);
            row.insert(row.end(), {p.r, p.g, p.b});
            if (with_alpha) {
                row.push_back(p.a);
            }
        }
        TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
    }
    // TIFFClose writes what is still pending and the directory, so the file is complete only after
    // it and must not be read back earlier.
    TIFFClose(tiff);
    Bytes out = ReadWholeFile(path);
    std::remove(path.c_str());
    return out;
}

// components can be at most 4, the size of the samples array, and precision at least 8, or the
// shift would be negative. A tile_side of 0 leaves the picture as one tile.
Bytes EncodeJpeg2000(const TestPicture& picture, int components, int precision, bool jp2_boxes,
                     int tile_side) {
    std::vector<opj_image_cmptparm_t> parameters(static_cast<std::size_t>(components));
    for (auto& p : parameters) {
        p = {};
        p.dx = 1;
        p.dy = 1;
        p.w = static_cast<OPJ_UINT32>(picture.width);
        p.h = static_cast<OPJ_UINT32>(picture.height);
        p.prec = static_cast<OPJ_UINT32>(precision);
    }
    opj_image_t* image =
        opj_image_create(static_cast<OPJ_UINT32>(components), parameters.data(), OPJ_CLRSPC_SRGB);
    // opj_image_create sizes the components but leaves the image's own extent at zero, and the
    // encoder needs it.
    image->x1 = static_cast<OPJ_UINT32>(picture.width);
    image->y1 = static_cast<OPJ_UINT32>(picture.height);
    // With 12 bits the shift is 4, and a sample of 0x80 becomes 0x800 | 0xA = 0x80A; with 8 bits
    // samples go in unchanged.
    const int shift = precision - 8;
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const Rgba& p = picture.pixels[i];
        const std::uint8_t samples[4] = {p.r, p.g, p.b, p.a};
        for (int c = 0; c < components; ++c) {
            // Deeper samples get low bits that the reader must drop.
            image->comps[c].data[i] =
                samples[c] << shift | (shift > 0 ? 0x5A & ((1 << shift) - 1) : 0);
        }
    }
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.tcp_numlayers = 1;
    settings.tcp_rates[0] = 0;  // lossless
    settings.cp_disto_alloc = 1;
    settings.numresolution = 2;
    if (tile_side > 0) {
        settings.tile_size_on = OPJ_TRUE;
        settings.cp_tdx = tile_side;
        settings.cp_tdy = tile_side;
    }
    opj_codec_t* codec = opj_create_compress(jp2_boxes ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_setup_encoder(codec, &settings, image);
    const std::string path = TempPath("fixture.j2k");
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    opj_start_compress(codec, image, stream);
    opj_encode(codec, stream);
    opj_end_compress(codec, stream);
    // Destroying the stream flushes and closes the file, so it comes after opj_end_compress and
    // before the read.
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    Bytes out = ReadWholeFile(path);
    std::remove(path.c_str());
    return out;
}

}  // namespace qmv::test
