// Memory from the zero-filling allocator. A failed allocation gives a null pointer that the caller
// reports as its result code, never an exception or the end of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <type_traits>

namespace qmv {

struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

template <typename T>
using ZeroedArray = std::unique_ptr<T[], FreeDeleter>;

using ZeroedBytes = ZeroedArray<std::uint8_t>;

template <typename T>
using ZeroedPtr = std::unique_ptr<T, FreeDeleter>;

// count zero-filled elements of a plain type T, or null when they cannot be had.
template <typename T>
ZeroedArray<T> AllocateZeroedArray(std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    return ZeroedArray<T>(static_cast<T*>(std::calloc(count == 0 ? 1 : count, sizeof(T))));
}

// count zero bytes, or null when they cannot be had.
inline ZeroedBytes AllocateZeroedBytes(std::size_t count) {
    return AllocateZeroedArray<std::uint8_t>(count);
}

// A zero-filled T, or null. T must be a plain record of bytes, which zero memory brings to life.
template <typename T>
ZeroedPtr<T> AllocateZeroed() {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    return ZeroedPtr<T>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

}  // namespace qmv
