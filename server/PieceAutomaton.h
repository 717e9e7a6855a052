#pragma once
// Parser of the piece records of a study stream's object section: kind byte,
// 32-bit name length, name, 32-bit data length, data (little-endian). Fields
// may be split across any number of chunks. Data pieces are reused in turn
// once their import has released them.

#include <cstdint>
#include <list>
#include <memory>

#include "server/ByteTarget.h"
#include "server/StringPiece.h"

class IStudyStreamSink;

class CPieceAutomaton : public CByteTarget {
public:
    // Names are object names; anything longer is not one.
    static constexpr uint32_t kMaxNameLength = 4096;

    explicit CPieceAutomaton(IStudyStreamSink& sink) : m_sink(sink) {}

    // False refuses the stream: a length outside the format, a piece that
    // cannot be reserved, or a piece the sink refused.
    bool Write(const uint8_t* bytes, size_t count) override;
    // The records need no terminator, so a stream may end only between two
    // of them: anything else was cut.
    bool End() override { return AtRecordEnd(); }
    bool AtRecordEnd() const { return !m_refused && m_state == kKind; }

    // Pieces held so far (reused ones counted once).
    size_t PieceCount() const { return m_pieces.size(); }

private:
    enum : int { kKind, kNameLength, kName, kDataLength, kData };

    // Collects a 32-bit length across chunks; true when it is complete.
    bool CollectLength(const uint8_t*& bytes, const uint8_t* end);
    CStringPiece* TakePiece();

    IStudyStreamSink& m_sink;
    int m_state = kKind;
    uint32_t m_lengthBytes = 0;
    uint32_t m_length = 0;
    CStringPiece m_name;
    std::list<std::shared_ptr<CStringPiece>> m_pieces;
    CStringPiece* m_data = nullptr;
    char m_kind = 0;
    bool m_refused = false;
};
