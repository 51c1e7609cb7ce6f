// Windows bitmap files and the bitmaps inside icons: 1, 4, 8, 16, 24 and 32 bits per pixel,
// uncompressed, run-length encoded (RLE8, RLE4) or with bit-field masks, bottom-up or top-down,
// with info headers of version 3, 4 or 5, the 52- and 56-byte headers that image editors write
// (version 3 with its masks inside), and the 12-byte core header of OS/2 bitmaps (16-bit sizes,
// palette entries of three bytes, 1, 4, 8 or 24 bits uncompressed), which Windows reads too.
// Pictures of 24 bits or fewer are held at 24 bits, 32-bit ones at 32. Pixel data that the file
// does not hold stays black.
#include <algorithm>
#include <array>
#include <bit>

#include "common/byte_order.h"
#include "cover/image_format_reader.h"
#include "cover/picture_bytes.h"

namespace qmv {
namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeader = 12;
constexpr std::uint32_t kInfoHeaderV3 = 40;
constexpr std::uint32_t kInfoHeaderV3Masks = 52;
constexpr std::uint32_t kInfoHeaderV3AlphaMask = 56;
constexpr std::uint32_t kInfoHeaderV4 = 108;
constexpr std::uint32_t kInfoHeaderV5 = 124;
constexpr std::size_t kPaletteEntries = 256;

// The headers and the palette are read from the file's first look at it, which must hold the
// longest of them: the file header, the version 5 info header and a palette of four-byte entries.
static_assert(kFileHeaderSize + kInfoHeaderV5 + 4 * kPaletteEntries <= PictureBytes::kHeadBytes);

enum Compression : std::uint32_t {
    kUncompressed = 0,
    kRunLength8 = 1,
    kRunLength4 = 2,
    kBitFields = 3,
    kAlphaBitFields = 6,
};

// One colour channel of a bit-field pixel: its mask and the scale from the masked value to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint32_t max = 0;

    explicit Channel(std::uint32_t channel_mask = 0) : mask(channel_mask) {
        if (mask != 0) {
            shift = std::countr_zero(mask);
            max = mask >> shift;
        }
    }
    std::uint8_t Extract(std::uint32_t pixel, std::uint8_t absent) const {
        if (max == 0) {
            return absent;
        }
        const std::uint64_t value = (pixel & mask) >> shift;
        return static_cast<std::uint8_t>((value * 255 + max / 2) / max);
    }
};

struct Bitmap {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool top_down = false;
    unsigned bits = 0;
    std::uint32_t compression = kUncompressed;
    std::array<Channel, 4> channels;                                     // red, green, blue, alpha
    std::array<std::array<std::uint8_t, 3>, kPaletteEntries> palette{};  // red, green, blue
    std::size_t row_bytes = 0;
};

