/*
 * Drives the viewer's shortcut tables from registration through key handling, saving, profile
 * reset and removal. Typically a test registers the built-in tables through a shortcut service and
 * then inspects the registry's own manager, where the service's changes show up in the table list
 * and the active list. The active tables decide a key's fate: a binding with a command runs it,
 * while one without a command keeps the key from the tables below and leaves it unhandled.
 * Activation lasts from one step of a test to the next, so the order of the steps counts.
 */
#include "app/settings/ShortcutTables.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/settings/XmlsResources.h"
#include "commands/CommandManager.h"
#include "platform/Messages.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

std::vector<int32_t> ActiveIds(const CShortcutManager& m) {
    std::vector<int32_t> ids;
    m.GetActiveIds(ids);
    return ids;
}

// Ids come out in the order Tables() lists them, so a comparison with a literal list fails on a
// missing, an extra or a moved table alike.
std::vector<int32_t> TableIds(const CShortcutManager& m) {
    std::vector<int32_t> ids;
    for (const SShortcutTable* table : m.Tables()) ids.push_back(table->m_id);
    return ids;
}

}  // namespace

TEST(ShortcutTables, StartUpCreatesTheContextTablesThenTheBuiltInOnes) {
    CRegistryFixture f;
    CShortcutService service(*f.registry);
    service.RegisterBuiltInTables();
    CShortcutManager& m = f.registry->GetShortcuts();
    // The five context tables come first and the two fixed ones, 2 and 7, after them. The list is
    // not sorted by id, which is why 8 stands before 2.
    EXPECT_EQ(TableIds(m), (std::vector<int32_t>{1, 3, 4, 5, 8, 2, 7}));
    EXPECT_EQ(ActiveIds(m), std::vector<int32_t>{1});
    const std::pair<int32_t, const char*> names[] = {{1, "Default"},       {3, "MainFrame"}, {4, "ReportPanel"},
                                                     {5, "PatientFolder"}, {8, "Plugins"},   {2, "TextEdit"},
                                                     {7, "FullScreenImage"}};
    for (const auto& [id, name] : names) {
        ASSERT_NE(m.FindTable(id), nullptr) << id;
        EXPECT_EQ(m.FindTable(id)->m_name, name);
        // TextEdit (2) and FullScreenImage (7) alone carry m_fixed; for id 1 the right side is
        // false, so a context table marked fixed fails too.
        EXPECT_EQ(m.FindTable(id)->m_fixed, id == 2 || id == 7) << name;
    }
}

