#include "media/media_detector.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>

namespace qmv {
namespace {

// A length the container states is contradicted when its index ends earlier than this before
// the stated end (microseconds): an index describes every frame, or at least one in seconds.
constexpr std::int64_t kIndexTolerance = 2 * AV_TIME_BASE;
// A range read may go back and forth inside its range; it stops after this many times its size.
constexpr std::int64_t kRangeReadFactor = 4;
// How often the window at the end of the file doubles before the search turns to halving.
constexpr int kWidenings = 4;
// Where counting runs out of time, the rest of the file is sampled by this many reads spread
// evenly over it.
constexpr int kSamples = 8;

// Per stream, the end of its last packet seen so far, in the stream's time base.
using StreamEnds = std::vector<std::optional<std::int64_t>>;

// What a run of packets covers: per stream the sum of its packets' durations (in the stream's
// time base), and the bytes from the first packet's start to the last one's end.
struct PacketSpan {
    explicit PacketSpan(std::size_t streams) : durations(streams) {}
    std::vector<std::int64_t> durations;
    std::int64_t first = -1;
    std::int64_t end = -1;
};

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

// a + b, or nothing when the sum does not fit: timestamps come from the file.
std::optional<std::int64_t> AddTimestamps(std::int64_t a, std::int64_t b) {
    if ((b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) ||
        (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b)) {
        return std::nullopt;
    }
    return a + b;
}

bool IsUsableTimeBase(AVRational time_base) {
    return time_base.num > 0 && time_base.den > 0;
}

// Formats whose packets carry no timestamps of their own: the demuxer counts frames or bytes
// from the start of the file, so a packet read after a jump into the file has no true time. These
// are the formats FFmpeg indexes as it reads (MP3, AAC, AC-3, FLAC, raw streams) and AVI, but not
// Ogg: every Ogg page states the position of its last sample (its granule position), so the
// pages near the end of the file give the exact end, as Matroska's blocks do.
bool CountsTimestamps(const AVFormatContext& format) {
    const char* name = format.iformat->name;
    return std::strcmp(name, "avi") == 0 ||
           ((format.iformat->flags & (AVFMT_NOTIMESTAMPS | AVFMT_GENERIC_INDEX)) != 0 &&
            std::strcmp(name, "ogg") != 0);
}

// The start of the file in microseconds: the earliest timestamp of any stream.
std::int64_t FileOrigin(const AVFormatContext& format) {
    return format.start_time != AV_NOPTS_VALUE ? format.start_time : 0;
}

double SecondsFromOrigin(std::int64_t end, AVRational time_base, std::int64_t origin) {
    return std::max(
        static_cast<double>(end) * av_q2d(time_base) - static_cast<double>(origin) / AV_TIME_BASE,
        0.0);
}

// The end of the stream as the container states it, in the stream's time base. FFmpeg's own
// estimates (from the bit rate, or from timestamps it read itself) do not count, and neither does
// a length that the container's index contradicts (a file whose header was never finalised).
std::optional<std::int64_t> StatedEnd(const MediaFunctions& av, AVFormatContext& format,
                                      AVStream& stream) {
    if (stream.duration == AV_NOPTS_VALUE || stream.duration <= 0 ||
        !IsUsableTimeBase(stream.time_base) ||
        av.av_fmt_ctx_get_duration_estimation_method(&format) != AVFMT_DURATION_FROM_STREAM) {
        return std::nullopt;
    }
    const AVRational microseconds{1, AV_TIME_BASE};
    const std::int64_t start =
        stream.start_time != AV_NOPTS_VALUE
            ? stream.start_time
            : av.av_rescale_q(FileOrigin(format), microseconds, stream.time_base);
    const std::optional<std::int64_t> end = AddTimestamps(start, stream.duration);
    if (!end) {
        return std::nullopt;
    }
    const int entries = av.avformat_index_get_entries_count(&stream);
    if (entries > 0) {
        const AVIndexEntry* last = av.avformat_index_get_entry(&stream, entries - 1);
        if (last != nullptr && av.av_rescale_q(*end - last->timestamp, stream.time_base,
                                               microseconds) > kIndexTolerance) {
            return std::nullopt;
        }
    }
    return end;
}

// Reads packets until the end of what the reader allows and widens ends by every packet's end;
// adds the packets to span when one is given. True when the reading got to that end, false when
// the budget stopped it.
bool ReadPackets(MediaSession& session, StreamEnds& ends, PacketSpan* span = nullptr) {
    const MediaFunctions& av = session.Av();
    AVFormatContext& format = session.Format();
    AVPacket* packet = av.av_packet_alloc();
    if (packet == nullptr) {
        return false;
    }
    int result = 0;
    while ((result = av.av_read_frame(&format, packet)) >= 0) {
        const std::int64_t start = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        const std::optional<std::int64_t> end =
            start != AV_NOPTS_VALUE
                ? AddTimestamps(start, std::max<std::int64_t>(packet->duration, 0))
                : std::nullopt;
        if (end && packet->stream_index >= 0 &&
            static_cast<std::size_t>(packet->stream_index) < ends.size()) {
            std::optional<std::int64_t>& last =
                ends[static_cast<std::size_t>(packet->stream_index)];
            last = std::max(last.value_or(*end), *end);
        }
        if (span != nullptr && packet->pos >= 0 && packet->stream_index >= 0 &&
            static_cast<std::size_t>(packet->stream_index) < span->durations.size()) {
            span->durations[static_cast<std::size_t>(packet->stream_index)] +=
                std::max<std::int64_t>(packet->duration, 0);
            if (span->first < 0) {
                span->first = packet->pos;
            }
            span->end = std::max(span->end, packet->pos + packet->size);
        }
        av.av_packet_unref(packet);
    }
    av.av_packet_free(&packet);
    return result == AVERROR_EOF && !session.Reader().Stopped();
}

bool AllFound(const StreamEnds& ends, const std::vector<bool>& wanted) {
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (wanted[i] && !ends[i]) {
            return false;
        }
    }
    return true;
}

// Reads the packets that begin in the byte range [floor, ceiling), widens ends by them and adds
// them to span when one is given. False when the format cannot jump to a byte position.
bool ReadRange(MediaSession& session, std::int64_t floor, std::int64_t ceiling, StreamEnds& ends,
               PacketSpan* span = nullptr) {
    const MediaFunctions& av = session.Av();
    AVFormatContext& format = session.Format();
    MediaFileReader& reader = session.Reader();
    const std::int64_t budget = (ceiling - floor) * kRangeReadFactor;
    // A demuxer that has met the end of the file may keep to it through a jump by bytes (the
    // Matroska demuxer does); a seek to the start by time makes it read again.
    reader.Limit(0, reader.Size(), budget);
    av.av_seek_frame(&format, -1, FileOrigin(format), AVSEEK_FLAG_BACKWARD);
    reader.Limit(floor, ceiling, budget);
    if (av.av_seek_frame(&format, -1, floor, AVSEEK_FLAG_BYTE) < 0) {
        return false;
    }
    StreamEnds found(ends.size());
    ReadPackets(session, found, span);
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (found[i]) {
            ends[i] = std::max(ends[i].value_or(*found[i]), *found[i]);
        }
    }
    return true;
}

