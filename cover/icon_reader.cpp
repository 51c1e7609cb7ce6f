// Windows icon files. An icon file holds several images of one icon; the largest becomes the
// cover picture. A bitmap image becomes a 32-bit raster whose alpha comes from the image's own
// alpha or its transparency mask; an image stored as PNG is read by the PNG reader.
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
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The directory's reserved word and type.
bool HasIconSignature(FileBytes file) {
    return file.size() >= kDirectorySize && LoadLE16(&file[0]) == 0 &&
           LoadLE16(&file[2]) == kIconType;
}

// The largest image of the icon file whose first bytes are head, the deepest among equals;
// entries whose image lies outside the file are passed over. None when the file is no icon file
// or holds no such image.
std::optional<IconEntry> LargestImage(const PictureBytes& file, FileBytes head) {
    if (!HasIconSignature(head)) {
        return std::nullopt;
    }
    const std::size_t count = LoadLE16(&head[4]);
    if (count == 0 || (file.Size() - kDirectorySize) / kEntrySize < count) {
        return std::nullopt;
    }
    const std::size_t directory_bytes = count * kEntrySize;
    const ZeroedBytes directory = AllocateZeroedBytes(directory_bytes);
    if (!directory || file.ReadAt(directory.get(), directory_bytes, kDirectorySize) !=
                          static_cast<std::int64_t>(directory_bytes)) {
        return std::nullopt;
    }
    std::optional<IconEntry> best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = directory.get() + i * kEntrySize;
        const std::uint32_t width = entry[0] == 0 ? 256 : entry[0];
        const std::uint32_t height = entry[1] == 0 ? 256 : entry[1];
        const std::uint16_t bits = LoadLE16(entry + 6);
        const std::uint64_t size = LoadLE32(entry + 8);
        const std::uint64_t offset = LoadLE32(entry + 12);
        if (size == 0 || offset > file.Size() || size > file.Size() - offset) {
            continue;
        }
        if (!best || width * height > best->pixels ||
            (width * height == best->pixels && bits > best->bits)) {
            best = IconEntry{width * height, bits, offset, size};
        }
    }
    return best;
}

// Reads the largest image through the reader of its own kind: the PNG reader or the icon bitmap
// reader, on the image's bytes as a file of their own.
class IconReader final : public ImageFormatReader {
public:
    explicit IconReader(const PictureBytes& file) : file_(file) {}

    bool Recognise(FileBytes head, PictureFormat* format) override {
        const std::optional<IconEntry> best = LargestImage(file_, head);
        if (!best) {
            return false;
        }
        image_.emplace(file_, best->offset, best->size);
        const FileBytes image_head = image_->Head();
        const bool png =
            image_head.size() >= kPngSignature.size() &&
            std::memcmp(image_head.data(), kPngSignature.data(), kPngSignature.size()) == 0;
        image_reader_ = png ? MakePngReader(*image_) : MakeIconBitmapReader(*image_);
        return image_reader_->Recognise(image_head, format);
    }

    void Decode(CoverImage* picture) override { image_reader_->Decode(picture); }

private:
    const PictureBytes& file_;
    std::optional<PictureBytes> image_;
    std::unique_ptr<ImageFormatReader> image_reader_;  // reads image_, so is destroyed first
};

}  // namespace

std::unique_ptr<ImageFormatReader> MakeIconReader(const PictureBytes& file) {
    return std::make_unique<IconReader>(file);
}

}  // namespace qmv
