// How much a look into a media file may read and spend, shared by every platform's probe. Nothing
// a probe does depends on the clock, so that a file gives the same length on every machine, busy
// or quiet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmv {

// The file names tried for each of FFmpeg's libraries, in order; the first that loads is used.
struct MediaLibraryNames {
    std::vector<std::string> avutil;
    std::vector<std::string> avcodec;
    std::vector<std::string> avformat;
};

// The names of FFmpeg's libraries: the name the linker would record for the library the build
// compiles against, lib<name>.so.<major version>, then the unversioned name that a development
// installation adds, whose version the loader checks. None where the media service is part of
// the system (Media Foundation on Windows).
MediaLibraryNames DefaultMediaLibraryNames();

// The defaults suit files of any size; tests make the windows small so that small files show what
// large files do.
struct ProbeSettings {
    // Bytes read at each look into the file when its streams' ends are searched by position.
    std::int64_t window_bytes = std::int64_t{1} << 20;
    // Bytes FFmpeg may read while it opens the file and recognises its streams.
    std::int64_t open_read_limit = std::int64_t{64} << 20;
    // Bytes read when a file's packets are counted from its start, where its format gives the
    // packets no timestamps of their own (FFmpeg), or where the samples are read from the start
    // (Media Foundation). The rest of a file longer than that is sampled (FFmpeg) or its stated
    // length stands (Media Foundation).
    std::int64_t count_read_limit = std::int64_t{4} << 20;
    MediaLibraryNames libraries = DefaultMediaLibraryNames();
};

}  // namespace qmv
