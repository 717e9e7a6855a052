/*
 * Lets the user edit, in a modal window, which commands each group holds and which groups each
 * place (a toolbar definition of the manager) holds. Fill copies the manager's items, groups and
 * definitions into list models, and the button handlers change only those rows. A new selection or
 * filter text comes back through OnInputDataChanged, which refreshes the texts, the command list
 * and the button states. OnOk turns the rows back into records, hands them to the manager and
 * saves them, while OnCancel just closes. Many rows point at items of the manager, so they have to
 * go before a reload deletes those items.
 */
#include "commands/ToolbarManagerWnd.h"

#include <algorithm>

#include "commands/Shortcut.h"
#include "resources/StringTable.h"
#include "settings/PropertyManager.h"
#include "settings/TextCase.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// What "Shortcut:" shows for a command without a key.
constexpr const char* kNoShortcut = "None";
// The text of kInUseText may hold a %s, which DeleteGroup fills with the names of the users of the
// group.
constexpr int kInUseText = 42669, kToolbarsCaption = 42668, kResetText = 42646;

SLabelStyle LabelStyle(int style) {
    SLabelStyle s;
    s.horizontalAlign = style == 2 ? 2 : style == 1 ? 1 : 0;
    return s;
}

// A fixed-text row ("Separator", "New line", "No pop up menu").
IListData* NewConstRow(int textId) { return new SConstListData(LoadLabelText(textId)); }

// Told by the class of the row and not by its id; the record builders write such a row as -1.
bool IsConstRow(const IListData* row) { return dynamic_cast<const SConstListData*>(row) != nullptr; }

// Whether a row stands for the group with this id.
bool StandsFor(const IListData* row, int32_t id) { return row && !IsConstRow(row) && row->GetId() == id; }

// Pass owns as true only for an item allocated for this row; an item held elsewhere needs false,
// or it would be deleted twice.
SCommandListDataWImg* NewMenuRow(IDescriptionInfo* item, bool owns) {
    return new SCommandListDataWImg(item, owns, CToolbarManagerWnd::kGroupIcon);
}

// The row owns a copy of the id and texts and does not point at the state list item. The id is
// kept, so a saved group still refers to the same item.
IListData* NewStateListCopy(const SCommandStateListItem& item) {
    return NewMenuRow(new CDescriptionInfo(item.GetId(), item.GetName(), item.GetDescription(), 1.0f, 1.0f, -1), true);
}

// A live position on a row of the top level or of a group's children.
bool FindRow(CTQListDataContainer& model, const IListData* row, STQListItemPtr& out) {
    // Rows are compared by address, first the top-level row and then its direct children; deeper
    // levels are not searched. The out position is written only when the row is found.
    STQListItemPtr top(&model, STQListItemPtr::At::First);
    for (; top.IsValid(); top.MoveNext(false)) {
        if (top.Item() == row) {
            out = top;
            return true;
        }
        // A copy goes down into the children, so top keeps its place for the outer loop.
        STQListItemPtr child(top);
        if (!child.EnterGroup()) continue;
        for (; child.IsValid(); child.MoveNext(false))
            if (child.Item() == row) {
                out = child;
                return true;
            }
    }
    return false;
}

// Through the model, so that the lists' views keep their places.
void RemoveRow(CTQListDataContainer& model, const IListData* row) {
    // Head is only a starting value that FindRow overwrites; a row that is not in the model leaves
    // it unchanged.
    STQListItemPtr at(&model, STQListItemPtr::At::Head);
    if (FindRow(model, row, at)) delete model.Remove(at);
}

// Takes over the new row in either case: it enters the model in place of the old one, or is
// deleted when the old one is not found.
void ReplaceRow(CTQListDataContainer& model, const IListData* row, IListData* with) {
    STQListItemPtr at(&model, STQListItemPtr::At::Head);
    if (FindRow(model, row, at)) delete model.Replace(at, with);
    else delete with;
}

}  // namespace

CToolbarManagerWnd::CToolbarManagerWnd(IToolbarMetrics* metrics, CCommandManager& manager, ITQCom& registry,
                                       ICustomizeHost& host)
    : CManagerWindow(metrics, kWidth, kHeight, &registry), m_manager(manager), m_registry(registry), m_host(host) {
    SetWindowId(kCaptionText);
    Declare();
    // The watches get their sources only after Declare, so values set while the widgets are being
    // made do not reach OnInputDataChanged through them.
    m_commandsWatch.SetSource(&m_commands.Selection());
    m_groupsWatch.SetSource(&m_groups.Selection());
    m_placesWatch.SetSource(&m_places.Selection());
    m_filterWatch.SetSource(&m_filter);
}

CToolbarManagerWnd::~CToolbarManagerWnd() {
    // Detached before anything is torn down, so that emptying the lists cannot run handlers that
    // use the buttons and the other lists.
    m_commandsWatch.SetSource(nullptr);
    m_groupsWatch.SetSource(nullptr);
    m_placesWatch.SetSource(nullptr);
    m_filterWatch.SetSource(nullptr);
    // The widgets read the lists: they go with the window first.
    DestroyWindow();
    Empty();
    ClearButtons();
}

