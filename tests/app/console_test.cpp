/*
 * Pins the exact text of a progress line: a percentage when the total is known, the MiB done when
 * it is -1.
 */
#include "app/console.h"

#include <gtest/gtest.h>

namespace qmv {
namespace {

// 1 of 16 is exactly 6.25, which rounding half to even would show as 6.2, so the row tells the two
// rules apart. A total of 0 gives NaN, while 0 of 5 gives 0.0.
TEST(ProgressTextTest, ShowsOneDecimalWithExactHalvesRoundedUp) {
    struct {
        std::int64_t done;
        std::int64_t total;
        const char* shown;
    } const cases[] = {
        {0, 0, "NaN"},
        {262140, 1000000, "26.2"},
        {524280, 1000000, "52.4"},
        {786420, 1000000, "78.6"},
        {1000000, 1000000, "100.0"},
        {262140, 262141, "100.0"},  // 99.99962 per cent
        {1, 16, "6.3"},             // exactly 6.25: the half goes up
        {3, 16, "18.8"},            // exactly 18.75
        {2, 3, "66.7"},
        {1, 2000, "0.1"},
        {0, 5, "0.0"},
        {5368709120, 10737418240, "50.0"},  // sizes past 4 GiB
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressText(c.done, c.total),
                  std::string("\rProgress: ") + c.shown + "%          ")
            << c.done << "/" << c.total;
    }
}

TEST(ProgressTextTest, AnUnknownTotalShowsTheMiBDoneRoundedDown) {
    struct {
        std::int64_t done;
        const char* shown;
    } const cases[] = {
        {0, "0.0"},
        {104857, "0.0"},  // just under a tenth
        {104858, "0.1"},  // a tenth, rounded down from 0.1000003
        {1048576 * 3 / 2, "1.5"},
        {5368709120 + 1048575, "5120.9"},  // past 4 GiB
    };
    // The last row is one byte short of 5121 MiB: rounding to nearest would show 5121.0, rounding
    // down keeps 5120.9.
    for (const auto& c : cases) {
        EXPECT_EQ(ProgressText(c.done, -1),
                  std::string("\rProgress: ") + c.shown + " MiB          ")
            << c.done;
    }
}

}  // namespace
}  // namespace qmv
