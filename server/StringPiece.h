#pragma once
// A reusable byte buffer for one field of a study stream (an object's name or
// its data). The stream announces a length; the buffer grows with the bytes
// that actually arrive, so a false length cannot make it reserve more than the
// input holds. A terminating zero always follows the bytes.
//
// The reading thread fills a piece and hands it to an import, possibly on
// another thread; the import calls Release() when it is done and the reader
// may then reuse the piece. Buffers only grow. A reader's pieces are shared:
// an import still queued when its reader goes (a stream read again after a
// lost session, a pump ended at shutdown) keeps its piece alive with Hold().

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string_view>
#include <vector>

class CStringPiece : public std::enable_shared_from_this<CStringPiece> {
public:
    // Largest length the stream format allows (2^31 - 1).
    static constexpr uint32_t kMaxLength = 0x7FFFFFFFu;

    // Starts a field of `length` bytes; false for a length outside the format
    // or a failed allocation.
    bool Reset(uint32_t length);
    // Appends up to the bytes still missing; answers how many were taken.
    size_t Fill(const uint8_t* bytes, size_t count);

    bool IsComplete() const { return m_filled == m_length; }
    uint32_t Length() const { return m_length; }
    const uint8_t* Data() const { return m_buffer.data(); }
    size_t Size() const { return m_filled; }
    std::string_view Text() const {
        return {reinterpret_cast<const char*>(m_buffer.data()), m_filled};
    }

    bool IsFree() const { return m_free.load(std::memory_order_acquire); }
    void MarkInUse() { m_free.store(false, std::memory_order_relaxed); }
    void Release() { m_free.store(true, std::memory_order_release); }
    // A share of a piece a reader's list owns; empty for a piece owned
    // otherwise, which its owner keeps until the import is done.
    std::shared_ptr<CStringPiece> Hold() { return weak_from_this().lock(); }

private:
    std::vector<uint8_t> m_buffer{0};   // bytes + terminating zero
    uint32_t m_length = 0;
    size_t m_filled = 0;
    std::atomic<bool> m_free{true};
};

// Pieces of one reader: the oldest piece, once its import released it, is
// reused; otherwise a new one is added. Null when memory runs out.
CStringPiece* TakeFreePiece(std::list<std::shared_ptr<CStringPiece>>& pieces);

// Gathers a little-endian 32-bit length that may arrive split across writes;
// `count` holds how many of its bytes came so far. True once all four are in.
bool CollectLength32(const uint8_t*& bytes, const uint8_t* end, uint32_t& value, uint32_t& count);
