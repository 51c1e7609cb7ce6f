// The media detector: what a media file holds, stream by stream, as the media length probe needs
// it. It reads the file with FFmpeg's demuxers, loaded only for the time of one detection.
#pragma once

#include <string>
#include <vector>

namespace qmv {

// Pictures stored in a file as a stream of their own, such as the cover art of a music file, are
// not video: they are StreamKind::kOther.
enum class StreamKind { kVideo, kAudio, kOther };

struct StreamLength {
    StreamKind kind = StreamKind::kOther;
    double seconds = 0.0;
};

// The streams of the media file at path, in the file's order, each with its kind and its playing
// time in seconds. Empty when the file cannot be opened, is not media, or FFmpeg cannot be loaded.
// A stream whose end cannot be found is given the length of the whole file (0.0 if that too is
// unknown). Never prints and never reports an error.
std::vector<StreamLength> DetectMediaStreams(const std::string& path);

}  // namespace qmv
