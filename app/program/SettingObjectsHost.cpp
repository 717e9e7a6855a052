/*
 * Translates between the setting objects of a shared reading and the viewer's own switches, in
 * both directions. Reads and writes from the list go to the display switches, or for the two "all"
 * modes to the startup switches; a local change comes in through SwitchChanged and leaves as a
 * setting id sent by the list.
 */
#include "app/program/SettingObjectsHost.h"

#include "app/settings/StartupSwitches.h"
#include "app/shell/DisplaySwitches.h"
#include "app/shell/QVApp.h"
#include "settings/ColorSettings.h"

namespace {

struct SMirroredSwitch {
    ISettingObjectsHost::ESwitch which;
    int variable;
    int settingId;
};
// One row ties a switch to the variable it is read from and the setting object that is sent for
// it. Switch searches by the first column, SwitchChanged by the second.
constexpr SMirroredSwitch kMirrored[] = {
    {ISettingObjectsHost::kShowOverlays, kSwitchShowOverlays, 20},
    {ISettingObjectsHost::kShowAnnotation, kSwitchShowAnnotation, 6},
    {ISettingObjectsHost::kShowImageInfo, kSwitchShowImageInfo, 7},
    {ISettingObjectsHost::kShowScale, kSwitchShowScaleList, 21},
    {ISettingObjectsHost::kOrientationInfo, kSwitchOrientationInfo, 8},
    {ISettingObjectsHost::kOrientationCube, kSwitchOrientationCube, 16},
};

const SMirroredSwitch* MirroredSwitch(ISettingObjectsHost::ESwitch which) {
    for (const SMirroredSwitch& m : kMirrored)
        if (m.which == which) return &m;
    return nullptr;
}

}  // namespace

int CProgramSettingObjectsHost::Switch(ESwitch which) {
    if (which == kShowAllLocalizers || which == kShowAllHashMarks) {
        // Asked for at each call, since the startup switches may not exist; the mode then reads as
        // 0 and SetSwitch drops the value.
        CStartupSwitches* switches = m_switches ? m_switches() : nullptr;
        if (!switches) return 0;
        return which == kShowAllLocalizers ? switches->Display().AllLocalizerMode()
                                           : switches->Display().AllHashmarkMode();
    }
    const SMirroredSwitch* m = MirroredSwitch(which);
    return m ? m_app.DisplaySwitches().Value(m->variable) : 0;
}

void CProgramSettingObjectsHost::SetSwitch(ESwitch which, int value) {
    CDisplaySwitches& switches = m_app.DisplaySwitches();
    // Overlays, annotation, image info and cube are on or off, so a 2 becomes true; the other
    // switches keep the number itself.
    switch (which) {
        case kShowOverlays: switches.SetShowOverlays(value != 0); break;
        case kShowAnnotation: switches.SetShowAnnotation(value != 0); break;
        case kShowImageInfo: switches.SetShowImageInfo(value != 0); break;
        case kShowScale: switches.SetShowScale(value); break;
        case kOrientationInfo: switches.SetShowOrientationInfo(value); break;
        case kOrientationCube: switches.SetOrientationCube(value != 0); break;
        case kShowAllLocalizers:
        case kShowAllHashMarks:
            if (CStartupSwitches* startup = m_switches ? m_switches() : nullptr) {
                if (which == kShowAllLocalizers) startup->Display().SetShowAllLocalizer(value);
                else startup->Display().SetShowAllHashmark(value);
            }
            break;
    }
}

int CProgramSettingObjectsHost::InteractionMode() { return m_app.InteractionMode(); }

void CProgramSettingObjectsHost::LeaveInteractionMode() {
    if (CInteractionModes* modes = m_app.InteractionModes()) modes->SetMouseToolMode(0);
}

void CProgramSettingObjectsHost::RefreshAllCells() {
    if (const auto& refresh = m_app.DisplaySwitches().Hooks().refreshAllCells) refresh();
}

int CProgramSettingObjectsHost::AnnotationFontSize() { return GetAnnotationFontSize(m_app.Settings()); }

// The `::` picks the free function over this method of the same name. Passing `this` makes the
// host its listener, with RefreshAllPages and SendAnnotationFontSize as the replies.
void CProgramSettingObjectsHost::ChangeAnnotationFontSize(int size) {
    ::ChangeAnnotationFontSize(m_app.Settings(), size, this);
}

void CProgramSettingObjectsHost::SendAnnotationFontSize(int) { m_list.SendSetting(17); }

uint32_t CProgramSettingObjectsHost::ColourValue(int tableIndex) {
    return uint32_t(GetModalityColor(m_app.Colors(), 0, tableIndex));
}

// A change of kSwitchShowScaleList, for example, sends setting 21.
void CProgramSettingObjectsHost::SwitchChanged(int variable) {
    for (const SMirroredSwitch& m : kMirrored)
        if (m.variable == variable) m_list.SendSetting(m.settingId);
}
