// The layout list page driven by clicks on its lines and buttons inside its
// modal run: the lines (name, modalities or "All Modality", kind) sorted by
// name, the buttons greyed by the chosen line's kind, hiding and showing a
// delivered layout in place, deleting the user's own, and renaming one in
// the name editor (keeping its place; a name another layout has is refused
// with a message).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/dialogs/HPCreatorWnd.h"
#include "hanging/HPManager.h"
#include "platform/DisplayBackend.h"
#include "settingsui/HPListPage.h"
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

struct CPageBox : IMessageBox {
    int Show(const std::string& text, const std::string&, EButtons, EIcon) override {
        shown.push_back(text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

constexpr const char* kDefaults =
    "<HPs><HP><Name>~ Smart Grid</Name><State>1</State></HP>"
    "<HP><Name>Mammo four</Name><Modality>MG</Modality><State>2</State></HP></HPs>";
constexpr const char* kUser =
    "<HPs><HP><Name>Beta</Name><State>3</State></HP>"
    "<HP><Name>alpha</Name><Modality>CT,MR</Modality><State>4</State></HP></HPs>";

using Page = CHPManagerSettingsPage;

class HPListPageTest : public dialog_test::CDialogAppTest {
protected:
    void SetUp() override {
        CDialogAppTest::SetUp();
        m_manager.ReadDefaults(kDefaults);
        m_manager.ReadUser(kUser);
        m_manager.RefreshList();
    }
    Page::SServices Services(IToolbarMetrics* metrics) {
        Page::SServices services;
        services.metrics = metrics;
        services.owner = Frame();
        services.box = &m_box;
        services.runModal = [this](CQVDialog& dialog) {
            m_nested = dynamic_cast<CHPCreatorWnd*>(&dialog);
            return m_app->Modal().RunModalDialog(dialog, dialog.ParentFrame());
        };
        services.changed = [this] { ++m_changes; };
        services.renamed = [this](const std::string& from, const std::string& to) { m_renames.push_back(from + ">" + to); };
        return services;
    }
    static void ClickLine(Page& page, int line) { dialog_test::ClickListRow(page, Page::kList, line); }
    static std::string Buttons(Page& page) {
        std::string out;
        for (int id : {Page::kDelete, Page::kEdit, Page::kHide, Page::kShow}) out += page.IsControlEnabled(id) ? "1" : "0";
        return out;
    }
    int LineOf(Page& page, const std::string& prefix) {
        const std::vector<std::string> rows = page.ListRows(Page::kList);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].rfind(prefix + "\t", 0) == 0) return static_cast<int>(i);
        return -1;
    }

    CToolbarMetrics m_unit32{&m_colors, 32, 4, 0.75f, 0.48f};
    CToolbarMetrics m_unit64{&m_colors, 64, 4, 0.75f, 0.48f};
    CModalSteps m_steps;
    CPageBox m_box;
    CHPManager m_manager;
    CHPCreatorWnd* m_nested = nullptr;
    int m_changes = 0;
    std::vector<std::string> m_renames;
};

}  // namespace

