// The macro creator by its commands: the command names a display name
// gives, the refused names, the key it binds (and the question before
// taking a key another macro has), what "Ok" stores and what "Cancel"
// drops.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/CommandManager.h"
#include "commands/MacroCreatorWnd.h"
#include "commands/Shortcut.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"
#include "tests/commands/CommandTestSupport.h"
#include "tests/commands/CustomizeHostDouble.h"
#include "tests/common/ScreenPng.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr uint16_t kF9 = 0x78;

// Drives a CMacroCreatorWnd without a user: the host double supplies the pressed keys and the
// answers to questions, and records what was asked and how often the profile was written. A test
// opens the window, fills its fields and presses its buttons by command name.
class MacroCreatorWndTest : public CCustomizeWindowTest {
protected:
    void SetUp() override {
        CCustomizeWindowTest::SetUp();
        AddShortcutTables();
        // The manager is published through a global setter, so TearDown has to take it back before
        // m_manager goes away.
        SetCommandManager(&m_manager);
        // Macros and shortcuts are later read back below these two sections, as "Settings/Macros"
        // and "Input/Shortcuts".
        m_host.settings.Create("Settings", kPropSection);
        m_host.settings.Create("Input", kPropSection);
    }
    void TearDown() override {
        // The window was built on the fixture's metrics, registry and host, so it goes before the
        // base class tears down.
        m_window.reset();
        SetCommandManager(nullptr);
        CCustomizeWindowTest::TearDown();
    }

    // A recording of two steps, as "RecordMacro" hands it over.
    std::unique_ptr<Corvane::CMacroData> Recording() {
        auto data = std::make_unique<Corvane::CMacroData>();
        data->AddStep(m_registry.registry->FindByName("DoNothing"), nullptr);
        data->AddStep(m_registry.registry->FindByName("DoNothing"), nullptr);
        return data;
    }
    // Without a macro the window gets a new recording to turn into one; with a macro it edits that
    // one and gets no recording. Another call destroys the previous window, so references returned
    // earlier are no longer valid.
    CMacroCreatorWnd& Open(CCM_Macro* edited = nullptr) {
        m_window = std::make_unique<CMacroCreatorWnd>(m_metrics.get(), *m_registry.registry, m_host, edited);
        m_window->Prepare(edited ? nullptr : Recording());
        return *m_window;
    }
    void Run(const char* command) { RunButton(*m_window, command); }
    // Makes a macro with the display name through the window.
    std::string MakeMacro(const std::string& displayName) {
        Open().Name().Set(displayName);
        Run("MacroCreatorOk");
        // The window makes up the command name itself, so it is found here through the display
        // name. An empty result means that no macro with that name was stored.
        for (CCM_Macro* macro : m_registry.registry->GetMacros().Macros())
            if (macro->GetData()->m_name == displayName) return macro->GetName();
        return {};
    }

    std::unique_ptr<CMacroCreatorWnd> m_window;
};

TEST_F(MacroCreatorWndTest, DisplayNamesGiveCommandNamesOfTheirLettersAndDigits) {
    // The cases share one registry and their order matters. "Flip, compare 2x!" loses its comma,
    // blanks and exclamation mark and takes ID0, so the second name, equal after that, gets ID1.
    // The last two leave nothing between "Macro" and "ID" and are numbered 0 and 1 in the same
    // way.
    struct Case {
        const char* displayName;
        const char* commandName;
    } cases[] = {
        {"Flip, compare 2x!", "MacroFlipcompare2xID0"},
        {"Flip compare 2x", "MacroFlipcompare2xID1"},
        {"\xCE\x94\xCE\xBF\xCE\xBA \xE2\x98\x83 -", "MacroID0"},
        {"\xE6\x96\x87", "MacroID1"},
    };
    for (const Case& c : cases) EXPECT_EQ(MakeMacro(c.displayName), c.commandName) << c.displayName;
    // Equal command names are settled by the number alone; the display names differ, so no
    // question is due.
    EXPECT_TRUE(m_host.asked.empty());
    // Each one runs by its command name and has a menu item.
    auto* macro = dynamic_cast<CCM_Macro*>(m_registry.registry->FindByName("MacroFlipcompare2xID1"));
    ASSERT_NE(macro, nullptr);
    EXPECT_EQ(macro->GetData()->Steps().size(), 2u);
    EXPECT_NE(m_manager.FindAction(macro->GetId()), nullptr);
}

