// The "Spell checker" window over a page of the test's own, by injected
// clicks: the word in its sentence with the correction first, Change puts it
// into the field, Delete takes a repeated word, Cancel leaves the rest and
// the window goes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "reports/panels/SpellCheck.h"
#include "reports/panels/SpellCheckWnd.h"
#include "reports/panels/SpellChecker.h"
#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"
#include "tests/common/ScreenPng.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;
using namespace spell;

namespace {

// Fields by name; the selection as the page's script keeps it (the test's
// texts are ASCII, so units are bytes).
class CWindowTestPage final : public ISpellPage {
public:
    // A vector, not a map, so the index passed to GetInputFieldName follows the order the test
    // lists the fields in.
    std::vector<std::pair<std::string, std::string>> fields;
    // One selection serves all fields: SetSelection drops the field's name, so ReplaceSelection
    // works on whatever range was set last.
    std::pair<int, int> selection{0, 0};
    int GetInputFieldCount() override { return static_cast<int>(fields.size()); }
    std::string GetInputFieldName(int index) override { return fields.at(size_t(index)).first; }
    std::string GetInputFieldContent(const std::string& field) override { return Text(field); }
    void ScrollToField(const std::string&) override {}
    void SetSelection(const std::string&, int start, int end) override { selection = {start, end}; }
    // The range must have been set on this same field first. Afterwards the selection collapses
    // behind the new text: "lesion" put over 4 to 10 leaves the caret at 10.
    void ReplaceSelection(const std::string& field, const std::string& text) override {
        std::string& value = Text(field);
        value.replace(size_t(selection.first), size_t(selection.second - selection.first), text);
        selection.first = selection.second = selection.first + static_cast<int>(text.size());
    }
    // Returns a reference, so edits land in the field itself. A name not in the list gets one
    // shared static string, so ask only for names set up in fields.
    std::string& Text(const std::string& field) {
        for (auto& [name, value] : fields)
            if (name == field) return value;
        static std::string none;
        return none;
    }
};

class SpellCheckWndTest : public ::testing::Test {
protected:
    // The icon manager and the services are in place before the first window is made. A failed
    // ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        SetWidgetServices(&m_services);
        m_owner = std::make_unique<CTestFrame>(RECT{100, 100, 1100, 800});
        PumpMessages();
        ASSERT_TRUE(m_checker.Load(SystemDictionaries()));
        m_checker.AddAutoCorrections("lesoin\tlesion\n");
    }
    // Takes things down in the reverse order: the checked window before its owner, and both before
    // the services and the icon manager they were made under.
    void TearDown() override {
        PumpMessages();
        m_window.reset();
        m_owner.reset();
        PumpMessages();
        SetWidgetServices(nullptr);
        FreeIconManager();
        ResetInput();
    }
    // Expects a check already started by the test. The listener looks m_window up when it is
    // called, so m_window has to be set before the check can report a change.
    CSpellCheckWnd& Open(CPageSpellCheck& check) {
        m_window = std::make_unique<CSpellCheckWnd>(&m_metrics, check);
        check.SetListener([this] { m_window->Refresh(); });
        m_window->SetOnEnded([this] { ++m_ended; });
        // EXPECT and not ASSERT, because ASSERT returns without a value and this method returns a
        // reference.
        EXPECT_TRUE(m_window->Create(m_owner->GetSafeHwnd()));
        PumpMessages();
        return *m_window;
    }
    // Goes through real mouse input at the button's centre instead of calling the answer directly.
    // Messages are pumped after each step, so the move and the press are handled before the
    // release arrives. A failed ASSERT leaves only this helper, not the calling test.
    void Click(int answer) {
        auto* button = dynamic_cast<CWindowObject*>(m_window->Button(answer));
        ASSERT_NE(button, nullptr);
        RECT r{};
        GetWindowRect(button->GetSafeHwnd(), &r);
        InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        PumpMessages();
        InjectMouseButton(VK_LBUTTON, true);
        PumpMessages();
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }

