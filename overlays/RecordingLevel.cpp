#include "overlays/RecordingLevel.h"

#include <atomic>
#include <cmath>

namespace {

// Written by the recorder after each buffer, read by its display; the
// recorder's thread and the window's may differ.
std::atomic<int> g_level{0};

}  // namespace

int RecordingLevelOf(const uint8_t* samples, size_t count) {
    if (samples == nullptr) return 0;
    static constexpr size_t kSteps[] = {3, 7, 5, 2};
    int peak = 0;
    size_t step = 0;
    for (size_t at = 0; at < count; at += kSteps[step], step = (step + 1) % 4) {
        const int b = samples[at];
        const int distance = b >= 128 ? b - 128 : 128 - b;
        if (distance > peak) peak = distance;
        // The position cannot pass the end of the address space: the next
        // step is at most 7 and the loop stops at count.
        if (count - at <= kSteps[step]) break;
    }
    const float level = 128.0f * std::sqrt(static_cast<float>(peak) / 128.0f);
    return static_cast<int>(level);
}

void ComputeRecordingLevel(const uint8_t* samples, size_t count) {
    g_level.store(RecordingLevelOf(samples, count), std::memory_order_relaxed);
}

int CurrentRecordingLevel() { return g_level.load(std::memory_order_relaxed); }
