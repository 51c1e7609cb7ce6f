#include "cover/threaded_rows.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "common/zeroed_memory.h"
#include "platform/worker_thread.h"

namespace qmv {
namespace {

// The rows between the two threads: the decoding thread fills them as a sink, and Drain passes
// them on. Rows go over in batches, so that neither thread wakes the other for every row.
class RowRing final : public CoverRowSink {
public:
    static constexpr std::size_t kRows = 32;
    static constexpr std::size_t kBatch = 8;

    explicit RowRing(std::size_t row_bytes) : row_bytes_(row_bytes) {}
    bool Allocate() {
        memory_ = AllocateZeroedBytes(kRows * row_bytes_);
        return static_cast<bool>(memory_);
    }

    // Decoding thread: a ring row that no one reads, waiting until one is free. It is all zero,
    // as Drain clears every row it has passed on.
    std::uint8_t* RowBuffer() override {
        if (lent_ == nullptr) {
            std::unique_lock lock(mutex_);
            room_.wait(lock, [&] { return filled_ < drained_ + kRows; });
            lent_ = Slot(filled_);
        }
        return lent_;
    }

    void AddRow(const std::uint8_t* row) override {
        std::uint8_t* slot = RowBuffer();
        if (row != slot) {
            std::memcpy(slot, row, row_bytes_);
        }
        lent_ = nullptr;
        const std::lock_guard lock(mutex_);
        ++filled_;
        if (filled_ - drained_ >= kBatch) {
            rows_in_.notify_one();
        }
    }

    // Decoding thread: no row follows. A row written in part and never added is passed on as it
    // stands, to be found in the sink's row memory as a decoder stopped short leaves it there.
    void Close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        part_written_ = lent_ != nullptr;
        rows_in_.notify_one();
    }

    // Calling thread: passes every row to sink as it comes, until the ring is closed and empty.
    void Drain(CoverRowSink* sink) {
        for (;;) {
            std::size_t filled = 0;
            bool closed = false;
            {
                std::unique_lock lock(mutex_);
                rows_in_.wait(lock, [&] { return closed_ || filled_ - drained_ >= kBatch; });
                filled = filled_;
                closed = closed_;
            }
            for (std::size_t r = drained_; r < filled; ++r) {
                std::uint8_t* into = sink->RowBuffer();
                std::memcpy(into, Slot(r), row_bytes_);
                sink->AddRow(into);
                std::memset(Slot(r), 0, row_bytes_);
            }
            {
                const std::lock_guard lock(mutex_);
                drained_ = filled;
            }
            room_.notify_one();
            if (closed) {
                if (part_written_) {
                    std::memcpy(sink->RowBuffer(), Slot(filled), row_bytes_);
                }
                return;
            }
        }
    }

private:
    std::uint8_t* Slot(std::size_t row) { return memory_.get() + (row % kRows) * row_bytes_; }

    const std::size_t row_bytes_;
    ZeroedBytes memory_;
    std::uint8_t* lent_ = nullptr;  // decoding thread's own

    std::mutex mutex_;
    std::condition_variable rows_in_;
    std::condition_variable room_;
    std::size_t filled_ = 0;     // guarded: rows the decoder has given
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
