#pragma once
// The name of a window/level preset being saved (dialog 1610, "Edit WL
// preset"): the name typed, and the list it goes into, "All Modality" (the
// Default list) or one modality. OK checks the name against the stored
// presets: empty or holding one of "#~<>*" and tab is refused ("Invalid
// Name."), a fixed preset's name is protected, an existing one is
// overwritten only when the user agrees (asked once). Saving for all
// modalities drops the same-named presets of every modality list; saving
// for one drops the Default list's.
#include <functional>
#include <string>

#include "app/dialogs/QVDialog.h"

class CLightSettingStore;
class IMessageBox;

class CWindowLevelNameDialog final : public CQVDialog {
public:
    static constexpr int kTemplate = 1610, kName = 1611, kModalities = 1586;
    // Rows of the modality list: "All Modality" (index 0), then 1-54.
    static constexpr int kAllModalityRow = 0;

    CWindowLevelNameDialog(CLightSettingStore& presets, IMessageBox& box, IToolbarMetrics* metrics, HWND parent);

    // Before the run: the name shown and the modality chosen (0: all).
    void Preset(const std::string& name, int modality);
    // A name the image or the system keeps for itself ("Initial" ...).
    std::function<bool(const std::string&)> isImagePreset;

    // After OK: the name and the modality index (0: all).
    const std::string& ChosenName() const { return m_name; }
    int ChosenModality() const { return m_modality; }

    // The text of a modality's row.
    static std::string RowText(int modality);

protected:
    void OnInitDialog() override;
    bool OnOK() override;

private:
    bool IsProtected(int modality, const std::string& name);
    void ShowProtectedName(const std::string& name);
    bool AskOverwrite(const std::string& name);

    CLightSettingStore& m_presets;
    IMessageBox& m_box;
    std::string m_name;
    int m_modality = 0;
};
