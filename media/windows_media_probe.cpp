// ProbeMedia through Media Foundation's source reader, the media service of Windows. The reader
// states one length for the whole file and none per stream, and does not say whether that length
// is only an estimate; the samples' timestamps give each stream's end. So the samples are read
// from the start, at most kCountReadLimit bytes of them: where every stream reaches its end
// within that, each stream's end is the end of its last sample; a longer file gets the length
// the file states.
#include <initguid.h>
// initguid.h first: the property keys below are defined in this file.
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <propkey.h>
#include <propvarutil.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "media/windows_media_probe.h"
#include "platform/files.h"
#include "platform/text_conversion.h"
#include "platform/windows/com.h"

namespace qmv {
namespace {

using platform::ComPtr;

// Media Foundation's timestamps and lengths count 100-nanosecond units.
constexpr double kUnitsPerSecond = 1e7;

// True when Media Foundation can be used on the calling thread, which is joined to COM
// (platform::JoinCom; Media Foundation works in either apartment). The first call starts Media
// Foundation for the rest of the process; it is never shut down, since the process's end frees
// what it holds, and shutting it down while the process exits races with its own worker threads
// (under wine the process then crashed now and then after its work was done).
bool MediaFoundationStarted() {
    if (!platform::JoinCom()) {
        return false;
    }
    static const bool started = SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET));
    return started;
}

// A PROPVARIANT that is cleared when it goes.
class PropVariant {
public:
    PropVariant() { PropVariantInit(&value_); }
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;
    ~PropVariant() { PropVariantClear(&value_); }

    PROPVARIANT* operator&() { return &value_; }
    const PROPVARIANT& operator*() const { return value_; }

private:
    PROPVARIANT value_;
};

StreamKind KindOf(IMFSourceReader& reader, DWORD stream) {
    ComPtr<IMFMediaType> type;
    GUID major{};
    if (FAILED(reader.GetNativeMediaType(stream, 0, &type)) || FAILED(type->GetMajorType(&major))) {
        return StreamKind::kOther;
    }
    if (major == MFMediaType_Video) {
        return StreamKind::kVideo;
    }
    return major == MFMediaType_Audio ? StreamKind::kAudio : StreamKind::kOther;
}

// The streams' kinds, in the file's order.
std::vector<StreamKind> StreamKinds(IMFSourceReader& reader) {
    std::vector<StreamKind> kinds;
    ComPtr<IMFMediaType> type;
    for (DWORD stream = 0; reader.GetNativeMediaType(stream, 0, &type) != MF_E_INVALIDSTREAMNUMBER;
         ++stream) {
        type.Reset();
        kinds.push_back(KindOf(reader, stream));
    }
    return kinds;
}

// The length the file states for the whole presentation, in seconds; nothing when it states none.
std::optional<double> StatedSeconds(IMFSourceReader& reader) {
    PropVariant duration;
    if (FAILED(reader.GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE),
                                               MF_PD_DURATION, &duration)) ||
        (*duration).vt != VT_UI8 || (*duration).uhVal.QuadPart == 0) {
        return std::nullopt;
    }
    return static_cast<double>((*duration).uhVal.QuadPart) / kUnitsPerSecond;
}

// What reading the samples from the start found: per stream the end of its last sample, counted
// from the start of the presentation (time 0).
struct SampleEnds {
    std::vector<std::optional<LONGLONG>> ends;
    bool complete = false;  // every stream read reached its end
};

// Reads the samples of the video and audio streams from the start until every one of them has
// reached its end, the reader fails, or more than limit bytes of samples have been read.
SampleEnds ReadSampleEnds(IMFSourceReader& reader, const std::vector<StreamKind>& kinds,
                          std::int64_t limit) {
    SampleEnds found;
    found.ends.resize(kinds.size());
    std::vector<bool> open(kinds.size());
    std::size_t open_count = 0;
    reader.SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        if (kinds[i] != StreamKind::kOther &&
            SUCCEEDED(reader.SetStreamSelection(static_cast<DWORD>(i), TRUE))) {
            open[i] = true;
            ++open_count;
        }
    }
    std::int64_t read = 0;
    while (open_count > 0 && read <= limit) {
        DWORD index = 0;
        DWORD flags = 0;
        LONGLONG timestamp = 0;
        ComPtr<IMFSample> sample;
        if (FAILED(reader.ReadSample(static_cast<DWORD>(MF_SOURCE_READER_ANY_STREAM), 0, &index,
                                     &flags, &timestamp, &sample)) ||
            (flags & MF_SOURCE_READERF_ERROR) != 0 || index >= kinds.size()) {
            return found;
        }
        LONGLONG time = 0;
        if (sample && SUCCEEDED(sample->GetSampleTime(&time))) {
            LONGLONG duration = 0;
            // Timestamps come from the file: a sum that would not fit ends at the largest time.
            if (FAILED(sample->GetSampleDuration(&duration)) || duration < 0) {
                duration = 0;
            }
            const LONGLONG last = time > std::numeric_limits<LONGLONG>::max() - duration
                                      ? std::numeric_limits<LONGLONG>::max()
                                      : time + duration;
            std::optional<LONGLONG>& end = found.ends[index];
            end = std::max(end.value_or(last), last);
            DWORD bytes = 0;
            if (SUCCEEDED(sample->GetTotalLength(&bytes))) {
                read += bytes;
            }
        }
        if ((flags & MF_SOURCE_READERF_ENDOFSTREAM) != 0 && open[index]) {
            open[index] = false;
            --open_count;
        }
    }
    found.complete = open_count == 0;
    return found;
}

