// Vector widths for the loops that every payload or key-table byte goes through. On x86-64 a
// function that QMV_VECTOR_FUNCTION defines is built for several widths from one body, and calls
// go to the widest of those that the processor offers:
// - where glibc's ELF loader resolves a function's address through a resolver (ifunc), by the
//   compiler's function clones, chosen once while the program is linked;
// - elsewhere, and under ThreadSanitizer, by a plain check of the processor's features, made at
//   the first call; each call then goes to the width it found (or to one a test forced). Under
//   that sanitizer the resolver would run before the sanitizer is set up, and its instrumented
//   code would crash there.
#pragma once

#include <atomic>
#include <cstddef>

// The widths a function is built for, by what it works on:
// QMV_WIDEST: up to 512-bit vectors, for work on memory the process has to itself (the key
// tables).
// QMV_CHUNK: up to 256-bit vectors, for the payload's chunk, which the system's read and write
// calls copy in and out around the loop. There 512-bit vectors made the XOR pass slower, not
// faster: its samples in a whole 1 GiB encrypt went from about 900 to about 1,600 on an AVX-512
// processor.
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && defined(__GLIBC__) && \
    !defined(__SANITIZE_THREAD__)
#define QMV_VECTORS_BY_CLONES 1
#define QMV_CLONES_QMV_WIDEST __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#define QMV_CLONES_QMV_CHUNK __attribute__((target_clones("avx2", "default")))
#elif defined(__x86_64__) && defined(__GNUC__)
#define QMV_VECTORS_AT_RUN_TIME 1
#define QMV_WIDTH_LIMIT_QMV_WIDEST ::qmv::VectorWidth::k512
#define QMV_WIDTH_LIMIT_QMV_CHUNK ::qmv::VectorWidth::k256
#endif

// Defines `void name parameters`, built for widths (QMV_WIDEST or QMV_CHUNK), whose work is that
// of `name##Body arguments`: an inline function that the builds for each width take in.
#if defined(QMV_VECTORS_BY_CLONES)
#define QMV_VECTOR_FUNCTION(widths, name, parameters, arguments) \
    QMV_CLONES_##widths void name parameters {                   \
        name##Body arguments;                                    \
    }
#elif defined(QMV_VECTORS_AT_RUN_TIME)
#define QMV_VECTOR_FUNCTION(widths, name, parameters, arguments)                                 \
    __attribute__((                                                                              \
        target("avx2,avx512f,avx512bw,avx512cd,avx512dq,avx512vl"))) void name##512 parameters { \
        name##Body arguments;                                                                    \
    }                                                                                            \
    __attribute__((target("avx2"))) void name##256 parameters {                                  \
        name##Body arguments;                                                                    \
    }                                                                                            \
    void name##Base parameters {                                                                 \
        name##Body arguments;                                                                    \
    }                                                                                            \
    void name parameters {                                                                       \
        switch (::qmv::VectorWidthInUse(QMV_WIDTH_LIMIT_##widths)) {                             \
            case ::qmv::VectorWidth::k512:                                                       \
                return name##512 arguments;                                                      \
            case ::qmv::VectorWidth::k256:                                                       \
                return name##256 arguments;                                                      \
            case ::qmv::VectorWidth::kBase:                                                      \
                break;                                                                           \
        }                                                                                        \
        return name##Base arguments;                                                             \
    }
#else
#define QMV_VECTOR_FUNCTION(widths, name, parameters, arguments) \
    void name parameters {                                       \
        name##Body arguments;                                    \
    }
#endif

// The body of a function that QMV_VECTOR_FUNCTION builds for several widths.
#define QMV_VECTOR_BODY [[gnu::always_inline]] inline

namespace qmv {

// The vector widths a function is built for, narrowest first: kBase is what every x86-64
// processor has (128 bits).
enum class VectorWidth { kBase, k256, k512 };

// The widest vectors this processor offers among those the functions are built for.
inline VectorWidth ProcessorVectorWidth() {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512cd") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")) {
        return VectorWidth::k512;
    }
    if (__builtin_cpu_supports("avx2")) {
        return VectorWidth::k256;
    }
#endif
    return VectorWidth::kBase;
}

// A width that the run-time choice takes instead of the processor's widest, for tests that run
// each width the processor has; kNoForcedWidth leaves the choice to the processor.
inline constexpr int kNoForcedWidth = -1;
inline std::atomic<int> g_forced_vector_width{kNoForcedWidth};

inline void ForceVectorWidth(VectorWidth width) {
    g_forced_vector_width.store(static_cast<int>(width), std::memory_order_relaxed);
}

inline void ClearForcedVectorWidth() {
    g_forced_vector_width.store(kNoForcedWidth, std::memory_order_relaxed);
}

// The width a call takes when the choice is made at run time: the forced one or the processor's
// widest, no wider than limit.
inline VectorWidth VectorWidthInUse(VectorWidth limit) {
    static const VectorWidth widest = ProcessorVectorWidth();
    const int forced = g_forced_vector_width.load(std::memory_order_relaxed);
    const VectorWidth width = forced == kNoForcedWidth ? widest : static_cast<VectorWidth>(forced);
    return width < limit ? width : limit;
}

}  // namespace qmv
