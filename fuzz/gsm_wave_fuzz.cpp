// GSM 6.10 data of a dictation file as the player takes it: whole 65-byte
// blocks through the decoder (a part block at the end is left alone), the
// decoded samples through the tempo change and the input level. Whatever the
// bytes, every block gives 320 samples and the level stays in 0..128.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "reports/dictation/AudioDevices.h"
#include "reports/dictation/GsmCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    CGsmDecoder decoder;
    std::vector<int16_t> samples;
    const size_t blocks = decoder.Decode(data, size, samples);
    if (blocks != size / kGsmBlockBytes || samples.size() != blocks * kGsmBlockSamples) std::abort();
    const int level = MeasureInputLevel(samples.data(), samples.size());
    if (level < 0 || level > 128) std::abort();
    // The tempo from the first byte, within the toolbar's range 0.5..2.0.
    const float tempo = size > 0 ? 0.5f + 1.5f * float(data[0]) / 255.0f : 1.5f;
    CTempoStretch stretch(11025, 1, tempo);
    std::vector<int16_t> first(samples.begin(), samples.begin() + long(samples.size() / 2));
    std::vector<int16_t> second(samples.begin() + long(samples.size() / 2), samples.end());
    stretch.Process(first, false);
    stretch.Process(second, true);
    if (first.size() + second.size() > samples.size() * 2 + 8192) std::abort();
    return 0;
}
