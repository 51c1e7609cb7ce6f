// Windows icon files. An icon file holds several images of one icon; the largest becomes the
// cover picture, as a 32-bit raster whose alpha comes from the image's own alpha or its
// transparency mask. Images stored as PNG are read by the PNG reader.
#include <array>
#include <cstring>

#include "common/byte_order.h"
#include "cover/image_format_reader.h"
#include "cover/picture_bytes.h"

namespace qmv {
namespace {

constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::uint16_t kIconType = 1;
constexpr std::array<std::uint8_t, 8> kPngSignature = {137, 80, 78, 71, 13, 10, 26, 10};

struct IconEntry {
    std::uint32_t pixels = 0;  // width times height as the directory gives them
    std::uint16_t bits = 0;
    FileBytes image;
};

std::optional<CoverImage> DecodeIconImage(FileBytes image) {
    if (image.size() >= kPngSignature.size() &&
        std::memcmp(image.data(), kPngSignature.data(), kPngSignature.size()) == 0) {
        PictureBytes png(image);
        return ReadAsPng(png).picture;
    }
    return DecodeDeviceIndependentBitmap(image, 0, true);
}

// The directory's reserved word and type, checked before the file is read whole.
bool HasIconSignature(FileBytes file) {
    return file.size() >= kDirectorySize && LoadLE16(&file[0]) == 0 &&
           LoadLE16(&file[2]) == kIconType;
}

}  // namespace

std::optional<CoverImage> LoadIconFile(FileBytes file) {
    if (!HasIconSignature(file)) {
        return std::nullopt;
    }
    const std::size_t count = LoadLE16(&file[4]);
    if (count == 0 || (file.size() - kDirectorySize) / kEntrySize < count) {
        return std::nullopt;
    }
    // The largest image, the deepest among equals; entries whose image lies outside the file
    // are passed over.
    std::optional<IconEntry> best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = &file[kDirectorySize + i * kEntrySize];
        const std::uint32_t width = entry[0] == 0 ? 256 : entry[0];
        const std::uint32_t height = entry[1] == 0 ? 256 : entry[1];
        const std::uint16_t bits = LoadLE16(entry + 6);
        const std::uint64_t size = LoadLE32(entry + 8);
        const std::uint64_t offset = LoadLE32(entry + 12);
        if (size == 0 || offset > file.size() || size > file.size() - offset) {
            continue;
        }
        if (!best || width * height > best->pixels ||
            (width * height == best->pixels && bits > best->bits)) {
            best = IconEntry{
                width * height, bits,
                file.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(size))};
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return DecodeIconImage(best->image);
}

std::optional<CoverImage> LoadIconFile(PictureBytes& file) {
    return HasIconSignature(file.Head()) ? LoadIconFile(file.Whole()) : std::nullopt;
}

}  // namespace qmv
