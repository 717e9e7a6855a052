/*
 * Exercises the shortcut tables of a command registry, from the text and number of a key up to a
 * pressed key running its command. Bindings live in numbered tables, and a table takes part in a
 * key press only while it is active, the latest activated being asked first. Stored settings are
 * read in two steps, the defaults and then the user's differences, and that order matters because
 * the second text only makes sense on top of the first. The tests with a real window send injected
 * keys through the message queue, so they reset the input state before and after.
 */
#include <gtest/gtest.h>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

// The flags come in the order shift, ctrl, alt. GetKeyText takes ctrl, alt, shift instead, so
// arguments can't be copied from one call to the other.
SCommandShortcutKey* Bind(SShortcutTable* table, ICommand* command, uint16_t vk, bool shift = false, bool ctrl = false,
                          bool alt = false) {
    auto* binding = new SCommandShortcutKey(command, vk, shift, ctrl, alt, false);
    // Entering the table replaces and deletes a binding with the same key value, so a pointer kept
    // from an earlier Bind of that key is dead afterwards.
    binding->SetTable(table);
    return binding;
}

// A small shown window holding the focus, where injected keys arrive.
HWND FocusedWindow() {
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "QvShortcutTestWindow";
    WNDCLASS existing;
    // More than one test calls this in the same process, and registering a class name twice fails,
    // so the class is registered only when it isn't known yet.
    if (!GetClassInfo(wc.lpszClassName, &existing)) RegisterClass(&wc);
    HWND w = CreateWindowEx(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, 0, nullptr);
    SetFocus(w);
    return w;
}

}  // namespace

TEST(Shortcut, KeyTexts) {
    const std::pair<std::tuple<uint32_t, bool, bool, bool>, const char*> cases[] = {
        {{0, true, true, true}, "<none>"},  {{0x74, true, false, true}, "Ctrl+Shift+F5"},
        {{0x2D, false, true, false}, "Alt+0x2d"}, {{0x41, false, false, false}, "A"},
        {{0x69, false, false, false}, "Num 9"},   {{0x87, false, false, false}, "F24"},
        {{0xDF, false, false, false}, "OEM 8"},   {{0x6E, false, false, false}, "0x6e"},
        {{0xFFFF, false, false, false}, "0xffff"},
    };
    for (const auto& [key, text] : cases) {
        const auto& [vk, ctrl, alt, shift] = key;
        EXPECT_EQ(GetKeyText(vk, ctrl, alt, shift), text);
    }
    // The virtual key stays in the low 16 bits and the modifiers sit above it: 65 is 0x41, Ctrl
    // adds 0x20000, and all three modifiers together add 0x70000.
    EXPECT_EQ(MakeKeyValue(65, false, true, false), 0x20041);
    EXPECT_EQ(MakeKeyValue(65, true, true, true), 0x70041);
}

TEST(Shortcut, NewestActiveTableWinsAndACommandlessBindingStopsTheSearch) {
    CRegistryFixture f;
    auto* base = new CCountingCommand("Base", 900);
    auto* frame = new CCountingCommand("Frame", 901);
    f.registry->AddCommand(base);
    f.registry->AddCommand(frame);
    CShortcutManager& m = f.registry->GetShortcuts();
    Bind(m.CreateTable(1, "Default"), base, 'K');
    Bind(m.CreateTable(3, "MainFrame"), frame, 'K');
    // The order of activation decides the winner: "MainFrame" is activated last, so its 'K' runs
    // and the one in "Default" doesn't.
    m.ActivateTable(1);
    m.ActivateTable(3);
    EXPECT_TRUE(m.HandleKey('K'));
    EXPECT_EQ(frame->runs, 1);
    EXPECT_EQ(base->runs, 0);
    SShortcutTable* text = m.CreateTable(2, "TextEdit");
    // A null command blocks the key: the search ends at this table and HandleKey returns false
    // although two older active tables bind 'K'.
    Bind(text, nullptr, 'K');
    m.ActivateTable(2);
    EXPECT_FALSE(m.HandleKey('K'));
    // Activating an active table again adds a second entry. The list is then 1, 3, 2, 2, and
    // deactivating table 2 removes both of its entries, which leaves two.
    m.ActivateTable(2);
    m.DeactivateTable(text);  // both entries go
    EXPECT_EQ(m.ActiveTables().size(), 2u);
    EXPECT_FALSE(m.HandleKey('Q'));
    // A second binding of a key replaces (and deletes) the first.
    Bind(m.FindTable(1), frame, 'K');
    EXPECT_EQ(m.FindTable(1)->Bindings().size(), 1u);
    // The replaced binding has also left the list of its command, so no command keeps a pointer to
    // a deleted binding.
    EXPECT_TRUE(base->GetShortcuts().empty());
}

