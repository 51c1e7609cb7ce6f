// The way back from a stored cover thumbnail to a picture: what the player shows of a cover.
#pragma once

#include <cstdint>
#include <vector>

#include "container/drm_header.h"

namespace qmv {

// The 512 by 512 picture of header's cover block as RGB bytes, rows from the top: each pixel's
// luma from its stored bits, the block's chroma shared by its four pixels, converted by the
// JFIF YCbCr to RGB rule.
std::vector<std::uint8_t> DecodeCoverThumbnail(const DRMHeader& header);

}  // namespace qmv
