// The smaller services every platform provides: the clock, the wiping of a command-line
// argument, shared libraries loaded at run time, and the locks and condition variables of
// worker threads.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/process_arguments.h"
#include "platform/shared_library.h"
#include "platform/thread_sync.h"
#include "platform/worker_thread.h"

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

// Two threads take turns many times, each waiting under the lock for the other to hand it the
// turn, as the pipeline's reader and writer do with their chunks. A wait that did not give up the
// lock would hang here; a lost wake-up would too; a turn taken out of order shows in the values.
TEST(ThreadSyncTest, TwoThreadsTakeTurnsInOrder) {
    constexpr int kTurns = 20000;
    platform::Mutex mutex;
    platform::ConditionVariable changed;
    int turn = 0;  // guarded: even for the worker, odd for this thread
    std::vector<int> seen;
    std::thread worker = platform::StartWorkerThread([&] {
        for (int i = 0; i < kTurns; ++i) {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return turn % 2 == 0; });
            seen.push_back(turn++);
            lock.unlock();
            changed.notify_all();
        }
    });
    ASSERT_TRUE(worker.joinable());
    for (int i = 0; i < kTurns; ++i) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return turn % 2 == 1; });
        seen.push_back(turn++);
        lock.unlock();
        changed.notify_one();
    }
    worker.join();
    ASSERT_EQ(seen.size(), std::size_t{2 * kTurns});
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], static_cast<int>(i));
    }
    // A lock held by one thread is not had by another until it is given up.
    mutex.lock();
    bool had_while_held = true;
    std::thread other([&] {
        had_while_held = mutex.try_lock();
        if (had_while_held) {
            mutex.unlock();
        }
    });
    other.join();
    mutex.unlock();
    EXPECT_FALSE(had_while_held);
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();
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
