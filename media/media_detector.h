// The media detector: what a media file holds, stream by stream, as the media length probe needs
// it. It reads the file with FFmpeg's demuxers, loaded at the first detection of a run and kept
// loaded until the process ends.
#pragma once

#include <string>
#include <vector>

#include "media/media_probe.h"
#include "media/media_session.h"

namespace qmv {

// The streams of the open media file, in the file's order, each with its kind and its playing
// time in seconds: the time from the start of the file (the earliest timestamp of any stream) to
// the end of the stream's last packet. A length the container states is taken as it stands
// unless it is only an estimate or the container's index contradicts it; otherwise the packets
// are read, never decoded. A stream whose end cannot be found gets the container's overall
// length when no video or audio stream of the file has a length, and 0.0 otherwise.
std::vector<StreamLength> DetectMediaStreams(MediaSession& session);

// The same for the media file at path. Empty when the file is not a regular file, cannot be
// opened, is not media, or FFmpeg cannot be loaded. Never prints and never reports an error.
std::vector<StreamLength> DetectMediaStreams(const std::string& path,
                                             const ProbeSettings& settings = {});

// The probe of media_probe.h with settings of its own, for tests that make its windows small.
double MeasureMediaLength(const std::string& path, const ProbeSettings& settings);
MediaProbe ProbeMedia(const std::string& path, MediaWanted wanted, const ProbeSettings& settings);

}  // namespace qmv
