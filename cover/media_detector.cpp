#include "cover/media_detector.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "cover/media_library.h"

namespace qmv {
namespace {

// What FFmpeg may examine at the start of the file to recognise the streams (bytes, and
// microseconds of media). Stream kinds come from the containers' headers; these bounds keep
// opening a large file quick.
constexpr const char* kProbeBytes = "1048576";
constexpr const char* kAnalyzeMicroseconds = "1000000";
// Safety bounds on the bytes read while opening the file and while looking for the ends of the
// streams near its end. Ordinary files stay far below them; a file that would need more (a
// Matroska file without an index, say) is not read through.
constexpr std::int64_t kOpenReadLimit = 64 << 20;
constexpr std::int64_t kEndScanReadLimit = 16 << 20;

// Counts the bytes FFmpeg reads from the file and makes it stop once a limit is passed: FFmpeg
// asks the format context's interrupt callback before every read. Some demuxers take a stopped
// read for the end of the file, so Spent tells the two apart.
class ReadBudget {
public:
    void Watch(const AVFormatContext* format) { format_ = format; }
    void Restart(std::int64_t limit) {
        start_ = BytesRead();
        limit_ = limit;
        spent_ = false;
    }
    bool Spent() const { return spent_; }

    static int InterruptWhenSpent(void* budget) {
        auto* self = static_cast<ReadBudget*>(budget);
        self->spent_ = self->spent_ || self->BytesRead() - self->start_ > self->limit_;
        return self->spent_ ? 1 : 0;
    }

private:
    std::int64_t BytesRead() const {
        return format_ != nullptr && format_->pb != nullptr ? format_->pb->bytes_read : 0;
    }

    const AVFormatContext* format_ = nullptr;
    std::int64_t start_ = 0;
    std::int64_t limit_ = 0;
    bool spent_ = false;
};

// Options handed to avformat_open_input, freed with what FFmpeg did not take.
class OpenOptions {
public:
    explicit OpenOptions(const MediaFunctions& av) : av_(av) {}
    OpenOptions(const OpenOptions&) = delete;
    OpenOptions& operator=(const OpenOptions&) = delete;
    ~OpenOptions() { av_.av_dict_free(&entries_); }