// Reads the info header, the masks and the palette of a bitmap of dib_size bytes, from dib, its
// first bytes (all of them, or at least as far as a palette of 256 entries behind the longest
// header and its masks). False for a header this loader does not know or a combination of depth
// and compression that bitmaps do not use.
bool ReadBitmapHeaders(FileBytes dib, std::uint64_t dib_size, bool icon_mask, Bitmap* bitmap,
                       std::uint64_t* palette_end) {
    if (dib.size() < kCoreHeader) {
        return false;
    }
    const std::uint32_t header_size = LoadLE32(&dib[0]);
    if ((header_size != kCoreHeader && header_size != kInfoHeaderV3 &&
         header_size != kInfoHeaderV3Masks && header_size != kInfoHeaderV3AlphaMask &&
         header_size != kInfoHeaderV4 && header_size != kInfoHeaderV5) ||
        header_size > dib.size()) {
        return false;
    }
    const bool core = header_size == kCoreHeader;
    if (core) {
        bitmap->width = LoadLE16(&dib[4]);
        bitmap->height = LoadLE16(&dib[6]);
        bitmap->bits = LoadLE16(&dib[10]);
        bitmap->compression = kUncompressed;
    } else {
        const auto width = static_cast<std::int32_t>(LoadLE32(&dib[4]));
        const auto height = static_cast<std::int32_t>(LoadLE32(&dib[8]));
        bitmap->width = width;
        bitmap->height = height < 0 ? -static_cast<std::int64_t>(height) : height;
        bitmap->top_down = height < 0;
        bitmap->bits = LoadLE16(&dib[14]);
        bitmap->compression = LoadLE32(&dib[16]);
    }
    if (icon_mask) {
        // An icon's bitmap stacks the picture on its transparency mask.
        if (bitmap->top_down) {
            return false;
        }
        bitmap->height /= 2;
    }
    if (bitmap->width < 1 || bitmap->height < 1) {
        return false;
    }
    const unsigned bits = bitmap->bits;
    const std::uint32_t compression = bitmap->compression;
    const bool masked = compression == kBitFields || compression == kAlphaBitFields;
    const bool valid =
        ((bits == 1 || bits == 4 || bits == 8 || bits == 24) && compression == kUncompressed) ||
        (bits == 8 && compression == kRunLength8) || (bits == 4 && compression == kRunLength4) ||
        ((bits == 16 || bits == 32) && (compression == kUncompressed || masked));
    const bool run_length = compression == kRunLength8 || compression == kRunLength4;
    if (!valid || (core && (bits == 16 || bits == 32)) ||
        (run_length && (bitmap->top_down || icon_mask))) {
        return false;
    }

    std::uint64_t at = header_size;
    if (masked) {
        // Longer headers hold the masks (three in a 52-byte header, four from 56 bytes on);
        // behind a version 3 header come three or four.
        std::size_t mask_count = compression == kAlphaBitFields ? 4 : 3;
        const std::size_t mask_at = kInfoHeaderV3;
        if (header_size == kInfoHeaderV3) {
            if (dib_size - at < 4 * mask_count) {
                return false;
            }
            at += 4 * mask_count;
        } else {
            mask_count = header_size == kInfoHeaderV3Masks ? 3 : 4;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            bitmap->channels[i] = Channel(i < mask_count ? LoadLE32(&dib[mask_at + 4 * i]) : 0);
        }
    } else if (bits == 16) {
        bitmap->channels = {Channel(0x7C00), Channel(0x03E0), Channel(0x001F), Channel(0)};
    } else if (bits == 32) {
        bitmap->channels = {Channel(0x00FF0000), Channel(0x0000FF00), Channel(0x000000FF),
                            Channel(0xFF000000)};
    }

    // The palette: as many entries as the header says (all 2^bits when it says 0, and always
    // for the core header) for pictures of 8 bits or fewer; deeper pictures may carry one they
    // do not use, which is skipped. Core palette entries have no fourth byte.
    const std::size_t entry_bytes = core ? 3 : 4;
    std::uint64_t entries = core ? 0 : LoadLE32(&dib[32]);
    if (bits <= 8 && (entries == 0 || entries > (1U << bits))) {
        entries = 1U << bits;
    }
    if (entries * entry_bytes > dib_size - at) {
        // Cut short by the end of the file: no pixels follow.
        entries = (dib_size - at) / entry_bytes;
    }
    if (bits <= 8) {
        for (std::size_t i = 0; i < entries; ++i) {
            const std::uint8_t* entry = &dib[static_cast<std::size_t>(at) + entry_bytes * i];
            bitmap->palette[i] = {entry[2], entry[1], entry[0]};
        }
    }
    at += entries * entry_bytes;
    *palette_end = at;
    bitmap->row_bytes = static_cast<std::size_t>((bitmap->width * bits + 31) / 32 * 4);
    return true;
}

// The colour of one pixel of an uncompressed row, as red, green, blue, alpha.
std::array<std::uint8_t, 4> ReadPixel(const Bitmap& bitmap, const std::uint8_t* row,
                                      std::size_t x) {
    switch (bitmap.bits) {
        case 1:
        case 4:
        case 8: {
            const std::size_t bit = x * bitmap.bits;
            const unsigned shift = 8 - bitmap.bits - static_cast<unsigned>(bit % 8);
            const unsigned index = (row[bit / 8] >> shift) & ((1U << bitmap.bits) - 1);
            const auto& colour = bitmap.palette[index];
            return {colour[0], colour[1], colour[2], 255};
        }
        case 24:
            return {row[3 * x + 2], row[3 * x + 1], row[3 * x], 255};
        default: {
            const std::uint32_t pixel =
                bitmap.bits == 16 ? LoadLE16(row + 2 * x) : LoadLE32(row + 4 * x);
            const auto& c = bitmap.channels;
            return {c[0].Extract(pixel, 0), c[1].Extract(pixel, 0), c[2].Extract(pixel, 0),
                    c[3].Extract(pixel, 255)};
        }
    }
}