TEST(Shortcut, UserTablesAreWrittenAsDifferencesAndReadBack) {
    CRegistryFixture f;
    CShortcutManager& m = f.registry->GetShortcuts();
    // Reading text fills existing tables and creates none: the table with id 99 in the defaults
    // doesn't turn up in the written text.
    m.CreateTable(1, "Default");
    m.CreateTable(3, "MainFrame");
    const std::string defaults =
        "<Shortcuts><Table><Id>1</Id><Data><Name>Default</Name>"
        "<Shortcuts><Type>0</Type><Data><Command>Quit</Command><Ctrl>1</Ctrl><Key>81</Key></Data></Shortcuts>"
        "<Shortcuts><Type>0</Type><Data><Command>StudyNext</Command><Key>34</Key></Data></Shortcuts>"
        "<Shortcuts><Type>0</Type><Data><Command>NoSuchCommand</Command><Key>35</Key></Data></Shortcuts>"
        "<Shortcuts><Data><Command>Quit</Command><Key>36</Key></Data><Type>0</Type></Shortcuts>"
        "<Shortcuts><Type>7</Type><Data><Command>Quit</Command><Key>37</Key></Data></Shortcuts>"
        "</Data></Table><Table><Id>99</Id><Data><Name>x</Name></Data></Table></Shortcuts>";
    m.ReadDefaultsText(defaults);
    SShortcutTable* table = m.FindTable(1);
    ASSERT_EQ(table->Bindings().size(), 2u);  // unknown command, data before type, bad type: dropped
    // 0x20051 is Ctrl (0x20000) plus key 81 (0x51, 'Q').
    ASSERT_NE(table->Find(0x20051), nullptr);
    EXPECT_EQ(table->Find(0x20051)->GetCommand()->GetName(), "Quit");
    // Only differences from the defaults are written, so untouched tables come out with their id
    // and name but no bindings.
    EXPECT_EQ(m.WriteText(), "<Shortcuts><Table><Id>1</Id><Data><Name>Default</Name></Data></Table>"
                             "<Table><Id>3</Id><Data><Name>MainFrame</Name></Data></Table></Shortcuts>");
    // Remove the Ctrl+Q default, bind PgDn to another command, add Alt+Shift+F2.
    table->Remove(0x20051, true);
    // 0x22 is 34, the key of the StudyNext default. Binding it anew replaces that default, so the
    // difference needs two entries: a "Deleted" for StudyNext and a "Shortcuts" for StudyPrev.
    Bind(table, f.registry->FindByName("StudyPrev"), 0x22);
    Bind(m.FindTable(3), f.registry->FindByName("Print"), 0x71, true, false, true);
    const std::string expected =
        "<Shortcuts><Table><Id>1</Id><Data><Name>Default</Name>"
        "<Deleted><Type>0</Type><Data><Command>Quit</Command><Ctrl>1</Ctrl><Key>81</Key></Data></Deleted>"
        "<Deleted><Type>0</Type><Data><Command>StudyNext</Command><Key>34</Key></Data></Deleted>"
        "<Shortcuts><Type>0</Type><Data><Command>StudyPrev</Command><Key>34</Key></Data></Shortcuts>"
        "</Data></Table><Table><Id>3</Id><Data><Name>MainFrame</Name>"
        "<Shortcuts><Type>0</Type><Data><Command>Print</Command><Shift>1</Shift><Alt>1</Alt><Key>113</Key></Data>"
        "</Shortcuts></Data></Table></Shortcuts>";
    const std::string written = m.WriteText();
    EXPECT_EQ(written, expected);
    // Reading the difference over fresh defaults gives the same tables.
    m.Clear();
    // Clear drops the bindings but keeps the tables, so the defaults can be read again without
    // creating them. They must come first, or the "Deleted" entries of the user text would have
    // nothing to remove.
    m.ReadDefaultsText(defaults);
    m.ReadUserText(written);
    EXPECT_EQ(m.WriteText(), expected);
    // 0x50071 is F2 (0x71, 113 in the text) with Shift and Alt.
    EXPECT_EQ(m.FindTable(3)->Find(0x50071)->GetCommand()->GetName(), "Print");
    EXPECT_EQ(m.FindTable(1)->Find(0x20051), nullptr);
    // Deleting a key the table does not bind changes nothing.
    m.ReadUserText("<Shortcuts><Table><Id>1</Id><Data><Deleted><Type>0</Type><Data><Key>1</Key></Data></Deleted>"
                   "</Data></Table></Shortcuts>");
    EXPECT_EQ(m.WriteText(), expected);
}

