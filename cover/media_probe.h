// The media length probe: the playing time of a media file, for the header's MediaLength.
#pragma once

#include <string>

namespace qmv {

// The playing time of the media file at path in seconds: the longer of its last video and last
// audio stream. 0.0 when the file cannot be opened or measured; never reports an error.
double MeasureMediaLength(const std::string& path);

}  // namespace qmv
