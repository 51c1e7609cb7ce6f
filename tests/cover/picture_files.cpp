#include "tests/cover/picture_files.h"

#include <gtest/gtest.h>
#include <openjpeg.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <ostream>

// After the standard headers: jpeglib.h uses size_t and FILE without declaring them.
#include <jpeglib.h>

namespace qmv::test {
namespace {

void PutLE16(Bytes* out, std::uint32_t value) {
    out->push_back(static_cast<std::uint8_t>(value));
    out->push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutLE32(Bytes* out, std::uint32_t value) {
    PutLE16(out, value & 0xFFFFU);
    PutLE16(out, value >> 16);
}

Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Test cases may run side by side in separate processes: every path is the process's own.
std::string TempPath(const std::string& name) {
    static int counter = 0;
    return ::testing::TempDir() + "qmv_cover_" + std::to_string(getpid()) + "_" +
           std::to_string(++counter) + "_" + name;
}

void AppendToBytes(png_structp png, png_bytep data, std::size_t count) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + count);
}

void NoFlush(png_structp /*png*/) {}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Rgba& colour) {
    return out << '(' << int{colour.r} << ", " << int{colour.g} << ", " << int{colour.b} << ", "
               << int{colour.a} << ')';
}

void PrintTo(const TestPicture& picture, std::ostream* out) {
    *out << picture.width << " by " << picture.height << ":";
    for (std::size_t i = 0; i < picture.pixels.size() && i < 64; ++i) {
        *out << (i % static_cast<std::size_t>(picture.width) == 0 ? "\n  " : " ")
             << picture.pixels[i];
    }
}

TestPicture FlatPicture(int width, int height, Rgba colour) {
    return {width, height, std::vector<Rgba>(static_cast<std::size_t>(width * height), colour)};
}

TestPicture PatternPicture(int width, int height) {
    TestPicture picture = FlatPicture(width, height, {});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.at(x, y) = {static_cast<std::uint8_t>(x * 37 + 11),
                                static_cast<std::uint8_t>(y * 53 + 7),
                                static_cast<std::uint8_t>(x * 17 + y * 29),
                                static_cast<std::uint8_t>(255 - x * 13)};
        }
    }
    return picture;
}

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

Bytes EncodeJpeg(const TestPicture& picture, JpegKind kind) {
    const bool grey = kind == JpegKind::kGrey;
    const bool cmyk = kind == JpegKind::kCmyk;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = grey ? 1 : cmyk ? 4 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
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
    TIFFClose(tiff);
    Bytes out = ReadWholeFile(path);
    std::remove(path.c_str());
    return out;
}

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
    image->x1 = static_cast<OPJ_UINT32>(picture.width);
    image->y1 = static_cast<OPJ_UINT32>(picture.height);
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
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    Bytes out = ReadWholeFile(path);
    std::remove(path.c_str());
    return out;
}

Bytes EncodeTga(const TestPicture& picture, int bits, bool run_length, bool top_down) {
    // A three-byte identification field and a two-entry colour map that the reader must skip.
    Bytes out = {3, 1, static_cast<std::uint8_t>(run_length ? 10 : 2), 0, 0, 2, 0, 24};
    PutLE16(&out, 0);
    PutLE16(&out, 0);
    PutLE16(&out, static_cast<std::uint32_t>(picture.width));
    PutLE16(&out, static_cast<std::uint32_t>(picture.height));
    out.push_back(static_cast<std::uint8_t>(bits));
    out.push_back(static_cast<std::uint8_t>((bits == 32 ? 8 : 0) | (top_down ? 0x20 : 0)));
    out.insert(out.end(), {'i', 'd', '!', 9, 9, 9, 9, 9, 9});
    std::vector<Bytes> stored;
    for (int row = 0; row < picture.height; ++row) {
        const int y = top_down ? row : picture.height - 1 - row;
        for (int x = 0; x < picture.width; ++x) {
            const Rgba& p = picture.at(x, y);
            Bytes pixel;
            if (bits == 16) {
                PutLE16(&pixel, static_cast<std::uint32_t>((p.r >> 3) << 10 | (p.g >> 3) << 5 |
                                                           (p.b >> 3)));
            } else {
                pixel = {p.b, p.g, p.r};
                if (bits == 32) {
                    pixel.push_back(p.a);
                }
            }
            stored.push_back(pixel);
        }
    }
    if (!run_length) {
        for (const Bytes& pixel : stored) {
            out.insert(out.end(), pixel.begin(), pixel.end());
        }
        return out;
    }
    // Repeats become run packets and everything else literal packets, across row ends.
    for (std::size_t i = 0; i < stored.size();) {
        std::size_t run = 1;
        while (i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) {
            ++run;
        }
        if (run > 1) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), stored[i].begin(), stored[i].end());
        } else {
            std::size_t literal = 1;
            while (i + literal < stored.size() && literal < 128 &&
                   !(i + literal + 1 < stored.size() &&
                     stored[i + literal] == stored[i + literal + 1])) {
                ++literal;
            }
            out.push_back(static_cast<std::uint8_t>(literal - 1));
            for (std::size_t k = 0; k < literal; ++k) {
                out.insert(out.end(), stored[i + k].begin(), stored[i + k].end());
            }
            run = literal;
        }
        i += run;
    }
    return out;
}