TEST(ShortcutTables, TextEditClaimsEveryTypingKeyWithTheCommandLayersModifierBits) {
    CRegistryFixture f;
    CShortcutManager& m = f.registry->GetShortcuts();
    RefreshBuiltInShortcutTables(m, *f.registry);
    const SShortcutTable* text = m.FindTable(kShortcutTableTextEdit);
    ASSERT_NE(text, nullptr);
    // Shift is 0x10000 and Ctrl 0x20000.
    struct SCase {
        int32_t keyValue;
        bool claimed;
    };
    // Each value is a virtual-key code with the modifier bits added: 0x30025 is 0x10000 + 0x20000
    // + 0x25, Ctrl+Shift+Left. A claimed combination may appear just once, because the cases are
    // counted and the count is compared with the table's size.
    std::vector<SCase> cases = {
        {0x30025, true},  {0x30027, true},  // Ctrl+Shift+Left/Right
        {0x10025, true},  {0x10027, true},  // Shift+Left/Right
        {0x20025, false}, {0x20027, false},  // Ctrl+Left/Right stay with the tables below
        {0x25, true},     {0x27, true},     {0x26, true},  {0x28, true},  {0x08, true}, {0x2E, true},
        {0x23, true},     {0x24, true},     {0x20, true},  {0x09, true},  {0x0D, true},
        {0x10026, false}, {0x1B, false},    {0x2F, false}, {0x5B, false}, {0x70, false},
        {0x40041, false},  // Alt+A
        {0x30041, false},  // Ctrl+Shift+A
    };
    // 0x30 to 0x5A runs from the digit 0 to Z, 43 codes including those between 9 and A, each
    // plain, with Shift and with Ctrl. The false cases 0x2F and 0x5B sit directly outside the two
    // ends, so a range off by one shows up.
    for (int32_t vk = 0x30; vk <= 0x5A; ++vk)
        for (int32_t bits : {0, 0x10000, 0x20000}) cases.push_back({vk | bits, true});
    for (int32_t vk = 0x60; vk <= 0x6F; ++vk)
        for (int32_t bits : {0, 0x10000, 0x20000}) cases.push_back({vk | bits, true});
    // The punctuation a field types (".", ",", "-", ":" and the rest, with
    // Shift too): the built-in profile binds "." and "," to cine commands.
    const std::vector<int32_t> punctuation = {0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0,
                                              0xDB, 0xDC, 0xDD, 0xDE, 0xE2};
    for (int32_t vk : punctuation)
        for (int32_t bits : {0, 0x10000}) cases.push_back({vk | bits, true});
    cases.push_back({0x200BE, false});  // Ctrl+. stays with the tables below
    size_t claimed = 0;
    for (const SCase& c : cases) {
        const ICommandShortcut* binding = text->Find(c.keyValue);
        EXPECT_EQ(binding != nullptr, c.claimed) << std::hex << c.keyValue;
        if (!binding) continue;
        ++claimed;
        // A claimed key has a binding without a command. That is how the table keeps the key from
        // the tables below without running anything itself.
        EXPECT_EQ(binding->GetCommand(), nullptr) << std::hex << c.keyValue;
    }
    // Equal sizes mean the table holds nothing beyond the keys listed here, so a newly claimed key
    // has to join the cases. The total is 15 listed by hand + 3 * 43 + 3 * 16 for the keypad + 2 *
    // 12 for punctuation = 216.
    EXPECT_EQ(text->Bindings().size(), claimed);
    EXPECT_EQ(claimed, 15u + 3 * (0x5A - 0x30 + 1) + 3 * 16 + 2 * punctuation.size());
}

TEST(ShortcutTables, TextEditLetsCtrlCReachTheFocusedControl) {
    CRegistryFixture f;
    auto* copy = new CCountingCommand("CopyForTest", 990);
    f.registry->AddCommand(copy);
    CShortcutService service(*f.registry);
    service.RegisterBuiltInTables();
    CShortcutManager& m = f.registry->GetShortcuts();
    (new SCommandShortcutKey(copy, 'C', false, true, false, false))->SetTable(m.FindTable(kShortcutTableDefault));
    const uint32_t ctrlC = 'C' | kShortcutCtrl;
    struct SCase {
        bool textEditActive;
        bool handled;
        int runs;
    };
    // The cases share one service and one counter, so runs is a running total: 1 after the first
    // press, still 1 while TextEdit holds the key back, 2 once it is inactive again.
    const SCase cases[] = {{false, true, 1}, {true, false, 1}, {false, true, 2}};
    for (const SCase& c : cases) {
        service.SetTableActive(kShortcutTableTextEdit, c.textEditActive);
        EXPECT_EQ(service.HandleKey(ctrlC), c.handled) << c.textEditActive;
        EXPECT_EQ(copy->runs, c.runs) << c.textEditActive;
    }
}

