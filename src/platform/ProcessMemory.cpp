#include "platform/ProcessMemory.h"

#include <malloc.h>

void KeepLargeBlocksApart() {
    // The C library's own starting value; setting it keeps it there.
    constexpr int kLargeBlock = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
}

void ReleaseFreePages() {
    malloc_trim(0);
}
