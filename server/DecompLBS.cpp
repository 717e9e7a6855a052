/*
 * Decodes an LZS stream with a state machine that takes one step per input byte, or per run of
 * literal bytes, so a chunk may end anywhere, even inside a token. Output goes into a ring of one
 * window, from which later copies read, and Emit hands the part not yet passed on to the next
 * stage. Begin must come before the data and End after them. Once the state is kFailed, Write
 * refuses everything.
 */
#include "server/DecompLBS.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {
const uint8_t kMagicBytes[3] = {'L', 'Z', 'S'};
}

bool CDecompLBS::Begin() {
    m_state = kMagic;
    m_magicPos = 0;
    return m_next->Begin();
}

bool CDecompLBS::Emit(uint32_t from, uint32_t to) {
    if (to <= from) return true;
    if (!m_next->Write(m_ring.data() + from, to - from)) {
        m_state = kFailed;
        return false;
    }
    return true;
}

// At the end of the window the pending run goes on before the ring is reused.
bool CDecompLBS::Wrap() {
    // Callers rely on the write position being below the window after this, so there is room for
    // at least one more byte.
    if (m_writePos < m_window) return true;
    const bool ok = Emit(m_flushed, m_window);
    m_flushed = 0;
    m_writePos = 0;
    return ok;
}

bool CDecompLBS::Copy(uint32_t distance) {
    // A distance beyond m_history would reach ring bytes that this stream has not written yet.
    if (distance == 0 || distance > m_window || distance > m_history) {
        m_state = kFailed;
        return false;
    }
    // The window is added first so that the unsigned difference cannot go below zero: window 8,
    // position 2 and distance 5 give 13 - 5 = 8 - 3 = 5.
    uint32_t from = (m_window + m_writePos - distance) % m_window;
    // Bytes go one at a time because source and target may overlap: distance 1 with count 5
    // repeats the last byte five times, each read needing the write before it.
    for (uint32_t i = 0; i < m_count; ++i) {
        m_ring[m_writePos++] = m_ring[from++];
        if (from == m_window) from = 0;
        if (!Wrap()) return false;
    }
    m_history = std::min<uint32_t>(m_history + m_count, m_window);
    m_count = 0;
    if (!Emit(m_flushed, m_writePos)) return false;
    m_flushed = m_writePos;
    m_state = kToken;
    return true;
}

bool CDecompLBS::Write(const uint8_t* bytes, size_t count) {
    if (m_state == kFailed) return false;
    if (count == 0) return true;
    if (m_state == kPassThrough) {
        if (!m_next->Write(bytes, count)) m_state = kFailed;
        return m_state != kFailed;
    }
    size_t i = 0;
    while (i < count && m_state != kFailed && m_state != kPassThrough) {
        const uint8_t b = bytes[i];
        switch (m_state) {
        case kMagic:
            if (b == kMagicBytes[m_magicPos]) {
                ++i;
                if (++m_magicPos == 3) {
                    m_window = 0;
                    m_state = kWindowLow;
                }
                break;
            }
            // Not an LZS stream: what matched of the magic and everything
            // from here on belong to the plain stream.
            m_state = kPassThrough;
            if ((m_magicPos > 0 && !m_next->Write(kMagicBytes, m_magicPos)) ||
                !m_next->Write(bytes + i, count - i)) {
                m_state = kFailed;
            }
            i = count;
            break;
        case kWindowLow:
            m_window = b;
            m_state = kWindowHigh;
            ++i;
            break;
        case kWindowHigh:
            ++i;
            m_window = static_cast<uint16_t>(m_window | b << 8);
            if (m_window == 0) {
                m_state = kFailed;
                break;
            }
            // The ring only grows. It may be larger than the window, so positions wrap at m_window
            // and not at the ring's size.
            if (m_window > m_ring.size()) {
                try {
                    m_ring.assign(m_window, 0);
                } catch (const std::bad_alloc&) {
                    m_state = kFailed;
                    break;
                }
            }
            m_writePos = m_history = m_flushed = m_tokenBytes = 0;
            m_token = 0;
            m_state = kToken;
            break;
        case kToken:
            ++i;
            if (m_tokenBytes == 0) {
                m_token = b;
                m_tokenBytes = 1;
                break;
            }
            m_token = static_cast<uint16_t>(m_token | b << 8);
            m_tokenBytes = 0;
            m_flushed = m_writePos;
            // The low byte comes first: FD FF reads as -3, a literal run of three bytes, and 05 00
            // as a copy of five. Widening before the negation lets -32768 become 32768 without
            // overflow. Zero is no valid token.
            if (const int16_t n = static_cast<int16_t>(m_token); n < 0) {
                m_count = static_cast<uint32_t>(-int32_t{n});
                m_state = kLiteral;
            } else if (n > 0) {
                m_count = static_cast<uint32_t>(n);
                m_state = kDistanceLow;
            } else {
                m_state = kFailed;
            }
            break;
        case kLiteral: {
            // Whole runs at once: up to the end of the token, the chunk or the window.
            const uint32_t take = static_cast<uint32_t>(
                std::min<size_t>({m_count, count - i, size_t{m_window} - m_writePos}));
            std::memcpy(m_ring.data() + m_writePos, bytes + i, take);
            i += take;
            m_writePos += take;
            m_count -= take;
            m_history = std::min<uint32_t>(m_history + take, m_window);
            if (!Wrap()) break;
            if (m_count == 0) m_state = kToken;
            // Output is also handed on at the end of a chunk, so decoded bytes do not wait in the
            // ring for more input.
            if (m_count == 0 || i == count) {
                if (!Emit(m_flushed, m_writePos)) break;
                m_flushed = m_writePos;
            }
            break;
        }
        case kDistanceLow:
            m_distanceLow = b;
            m_state = kDistanceHigh;
            ++i;
            break;
        case kDistanceHigh:
            ++i;
            Copy(static_cast<uint32_t>(m_distanceLow | b << 8));
            break;
        default:
            m_state = kFailed;
            break;
        }
    }
    return m_state != kFailed;
}

bool CDecompLBS::End() {
    // A stream that ends within the magic, such as "LZ", is plain data held back so far, and is
    // passed on now.
    if (m_state == kMagic && m_magicPos > 0) {
        m_state = m_next->Write(kMagicBytes, m_magicPos) ? kPassThrough : kFailed;
    }
    const bool clean = m_state == kPassThrough || (m_state == kToken && m_tokenBytes == 0);
    if (!clean) m_state = kFailed;
    // The next stage is ended even after a failure, but its success cannot make up for a stream
    // cut off inside a token.
    const bool nextOk = m_next->End();
    return clean && nextOk;
}
