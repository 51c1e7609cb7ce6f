// What every system's probe shares: the playing time from a probe, and the choice among the
// lengths of a file's streams.
#include "media/media_probe.h"

namespace qmv {

double MeasureMediaLength(const std::string& path) {
    return ProbeMedia(path, {.length = true}).seconds;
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
