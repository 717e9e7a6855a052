// The layout list of the settings window's page "Hanging Protocol/Layouts"
// (the "HPList" item) driven by clicks on its lines and buttons inside the
// window's modal run: the lines (name, modalities or "All Modality", kind)
// sorted by name, the buttons greyed by the chosen line's kind, hiding and
// showing a delivered layout in place, deleting the user's own, and renaming
// one in the name editor (keeping its place; a name another layout has is
// refused with a message).

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/HPCreatorWnd.h"
#include "hanging/HPManager.h"
#include "platform/DisplayBackend.h"
#include "settings/PropertyManager.h"
#include "settingsui/HPListPage.h"
#include "settingsui/SettingsManagerWnd.h"
#include "tests/app/DialogAppTest.h"
#include "tests/app/DialogClicks.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ScreenReference.h"
#include "widgets/ListWnd.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using dialog_test::Click;
using dialog_test::WidgetCentre;

// Answers every message with OK at once and keeps its text. No message window opens, so a refusal
// does not hold up the queued steps.
struct CPageBox : IMessageBox {
    int Show(const std::string& text, const std::string&, EButtons, EIcon) override {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

// Both lists are written out of name order and have one layout without a modality, which the page
// shows as "All Modality".
constexpr const char* kDefaults =
    "<HPs><HP><Name>~ Smart Grid</Name><State>1</State></HP>"
    "<HP><Name>Mammo four</Name><Modality>MG</Modality><State>2</State></HP></HPs>";
// "Beta" and "alpha" also test the sorting: plain character order would put the capital B first,
// but the page is expected to list alpha before Beta.
constexpr const char* kUser =
    "<HPs><HP><Name>Beta</Name><State>3</State></HP>"
    "<HP><Name>alpha</Name><Modality>CT,MR</Modality><State>4</State></HP></HPs>";
// The shipped definition's folder, its "Layouts" page the layout list alone.
constexpr const char* kLayoutsDefinition =
    "<Settings><Folder><Name>Hanging Protocol</Name>"
    "<Page><Name>Layouts</Name><HPList><Ignored>1</Ignored></HPList></Page></Folder></Settings>";

using Page = CHPManagerSettingsPage;

// The shown layout list of a settings window.
struct SLayoutsPage {
    // All three stay null when the window shows no layout list. They point into the window, so the
    // helpers look them up afresh on each call and do not keep them.
    CSettingsPageView* view = nullptr;
    Page* item = nullptr;
    const CSettingsPageView::SBound* bound = nullptr;
};

// Drives the settings window over a layout manager filled from the two texts above. The window's
// callbacks are replaced by recorders for changes, renames and messages, which the tests check
// after the modal run.
class HPListPageTest : public dialog_test::CDialogAppTest {
protected:
    void SetUp() override {
        // The base comes first, since opening a window later needs its application and frame.
        CDialogAppTest::SetUp();
        m_manager.ReadDefaults(kDefaults);
        m_manager.ReadUser(kUser);
        // Called after both texts are read, so the list is built from delivered and user layouts
        // together.
        m_manager.RefreshList();
        m_tree.Create("Settings", kPropSection);
    }
    // The settings window at "Hanging Protocol/Layouts".
    std::unique_ptr<CSettingsManagerWnd> Open(IToolbarMetrics* metrics) {
        CSettingsManagerWnd::SServices services;
        services.layouts = &m_manager;
        services.layoutServices.owner = Frame();
        services.layoutServices.box = &m_box;
        services.layoutServices.runModal = [this](CQVDialog& dialog) {
            // Remembers the name editor while it runs nested, so that steps can reach its
            // controls; it becomes null for a dialog of another kind. Steps use it just while the
            // editor is open.
            m_nested = dynamic_cast<CHPCreatorWnd*>(&dialog);
            return m_app->Modal().RunModalDialog(dialog, dialog.ParentFrame());
        };
        services.layoutServices.changed = [this] { ++m_changes; };
        services.layoutServices.renamed = [this](const std::string& from, const std::string& to) {
            // Both names go into one string, so renaming alpha to Zeta is recorded as
            // "alpha>Zeta".
            m_renames.push_back(from + ">" + to);
        };
        auto window = std::make_unique<CSettingsManagerWnd>(metrics, m_tree, kLayoutsDefinition, 0, std::move(services));
        EXPECT_TRUE(window->Create(Frame(), POINT{400, 300}));
        // Brings the layout page into view; the helpers below find their list and buttons through
        // the view shown.
        window->NavigateToPath("Hanging Protocol/Layouts", nullptr);
        return window;
    }
    static SLayoutsPage Layouts(CSettingsManagerWnd& window) {
        SLayoutsPage page;
        page.view = window.View();
        if (!page.view) return page;
        for (const auto& bound : page.view->Bound())
            if (bound.layouts) page.item = bound.layouts, page.bound = &bound;
        return page;
    }
    // A click on a line of the page's list (one not scrolled).
    static void ClickLine(CSettingsManagerWnd& window, int line) {
        SLayoutsPage page = Layouts(window);
        ASSERT_NE(page.view, nullptr);
        CTQListWnd* list = nullptr;
        for (const auto& control : page.view->Controls())
            if (control->kind == EUIControlKind::List) list = dynamic_cast<CTQListWnd*>(control->widget);
        ASSERT_NE(list, nullptr);
        RECT r{};
        GetWindowRect(list->GetSafeHwnd(), &r);
        Click(POINT{r.left + 40, r.top + 2 * list->Border() + line * list->RowHeight() + list->RowHeight() / 2});
    }
    static void ClickButton(CSettingsManagerWnd& window, const std::string& text) {
        SLayoutsPage page = Layouts(window);
        ASSERT_NE(page.view, nullptr);
        // Buttons are matched by their exact text, so asking for "Show default" fails the test
        // unless the page has a button so labelled.
        for (const auto& control : page.view->Controls())
            if (control->kind == EUIControlKind::Button && control->text == text) {
                RECT r{};
                GetWindowRect(dynamic_cast<CWindowObject*>(control->widget)->GetSafeHwnd(), &r);
                Click(dialog_test::Centre(r));
                return;
            }
        ADD_FAILURE() << "no button " << text;
    }
    // The four buttons as the page shows them: "1" works, "0" grey.
    static std::string Buttons(CSettingsManagerWnd& window) {
        SLayoutsPage page = Layouts(window);
        std::string out;
        if (!page.bound) return "none";
        // The digits stand for Delete, Edit, Hide default and Show default, in that order: "1100"
        // means the first two work.
        for (int i = 0; i < 4; ++i) {
            const bool shown = page.bound->layoutButtons[i]->IsEnabled();
            // Compares the widget's real state with what the page's own rule says, so a button
            // that was not refreshed after a change is noticed.
            EXPECT_EQ(shown, page.item->ButtonEnabled(static_cast<Page::EButton>(i))) << i;
            out += shown ? "1" : "0";
        }
        return out;
    }
    static std::vector<std::string> Lines(CSettingsManagerWnd& window) {
        SLayoutsPage page = Layouts(window);
        return page.item ? page.item->Lines() : std::vector<std::string>{};
    }
    static int LineOf(CSettingsManagerWnd& window, const std::string& prefix) {
        const std::vector<std::string> rows = Lines(window);
        // The tab after the name makes the match whole: "alpha" does not find a layout called
        // "alpha two". Searching backwards from position 0 tests the start of the row alone.
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(prefix + "\t", 0) == 0) return static_cast<int>(i);
        return -1;
    }
    static int Chosen(CSettingsManagerWnd& window) {
        SLayoutsPage page = Layouts(window);
        // -2 cannot be taken for a line when there is no layout page at all.
        return page.item ? page.item->ChosenLine() : -2;
    }

    // Two sizes of the same metrics, so one test can check the page's picture and click positions
    // at both.
    CToolbarMetrics m_unit32{&m_colors, 32, 4, 0.75f, 0.48f};
    CToolbarMetrics m_unit64{&m_colors, 64, 4, 0.75f, 0.48f};
    CModalSteps m_steps;
    CPageBox m_box;
    CHPManager m_manager;
    CPropertyManager m_tree;
    CHPCreatorWnd* m_nested = nullptr;
    int m_changes = 0;
    std::vector<std::string> m_renames;
};

}  // namespace

