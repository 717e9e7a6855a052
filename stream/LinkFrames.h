#pragma once
// Link frames of the collaboration link: a 32-bit little-endian length, then
// that many bytes. The assembler cuts a byte stream into frames; a length word
// above the cap refuses the link before anything of that size is allocated.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// No viewer state comes near this; a larger length word is a broken or
// hostile peer.
constexpr uint32_t kLinkFrameCap = 16u << 20;
// Set in the length word of a frame the relay should send back to its sender too.
constexpr uint32_t kLinkEchoBit = 0x80000000u;
// In the LPARAM of a posted link payload (41010), beside its length: the
// payload is this viewer's own, looped back on a link that returns nothing.
constexpr uint64_t kOwnEchoFlag = uint64_t(1) << 32;

class CLinkFrameAssembler {
public:
    enum class EResult { kMore, kFrame, kTooLarge, kNoMemory };

    CLinkFrameAssembler() = default;
    ~CLinkFrameAssembler() { Reset(); }
    CLinkFrameAssembler(const CLinkFrameAssembler&) = delete;
    CLinkFrameAssembler& operator=(const CLinkFrameAssembler&) = delete;

    // Takes bytes up to the end of the current frame (at most `n`) and says
    // how many it took in `used`. kFrame: a frame is complete, TakeFrame
    // gives it. kTooLarge / kNoMemory: the stream cannot go on; the
    // assembler is reset.
    EResult Feed(const uint8_t* bytes, size_t n, size_t& used);
    // The completed frame's body (malloc'd, never null, even for length 0;
    // the caller frees it) and its length; the assembler starts a new frame.
    uint8_t* TakeFrame(uint32_t& length);
    // Drops a partial frame.
    void Reset();
    // The length word that was refused (kTooLarge).
    uint32_t RefusedLength() const { return m_refused; }
    // Bytes still needed to complete the header or the payload.
    uint32_t Remaining() const { return m_remaining; }

private:
    uint8_t* m_buffer = nullptr;
    uint32_t m_payloadReceived = 0;
    uint32_t m_headerReceived = 0;
    uint32_t m_remaining = 4;
    bool m_inPayload = false;
    bool m_complete = false;
    uint32_t m_length = 0;
    uint32_t m_refused = 0;
};
