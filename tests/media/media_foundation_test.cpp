// The length probe and the tags through Media Foundation, on the media fixtures. Under wine,
// Media Foundation is answered by GStreamer; what it does not give as Windows does is skipped
// there, each case with its reason.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "media/media_probe.h"
#include "media/windows_media_probe.h"
#include "tests/media/media_file_cases.h"

namespace qmv {
namespace {

namespace fs = std::filesystem;

bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Fixture cases that wine 8.0's Media Foundation answers otherwise than the file holds.
const std::map<std::string, std::string> kWineGaps = {
    {"AudioOnlyTs", "wine has no MPEG-TS source: the file cannot be opened"},
    {"LateAudioTs", "wine has no MPEG-TS source: the file cannot be opened"},
    {"LateAudioMp4",
     "wine's MP4 source drops the edit list that delays the audio by 2 s: it ends at 10.1 s"},
    {"MatroskaLastAudioCounts",
     "wine gives two streams of one kind in an order that varies from run to run"},
    {"ShortLastAudioStream",
     "wine gives two streams of one kind in an order that varies from run to run"},
};

class MediaFoundationFileTest : public testing::TestWithParam<MediaFileCase> {};

TEST_P(MediaFoundationFileTest, MeasuresLength) {
    const MediaFileCase& c = GetParam();
    if (const auto gap = kWineGaps.find(c.name); gap != kWineGaps.end() && UnderWine()) {
        GTEST_SKIP() << gap->second;
    }
    const double length = MeasureMediaLength(FixturePath(c.file));
    EXPECT_NEAR(length, c.length, c.tolerance);
    EXPECT_EQ(static_cast<std::int64_t>(std::nearbyint(length)), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MediaFoundationFileTest, testing::ValuesIn(kMediaFileCases),
                         MediaFileCaseName);

// Past the sample read limit the length the file states for the whole presentation stands: the
// longest stream's, whichever stream of its kind comes last. (Under wine the MP4's samples end at
// 10.1 s, its stated length is the file's 12 s.)
TEST(MediaFoundationProbeTest, BeyondTheSampleReadLimitTheStatedLengthStands) {
    const auto stated = [](const char* file) {
        return ProbeMedia(FixturePath(file), {.length = true}, 0).seconds;
    };
    EXPECT_NEAR(stated("long_and_short_audio.mka"), 40.0, 0.05);
    EXPECT_NEAR(stated("late_audio.mp4"), 12.0, 0.15);
}

// One look gives what is asked for and nothing else.
TEST(MediaFoundationProbeTest, GivesWhatIsAsked) {
    const std::string wav = FixturePath("tone.wav");
    const MediaProbe both = ProbeMedia(wav, {.length = true, .tags = true});
    EXPECT_EQ(both.seconds, 12.5);
    EXPECT_TRUE(both.tags.title.empty());
    EXPECT_TRUE(both.tags.pictures.empty());
    EXPECT_EQ(ProbeMedia(wav, {.tags = true}).seconds, 0.0);
    EXPECT_EQ(ProbeMedia(wav, {}).seconds, 0.0);
}

// Paths reach Media Foundation as UTF-16 whatever they hold, relative ones from the current
// folder; what is not a regular file is not opened.
TEST(MediaFoundationProbeTest, FindsFilesByAnyName) {
    const fs::path dir = fs::temp_directory_path() / "qmv_media_names";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path named = dir / fs::path(u8"t\u00f4ne \u266a \u6c34.wav");
    fs::copy_file(FixturePath("tone.wav"), named);
    const std::u8string utf8 = named.u8string();
    EXPECT_EQ(MeasureMediaLength(std::string(utf8.begin(), utf8.end())), 12.5);

    const fs::path before = fs::current_path();
    fs::current_path(dir);
    const std::u8string relative = named.filename().u8string();
    EXPECT_EQ(MeasureMediaLength(std::string(relative.begin(), relative.end())), 12.5);
    fs::current_path(before);

    EXPECT_EQ(MeasureMediaLength(dir.string()), 0.0);
    EXPECT_EQ(MeasureMediaLength("NUL"), 0.0);
    fs::remove_all(dir);
}

// The tags come from the media source's property store.
TEST(MediaFoundationTagsTest, ReadsTextsFromThePropertyStore) {
    if (UnderWine()) {
        GTEST_SKIP() << "wine's media sources have no property store: no tags under wine";
    }
    for (const auto& [file, title] :
         {std::pair{"tags.mp3", "Tide Pool \u266a MP3"}, std::pair{"tags.m4a", "Tide Pool M4A"}}) {
        SCOPED_TRACE(file);
        const MediaTags tags = ProbeMedia(FixturePath(file), {.tags = true}).tags;
        EXPECT_EQ(tags.title, title);
        EXPECT_EQ(tags.album, "Field Recordings");
        EXPECT_EQ(tags.artist, "Ana Ruiz");
        EXPECT_EQ(tags.comment, "recorded at dawn");
    }
}

}  // namespace
}  // namespace qmv
