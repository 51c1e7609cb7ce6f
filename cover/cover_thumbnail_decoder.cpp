#include "cover/cover_thumbnail_decoder.h"

#include <algorithm>
#include <cmath>

#include "common/byte_order.h"
#include "cover/cover_thumbnail.h"

namespace qmv {
namespace {

std::uint8_t ClampToByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::floor(value + 0.5), 0.0, 255.0));
}

// The sample that field of word keeps, back in 0..255 at the middle of the range it covers.
double Expand(std::uint32_t word, ThumbnailField field) {
    return static_cast<double>(field.Unpack(word) | (1U << (7 - field.bits)));
}

}  // namespace

std::vector<std::uint8_t> DecodeCoverThumbnail(const DRMHeader& header) {
    constexpr int kSide = CoverThumbnail::kSide;
    std::vector<std::uint8_t> rgb(std::size_t{kSide} * kSide * 3);
    for (int bx = 0; bx < CoverThumbnail::kBlocksPerSide; ++bx) {
        for (int by = 0; by < CoverThumbnail::kBlocksPerSide; ++by) {
            const std::uint32_t word = LoadLE32(&header.bytes[CoverThumbnail::ByteOffset(bx, by)]);
            // The inverse of the packing's full-range YCbCr (the JPEG/BT.601 factors below):
            // chroma is stored around 128.
            const double cr = Expand(word, CoverThumbnail::kCr) - 128.0;
            const double cb = Expand(word, CoverThumbnail::kCb) - 128.0;
            // Pixels TL, TR, BL, BR; the packing added half a step to the luma before rounding.
            for (int i = 0; i < 4; ++i) {
                const double luma = Expand(word, CoverThumbnail::kLuma[i]) - 0.5;
                const auto x = static_cast<std::size_t>(2 * bx + (i & 1));
                const auto y = static_cast<std::size_t>(2 * by + (i >> 1));
                std::uint8_t* pixel = &rgb[(y * kSide + x) * 3];
                pixel[0] = ClampToByte(luma + 1.402 * cr);
                pixel[1] = ClampToByte(luma - 0.344136 * cb - 0.714136 * cr);
                pixel[2] = ClampToByte(luma + 1.772 * cb);
            }
        }
    }
    return rgb;
}

}  // namespace qmv
