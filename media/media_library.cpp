#include "media/media_library.h"

namespace qmv {
namespace {

// FFmpeg's version numbers carry the major version in their upper 16 bits.
constexpr unsigned MajorOf(unsigned version) {
    return version >> 16;
}

}  // namespace

MediaLibraryNames DefaultMediaLibraryNames() {
    return {{QMV_LIBAVUTIL_SONAME, "libavutil.so"},
            {QMV_LIBAVCODEC_SONAME, "libavcodec.so"},
            {QMV_LIBAVFORMAT_SONAME, "libavformat.so"}};
}

std::optional<MediaLibrary> MediaLibrary::Load(const MediaLibraryNames& names) {
    // libavformat brings in the other two itself; loading them first makes sure that the
    // functions looked up in them come from the versions checked below.
    const auto avutil = platform::LoadFunctions<AvutilFunctions>(names.avutil);
    const auto avcodec = platform::LoadFunctions<AvcodecFunctions>(names.avcodec);
    const auto avformat = platform::LoadFunctions<AvformatFunctions>(names.avformat);
    if (!avutil || !avcodec || !avformat ||
        MajorOf(avutil->avutil_version()) != LIBAVUTIL_VERSION_MAJOR ||
        MajorOf(avcodec->avcodec_version()) != LIBAVCODEC_VERSION_MAJOR ||
        MajorOf(avformat->avformat_version()) != LIBAVFORMAT_VERSION_MAJOR) {
        return std::nullopt;
    }
    return MediaLibrary(MediaFunctions{*avutil, *avcodec, *avformat});
}

}  // namespace qmv