TEST_F(HPListPageTest, LinesSortedByNameButtonsFollowTheKindAndHidingADefaultSwapsItsButtonsInPlace) {
    for (CToolbarMetrics* metrics : {&m_unit32, &m_unit64}) {
        m_changes = 0;
        Page page(m_manager, Services(metrics), metrics, Frame());
        std::vector<std::string> rows, rowsHidden;
        std::string atStart, onUser, onDefault, afterHide, afterShow, onAll;
        bool listedWhileHidden = true, listedAfterShow = false;
        m_steps.Then([&] {
            rows = page.ListRows(Page::kList);
            atStart = Buttons(page);
            ClickLine(page, LineOf(page, "alpha"));
        });
        m_steps.Then([&] {
            onUser = Buttons(page);
            ClickLine(page, LineOf(page, "~ Smart Grid"));
        });
        m_steps.Then([&] {
            onAll = page.ListRows(Page::kList)[static_cast<size_t>(page.CurrentListChoice(Page::kList))];
            ClickLine(page, LineOf(page, "Mammo four"));
        });
        m_steps.Then([&] {
            onDefault = Buttons(page);
            Click(WidgetCentre(page, "Hide default"));
        });
        m_steps.Then([&] {
            afterHide = Buttons(page);
            rowsHidden = page.ListRows(Page::kList);
            listedWhileHidden = m_manager.IsListed("Mammo four");
            RedrawWindow(page.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            EXPECT_TRUE(program_test::MatchesPictureReference(*GetWindowSurface(page.GetSafeHwnd()),
                                                              metrics == &m_unit32 ? "hp-list-page-100" : "hp-list-page-200", 1));
            Click(WidgetCentre(page, "Show default"));
        });
        m_steps.Then([&] {
            afterShow = Buttons(page);
            listedAfterShow = m_manager.IsListed("Mammo four");
            Click(WidgetCentre(page, "Close"));
        });
        EXPECT_EQ(m_app->Modal().RunModalDialog(page, Frame()), 2);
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
        EXPECT_FALSE(m_manager.Entries()[*m_manager.Find("Mammo four")].hidden);
        EXPECT_EQ(m_changes, 2) << "each change is stored";
    }
}

TEST_F(HPListPageTest, DeletingTheUsersLayoutsLeavesTheDefaultsAndGreysEveryButton) {
    Page page(m_manager, Services(&m_unit32), &m_unit32, Frame());
    std::vector<std::string> rows;
    std::string afterDelete;
    m_steps.Then([&] { ClickLine(page, LineOf(page, "Beta")); });
    m_steps.Then([&] { Click(WidgetCentre(page, "Delete")); });
    m_steps.Then([&] {
        afterDelete = Buttons(page);
        // Delete with no line chosen does nothing.
        Click(WidgetCentre(page, "Delete"));
    });
    m_steps.Then([&] { ClickLine(page, LineOf(page, "alpha")); });
    m_steps.Then([&] { Click(WidgetCentre(page, "Delete")); });
    m_steps.Then([&] {
        rows = page.ListRows(Page::kList);
        Click(WidgetCentre(page, "Close"));
    });
    m_app->Modal().RunModalDialog(page, Frame());
    EXPECT_EQ(afterDelete, "0000");
    EXPECT_EQ(rows, (std::vector<std::string>{"Mammo four\tMG\tDefault", "~ Smart Grid\tAll Modality\tDefault"}));
    EXPECT_FALSE(m_manager.Find("Beta").has_value());
    EXPECT_FALSE(m_manager.Find("alpha").has_value());
    EXPECT_FALSE(m_manager.IsListed("alpha"));
    EXPECT_EQ(m_changes, 2);
    std::string xml;
    EXPECT_FALSE(m_manager.Write(xml)) << "nothing of the user's is left to store";
}

TEST_F(HPListPageTest, EditRenamesInTheNameEditorKeepingTheLineInPlaceAndRefusesAnotherLayoutsName) {
    Page page(m_manager, Services(&m_unit32), &m_unit32, Frame());
    std::vector<std::string> presetChosen, rowsAfterRename;
    std::string presetName, afterRefused;
    auto typeName = [&](const std::u32string& text) {
        m_steps.Then([&] {
            RECT r{};
            GetWindowRect(m_nested->ControlWindow(CHPCreatorWnd::kName), &r);
            Click(dialog_test::Centre(r));
        });
        m_steps.Then([text] {
            InjectKey(VK_CONTROL, true);
            InjectKey('A', true);
            InjectKey('A', false);
            InjectKey(VK_CONTROL, false);
            platform_detail::InjectText(text);
        });
    };
    m_steps.Then([&] { ClickLine(page, LineOf(page, "alpha")); });
    m_steps.Then([&] { Click(WidgetCentre(page, "Edit")); });
    m_steps.Then([&] {
        ASSERT_NE(m_nested, nullptr);
        presetName = m_nested->CurrentText(CHPCreatorWnd::kName);
        presetChosen = m_nested->ListRows(CHPCreatorWnd::kChosen);
        m_nested->ChooseListRow(CHPCreatorWnd::kChosen, 0);
        Click(WidgetCentre(*m_nested, "Remove"));
    });
    typeName(U"Zeta");
    m_steps.Then([&] { Click(WidgetCentre(*m_nested, "Ok")); });
    m_steps.Then([&] {
        rowsAfterRename = page.ListRows(Page::kList);
        // The renamed line is still chosen: Edit again, to Beta's name.
        Click(WidgetCentre(page, "Edit"));
    });
    typeName(U"beta");
    m_steps.Then([&] { Click(WidgetCentre(*m_nested, "Ok")); });
    m_steps.Then([&] {
        afterRefused = page.ListRows(Page::kList)[0];
        Click(WidgetCentre(page, "Close"));
    });
    m_app->Modal().RunModalDialog(page, Frame());
    EXPECT_EQ(presetName, "alpha");
    EXPECT_EQ(presetChosen, (std::vector<std::string>{"CT", "MR"}));
    ASSERT_EQ(rowsAfterRename.size(), 4u);
    EXPECT_EQ(rowsAfterRename[0], "Zeta\tMR\tUser defined") << "renamed in place, CT taken out";
    EXPECT_EQ(m_renames, std::vector<std::string>{"alpha>Zeta"});
    EXPECT_EQ(m_box.shown, std::vector<std::string>{"beta is an existing name."});
    EXPECT_EQ(afterRefused, "Zeta\tMR\tUser defined");
    EXPECT_TRUE(m_manager.IsListed("Zeta")) << "the toolbar's list shows the new name";
    EXPECT_FALSE(m_manager.Find("alpha").has_value());
    EXPECT_EQ(m_changes, 1);
}
