// Reading a pipeline's source on a thread of its own, a few chunks ahead of the chunk in hand, so
// that the next chunk is read while one is enciphered and written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

#include "common/zeroed_memory.h"
#include "platform/files.h"
#include "platform/thread_sync.h"

namespace qmv {

// One chunk as it was read: its bytes, how many were wanted and how many the read gave (-1 when
// it failed, error then being the system's error code of that read).
struct ReadChunk {
    std::uint8_t* bytes = nullptr;
    std::int64_t wanted = 0;
    std::int64_t read = 0;
    int error = 0;
};

// Reads a source from its position in chunks of chunk_size bytes: exactly total bytes when total is
// known (>= 0), else until a chunk comes short (the end of a pipe). The reading stops after the
// last chunk, a failed read or a short one; an empty source gives one chunk of 0 bytes. The chunks
// come out in order through Next, each valid until the next call; at most kChunksAhead of them
// are held. When no thread can be started, Next reads each chunk itself.
class ChunkReadAhead {
public:
    static constexpr std::size_t kChunksAhead = 4;

    explicit ChunkReadAhead(std::size_t chunk_size) : chunk_size_(chunk_size) {}
    // Stops the reading, waiting for a read in progress, and releases the chunks.
    ~ChunkReadAhead();
    ChunkReadAhead(const ChunkReadAhead&) = delete;
    ChunkReadAhead& operator=(const ChunkReadAhead&) = delete;

    // Takes the memory for the chunks; false when it cannot be had.
    bool Allocate();
    // Starts reading source, total bytes of it or all when total is -1. Called once, after
    // Allocate succeeded; source stays open until this object goes away.
    void Start(platform::File& source, std::int64_t total);
    // The next chunk, waiting for its read; the chunk before it is given back. After the last
    // chunk it gives an empty one.
    ReadChunk Next();

private:
    // Reads the chunk after the last one read into its slot; false once the reading is over.
    bool ReadOne(std::size_t slot);
    void Work();

    const std::size_t chunk_size_;
    platform::File* source_ = nullptr;
    std::int64_t total_ = -1;
    ZeroedBytes memory_;
    ReadChunk slots_[kChunksAhead];
    std::int64_t planned_ = 0;   // bytes of the chunks read so far (reader's own)
    bool reading_over_ = false;  // reader's own: no chunk follows the last one read

    platform::Mutex mutex_;
    platform::ConditionVariable changed_;
    std::size_t chunks_read_ = 0;      // guarded: chunks that are ready, counted from the first
    std::size_t chunks_taken_ = 0;     // guarded: chunks handed out by Next
    std::size_t chunks_released_ = 0;  // guarded: chunks given back, whose slots may be read into
    bool ended_ = false;               // guarded: the reader has read its last chunk
    bool stopping_ = false;            // guarded: the reader is to stop
    std::thread reader_;
};

}  // namespace qmv
