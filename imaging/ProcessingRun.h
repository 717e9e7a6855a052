#pragma once
// The banded run of a processed copy: the copy's filters applied one after
// the other, every pass of a filter's processor cut into row bands that run at
// the same time on the image scheduler's workers, one work task per band.
// Bands yield to more urgent work (and continue from their first unfinished
// row in a new task) and stop when cancelled; the last band of a stage sets up
// the next one on its own task.

#include <atomic>
#include <cstdint>
#include <vector>

#include "imaging/FilterSet.h"
#include "imaging/ImageProcessingManager.h"
#include "imaging/ImageProcessor.h"
#include "platform/Sync.h"
#include "platform/Types.h"
#include "settings/WorkTask.h"

class CDicomImage;
class CProcessedDicomImageData;

// Work units a band should hold.
constexpr int64_t kProcessingBandUnits = 262144;

// Bands of one stage: about kProcessingBandUnits cost units each, at most four
// per processor, and at least eight rows unless the image has fewer.
int32_t ProcessingBandCount(int32_t cost, int32_t width, int32_t height, int32_t processors);

struct SProcessingJob {
    CProcessedDicomImageData* owner = nullptr;
    std::vector<CRefPtr<SIPFilterData>> filters;  // taken when the run starts
    CRefPtr<SImageProcessingData> completion;
    CRefPtr<IImageProcessor> processor;  // of the current stage
    CCriticalSection lock{4096};         // guards pending and allSucceeded
    int32_t pending = 1;
    bool allSucceeded = true;
    int32_t processors = 1;
    RECT rect{0, 0, 0, 0};
    // The current stage: its filter, its input (the source, or the previous
    // stage's output, owned) and its output (owned).
    size_t filterIndex = 0;
    CDicomImage* input = nullptr;
    CDicomImage* output = nullptr;
    bool stageFailed = false;
};

struct SProcessingWorkItem {
    RECT rect{0, 0, 0, 0};
    bool firstBand = false;  // still has to set its stage up
    SProcessingJob* job = nullptr;
};

class CWorkTaskForImageProcessor final : public CWorkTask {
public:
    CWorkTaskForImageProcessor(int32_t priority, int32_t document, SProcessingWorkItem* item,
                               CProcessedDicomImageData* copy);
    // A task that never ran cleans its item (and, for the last band, the job)
    // up as a cancelled band would.
    ~CWorkTaskForImageProcessor() override;

    static bool BandCallback(void* task, const std::atomic<int32_t>* state);

private:
    bool m_started = false;
    SProcessingWorkItem* m_item;
    CProcessedDicomImageData* m_copy;
};
