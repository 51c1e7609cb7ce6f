#include "platform/clock.h"

#include <pthread.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/syscall.h>  // Linux only: SYS_gettid
#endif

#include <ctime>
#include <functional>

namespace qmv::platform {
namespace {

class PosixClock final : public Clock {
public:
    std::uint32_t TickCount() override {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
        return static_cast<std::uint32_t>(ms);
    }

    CalendarTime LocalTime() override {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                local.tm_hour,        local.tm_min,     local.tm_sec};
    }
};

}  // namespace

Clock& SystemClock() {
    static PosixClock clock;
    return clock;
}

std::uint32_t CurrentThreadId() {
#if defined(__linux__)
    // Linux only: the kernel's thread id, the number that ps and top show.
    return static_cast<std::uint32_t>(::syscall(SYS_gettid));
#else
    // Elsewhere POSIX gives only an opaque handle; its hash varies between threads and runs,
    // which is all the generator's automatic seed needs.
    return static_cast<std::uint32_t>(std::hash<pthread_t>{}(::pthread_self()));
#endif
}

}  // namespace qmv::platform
