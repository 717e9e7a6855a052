// The closing question of the running viewer under X11: a state made here
// and not sent is listed in "Send Reports and Presentation States", and the
// reader's pointer resting on its row's View button shows the state's
// picture beside the row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/dialogs/PresentationStatesCreatorWnd.h"
#include "app/program/Program.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "layout/ThumbnailPanelWnd.h"
#include "reports/panels/ReportStateWindow.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileView.h"
#include "tests/program/x11/X11ProgramSupport.h"

namespace closing_state_preview_x11 {

using namespace x11_program;

// Drives one viewer run through three hooks that share the test's local flags. Once the study is
// loaded, a state is made with "CreatePS", whose dialog is answered by a hook of its own, and
// "StudyClose" then brings up the closing window, where the pointer is moved onto the View button
// and off again. The hooks only record what they saw; the flags are judged after the run has
// returned, so a step that was never reached shows up as a flag still false.
class ClosingStatePreviewX11 : public X11ProgramTest {};

// Screen coordinates, as the pointer moves need them. The halves are whole numbers: edges at 100
// and 141 give 120.
POINT Middle(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

TEST_F(ClosingStatePreviewX11, AStatesViewButtonShowsItsPictureWhileThePointerRestsOnIt) {
    bool asked = false, shown = false, gone = false;
    size_t colours = 0;
    SViewerHooks hooks;
    // "CreatePS" asks how to make the state: kept for the close, not sent.
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        // Any other dialog is ended at once with result 2, as no reader is there to answer it and
        // its modal loop would hold up the run.
        auto* dialog = dynamic_cast<CPresentationStatesCreatorWnd*>(&window);
        if (!dialog) {
            window.EndModalLoop(2);
            return;
        }
        CXTestHand hand(dpy, program);
        // Clicked only while the check reads zero or less, since a click on a box already checked
        // could clear it.
        if (dialog->CurrentCheck(CPresentationStatesCreatorWnd::kQueueToUpload) <= 0)
            toolbars_walk::Click(hand, Middle(dialog->ControlWindow(CPresentationStatesCreatorWnd::kQueueToUpload)),
                                 VK_LBUTTON);
        for (const auto& item : dialog->Controls())
            if (item->kind == EUIControlKind::Button && item->text == "OK")
                if (auto* button = dynamic_cast<CWindowObject*>(item->widget))
                    toolbars_walk::Click(hand, Middle(button->GetSafeHwnd()), VK_LBUTTON);
    };
    hooks.onClosingStates = [&](CProgram& program, CReportStateUpdateWnd& window) {
        // A second closing window is dismissed unexamined, so the results of the first one stand.
        if (asked) {
            window.EndModalLoop(CReportStateUpdateWnd::kIgnore);
            return;
        }
        asked = true;
        CXTestHand hand(dpy, program);
        EXPECT_EQ(window.StateRows().size(), 1u);
        const HWND button = window.ControlWindow(CReportStateUpdateWnd::kFirstPreview);
        EXPECT_NE(button, nullptr);
        // The expectations above do not stop the hook, so this guard keeps the row access below
        // from reading an empty list, and ends the modal loop before leaving.
        if (window.StateRows().empty() || !button) {
            window.EndModalLoop(CReportStateUpdateWnd::kIgnore);
            return;
        }
        // The reader's pointer comes to rest on the row's View button.
        hand.Move(Middle(button));
        // Row 0 is the only row expected; -1 means that no picture is up.
        shown = X11LoopUntil(program, [&] { return window.PreviewRow() == 0; });
        CPSInfo& row = *window.StateRows()[0];
        if (shown && row.preview) {
            RECT at{};
            GetWindowRect(row.preview->GetSafeHwnd(), &at);
            std::vector<uint32_t> pixels;
            // The window can be up before its image is drawn, so each turn repaints and counts the
            // distinct colours again. A blank picture counts 1 and the wait goes on; more than 20
            // ends it. The last count is kept for the check after the run.
            X11LoopUntil(program, [&] {
                PaintNow();
                pixels = SyncedScreenPixels(dpy, at);
                colours = std::set<uint32_t>(pixels.begin(), pixels.end()).size();
                return colours > 20;
            }, 10000);
            if (const char* folder = std::getenv("QV_WEB_SHOT_DIR")) {
                RECT whole{};
                GetWindowRect(window.GetSafeHwnd(), &whole);
                // Widened to take in the picture beside the window: right edges of 800 and 1100
                // give 1100.
                whole.right = std::max(whole.right, at.right), whole.bottom = std::max(whole.bottom, at.bottom);
                const std::vector<uint32_t> shot = SyncedScreenPixels(dpy, whole);
                SavePixelsPng(shot, whole.right - whole.left, whole.bottom - whole.top,
                              std::string(folder) + "/closing-state-preview.png");
            }
        }
        // It leaves for the window's caption: the picture goes.
        RECT whole{};
        GetWindowRect(window.GetSafeHwnd(), &whole);
        hand.Move(POINT{whole.left + 30, whole.top + 6});
        gone = X11LoopUntil(program, [&] { return window.PreviewRow() == -1; });
        for (const auto& item : window.Controls())
            if (item->kind == EUIControlKind::Button && item->text == "Ignore")
                if (auto* ignore = dynamic_cast<CWindowObject*>(item->widget))
                    toolbars_walk::Click(hand, Middle(ignore->GetSafeHwnd()), VK_LBUTTON);
    };
    bool made = false;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CXTestHand hand(dpy, program);
        // Asked about states at closing, as a site would set it.
        program.App().Settings().SetInt("Frame/Warnings/EnablePSWarning", 1, false);
        CImagePanel* ct = X11CtPanel(program);
        EXPECT_NE(ct, nullptr);
        if (!ct || !ct->GetFirstView()) return true;
        toolbars_walk::Click(hand, Middle(ct->GetFirstView()->GetSafeHwnd()), VK_LBUTTON);
        // The condition is never true, so this just keeps the program's loop turning for the given
        // time.
        X11LoopUntil(program, [&] { return false; }, 200);
        // "CreatePS" through its command object: the default profile puts it
        // on no button or key.
        Corvane::ICommand* create = program.App().Commands()->BuiltIn("CreatePS");
        EXPECT_NE(create, nullptr);
        if (!create) return true;
        EXPECT_EQ(create->Run(nullptr), 1);
        X11LoopUntil(program, [&] { return false; }, 200);
        // Read before "StudyClose" runs, while the document is still open.
        made = !document.CollectPresentationStatesOfKind(CPSData::kMadeHere).empty();
        Corvane::ICommand* close = program.App().Commands()->FindByName("StudyClose");
        EXPECT_NE(close, nullptr);
        if (close) close->Run(nullptr);
        X11LoopUntil(program, [&] { return false; }, 200);
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(made) << run.AllMessages();
    EXPECT_TRUE(asked) << "the close asked";
    EXPECT_TRUE(shown) << "the picture came while the pointer rested on View";
    EXPECT_GT(colours, 20u) << "the state's image is drawn in it";
    EXPECT_TRUE(gone) << "and went when it left";
}

}  // namespace closing_state_preview_x11
