// The toolbar manager by its commands, as its buttons run them: the lists it
// fills from the command manager, the filter, the enabled buttons, the
// edits of groups and places, and what "Ok", "Reset" and "Cancel" leave in
// the command manager and the settings.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/CommandManager.h"
#include "commands/ToolbarManagerWnd.h"
#include "Resources.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"
#include "settings/TextCase.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/commands/CustomizeHostDouble.h"
#include "tests/common/ScreenPng.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// Counts the frames' toolbars taken down and built again.
struct CLayoutListener final : ICommandLayoutListener {
    void OnLayoutUnloading() override { ++unloads; }
    void OnLayoutLoaded() override { ++loads; }
    int unloads = 0, loads = 0;
};

// Gives each test a filled window over the default profile's layout. The window edits its own
// lists, and the manager's records follow at "Ok" or a confirmed "Reset", so tests compare the two
// sides.
class ToolbarManagerWndTest : public CCustomizeWindowTest {
protected:
    void SetUp() override {
        CCustomizeWindowTest::SetUp();
        // The two sections are made before the defaults are loaded, and the layout is read from
        // those settings afterwards. Changing the order would leave the manager without the groups
        // and places that the tests name.
        m_host.settings.Create("Frame", kPropSection);
        m_host.settings.Create("Settings", kPropSection);
        ASSERT_EQ(m_host.settings.LoadDefaults(DefaultProfileResource()), 0);
        m_manager.LoadLayoutFromSettings(m_host.settings);
        // Attached after the first load, so that the counts in a test come from the window's own
        // actions.
        m_manager.SetLayoutListener(&m_listener);
        m_window = std::make_unique<CToolbarManagerWnd>(m_metrics.get(), m_manager, *m_registry.registry, m_host);
        m_window->Fill();
    }
    void TearDown() override {
        // The window goes first because it was built on references to the manager, the registry
        // and the host. The listener is a member of this fixture and is detached before the base
        // class tears down the rest.
        m_window.reset();
        m_manager.SetLayoutListener(nullptr);
        CCustomizeWindowTest::TearDown();
    }

    void Run(const char* command) { RunButton(*m_window, command); }
    // Walks the top level by name and stops at the first match. Without a match the returned
    // position is not valid, so callers test IsValid before they use Item.
    static STQListItemPtr Top(CTQListDataContainer& model, const std::string& name) {
        STQListItemPtr at(&model, STQListItemPtr::At::First);
        while (at.IsValid() && at.Item()->GetName() != name) at.MoveNext(false);
        return at;
    }
    // A failed ASSERT leaves this helper, not the test that called it. The test goes on with its
    // old selection, so the first failure reported is the one to look at.
    static void SelectTop(CTQListDataContainer& model, const std::string& name) {
        STQListItemPtr at = Top(model, name);
        ASSERT_TRUE(at.IsValid()) << name;
        model.Select(at);
    }
    // index counts from 0 within the parent: EnterGroup lands on the first child, and each step
    // moves one sibling on. A separator or a row break counts as a child like the others.
    static void SelectChild(CTQListDataContainer& model, const std::string& parent, int index) {
        STQListItemPtr at = Top(model, parent);
        ASSERT_TRUE(at.IsValid()) << parent;
        ASSERT_TRUE(at.EnterGroup()) << parent;
        for (int i = 0; i < index; ++i) at.MoveNext(false);
        ASSERT_TRUE(at.IsValid()) << parent << " " << index;
        model.Select(at);
    }
    // An unknown parent and a parent without children both give an empty list. A test that expects
    // an empty result should know from an earlier step that the parent exists.
    static std::vector<std::string> ChildNames(CTQListDataContainer& model, const std::string& parent) {
        std::vector<std::string> names;
        STQListItemPtr at = Top(model, parent);
        if (!at.IsValid()) return names;
        IListData* row = at.Item();
        for (auto it = row->ChildrenBegin(); it != row->ChildrenEnd(); ++it) names.push_back((*it)->GetName());
        return names;
    }
    static std::vector<std::string> Names(CTQListDataContainer& model) {
        std::vector<std::string> names;
        for (IListData* row : model.Items()) names.push_back(row->GetName());
        return names;
    }
    // Looks in the manager, not in the window's list, so it shows a group as last stored. The
    // pointer belongs to the manager; tests that press "Ok" copy the id first and look the group
    // up again with FindItemGroup.
    const SToolbarItemContainer* GroupRecord(const std::string& name) {
        for (const auto& group : m_manager.ItemGroups())
            if (group->m_name == name) return group.get();
        return nullptr;
    }

