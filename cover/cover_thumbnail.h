// The cover thumbnail: a 512 by 512 picture packed into the header's cover block, one 32-bit word
// per 2 by 2 pixel block holding four luma samples (6, 5, 5 and 6 bits) and the block's average
// chroma pair (5 bits each), the colours converted as in JFIF (BT.601 full range).
#pragma once

#include <cstddef>
#include <cstdint>

#include "container/drm_header.h"
#include "cover/cover_image.h"

namespace qmv {

// One field of a block's word: the upper bits of an 8-bit sample, kept bits wide from bit shift
// on (bit 0 is the least significant).
struct ThumbnailField {
    int shift;
    int bits;

    // The field of sample (0 to 255) in its place in the word.
    constexpr std::uint32_t Pack(std::uint32_t sample) const {
        return (sample >> (8 - bits)) << shift;
    }
    // The bits the field of word keeps, back at the top of an 8-bit sample (the rest zero).
    constexpr std::uint32_t Unpack(std::uint32_t word) const {
        return (word >> shift & ((1U << bits) - 1)) << (8 - bits);
    }
};

// Layout of the CoverThumbnail, the 65,536 words of the header's CoverPixels field. Words run
// down the block columns: the word of block (bx, by), pixels x = 2bx, 2bx+1 and y = 2by, 2by+1,
// has the index 256 * bx + by.
struct CoverThumbnail {
    static constexpr int kSide = 512;
    static constexpr int kBlocksPerSide = kSide / 2;

    // The fields of a word, from bit 0 up: the luma of the top-left, top-right, bottom-left and
    // bottom-right pixels (the two on the falling diagonal keep 6 bits, the two on the rising
    // one 5), then the block's average Cr and Cb.
    static constexpr ThumbnailField kLuma[4] = {{0, 6}, {6, 5}, {11, 5}, {16, 6}};
    static constexpr ThumbnailField kCr = {22, 5};
    static constexpr ThumbnailField kCb = {27, 5};

    static constexpr std::size_t WordIndex(int bx, int by) {
        return static_cast<std::size_t>(kBlocksPerSide * bx + by);
    }
    static constexpr std::size_t ByteOffset(int bx, int by) {
        return kCoverPixelsOffset + 4 * WordIndex(bx, by);
    }
};
// The fields follow one another from bit 0 without gaps and fill the word, so that the word is
// the sum of its fields.
constexpr bool ThumbnailFieldsFillTheWord() {
    using T = CoverThumbnail;
    int next = 0;
    for (const ThumbnailField& field :
         {T::kLuma[0], T::kLuma[1], T::kLuma[2], T::kLuma[3], T::kCr, T::kCb}) {
        if (field.shift != next) {
            return false;
        }
        next += field.bits;
    }
    return next == 32;
}
static_assert(ThumbnailFieldsFillTheWord());
static_assert(CoverThumbnail::WordIndex(255, 255) + 1 == kCoverWords);
static_assert(CoverThumbnail::ByteOffset(255, 255) + 4 == kSealOffset);

// The word of one block from the colours of its top-left, top-right, bottom-left and
// bottom-right pixels, each as GetCoverPixel gives it (red in the low byte).
std::uint32_t PackCoverBlock(std::uint32_t top_left, std::uint32_t top_right,
                             std::uint32_t bottom_left, std::uint32_t bottom_right);

// Packs the block rows first up to end (not included) of picture, which must be exactly 512 by
// 512 pixels, into header's CoverPixels: block row by takes the picture's rows 2by and 2by + 1.
// No other header byte changes.
void PackCoverThumbnailRows(DRMHeader* header, const CoverImage& picture, int first, int end);

// Sets CoverPresent to 1 and CoverTag to "RBCY", once every block row is packed.
void MarkCoverThumbnailPresent(DRMHeader* header);

// Packs every block row of picture, which must be exactly 512 by 512 pixels, into header's
// CoverPixels and then marks the thumbnail present. No other header byte changes.
void EncodeCoverThumbnail(DRMHeader* header, const CoverImage& picture);

}  // namespace qmv
