#pragma once
// The document's side of a study download: the study pump's pieces are
// imported through a CStudyPieceImporter into the import pump's document, its
// thumbnails are decoded into their cache objects, and each finished part
// waits until its parallel imports have ended.

#include <cstdint>
#include <functional>
#include <string>

#include "server/StudyPieceHandler.h"
#include "server/StudyPieceImporter.h"

class CDicomPump;
class CQVCacheManager;
class CScheduler;
class CStudyImportPump;

class CStudyImportHandler : public IStudyPieceHandler {
public:
    // pump: the import pump whose document receives the records (counted
    // while the handler lives); imageScheduler: where imports and thumbnail
    // decodes run; prefetchIntensity: the setting's value for background pumps.
    CStudyImportHandler(CDicomPump* pump, CScheduler& imageScheduler, CQVCacheManager& cache, int32_t ownerDocument,
                        int32_t prefetchIntensity = 5);
    ~CStudyImportHandler() override;

    bool OnPiece(CStudyPump& pump, const std::string& name, CStringPiece& data, char kind) override;
    bool OnThumbnail(CStudyPump& pump, const SThumbnailRecord& record, CStringPiece& data) override;
    void OnThumbnailCount(CStudyPump& pump, uint16_t count) override;
    void OnThumbnailSectionEnd(CStudyPump& pump) override;
    void WaitImports(CStudyPump& pump) override;
    void FinalizeStudy(CStudyPump& pump, int partState) override;

    CStudyPieceImporter& Importer() { return m_importer; }
    // Called after a part's imports have ended, with its part state.
    std::function<void(CStudyPump& pump, int partState)> onFinalized;

private:
    CQVCacheManager& m_cache;
    CDicomPump* m_pump;
    CStudyImportPump* m_framePump = nullptr;
    CStudyPieceImporter m_importer;
    int32_t m_prefetchIntensity;
};
