#include "media/media_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "media/media_probe.h"

namespace qmv {
namespace {

constexpr StreamKind kVideo = StreamKind::kVideo;
constexpr StreamKind kAudio = StreamKind::kAudio;
constexpr StreamKind kOther = StreamKind::kOther;

std::string FixturePath(const std::string& name) {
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
void PrintTo(const MediaFileCase& c, std::ostream* out) {
    *out << c.file;
}

class MediaFileTest : public testing::TestWithParam<MediaFileCase> {};

TEST_P(MediaFileTest, DetectsStreamsAndMeasuresLength) {
    const MediaFileCase& c = GetParam();
    const std::string path = FixturePath(c.file);

    const std::vector<StreamLength> streams = DetectMediaStreams(path);
    ASSERT_EQ(streams.size(), c.streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        EXPECT_EQ(streams[i].kind, c.streams[i].kind);
        if (c.streams[i].kind != kOther) {
            EXPECT_NEAR(streams[i].seconds, c.streams[i].seconds, c.tolerance);
        }
    }

    const double length = MeasureMediaLength(path);
    EXPECT_NEAR(length, c.length, c.tolerance);
    EXPECT_EQ(static_cast<std::int64_t>(std::nearbyint(length)), c.seconds);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Fixtures, MediaFileTest,
    testing::Values(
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
        // The cover picture is a stream of its own, and not video.
        MediaFileCase{"Mp3WithCoverPicture", "tone_with_cover.mp3",
                      {{kAudio, 2.4}, {kOther, 0.0}}, 2.4, 0.1, 2},
        MediaFileCase{"TextNamedLikeVideo", "clip.avi", {}, 0.0, 0.0, 0},
        MediaFileCase{"MissingFile", "no_such_clip.avi", {}, 0.0, 0.0, 0}),
    [](const testing::TestParamInfo<MediaFileCase>& param) { return param.param.name; });
// clang-format on

bool IsMediaLibraryMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("/libavformat.so") != std::string::npos;
}

// Taken while the process starts, before any test has run a probe.
const bool kMappedAtStart = IsMediaLibraryMapped();

// Loading FFmpeg costs start-up time and memory, which only a run that probes may spend.
TEST(MediaLibraryTest, MappedOnlyOnceAProbeRuns) {
    EXPECT_FALSE(kMappedAtStart);
    EXPECT_GT(MeasureMediaLength(FixturePath("tone.wav")), 0.0);
    EXPECT_TRUE(IsMediaLibraryMapped());
}

}  // namespace
}  // namespace qmv
