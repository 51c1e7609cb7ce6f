/*
 * Reads an orientation value from TIFF or EXIF data and rearranges a raster to match. The eight
 * cases are built from three in-place steps: mirroring, flipping and transposing. Transposing
 * comes first where it is needed, because it alone can fail and the later steps rely on the
 * swapped width and height. EXIF data takes the TIFF path once its prefix is removed.
 */
#include "cover/picture_orientation.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "cover/tiff_directory.h"

namespace qmv {
namespace {

using Pixel = std::uint8_t[4];

// Pixel holds four bytes, so bytes must not exceed 4.
void SwapPixels(std::uint8_t* a, std::uint8_t* b, std::size_t bytes) {
    Pixel held;
    std::memcpy(held, a, bytes);
    std::memcpy(a, b, bytes);
    std::memcpy(b, held, bytes);
}

void MirrorRows(CoverImage* picture) {
    const std::size_t bytes = picture->BytesPerPixel();
    for (int y = 0; y < picture->height; ++y) {
        std::uint8_t* left = picture->Row(y);
        std::uint8_t* right = left + (static_cast<std::size_t>(picture->width) - 1) * bytes;
        // The ends move inward until they meet; with width 5 the pairs 0 and 4, then 1 and 3 are
        // swapped, and the middle pixel stays.
        for (; left < right; left += bytes, right -= bytes) {
            SwapPixels(left, right, bytes);
        }
    }
}

void FlipRows(CoverImage* picture) {
    for (int top = 0, bottom = picture->height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(picture->Row(top), picture->Row(top) + picture->Stride(),
                         picture->Row(bottom));
    }
}

// Transposes the raster in place by following the cycles of the permutation: the pixel at
// index i = y * width + x belongs at x * height + y. A bit per pixel marks those already moved.
bool Transpose(CoverImage* picture) {
    const auto width = static_cast<std::size_t>(picture->width);
    const auto height = static_cast<std::size_t>(picture->height);
    const std::size_t count = width * height;
    const std::size_t bytes = picture->BytesPerPixel();
    // A single row or column keeps its pixel order when transposed, so only the dimensions change.
    if (width > 1 && height > 1) {
        // Allocated before any pixel moves, so that failure leaves the picture as stored.
        ZeroedBytes moved = AllocateZeroedBytes((count + 7) / 8);
        if (!moved) {
            return false;
        }
        std::uint8_t* pixels = picture->pixels.get();
        for (std::size_t start = 0; start < count; ++start) {
            if ((moved[start / 8] >> (start % 8) & 1U) != 0) {
                continue;
            }
            // Carry the pixel from start along its cycle, each step to where it belongs.
            Pixel carried;
            std::memcpy(carried, pixels + start * bytes, bytes);
            std::size_t at = start;
            do {
                // With width 3 and height 2, index 1 goes to 2, 2 to 4, 4 to 3 and 3 back to 1,
                // which closes the cycle; 0 and 5 stay put.
                const std::size_t next = (at % width) * height + at / width;
                moved[at / 8] = static_cast<std::uint8_t>(moved[at / 8] | 1U << (at % 8));
                // Puts the carried pixel in its place and picks up the one it displaces, which
                // moves next.
                SwapPixels(carried, pixels + next * bytes, bytes);
                at = next;
            } while (at != start);
        }
    }
    std::swap(picture->width, picture->height);
    return true;
}

}  // namespace

bool OrientCoverImage(CoverImage* picture, int orientation) {
    switch (orientation) {
        case kTopRight:
            MirrorRows(picture);
            return true;
        case kBottomRight:
            MirrorRows(picture);
            FlipRows(picture);
            return true;
        case kBottomLeft:
            FlipRows(picture);
            return true;
        case kLeftTop:
            return Transpose(picture);
        case kRightTop:
            if (!Transpose(picture)) {
                return false;
            }
            // Stored rows AB, CD become AC, BD by transposing, then CA, DB by mirroring: a quarter
            // turn clockwise.
            MirrorRows(picture);
            return true;
        case kRightBottom:
            if (!Transpose(picture)) {
                return false;
            }
            MirrorRows(picture);
            FlipRows(picture);
            return true;
        case kLeftBottom:
            if (!Transpose(picture)) {
                return false;
            }
            // From the transposed rows AC, BD, flipping gives BD, AC: a quarter turn
            // anticlockwise.
            FlipRows(picture);
            return true;
        default:
            return true;
    }
}

int TiffOrientation(const PictureBytes& tiff) {
    constexpr std::uint16_t kOrientationTag = 274;
    const int value = FirstDirectoryShort(tiff, kOrientationTag).value_or(kTopLeft);
    return value >= kTopLeft && value <= kLeftBottom ? value : kTopLeft;
}

int ExifOrientation(FileBytes app1) {
    static constexpr std::uint8_t kExifStart[] = {'E', 'x', 'i', 'f', 0, 0};
    if (app1.size() < sizeof kExifStart ||
        std::memcmp(app1.data(), kExifStart, sizeof kExifStart) != 0) {
        return kTopLeft;
    }
    // The prefix is cut off because offsets within a TIFF structure count from its own first byte.
    return TiffOrientation(PictureBytes(app1.subspan(sizeof kExifStart)));
}

}  // namespace qmv
