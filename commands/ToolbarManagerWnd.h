#pragma once
// The "Toolbar Manager": the modal window in which the reader decides what
// the toolbars and menus contain. Three lists side by side: the toolbar
// places (toolbar rows of a frame side, context and pop-up menus) with the
// groups they show, the item groups with their commands, and every command
// (filtered by a typed text). The window edits copies; "Ok" hands them to
// the command manager, rebuilds every frame's toolbars and stores the layout
// under "Frame/Toolbars"; "Reset" brings back the default layout at once;
// "Cancel" leaves the manager as it was.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/CommandManager.h"
#include "commands/CustomizeHost.h"
#include "commands/ManagerWindow.h"
#include "settings/InputData.h"
#include "settings/ListDataContainer.h"

class CToolbarManagerWnd final : public CManagerWindow<CToolbarManagerWnd>, public IInputDataCallback {
public:
    // Texts and pictures of the window.
    static constexpr int kCaptionText = 1451;
    static constexpr int32_t kGroupIcon = 998;
    static constexpr int kSeparatorText = 1239, kNewLineText = 1240, kNoPopupText = 1541;
    static constexpr float kWidth = 31.0f, kHeight = 21.4375f;
    // Place kinds: rows of groups broken by "New line"; a pop-up showing one group.
    static constexpr int32_t kRowsPlace = 0, kPopupPlace = 2;
    // Group kinds.
    static constexpr int32_t kBuiltIn = 0, kBuiltInChanged = 1, kDeletedBuiltIn = 2, kUserGroup = 3;

    CToolbarManagerWnd(IToolbarMetrics* metrics, CCommandManager& manager, ITQCom& registry, ICustomizeHost& host);
    ~CToolbarManagerWnd() override;

    // Fills the lists from the command manager's items, groups and places.
    void Fill();
    // Sizes the window to the monitor's work area at `centre` and creates it
    // over the owner.
    bool Create(HWND owner, POINT centre) { return CreateOnWorkArea(owner, centre, LoadLabelText(kCaptionText)); }

    void OnInputDataChanged(uint32_t id) override;

    CTQListDataContainer& AllCommands() { return m_allCommands; }
    CTQListDataContainer& Commands() { return m_commands; }
    CTQListDataContainer& Groups() { return m_groups; }
    CTQListDataContainer& Places() { return m_places; }
    SInputData<std::string>& GroupName() { return m_groupName; }
    SInputData<std::string>& GroupDescription() { return m_groupDescription; }
    SInputData<std::string>& ShortcutText() { return m_shortcutText; }
    SInputData<std::string>& CommandDescription() { return m_commandDescription; }
    SInputData<std::string>& Filter() { return m_filter; }
    const std::vector<int32_t>& DeletedDefaults() const { return m_deletedDefaults; }

    // The layout as "Ok" would hand it over.
    std::vector<std::unique_ptr<SToolbarItemContainer>> BuildGroupRecords() const;
    std::vector<std::unique_ptr<SToolbarContainer>> BuildPlaceRecords() const;

    // The commands.
    void AddNewLine();
    void RemoveGroup();
    void MoveUpGroup() { MovePlaceRow(-1); }
    void MoveDownGroup() { MovePlaceRow(+1); }
    void AddToContainer();
    void AddSeparator();
    void RemoveCommand();
    void DeleteGroup();
    void NewGroup();
    void SetNameDescGroup();
    void MoveUpItem() { MoveGroupRow(-1); }
    void MoveDownItem() { MoveGroupRow(+1); }
    void AddToGroup();
    void OnCancel();
    void OnReset();
    void OnOk();

private:
    void Declare();
    void UpdateGroupButtons();
    void UpdatePlaceButtons();
    void UpdateCrossButtons();
    void UpdateCommandInfo();
    void RunFilter();
    void Empty();
    // The rows a command item gives in the command and group lists.
    IListData* NewItemRow(ICommandItem* item) const;
    // The group of a group row, the place of a place row.
    static SToolbarItemContainer* GroupOf(const IListData* row);
    static SToolbarContainer* PlaceOf(const IListData* row);
    static int32_t PlaceKind(const IListData* row);
    // The top-level row of a selection (null: none) and whether a child is selected.
    static IListData* TopRow(const STQListItemPtr& selection);
    static bool ChildSelected(const STQListItemPtr& selection) { return selection.IsValid() && selection.Depth() > 1; }
    // Puts a row after the selected child, or last into the selected parent,
    // and selects the row after the selection.
    void InsertByRule(CTQListDataContainer& model, IListData* row);
    void MovePlaceRow(int direction);
    void MoveGroupRow(int direction);
    static void MarkChanged(SToolbarItemContainer* group);
    void RefreshAllToolbars(bool unloadFirst);

    CCommandManager& m_manager;
    ITQCom& m_registry;
    ICustomizeHost& m_host;
    CTQListDataContainer m_allCommands{0, 2};
    CTQListDataContainer m_commands{0, 2};
    CTQListDataContainer m_groups{3, 5};
    CTQListDataContainer m_places{6, 8};
    SDataInputHolder<STQListItemPtr> m_commandsWatch{this};
    SDataInputHolder<STQListItemPtr> m_groupsWatch{this};
    SDataInputHolder<STQListItemPtr> m_placesWatch{this};
    std::vector<int32_t> m_deletedDefaults;
    SInputData<std::string> m_groupName{1001};
    SInputData<std::string> m_groupDescription{1003};
    SInputData<std::string> m_shortcutText{1005};
    SInputData<std::string> m_commandDescription{1006};
    SInputData<std::string> m_filter{1007};
    SDataInputHolder<std::string> m_filterWatch{this};
};

// Opens the window over the frame, runs it modally and ends it.
int ShowToolbarManager(CCommandManager& manager, ITQCom& registry, ICustomizeHost& host,
                       IToolbarMetrics* metrics, HWND frame);
