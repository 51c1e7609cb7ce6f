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

// A field of bits stored bits wide, scaled back to 0..255 at the middle of the range it covers.
double Expand(std::uint32_t field, int bits) {
    const int shift = 8 - bits;
    return static_cast<double>((field << shift) | (1u << (shift - 1)));
}

}  // namespace

std::vector<std::uint8_t> DecodeCoverThumbnail(const DRMHeader& header) {
    constexpr int kSide = CoverThumbnail::kSide;
    std::vector<std::uint8_t> rgb(std::size_t{kSide} * kSide * 3);
    for (int bx = 0; bx < CoverThumbnail::kBlocksPerSide; ++bx) {
        for (int by = 0; by < CoverThumbnail::kBlocksPerSide; ++by) {
            const std::uint32_t word = LoadLE32(&header.bytes[CoverThumbnail::ByteOffset(bx, by)]);
            // Luma of TL, TR, BL, BR; the packing added half a step before rounding.
            const double luma[4] = {Expand(word & 0x3F, 6) - 0.5, Expand(word >> 6 & 0x1F, 5) - 0.5,
                                    Expand(word >> 11 & 0x1F, 5) - 0.5,
                                    Expand(word >> 16 & 0x3F, 6) - 0.5};
            // The inverse of the packing's full-range YCbCr (the JPEG/BT.601 factors below):
            // chroma is stored around 128.
            const double cr = Expand(word >> 22 & 0x1F, 5) - 128.0;
            const double cb = Expand(word >> 27 & 0x1F, 5) - 128.0;
            for (int i = 0; i < 4; ++i) {
                const auto x = static_cast<std::size_t>(2 * bx + (i & 1));
                const auto y = static_cast<std::size_t>(2 * by + (i >> 1));
                std::uint8_t* pixel = &rgb[(y * kSide + x) * 3];
                pixel[0] = ClampToByte(luma[i] + 1.402 * cr);
                pixel[1] = ClampToByte(luma[i] - 0.344136 * cb - 0.714136 * cr);
                pixel[2] = ClampToByte(luma[i] + 1.772 * cb);
            }
        }
    }
    return rgb;
}

}  // namespace qmv
