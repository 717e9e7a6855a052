/*
 * Strips the prefix of a chunked byte stream, inflates the rest with zlib and feeds the output to
 * the next target. Write works between a successful Begin and End, and a failure sticks until
 * Begin runs again. End closes zlib and the next stage together.
 */
#include "server/InflateTarget.h"

#include <new>

CInflateTarget::~CInflateTarget() {
    if (m_zlibOpen) inflateEnd(&m_zs);
}

bool CInflateTarget::Begin() {
    if (m_zlibOpen) inflateEnd(&m_zs);
    m_zlibOpen = false;
    m_skip = 3;
    m_size = 0;
    m_streamEnded = false;
    m_failed = false;
    try {
        m_buffer.assign(kBlockSize, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_zs = z_stream{};
    if (inflateInit(&m_zs) != Z_OK) return false;
    m_zlibOpen = true;
    return m_next->Begin();
}

bool CInflateTarget::Write(const uint8_t* bytes, size_t count) {
    if (m_failed || !m_zlibOpen) return false;
    // The prefix may be split over calls: a first chunk of 2 bytes leaves m_skip at 1, so the next
    // chunk loses one byte.
    const size_t skip = count < m_skip ? count : m_skip;
    bytes += skip;
    count -= skip;
    m_skip -= skip;
    if (count == 0 || m_streamEnded) return true;
    // A full block may leave output inside zlib: go round once more then,
    // even with no input left.
    bool blockFilled = false;
    while (count > 0 || blockFilled) {
        blockFilled = false;
        // zlib counts in 32 bits; feed larger chunks in slices.
        const uInt slice = count > 0x40000000 ? 0x40000000u : static_cast<uInt>(count);
        m_zs.next_in = const_cast<Bytef*>(bytes);
        m_zs.avail_in = slice;
        m_zs.next_out = m_buffer.data() + m_size;
        m_zs.avail_out = static_cast<uInt>(kBlockSize - m_size);
        const int rc = inflate(&m_zs, Z_SYNC_FLUSH);
        const size_t used = slice - m_zs.avail_in;
        const size_t made = kBlockSize - m_size - m_zs.avail_out;
        bytes += used;
        count -= used;
        m_size += made;
        if (m_size == kBlockSize) {
            // The assignment yields true, so this marks the failure and returns false at once.
            if (!m_next->Write(m_buffer.data(), m_size)) return !(m_failed = true);
            m_size = 0;
            blockFilled = true;
        }
        if (rc == Z_STREAM_END) {
            m_streamEnded = true;   // what follows the zlib stream is ignored
            break;
        }
        // The extra round after a full block may find nothing pending in zlib, which is no
        // failure.
        if (rc == Z_BUF_ERROR && used == 0 && made == 0) break;   // needs more input
        if (rc != Z_OK) return !(m_failed = true);
    }
    // Nothing stays buffered between calls, so each successful Write starts with an empty block.
    if (m_size > 0) {
        const bool ok = m_next->Write(m_buffer.data(), m_size);
        m_size = 0;
        if (!ok) m_failed = true;
    }
    return !m_failed;
}

bool CInflateTarget::End() {
    if (!m_zlibOpen) return true;
    // Cleared first so that the destructor does not end zlib a second time.
    m_zlibOpen = false;
    const bool ended = inflateEnd(&m_zs) == Z_OK && m_streamEnded;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    const bool nextOk = m_next->End();
    return ended && !m_failed && nextOk;
}
