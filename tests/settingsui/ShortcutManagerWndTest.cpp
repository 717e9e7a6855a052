// The shortcut manager by its buttons: the tree of key tables and the
// command list it fills, adding a command with its key, refusing a key the
// table holds for another command, what "Ok", "Cancel" and "Reset" leave in
// the tables and the settings, the macro scope and the deletion of a macro.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/CommandsContainer.h"
#include "commands/MacroCreatorWnd.h"
#include "settingsui/ShortcutManagerWnd.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/commands/CustomizeHostDouble.h"

namespace {

// Drives a CShortcutManagerWnd by button names and compares three places: the rows the window
// shows, the bindings in the registry's tables, and what the host double records or stores. A test
// first puts bindings straight into the tables, then calls Open, which builds and fills a window
// from them, then selects rows and runs buttons. Edits stay inside the window until "OnOk";
// "OnReset" and the deletion of a macro reach the tables without it. The host's key and answer
// have to be set before the button that asks for them runs.
constexpr uint16_t kKeyK = 'K', kKeyJ = 'J';

class ShortcutManagerWndTest : public CCustomizeWindowTest {
protected:
    // The base class comes first, because the registry, manager, metrics and host used below are
    // its members.
    void SetUp() override {
        CCustomizeWindowTest::SetUp();
        SetCommandManager(&m_manager);
        m_host.settings.Create("Settings", kPropSection);
        m_host.settings.Create("Input", kPropSection);
        CShortcutManager& shortcuts = m_registry.registry->GetShortcuts();
        // The ids matter as well as the names: the stored text and the default tables are matched
        // to this table by id 1.
        m_default = shortcuts.CreateTable(1, "Default");
        m_frames = shortcuts.CreateTable(3, "MainFrame");
        // A fixed table beside the two editable ones, so that the tree has something to leave out.
        shortcuts.CreateTable(5, "Fixed")->m_fixed = true;
        m_report = m_registry.registry->FindByName("ShowReport");
        m_folder = m_registry.registry->FindByName("ShowPatientFolder");
        ASSERT_NE(m_report, nullptr);
        ASSERT_NE(m_folder, nullptr);
        // ItemName dereferences what FindItem gives, so both commands are checked for an item
        // once, here.
        ASSERT_NE(m_manager.FindItem(m_report->GetId()), nullptr);
        ASSERT_NE(m_manager.FindItem(m_folder->GetId()), nullptr);
    }
    // The window goes first, while the registry, manager and host it was built with still stand.
    // The global command manager pointer is cleared before the base class takes its part down.
    void TearDown() override {
        m_window.reset();
        SetCommandManager(nullptr);
        CCustomizeWindowTest::TearDown();
    }

    // Builds a new window on each call and drops the one before, so a test that changes the tables
    // directly calls it again to see the change. References to the earlier window, its lists or
    // its rows end here.
    CShortcutManagerWnd& Open() {
        m_window = std::make_unique<CShortcutManagerWnd>(m_metrics.get(), *m_registry.registry, m_manager, m_host);
        m_window->Fill();
        return *m_window;
    }
    // Needs an earlier Open: m_window is null until then.
    void Run(const char* command) { RunButton(*m_window, command); }
    // Writes to the live table, past the window. The binding is made with new and handed over
    // through SetTable; the fixture keeps no pointer and deletes nothing.
    static void Bind(SShortcutTable* table, Corvane::ICommand* command, uint16_t vk, bool ctrl = false,
                     bool uneditable = false) {
        (new Corvane::SCommandShortcutKey(command, vk, false, ctrl, false, uneditable))->SetTable(table);
    }
    std::string ItemName(Corvane::ICommand* command) { return m_manager.FindItem(command->GetId())->GetName(); }

