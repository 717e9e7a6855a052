// "GW10" streams come from the network: any header and payload must decode
// without a crash, an over-read or undefined behaviour.

#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/WaveletDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> stream(data, data + size);
    // Most inputs would fail the magic: give them the magic so the header and
    // payload are what gets exercised.
    if (stream.size() >= 10) std::memcpy(stream.data(), "GW10", 4);
    WaveletDecoder decoder(stream.data(), stream.size());
    if (!decoder.IsValid() || decoder.OutputSize() > (1u << 20)) return 0;
    std::vector<uint8_t> out(decoder.OutputSize());
    decoder.Decode(out.data(), out.size(), stream.size() / 2 + 5);
    decoder.Decode(out.data(), out.size());
    return 0;
}
