// Reading the descriptive tags of a media file (MediaTags) with FFmpeg.
#pragma once

#include "media/media_probe.h"
#include "media/media_session.h"

namespace qmv {

// The tags of the open media file, texts in UTF-8 as FFmpeg gives them. Each text comes from the
// container's tags, or when the container has none of its kind, from the tags of the first audio
// or video stream. The pictures are the streams marked as attached pictures and the attachments
// whose type is an image.
MediaTags ReadMediaTags(MediaSession& session);

}  // namespace qmv
