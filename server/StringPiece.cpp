/*
 * Fills reusable buffers with fields whose bytes arrive in portions: CollectLength32 gathers a
 * field's length, TakeFreePiece finds a buffer, Reset starts it and Fill appends until the length
 * is reached.
 */
#include "server/StringPiece.h"

#include <algorithm>
#include <new>

namespace {
// Reserved up front at most; the rest grows as data arrive.
constexpr size_t kInitialReserve = 1 << 20;
}

bool CStringPiece::Reset(uint32_t length) {
    if (length > kMaxLength) return false;
    m_length = length;
    m_filled = 0;
    try {
        // size_t arithmetic: the terminating zero never wraps the size.
        m_buffer.reserve(std::min<size_t>(size_t{length} + 1, kInitialReserve));
        m_buffer.assign(1, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

size_t CStringPiece::Fill(const uint8_t* bytes, size_t count) {
    // Bytes beyond the announced length are left to the caller, who learns from the result how
    // many were used.
    const size_t take = std::min<size_t>(count, m_length - m_filled);
    if (take == 0) return 0;
    try {
        m_buffer.pop_back();
        m_buffer.insert(m_buffer.end(), bytes, bytes + take);
        m_buffer.push_back(0);
    } catch (const std::bad_alloc&) {
        // Leaves an empty field that still ends in its zero.
        m_buffer.assign(1, 0);
        m_filled = 0;
        m_length = 0;
        return 0;
    }
    m_filled += take;
    return take;
}

CStringPiece* TakeFreePiece(std::list<std::shared_ptr<CStringPiece>>& pieces) {
    try {
        if (!pieces.empty() && pieces.front()->IsFree()) {
            // Splicing moves the list node without allocating or copying, so pointers to the piece
            // stay valid.
            pieces.splice(pieces.end(), pieces, pieces.begin());
        } else {
            pieces.push_back(std::make_shared<CStringPiece>());
        }
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    CStringPiece* piece = pieces.back().get();
    piece->MarkInUse();
    return piece;
}

// `value` must start at 0 since bytes are ORed in: 10 27 00 00 gives 10000.
bool CollectLength32(const uint8_t*& bytes, const uint8_t* end, uint32_t& value, uint32_t& count) {
    while (bytes < end && count < 4) value |= uint32_t{*bytes++} << (8 * count++);
    if (count < 4) return false;
    count = 0;
    return true;
}
