#include "media/media_library.h"

namespace qmv {
namespace {

// The first of names that loads, or a closed library.
platform::SharedLibrary LoadFirst(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        platform::SharedLibrary library = platform::SharedLibrary::Load(name);
        if (library.IsLoaded()) {
            return library;
        }
    }
    return {};
}

// FFmpeg's version numbers carry the major version in their upper 16 bits.
constexpr unsigned MajorOf(unsigned version) {
    return version >> 16;
}

// The versioned name of the build's major version first, then the unversioned one. The names stand
// whole in the program, so that the package's recommendations can be checked against them.
#define QMV_TEXT(value) #value
#define QMV_LIBRARY_NAMES(name, major)                      \
    std::vector<std::string> {                              \
        "lib" name ".so." QMV_TEXT(major), "lib" name ".so" \
    }

}  // namespace

MediaLibraryNames DefaultMediaLibraryNames() {
    return {QMV_LIBRARY_NAMES("avutil", LIBAVUTIL_VERSION_MAJOR),
            QMV_LIBRARY_NAMES("avcodec", LIBAVCODEC_VERSION_MAJOR),
            QMV_LIBRARY_NAMES("avformat", LIBAVFORMAT_VERSION_MAJOR)};
}

std::optional<MediaLibrary> MediaLibrary::Load(const MediaLibraryNames& names) {
    MediaLibrary library;
    // libavformat brings in the other two itself; loading them first makes sure that the
    // functions looked up in them come from the versions checked below.
    library.avutil_ = LoadFirst(names.avutil);
    library.avcodec_ = LoadFirst(names.avcodec);
    library.avformat_ = LoadFirst(names.avformat);
    if (!library.avutil_.IsLoaded() || !library.avcodec_.IsLoaded() ||
        !library.avformat_.IsLoaded()) {
        return std::nullopt;
    }

    const platform::SharedLibrary& avutil = library.avutil_;
    const platform::SharedLibrary& avcodec = library.avcodec_;
    const platform::SharedLibrary& avformat = library.avformat_;
    MediaFunctions& f = library.functions_;
    const bool complete =
        avutil.LookUp("avutil_version", f.avutil_version) &&
        avutil.LookUp("av_log_set_level", f.av_log_set_level) &&
        avutil.LookUp("av_dict_set", f.av_dict_set) &&
        avutil.LookUp("av_dict_get", f.av_dict_get) &&
        avutil.LookUp("av_dict_free", f.av_dict_free) && avutil.LookUp("av_malloc", f.av_malloc) &&
        avutil.LookUp("av_free", f.av_free) && avutil.LookUp("av_rescale_q", f.av_rescale_q) &&
        avcodec.LookUp("avcodec_version", f.avcodec_version) &&
        avcodec.LookUp("av_packet_alloc", f.av_packet_alloc) &&
        avcodec.LookUp("av_packet_free", f.av_packet_free) &&
        avcodec.LookUp("av_packet_unref", f.av_packet_unref) &&
        avformat.LookUp("avformat_version", f.avformat_version) &&
        avformat.LookUp("avformat_alloc_context", f.avformat_alloc_context) &&
        avformat.LookUp("avformat_open_input", f.avformat_open_input) &&
        avformat.LookUp("avformat_find_stream_info", f.avformat_find_stream_info) &&
        avformat.LookUp("avformat_close_input", f.avformat_close_input) &&
        avformat.LookUp("av_seek_frame", f.av_seek_frame) &&
        avformat.LookUp("av_read_frame", f.av_read_frame) &&
        avformat.LookUp("avio_alloc_context", f.avio_alloc_context) &&
        avformat.LookUp("avio_context_free", f.avio_context_free) &&
        avformat.LookUp("av_fmt_ctx_get_duration_estimation_method",
                        f.av_fmt_ctx_get_duration_estimation_method) &&
        avformat.LookUp("avformat_index_get_entries_count", f.avformat_index_get_entries_count) &&
        avformat.LookUp("avformat_index_get_entry", f.avformat_index_get_entry);
    if (!complete || MajorOf(f.avutil_version()) != LIBAVUTIL_VERSION_MAJOR ||
        MajorOf(f.avcodec_version()) != LIBAVCODEC_VERSION_MAJOR ||
        MajorOf(f.avformat_version()) != LIBAVFORMAT_VERSION_MAJOR) {
        return std::nullopt;
    }
    return library;
}

}  // namespace qmv
