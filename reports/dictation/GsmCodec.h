#pragma once
// GSM 6.10 as it is kept in WAVE files (format tag 0x31): blocks of 65
// bytes, each two GSM frames of 160 samples packed the Microsoft way, 320
// 16-bit samples a block. Dictations are recorded in it at 11,025 Hz
// (2,239 bytes a second).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dicom/WaveFile.h"

constexpr int kGsmBlockBytes = 65;
constexpr int kGsmBlockSamples = 320;

// The dictation format: GSM 6.10, one channel, 11,025 samples a second.
SWaveFormat GsmDictationFormat();
bool IsGsmFormat(const SWaveFormat& format);

class CGsmDecoder {
public:
    CGsmDecoder();
    ~CGsmDecoder();
    CGsmDecoder(const CGsmDecoder&) = delete;
    CGsmDecoder& operator=(const CGsmDecoder&) = delete;

    // Appends the samples of every whole block of `bytes` (any content; a
    // trailing part of a block is ignored); the number of blocks decoded.
    size_t Decode(const uint8_t* bytes, size_t size, std::vector<int16_t>& samples);
    // A new start (after a seek): the decoder forgets the sound before.
    void Reset();

private:
    void* m_state = nullptr;  // gsm
};

class CGsmEncoder {
public:
    CGsmEncoder();
    ~CGsmEncoder();
    CGsmEncoder(const CGsmEncoder&) = delete;
    CGsmEncoder& operator=(const CGsmEncoder&) = delete;

    // Appends a block for every 320 samples; samples short of a block wait
    // for the next call (or Flush).
    void Encode(const int16_t* samples, size_t count, std::vector<uint8_t>& blocks);
    // The waiting samples, padded with silence to a block (none: nothing).
    void Flush(std::vector<uint8_t>& blocks);
    size_t Waiting() const { return m_carry.size(); }
    void Reset();

private:
    void* m_state = nullptr;
    std::vector<int16_t> m_carry;
};
