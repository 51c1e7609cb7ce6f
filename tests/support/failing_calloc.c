/* Preloaded (LD_PRELOAD) into a tool that a test runs: every calloc of exactly
 * QMV_FAIL_CALLOC_SIZE bytes fails as it would with memory exhausted; all other allocations go
 * on. It hands the rest to AddressSanitizer's allocator when the tool has one, else to the C
 * library's. */
#include <stddef.h>
#include <stdlib.h>

void* __interceptor_calloc(size_t count, size_t size) __attribute__((weak));
void* __libc_calloc(size_t count, size_t size);

void* calloc(size_t count, size_t size) {
    static int ready = 0;
    static unsigned long long failing = 0;
    if (!ready) {
        const char* text = getenv("QMV_FAIL_CALLOC_SIZE");
        failing = text != NULL ? strtoull(text, NULL, 10) : 0;
        ready = 1;
    }
    if (failing != 0 && (unsigned long long)count * size == failing) {
        return NULL;
    }
    return __interceptor_calloc != NULL ? __interceptor_calloc(count, size)
                                        : __libc_calloc(count, size);
}