    CLayoutListener m_listener;
    std::unique_ptr<CToolbarManagerWnd> m_window;
};

TEST_F(ToolbarManagerWndTest, TheListsShowTheManagersGroupsPlacesAndCommandsSorted) {
    EXPECT_EQ(m_window->Groups().Count(), m_manager.ItemGroups().size());
    EXPECT_EQ(m_window->Places().Count(), m_manager.Definitions().size());
    EXPECT_EQ(m_window->AllCommands().Count(), m_manager.Items().size());
    EXPECT_EQ(m_window->Commands().Count(), m_window->AllCommands().Count());
    for (CTQListDataContainer* model : {&m_window->Groups(), &m_window->Places(), &m_window->Commands()}) {
        const std::vector<std::string> names = Names(*model);
        // Comparing neighbours is enough to prove the order. Equal names pass, and starting at 1
        // keeps i - 1 in range when a list is empty.
        for (size_t i = 1; i < names.size(); ++i) EXPECT_LE(CompareNoCase(names[i - 1], names[i]), 0) << names[i];
    }
    // A group's commands keep their order; a separator shows as "Separator".
    const SToolbarItemContainer* cine = GroupRecord("Cine tools");
    ASSERT_NE(cine, nullptr);
    const std::vector<std::string> children = ChildNames(m_window->Groups(), "Cine tools");
    // Must stop the test on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(children.size(), cine->m_itemIds.size());
    // An id of -1 in m_itemIds is a separator and has no item behind it, so it is sorted out
    // before FindItem is dereferenced.
    for (size_t i = 0; i < children.size(); ++i)
        if (cine->m_itemIds[i] == -1) EXPECT_EQ(children[i], "Separator");
        else EXPECT_EQ(children[i], m_manager.FindItem(cine->m_itemIds[i])->GetName());
    // A pop-up place without a group shows "No pop up menu"; a row break is "New line".
    EXPECT_EQ(ChildNames(m_window->Places(), "Report pop up menu"), std::vector<std::string>{"No pop up menu"});
    const std::vector<std::string> top = ChildNames(m_window->Places(), "Toolbar Top");
    EXPECT_NE(std::find(top.begin(), top.end(), "New line"), top.end());
}

TEST_F(ToolbarManagerWndTest, TheFilterIgnoresCaseAndClearingItRestoresTheList) {
    const size_t all = m_window->Commands().Count();
    m_window->Filter().Set("ZOOM");
    const std::vector<std::string> capitals = Names(m_window->Commands());
    m_window->Filter().Set("zoom");
    const std::vector<std::string> small = Names(m_window->Commands());
    EXPECT_EQ(capitals, small);
    // Two empty lists would also be equal, and so would two unfiltered ones. This check and the
    // next rule out both.
    ASSERT_FALSE(small.empty());
    EXPECT_LT(small.size(), all);
    size_t expected = 0;
    // Works out the expected count independently of the window: a row matches when its name or its
    // description contains the text after case folding. A row that matches in both is counted
    // once.
    for (IListData* row : m_window->AllCommands().Items()) {
        const bool matches = FoldCase(row->GetName()).find(FoldCase("zoom")) != std::u16string::npos ||
                             FoldCase(row->GetDescription()).find(FoldCase("zoom")) != std::u16string::npos;
        expected += matches ? 1 : 0;
    }
    EXPECT_EQ(small.size(), expected);
    m_window->Filter().Set("");
    EXPECT_EQ(m_window->Commands().Count(), all);
    // The count alone would miss a changed order, so the names are compared in sequence too.
    EXPECT_EQ(Names(m_window->Commands()), Names(m_window->AllCommands()));
}