    // Declared before m_metrics, which takes its address on construction; SetUp fills in the
    // colours later.
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    IWidgetServices m_services;
    std::unique_ptr<CTestFrame> m_owner;
    std::unique_ptr<CSpellCheckWnd> m_window;
    CSpellChecker m_checker;
    CWindowTestPage m_page;
    // A count and not a flag, so a second end notice would fail the tests.
    int m_ended = 0;
};

}  // namespace

TEST_F(SpellCheckWndTest, ChangeAndDeleteByClicksThenTheWindowGoes) {
    // "Teh" in the title is misspelt on purpose: the check has to pass over that field and stop
    // first in int1_text.
    m_page.fields = {{"report_title", "Teh"}, {"int1_text", "The lesoin is stable. No no change."}};
    CPageSpellCheck check(m_page, m_checker);
    ASSERT_TRUE(check.Start());
    CSpellCheckWnd& window = Open(check);
    EXPECT_TRUE(IsWindowVisible(window.GetSafeHwnd()));
    EXPECT_EQ(window.Heading(), "Not in dictionary: lesoin");
    EXPECT_EQ(window.Sentence(), "The \xc2\xab" "lesoin\xc2\xbb is stable.");
    EXPECT_EQ(window.ChosenSuggestion(), "lesion");
    EXPECT_FALSE(window.IsAnswerEnabled(CSpellCheckWnd::kDelete));
    EXPECT_TRUE(SaveWindowPng(window.GetSafeHwnd(), "spell_checker_window.png"));

    Click(CSpellCheckWnd::kChange);
    EXPECT_EQ(m_page.Text("int1_text"), "The lesion is stable. No no change.");
    // The repeat is found although "No" and "no" differ in case, and the heading shows the second
    // of the two.
    EXPECT_EQ(window.Heading(), "Repeated word: no");
    EXPECT_TRUE(window.IsAnswerEnabled(CSpellCheckWnd::kDelete));
    EXPECT_FALSE(window.IsAnswerEnabled(CSpellCheckWnd::kChange));

    Click(CSpellCheckWnd::kDelete);
    // One space goes along with the deleted word, so "No no change." becomes "No change." with no
    // double space.
    EXPECT_EQ(m_page.Text("int1_text"), "The lesion is stable. No change.");
    EXPECT_FALSE(check.Running());
    EXPECT_FALSE(IsWindowVisible(window.GetSafeHwnd()));
    EXPECT_EQ(m_ended, 1);
    // "The lesion is stable." is 21 characters, the space makes 22 and "No change." brings it to
    // 32.
    EXPECT_EQ(m_page.selection, std::make_pair(32, 32)) << "the caret at the field's end";
    EXPECT_EQ(m_page.Text("report_title"), "Teh");
}

TEST_F(SpellCheckWndTest, CancelAndTheCloseBoxLeaveTheRest) {
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        // Both passes run in one fixture, so the count starts over for each.
        m_ended = 0;
        m_page.fields = {{"impression", "Teh lesoin grew."}};
        CPageSpellCheck check(m_page, m_checker);
        ASSERT_TRUE(check.Start());
        CSpellCheckWnd& window = Open(check);
        // The fixture's only auto-correction is for "lesoin", so a suggestion for "Teh" has to
        // come from the dictionary.
        EXPECT_FALSE(window.ChosenSuggestion().empty()) << "the first of Hunspell's suggestions is chosen";
        if (closeBox) {
            // The close box is not one of the answers Click can look up, so its click is injected
            // here.
            auto* close = dynamic_cast<CWindowObject*>(window.GetCloseButton());
            ASSERT_NE(close, nullptr);
            RECT r{};
            GetWindowRect(close->GetSafeHwnd(), &r);
            InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            PumpMessages();
        } else {
            Click(CSpellCheckWnd::kCancel);
        }
        // From here on both ways out are held to the same results: the check stops, one end notice
        // comes and neither misspelt word is touched.
        EXPECT_FALSE(check.Running());
        EXPECT_EQ(m_ended, 1);
        EXPECT_EQ(m_page.Text("impression"), "Teh lesoin grew.");
        EXPECT_FALSE(IsWindowVisible(window.GetSafeHwnd()));
        // The window was built on this pass's check, so it goes before that check leaves scope.
        // The check's listener reaches through m_window and must not be called after this.
        m_window.reset();
    }
}