    // Reads the rows Items() hands out without going into their children, so for the tree it gives
    // the table names and not their lines.
    static std::vector<std::string> Names(CTQListDataContainer& model) {
        std::vector<std::string> names;
        for (IListData* row : model.Items()) names.push_back(row->GetName());
        return names;
    }
    // Gives the names of a table's child rows. A table missing from the tree gives an empty
    // vector, which differs from the one row "Empty" of a table without bindings.
    std::vector<std::string> Lines(const std::string& table) {
        std::vector<std::string> names;
        for (IListData* row : m_window->Tree().Items())
            if (row->GetName() == table)
                for (auto it = row->ChildrenBegin(); it != row->ChildrenEnd(); ++it) names.push_back((*it)->GetName());
        return names;
    }
    // A failed ASSERT in a helper returns from the helper and not from the test, which then runs
    // on with the old selection; the table name in the message tells which call failed.
    void SelectGroup(const std::string& table) {
        STQListItemPtr at(&m_window->Tree(), STQListItemPtr::At::First);
        while (at.IsValid() && at.Item()->GetName() != table) at.MoveNext(false);
        ASSERT_TRUE(at.IsValid()) << table;
        m_window->Tree().Select(at);
    }
    // The index counts from 0 among the children of the table, so the group is entered before
    // stepping. An index past the last line is caught by the check after the loop.
    void SelectLine(const std::string& table, int index) {
        STQListItemPtr at(&m_window->Tree(), STQListItemPtr::At::First);
        while (at.IsValid() && at.Item()->GetName() != table) at.MoveNext(false);
        ASSERT_TRUE(at.IsValid()) << table;
        ASSERT_TRUE(at.EnterGroup());
        for (int i = 0; i < index; ++i) at.MoveNext(false);
        ASSERT_TRUE(at.IsValid());
        m_window->Tree().Select(at);
    }
    // Looks the row up by id because its name is not fixed: a macro bound to K is listed as "Flip
    // twice (K)".
    void SelectCommand(int32_t id) {
        STQListItemPtr at(&m_window->Commands(), STQListItemPtr::At::First);
        ASSERT_TRUE(m_window->Commands().FindIf(at, [id](const IListData* r) { return r->GetId() == id; })) << id;
        m_window->Commands().Select(at);
    }
    // Selects the table and the command and adds it with the key the host hands out.
    void AddWithKey(const std::string& table, Corvane::ICommand* command, ICustomizeHost::SKey key) {
        SelectGroup(table);
        SelectCommand(command->GetId());
        // The window asks the host for a key while the button runs, so the answer is laid out
        // first. The fields are key, Shift, Ctrl and a last modifier: {J, true, true, false} shows
        // as Ctrl+Shift+J, {K, false, true, false} as Ctrl+K, and {} stands for no key.
        m_host.key = key;
        Run("ShortcutManagerAddCommand");
    }
    // A user's macro made through the macro creator, as the reader makes one.
    CCM_Macro* MakeMacro(const std::string& displayName) {
        auto data = std::make_unique<Corvane::CMacroData>();
        data->AddStep(m_registry.registry->FindByName("DoNothing"), nullptr);
        CMacroCreatorWnd creator(m_metrics.get(), *m_registry.registry, m_host, nullptr);
        // The data moves into the creator here, so afterwards the macro can be reached only
        // through the registry, by its display name.
        creator.Prepare(std::move(data));
        creator.Name().Set(displayName);
        RunButton(creator, "MacroCreatorOk");
        // The first macro of that name wins, so a test gives its macros different names. Null
        // means the creator stored none.
        for (CCM_Macro* macro : m_registry.registry->GetMacros().Macros())
            if (macro->GetData()->m_name == displayName) return macro;
        return nullptr;
    }

