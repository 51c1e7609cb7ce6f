// Vector widths chosen when the program loads, for the loops that every payload or key-table byte
// goes through. On x86-64 the function a macro marks is built for several widths, and the widest
// of those that the processor offers is taken.
#pragma once

// Not under ThreadSanitizer: the function that picks a width runs while the program is linked,
// before that sanitizer is set up, and its instrumented code would crash there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
// Up to 512-bit vectors: for work on memory the process has to itself (the key tables).
#define QMV_WIDEST_VECTORS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
// Up to 256-bit vectors: for the payload's chunk, which the system's read and write calls copy
// in and out around the loop. There 512-bit vectors made the XOR pass slower, not faster: its
// samples in a whole 1 GiB encrypt went from about 900 to about 1,600 on an AVX-512 processor.
#define QMV_CHUNK_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QMV_WIDEST_VECTORS
#define QMV_CHUNK_VECTORS
#endif
