/*
 * Recognises picture formats by their first bytes and supplies checks on what a file declares:
 * which TIFF compressions are refused, and how much memory a JPEG's coefficients take. The
 * signature tests look at the length before the bytes, so a short or empty head is simply no
 * match.
 */
#include "cover/picture_signatures.h"

#include <algorithm>
#include <array>

namespace qmv {

bool HasPngSignature(FileBytes head) {
    static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                               '\r', '\n', 0x1A, '\n'};
    return head.size() >= kSignature.size() &&
           std::equal(kSignature.begin(), kSignature.end(), head.begin());
}

bool HasJpegSignature(FileBytes head) {
    return head.size() > 2 && head[0] == 0xFF && head[1] == 0xD8;
}

bool HasTiffSignature(FileBytes head) {
    if (head.size() < 4) {
        return false;
    }
    if (head[0] == 'I' && head[1] == 'I') {
        // The number after the byte-order mark is stored in that order, so its zero byte comes
        // second here and first for MM; 43 marks BigTIFF.
        return head[3] == 0 && (head[2] == 42 || head[2] == 43);
    }
    if (head[0] == 'M' && head[1] == 'M') {
        return head[2] == 0 && (head[3] == 42 || head[3] == 43);
    }
    return false;
}

bool IsRefusedTiffCompression(std::uint16_t compression) {
    constexpr std::uint16_t kOldJpegCompression = 6;
    constexpr std::uint16_t kOldDeflateCompression = 32946;
    return compression == kOldJpegCompression || compression == kOldDeflateCompression;
}

std::uint64_t JpegCoefficientBytes(std::uint32_t width, std::uint32_t height,
                                   std::span<const JpegSampling> components) {
    constexpr std::uint64_t kBlockSide = 8;
    constexpr std::uint64_t kBlockBytes = kBlockSide * kBlockSide * 2;  // 16-bit coefficients
    // Starting at 1 keeps the divisor in blocks above zero, even with no components or zero
    // factors.
    std::uint64_t widest = 1;
    std::uint64_t tallest = 1;
    for (const JpegSampling& component : components) {
        widest = std::max<std::uint64_t>(widest, component.horizontal);
        tallest = std::max<std::uint64_t>(tallest, component.vertical);
    }
    // A component's blocks: its share of the picture's width and height in blocks, rounded up.
    const auto blocks = [](std::uint64_t side, std::uint64_t factor, std::uint64_t largest) {
        // For width 100 and largest factor 2, factor 2 gives 215 / 16 = 13 blocks and factor 1
        // gives 115 / 16 = 7.
        return (side * factor + largest * kBlockSide - 1) / (largest * kBlockSide);
    };
    std::uint64_t total = 0;
    for (const JpegSampling& component : components) {
        // A negative factor counts as 0, and such a component adds nothing to the total.
        const std::uint64_t horizontal = std::max(component.horizontal, 0);
        const std::uint64_t vertical = std::max(component.vertical, 0);
        // The extra factor leaves room for padding to a whole multiple of it: 13 blocks at factor
        // 2 need 14, and 15 are counted.
        const std::uint64_t columns = blocks(width, horizontal, widest) + horizontal;
        const std::uint64_t rows = blocks(height, vertical, tallest) + vertical;
        total += columns * rows * kBlockBytes;
    }
    return total;
}

}  // namespace qmv
