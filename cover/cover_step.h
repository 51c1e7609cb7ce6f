// The cover step of an encrypt run: a picture file becomes the header's cover thumbnail.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "container/drm_header.h"

namespace qmv {

enum class CoverOutcome {
    kStored,     // the thumbnail, CoverPresent and CoverTag are in the header
    kNotLoaded,  // the file is missing, unreadable or no loadable picture: the caller warns
    kNotStored,  // the picture loaded but could not be copied or scaled: no cover, no warning
};

// Loads the picture at cover_path, scales a copy to 512 by 512 and packs it into header's cover
// block. Prints nothing; the header's cover fields stay zero unless the result is kStored.
CoverOutcome SetHeaderCover(DRMHeader* header, const std::string& cover_path);

// The same for picture files' bytes already in memory, such as the pictures a media file carries:
// they are tried in their order, and the first that loads is the cover. kNotLoaded when there is
// none or none is a loadable picture.
CoverOutcome SetHeaderCoverFromMemory(DRMHeader* header,
                                      std::span<const std::vector<std::uint8_t>> files);

}  // namespace qmv
