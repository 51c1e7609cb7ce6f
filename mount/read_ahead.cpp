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

std::int64_t ReadAhead::ReadAt(MallocBytes& bytes, std::size_t count, std::int64_t position) {
    bytes.reset();
    std::int64_t got = -1;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // A range asked of the worker is waited for rather than read twice.
        changed_.wait(lock, [&] {
            return std::none_of(slots_.begin(), slots_.end(), [&](const Slot& slot) {
                return slot.position == position &&
                       (slot.state == State::kAsked || slot.state == State::kWorking);
            });
        });
        // Fewer bytes than asked for only at the end of the payload: then they are all there are.
        for (Slot& slot : slots_) {
            if (slot.state == State::kReady && slot.position == position && count <= slot.size &&
                slot.got >= 0) {
                bytes = std::move(slot.bytes);
                got = std::min(static_cast<std::int64_t>(count), slot.got);
                slot.state = State::kFree;
                break;
            }
        }
        const bool follows_on = position == follow_on_;
        follow_on_ = position + static_cast<std::int64_t>(count);
        if (follows_on && count >= kSmallestFollowOn) {
            const std::size_t step = std::min(count, kLargestAhead);
            for (std::size_t ahead = 0; ahead < kDepth; ++ahead) {
                const std::int64_t next = follow_on_ + static_cast<std::int64_t>(ahead * step);
                if (next >= reader_->PayloadSize() || !Ask(next, count)) {
                    break;
                }
            }
            lock.unlock();
            changed_.notify_all();
        }
    }
    if (bytes) {
        return got;
    }
    bytes = AllocateBytes(count);
    return bytes ? reader_->ReadAt(bytes.get(), count, position) : -1;
}

bool ReadAhead::Ask(std::int64_t position, std::size_t count) {
    if (no_worker_) {
        return false;
    }
    if (std::any_of(slots_.begin(), slots_.end(), [&](const Slot& slot) {
            return slot.state != State::kFree && slot.position == position;
        })) {
        return true;
    }
    // A slot is free, or holds a range behind the reads, which no read will take.
    const auto slot = std::find_if(slots_.begin(), slots_.end(), [&](const Slot& s) {
        return s.state == State::kFree || (s.state == State::kReady && s.position < follow_on_);
    });
    if (slot == slots_.end()) {
        return true;
    }
    if (!worker_.joinable()) {
        try {
            worker_ = std::thread(&ReadAhead::Work, this);
        } catch (const std::system_error&) {
            no_worker_ = true;
            return false;
        }
    }
    slot->state = State::kAsked;
    slot->position = position;
    slot->size = std::min(count, kLargestAhead);
    slot->bytes.reset();
    return true;
}

void ReadAhead::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        Slot* next = nullptr;
        changed_.wait(lock, [&] {
            next = nullptr;
            for (Slot& slot : slots_) {
                if (slot.state == State::kAsked && (!next || slot.position < next->position)) {
                    next = &slot;
                }
            }
            return stopping_ || next != nullptr;
        });
        if (stopping_) {
            return;
        }
        Slot& slot = *next;
        slot.state = State::kWorking;
        const std::int64_t position = slot.position;
        const std::size_t count = slot.size;
        lock.unlock();
        MallocBytes bytes = AllocateBytes(count);
        const std::int64_t got = bytes ? reader_->ReadAt(bytes.get(), count, position) : -1;
        lock.lock();
        slot.bytes = std::move(bytes);
        slot.got = got;
        slot.state = State::kReady;
        lock.unlock();
        changed_.notify_all();
        lock.lock();
    }
}

}  // namespace qmv
