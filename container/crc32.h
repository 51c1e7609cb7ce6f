// The CRC-32 that the header seal and the password check value are built on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qmv {

// The CRC-32 of zlib (ISO-HDLC, reflected polynomial 0xEDB88320), started from 0, of size bytes.
std::uint32_t Crc32(const void* data, std::size_t size);

}  // namespace qmv
