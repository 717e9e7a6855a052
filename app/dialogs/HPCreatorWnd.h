#pragma once
// The name of a hanging-protocol layout and the modalities it is meant for
// ("Edit Layout"): the name typed, the chosen modalities ("All Modality"
// alone when none), modalities added from the drop list "Add:" and taken
// back with "Remove" or "Remove all". The name input does not take
// "#~<>*", tab or ";"; OK with an empty name (or one holding them, pasted)
// shows "Invalid Name." and keeps the window open. The dialog edits a name
// and a list only: the caller puts them into the layout list.
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "settings/ModalityChoice.h"

class IMessageBox;

class CHPCreatorWnd final : public CQVDialog {
public:
    static constexpr int kTemplate = 1584, kName = 1591, kChosen = 1586, kAdd = 1587, kRemove = 1588,
                         kRemoveAll = 1593;

    CHPCreatorWnd(IMessageBox& box, IToolbarMetrics* metrics, HWND parent);

    // Before the run: the name and the modality ids (0 or none: all).
    void Preset(const std::string& name, const std::vector<int>& modalities);
    // After OK: the name and the chosen ids in row order ([0]: all).
    const std::string& ChosenName() const { return m_name; }
    std::vector<int> ChosenModalities() const { return m_lists.ChosenIds(); }
    // The chosen modalities as codes; empty for all.
    std::vector<std::string> ChosenModalityCodes() const;

    // While it runs (the buttons' and the drop list's work, and the tests').
    void AddModality(int id);
    void RemoveSelectedModality();
    void RemoveAllModalities();
    std::vector<int> AddableModalities() const;
    std::vector<int> ShownModalities() const { return m_lists.ChosenIds(); }

protected:
    void OnInitDialog() override;
    bool OnOK() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;

private:
    void ShowLists(int chosenRow);

    IMessageBox& m_box;
    std::string m_name;
    CModalityChoice m_lists;  // the chosen rows ("All Modality" alone: all) and the Add list
    bool m_started = false;   // Preset ran
    bool m_showing = false;   // the lists are being refilled
};
