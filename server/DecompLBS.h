#pragma once
// Streaming decoder of the archive's LZS object streams: "LZS", a 16-bit
// window size, then 16-bit tokens (negative: a literal run of that many bytes;
// positive: a copy of that many bytes from a 16-bit distance back). Only one
// window of output is kept; decoded bytes go on in runs. A stream without the
// magic passes through unchanged.

#include <cstdint>
#include <vector>

#include "server/ByteTarget.h"

class CDecompLBS : public CByteTarget {
public:
    explicit CDecompLBS(CByteTarget* next) : m_next(next) {}

    bool Begin() override;
    bool Write(const uint8_t* bytes, size_t count) override;
    bool End() override;

    bool Failed() const { return m_state == kFailed; }
    // True where the stream may end: between two tokens (or passing through).
    bool AtTokenEnd() const { return m_state == kPassThrough || (m_state == kToken && m_tokenBytes == 0); }

private:
    enum : int {
        kFailed = -1,
        kToken = 0,
        kLiteral = 1,
        kDistanceLow = 2,
        kDistanceHigh = 3,
        kMagic = 10,
        kWindowLow = 11,
        kWindowHigh = 12,
        kPassThrough = 15,
    };

    // Hands ring bytes [from, to) on; a refusal fails the stream.
    bool Emit(uint32_t from, uint32_t to);
    bool Wrap();
    bool Copy(uint32_t distance);

    uint16_t m_window = 0;
    std::vector<uint8_t> m_ring;
    uint32_t m_writePos = 0;
    uint32_t m_history = 0;
    uint32_t m_tokenBytes = 0;
    uint16_t m_token = 0;
    uint32_t m_count = 0;
    uint8_t m_distanceLow = 0;
    uint32_t m_flushed = 0;
    uint32_t m_magicPos = 0;
    int m_state = kMagic;
    CByteTarget* m_next;
};