Bytes EncodeBitmap(const BitmapLayout& layout, const Bytes& pixel_bytes) {
    Bytes info;
    PutLE32(&info, layout.header_size);
    PutLE32(&info, static_cast<std::uint32_t>(layout.width));
    PutLE32(&info, static_cast<std::uint32_t>(layout.height));
    PutLE16(&info, 1);
    PutLE16(&info, layout.bits);
    PutLE32(&info, layout.compression);
    PutLE32(&info, static_cast<std::uint32_t>(pixel_bytes.size()));
    PutLE32(&info, 2835);
    PutLE32(&info, 2835);
    PutLE32(&info, static_cast<std::uint32_t>(layout.palette.size()));
    PutLE32(&info, 0);
    if (layout.header_size > 40) {
        for (std::size_t i = 0; i < 4; ++i) {
            PutLE32(&info, i < layout.masks.size() ? layout.masks[i] : 0);
        }
        info.resize(layout.header_size, 0);
    } else {
        for (std::uint32_t mask : layout.masks) {
            PutLE32(&info, mask);
        }
    }
    for (const Rgba& colour : layout.palette) {
        info.insert(info.end(), {colour.b, colour.g, colour.r, 0});
    }
    Bytes out = {'B', 'M'};
    PutLE32(&out, static_cast<std::uint32_t>(14 + info.size() + pixel_bytes.size()));
    PutLE32(&out, 0);
    PutLE32(&out, static_cast<std::uint32_t>(14 + info.size()));
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), pixel_bytes.begin(), pixel_bytes.end());
    return out;
}

Bytes BitmapRows(const TestPicture& picture, int bits) {
    Bytes out;
    for (int y = picture.height - 1; y >= 0; --y) {
        const std::size_t start = out.size();
        for (int x = 0; x < picture.width; ++x) {
            const Rgba& p = picture.at(x, y);
            out.insert(out.end(), {p.b, p.g, p.r});
            if (bits == 32) {
                out.push_back(p.a);
            }
        }
        while ((out.size() - start) % 4 != 0) {
            out.push_back(0);
        }
    }
    return out;
}

Bytes EncodeIcon(const std::vector<IconImage>& images) {
    Bytes out;
    PutLE16(&out, 0);
    PutLE16(&out, 1);
    PutLE16(&out, static_cast<std::uint32_t>(images.size()));
    std::size_t offset = 6 + 16 * images.size();
    for (const IconImage& image : images) {
        out.push_back(static_cast<std::uint8_t>(image.width));
        out.push_back(static_cast<std::uint8_t>(image.height));
        out.insert(out.end(), {0, 0});
        PutLE16(&out, 1);
        PutLE16(&out, 32);
        PutLE32(&out, static_cast<std::uint32_t>(image.bytes.size()));
        PutLE32(&out, static_cast<std::uint32_t>(offset));
        offset += image.bytes.size();
    }
    for (const IconImage& image : images) {
        out.insert(out.end(), image.bytes.begin(), image.bytes.end());
    }
    return out;
}

Bytes ReadFixture(const std::string& name) {
    const Bytes bytes = ReadWholeFile(std::string(QMV_COVER_FIXTURES) + "/" + name);
    EXPECT_FALSE(bytes.empty()) << "no fixture " << name;
    return bytes;
}

TestPicture SeenAs(const TestPicture& stored, int orientation) {
    const int w = stored.width;
    const int h = stored.height;
    const bool turned = orientation >= 5;
    TestPicture seen = FlatPicture(turned ? h : w, turned ? w : h, {});
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Where stored pixel (x, y) is seen.
            int u = x;
            int v = y;
            switch (orientation) {
                case 2:
                    u = w - 1 - x;
                    break;
                case 3:
                    u = w - 1 - x;
                    v = h - 1 - y;
                    break;
                case 4:
                    v = h - 1 - y;
                    break;
                case 5:
                    u = y;
                    v = x;
                    break;
                case 6:
                    u = h - 1 - y;
                    v = x;
                    break;
                case 7:
                    u = h - 1 - y;
                    v = w - 1 - x;
                    break;
                case 8:
                    u = y;
                    v = w - 1 - x;
                    break;
                default:
                    break;
            }
            seen.at(u, v) = stored.at(x, y);
        }
    }
    return seen;
}

std::string WriteTempFile(const std::string& name, const Bytes& bytes) {
    const std::string path = TempPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

TestPicture PixelsOf(const CoverImage& picture) {
    TestPicture out = FlatPicture(picture.width, picture.height, {});
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p =
                picture.Row(y) + static_cast<std::size_t>(x) * picture.BytesPerPixel();
            out.at(x, y) = {p[0], p[1], p[2], picture.depth == 32 ? p[3] : std::uint8_t{255}};
        }
    }
    return out;
}

}  // namespace qmv::test
