/*
 * Runs the filter set of one image as scheduler tasks and holds the finished and the shown result.
 * An edit of the set goes through NotifyFilterSetChanged, which has the observers restart and
 * tells other copies sharing the set through its change counter; StartProcessing then cancels the
 * old run and queues a job with its own list of filters. A result passes through the states
 * processing, finished and shown, and MakeResultCurrent makes the last step. The state lock is
 * taken before the filter-set lock and before the task-list lock, and new code must keep that
 * order.
 */
#include "imaging/ProcessedImage.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "imaging/DicomImage.h"
#include "imaging/GeneratorStore.h"
#include "imaging/GenericCurve.h"
#include "imaging/ProcessingRun.h"
#include "imaging/ProcessingTags.h"
#include "settings/LogWriter.h"
#include "settings/Scheduler.h"

namespace {
// Not owned, so a sink has to stay alive until another one or null is installed.
std::atomic<IProcessingCompletionSink*> g_completionSink{nullptr};
}  // namespace

void SetProcessingCompletionSink(IProcessingCompletionSink* sink) { g_completionSink.store(sink); }
IProcessingCompletionSink* GetProcessingCompletionSink() { return g_completionSink.load(); }

// Marks the request completed even when there is no sink, so false means only that nobody was
// told. The flag is set before posting, so the receiver already finds it true.
bool PostRequestCompleted(SImageProcessingData* request) {
    if (request == nullptr) return false;
    request->completed.store(true);
    IProcessingCompletionSink* sink = g_completionSink.load();
    if (sink == nullptr) return false;
    // The posted request carries its own reference, taken before the call because the sink may
    // handle it at once. It is not dropped here.
    request->AddRef();
    sink->PostProcessingDone(request);
    return true;
}

namespace {

void ReleaseImage(CDicomImage*& image) {
    if (image) image->Release();
    image = nullptr;
}

// Holds dispatching of the image scheduler for a scope, so that all the work
// queued meanwhile is dispatched by priority at once.
class CDispatchHold {
public:
    // The argument of HoldDispatch says whether dispatching may go on: false stops it here and
    // true resumes it in the destructor. Without a scheduler the hold does nothing.
    explicit CDispatchHold(CScheduler* scheduler) : m_scheduler(scheduler) {
        if (m_scheduler) m_scheduler->HoldDispatch(false);
    }
    ~CDispatchHold() {
        if (m_scheduler) m_scheduler->HoldDispatch(true);
    }
    CDispatchHold(const CDispatchHold&) = delete;
    CDispatchHold& operator=(const CDispatchHold&) = delete;

private:
    CScheduler* m_scheduler;
};

}  // namespace

CProcessedDicomImageData::CProcessedDicomImageData(CDicomImage* source, SProcessingEnvironment environment)
    : m_filterSet(new SIPFilterSetData), m_source(source), m_env(std::move(environment)) {
    // hardware_concurrency may return 0 when the number is not known, so at least one processor is
    // assumed.
    if (m_env.processors <= 0) m_env.processors = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    m_changeHolder.Bind(&m_filterSet->changeCounter);
    m_presetHolder.Bind(&m_filterSet->preset);
}

CProcessedDicomImageData::~CProcessedDicomImageData() {
    // Comes first because it waits until no task is alive; the images and the filter set released
    // below may be in use until then.
    CancelProcessing();
    // The filter set may be shared with the copies of other images: only this
    // copy's reference goes, the filters stay for the others.
    m_keepSpares = false;
    // Does nothing while m_keepSpares is set, which is why the flag is cleared just before.
    ReleaseSpares();
    ReleaseImage(m_finished);
    ReleaseImage(m_shown);
    // The holders are bound to members of the filter set and must let go before the reference to
    // it is dropped.
    m_changeHolder.Unbind();
    m_presetHolder.Unbind();
    m_completion.Reset();
    m_filterSet.Reset();
}

void CProcessedDicomImageData::Release() {
    {
        // kReleased is final, as SetState refuses every later change. The lock is left before the
        // observers are told and before the object, with its mutex, is deleted.
        std::lock_guard guard(m_stateLock);
        m_state = kReleased;
    }
    // Loops over a copy, because an observer may call RemoveObserver while it is being told.
    const std::vector<IImageProcessingManager*> observers = m_observers;
    for (IImageProcessingManager* tile : observers) tile->RemoveProcessing(0);
    delete this;
}

