#pragma once
// The save-image window's size presets as the profile stores them
// ("Settings/SaveImage/PredefinedResolution"): "Resolutions" with one
// "Resolution" ("Width", "Height", optionally an empty "Default") each.
#include <string>
#include <string_view>
#include <vector>

// Sizes a preset may have, and how many the list keeps.
inline constexpr int kLargestPresetSide = 10000;
inline constexpr size_t kMostResolutionPresets = 256;

// One entry of the preset list: none (the first, "DICOM size") or a size.
struct SResolutionPreset {
    bool hasSize = false;
    int width = 0, height = 0;
    std::string Text() const;
    bool operator==(const SResolutionPreset&) const = default;
};
// The list as the window keeps it: "DICOM size", then the stored sizes by
// width, then height; `chosen` the entry marked "Default" (the last one
// marked), else 0. Sizes outside 1-10000 and more than 256 entries are
// dropped; unreadable XML leaves only "DICOM size".
std::vector<SResolutionPreset> ReadResolutionPresets(std::string_view xml, int& chosen);
// The stored form of the sized entries, the chosen one marked "Default".
std::string WriteResolutionPresets(const std::vector<SResolutionPreset>& presets, int chosen);

// The list's order: "DICOM size" first, then by width, then height.
void SortResolutionPresets(std::vector<SResolutionPreset>& presets);