TEST_F(ToolbarManagerWndTest, TheSelectedCommandShowsItsDescriptionAndShortcutOrNone) {
    EXPECT_EQ(m_window->ShortcutText().GetValue(), "None");
    EXPECT_EQ(m_window->CommandDescription().GetValue(), "");
    // A command with a key shows the key; one without shows "None".
    Corvane::ICommand* play = m_registry.registry->FindByName("CinePlay");
    ASSERT_NE(play, nullptr);
    // The key is added after Fill has run in SetUp. The text expected below therefore has to be
    // looked up at selection time and can't come from a copy made while filling.
    SShortcutTable* table = m_registry.registry->GetShortcuts().CreateTable(3, "Main frames");
    // The one flag that is set shows up as "Ctrl" in the expected text, and the key code 'P' as
    // the letter after it.
    auto* key = new Corvane::SCommandShortcutKey(play, 'P', false, true, false, false);
    key->SetTable(table);
    struct Case {
        const char* filter;
        int32_t id;
        std::string shortcut;
    } cases[] = {{"", 942, "Ctrl+P"}, {"", 943, "None"}};
    for (const Case& c : cases) {
        // Rows are found by id because the list is sorted by name, which makes positions depend on
        // the default profile.
        STQListItemPtr at(&m_window->Commands(), STQListItemPtr::At::First);
        while (at.IsValid() && at.Item()->GetId() != c.id) at.MoveNext(false);
        ASSERT_TRUE(at.IsValid()) << c.id;
        m_window->Commands().Select(at);
        EXPECT_EQ(m_window->ShortcutText().GetValue(), c.shortcut) << c.id;
        EXPECT_EQ(m_window->CommandDescription().GetValue(), at.Item()->GetDescription()) << c.id;
    }
    // Clearing has to undo the texts of the last selected row, or they would describe a command
    // that is no longer chosen.
    m_window->Commands().ClearSelection();
    EXPECT_EQ(m_window->ShortcutText().GetValue(), "None");
    EXPECT_EQ(m_window->CommandDescription().GetValue(), "");
}

TEST_F(ToolbarManagerWndTest, ButtonsFollowTheSelectionsAndDisabledOnesDoNothing) {
    // With nothing selected, the buttons that act on a row are off; those in the second loop need
    // no selection.
    for (const char* name : {"ToolbarManagerAddNewLine", "ToolbarManagerRemoveGroup", "ToolbarManagerAddSeparator",
                             "ToolbarManagerAddToContainer", "ToolbarManagerAddToGroup", "ToolbarManagerDeleteGroup"})
        EXPECT_FALSE(m_window->IsButtonEnabled(name)) << name;
    for (const char* name : {"ToolbarManagerNewGroup", "OnCancel", "OnReset", "OnOk"})
        EXPECT_TRUE(m_window->IsButtonEnabled(name)) << name;
    // A pop-up place takes no row break.
    SelectTop(m_window->Places(), "Report pop up menu");
    EXPECT_FALSE(m_window->IsButtonEnabled("ToolbarManagerAddNewLine"));
    Run("ToolbarManagerAddNewLine");
    EXPECT_EQ(ChildNames(m_window->Places(), "Report pop up menu"), std::vector<std::string>{"No pop up menu"});
    SelectTop(m_window->Places(), "Toolbar Bottom");
    EXPECT_TRUE(m_window->IsButtonEnabled("ToolbarManagerAddNewLine"));
    // The place itself is selected and not a group inside it, so there is nothing to remove.
    EXPECT_FALSE(m_window->IsButtonEnabled("ToolbarManagerRemoveGroup"));
    // A group and a place: the arrow into the places; a child: remove and move.
    SelectChild(m_window->Groups(), "Cine tools", 1);
    // The arrow needs a group and a place. "Toolbar Bottom" is still selected from above, and a
    // selected child stands for its group, as the name field shows.
    EXPECT_TRUE(m_window->IsButtonEnabled("ToolbarManagerAddToContainer"));
    EXPECT_TRUE(m_window->IsButtonEnabled("ToolbarManagerRemoveCommand"));
    EXPECT_EQ(m_window->GroupName().GetValue(), "Cine tools");
    // The group side is ready, but no command is selected yet. Selecting one is the single change
    // before the button turns on.
    EXPECT_FALSE(m_window->IsButtonEnabled("ToolbarManagerAddToGroup"));
    m_window->Commands().SelectFirst();
    EXPECT_TRUE(m_window->IsButtonEnabled("ToolbarManagerAddToGroup"));
}

