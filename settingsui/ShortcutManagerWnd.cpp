/*
 * Lets the reader edit a copy of the shortcut tables and writes it back on "Ok". Fill copies each
 * table that is not fixed into m_tree as a group of SShortcutInfo lines, puts the bindings it
 * cannot show into m_unshown, and gathers the commands in m_allCommands, from which FilterCommands
 * derives the visible m_commands. Selection, scope and filter changes come back through
 * OnInputDataChanged, which refreshes buttons and lists. AddCommand, ChangeKey and RemoveLine
 * touch the tree alone, while a macro edit or deletion must also repair the rows that refer to the
 * macro. Fill runs before the window is created, and OnOk must refill the tables before
 * SaveShortcuts, which writes the tables and not the tree.
 */
#include "settingsui/ShortcutManagerWnd.h"
#include "settingsui/SettingValues.h"

#include <algorithm>

#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "commands/CustomizeCommands.h"
#include "commands/MacroCreatorWnd.h"
#include "resources/StringTable.h"
#include "settings/PropertyManager.h"
#include "settings/TextCase.h"
#include "widgets/ToolbarMetrics.h"

using Corvane::ICommand;
using Corvane::ICommandShortcut;
using Corvane::SCommandShortcutKey;

namespace {

// Callers pass 0 for headings and for the description text, 2 for the labels in the cell before a
// value.
SLabelStyle ShortcutLabelStyle(int align) {
    SLabelStyle s;
    s.horizontalAlign = align;
    return s;
}

// The placeholder is known by its type and not by its text, so the wording of the string does not
// matter.
bool IsPlaceholder(const IListData* row) { return dynamic_cast<const SConstListData*>(row) != nullptr; }

// A group without lines holds one of these, so that AddCommand can enter the group and finds a row
// to replace.
IListData* NewPlaceholder() { return NewConstListRow(CShortcutManagerWnd::kEmptyText); }

// The row gets a fresh SShortcutInfo together with the flag true; rows that merely refer to an
// item of m_manager pass false, because those items stay with the manager.
IListData* NewLineRow(std::unique_ptr<SCommandShortcutKey> key, IDescriptionInfo* item) {
    return new SCommandListData(new SShortcutInfo(std::move(key), item), true);
}

// The tree works on clones, so closing the window without "Ok" can drop them while the tables keep
// their own keys. The cast relies on Clone giving back the same type it was called on.
std::unique_ptr<SCommandShortcutKey> CopyKey(const SCommandShortcutKey& key) {
    return std::unique_ptr<SCommandShortcutKey>(static_cast<SCommandShortcutKey*>(key.Clone()));
}

}  // namespace

// --- one line ------------------------------------------------------------------

SShortcutInfo::SShortcutInfo(std::unique_ptr<SCommandShortcutKey> key, IDescriptionInfo* item)
    : m_key(std::move(key)), m_item(item) {
    Rebuild();
}

// The former key is destroyed here, so a caller that still needs its command reads it first. The
// line's id changes too, since GetId is the key value.
void SShortcutInfo::SetKey(std::unique_ptr<SCommandShortcutKey> key) {
    m_key = std::move(key);
    Rebuild();
}

// The item is only referred to, never deleted here; it has to stay alive as long as the line shows
// it.
void SShortcutInfo::SetItem(IDescriptionInfo* item) {
    m_item = item;
    Rebuild();
}

// The text is cached, so each change of key or item has to end here. An item named "Copy" with a
// key whose text is "Ctrl+C" gives "Copy", a tab and "Ctrl+C"; without a key the text ends at the
// tab. TakeKey does not come through here, so a line keeps its last text after giving up its key.
void SShortcutInfo::Rebuild() { m_text = CommandName() + "\t" + (m_key ? m_key->GetText() : std::string()); }

// --- the window ------------------------------------------------------------------