// Builds the grid from the outside in: row 0 has the captions, row 1 the lists and row 2 the
// buttons and fields below them. A button is registered under a name, which SetButtonEnabled uses
// later, so a name changed here must be changed there too.
void CToolbarManagerWnd::Declare() {
    SUILayoutGrid& root = Grid();
    // Columns 0, 2 and 4 take the places, the groups and the commands; the narrow columns 1 and 3
    // take the arrow buttons between them.
    for (int i = 0; i < 5; ++i) {
        if (i % 2 == 0) root.AddColumn(9, 1, 5);
        else root.AddColumn(2, 0, 0);
    }
    root.AddRow(1, 0, 0);
    root.AddRow(13.9375f, 1, 6.5f);
    root.AddRow(6.5f, 0, 0);
    AddStaticLabel(1460, LabelStyle(1), root.GetCellPath(0, 0));
    AddStaticLabel(1461, LabelStyle(1), root.GetCellPath(2, 0));
    AddStaticLabel(1462, LabelStyle(1), root.GetCellPath(4, 0));
    AddList(&m_places, -1, 3, root.GetCellPath(0, 1));
    AddList(&m_groups, -1, 3, root.GetCellPath(2, 1));

    // Under the places: row breaks and taking a group out.
    SUILayoutGrid* places = root.GetSubGrid(0, 2);
    places->AddColumn(1, 1, 0);
    // Each pass adds a thin gap and then a full row, so the widgets sit in the odd rows, here 1
    // and 3.
    for (int i = 0; i < 2; ++i) places->AddRow(0.03125f, 0, 0), places->AddRow(1, 0, 0);
    AddButton("ToolbarManagerAddNewLine", &CToolbarManagerWnd::AddNewLine, 1449, -1, places->GetCellPath(0, 1));
    AddButton("ToolbarManagerRemoveGroup", &CToolbarManagerWnd::RemoveGroup, 1450, -1, places->GetCellPath(0, 3));

    // Between two lists: up, down and the arrow into the list on the left.
    auto arrows = [&](int column, const char* up, const char* down, const char* into,
                      void (CToolbarManagerWnd::*upHandler)(), void (CToolbarManagerWnd::*downHandler)(),
                      void (CToolbarManagerWnd::*intoHandler)()) {
        SUILayoutGrid* strip = root.GetSubGrid(column, 1);
        strip->AddColumn(1, 0, 0);
        // Rows 0 and 1 hold the up and down buttons and row 3 the arrow; the others only space
        // them out.
        strip->AddRow(1, 0, 0), strip->AddRow(1, 0, 0), strip->AddRow(5, 1, 0), strip->AddRow(2, 0, 0);
        strip->AddRow(5, 1, 0), strip->AddRow(2, 0, 0);
        for (int row = 0; row < 2; ++row) {
            SUILayoutGrid* one = strip->GetSubGrid(0, row);
            one->AddColumn(1, 0, 0), one->AddRow(1, 0, 0);
        }
        AddButton(up, upHandler, 0, 1416, strip->GetSubGrid(0, 0)->GetCellPath(0, 0));
        AddButton(down, downHandler, 0, 1415, strip->GetSubGrid(0, 1)->GetCellPath(0, 0));
        SUILayoutGrid* arrow = strip->GetSubGrid(0, 3);
        arrow->AddRow(2, 0, 0);
        arrow->AddColumn(0.5f, 0, 0), arrow->AddColumn(1, 0, 0);
        AddButton(into, intoHandler, 0, 1417, arrow->GetCellPath(1, 0));
    };
    arrows(1, "ToolbarManagerMoveUpGroup", "ToolbarManagerMoveDownGroup", "ToolbarManagerAddToContainer",
           &CToolbarManagerWnd::MoveUpGroup, &CToolbarManagerWnd::MoveDownGroup, &CToolbarManagerWnd::AddToContainer);
    arrows(3, "ToolbarManagerMoveUpItem", "ToolbarManagerMoveDownItem", "ToolbarManagerAddToGroup",
           &CToolbarManagerWnd::MoveUpItem, &CToolbarManagerWnd::MoveDownItem, &CToolbarManagerWnd::AddToGroup);

    // A label and its input or text on one row.
    auto fieldRow = [](SUILayoutGrid* grid) {
        grid->AddRow(1, 0, 0);
        grid->AddColumn(3, 1, 0), grid->AddColumn(0.25f, 0, 0), grid->AddColumn(5.75f, 1, 0);
        return grid;
    };

    // Under the groups: separators, removing, deleting, naming.
    SUILayoutGrid* groups = root.GetSubGrid(2, 2);
    groups->AddColumn(1, 1, 0);
    // Six passes make twelve rows; the odd ones from 1 to 11 hold the three buttons, the two
    // fields and the last pair of buttons.
    for (int i = 0; i < 6; ++i) groups->AddRow(0.03125f, 0, 0), groups->AddRow(1, 0, 0);
    AddButton("ToolbarManagerAddSeparator", &CToolbarManagerWnd::AddSeparator, 1452, -1, groups->GetCellPath(0, 1));
    AddButton("ToolbarManagerRemoveCommand", &CToolbarManagerWnd::RemoveCommand, 1453, -1, groups->GetCellPath(0, 3));
    AddButton("ToolbarManagerDeleteGroup", &CToolbarManagerWnd::DeleteGroup, 1454, -1, groups->GetCellPath(0, 5));
    SUILayoutGrid* name = fieldRow(groups->GetSubGrid(0, 7));
    AddStaticLabel(1463, LabelStyle(2), name->GetCellPath(0, 0));
    // The two fields work both ways: selecting a group fills them, and NewGroup and
    // SetNameDescGroup read them back.
    AddTextInput(&m_groupName, LoadLabelText(1563), {}, name->GetCellPath(2, 0));
    SUILayoutGrid* description = fieldRow(groups->GetSubGrid(0, 9));
    AddStaticLabel(1464, LabelStyle(2), description->GetCellPath(0, 0));
    AddTextInput(&m_groupDescription, LoadLabelText(1564), {}, description->GetCellPath(2, 0));
    m_groupName.SetEnabled(true);
    m_groupDescription.SetEnabled(true);
    SUILayoutGrid* naming = groups->GetSubGrid(0, 11);
    naming->AddRow(1, 0, 0);
    naming->AddColumn(1, 1, 0), naming->AddColumn(0.03125f, 0, 0), naming->AddColumn(1, 1, 0);
    AddButton("ToolbarManagerNewGroup", &CToolbarManagerWnd::NewGroup, 1455, -1, naming->GetCellPath(0, 0));
    AddButton("ToolbarManagerSetNameDescGroup", &CToolbarManagerWnd::SetNameDescGroup, 1456, -1,
              naming->GetCellPath(2, 0));

    // The commands with their filter.
    SUILayoutGrid* commands = root.GetSubGrid(4, 1);
    commands->AddColumn(1, 1, 0);
    commands->AddRow(1, 0, 0), commands->AddRow(0.03125f, 0, 0), commands->AddRow(1, 1, 0);
    // A change of this text reaches RunFilter through m_filterWatch.
    AddTextInput(&m_filter, LoadLabelText(1575), {}, commands->GetCellPath(0, 0));
    AddList(&m_commands, -1, 3, commands->GetCellPath(0, 2));

    // What the selected command is, and the window's own buttons.
    SUILayoutGrid* info = root.GetSubGrid(4, 2);
    info->AddColumn(1, 1, 0);
    // Again the odd rows carry the content; the larger gap in row 4 sets the command's details
    // apart from what follows.
    for (float size : {0.03125f, 1.0f, 0.03125f, 1.0f, 0.34375f, 1.0f, 0.03125f, 1.0f, 0.03125f, 1.0f, 0.03125f, 1.0f})
        info->AddRow(size, 0, 0);
    SUILayoutGrid* described = fieldRow(info->GetSubGrid(0, 1));
    AddStaticLabel(1467, LabelStyle(2), described->GetCellPath(0, 0));
    AddDynamicText(&m_commandDescription, LabelStyle(0), described->GetCellPath(2, 0));
    SUILayoutGrid* shortcut = fieldRow(info->GetSubGrid(0, 3));
    AddStaticLabel(1468, LabelStyle(2), shortcut->GetCellPath(0, 0));
    AddDynamicText(&m_shortcutText, LabelStyle(0), shortcut->GetCellPath(2, 0));
    for (int row : {5, 7, 9}) {
        SUILayoutGrid* empty = info->GetSubGrid(0, row);
        empty->AddRow(1, 0, 0);
        empty->AddColumn(4, 1, 0), empty->AddColumn(0.25f, 0, 0), empty->AddColumn(4.75f, 1, 0);
    }
    SUILayoutGrid* end = info->GetSubGrid(0, 11);
    end->AddRow(1, 0, 0);
    // Even columns are one unit wide for the buttons, odd ones are gaps, hence the cells 0, 2 and
    // 4 below.
    for (int i = 0; i < 5; ++i) end->AddColumn(i % 2 ? 0.03125f : 1.0f, i % 2 ? 0.0f : 1.0f, 0);
    AddButton("OnCancel", &CToolbarManagerWnd::OnCancel, 1457, -1, end->GetCellPath(0, 0));
    AddButton("OnReset", &CToolbarManagerWnd::OnReset, 1458, -1, end->GetCellPath(2, 0));
    AddButton("OnOk", &CToolbarManagerWnd::OnOk, 1459, -1, end->GetCellPath(4, 0));

    // The conditional buttons start disabled.
    for (auto& [buttonName, button] : m_buttons)
        if (buttonName != "ToolbarManagerNewGroup" && buttonName != "OnCancel" && buttonName != "OnReset" &&
            buttonName != "OnOk")
            button.value->SetEnabled(false);
    m_shortcutText.Set(std::string(kNoShortcut));
}

