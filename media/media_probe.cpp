#include "media/media_probe.h"

namespace qmv {

double MeasureMediaLength(const std::string& path, const ProbeSettings& settings) {
    return ProbeMedia(path, {.length = true}, settings).seconds;
}

MediaProbe ProbeMedia(const std::string& path, MediaWanted wanted, const ProbeSettings& settings) {
    MediaProbe probe;
    if (!wanted.length && !wanted.tags) {
        return probe;
    }
    std::unique_ptr<MediaSession> session = MediaSession::Open(path, settings);
    if (!session) {
        return probe;
    }
    // The tags first: measuring reads on through the file, and some formats (Ogg) change their
    // tags as they go.
    if (wanted.tags) {
        probe.tags = ReadMediaTags(*session);
    }
    if (wanted.length) {
        probe.seconds = SelectMediaLength(DetectMediaStreams(*session));
    }
    return probe;
}

double SelectMediaLength(const std::vector<StreamLength>& streams) {
    double video = 0.0;
    double audio = 0.0;
    for (const StreamLength& stream : streams) {
        if (stream.kind == StreamKind::kVideo) {
            video = stream.seconds;
        } else if (stream.kind == StreamKind::kAudio) {
            audio = stream.seconds;
        }
    }
    // The comparison is false when either length is NaN, which hands the choice to audio.
    return video >= audio ? video : audio;
}

}  // namespace qmv
