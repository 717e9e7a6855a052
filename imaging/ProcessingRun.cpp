/*
 * Carries one processing run from its first filter to the finished image. A task's callback passes
 * its work item to Band, where the first band sets a stage up under the copy's state lock and
 * queues the other bands. Bands count themselves off in the shared job, and the last one either
 * turns the output into the next input and starts over on the same task, or hands the result to
 * the copy and deletes the job. Failed and cancelled bands go through the same counting, so the
 * job is freed in those cases too.
 */
#include "imaging/ProcessingRun.h"

#include <algorithm>
#include <mutex>
#include <thread>

#include "imaging/DicomImage.h"
#include "imaging/GenericCurve.h"
#include "imaging/ProcessedImage.h"
#include "settings/LogWriter.h"

// Cost 4 on 1024 by 1024 pixels gives 4194304 / 262144 = 16 bands; two processors cap that at 8,
// and the row limit of 1024 / 8 = 128 does not lower it further.
int32_t ProcessingBandCount(int32_t cost, int32_t width, int32_t height, int32_t processors) {
    int64_t n = static_cast<int64_t>(std::max(cost, 0)) * std::max(width, 0) * std::max(height, 0) /
                kProcessingBandUnits;
    n = std::max<int64_t>(n, 1);
    n = std::min<int64_t>(n, 4 * static_cast<int64_t>(std::max(processors, 1)));
    if (height / 8 < n) n = height / 8;
    // With fewer than eight rows height / 8 is 0, but SetUpStage divides by the result, so it must
    // be at least 1.
    return static_cast<int32_t>(std::max<int64_t>(n, 1));
}

// The steps of a run that reach into the copy.
struct SProcessingRun {
    // Workers never wait for the state lock: the user-interface thread may
    // hold it while it waits for their end. They try until they get it or see
    // that they were cancelled.
    static bool TryStateLock(CProcessedDicomImageData& copy, const std::atomic<int32_t>& state) {
        for (;;) {
            // Checked before every attempt, so a cancelled worker gives up even when the lock is
            // free. After true the caller has to unlock.
            if (state.load(std::memory_order_acquire) == kTaskCancelled) return false;
            if (copy.m_stateLock.TryLock()) return true;
            std::this_thread::yield();
        }
    }

    // The item moves to the new task and stays counted in the job's pending, so the caller must
    // return without deleting it or counting it off. Both callers hold the state lock.
    static void Requeue(CProcessedDicomImageData& copy, CWorkTask& task, SProcessingWorkItem* item) {
        copy.AddTask(new CWorkTaskForImageProcessor(task.GetPriority(), task.GetOwner(), item, &copy));
    }

    // Stage set-up, with the state lock held: the processor, the band count,
    // the output image and the tasks of the other bands.
    static void SetUpStage(CProcessedDicomImageData& copy, CWorkTask& task, SProcessingWorkItem& item) {
        SProcessingJob& job = *item.job;
        // A processor that wants another pass is kept, because it belongs to the same filter;
        // otherwise the filter at filterIndex makes a new one from the current input.
        if (!job.processor || !job.processor->NeedsMorePasses()) {
            job.processor.Reset();
            const SIPFilterData* filter =
                job.filterIndex < job.filters.size() ? job.filters[job.filterIndex].Get() : nullptr;
            if (filter && filter->generator && job.input)
                job.processor = filter->generator->CreateFilter(filter->parameters.Get(), *job.input);
        }
        if (!job.processor) {
            // A filter without a kernel (a curve summing to 0) or an unknown
            // generator: the run cannot go on.
            LogPerfEvent("Image processing: a filter gave no processor; the run stops");
            // pending is still 1 here, as no other band was queued, so this band counts off as the
            // last and ends the run.
            job.stageFailed = true;
            return;
        }
        const int32_t width = job.rect.right - job.rect.left, height = job.rect.bottom - job.rect.top;
        const int32_t n = ProcessingBandCount(job.processor->Cost(), width, height, job.processors);
        job.output = copy.CreateOutputImage();
        if (!job.output) {
            LogPerfEvent("Image processing: no temporary image for the result; the run stops");
            job.stageFailed = true;
            return;
        }
        {
            // Must come before the first AddTask: a queued band may run at once and count itself
            // off.
            std::lock_guard guard(job.lock);
            job.pending = n;
        }
        const int32_t top = job.rect.top;
        // This band takes the first slice itself. Slices meet without gaps because each border is
        // height * i / n: 100 rows in 3 bands give 0-33, 33-66 and 66-100.
        item.rect = RECT{job.rect.left, top, job.rect.right, top + height / n};
        for (int32_t i = 1; i < n; ++i) {
            auto* band = new SProcessingWorkItem;
            band->job = &job;
            band->rect = RECT{job.rect.left, top + static_cast<int32_t>(static_cast<int64_t>(height) * i / n),
                              job.rect.right, top + static_cast<int32_t>(static_cast<int64_t>(height) * (i + 1) / n)};
            copy.AddTask(new CWorkTaskForImageProcessor(task.GetPriority(), task.GetOwner(), band, &copy));
        }
    }

    static void TaskEnded(CProcessedDicomImageData& copy, CWorkTask& task) {
        // The task leaves the list before the count drops, so whoever sees the lower count no
        // longer finds it there.
        copy.RemoveTask(&task);
        copy.m_tasksAlive.fetch_sub(1, std::memory_order_acq_rel);
    }

