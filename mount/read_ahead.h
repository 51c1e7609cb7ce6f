// One open view, read through: while the reads follow on one another (a program copying or
// playing the file from start to end), the range that the next read will ask for is read and
// deciphered by a worker of the view's own, on another processor, while the current range travels
// to the program.
#pragma once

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
    std::int64_t ReadAt(std::int64_t position, std::size_t count, MallocBytes& bytes);

private:
    void Work();

    const std::shared_ptr<const RandomAccessReader> reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Where the next read starts if it follows on the last one.
    std::int64_t follow_on_ = -1;
    // The range asked of the worker: asked_size_ bytes from ahead_position_. Once busy_ is false
    // ahead_ holds what it read (ahead_got_, as ReadAt counts) unless a read took it already.
    std::int64_t ahead_position_ = -1;
    std::size_t asked_size_ = 0;
    MallocBytes ahead_;
    std::int64_t ahead_got_ = -1;
    bool busy_ = false;
    bool asked_ = false;
    bool stopping_ = false;
    bool no_worker_ = false;  // a worker could not be started: every read goes direct
    std::thread worker_;
};

}  // namespace qmv
