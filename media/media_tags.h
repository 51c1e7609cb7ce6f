// The descriptive tags a media file carries: title, album, artist, comment and an attached
// picture, as ID3, Vorbis comments, MP4 atoms and Matroska tags and attachments hold them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/media_session.h"

namespace qmv {

struct MediaTags {
    std::string title;
    std::string album;
    std::string artist;
    std::string comment;
    // The bytes of the attached picture's file (a JPEG or PNG, mostly); empty when there is none.
    std::vector<std::uint8_t> picture;
};

// The tags of the open media file, texts in UTF-8 as FFmpeg gives them. Each text comes from the
// container's tags, or when the container has none of its kind, from the tags of the first audio
// or video stream. The picture is the first stream marked as an attached picture, or the first
// attachment whose type is an image.
MediaTags ReadMediaTags(MediaSession& session);

}  // namespace qmv