// Leaves m_deletedDefaults alone; Fill clears that list before it reads the manager again.
void CToolbarManagerWnd::Empty() {
    m_allCommands.RemoveAll(true);
    m_commands.RemoveAll(true);
    m_groups.RemoveAll(true);
    m_places.RemoveAll(true);
}

// Menu and plain rows borrow the item, so they must not be used once the manager has deleted it.
// Only a state list gets a copy owned by its row.
IListData* CToolbarManagerWnd::NewItemRow(ICommandItem* item) const {
    if (auto* menu = dynamic_cast<SCommandMenuItem*>(item)) return NewMenuRow(menu, false);
    if (auto* stateList = dynamic_cast<SCommandStateListItem*>(item)) return NewStateListCopy(*stateList);
    return new SCommandListData(item, false);
}

// Rebuilds the lists from the manager and so discards edits not yet confirmed. m_commands is not
// filled here but by RunFilter, from m_allCommands.
void CToolbarManagerWnd::Fill() {
    for (CTQListDataContainer* model : {&m_allCommands, &m_groups, &m_places}) {
        // Notices are held back while the rows are incomplete; the NotifyValueHolders calls after
        // the last sort are the counterpart.
        model->ChangeCounter().SetHold(true);
        model->Selection().SetHold(true);
        model->RemoveAll(false);
    }
    m_deletedDefaults.clear();
    for (const auto& item : m_manager.Items()) m_allCommands.AddItem(NewItemRow(item.get()));
    m_allCommands.Sort(true);
    for (const auto& group : m_manager.ItemGroups()) {
        // A deleted built-in group gets no row. Its id is remembered so that BuildGroupRecords can
        // write the deletion again; otherwise confirming the window would lose it.
        if (group->m_kind == kDeletedBuiltIn) {
            m_deletedDefaults.push_back(group->m_id);
            continue;
        }
        // The row owns a clone, so renaming or marking the group does not touch the manager's own
        // record before OnOk.
        auto* row = new SCommandGroupListDataWImg(group->Clone().release(), true);
        for (int32_t id : group->m_itemIds) {
            // A negative id means a separator, and an id the manager does not know is shown as one
            // too. With ids 5, -1 and 7, where 7 is unknown, the group shows one command and two
            // separators, which are stored as 5, -1, -1.
            ICommandItem* item = id >= 0 ? m_manager.FindItem(id) : nullptr;
            row->AddChild(std::unique_ptr<IListData>(item ? NewItemRow(item) : NewConstRow(kSeparatorText)));
        }
        m_groups.AddItem(row);
    }
    m_groups.Sort(false);
    for (const auto& place : m_manager.Definitions()) {
        auto* row = new SCommandGroupListDataWType(place->Clone().release(), true, place->m_kind);
        for (const SContainerData& entry : place->m_entries) {
            // A group is found here through the menu item that has its id. An entry without an
            // item becomes a line break or the "no pop up" row, depending on the kind of place; in
            // other kinds it gets no row and is therefore not written back.
            ICommandItem* item = entry.groupId >= 0 ? m_manager.FindItem(entry.groupId) : nullptr;
            if (item) {
                auto* menu = dynamic_cast<SCommandMenuItem*>(item);
                row->AddChild(std::unique_ptr<IListData>(menu ? NewMenuRow(menu, false)
                                                              : static_cast<IListData*>(new SCommandListData(item, false))));
            } else if (place->m_kind == kRowsPlace) {
                row->AddChild(std::unique_ptr<IListData>(NewConstRow(kNewLineText)));
            } else if (place->m_kind == kPopupPlace) {
                row->AddChild(std::unique_ptr<IListData>(NewConstRow(kNoPopupText)));
            }
        }
        // A popup place shows one row even when it has no entry, so there is something to select
        // and replace. RemoveGroup and DeleteGroup keep to this rule.
        if (place->m_kind == kPopupPlace && row->m_children.empty())
            row->AddChild(std::unique_ptr<IListData>(NewConstRow(kNoPopupText)));
        m_places.AddItem(row);
    }
    m_places.Sort(false);
    for (CTQListDataContainer* model : {&m_allCommands, &m_groups, &m_places}) model->NotifyValueHolders(true);
    // Must follow the filling of m_allCommands, from which it copies.
    RunFilter();
    m_groups.ClearSelection();
    m_places.ClearSelection();
}

