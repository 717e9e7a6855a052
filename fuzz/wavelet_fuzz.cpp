// "GW10" streams come from the network: any header and payload must decode
// without a crash, an over-read or undefined behaviour, and to the same image
// whether the decode runs on one thread or shares its work among several.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/WaveletDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> stream(data, data + size);
    // Most inputs would fail the magic: give them the magic so the header and
    // payload are what gets exercised.
    if (stream.size() >= 10) std::memcpy(stream.data(), "GW10", 4);
    WaveletDecoder decoder(stream.data(), stream.size(), 1);
    if (!decoder.IsValid() || decoder.OutputSize() > (1u << 16)) return 0;
    WaveletDecoder shared(stream.data(), stream.size(), 3);
    std::vector<uint8_t> out(decoder.OutputSize()), sharedOut(decoder.OutputSize());
    for (const size_t prefix : {stream.size() / 2 + 5, stream.size()}) {
        const int alone = decoder.Decode(out.data(), out.size(), prefix);
        if (shared.Decode(sharedOut.data(), sharedOut.size(), prefix) != alone) std::abort();
        if (alone != kWaveletInvalid && alone != kWaveletNoData && sharedOut != out) std::abort();
    }
    return 0;
}
