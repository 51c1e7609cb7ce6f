/*
 * Makes test pictures and turns them into TGA, BMP and icon bytes, written field by field in
 * little-endian order, and reads stored fixtures from disk. TestPicture, a row-by-row list of RGBA
 * pixels, is the common form: encoders turn it into file bytes, Load decodes such bytes, and
 * PixelsOf brings the result back to a TestPicture that a test can compare with its source. The
 * only state kept between calls is the counter behind TempPath.
 */
#include "tests/cover/picture_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <ostream>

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

}  // namespace

// A file that cannot be opened gives an empty result and no error, so it looks the same as an
// empty file; ReadFixture turns that into a test failure.
Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The process id keeps test programs that run at once apart, and the counter keeps two calls with
// the same name apart. Nothing is created here.
std::string TempPath(const std::string& name) {
    static int counter = 0;
    return ::testing::TempDir() + "qmv_cover_" + std::to_string(getpid()) + "_" +
           std::to_string(++counter) + "_" + name;
}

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

TestPicture Opaque(TestPicture picture) {
    for (Rgba& p : picture.pixels) {
        p.a = 255;
    }
    return picture;
}

// Red depends on x alone and green on y alone, so a mirrored, turned or channel-swapped result
// does not match. The values wrap at 256. Pixel (2, 3) is 85, 166, 121, 229.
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

Bytes EncodeTga(const TestPicture& picture, int bits, bool run_length, bool top_down) {
    // A three-byte identification field and a two-entry colour map that the reader must skip.
    Bytes out = {3, 1, static_cast<std::uint8_t>(run_length ? 10 : 2), 0, 0, 2, 0, 24};
    PutLE16(&out, 0);
    PutLE16(&out, 0);
    PutLE16(&out, static_cast<std::uint32_t>(picture.width));
    PutLE16(&out, static_cast<std::uint32_t>(picture.height));
    out.push_back(static_cast<std::uint8_t>(bits));
    // The low four bits count the alpha bits, and 0x20 says that the first row is the top one. It
    // has to agree with the row order chosen below.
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
        // A packet's low seven bits hold its length less one, so it covers at most 128 pixels. A
        // flat picture of 40 by 30 gives nine runs of 128 (0xFF) and one of 48 (0xAF).
        std::size_t run = 1;
        while (i + run < stored.size() && run < 128 && stored[i + run] == stored[i]) {
            ++run;
        }
        if (run > 1) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), stored[i].begin(), stored[i].end());
        } else {
            std::size_t literal = 1;
            // A literal packet stops before a pixel that equals its successor, so that a run can
            // start there: A B C C gives a literal of two, then a run of two.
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
    // A longer header holds the masks itself, after the first 40 bytes; resize pads it with zeros,
    // or at 52 bytes cuts off the fourth mask. With the 40-byte header the masks follow it and are
    // not counted in header_size.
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
    // The file size and the pixel offset both need the finished info block. Two palette colours
    // behind a 40-byte header put the pixels at 14 + 48 = 62, and 1,200 pixel bytes make a file of
    // 1,262.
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
        // Each row is padded to a multiple of 4 bytes: three pixels at 24 bits take 9 bytes and 3
        // of padding.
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
    // Picture data starts after the 6-byte header and one 16-byte entry per image, so at 38 for
    // two. The second loop must keep the order of the first, or the offsets point at the wrong
    // image.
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
    // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT: the
    // test is marked failed and goes on with empty bytes.
    EXPECT_FALSE(bytes.empty()) << "no fixture " << name;
    return bytes;
}

// Gives the upright picture for a TIFF or EXIF orientation from 1 to 8; 5 to 8 swap the sides.
// With 6, a stored 12 by 8 picture becomes 8 by 12 and pixel (0, 0) lands at (7, 0), a quarter
// turn clockwise. Orientation 1 takes the default case and moves nothing.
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

std::optional<CoverImage> Load(const Bytes& bytes) {
    return LoadCoverImageFromMemory({bytes.data(), bytes.size()});
}

TestPicture PixelsOf(const CoverImage& picture) {
    TestPicture out = FlatPicture(picture.width, picture.height, {});
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p =
                picture.Row(y) + static_cast<std::size_t>(x) * picture.BytesPerPixel();
            // Only a 32-bit picture has its fourth byte read; others count as opaque, so they can
            // be compared with a source passed through Opaque.
            out.at(x, y) = {p[0], p[1], p[2], picture.depth == 32 ? p[3] : std::uint8_t{255}};
        }
    }
    return out;
}

}  // namespace qmv::test