    static void FinishRun(SProcessingJob* job) {
        delete job;  // releases the completion record, the filters and the processor
    }

    static bool Band(CWorkTask& task, SProcessingWorkItem* item, const std::atomic<int32_t>& state) {
        SProcessingJob* job = item->job;
        CProcessedDicomImageData& copy = *job->owner;
        for (;;) {
            if (item->firstBand) {
                if (TryStateLock(copy, state)) {
                    if (state.load() == kTaskYieldRequested) {
                        // firstBand is still set, so the new task does the set-up that was put off
                        // here.
                        Requeue(copy, task, item);
                        copy.m_stateLock.Unlock();
                        return true;
                    }
                    if (state.load() == kTaskRunnable) SetUpStage(copy, task, *item);
                    item->firstBand = false;
                    copy.m_stateLock.Unlock();
                } else {
                    // Cancelled before the set-up: the item still has to be counted off below, and
                    // as the only pending band it ends the run.
                    item->firstBand = false;
                }
            }

            bool result = false;
            if (state.load() != kTaskCancelled && !job->stageFailed && job->processor && job->output) {
                // Process moves these variables on to the rows it has not done; the rectangle of a
                // continued band is rebuilt from them.
                int32_t left = item->rect.left, top = item->rect.top;
                int32_t width = item->rect.right - left, height = item->rect.bottom - top;
                const SIPFilterData* filter = job->filters[job->filterIndex].Get();
                result = job->processor->Process(&copy, *job->input, *job->output, filter, left, top, width, height,
                                                 state);
                if (!result && height > 0 && state.load() != kTaskCancelled) {
                    // Asked to yield: go on from the first unfinished row in a
                    // new task, so more urgent work gets this worker.
                    item->rect = RECT{left, top, left + width, top + height};
                    // Failure means the band was cancelled meanwhile; it then falls through and is
                    // counted as unsuccessful.
                    if (TryStateLock(copy, state)) {
                        Requeue(copy, task, item);
                        copy.m_stateLock.Unlock();
                        return true;
                    }
                }
            }

            std::unique_lock jobLock(job->lock);
            --job->pending;
            job->allSucceeded = job->allSucceeded && result;
            if (job->pending > 0) {
                // After this unlock the last band may delete the job, so it must not be touched
                // again here.
                jobLock.unlock();
                delete item;
                return result;
            }

            // The last band of the stage.
            if (job->input != copy.GetSource()) copy.ReturnSpare(std::exchange(job->input, nullptr));
            const bool succeeded = job->allSucceeded && !job->stageFailed;
            if (succeeded) {
                job->processor->FinishPass();
                const bool again = job->processor->NeedsMorePasses();
                if (again || job->filterIndex + 1 < job->filters.size()) {
                    job->input = std::exchange(job->output, nullptr);
                    // The filter advances only when its processor is done. Two filters, the first
                    // with two passes, make three stages with filterIndex 0, 0 and 1.
                    if (!again) ++job->filterIndex;
                    item->firstBand = true;
                    // Only this band exists until the set-up queues others; if that fails or is
                    // cancelled, it still counts off as the last.
                    job->pending = 1;
                    jobLock.unlock();
                    continue;
                }
                if (TryStateLock(copy, state)) {
                    // The new image replaces the finished one, whose reference goes to the pool.
                    // When cancelled, this block is skipped and the output is recycled below
                    // instead.
                    copy.ReturnSpare(std::exchange(copy.m_finished, std::exchange(job->output, nullptr)));
                    if (copy.SetState(CProcessedDicomImageData::kFinished) && job->completion) {
                        job->completion->completed = true;
                        if (state.load() != kTaskCancelled && copy.m_env.completion) {
                            // The sink needs a reference of its own, since the job's goes away in
                            // FinishRun.
                            job->completion->AddRef();
                            copy.m_env.completion->PostProcessingDone(job->completion.Get());
                        }
                    }
                    copy.m_stateLock.Unlock();
                }
            }
            copy.ReturnSpare(std::exchange(job->output, nullptr));
            // The lock is a member of the job, so it must be released before FinishRun deletes the
            // job.
            jobLock.unlock();
            delete item;
            FinishRun(job);
            return succeeded;
        }
    }
};

CWorkTaskForImageProcessor::CWorkTaskForImageProcessor(int32_t priority, int32_t document, SProcessingWorkItem* item,
                                                       CProcessedDicomImageData* copy)
    : CWorkTask(priority, document, &CWorkTaskForImageProcessor::BandCallback, this, true), m_item(item),
      m_copy(copy) {}

CWorkTaskForImageProcessor::~CWorkTaskForImageProcessor() {
    // Running the callback with a cancelled state does the counting without waiting for the state
    // lock, and frees the job if this was the last band.
    if (!m_started && m_item) {
        const std::atomic<int32_t> cancelled{kTaskCancelled};
        BandCallback(this, &cancelled);
    }
    // Comes last because the clean-up above still uses the copy.
    SProcessingRun::TaskEnded(*m_copy, *this);
}

bool CWorkTaskForImageProcessor::BandCallback(void* data, const std::atomic<int32_t>* state) {
    auto* task = static_cast<CWorkTaskForImageProcessor*>(data);
    task->m_started = true;
    // Band now owns the item and deletes it or passes it to a new task; the destructor must not
    // find it again.
    SProcessingWorkItem* item = std::exchange(task->m_item, nullptr);
    return item ? SProcessingRun::Band(*task, item, *state) : false;
}
