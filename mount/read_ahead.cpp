#include "mount/read_ahead.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace qmv {
namespace {

// Reads this large or larger are worth deciphering ahead: for smaller ones the round trip to the
// program, not the deciphering, takes the time.
constexpr std::size_t kSmallestFollowOn = std::size_t{64} << 10;
// The largest range asked for ahead: the most that one read request of the kernel carries.
constexpr std::size_t kLargestAhead = std::size_t{1} << 20;

MallocBytes AllocateBytes(std::size_t count) {
    return MallocBytes(static_cast<std::uint8_t*>(std::malloc(count == 0 ? 1 : count)));
}

}  // namespace

ReadAhead::ReadAhead(std::shared_ptr<const RandomAccessReader> reader)
    : reader_(std::move(reader)) {}

ReadAhead::~ReadAhead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

std::int64_t ReadAhead::ReadAt(std::int64_t position, std::size_t count, MallocBytes& bytes) {
    bytes.reset();
    std::int64_t got = -1;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The range the worker is on is waited for rather than read twice.
        changed_.wait(lock, [&] { return !busy_ || ahead_position_ != position; });
        // Fewer bytes than asked for only at the end of the payload: then they are all there are.
        if (!busy_ && ahead_ && ahead_position_ == position && count <= asked_size_ &&
            ahead_got_ >= 0) {
            bytes = std::move(ahead_);
            got = std::min(static_cast<std::int64_t>(count), ahead_got_);
        }
        const bool follows_on = position == follow_on_;
        follow_on_ = position + static_cast<std::int64_t>(count);
        if (follows_on && !busy_ && !no_worker_ && count >= kSmallestFollowOn &&
            follow_on_ < reader_->PayloadSize()) {
            if (!worker_.joinable()) {
                try {
                    worker_ = std::thread(&ReadAhead::Work, this);
                } catch (const std::system_error&) {
                    no_worker_ = true;
                }
            }
            if (!no_worker_) {
                ahead_position_ = follow_on_;
                asked_size_ = std::min(count, kLargestAhead);
                ahead_.reset();
                busy_ = true;
                asked_ = true;
                lock.unlock();
                changed_.notify_all();
            }
        }
    }
    if (bytes) {
        return got;
    }
    bytes = AllocateBytes(count);
    return bytes ? reader_->ReadAt(position, bytes.get(), count) : -1;
}

void ReadAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || asked_; });
        if (stopping_) {
            return;
        }
        asked_ = false;
        const std::int64_t position = ahead_position_;
        const std::size_t count = asked_size_;
        lock.unlock();
        MallocBytes bytes = AllocateBytes(count);
        const std::int64_t got = bytes ? reader_->ReadAt(position, bytes.get(), count) : -1;
        lock.lock();
        ahead_ = std::move(bytes);
        ahead_got_ = got;
        busy_ = false;
        lock.unlock();
        changed_.notify_all();
        lock.lock();
    }
}

}  // namespace qmv
