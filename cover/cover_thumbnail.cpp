#include "cover/cover_thumbnail.h"

#include <algorithm>
#include <bit>

#include "common/byte_order.h"

namespace qmv {
namespace {

// The conversion constants are single-precision values; their bit patterns are part of the
// format, since the player's thumbnails were packed with exactly these.
constexpr float kLumaRed = 0.299F;
constexpr float kLumaGreen = 0.587F;
constexpr float kLumaBlue = 0.114F;
constexpr float kLumaOffset = 0.5F;
constexpr float kCbRed = -0.1687F;
constexpr float kCbGreen = -0.3313F;
constexpr float kCrGreen = -0.4187F;
constexpr float kCrBlue = -0.0813F;
constexpr float kHalf = 0.5F;
constexpr float kChromaOffset = 128.0F;
static_assert(std::bit_cast<std::uint32_t>(kLumaRed) == 0x3E991687);
static_assert(std::bit_cast<std::uint32_t>(kLumaGreen) == 0x3F1645A2);
static_assert(std::bit_cast<std::uint32_t>(kLumaBlue) == 0x3DE978D5);
static_assert(std::bit_cast<std::uint32_t>(kLumaOffset) == 0x3F000000);
static_assert(std::bit_cast<std::uint32_t>(kCbRed) == 0xBE2CBFB1);
static_assert(std::bit_cast<std::uint32_t>(kCbGreen) == 0xBEA9A027);
static_assert(std::bit_cast<std::uint32_t>(kCrGreen) == 0xBED65FD9);
static_assert(std::bit_cast<std::uint32_t>(kCrBlue) == 0xBDA6809D);
static_assert(std::bit_cast<std::uint32_t>(kChromaOffset) == 0x43000000);

struct Ycc {
    float y;
    float cb;
    float cr;
};

// Each expression is evaluated exactly (every product and partial sum of these single-precision
// constants and 8-bit samples fits a double) and rounded once to single precision.
Ycc ConvertPixel(std::uint32_t colour) {
    const double r = colour & 0xFFU;
    const double g = (colour >> 8) & 0xFFU;
    const double b = (colour >> 16) & 0xFFU;
    return {
        static_cast<float>(double{kLumaRed} * r + double{kLumaGreen} * g + double{kLumaBlue} * b +
                           double{kLumaOffset}),
        static_cast<float>(double{kCbRed} * r + double{kCbGreen} * g + double{kHalf} * b +
                           double{kChromaOffset}),
        static_cast<float>(double{kHalf} * r + double{kCrGreen} * g + double{kCrBlue} * b +
                           double{kChromaOffset}),
    };
}

// Nearest integer, an exact half going to the even neighbour, of a value from 0 to 2^51: adding
// and taking away 2^52 leaves it rounded in the default rounding mode, as std::nearbyint does,
// without a call into the maths library for each of the twelve roundings of a block. Every value
// rounded here is at least 0.5 (each conversion's offset outweighs its negative terms).
int RoundEven(double value) {
    constexpr double kTwoTo52 = 4503599627370496.0;
    return static_cast<int>((value + kTwoTo52) - kTwoTo52);
}

std::uint32_t LumaField(float luma, ThumbnailField field) {
    return field.Pack(static_cast<std::uint32_t>(std::clamp(RoundEven(luma), 0, 255)));
}

// The average of four chroma values from their running sum, rounded after each addition.
std::uint32_t ChromaField(int sum, ThumbnailField field) {
    return field.Pack(static_cast<std::uint32_t>(std::clamp(sum >> 2, 0, 255)));
}

}  // namespace

std::uint32_t PackCoverBlock(std::uint32_t top_left, std::uint32_t top_right,
                             std::uint32_t bottom_left, std::uint32_t bottom_right) {
    const Ycc pixels[4] = {ConvertPixel(top_left), ConvertPixel(top_right),
                           ConvertPixel(bottom_left), ConvertPixel(bottom_right)};
    int cb_sum = 0;
    int cr_sum = 0;
    for (const Ycc& pixel : pixels) {
        cb_sum = RoundEven(cb_sum + double{pixel.cb});
        cr_sum = RoundEven(cr_sum + double{pixel.cr});
    }
    std::uint32_t word =
        ChromaField(cr_sum, CoverThumbnail::kCr) | ChromaField(cb_sum, CoverThumbnail::kCb);
    for (int i = 0; i < 4; ++i) {
        word |= LumaField(pixels[i].y, CoverThumbnail::kLuma[i]);
    }
    return word;
}

void PackCoverThumbnailRows(DRMHeader* header, const CoverImage& picture, int first, int end) {
    for (int by = first; by < end; ++by) {
        for (int bx = 0; bx < CoverThumbnail::kBlocksPerSide; ++bx) {
            const int x = 2 * bx;
            const int y = 2 * by;
            const std::uint32_t word = PackCoverBlock(
                GetCoverPixel(picture, x, y), GetCoverPixel(picture, x + 1, y),
                GetCoverPixel(picture, x, y + 1), GetCoverPixel(picture, x + 1, y + 1));
            StoreLE32(&header->bytes[CoverThumbnail::ByteOffset(bx, by)], word);
        }
    }
}

void MarkCoverThumbnailPresent(DRMHeader* header) {
    StoreLE32(&header->bytes[kCoverPresentOffset], 1);
    StoreLE32(&header->bytes[kCoverTagOffset], kCoverTag);
}

void EncodeCoverThumbnail(DRMHeader* header, const CoverImage& picture) {
    if (header == nullptr) {
        return;
    }
    PackCoverThumbnailRows(header, picture, 0, CoverThumbnail::kBlocksPerSide);
    MarkCoverThumbnailPresent(header);
}

}  // namespace qmv
