#pragma once
// CProcessedDicomImageData: the enhanced copy of one image's pixels. It holds
// a filter set (possibly shared with the copies of other images), runs it in
// row bands on the image scheduler, keeps the last finished and the shown
// result, recycles pixel buffers through a pool of two spares, and tells the
// tiles that show it when the filter set changed. The image record owns the
// copy and releases it when its last handle goes.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/FilterSet.h"
#include "imaging/ImageProcessingManager.h"
#include "platform/Sync.h"
#include "settings/DataStream.h"
#include "settings/InputData.h"

class CDicomImage;
class CScheduler;
class CWorkTask;
class IIPGeneratorStore;
class IImageProcessingGeneratorData;

// Receives the completion record of a finished run, with one counted
// reference handed over; the application posts it to its message window
// (kMsgImageProcessingDone) and releases it there.
class IProcessingCompletionSink {
public:
    virtual void PostProcessingDone(SImageProcessingData* record) = 0;

protected:
    ~IProcessingCompletionSink() = default;
};

// The application's sink, where a request completed outside a processing run
// (a finished download) is posted; null before the program installs it.
void SetProcessingCompletionSink(IProcessingCompletionSink* sink);
IProcessingCompletionSink* GetProcessingCompletionSink();
// Marks the request completed and posts it with one more reference to the
// installed sink (any thread); false without a sink.
bool PostRequestCompleted(SImageProcessingData* request);

// What a processed copy needs of the program around it.
struct SProcessingEnvironment {
    CScheduler* scheduler = nullptr;  // the image scheduler
    IProcessingCompletionSink* completion = nullptr;
    int32_t documentId = 0;  // owner id of the copy's scheduler tasks
    int32_t processors = 0;  // 0: the machine's
    IIPGeneratorStore* store = nullptr;  // null: the store that exists now
    // A blank image of the source's kind and size on temporary storage, with
    // one reference for the caller; null: the source's CreateTempImage.
    std::function<CDicomImage*(CDicomImage& source)> createTempImage;
};

class CProcessedDicomImageData final : public IInputDataCallback,
                                       public IDataReaderCallback,
                                       public IDataWriterCallback {
public:
    enum EState : int32_t { kNew = 0, kProcessing = 1, kFinished = 3, kShown = 4, kReleased = 5 };

    CProcessedDicomImageData(CDicomImage* source, SProcessingEnvironment environment);
    CProcessedDicomImageData(const CProcessedDicomImageData&) = delete;
    CProcessedDicomImageData& operator=(const CProcessedDicomImageData&) = delete;

    // Handles of the image record; it calls Release when the last one goes.
    int32_t AddHandle() { return ++m_handles; }
    int32_t ReleaseHandle() { return --m_handles; }
    // Marks the copy released, tells every observer, cancels and deletes it.
    void Release();

    void AddObserver(IImageProcessingManager* tile);
    void RemoveObserver(IImageProcessingManager* tile);

    // Filter set (user-interface thread).
    void SetFilterSet(SIPFilterSetData* set);
    CRefPtr<SIPFilterSetData> GetFilterSet() const { return m_filterSet; }
    int32_t GetFilterCount() const;
    CRefPtr<SIPFilterData> GetFilter(int32_t index) const;
    CRefPtr<SIPFilterData> FindFilterById(int32_t id) const;
    bool AddPresetFilters(const SPresetImageProcessingData* preset);
    void ReplaceFilter(IImageProcessingGeneratorData* generator, CRefPtr<SImageProcessingDataList> parameters,
                       int32_t id);
    void MoveFilter(int32_t id, int32_t newIndex);
    void RemoveFilter(int32_t id);
    void ClearFilters();
    bool SaveAsPreset(const std::string& name, const std::string& description, bool allModalities,
                      const std::vector<int32_t>& modalities);
    void BindPresetHolder(SDataInputHolder<const SPresetImageProcessingData*>& holder);

    // Notifications. While a batch is open, changes are counted; ending it
    // sends one notification when anything changed.
    void NotifyFilterSetChanged();
    void BeginNotificationBatch();
    void EndNotificationBatch();
    void OnInputDataChanged(uint32_t id) override;

    // Processing.
    void SetCompletionRecord(SImageProcessingData* record);
    void StartProcessing();
    void CancelProcessing();
    void SetPriority(int32_t priority);
    int32_t GetPriority() const { return m_priority; }
    bool SetState(int32_t state);
    int32_t GetState() const;
    void MakeResultCurrent();
    void SetKeepSpares(bool keep);
    // Takes over the caller's reference (null: nothing).
    void ReturnSpare(CDicomImage* image);
    void ReleaseSpares();

    CDicomImage* GetSource() const { return m_source; }
    CDicomImage* GetShownResult() const { return m_shown; }
    CDicomImage* GetFinishedResult() const { return m_finished; }
    // What the image record draws: the shown result, or the source.
    CDicomImage* GetImageToDraw() const { return m_shown ? m_shown : m_source; }
    size_t GetSpareCount() const;
    int32_t GetTasksAlive() const { return m_tasksAlive.load(); }

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

private:
    friend struct SProcessingRun;
    ~CProcessedDicomImageData();

    void AddTask(CWorkTask* task);
    void RemoveTask(CWorkTask* task);
    CDicomImage* TakeSpare();
    CDicomImage* CreateOutputImage();
    IIPGeneratorStore* Store() const;

    std::atomic<int32_t> m_handles{0};
    mutable CCriticalSection m_stateLock{256};
    CCriticalSection m_filterSetLock{4096};
    int32_t m_state = kNew;
    int32_t m_priority = 8;
    std::atomic<bool> m_keepSpares{false};
    int32_t m_deferred = 0;
    // Live tasks, queued or running. Its own lock: a task leaves the list as
    // it is destroyed, which must never wait for the state lock.
    CCriticalSection m_taskListLock{0};
    std::vector<CWorkTask*> m_tasks;
    std::atomic<int32_t> m_tasksAlive{0};
    SDataInputHolder<int32_t> m_changeHolder{this};
    CRefPtr<SIPFilterSetData> m_filterSet;
    CDicomImage* m_source;
    CDicomImage* m_finished = nullptr;
    CDicomImage* m_shown = nullptr;
    mutable CCriticalSection m_spareLock{4096};
    std::vector<CDicomImage*> m_spares;
    CRefPtr<SImageProcessingData> m_completion;
    std::vector<IImageProcessingManager*> m_observers;
    SDataInputHolder<const SPresetImageProcessingData*> m_presetHolder{this};
    SProcessingEnvironment m_env;
};
