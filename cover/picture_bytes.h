// Inside the cover library: a picture file's bytes, either already in memory or in an open
// regular file. Every reader reads the open file as it goes, so that a large picture file is never
// held whole beside the picture and what its decoder keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "common/zeroed_memory.h"
#include "platform/files.h"

namespace qmv {

using FileBytes = std::span<const std::uint8_t>;

class PictureBytes {
public:
    // The bytes at hand in memory.
    explicit PictureBytes(FileBytes bytes) : bytes_(bytes), size_(bytes.size()) {}
    // The open regular file of size bytes; its first bytes are read now.
    PictureBytes(const platform::File& file, std::uint64_t size);
    // The size bytes of whole from offset on (within whole), as a file of their own.
    PictureBytes(const PictureBytes& whole, std::uint64_t offset, std::uint64_t size);
    PictureBytes(const PictureBytes&) = delete;
    PictureBytes& operator=(const PictureBytes&) = delete;

    // The first look at a file: 2 KiB, which holds every format's signature and the headers read
    // from it. A bitmap's are the longest: the file header, the longest info header and a palette
    // of 256 four-byte entries, 1,162 bytes (the bitmap reader checks it against this size).
    static constexpr std::size_t kHeadBytes = 2048;

    std::uint64_t Size() const { return size_; }

    // The first bytes: up to kHeadBytes of a file (for bytes in memory, all of them).
    FileBytes Head() const;

    // Copies up to count bytes at offset into out, as File::ReadAt reads: the number copied, fewer
    // than count only at the end, -1 when the file cannot be read there or offset is negative.
    std::int64_t ReadAt(void* out, std::size_t count, std::int64_t offset) const;

private:
    // Reads the first kHeadBytes of the file into head_.
    void ReadHead();

    FileBytes bytes_;
    const platform::File* file_ = nullptr;
    std::uint64_t file_offset_ = 0;  // where the bytes start in the file
    std::uint64_t size_ = 0;
    std::array<std::uint8_t, kHeadBytes> head_{};
    std::size_t head_size_ = 0;
};

// Reads picture bytes in order from a start offset on, for the decoders that pull their input:
// bytes in memory are handed out where they lie, a file's through one buffer that is filled again
// as it empties.
class PictureStream {
public:
    explicit PictureStream(const PictureBytes& bytes, std::uint64_t start = 0)
        : bytes_(bytes), position_(start) {}
    PictureStream(const PictureStream&) = delete;
    PictureStream& operator=(const PictureStream&) = delete;

    // The next bytes, from the position on, and moves past them: at most the buffer's size for
    // a file, everything that is left for bytes in memory. Empty at the end, or when the file
    // cannot be read.
    FileBytes Next();

    // Copies up to count bytes from the position on into out and moves past them; gives the
    // number copied, fewer than count only at the end or when the file cannot be read. Reads of
    // a few bytes at a time, which the bitmap decoders make, cost little more than a copy.
    std::size_t Read(void* out, std::size_t count) {
        if (count <= buffered_.size()) {
            std::memcpy(out, buffered_.data(), count);
            buffered_ = buffered_.subspan(count);
            return count;
        }
        return ReadAcrossBuffers(out, count);
    }

private:
    std::size_t ReadAcrossBuffers(void* out, std::size_t count);

    static constexpr std::size_t kBufferBytes = std::size_t{64} << 10;

    const PictureBytes& bytes_;
    std::uint64_t position_ = 0;  // of the first byte not yet handed out or buffered
    ZeroedBytes buffer_;
    FileBytes buffered_;  // what the buffer holds that is not yet handed out
};

}  // namespace qmv