TEST_F(MacroCreatorWndTest, AnEmptyOrTakenNameIsRefusedAndTheWindowStaysOpen) {
    ASSERT_EQ(MakeMacro("Hanging A"), "MacroHangingAID0");
    const size_t macros = m_registry.registry->GetMacros().Macros().size();
    // "#~@%" ends like the empty name because all four characters are removed. "Hanging A" is
    // refused for its display name, although a higher ID number could have kept the command names
    // apart.
    struct Case {
        const char* name;
        const char* question;
    } cases[] = {
        {"", "Error|Invalid name!"},
        {"#~@%", "Error|Invalid name!"},
        {"Hanging A", "Error|The name you specified is already in use.\nPlease select another name."},
    };
    for (const Case& c : cases) {
        // The host double gathers questions across windows, so the list is emptied to leave just
        // this case's.
        m_host.asked.clear();
        Open().Name().Set(c.name);
        Run("MacroCreatorOk");
        EXPECT_EQ(m_host.asked, std::vector<std::string>{c.question}) << c.name;
        EXPECT_NE(m_window->Recorded(), nullptr) << "the recording is still the window's: " << c.name;
        EXPECT_EQ(m_registry.registry->GetMacros().Macros().size(), macros) << c.name;
    }
}

TEST_F(MacroCreatorWndTest, NamesLoseRefusedCharactersAndAreCutWithoutSplittingACharacter) {
    // A tab is lost from names and descriptions alike, but '#' is lost from a name and kept in a
    // description.
    EXPECT_EQ(CMacroCreatorWnd::CleanName("a#b~c@d%e&f*g(h)i\tj"), "abcdefghij");
    EXPECT_EQ(CMacroCreatorWnd::CleanDescription("one\ttwo #3"), "onetwo #3");
    std::string longName;
    while (longName.size() < CMacroCreatorWnd::kMaxNameBytes + 10) longName += "\xE6\x96\x87";  // 3 bytes each
    // The limit counts bytes, not characters. A cut exactly at the limit could land inside a
    // 3-byte character, so a remainder of 0 shows that whole characters were kept.
    const std::string cut = CMacroCreatorWnd::CleanName(longName);
    EXPECT_LE(cut.size(), CMacroCreatorWnd::kMaxNameBytes);
    EXPECT_EQ(cut.size() % 3, 0u) << "a character was split";
    // Typed into the field, the name is cleaned at once.
    Open().Name().Set("Step(+1)");
    EXPECT_EQ(m_window->Name().GetValue(), "Step+1");
}

