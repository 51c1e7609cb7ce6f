// Inside the cover library: the first bytes by which each reader recognises a file of its format
// before any decoder sees it, the same tests whatever decodes the file.
#pragma once

#include <cstdint>
#include <span>

#include "cover/picture_bytes.h"

namespace qmv {

// The eight bytes every PNG file begins with.
bool HasPngSignature(FileBytes head);

// A start-of-image marker followed by more.
bool HasJpegSignature(FileBytes head);

// The byte order marks and version numbers of classic TIFF (42) and BigTIFF (43). Only a file
// that begins with one is handed to a TIFF decoder, so that other files never make it print.
bool HasTiffSignature(FileBytes head);

// The old-style JPEG (6) and the old deflate (32946) compressions, which no TIFF cover is read in.
bool IsRefusedTiffCompression(std::uint16_t compression);

// The sampling factors of one component of a JPEG frame, as its frame header gives them.
struct JpegSampling {
    int horizontal = 1;
    int vertical = 1;
};

// The bytes a JPEG decoder holds for the coefficients of a whole frame of width by height pixels
// with these components, which a file of several scans (progressive ones above all) keeps until
// its last scan. Each component's blocks are counted up to whole MCUs, as the decoder allocates
// them.
std::uint64_t JpegCoefficientBytes(std::uint32_t width, std::uint32_t height,
                                   std::span<const JpegSampling> components);

}  // namespace qmv
