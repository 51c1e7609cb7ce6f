#include "cover/tiff_directory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "common/byte_order.h"

namespace qmv {
namespace {

constexpr std::uint16_t kShortType = 3;
constexpr std::uint16_t kLongType = 4;

// Loads of the structure's fields in its own byte order.
class Fields {
public:
    explicit Fields(bool little) : little_(little) {}
    std::uint16_t Load16(const std::uint8_t* at) const {
        return little_ ? LoadLE16(at) : LoadBE16(at);
    }
    std::uint32_t Load32(const std::uint8_t* at) const {
        return little_ ? LoadLE32(at) : LoadBE32(at);
    }
    std::uint64_t Load64(const std::uint8_t* at) const {
        return little_ ? LoadLE64(at)
                       : static_cast<std::uint64_t>(LoadBE32(at)) << 32 | LoadBE32(at + 4);
    }

private:
    bool little_;
};

// The values of the first entry for tag of type SHORT, or of type LONG too when longs is true: at
// most the first most of them, from the entry itself when they fit in its value field, else from
// where the field points.
std::vector<std::uint32_t> FirstDirectoryValues(const PictureBytes& tiff, std::uint16_t tag,
                                                bool longs, std::size_t most) {
    // Classic: order mark, 42, the directory's 32-bit offset; a directory is a 16-bit count of
    // 12-byte entries. BigTIFF: order mark, 43, 8 (the offset size), 0, the 64-bit offset; a
    // 64-bit count of 20-byte entries. An entry is its tag, type, value count, then its value
    // field (4 bytes in classic, 8 in BigTIFF).
    std::uint8_t header[16];
    const std::int64_t got = tiff.ReadAt(header, sizeof header, 0);
    if (got < 8 || header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) {
        return {};
    }
    const Fields fields(header[0] == 'I');
    const std::uint16_t version = fields.Load16(header + 2);
    const bool big = version == 43;
    if (version != 42 && !(big && got == sizeof header && fields.Load16(header + 4) == 8)) {
        return {};
    }
    const std::uint64_t directory = big ? fields.Load64(header + 8) : fields.Load32(header + 4);
    const std::size_t count_bytes = big ? 8 : 2;
    const std::size_t entry_bytes = big ? 20 : 12;
    const std::size_t field_bytes = big ? 8 : 4;
    std::uint8_t count[8];
    if (directory > tiff.Size() - count_bytes ||
        tiff.ReadAt(count, count_bytes, directory) != static_cast<std::int64_t>(count_bytes)) {
        return {};
    }
    const std::uint64_t entries = big ? fields.Load64(count) : fields.Load16(count);
    PictureStream stream(tiff, directory + count_bytes);
    std::uint8_t entry[20];
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (stream.Read(entry, entry_bytes) != entry_bytes) {
            break;
        }
        const std::uint16_t type = fields.Load16(entry + 2);
        if (fields.Load16(entry) != tag || !(type == kShortType || (longs && type == kLongType))) {
            continue;
        }
        const std::size_t value_bytes = type == kShortType ? 2 : 4;
        const std::uint64_t stored = big ? fields.Load64(entry + 4) : fields.Load32(entry + 4);
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(stored, most));
        std::vector<std::uint8_t> values(wanted * value_bytes);
        const std::uint8_t* field = entry + 4 + (big ? 8 : 4);
        if (stored <= field_bytes / value_bytes) {
            std::memcpy(values.data(), field, values.size());
        } else {
            const std::uint64_t offset = big ? fields.Load64(field) : fields.Load32(field);
            if (tiff.ReadAt(values.data(), values.size(), static_cast<std::int64_t>(offset)) !=
                static_cast<std::int64_t>(values.size())) {
                return {};
            }
        }
        std::vector<std::uint32_t> found;
        for (std::size_t v = 0; v < wanted; ++v) {
            const std::uint8_t* at = values.data() + v * value_bytes;
            found.push_back(type == kShortType ? fields.Load16(at) : fields.Load32(at));
        }
        return found;
    }
    return {};
}

std::optional<std::uint32_t> FirstDirectoryValue(const PictureBytes& tiff, std::uint16_t tag,
                                                 bool longs) {
    const std::vector<std::uint32_t> values = FirstDirectoryValues(tiff, tag, longs, 1);
    return values.empty() ? std::nullopt : std::optional<std::uint32_t>(values.front());
}

// a times b, or the largest number when that does not fit.
std::uint64_t Times(std::uint64_t a, std::uint64_t b) {
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    return a != 0 && b > kLargest / a ? kLargest : a * b;
}

// The whole bytes that count samples of bits each take.
std::uint64_t SampleBytes(std::uint64_t count, std::uint64_t bits) {
    const std::uint64_t total = Times(count, bits);
    return total / 8 + (total % 8 != 0 ? 1 : 0);
}

std::uint64_t DividedUp(std::uint64_t a, std::uint64_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

}  // namespace

std::optional<std::uint16_t> FirstDirectoryShort(const PictureBytes& tiff, std::uint16_t tag) {
    const std::optional<std::uint32_t> value = FirstDirectoryValue(tiff, tag, false);
    return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
}