void CProcessedDicomImageData::AddObserver(IImageProcessingManager* tile) {
    if (tile) m_observers.push_back(tile);
}

// Removes every entry of the tile, even if it was added twice. When no observer is left nobody
// needs the result, so the run is cancelled.
void CProcessedDicomImageData::RemoveObserver(IImageProcessingManager* tile) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), tile), m_observers.end());
    if (m_observers.empty()) CancelProcessing();
}

IIPGeneratorStore* CProcessedDicomImageData::Store() const { return m_env.store ? m_env.store : TheGeneratorStore(); }

void CProcessedDicomImageData::SetFilterSet(SIPFilterSetData* set) {
    if (!set || set == m_filterSet.Get()) return;
    // The state lock is never taken under the filter-set lock: StartProcessing
    // takes them the other way round.
    CancelProcessing();
    std::lock_guard guard(m_filterSetLock);
    m_changeHolder.Bind(&set->changeCounter);
    m_filterSet = CRefPtr<SIPFilterSetData>(set);
    m_presetHolder.Bind(&set->preset);
}

int32_t CProcessedDicomImageData::GetFilterCount() const { return static_cast<int32_t>(m_filterSet->filters.size()); }

// Returns a counted reference, so the filter stays valid for the caller even if it is removed from
// the set afterwards.
CRefPtr<SIPFilterData> CProcessedDicomImageData::GetFilter(int32_t index) const {
    if (index < 0 || index >= GetFilterCount()) return {};
    return m_filterSet->filters[static_cast<size_t>(index)];
}

// An unknown id gives a negative index, which GetFilter turns into a null reference.
CRefPtr<SIPFilterData> CProcessedDicomImageData::FindFilterById(int32_t id) const {
    return GetFilter(m_filterSet->IndexOfId(id));
}

bool CProcessedDicomImageData::AddPresetFilters(const SPresetImageProcessingData* preset) {
    if (!preset) return false;
    {
        std::lock_guard guard(m_filterSetLock);
        const bool wasEmpty = m_filterSet->filters.empty();
        for (const auto& entry : preset->filters) {
            if (!entry->generator || !entry->data) continue;
            auto* filter = new SIPFilterData;
            filter->generator = entry->generator;
            // Cloned, so that later changes to the filter's parameters do not reach into the
            // preset.
            filter->parameters = CRefPtr<SImageProcessingDataList>(entry->data->Clone());
            m_filterSet->AddFilter(filter);
        }
        // The set counts as this preset only if it held nothing before: a preset of two filters
        // added to an empty set is remembered, but added to a set of one it gives three filters
        // and no preset.
        m_presetHolder.Set(wasEmpty ? preset : nullptr);
    }
    NotifyFilterSetChanged();
    return true;
}

void CProcessedDicomImageData::ReplaceFilter(IImageProcessingGeneratorData* generator,
                                             CRefPtr<SImageProcessingDataList> parameters, int32_t id) {
    CancelProcessing();
    {
        std::lock_guard guard(m_filterSetLock);
        const int32_t index = m_filterSet->IndexOfId(id);
        if (index >= 0) {
            m_presetHolder.Set(nullptr);
            // A new object: running work keeps the filter it started with.
            auto* filter = new SIPFilterData;
            // Keeping the id and the index lets callers that hold the id find the new filter in
            // the same place.
            filter->id = id;
            filter->generator = generator;
            filter->parameters = parameters;
            m_filterSet->filters[static_cast<size_t>(index)] = CRefPtr<SIPFilterData>(filter);
        }
    }
    // Also for an unknown id: the observers restart the run cancelled above.
    NotifyFilterSetChanged();
}

