/*
 * Counts an image's grey samples band by band. The first band of a pass settles under the lock
 * what that whole pass does. With collectHistogram set, the state walks from new to collecting,
 * FinishPass moves it to collected, NeedsMorePasses then asks for another pass, and that pass's
 * first band moves it to done. Without the flag the first band goes straight to done.
 */
#include "imaging/ImageProcessor.h"

#include <algorithm>
#include <mutex>

#include "imaging/DicomImage.h"
#include "imaging/PixelTypes.h"

namespace {

inline uint32_t GreySample(const CPixelM08& p) { return p.v; }
inline uint32_t GreySample(const CPixelM16& p) { return p.v; }
inline uint32_t GreySample(const CPixelC08& p) { return GreyOf(p.r, p.g, p.b); }

}  // namespace

template <class Src>
bool SWindowLevelProcessor<Src>::Process(CProcessedDicomImageData*, CDicomImage& input, CDicomImage&,
                                         const SIPFilterData*, int32_t&, int32_t& top, int32_t&, int32_t& height,
                                         const std::atomic<int32_t>&) {
    bool collecting;
    {
        std::lock_guard guard(m_lock);
        if (m_state == kNew) {
            m_state = collectHistogram ? kCollecting : kDone;
            // Cleared once for the run, since later bands find the state already at kCollecting.
            if (m_state == kCollecting) m_histogram.assign(65536, 0);
        } else if (m_state == kCollected) {
            m_state = kDone;
        }
        collecting = m_state == kCollecting;
    }
    if (!collecting) return true;

    // Count the band outside the lock; hold it only to merge.
    std::vector<uint32_t> band(65536, 0);
    {
        CPixelPin pin(input);
        const auto* pixels = reinterpret_cast<const Src*>(input.GetData());
        const int32_t w = input.GetWidth();
        const int32_t y0 = std::max(top, 0);
        // Summed in 64 bits, so a large top plus height cannot wrap before it is held to the image
        // height.
        const int32_t y1 = std::min<int64_t>(static_cast<int64_t>(top) + height, input.GetHeight());
        if (pixels && sizeof(Src) == static_cast<size_t>(input.GetBytesPerPixel()))
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = 0; x < w; ++x) ++band[GreySample(pixels[static_cast<int64_t>(y) * w + x]) & 0xFFFF];
    }
    std::lock_guard guard(m_lock);
    // Tested again, because the lock was free while this band was counted.
    if (m_state == kCollecting)
        for (size_t i = 0; i < band.size(); ++i) m_histogram[i] += band[i];
    return true;
}

template <class Src>
void SWindowLevelProcessor<Src>::FinishPass() {
    std::lock_guard guard(m_lock);
    if (m_state == kCollecting) m_state = kCollected;
}

template <class Src>
bool SWindowLevelProcessor<Src>::NeedsMorePasses() {
    std::lock_guard guard(m_lock);
    return m_state == kCollected;
}

template class SWindowLevelProcessor<CPixelM08>;
template class SWindowLevelProcessor<CPixelM16>;
template class SWindowLevelProcessor<CPixelC08>;
