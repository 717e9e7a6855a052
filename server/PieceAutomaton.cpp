/*
 * Splits a byte stream into named pieces and hands each finished one to the sink. Write is a state
 * machine that steps through kind, name length, name, data length and data; what it has gathered
 * stays in members, so a record may begin in one call and end in a later one. A refusal is final:
 * later calls return false at once.
 */
#include "server/PieceAutomaton.h"

#include <new>
#include <string>

#include "server/StudyStreamSink.h"

bool CPieceAutomaton::CollectLength(const uint8_t*& bytes, const uint8_t* end) {
    return CollectLength32(bytes, end, m_length, m_lengthBytes);
}

CStringPiece* CPieceAutomaton::TakePiece() { return TakeFreePiece(m_pieces); }

bool CPieceAutomaton::Write(const uint8_t* bytes, size_t count) {
    if (m_refused) return false;
    if (count == 0) return true;
    // The sink records the chunk before it is parsed, so a chunk that is then refused has been
    // recorded too.
    m_sink.RecordData(bytes, count);
    const uint8_t* end = bytes + count;
    auto refuse = [this] { m_refused = true; return false; };
    // The two completion checks come before the test for the end of the chunk. A piece whose last
    // byte ends the chunk is therefore delivered in this call, not held until the next one.
    while (!m_sink.IsStopped()) {
        // A field of length 0 completes without waiting for another byte.
        if (m_state == kName && m_name.IsComplete()) {
            m_length = 0;
            m_state = kDataLength;
            continue;
        }
        if (m_state == kData && m_data->IsComplete()) {
            // The state and m_data are reset before the sink is called, so the automaton has let
            // go of the piece by the time OnPiece sees it.
            m_state = kKind;
            CStringPiece* piece = m_data;
            m_data = nullptr;
            if (!m_sink.OnPiece(std::string(m_name.Text()), *piece, m_kind)) return refuse();
            continue;
        }
        if (bytes == end) break;
        switch (m_state) {
        case kKind:
            m_kind = static_cast<char>(*bytes++);
            m_length = 0;
            m_state = kNameLength;
            break;
        case kNameLength:
            if (!CollectLength(bytes, end)) break;
            if (m_length > kMaxNameLength || !m_name.Reset(m_length)) return refuse();
            m_state = kName;
            break;
        case kName: {
            const size_t taken = m_name.Fill(bytes, static_cast<size_t>(end - bytes));
            // Bytes are left and the field is not complete, so taking none means it cannot be
            // filled; going on would loop forever.
            if (taken == 0) return refuse();
            bytes += taken;
            break;
        }
        case kDataLength:
            if (!CollectLength(bytes, end)) break;
            // A record without name or data carries nothing: what follows is
            // no stream of pieces (zeros, a lost offset).
            if (m_length == 0 && m_name.Size() == 0) {
                m_sink.OnDamagedStream("a record without name or data");
                return refuse();
            }
            if (m_length > m_sink.LargestObject()) {
                m_sink.OnDamagedStream("a piece of " + std::to_string(m_length) +
                                       " bytes, larger than the largest object the cache accepts (" +
                                       std::to_string(m_sink.LargestObject()) + " bytes)");
                return refuse();
            }
            m_data = TakePiece();
            if (!m_data) return refuse();
            if (!m_data->Reset(m_length)) {
                // This piece will not reach the sink, so it has to be released here.
                m_data->Release();
                return refuse();
            }
            m_state = kData;
            break;
        case kData: {
            const size_t taken = m_data->Fill(bytes, static_cast<size_t>(end - bytes));
            if (taken == 0) return refuse();
            bytes += taken;
            break;
        }
        }
    }
    // A stopped sink also ends here with true: the rest of the chunk is dropped, but that is not a
    // refusal.
    return true;
}
