// The page ranges typed into the print dialog: any text reads without harm;
// ranges read lie within the pages, at most ten of them, each ascending; the
// pages a run takes are those of the ranges; the ranges written again read
// back the same.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzBytes.h"
#include "print/PrintPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzBytes bytes(data, size);
    // The first two bytes give the page count, the rest is the text.
    const int pages = 1 + (bytes.Byte() | (bytes.Byte() << 8));
    const std::string text(reinterpret_cast<const char*>(data) + std::min<size_t>(size, 2),
                           size - std::min<size_t>(size, 2));
    std::vector<SPageRange> ranges;
    std::string error;
    if (!ParsePageRanges(text, pages, ranges, error)) {
        fuzz::Check(ranges.empty() && !error.empty());
        return 0;
    }
    fuzz::Check(!ranges.empty() && ranges.size() <= kMaxPageRanges);
    size_t total = 0;
    for (const SPageRange& range : ranges) {
        fuzz::Check(range.from >= 1 && range.from <= range.to && range.to <= pages);
        total += static_cast<size_t>(range.to - range.from + 1);
    }
    const auto steps = PlanPrintPages(EPageChoice::Ranges, pages, ranges, 0);
    fuzz::Check(steps.size() == total);
    for (const SPageStep& step : steps) fuzz::Check(step.page >= 0 && step.page < pages && step.percent >= 0 && step.percent < 100);
    std::vector<SPageRange> again;
    fuzz::Check(ParsePageRanges(FormatPageRanges(ranges), pages, again, error));
    fuzz::Check(again == ranges);
    return 0;
}