// "." typed into a number field (a playback speed of 1.5) is the field's,
// not the "." shortcut's of the tables below.
TEST(ShortcutTables, TextEditLetsThePointReachTheFocusedControl) {
    CRegistryFixture f;
    auto* next = new CCountingCommand("NextForTest", 991);
    f.registry->AddCommand(next);
    CShortcutService service(*f.registry);
    service.RegisterBuiltInTables();
    CShortcutManager& m = f.registry->GetShortcuts();
    (new SCommandShortcutKey(next, VK_OEM_PERIOD, false, false, false, false))
        ->SetTable(m.FindTable(kShortcutTableDefault));
    // Both halves are needed: the unhandled press alone would also pass if the binding had never
    // been made, and the second half shows that it works once TextEdit is off.
    service.SetTableActive(kShortcutTableTextEdit, true);
    EXPECT_FALSE(service.HandleKey(VK_OEM_PERIOD));
    EXPECT_EQ(next->runs, 0);
    service.SetTableActive(kShortcutTableTextEdit, false);
    EXPECT_TRUE(service.HandleKey(VK_OEM_PERIOD));
    EXPECT_EQ(next->runs, 1);
}

TEST(ShortcutTables, EscapeLeavesFullScreenOnlyWhileItsTableIsActive) {
    CRegistryFixture f(false);
    auto* exitFullscreen = new CCountingCommand("ExitFullscreen", kExitFullscreenCommandId);
    f.registry->AddCommand(exitFullscreen);
    CShortcutService service(*f.registry);
    service.RegisterBuiltInTables();
    struct SCase {
        int table;
        bool active;
        bool handled;
        int runs;
    };
    // Each row switches one table and leaves the earlier ones as they were. In the last row
    // TextEdit is still active and FullScreenImage is off, so Escape goes unhandled and the total
    // stays at 2.
    const SCase cases[] = {
        {kShortcutTableDefault, true, false, 0},
        {kShortcutTableFullScreenImage, true, true, 1},
        {kShortcutTableTextEdit, true, true, 2},  // typing does not claim Escape
        {kShortcutTableFullScreenImage, false, false, 2},
    };
    for (const SCase& c : cases) {
        service.SetTableActive(c.table, c.active);
        EXPECT_EQ(service.HandleKey(VK_ESCAPE), c.handled) << c.table << c.active;
        EXPECT_EQ(exitFullscreen->runs, c.runs) << c.table << c.active;
    }
}

TEST(ShortcutTables, SavedSettingsNeverHoldTheBuiltInTables) {
    CRegistryFixture f;
    CShortcutService service(*f.registry);
    service.RegisterBuiltInTables();
    CShortcutManager& m = f.registry->GetShortcuts();
    // Key 81 is 0x51, the letter Q, so this profile binds Ctrl+Q to Quit in table 1 and mentions
    // neither built-in table.
    const std::string user =
        "<Shortcuts><Table><Id>1</Id><Data><Name>Default</Name>"
        "<Shortcuts><Type>0</Type><Data><Command>Quit</Command><Ctrl>1</Ctrl><Key>81</Key></Data></Shortcuts>"
        "</Data></Table></Shortcuts>";
    // The empty text marks the start-up step, which skips ApplyProfile and checks the tables as
    // registered; the second step checks them after a profile was applied.
    const std::pair<const char*, std::string> steps[] = {{"start-up", ""}, {"profile", user}};
    for (const auto& [step, userXml] : steps) {
        if (!userXml.empty()) service.ApplyProfile("", userXml);
        const std::string saved = m.WriteText();
        EXPECT_NE(saved.find("<Id>1</Id>"), std::string::npos) << step << ": " << saved;
        EXPECT_EQ(saved.find("<Id>2</Id>"), std::string::npos) << step << ": " << saved;
        EXPECT_EQ(saved.find("<Id>7</Id>"), std::string::npos) << step << ": " << saved;
        EXPECT_EQ(saved.find("TextEdit"), std::string::npos) << step;
        EXPECT_EQ(saved.find("FullScreenImage"), std::string::npos) << step;
        // The profile keeps the built-in tables in place.
        EXPECT_NE(m.FindTable(kShortcutTableTextEdit), nullptr) << step;
        EXPECT_NE(m.FindTable(kShortcutTableFullScreenImage), nullptr) << step;
    }
    // The user's own binding has to survive ApplyProfile and WriteText, so leaving out the fixed
    // tables must not cost the others their keys.
    EXPECT_NE(m.WriteText().find("<Key>81</Key>"), std::string::npos);
}

