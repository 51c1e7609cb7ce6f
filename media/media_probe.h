// The media length probe: the playing time of a media file, for the header's MediaLength.
#pragma once

#include <string>
#include <vector>

#include "media/media_detector.h"
#include "media/media_tags.h"

namespace qmv {

// The playing time of the media file at path in seconds: the longer of its last video and last
// audio stream. 0.0 when the file is not a regular file, cannot be opened or measured; never
// reports an error.
double MeasureMediaLength(const std::string& path, const ProbeSettings& settings = {});

// What one look into a media file gives: its playing time (as MeasureMediaLength gives it) and
// its tags.
struct MediaProbe {
    double seconds = 0.0;
    MediaTags tags;
};

// What a look into a media file is to give, named at the call: ProbeMedia(path, {.length = true}).
struct MediaWanted {
    bool length = false;  // the playing time
    bool tags = false;    // the tags and attached pictures
};

// Opens the media file at path once and gives what wanted asks for; what is not asked for, or
// cannot be had, stays empty (0.0).
MediaProbe ProbeMedia(const std::string& path, MediaWanted wanted,
                      const ProbeSettings& settings = {});

// The length the probe gives for these streams, in the file's order: the last video stream and
// the last audio stream count (0.0 for a kind that is absent), other streams are skipped, and the
// longer of the two wins. Video wins a tie; audio wins when either is not a number.
double SelectMediaLength(const std::vector<StreamLength>& streams);

}  // namespace qmv