std::optional<std::uint32_t> FirstDirectoryNumber(const PictureBytes& tiff, std::uint16_t tag) {
    return FirstDirectoryValue(tiff, tag, true);
}

std::optional<std::uint64_t> FirstDirectoryReadBuffer(const PictureBytes& tiff) {
    constexpr std::uint16_t kWidthTag = 256;
    constexpr std::uint16_t kHeightTag = 257;
    constexpr std::uint16_t kBitsPerSampleTag = 258;
    constexpr std::uint16_t kCompressionTag = 259;
    constexpr std::uint16_t kPhotometricTag = 262;
    constexpr std::uint16_t kStripOffsetsTag = 273;
    constexpr std::uint16_t kSamplesPerPixelTag = 277;
    constexpr std::uint16_t kRowsPerStripTag = 278;
    constexpr std::uint16_t kPlanarConfigurationTag = 284;
    constexpr std::uint16_t kTileWidthTag = 322;
    constexpr std::uint16_t kTileLengthTag = 323;
    constexpr std::uint16_t kSubsamplingTag = 530;
    constexpr std::uint32_t kNoCompression = 1;
    constexpr std::uint32_t kSeparatePlanes = 2;
    constexpr std::uint32_t kYCbCr = 6;
    const std::optional<std::uint32_t> width = FirstDirectoryNumber(tiff, kWidthTag);
    if (!width) {
        return std::nullopt;
    }
    const auto number = [&tiff](std::uint16_t tag, std::uint32_t absent) {
        return FirstDirectoryNumber(tiff, tag).value_or(absent);
    };
    const bool separate = number(kPlanarConfigurationTag, 1) == kSeparatePlanes;
    const std::uint64_t samples = number(kSamplesPerPixelTag, 1);
    const std::uint64_t bits = number(kBitsPerSampleTag, 1);
    const std::uint64_t height = number(kHeightTag, 0);
    // A tile, or a strip: the picture's width by its rows per strip (all rows when none are
    // given), no more than the picture's height.
    const std::optional<std::uint32_t> tile_width = FirstDirectoryNumber(tiff, kTileWidthTag);
    const std::optional<std::uint32_t> tile_length = FirstDirectoryNumber(tiff, kTileLengthTag);
    const bool tiled = tile_width && tile_length;
    const std::uint64_t columns = tiled ? *tile_width : *width;
    const std::uint64_t rows =
        tiled ? *tile_length
              : std::min<std::uint64_t>(number(kRowsPerStripTag, 0xFFFFFFFF), height);
    // Subsampled YCbCr in one plane is stored in blocks of h by v luma samples with one sample of
    // each chroma beside them (2 by 2 when the file gives no factors).
    std::vector<std::uint32_t> blocks;
    if (!separate && samples == 3 && number(kPhotometricTag, 0) == kYCbCr) {
        blocks = FirstDirectoryValues(tiff, kSubsamplingTag, false, 2);
        if (blocks.size() != 2) {
            blocks = {2, 2};
        }
        const auto valid = [](std::uint32_t factor) {
            return factor == 1 || factor == 2 || factor == 4;
        };
        if (!valid(blocks[0]) || !valid(blocks[1])) {
            blocks.clear();
        }
    }
    // The bytes of so many rows of the strip or tile.
    const auto bytes_of = [&](std::uint64_t count) {
        if (blocks.empty()) {
            return Times(count, SampleBytes(Times(columns, separate ? 1 : samples), bits));
        }
        const std::uint64_t block_samples = std::uint64_t{blocks[0]} * blocks[1] + 2;
        return Times(DividedUp(count, blocks[1]),
                     SampleBytes(Times(DividedUp(columns, blocks[0]), block_samples), bits));
    };
    std::uint64_t unit = bytes_of(rows);
    // A picture in one uncompressed strip of one plane is read in pieces of whole rows (whole
    // blocks of rows) of about 8 KiB, at least one, unless that makes over a million pieces that
    // the file is too short to hold.
    if (!tiled && !separate && rows >= height && height > 0 &&
        number(kCompressionTag, kNoCompression) == kNoCompression) {
        constexpr std::uint64_t kPieceBytes = 8192;
        const std::uint64_t block_rows = blocks.empty() ? 1 : blocks[1];
        const std::uint64_t block_bytes = bytes_of(block_rows);
        const std::uint64_t blocks_per_piece =
            block_bytes > kPieceBytes ? 1 : kPieceBytes / std::max<std::uint64_t>(block_bytes, 1);
        const std::uint64_t piece_rows = blocks_per_piece * block_rows;
        const std::uint64_t piece_bytes = Times(blocks_per_piece, block_bytes);
        const std::uint64_t pieces = DividedUp(height, piece_rows);
        const std::uint64_t start = number(kStripOffsetsTag, 0);
        const bool file_holds_them =
            pieces <= 1000000 ||
            (start < tiff.Size() && piece_bytes <= (tiff.Size() - start) / (pieces - 1));
        if (block_bytes > 0 && piece_rows < rows && file_holds_them) {
            unit = piece_bytes;
        }
    }
    // With separate planes, a buffer for each of up to four samples.
    return separate ? Times(unit, 4) : unit;
}

}  // namespace qmv
