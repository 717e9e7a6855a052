// Spine label set records come with the user's profile from the server:
// any record parses without harm, and a set read from a record formats to a
// record that reads back as the same set.

#include <cstdint>
#include <string>

#include "settings/SpineLabelSets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SpineLabelSetList references(2);
    references[0].name = "Default";
    references[1].name = "Lumbar";
    SSpineLabelSet set;
    if (!ParseSpineLabelSetRecord(text, references, static_cast<int>(size & 15), set)) return 0;
    SpineLabelSetList none;
    SSpineLabelSet again;
    if (!ParseSpineLabelSetRecord(FormatSpineLabelSetRecord(set), none, 0, again)) __builtin_trap();
    if (again.name != set.name || again.prefixes[3] != set.prefixes[3] || again.startIndex != set.startIndex)
        __builtin_trap();
    return 0;
}
