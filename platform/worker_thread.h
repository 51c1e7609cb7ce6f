// Worker threads: threads that help the thread doing a run's work (reading ahead for it,
// decoding for it) and never take a signal that ends the run, so that such a signal comes to the
// working thread between two of its calls, never in the middle of one of its writes.
#pragma once

#include <functional>
#include <thread>

namespace qmv::platform {

// Runs work on a new thread that holds back every signal; a thread that is not joinable when
// none can be started (the caller then does the work itself).
std::thread StartWorkerThread(std::function<void()> work);

}  // namespace qmv::platform
