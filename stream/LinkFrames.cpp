/*
 * Cuts a byte stream into length-prefixed frames, however the bytes are split between calls. Feed
 * first collects the four header bytes, then the payload, while m_remaining counts down what the
 * current part still lacks. A complete frame holds up further input until TakeFrame hands over its
 * buffer and Reset readies the next header.
 */
#include "stream/LinkFrames.h"

#include <algorithm>
#include <cstring>

CLinkFrameAssembler::EResult CLinkFrameAssembler::Feed(const uint8_t* bytes, size_t n, size_t& used) {
    used = 0;
    if (m_complete) return EResult::kFrame;
    while (used < n && !m_complete) {
        const size_t take = std::min<size_t>(n - used, m_remaining);
        if (!m_inPayload) {
            // Earlier calls may have left part of the header, so the shift counts from
            // m_headerReceived: bytes 10 01 00 00 (hex) give 0x110, or 272, even when they arrive
            // two and two.
            for (size_t i = 0; i < take; ++i) m_length |= uint32_t(bytes[used + i]) << (8 * (m_headerReceived + i));
            m_headerReceived += uint32_t(take);
            m_remaining -= uint32_t(take);
            used += take;
            if (m_remaining != 0) continue;
            if (m_length > kLinkFrameCap) {
                const uint32_t refused = m_length;
                Reset();
                m_refused = refused;
                return EResult::kTooLarge;
            }
            // One byte at least, so an empty frame still has a buffer to hand on.
            m_buffer = static_cast<uint8_t*>(std::malloc(std::max<uint32_t>(m_length, 1)));
            if (!m_buffer) {
                Reset();
                return EResult::kNoMemory;
            }
            m_inPayload = true;
            m_remaining = m_length;
            if (m_length == 0) m_complete = true;
            continue;
        }
        std::memcpy(m_buffer + m_payloadReceived, bytes + used, take);
        m_payloadReceived += uint32_t(take);
        m_remaining -= uint32_t(take);
        used += take;
        if (m_remaining == 0) m_complete = true;
    }
    return m_complete ? EResult::kFrame : EResult::kMore;
}

uint8_t* CLinkFrameAssembler::TakeFrame(uint32_t& length) {
    if (!m_complete) {
        length = 0;
        return nullptr;
    }
    uint8_t* frame = m_buffer;
    length = m_length;
    // Cleared first, because Reset frees whatever m_buffer still points to.
    m_buffer = nullptr;
    Reset();
    return frame;
}

void CLinkFrameAssembler::Reset() {
    std::free(m_buffer);
    m_buffer = nullptr;
    m_payloadReceived = 0;
    m_headerReceived = 0;
    m_remaining = 4;
    m_inPayload = false;
    m_complete = false;
    m_length = 0;
}