TEST_F(ToolbarManagerWndTest, AGroupUsedByTwoPlacesAsksWithBothNamesAndAnUnusedOneAsksNothing) {
    m_window->GroupName().Set("Reading");
    Run("ToolbarManagerNewGroup");
    // Two places, so that the question has to join their names with "; ". The place is selected
    // first and the group second; the two lists keep separate selections.
    for (const char* place : {"Report Bottom", "Toolbar Bottom"}) {
        SelectTop(m_window->Places(), place);
        SelectTop(m_window->Groups(), "Reading");
        Run("ToolbarManagerAddToContainer");
        EXPECT_EQ(ChildNames(m_window->Places(), place).back(), "Reading") << place;
    }
    SelectTop(m_window->Groups(), "Reading");
    // The answer is set before the button runs, since the host double replies at once from this
    // field.
    m_host.answer = ICustomizeHost::kNo;
    Run("ToolbarManagerDeleteGroup");
    ASSERT_EQ(m_host.asked.size(), 1u);
    EXPECT_EQ(m_host.asked[0], "Toolbars|This group is in use.\n(Report Bottom; Toolbar Bottom)\n\nDo you want to delete it?");
    EXPECT_TRUE(Top(m_window->Groups(), "Reading").IsValid()) << "No keeps the group";
    m_host.answer = ICustomizeHost::kYes;
    // The group is selected again before the second try, so the test doesn't lean on what a
    // refused delete does to the selection.
    SelectTop(m_window->Groups(), "Reading");
    Run("ToolbarManagerDeleteGroup");
    EXPECT_FALSE(Top(m_window->Groups(), "Reading").IsValid());
    // Deleting the group also takes its row out of the places. The place is known to exist, as the
    // loop above added to it, so empty means no rows here.
    EXPECT_TRUE(ChildNames(m_window->Places(), "Report Bottom").empty());
    EXPECT_TRUE(m_window->DeletedDefaults().empty()) << "a group made since opening leaves no record";

    // Unused: no question.
    m_window->GroupName().Set("Unused");
    Run("ToolbarManagerNewGroup");
    // The host keeps adding to this list, and the earlier questions would hide whether a new one
    // was asked.
    m_host.asked.clear();
    SelectTop(m_window->Groups(), "Unused");
    Run("ToolbarManagerDeleteGroup");
    EXPECT_TRUE(m_host.asked.empty());
    EXPECT_FALSE(Top(m_window->Groups(), "Unused").IsValid());
}

TEST_F(ToolbarManagerWndTest, OkStoresADeletedBuiltInGroupAsKindTwoAndNothingForANewOne) {
    m_window->GroupName().Set("Gone soon");
    Run("ToolbarManagerNewGroup");
    const STQListItemPtr made = Top(m_window->Groups(), "Gone soon");
    ASSERT_TRUE(made.IsValid());
    // Copied now because the row behind this position goes away with the delete.
    const int32_t madeId = made.Item()->GetId();
    SelectTop(m_window->Groups(), "Gone soon");
    Run("ToolbarManagerDeleteGroup");
    const SToolbarItemContainer* cine = GroupRecord("Cine tools");
    ASSERT_NE(cine, nullptr);
    // Kind 0 is an untouched built-in group. Without this starting point, the 2 found at the end
    // would prove nothing about the delete.
    ASSERT_EQ(cine->m_kind, 0);
    const int32_t cineId = cine->m_id;
    SelectTop(m_window->Groups(), "Cine tools");
    Run("ToolbarManagerDeleteGroup");
    Run("OnOk");
    const SToolbarItemContainer* stored = m_manager.FindItemGroup(cineId);
    ASSERT_NE(stored, nullptr);
    // The record stays and is marked 2 instead of vanishing. A profile load starts from the
    // defaults and lays the user's layout over them, so a missing record would let the built-in
    // group come back. The group made in this window has no default behind it and needs no record.
    EXPECT_EQ(stored->m_kind, 2);
    EXPECT_EQ(m_manager.FindItemGroup(madeId), nullptr);
}

