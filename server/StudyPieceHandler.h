#pragma once
// Where a study pump's pieces and thumbnails go: the document's study work
// (imports on the image scheduler, thumbnail decodes). The pump reads the
// stream; what becomes of each piece is the handler's.

#include <cstdint>
#include <string>

#include "server/StudyStreamSink.h"

class CStringPiece;
class CStudyPump;

class IStudyPieceHandler {
public:
    virtual ~IStudyPieceHandler() = default;
    // A complete piece; false refuses the stream. The handler releases the piece.
    virtual bool OnPiece(CStudyPump& pump, const std::string& name, CStringPiece& data, char kind) = 0;
    // A checked thumbnail; false refuses the stream. The handler releases the data.
    virtual bool OnThumbnail(CStudyPump& pump, const SThumbnailRecord& record, CStringPiece& data) = 0;
    // The thumbnail section's count, and its end.
    virtual void OnThumbnailCount(CStudyPump& pump, uint16_t count) { (void)pump; (void)count; }
    virtual void OnThumbnailSectionEnd(CStudyPump& pump) { (void)pump; }
    // Waits until the imports of the pieces handed on so far have run, so
    // that the frames each object holds have reached the pump
    // (CStudyPump::OnObjectFrames) before the download is judged whole.
    virtual void WaitImports(CStudyPump& pump) { (void)pump; }
    // A part of the study is in (part state 1 for the first of two, 0 or 3
    // for the whole): the document finishes what it can show.
    virtual void FinalizeStudy(CStudyPump& pump, int partState) = 0;
};
