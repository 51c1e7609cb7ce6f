// Little-endian loads and stores on byte buffers: every on-disk field goes through these, so the
// record layout never depends on the host's struct packing or byte order. Big-endian loads
// and stores serve the picture formats that store their fields that way.
#pragma once

#include <cstdint>

namespace qmv {

inline std::uint16_t LoadLE16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

inline std::uint32_t LoadLE32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

inline std::uint64_t LoadLE64(const std::uint8_t* at) {
    return static_cast<std::uint64_t>(LoadLE32(at)) | static_cast<std::uint64_t>(LoadLE32(at + 4))
                                                          << 32;
}

// Big-endian loads, for the picture formats that store their fields that way.
inline std::uint16_t LoadBE16(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] << 8 | at[1]);
}

inline std::uint32_t LoadBE32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(LoadBE16(at)) << 16 | LoadBE16(at + 2);
}

inline void StoreLE16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void StoreLE32(std::uint8_t* at, std::uint32_t value) {
    StoreLE16(at, static_cast<std::uint16_t>(value));
    StoreLE16(at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void StoreLE64(std::uint8_t* at, std::uint64_t value) {
    StoreLE32(at, static_cast<std::uint32_t>(value));
    StoreLE32(at + 4, static_cast<std::uint32_t>(value >> 32));
}

inline void StoreBE32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

}  // namespace qmv