void StorePixel(CoverImage* picture, std::size_t x, std::size_t y,
                const std::array<std::uint8_t, 4>& colour) {
    std::uint8_t* out = picture->Row(static_cast<int>(y)) + x * picture->BytesPerPixel();
    for (std::size_t i = 0; i < picture->BytesPerPixel(); ++i) {
        out[i] = colour[i];
    }
}

std::size_t PictureRow(const Bitmap& bitmap, std::size_t file_row) {
    return bitmap.top_down ? file_row : static_cast<std::size_t>(bitmap.height) - 1 - file_row;
}

// Whole rows as long as the data holds them.
void DecodeRows(const Bitmap& bitmap, PictureStream& data, CoverImage* picture) {
    const auto width = static_cast<std::size_t>(bitmap.width);
    const auto height = static_cast<std::size_t>(bitmap.height);
    const ZeroedBytes row = AllocateZeroedBytes(bitmap.row_bytes);
    if (!row) {
        return;
    }
    for (std::size_t file_row = 0; file_row < height; ++file_row) {
        if (data.Read(row.get(), bitmap.row_bytes) != bitmap.row_bytes) {
            return;
        }
        const std::size_t y = PictureRow(bitmap, file_row);
        for (std::size_t x = 0; x < width; ++x) {
            StorePixel(picture, x, y, ReadPixel(bitmap, row.get(), x));
        }
    }
}

// Run-length encoded pixels: pairs of count and palette index (two alternating indices for
// RLE4), and escapes after a zero count for end of line, end of picture, a move, or a stretch
// of literal indices padded to an even byte count. Pixels the runs skip stay black.
void DecodeRunLength(const Bitmap& bitmap, PictureStream& data, CoverImage* picture) {
    const bool four_bit = bitmap.compression == kRunLength4;
    const auto width = static_cast<std::size_t>(bitmap.width);
    const auto height = static_cast<std::size_t>(bitmap.height);
    std::size_t x = 0;
    std::size_t file_row = 0;
    auto put = [&](unsigned index) {
        if (x < width && file_row < height) {
            const auto& colour = bitmap.palette[index];
            StorePixel(picture, x, PictureRow(bitmap, file_row),
                       {colour[0], colour[1], colour[2], 255});
        }
        ++x;
    };
    std::array<std::uint8_t, 2> pair{};
    std::array<std::uint8_t, 255> literal{};
    while (file_row < height && data.Read(pair.data(), 2) == 2) {
        const unsigned count = pair[0];
        const unsigned value = pair[1];
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) {
                put(four_bit ? (i % 2 == 0 ? value >> 4 : value & 15U) : value);
            }
        } else if (value == 0) {
            x = 0;
            ++file_row;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (data.Read(pair.data(), 2) != 2) {
                return;
            }
            x += pair[0];
            file_row += pair[1];
        } else {
            const std::size_t bytes = four_bit ? (value + 1) / 2 : value;
            if (data.Read(literal.data(), bytes) != bytes) {
                return;
            }
            for (unsigned i = 0; i < value; ++i) {
                const unsigned byte = literal[four_bit ? i / 2 : i];
                put(four_bit ? (i % 2 == 0 ? byte >> 4 : byte & 15U) : byte);
            }
            // Stretches are padded to an even byte count; the padding may lie past the end.
            if (bytes % 2 != 0) {
                data.Read(pair.data(), 1);
            }
        }
    }
}

