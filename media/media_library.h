// FFmpeg's libavformat, libavcodec and libavutil, loaded only when a media file is examined.
// Loading them costs tens of milliseconds and megabytes at start-up, which runs that never examine
// a media file should not pay, so the tool does not link them: their functions are looked up here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/shared_library.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

namespace qmv {

// The FFmpeg functions the media session calls, named as FFmpeg names them, from each library.
#define QMV_AVUTIL_FUNCTIONS(FUNCTION) \
    FUNCTION(avutil_version)           \
    FUNCTION(av_log_set_level)         \
    FUNCTION(av_dict_set)              \
    FUNCTION(av_dict_get)              \
    FUNCTION(av_dict_free)             \
    FUNCTION(av_malloc)                \
    FUNCTION(av_free)                  \
    FUNCTION(av_rescale_q)
#define QMV_AVCODEC_FUNCTIONS(FUNCTION) \
    FUNCTION(avcodec_version)           \
    FUNCTION(av_packet_alloc)           \
    FUNCTION(av_packet_free)            \
    FUNCTION(av_packet_unref)
#define QMV_AVFORMAT_FUNCTIONS(FUNCTION)                \
    FUNCTION(avformat_version)                          \
    FUNCTION(avformat_alloc_context)                    \
    FUNCTION(avformat_open_input)                       \
    FUNCTION(avformat_find_stream_info)                 \
    FUNCTION(avformat_close_input)                      \
    FUNCTION(av_seek_frame)                             \
    FUNCTION(av_read_frame)                             \
    FUNCTION(avio_alloc_context)                        \
    FUNCTION(avio_context_free)                         \
    FUNCTION(av_fmt_ctx_get_duration_estimation_method) \
    FUNCTION(avformat_index_get_entries_count)          \
    FUNCTION(avformat_index_get_entry)
QMV_LIBRARY_FUNCTIONS(AvutilFunctions, QMV_AVUTIL_FUNCTIONS);
QMV_LIBRARY_FUNCTIONS(AvcodecFunctions, QMV_AVCODEC_FUNCTIONS);
QMV_LIBRARY_FUNCTIONS(AvformatFunctions, QMV_AVFORMAT_FUNCTIONS);

struct MediaFunctions : AvutilFunctions, AvcodecFunctions, AvformatFunctions {};

// The file names tried for each library, in order; the first that loads is used.
struct MediaLibraryNames {
    std::vector<std::string> avutil;
    std::vector<std::string> avcodec;
    std::vector<std::string> avformat;
};

// The names of FFmpeg's libraries: the name the linker would record for the library the build
// compiles against, lib<name>.so.<major version>, then the unversioned name that a development
// installation adds, whose version Load checks.
MediaLibraryNames DefaultMediaLibraryNames();

// The three libraries' functions. The libraries stay loaded (see SharedLibrary).
class MediaLibrary {
public:
    // Loads one library of each kind by the names given and looks up every function; nothing when
    // a library or a function is missing, or when a library loaded is of a major version other
    // than the build's (its structures would not match the headers above).
    static std::optional<MediaLibrary> Load(const MediaLibraryNames& names);

    const MediaFunctions& Functions() const { return functions_; }

private:
    explicit MediaLibrary(const MediaFunctions& functions) : functions_(functions) {}

    MediaFunctions functions_;
};

}  // namespace qmv
