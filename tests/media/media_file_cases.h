// The media fixtures with the streams and the playing time each holds: what every platform's
// probe is to find in them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "media/media_probe.h"

namespace qmv {

inline constexpr StreamKind kVideo = StreamKind::kVideo;
inline constexpr StreamKind kAudio = StreamKind::kAudio;
inline constexpr StreamKind kOther = StreamKind::kOther;

inline std::string FixturePath(const std::string& name) {
    return std::string(QMV_MEDIA_FIXTURES) + "/" + name;
}

struct MediaFileCase {
    const char* name;
    const char* file;
    // The streams in the file's order; the lengths of kOther streams are not checked.
    std::vector<StreamLength> streams;
    double length;         // what MeasureMediaLength gives
    double tolerance;      // for every length: codecs add padding at the start and the end
    std::int64_t seconds;  // the length rounded as the encrypt run rounds it
};

// Names the case in test listings instead of dumping its bytes.
inline void PrintTo(const MediaFileCase& c, std::ostream* out) {
    *out << c.file;
}

// clang-format off
inline const std::vector<MediaFileCase> kMediaFileCases = {
    // AVI states the video's duration but not that of the PCM audio: its end is read.
    MediaFileCase{"AviVideoWithLongerPcmAudio", "video_pcm_audio.avi",
                  {{kVideo, 10.2}, {kAudio, 10.7}}, 10.7, 0.02, 11},
    MediaFileCase{"Wav", "tone.wav", {{kAudio, 12.5}}, 12.5, 1e-9, 12},
    // Matroska states no stream durations at all; Opus pads its last packet.
    MediaFileCase{"MatroskaVideoWithLongerAudio", "video_opus_audio.mkv",
                  {{kVideo, 5.0}, {kAudio, 7.0}}, 7.0, 0.03, 7},
    MediaFileCase{"MatroskaLastAudioCounts", "two_audio_streams.mka",
                  {{kAudio, 4.0}, {kAudio, 2.0}}, 2.0, 0.03, 2},
    // MP3 encoders add up to a few frames of silence.
    MediaFileCase{"Mp3", "tone.mp3", {{kAudio, 3.7}}, 3.7, 0.1, 4},
    MediaFileCase{"OggVorbis", "tone.ogg", {{kAudio, 6.3}}, 6.3, 0.02, 6},
    // Each Ogg page states the position of its last sample: the last page gives the exact
    // end, for Opus of varying bit rate (10 s of silence, then noise) as for FLAC.
    MediaFileCase{"OggOpus", "vbr.opus", {{kAudio, 15.0}}, 15.0, 1e-3, 15},
    MediaFileCase{"OggFlac", "flac.oga", {{kAudio, 11.0}}, 11.0, 1e-3, 11},
    // The cover picture is a stream of its own, and not video.
    MediaFileCase{"Mp3WithCoverPicture", "tone_with_cover.mp3",
                  {{kAudio, 2.4}, {kOther, 0.0}}, 2.4, 0.1, 2},
    // Matroska from a live recorder: no duration, no cues; the ends are found by position.
    MediaFileCase{"LiveRecordingWebm", "live_recording.webm",
                  {{kVideo, 10.0}, {kAudio, 10.0}}, 10.0, 0.05, 10},
    MediaFileCase{"FlacWrittenToAPipe", "piped.flac", {{kAudio, 4.0}}, 4.0, 0.01, 4},
    // Lengths FFmpeg estimates from the bit rate are counted from the packets instead.
    MediaFileCase{"VbrMp3WithoutXing", "vbr_no_xing.mp3", {{kAudio, 15.0}}, 15.0, 0.25, 15},
    MediaFileCase{"VbrAdts", "vbr.aac", {{kAudio, 15.0}}, 15.0, 0.25, 15},
    // Raw AC-3 packets have no timestamps: a jump into the file would give them none.
    MediaFileCase{"RawAc3", "raw.ac3", {{kAudio, 3.0}}, 3.0, 0.05, 3},
    // The header states 251 s and there is no index: the packets are counted.
    MediaFileCase{"UnfinalisedAvi", "unfinalised.avi", {{kVideo, 3.0}, {kAudio, 3.0}}, 3.0,
                  0.05, 3},
    // The last audio packet counts to its end.
    MediaFileCase{"AudioOnlyTs", "audio_only.ts", {{kAudio, 4.0}}, 4.0, 0.25, 4},
    // Audio that starts 2 s late ends at 12 s in every container.
    MediaFileCase{"LateAudioMkv", "late_audio.mkv", {{kVideo, 10.0}, {kAudio, 12.0}}, 12.0,
                  0.15, 12},
    MediaFileCase{"LateAudioMp4", "late_audio.mp4", {{kVideo, 10.0}, {kAudio, 12.0}}, 12.0,
                  0.15, 12},
    MediaFileCase{"LateAudioTs", "late_audio.ts", {{kVideo, 10.0}, {kAudio, 12.0}}, 12.0,
                  0.15, 12},
    // The second stream ends 37 s before the file does, beyond any window at the end.
    MediaFileCase{"ShortLastAudioStream", "long_and_short_audio.mka",
                  {{kAudio, 40.0}, {kAudio, 3.0}}, 3.0, 0.05, 3},
    MediaFileCase{"TextNamedLikeVideo", "clip.avi", {}, 0.0, 0.0, 0},
    MediaFileCase{"MissingFile", "no_such_clip.avi", {}, 0.0, 0.0, 0}
};
// clang-format on

inline std::string MediaFileCaseName(const testing::TestParamInfo<MediaFileCase>& param) {
    return param.param.name;
}

}  // namespace qmv
