#include "platform/thread_sync.h"

#include <windows.h>

namespace qmv::platform {
namespace {

// Both are one pointer-sized word that starts as zero, held in the classes as a void*.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) <= alignof(void*));
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*) &&
              alignof(CONDITION_VARIABLE) <= alignof(void*));

SRWLOCK* Slim(void*& word) {
    return reinterpret_cast<SRWLOCK*>(&word);
}

CONDITION_VARIABLE* Condition(void*& word) {
    return reinterpret_cast<CONDITION_VARIABLE*>(&word);
}

}  // namespace

void Mutex::lock() {
    AcquireSRWLockExclusive(Slim(lock_));
}

bool Mutex::try_lock() {
    return TryAcquireSRWLockExclusive(Slim(lock_)) != 0;
}

void Mutex::unlock() {
    ReleaseSRWLockExclusive(Slim(lock_));
}

void ConditionVariable::notify_one() {
    WakeConditionVariable(Condition(condition_));
}

void ConditionVariable::notify_all() {
    WakeAllConditionVariable(Condition(condition_));
}

void ConditionVariable::wait(std::unique_lock<Mutex>& lock) {
    // With no time limit the wait ends only when woken (or spuriously, which callers allow for).
    SleepConditionVariableSRW(Condition(condition_), Slim(lock.mutex()->lock_), INFINITE, 0);
}

}  // namespace qmv::platform
