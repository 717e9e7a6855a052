/*
 * Converts between 16-bit samples and the 65-byte GSM blocks of WAVE files with libgsm, and
 * describes that format. Each codec object owns one library state that carries over from block to
 * block, so a stream must go through one object in order, with Reset before an unrelated one. When
 * a state cannot be created, the codec produces nothing.
 */
#include "reports/dictation/GsmCodec.h"

#include <gsm.h>

#include <cstring>

namespace {

// WAV49 selects the WAVE packing, in which two frames share 65 bytes; without it libgsm uses
// separate 33-byte frames. May return null.
gsm NewState() {
    gsm state = gsm_create();
    if (state) {
        int on = 1;
        gsm_option(state, GSM_OPT_WAV49, &on);
    }
    return state;
}

}  // namespace

SWaveFormat GsmDictationFormat() {
    SWaveFormat f;
    f.formatTag = 0x31;
    f.channels = 1;
    f.samplesPerSec = 11025;
    f.avgBytesPerSec = 11025 * kGsmBlockBytes / kGsmBlockSamples;  // 2,239
    f.blockAlign = kGsmBlockBytes;
    f.bitsPerSample = 0;
    // The samples per block, low byte first: 320 is 0x0140, stored as 0x40, 0x01.
    f.extra = {uint8_t(kGsmBlockSamples & 0xFF), uint8_t(kGsmBlockSamples >> 8)};
    return f;
}

// The sample rate is not tested, so GSM files at other rates than the dictation's match too.
bool IsGsmFormat(const SWaveFormat& format) {
    return format.formatTag == 0x31 && format.channels == 1 && format.blockAlign == kGsmBlockBytes;
}

CGsmDecoder::CGsmDecoder() : m_state(NewState()) {}
CGsmDecoder::~CGsmDecoder() {
    if (m_state) gsm_destroy(static_cast<gsm>(m_state));
}

void CGsmDecoder::Reset() {
    if (m_state) gsm_destroy(static_cast<gsm>(m_state));
    m_state = NewState();
}

size_t CGsmDecoder::Decode(const uint8_t* bytes, size_t size, std::vector<int16_t>& samples) {
    if (!m_state || !bytes) return 0;
    // 200 bytes hold 3 whole blocks (195 bytes) and append 960 samples; the last 5 bytes are
    // ignored.
    const size_t blocks = size / kGsmBlockBytes;
    const size_t first = samples.size();
    samples.resize(first + blocks * kGsmBlockSamples);
    // The library reads its frame from a non-const pointer; a block copy
    // keeps the caller's bytes untouched and every read inside the block.
    gsm_byte block[kGsmBlockBytes];
    size_t good = 0;
    for (size_t i = 0; i < blocks; ++i) {
        std::memcpy(block, bytes + i * kGsmBlockBytes, kGsmBlockBytes);
        gsm_signal* out = samples.data() + first + good * kGsmBlockSamples;
        // The first frame takes 33 bytes (its last half byte begins the
        // second), the second the 32 after them.
        if (gsm_decode(static_cast<gsm>(m_state), block, out) < 0 ||
            gsm_decode(static_cast<gsm>(m_state), block + 33, out + 160) < 0) {
            std::memset(out, 0, kGsmBlockSamples * sizeof(int16_t));  // a damaged block sounds as silence
        }
        // A silenced block counts as well, so the sound after it keeps its place in time.
        ++good;
    }
    samples.resize(first + good * kGsmBlockSamples);
    return good;
}

CGsmEncoder::CGsmEncoder() : m_state(NewState()) {}
CGsmEncoder::~CGsmEncoder() {
    if (m_state) gsm_destroy(static_cast<gsm>(m_state));
}

void CGsmEncoder::Reset() {
    if (m_state) gsm_destroy(static_cast<gsm>(m_state));
    m_state = NewState();
    m_carry.clear();
}

// With nothing waiting, 500 samples give one block and leave 180 in m_carry, which stays below 320
// between calls.
void CGsmEncoder::Encode(const int16_t* samples, size_t count, std::vector<uint8_t>& blocks) {
    if (!m_state || !samples) return;
    gsm_signal frame[kGsmBlockSamples];
    size_t at = 0;
    while (at < count) {
        const size_t take = std::min(count - at, size_t(kGsmBlockSamples) - m_carry.size());
        m_carry.insert(m_carry.end(), samples + at, samples + at + take);
        at += take;
        if (m_carry.size() < size_t(kGsmBlockSamples)) break;
        std::memcpy(frame, m_carry.data(), sizeof(frame));
        const size_t first = blocks.size();
        blocks.resize(first + kGsmBlockBytes);
        gsm_encode(static_cast<gsm>(m_state), frame, blocks.data() + first);
        // On encoding the first frame writes 32 bytes and the library keeps its last half byte for
        // the second, which writes 33; the decoder splits the block the other way round.
        gsm_encode(static_cast<gsm>(m_state), frame + 160, blocks.data() + first + 32);
        m_carry.clear();
    }
}

// 180 waiting samples get 140 of silence, which makes exactly one block and empties m_carry. Call
// it once at the end of a recording, as padding in between would be heard as a gap.
void CGsmEncoder::Flush(std::vector<uint8_t>& blocks) {
    if (m_carry.empty()) return;
    std::vector<int16_t> silence(size_t(kGsmBlockSamples) - m_carry.size(), 0);
    Encode(silence.data(), silence.size(), blocks);
}
