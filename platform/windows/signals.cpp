#include "platform/signals.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdlib>

namespace qmv::platform {
namespace {

// The cleanups, filled on the main thread before any event can want them; the handler, on the
// system's own thread, reads only the first cleanup_count entries.
std::array<void (*)(), 4> cleanups{};
std::atomic<int> cleanup_count{0};

void RunCleanups() {
    const int count = cleanup_count.load();
    for (int i = 0; i < count; ++i) {
        cleanups[static_cast<std::size_t>(i)]();
    }
}

// The console's control events: Ctrl+C, Ctrl+Break, the console window closed, log-off and
// shut-down. Each runs the cleanups and ends the process at once, as the system's default handling
// does, with the status that handling gives (STATUS_CONTROL_C_EXIT): left to wine's default
// handling, a Ctrl+C ended the process with status 0, which a script would take for success.
BOOL WINAPI CleanUpAndEnd(DWORD /*event*/) {
    RunCleanups();
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    return FALSE;
}

}  // namespace

void RunAtEndingSignals(void (*cleanup)()) {
    bool known = false;
    const int count = cleanup_count.load();
    for (int i = 0; i < count; ++i) {
        known = known || cleanups[static_cast<std::size_t>(i)] == cleanup;
    }
    if (!known && static_cast<std::size_t>(count) < cleanups.size()) {
        cleanups[static_cast<std::size_t>(count)] = cleanup;
        cleanup_count.store(count + 1);
    }
    // The handler is added once: a second registration would run the cleanups twice.
    static const bool installed = SetConsoleCtrlHandler(CleanUpAndEnd, TRUE) != 0;
    (void)installed;
}

bool IsBrokenPipe(int error) {
    // A write into a pipe whose reader has gone fails with "the pipe is being closed" on Windows,
    // and with "pipe not connected" under wine, for a pipe of the Unix side.
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE ||
           error == ERROR_PIPE_NOT_CONNECTED;
}

void EndAsBrokenPipe() {
    RunCleanups();
    // Windows has no signal for it: the process ends with the status a POSIX shell shows for a
    // writer ended by its broken pipe (128 + 13), so that scripts see the same on both systems.
    std::_Exit(141);
}

}  // namespace qmv::platform
