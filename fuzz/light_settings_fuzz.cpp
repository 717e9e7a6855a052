// Stored window/level presets ("Settings/Light/<modality>") come with the
// profile from the server: read, merged into a list of their own, and
// written back. What is written reads back as the list (values to the
// writer's six decimals), and a second save changes nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dicom/LightSettingList.h"

namespace {

bool Close(double a, double b) { return std::fabs(a - b) <= 1e-6 + std::fabs(a) * 1e-12; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<CLightSetting> list = ReadLightSettingList(text);
    MergeLightSettings(list, ReadLightSettingList(text));
    if (list.size() > kMaxLightSettings) std::abort();
    for (const CLightSetting& s : list)
        if (s.name.empty() || s.name.size() > kMaxLightSettingName || !(s.width > 0) || !std::isfinite(s.width) ||
            !std::isfinite(s.centre))
            std::abort();
    const std::vector<CLightSetting> saved = ReadLightSettingList(WriteLightSettingList(list));
    if (saved.size() > list.size()) std::abort();
    // Only a window below the writer's last decimal may be lost.
    const bool allWide = std::all_of(list.begin(), list.end(), [](const CLightSetting& s) { return s.width >= 1e-6; });
    if (allWide) {
        if (saved.size() != list.size()) std::abort();
        for (size_t i = 0; i < list.size(); ++i)
            if (saved[i].name != list[i].name || !Close(saved[i].width, list[i].width) ||
                !Close(saved[i].centre, list[i].centre))
                std::abort();
    }
    const std::vector<CLightSetting> again = ReadLightSettingList(WriteLightSettingList(saved));
    if (again.size() != saved.size()) std::abort();
    for (size_t i = 0; i < saved.size(); ++i)
        if (again[i].name != saved[i].name || again[i].width != saved[i].width || again[i].centre != saved[i].centre)
            std::abort();
    return 0;
}