// Rebuilds the visible commands from m_allCommands. A row passes when its name or description
// contains the filter after case folding, so "SAVE" finds "Autosave"; an empty filter passes
// everything.
void CToolbarManagerWnd::RunFilter() {
    m_commands.ChangeCounter().SetHold(true);
    m_commands.Selection().SetHold(true);
    m_commands.RemoveAll(false);
    const std::u16string filter = FoldCase(m_filter.GetValue());
    for (IListData* row : m_allCommands.Items()) {
        bool passes = filter.empty() || FoldCase(row->GetName()).find(filter) != std::u16string::npos ||
                      FoldCase(row->GetDescription()).find(filter) != std::u16string::npos;
        if (!passes) continue;
        // The cast holds because m_allCommands gets its rows only from NewItemRow and NewMenuRow,
        // which never make a fixed-text row.
        auto* source = static_cast<SCommandListData*>(row);
        // The visible row shares the item of its source row without owning it. When rows of
        // m_allCommands are replaced or removed, the filter has to run again to drop the rows made
        // from them.
        if (auto* withImage = dynamic_cast<SCommandListDataWImg*>(row))
            m_commands.AddItem(new SCommandListDataWImg(withImage->m_item, false, withImage->m_iconId));
        else
            m_commands.AddItem(new SCommandListData(source->m_item, false));
    }
    m_commands.NotifyValueHolders(true);
    m_commands.NotifyChanged();
}

// Null for a null row, a command or a fixed text. The inner cast relies on group rows being made
// only around a SToolbarItemContainer, as Fill and NewGroup do.
SToolbarItemContainer* CToolbarManagerWnd::GroupOf(const IListData* row) {
    const auto* group = dynamic_cast<const SCommandGroupListDataWImg*>(row);
    return group ? static_cast<SToolbarItemContainer*>(group->m_item) : nullptr;
}

// The counterpart of GroupOf for m_places; Fill makes these rows only around a SToolbarContainer.
SToolbarContainer* CToolbarManagerWnd::PlaceOf(const IListData* row) {
    const auto* place = dynamic_cast<const SCommandGroupListDataWType*>(row);
    return place ? static_cast<SToolbarContainer*>(place->m_item) : nullptr;
}

// Gives -1 for null or for a row that is not a place, so callers can compare the result without a
// null test.
int32_t CToolbarManagerWnd::PlaceKind(const IListData* row) {
    const auto* place = dynamic_cast<const SCommandGroupListDataWType*>(row);
    return place ? place->m_type : -1;
}

// Gives the group or place itself even when one of its children is selected, since m_position
// stays on the top-level row. Null when nothing is selected, which GroupOf, PlaceOf and PlaceKind
// accept.
IListData* CToolbarManagerWnd::TopRow(const STQListItemPtr& selection) {
    if (selection.IsTopAtEnd() || !selection.m_list || selection.m_position == selection.m_list->end()) return nullptr;
    return *selection.m_position;
}

