#pragma once
// The settings window's page "Layouts" ("Hanging protocol list"): every
// layout of the application's layout list, one line each (name, modalities
// or "All Modality", and its kind), sorted by name. The user's own layouts
// are deleted ("Delete", no question asked) or renamed and given other
// modalities in the name editor ("Edit"); the delivered ones are hidden
// ("Hide default") or shown again ("Show default"). A button that cannot
// act on the chosen line is grey, and all four are grey while no line is
// chosen. The page changes the layout list itself (the toolbar's drop list
// follows at once); the changed hook stores it.
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/QVDialog.h"
#include "settingsui/FontSelectors.h"

class CHPManager;
class IMessageBox;
struct SLayoutEntry;

class CHPManagerSettingsPage final : public CQVDialog {
public:
    static constexpr int kTemplateId = 1550, kList = 1554, kDelete = 1551, kEdit = 1578, kHide = 1553, kShow = 1552;
    // The list's columns end at these units from its left edge.
    static constexpr float kNameColumn = 10.0f, kModalityColumn = 15.0f;

    struct SServices : SEditorDialogServices {
        IMessageBox* box = nullptr;
        // The list changed (stored by the program).
        std::function<void()> changed;
        // A layout was renamed (the program follows the name it applied).
        std::function<void(const std::string& from, const std::string& to)> renamed;
    };

    CHPManagerSettingsPage(CHPManager& manager, SServices services, IToolbarMetrics* metrics, HWND parent);

    // name TAB modalities (", ") or "All Modality" TAB "User defined",
    // "Hidden Default" or "Default".
    static std::string FormatLayoutLine(const SLayoutEntry& entry);

    // The buttons' work (what the clicks run).
    void DeleteLayout();
    void EditLayout();
    void SetHidden(bool hidden);

protected:
    void OnInitDialog() override;
    void OnCommand(int id) override;
    void OnListChoice(int id) override;

private:
    // The entry of the chosen line, found again by name (null when it is
    // no longer in the list).
    const SLayoutEntry* Chosen(size_t* position = nullptr) const;
    void UpdateButtons();
    void ShowRows(int chosen);
    void Changed() {
        if (m_services.changed) m_services.changed();
    }

    CHPManager& m_manager;
    SServices m_services;
    std::vector<std::string> m_names;  // the layout of each line, in line order
    bool m_showing = false;
};
