// Locks and condition variables for the threads of one run (platform/worker_thread.h), used
// through std::unique_lock and std::lock_guard as the standard library's own.
//
// On Linux they are the standard library's own. MinGW's standard library waits through its
// POSIX-thread layer, whose condition variables take one of the system's semaphores for every
// wait and wake (under wine, a call into wine's server each: a pipeline with a reader thread
// makes several for every chunk). The system's own slim reader/writer locks and condition
// variables wait within the process.
#pragma once

#include <condition_variable>
#include <mutex>

namespace qmv::platform {

#if defined(_WIN32)

class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    friend class ConditionVariable;
    void* lock_ = nullptr;  // an SRWLOCK, which starts as all zero
};

class ConditionVariable {
public:
    ConditionVariable() = default;
    ConditionVariable(const ConditionVariable&) = delete;
    ConditionVariable& operator=(const ConditionVariable&) = delete;

    void notify_one();
    void notify_all();
    // Waits until woken, with lock held before and after.
    void wait(std::unique_lock<Mutex>& lock);
    template <typename Ready>
    void wait(std::unique_lock<Mutex>& lock, Ready ready) {
        while (!ready()) {
            wait(lock);
        }
    }

private:
    void* condition_ = nullptr;  // a CONDITION_VARIABLE, which starts as all zero
};

#else

using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;

#endif

}  // namespace qmv::platform
