#include "platform/worker_thread.h"

#include <system_error>

namespace qmv::platform {

std::thread StartWorkerThread(std::function<void()> work) {
    // Windows delivers the console's control events on a thread of its own, never on a worker:
    // a plain thread is all a worker needs.
    std::thread worker;
    try {
        worker = std::thread(std::move(work));
    } catch (const std::system_error&) {
    }
    return worker;
}

}  // namespace qmv::platform