// The one callback for all four watches; the id tells which source changed. An id that matches
// none returns before the cross buttons are touched.
void CToolbarManagerWnd::OnInputDataChanged(uint32_t id) {
    // The top bit is not part of the comparison: 0x80000005 and 5 name the same source.
    id &= 0x7FFFFFFF;
    if (id == static_cast<uint32_t>(m_commands.SelectionId())) {
        UpdateCommandInfo();
    } else if (id == static_cast<uint32_t>(m_groups.SelectionId())) {
        const IListData* top = TopRow(m_groups.SelectionRef());
        // The fields follow the group even when a child is selected, so a selection notice
        // overwrites a typed name that was not yet applied.
        m_groupName.Set(top ? top->GetName() : std::string());
        m_groupDescription.Set(top ? top->GetDescription() : std::string());
        UpdateGroupButtons();
    } else if (id == static_cast<uint32_t>(m_places.SelectionId())) {
        UpdatePlaceButtons();
    } else if (id == (m_filter.GetId() & 0x7FFFFFFF)) {
        RunFilter();
    } else {
        return;
    }
    UpdateCrossButtons();
}

void CToolbarManagerWnd::UpdateCommandInfo() {
    // The defaults come first, so they stay in place on the early return and for a row without a
    // registered command or a shortcut.
    m_shortcutText.Set(std::string(kNoShortcut));
    m_commandDescription.Set(std::string());
    const IListData* row = m_commands.SelectionRef().Item();
    if (!row) return;
    m_commandDescription.Set(row->GetDescription());
    // Only the first shortcut is shown. The lookup goes by id because a row may hold just a
    // description, as the copies of state lists do.
    if (Corvane::ICommand* command = m_registry.FindById(row->GetId()))
        if (!command->GetShortcuts().empty()) m_shortcutText.Set(command->GetShortcuts().front()->GetText());
}

void CToolbarManagerWnd::UpdateGroupButtons() {
    const STQListItemPtr& selection = m_groups.SelectionRef();
    // A selected child is valid too, so the buttons that act on the whole group stay enabled while
    // one of its commands is selected.
    const bool group = selection.IsValid();
    const bool child = ChildSelected(selection);
    SetButtonEnabled("ToolbarManagerAddSeparator", group);
    SetButtonEnabled("ToolbarManagerDeleteGroup", group);
    SetButtonEnabled("ToolbarManagerSetNameDescGroup", group);
    SetButtonEnabled("ToolbarManagerRemoveCommand", child);
    SetButtonEnabled("ToolbarManagerMoveUpItem", child);
    SetButtonEnabled("ToolbarManagerMoveDownItem", child);
}

void CToolbarManagerWnd::UpdatePlaceButtons() {
    const STQListItemPtr& selection = m_places.SelectionRef();
    const bool child = ChildSelected(selection);
    // Line breaks exist only in places of the kRowsPlace kind; AddNewLine repeats this test before
    // it acts.
    SetButtonEnabled("ToolbarManagerAddNewLine", selection.IsValid() && PlaceKind(TopRow(selection)) == kRowsPlace);
    SetButtonEnabled("ToolbarManagerRemoveGroup", child);
    SetButtonEnabled("ToolbarManagerMoveUpGroup", child);
    SetButtonEnabled("ToolbarManagerMoveDownGroup", child);
}

void CToolbarManagerWnd::UpdateCrossButtons() {
    // These two buttons depend on two lists at once, so they are worked out again after a change
    // in any of the watched sources.
    const bool group = m_groups.SelectionRef().IsValid();
    SetButtonEnabled("ToolbarManagerAddToContainer", group && m_places.SelectionRef().IsValid());
    SetButtonEnabled("ToolbarManagerAddToGroup", group && m_commands.SelectionRef().IsValid());
}

// Inserts the row relative to the selection and then selects it; the model takes the row over.
// With children A and B, selecting A gives A, new, B, while selecting the parent gives A, B, new.
// The caller makes sure that something is selected.
void CToolbarManagerWnd::InsertByRule(CTQListDataContainer& model, IListData* row) {
    STQListItemPtr at(model.SelectionRef());
    if (at.Depth() > 1) {
        model.InsertAfter(at, row);
    } else {
        STQListItemPtr last(at);
        last.EnterLastChild();
        model.InsertAfter(last, row);
    }
    STQListItemPtr next(model.SelectionRef());
    if (next.Depth() == 1) {
        // The parent was selected: the new row is its last child.
        next.EnterLastChild();
    } else {
        // The new row went in right behind the selected child, so one step forward reaches it.
        next.MoveNext(true);
    }
    model.Select(next);
}

// Only an untouched built-in group changes its kind; user groups and those already marked keep
// theirs. The kind goes into the saved record. Null is accepted.
void CToolbarManagerWnd::MarkChanged(SToolbarItemContainer* group) {
    if (group && group->m_kind == kBuiltIn) group->m_kind = kBuiltInChanged;
}

void CToolbarManagerWnd::AddNewLine() {
    const STQListItemPtr& selection = m_places.SelectionRef();
    if (!selection.IsValid() || PlaceKind(TopRow(selection)) != kRowsPlace) return;
    InsertByRule(m_places, NewConstRow(kNewLineText));
}

void CToolbarManagerWnd::RemoveGroup() {
    // A copy and not a reference, because changing the model may move its own selection while this
    // position is still in use.
    const STQListItemPtr selection(m_places.SelectionRef());
    if (!ChildSelected(selection)) return;
    IListData* old;
    // A popup place must not become empty, so its row is exchanged for the fixed text instead of
    // being taken out. Both calls hand back the old row, which is deleted here.
    if (PlaceKind(TopRow(selection)) == kPopupPlace) {
        old = m_places.Replace(selection, NewConstRow(kNoPopupText));
    } else {
        old = m_places.Remove(selection);
    }
    delete old;
    // Refreshed directly, without counting on a selection notice from the model.
    UpdatePlaceButtons();
    UpdateCrossButtons();
}

