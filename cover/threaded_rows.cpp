#include "cover/threaded_rows.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/zeroed_memory.h"
#include "platform/thread_sync.h"
#include "platform/worker_thread.h"

namespace qmv {
namespace {

// The rows between the two threads: the decoding thread fills them as a sink, and Drain passes
// them on. Rows go over in batches of a quarter of the ring, and each thread takes the lock once
// a batch, so that neither waits on the other for every row; the ring holds up to 2 MiB of rows.
class RowRing final : public CoverRowSink {
public:
    explicit RowRing(std::size_t row_bytes)
        : row_bytes_(row_bytes),
          rows_(std::clamp<std::size_t>(
              (std::size_t{2} << 20) / std::max<std::size_t>(row_bytes, 1), 16, 128)),
          batch_(rows_ / 4) {}
    bool Allocate() {
        memory_ = AllocateZeroedBytes(rows_ * row_bytes_);
        return static_cast<bool>(memory_);
    }

    // Decoding thread: a ring row that no one reads, waiting until one is free. It is all zero,
    // as Drain clears every row it has passed on.
    std::uint8_t* RowBuffer() override {
        if (lent_ == nullptr) {
            if (added_ >= free_until_) {
                Publish();
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return added_ < drained_ + rows_; });
                free_until_ = drained_ + rows_;
            }
            lent_ = Slot(added_);
        }
        return lent_;
    }

    void AddRow(const std::uint8_t* row) override {
        std::uint8_t* slot = RowBuffer();
        if (row != slot) {
            std::memcpy(slot, row, row_bytes_);
        }
        lent_ = nullptr;
        if (++added_ % batch_ == 0) {
            Publish();
        }
    }

    // Decoding thread: no row follows. A row written in part and never added is passed on as it
    // stands, to be found in the sink's row memory as a decoder stopped short leaves it there.
    void Close() {
        {
            const std::lock_guard lock(mutex_);
            filled_ = added_;
            closed_ = true;
            part_written_ = lent_ != nullptr;
        }
        rows_in_.notify_one();
    }

    // Calling thread: passes every row to sink as it comes, until the ring is closed and empty.
    void Drain(CoverRowSink* sink) {
        std::size_t drained = 0;
        for (;;) {
            std::size_t filled = 0;
            bool closed = false;
            {
                const std::lock_guard lock(mutex_);
                drained_ = drained;
            }
            room_.notify_one();
            {
                std::unique_lock lock(mutex_);
                rows_in_.wait(lock, [&] { return closed_ || filled_ > drained; });
                filled = filled_;
                closed = closed_;
            }
            for (; drained < filled; ++drained) {
                std::uint8_t* into = sink->RowBuffer();
                std::memcpy(into, Slot(drained), row_bytes_);
                sink->AddRow(into);
                std::memset(Slot(drained), 0, row_bytes_);
            }
            if (closed) {
                if (part_written_) {
                    std::memcpy(sink->RowBuffer(), Slot(filled), row_bytes_);
                }
                return;
            }
        }
    }

private:
    std::uint8_t* Slot(std::size_t row) { return memory_.get() + (row % rows_) * row_bytes_; }

    // Decoding thread: the rows added so far go over. The other thread is woken once the lock is
    // free, so that it does not wake only to wait for the lock.
    void Publish() {
        {
            const std::lock_guard lock(mutex_);
            filled_ = added_;
        }
        rows_in_.notify_one();
    }

    const std::size_t row_bytes_;
    const std::size_t rows_;
    const std::size_t batch_;
    ZeroedBytes memory_;
    // Decoding thread's own: the row lent out, the rows added, and how far the ring was free when
    // last looked at.
    std::uint8_t* lent_ = nullptr;
    std::size_t added_ = 0;
    std::size_t free_until_ = 0;

    platform::Mutex mutex_;
    platform::ConditionVariable rows_in_;
    platform::ConditionVariable room_;
    std::size_t filled_ = 0;     // guarded: rows the decoder has handed over
    std::size_t drained_ = 0;    // guarded: rows passed on and cleared
    bool closed_ = false;        // guarded
    bool part_written_ = false;  // guarded: set with closed_
};

}  // namespace

void DecodingThreadRows::SendRows(CoverRowSink* sink) {
    RowRing ring(row_bytes_);
    if (!ring.Allocate()) {
        source_->SendRows(sink);
        return;
    }
    std::thread decoding = platform::StartWorkerThread([&] {
        source_->SendRows(&ring);
        ring.Close();
    });
    if (!decoding.joinable()) {
        source_->SendRows(sink);
        return;
    }
    ring.Drain(sink);
    decoding.join();
}

}  // namespace qmv
