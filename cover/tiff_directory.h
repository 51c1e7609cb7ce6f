// Inside the cover library: a tag of a TIFF structure's first directory, read from its bytes
// without a TIFF library. TIFF files carry their orientation, compression and layout there, and
// the EXIF data of JPEG files is a TIFF structure of its own.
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

// The bytes of the buffer a TIFF decoder reads one strip or tile of the first directory's picture
// into, from the directory's tags, as libtiff counts it: the rows of a strip (all rows when the
// directory gives no number) or of a tile, times the bytes of one such row of samples,
// subsampled YCbCr counted in its blocks; for a picture in one uncompressed strip of one plane,
// the pieces of whole rows of about 8 KiB that libtiff reads it in; for a picture stored in
// separate planes, four times one plane's, a buffer for each of up to four samples. None when the
// directory gives no width.
std::optional<std::uint64_t> FirstDirectoryReadBuffer(const PictureBytes& tiff);

}  // namespace qmv
