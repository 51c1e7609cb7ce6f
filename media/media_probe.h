// The media length probe: the playing time of a media file, for the header's MediaLength, and the
// tags read beside it. Each system has a probe of its own behind this interface (media_probe.cpp
// with FFmpeg's demuxers on Linux, windows_media_probe.cpp on Windows).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmv {

// The descriptive tags a media file carries: title, album, artist, comment and attached
// pictures, as ID3, Vorbis comments, MP4 atoms and Matroska tags and attachments hold them.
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

// Pictures stored in a file as a stream of their own, such as the cover art of a music file, are
// not video: they are StreamKind::kOther.
enum class StreamKind { kVideo, kAudio, kOther };

struct StreamLength {
    StreamKind kind = StreamKind::kOther;
    double seconds = 0.0;
};

// The playing time of the media file at path in seconds: the longer of its last video and last
// audio stream. 0.0 when the file is not a regular file, cannot be opened or measured; never
// reports an error.
double MeasureMediaLength(const std::string& path);

// What one look into a media file gives: its playing time (as MeasureMediaLength gives it) and
// its tags.
struct MediaProbe {
    double seconds = 0.0;
    MediaTags tags;
};

// Bytes read from a file's start when its streams' ends are found by counting what it holds
// (FFmpeg's packets on Linux, Media Foundation's samples on Windows); a longer file is sampled, or
// takes the length it states, in place of being read to its end.
inline constexpr std::int64_t kCountReadLimit = std::int64_t{4} << 20;

// What a look into a media file is to give, named at the call: ProbeMedia(path, {.length = true}).
struct MediaWanted {
    bool length = false;  // the playing time
    bool tags = false;    // the tags and attached pictures
};

// Opens the media file at path once and gives what wanted asks for; what is not asked for, or
// cannot be had, stays empty (0.0).
MediaProbe ProbeMedia(const std::string& path, MediaWanted wanted);

// The length the probe gives for these streams, in the file's order: the last video stream and
// the last audio stream count (0.0 for a kind that is absent), other streams are skipped, and the
// longer of the two wins. Video wins a tie; audio wins when either is not a number.
double SelectMediaLength(const std::vector<StreamLength>& streams);

}  // namespace qmv