TEST_F(HPListPageTest, LinesSortedByNameButtonsFollowTheKindAndHidingADefaultSwapsItsButtonsInPlace) {
    // The manager is shared by both passes. The first one ends with the layout shown again, so the
    // second starts from the same state; just the change count has to be reset.
    for (CToolbarMetrics* metrics : {&m_unit32, &m_unit64}) {
        m_changes = 0;
        auto window = Open(metrics);
        CSettingsManagerWnd& page = *window;
        std::vector<std::string> rows, rowsHidden;
        std::string atStart, onUser, onDefault, afterHide, afterShow, onAll;
        // Both start as the opposite of what is expected, so a step that was skipped makes the
        // checks fail.
        bool listedWhileHidden = true, listedAfterShow = false;
        // Steps are queued here and run in order inside DoModal below. A click is the last act of
        // its step, and its effect is read at the start of the next.
        m_steps.Then([&] {
            rows = Lines(page);
            atStart = Buttons(page);
            ClickLine(page, LineOf(page, "alpha"));
        });
        m_steps.Then([&] {
            onUser = Buttons(page);
            ClickLine(page, LineOf(page, "~ Smart Grid"));
        });
        m_steps.Then([&] {
            // Read through the chosen line's index, which shows that the click landed on the row
            // it was aimed at.
            onAll = Lines(page)[static_cast<size_t>(Chosen(page))];
            ClickLine(page, LineOf(page, "Mammo four"));
        });
        m_steps.Then([&] {
            onDefault = Buttons(page);
            ClickButton(page, "Hide default");
        });
        m_steps.Then([&] {
            afterHide = Buttons(page);
            rowsHidden = Lines(page);
            listedWhileHidden = m_manager.IsListed("Mammo four");
            // Repaints at once, children included, so the picture compared next already has the
            // changed line and buttons.
            RedrawWindow(page.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            EXPECT_TRUE(program_test::MatchesPictureReference(*GetWindowSurface(page.GetSafeHwnd()),
                                                              metrics == &m_unit32 ? "settings-layouts-page-100" : "settings-layouts-page-200", 1));
            ClickButton(page, "Show default");
        });
        m_steps.Then([&] {
            afterShow = Buttons(page);
            listedAfterShow = m_manager.IsListed("Mammo four");
            // Posted instead of sent, so this step can finish before the window begins to close;
            // DoModal then returns 2.
            PostMessage(page.GetSafeHwnd(), WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(page.DoModal(), 2);
        EXPECT_EQ(rows, (std::vector<std::string>{"alpha\tCT, MR\tUser defined", "Beta\tAll Modality\tUser defined",
                                                  "Mammo four\tMG\tDefault", "~ Smart Grid\tAll Modality\tDefault"}));
        EXPECT_EQ(atStart, "0000") << "nothing works before a line is chosen";
        EXPECT_EQ(onUser, "1100") << "the user's own: Delete and Edit";
        EXPECT_EQ(onAll, "~ Smart Grid\tAll Modality\tDefault");
        EXPECT_EQ(onDefault, "0010") << "a delivered layout shown: Hide default";
        EXPECT_EQ(afterHide, "0001") << "hidden: Show default";
        ASSERT_EQ(rowsHidden.size(), 4u);
        EXPECT_EQ(rowsHidden[2], "Mammo four\tMG\tHidden Default") << "the line changes in its place";
        EXPECT_FALSE(listedWhileHidden) << "the toolbar's list no longer offers it";
        EXPECT_EQ(afterShow, "0010");
        EXPECT_TRUE(listedAfterShow);
        // Find gives an optional index into Entries; the layout's own flag is checked besides the
        // toolbar list.
        EXPECT_FALSE(m_manager.Entries()[*m_manager.Find("Mammo four")].hidden);
        EXPECT_EQ(m_changes, 2) << "each change is stored";
    }
}

TEST_F(HPListPageTest, DeletingTheUsersLayoutsLeavesTheDefaultsAndGreysEveryButton) {
    auto window = Open(&m_unit32);
    CSettingsManagerWnd& page = *window;
    std::vector<std::string> rows;
    std::string afterDelete;
    // Choosing and deleting are separate steps, so the choice has been handled before the button
    // is clicked.
    m_steps.Then([&] { ClickLine(page, LineOf(page, "Beta")); });
    m_steps.Then([&] { ClickButton(page, "Delete"); });
    m_steps.Then([&] {
        // Deleting a line leaves no line chosen, hence four grey buttons.
        afterDelete = Buttons(page);
        // Delete with no line chosen does nothing.
        ClickButton(page, "Delete");
    });
    m_steps.Then([&] { ClickLine(page, LineOf(page, "alpha")); });
    m_steps.Then([&] { ClickButton(page, "Delete"); });
    m_steps.Then([&] {
        rows = Lines(page);
        PostMessage(page.GetSafeHwnd(), WM_CLOSE, 0, 0);
    });
    page.DoModal();
    EXPECT_EQ(afterDelete, "0000");
    EXPECT_EQ(rows, (std::vector<std::string>{"Mammo four\tMG\tDefault", "~ Smart Grid\tAll Modality\tDefault"}));
    EXPECT_FALSE(m_manager.Find("Beta").has_value());
    EXPECT_FALSE(m_manager.Find("alpha").has_value());
    EXPECT_FALSE(m_manager.IsListed("alpha"));
    // One for Beta and one for alpha; the click on Delete without a choice adds nothing.
    EXPECT_EQ(m_changes, 2);
    std::string xml;
    // Write reports false here although the two delivered layouts are still in the manager.
    EXPECT_FALSE(m_manager.Write(xml)) << "nothing of the user's is left to store";
}

TEST_F(HPListPageTest, EditRenamesInTheNameEditorKeepingTheLineInPlaceAndRefusesAnotherLayoutsName) {
    auto window = Open(&m_unit32);
    CSettingsManagerWnd& page = *window;
    std::vector<std::string> presetChosen, rowsAfterRename;
    std::string presetName, afterRefused;
    // Queues two steps: a click that puts the focus into the editor's name field, then select-all
    // and the new text, so the typing replaces the old name instead of adding to it. The editor
    // must be open by the time they run.
    auto typeName = [&](const std::u32string& text) {
        m_steps.Then([&] {
            RECT r{};
            GetWindowRect(m_nested->ControlWindow(CHPCreatorWnd::kName), &r);
            Click(dialog_test::Centre(r));
        });
        // The text is captured by value because the step runs long after typeName has returned.
        m_steps.Then([text] {
            // Control is held down around the A and released before the text, which would
            // otherwise arrive as shortcuts.
            InjectKey(VK_CONTROL, true);
            InjectKey('A', true);
            InjectKey('A', false);
            InjectKey(VK_CONTROL, false);
            platform_detail::InjectText(text);
        });
    };
    m_steps.Then([&] { ClickLine(page, LineOf(page, "alpha")); });
    // The click opens the editor in a nested modal run; the steps up to its "Ok" are carried out
    // in there.
    m_steps.Then([&] { ClickButton(page, "Edit"); });
    m_steps.Then([&] {
        ASSERT_NE(m_nested, nullptr);
        presetName = m_nested->CurrentText(CHPCreatorWnd::kName);
        presetChosen = m_nested->ListRows(CHPCreatorWnd::kChosen);
        // Row 0 of the chosen modalities is CT, so Remove leaves MR alone.
        m_nested->ChooseListRow(CHPCreatorWnd::kChosen, 0);
        Click(WidgetCentre(*m_nested, "Remove"));
    });
    typeName(U"Zeta");
    m_steps.Then([&] { Click(WidgetCentre(*m_nested, "Ok")); });
    m_steps.Then([&] {
        rowsAfterRename = Lines(page);
        // The renamed line is still chosen: Edit again, to Beta's name.
        ClickButton(page, "Edit");
    });
    // Differs from "Beta" in case alone, so the refusal also shows that names are compared without
    // regard to case.
    typeName(U"beta");
    m_steps.Then([&] { Click(WidgetCentre(*m_nested, "Ok")); });
    m_steps.Then([&] {
        // The first line has to be as the first rename left it.
        afterRefused = Lines(page)[0];
        PostMessage(page.GetSafeHwnd(), WM_CLOSE, 0, 0);
    });
    page.DoModal();
    EXPECT_EQ(presetName, "alpha");
    EXPECT_EQ(presetChosen, (std::vector<std::string>{"CT", "MR"}));
    ASSERT_EQ(rowsAfterRename.size(), 4u);
    EXPECT_EQ(rowsAfterRename[0], "Zeta\tMR\tUser defined") << "renamed in place, CT taken out";
    // The refused attempt must not appear here, so the list holds a single entry.
    EXPECT_EQ(m_renames, std::vector<std::string>{"alpha>Zeta"});
    EXPECT_EQ(m_box.shown, std::vector<std::string>{"beta is an existing name."});
    EXPECT_EQ(afterRefused, "Zeta\tMR\tUser defined");
    EXPECT_TRUE(m_manager.IsListed("Zeta")) << "the toolbar's list shows the new name";
    EXPECT_FALSE(m_manager.Find("alpha").has_value());
    // The accepted edit counts once, though it changed both name and modalities; the refused one
    // does not count.
    EXPECT_EQ(m_changes, 1);
}