// The observers restart their runs when told, which takes the state lock:
// they are told after the filter-set lock is left.
void CProcessedDicomImageData::MoveFilter(int32_t id, int32_t newIndex) {
    {
        std::lock_guard guard(m_filterSetLock);
        auto& filters = m_filterSet->filters;
        const int32_t from = m_filterSet->IndexOfId(id);
        if (from < 0) return;
        // The index is the place after the move. Moving A to 2 in A B C D first leaves B C D and
        // then gives B C A D. An index of 9 is clamped to 3, which after the erase is the end and
        // still valid for the insert.
        const auto to = static_cast<size_t>(std::clamp(newIndex, 0, static_cast<int32_t>(filters.size()) - 1));
        CRefPtr<SIPFilterData> moved = filters[static_cast<size_t>(from)];
        filters.erase(filters.begin() + from);
        filters.insert(filters.begin() + static_cast<std::ptrdiff_t>(to), moved);
        // The order of filters is part of a preset, so a reordered set no longer matches the one
        // it came from.
        m_presetHolder.Set(nullptr);
    }
    NotifyFilterSetChanged();
}

void CProcessedDicomImageData::RemoveFilter(int32_t id) {
    {
        std::lock_guard guard(m_filterSetLock);
        const int32_t index = m_filterSet->IndexOfId(id);
        if (index < 0) return;
        m_filterSet->filters.erase(m_filterSet->filters.begin() + index);
        m_presetHolder.Set(nullptr);
    }
    NotifyFilterSetChanged();
}

void CProcessedDicomImageData::ClearFilters() {
    {
        std::lock_guard guard(m_filterSetLock);
        m_filterSet->filters.clear();
    }
    NotifyFilterSetChanged();
}

bool CProcessedDicomImageData::SaveAsPreset(const std::string& name, const std::string& description,
                                            bool allModalities, const std::vector<int32_t>& modalities) {
    IIPGeneratorStore* store = Store();
    if (m_filterSet->filters.empty() || !store) return false;
    IPresetContainer* target = nullptr;
    auto preset = std::make_unique<SPresetImageProcessingData>();
    {
        std::lock_guard guard(m_filterSetLock);
        // A single filter is saved with its own generator, which is itself a preset container;
        // several go to the store's last container, the compound one.
        if (m_filterSet->filters.size() == 1)
            target = m_filterSet->filters[0]->generator;
        else
            target = store->GetContainerAt(store->GetContainerPosition(store->GetContainerCount() - 1));
        preset->name = name;
        preset->description = description;
        // An empty list stands for every modality, so nothing is copied when all are wanted.
        if (!allModalities) preset->modalities = modalities;
        for (const auto& filter : m_filterSet->filters) {
            if (!filter->generator || !filter->parameters) continue;
            auto entry = std::make_unique<SPresetIPFilterData>();
            entry->generator = filter->generator;
            entry->data = CRefPtr<SImageProcessingDataList>(filter->parameters->Clone());
            preset->filters.push_back(std::move(entry));
        }
    }
    // The address is noted before AddPreset moves the preset away, and is used only if the
    // container accepted it. If every filter was skipped above, the preset is empty and gets
    // refused.
    const SPresetImageProcessingData* added = preset.get();
    const bool ok = target && target->GetPresetSaver()->AddPreset(preset);
    m_presetHolder.Set(ok ? added : nullptr);
    return ok;
}

// Binds to the set in use now. SetFilterSet rebinds only this copy's own holders, so others have
// to be bound again after it.
void CProcessedDicomImageData::BindPresetHolder(SDataInputHolder<const SPresetImageProcessingData*>& holder) {
    holder.Bind(&m_filterSet->preset);
}

void CProcessedDicomImageData::NotifyFilterSetChanged() {
    // m_deferred is 0 outside a batch, 1 in a batch without changes, and one higher for each
    // change: two edits make it 3, and EndNotificationBatch then notifies once.
    if (m_deferred > 0) {
        ++m_deferred;
        return;
    }
    // With no filters there is nothing to run, so neither the observers nor the counter are
    // touched.
    if (m_filterSet->filters.empty()) return;
    CDispatchHold hold(m_env.scheduler);
    const std::vector<IImageProcessingManager*> observers = m_observers;
    for (IImageProcessingManager* tile : observers) tile->RestartProcessing();
    // Other copies sharing the set hear of it through the counter; this one not.
    m_changeHolder.Set(m_filterSet->changeCounter.Get() + 1);
}

// Batches do not nest: a second begin changes nothing, and the first end closes the batch.
void CProcessedDicomImageData::BeginNotificationBatch() {
    if (m_deferred == 0) m_deferred = 1;
}

void CProcessedDicomImageData::EndNotificationBatch() {
    const int32_t count = m_deferred;
    // Reset before notifying, or the call below would only be counted as one more deferred change.
    m_deferred = 0;
    if (count > 1) NotifyFilterSetChanged();
}

