/*
 * Drives a page of on/off switches from one table, kFlags, with m_flags holding the state at the
 * same index. Loading shows each switch from the record or, failing that, its reset value.
 * IsApplied decides which switches are enabled, stored and reset, so the three stay in step.
 */
#include "settingsui/PropSettings.h"

#include <algorithm>
#include <string_view>

#include "app/shell/CustomizableData.h"

// The rows have to fill kFlagCount: a missing one would leave a null path, which IsApplied turns
// into a string_view and OnInitPage dereferences.
const std::array<CPropSettings::SFlag, CPropSettings::kFlagCount> CPropSettings::kFlags = {{
    {3039, "Frame/StandbyEnable", 1},
    {3029, "", 1},
    {3040, "Frame/ToolTips", 1},
    {3041, "Settings/AntMarker", 1},
    {3042, "Settings/ShowAnnLabels", 0},
    {3043, "Settings/ShowTickMarks", 0},
    {3089, "", 0},
    {3044, "Settings/CenterZoom", 1},
    {3247, "Settings/MeasureCM", 0},
    {3045, "Settings/NegLevel", 0},
    {3050, "Settings/MiddleButtonStep", 1},
    {3051, "Settings/SlowScroll", 1},
    {3052, "Settings/CyclicScroll", 0},
    {3053, "Frame/Warnings/EnableRecordWarning", 1},
    {3054, "Frame/Warnings/DefaultStudySelection", 1},
    {3046, "Frame/Warnings/EnableReportWarning", 1},
    {3049, "Settings/KeepCursor", 0},
    {3067, "Settings/PersistentFrameSettings", 1},
    {3068, "Settings/Radiologist", 1},
    {3066, "Settings/Transcriber", 1},
    {3086, "Settings/Load/ShowForProc", 0},
    {3083, "Settings/Load/ShowDoc", 1},
    {3081, "Settings/Load/ShowPS", 1},
    {3082, "Settings/Load/ShowKI", 1},
    {3087, "", 1},
    {5259, "Frame/Maintain/EnableLogging", 0},
    {5260, "Frame/Maintain/EnableCrashDump", 1},
    {5264, "Settings/MatchModPrior", 0},
}};

// The proxy is answered first because it lives in its own field of the record, not under a path.
// The other paths are compared by their text, not by pointer.
bool CPropSettings::IsApplied(const SFlag& flag) {
    if (flag.control == kProxy) return true;
    const std::string_view path = flag.path;
    return std::any_of(kCustomizeGeneralKeys, kCustomizeGeneralKeys + kCustomizeGeneralKeyCount,
                       [&](const char* key) { return path == key; });
}

CPropSettings::CPropSettings(std::function<void(HWND)> openProposedStates)
    : CPropPage(kBit, kTemplateId, "Settings"), m_openProposedStates(std::move(openProposedStates)) {}

void CPropSettings::OnCommand(int id) {
    if (id == kProposedStates && m_openProposedStates) m_openProposedStates(GetSafeHwnd());
}

// Starts from the reset value, which stays when the path is empty or the record lacks the key. Any
// stored value other than 0 shows as ticked, so a 7 becomes 1.
void CPropSettings::OnInitPage() {
    const SCustomizeCopy& block = Sheet()->Record().values;
    for (size_t k = 0; k < kFlags.size(); ++k) {
        const SFlag& flag = kFlags[k];
        int value = flag.reset;
        if (flag.control == kProxy) value = block.useProxy ? 1 : 0;
        else if (auto it = block.general.find(flag.path); *flag.path && it != block.general.end()) value = it->second;
        m_flags[k] = value != 0 ? 1 : 0;
        ShowCheck(flag.control, m_flags[k]);
    }
    EnableControl(kProposedStates, static_cast<bool>(m_openProposedStates));
    EnableBoxes();
}

// The rule for the dictated listing has to come after the loop, which sets the same box by
// IsApplied and would otherwise undo it.
void CPropSettings::EnableBoxes() {
    for (const SFlag& flag : kFlags) EnableControl(flag.control, IsApplied(flag));
    // The default study choice belongs to the dictated study listing.
    EnableControl(kCurrentStudyDefault, CurrentCheck(kDictatedListing) != 0);
}

void CPropSettings::OnCheckClicked(int id) {
    if (id == kDictatedListing) EnableBoxes();
}

bool CPropSettings::StoreValues() {
    SCustomizeCopy& block = Sheet()->Record().values;
    for (size_t k = 0; k < kFlags.size(); ++k) {
        const SFlag& flag = kFlags[k];
        m_flags[k] = CurrentCheck(flag.control) != 0 ? 1 : 0;
        // Skipping here also keeps the block free of new keys, since operator[] on the map below
        // would insert an absent path.
        if (!IsApplied(flag)) continue;
        if (flag.control == kProxy) block.useProxy = m_flags[k] != 0;
        else block.general[flag.path] = m_flags[k];
    }
    return true;
}

void CPropSettings::OnResetAll() {
    for (size_t k = 0; k < kFlags.size(); ++k) {
        // A greyed switch keeps what it shows: nothing would take its reset.
        if (!IsApplied(kFlags[k])) continue;
        m_flags[k] = kFlags[k].reset;
        ShowCheck(kFlags[k].control, m_flags[k]);
    }
    // The reset may have changed the dictated listing box, so the box that depends on it is worked
    // out again.
    EnableBoxes();
}