    // Plain pointers to objects the registry and its shortcut manager handed out; the fixture does
    // not delete them.
    SShortcutTable* m_default = nullptr;
    SShortcutTable* m_frames = nullptr;
    Corvane::ICommand* m_report = nullptr;
    Corvane::ICommand* m_folder = nullptr;
    std::unique_ptr<CShortcutManagerWnd> m_window;
};

TEST_F(ShortcutManagerWndTest, TheTreeShowsTheTablesTheReaderMayEditAndTheCommandsWithoutArguments) {
    Bind(m_frames, m_report, kKeyK, true);
    Open();
    // The parentheses around the vector are needed: the preprocessor would otherwise split the
    // macro's arguments at the comma between the braces.
    EXPECT_EQ(Names(m_window->Tree()), (std::vector<std::string>{"Default", "MainFrame"})) << "no fixed table";
    EXPECT_EQ(Lines("Default"), std::vector<std::string>{"Empty"});
    // A line is the item's name, a tab and the key text.
    EXPECT_EQ(Lines("MainFrame"), std::vector<std::string>{ItemName(m_report) + "\tCtrl+K"});
    // Every listed command runs without arguments; the window's own buttons are not listed.
    ASSERT_GT(m_window->AllCommands().Count(), 10u);
    // The count checked before keeps this loop from passing on an empty list.
    for (IListData* row : m_window->AllCommands().Items()) {
        Corvane::ICommand* command = m_registry.registry->FindById(row->GetId());
        ASSERT_NE(command, nullptr) << row->GetName();
        EXPECT_TRUE(command->GetLabels().empty()) << command->GetName();
        // rfind with position 0 gives 0 exactly when the name starts with the prefix.
        EXPECT_NE(command->GetName().rfind("ShortcutManager", 0), 0u) << command->GetName();
    }
    EXPECT_FALSE(m_window->IsButtonEnabled("ShortcutManagerRemove"));
    SelectLine("MainFrame", 0);
    EXPECT_TRUE(m_window->IsButtonEnabled("ShortcutManagerRemove"));
    EXPECT_TRUE(m_window->IsButtonEnabled("ShortcutManagerChangeKeyboard"));
}

TEST_F(ShortcutManagerWndTest, AnAddedCommandGetsItsKeyAndOkPutsItIntoTheTableAndTheSettings) {
    Open();
    AddWithKey("Default", m_report, {kKeyJ, true, true, false});
    EXPECT_EQ(Lines("Default"), std::vector<std::string>{ItemName(m_report) + "\tCtrl+Shift+J"}) << "no \"Empty\"";
    // The tree already shows the key while the table lacks it: the window works on its own state
    // until Ok.
    EXPECT_EQ(m_default->Find(MakeKeyValue(kKeyJ, true, true, false)), nullptr) << "only Ok changes the table";
    Run("OnOk");
    const Corvane::ICommandShortcut* bound = m_default->Find(MakeKeyValue(kKeyJ, true, true, false));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->GetCommand(), m_report);
    EXPECT_EQ(bound->GetShortcutTable(), m_default);
    std::string stored;
    ASSERT_TRUE(m_host.settings.GetXML("Input/Shortcuts", stored, false));
    EXPECT_NE(stored.find("ShowReport"), std::string::npos) << stored;
    // One Ok, one write of the profile.
    EXPECT_EQ(m_host.profileWrites, 1);
    // The stored text gives the same table back.
    CShortcutManager reread(m_registry.registry.get());
    // The stored text names its table by id and its command by name, so the second manager gets
    // the same registry and a table 1 before it reads.
    reread.CreateTable(1, "Default");
    reread.ReadUserText(stored);
    ASSERT_NE(reread.FindTable(1), nullptr);
    ASSERT_NE(reread.FindTable(1)->Find(MakeKeyValue(kKeyJ, true, true, false)), nullptr);
}

TEST_F(ShortcutManagerWndTest, AnAddedLineThatGotNoKeyIsTakenOutAgain) {
    Bind(m_frames, m_folder, kKeyK);
    Open();
    // Escape in the key dialog: no key.
    AddWithKey("Default", m_report, {});
    EXPECT_EQ(Lines("Default"), std::vector<std::string>{"Empty"});
    // The second case has a line to keep: taking the new line out must leave the folder's line and
    // not bring up "Empty".
    AddWithKey("MainFrame", m_report, {});
    EXPECT_EQ(Lines("MainFrame"), std::vector<std::string>{ItemName(m_folder) + "\tK"});
    Run("OnOk");
    EXPECT_EQ(m_default->Bindings().size(), 0u);
    EXPECT_EQ(m_frames->Bindings().size(), 1u);
    // A binding without key and modifiers would sit under the value 0, so this lookup would find a
    // keyless one left behind.
    EXPECT_EQ(m_frames->Find(0), nullptr) << "no binding that no key reaches";
}