TEST(ShortcutTables, RemovingTheBuiltInTablesTakesThemOffTheActiveList) {
    CRegistryFixture f;
    CShortcutService service(*f.registry);
    service.RegisterBuiltInTables();
    CShortcutManager& m = f.registry->GetShortcuts();
    service.SetTableActive(kShortcutTableFullScreenImage, true);
    service.SetTableActive(kShortcutTableTextEdit, true);
    // Both tables are active at this point, so the removal has to clear the table list and the
    // active list; an id left on the latter would name a table that is gone.
    RemoveBuiltInShortcutTables(m);
    EXPECT_EQ(TableIds(m), (std::vector<int32_t>{1, 3, 4, 5, 8}));
    EXPECT_EQ(ActiveIds(m), std::vector<int32_t>{1});
    RemoveBuiltInShortcutTables(m);  // nothing left to remove
    EXPECT_EQ(TableIds(m).size(), 5u);
    // A refresh brings them back.
    RefreshBuiltInShortcutTables(m, *f.registry);
    EXPECT_EQ(TableIds(m), (std::vector<int32_t>{1, 3, 4, 5, 8, 2, 7}));
}

TEST(ShortcutTables, ProfileShortcutsAreTakenFromUserInputShortcuts) {
    const std::string stored = "<Shortcuts><Table><Id>1</Id></Table></Shortcuts>";
    // The text is taken only from the exact path user/Input/Shortcuts/XML. Siblings before it are
    // skipped, but the same block under Mouse, directly under user or below another root yields an
    // empty string, as does an empty profile.
    const std::pair<std::string, std::string> cases[] = {
        {"<user><Input><Shortcuts><XML>" + stored + "</XML></Shortcuts></Input></user>", stored},
        {"<user><Frame><X>1</X></Frame><Input><Mouse>2</Mouse><Shortcuts><XML>" + stored +
             "</XML></Shortcuts></Input></user>",
         stored},
        {"<user><Input><Shortcuts><XML></XML></Shortcuts></Input></user>", ""},
        {"<user><Input><Mouse><Shortcuts><XML>" + stored + "</XML></Shortcuts></Mouse></Input></user>", ""},
        {"<user><Shortcuts><XML>" + stored + "</XML></Shortcuts></user>", ""},
        {"<other><Input><Shortcuts><XML>" + stored + "</XML></Shortcuts></Input></other>", ""},
        {"", ""},
    };
    for (const auto& [profile, expected] : cases) EXPECT_EQ(ProfileShortcutsText(profile), expected) << profile;
}

TEST(ShortcutTables, ResetToTheBuiltInProfileKeepsTheActiveTables) {
    CRegistryFixture f;
    auto* copy = new CCountingCommand("CopyForTest", 990);
    f.registry->AddCommand(copy);
    CShortcutService service(*f.registry);
    service.RegisterBuiltInTables();
    CShortcutManager& m = f.registry->GetShortcuts();
    (new SCommandShortcutKey(copy, 'C', false, true, false, false))->SetTable(m.FindTable(kShortcutTableDefault));
    service.SetTableActive(kShortcutTableMainFrame, true);
    // Proves that the binding works before the reset; otherwise the unhandled key further down
    // would say nothing about it.
    ASSERT_TRUE(service.HandleKey('C' | kShortcutCtrl));
    // The reset puts back the built-in profile's keys, which do not hold
    // this one, and leaves the same tables active.
    ResetDefaultShortcuts(m);
    EXPECT_EQ(ActiveIds(m), (std::vector<int32_t>{1, 3}));
    EXPECT_FALSE(service.HandleKey('C' | kShortcutCtrl));
    EXPECT_EQ(copy->runs, 1);
}