// Unlike groups, places have no changed mark to set; OnOk stores the new order as it finds it.
void CToolbarManagerWnd::MovePlaceRow(int direction) {
    const STQListItemPtr selection(m_places.SelectionRef());
    if (ChildSelected(selection)) m_places.MoveItem(selection, direction);
}

void CToolbarManagerWnd::MoveGroupRow(int direction) {
    const STQListItemPtr selection(m_groups.SelectionRef());
    if (!ChildSelected(selection)) return;
    m_groups.MoveItem(selection, direction);
    MarkChanged(GroupOf(TopRow(m_groups.SelectionRef())));
}

void CToolbarManagerWnd::AddToContainer() {
    // The pointer is to the group's top row, so it does not matter whether the group or one of its
    // commands is selected.
    IListData* groupRow = TopRow(m_groups.SelectionRef());
    const STQListItemPtr selection(m_places.SelectionRef());
    SToolbarItemContainer* group = GroupOf(groupRow);
    if (!group || !selection.IsValid()) return;
    // The place's child stands for the group through its menu item.
    ICommandItem* item = m_manager.FindItem(group->m_id);
    // A group made by NewGroup is not known to the manager before OnOk, so its row gets a
    // description of its own. Otherwise the row borrows the manager's item.
    IListData* row = item ? static_cast<IListData*>(NewMenuRow(item, false))
                          : NewMenuRow(new CDescriptionInfo(group->m_id, group->m_name, group->m_description, -1.0f,
                                                            1.0f, group->m_id),
                                       true);
    IListData* top = TopRow(selection);
    if (PlaceKind(top) != kPopupPlace) {
        InsertByRule(m_places, row);
        return;
    }
    // A popup place holds a single group, so the new row replaces the present one, whether the
    // place or its child is selected.
    STQListItemPtr target(selection);
    if (target.Depth() == 1) {
        // Covers a popup place without a row, where there is nothing to replace; the new child is
        // then selected as the first one.
        if (top->GetChildCount() == 0) {
            STQListItemPtr end(selection);
            end.EnterLastChild();
            m_places.InsertAfter(end, row);
            STQListItemPtr first(selection);
            first.EnterGroup();
            m_places.Select(first);
            return;
        }
        target.EnterGroup();
    }
    delete m_places.Replace(target, row);
    m_places.Select(target);
}

void CToolbarManagerWnd::AddSeparator() {
    SToolbarItemContainer* group = GroupOf(TopRow(m_groups.SelectionRef()));
    if (!group) return;
    // The selection moves to the new separator, so repeated clicks add further ones behind it.
    InsertByRule(m_groups, NewConstRow(kSeparatorText));
    MarkChanged(group);
}

void CToolbarManagerWnd::RemoveCommand() {
    const STQListItemPtr selection(m_groups.SelectionRef());
    if (!ChildSelected(selection)) return;
    // Marked before the removal, while the position still leads to the group.
    MarkChanged(GroupOf(TopRow(selection)));
    delete m_groups.Remove(selection);
    UpdateGroupButtons();
    UpdateCrossButtons();
}

void CToolbarManagerWnd::AddToGroup() {
    SToolbarItemContainer* group = GroupOf(TopRow(m_groups.SelectionRef()));
    const auto* command = dynamic_cast<const SCommandListData*>(m_commands.SelectionRef().Item());
    if (!group || !command) return;
    // Menu items get a row with the group icon, so that a sub-menu looks the same here as in the
    // rows Fill makes.
    IListData* row = dynamic_cast<SCommandMenuItem*>(command->m_item)
                         ? static_cast<IListData*>(NewMenuRow(command->m_item, false))
                         : new SCommandListData(command->m_item, false);
    InsertByRule(m_groups, row);
    MarkChanged(group);
}

// Creates the group only in the lists; the manager supplies the id but receives the group itself
// in OnOk. The group and its menu item share that id, which is how a sub-menu row is matched to
// its group.
void CToolbarManagerWnd::NewGroup() {
    auto group = std::make_unique<SToolbarItemContainer>();
    group->m_id = m_manager.NewItemGroupId();
    group->m_name = m_groupName.GetValue();
    group->m_description = m_groupDescription.GetValue();
    group->m_kind = kUserGroup;
    // Has to be made before group.release() below, which leaves the pointer null.
    auto menu = std::make_unique<SCommandMenuItem>(group->m_id, group->m_name, group->m_description);
    auto* row = new SCommandGroupListDataWImg(group.release(), true);
    // Among the top-level rows, before the first whose name sorts after it.
    ListDataChildren& rows = m_groups.Items();
    // Stops at the first row that sorts after the new name. Among "Edit", "File" and "View", a new
    // "Format" goes before "View"; a name equal to an existing one goes behind it.
    STQListItemPtr at(&m_groups, STQListItemPtr::At::First);
    while (at.IsValid() && !NameLessNoCase(row->GetName(), at.Item()->GetName())) at.MoveNext(false);
    if (at.IsValid()) {
        m_groups.InsertBefore(at, row);
    } else if (rows.empty()) {
        // An empty list has no position to insert at, so the row is appended and the change
        // announced separately.
        m_groups.AddItem(row);
        m_groups.NotifyChanged();
    } else {
        m_groups.InsertAfter(STQListItemPtr(&m_groups, STQListItemPtr::At::Last), row);
    }
    // The three ways of inserting leave no common position, so the new row is looked up by its
    // address.
    STQListItemPtr added(&m_groups, STQListItemPtr::At::First);
    while (added.IsValid() && added.Item() != row) added.MoveNext(false);
    m_groups.Select(added);
    // The new group can be put into other groups as a sub-menu.
    m_allCommands.AddItem(NewMenuRow(menu.release(), true));
    // The list must be sorted before the filter runs, since the visible rows are copied in this
    // order.
    m_allCommands.Sort(true);
    RunFilter();
}

