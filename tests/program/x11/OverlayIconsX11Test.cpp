// A tile's status icons under the server's own pointer: the view
// progression's icon shows its step text as a tip while the pointer rests on
// it, and a right click on it opens its menu ("Next view", "Previous view",
// "Exit progression") and no other; the menu's entry steps the progression
// and the open tip takes the new step text, or the failure's.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/HungPanels.h"
#include "tests/program/MammographyModule.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "viewport/ViewProgression.h"
#include "widgets/Button.h"
#include "widgets/ContextToolbarContainer.h"
#include "widgets/Popup.h"
#include "widgets/ToolbarTip.h"
#include "tests/program/x11/X11ProgramSupport.h"

namespace overlay_icons_x11 {

using namespace x11_program;
using customize_steps::CPostedSteps;

class OverlayIconsX11 : public X11ProgramTest {};

// The texts of the tips shown now.
std::vector<std::string> ShownTips() {
    // A tip with no text source is still listed, as "(none)", so a stray tip makes the list longer
    // and the exact comparisons at the end of the test fail.
    std::vector<std::string> texts;
    for (CTQToolbarTip* tip : toolbars_walk::Shown<CTQToolbarTip>())
        texts.push_back(tip->GetTextSource() ? tip->GetTextSource()->GetName() : std::string("(none)"));
    return texts;
}

// The index here counts from 1, as the tip shows it, while the progression's own Index() counts
// from 0: with Index() at 1 the tip reads "View progression (2/count)".
std::string Step(int index, int count) {
    return "View progression (" + std::to_string(index) + "/" + std::to_string(count) + ")";
}

TEST_F(OverlayIconsX11, TheProgressionIconShowsItsStepAsATipAndItsRightClickOpensItsMenuAlone) {
    // The steps capture these variables by reference and run inside RunViewer, so they are
    // declared out here and checked once it returns. The hand stays empty until onLoaded, because
    // it needs the running program.
    std::unique_ptr<CXTestHand> hand;
    CImagePanel* panel = nullptr;
    CTileImg* tile = nullptr;
    int count = 0;
    std::vector<std::string> tipsOnIcon, tipsAfterStep, tipsOnFailure, entries;
    // None of the checks expects -1, so a count that its step never reached fails instead of
    // passing as a 0.
    int popups = -1, toolbarsWithMenu = -1, toolbarsAfter = -1, stepAfterMenu = -1;
    CPostedSteps s;
    s.steps = {
        [&](CProgram& program) {
            CGridCell* cell = nullptr;
            panel = MammogramPanel(program, &cell);
            // An ASSERT inside a step returns from that lambda only; the test goes on to the
            // checks after RunViewer.
            ASSERT_NE(panel, nullptr) << "a mammogram is hung";
            tile = panel->GetFirstViewTile();
            ASSERT_NE(tile, nullptr);
            // The command below is run with a null argument, so nothing in the call names this
            // panel; the click and the wait make it the active one first.
            toolbars_walk::Click(*hand, toolbars_walk::Centre(panel->GetFirstView()->GetSafeHwnd()), VK_LBUTTON);
            ASSERT_TRUE(hand->Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == panel; }));
            Corvane::ICommand* next = program.App().Commands()->FindByName("MammoProgressionNext");
            ASSERT_NE(next, nullptr);
            // The first run starts the progression at its first step rather than moving past it,
            // which is why the tip is then expected to read 1 of count.
            EXPECT_EQ(next->Run(nullptr), 0);
            ASSERT_TRUE(hand->Until([&] { return tile->GetViewProgressionState() == CViewProgression::kRunning; }));
            count = tile->m_progression.Count();
            // At least three steps are needed: the menu goes to the second, and the failing "next"
            // at the end still needs one after it.
            ASSERT_GT(count, 2);
            PaintNow();
            // The pointer is aimed by the drawn rectangle, so the wait asks for one with some
            // width as well as for the visible flag.
            ASSERT_TRUE(hand->Until([&] {
                const RECT d = tile->Icons().Icon(CTileImg::kIconProgression).drawn;
                return tile->Icons().IsVisible(CTileImg::kIconProgression) && d.right > d.left;
            })) << "the progression icon is drawn";
            const RECT drawn = tile->Icons().Icon(CTileImg::kIconProgression).drawn;
            // The middle of the rectangle, in the view's client coordinates, becomes a screen
            // point: a left of 10 and a right of 30 give x = 20 before the conversion.
            const POINT icon = ScreenPointOf(panel->GetFirstView()->GetSafeHwnd(),
                                             POINT{(drawn.left + drawn.right) / 2, (drawn.top + drawn.bottom) / 2});
            // Stopping one pixel to the left first makes the second move a real change of place,
            // even if the pointer already rested on the icon.
            hand->Move(POINT{icon.x - 1, icon.y});
            hand->Move(icon);
            // The result of this wait is not checked here: the last list seen stays in tipsOnIcon,
            // and the comparison at the end reports a missing or wrong tip.
            hand->Until([&] {
                tipsOnIcon = ShownTips();
                return !tipsOnIcon.empty();
            });
            // The menu runs the program's loop: the click goes without waiting.
            XTestFakeButtonEvent(dpy, 3, True, 0);
            XTestFakeButtonEvent(dpy, 3, False, 0);
            // XSync sends the buffered requests and returns once the server has processed them;
            // without it the click could stay in Xlib's queue after the step ends.
            XSync(dpy, False);
        },
        [&](CProgram&) {
            const std::vector<CTQModalPopUpWindow*> shown = toolbars_walk::Shown<CTQModalPopUpWindow>();
            popups = int(shown.size());
            toolbarsWithMenu = int(toolbars_walk::Shown<CTQContextToolbarContainer>().size());
            // The code below reads shown.front(), so it needs a pop-up; any count but one is left
            // for the check of popups to report.
            if (shown.size() != 1) return;
            // Top to bottom as the menu shows them.
            std::vector<std::pair<int, std::string>> rows;
            // The order in which the buttons are found is not relied on: each is paired with the
            // top of its window and the pairs are sorted. Buttons without an item are left out.
            for (CTQButton* button : toolbars_walk::ButtonsIn(shown.front()->GetSafeHwnd())) {
                RECT r{};
                GetWindowRect(button->GetSafeHwnd(), &r);
                if (button->GetItem()) rows.emplace_back(r.top, button->GetItem()->GetName());
            }
            std::sort(rows.begin(), rows.end());
            for (const auto& row : rows) entries.push_back(row.second);
            PaintNow();
            if (auto screen = CaptureScreen())
                screen->SavePng(customize_steps::Picture("x11-progression-icon-menu"));
            CTQButton* next = toolbars_walk::ButtonOfItem(shown.front()->GetSafeHwnd(), CViewProgression::kNextView);
            ASSERT_NE(next, nullptr) << "the menu has \"Next view\"";
            const POINT at = toolbars_walk::Centre(next->GetSafeHwnd());
            // The menu is still open during this step, so this click too is only sent, and the
            // step returns to let the menu handle it.
            XTestFakeMotionEvent(dpy, -1, at.x, at.y, 0);
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XTestFakeButtonEvent(dpy, 1, False, 0);
            XSync(dpy, False);
        },
        [&](CProgram& program) {
            stepAfterMenu = tile->m_progression.Index();
            toolbarsAfter = int(toolbars_walk::Shown<CTQContextToolbarContainer>().size());
            // Back on the icon: the tip shows the step the menu went to.
            const RECT drawn = tile->Icons().Icon(CTileImg::kIconProgression).drawn;
            // The rectangle is read again rather than kept from the first step, as the icon has
            // been free to be redrawn since.
            const POINT icon = ScreenPointOf(panel->GetFirstView()->GetSafeHwnd(),
                                             POINT{(drawn.left + drawn.right) / 2, (drawn.top + drawn.bottom) / 2});
            hand->Move(POINT{icon.x - 1, icon.y});
            hand->Move(icon);
            // The wait is for the exact text, not just for some tip, since a tip may still show
            // the earlier step when first looked at.
            hand->Until([&] {
                tipsAfterStep = ShownTips();
                return tipsAfterStep.size() == 1 && tipsAfterStep.front() == Step(2, count);
            });
            // Another overlap taken while it runs fails the next step: the
            // open tip says so.
            int32_t overlap = 10;
            program.App().Settings().GetInt("Settings/ProgressionOverlapped", overlap, false);
            // The new value has to differ from the one read: 10 becomes 5, and 5 becomes 6.
            program.App().Settings().SetInt("Settings/ProgressionOverlapped", overlap == 5 ? 6 : 5, false);
            // The command returns 0 even though the step fails; the failure is seen only in the
            // tip. The pointer is not moved again, so the tip must change where it stands.
            EXPECT_EQ(program.App().Commands()->FindByName("MammoProgressionNext")->Run(nullptr), 0);
            hand->Until([&] {
                tipsOnFailure = ShownTips();
                return tipsOnFailure.size() == 1 && tipsOnFailure.front() == "Error: Frame size was changed";
            });
            // The close is posted, so this step finishes before the program handles it.
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    const auto none = std::function<bool()>();
    // Null until onLoaded sets it; the first wait and the explanation test it before looking for
    // the panel.
    CProgram* running = nullptr;
    // The sample's first page on the two monitors shows a mammogram.
    s.waits = {[&] {
                   CGridCell* cell = nullptr;
                   CImagePanel* mammogram = running ? MammogramPanel(*running, &cell) : nullptr;
                   CTileImg* first = mammogram ? mammogram->GetFirstViewTile() : nullptr;
                   return first && first->IsImageComplete() && first->GetPixelImage() != nullptr;
               },
               [] { return !toolbars_walk::Shown<CTQModalPopUpWindow>().empty() ||
                           !toolbars_walk::Shown<CTQContextToolbarContainer>().empty(); },
               [] { return toolbars_walk::Shown<CTQModalPopUpWindow>().empty(); }};
    // Tells the state the waits depend on: the panel and its tile for the first, the pop-ups and
    // context toolbars for the other two.
    s.explain = [&] {
        CGridCell* cell = nullptr;
        CImagePanel* mammogram = running ? MammogramPanel(*running, &cell) : nullptr;
        CTileImg* first = mammogram ? mammogram->GetFirstViewTile() : nullptr;
        return std::string(mammogram ? "a mammogram panel, " : "no mammogram panel, ") +
               (first ? (first->IsImageComplete() ? "complete, " : "incomplete, ") : "no tile, ") +
               std::to_string(toolbars_walk::Shown<CTQModalPopUpWindow>().size()) + " pop-ups, " +
               std::to_string(toolbars_walk::Shown<CTQContextToolbarContainer>().size()) + " context toolbars";
    };
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The view progression belongs to the archive's mammography module.
        if (!ListPluginsAndWait(program, *fixture)) {
            ADD_FAILURE() << "the archive's plug-in list names the mammography module";
            return true;
        }
        // The hand and the running program are set before the steps start, since the first wait
        // reads one and the first step uses the other.
        hand = std::make_unique<CXTestHand>(dpy, program);
        running = &program;
        s.RunFrom(program, 0);
        // False keeps the viewer running for the posted steps, the last of which closes it; the
        // failure above returns true instead.
        return false;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(s.reached, int(s.steps.size()));
    // Whole lists are compared, so a second tip beside the right one fails as well.
    EXPECT_EQ(tipsOnIcon, (std::vector<std::string>{Step(1, count)})) << "the icon's tip";
    EXPECT_EQ(popups, 1) << "the icon's menu opened";
    EXPECT_EQ(entries, (std::vector<std::string>{"Next view", "Previous view", "Exit progression"}));
    EXPECT_EQ(toolbarsWithMenu, 0) << "no context toolbar with the menu";
    EXPECT_EQ(toolbarsAfter, 0) << "nor after it";
    EXPECT_EQ(stepAfterMenu, 1) << "\"Next view\" went to the second step";
    EXPECT_EQ(tipsAfterStep, (std::vector<std::string>{Step(2, count)})) << "the tip after the step";
    EXPECT_EQ(tipsOnFailure, (std::vector<std::string>{"Error: Frame size was changed"})) << "the tip of the failure";
}

}  // namespace overlay_icons_x11
