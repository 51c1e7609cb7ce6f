// The descriptive tags a media file carries: title, album, artist, comment and attached
// pictures, as ID3, Vorbis comments, MP4 atoms and Matroska tags and attachments hold them.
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
    // The bytes of each attached picture's file (a JPEG or PNG, mostly), in the order in which
    // they are worth trying as the cover: front covers first where the media says which picture
    // is which (ID3 and FLAC pictures do), then the others, each group in the file's order.
    // Empty when there is none.
    std::vector<std::vector<std::uint8_t>> pictures;
};

// The tags of the open media file, texts in UTF-8 as FFmpeg gives them. Each text comes from the
// container's tags, or when the container has none of its kind, from the tags of the first audio
// or video stream. The pictures are the streams marked as attached pictures and the attachments
// whose type is an image.
MediaTags ReadMediaTags(MediaSession& session);

}  // namespace qmv
