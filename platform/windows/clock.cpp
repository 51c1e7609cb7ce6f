#include "platform/clock.h"

#include <windows.h>

namespace qmv::platform {
namespace {

class WindowsClock final : public Clock {
public:
    // Milliseconds since the system started, wrapping after 49.7 days as the counter does.
    std::uint32_t TickCount() override { return GetTickCount(); }

    CalendarTime LocalTime() override {
        SYSTEMTIME local{};
        GetLocalTime(&local);
        return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
    }
};

}  // namespace

Clock& SystemClock() {
    static WindowsClock clock;
    return clock;
}

std::uint32_t CurrentThreadId() {
    return GetCurrentThreadId();
}

}  // namespace qmv::platform
