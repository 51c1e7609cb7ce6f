// FFmpeg's libavformat, libavcodec and libavutil, loaded only when a media file is measured.
// Loading them costs tens of milliseconds and megabytes at start-up, which runs that never measure
// a length should not pay, so the tool does not link them: their functions are looked up here.
#pragma once

#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
}

namespace qmv {

// The FFmpeg functions the media detector calls, named as FFmpeg names them.
struct MediaFunctions {
    decltype(&::av_log_set_level) av_log_set_level = nullptr;
    decltype(&::av_dict_set) av_dict_set = nullptr;
    decltype(&::av_dict_free) av_dict_free = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::avformat_alloc_context) avformat_alloc_context = nullptr;
    decltype(&::avformat_open_input) avformat_open_input = nullptr;
    decltype(&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
    decltype(&::avformat_close_input) avformat_close_input = nullptr;
    decltype(&::av_seek_frame) av_seek_frame = nullptr;
    decltype(&::av_read_frame) av_read_frame = nullptr;
};

// The three libraries, loaded by the versioned names they had when the tool was built (so their
// structures match the headers above) and released when the object goes away. Once loaded they
// stay mapped until the process ends, and a later Load only finds them again.
class MediaLibrary {
public:
    // Loads the libraries and looks up every function; nothing when a library or a function is
    // missing.
    static std::optional<MediaLibrary> Load();

    const MediaFunctions& Functions() const { return functions_; }

private:
    MediaLibrary() = default;

    struct HandleCloser {
        void operator()(void* handle) const;
    };
    using Handle = std::unique_ptr<void, HandleCloser>;

    // Unloaded in the reverse order of loading: libavformat first, libavutil last.
    Handle avutil_;
    Handle avcodec_;
    Handle avformat_;
    MediaFunctions functions_;
};

}  // namespace qmv
