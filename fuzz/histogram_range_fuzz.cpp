// The window history of the histogram pop-up comes from the image's
// automatic windows, which come from received pixels and stored private
// fields: any widths, levels and weights build ranges and draw bars without
// dividing by nothing, and the ranges stay ordered.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/HistogramWindowLevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<SHistogramWLData> history;
    // 12 bytes an entry: width, level, weight; the first two bytes choose the level range.
    const size_t head = size >= 4 ? 4 : 0;
    for (size_t at = head; at + 12 <= size && history.size() < 64; at += 12) {
        SHistogramWLData entry;
        std::memcpy(&entry.width, data + at, 4);
        std::memcpy(&entry.level, data + at + 4, 4);
        std::memcpy(&entry.weight, data + at + 8, 4);
        history.push_back(entry);
    }
    std::vector<SHistRangeData> ranges;
    const double peak = BuildHistogramRanges(history, ranges);
    if (!(peak >= 0.0)) std::abort();
    for (size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].start < ranges[i - 1].start) std::abort();
    int16_t low = 0, high = 0;
    if (head) {
        std::memcpy(&low, data, 2);
        std::memcpy(&high, data + 2, 2);
    }
    gfx::CBitmap bitmap(84, 55);
    gfx::CGraphics g(bitmap);
    CHistogramNoise noise;
    DrawHistogramBars(g, SHistogramLayout::ForWidth(84), ranges, peak, low * 64.0, high * 64.0, RGB(216, 216, 216),
                      noise);
    return 0;
}
