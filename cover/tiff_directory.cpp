#include "cover/tiff_directory.h"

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

// The value of the first entry for tag of type SHORT, or of type LONG too when longs is true.
std::optional<std::uint32_t> FirstDirectoryValue(const PictureBytes& tiff, std::uint16_t tag,
                                                 bool longs) {
    // Classic: order mark, 42, the directory's 32-bit offset; a directory is a 16-bit count of
    // 12-byte entries. BigTIFF: order mark, 43, 8 (the offset size), 0, the 64-bit offset; a
    // 64-bit count of 20-byte entries. An entry is its tag, type, value count, then the value
    // itself when it fits, from the entry's first value byte on.
    std::uint8_t header[16];
    const std::int64_t got = tiff.ReadAt(header, sizeof header, 0);
    if (got < 8 || header[0] != header[1] || (header[0] != 'I' && header[0] != 'M')) {
        return std::nullopt;
    }
    const Fields fields(header[0] == 'I');
    const std::uint16_t version = fields.Load16(header + 2);
    const bool big = version == 43;
    if (version != 42 && !(big && got == sizeof header && fields.Load16(header + 4) == 8)) {
        return std::nullopt;
    }
    const std::uint64_t directory = big ? fields.Load64(header + 8) : fields.Load32(header + 4);
    const std::size_t count_bytes = big ? 8 : 2;
    const std::size_t entry_bytes = big ? 20 : 12;
    std::uint8_t count[8];
    if (directory > tiff.Size() - count_bytes ||
        tiff.ReadAt(count, count_bytes, directory) != static_cast<std::int64_t>(count_bytes)) {
        return std::nullopt;
    }
    const std::uint64_t entries = big ? fields.Load64(count) : fields.Load16(count);
    PictureStream stream(tiff, directory + count_bytes);
    std::uint8_t entry[20];
    for (std::uint64_t i = 0; i < entries; ++i) {
        if (stream.Read(entry, entry_bytes) != entry_bytes) {
            break;
        }
        if (fields.Load16(entry) != tag) {
            continue;
        }
        const std::uint16_t type = fields.Load16(entry + 2);
        const std::uint8_t* value = entry + (big ? 12 : 8);
        if (type == kShortType) {
            return fields.Load16(value);
        }
        if (longs && type == kLongType) {
            return fields.Load32(value);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> FirstDirectoryShort(const PictureBytes& tiff, std::uint16_t tag) {
    const std::optional<std::uint32_t> value = FirstDirectoryValue(tiff, tag, false);
    return value ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*value)) : std::nullopt;
}

std::optional<std::uint32_t> FirstDirectoryNumber(const PictureBytes& tiff, std::uint16_t tag) {
    return FirstDirectoryValue(tiff, tag, true);
}

}  // namespace qmv
