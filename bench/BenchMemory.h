#pragma once
// Freed memory stays with the process for the benches that decode into
// buffers their libraries allocate on every call: the C library then hands
// the same, already touched pages back on the next call instead of mapping
// fresh ones, so first-touch page faults are not counted as decoding on
// either side. Call once, before the first allocation of the measured work.

#include <malloc.h>

inline bool KeepFreedMemory() {
    // Large blocks from the heap rather than their own mappings, and the
    // heap's free top never handed back.
    return mallopt(M_MMAP_MAX, 0) == 1 && mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1;
}
