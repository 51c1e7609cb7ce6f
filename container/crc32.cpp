#include "container/crc32.h"

#include <zlib.h>

#include <climits>

namespace qmv {

std::uint32_t Crc32(const void* data, std::size_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* at = static_cast<const Bytef*>(data);
    // zlib takes at most UINT_MAX bytes per call.
    while (size > 0) {
        auto piece = static_cast<uInt>(size > UINT_MAX ? UINT_MAX : size);
        crc = crc32(crc, at, piece);
        at += piece;
        size -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace qmv
