#pragma once
// CDICOMCopyTask: copies one DICOM file of a document into its place in the
// local cache, then hands the copied file to the document's download pump,
// which queues its load. A study can so be opened from files already on the
// machine without downloading them. The destination must lie inside the
// cache folder; a copy is refused otherwise.

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/Sync.h"
#include "settings/ReferenceCounted.h"
#include "settings/Scheduler.h"

// What the copy task needs of the document's download pump.
class ICopyTaskPump : public CReferenceCounted {
public:
    virtual int32_t Id() const = 0;
    // The copy succeeded: queue the load of the copied file (the load task
    // goes to the study-download scheduler).
    virtual void QueueLoad(const std::filesystem::path& copiedFile, int32_t priority) = 0;
    // The copy failed or was cancelled: the pump is done with this file.
    virtual void DonePumping() = 0;
};

class CDICOMCopyTask final : public CSchedulableTask {
public:
    static constexpr int32_t kPriority = 321;

    CDICOMCopyTask(int32_t priority, std::filesystem::path source, std::filesystem::path destination,
                   std::filesystem::path cacheRoot, ICopyTaskPump* pump);
    ~CDICOMCopyTask() override;

    void Run() override;
    void Cancel() override;

    bool Succeeded() const { return m_succeeded; }

private:
    bool Copy();
    void HandOver(bool copied);

    CRefPtr<ICopyTaskPump> m_pump;
    std::filesystem::path m_destination;
    std::filesystem::path m_source;
    std::filesystem::path m_cacheRoot;
    CCriticalSection m_lock{256};
    bool m_loadQueued = false;
    bool m_succeeded = false;
    std::atomic<int> m_copyCancel{0};
};

// True when `path` lies inside `root` once both are made absolute and
// normal ("..", "." and symbolic links of existing parts resolved).
bool PathInsideFolder(const std::filesystem::path& path, const std::filesystem::path& root);
