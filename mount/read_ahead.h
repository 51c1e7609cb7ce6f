// One open view, read through: while the reads follow on one another (a program copying or
// playing the file from start to end), the ranges that the next reads will ask for are read and
// deciphered by a worker of the view's own, on another processor, while the current range travels
// to the program.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "common/zeroed_memory.h"
#include "container/random_access_reader.h"

namespace qmv {

// Bytes from malloc, not zero-filled: their next owner (libfuse) lets them go with free.
using MallocBytes = std::unique_ptr<std::uint8_t[], FreeDeleter>;

class ReadAhead {
public:
    explicit ReadAhead(std::shared_ptr<const RandomAccessReader> reader);
    // Waits for the worker, if one started, to finish the range it is on.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Up to count deciphered payload bytes from position on, in bytes (newly set; null when memory
    // ran out, with -1): the number, fewer only at the end of the payload, -1 on a read error.
    // Safe to call from several threads at once; reads that follow on the one before find their
    // bytes ready.
    std::int64_t ReadAt(MallocBytes& bytes, std::size_t count, std::int64_t position);

private:
    // The ranges ahead of the reads: the worker goes from one to the next without waiting for the
    // read that asks for the first.
    static constexpr std::size_t kDepth = 2;

    enum class State { kFree, kAsked, kWorking, kReady };
    // One range ahead: size bytes from position. Once ready, bytes holds what the worker read
    // (got, as ReadAt counts).
    struct Slot {
        State state = State::kFree;
        std::int64_t position = -1;
        std::size_t size = 0;
        MallocBytes bytes;
        std::int64_t got = -1;
    };

    // Asks for the range of count bytes at position unless a slot has it; called with the lock
    // held. False when the worker cannot be started.
    bool Ask(std::int64_t position, std::size_t count);
    void Work();

    const std::shared_ptr<const RandomAccessReader> reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Where the next read starts if it follows on the last one.
    std::int64_t follow_on_ = -1;
    std::array<Slot, kDepth> slots_;
    bool stopping_ = false;
    bool no_worker_ = false;  // the worker could not be started: every read goes direct
    std::thread worker_;
};

}  // namespace qmv
