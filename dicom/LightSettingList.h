#pragma once
// The stored form of a list of named window/level presets, as the settings
// keep one per modality ("Settings/Light/<modality code>"):
//   <LSs><LS><Name>Lung</Name><Window>1500</Window><Level>-600</Level></LS>...</LSs>
// Curves are not stored. Names are compared without regard to case.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dicom/LightSetting.h"

// What one stored list may hold: the profile comes from the server.
inline constexpr size_t kMaxLightSettings = 1000, kMaxLightSettingName = 128;

// The presets of the text in order; entries without a name or without a
// finite window above 0 are left out, names are cut to kMaxLightSettingName
// bytes (on a character boundary), entries after the first
// kMaxLightSettings are left out, and a damaged text gives the entries read
// whole before the damage.
std::vector<CLightSetting> ReadLightSettingList(std::string_view xml);
// The stored form of `list`: one "LSs" element with an "LS" per preset that
// has a name, in order.
std::string WriteLightSettingList(const std::vector<CLightSetting>& list);
// Each preset of `from` replaces the one of the same name in `into`, or is
// appended.
void MergeLightSettings(std::vector<CLightSetting>& into, const std::vector<CLightSetting>& from);