// Changes the group in place and then exchanges the rows that show it elsewhere, because those
// carry a name and description of their own.
void CToolbarManagerWnd::SetNameDescGroup() {
    IListData* top = TopRow(m_groups.SelectionRef());
    SToolbarItemContainer* group = GroupOf(top);
    if (!group) return;
    group->m_name = m_groupName.GetValue();
    group->m_description = m_groupDescription.GetValue();
    MarkChanged(group);
    m_groups.NotifyChanged();
    const int32_t id = group->m_id;
    // Makes a new item on each call, since each replaced row owns and deletes its own.
    auto renamed = [&] { return NewMenuRow(new SCommandMenuItem(id, group->m_name, group->m_description), true); };
    // The all-commands row of the group, and rows for it inside groups and places.
    bool filterAgain = false;
    // The rows are collected first and replaced afterwards, because replacing changes the lists
    // that are being walked.
    std::vector<IListData*> stale;
    for (IListData* row : m_allCommands.Items())
        if (StandsFor(row, id)) stale.push_back(row);
    for (IListData* row : stale) {
        ReplaceRow(m_allCommands, row, renamed());
        filterAgain = true;
    }
    for (CTQListDataContainer* model : {&m_groups, &m_places}) {
        stale.clear();
        for (IListData* parent : model->Items())
            for (auto it = parent->ChildrenBegin(); it != parent->ChildrenEnd(); ++it)
                if (StandsFor(*it, id)) stale.push_back(*it);
        for (IListData* row : stale) ReplaceRow(*model, row, renamed());
    }
    if (filterAgain) RunFilter();
    if (GetSafeHwnd()) InvalidateRect(GetSafeHwnd(), nullptr, FALSE);
}

// Asks first when other groups or places use the group, then takes out the rows that stand for it
// and finally its own row.
void CToolbarManagerWnd::DeleteGroup() {
    IListData* top = TopRow(m_groups.SelectionRef());
    SToolbarItemContainer* group = GroupOf(top);
    if (!group) return;
    const int32_t id = group->m_id;
    std::string users;
    for (CTQListDataContainer* model : {&m_groups, &m_places})
        for (IListData* parent : model->Items()) {
            // The group's own row is not a user of itself, and rows without children have nothing
            // to look through.
            if (parent == top || !parent->GetChildren()) continue;
            // A parent is named once however often it holds the group, so two users appear as
            // "File; View".
            const ListDataChildren& children = *parent->GetChildren();
            if (std::any_of(children.begin(), children.end(), [&](IListData* c) { return StandsFor(c, id); }))
                users += (users.empty() ? "" : "; ") + parent->GetName();
        }
    if (!users.empty()) {
        std::string text = LoadLabelText(kInUseText);
        const size_t at = text.find("%s");
        // A text without %s is shown as it is, without the names.
        if (at != std::string::npos) text.replace(at, 2, users);
        // An answer other than yes leaves before anything has been changed.
        if (m_host.Ask(text, LoadLabelText(kToolbarsCaption), ICustomizeHost::kYesNo) != ICustomizeHost::kYes) return;
    }
    if (group->m_kind == kBuiltIn) m_deletedDefaults.push_back(id);
    // The selections may stand on rows that go.
    m_groups.ClearSelection();
    m_places.ClearSelection();
    std::vector<IListData*> stale;
    for (IListData* row : m_allCommands.Items())
        if (StandsFor(row, id)) stale.push_back(row);
    for (IListData* row : stale) RemoveRow(m_allCommands, row);
    stale.clear();
    // The group's own children are left out, because they go together with its row at the end.
    for (IListData* parent : m_groups.Items())
        if (parent != top)
            for (auto it = parent->ChildrenBegin(); it != parent->ChildrenEnd(); ++it)
                if (StandsFor(*it, id)) stale.push_back(*it);
    for (IListData* row : stale) RemoveRow(m_groups, row);
    for (IListData* parent : m_places.Items()) {
        // Collected for each place separately, as the choice below depends on how many rows that
        // place still has.
        stale.clear();
        for (auto it = parent->ChildrenBegin(); it != parent->ChildrenEnd(); ++it)
            if (StandsFor(*it, id)) stale.push_back(*it);
        const bool popup = PlaceKind(parent) == kPopupPlace;
        for (IListData* row : stale) {
            // The count is read anew for each row. If a popup place held the group twice, the
            // first row would be removed and the second, now the only one, exchanged for the fixed
            // text.
            if (popup && parent->GetChildCount() == 1) ReplaceRow(m_places, row, NewConstRow(kNoPopupText));
            else RemoveRow(m_places, row);
        }
    }
    // Comes last because the loops above still compare rows with top.
    RemoveRow(m_groups, top);
    RunFilter();
}

// The reverse of what Fill does with groups: fixed-text rows become -1 and the others their id, in
// the order shown. The records are independent copies, so they stay usable when the rows or the
// manager's groups go.
std::vector<std::unique_ptr<SToolbarItemContainer>> CToolbarManagerWnd::BuildGroupRecords() const {
    std::vector<std::unique_ptr<SToolbarItemContainer>> records;
    // The cast only gives access to Items(); the rows are read and not changed.
    for (IListData* row : const_cast<CTQListDataContainer&>(m_groups).Items()) {
        const SToolbarItemContainer* group = GroupOf(row);
        if (!group) continue;
        auto record = std::make_unique<SToolbarItemContainer>();
        record->m_id = group->m_id;
        record->m_name = group->m_name;
        record->m_description = group->m_description;
        record->m_kind = group->m_kind;
        for (auto it = row->ChildrenBegin(); it != row->ChildrenEnd(); ++it)
            record->m_itemIds.push_back(IsConstRow(*it) ? -1 : (*it)->GetId());
        records.push_back(std::move(record));
    }
    // A deleted built-in group is stored with just its id and kind, which is enough for Fill to
    // leave it out next time.
    for (int32_t id : m_deletedDefaults) {
        auto record = std::make_unique<SToolbarItemContainer>();
        record->m_id = id;
        record->m_kind = kDeletedBuiltIn;
        records.push_back(std::move(record));
    }
    return records;
}

