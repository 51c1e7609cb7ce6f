// The smaller services every platform provides: the clock, the wiping of a command-line
// argument, and shared libraries loaded at run time.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/clock.h"
#include "platform/process_arguments.h"
#include "platform/shared_library.h"

namespace qmv {
namespace {

TEST(SystemClockTest, GivesACalendarDateAndTime) {
    const platform::CalendarTime now = platform::SystemClock().LocalTime();
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12) << now.month;
    EXPECT_TRUE(now.day >= 1 && now.day <= 31) << now.day;
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23) << now.hour;
    EXPECT_TRUE(now.minute >= 0 && now.minute <= 59) << now.minute;
    EXPECT_TRUE(now.second >= 0 && now.second <= 60) << now.second;  // 60: a leap second
}

TEST(WipeArgumentTest, ZeroesTheTextFromWhereItStarts) {
    char argument[] = "/PASSWORD=secret";
    platform::WipeArgument(argument + 10);
    EXPECT_EQ(std::memcmp(argument, "/PASSWORD=\0\0\0\0\0\0", sizeof argument), 0);
    platform::WipeArgument(nullptr);  // nothing to wipe, and no crash
}

TEST(SharedLibraryTest, ALibraryThatCannotBeLoadedHasNoSymbols) {
    const platform::SharedLibrary library = platform::SharedLibrary::Load("qmv-no-such-library");
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_EQ(library.Symbol("main"), nullptr);
    void (*function)() = nullptr;
    EXPECT_FALSE(library.LookUp("main", function));
}

}  // namespace
}  // namespace qmv
