/*
 * Passes chunks from one reader thread to one consumer through a ring of slots. Work waits for a
 * slot that has been given back, fills it through ReadOne without holding the mutex, then counts
 * it as read; Next waits on that count and hands the slots out in the same order. The counters
 * only grow, and a count modulo kChunksAhead gives the slot.
 */
#include "container/chunk_read_ahead.h"

#include <algorithm>

#include "platform/worker_thread.h"

namespace qmv {

ChunkReadAhead::~ChunkReadAhead() {
    if (reader_.joinable()) {
        {
            // Set under the mutex, so that the reader cannot miss the wake-up between testing its
            // condition and going to sleep.
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        reader_.join();
    }
}

bool ChunkReadAhead::Allocate() {
    memory_ = AllocateZeroedBytes(kChunksAhead * chunk_size_);
    if (!memory_) {
        return false;
    }
    for (std::size_t slot = 0; slot < kChunksAhead; ++slot) {
        slots_[slot].bytes = memory_.get() + slot * chunk_size_;
    }
    return true;
}

void ChunkReadAhead::Start(platform::File& source, std::int64_t total) {
    source_ = &source;
    total_ = total;
    // Without a second thread the chunks are read one at a time as they are asked for.
    reader_ = platform::StartWorkerThread([this] { Work(); });
}

bool ChunkReadAhead::ReadOne(std::size_t slot) {
    ReadChunk& chunk = slots_[slot];
    const auto whole = static_cast<std::int64_t>(chunk_size_);
    // With a total of 10 bytes and chunks of 4, the wanted sizes are 4, 4 and 2.
    chunk.wanted = total_ < 0 ? whole : std::min(total_ - planned_, whole);
    chunk.read = source_->Read(chunk.bytes, static_cast<std::size_t>(chunk.wanted));
    // The error code is this thread's own: it is kept with the chunk for the thread that reports.
    chunk.error = chunk.read < 0 ? platform::LastErrorCode() : 0;
    planned_ += chunk.wanted;
    reading_over_ = chunk.read != chunk.wanted || (total_ >= 0 && planned_ >= total_);
    return !reading_over_;
}

void ChunkReadAhead::Work() {
    for (;;) {
        std::size_t next = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(
                lock, [&] { return stopping_ || chunks_read_ < chunks_released_ + kChunksAhead; });
            if (stopping_) {
                return;
            }
            next = chunks_read_;
        }
        const bool more = ReadOne(next % kChunksAhead);
        {
            const std::lock_guard lock(mutex_);
            // The count and the end flag change under one lock, so Next still hands out the last
            // chunk, even a failed one, before it reports the end.
            ++chunks_read_;
            ended_ = !more;
        }
        changed_.notify_all();
        if (!more) {
            return;
        }
    }
}

ReadChunk ChunkReadAhead::Next() {
    if (!reader_.joinable()) {
        if (reading_over_) {
            return {};
        }
        ReadOne(0);
        return slots_[0];
    }
    std::unique_lock lock(mutex_);
    // Gives back the chunk of the previous call only now: with chunk 0 in hand and 1 to 3 read,
    // chunk 4 has to wait, as it goes into slot 0.
    chunks_released_ = chunks_taken_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return chunks_read_ > chunks_taken_ || ended_; });
    if (chunks_read_ == chunks_taken_) {
        return {};
    }
    return slots_[chunks_taken_++ % kChunksAhead];
}

}  // namespace qmv