TEST(ShortcutTables, TheBuiltInProfileBindsEveryKeyToACommandOfTheViewer) {
    CRegistryFixture f;
    CCommandManager items;
    items.SetRegistry(f.registry.get());
    // Fills the registry with the viewer's commands. They must be there before the profile is
    // read, since its bindings are resolved by command name.
    items.RegisterCommandItems();
    CShortcutService service(*f.registry);
    service.RegisterBuiltInTables();
    CShortcutManager& m = f.registry->GetShortcuts();
    ResetDefaultShortcuts(m);
    std::string profile;
    ASSERT_TRUE(LoadXmlsResource(kXmlsDefaultProfile, profile));
    const std::string stored = ProfileShortcutsText(profile);
    // A binding whose command name the registry does not know is dropped
    // on reading: every stored one must have arrived.
    size_t storedBindings = 0;
    for (size_t at = stored.find("<Command>"); at != std::string::npos; at = stored.find("<Command>", at + 1))
        ++storedBindings;
    const SShortcutTable* base = m.FindTable(kShortcutTableDefault);
    const SShortcutTable* report = m.FindTable(kShortcutTableReportPanel);
    ASSERT_NE(base, nullptr);
    ASSERT_NE(report, nullptr);
    // Guards the comparison below: with a profile that yields no text, both sides could be 0 and
    // equal.
    EXPECT_GT(storedBindings, 20u);
    // The stored bindings are spread over just these two tables, so one that landed in a third
    // would make the sum fall short.
    EXPECT_EQ(base->Bindings().size() + report->Bindings().size(), storedBindings);
    // The keys a reader uses most.
    const std::pair<int32_t, const char*> keys[] = {
        {VK_DOWN, "StepNextActiveImageFrame"}, {VK_PRIOR, "StepPrevPageActiveImageFrame"},
        {'P', "CinePlay"},                     {'S', "CineStop"},
        {'1', "WindowLevelPreset1"},           {'0', "ResetImageWL"},
        {'3' | kShortcutCtrl, "SetTile3x3"},   {VK_F10 + 1, "ToogleFullscreen"},
        {'F', "ToogleFullpage"},               {VK_NEXT | kShortcutCtrl, "NextPrior"},
        {'W', "ModeWLROI"},                    {'D', "ModeDefault"},
    };
    for (const auto& [key, name] : keys) {
        const ICommandShortcut* binding = base->Find(key);
        ASSERT_NE(binding, nullptr) << name;
        ASSERT_NE(binding->GetCommand(), nullptr) << name;
        EXPECT_EQ(binding->GetCommand()->GetName(), name);
    }
    // The report frame's table: the report fields' commands on Alt.
    const std::pair<int32_t, const char*> reportKeys[] = {
        {'O' | kShortcutAlt, "ReportFocusObservation"}, {'I' | kShortcutAlt, "ReportFocusImpression"},
        {'N' | kShortcutAlt, "ReportFocusNotes"},       {'A' | kShortcutAlt, "ReportFocusAddendum"},
        {'1' | kShortcutAlt, "ReportStatusRead"},       {'4' | kShortcutAlt, "ReportStatusFinal"},
        {VK_HOME | kShortcutAlt, "CurrentReportFieldJumpToBeginning"},
        {VK_END | kShortcutAlt, "CurrentReportFieldJumpToEnd"},
        // and the spell checker on F7, as word processors have it.
        {VK_F1 + 6, "ReportSpellCheck"},
    };
    for (const auto& [key, name] : reportKeys) {
        const ICommandShortcut* binding = report->Find(key);
        ASSERT_NE(binding, nullptr) << name;
        ASSERT_NE(binding->GetCommand(), nullptr) << name;
        EXPECT_EQ(binding->GetCommand()->GetName(), name);
        // These keys must be absent from Default, which is active from start-up on; bound there,
        // they would fire outside the report frame as well.
        EXPECT_EQ(base->Find(key), nullptr) << name << " only in the report frame's table";
    }
    items.Clear();
}
