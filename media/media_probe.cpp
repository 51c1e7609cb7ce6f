#include "media/media_probe.h"

#include "media/media_detector.h"
#include "media/media_tags.h"

namespace qmv {

MediaProbe ProbeMedia(const std::string& path, MediaWanted wanted) {
    return ProbeMedia(path, wanted, ProbeSettings{});
}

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

}  // namespace qmv
