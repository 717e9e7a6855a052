/*
 * Moves the automatic presentation state settings between the settings tree and a mode with a map
 * of tool switches. One table of tool numbers and names fills the map and the default layer, and
 * the map's names then give the paths. Load replaces values out of range, and Save writes back
 * only what differs from the tree.
 */
#include "app/settings/AutoPSSettings.h"

#include "settings/PropertyManager.h"

namespace {

constexpr struct {
    int tool;
    const char* name;
} kTools[] = {{SAutoPSSettings::kRuler, "AnnToolRuler"},   {SAutoPSSettings::kAngle, "AnnToolAngle"},
              {SAutoPSSettings::kCobbAngle, "AnnToolCobAngle"}, {SAutoPSSettings::kLight, "AnnToolLight"},
              {SAutoPSSettings::kArea, "AnnToolArea"},     {SAutoPSSettings::kFree, "AnnToolFree"},
              {SAutoPSSettings::kPointer, "AnnToolPointer"}, {SAutoPSSettings::kText, "AnnToolText"}};

std::string Path(const std::string& name) { return "Settings/PresentationState/" + name; }

}  // namespace

SAutoPSSettings::SAutoPSSettings() {
    for (const auto& t : kTools) tools[t.tool] = {t.name, t.tool, 0};
}

void SAutoPSSettings::Reset() {
    mode = 0;
    for (auto& [number, tool] : tools) tool.flag = 1;
}

void SAutoPSSettings::WriteDefaults(IPropertyManager& tree) {
    tree.SetInt(kModePath, 0, true);
    for (const auto& t : kTools) tree.SetInt(Path(t.name), 1, true);
}

void SAutoPSSettings::Load(IPropertyManager& tree) {
    int32_t value = 0;
    if (tree.GetInt(kModePath, value, false)) mode = value >= 0 && value <= 2 ? value : 0;
    // A stored 2 turns the tool off, while a missing value keeps the flag the tool had before.
    for (auto& [number, tool] : tools)
        if (tree.GetInt(Path(tool.name), value, false)) tool.flag = value == 0 || value == 1 ? value : 0;
    // Copied after the loop, so that the angle's flag wins over a Cobb value read from the tree.
    tools[kCobbAngle].flag = tools[kAngle].flag;
}

void SAutoPSSettings::Save(IPropertyManager& tree) const {
    int32_t stored = 0;
    if (!tree.GetInt(kModePath, stored, false) || stored != mode) tree.SetInt(kModePath, mode, false);
    for (const auto& [number, tool] : tools)
        if (!tree.GetInt(Path(tool.name), stored, false) || stored != tool.flag) tree.SetInt(Path(tool.name), tool.flag, false);
}

// The mode is not looked at: a tool can be on here while the mode is 0.
bool SAutoPSSettings::ToolOn(int tool) const {
    const auto it = tools.find(tool);
    return it != tools.end() && it->second.flag != 0;
}

std::string SAutoPSSettings::PathOf(int tool) const {
    const auto it = tools.find(tool);
    return it == tools.end() ? std::string() : Path(it->second.name);
}
