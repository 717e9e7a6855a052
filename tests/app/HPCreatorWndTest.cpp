// The layout name editor driven as a user drives it: "All Modality" stands
// alone until a modality is added and comes back when the last one goes, it
// cannot be removed, the refused characters are not typed, and OK with an
// empty name shows "Invalid Name." and keeps the window open.

#include "tests/app/DialogAppTest.h"
#include "tests/app/DialogClicks.h"
#include "tests/common/DialogFrames.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ScreenReference.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/HPCreatorWnd.h"
#include "app/shell/QVApp.h"
#include "platform/Display.h"
#include "platform/DisplayBackend.h"
#include "settings/ColorSettings.h"
#include "settings/ModalityTable.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using dialog_test::Centre;
using dialog_test::Click;
using dialog_test::WidgetCentre;

// Takes the place of the real message box: it notes caption and text and answers IDOK at once, so
// an error doesn't stop the steps that drive the dialog.
struct CBoxRecord : IMessageBox {
    int Show(const std::string& text, const std::string& caption, EButtons, EIcon) override {
        shown.push_back(caption + ": " + text);
        return IDOK;
    }
    std::vector<std::string> shown;
};

class HPCreatorWndTest : public dialog_test::CDialogAppTest {
protected:
    // Gives the row's index, or -1 when the text isn't listed. Adding or removing a modality
    // shifts the rows, so the tests look the index up again before each use.
    int Row(CHPCreatorWnd& dialog, int list, const std::string& text) {
        const std::vector<std::string> rows = dialog.ListRows(list);
        const auto at = std::find(rows.begin(), rows.end(), text);
        return at == rows.end() ? -1 : static_cast<int>(at - rows.begin());
    }
    // The click comes first because injected text goes to whatever has the focus. Both are only
    // injected here; the text can be read back in a later step.
    void Type(CHPCreatorWnd& dialog, const std::u32string& text) {
        RECT r{};
        GetWindowRect(dialog.ControlWindow(CHPCreatorWnd::kName), &r);
        Click(Centre(r));
        platform_detail::InjectText(text);
    }

    CToolbarMetrics m_unit32{&m_colors, 32, 4, 0.75f, 0.48f};
    CToolbarMetrics m_unit64{&m_colors, 64, 4, 0.75f, 0.48f};
    // Steps are queued before the modal call, which blocks, and run while the dialog is open. A
    // step that injects a click ends there, and the next one looks at the result.
    CModalSteps m_steps;
    CBoxRecord m_box;
};

}  // namespace

TEST_F(HPCreatorWndTest, AllModalityStandsAloneUntilAModalityIsAddedAndComesBackWhenTheLastGoes) {
    CHPCreatorWnd dialog(m_box, &m_unit32, Frame());
    dialog.Preset("", {});
    std::vector<std::string> first, afterAdd, afterRemoveAll, afterTwo, afterRemoveOne, afterRemoveLast;
    // Starts as true so that the check below fails if the step that sets it never runs.
    bool addableHasCt = true;
    m_steps.Then([&] {
        first = dialog.ListRows(CHPCreatorWnd::kChosen);
        // Choosing a row in the Add list adds that modality at once, so the lists can be read
        // again within the same step. Choosing a row in the other list only selects it for the
        // Remove button.
        dialog.ChooseListRow(CHPCreatorWnd::kAdd, Row(dialog, CHPCreatorWnd::kAdd, "CT"));
        afterAdd = dialog.ListRows(CHPCreatorWnd::kChosen);
        addableHasCt = Row(dialog, CHPCreatorWnd::kAdd, "CT") >= 0;
        dialog.ChooseListRow(CHPCreatorWnd::kAdd, Row(dialog, CHPCreatorWnd::kAdd, "MR"));
        afterTwo = dialog.ListRows(CHPCreatorWnd::kChosen);
        // Row 0 is CT at this point, so Remove has to leave MR alone in the list.
        dialog.ChooseListRow(CHPCreatorWnd::kChosen, 0);
        Click(WidgetCentre(dialog, "Remove"));
    });
    m_steps.Then([&] {
        afterRemoveOne = dialog.ListRows(CHPCreatorWnd::kChosen);
        Click(WidgetCentre(dialog, "Remove all"));
    });
    m_steps.Then([&] {
        afterRemoveAll = dialog.ListRows(CHPCreatorWnd::kChosen);
        // "All Modality" selected: Remove does nothing.
        dialog.ChooseListRow(CHPCreatorWnd::kChosen, 0);
        Click(WidgetCentre(dialog, "Remove"));
    });
    m_steps.Then([&] {
        afterRemoveLast = dialog.ListRows(CHPCreatorWnd::kChosen);
        // OK refuses an empty name, so one is typed here to let the dialog close and the modal
        // call return.
        Type(dialog, U"Plain");
    });
    m_steps.Then([&] { Click(WidgetCentre(dialog, "Ok")); });
    // The steps capture the locals by reference and have all run by the time this returns, so the
    // recorded lists can be compared afterwards.
    EXPECT_EQ(m_app->Modal().RunModalDialog(dialog, Frame()), 1);
    EXPECT_EQ(first, std::vector<std::string>{"All Modality"});
    EXPECT_EQ(afterAdd, std::vector<std::string>{"CT"});
    EXPECT_FALSE(addableHasCt) << "a chosen modality leaves the Add list";
    EXPECT_EQ(afterTwo, (std::vector<std::string>{"CT", "MR"}));
    EXPECT_EQ(afterRemoveOne, std::vector<std::string>{"MR"});
    EXPECT_EQ(afterRemoveAll, std::vector<std::string>{"All Modality"});
    EXPECT_EQ(afterRemoveLast, std::vector<std::string>{"All Modality"});
    EXPECT_EQ(dialog.ChosenName(), "Plain");
    EXPECT_EQ(dialog.ChosenModalities(), std::vector<int>{0}) << "OK with All Modality alone returns [0]";
    EXPECT_TRUE(dialog.ChosenModalityCodes().empty());
    // Checks that CT and MR went back to the Add list when they were removed; had either stayed
    // out, the count would be smaller.
    EXPECT_EQ(dialog.AddableModalities().size(), static_cast<size_t>(kModalityCount - 1));
}

