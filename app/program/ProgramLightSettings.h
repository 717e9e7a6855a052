#pragma once
// "SaveWindowLevelDialog": the active panel's window and level kept as a
// named preset. The name dialog (1610) asks the name and the modalities; the
// preset goes into each chosen list, the panel's tiles take its name
// (recorded, so linked panels and peers follow), every list is saved as the user's settings and
// the profile uploaded, and the toolbar's preset list shows it chosen.

#include <functional>

#include "platform/Types.h"

class CImagePanel;
class CLightSettingStore;
class CLightSettingsManager;
class CQVApp;
class IMessageBox;
class ITQCom;

class CProgramLightSettings {
public:
    static constexpr int kSaveWindowLevelDialog = 1414;

    CProgramLightSettings(CQVApp& app, CLightSettingStore& presets, IMessageBox& box)
        : m_app(app), m_presets(presets), m_box(box) {}
    ~CProgramLightSettings() { Uninstall(); }
    CProgramLightSettings(const CProgramLightSettings&) = delete;
    CProgramLightSettings& operator=(const CProgramLightSettings&) = delete;

    std::function<CImagePanel*()> activePanel;
    // The toolbar's preset list (null: none).
    std::function<CLightSettingsManager*()> lights;
    // The frame the dialog belongs to.
    std::function<HWND()> ownerFrame;

    void Install(ITQCom* registry);
    void Uninstall();
    // The command's work; false when there is no image or the user cancelled.
    bool SaveWindowLevel();

private:
    CQVApp& m_app;
    CLightSettingStore& m_presets;
    IMessageBox& m_box;
    ITQCom* m_registry = nullptr;
};