TEST_F(ToolbarManagerWndTest, PopUpPlacesHoldOneGroupOrNoPopUpMenu) {
    // Adding to the empty pop-up replaces its stand-in; adding another replaces that.
    SelectTop(m_window->Groups(), "Cine tools");
    SelectTop(m_window->Places(), "Report pop up menu");
    Run("ToolbarManagerAddToContainer");
    EXPECT_EQ(ChildNames(m_window->Places(), "Report pop up menu"), std::vector<std::string>{"Cine tools"});
    // Taken from the list, so the test depends on no second group name from the default profile.
    const std::string other = Names(m_window->Groups()).front();
    SelectTop(m_window->Groups(), other);
    SelectTop(m_window->Places(), "Report pop up menu");
    Run("ToolbarManagerAddToContainer");
    // One entry, not two: a second group takes the slot of the first, unlike in a toolbar place,
    // where groups line up.
    EXPECT_EQ(ChildNames(m_window->Places(), "Report pop up menu"), std::vector<std::string>{other});
    // Taking out its only group leaves "No pop up menu", stored as -1.
    SelectChild(m_window->Places(), "Report pop up menu", 0);
    Run("ToolbarManagerRemoveGroup");
    EXPECT_EQ(ChildNames(m_window->Places(), "Report pop up menu"), std::vector<std::string>{"No pop up menu"});
    Run("OnOk");
    const SToolbarContainer* popup = m_manager.FindDefinition(100501);
    ASSERT_NE(popup, nullptr);
    // "No pop up menu" is stored as an entry of its own with group id -1. An empty entry list
    // would be a different state.
    ASSERT_EQ(popup->m_entries.size(), 1u);
    EXPECT_EQ(popup->m_entries[0].groupId, -1);
}

TEST_F(ToolbarManagerWndTest, AddGroupWithEmptyInputsPutsAnEmptyNamedGroupFirst) {
    Run("ToolbarManagerNewGroup");
    // An empty name sorts before the others, so the new row at the front also agrees with the
    // sorted order.
    const IListData* first = m_window->Groups().Items().front();
    EXPECT_EQ(first->GetName(), "");
    EXPECT_EQ(first->GetDescription(), "");
    // Compares the row pointers, since an empty name would not tell which row is selected.
    EXPECT_EQ(m_window->Groups().SelectionRef().Item(), first);
    // It can be put into other groups: the commands list has it.
    bool listed = false;
    // Matched by id for the same reason: the new group has no name to search for.
    for (IListData* row : m_window->AllCommands().Items()) listed |= row->GetId() == first->GetId();
    EXPECT_TRUE(listed);
}

TEST_F(ToolbarManagerWndTest, RenamingAGroupRenamesItsRowsInGroupsPlacesAndCommands) {
    m_window->GroupName().Set("Alpha");
    Run("ToolbarManagerNewGroup");
    SelectTop(m_window->Places(), "Report Bottom");
    SelectTop(m_window->Groups(), "Alpha");
    Run("ToolbarManagerAddToContainer");
    // Selecting comes before typing. A selection loads the group's own name into the field, so the
    // other way round "Beta" would be overwritten with "Alpha".
    SelectTop(m_window->Groups(), "Alpha");
    m_window->GroupName().Set("Beta");
    m_window->GroupDescription().Set("renamed");
    Run("ToolbarManagerSetNameDescGroup");
    EXPECT_EQ(ChildNames(m_window->Places(), "Report Bottom"), std::vector<std::string>{"Beta"});
    EXPECT_TRUE(Top(m_window->Groups(), "Beta").IsValid());
    m_window->Filter().Set("Beta");
    // One row is left under the new name, so the commands list was renamed in place and did not
    // gain a second entry.
    EXPECT_EQ(Names(m_window->Commands()), std::vector<std::string>{"Beta"});
}

TEST_F(ToolbarManagerWndTest, SeparatorsAndCommandsGoAfterTheSelectedRowAndMarkTheGroupChanged) {
    const SToolbarItemContainer* cine = GroupRecord("Cine tools");
    ASSERT_NE(cine, nullptr);
    const int32_t cineId = cine->m_id;
    // A copy of the stored ids, edited in step with the window below. With a group [a, b, c] it
    // becomes [a, -1, b, c], then [a, b, -1, c], then [a, b, -1, c, 943].
    std::vector<int32_t> ids = cine->m_itemIds;
    SelectChild(m_window->Groups(), "Cine tools", 0);
    Run("ToolbarManagerAddSeparator");
    // Child 0 was selected, so the new row lands at index 1.
    ids.insert(ids.begin() + 1, -1);
    // The selection moved onto the new row.
    EXPECT_EQ(m_window->Groups().SelectionRef().Item()->GetName(), "Separator");
    Run("ToolbarManagerMoveDownItem");
    // The move acts on the separator because the selection followed it. It passes one neighbour,
    // from index 1 to 2.
    std::swap(ids[1], ids[2]);
    // A command at the end of the group: the parent selected.
    SelectTop(m_window->Groups(), "Cine tools");
    STQListItemPtr zoom(&m_window->Commands(), STQListItemPtr::At::First);
    while (zoom.IsValid() && zoom.Item()->GetId() != 943) zoom.MoveNext(false);
    ASSERT_TRUE(zoom.IsValid());
    m_window->Commands().Select(zoom);
    Run("ToolbarManagerAddToGroup");
    // With the group's own row selected there is no child to insert after, so the command goes to
    // the end.
    ids.push_back(943);
    Run("OnOk");
    const SToolbarItemContainer* stored = m_manager.FindItemGroup(cineId);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->m_itemIds, ids);
    // Kind 1 marks a built-in group that was changed, next to 0 for untouched and 2 for deleted.
    EXPECT_EQ(stored->m_kind, 1);
}