CShortcutManagerWnd::CShortcutManagerWnd(IToolbarMetrics* metrics, CommandsContainer& registry,
                                         CCommandManager& manager, ICustomizeHost& host)
    : CManagerWindow(metrics, kWidth, kHeight, &registry), m_registry(registry), m_manager(manager), m_host(host) {
    SetWindowId(kCaptionText);
    // The numbers 0 and 1 are what OnInputDataChanged reads back: 1 limits the list to macros.
    m_scope.AddItem(new SConstListDataWData(LoadLabelText(kAllCommandsText), 0));
    m_scope.AddItem(new SConstListDataWData(LoadLabelText(kMacrosText), 1));
    m_scope.SelectFirst();
    Declare();
    // The watches get their sources last, when the scope already has its first row selected and
    // the controls are declared.
    m_commandsWatch.SetSource(&m_commands.Selection());
    m_treeWatch.SetSource(&m_tree.Selection());
    m_scopeWatch.SetSource(&m_scope.Selection());
    m_filterWatch.SetSource(&m_filter);
}

CShortcutManagerWnd::~CShortcutManagerWnd() {
    // The watches are cut off first, so that clearing the lists below cannot call back into a
    // window that is being taken apart. The window goes before the rows, because its list controls
    // display these containers.
    m_commandsWatch.SetSource(nullptr);
    m_treeWatch.SetSource(nullptr);
    m_scopeWatch.SetSource(nullptr);
    m_filterWatch.SetSource(nullptr);
    DestroyWindow();
    Empty();
    m_scope.RemoveAll(false);
    ClearButtons();
}

void CShortcutManagerWnd::Empty() {
    m_commands.RemoveAll(true);
    m_allCommands.RemoveAll(true);
    m_tree.RemoveAll(true);
    m_unshown.clear();
}

