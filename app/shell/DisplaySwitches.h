#pragma once
// The display switches as the application sets them (image information,
// overlays, annotations, scale, orientation text and cube): each setter
// stores the value in its command item's variable and, when it changed,
// refreshes every cell of the active pages; the orientation text refreshes
// and tells the plug-ins every time. The switch commands and the settings
// pages call them.

#include <cstdint>
#include <functional>

class CCommandManager;
class IPropertyManager;

// The variables (command item ids) that hold the switches.
constexpr int kSwitchShowImageInfo = 964, kSwitchShowAnnotation = 951, kSwitchShowOverlays = 972,
              kSwitchOrientationInfo = 977, kSwitchOrientationCube = 976, kSwitchShowScale = 979,
              kSwitchShowScaleList = 1514;

// The switches the settings keep: read when the switch commands are
// installed, written back with the settings.
struct SDisplaySwitchSetting {
    int variable;
    const char* setting;
};
inline constexpr SDisplaySwitchSetting kDisplaySwitchSettings[] = {
    {kSwitchShowImageInfo, "Settings/ShowImageInfo"},     {kSwitchShowAnnotation, "Settings/ShowAnnotations"},
    {kSwitchShowOverlays, "Settings/ShowOverlays"},       {kSwitchOrientationInfo, "Settings/ShowOrientation"},
    {kSwitchOrientationCube, "Settings/ShowOrientCube"},
};
// The mode lists the settings keep (the localizer and hash-mark modes, the
// grid's fill mode): a missing value or one outside low..high reads as
// `fallback`.
struct SListSwitchSetting {
    int variable;
    const char* setting;
    int low, high, fallback;
};
extern const SListSwitchSetting kListSwitchSettings[3];
// Sets each kept list from the settings; true when one changed.
bool LoadListSwitches(CCommandManager& commands, IPropertyManager& settings);

// The orientation text's switch (variable 977) holds 0 (off), 1 (each
// modality as its "ShowOrientInfo" entry says) or another value (on); the
// settings keep it as it stands, within 0-2.
inline constexpr int kOrientationInfoPerModality = 1, kOrientationInfoOn = 2;
inline bool OrientationInfoShown(int switchValue, int modalityEntry) {
    return switchValue == kOrientationInfoPerModality ? modalityEntry != 0 : switchValue != 0;
}
// A kept switch's value as the settings hold it.
inline int KeptSwitchValue(int variable, int value) {
    if (variable == kSwitchOrientationInfo) return value < 0 ? 0 : value > kOrientationInfoOn ? kOrientationInfoOn : value;
    return value != 0 ? 1 : 0;
}

// The setting that keeps a switch; null for one the settings do not keep.
inline const char* DisplaySwitchSetting(int variable) {
    for (const SDisplaySwitchSetting& s : kDisplaySwitchSettings)
        if (s.variable == variable) return s.setting;
    return nullptr;
}

class CDisplaySwitches {
public:
    struct SHooks {
        std::function<void()> refreshAllCells;
        std::function<void()> pluginRefresh;
        // The annotation tool is the mouse tool; resetting it answers its result.
        std::function<bool()> annotationToolOn;
        std::function<int()> resetMouseTool;
        // A switch's setter ran (its variable id): a shared reading sends it.
        std::function<void(int)> changed;
    };
    // `commands` holds the variables (null: no switch holds a value).
    explicit CDisplaySwitches(CCommandManager* commands = nullptr) : m_commands(commands) {}
    void SetCommands(CCommandManager* commands) { m_commands = commands; }
    SHooks& Hooks() { return m_hooks; }
    // Writes the kept switches' values into the settings (an unchanged value
    // leaves its entry as it was).
    void StoreInSettings(IPropertyManager& settings) const;
    // Takes the kept switches' values from the settings (a profile came in);
    // the cells are refreshed when one changed.
    void LoadFromSettings(IPropertyManager& settings);

    // True when the value changed.
    bool SetShowImageInfo(bool on) { return SetSwitch(kSwitchShowImageInfo, on); }
    bool SetShowOverlays(bool on) { return SetSwitch(kSwitchShowOverlays, on); }
    bool SetOrientationCube(bool on) { return SetSwitch(kSwitchOrientationCube, on); }
    // The new value when not 0; hidden annotations while the annotation tool
    // is the mouse tool reset the tool and answer what that gave; else 0.
    int SetShowAnnotation(bool on);
    // A negative mode becomes 9, 10 or more becomes 0.
    bool SetShowScale(int mode);
    // The orientation text's state (0 off, 1 per modality, 2 on); the
    // plug-ins are told and the cells refreshed every time.
    void SetShowOrientationInfo(int state);
    // The switch's value (0 without its variable).
    int Value(int variableId) const;

private:
    bool SetSwitch(int variableId, int value);
    void Refresh() const;

    CCommandManager* m_commands;
    SHooks m_hooks;
};