TEST_F(HPCreatorWndTest, RefusedCharactersAreNotTypedAndAnEmptyNameIsRefusedWithTheWindowLeftOpen) {
    for (CToolbarMetrics* metrics : {&m_unit32, &m_unit64}) {
        // The record belongs to the fixture and is shared by both passes, so without this the
        // second pass would also find the message of the first.
        m_box.shown.clear();
        CHPCreatorWnd dialog(m_box, metrics, Frame());
        // The modalities are given as MR, CT, the reverse of their text order, so the sorted
        // result can't come from simply keeping the order of the input.
        dialog.Preset("", {kModalityMR, kModalityCT});
        std::vector<std::string> chosen;
        std::string typed;
        bool openAfterEmpty = false;
        m_steps.Then([&] {
            chosen = dialog.ListRows(CHPCreatorWnd::kChosen);
            Click(WidgetCentre(dialog, "Ok"));
        });
        m_steps.Then([&] {
            // Read one step after the click on OK, once the click and the error box have been
            // dealt with.
            openAfterEmpty = dialog.IsRunning();
            // Dropping the refused #, ~, <, >, *, tab and semicolon leaves "Head" and "neck",
            // which join to "Headneck". The refused characters stand before, between and after the
            // letters, so one of them must not end the typing.
            Type(dialog, U"#~<Head>*\t;neck");
        });
        m_steps.Then([&] {
            typed = dialog.CurrentText(CHPCreatorWnd::kName);
            RedrawWindow(dialog.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            SaveWindowPng(dialog.GetSafeHwnd(), metrics == &m_unit32 ? "test_hp_name_editor.png"
                                                                       : "test_hp_name_editor_scale2.png");
            // Each scale has its own reference picture, as the dialog drawn with the doubled unit
            // can't be compared with the smaller one.
            EXPECT_TRUE(program_test::MatchesPictureReference(*GetWindowSurface(dialog.GetSafeHwnd()),
                                                              metrics == &m_unit32 ? "hp-name-editor-100" : "hp-name-editor-200", 1));
            Click(WidgetCentre(dialog, "Ok"));
        });
        EXPECT_EQ(m_app->Modal().RunModalDialog(dialog, Frame()), 1);
        EXPECT_EQ(chosen, (std::vector<std::string>{"CT", "MR"})) << "the chosen rows sorted by text";
        EXPECT_EQ(m_box.shown, std::vector<std::string>{"Error: Invalid Name."});
        EXPECT_TRUE(openAfterEmpty);
        EXPECT_EQ(typed, "Headneck");
        EXPECT_EQ(dialog.ChosenName(), "Headneck");
        EXPECT_EQ(dialog.ChosenModalityCodes(), (std::vector<std::string>{"CT", "MR"}));
    }
}
