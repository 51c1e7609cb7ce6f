/*
 * Finds the reader for a picture's bytes and turns them into a CoverImage, scaled on request. File
 * and memory input both become a PictureBytes, which Load offers to the readers in turn through
 * ReadAs until one recognises it. A wanted width above zero asks for scaling: a reader with a row
 * source then feeds the scaler directly, and otherwise the whole picture is decoded first and
 * scaled afterwards.
 */
#include "cover/cover_image.h"

#include <array>
#include <cstring>

#include "cover/cover_scaling.h"
#include "cover/image_format_reader.h"
#include "cover/threaded_rows.h"
#include "platform/files.h"

namespace qmv {
namespace {

// The picture format readers, in the order their recognition tests are tried: the first that
// recognises a file reads it.
constexpr std::array kPictureFormats = {MakeBitmapReader, MakeIconReader,     MakePngReader,
                                        MakeJpegReader,   MakeJpeg2000Reader, MakeTiffReader,
                                        MakeTgaReader};

}  // namespace

bool CoverImageFits(std::int64_t width, std::int64_t height, int depth) {
    if (width < 1 || height < 1 || width > kMaxCoverSide || height > kMaxCoverSide ||
        (depth != 24 && depth != 32)) {
        return false;
    }
    // Both sides are at most 2^20, so the product cannot overflow 64 bits.
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
               static_cast<std::uint64_t>(depth / 8) <=
           kMaxCoverPixelBytes;
}

std::optional<CoverImage> AllocateCoverImage(std::int64_t width, std::int64_t height, int depth) {
    // Must precede the casts below: a negative side would become a huge size_t.
    if (!CoverImageFits(width, height, depth)) {
        return std::nullopt;
    }
    CoverImage picture;
    picture.pixels =
        AllocateZeroedBytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                            static_cast<std::size_t>(depth / 8));
    if (!picture.pixels) {
        return std::nullopt;
    }
    picture.width = static_cast<int>(width);
    picture.height = static_cast<int>(height);
    picture.depth = depth;
    return picture;
}

ReadResult ReadAs(ImageFormatReaderMaker make, const PictureBytes& file, const WantedSize& size) {
    const std::unique_ptr<ImageFormatReader> reader = make(file);
    ReadResult result;
    PictureFormat format;
    if (!reader->Recognise(file.Head(), &format)) {
        return result;
    }
    // Set before the size check, so that a recognised picture outside the limits ends the search
    // in Load instead of going to the later readers.
    result.recognised = true;
    if (!CoverImageFits(format.width, format.height, format.depth)) {
        return result;
    }
    CoverRowSource* rows = size.width > 0 ? reader->RowSource() : nullptr;
    if (rows != nullptr) {
        // Set before scaling, so a failed scaling is reported as loaded without a picture. The
        // whole-picture path sets it only once its memory is there.
        result.loaded = true;
        // The decoder works on a thread of its own while the scaling takes its rows on this one.
        DecodingThreadRows decoded(rows, static_cast<std::size_t>(format.width) *
                                             static_cast<std::size_t>(format.depth / 8));
        result.picture =
            ScaleCoverRows(static_cast<int>(format.width), static_cast<int>(format.height),
                           format.depth, size.width, size.height, &decoded, size.rows_made);
        return result;
    }
    result.picture = AllocateCoverImage(format.width, format.height, format.depth);
    if (!result.picture) {
        return result;
    }
    result.loaded = true;
    // No result is checked: the pixels start zeroed, so whatever the decoder does not reach stays
    // black.
    reader->Decode(&*result.picture);
    if (size.width > 0) {
        // The full-size picture is released only when the scaled one replaces it, so both are in
        // memory for a while.
        result.picture = ScaledCoverImage(*result.picture, size.width, size.height, size.rows_made);
    }
    return result;
}

namespace {

// Loads file by its content, the picture at the wanted size.
ReadResult Load(const PictureBytes& file, const WantedSize& size) {
    ReadResult result;
    for (ImageFormatReaderMaker make : kPictureFormats) {
        result = ReadAs(make, file, size);
        if (result.recognised) {
            break;
        }
    }
    return result;
}

// Loads the picture file at path by its content, at the wanted size.
ReadResult LoadFile(const std::string& path, const WantedSize& size) {
    const platform::File file = platform::File::OpenRegularFile(path);
    const std::int64_t bytes = file.Size();
    // Refusing sizes below 1 also keeps the cast to unsigned below exact.
    if (bytes < 1 || bytes > kMaxCoverFileBytes) {
        return {};
    }
    PictureBytes picture_file(file, static_cast<std::uint64_t>(bytes));
    return Load(picture_file, size);
}

}  // namespace

std::optional<CoverImage> LoadCoverImageFromMemory(std::span<const std::uint8_t> file) {
    PictureBytes bytes(file);
    return Load(bytes, {}).picture;
}

ScaledCoverLoad LoadScaledCoverImageFromMemory(std::span<const std::uint8_t> file, int width,
                                               int height, const ScaledRowsMade& rows_made) {
    PictureBytes bytes(file);
    // The width must be above zero, since ReadAs leaves the picture unscaled otherwise. A height
    // below 1 with a valid width gives loaded but no picture.
    ReadResult result = Load(bytes, {width, height, rows_made});
    return {result.loaded, std::move(result.picture)};
}

std::optional<CoverImage> LoadCoverImage(const std::string& path) {
    return LoadFile(path, {}).picture;
}

ScaledCoverLoad LoadScaledCoverImage(const std::string& path, int width, int height,
                                     const ScaledRowsMade& rows_made) {
    ReadResult result = LoadFile(path, {width, height, rows_made});
    return {result.loaded, std::move(result.picture)};
}

std::optional<CoverImage> CloneCoverImage(const CoverImage& picture) {
    std::optional<CoverImage> copy =
        AllocateCoverImage(picture.width, picture.height, picture.depth);
    if (copy) {
        // One copy is enough because rows have no padding: 3 by 2 pixels at 24 bits are 2 rows of
        // 9 bytes, 18 in all.
        std::memcpy(copy->pixels.get(), picture.pixels.get(),
                    picture.Stride() * static_cast<std::size_t>(picture.height));
    }
    return copy;
}

}  // namespace qmv