// Builds the layout from nested grids. Only the controls are declared here; the rows come from
// Fill.
void CShortcutManagerWnd::Declare() {
    SUILayoutGrid& root = Grid();
    // The three column sizes, 15.3 + 2 + 9, add up to kWidth, 26.3: tree, "add" button, command
    // list.
    root.AddColumn(15.3f, 1, 15.3f);
    root.AddColumn(2, 0, 0);
    root.AddColumn(9, 1, 9);
    root.AddRow(1, 0, 0);
    // The lists give way when the window is lowered to fit: the buttons stay.
    root.AddRow(16.0625f, 1, 8);
    root.AddRow(2.5f, 0, 0);

    AddStaticLabel(1474, ShortcutLabelStyle(0), root.GetCellPath(0, 0));
    AddList(&m_tree, -1, 3, root.GetCellPath(0, 1));
    // Cell coordinates are column first: (2, 1) below is the third column of the second row,
    // beyond the narrow gap column.
    SUILayoutGrid* lines = root.GetSubGrid(0, 2);
    lines->AddRow(0.25f, 0, 0), lines->AddRow(1, 0, 0);
    lines->AddColumn(1, 1, 0), lines->AddColumn(0.03125f, 0, 0), lines->AddColumn(1, 1, 0);
    // The name given here is the one SetButtonEnabled looks for, so it must match the strings in
    // Declare, UpdateLineButtons and UpdateMacroButtons.
    AddButton("ShortcutManagerRemove", &CShortcutManagerWnd::RemoveLine, 1444, -1, lines->GetCellPath(0, 1));
    AddButton("ShortcutManagerChangeKeyboard", &CShortcutManagerWnd::ChangeKey, 1445, -1, lines->GetCellPath(2, 1));

    SUILayoutGrid* middle = root.GetSubGrid(1, 1);
    middle->AddColumn(0.5f, 0, 0), middle->AddColumn(1, 0, 0), middle->AddColumn(0.5f, 0, 0);
    middle->AddRow(1, 1, 0), middle->AddRow(2, 0, 0), middle->AddRow(1, 1, 0);
    AddButton("ShortcutManagerAddCommand", &CShortcutManagerWnd::AddCommand, 0, 1417, middle->GetCellPath(1, 1));

    AddStaticLabel(1475, ShortcutLabelStyle(0), root.GetCellPath(2, 0));
    SUILayoutGrid* right = root.GetSubGrid(2, 1);
    right->AddColumn(1, 1, 0);
    // Rows 0, 2, 4 and 6 take the filter, the scope, the list and the macro buttons; 1, 3 and 5
    // are gaps. Row 4 alone has a weight, so the list takes up the spare height.
    right->AddRow(1, 0, 0), right->AddRow(0.03125f, 0, 0), right->AddRow(1, 0, 0), right->AddRow(0.03125f, 0, 0);
    right->AddRow(1, 1, 0), right->AddRow(0.25f, 0, 0), right->AddRow(1, 0, 0);
    AddTextInput(&m_filter, LoadLabelText(1575), LoadLabelText(1565), right->GetCellPath(0, 0));
    m_filter.SetEnabled(true);
    SUILayoutGrid* scope = right->GetSubGrid(0, 2);
    scope->AddRow(1, 0, 0);
    scope->AddColumn(3, 0, 0), scope->AddColumn(0.25f, 0, 0), scope->AddColumn(1, 1, 0);
    AddStaticLabel(42648, ShortcutLabelStyle(2), scope->GetCellPath(0, 0));
    AddValueDropList(&m_scope, 2, -1, 6, scope->GetCellPath(2, 0));
    AddList(&m_commands, -1, 3, right->GetCellPath(0, 4));
    SUILayoutGrid* macros = right->GetSubGrid(0, 6);
    macros->AddRow(1, 0, 0);
    macros->AddColumn(1, 1, 0), macros->AddColumn(0.03125f, 0, 0), macros->AddColumn(1, 1, 0);
    AddButton("ShortcutManagerEdit", &CShortcutManagerWnd::EditMacro, 42649, -1, macros->GetCellPath(0, 0));
    AddButton("ShortcutManagerDelete", &CShortcutManagerWnd::DeleteMacro, 42650, -1, macros->GetCellPath(2, 0));

    SUILayoutGrid* bottom = root.GetSubGrid(2, 2);
    bottom->AddColumn(1, 1, 0);
    bottom->AddRow(0.25f, 0, 0), bottom->AddRow(1, 0, 0), bottom->AddRow(0.25f, 0, 0), bottom->AddRow(1, 0, 0);
    SUILayoutGrid* described = bottom->GetSubGrid(0, 1);
    described->AddRow(1, 0, 0);
    described->AddColumn(3, 0, 0), described->AddColumn(0.25f, 0, 0), described->AddColumn(1, 1, 0);
    AddStaticLabel(1446, ShortcutLabelStyle(2), described->GetCellPath(0, 0));
    AddDynamicText(&m_description, ShortcutLabelStyle(0), described->GetCellPath(2, 0));
    SUILayoutGrid* end = bottom->GetSubGrid(0, 3);
    end->AddRow(1, 0, 0);
    // Even columns (0, 2, 4) are buttons sharing the width equally, odd ones (1, 3) are fixed gaps
    // of 0.03125.
    for (int i = 0; i < 5; ++i) end->AddColumn(i % 2 ? 0.03125f : 1.0f, i % 2 ? 0.0f : 1.0f, 0);
    AddButton("OnCancel", &CShortcutManagerWnd::OnCancel, 1441, -1, end->GetCellPath(0, 0));
    AddButton("OnReset", &CShortcutManagerWnd::OnReset, 1442, -1, end->GetCellPath(2, 0));
    AddButton("OnOk", &CShortcutManagerWnd::OnOk, 1443, -1, end->GetCellPath(4, 0));

    // These four act on a selected line or macro, and nothing is selected yet. The "add" button
    // stays enabled: AddCommand checks both selections itself.
    for (const char* name : {"ShortcutManagerRemove", "ShortcutManagerChangeKeyboard", "ShortcutManagerEdit",
                             "ShortcutManagerDelete"})
        SetButtonEnabled(name, false);
}

SShortcutInfo* CShortcutManagerWnd::LineOf(const IListData* row) {
    const auto* line = dynamic_cast<const SCommandListData*>(row);
    // Groups are turned away before m_item is looked at. A row of the command list also gives
    // null, at the last cast, because its item is no SShortcutInfo.
    if (!line || dynamic_cast<const SCommandGroupListData*>(row)) return nullptr;
    return dynamic_cast<SShortcutInfo*>(line->m_item);
}

SShortcutTable* CShortcutManagerWnd::TableOf(const IListData* group) const {
    if (!dynamic_cast<const SCommandGroupListData*>(group)) return nullptr;
    // The group's id is the table id Fill gave it. The table is looked up each time and may be
    // null, which callers have to check.
    return m_registry.GetShortcuts().FindTable(group->GetId());
}