// The top bit of the id is ignored in the comparison. The change counter is not raised here, since
// copies sharing the set would otherwise keep answering each other.
void CProcessedDicomImageData::OnInputDataChanged(uint32_t id) {
    if ((id & 0x7FFFFFFFu) != kFilterSetChangeId) return;
    CancelProcessing();
    const std::vector<IImageProcessingManager*> observers = m_observers;
    for (IImageProcessingManager* tile : observers) tile->RestartProcessing();
}

void CProcessedDicomImageData::SetCompletionRecord(SImageProcessingData* record) {
    m_completion = CRefPtr<SImageProcessingData>(record);
}

void CProcessedDicomImageData::AddTask(CWorkTask* task) {
    // Held until the scheduler has the task, so a task that starts at once cannot unlist itself
    // too early, and CancelProcessing never meets a listed task that is not queued yet.
    std::lock_guard guard(m_taskListLock);
    m_tasksAlive.fetch_add(1, std::memory_order_acq_rel);
    m_tasks.push_back(task);
    if (m_env.scheduler) m_env.scheduler->Add(task);
}

// Only takes the task off the list. m_tasksAlive stays as it is, so CancelProcessing goes on
// waiting for the task.
void CProcessedDicomImageData::RemoveTask(CWorkTask* task) {
    std::lock_guard guard(m_taskListLock);
    m_tasks.erase(std::remove(m_tasks.begin(), m_tasks.end(), task), m_tasks.end());
}

void CProcessedDicomImageData::StartProcessing() {
    if (!m_completion || !m_source || !m_env.scheduler) return;
    LockSectionPumping(m_stateLock);
    // LockSectionPumping returns with the mutex held, and the guard only takes over unlocking.
    // CancelProcessing and SetState lock it again below on this thread, so it has to be a
    // recursive mutex.
    std::lock_guard guard(m_stateLock, std::adopt_lock);
    // Waits for the old tasks while this method holds the state lock, so a cancelled task must be
    // able to end without getting that lock.
    CancelProcessing();
    auto* job = new SProcessingJob;
    {
        std::lock_guard setGuard(m_filterSetLock);
        if (m_filterSet->filters.empty()) {
            delete job;
            return;
        }
        // Copies the list with counted references, so later edits of the set leave the running job
        // alone.
        job->filters = m_filterSet->filters;
        job->completion = m_completion;
    }
    job->owner = this;
    job->processors = m_env.processors;
    job->rect = RECT{0, 0, m_source->GetWidth(), m_source->GetHeight()};
    job->input = m_source;
    auto* item = new SProcessingWorkItem;
    item->firstBand = true;
    item->job = job;
    AddTask(new CWorkTaskForImageProcessor(m_priority, m_env.documentId, item, this));
    // The state lock is still held, so a very quick task cannot report its end first and have it
    // overwritten by kProcessing.
    SetState(kProcessing);
}

