#include "media/media_detector.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <future>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "media/media_probe.h"
#include "tests/media/media_file_cases.h"

namespace qmv {
namespace {

class MediaFileTest : public testing::TestWithParam<MediaFileCase> {};

// The probe's default read window, and one of a few hundred bytes: on these small files the small
// window shows what the default one does on files of many megabytes. The answer is the same.
ProbeSettings WithWindow(std::int64_t window_bytes) {
    ProbeSettings settings;
    if (window_bytes > 0) {
        settings.window_bytes = window_bytes;
    }
    return settings;
}

TEST_P(MediaFileTest, DetectsStreamsAndMeasuresLength) {
    const MediaFileCase& c = GetParam();
    const std::string path = FixturePath(c.file);

    for (const std::int64_t window : {std::int64_t{0}, std::int64_t{300}}) {
        SCOPED_TRACE(window == 0 ? "default window" : "window of 300 bytes");
        const ProbeSettings settings = WithWindow(window);
        const std::vector<StreamLength> streams = DetectMediaStreams(path, settings);
        ASSERT_EQ(streams.size(), c.streams.size());
        for (std::size_t i = 0; i < streams.size(); ++i) {
            SCOPED_TRACE("stream " + std::to_string(i));
            EXPECT_EQ(streams[i].kind, c.streams[i].kind);
            if (c.streams[i].kind != kOther) {
                EXPECT_NEAR(streams[i].seconds, c.streams[i].seconds, c.tolerance);
            }
        }

        const double length = MeasureMediaLength(path, settings);
        EXPECT_NEAR(length, c.length, c.tolerance);
        EXPECT_EQ(static_cast<std::int64_t>(std::nearbyint(length)), c.seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MediaFileTest, testing::ValuesIn(kMediaFileCases),
                         MediaFileCaseName);

// Files whose packets must be counted from the start, with no bytes allowed for counting: the
// whole file is sampled. The silence at the start of the MP3 alone would give a third of its
// length, and the bit rate at its start (what FFmpeg estimates from) 17.8 s.
TEST(MediaFileSampledTest, EstimatesFromSamplesAcrossTheFile) {
    struct Case {
        const char* file;
        double length;
    };
    for (const Case& c :
         {Case{"vbr_no_xing.mp3", 15.0}, Case{"vbr.aac", 15.0}, Case{"unfinalised.avi", 3.0}}) {
        for (const std::int64_t window : {std::int64_t{0}, std::int64_t{4000}}) {
            SCOPED_TRACE(std::string(c.file) + (window == 0 ? ", default window" : ", small"));
            ProbeSettings settings = WithWindow(window);
            settings.count_read_limit = 0;
            EXPECT_NEAR(MeasureMediaLength(FixturePath(c.file), settings), c.length,
                        c.length * 0.05);
        }
    }
}

// Ogg is read near its end, never counted: without bytes for counting its length is still exact.
TEST(MediaFileSampledTest, OggIsReadAtItsEndNotSampled) {
    for (const auto& [file, length] :
         {std::pair{"vbr.opus", 15.0}, std::pair{"flac.oga", 11.0}, std::pair{"tone.ogg", 6.3}}) {
        SCOPED_TRACE(file);
        ProbeSettings settings = WithWindow(300);
        settings.count_read_limit = 0;
        EXPECT_NEAR(MeasureMediaLength(FixturePath(file), settings), length, 1e-3);
    }
}

// The same file gives the same length, to the last bit, however busy the machine: the probe's
// reads are bounded by bytes, never by the clock. Each case is measured while the machine is
// quiet, then again while more threads than it has processors spin.
TEST(MediaRepeatabilityTest, LengthsUnderCpuLoadAreTheLengthsWhenQuiet) {
    ProbeSettings partly_counted = WithWindow(4000);  // counts 3000 bytes, samples the rest
    partly_counted.count_read_limit = 3000;
    const ProbeSettings small_window = WithWindow(300);
    const struct {
        const char* file;
        ProbeSettings settings;
    } cases[] = {
        {"vbr_no_xing.mp3", ProbeSettings()},
        {"vbr_no_xing.mp3", partly_counted},
        {"vbr.aac", partly_counted},
        {"unfinalised.avi", partly_counted},
        {"live_recording.webm", small_window},
        {"long_and_short_audio.mka", small_window},
        {"vbr.opus", small_window},
    };
    std::vector<double> quiet;
    for (const auto& c : cases) {
        quiet.push_back(MeasureMediaLength(FixturePath(c.file), c.settings));
        EXPECT_GT(quiet.back(), 1.0) << c.file;
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> load;
    for (unsigned i = 0; i < 2 * std::max(std::thread::hardware_concurrency(), 1u); ++i) {
        load.emplace_back([&stop] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(std::string(cases[i].file) + ", round " + std::to_string(round));
            EXPECT_EQ(MeasureMediaLength(FixturePath(cases[i].file), cases[i].settings), quiet[i]);
        }
    }
    stop = true;
    for (std::thread& thread : load) {
        thread.join();
    }
}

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

// A FIFO can be read only once, and opening one for reading waits for a writer: the probe
// decides by the file's type alone and leaves it unopened. A character device is not read either.
TEST(NonRegularSourceTest, IsNotOpenedAndMeasuresZero) {
    char dir_template[] = "/tmp/qmv_media_fifo_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    const std::string fifo = std::string(dir_template) + "/source.avi";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    auto probe = std::async(std::launch::async, [&] { return MeasureMediaLength(fifo); });
    const bool finished = probe.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!finished) {
        // Gives the waiting probe a writer, so that the test can end.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        ::close(writer);
    }
    EXPECT_TRUE(finished) << "the probe opened the FIFO";
    EXPECT_EQ(probe.get(), 0.0);
    // Nobody holds the FIFO open for reading: a writer that does not wait finds no reader.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(writer, -1);
    if (writer >= 0) {
        ::close(writer);
    }
    ::unlink(fifo.c_str());
    ::rmdir(dir_template);

    EXPECT_TRUE(DetectMediaStreams("/dev/zero").empty());
    EXPECT_TRUE(DetectMediaStreams("/dev/null").empty());
}

// A probe that cannot load FFmpeg (a system without it, or with a version the tool does not know)
// measures nothing and says nothing.
TEST(MediaLibraryTest, MissingLibrariesMeasureZero) {
    ProbeSettings settings;
    settings.libraries.avformat = {"libavformat.so.0.qmv-missing", "/no/such/libavformat.so"};
    EXPECT_FALSE(MediaLibrary::Load(settings.libraries).has_value());
    EXPECT_TRUE(DetectMediaStreams(FixturePath("tone.wav"), settings).empty());
    EXPECT_EQ(MeasureMediaLength(FixturePath("tone.wav"), settings), 0.0);

    // The same file with the libraries found by their usual names.
    EXPECT_TRUE(MediaLibrary::Load(DefaultMediaLibraryNames()).has_value());
    EXPECT_NEAR(MeasureMediaLength(FixturePath("tone.wav")), 12.5, 1e-9);
}

// Every name tried is the name of a library of the build's major version, or the unversioned
// name, whose version is checked once loaded.
TEST(MediaLibraryTest, TriesTheVersionedThenTheUnversionedName) {
    const MediaLibraryNames names = DefaultMediaLibraryNames();
    EXPECT_EQ(names.avformat, (std::vector<std::string>{
                                  "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR),
                                  "libavformat.so"}));
    EXPECT_EQ(names.avcodec.front(), "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR));
    EXPECT_EQ(names.avutil.front(), "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR));
}

}  // namespace
}  // namespace qmv