void CShortcutManagerWnd::Fill() {
    // Changes are held back while rows come and go; NotifyValueHolders below tells the holders
    // once, when both containers are complete.
    for (CTQListDataContainer* model : {&m_allCommands, &m_tree}) {
        model->ChangeCounter().SetHold(true);
        model->Selection().SetHold(true);
    }
    m_commands.RemoveAll(false);
    m_allCommands.RemoveAll(false);
    m_tree.RemoveAll(false);
    m_unshown.clear();

    // Commands that take arguments cannot run from a key: they are left out,
    // and so are the window's own buttons (their one argument is the state).
    for (const auto& item : m_manager.Items()) {
        ICommand* command = m_registry.FindById(item->GetId());
        // An item without a name gives the reader nothing to choose by.
        if (!command || !command->GetLabels().empty() || item->GetName().empty()) continue;
        m_allCommands.AddItem(new SCommandListData(item.get(), false));
    }
    m_allCommands.Sort(false);

    for (SShortcutTable* table : m_registry.GetShortcuts().Tables()) {
        // A fixed table gets no group, and as OnOk walks the groups only, its bindings are left
        // untouched.
        if (table->m_fixed) continue;
        auto* group = new SCommandGroupListDataWImg(
            new CDescriptionInfo(table->m_id, table->m_name, table->m_description, 1.0f, 1.0f, kGroupIcon), true);
        group->m_iconId = kGroupIcon;
        for (ICommandShortcut* binding : table->Bindings()) {
            ICommand* command = binding->GetCommand();
            IDescriptionInfo* item = command ? m_manager.FindItem(command->GetId()) : nullptr;
            auto* key = dynamic_cast<SCommandShortcutKey*>(binding);
            // A line needs both a manager item to show and a key of the editable type. A binding
            // without a command, with an unlisted command or of another type goes to m_unshown.
            // Either way a copy is made, since OnOk empties the table before refilling it.
            if (item && key) {
                group->AddChild(std::unique_ptr<IListData>(NewLineRow(CopyKey(*key), item)));
            } else {
                // Not shown, but the table keeps it at "Ok".
                m_unshown[table->m_id].emplace_back(binding->Clone());
            }
        }
        if (group->m_children.empty()) group->AddChild(std::unique_ptr<IListData>(NewPlaceholder()));
        group->SortChildren();
        m_tree.AddItem(group);
    }
    m_tree.Sort(false);
    for (CTQListDataContainer* model : {&m_allCommands, &m_tree}) model->NotifyValueHolders(true);
    // Runs after the sort: m_commands is filled in the order of m_allCommands and never sorted
    // itself.
    FilterCommands();
    // The first row is a group, at depth 1, so the "remove" and "change key" buttons stay off
    // until a line is chosen.
    m_tree.SelectFirst();
    UpdateLineButtons();
}

// Rebuilds the visible list from m_allCommands. Both sides are case-folded and the filter may
// match anywhere in the name or the description, so "sav" finds "Save as"; an empty filter lets
// every row pass the text test.
void CShortcutManagerWnd::FilterCommands() {
    m_commands.ChangeCounter().SetHold(true);
    m_commands.Selection().SetHold(true);
    m_commands.RemoveAll(false);
    const std::u16string filter = FoldCase(m_filter.GetValue());
    for (IListData* row : m_allCommands.Items()) {
        // Macros are told by id, both ends included: 1000000 and 1999999 are macros, 2000000 is
        // not.
        if (m_macrosOnly && !IsMacroId(row->GetId())) continue;
        const bool passes = filter.empty() || FoldCase(row->GetName()).find(filter) != std::u16string::npos ||
                            FoldCase(row->GetDescription()).find(filter) != std::u16string::npos;
        if (!passes) continue;
        // The visible row is new but shares the item. The cast holds because Fill and EditMacro
        // put nothing but SCommandListData rows into m_allCommands.
        m_commands.AddItem(new SCommandListData(static_cast<SCommandListData*>(row)->m_item, false));
    }
    m_commands.NotifyValueHolders(true);
    m_commands.NotifyChanged();
    // The rows were replaced, so whether a macro is selected has to be worked out anew.
    UpdateMacroButtons();
}

