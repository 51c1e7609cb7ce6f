#include "platform/signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace qmv::platform {
namespace {

constexpr std::array<int, 4> kEndingSignals = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};

// The cleanups, filled on the main thread before any signal can want them; the handler reads
// only the first cleanup_count entries.
std::array<void (*)(), 4> cleanups{};
volatile std::sig_atomic_t cleanup_count = 0;

void RunCleanups() {
    for (std::sig_atomic_t i = 0; i < cleanup_count; ++i) {
        cleanups[static_cast<std::size_t>(i)]();
    }
}

// Ends the process by signal_number with its default action, whatever this thread held back.
[[noreturn]] void EndBySignal(int signal_number) {
    std::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal_number);
    std::_Exit(128 + signal_number);  // not reached: the default action ends the process
}

void CleanUpAndEnd(int signal_number) {
    RunCleanups();
    EndBySignal(signal_number);
}

}  // namespace

void RunAtEndingSignals(void (*cleanup)()) {
    bool known = false;
    for (std::sig_atomic_t i = 0; i < cleanup_count; ++i) {
        known = known || cleanups[static_cast<std::size_t>(i)] == cleanup;
    }
    if (!known && static_cast<std::size_t>(cleanup_count) < cleanups.size()) {
        cleanups[static_cast<std::size_t>(cleanup_count)] = cleanup;
        cleanup_count = cleanup_count + 1;
    }
    for (int signal_number : kEndingSignals) {
        struct sigaction action {};
        action.sa_handler = CleanUpAndEnd;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

bool IsBrokenPipe(int error) {
    return error == EPIPE;
}

void EndAsBrokenPipe() {
    RunCleanups();
    EndBySignal(SIGPIPE);
}

}  // namespace qmv::platform
