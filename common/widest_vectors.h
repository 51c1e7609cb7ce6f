// QMV_WIDEST_VECTORS: on x86-64 the function it marks is built for several vector widths, and the
// widest that the processor offers is chosen when the program loads. For the loops that every
// payload or key-table byte goes through.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define QMV_WIDEST_VECTORS __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#else
#define QMV_WIDEST_VECTORS
#endif