// Called by the watches; the id alone tells which source changed.
void CShortcutManagerWnd::OnInputDataChanged(uint32_t id) {
    if (id == m_tree.Selection().GetId()) {
        UpdateLineButtons();
    } else if (id == m_commands.Selection().GetId()) {
        UpdateMacroButtons();
        const STQListItemPtr& at = m_commands.SelectionRef();
        // Without a selected command the former description stays on view.
        if (at.IsValid()) m_description.Set(at.Item()->GetDescription());
    } else if (id == m_filter.GetId()) {
        FilterCommands();
    } else if (id == m_scope.Selection().GetId()) {
        const STQListItemPtr& at = m_scope.SelectionRef();
        const auto* row = at.IsValid() ? dynamic_cast<const SConstListDataWData*>(at.Item()) : nullptr;
        // No selected scope row counts as "All commands".
        m_macrosOnly = row && row->m_data == 1;
        FilterCommands();
    }
}

// Depth 1 is a group, deeper rows are lines or the placeholder. A line whose key is marked
// uneditable switches both buttons off, and RemoveLine and ChangeKey test the same again.
void CShortcutManagerWnd::UpdateLineButtons() {
    const STQListItemPtr& at = m_tree.SelectionRef();
    const SShortcutInfo* line = at.IsValid() && at.Depth() > 1 ? LineOf(at.Item()) : nullptr;
    const bool editable = line && line->Key() && !line->Key()->m_uneditable;
    SetButtonEnabled("ShortcutManagerRemove", editable);
    SetButtonEnabled("ShortcutManagerChangeKeyboard", editable);
}

// Goes from the visible row's id to the registry, so the answer is the live command; a command
// that is no macro fails the cast and gives null. The const_cast is there because SelectionRef is
// not const.
CCM_Macro* CShortcutManagerWnd::SelectedMacro() const {
    const STQListItemPtr& at = const_cast<CTQListDataContainer&>(m_commands).SelectionRef();
    if (!at.IsValid()) return nullptr;
    return dynamic_cast<CCM_Macro*>(m_registry.FindById(at.Item()->GetId()));
}

void CShortcutManagerWnd::UpdateMacroButtons() {
    const CCM_Macro* macro = SelectedMacro();
    // Only the reader's own macros can be edited or deleted: one that came with the defaults, or
    // whose id lies outside the macro range, leaves both buttons off.
    const bool own = macro && !macro->m_fromDefaults && IsMacroId(macro->GetId());
    SetButtonEnabled("ShortcutManagerEdit", own);
    SetButtonEnabled("ShortcutManagerDelete", own);
}

// Adds a line without a key, selects it, and lets CaptureKey fill in the selected line. The line
// is taken out again if no key comes of it.
void CShortcutManagerWnd::AddCommand() {
    const STQListItemPtr& commandAt = m_commands.SelectionRef();
    // A copy, unlike commandAt: the tree's own selection is changed further down.
    STQListItemPtr treeAt = m_tree.SelectionRef();
    if (!commandAt.IsValid() || !treeAt.IsValid()) return;
    const auto* commandRow = dynamic_cast<const SCommandListData*>(commandAt.Item());
    if (!commandRow) return;
    ICommand* command = m_registry.FindById(commandRow->GetId());
    if (!command) return;
    // Key 0 stands for "none yet". The object is needed all the same, because CaptureKey takes the
    // command from it.
    auto key = std::make_unique<SCommandShortcutKey>(command, 0, false, false, false, false);
    IListData* row = NewLineRow(std::move(key), commandRow->m_item);

    STQListItemPtr at(treeAt);
    if (at.Depth() == 1) {
        // On a group: the line becomes its first row.
        if (!at.EnterGroup()) {
            // The row is not in the tree yet, so it has to be freed here.
            delete row;
            return;
        }
    }
    // Replace and Remove hand back the old row, which the caller deletes. Where there is no
    // placeholder, the new row goes in after the one `at` stands on, and `at` is moved on to it.
    if (at.IsValid() && IsPlaceholder(at.Item())) {
        delete m_tree.Replace(at, row);
    } else {
        m_tree.InsertAfter(at, row);
        at.MoveNext(false);
    }
    // CaptureKey and RemoveSelectedLine both work on the selection, so the new line must be
    // selected before either runs.
    m_tree.Select(at);
    UpdateLineButtons();
    // A line the reader gave no key would hold a binding no key reaches.
    if (!CaptureKey()) RemoveSelectedLine();
    m_tree.NotifyChanged();
}