TEST_F(ToolbarManagerWndTest, OkRebuildsEveryFrameAndStoresALayoutThatReadsBackEqual) {
    // One edit in a group and two in a place, so that both halves of the layout differ from the
    // defaults when it is written.
    SelectChild(m_window->Groups(), "Cine tools", 2);
    Run("ToolbarManagerAddSeparator");
    SelectChild(m_window->Places(), "Toolbar Top", 0);
    Run("ToolbarManagerAddNewLine");
    Run("ToolbarManagerMoveDownGroup");
    Run("OnOk");
    EXPECT_EQ(m_window->GetModalResult(), 1);
    // Two edited lists still cost one teardown and one rebuild of the frames' toolbars, and one
    // write of the profile.
    EXPECT_EQ(m_listener.unloads, 1);
    EXPECT_EQ(m_listener.loads, 1);
    EXPECT_EQ(m_host.profileWrites, 1);
    std::string stored;
    ASSERT_TRUE(m_host.settings.GetXML("Frame/Toolbars", stored, false));
    EXPECT_EQ(stored, m_manager.WriteLayoutText());
    // The stored text, read as a profile load reads it (defaults, then the
    // user's layout on top), gives the same layout again.
    m_window.reset();
    m_manager.SetDefaultLayout();
    // Makes sure the defaults are really back. If the manager still held the edited layout, the
    // comparison after the load would pass without reading a thing.
    ASSERT_NE(m_manager.WriteLayoutText(), stored);
    m_manager.LoadLayoutFromSettings(m_host.settings);
    EXPECT_EQ(m_manager.WriteLayoutText(), stored);
}

TEST_F(ToolbarManagerWndTest, CancelLeavesTheManagerAsItWas) {
    // The whole layout as text: one comparison at the end covers groups, places and their order.
    const std::string before = m_manager.WriteLayoutText();
    SelectTop(m_window->Groups(), "Cine tools");
    Run("ToolbarManagerAddSeparator");
    Run("ToolbarManagerDeleteGroup");
    Run("ToolbarManagerNewGroup");
    Run("OnCancel");
    EXPECT_EQ(m_manager.WriteLayoutText(), before);
    EXPECT_EQ(m_listener.unloads + m_listener.loads, 0);
    // The edits must leave no trace in the settings either, or the next load would pick them up.
    EXPECT_FALSE(m_host.settings.HasUserValues("Frame/Toolbars"));
}

TEST_F(ToolbarManagerWndTest, ResetAsksAndOnYesBringsBackTheDefaultLayoutWithoutStoringIt) {
    // Taken before the first edit, when the manager holds what SetUp loaded from the default
    // profile.
    const std::string defaults = m_manager.WriteLayoutText();
    // The live layout differs from the defaults (as a user's would).
    SelectTop(m_window->Groups(), "Cine tools");
    Run("ToolbarManagerAddSeparator");
    Run("OnOk");
    ASSERT_NE(m_manager.WriteLayoutText(), defaults);
    // A fresh window, because "Ok" has finished the first one. The new object is built before the
    // assignment destroys the old one, so both exist for a moment.
    m_window = std::make_unique<CToolbarManagerWnd>(m_metrics.get(), m_manager, *m_registry.registry, m_host);
    m_window->Fill();
    const std::string user = m_manager.WriteLayoutText();
    std::string storedBefore;
    m_host.settings.GetXML("Frame/Toolbars", storedBefore, false);
    // Assigning resets the counts and leaves the object where it is, so the pointer that the
    // manager holds stays good.
    m_listener = {};
    m_host.asked.clear();
    m_host.answer = ICustomizeHost::kNo;
    Run("OnReset");
    ASSERT_EQ(m_host.asked.size(), 1u);
    EXPECT_EQ(m_host.asked[0], "Toolbars|This will reset all customizations to default");
    EXPECT_EQ(m_host.styles[0], 0x24u);
    // "No" keeps the user's layout, which was shown above to differ from the defaults.
    EXPECT_EQ(m_manager.WriteLayoutText(), user);
    m_host.answer = ICustomizeHost::kYes;
    Run("OnReset");
    EXPECT_EQ(m_manager.WriteLayoutText(), defaults);
    EXPECT_EQ(m_listener.loads, 1);
    // The window's list has to be refilled too. The added separator would otherwise leave it one
    // row longer than the manager's record.
    EXPECT_EQ(ChildNames(m_window->Groups(), "Cine tools").size(), GroupRecord("Cine tools")->m_itemIds.size());
    std::string storedAfter;
    m_host.settings.GetXML("Frame/Toolbars", storedAfter, false);
    // The settings keep the text from the earlier "Ok", although the manager is already back on
    // the defaults.
    EXPECT_EQ(storedAfter, storedBefore) << "Reset stores nothing";
}

