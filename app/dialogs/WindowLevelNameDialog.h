#pragma once
// The name of a window/level preset being saved (dialog 1610, "Edit WL
// preset") and the modalities it is for: the name typed, the chosen
// modalities ("All Modality" standing for every one), modalities added from
// the "Add:" list and taken back by "Remove" and "Remove all". The name
// field refuses "#~<>*" and tab. OK checks the name against the stored
// presets: an empty name is refused ("Invalid Name."), a fixed preset's name
// is protected, an existing one is overwritten only when the user agrees
// (asked once). Saving for all modalities drops the same-named presets of
// every modality list; saving for some drops the general list's.
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "settings/ModalityChoice.h"

class IMessageBox;

// The preset lists the name is checked against: index 0 the general list,
// 1-54 the modalities' own.
class IWindowLevelPresetLists {
public:
    enum EFound { kNone, kStored, kFixed };
    virtual ~IWindowLevelPresetLists() = default;
    // Whether the list holds a preset of the name, case ignored.
    virtual EFound Find(int modality, const std::string& name) = 0;
    virtual void Remove(int modality, const std::string& name) = 0;
};

class CWindowLevelNameDialog final : public CQVDialog {
public:
    static constexpr int kTemplate = 1610, kName = 1611, kChosen = 1586, kAdd = 1587, kRemove = 1588,
                         kRemoveAll = 1593;
    static constexpr const char* kRefused = "#~<>*\t";

    CWindowLevelNameDialog(IWindowLevelPresetLists& presets, IMessageBox& box, IToolbarMetrics* metrics,
                           HWND parent);

    // Before the run: the name shown and the modalities chosen (none or 0: all).
    void Preset(const std::string& name, const std::vector<int>& modalities);

    // After OK: the name and the chosen modality indexes ([0]: all).
    const std::string& ChosenName() const { return m_name; }
    const std::vector<int>& ChosenModalities() const { return m_chosen; }
    // The lists as they stand (while the dialog runs: as the user made them).
    const CModalityChoice& Lists() const { return m_lists; }

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;

private:
    void ShowLists();
    void ShowProtectedName(const std::string& name);
    bool AskOverwrite(const std::string& name);

    IWindowLevelPresetLists& m_presets;
    IMessageBox& m_box;
    CModalityChoice m_lists;
    std::string m_name;
    std::vector<int> m_chosen{0};
    bool m_showing = false;  // the lists are being shown: their choices are no picks
};
