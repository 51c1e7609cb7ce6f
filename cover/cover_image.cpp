#include "cover/cover_image.h"

#include <array>
#include <cstring>

#include "cover/image_format_reader.h"
#include "platform/files.h"

namespace qmv {
namespace {

// The registered picture format readers, in the order their recognition tests are tried.
constexpr std::array kRegisteredReaders = {ReadAsPng, ReadAsJpeg, ReadAsJpeg2000, ReadAsTiff,
                                           ReadAsTga};

}  // namespace

std::optional<CoverImage> AllocateCoverImage(std::int64_t width, std::int64_t height, int depth) {
    if (width < 1 || height < 1 || width > kMaxCoverSide || height > kMaxCoverSide ||
        (depth != 24 && depth != 32)) {
        return std::nullopt;
    }
    // Both sides are at most 2^20, so the product cannot overflow 64 bits.
    const auto bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
                       static_cast<std::uint64_t>(depth / 8);
    if (bytes > kMaxCoverPixelBytes) {
        return std::nullopt;
    }
    CoverImage picture;
    picture.pixels = AllocateZeroedBytes(static_cast<std::size_t>(bytes));
    if (!picture.pixels) {
        return std::nullopt;
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.depth = depth;
    return picture;
}

ReadResult ReadWith(ImageFormatReader& reader, FileBytes file) {
    ReadResult result;
    PictureFormat format;
    if (!reader.Recognise(file, &format)) {
        return result;
    }
    result.recognised = true;
    result.picture = AllocateCoverImage(format.width, format.height, format.depth);
    if (result.picture) {
        reader.Decode(&*result.picture);
    }
    return result;
}

std::optional<CoverImage> LoadCoverImageFromMemory(std::span<const std::uint8_t> file) {
    if (auto bitmap = LoadBitmapFile(file)) {
        return bitmap;
    }
    if (auto icon = LoadIconFile(file)) {
        return icon;
    }
    for (auto read : kRegisteredReaders) {
        ReadResult result = read(file);
        if (result.recognised) {
            return std::move(result.picture);
        }
    }
    return std::nullopt;
}

std::optional<CoverImage> LoadCoverImage(const std::string& path) {
    const platform::File file = platform::File::OpenRegularFile(path);
    const std::int64_t size = file.Size();
    if (size < 1 || size > kMaxCoverFileBytes) {
        return std::nullopt;
    }
    // No format tried before JPEG 2000 accepts a file that begins like a raw codestream, so such
    // a file goes to that reader first, which reads it from the open file rather than whole.
    ReadResult codestream = ReadJpeg2000File(file, size);
    if (codestream.recognised) {
        return std::move(codestream.picture);
    }
    const platform::WholeFile whole = platform::WholeFile::Read(file, kMaxCoverFileBytes);
    if (!whole.IsRead()) {
        return std::nullopt;
    }
    return LoadCoverImageFromMemory(whole.Bytes());
}

std::optional<CoverImage> CloneCoverImage(const CoverImage& picture) {
    std::optional<CoverImage> copy =
        AllocateCoverImage(picture.width, picture.height, picture.depth);
    if (copy) {
        std::memcpy(copy->pixels.get(), picture.pixels.get(),
                    picture.Stride() * static_cast<std::size_t>(picture.height));
    }
    return copy;
}

}  // namespace qmv
