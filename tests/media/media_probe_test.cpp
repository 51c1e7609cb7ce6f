/*
 * Checks which length SelectMediaLength picks from a list of streams, each given as a kind and a
 * length, so no media file is needed. Every table row becomes a test of its own through one shared
 * body. Together the rows fix the rules: the last stream of a kind counts, the longer of video and
 * audio wins, other kinds are ignored, and 0.0 stands for nothing usable.
 */
#include "media/media_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace qmv {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr StreamKind kVideo = StreamKind::kVideo;
constexpr StreamKind kAudio = StreamKind::kAudio;
constexpr StreamKind kOther = StreamKind::kOther;

struct SelectionCase {
    const char* name;
    std::vector<StreamLength> streams;
    double expected;  // NaN when the result must be NaN
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SelectionCase.
void PrintTo(const SelectionCase& c, std::ostream* out) {
    *out << c.name;
}

class SelectMediaLengthTest : public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectMediaLengthTest, PicksLastVideoOrLastAudio) {
    const SelectionCase& c = GetParam();
    const double length = SelectMediaLength(c.streams);
    // NaN equals nothing, itself included, so EXPECT_EQ could not pass for these rows.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(length)) << length;
    } else {
        EXPECT_EQ(length, c.expected);
        // -0.0 == 0.0 holds, so only the sign bit shows which stream won NegativeZeroTieIsVideo:
        // video gives -0.0, audio 0.0.
        EXPECT_EQ(std::signbit(length), std::signbit(c.expected)) << "the tie goes to video";
    }
}

// Row names become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectMediaLengthTest,
    testing::Values(
        SelectionCase{"NoStreams", {}, 0.0},
        SelectionCase{"OnlyOtherStreams", {{kOther, 30.0}, {kOther, 40.0}}, 0.0},
        SelectionCase{"AudioOnly", {{kAudio, 12.5}}, 12.5},
        SelectionCase{"VideoOnly", {{kVideo, 8.25}}, 8.25},
        SelectionCase{"AudioLonger", {{kVideo, 10.2}, {kAudio, 10.7}}, 10.7},
        SelectionCase{"VideoLonger", {{kAudio, 7.0}, {kVideo, 9.0}}, 9.0},
        SelectionCase{"OtherStreamsSkipped", {{kOther, 99.0}, {kAudio, 3.0}, {kOther, 50.0}}, 3.0},
        SelectionCase{"LastAudioCountsNotLongest", {{kAudio, 100.0}, {kAudio, 50.0}}, 50.0},
        SelectionCase{
            "LastVideoCountsNotLongest", {{kVideo, 20.0}, {kAudio, 4.0}, {kVideo, 6.0}}, 6.0},
        SelectionCase{"TieIsVideo", {{kVideo, 5.0}, {kAudio, 5.0}}, 5.0},
        SelectionCase{"NegativeZeroTieIsVideo", {{kVideo, -0.0}, {kAudio, 0.0}}, -0.0},
        SelectionCase{"NaNVideoGivesAudio", {{kVideo, kNaN}, {kAudio, 4.0}}, 4.0},
        SelectionCase{"NaNAudioGivesAudio", {{kVideo, 4.0}, {kAudio, kNaN}}, kNaN},
        SelectionCase{"NaNVideoWithoutAudioGivesZero", {{kVideo, kNaN}}, 0.0},
        SelectionCase{"LaterValueReplacesNaN", {{kAudio, kNaN}, {kAudio, 2.0}}, 2.0}),
    [](const testing::TestParamInfo<SelectionCase>& param) { return param.param.name; });

}  // namespace
}  // namespace qmv