double MeasureSeconds(IMFSourceReader& reader, std::int64_t sample_read_limit) {
    const std::vector<StreamKind> kinds = StreamKinds(reader);
    const std::optional<double> stated = StatedSeconds(reader);
    const SampleEnds found = ReadSampleEnds(reader, kinds, sample_read_limit);

    std::vector<StreamLength> streams(kinds.size());
    bool any_length = false;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        streams[i].kind = kinds[i];
        if (kinds[i] != StreamKind::kOther && found.ends[i]) {
            streams[i].seconds =
                std::max(static_cast<double>(*found.ends[i]), 0.0) / kUnitsPerSecond;
            any_length = true;
        }
    }
    // The stated length stands in for every stream when the samples did not show all the ends,
    // or showed none.
    if (stated && (!found.complete || !any_length)) {
        for (StreamLength& stream : streams) {
            stream.seconds = stream.kind != StreamKind::kOther ? *stated : 0.0;
        }
    }
    return SelectMediaLength(streams);
}

// The text of a property as UTF-8; empty when the store has none. A list (several artists) is
// joined with "; ".
std::string PropertyText(IPropertyStore& store, const PROPERTYKEY& key) {
    PropVariant value;
    PWSTR text = nullptr;
    if (FAILED(store.GetValue(key, &value)) || (*value).vt == VT_EMPTY ||
        FAILED(PropVariantToStringAlloc(*value, &text))) {
        return {};
    }
    std::string narrow = platform::Utf16ToAnsi(reinterpret_cast<const char16_t*>(text));
    CoTaskMemFree(text);
    return narrow;
}

// The bytes of the picture the store holds as the file's thumbnail, if it holds one.
std::vector<std::uint8_t> ThumbnailBytes(IPropertyStore& store) {
    PropVariant value;
    if (FAILED(store.GetValue(PKEY_ThumbnailStream, &value)) || (*value).vt != VT_STREAM ||
        (*value).pStream == nullptr) {
        return {};
    }
    IStream& stream = *(*value).pStream;
    STATSTG status{};
    if (FAILED(stream.Stat(&status, STATFLAG_NONAME)) || status.cbSize.QuadPart == 0 ||
        status.cbSize.QuadPart > std::numeric_limits<ULONG>::max()) {
        return {};
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.cbSize.QuadPart));
    ULONG got = 0;
    const LARGE_INTEGER start{};
    if (FAILED(stream.Seek(start, STREAM_SEEK_SET, nullptr)) ||
        FAILED(stream.Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got))) {
        return {};
    }
    bytes.resize(got);
    return bytes;
}

// The tags from the media source's property store, where its format has one.
MediaTags ReadTags(IMFSourceReader& reader) {
    MediaTags tags;
    ComPtr<IPropertyStore> store;
    if (FAILED(reader.GetServiceForStream(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE),
                                          MF_PROPERTY_HANDLER_SERVICE, IID_PPV_ARGS(&store)))) {
        return tags;
    }
    tags.title = PropertyText(*store.Get(), PKEY_Title);
    tags.album = PropertyText(*store.Get(), PKEY_Music_AlbumTitle);
    tags.artist = PropertyText(*store.Get(), PKEY_Music_Artist);
    tags.comment = PropertyText(*store.Get(), PKEY_Comment);
    if (std::vector<std::uint8_t> picture = ThumbnailBytes(*store.Get()); !picture.empty()) {
        tags.pictures.push_back(std::move(picture));
    }
    return tags;
}

}  // namespace

MediaProbe ProbeMedia(const std::string& path, MediaWanted wanted) {
    return ProbeMedia(path, wanted, kCountReadLimit);
}

MediaProbe ProbeMedia(const std::string& path, MediaWanted wanted, std::int64_t sample_read_limit) {
    MediaProbe probe;
    // A pipe or a device could be read only once, and the run needs its bytes.
    if ((!wanted.length && !wanted.tags) || !platform::IsRegularFile(path) ||
        !MediaFoundationStarted()) {
        return probe;
    }
    const std::u16string units = platform::AnsiToUtf16(path);
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(units.begin(), units.end()), error);
    ComPtr<IMFSourceReader> reader;
    if (error || FAILED(MFCreateSourceReaderFromURL(absolute.c_str(), nullptr, &reader))) {
        return probe;
    }
    if (wanted.tags) {
        probe.tags = ReadTags(*reader.Get());
    }
    if (wanted.length) {
        probe.seconds = MeasureSeconds(*reader.Get(), sample_read_limit);
    }
    return probe;
}

}  // namespace qmv