TEST_F(ToolbarManagerWndTest, TheWindowShrinksToASmallWorkArea) {
    struct Case {
        // Work areas are in pixels and results in units of 32 pixels. A height of 640 gives 640 /
        // 32 = 20 units, below the natural 21.4375 (686 pixels), so it limits the window; 1040
        // gives 32.5 and does not. Width and height are limited separately.
        int workWidth, workHeight;
        float width, height;
    } cases[] = {{1920, 1040, 31.0f, 21.4375f}, {1920, 20 * 32, 31.0f, 20.0f}, {25 * 32, 1040, 25.0f, 21.4375f}};
    for (const Case& c : cases) {
        // The same window is fitted three times. The last case expects the full 21.4375 after the
        // one before had cut it to 20, so a fit starts from the natural size and not from the
        // current one.
        m_window->FitToWorkArea(c.workWidth, c.workHeight);
        EXPECT_FLOAT_EQ(m_window->LayoutWidth(), c.width) << c.workWidth << "x" << c.workHeight;
        EXPECT_FLOAT_EQ(m_window->LayoutHeight(), c.height) << c.workWidth << "x" << c.workHeight;
    }
}

TEST_F(ToolbarManagerWndTest, TheWatermarkAndArrowsAreDrawnAtBothScales) {
    // The pictures checked below come from this shared manager, so it is made before the windows
    // and freed after the last of them is gone.
    CreateIconManager(&m_colors);
    for (int unit : {32, 48}) {
        CToolbarMetrics metrics(&m_colors, unit, 4, 0.75f, 0.48f);
        // Declared after the metrics it points to, so it is destroyed before them at the end of
        // each round.
        auto window = std::make_unique<CToolbarManagerWnd>(&metrics, m_manager, *m_registry.registry, m_host);
        window->Fill();
        ASSERT_TRUE(window->Create(nullptr, POINT{1920, 1080})) << unit;
        // Scaled to the window's height.
        int width = 0, height = 0;
        window->Watermark().DrawnSize(window->CalcHeight(), &width, &height);
        // Rounding to whole pixels may move the height a little, hence a tolerance instead of
        // equality.
        EXPECT_NEAR(height, window->CalcHeight(), CWatermark::kScaleTolerance) << unit;
        ExpectFaintWatermark(*window, window->Watermark(), window->CalcHeight() * 3 / 4);
        // The arrows between the lists have pictures.
        for (uint32_t arrow : {1415u, 1416u, 1417u}) EXPECT_NE(GetIconManager()->GetImage(arrow), nullptr) << arrow;
        ShowWindow(window->GetSafeHwnd(), SW_SHOWNA);
        // Paints at once instead of waiting for a message loop, so the picture is taken of a drawn
        // window. SW_SHOWNA shows it without taking the focus.
        UpdateWindow(window->GetSafeHwnd());
        // The name carries the scale in percent: 32 * 100 / 32 = 100 and 48 * 100 / 32 = 150, so
        // the two rounds don't overwrite each other's file.
        SaveWindowPng(window->GetSafeHwnd(), CustomizePicturePath("toolbar-manager-" + std::to_string(unit * 100 / 32)));
    }
    FreeIconManager();
}

}  // namespace