// For formats whose packets carry their own timestamps: the wanted streams' ends, found by byte
// position. The last packets of most streams lie in the file's last window; the window widens
// backwards (a container may keep seconds of media in one block that must be read whole) until
// every wanted stream has shown up or the window has grown kWidenings times. A stream that ended
// earlier (a short second soundtrack) is then searched by halving the stretch between the last
// window where it has packets and the first where it has none. Each look reads one window, so
// the cost grows with the logarithm of the file's size at most. False when the format cannot
// jump to byte positions.
bool FindEndsByPosition(MediaSession& session, const std::vector<bool>& wanted, StreamEnds& ends) {
    const std::int64_t size = session.Reader().Size();
    std::int64_t window = std::max<std::int64_t>(session.Settings().window_bytes, 1);
    std::int64_t tail = std::max<std::int64_t>(size - window, 0);
    for (int widenings = 0;; ++widenings) {
        if (!ReadRange(session, tail, size, ends)) {
            return false;
        }
        if (AllFound(ends, wanted) || tail == 0 || widenings == kWidenings) {
            break;
        }
        window *= 2;
        tail = std::max<std::int64_t>(size - window, 0);
    }
    for (std::size_t i = 0; i < ends.size(); ++i) {
        if (!wanted[i] || ends[i]) {
            continue;
        }
        // The stream has packets at the start of the file and none in [tail, size).
        std::int64_t low = 0;
        std::int64_t high = tail;
        while (high - low > window) {
            const std::int64_t middle = low + (high - low) / 2;
            StreamEnds found(ends.size());
            ReadRange(session, middle, middle + window, found);
            if (found[i]) {
                low = middle;
            } else {
                high = middle;
            }
            for (std::size_t j = 0; j < ends.size(); ++j) {
                if (found[j]) {
                    ends[j] = std::max(ends[j].value_or(*found[j]), *found[j]);
                }
            }
        }
        ReadRange(session, low, high + window, ends);
    }
    return true;
}

