#pragma once
// The stored form of a list of named window/level presets, as the settings
// keep one per modality ("Settings/Light/<modality code>"):
//   <LSs><LS><Name>Lung</Name><Window>1500</Window><Level>-600</Level></LS>...</LSs>
// Curves are not stored. Names are compared without regard to case.
#include <string_view>
#include <vector>

#include "dicom/LightSetting.h"

// The presets of the text in order; entries without a name or without a
// window above 0 are left out, and a damaged text gives the entries read
// whole before the damage.
std::vector<CLightSetting> ReadLightSettingList(std::string_view xml);
// Each preset of `from` replaces the one of the same name in `into`, or is
// appended.
void MergeLightSettings(std::vector<CLightSetting>& into, const std::vector<CLightSetting>& from);
