// The clock services the container header needs: a millisecond tick counter and the local
// calendar date and time. Behind an interface so that tests can set the time.
#pragma once

#include <cstdint>

namespace qmv::platform {

// A local calendar date and time as a wall clock shows it (no time zone attached).
struct CalendarTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since some fixed start; wraps modulo 2^32.
    virtual std::uint32_t TickCount() = 0;
    // The local date and time now.
    virtual CalendarTime LocalTime() = 0;
};

// The system's clock: the monotonic clock for ticks, the local time zone for dates.
Clock& SystemClock();

// An identifier of the calling thread, for seeds that only need to vary between runs.
std::uint32_t CurrentThreadId();

}  // namespace qmv::platform
