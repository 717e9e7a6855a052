#pragma once
// zlib stage of a study stream: skips the mode byte "D" and the two bytes
// after it, inflates the rest and hands the output on in blocks of 65600
// bytes, so memory stays one block whatever the stream expands to.

#include <memory>
#include <vector>

#include <zlib.h>

#include "server/ByteTarget.h"

class CInflateTarget : public CByteTarget {
public:
    static constexpr size_t kBlockSize = 65600;

    explicit CInflateTarget(CByteTarget* next) : m_next(next) {}
    ~CInflateTarget() override;

    bool Begin() override;
    bool Write(const uint8_t* bytes, size_t count) override;
    // False for a zlib stream that stopped before its end.
    bool End() override;
    bool StreamEnded() const { return m_streamEnded && !m_failed; }

private:
    CByteTarget* m_next;
    size_t m_skip = 0;
    z_stream m_zs{};
    bool m_zlibOpen = false;
    bool m_streamEnded = false;
    bool m_failed = false;
    std::vector<uint8_t> m_buffer;
    size_t m_size = 0;
};