// Icons mark transparent pixels with set bits in a one-bit mask behind the colour rows. A 32-bit
// icon carries its own alpha instead, unless every alpha sample is zero (icons from before alpha).
void ApplyIconMask(const Bitmap& bitmap, PictureStream& data, CoverImage* picture) {
    const auto width = static_cast<std::size_t>(bitmap.width);
    const auto height = static_cast<std::size_t>(bitmap.height);
    if (bitmap.bits == 32) {
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* row = picture->Row(static_cast<int>(y));
            for (std::size_t x = 0; x < width; ++x) {
                if (row[4 * x + 3] != 0) {
                    return;
                }
            }
        }
    }
    // The mask rows follow the colour rows, which data has just been read through.
    const std::size_t mask_row_bytes = (width + 31) / 32 * 4;
    const ZeroedBytes mask = AllocateZeroedBytes(mask_row_bytes);
    for (std::size_t file_row = 0; file_row < height; ++file_row) {
        const bool present = mask && data.Read(mask.get(), mask_row_bytes) == mask_row_bytes;
        std::uint8_t* row = picture->Row(static_cast<int>(PictureRow(bitmap, file_row)));
        for (std::size_t x = 0; x < width; ++x) {
            const bool transparent = present && ((mask[x / 8] >> (7 - x % 8)) & 1U) != 0;
            row[4 * x + 3] = transparent ? 0 : 255;
        }
    }
}

// The file header's signature.
bool HasBitmapSignature(FileBytes file) {
    return file.size() >= kFileHeaderSize && file[0] == 'B' && file[1] == 'M';
}

// Bitmap pixel data as found in bitmap files and inside icons: the info header (version 3, 4 or
// 5) behind the file header of a bitmap file, or at the start of an icon's image, the masks and
// palette behind it, and the pixels where the file header says (directly behind the palette when
// that points into the headers or past the end, and always in an icon's image).
class BitmapReader final : public ImageFormatReader {
public:
    enum class Source { kBitmapFile, kIconImage };

    BitmapReader(const PictureBytes& file, Source source)
        : file_(file), icon_mask_(source == Source::kIconImage) {}

    bool Recognise(FileBytes head, PictureFormat* format) override {
        std::uint64_t dib_start = 0;
        std::uint64_t pixel_offset = 0;
        if (!icon_mask_) {
            if (!HasBitmapSignature(head)) {
                return false;
            }
            const std::uint32_t file_offset = LoadLE32(&head[10]);
            dib_start = kFileHeaderSize;
            pixel_offset = file_offset >= kFileHeaderSize ? file_offset - kFileHeaderSize : 0;
        }
        const std::uint64_t dib_size = file_.Size() - dib_start;
        std::uint64_t palette_end = 0;
        if (!ReadBitmapHeaders(head.subspan(static_cast<std::size_t>(dib_start)), dib_size,
                               icon_mask_, &bitmap_, &palette_end)) {
            return false;
        }
        const std::uint64_t start =
            pixel_offset >= palette_end && pixel_offset < dib_size ? pixel_offset : palette_end;
        pixels_start_ = dib_start + std::min(start, dib_size);
        format->width = bitmap_.width;
        format->height = bitmap_.height;
        format->depth = icon_mask_ || bitmap_.bits == 32 ? 32 : 24;
        return true;
    }

    void Decode(CoverImage* picture) override {
        PictureStream data(file_, pixels_start_);
        if (bitmap_.compression == kRunLength8 || bitmap_.compression == kRunLength4) {
            DecodeRunLength(bitmap_, data, picture);
        } else {
            DecodeRows(bitmap_, data, picture);
        }
        if (icon_mask_) {
            ApplyIconMask(bitmap_, data, picture);
        }
    }

private:
    const PictureBytes& file_;
    bool icon_mask_;
    Bitmap bitmap_;
    std::uint64_t pixels_start_ = 0;
};

}  // namespace

std::unique_ptr<ImageFormatReader> MakeBitmapReader(const PictureBytes& file) {
    return std::make_unique<BitmapReader>(file, BitmapReader::Source::kBitmapFile);
}

std::unique_ptr<ImageFormatReader> MakeIconBitmapReader(const PictureBytes& file) {
    return std::make_unique<BitmapReader>(file, BitmapReader::Source::kIconImage);
}

}  // namespace qmv
