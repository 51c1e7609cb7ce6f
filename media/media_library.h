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

// The FFmpeg functions the media session calls, named as FFmpeg names them.
struct MediaFunctions {
    decltype(&::avutil_version) avutil_version = nullptr;
    decltype(&::av_log_set_level) av_log_set_level = nullptr;
    decltype(&::av_dict_set) av_dict_set = nullptr;
    decltype(&::av_dict_get) av_dict_get = nullptr;
    decltype(&::av_dict_free) av_dict_free = nullptr;
    decltype(&::av_malloc) av_malloc = nullptr;
    decltype(&::av_free) av_free = nullptr;
    decltype(&::av_rescale_q) av_rescale_q = nullptr;
    decltype(&::avcodec_version) avcodec_version = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::avformat_version) avformat_version = nullptr;
    decltype(&::avformat_alloc_context) avformat_alloc_context = nullptr;
    decltype(&::avformat_open_input) avformat_open_input = nullptr;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
    decltype(&::avformat_close_input) avformat_close_input = nullptr;
    decltype(&::av_seek_frame) av_seek_frame = nullptr;
    decltype(&::av_read_frame) av_read_frame = nullptr;
    decltype(&::avio_alloc_context) avio_alloc_context = nullptr;
    decltype(&::avio_context_free) avio_context_free = nullptr;
    decltype(&::av_fmt_ctx_get_duration_estimation_method)
        av_fmt_ctx_get_duration_estimation_method = nullptr;
    decltype(&::avformat_index_get_entries_count) avformat_index_get_entries_count = nullptr;
    decltype(&::avformat_index_get_entry) avformat_index_get_entry = nullptr;
};

// The file names tried for each library, in order; the first that loads is used.
struct MediaLibraryNames {
    std::vector<std::string> avutil;
    std::vector<std::string> avcodec;
    std::vector<std::string> avformat;
};

// The names FFmpeg's libraries have on this system: lib<name>.so.<major version> for every major
// version whose structures the session reads as the build's headers describe them, then the
// unversioned name that a development installation adds.
MediaLibraryNames DefaultMediaLibraryNames();

// The three libraries, each released when the object goes away (see SharedLibrary: they stay
// mapped).
class MediaLibrary {
public:
    // Loads one library of each kind by the names given and looks up every function; nothing when
    // a library or a function is missing, or when a library loaded is of a major version other
    // than the build's (its structures would not match the headers above).
    static std::optional<MediaLibrary> Load(const MediaLibraryNames& names);

    const MediaFunctions& Functions() const { return functions_; }

private:
    MediaLibrary() = default;

    // Released in the reverse order of loading: libavformat first, libavutil last.
    platform::SharedLibrary avutil_;
    platform::SharedLibrary avcodec_;
    platform::SharedLibrary avformat_;
    MediaFunctions functions_;
};

}  // namespace qmv
