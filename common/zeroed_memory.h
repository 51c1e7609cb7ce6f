// Memory from the zero-filling allocator. A failed allocation gives a null pointer that the caller
// reports as its result code, never an exception or the end of the process. Memory that held a
// secret (a password, its digest, key tables) is overwritten with zeros before it is let go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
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

// Overwrites size bytes at memory with zeros. The writes go through a volatile pointer, so the
// compiler cannot drop them as stores to memory that is about to die.
inline void WipeMemory(void* memory, std::size_t size) {
    volatile auto* bytes = static_cast<volatile unsigned char*>(memory);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = 0;
    }
}

// Empties text after overwriting all of its storage, the spare capacity behind its end included.
inline void WipeString(std::string& text) {
    text.resize(text.capacity());
    WipeMemory(text.data(), text.size());
    text.clear();
}

// Appends bytes to text, which holds a secret: when text has to grow, its old storage is wiped
// before it is let go, so that no copy of the secret stays behind in freed memory.
inline void AppendSecret(std::string& text, std::string_view bytes) {
    if (text.size() + bytes.size() > text.capacity()) {
        std::string grown;
        grown.reserve(2 * (text.size() + bytes.size()));
        grown.append(text);
        WipeString(text);
        text.swap(grown);
    }
    text.append(bytes);
}

// Zeros an object's bytes when the scope that holds it ends, on every path out of it.
class WipeOnScopeExit {
public:
    WipeOnScopeExit(void* memory, std::size_t size) : memory_(memory), size_(size) {}
    ~WipeOnScopeExit() { WipeMemory(memory_, size_); }
    WipeOnScopeExit(const WipeOnScopeExit&) = delete;
    WipeOnScopeExit& operator=(const WipeOnScopeExit&) = delete;

private:
    void* memory_;
    std::size_t size_;
};

// Frees zero-filled memory after overwriting its size bytes with zeros: for key material, which
// must not stay behind in memory that the process hands back.
struct WipeOnFreeDeleter {
    std::size_t size = 0;
    void operator()(void* memory) const {
        if (memory != nullptr) {
            WipeMemory(memory, size);
        }
        std::free(memory);
    }
};

using WipedBytes = std::unique_ptr<std::uint8_t[], WipeOnFreeDeleter>;

// count zero bytes that are wiped when freed, or null when they cannot be had.
inline WipedBytes AllocateWipedBytes(std::size_t count) {
    const std::size_t size = count == 0 ? 1 : count;
    return WipedBytes(static_cast<std::uint8_t*>(std::calloc(size, 1)), WipeOnFreeDeleter{size});
}

}  // namespace qmv
