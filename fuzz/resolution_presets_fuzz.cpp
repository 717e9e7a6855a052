// The save-image size presets come with the profile from the server: read,
// written back and read again. The list starts with "DICOM size", keeps its
// sizes within bounds and its length within the cap, and what is written
// reads back as the same list with the same choice.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/ResolutionPresets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int chosen = -1;
    const std::vector<SResolutionPreset> presets = ReadResolutionPresets(text, chosen);
    if (presets.empty() || presets.front().hasSize || presets.size() > kMostResolutionPresets + 1) std::abort();
    if (chosen < 0 || chosen >= static_cast<int>(presets.size())) std::abort();
    for (size_t i = 1; i < presets.size(); ++i) {
        const SResolutionPreset& p = presets[i];
        if (!p.hasSize || p.width < 1 || p.height < 1 || p.width > kLargestPresetSide || p.height > kLargestPresetSide)
            std::abort();
    }
    int again = -1;
    if (ReadResolutionPresets(WriteResolutionPresets(presets, chosen), again) != presets) std::abort();
    // A written "DICOM size" choice is no mark: it reads back as the first entry.
    if (again != chosen) std::abort();
    return 0;
}
