// A read position in a picture file's bytes in memory, for libtiff, which reads a file through
// callbacks: each callback is a few lines over this one cursor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace qmv {

struct ByteCursor {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;

    std::size_t Left() const { return bytes.size() - position; }

    // Copies up to count bytes from the position on into out and moves past them; gives the
    // number copied, fewer than count only at the end of the bytes.
    std::size_t Read(void* out, std::size_t count) {
        const std::size_t taken = std::min(count, Left());
        if (taken > 0) {
            std::memcpy(out, bytes.data() + position, taken);
            position += taken;
        }
        return taken;
    }

    // Moves to target, which may be the end itself; false, without moving, beyond the end.
    bool Seek(std::uint64_t target) {
        if (target > bytes.size()) {
            return false;
        }
        position = static_cast<std::size_t>(target);
        return true;
    }
};

}  // namespace qmv
