/*
 * Passes the frames of imported image records on to image pumps and files the study's record under
 * its cache key when one is set. In cache-only mode a shown image skips the document and goes
 * straight to OnImageFrames, which also adds up the pumps started and keeps the first error.
 * SetBusyHolder can change the settings at any time, so each reader takes them under
 * m_settingsLock.
 */
#include "server/StudyImportPump.h"

#include "dicom/DicomObjectImport.h"
#include "server/DicomObjectPump.h"
#include "settings/SectionHold.h"

CStudyImportPump::CStudyImportPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                                   IImagePumpMessages& messages, SFramePumpSettings settings)
    : m_cache(cache), m_frames(list, connection, cache, messages), m_settings(std::move(settings)) {}

void CStudyImportPump::HandOverRecord(DicomObjectInfo& record) {
    SFramePumpSettings settings;
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        settings = m_settings;
    }
    // Filing needs both the cache key and the stream's address; if either is missing, the base
    // class handles the record. The settings were copied so that the lock is free during both
    // calls.
    if (settings.cacheStudyKey.empty() || m_address.empty()) return CDicomPump::HandOverRecord(record);
    HandOverAndFileStudy(*this, record, m_cache, settings.cacheStudyKey, m_address, settings.compression, settings.local);
}

void CStudyImportPump::OnImageFrames(DicomObjectInfo& record, CDicomObjectImport& import,
                                     const std::vector<CDcvImage*>& images) {
    // A pump that only parses makes no image pumps.
    if (loadKind & 4) return;
    SFramePumpSettings settings;
    {
        std::lock_guard<std::mutex> lock(m_settingsLock);
        settings = m_settings;
    }
    const CFramePumps::SResult result = m_frames.OnImageFrames(settings, record, import.objectName, images);
    m_pumps.fetch_add(result.pumps);
    if (!result.error) return;
    uint32_t none = 0;
    // The exchange succeeds only from 0, so when several objects fail, onError runs once, for the
    // first of them.
    if (m_error.compare_exchange_strong(none, result.error) && onError) onError(result.error, result.code);
}

void CStudyImportPump::SetCacheOnly() {
    m_cacheOnly = true;
    document = nullptr;
    // Nor its notes, states or registrations.
    kindMask |= kNotIntoDocument;
}

bool CStudyImportPump::AddImageRecord(DicomObjectInfo& record, CDicomObjectImport& import, bool hidden) {
    if (!m_cacheOnly) return CDicomPump::AddImageRecord(record, import, hidden);
    if (hidden) {
        CSectionHold hold(m_lock);
        ++m_hiddenImages;
        return true;
    }
    // The frame count is bounded by the reader.
    const std::vector<CDcvImage*> frames(record.frameCount == 0 ? 1 : record.frameCount, nullptr);
    // The null entries stand for frames without an image: a record of 3 frames passes three, and a
    // count of 0 passes one, so the list is never empty.
    OnImageFrames(record, import, frames);
    return true;
}

void CStudyImportPump::SetBusyHolder(std::function<CRefPtr<CReferenceCounted>()> holdBusy) {
    std::lock_guard<std::mutex> lock(m_settingsLock);
    m_settings.holdBusy = std::move(holdBusy);
}

std::shared_ptr<IPackageStore> CStudyImportPump::NewPackageStore() {
    // A pump that only parses makes no image pumps to hand the frames over.
    if (loadKind & 4) return {};
    std::lock_guard<std::mutex> lock(m_settingsLock);
    return CFramePumps::NewPackageStore(m_cache, m_settings);
}
