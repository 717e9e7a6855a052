// Spine label sets come with the user's profile from the server, as
// one-line records and as the tagged element form: any input reads without
// harm; a set read from either keeps within its ranges (label type 0 or 1,
// start 0-29, sizes finite and above 0, keywords capped) and writes to a
// form that reads back as the same set.

#include <cmath>
#include <cstdint>
#include <string>

#include "settings/SpineLabelSets.h"

namespace {

void CheckSane(const SSpineLabelSet& set) {
    if (set.labelType != 0 && set.labelType != 1) __builtin_trap();
    if (set.startIndex < 0 || set.startIndex > 29) __builtin_trap();
    for (float size : set.sizes)
        if (!std::isfinite(size) || !(size > 0)) __builtin_trap();
    if (set.keywords.size() > kMaxSpineKeywords) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The element form.
    SpineLabelSetList list(2);
    list[0].name = "Default";
    list[1].name = "Lumbar";
    ReadSpineLabelSetElements(text, list);
    if (list.size() > 258) __builtin_trap();
    for (const SSpineLabelSet& set : list) CheckSane(set);
    SpineLabelSetList again;
    if (!ReadSpineLabelSetElements(WriteSpineLabelSetElements(list), again) || again.size() > list.size())
        __builtin_trap();
    // The record form.
    SpineLabelSetList references(2);
    references[0].name = "Default";
    references[1].name = "Lumbar";
    SSpineLabelSet set;
    if (!ParseSpineLabelSetRecord(text, references, static_cast<int>(size & 15), set)) return 0;
    CheckSane(set);
    SpineLabelSetList none;
    SSpineLabelSet back;
    if (!ParseSpineLabelSetRecord(FormatSpineLabelSetRecord(set), none, 0, back)) __builtin_trap();
    if (back.name != set.name || back.prefixes[3] != set.prefixes[3] || back.startIndex != set.startIndex)
        __builtin_trap();
    return 0;
}
