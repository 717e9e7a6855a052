#pragma once
// An append-only byte store of fixed-size blocks: written bytes never move, and
// the text is joined once when it is taken out.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CChunkedBuffer {
public:
    explicit CChunkedBuffer(uint32_t blockSize = 2048);

    void Append(const char* bytes, size_t count);
    void Append(char byte) { Append(&byte, 1); }
    size_t Length() const;
    std::string GetText() const;
    // Copies Length() bytes to dest.
    void CopyTo(char* dest) const;
    void Clear();

private:
    uint32_t m_blockSize;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    uint32_t m_used;  // bytes used in the last block
};