// Does not ask whether the key is editable; RemoveLine does that for the reader's own request.
// Groups and placeholders are left alone.
void CShortcutManagerWnd::RemoveSelectedLine() {
    STQListItemPtr at = m_tree.SelectionRef();
    if (!at.IsValid() || at.Depth() < 2 || !LineOf(at.Item())) return;
    STQListItemPtr group(at);
    group.DropLevel();
    IListData* parent = group.Item();
    // The selection is dropped before its row is deleted, so it never points at a freed row; `at`
    // and `group` are copies and keep the place.
    m_tree.ClearSelection();
    // With one child left the placeholder takes its place, so the group is never empty. In both
    // cases the group is selected afterwards.
    if (parent && parent->GetChildCount() == 1) {
        delete m_tree.Replace(at, NewPlaceholder());
        m_tree.Select(group);
    } else {
        delete m_tree.Remove(at);
        m_tree.Select(group);
    }
    UpdateLineButtons();
    m_tree.NotifyChanged();
}

void CShortcutManagerWnd::RemoveLine() {
    const STQListItemPtr& at = m_tree.SelectionRef();
    if (!at.IsValid() || at.Depth() < 2) return;
    const SShortcutInfo* line = LineOf(at.Item());
    if (!line || !line->Key() || line->Key()->m_uneditable) return;
    RemoveSelectedLine();
}

void CShortcutManagerWnd::ChangeKey() {
    const STQListItemPtr& at = m_tree.SelectionRef();
    if (!at.IsValid() || at.Depth() < 2) return;
    const SShortcutInfo* line = LineOf(at.Item());
    if (!line || !line->Key() || line->Key()->m_uneditable) return;
    // The result is not needed: if the capture is cancelled or the key refused, the line keeps the
    // key it had.
    CaptureKey();
    m_tree.NotifyChanged();
}

bool CShortcutManagerWnd::CaptureKey() {
    const STQListItemPtr& at = m_tree.SelectionRef();
    if (!at.IsValid() || at.Depth() < 2) return false;
    SShortcutInfo* line = LineOf(at.Item());
    if (!line || !line->Key()) return false;
    const ICustomizeHost::SKey key = m_host.CaptureKey();
    // Key 0 means the reader chose none.
    if (key.key == 0) return false;
    // Key and modifiers become one number, so a single comparison decides whether two bindings
    // clash.
    const int32_t value = MakeKeyValue(key.key, key.shift, key.ctrl, key.alt);

    // Another command of this table on the same key: refused. Other tables
    // may run another command on it.
    STQListItemPtr group(at);
    group.DropLevel();
    IListData* parent = group.Item();
    std::string other;
    for (auto it = parent->ChildrenBegin(); it != parent->ChildrenEnd() && other.empty(); ++it) {
        const SShortcutInfo* sibling = LineOf(*it);
        // The line itself is skipped, so giving it the key it already has is accepted.
        if (sibling && sibling != line && sibling->Key() && sibling->Key()->GetKeyValue() == value)
            other = sibling->CommandName();
    }
    // Bindings without a line still occupy their keys in this table, so they are compared too. One
    // without a command is passed over here; OnOk then lets the shown line win.
    if (SShortcutTable* table = TableOf(parent); table && other.empty())
        for (const auto& hidden : m_unshown[table->m_id])
            if (hidden->GetKeyValue() == value && hidden->GetCommand()) other = hidden->GetCommand()->GetName();
    if (!other.empty()) {
        m_host.Ask(LoadLabelText(kInUseText) + "\n(" + other + ")", LoadLabelText(kCaptionText),
                   ICustomizeHost::kOk | ICustomizeHost::kError);
        // After a refusal the answer depends on the old key: a line that had one keeps it and
        // gives true, a new line with value 0 gives false and AddCommand removes it.
        return line->Key()->GetKeyValue() != 0;
    }
    // Read before SetKey, which destroys the old key.
    ICommand* command = line->Key()->GetCommand();
    line->SetKey(std::make_unique<SCommandShortcutKey>(command, key.key, key.shift, key.ctrl, key.alt, false));
    return true;
}

