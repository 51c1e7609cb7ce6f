#include "cover/media_library.h"

#include <dlfcn.h>

namespace qmv {
namespace {

// Local binding keeps FFmpeg's symbols to itself; binding at once reports a missing dependency
// here rather than at the first call. The libraries stay mapped once loaded: some of the libraries
// FFmpeg brings in allocate memory in their start-up code and never free it, so unmapping them
// would lose that memory with every load (and leak checkers rightly report it).
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE;

template <typename Function>
bool LookUp(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace

void MediaLibrary::HandleCloser::operator()(void* handle) const {
    dlclose(handle);
}

std::optional<MediaLibrary> MediaLibrary::Load() {
    MediaLibrary library;
    // libavformat brings in the other two itself; naming them here makes sure that the functions
    // looked up in them come from the versions the headers describe.
    library.avutil_.reset(dlopen(QMV_AVUTIL_SONAME, kOpenFlags));
    library.avcodec_.reset(dlopen(QMV_AVCODEC_SONAME, kOpenFlags));
    library.avformat_.reset(dlopen(QMV_AVFORMAT_SONAME, kOpenFlags));
    if (!library.avutil_ || !library.avcodec_ || !library.avformat_) {
        return std::nullopt;
    }

    void* avutil = library.avutil_.get();
    void* avcodec = library.avcodec_.get();
    void* avformat = library.avformat_.get();
    MediaFunctions& f = library.functions_;
    const bool complete =
        LookUp(avutil, "av_log_set_level", f.av_log_set_level) &&
        LookUp(avutil, "av_dict_set", f.av_dict_set) &&
        LookUp(avutil, "av_dict_free", f.av_dict_free) &&
        LookUp(avcodec, "av_packet_alloc", f.av_packet_alloc) &&
        LookUp(avcodec, "av_packet_free", f.av_packet_free) &&
        LookUp(avcodec, "av_packet_unref", f.av_packet_unref) &&
        LookUp(avformat, "avformat_alloc_context", f.avformat_alloc_context) &&
        LookUp(avformat, "avformat_open_input", f.avformat_open_input) &&
        LookUp(avformat, "avformat_find_stream_info", f.avformat_find_stream_info) &&
        LookUp(avformat, "avformat_close_input", f.avformat_close_input) &&
        LookUp(avformat, "av_seek_frame", f.av_seek_frame) &&
        LookUp(avformat, "av_read_frame", f.av_read_frame);
    if (!complete) {
        return std::nullopt;
    }
    return library;
}

}  // namespace qmv