// Where counting from the start stopped at byte position from: each stream's end grows by
// the time the rest of the file holds for it, estimated from samples spread evenly over the rest.
// Each sample reads the packets of a quarter window at most; a stream's time per byte in the
// samples, times the bytes of the rest, is its time there. A file whose bit rate varies along its
// length is thus measured on all of it, not on its start.
void EstimateRest(MediaSession& session, std::int64_t from, StreamEnds& ends) {
    const MediaFunctions& av = session.Av();
    const AVFormatContext& format = session.Format();
    const std::int64_t size = session.Reader().Size();
    // Samples of a small rest together read all of it.
    const std::int64_t sample = std::max<std::int64_t>(
        std::min(session.Settings().window_bytes / 4, (size - from) / kSamples), 1);
    std::vector<std::int64_t> durations(ends.size());
    std::int64_t sampled_bytes = 0;
    for (int i = 0; i < kSamples; ++i) {
        const std::int64_t floor = from + (size - from) / kSamples * i;
        StreamEnds found(ends.size());
        PacketSpan span(ends.size());
        if (ReadRange(session, floor, floor + sample, found, &span) && span.end > span.first) {
            sampled_bytes += span.end - span.first;
            for (std::size_t s = 0; s < durations.size(); ++s) {
                durations[s] += span.durations[s];
            }
        }
    }
    if (sampled_bytes <= 0) {
        return;
    }
    const double rest = static_cast<double>(size - from);
    for (std::size_t s = 0; s < ends.size(); ++s) {
        const AVStream& stream = *format.streams[s];
        if (durations[s] <= 0 || !IsUsableTimeBase(stream.time_base)) {
            continue;
        }
        const std::int64_t base = ends[s].value_or(
            av.av_rescale_q(FileOrigin(format), {1, AV_TIME_BASE}, stream.time_base));
        const double time =
            rest * static_cast<double>(durations[s]) / static_cast<double>(sampled_bytes);
        if (time >= static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) {
            continue;
        }
        if (const std::optional<std::int64_t> end =
                AddTimestamps(base, static_cast<std::int64_t>(time))) {
            ends[s] = end;
        }
    }
}