TEST(Shortcut, ActiveIdsSurviveAReload) {
    CRegistryFixture f;
    CShortcutManager& m = f.registry->GetShortcuts();
    m.CreateTable(1, "Default");
    m.CreateTable(3, "MainFrame");
    m.ActivateTable(1);
    m.ActivateTable(3);
    std::vector<int32_t> ids;
    // Taken before Clear, which empties the active list; the ids can be put back later because the
    // tables themselves survive.
    m.GetActiveIds(ids);
    m.Clear();
    EXPECT_TRUE(m.ActiveTables().empty());
    m.SetActiveIds(ids);
    EXPECT_EQ(m.ActiveTables().size(), 2u);
    // Removing a table takes it off the active list too, while ResetToDefaults below leaves that
    // list as it is.
    m.RemoveTable(m.FindTable(3));
    EXPECT_EQ(m.ActiveTables().size(), 1u);
    m.ResetToDefaults();
    EXPECT_EQ(m.ActiveTables().size(), 1u);
}

TEST(Shortcut, InjectedCtrlAReachesHandleKeyThroughThePreTranslateHook) {
    CRegistryFixture f;
    auto* command = new CCountingCommand("CtrlA", 902);
    f.registry->AddCommand(command);
    CShortcutManager& m = f.registry->GetShortcuts();
    Bind(m.CreateTable(1, "Default"), command, 'A', false, true, false);
    m.ActivateTable(1);
    ResetInput();
    HWND w = FocusedWindow();
    InjectKey(VK_CONTROL, true);
    InjectKey('A', true);
    InjectKey('A', false);
    InjectKey(VK_CONTROL, false);
    InjectKey('A', true);  // without Ctrl: not bound
    // Without a quit message the loop below would wait for more input and never return.
    PostQuitMessage(0);
    std::vector<int32_t> keys;
    RunMessageLoop({}, [&](MSG& msg) {
        // Noted before the hook may consume the message, so bound and unbound key presses are both
        // collected.
        if (msg.message == WM_KEYDOWN) keys.push_back(KeyValueFromMessage(msg));
        return PreTranslateShortcutKey(msg, m);
    });
    // Only the first 'A' has the value 0x20041; the second comes after Ctrl is released, has no
    // Ctrl part and matches no binding.
    EXPECT_EQ(command->runs, 1);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_NE(std::find(keys.begin(), keys.end(), 0x20041), keys.end());
    ResetInput();
    DestroyWindow(w);
}

TEST(Shortcut, KeysFromOtherWindowsArriveByMessage) {
    CRegistryFixture f;
    auto* command = new CCountingCommand("F5", 903);
    f.registry->AddCommand(command);
    CShortcutManager& m = f.registry->GetShortcuts();
    Bind(m.CreateTable(1, "Default"), command, VK_F5, true, false, false);
    m.ActivateTable(1);
    ResetInput();
    HWND w = FocusedWindow();
    // The held state of a key follows the messages taken from the queue, so the queue has to be
    // emptied after each injected Shift before that state is relied on.
    auto drain = [] {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    };
    InjectKey(VK_SHIFT, true);
    drain();
    // Only the virtual key is passed, so Shift has to come from the keyboard state at the time of
    // the call. The result is 1 when a command ran and 0 when nothing is bound.
    EXPECT_EQ(HandleShortcutKeyMessage(VK_F5, m), 1);
    EXPECT_EQ(command->runs, 1);
    InjectKey(VK_SHIFT, false);
    drain();
    EXPECT_EQ(HandleShortcutKeyMessage(VK_F5, m), 0);  // Shift no longer held
    EXPECT_EQ(command->runs, 1);
    ResetInput();
    DestroyWindow(w);
}

TEST(Shortcut, KeyPadBindingsAreStoredButNeverPressed) {
    CRegistryFixture f;
    CShortcutManager& m = f.registry->GetShortcuts();
    SShortcutTable* table = m.CreateTable(1, "Default");
    m.ActivateTable(1);
    for (int button : {3, 4}) {
        auto* pad = new SCommandShortcutXKey();
        pad->m_button = button;
        pad->SetCommand(f.registry->FindByName("Quit"));
        pad->SetTable(table);
    }
    ASSERT_EQ(table->Bindings().size(), 1u);  // both have key value 0: the second replaced the first
    EXPECT_EQ(table->Bindings().front()->GetText(), "X-Key 4");
    EXPECT_EQ(table->Bindings().front()->GetKeyValue(), 0);
    // A copy keeps its type, button kind and command but belongs to no table until SetTable is
    // called on it.
    std::unique_ptr<ICommandShortcut> copy(table->Bindings().front()->Clone());
    EXPECT_EQ(copy->GetType(), 1);
    EXPECT_EQ(copy->GetCommand()->GetName(), "Quit");
    EXPECT_EQ(copy->GetShortcutTable(), nullptr);
    EXPECT_FALSE(m.HandleKey('Q'));
    // 0 equals the key value of the pad binding in the active table, so an equal value alone isn't
    // enough for a match.
    EXPECT_FALSE(m.HandleKey(0));  // no key press reaches a key-pad binding
    EXPECT_FALSE(m.HandleKey(kKeyCtrl));
    EXPECT_EQ(CreateShortcut(2), nullptr);
}
