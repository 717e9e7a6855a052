// Any bytes through the payload decoder; the same bytes coded and decoded
// again give themselves back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "collaboration/PayloadCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    CCollabByteBuffer out;
    DecompressPayload(data, uint32_t(size), out);
    CCollabByteBuffer coded, back;
    if (!CompressPayload(data, uint32_t(size), coded)) std::abort();
    if (!DecompressPayload(coded.Data(), coded.Length(), back)) std::abort();
    if (back.Length() != size || (size && std::memcmp(back.Data(), data, size) != 0)) std::abort();
    return 0;
}
