/*
 * Routes the bytes of a study reply, in whatever chunk sizes they arrive, to the parser that its
 * first byte selects. LZS and zlib sections are decoded into the shared piece parser, plain
 * sections go to it directly, and a thumbnail section may come first. The mode records the current
 * section and carries over between writes. A refusal in Write is permanent: later writes fail, and
 * neither End nor IsWhole can then succeed.
 */
#include "server/StudyStreamReader.h"

#include <string>

#include "settings/LogWriter.h"

namespace {
void Log(bool background, const char* text) {
    if (background) {
        LogPerfEvent((std::string("Prefetch: ") + text).c_str());
    } else {
        LogPerfEvent(text, kNoLogValue, false);
    }
}
}   // namespace

CStudyStreamReader::CStudyStreamReader(IStudyStreamSink& sink)
    : m_sink(sink), m_pieces(sink), m_lzs(&m_pieces), m_inflate(&m_pieces), m_thumbnails(sink) {}

// The selector byte is only looked at, not consumed: Write passes it on as the first byte of the
// section, so the chosen stage receives it too.
bool CStudyStreamReader::StartObjects(uint8_t selector) {
    switch (selector) {
    case 'L':
        m_mode = kModeLzs;
        return m_lzs.Begin();
    case 'D':
        m_mode = kModeZlib;
        return m_inflate.Begin();
    case 'F':
    case 'P':
    case 'R':
    case 'a':
    case 'p':
        m_mode = kModePlain;
        return m_pieces.Begin();
    default:
        return false;
    }
}

bool CStudyStreamReader::Write(const uint8_t* bytes, size_t count) {
    if (m_refused) return false;
    // An empty chunk must return before the mode is chosen, because that step reads bytes[0].
    if (count == 0) return true;
    if (m_mode == kModeStart) {
        const uint8_t first = bytes[0];
        if (first == 'T') {
            m_mode = kModeThumbnails;
            m_sink.OnOnePartStudy();
            Log(m_sink.IsBackground(), "Thumbnail processing begin");
        } else if (first == 't') {
            m_mode = kModeThumbnails;
            Log(m_sink.IsBackground(), "New thumbnail processing begin");
        } else if (!StartObjects(first)) {
            m_refused = true;
            return false;
        }
    }
    if (m_mode == kModeThumbnails) {
        size_t used = 0;
        if (!m_thumbnails.Parse(bytes, count, used)) {
            m_refused = true;
            return false;
        }
        // If a 1000-byte chunk holds the last 600 bytes of the thumbnails, the remaining 400 start
        // the object section. When nothing remains, the mode stays on thumbnails and the next
        // Write goes through Parse again before it looks for a selector.
        bytes += used;
        count -= used;
        if (count == 0) return true;
        // Only these may follow the thumbnails.
        const uint8_t selector = bytes[0];
        Log(m_sink.IsBackground(), "Thumbnail processing end");
        // Narrower than StartObjects, which would also take "P", "a" and "p"; those kinds are
        // valid only at the very start of a reply.
        if (selector != 'D' && selector != 'F' && selector != 'R' && selector != 'L') {
            m_refused = true;
            return false;
        }
        if (!StartObjects(selector)) {
            m_refused = true;
            return false;
        }
    }
    bool ok = false;
    switch (m_mode) {
    case kModeLzs:
        ok = m_lzs.Write(bytes, count);
        break;
    case kModePlain:
        ok = m_pieces.Write(bytes, count);
        break;
    case kModeZlib:
        ok = m_inflate.Write(bytes, count);
        break;
    default:
        break;
    }
    if (!ok) m_refused = true;
    return ok;
}

bool CStudyStreamReader::End() {
    switch (m_mode) {
    case kModeLzs:
        // The stage is ended before the refusal is tested, so its End runs for a refused stream as
        // well.
        return m_lzs.End() && !m_refused;
    case kModePlain:
        return m_pieces.End() && !m_refused;
    case kModeZlib:
        return m_inflate.End() && !m_refused;
    default:
        return false;
    }
}

bool CStudyStreamReader::IsWhole() const {
    if (m_refused) return false;
    switch (m_mode) {
    case kModeThumbnails:
        return m_thumbnails.IsEnded();
    case kModeLzs:
        // Both layers must be at a boundary: a complete LZS token can still leave a piece record
        // half filled.
        return m_lzs.AtTokenEnd() && m_pieces.AtRecordEnd();
    case kModePlain:
        return m_pieces.AtRecordEnd();
    case kModeZlib:
        return m_inflate.StreamEnded() && m_pieces.AtRecordEnd();
    default:
        return false;
    }
}