// Returns only when no task is alive, checking every millisecond after its own locks are left. A
// task that is itself still counted must not call this, as it would wait for itself.
void CProcessedDicomImageData::CancelProcessing() {
    {
        LockSectionPumping(m_stateLock);
        std::lock_guard guard(m_stateLock, std::adopt_lock);
        // Every listed task is cancelled, also after a result was shown: a
        // task that is ending may still be trying the state lock, and only
        // its cancelled state lets it stop trying. The list lock is held
        // throughout, so no listed task is destroyed before it is cancelled.
        std::lock_guard listGuard(m_taskListLock);
        if (!m_tasks.empty() && m_env.scheduler) {
            CDispatchHold hold(m_env.scheduler);
            // Copied so that a task unlisted during Cancel does not disturb the loop.
            const std::vector<CWorkTask*> tasks = m_tasks;
            for (CWorkTask* task : tasks) m_env.scheduler->Cancel(task);
        }
    }
    while (m_tasksAlive.load(std::memory_order_acquire) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Changes the tasks already listed and is remembered for the runs StartProcessing queues later.
void CProcessedDicomImageData::SetPriority(int32_t priority) {
    std::lock_guard guard(m_stateLock);
    if (priority == m_priority) return;
    m_priority = priority;
    std::lock_guard listGuard(m_taskListLock);
    if (m_env.scheduler)
        for (CWorkTask* task : m_tasks) m_env.scheduler->SetTaskPriority(task, priority);
}

bool CProcessedDicomImageData::SetState(int32_t state) {
    std::lock_guard guard(m_stateLock);
    if (m_state == kReleased) return false;
    m_state = state;
    return true;
}

int32_t CProcessedDicomImageData::GetState() const {
    std::lock_guard guard(m_stateLock);
    return m_state;
}

// Acts only on a finished result, so a second call does nothing. The image shown until now is not
// released but moves to m_finished.
void CProcessedDicomImageData::MakeResultCurrent() {
    std::lock_guard guard(m_stateLock);
    if (m_state != kFinished) return;
    std::swap(m_finished, m_shown);
    m_state = kShown;
}

void CProcessedDicomImageData::SetKeepSpares(bool keep) {
    m_keepSpares = keep;
    if (keep) return;
    std::lock_guard guard(m_stateLock);
    // In other states a run may still need the spares, so they are left alone.
    if (m_state == kShown) ReleaseSpares();
}

// Takes over the caller's reference. Two images are kept at most; a third is released, after the
// lock is left.
void CProcessedDicomImageData::ReturnSpare(CDicomImage* image) {
    if (!image) return;
    {
        std::lock_guard guard(m_spareLock);
        if (m_spares.size() < 2) {
            m_spares.push_back(image);
            return;
        }
    }
    image->Release();
}

void CProcessedDicomImageData::ReleaseSpares() {
    if (m_keepSpares) return;
    std::vector<CDicomImage*> spares;
    {
        std::lock_guard guard(m_spareLock);
        // Emptied under the lock but released outside it, so no image is destroyed while the lock
        // is held.
        spares.swap(m_spares);
    }
    for (CDicomImage* image : spares) image->Release();
}

size_t CProcessedDicomImageData::GetSpareCount() const {
    std::lock_guard guard(m_spareLock);
    return m_spares.size();
}

// Hands the list's reference to the caller, or null when there is no spare.
CDicomImage* CProcessedDicomImageData::TakeSpare() {
    std::lock_guard guard(m_spareLock);
    if (m_spares.empty()) return nullptr;
    CDicomImage* image = m_spares.back();
    m_spares.pop_back();
    return image;
}

CDicomImage* CProcessedDicomImageData::CreateOutputImage() {
    auto fits = [&](CDicomImage& image) {
        // A work image without usable storage (none attached, or one that
        // cannot be mapped) would be written through a null pointer.
        if (image.GetWidth() != m_source->GetWidth() || image.GetHeight() != m_source->GetHeight() ||
            image.GetBytesPerPixel() != m_source->GetBytesPerPixel() || image.GetByteSize() != m_source->GetByteSize())
            return false;
        CPixelPin pin(image);
        return image.GetData() != nullptr || image.GetByteSize() == 0;
    };
    // Spares left from an image of another size are dropped.
    while (CDicomImage* spare = TakeSpare()) {
        if (fits(*spare)) return spare;
        spare->Release();
    }
    CDicomImage* image = m_env.createTempImage ? m_env.createTempImage(*m_source) : m_source->CreateTempImage();
    // A new image that does not fit is given back and null is returned, so callers must expect
    // null.
    if (image && !fits(*image)) {
        image->Release();
        image = nullptr;
    }
    // A work image starts at its class's full depth; the filters clamp to
    // the depth of the values they carry, which is the source's.
    if (image) image->SetStoredDepth(m_source->GetStoredDepth());
    return image;
}

ITagLookUpTableBase* CProcessedDicomImageData::GetTable(int) { return &ProcessingTags().copy; }

// Reads into the existing filter set object, so copies sharing it get the same filters. The link
// to a preset is not stored by Write and is cleared here.
void CProcessedDicomImageData::OnElement(IDataReader& reader, int32_t tag) {
    std::lock_guard guard(m_stateLock);
    m_presetHolder.Set(nullptr);
    if (tag == 1) reader.ReadElement(m_filterSet.Get());
}

void CProcessedDicomImageData::Write(IDataWriter& writer) {
    std::lock_guard guard(m_stateLock);
    writer.BeginElement(1);
    writer.WriteObject(*m_filterSet);
    writer.EndElement();
}
