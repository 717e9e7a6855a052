/*
 * Counts marks per key in a caller-owned tally, hands out process-wide serial numbers under a
 * lock, and passes label text on to a figure.
 */
#include "dicom/CADFindings.h"

#include <mutex>

#include "platform/Sync.h"

namespace {
SMarkTallyEntry& EntryFor(MarkTally& tally, std::string_view key) {
    for (SMarkTallyEntry& entry : tally)
        if (entry.key == key) return entry;
    // An unknown key gets a zeroed entry, so the caller's increment makes its first count 1.
    tally.push_back(SMarkTallyEntry{std::string(key), 0, 0});
    return tally.back();
}

CCriticalSection& SerialSection() {
    // Built on first use, so it is ready even for callers during static initialisation.
    static CCriticalSection section(4096);
    return section;
}
uint32_t g_serial = 0;
}  // namespace

void CountMarkKind1(MarkTally& tally, std::string_view key) { ++EntryFor(tally, key).kind1; }
void CountMarkKind2(MarkTally& tally, std::string_view key) { ++EntryFor(tally, key).kind2; }
void FreeMarkTally(MarkTally& tally) { tally.clear(); }

int32_t GetNextObjectSerial() {
    std::lock_guard lock(SerialSection());
    // Unsigned arithmetic: after 2^31 numbers it wraps instead of overflowing.
    return static_cast<int32_t>(++g_serial);
}

void SetFigurePresentationLabel(IFigureLabel& figure, std::string_view text) {
    figure.SetPresentationLabel(std::string(text));
}
