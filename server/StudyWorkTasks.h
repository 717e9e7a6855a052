#pragma once
// The slow steps of reading a study stream, handed to the image scheduler so
// that the reading thread goes on parsing: importing one object piece into
// the study model (CDicomListenerWorkTask) and decoding one thumbnail into
// its cache object (CThumbnailWorkTask). A task owns its job; the piece it
// reads from is lent by the stream reader and given back free when the task
// ends, whether it ran or was dropped.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "settings/ReferenceCounted.h"
#include "settings/WorkTask.h"
#include "stream/cache/CacheObject.h"

class CDicomObjectImport;
class CStringPiece;
class WaveletDecoder;

// Priority of both finishing tasks on the image scheduler.
constexpr int32_t kStudyWorkPriority = 699;

// The part of a study download an import job reports to: the count of
// objects still expected and the imports running on other threads.
class IPumpSubThreadManager {
public:
    virtual ~IPumpSubThreadManager() = default;
    // An import that ran (or was dropped) on another thread: busy count down.
    virtual void SubThreadDone() = 0;
    // One more object received: the remaining count is kept at 1 or more here.
    virtual void ObjectImported() = 0;
};

// Progress of opening a study: thumbnails and objects done of a total.
struct SOpeningProgress {
    std::mutex lock;
    int32_t total = 0;
    int32_t done = 0;
    void AddDone() {
        std::lock_guard guard(lock);
        ++done;
    }
};

struct SListenerJob {
    std::unique_ptr<CDicomObjectImport> import;
    CStringPiece* piece = nullptr;            // lent; released free when the job ends
    std::shared_ptr<CStringPiece> pieceHold;  // keeps it while its reader may go
    IPumpSubThreadManager* pump = nullptr;    // the import holds a counted pump
    std::string name;
    SOpeningProgress* progress = nullptr;     // foreground pumps only
    // Told the frames the object was read with once it is imported (0: it
    // could not be read); not for objects that are no image.
    std::function<void(uint32_t frames)> framesRead;
    bool subThread = false;
    bool ran = false;

    SListenerJob();
    ~SListenerJob();
};

// Imports the job's piece; always true (import failures are the import's).
bool RunListenerJob(SListenerJob* job);

class CDicomListenerWorkTask : public CWorkTask {
public:
    CDicomListenerWorkTask(std::unique_ptr<SListenerJob> job, int32_t owner);
    // A dropped sub-thread job still lowers the busy count, so the pump's
    // finishing never waits for an import that will not come.
    ~CDicomListenerWorkTask() override;

private:
    static bool RunJob(void* data, const std::atomic<bool>* cancelFlag);
    std::unique_ptr<SListenerJob> m_job;
};

// Where thumbnail failures are reported: the application's error log for
// the owner document, with the title "Decompression error".
class IThumbnailErrorLog {
public:
    virtual ~IThumbnailErrorLog() = default;
    virtual void LogThumbnailError(int32_t ownerDocument, const std::string& title, const std::string& text) = 0;
};

struct SThumbnailJob {
    const uint8_t* bytes = nullptr;     // the "GW10" stream inside the piece
    size_t count = 0;
    CRefPtr<CCacheObject> object;       // type 2 thumbnail object
    CStringPiece* piece = nullptr;      // lent; released free when the job ends
    std::shared_ptr<CStringPiece> pieceHold;
    std::atomic<int32_t>* jobsInWork = nullptr;
    std::unique_ptr<WaveletDecoder> decoder;
    SOpeningProgress* progress = nullptr;
    int32_t ownerDocument = 0;
    IThumbnailErrorLog* log = nullptr;

    SThumbnailJob();
    ~SThumbnailJob();
};

// Decodes the thumbnail into its cache object; false on failure (logged,
// progress still counted).
bool DecodeThumbnail(SThumbnailJob* job);
// A header-only thumbnail: the object is reserved and left blank (value 1).
bool AllocateBlankThumbnail(SThumbnailJob* job);

class CThumbnailWorkTask : public CWorkTask {
public:
    using JobFunction = bool (*)(SThumbnailJob*);
    // The caller has raised the jobs-in-work count already.
    CThumbnailWorkTask(std::unique_ptr<SThumbnailJob> job, JobFunction function, int32_t owner);
    ~CThumbnailWorkTask() override;

private:
    static bool RunJob(void* data, const std::atomic<bool>* cancelFlag);
    std::unique_ptr<SThumbnailJob> m_job;
    JobFunction m_function;
};
