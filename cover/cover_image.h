// Cover pictures in memory: loading a picture file by its content, copying a picture and reading
// its pixels. The loader never prints (the picture libraries write their own warnings to standard
// error) and never ends the process; a file that cannot be loaded gives no picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "common/zeroed_memory.h"

namespace qmv {

// Limits every reader honours before it allocates: no side longer than kMaxCoverSide pixels, no
// pixel memory above kMaxCoverPixelBytes, no file above kMaxCoverFileBytes, and no more than
// kMaxCoverWorkingBytes of a decoder's own memory beside the picture (strips, tiles, coefficients,
// decoded samples). A file that declares more is refused before its decoder allocates, so that a
// few hundred hostile bytes cannot take gigabytes.
inline constexpr std::int64_t kMaxCoverSide = 1 << 20;
#ifdef QMV_FUZZING_LIMITS
// Fuzzing builds keep pictures small, so that every input runs in a moment.
inline constexpr std::size_t kMaxCoverPixelBytes = std::size_t{64} << 20;
#else
inline constexpr std::size_t kMaxCoverPixelBytes = std::size_t{1} << 30;
#endif
inline constexpr std::int64_t kMaxCoverFileBytes = std::int64_t{1} << 30;
inline constexpr std::size_t kMaxCoverWorkingBytes = std::size_t{64} << 20;

// A picture of 24 or 32 bits per pixel. Rows run from the top of the picture as it is seen, each
// pixel red, green, blue and, at 32 bits, alpha, with no padding between rows. Alpha is carried
// along by scaling and used by nothing else.
struct CoverImage {
    int width = 0;
    int height = 0;
    int depth = 0;  // bits per pixel: 24 or 32
    ZeroedBytes pixels;

    std::size_t BytesPerPixel() const { return static_cast<std::size_t>(depth / 8); }
    std::size_t Stride() const { return static_cast<std::size_t>(width) * BytesPerPixel(); }
    std::uint8_t* Row(int y) { return pixels.get() + static_cast<std::size_t>(y) * Stride(); }
    const std::uint8_t* Row(int y) const {
        return pixels.get() + static_cast<std::size_t>(y) * Stride();
    }
};

// Whether a picture of the given size and depth (24 or 32) is within the limits above.
bool CoverImageFits(std::int64_t width, std::int64_t height, int depth);

// A black picture of the given size and depth (24 or 32), or none when the size is outside the
// limits above or the memory cannot be had.
std::optional<CoverImage> AllocateCoverImage(std::int64_t width, std::int64_t height, int depth);

// Where a picture goes row by row, from the top, each row laid out as in a CoverImage.
class CoverRowSink {
public:
    // Memory for the next row, to be filled and then handed to AddRow; the same memory until
    // AddRow is called. It is all zero unless the sink has given that row out before.
    virtual std::uint8_t* RowBuffer() = 0;
    // Takes the next row: the memory from RowBuffer, or a row that stays as it is until the sink
    // is done with the picture.
    virtual void AddRow(const std::uint8_t* row) = 0;

protected:
    ~CoverRowSink() = default;
};

// What hands a picture's rows to a sink, from the top. It may stop early; the rows it did not
// send are black.
class CoverRowSource {
public:
    virtual void SendRows(CoverRowSink* sink) = 0;

protected:
    ~CoverRowSource() = default;
};

// Loads the picture file at path, recognised by its content: a Windows bitmap, a Windows icon,
// then PNG, JPEG, raw JPEG 2000 codestream, TIFF and TGA in that order. None when the file is
// missing, unreadable, not a regular file (a FIFO or a device is never read), too large or in no
// loadable format. A file that a reader recognises but cannot decode to the end still loads; the
// pixels it did not reach stay black. Files of every format are read piece by piece as they
// decode, never first taken into memory whole (of a JPEG 2000 codestream of one tile, OpenJPEG
// keeps what it has read, within the decoders' working memory). On Windows, PNG, JPEG and TIFF
// files are decoded by WIC, whose decoders may refuse a file cut short as a whole, hold what they
// read and decode beyond the decoders' working memory, and no JPEG 2000 codestream is loadable.
std::optional<CoverImage> LoadCoverImage(const std::string& path);

// The same for a file's bytes already in memory.
std::optional<CoverImage> LoadCoverImageFromMemory(std::span<const std::uint8_t> file);

// Told, while a picture is scaled, each time more rows of the scaled copy are made: the copy, and
// how many of its rows, from the top, are now final. It runs on the thread that asked for the
// scaling. The cover step packs those rows into the thumbnail while the decoding goes on.
using ScaledRowsMade = std::function<void(const CoverImage& scaled, int rows)>;

// What loading a picture and scaling it in one go gives: whether the picture loaded, and its
// scaled copy (none when it did not load or memory for the scaling could not be had).
struct ScaledCoverLoad {
    bool loaded = false;
    std::optional<CoverImage> picture;
};

// Loads the picture at path as LoadCoverImage does and scales a copy to width by height as
// ScaledCoverImage does. The readers that give their rows as they decode (PNG files that are not
// interlaced, JPEG files seen as stored, JPEG 2000 codestreams) feed them straight into the
// scaling, so that no picture of the full size is made (OpenJPEG may still hold all the samples of
// a codestream it decodes in one go, within the decoders' working memory); the decoding then runs
// on a second thread beside the scaling when a thread and memory for a ring of rows can be had.
// Bitmaps, icons, interlaced PNG files, JPEG files that their EXIF orientation turns, TIFF and TGA
// files are loaded whole and then scaled. rows_made, when given, is told as the scaled rows are
// made.
ScaledCoverLoad LoadScaledCoverImage(const std::string& path, int width, int height,
                                     const ScaledRowsMade& rows_made = {});

// The same for a file's bytes already in memory.
ScaledCoverLoad LoadScaledCoverImageFromMemory(std::span<const std::uint8_t> file, int width,
                                               int height, const ScaledRowsMade& rows_made = {});

// An independent copy of picture, or none when memory for it cannot be had.
std::optional<CoverImage> CloneCoverImage(const CoverImage& picture);

// The colour of pixel (x, y) as red + green * 256 + blue * 65,536; alpha is not reported. The
// caller passes coordinates inside the picture.
inline std::uint32_t GetCoverPixel(const CoverImage& picture, int x, int y) {
    const std::uint8_t* at = picture.Row(y) + static_cast<std::size_t>(x) * picture.BytesPerPixel();
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16;
}

}  // namespace qmv