TEST_F(ShortcutManagerWndTest, AKeyTheTableHoldsForAnotherCommandIsRefusedWithItsNameOtherTablesMayHoldIt) {
    Bind(m_default, m_folder, kKeyK, true);
    Open();
    AddWithKey("Default", m_report, {kKeyK, false, true, false});
    ASSERT_EQ(m_host.asked.size(), 1u);
    // The host double keeps a question as "caption|text"; the name in brackets is that of the
    // command already holding the key.
    EXPECT_EQ(m_host.asked[0], "Shortcut Manager|This keyboard combination is used for another command.\n(" +
                                   ItemName(m_folder) + ")");
    EXPECT_EQ(Lines("Default"), std::vector<std::string>{ItemName(m_folder) + "\tCtrl+K"})
        << "the refused line got no key and went again";
    AddWithKey("MainFrame", m_report, {kKeyK, false, true, false});
    EXPECT_EQ(m_host.asked.size(), 1u) << "another table may run another command on the key";
    Run("OnOk");
    EXPECT_EQ(m_default->Find(MakeKeyValue(kKeyK, false, true, false))->GetCommand(), m_folder);
    EXPECT_EQ(m_frames->Find(MakeKeyValue(kKeyK, false, true, false))->GetCommand(), m_report);

    // Changing an existing line's key to one its table holds: refused, the line keeps its key.
    Bind(m_default, m_report, kKeyJ);
    // A new window, since the binding above went straight into the table. Default now has two
    // lines, Ctrl+K for the folder and J for the report.
    Open();
    // The order of the two lines is not assumed: the one that starts with the report's name is
    // taken.
    SelectLine("Default", Lines("Default")[0].rfind(ItemName(m_report), 0) == 0 ? 0 : 1);
    m_host.key = {kKeyK, false, true, false};
    Run("ShortcutManagerChangeKeyboard");
    // The host outlives both windows, so its count goes on: one refusal from before and this one.
    EXPECT_EQ(m_host.asked.size(), 2u);
    Run("OnOk");
    EXPECT_EQ(m_default->Find(MakeKeyValue(kKeyJ, false, false, false))->GetCommand(), m_report);
}

TEST_F(ShortcutManagerWndTest, OkKeepsTheBindingsWhoseCommandHasNoItem) {
    // A command without a menu item: the tree cannot show its binding.
    auto* hidden = new CCountingCommand("NoItemCommand", 4242);
    m_registry.registry->AddCommand(hidden);
    ASSERT_EQ(m_manager.FindItem(4242), nullptr);
    Bind(m_default, hidden, kKeyK, true);
    Bind(m_default, m_folder, kKeyJ);
    Open();
    EXPECT_EQ(Lines("Default"), std::vector<std::string>{ItemName(m_folder) + "\tJ"});
    // Its key is still taken in the table.
    AddWithKey("Default", m_report, {kKeyK, false, true, false});
    ASSERT_EQ(m_host.asked.size(), 1u);
    // Without an item there is no display name, so the refusal shows the command's own name.
    EXPECT_NE(m_host.asked[0].find("(NoItemCommand)"), std::string::npos) << m_host.asked[0];
    Run("OnOk");
    const Corvane::ICommandShortcut* kept = m_default->Find(MakeKeyValue(kKeyK, false, true, false));
    ASSERT_NE(kept, nullptr) << "the binding of the command without an item was dropped";
    EXPECT_EQ(kept->GetCommand(), hidden);
    // The hidden command on Ctrl+K and the folder on J; the refused report adds no third.
    EXPECT_EQ(m_default->Bindings().size(), 2u);
    m_registry.registry->RemoveCommand(hidden, true);
}