TEST_F(MacroCreatorWndTest, TheChosenKeyIsBoundInTheChosenContextAndStored) {
    CMacroCreatorWnd& window = Open();
    // The contexts a key may work in; the main frames are chosen.
    std::vector<std::string> contexts;
    for (IListData* row : window.Availability().Items()) contexts.push_back(row->GetName());
    EXPECT_EQ(contexts, (std::vector<std::string>{"Main frames", "Image panels"}));
    ASSERT_NE(window.Availability().SelectionRef().Item(), nullptr);
    EXPECT_EQ(window.Availability().SelectionRef().Item()->GetName(), "Main frames");
    EXPECT_EQ(window.ShortcutText().GetValue(), "<none>");
    // The host double returns this as the key pressed in the dialog; the second flag is the one
    // shown as "Ctrl+".
    m_host.key = {kF9, false, true, false};
    Run("MacroCreatorAddShortcut");
    EXPECT_EQ(window.ShortcutText().GetValue(), "Ctrl+F9");
    window.Name().Set("Two steps");
    window.Description().Set("runs twice");
    Run("MacroCreatorOk");
    // The binding made for "Main frames" ends up in table 3, under a key value built from the same
    // parts as the pressed key.
    SShortcutTable* table = m_registry.registry->GetShortcuts().FindTable(3);
    const Corvane::ICommandShortcut* bound = table->Find(MakeKeyValue(kF9, false, true, false));
    ASSERT_NE(bound, nullptr);
    ASSERT_NE(bound->GetCommand(), nullptr);
    EXPECT_EQ(bound->GetCommand()->GetName(), "MacroTwostepsID0");
    EXPECT_EQ(m_host.profileWrites, 1);
    std::string macros, shortcuts;
    ASSERT_TRUE(m_host.settings.GetXML("Settings/Macros", macros, false));
    EXPECT_NE(macros.find("Two steps"), std::string::npos);
    EXPECT_NE(macros.find("runs twice"), std::string::npos);
    ASSERT_TRUE(m_host.settings.GetXML("Input/Shortcuts", shortcuts, false));
    EXPECT_NE(shortcuts.find("MacroTwostepsID0"), std::string::npos);
    // The stored macros come back in a fresh list.
    m_registry.registry->LoadMacros(&m_host.settings);
    // Found by name again rather than through bound, which was obtained before the reload.
    auto* reread = dynamic_cast<CCM_Macro*>(m_registry.registry->FindByName("MacroTwostepsID0"));
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->GetData()->m_description, "runs twice");
}

TEST_F(MacroCreatorWndTest, AKeyTakenByAnotherMacroAsksBeforeItIsOverwritten) {
    m_host.key = {kF9, false, false, false};
    CMacroCreatorWnd& first = Open();
    Run("MacroCreatorAddShortcut");
    first.Name().Set("First");
    Run("MacroCreatorOk");
    ASSERT_TRUE(m_host.asked.empty());

    Open();
    // Ctrl+K is free and is chosen without a question, which gives the window a previous key to
    // keep when F9 is declined.
    m_host.key = {'K', false, true, false};
    Run("MacroCreatorAddShortcut");
    m_host.key = {kF9, false, false, false};
    m_host.answer = ICustomizeHost::kNo;
    Run("MacroCreatorAddShortcut");
    ASSERT_EQ(m_host.asked.size(), 1u);
    // The question names the other macro by its display name, not by its command name.
    EXPECT_EQ(m_host.asked[0], "Overwrite shortcut|This keyboard combination is already used by another macro in this "
                               "group:\nFirst\nAre you sure you want to overwrite it?");
    EXPECT_EQ(m_window->ShortcutText().GetValue(), "Ctrl+K") << "No keeps the previous key";
    m_host.answer = ICustomizeHost::kYes;
    Run("MacroCreatorAddShortcut");
    EXPECT_EQ(m_window->ShortcutText().GetValue(), "F9");
    // Pressing no key in the dialog clears the choice.
    m_host.key = {};
    Run("MacroCreatorAddShortcut");
    EXPECT_EQ(m_window->ShortcutText().GetValue(), "<none>");
    EXPECT_EQ(m_window->Key().key, 0);
}

TEST_F(MacroCreatorWndTest, CancelDropsTheRecordingAndMakesNothing) {
    CMacroCreatorWnd& window = Open();
    window.Name().Set("Never");
    Run("MacroCreatorCancel");
    // The reference is still valid, since "Cancel" ends the dialog without destroying the window
    // object.
    EXPECT_EQ(window.Recorded(), nullptr);
    EXPECT_EQ(window.GetModalResult(), 0);
    EXPECT_TRUE(m_registry.registry->GetMacros().Macros().empty());
    EXPECT_EQ(m_host.profileWrites, 0);
    EXPECT_FALSE(m_host.settings.HasUserValues("Settings/Macros"));
}

