/*
 * Collects bytes in equal blocks, adding a new block as soon as the last one is full, and joins
 * them on request.
 */
#include "settings/ChunkedBuffer.h"

#include <cstring>

// Starting m_used at the block size makes an empty store look full, so the first Append allocates
// a block before it copies into m_blocks.back().
CChunkedBuffer::CChunkedBuffer(uint32_t blockSize)
    : m_blockSize(blockSize == 0 ? 1 : blockSize), m_used(m_blockSize) {}

void CChunkedBuffer::Append(const char* bytes, size_t count) {
    // Fill the last block; a block filled exactly is followed by a new one.
    while (m_used + count >= m_blockSize) {
        const size_t room = m_blockSize - m_used;
        if (room) std::memcpy(m_blocks.back().get() + m_used, bytes, room);
        bytes += room;
        count -= room;
        m_blocks.push_back(std::make_unique<char[]>(m_blockSize));
        m_used = 0;
    }
    if (count) std::memcpy(m_blocks.back().get() + m_used, bytes, count);
    m_used += static_cast<uint32_t>(count);
}

// With 4-byte blocks, 4 bytes put into an empty store leave two blocks and m_used 0, which gives 1
// * 4 + 0 = 4.
size_t CChunkedBuffer::Length() const {
    if (m_blocks.empty()) return 0;
    return (m_blocks.size() - 1) * static_cast<size_t>(m_blockSize) + m_used;
}

void CChunkedBuffer::CopyTo(char* dest) const {
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        const size_t n = (i + 1 == m_blocks.size()) ? m_used : m_blockSize;
        std::memcpy(dest, m_blocks[i].get(), n);
        dest += n;
    }
}

std::string CChunkedBuffer::GetText() const {
    std::string text(Length(), '\0');
    CopyTo(text.data());
    return text;
}

void CChunkedBuffer::Clear() {
    m_blocks.clear();
    m_used = m_blockSize;
}
