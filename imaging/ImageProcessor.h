#pragma once
// Image processors: the working object of one filter. A processor turns an
// input pixel image into an output image of the same size and class, one row
// band at a time; bands of one pass run at the same time on scheduler
// workers. After every band of a pass has succeeded the run calls FinishPass
// and asks NeedsMorePasses whether to go over the result once more.

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/Sync.h"
#include "settings/ReferenceCounted.h"

class CDicomImage;
class CProcessedDicomImageData;
struct SIPFilterData;

// Factory kinds of CDicomImage::CreateProcessor.
enum EImageProcessorKind : int32_t {
    kProcessorConvolution = 1,
    kProcessorWindowLevel = 2,
};

class IImageProcessor : public CReferenceCounted {
public:
    // Works on rows top .. top + height - 1, columns left .. left + width - 1
    // of the output. state is the task's scheduling state (0 running, 1 asked
    // to yield, 2 cancelled), read while running. True when the whole band is
    // done. Asked to yield, it stops at a row boundary, writes the rest of the
    // band back into top and height and returns false; cancelled, it returns
    // false. Images it cannot work on give false with an empty band written back.
    virtual bool Process(CProcessedDicomImageData* owner, CDicomImage& input, CDicomImage& output,
                         const SIPFilterData* filter, int32_t& left, int32_t& top, int32_t& width, int32_t& height,
                         const std::atomic<int32_t>& state) = 0;
    // Work units per pixel; bands are sized by it.
    virtual int32_t Cost() const = 0;
    virtual void FinishPass() = 0;
    virtual bool NeedsMorePasses() = 0;

    void* GetCreator() const { return m_creator; }

protected:
    explicit IImageProcessor(void* creator) : m_creator(creator) {}

private:
    void* m_creator;  // what the factory was given; processing never uses it
};

// The window/level processor: writes no pixel. With collectHistogram set, its
// first pass counts the grey samples of the input into histogram and asks for
// a second pass.
template <class Src>
class SWindowLevelProcessor final : public IImageProcessor {
public:
    enum EState : int32_t { kNew = 0, kCollecting = 1, kCollected = 2, kDone = 3 };

    explicit SWindowLevelProcessor(void* creator) : IImageProcessor(creator) {}

    bool Process(CProcessedDicomImageData* owner, CDicomImage& input, CDicomImage& output, const SIPFilterData* filter,
                 int32_t& left, int32_t& top, int32_t& width, int32_t& height,
                 const std::atomic<int32_t>& state) override;
    int32_t Cost() const override { return 64; }
    void FinishPass() override;
    bool NeedsMorePasses() override;

    bool collectHistogram = false;
    // 65536 counters once the collecting pass has started; empty before.
    const std::vector<uint32_t>& GetHistogram() const { return m_histogram; }
    int32_t GetState() const { return m_state; }

private:
    std::vector<uint32_t> m_histogram;
    CCriticalSection m_lock{4096};
    int32_t m_state = kNew;
};