    bool Set(const char* key, const char* value) {
        return av_.av_dict_set(&entries_, key, value, 0) >= 0;
    }
    AVDictionary** Entries() { return &entries_; }

private:
    const MediaFunctions& av_;
    AVDictionary* entries_ = nullptr;
};

struct FormatCloser {
    const MediaFunctions* av;
    void operator()(AVFormatContext* format) const { av->avformat_close_input(&format); }
};
using OpenFormat = std::unique_ptr<AVFormatContext, FormatCloser>;

struct PacketFreer {
    const MediaFunctions* av;
    void operator()(AVPacket* packet) const { av->av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFreer>;

// Opens the file at path as media, reading only through the local file protocol: a path that
// looks like a URL is still a file name, and a playlist cannot lead FFmpeg onto the network.
OpenFormat OpenMediaFile(const MediaFunctions& av, const std::string& path, ReadBudget& budget) {
    OpenOptions options(av);
    if (!options.Set("protocol_whitelist", "file") || !options.Set("probesize", kProbeBytes) ||
        !options.Set("analyzeduration", kAnalyzeMicroseconds)) {
        return OpenFormat(nullptr, FormatCloser{&av});
    }
    AVFormatContext* format = av.avformat_alloc_context();
    if (format == nullptr) {
        return OpenFormat(nullptr, FormatCloser{&av});
    }
    budget.Watch(format);
    budget.Restart(kOpenReadLimit);
    format->interrupt_callback.callback = &ReadBudget::InterruptWhenSpent;
    format->interrupt_callback.opaque = &budget;

    // On failure avformat_open_input frees the context and sets the pointer to null.
    const std::string url = "file:" + path;
    if (av.avformat_open_input(&format, url.c_str(), nullptr, options.Entries()) < 0) {
        return OpenFormat(nullptr, FormatCloser{&av});
    }
    return OpenFormat(format, FormatCloser{&av});
}

StreamKind KindOf(const AVStream& stream) {
    if ((stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0) {
        return StreamKind::kOther;
    }
    switch (stream.codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            return StreamKind::kVideo;
        case AVMEDIA_TYPE_AUDIO:
            return StreamKind::kAudio;
        default:
            return StreamKind::kOther;
    }
}

// a + b for b >= 0, or nothing when the sum does not fit: timestamps come from the file.
std::optional<std::int64_t> AddTimestamps(std::int64_t a, std::int64_t b) {
    if (b < 0 || a > std::numeric_limits<std::int64_t>::max() - b) {
        return std::nullopt;
    }
    return a + b;
}

bool IsUsableTimeBase(AVRational time_base) {
    return time_base.num > 0 && time_base.den > 0;
}

// The stream's duration as the container states it.
std::optional<double> OwnLength(const AVStream& stream) {
    if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0 ||
        !IsUsableTimeBase(stream.time_base)) {
        return std::nullopt;
    }
    return static_cast<double>(stream.duration) * av_q2d(stream.time_base);
}

double ContainerLength(const AVFormatContext& format) {
    if (format.duration == AV_NOPTS_VALUE || format.duration <= 0) {
        return 0.0;
    }
    return static_cast<double>(format.duration) / AV_TIME_BASE;
}

// One read from a seek point to the end of the file: whether it got there, where in the file it
// began (-1 when unknown), and per stream the end of its last packet in the stream's time base.
struct TailRead {
    enum class Outcome { kReachedEnd, kNoEarlierStart, kStopped } outcome = Outcome::kStopped;
    std::int64_t start_position = -1;
    std::vector<std::optional<std::int64_t>> last_ends;
};

// Reads packets until the end of the file. A read whose first packet lies no earlier in the file
// than earlier_than stops there, as it could find nothing the previous read did not.
TailRead ReadToEnd(const MediaFunctions& av, AVFormatContext& format, AVPacket& packet,
                   std::int64_t earlier_than) {
    TailRead tail;
    tail.last_ends.resize(format.nb_streams);
    bool first = true;
    int result = 0;
    while ((result = av.av_read_frame(&format, &packet)) >= 0) {
        if (first) {
            first = false;
            tail.start_position = packet.pos;
            if (packet.pos >= 0 && earlier_than >= 0 && packet.pos >= earlier_than) {
                av.av_packet_unref(&packet);
                tail.outcome = TailRead::Outcome::kNoEarlierStart;
                return tail;
            }
        }
        const std::int64_t start = packet.pts != AV_NOPTS_VALUE ? packet.pts : packet.dts;
        const std::optional<std::int64_t> end =
            start != AV_NOPTS_VALUE
                ? AddTimestamps(start, std::max<std::int64_t>(packet.duration, 0))
                : std::nullopt;
        if (end && packet.stream_index >= 0 &&
            static_cast<unsigned>(packet.stream_index) < format.nb_streams) {
            std::optional<std::int64_t>& last = tail.last_ends[packet.stream_index];
            last = std::max(last.value_or(*end), *end);
        }
        av.av_packet_unref(&packet);
    }
    if (result == AVERROR_EOF) {
        tail.outcome = TailRead::Outcome::kReachedEnd;
    }
    return tail;
}

// For each stream in wanted, the end of its last packet in seconds from the start of the file.
// Nothing is decoded: the detector seeks to the last key frame before the end of the file and
// reads the packets from there to the end; while a wanted stream has no packet in that stretch it
// starts again further back (1 s, 2 s, 4 s, ... before the end), until every wanted stream has
// ended, the start of the file is reached or the read budget is spent. Streams it does not reach
// have no end.
std::vector<std::optional<double>> FindStreamEnds(const MediaFunctions& av, AVFormatContext& format,
                                                  const std::vector<bool>& wanted,
                                                  ReadBudget& budget) {
    const unsigned count = format.nb_streams;
    std::vector<std::optional<std::int64_t>> last_ends(count);
    Packet packet(av.av_packet_alloc(), PacketFreer{&av});
    if (!packet) {
        return std::vector<std::optional<double>>(count);
    }

    const std::int64_t origin = format.start_time != AV_NOPTS_VALUE ? format.start_time : 0;
    // Without a usable duration the one read starts at the beginning of the file.
    const std::int64_t span = format.duration != AV_NOPTS_VALUE && format.duration > 0 &&
                                      AddTimestamps(origin, format.duration)
                                  ? format.duration
                                  : 0;
    const std::int64_t file_end = origin + span;
    budget.Restart(kEndScanReadLimit);
    std::int64_t back = 0;  // microseconds before the end, at most span
    std::int64_t previous_start = -1;
    for (;;) {
        const std::int64_t target = file_end - back;
        // When even the first seek fails, reading goes on from where opening left the file,
        // which for a small file is its start (FFmpeg keeps the packets it read while opening).
        const bool sought = av.av_seek_frame(&format, -1, target, AVSEEK_FLAG_BACKWARD) >= 0;
        if (!sought && back > 0) {
            break;
        }
        const TailRead tail = ReadToEnd(av, format, *packet, previous_start);
        if (tail.outcome == TailRead::Outcome::kStopped || budget.Spent()) {
            break;  // the budget is spent, or the file is damaged: this read counts for nothing
        }
        if (tail.outcome == TailRead::Outcome::kReachedEnd) {
            previous_start = tail.start_position;
            for (unsigned i = 0; i < count; ++i) {
                if (tail.last_ends[i]) {
                    last_ends[i] =
                        std::max(last_ends[i].value_or(*tail.last_ends[i]), *tail.last_ends[i]);
                }
            }
        }
        bool all_ended = true;
        for (unsigned i = 0; i < count; ++i) {
            all_ended = all_ended && (!wanted[i] || last_ends[i].has_value());
        }
        if (all_ended || !sought || target == origin) {
            break;
        }
        back = back == 0 ? std::min<std::int64_t>(AV_TIME_BASE, span)
                         : (back > span / 2 ? span : back * 2);
    }

    std::vector<std::optional<double>> ends(count);
    for (unsigned i = 0; i < count; ++i) {
        const AVRational time_base = format.streams[i]->time_base;
        if (last_ends[i] && IsUsableTimeBase(time_base)) {
            const double end = static_cast<double>(*last_ends[i]) * av_q2d(time_base) -
                               static_cast<double>(origin) / AV_TIME_BASE;
            ends[i] = std::max(end, 0.0);
        }
    }
    return ends;
}

}  // namespace

std::vector<StreamLength> DetectMediaStreams(const std::string& path) {
    std::optional<MediaLibrary> library = MediaLibrary::Load();
    if (!library) {
        return {};
    }
    const MediaFunctions& av = library->Functions();
    // FFmpeg reports what it finds odd through its log, which writes to the console.
    av.av_log_set_level(AV_LOG_QUIET);

    ReadBudget budget;
    OpenFormat format = OpenMediaFile(av, path, budget);
    if (!format) {
        return {};
    }
    // A failure here (a damaged stream, the read budget spent) leaves what the headers told.
    av.avformat_find_stream_info(format.get(), nullptr);

    std::vector<StreamLength> streams(format->nb_streams);
    std::vector<std::optional<double>> own_lengths(format->nb_streams);
    std::vector<bool> needs_end(format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        streams[i].kind = KindOf(*format->streams[i]);
        own_lengths[i] = OwnLength(*format->streams[i]);
        // Only video and audio lengths count, so only their ends are worth looking for.
        needs_end[i] = !own_lengths[i] && streams[i].kind != StreamKind::kOther;
    }
    std::vector<std::optional<double>> ends(format->nb_streams);
    if (std::find(needs_end.begin(), needs_end.end(), true) != needs_end.end()) {
        ends = FindStreamEnds(av, *format, needs_end, budget);
    }
    const double container_length = ContainerLength(*format);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        streams[i].seconds = own_lengths[i].value_or(ends[i].value_or(container_length));
    }
    return streams;
}

}  // namespace qmv