// The reverse of what Fill does with places. Fields that cannot be edited here, such as the icon
// and the setting, are passed through unchanged.
std::vector<std::unique_ptr<SToolbarContainer>> CToolbarManagerWnd::BuildPlaceRecords() const {
    std::vector<std::unique_ptr<SToolbarContainer>> records;
    for (IListData* row : const_cast<CTQListDataContainer&>(m_places).Items()) {
        const SToolbarContainer* place = PlaceOf(row);
        if (!place) continue;
        auto record = std::make_unique<SToolbarContainer>();
        record->m_id = place->m_id;
        record->m_iconId = place->m_iconId;
        record->m_setting = place->m_setting;
        record->m_name = place->m_name;
        record->m_description = place->m_description;
        record->m_kind = place->m_kind;
        for (auto it = row->ChildrenBegin(); it != row->ChildrenEnd(); ++it)
            record->m_entries.push_back({IsConstRow(*it) ? -1 : (*it)->GetId(), -1.0f});
        records.push_back(std::move(record));
    }
    // The places keep the manager's order (the list shows them sorted), so
    // that the stored layout reads back as the same text.
    std::vector<std::unique_ptr<SToolbarContainer>> ordered;
    // Records are matched by id. If the manager has 3, 1, 2 and the list shows 1, 2, 3, the result
    // is 3, 1, 2. A record already moved out is null, hence the test before its id is read.
    for (const auto& definition : m_manager.Definitions())
        for (auto& record : records)
            if (record && record->m_id == definition->m_id) ordered.push_back(std::move(record));
    // Records without a matching definition go to the end instead of being lost.
    for (auto& record : records)
        if (record) ordered.push_back(std::move(record));
    return ordered;
}

// OnReset and OnOk pass false because they announce the unloading themselves, before the manager's
// data changes. Without a listener nothing happens.
void CToolbarManagerWnd::RefreshAllToolbars(bool unloadFirst) {
    ICommandLayoutListener* listener = m_manager.GetLayoutListener();
    if (!listener) return;
    if (unloadFirst) listener->OnLayoutUnloading();
    listener->OnLayoutLoaded();
}

// The edits live only in the rows, so closing the window is enough to drop them.
void CToolbarManagerWnd::OnCancel() { Close(); }

// Loads the layout from the settings again and leaves the window open on it; edits not yet
// confirmed are lost. Closing with OnCancel afterwards does not undo this.
void CToolbarManagerWnd::OnReset() {
    if (m_host.Ask(LoadLabelText(kResetText), LoadLabelText(kToolbarsCaption), ICustomizeHost::kYesNo | ICustomizeHost::kQuestion) != ICustomizeHost::kYes) return;
    // The rows show the items the reload deletes: they go first.
    m_groups.ClearSelection();
    m_places.ClearSelection();
    m_commands.ClearSelection();
    Empty();
    // Listeners have to let go of the layout while its items still exist, so this comes before the
    // load.
    if (ICommandLayoutListener* listener = m_manager.GetLayoutListener()) listener->OnLayoutUnloading();
    m_manager.LoadToolbarLayout(m_host.Settings());
    Fill();
    RefreshAllToolbars(false);
}

void CToolbarManagerWnd::OnOk() {
    // Both sets are built before the manager is touched, because rows read their ids from borrowed
    // items that may not outlast the replacement.
    const auto groups = BuildGroupRecords();
    const auto places = BuildPlaceRecords();
    // The frames' toolbars show the groups that are replaced now.
    if (ICommandLayoutListener* listener = m_manager.GetLayoutListener()) listener->OnLayoutUnloading();
    // The lists hold plain pointers into groups and places, which keep the records alive until the
    // function ends.
    std::vector<const SToolbarItemContainer*> groupList;
    for (const auto& group : groups) groupList.push_back(group.get());
    m_manager.ReplaceItemGroups(groupList);
    std::vector<const SToolbarContainer*> placeList;
    for (const auto& place : places) placeList.push_back(place.get());
    m_manager.ReplaceToolbarDefinitions(placeList);
    EndModalLoop(1);
    // Waits until both groups and places are replaced, so the listener does not see new groups
    // beside old places.
    RefreshAllToolbars(false);
    // The layout is put into the settings first, and only then is the profile written, so that the
    // profile contains it.
    m_manager.SaveLayoutToSettings(m_host.Settings());
    m_host.WriteUserProfile();
}

// Returns 0 without metrics or when the window cannot be created, otherwise the result of the
// modal loop. The window lives on the stack, so its destructor cleans up on each path after its
// construction.
int ShowToolbarManager(CCommandManager& manager, ITQCom& registry, ICustomizeHost& host,
                       IToolbarMetrics* metrics, HWND frame) {
    if (!metrics) return 0;
    CToolbarManagerWnd window(metrics, manager, registry, host);
    // The lists are filled before the window is created, so the widgets find their rows from the
    // start.
    window.Fill();
    if (!window.Create(frame, WindowCentre(frame))) return 0;
    return window.DoModal();
}
