// Stored window/level presets ("Settings/Light/<modality>") come with the
// profile from the server: read, and merged into a list of their own.

#include <cstdint>
#include <string>

#include "dicom/LightSettingList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<CLightSetting> list = ReadLightSettingList(text);
    MergeLightSettings(list, ReadLightSettingList(text));
    return 0;
}
