#pragma once
// The "Shortcut Manager" (Tools -> Macro -> "Shortcuts ..."): the modal
// window in which the reader binds keys to commands. On the left the key
// tables as a tree (one group per table, one line per binding: command and
// key); on the right the commands that take no arguments, with a filter and
// the choice "All commands" / "Macros". The tree is a working copy: "Ok"
// moves its keys into the tables, rebuilds the toolbars (menus show the
// keys) and stores "Input/Shortcuts"; "Cancel" leaves the tables as they
// were. Editing and deleting a macro act on the registry at once.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "commands/CommandManager.h"
#include "commands/CustomizeHost.h"
#include "commands/ManagerWindow.h"
#include "commands/Shortcut.h"
#include "settings/InputData.h"
#include "settings/ListDataContainer.h"

class CommandsContainer;
class ICustomizeWindows;

// One line of the tree: the command's item and the key the line owns until
// "Ok" hands it to the table.
class SShortcutInfo final : public IDescriptionInfo {
public:
    SShortcutInfo(std::unique_ptr<Corvane::SCommandShortcutKey> key, IDescriptionInfo* item);
    // "name\tkey".
    std::string GetName() const override { return m_text; }
    std::string GetDescription() const override { return m_text; }
    int32_t GetId() const override { return m_key ? m_key->GetKeyValue() : 0; }
    int32_t GetIconId() const override { return m_item ? m_item->GetIconId() : 0; }
    float GetWidth() const override { return m_item ? m_item->GetWidth() : -1.0f; }
    float GetHeight() const override { return m_item ? m_item->GetHeight() : 1.0f; }

    Corvane::SCommandShortcutKey* Key() const { return m_key.get(); }
    std::unique_ptr<Corvane::SCommandShortcutKey> TakeKey() { return std::move(m_key); }
    void SetKey(std::unique_ptr<Corvane::SCommandShortcutKey> key);
    IDescriptionInfo* Item() const { return m_item; }
    void SetItem(IDescriptionInfo* item);
    // The command's name as the line shows it.
    std::string CommandName() const { return m_item ? m_item->GetName() : std::string(); }

private:
    void Rebuild();
    std::unique_ptr<Corvane::SCommandShortcutKey> m_key;
    IDescriptionInfo* m_item;
    std::string m_text;
};

class CShortcutManagerWnd final : public CManagerWindow<CShortcutManagerWnd>, public IInputDataCallback {
public:
    static constexpr int kCaptionText = 1440;
    static constexpr int kEmptyText = 42598;
    static constexpr int kInUseText = 42535;
    static constexpr int kAllCommandsText = 42651, kMacrosText = 42652;
    static constexpr int kDeleteMacroText = 42653, kDeleteMacroCaption = 42654;
    static constexpr int kResetText = 42721, kResetCaption = 42722;
    static constexpr int32_t kGroupIcon = 998;
    static constexpr int32_t kFirstMacroId = 1000000, kLastMacroId = 1999999;
    static constexpr float kWidth = 26.3f, kHeight = 18.5625f;

    CShortcutManagerWnd(IToolbarMetrics* metrics, CommandsContainer& registry, CCommandManager& manager,
                        ICustomizeHost& host);
    ~CShortcutManagerWnd() override;

    // Fills the lists from the command items and the registry's key tables.
    void Fill();
    // Sizes the window to the work area at `centre` and creates it over the owner.
    bool Create(HWND owner, POINT centre) { return CreateOnWorkArea(owner, centre, LoadLabelText(kCaptionText)); }

    void OnInputDataChanged(uint32_t id) override;
    // The window manager's close box ends the run as a close.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    CTQListDataContainer& AllCommands() { return m_allCommands; }
    CTQListDataContainer& Commands() { return m_commands; }
    CTQListDataContainer& Tree() { return m_tree; }
    CTQListDataContainer& Scope() { return m_scope; }
    SInputData<std::string>& Filter() { return m_filter; }
    SInputData<std::string>& Description() { return m_description; }

    // The commands of the buttons.
    void AddCommand();
    void RemoveLine();
    void ChangeKey();
    void EditMacro();
    void DeleteMacro();
    void OnCancel();
    void OnReset();
    void OnOk();

    // The line a row of the tree stands for (null: a group or "Empty").
    static SShortcutInfo* LineOf(const IListData* row);
    // The table a group row of the tree stands for.
    SShortcutTable* TableOf(const IListData* group) const;

private:
    void Declare();
    void UpdateLineButtons();
    void UpdateMacroButtons();
    void FilterCommands();
    void Empty();
    // Asks for the key of the selected line; false when it got none.
    bool CaptureKey();
    // Takes the selected line out of the tree ("Empty" in a group left empty).
    void RemoveSelectedLine();
    // The selected macro command (of the visible commands), else null.
    CCM_Macro* SelectedMacro() const;
    static bool IsMacroId(int32_t id) { return id >= kFirstMacroId && id <= kLastMacroId; }
    void SaveShortcuts();

    CommandsContainer& m_registry;
    CCommandManager& m_manager;
    ICustomizeHost& m_host;
    CTQListDataContainer m_allCommands{0, 1};
    CTQListDataContainer m_commands{0, 1};
    CTQListDataContainer m_tree{2, 3};
    CTQListDataContainer m_scope{4, 5};
    SDataInputHolder<STQListItemPtr> m_commandsWatch{this};
    SDataInputHolder<STQListItemPtr> m_treeWatch{this};
    SDataInputHolder<STQListItemPtr> m_scopeWatch{this};
    SInputData<std::string> m_filter{1007};
    SDataInputHolder<std::string> m_filterWatch{this};
    SInputData<std::string> m_description{1008};
    // Bindings the tree cannot show (their command has no item), per table
    // id: kept as they are when "Ok" refills the table.
    std::map<int32_t, std::vector<std::unique_ptr<Corvane::ICommandShortcut>>> m_unshown;
    bool m_macrosOnly = false;
};

// Opens the window over the frame, runs it modally and ends it.
int ShowShortcutManager(CommandsContainer& registry, CCommandManager& manager, ICustomizeHost& host,
                        IToolbarMetrics* metrics, HWND frame);

// Gives "ShowShortcutManager" its body (null windows take it away again).
void InstallShortcutManagerCommand(CommandsContainer& registry, CCommandManager* manager,
                                   ICustomizeWindows* windows);
