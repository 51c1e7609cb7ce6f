#include "platform/worker_thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace qmv::platform {

std::thread StartWorkerThread(std::function<void()> work) {
    // A new thread takes its creator's signal mask: every signal is held back while it starts.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread worker;
    try {
        worker = std::thread(std::move(work));
    } catch (const std::system_error&) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return worker;
}

}  // namespace qmv::platform
