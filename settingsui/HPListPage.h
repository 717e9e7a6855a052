#pragma once
// The layout list of the settings window's page "Hanging Protocol/Layouts"
// (the definition's "HPList" item): every layout of the application's layout
// list, one line each (name, modalities or "All Modality", and its kind),
// sorted by name, and four buttons below. The user's own layouts are deleted
// ("Delete", no question asked) or renamed and given other modalities in the
// name editor ("Edit"); the delivered ones are hidden ("Hide default") or
// shown again ("Show default"). A button that cannot act on the chosen line
// is grey, and all four are grey while no line is chosen. The item changes
// the layout list itself (the toolbar's drop list follows at once); the
// changed hook stores it. It writes nothing to the settings tree.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "settings/InputData.h"
#include "settings/ListDataContainer.h"
#include "settingsui/FontSelectors.h"
#include "settingsui/SettingsItems.h"

class CHPManager;
class IMessageBox;
struct SLayoutEntry;

class CHPManagerSettingsPage final : public ISettingsItem, public IInputDataCallback {
public:
    // String ids of the title and the buttons, in the buttons' order.
    static constexpr int kTitle = 1550, kDelete = 1551, kEdit = 1578, kHide = 1553, kShow = 1552;
    enum EButton : int { kDeleteButton = 0, kEditButton = 1, kHideButton = 2, kShowButton = 3 };
    static constexpr std::array<int, 4> kButtonTexts{kDelete, kEdit, kHide, kShow};
    // The list's columns end at these units from its left edge.
    static constexpr float kNameColumn = 10.0f, kModalityColumn = 15.0f;

    struct SServices : SEditorDialogServices {
        IMessageBox* box = nullptr;
        // The list changed (stored by the program).
        std::function<void()> changed;
        // A layout was renamed (the program follows the name it applied).
        std::function<void(const std::string& from, const std::string& to)> renamed;
        // The window the name editor stands over (the settings window).
        std::function<HWND()> window;
    };

    CHPManagerSettingsPage(CHPManager& manager, SServices services);
    // The manager shows its list again (the toolbar's drop list).
    ~CHPManagerSettingsPage() override;
    ESettingKind Kind() const override { return ESettingKind::kHPList; }

    // name TAB modalities (", ") or "All Modality" TAB "User defined",
    // "Hidden Default" or "Default".
    static std::string FormatLayoutLine(const SLayoutEntry& entry);

    // The lines' model the page's list shows (selection: the chosen line).
    CTQListDataContainer& Rows() { return m_rows; }
    std::vector<std::string> Lines();
    // The chosen line (-1 none).
    int ChosenLine() const;
    void ChooseLine(int line);
    // Whether each button works now, in EButton order.
    bool ButtonEnabled(EButton button) const { return m_enabled[button]; }
    // Told whenever a button's state changes (the page's controls follow).
    std::function<void()> buttonsChanged;

    // The buttons' work (what the clicks run).
    void DeleteLayout();
    void EditLayout();
    void SetHidden(bool hidden);
    void Press(EButton button);

    void OnInputDataChanged(uint32_t id) override;

private:
    // The entry of the chosen line, found again by name (null when it is
    // no longer in the list).
    const SLayoutEntry* Chosen(size_t* position = nullptr) const;
    void UpdateButtons();
    void SetButtons(bool deleteOn, bool editOn, bool hideOn, bool showOn);
    void ShowRows(int chosen);
    void Changed() {
        if (m_services.changed) m_services.changed();
    }

    CHPManager& m_manager;
    SServices m_services;
    CTQListDataContainer m_rows{0, 1};
    SDataInputHolder<STQListItemPtr> m_selectionWatch{this};
    std::vector<std::string> m_names;  // the layout of each line, in line order
    std::array<bool, 4> m_enabled{false, false, false, false};
    bool m_showing = false;
};