// For formats that count timestamps from the start: the wanted streams' ends. A finalised file's
// index leads to its last frames, and the packets from the earliest of the wanted streams' last
// index entries to the end give their ends, read within one window. Otherwise the packets are
// counted from the start of the file, reading at most the count limit's bytes; the rest of a
// longer file is estimated from samples. Reads are bounded by bytes, never by time, so the same
// file gives the same ends on every machine, however busy.
void FindEndsByCounting(MediaSession& session, const std::vector<bool>& wanted, StreamEnds& ends) {
    const MediaFunctions& av = session.Av();
    AVFormatContext& format = session.Format();
    MediaFileReader& reader = session.Reader();
    const std::int64_t window = std::max<std::int64_t>(session.Settings().window_bytes, 1);

    std::optional<std::int64_t> earliest;  // microseconds
    int earliest_stream = -1;
    // An index that FFmpeg builds as it reads (MP3, AAC) covers only what it has read.
    bool indexed = (format.iformat->flags & AVFMT_GENERIC_INDEX) == 0;
    for (unsigned i = 0; indexed && i < format.nb_streams; ++i) {
        if (!wanted[i]) {
            continue;
        }
        AVStream& stream = *format.streams[i];
        const int entries = av.avformat_index_get_entries_count(&stream);
        const AVIndexEntry* last =
            entries > 0 ? av.avformat_index_get_entry(&stream, entries - 1) : nullptr;
        if (last == nullptr || !IsUsableTimeBase(stream.time_base)) {
            indexed = false;
            break;
        }
        const std::int64_t at =
            av.av_rescale_q(last->timestamp, stream.time_base, {1, AV_TIME_BASE});
        if (!earliest || at < *earliest) {
            earliest = at;
            earliest_stream = static_cast<int>(i);
        }
    }
    if (indexed && earliest_stream >= 0) {
        reader.Limit(0, reader.Size(), window);
        const AVStream& stream = *format.streams[earliest_stream];
        const std::int64_t target = av.av_rescale_q(*earliest, {1, AV_TIME_BASE}, stream.time_base);
        StreamEnds found(ends.size());
        if (av.av_seek_frame(&format, earliest_stream, target, AVSEEK_FLAG_BACKWARD) >= 0 &&
            ReadPackets(session, found) && AllFound(found, wanted)) {
            ends = std::move(found);
            return;
        }
    }

    reader.Limit(0, reader.Size(), std::max<std::int64_t>(session.Settings().count_read_limit, 0));
    StreamEnds counted(ends.size());
    PacketSpan prefix(ends.size());
    if (av.av_seek_frame(&format, -1, FileOrigin(format), AVSEEK_FLAG_BACKWARD) < 0) {
        return;
    }
    if (ReadPackets(session, counted, &prefix)) {
        ends = std::move(counted);
    } else if (reader.Stopped()) {
        EstimateRest(session, std::clamp<std::int64_t>(prefix.end, 0, reader.Size()), counted);
        ends = std::move(counted);
    }
}

}  // namespace

std::vector<StreamLength> DetectMediaStreams(MediaSession& session) {
    const MediaFunctions& av = session.Av();
    AVFormatContext& format = session.Format();
    const std::size_t count = format.nb_streams;
    const std::int64_t origin = FileOrigin(format);

    std::vector<StreamLength> streams(count);
    StreamEnds ends(count);
    std::vector<bool> wanted(count);
    for (std::size_t i = 0; i < count; ++i) {
        AVStream& stream = *format.streams[i];
        streams[i].kind = KindOf(stream);
        // Only video and audio lengths count, so only theirs are worth finding.
        if (streams[i].kind != StreamKind::kOther) {
            ends[i] = StatedEnd(av, format, stream);
            wanted[i] = !ends[i].has_value();
        }
    }
    if (std::find(wanted.begin(), wanted.end(), true) != wanted.end()) {
        StreamEnds measured(count);
        if (CountsTimestamps(format) || !FindEndsByPosition(session, wanted, measured)) {
            FindEndsByCounting(session, wanted, measured);
        }
        for (std::size_t i = 0; i < count; ++i) {
            if (wanted[i]) {
                ends[i] = measured[i];
            }
        }
    }

    bool any_length = false;
    for (std::size_t i = 0; i < count; ++i) {
        const AVRational time_base = format.streams[i]->time_base;
        if (ends[i] && streams[i].kind != StreamKind::kOther && IsUsableTimeBase(time_base)) {
            streams[i].seconds = SecondsFromOrigin(*ends[i], time_base, origin);
            any_length = true;
        }
    }
    // The container's overall length stands in only when no stream could be measured at all;
    // given to one stream beside measured ones, it would choose between them.
    if (!any_length && format.duration != AV_NOPTS_VALUE && format.duration > 0) {
        for (StreamLength& stream : streams) {
            if (stream.kind != StreamKind::kOther) {
                stream.seconds = static_cast<double>(format.duration) / AV_TIME_BASE;
            }
        }
    }
    return streams;
}

std::vector<StreamLength> DetectMediaStreams(const std::string& path,
                                             const ProbeSettings& settings) {
    std::unique_ptr<MediaSession> session = MediaSession::Open(path, settings);
    if (!session) {
        return {};
    }
    return DetectMediaStreams(*session);
}

}  // namespace qmv
