// Inside the cover library: a tag of a TIFF structure's first directory, read from its bytes
// without a TIFF library. TIFF files carry their orientation and compression there, and the EXIF
// data of JPEG files is a TIFF structure of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "cover/picture_bytes.h"

namespace qmv {

// The value of the first entry for tag of type SHORT in the first directory of the classic TIFF
// or BigTIFF structure that tiff holds from its first byte; none when the structure is not one,
// or its first directory holds no such entry within the bytes.
std::optional<std::uint16_t> FirstDirectoryShort(const PictureBytes& tiff, std::uint16_t tag);

// The same for a tag whose value may be a SHORT or a LONG, as a picture's sizes are.
std::optional<std::uint32_t> FirstDirectoryNumber(const PictureBytes& tiff, std::uint16_t tag);

}  // namespace qmv