TEST_F(ShortcutManagerWndTest, CancelLeavesTheTablesAndRemovingTheLastLineShowsEmpty) {
    Bind(m_default, m_folder, kKeyK);
    Bind(m_default, m_report, kKeyJ, false, true);
    Open();
    AddWithKey("MainFrame", m_report, {kKeyK, false, false, false});
    SelectLine("Default", 0);
    // Finds out which line is the editable one before the removals, as the test relies on no
    // order.
    const bool firstIsFolder = Lines("Default")[0].rfind(ItemName(m_folder), 0) == 0;
    SelectLine("Default", firstIsFolder ? 1 : 0);
    EXPECT_FALSE(m_window->IsButtonEnabled("ShortcutManagerRemove")) << "an uneditable line";
    // Running the disabled button must change nothing, so the two lines are counted again below.
    Run("ShortcutManagerRemove");
    EXPECT_EQ(Lines("Default").size(), 2u);
    SelectLine("Default", firstIsFolder ? 0 : 1);
    Run("ShortcutManagerRemove");
    EXPECT_EQ(Lines("Default"), std::vector<std::string>{ItemName(m_report) + "\tJ"});
    Run("OnCancel");
    // Both edits are gone: the removed folder binding is still in Default, and the line added to
    // MainFrame did not reach it.
    EXPECT_EQ(m_default->Bindings().size(), 2u);
    EXPECT_EQ(m_frames->Bindings().size(), 0u);
    EXPECT_EQ(m_host.profileWrites, 0);

    // Clears the uneditable binding too, so that the next removal takes the last line.
    m_default->RemoveAll();
    Bind(m_default, m_folder, kKeyK);
    Open();
    SelectLine("Default", 0);
    Run("ShortcutManagerRemove");
    EXPECT_EQ(Lines("Default"), std::vector<std::string>{"Empty"});
    // "Empty" is a placeholder row and no binding, so it can be neither removed nor given a key.
    EXPECT_FALSE(m_window->IsButtonEnabled("ShortcutManagerRemove"));
    EXPECT_FALSE(m_window->IsButtonEnabled("ShortcutManagerChangeKeyboard"));
    Run("OnOk");
    EXPECT_EQ(m_default->Bindings().size(), 0u);
}

TEST_F(ShortcutManagerWndTest, ResetAsksFirstAndBringsBackTheDefaultTables) {
    CShortcutManager& shortcuts = m_registry.registry->GetShortcuts();
    // Key 75 is the code of 'K', so the default for table 1 is the report on plain K.
    shortcuts.ReadDefaultsText(
        "<Shortcuts><Table><Id>1</Id><Data><Name>Default</Name><Shortcuts><Type>0</Type><Data>"
        "<Command>ShowReport</Command><Key>75</Key></Data></Shortcuts></Data></Table></Shortcuts>");
    ASSERT_NE(shortcuts.FindDefaultTable(1), nullptr);
    // The live table differs from the default in key and command, so the reset has to take one
    // binding out and put another in.
    Bind(m_default, m_folder, kKeyJ);
    Open();
    m_host.answer = ICustomizeHost::kNo;
    Run("OnReset");
    EXPECT_EQ(m_host.asked.back(), "Reset shortcuts|Are you sure you want to reset shortcuts?");
    // For a key without modifiers the lookup value is the key code itself.
    EXPECT_NE(m_default->Find(kKeyJ), nullptr);
    EXPECT_FALSE(m_host.settings.HasValue("Input/Shortcuts"));
    m_host.answer = ICustomizeHost::kYes;
    Run("OnReset");
    // A confirmed reset closes the window by itself, with no Ok run after it.
    EXPECT_EQ(m_window->GetModalResult(), 1);
    // m_default was taken in SetUp, so this reads through a pointer from before the reset: the
    // table must be refilled in place and not replaced by another object.
    EXPECT_EQ(m_default->Find(kKeyJ), nullptr);
    ASSERT_NE(m_default->Find(kKeyK), nullptr);
    EXPECT_EQ(m_default->Find(kKeyK)->GetCommand(), m_report);
    EXPECT_TRUE(m_host.settings.HasValue("Input/Shortcuts"));
}