void CShortcutManagerWnd::EditMacro() {
    CCM_Macro* macro = SelectedMacro();
    if (!macro) return;
    // The id is kept because the macro pointer is not relied on once the editor has run.
    const int32_t id = macro->GetId();
    STQListItemPtr row(&m_allCommands, STQListItemPtr::At::First);
    if (!m_allCommands.FindIf(row, [id](const IListData* r) { return r->GetId() == id; })) return;
    const std::string oldName = row.Item()->GetName();
    {
        CMacroCreatorWnd editor(m_metrics, m_registry, m_host, macro);
        editor.Prepare(nullptr);
        SetInactive(true);
        if (editor.Create(GetSafeHwnd())) editor.DoModal();
        SetInactive(false);
    }
    // The macro may have a new name: its item is found by id again.
    ICommandItem* item = m_manager.FindItem(id);
    if (!item) return;
    // FilterCommands below throws away the visible rows, so the selection is dropped first.
    m_commands.ClearSelection();
    delete m_allCommands.Replace(row, new SCommandListData(item, false));
    m_allCommands.Sort(false);
    FilterCommands();
    m_description.Set(item->GetDescription());
    // The macro is selected again in the rebuilt list; if its new name no longer passes the
    // filter, nothing is selected.
    STQListItemPtr visible(&m_commands, STQListItemPtr::At::First);
    if (m_commands.FindIf(visible, [id](const IListData* r) { return r->GetId() == id; })) m_commands.Select(visible);
    for (IListData* group : m_tree.Items())
        for (auto it = group->ChildrenBegin(); it != group->ChildrenEnd(); ++it)
            if (SShortcutInfo* line = LineOf(*it); line && line->CommandName() == oldName) line->SetItem(item);
    m_tree.NotifyChanged();
    m_allCommands.NotifyChanged();
}

void CShortcutManagerWnd::DeleteMacro() {
    CCM_Macro* macro = SelectedMacro();
    // The same conditions as in UpdateMacroButtons, tested again because the method is public.
    if (!macro || macro->m_fromDefaults || !IsMacroId(macro->GetId())) return;
    if (m_host.Ask(LoadLabelText(kDeleteMacroText), LoadLabelText(kDeleteMacroCaption),
                   ICustomizeHost::kYesNo | ICustomizeHost::kQuestion) != ICustomizeHost::kYes)
        return;
    // Id and name are copied while the macro exists; RemoveMacro ends it further down.
    const int32_t id = macro->GetId();
    const std::string name = macro->GetName();
    // Both selections are cleared before rows are deleted under them.
    m_commands.ClearSelection();
    m_tree.ClearSelection();
    for (CTQListDataContainer* model : {&m_allCommands, &m_commands}) {
        STQListItemPtr at(model, STQListItemPtr::At::First);
        if (model->FindIf(at, [id](const IListData* r) { return r->GetId() == id; })) delete model->Remove(at);
    }
    // The lines go before the macro: its deletion deletes the keys bound to it.
    for (STQListItemPtr group(&m_tree, STQListItemPtr::At::First); group.IsValid(); group.MoveNext(false)) {
        // Each removal starts the search over from the group's first child, since the position
        // just used is gone. With lines M, Copy, M, the first pass removes the first M, the second
        // the other, and the third finds none and stops. A placeholder put in for the last line is
        // no line to LineOf, so the loop ends there too.
        for (;;) {
            STQListItemPtr child(group);
            if (!child.EnterGroup()) break;
            bool found = false;
            for (; child.IsValid(); child.MoveNext(false))
                if (const SShortcutInfo* line = LineOf(child.Item());
                    line && line->Item() && line->Item()->GetId() == id) {
                    found = true;
                    break;
                }
            if (!found) break;
            if (group.Item()->GetChildCount() == 1) delete m_tree.Replace(child, NewPlaceholder());
            else delete m_tree.Remove(child);
        }
    }
    // Clones in m_unshown may be bound to this macro as well. They are dropped by comparing
    // pointers, which has to happen before the macro is removed.
    for (auto& [tableId, hidden] : m_unshown)
        hidden.erase(std::remove_if(hidden.begin(), hidden.end(),
                                    [macro](const auto& b) { return b->GetCommand() == macro; }),
                     hidden.end());
    // Saved after the removal, so the stored macros no longer contain it. A later "Cancel" does
    // not bring the macro back.
    m_registry.RemoveMacro(name, true);
    m_registry.ReuseMacroName(name);
    m_registry.SaveMacros(&m_host.Settings());
    m_allCommands.NotifyValueHolders(true);
    m_commands.NotifyValueHolders(true);
    m_tree.NotifyValueHolders(true);
    m_tree.NotifyChanged();
    // Nothing is selected now, so these two calls switch all four buttons off.
    UpdateLineButtons();
    UpdateMacroButtons();
}