TEST_F(MacroCreatorWndTest, EditingKeepsTheNameAndIdWhenOnlyTheDescriptionChanges) {
    const std::string name = MakeMacro("Layout two");
    auto* macro = dynamic_cast<CCM_Macro*>(m_registry.registry->FindByName(name));
    ASSERT_NE(macro, nullptr);
    const int32_t id = macro->GetId();
    // Making the macro has already written the profile, so later writes are counted from here.
    const int writes = m_host.profileWrites;
    // Nothing changed: nothing saved.
    Open(macro);
    EXPECT_EQ(m_window->Name().GetValue(), "Layout two");
    Run("MacroCreatorOk");
    // An "Ok" that changes nothing reports 0, the same result as "Cancel"; when editing, 1 marks a
    // stored change.
    EXPECT_EQ(m_window->GetModalResult(), 0);
    EXPECT_EQ(m_host.profileWrites, writes);
    Open(macro).Description().Set("new words");
    Run("MacroCreatorOk");
    EXPECT_EQ(m_window->GetModalResult(), 1);
    EXPECT_EQ(m_host.profileWrites, writes + 1);
    EXPECT_EQ(m_registry.registry->FindByName(name), macro);
    EXPECT_EQ(macro->GetId(), id);
    EXPECT_EQ(macro->GetData()->m_description, "new words");
    // A new display name gives a new command name.
    Open(macro).Name().Set("Layout three");
    Run("MacroCreatorOk");
    // The same object is renamed in place, so the old name must stop finding it. The number is 0
    // because no other macro here has these letters.
    EXPECT_EQ(macro->GetName(), "MacroLayoutthreeID0");
    EXPECT_EQ(m_registry.registry->FindByName("MacroLayoutthreeID0"), macro);
    EXPECT_EQ(m_registry.registry->FindByName(name), nullptr);
}

TEST_F(MacroCreatorWndTest, TheWatermarkIsDrawnAtItsOwnSizeBehindGreekAndJapaneseNames) {
    CreateIconManager(&m_colors);
    const struct {
        int unit;
        const char* name;
        const char* picture;
    } cases[] = {
        {32, "\xCE\x94\xCF\x8D\xCE\xBF \xCE\xB1\xCE\xBD\xCF\x84\xCE\xB9\xCF\x83\xCF\x84\xCF\x81\xCE\xBF\xCF\x86\xCE\xAD\xCF\x82", "macro-creator-100-greek"},
        {48, "\xE5\xB7\xA6\xE5\x8F\xB3\xE5\x8F\x8D\xE8\xBB\xA2 2\xE5\x9B\x9E", "macro-creator-150-japanese"},
    };
    for (const auto& c : cases) {
        CToolbarMetrics metrics(&m_colors, c.unit, 4, 0.75f, 0.48f);
        // Each case needs its own metrics, so a local window is used in place of Open. The metrics
        // are declared first and so outlive the window that points to them.
        CMacroCreatorWnd window(&metrics, *m_registry.registry, m_host, nullptr);
        window.Prepare(Recording());
        window.Name().Set(c.name);
        ASSERT_TRUE(window.Create(nullptr)) << c.picture;
        // Its own size: the layout, the caption and a unit more.
        int width = 0, height = 0;
        window.Watermark().DrawnSize(0, &width, &height);
        ASSERT_NE(window.Watermark().Bitmap(), nullptr);
        // A drawn height equal to the bitmap's shows that the watermark is not scaled to fit, even
        // though it is taller than the layout.
        EXPECT_EQ(height, window.Watermark().Bitmap()->Height());
        EXPECT_GT(height, window.CalcHeight()) << c.picture;
        ExpectFaintWatermark(window, window.Watermark(), window.CalcHeight() * 3 / 4);
        // SW_SHOWNA shows the window without activating it, and UpdateWindow paints it at once
        // instead of waiting for the message loop, so the picture is taken of a painted window.
        ShowWindow(window.GetSafeHwnd(), SW_SHOWNA);
        UpdateWindow(window.GetSafeHwnd());
        SaveWindowPng(window.GetSafeHwnd(), CustomizePicturePath(c.picture));
    }
    FreeIconManager();
}

}  // namespace