TEST_F(ShortcutManagerWndTest, MacrosScopeFiltersAndADeletedMacroLeavesListsAndTablesAtOnce) {
    CCM_Macro* macro = MakeMacro("Flip twice");
    ASSERT_NE(macro, nullptr);
    MakeMacro("Zoom out");
    // Taken now because the macro is gone after the deletion; the later lookups use the id and not
    // the pointer.
    const int32_t id = macro->GetId();
    Bind(m_default, macro, kKeyK);
    Open();
    // "Macros" in "Search in:".
    STQListItemPtr scope(&m_window->Scope(), STQListItemPtr::At::First);
    // "Macros" is the second entry, one step from the first.
    scope.MoveNext(false);
    m_window->Scope().Select(scope);
    // A macro's item shows its key after its name.
    EXPECT_EQ(Names(m_window->Commands()), (std::vector<std::string>{"Flip twice (K)", "Zoom out"}));
    // Capitals on purpose: the filter finds "Flip twice" whatever the case.
    m_window->Filter().Set("FLIP");
    EXPECT_EQ(Names(m_window->Commands()), std::vector<std::string>{"Flip twice (K)"});
    SelectCommand(id);
    EXPECT_TRUE(m_window->IsButtonEnabled("ShortcutManagerDelete"));
    EXPECT_EQ(m_window->Description().GetValue(), macro->GetData()->m_description);
    m_host.answer = ICustomizeHost::kNo;
    Run("ShortcutManagerDelete");
    EXPECT_NE(m_registry.registry->FindById(id), nullptr);
    m_host.answer = ICustomizeHost::kYes;
    Run("ShortcutManagerDelete");
    EXPECT_EQ(m_host.asked.back(), "Delete macro|Are you sure you want to delete the selected macro?");
    EXPECT_EQ(m_registry.registry->FindById(id), nullptr);
    // The "FLIP" filter and the macro scope still apply, so "Zoom out" is hidden although it
    // exists.
    EXPECT_TRUE(m_window->Commands().Items().empty());
    EXPECT_EQ(Lines("Default"), std::vector<std::string>{"Empty"});
    Run("OnCancel");
    // Unlike a removed line, which Cancel brings back, a deleted macro takes its binding out of
    // the live table at once.
    EXPECT_EQ(m_default->Bindings().size(), 0u) << "the deletion is not undone";
    // A built-in command is no macro: neither editable nor deletable.
    Open();
    // The new window starts without the macro scope and the filter, so the built-in command can be
    // found in the list.
    SelectCommand(m_report->GetId());
    EXPECT_FALSE(m_window->IsButtonEnabled("ShortcutManagerDelete"));
    EXPECT_FALSE(m_window->IsButtonEnabled("ShortcutManagerEdit"));
}

// The window manager's close box (WM_CLOSE) ends the window's run as a
// close, and the window stays for its owner to take down.
TEST_F(ShortcutManagerWndTest, TheCloseBoxEndsTheRunAsACloseAndLeavesTheTables) {
    Bind(m_default, m_report, kKeyK);
    CShortcutManagerWnd& window = Open();
    // Open fills the object; this test also needs a real window, for the message and the modal
    // run.
    ASSERT_TRUE(window.Create(nullptr, POINT{400, 300}));
    // Posted before DoModal, so the message is waiting when the loop starts; without it the run
    // would have nothing to end it.
    PostMessage(window.GetSafeHwnd(), WM_CLOSE, 0, 0);
    // A close gives 2, where the confirmed reset gives 1.
    EXPECT_EQ(window.DoModal(), 2);
    EXPECT_TRUE(IsWindow(window.GetSafeHwnd()));
    EXPECT_EQ(m_default->Bindings().size(), 1u) << "nothing is taken over";
}

}  // namespace
