#pragma once
// Reader of one part of a study reply while it downloads: the first byte
// selects a thumbnail section ("T" old style, "t" new style), an LZS object
// section ("L"), a zlib object section ("D") or plain pieces ("F", "P", "R",
// "a", "p": the first piece's kind). After a thumbnail section "L", "D", "F"
// or "R" selects the object section. Anything else refuses the stream.

#include <cstdint>

#include "server/DecompLBS.h"
#include "server/InflateTarget.h"
#include "server/PieceAutomaton.h"
#include "server/ThumbnailSection.h"

class CStudyStreamReader {
public:
    enum EMode : int { kModeStart = 0, kModeThumbnails = 1, kModeLzs = 2, kModePlain = 3, kModeZlib = 4 };

    explicit CStudyStreamReader(IStudyStreamSink& sink);

    // True while the stream is accepted; once refused, always false.
    bool Write(const uint8_t* bytes, size_t count);
    // Ends the object section's stage; false for a stream that ended inside
    // an LZS token, a zlib stream or a piece record, or before any object
    // section began.
    bool End();
    // True when the stream so far may end here: the thumbnail section is
    // complete, or the object section stands between two records (and its
    // zlib stream ended). A reply that stops anywhere else was cut, and one
    // that brought nothing carries no study.
    bool IsWhole() const;

    int Mode() const { return m_mode; }

private:
    bool StartObjects(uint8_t selector);

    IStudyStreamSink& m_sink;
    CPieceAutomaton m_pieces;
    CDecompLBS m_lzs;
    CInflateTarget m_inflate;
    CThumbnailSection m_thumbnails;
    int m_mode = kModeStart;
    bool m_refused = false;
};
