/*
 * Binds one command to a modal dialog that stores the first view tile's window and level under a
 * name, in the preset list of one or more modalities. Install puts the handler in the registry and
 * Uninstall, also run by the destructor, takes it out again. SaveWindowLevel does the work, and
 * the dialog checks and removes names through CPresetLists, a thin view of the same store the
 * result is written to. The store is changed first, then the panel's name, the saved settings and
 * the toolbar list.
 */
#include "app/program/ProgramLightSettings.h"

#include "app/dialogs/WindowLevelNameDialog.h"
#include "app/settings/LightSettingStore.h"
#include "app/shell/QVApp.h"
#include "commands/ViewerCommands.h"
#include "dicom/DcvImage.h"
#include "settings/TextCase.h"
#include "viewport/ImagePanel.h"
#include "viewport/LightSettingsManager.h"
#include "viewport/TileImg.h"

namespace {

// The ranges every image keeps for itself.
bool IsImageRangeName(const std::string& name) {
    // Compared without regard to case, so "initial" is refused just as "Initial" is.
    for (const char* own : {"Actual Range", "Auto Range", "Initial"})
        if (EqualNoCase(name, own)) return true;
    return false;
}

// The stored lists as the name dialog checks them: the image's own ranges
// and presets are fixed names in every list.
class CPresetLists final : public IWindowLevelPresetLists {
public:
    CPresetLists(CLightSettingStore& store, std::function<bool(const std::string&)> isImagePreset)
        : m_store(store), m_isImagePreset(std::move(isImagePreset)) {}
    // Fixed wins over stored: a name the image itself provides is kFixed even when the list also
    // holds a user entry of that name.
    EFound Find(int modality, const std::string& name) override {
        m_store.List(modality);  // as stored now
        const CLightSettingStore::SEntry* own = m_store.FindOwn(modality, name);
        if ((own && own->fixed) || m_isImagePreset(name)) return kFixed;
        return own ? kStored : kNone;
    }
    void Remove(int modality, const std::string& name) override { m_store.Remove(modality, name); }

private:
    CLightSettingStore& m_store;
    std::function<bool(const std::string&)> m_isImagePreset;
};

}  // namespace

// The registry is remembered for Uninstall. The handler captures this object, so it must be
// removed before the object goes.
void CProgramLightSettings::Install(ITQCom* registry) {
    m_registry = registry;
    if (!registry) return;
    SetCommandBody(*registry, kSaveWindowLevelDialog, [this](Corvane::ICommandData*) {
        SaveWindowLevel();
        return 0;
    });
}

// Does nothing without a registry, and clears the pointer, so a second call, such as the
// destructor's, is harmless.
void CProgramLightSettings::Uninstall() {
    if (!m_registry) return;
    SetCommandBody(*m_registry, kSaveWindowLevelDialog, nullptr);
    m_registry = nullptr;
}

bool CProgramLightSettings::SaveWindowLevel() {
    CImagePanel* panel = activePanel ? activePanel() : nullptr;
    CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    if (!image) return false;
    // A copy, taken before the panel's name is cleared and the dialog runs, so width, centre and
    // curve are those shown when the command started.
    const CLightSetting light = tile->GetLight();
    const int modality = CLightSettingStore::ClampIndex(image->GetDisplayModality());
    // Holds the image by plain pointer and is also copied into the dialog's lists, so the image
    // has to outlive the dialog.
    auto isImagePreset = [image](const std::string& name) {
        return IsImageRangeName(name) || image->FindLightSetting(name) != nullptr;
    };
    // A fixed preset's name cannot be reused: the panel no longer claims it,
    // and the dialog starts without a name.
    std::string name = light.name;
    const CLightSettingStore::SEntry* own = m_presets.FindOwn(modality, name);
    if (!name.empty() && ((own && own->fixed) || isImagePreset(name))) {
        // Done before the dialog opens, so the panel stays without the name even if the user then
        // cancels.
        panel->SetLightSettingName("", true, true);
        name.clear();
    }
    HWND owner = ownerFrame ? ownerFrame() : nullptr;
    CPresetLists lists(m_presets, isImagePreset);
    CWindowLevelNameDialog dialog(lists, m_box, const_cast<IToolbarMetrics*>(&m_app.DialogMetrics(owner)), owner);
    dialog.Preset(name, {modality});
    // Only result 1 goes on; any other leaves before a preset is added or saved.
    if (m_app.Modal().RunModalDialog(dialog, owner) != 1) return false;
    CLightSetting preset(dialog.ChosenName(), light.width, light.centre);
    preset.SetCurve(light.GetCurve());
    // The same preset goes into each chosen modality's list, replacing an entry already there, and
    // SaveAll runs once after the last.
    for (int chosen : dialog.ChosenModalities()) m_presets.AddOrReplace(chosen, preset);
    panel->SetLightSettingName(dialog.ChosenName(), true, true);
    m_presets.SaveAll();
    m_app.SaveSettings(true);
    if (CLightSettingsManager* manager = lights ? lights() : nullptr) manager->RebuildList(dialog.ChosenName());
    return true;
}
