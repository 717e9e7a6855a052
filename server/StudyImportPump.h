#pragma once
// The import pump of a study download: the study model's CDicomPump whose
// image objects get image pumps for the frames the stream did not carry, so
// that a study sent as headers only gets its pixels frame by frame.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dicom/DicomPump.h"
#include "server/FramePumps.h"

class CStudyImportPump : public CDicomPump {
public:
    CStudyImportPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                     IImagePumpMessages& messages, SFramePumpSettings settings);

    void OnImageFrames(DicomObjectInfo& record, CDicomObjectImport& import,
                       const std::vector<CDcvImage*>& images) override;
    // A pump that only fills the cache (a prefetch) files no study, series
    // or image anywhere: each shown object's frames still get their image
    // pumps, which bring the pixels into the cache, and nothing of the study
    // stays in memory once the download has ended.
    bool AddImageRecord(DicomObjectInfo& record, CDicomObjectImport& import, bool hidden) override;
    void SetCacheOnly();
    // The study the stream brings is filed with its identity under its
    // cache key, the stream's address as its packed address.
    void HandOverRecord(DicomObjectInfo& record) override;
    // The frames of a foreground download go to the package memory.
    std::shared_ptr<IPackageStore> NewPackageStore() override;
    void SetStudyAddress(std::string address) { m_address = std::move(address); }

    // The first unsupported-pixel error (0 while none), and where it is told.
    uint32_t Error() const { return m_error.load(); }
    std::function<void(uint32_t error, uint32_t code)> onError;
    int32_t PumpsStarted() const { return m_pumps.load(); }
    // Where the queued thumbnails of long runs hold the study busy; empty:
    // nowhere.
    void SetBusyHolder(std::function<CRefPtr<CReferenceCounted>()> holdBusy);

private:
    CQVCacheManager& m_cache;
    std::string m_address;
    CFramePumps m_frames;
    std::mutex m_settingsLock;
    SFramePumpSettings m_settings;
    std::atomic<uint32_t> m_error{0};
    std::atomic<int32_t> m_pumps{0};
    bool m_cacheOnly = false;
};
