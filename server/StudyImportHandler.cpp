#include "server/StudyImportHandler.h"

#include "dicom/DicomPump.h"
#include "server/StringPiece.h"
#include "server/StudyImportPump.h"
#include "server/StudyPump.h"
#include "stream/cache/QVCacheManager.h"

CStudyImportHandler::CStudyImportHandler(CDicomPump* pump, CScheduler& imageScheduler, CQVCacheManager& cache,
                                         int32_t ownerDocument, int32_t prefetchIntensity)
    : m_cache(cache), m_pump(pump), m_importer(pump, imageScheduler, ownerDocument),
      m_prefetchIntensity(prefetchIntensity) {
    // The study is not finished while queued thumbnails are on their way.
    m_framePump = dynamic_cast<CStudyImportPump*>(pump);
    if (m_framePump) m_framePump->SetBusyHolder([this] { return m_importer.HoldBusy(); });
}

CStudyImportHandler::~CStudyImportHandler() {
    // No new holder after this; the importer then waits for the ones given out.
    if (m_framePump) m_framePump->SetBusyHolder({});
}

bool CStudyImportHandler::OnPiece(CStudyPump& pump, const std::string& name, CStringPiece& data, char kind) {
    // A cancelled or failed download imports nothing more.
    if (pump.IsStopped()) {
        data.Release();
        return true;
    }
    // The pump outlives the import: it waits for every import before it ends.
    CStudyPump* study = &pump;
    return m_importer.OnPiece(name, data, kind, [study, name](uint32_t frames) { study->OnObjectFrames(name, frames); });
}

void CStudyImportHandler::WaitImports(CStudyPump&) { m_importer.WaitIdle(); }

bool CStudyImportHandler::OnThumbnail(CStudyPump& pump, const SThumbnailRecord& record, CStringPiece& data) {
    CRefPtr<CCacheObject> object;
    const bool cached = m_cache.OpenCacheObject(pump.CacheStudyKey(), record.cacheKey, "thn", object);
    return m_importer.OnThumbnail(record, data, std::move(object), cached, pump.IsBackground(), m_prefetchIntensity);
}

void CStudyImportHandler::OnThumbnailCount(CStudyPump&, uint16_t count) { m_importer.OnThumbnailCount(count); }

void CStudyImportHandler::OnThumbnailSectionEnd(CStudyPump&) { m_importer.OnThumbnailSectionEnd(); }

void CStudyImportHandler::FinalizeStudy(CStudyPump& pump, int partState) {
    // What the document shows of a part must hold all of its objects.
    m_importer.WaitIdle();
    // The failures this part's imports left unsaid are counted once.
    if (m_pump) m_pump->importMessages.Flush();
    if (onFinalized) onFinalized(pump, partState);
}