// Stores what the registry's tables hold at this moment, so edits in the tree count only once OnOk
// has moved them over.
void CShortcutManagerWnd::SaveShortcuts() {
    m_host.Settings().SetXML("Input/Shortcuts", m_registry.GetShortcuts().WriteText(), false);
    m_host.WriteUserProfile();
}

void CShortcutManagerWnd::OnCancel() { Close(); }

// After a "Yes", pending edits in the tree are given up, the defaults are stored at once, and the
// run ends with 1 as it does for "Ok".
void CShortcutManagerWnd::OnReset() {
    if (m_host.Ask(LoadLabelText(kResetText), LoadLabelText(kResetCaption),
                   ICustomizeHost::kYesNo | ICustomizeHost::kQuestion) != ICustomizeHost::kYes)
        return;
    // The lines hold copies only; the tables are refilled under them.
    m_tree.ClearSelection();
    m_registry.GetShortcuts().ResetToDefaults();
    SaveShortcuts();
    EndModalLoop(1);
}

void CShortcutManagerWnd::OnOk() {
    for (IListData* group : m_tree.Items()) {
        SShortcutTable* table = TableOf(group);
        if (!table) continue;
        // Emptied first, so that removed lines really disappear and Find below meets only keys
        // that came from shown lines.
        table->RemoveAll();
        for (auto it = group->ChildrenBegin(); it != group->ChildrenEnd(); ++it) {
            SShortcutInfo* line = LineOf(*it);
            // Skips the placeholder and lines that have no key.
            if (!line || !line->Key() || line->Key()->GetKeyValue() == 0) continue;
            // Ownership goes from the line to the table; the line stays in the tree without a key.
            line->TakeKey().release()->SetTable(table);
        }
        // What the tree could not show stays, unless a shown line took its key.
        for (auto& hidden : m_unshown[table->m_id])
            if (!table->Find(hidden->GetKeyValue())) hidden.release()->SetTable(table);
        m_unshown[table->m_id].clear();
    }
    EndModalLoop(1);
    // Runs after the tables are refilled, so the rebuilt toolbars and menus pick up the new keys.
    if (ICommandLayoutListener* listener = m_manager.GetLayoutListener()) {
        listener->OnLayoutUnloading();
        listener->OnLayoutLoaded();
    }
    SaveShortcuts();
}

LRESULT CShortcutManagerWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Ended with 2 (Cancel) and left for the opener to destroy: destroyed
    // here, the loop would run on without its window.
    if (msg == WM_CLOSE && IsRunningModal()) {
        EndModalLoop(2);
        return 0;
    }
    return CTQFloatingWindow::WindowProc(msg, wParam, lParam);
}

// Gives 0 if there are no metrics or the window cannot be created, otherwise what the modal run
// ends with: 1 for "Ok" and for a reset, 2 for the close box.
int ShowShortcutManager(CommandsContainer& registry, CCommandManager& manager, ICustomizeHost& host,
                        IToolbarMetrics* metrics, HWND frame) {
    if (!metrics) return 0;
    CShortcutManagerWnd window(metrics, registry, manager, host);
    window.Fill();
    if (!window.Create(frame, WindowCentre(frame))) return 0;
    return window.DoModal();
}

void InstallShortcutManagerCommand(CommandsContainer& registry, CCommandManager* manager,
                                   ICustomizeWindows* windows) {
    // A registry without this command is left as it is.
    auto* command = dynamic_cast<CBuiltInCommand*>(registry.FindByName("ShowShortcutManager"));
    if (!command) return;
    if (!windows || !manager) {
        command->SetBody(nullptr);
        return;
    }
    // The body keeps a reference to the registry and plain pointers to the other two, so all three
    // must outlive it, or the body must be taken away with null windows first.
    command->SetBody([&registry, manager, windows](Corvane::ICommandData*) {
        // From the message loop: "Ok" rebuilds the toolbars the menu item lives in.
        windows->Post([&registry, manager, windows] {
            // The frame is asked for when the posted call runs, so the window opens over the frame
            // active then.
            HWND frame = windows->ActiveFrame();
            ShowShortcutManager(registry, *manager, *windows, windows->MetricsFor(frame), frame);
        });
        return 0;
    });
}
