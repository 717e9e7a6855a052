// The sample study from the fixture archive on the X11 backend, in one start
// of the viewer walked as its user would: the viewer runs in-process with
// its windows on an Xvfb server (two monitors side by side); the server's
// own screen shows the CT tile as the imaging layer renders it; Shift
// scrolling through the server's keyboard ends when Shift is released; the
// toolbars, the grid picker and the context toolbar answer the server's
// pointer; over a free grid line the server shows the resize cursor of the
// viewer's cursor table; and when the monitors change the frames follow. A
// second start walks what a new user meets in the first minutes, with the
// pointer and the wheel through the server.
// Skipped with a message where Xvfb cannot start.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "app/frames/FrameStrip.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/frames/StudyViewTabs.h"
#include "layout/ThumbnailPanelWnd.h"
#include "app/dialogs/QVDialog.h"
#include "print/SaveImageWnd.h"
#include "app/shell/InteractionModes.h"
#include "app/shell/QVApp.h"
#include "app/frames/FrameClient.h"
#include "app/frames/MainFrame.h"
#include "layout/GridHost.h"
#include "layout/GridPage.h"
#include "platform/Cursor.h"
#include "settings/DisableGUI.h"
#include "widgets/WidgetServices.h"
#include "dicom/DcvGroup.h"
#include "documents/DocumentHanging.h"
#include "layout/CellPanelDrag.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "tools/FixtureServer.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/ThumbnailPanelManager.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "commands/CommandsContainer.h"
#include "platform/Clipboard.h"
#include "platform/ClipboardImage.h"
#include "app/program/CommandHosts.h"
#include "app/program/ViewerInputs.h"
#include "imaging/HistogramWindowLevel.h"
#include "widgets/Menu.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"
#include "commands/MacroCreatorWnd.h"
#include "commands/ToolbarManagerWnd.h"
#include "tests/program/CustomizeSteps.h"
#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "app/frames/MainFrames.h"
#include "app/frames/MonitorCalibration.h"
#include "app/frames/MonitorManager.h"
#include "app/frames/VirtualHPTabs.h"
#include "layout/GridCollection.h"
#include "layout/VirtualHP.h"
#include "app/dialogs/CalibrationTools.h"
#include "app/dialogs/ImageCalibration.h"
#include "viewport/TileCalibration.h"
#include "app/program/ProgramMagnifiers.h"
#include "platform/Display.h"
#include "viewport/MagnifierWindow.h"
// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include "tests/program/x11/X11ProgramSupport.h"
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

using namespace program_test;
using namespace x11_program;

// The server's screen shows the CT tile as the imaging layer renders it:
// the middle of the image within one grey level.
void TheServersScreenShowsTheStudy(Display* dpy, CProgram& program) {
    CImagePanel* panel = X11CtPanel(program);
    ASSERT_NE(panel, nullptr) << "the CT series is hung";
    CTileView& view = *panel->GetFirstView();
    CTileImg* tile = view.GetTile();
    auto differ = [&] {
        EnumWindows([](HWND hwnd) {
            if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            return TRUE;
        });
        const auto px = tile_pixels::CaptureView(view);
        if (!px->rendered) return 256;
        const int w = tile->m_sizeDisplayed.cx, h = tile->m_sizeDisplayed.cy;
        const RECT middle{px->screen.left + tile->m_ptOrigin.x + w / 3, px->screen.top + tile->m_ptOrigin.y + h / 3,
                          px->screen.left + tile->m_ptOrigin.x + 2 * w / 3,
                          px->screen.top + tile->m_ptOrigin.y + 2 * h / 3};
        XSync(dpy, False);
        const std::vector<uint32_t> shown = qvtest::ScreenPixels(dpy, middle);
        if (shown.size() != size_t(middle.Width() * middle.Height())) return 256;
        int d = 0;
        for (int y = 0; y < middle.Height(); ++y)
            for (int x = 0; x < middle.Width(); ++x)
                d = std::max(d, tile_pixels::MaxChannelDifference(
                                    shown[size_t(y * middle.Width() + x)],
                                    px->Reference(middle.left - px->screen.left + x, middle.top - px->screen.top + y)));
        return d;
    };
    // The pixels reach the server with the next presents.
    int worst = -1;
    EXPECT_TRUE(qvtest::PumpUntil([&] { return (worst = differ()) <= 1; })) << "worst difference " << worst;
}

// The user's keyboard and wheel through the server: Shift+wheel scrolls
// with the frame of reference's offset; once Shift is released the wheel
// pages alone.
void ShiftScrollingEndsWhenShiftIsReleased(Display* dpy, CProgram& program) {
    CImagePanel* panel = X11CtPanel(program);
    ASSERT_NE(panel, nullptr) << "the CT series is hung";
    auto* series = dynamic_cast<CDcvGroup*>(panel->GetFirstViewTile()->GetImage()->GetGroup());
    ASSERT_NE(series, nullptr);
    auto& offset = series->registrationOffsets[CImagePanel::kFrameOfReferenceOffset];
    RECT r{};
    GetWindowRect(panel->GetFirstView()->GetSafeHwnd(), &r);
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    auto wheelDown = [&] {
        XTestFakeButtonEvent(dpy, 5, True, 0);
        XTestFakeButtonEvent(dpy, 5, False, 0);
        XFlush(dpy);
    };
    const int first = panel->m_nStackIndex;
    XTestFakeMotionEvent(dpy, -1, (r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
    XTestFakeKeyEvent(dpy, shift, True, 0);
    wheelDown();
    EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->m_nStackIndex == first + 1; })) << "Shift+wheel pages";
    EXPECT_EQ(panel->m_nScrollingMode, 1);
    EXPECT_TRUE(offset[0] != 0 || offset[1] != 0 || offset[2] != 0) << "the image kept its place";
    XTestFakeKeyEvent(dpy, shift, False, 0);
    XFlush(dpy);
    EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->m_nScrollingMode == 0; })) << "the release ends the mode";
    const std::array<double, 3> held = offset;
    wheelDown();
    EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->m_nStackIndex == first + 2; })) << "the wheel pages";
    EXPECT_EQ(offset, held) << "without Shift no offset is taken";
    offset = {};
}

// The grid lines freed by the lock button: over the line between the master
// page's two rows the viewer shows the vertical-resize cursor of its cursor
// table, and the server shows that cursor's picture; the lock comes back.
void AFreeGridLineShowsTheResizeCursor(Display* dpy, CProgram& program, IUserHand& hand) {
    int fixesEvent = 0, fixesError = 0;
    ASSERT_TRUE(XFixesQueryExtension(dpy, &fixesEvent, &fixesError));
    HWND master = program.Frames().MasterFrameWindow();
    CGridPage* page = CQVMainFrm::FromWindow(master)->Client()->GetShownPage();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Cells().size(), 2u) << "the walk left one column of two rows";
    CTQButton* lock = toolbars_walk::ButtonWithGlyph(master, 1528);
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(program.App().Options().lockedGridLines, 1);
    toolbars_walk::Click(hand, toolbars_walk::Centre(lock->GetSafeHwnd()), VK_LBUTTON);
    ASSERT_TRUE(hand.Until([&] { return program.App().Options().lockedGridLines == 0; }));
    CAppShell* shell = program.Frames().Shell();
    ASSERT_NE(shell, nullptr);
    HCURSOR resize = shell->Images().Cursor(kCursorSizeNS);
    ASSERT_NE(resize, nullptr) << "the cursor table has its vertical-resize cursor";
    const auto art = platform_detail::CursorImage(resize);
    ASSERT_NE(art, nullptr);
    const RECT upper = page->Cells()[0]->GetRect();
    POINT onLine{(upper.left + upper.right) / 2, upper.bottom};
    ClientToScreen(page->GetSafeHwnd(), &onLine);
    hand.Move({onLine.x, onLine.y - 60});
    EXPECT_NE(GetCursor(), resize) << "inside a cell the resize cursor shows";
    hand.Move(onLine);
    EXPECT_TRUE(hand.Until([&] { return GetCursor() == resize; })) << "over the line the table's resize cursor shows";
    XFixesCursorImage* shown = nullptr;
    EXPECT_TRUE(qvtest::PumpUntil([&] {
        if (shown) XFree(shown);
        XSync(dpy, False);
        shown = XFixesGetCursorImage(dpy);
        return shown && shown->width == art->width && shown->height == art->height && shown->xhot == art->hotX &&
               shown->yhot == art->hotY;
    })) << "the server shows the viewer's cursor";
    if (shown) XFree(shown);
    // The bar between the thumbnails and the grid shows the table's cursor too.
    CQVSplitterWnd* splitter = CQVMainFrm::FromWindow(master)->Splitter();
    ASSERT_NE(splitter, nullptr);
    const RECT bar = splitter->BarRect();
    ASSERT_GT(bar.right - bar.left, 0) << "the thumbnail pane shows";
    POINT onBar{(bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2};
    ClientToScreen(splitter->GetSafeHwnd(), &onBar);
    HCURSOR barCursor =
        shell->Images().Cursor(splitter->Orientation() == CQVSplitterWnd::kStacked ? kCursorSizeNS : kCursorSizeWE);
    ASSERT_NE(barCursor, nullptr);
    hand.Move(onBar);
    EXPECT_TRUE(hand.Until([&] { return GetCursor() == barCursor; })) << "over the splitter's bar";
    toolbars_walk::Click(hand, toolbars_walk::Centre(lock->GetSafeHwnd()), VK_LBUTTON);
    EXPECT_TRUE(hand.Until([&] { return program.App().Options().lockedGridLines == 1; }));
}

// The desktop's second monitor becomes smaller: the frame on it follows
// into the new monitor.
void TheFramesFollowAMonitorChange(CProgram& program, IUserHand& hand) {
    const std::vector<HWND> mains = program.Frames().MainFrameWindows();
    ASSERT_EQ(mains.size(), 2u);
    HWND second = mains[0] == program.Frames().MasterFrameWindow() ? mains[1] : mains[0];
    const RECT smaller{1920, 0, 1920 + 1600, 900};
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;1600x900+1920+0"));
    EXPECT_TRUE(hand.Until([&] {
        RECT r{};
        GetWindowRect(second, &r);
        return r.left >= smaller.left && r.top >= smaller.top && r.right <= smaller.right && r.bottom <= smaller.bottom;
    })) << "the second frame stays outside its smaller monitor";
    RECT r{};
    GetWindowRect(second, &r);
    EXPECT_GT(r.right - r.left, 1600 / 2) << "the frame shrank away instead of filling its monitor";
    // The monitors of the other steps again.
    ASSERT_TRUE(SetVirtualMonitorsFromText(kMonitors));
    hand.Until([] { return true; });
}

// On a display the sign-in opens the web views' session: a hidden view
// loads the archive's empty page, which the archive serves only to a valid
// session, before the study is shown.
TEST_F(ProgramX11, TheSignInOpensTheWebSessionWithTheArchivesEmptyPage) {
    const uint64_t pagesBefore = fixture->Count(EFixtureKind::EmptyPage);
    const uint64_t refusedBefore = fixture->Count(EFixtureKind::Refused);
    uint64_t pagesWhenLoaded = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram&, CDicomDoc&) {
        pagesWhenLoaded = fixture->Count(EFixtureKind::EmptyPage);
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(pagesWhenLoaded, pagesBefore + 1) << "the empty page was asked once, with the session";
    EXPECT_EQ(fixture->Count(EFixtureKind::Refused), refusedBefore) << "nothing asked without a session";
}

TEST_F(ProgramX11, TheViewerOnTheServerAnswersItsUsersScreenPointerAndKeyboard) {
    int reached = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        const std::function<void()> steps[] = {
            [&] { TheServersScreenShowsTheStudy(dpy, program); },
            [&] { ShiftScrollingEndsWhenShiftIsReleased(dpy, program); },
            [&] {
                WalkTheToolbars(program, hand, false);
                if (CMacroLogger* logger = program.App().Commands()->GetMacroLogger()) logger->m_sink = nullptr;
            },
            [&] { AFreeGridLineShowsTheResizeCursor(dpy, program, hand); },
            [&] { TheFramesFollowAMonitorChange(program, hand); },
        };
        for (const auto& step : steps) {
            step();
            if (::testing::Test::HasFatalFailure()) break;
            ++reached;
        }
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(reached, 5);
}

// The scout inset's top strip dragged with the server's pointer: the CT
// panel goes to another cell of its page (the inset hidden on the way), and
// the server shows the inset's frame where the panel landed.
TEST_F(ProgramX11, TheScoutInsetsTopStripCarriesItsPanelToAnotherCell) {
    int reached = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        CImagePanel* ct = X11CtPanel(program);
        auto* ctContent = ct ? dynamic_cast<CImageCellPanel*>(ct->GetCell()) : nullptr;
        CGridCell* cellOfCt = ctContent ? ctContent->GetGridCell() : nullptr;
        CGridCell* other = nullptr;
        if (cellOfCt != nullptr && cellOfCt->GetPage() != nullptr)
            for (const auto& cell : cellOfCt->GetPage()->Cells())
                if (cell.get() != cellOfCt && IsWindowVisible(cell->GetPage()->GetSafeHwnd())) other = cell.get();
        if (ct == nullptr || other == nullptr) {
            ADD_FAILURE() << "the CT stands on a page of two cells";
            return true;
        }
        // "Show scout overlays" on, and the CT's inset made as a stored layout's panel line makes it.
        EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "SetScoutOverlay", 1), 0);
        ct->SetPipFromFirstView(0.3f);
        ct->Refresh(true);
        hand.Until([] { return true; });
        CTileView* inset = ct->GetPipView();
        EXPECT_TRUE(inset != nullptr && IsWindowVisible(inset->GetSafeHwnd())) << "the inset shows";
        if (inset == nullptr) return true;
        const POINT strip = ScreenPointOf(inset->GetSafeHwnd(), POINT{20, 6});
        RECT target = other->GetRect();
        POINT drop{(target.left + target.right) / 2, (target.top + target.bottom) / 2};
        ClientToScreen(other->GetPage()->GetSafeHwnd(), &drop);
        hand.Move(strip);
        hand.Button(VK_LBUTTON, true);
        EXPECT_TRUE(hand.Until([] { return CCellPanelDrag::Current() != nullptr; })) << "the press starts the drag";
        EXPECT_FALSE(IsWindowVisible(inset->GetSafeHwnd())) << "the inset hides while it is carried";
        hand.Move(POINT{(strip.x + drop.x) / 2, (strip.y + drop.y) / 2});
        hand.Move(drop);
        hand.Button(VK_LBUTTON, false);
        EXPECT_TRUE(hand.Until([] { return CCellPanelDrag::Current() == nullptr; }));
        auto* moved = dynamic_cast<CImageCellPanel*>(other->GetContent());
        EXPECT_TRUE(moved != nullptr && &moved->Panel() == ct) << "the CT went to the other cell";
        inset = ct->GetPipView();
        EXPECT_TRUE(inset != nullptr && IsWindowVisible(inset->GetSafeHwnd())) << "the inset shows again";
        if (inset == nullptr) return true;
        // Its frame on the server's screen, at the left edge halfway down.
        RECT frame{};
        GetWindowRect(inset->GetSafeHwnd(), &frame);
        const RECT edge{frame.left, (frame.top + frame.bottom) / 2, frame.left + 1, (frame.top + frame.bottom) / 2 + 1};
        uint32_t shown = 0;
        EXPECT_TRUE(qvtest::PumpUntil([&] {
            EnumWindows([](HWND hwnd) {
                if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
                return TRUE;
            });
            XSync(dpy, False);
            const std::vector<uint32_t> px = qvtest::ScreenPixels(dpy, edge);
            shown = px.empty() ? 0 : px[0] & 0xFFFFFF;
            return shown == 0x585858u;
        })) << "the server shows the inset's frame at " << frame.left << ": " << std::hex << shown;
        ++reached;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(reached, 1);
}

// A new user's first minutes through the server's pointer and wheel: the
// wheel over a cell that is not active activates it, then pages it; a quick
// click on the title strip (press and release sent together) leaves the
// frame where it was; "+" and back to the study's tab keeps the cells and the
// thumbnails; and with the archive down a message shows on screen.
TEST_F(ProgramX11, ANewUsersFirstMinutes) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        auto centre = [](HWND h) {
            RECT r{};
            GetWindowRect(h, &r);
            return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        };
        auto wheelDown = [&] {
            XTestFakeButtonEvent(dpy, 5, True, 0);
            XTestFakeButtonEvent(dpy, 5, False, 0);
            XFlush(dpy);
        };
        CImagePanel* ct = X11CtPanel(program);
        EXPECT_NE(ct, nullptr) << "the CT series is hung";
        if (!ct) return true;
        IImagePanelHost& host = ImagePanelHostOrDefault();
        // 1. The wheel over the CT while another panel is active.
        CImagePanel* other = nullptr;
        for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
            if (CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series))
                if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent()); content && &content->Panel() != ct)
                    other = &content->Panel();
        EXPECT_NE(other, nullptr);
        if (!other) return true;
        hand.Move(centre(other->GetFirstView()->GetSafeHwnd()));
        hand.Button(VK_LBUTTON, true);
        hand.Button(VK_LBUTTON, false);
        EXPECT_TRUE(hand.Until([&] { return host.GetActivePanel() == other; }));
        const int start = ct->m_nStackIndex;
        hand.Move(centre(ct->GetFirstView()->GetSafeHwnd()));
        wheelDown();
        EXPECT_TRUE(hand.Until([&] { return host.GetActivePanel() == ct; })) << "the first turn activates the CT";
        EXPECT_EQ(ct->m_nStackIndex, start);
        wheelDown();
        EXPECT_TRUE(hand.Until([&] { return ct->m_nStackIndex == start + 1; })) << "the next turn pages it";

        // 2. A quick click on the strip beside the tabs, then the pointer moves on.
        CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        EXPECT_TRUE(frame && frame->Strip() && frame->StudyTabs());
        if (!frame || !frame->Strip() || !frame->StudyTabs()) return true;
        HWND frameWindow = frame->GetSafeHwnd();
        RECT before{};
        GetWindowRect(frameWindow, &before);
        const bool zoomed = IsZoomed(frameWindow);
        RECT strip{};
        GetWindowRect(frame->Strip()->GetSafeHwnd(), &strip);
        // Beside the tabs: the tab strip's background, left of the status text.
        const RECT status = frame->Strip()->StatusRect();
        const int besideTabs = status.Width() > 0 ? status.left : frame->Strip()->ButtonRect(CFrameStrip::kMinimise).left;
        hand.Move(POINT{strip.left + besideTabs - 40, (strip.top + strip.bottom) / 2});
        EXPECT_EQ(WindowFromPoint(POINT{strip.left + besideTabs - 40, (strip.top + strip.bottom) / 2}),
                  frame->Strip()->Tabs()->GetSafeHwnd());
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XFlush(dpy);
        // The server's events come in order: once the pointer is seen at the
        // next place, the click before it has been handled.
        hand.Move(POINT{before.left + 400, before.top + 300});
        hand.Move(POINT{before.left + 420, before.top + 340});
        RECT after{};
        GetWindowRect(frameWindow, &after);
        EXPECT_FALSE(frame->Strip()->IsDragging());
        EXPECT_EQ(IsZoomed(frameWindow), zoomed);
        EXPECT_TRUE(after == before) << "the frame stays where it was";

        // 3. "+" and back: the CT keeps its image, window and zoom, the thumbnails come back.
        ct->UseLightWindowLevel(300, 60);
        ct->SetImgZoomFactor(CTileImg::kZoomExplicit, 1.5, 1.5);
        const int index = ct->m_nStackIndex;
        CTHPanelStudy* pane = frame->Splitter() ? frame->Splitter()->Thumbnails() : nullptr;
        EXPECT_NE(pane, nullptr);
        if (!pane) return true;
        const size_t thumbnails = pane->GroupItems().size();
        EXPECT_GT(thumbnails, 1u);
        CTabControl& tabs = *frame->Strip()->Tabs();
        auto clickTab = [&](TabPosition tab) {
            POINT p{tabs.GetTabX(tab) + tab->width / 2, tabs.GetClientRect().Height() / 2};
            ClientToScreen(tabs.GetSafeHwnd(), &p);
            hand.Move(p);
            hand.Button(VK_LBUTTON, true);
            hand.Button(VK_LBUTTON, false);
        };
        CMultiDicomDocManager& manager = program.Documents().Manager();
        clickTab(frame->StudyTabs()->PlusTab());
        EXPECT_TRUE(hand.Until([&] { return manager.ActiveSlot() == 1; })) << "\"+\" shows an empty study view";
        EXPECT_EQ(pane->GroupItems().size(), 0u);
        clickTab(frame->StudyTabs()->TabOf(0));
        EXPECT_TRUE(hand.Until([&] { return manager.ActiveSlot() == 0 && X11CtPanel(program) != nullptr; }));
        CImagePanel* again = X11CtPanel(program);
        EXPECT_NE(again, nullptr);
        if (!again) return true;
        EXPECT_EQ(again->m_nStackIndex, index);
        CTileImg* tile = again->GetFirstViewTile();
        EXPECT_NE(tile, nullptr);
        if (tile) {
            EXPECT_EQ(tile->m_light.width, 300);
            EXPECT_EQ(tile->m_light.centre, 60);
            EXPECT_EQ(tile->m_dZoomX, 1.5);
        }
        EXPECT_EQ(pane->GroupItems().size(), thumbnails);
        EnumWindows([](HWND hwnd) {
            if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            return TRUE;
        });
        if (auto screen = CaptureScreen())
            screen->SavePng((std::filesystem::temp_directory_path() / "qvstation-new-user-x11.png").string());
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);

    // 4. The archive down: the reason shows in a box on the server's screen.
    // (The viewer removes a launch file it opened: the second run has its own.)
    const std::string again = (home.Root() / "down.qvs").string();
    std::string error;
    ASSERT_TRUE(fixture->WriteLaunchText(again, error)) << error;
    fixture.reset();
    const SViewerRun down = RunViewer({again}, EUntil::Message);
    EXPECT_FALSE(down.timedOut);
    ASSERT_EQ(down.boxes.size(), 1u) << down.AllMessages();
    EXPECT_NE(down.boxes[0].find("Could not connect to server"), std::string::npos) << down.boxes[0];
}

// The number item of a command item shown in a window or below it.
CTQToolbarNumericInput* NumberItemIn(HWND root, int32_t id) {
    CTQToolbarNumericInput* found = nullptr;
    EnumChildWindows(root, [&](HWND child) {
        auto* item = dynamic_cast<CTQToolbarNumericInput*>(CWindowObject::FromHandle(child));
        if (item && IsWindowVisible(child) && item->GetControl() && item->GetControl()->GetData() &&
            item->GetControl()->GetData()->GetId() == static_cast<uint32_t>(id))
            found = item;
        return found ? FALSE : TRUE;
    });
    return found;
}

// The menu button of an item group shown in a window.
CTQMenu* MenuButtonIn(HWND root, int32_t groupId) {
    CTQMenu* found = nullptr;
    EnumChildWindows(root, [&](HWND child) {
        auto* menu = dynamic_cast<CTQMenu*>(CWindowObject::FromHandle(child));
        if (menu && IsWindowVisible(child) && menu->GetItem() && menu->GetItem()->GetId() == groupId) found = menu;
        return found ? FALSE : TRUE;
    });
    return found;
}

// Empties an input with the keyboard (Home, then Delete for each character).
void ClearByKeys(Display* dpy, IUserHand& hand, CNumericInput& input) {
    PressKey(dpy, XK_Home);
    const size_t length = input.GetText().size();
    for (size_t i = 0; i < length; ++i) PressKey(dpy, XK_Delete);
    EXPECT_TRUE(hand.Until([&] { return input.GetText().empty(); })) << "left: " << input.GetText();
}

// The toolbar inputs of the running viewer take numbers from the server's
// keyboard: a width typed into "Window value" changes the CT tile on the
// server's screen; "12" typed into "Speed" of the "Cine tools" menu (an input
// inside a menu, fed by the key hook) changes the active panel's cine speed;
// the window/level toolbar looks as its reference pictures at scale 1 (first
// monitor) and 1.5 (second monitor).
TEST_F(ProgramX11, ToolbarNumberInputsTakeTypedWindowAndCineSpeed) {
    setenv("QV_VIRTUAL_MONITORS", "1920x1080+0+0*;1920x1080+1920+0@1.5", 1);
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;1920x1080+1920+0@1.5"));
    bool reached = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        CImagePanel* ct = X11CtPanel(program);
        EXPECT_NE(ct, nullptr) << "the CT series is hung";
        if (!ct) return true;
        CTileView& view = *ct->GetFirstView();
        CTileImg* tile = view.GetTile();
        toolbars_walk::Click(hand, toolbars_walk::Centre(view.GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return program.Inputs() && program.Inputs()->CurrentTile() == tile; }))
            << "the CT tile is the current one";
        HWND master = program.Frames().MasterFrameWindow();
        CTQToolbarNumericInput* window = NumberItemIn(master, 20001);
        EXPECT_NE(window, nullptr) << "\"Window value\" shows on the master frame";
        if (!window || !tile) return true;
        CNumericInput& input = *window->GetControl();
        EXPECT_EQ(input.GetData()->GetValue(), tile->GetLight().width);

        // The tile's middle on the server's screen.
        auto shown = [&] {
            toolbars_walk::RedrawAll();
            RECT r{};
            GetWindowRect(view.GetSafeHwnd(), &r);
            const RECT middle{r.left + (r.right - r.left) / 3, r.top + (r.bottom - r.top) / 3,
                              r.left + 2 * (r.right - r.left) / 3, r.top + 2 * (r.bottom - r.top) / 3};
            XSync(dpy, False);
            return qvtest::ScreenPixels(dpy, middle);
        };
        const std::vector<uint32_t> before = shown();
        const double width = tile->GetLight().width == 200 ? 300 : 200;
        toolbars_walk::Click(hand, toolbars_walk::Centre(input.GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return GetFocus() == input.GetSafeHwnd(); })) << "a click focuses the input";
        ClearByKeys(dpy, hand, input);
        for (const char digit : std::to_string(static_cast<int>(width))) PressKey(dpy, XK_0 + (digit - '0'));
        PressKey(dpy, XK_Return);
        EXPECT_TRUE(hand.Until([&] { return tile->GetLight().width == width; }))
            << "the tile takes the typed width; it has " << tile->GetLight().width << ", the input shows "
            << input.GetText();
        std::vector<uint32_t> after;
        size_t changed = 0;
        EXPECT_TRUE(hand.Until([&] {
            after = shown();
            changed = 0;
            for (size_t i = 0; i < std::min(before.size(), after.size()); ++i) changed += before[i] != after[i];
            return changed > 100;
        })) << "the server's screen shows the new window: " << changed << " pixels changed";

        // The focus back on the tile: the input shows the value, no caret.
        toolbars_walk::Click(hand, toolbars_walk::Centre(view.GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return !input.IsCaretVisible(); }));
        hand.Move(POINT{900, 600});
        toolbars_walk::RedrawAll();
        RECT bar{};
        GetWindowRect(GetParent(window->GetSafeHwnd()), &bar);
        EXPECT_TRUE(MatchesScreenReference(bar, "window_level_toolbar_scale1", 2));
        for (HWND frame : program.Frames().MainFrameWindows()) {
            if (frame == master) continue;
            CTQToolbarNumericInput* large = NumberItemIn(frame, 20001);
            EXPECT_NE(large, nullptr) << "the second frame has its own window/level toolbar";
            if (!large) continue;
            EXPECT_EQ(large->GetHeight(), 48) << "a unit of 48 pixels at scale 1.5";
            EXPECT_EQ(large->GetControl()->GetText(), input.GetText()) << "one value, two inputs";
            GetWindowRect(GetParent(large->GetSafeHwnd()), &bar);
            EXPECT_TRUE(MatchesScreenReference(bar, "window_level_toolbar_scale1_5", 2));
        }

        // "Speed" in the "Cine tools" menu of the "Tools" menu.
        CTQMenu* tools = MenuButtonIn(master, 11004);
        EXPECT_NE(tools, nullptr) << "the Tools menu";
        if (!tools) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return tools->IsOpen() && tools->GetMenuBody(); })) << "the Tools menu opens";
        if (!tools->GetMenuBody()) return true;
        CTQMenu* cine = MenuButtonIn(tools->GetMenuBody()->GetSafeHwnd(), 10017);
        EXPECT_NE(cine, nullptr) << "\"Cine tools\" in the Tools menu";
        if (!cine) return true;
        toolbars_walk::Click(hand, toolbars_walk::Centre(cine->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return cine->IsOpen() && cine->GetMenuBody(); })) << "its side menu opens";
        if (!cine->GetMenuBody()) return true;
        CTQToolbarNumericInput* speed = NumberItemIn(cine->GetMenuBody()->GetSafeHwnd(), 20003);
        EXPECT_NE(speed, nullptr) << "\"Speed\" in \"Cine tools\"";
        if (!speed) return true;
        CNumericInput& speedInput = *speed->GetControl();
        EXPECT_TRUE(speedInput.IsHookMode()) << "inside a menu the input leaves the focus where it is";
        toolbars_walk::Click(hand, toolbars_walk::Centre(speedInput.GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return CNumericInput::KeyHookOwner() == &speedInput; }));
        ClearByKeys(dpy, hand, speedInput);
        PressKey(dpy, XK_1);
        PressKey(dpy, XK_2);
        EXPECT_TRUE(hand.Until([&] { return ct->GetCineSpeed() == 120; }))
            << "12 frames a second; the panel has " << ct->GetCineSpeed() << " tenths, the input shows "
            << speedInput.GetText();
        EXPECT_EQ(speedInput.GetText(), "12");
        PressKey(dpy, XK_Escape);
        reached = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(reached);
    setenv("QV_VIRTUAL_MONITORS", kMonitors, 1);
    SetVirtualMonitorsFromText(kMonitors);
}

// The sign-in dialog on the server's screen: the viewer started with a
// session the archive does not know asks for name and password; the user
// types them with the server's keyboard into the edits the server's pointer
// picked, the dialog on the server shows what the viewer drew (stars for the
// password), "Sign on" is clicked and the study loads.
TEST_F(ProgramX11, TheSignInDialogIsDrawnOnTheServerAndTakesTheServersKeyboard) {
    std::string text;
    {
        std::ifstream in(launch, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string session = "#SessionID: " + fixture->WebSession();
    const size_t at = text.find(session);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, session.size(), "#SessionID: forged");
    const std::string forged = (home.Root() / "forged.qvs").string();
    std::ofstream(forged, std::ios::binary) << text;

    int shown = 0;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        ++shown;
        CXTestHand hand(dpy, program);
        auto typeInto = [&](const std::string& hint, const std::string& typed) {
            POINT centre{};
            ASSERT_TRUE(DialogControlAt(dialog, EUIControlKind::TextInput, hint, centre)) << hint;
            toolbars_walk::Click(hand, centre, VK_LBUTTON);
            const HWND under = WindowFromPoint(centre);
            EXPECT_TRUE(hand.Until([&] { return GetFocus() && (GetFocus() == under || IsChild(under, GetFocus())); }))
                << "a click focuses the " << hint << " input";
            const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
            XTestFakeKeyEvent(dpy, control, True, 0);
            PressKey(dpy, XK_a);
            XTestFakeKeyEvent(dpy, control, False, 0);
            for (const char c : typed) PressKey(dpy, static_cast<KeySym>(c));
        };
        typeInto("User name", "reader");
        typeInto("Password", "secret");
        auto* signIn = dynamic_cast<CQVDialog*>(&dialog);
        ASSERT_NE(signIn, nullptr);
        EXPECT_TRUE(hand.Until([&] {
            for (const auto& item : dialog.Controls())
                if (item->kind == EUIControlKind::TextInput && item->secondText == "Password")
                    return item->textData && item->textData->GetValue() == "secret";
            return false;
        })) << "the password arrives from the server's keyboard";
        // What the server shows of the dialog is what the viewer drew.
        toolbars_walk::RedrawAll();
        RECT r{};
        GetWindowRect(dialog.GetSafeHwnd(), &r);
        XSync(dpy, False);
        const std::vector<uint32_t> server = qvtest::ScreenPixels(dpy, r);
        const std::shared_ptr<CPixelSurface> own = CaptureScreen();
        ASSERT_TRUE(own);
        ASSERT_EQ(server.size(), size_t(r.Width()) * size_t(r.Height()));
        CPixelSurface picture(r.Width(), r.Height());
        size_t off = 0;
        for (int y = 0; y < r.Height(); ++y)
            for (int x = 0; x < r.Width(); ++x) {
                const uint32_t got = server[size_t(y) * size_t(r.Width()) + size_t(x)];
                picture.SetPixelValue(x, y, got | 0xFF000000u);
                off += got != (own->Pixel(r.left + x, r.top + y) & 0xFFFFFFu);
            }
        picture.SavePng("x11_sign_in.png");
        EXPECT_LT(off, server.size() / 100) << "pixels the server shows otherwise than the viewer drew";
        POINT button{};
        ASSERT_TRUE(DialogControlAt(dialog, EUIControlKind::Button, "Sign on", button));
        toolbars_walk::Click(hand, button, VK_LBUTTON);
    };
    const SViewerRun run = RunViewer({forged}, EUntil::Loaded, {}, hooks);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.model.series.empty());
    EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
}

}  // namespace

namespace {

// The part of the screen the image fills in the view, read from the server.
struct SShownImage {
    RECT rect{};
    std::vector<uint32_t> pixels;
    int Grey(int x, int y) const {
        const uint32_t p = pixels[size_t(y * rect.Width() + x)];
        return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
    }
};

SShownImage ShownImage(Display* dpy, const CTileView& view, const CTileImg& tile) {
    RECT window{};
    GetWindowRect(view.GetSafeHwnd(), &window);
    SShownImage shown;
    // The image's middle rows, clear of the corner texts.
    const int w = tile.m_sizeDisplayed.cx, h = tile.m_sizeDisplayed.cy;
    const RECT image{window.left + tile.m_ptOrigin.x, window.top + tile.m_ptOrigin.y,
                     window.left + tile.m_ptOrigin.x + w, window.top + tile.m_ptOrigin.y + h};
    shown.rect = RECT{std::max(image.left, window.left), image.top + h / 4, std::min(image.right, window.right),
                      image.top + 3 * h / 4};
    XSync(dpy, False);
    shown.pixels = qvtest::ScreenPixels(dpy, shown.rect);
    return shown;
}

// Pixels of `after` that differ by more than one grey level from `before`
// read mirrored left to right, in thousandths.
int MirrorMismatch(const SShownImage& before, const SShownImage& after) {
    if (before.pixels.empty() || after.pixels.size() != before.pixels.size()) return 1000;
    const int w = before.rect.Width(), h = before.rect.Height();
    int64_t off = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::abs(after.Grey(x, y) - before.Grey(w - 1 - x, y)) > 1) ++off;
    return int(off * 1000 / (int64_t(w) * h));
}

// The screen from one window to another (both included), as the server shows it.
SShownImage ScreenOf(Display* dpy, HWND first, HWND last) {
    RECT a{}, b{};
    GetWindowRect(first, &a);
    GetWindowRect(last, &b);
    SShownImage shown;
    shown.rect = RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                      std::max(a.bottom, b.bottom)};
    XSync(dpy, False);
    shown.pixels = qvtest::ScreenPixels(dpy, shown.rect);
    return shown;
}

// A picture to look at, where QV_TEST_PICTURES says.
void SavePicture(const SShownImage& shown, const std::string& name) {
    const char* folder = std::getenv("QV_TEST_PICTURES");
    if (!folder || shown.pixels.empty()) return;
    CPixelSurface picture(shown.rect.Width(), shown.rect.Height());
    for (int y = 0; y < shown.rect.Height(); ++y)
        for (int x = 0; x < shown.rect.Width(); ++x)
            picture.SetPixelValue(x, y, 0xFF000000u | shown.pixels[size_t(y * shown.rect.Width() + x)]);
    picture.SavePng(std::string(folder) + "/" + name + ".png");
}

// The strongest grey contrast inside a window on the screen.
int Contrast(Display* dpy, HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    XSync(dpy, False);
    const std::vector<uint32_t> px = qvtest::ScreenPixels(dpy, r);
    int low = 255, high = 0;
    for (uint32_t p : px) {
        const int g = int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
        low = std::min(low, g);
        high = std::max(high, g);
    }
    return px.empty() ? -1 : high - low;
}

}  // namespace

// The image commands through the server: the orientation toolbar's "Flip
// image horizontally" mirrors what the server shows, and a second flip
// brings the picture back; "Copy to clipboard" opens the save-image window,
// whose Save at the tile's size puts the shown picture on the clipboard; Page Down pages the CT under the pointer; a command whose
// window is not built yet shows greyed on its toolbar.
TEST_F(ProgramX11, ImageCommandsChangeWhatTheServerShows) {
    int reached = 0;
    SIZE copySize{};
    int copyWindows = 0;
    SViewerHooks hooks;
    // "Copy to clipboard" opens the save-image window without its path: the
    // size is the tile's, unlocked, and the server's pointer clicks Save.
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CSaveImageWnd*>(&window);
        ASSERT_NE(dialog, nullptr) << window.GetTitle();
        ++copyWindows;
        EXPECT_EQ(dialog->Mode(), CSaveImageWnd::kCopyToClipboard);
        dialog->ShowCheck(CSaveImageWnd::kLock, 0);
        dialog->ShowNumber(CSaveImageWnd::kWidth, copySize.cx);
        dialog->ShowNumber(CSaveImageWnd::kHeight, copySize.cy);
        EXPECT_EQ(dialog->OutputSize().cx, copySize.cx);
        EXPECT_EQ(dialog->OutputSize().cy, copySize.cy);
        CXTestHand hand(dpy, program);
        POINT save{};
        ASSERT_TRUE(DialogControlAt(*dialog, EUIControlKind::Button, "Save", save));
        toolbars_walk::Click(hand, save, VK_LBUTTON);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        CImagePanel* ct = X11CtPanel(program);
        EXPECT_NE(ct, nullptr) << "the CT series is hung";
        if (!ct) return true;
        CTileView& view = *ct->GetFirstView();
        const POINT middle = toolbars_walk::Centre(view.GetSafeHwnd());
        toolbars_walk::Click(hand, middle, VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == ct; })) << "the CT is active";
        HWND master = program.Frames().MasterFrameWindow();
        CTQButton* flip = toolbars_walk::ButtonWithGlyph(master, 962);
        EXPECT_NE(flip, nullptr) << "the orientation toolbar's flip button";
        if (!flip || !view.GetTile()) return true;
        CTileImg& tile = *view.GetTile();
        auto settled = [&] {
            RedrawWindow(view.GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            return true;
        };
        hand.Until(settled);
        const SShownImage before = ShownImage(dpy, view, tile);
        EXPECT_FALSE(before.pixels.empty());
        if (before.pixels.empty()) return true;
        const int symmetric = MirrorMismatch(before, before);
        EXPECT_GT(symmetric, 200) << "the CT slice is not its own mirror picture";
        const int orientation = tile.m_nOrientation;
        toolbars_walk::Click(hand, toolbars_walk::Centre(flip->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return tile.m_nOrientation != orientation; })) << "the click flips the tile";
        int mismatch = 1000;
        EXPECT_TRUE(qvtest::PumpUntil([&] {
            settled();
            return (mismatch = MirrorMismatch(before, ShownImage(dpy, view, tile))) <= 20;
        })) << "the server shows the mirrored slice; " << mismatch << "/1000 pixels differ, unflipped "
            << symmetric;
        SavePicture(ShownImage(dpy, view, tile), "x11-flipped-ct");
        toolbars_walk::Click(hand, toolbars_walk::Centre(flip->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return tile.m_nOrientation == orientation; })) << "a second flip turns it back";
        ++reached;

        // "Copy to clipboard" puts the active tile's picture there: read back,
        // it shows what the server shows in the image's middle.
        Corvane::ICommand* copy = program.App().Commands()->FindByName("CopyImageToClipboard");
        EXPECT_NE(copy, nullptr);
        if (!copy) return true;
        EXPECT_TRUE(qvtest::PumpUntil([&] {
            settled();
            return MirrorMismatch(before, ShownImage(dpy, view, tile)) > 200;
        })) << "the slice shows unflipped again";
        const SShownImage shown = ShownImage(dpy, view, tile);
        copySize = tile.m_sizeDisplayed;
        EXPECT_EQ(copy->Run(nullptr), 0);
        EXPECT_EQ(copyWindows, 1);
        std::vector<uint8_t> dib;
        EXPECT_TRUE(OpenClipboard(nullptr));
        EXPECT_TRUE(GetClipboardData(CF_DIB, &dib));
        CloseClipboard();
        const std::unique_ptr<CPixelSurface> copied = SurfaceFromDib(dib.data(), dib.size());
        EXPECT_NE(copied, nullptr) << "a DIB of " << dib.size() << " bytes";
        if (!copied) return true;
        RECT window{};
        GetWindowRect(view.GetSafeHwnd(), &window);
        // The tile's width, whatever padding the bitmap's rows carry.
        EXPECT_EQ(copied->Width(), tile.m_sizeDisplayed.cx)
            << "origin " << tile.m_ptOrigin.x << "," << tile.m_ptOrigin.y << " view " << tile.m_sizeView.cx << "x"
            << tile.m_sizeView.cy << " recorded " << tile.m_sizeRecordedView.cx << "x" << tile.m_sizeRecordedView.cy
            << " crop " << tile.m_bCropApplied << " flags " << tile.m_nZoomFlags;
        EXPECT_EQ(copied->Height(), tile.m_sizeDisplayed.cy);
        if (const char* folder = std::getenv("QV_TEST_PICTURES")) copied->SavePng(std::string(folder) + "/x11-copy.png");
        int64_t off = 0;
        for (int y = 0; y < shown.rect.Height(); ++y)
            for (int x = 0; x < shown.rect.Width(); ++x) {
                // The copy is rendered for export, with its own smoothing and
                // pixel grid: the shapes must agree within a pixel, not each
                // grain of the slice's noise.
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx) {
                        const uint32_t p = copied->Pixel(shown.rect.left - window.left - tile.m_ptOrigin.x + x + dx,
                                                         shown.rect.top - window.top - tile.m_ptOrigin.y + y + dy);
                        const int grey = int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
                        near = std::abs(grey - shown.Grey(x, y)) <= 32;
                    }
                if (!near) ++off;
            }
        EXPECT_LE(off * 1000 / (int64_t(shown.rect.Width()) * shown.rect.Height()), 5)
            << "the copy's pixels are the shown ones";
        ++reached;

        // Page Down through the server's keyboard over the CT.
        hand.Move(middle);
        const int index = ct->m_nStackIndex;
        const int page = std::max(ct->m_nTileCols, 1) * std::max(ct->m_nTileRows, 1);
        const KeyCode next = XKeysymToKeycode(dpy, XK_Next);
        XTestFakeKeyEvent(dpy, next, True, 0);
        XTestFakeKeyEvent(dpy, next, False, 0);
        XFlush(dpy);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return ct->m_nStackIndex == std::min(index + page, 39); }))
            << "Page Down pages the stack from " << index;
        ++reached;

        // A held command (as the program holds one whose window or service
        // is missing; the test holds the bookmark's command, none is held
        // today): its button shows greyed beside the working flip.
        CTQButton* info = nullptr;
        Corvane::ICommand* held = program.App().Commands()->FindByName("StudyBookmark");
        if (held) info = toolbars_walk::ButtonWithGlyph(master, uint32_t(held->GetId()));
        EXPECT_NE(info, nullptr) << "the bookmark's button on the master frame's toolbars";
        if (!info || !held) return true;
        auto hold = held->GetDisableGroup().CreateItem();
        hold->Disable();
        EXPECT_TRUE(held->GetDisableGroup().IsHeld()) << held->GetName();
        EXPECT_EQ(held->Run(nullptr), -1) << "a held command refuses to run";
        int greyed = -1, working = -1;
        EXPECT_TRUE(qvtest::PumpUntil([&] {
            settled();
            RedrawWindow(master, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            greyed = Contrast(dpy, info->GetSafeHwnd());
            working = Contrast(dpy, flip->GetSafeHwnd());
            return greyed >= 0 && working > 0 && greyed * 10 < working * 7;
        })) << "the held button's glyph is faint: contrast " << greyed << " against " << working;
        SavePicture(ScreenOf(dpy, info->GetSafeHwnd(), info->GetSafeHwnd()), "x11-held-button");
        SavePicture(ScreenOf(dpy, flip->GetSafeHwnd(), flip->GetSafeHwnd()), "x11-working-button");
        SavePicture(ShownImage(dpy, view, tile), "x11-shown-ct");
        ++reached;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(reached, 4);
}

namespace {

// A key pressed and released on the server's keyboard.
void X11Key(Display* dpy, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
    XSync(dpy, False);
}

// The button of a command item shown in a window (a menu's body, a frame).
CTQButton* ItemButtonIn(HWND root, int32_t itemId) {
    for (CTQButton* button : toolbars_walk::ButtonsIn(root))
        if (button->GetItem() && button->GetItem()->GetId() == itemId) return button;
    return nullptr;
}

// Calibration through the server's pointer and keyboard: Tools >
// Calibration > Monitor calibration, "Next" past the disclaimer, Right five
// times and OK make the master monitor's pitch 10 / 20.5 mm horizontally;
// "Actual size" shows the CT at that true size, and a second calibration
// (Right five times more) makes the shown CT follow the new pitch. Then
// Image calibration, "Add or change calibration rulers": the calibration
// tools show the tile over the monitor; a zoom from their list, "Move image"
// and a drag pan it, "Fit to window" greys "Move image"; a calibration ruler
// drawn there with its stated length, "Evaluate" with "selected series" and
// Finish close the tools and end the mode: a ruler drawn on another slice of
// the series reads the fitted millimetres. First "+" on the page strip adds a
// page and shows it.
TEST_F(ProgramX11, MonitorAndImageCalibrationFromTheToolsMenu) {
    int reached = 0;
    std::function<void(CQVDialog&, CXTestHand&)> answer;
    std::vector<int> dialogs;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CQVDialog*>(&window);
        if (dialog == nullptr || !answer) {
            window.EndModalLoop(2);
            return;
        }
        dialogs.push_back(dialog->DialogId());
        CXTestHand hand(dpy, program);
        auto step = answer;
        step(*dialog, hand);
    };
    auto walk = [&](CProgram& program) {
        CXTestHand hand(dpy, program);
        CImagePanel* ct = X11CtPanel(program);
        EXPECT_NE(ct, nullptr) << "the CT series is hung";
        if (!ct) return;
        CTileView& view = *ct->GetFirstView();
        toolbars_walk::Click(hand, toolbars_walk::Centre(view.GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return program.Inputs() && program.Inputs()->CurrentTile() == view.GetTile(); }));
        HWND master = program.Frames().MasterFrameWindow();
        auto runCalibrationItem = [&](int32_t item) {
            CTQMenu* tools = MenuButtonIn(master, 11004);
            ASSERT_NE(tools, nullptr) << "the Tools menu";
            toolbars_walk::Click(hand, toolbars_walk::Centre(tools->GetSafeHwnd()), VK_LBUTTON);
            ASSERT_TRUE(hand.Until([&] { return tools->IsOpen() && tools->GetMenuBody(); })) << "the Tools menu opens";
            CTQMenu* calibration = MenuButtonIn(tools->GetMenuBody()->GetSafeHwnd(), 10022);
            ASSERT_NE(calibration, nullptr) << "\"Calibration\" in the Tools menu";
            toolbars_walk::Click(hand, toolbars_walk::Centre(calibration->GetSafeHwnd()), VK_LBUTTON);
            ASSERT_TRUE(hand.Until([&] { return calibration->IsOpen() && calibration->GetMenuBody(); }));
            CTQButton* button = ItemButtonIn(calibration->GetMenuBody()->GetSafeHwnd(), item);
            ASSERT_NE(button, nullptr) << "item " << item << " in the Calibration menu";
            toolbars_walk::Click(hand, toolbars_walk::Centre(button->GetSafeHwnd()), VK_LBUTTON);
        };
        auto clickControl = [&](CQVDialog& dialog, CXTestHand& h, int id) {
            HWND control = dialog.ControlWindow(id);
            ASSERT_NE(control, nullptr) << id;
            toolbars_walk::Click(h, toolbars_walk::Centre(control), VK_LBUTTON);
        };
        CMainFrmInfo* record = program.Frames().Shell()->Frames().MasterRecord();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->calibrated, 0);

        // "+" on the master frame's page strip adds a page and shows it.
        {
            CQVClient* client = CQVMainFrm::FromWindow(master)->Client();
            ASSERT_NE(client, nullptr);
            ASSERT_NE(client->VirtualTabs(), nullptr);
            CMonitorManager* strip = client->VirtualTabs()->PageStrip();
            ASSERT_NE(strip, nullptr) << "the page strip at the right end of the tabs";
            CGridCollection& collection = program.Frames().Collection();
            const int pages = collection.PageCount().GetValue();
            CGridPage* before = client->GetShownPage();
            const RECT plus = strip->BoxRect(pages);
            POINT at{(plus.left + plus.right) / 2, (plus.top + plus.bottom) / 2};
            ClientToScreen(strip->GetSafeHwnd(), &at);
            toolbars_walk::Click(hand, at, VK_LBUTTON);
            EXPECT_TRUE(hand.Until([&] { return collection.PageCount().GetValue() == pages + 1; })) << "a page more";
            EXPECT_EQ(collection.GetActiveVirtualHPObject()->GetPageCount(), pages + 1);
            // One page per grid view shows at once.
            EXPECT_EQ(collection.FirstShownPage().GetValue(), pages + 1 - collection.GetViewCount()) << "the new page shows";
            EXPECT_TRUE(hand.Until([&] { return client->GetShownPage() != before; })) << "the frames show the new page";
            // Back to the first pages for the calibration below.
            const RECT first = strip->BoxRect(0);
            at = {(first.left + first.right) / 2, (first.top + first.bottom) / 2};
            ClientToScreen(strip->GetSafeHwnd(), &at);
            toolbars_walk::Click(hand, at, VK_LBUTTON);
            EXPECT_TRUE(hand.Until([&] { return collection.FirstShownPage().GetValue() == 0; }));
            EXPECT_TRUE(hand.Until([&] { return client->GetShownPage() == before; }));
        }

        // Monitor calibration: Next, Right ×5, OK.
        auto monitorSteps = [&](double expected) {
            return [&, expected](CQVDialog& dialog, CXTestHand& h) {
                auto* calibrate = dynamic_cast<CDialogMonitorCalib*>(&dialog);
                ASSERT_NE(calibrate, nullptr) << "the monitor calibration dialog";
                if (calibrate->OnDisclaimerPage()) {
                    EXPECT_EQ(dialog.ButtonText(1), "Next");
                    clickControl(dialog, h, 1);
                    ASSERT_TRUE(h.Until([&] { return !calibrate->OnDisclaimerPage(); }));
                }
                for (int i = 0; i < 5; ++i) PressKey(dpy, XK_Right);
                EXPECT_TRUE(h.Until([&] { return std::fabs(calibrate->HorizontalRuler().scale - expected) < 1e-9; }))
                    << "the horizontal ruler at " << calibrate->HorizontalRuler().scale;
                clickControl(dialog, h, 1);
            };
        };
        answer = monitorSteps(20.5);
        runCalibrationItem(1341);
        EXPECT_TRUE(hand.Until([&] { return record->calibrated == 1; })) << "the monitor is calibrated";
        EXPECT_NEAR(record->calibX, 10.0 / 20.5, 1e-6);
        EXPECT_NEAR(record->calibY, 0.5, 1e-6);

        // "Actual size" (a toolbar item the user can place; run here as its
        // key would): the CT at its physical size on the monitor.
        EXPECT_EQ(program.App().Commands()->FindByName("ActualImageSize")->Run(nullptr), 0);
        CTileImg* tile = view.GetTile();
        ASSERT_NE(tile, nullptr);
        const double columns = tile->GetImage()->GetColumns(), spacing = tile->GetImage()->GetPixelSpacingX();
        ASSERT_GT(spacing, 0);
        auto trueWidth = [&](double pitch) { return static_cast<int>(columns * spacing / pitch + 0.5); };
        EXPECT_TRUE(hand.Until([&] { return std::abs(tile->m_sizeDisplayed.cx - trueWidth(record->calibX)) <= 1; }))
            << "shown " << tile->m_sizeDisplayed.cx << " pixels wide, true size " << trueWidth(record->calibX);
        const int firstWidth = tile->m_sizeDisplayed.cx;

        answer = monitorSteps(21.0);
        runCalibrationItem(1341);
        EXPECT_TRUE(hand.Until([&] { return std::fabs(record->calibX - 10.0 / 21.0) < 1e-6; }));
        EXPECT_TRUE(hand.Until([&] { return std::abs(tile->m_sizeDisplayed.cx - trueWidth(10.0 / 21.0)) <= 1; }))
            << "the true-size CT follows the new pitch: " << tile->m_sizeDisplayed.cx << " pixels";
        EXPECT_GT(tile->m_sizeDisplayed.cx, firstWidth);

        // Image calibration: "Add or change calibration rulers" enters the
        // calibration mode, whose tools window shows the tile over its monitor.
        CTQSystemItem* mode = program.App().CommandManager()->GetVariable(kAnnotationModeList);
        CInteractionModes* modes = program.App().InteractionModes();
        ASSERT_NE(modes, nullptr);
        auto onScreen = [&](CTileView& v, CTileImg& t, POINT image) {
            POINT p{static_cast<int>(t.m_ptOrigin.x + image.x * t.m_dDisplayFactorX + 0.5),
                    static_cast<int>(t.m_ptOrigin.y + image.y * t.m_dDisplayFactorY + 0.5)};
            ClientToScreen(v.GetSafeHwnd(), &p);
            return p;
        };
        auto drag = [&](CTileView& v, CTileImg& t, POINT from, POINT to) {
            hand.Move(onScreen(v, t, from));
            hand.Button(VK_LBUTTON, true);
            for (int i = 1; i <= 4; ++i)
                hand.Move(onScreen(v, t, {from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4}));
            hand.Button(VK_LBUTTON, false);
        };
        // The view point the tile maps to an image point (as a press there is read).
        auto viewPointOf = [&](CTileView& v, CTileImg& t, POINT image) {
            const RECT client = v.GetClientRect();
            POINT best{client.Width() / 2, client.Height() / 2};
            long bestDistance = -1;
            for (int y = 0; y < client.Height(); y += 2)
                for (int x = 0; x < client.Width(); x += 2) {
                    const POINT at = t.MapViewPointToImage(POINT{x, y}, false);
                    const long d = std::labs(at.x - image.x) + std::labs(at.y - image.y);
                    if (bestDistance < 0 || d < bestDistance) bestDistance = d, best = POINT{x, y};
                }
            ClientToScreen(v.GetSafeHwnd(), &best);
            return best;
        };
        auto dragImage = [&](CTileView& v, CTileImg& t, POINT from, POINT to) {
            const POINT a = viewPointOf(v, t, from), b = viewPointOf(v, t, to);
            hand.Move(a);
            hand.Button(VK_LBUTTON, true);
            for (int i = 1; i <= 4; ++i) hand.Move(POINT{a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4});
            hand.Button(VK_LBUTTON, false);
        };
        std::vector<SCalibrationRuler> rulers;
        SRulerFit fit;
        bool toolsRan = false;
        const std::function<void(CQVDialog&, CXTestHand&)> toolsSteps = [&](CQVDialog& dialog, CXTestHand& h) {
            ASSERT_EQ(dialog.DialogId(), CCalibrationTools::kTemplate) << "the calibration tools";
            auto& tools = dynamic_cast<CCalibrationTools&>(dialog);
            toolsRan = true;
            EXPECT_EQ(mode ? mode->GetValue() : -1, 14) << "calibrating";
            CImagePanel* panel = tools.CalibrationPanel();
            ASSERT_NE(panel, nullptr) << "the panel of the tile being calibrated";
            CTileImg* shown = tools.ShownTile();
            ASSERT_NE(shown, nullptr);
            CTileView& toolsView = *panel->GetFirstView();
            EXPECT_EQ(shown->GetImage(), view.GetTile()->GetImage()) << "the same image";
            EXPECT_NE(shown, view.GetTile()) << "a tile of its own";
            EXPECT_TRUE(panel->GetContainer() && panel->GetContainer()->IsCalibrationContainer());
            // Over the frame's monitor, below the tool buttons.
            RECT window{}, frame{}, image{};
            GetWindowRect(dialog.GetSafeHwnd(), &window);
            GetWindowRect(master, &frame);
            GetWindowRect(toolsView.GetSafeHwnd(), &image);
            EXPECT_GE(window.Width(), frame.Width() * 3 / 4) << "the window covers the monitor";
            RECT evaluate{};
            GetWindowRect(dialog.ControlWindow(CCalibrationTools::kEvaluate), &evaluate);
            EXPECT_GE(image.top, evaluate.bottom);
            EXPECT_TRUE(h.Until([&] { return IsWindowVisible(toolsView.GetSafeHwnd()) && Contrast(dpy, toolsView.GetSafeHwnd()) > 40; }))
                << "the server shows the image in the tools";
            SavePicture(ScreenOf(dpy, dialog.GetSafeHwnd(), dialog.GetSafeHwnd()), "x11-calibration-tools");

            // 1 : 2 from the zoom list, then "Move image": a left drag pans
            // instead of drawing a ruler.
            dialog.ChooseListRow(CCalibrationTools::kZoomList, CCalibrationTools::kOneToOne - 1 - CCalibrationTools::kFitToWindow);
            EXPECT_TRUE(h.Until([&] { return (shown->m_nZoomFlags & CTileImg::kZoomExplicit) && shown->m_dZoomX == 0.5; }))
                << "zoom " << shown->m_dZoomX;
            EXPECT_TRUE(dialog.IsControlEnabled(CCalibrationTools::kMoveImage));
            EXPECT_EQ(CCalibrationTools::ItemForZoom(shown->m_nZoomFlags, shown->m_dZoomX), 32837);
            clickControl(dialog, h, CCalibrationTools::kMoveImage);
            EXPECT_TRUE(h.Until([&] { return modes->CalibrationSubState() == 1; })) << "moving the image";
            EXPECT_EQ(dialog.CurrentCheck(CCalibrationTools::kMoveImage), 1);
            auto* shownSet = dynamic_cast<CAnnotationSet*>(shown->GetAnnotations());
            ASSERT_NE(shownSet, nullptr);
            const size_t annotations = shownSet->Own().size();
            const POINT origin = shown->m_ptOrigin;
            const int cols = shown->GetImage()->GetColumns(), rows = shown->GetImage()->GetRows();
            dragImage(toolsView, *shown, POINT{cols / 2, rows / 2}, POINT{cols / 2 + 20, rows / 2 + 10});
            EXPECT_TRUE(h.Until([&] { return shown->m_ptOrigin.x > origin.x + 10 && shown->m_ptOrigin.y > origin.y + 5; }))
                << "the image moved with the drag";
            ASSERT_TRUE(dialog.IsRunning());
            EXPECT_EQ(shownSet->Own().size(), annotations) << "no ruler drawn while moving";
            clickControl(dialog, h, CCalibrationTools::kMoveImage);
            EXPECT_TRUE(h.Until([&] { return modes->CalibrationSubState() == 0; }));
            // Fit to window: no explicit zoom, "Move image" greyed.
            dialog.ChooseListRow(CCalibrationTools::kZoomList, 0);
            EXPECT_TRUE(h.Until([&] { return (shown->m_nZoomFlags & 0x1001) == 0; }));
            EXPECT_FALSE(dialog.IsControlEnabled(CCalibrationTools::kMoveImage));
            // The fitted image lies inside the view.
            EXPECT_TRUE(h.Until([&] {
                return shown->m_ptOrigin.x >= 0 && shown->m_ptOrigin.y >= 0 &&
                       shown->m_ptOrigin.x + shown->m_sizeDisplayed.cx <= shown->m_sizeView.cx &&
                       shown->m_ptOrigin.y + shown->m_sizeDisplayed.cy <= shown->m_sizeView.cy;
            })) << shown->m_ptOrigin.x << "," << shown->m_ptOrigin.y << " " << shown->m_sizeDisplayed.cx << "x"
                << shown->m_sizeDisplayed.cy << " in " << shown->m_sizeView.cx << "x" << shown->m_sizeView.cy << " factor "
                << shown->m_dDisplayFactorX;

            // A calibration ruler on the fitted image, with its length.
            const int length = std::min(cols, rows) / 4;
            for (const auto& [from, to, stated] :
                 {std::tuple{POINT{cols / 5, rows / 4}, POINT{cols / 5 + length, rows / 4}, std::string("30")},
                  std::tuple{POINT{cols / 2, rows / 3}, POINT{cols / 2, rows / 3 + length}, std::string("31")}}) {
                ASSERT_TRUE(dialog.IsRunning());
                const size_t before = shownSet->Own().size();
                answer = [&, stated = stated](CQVDialog& value, CXTestHand& vh) {
                    EXPECT_EQ(value.DialogId(), 716) << "the calibration value dialog";
                    clickControl(value, vh, 1117);
                    const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
                    XTestFakeKeyEvent(dpy, control, True, 0);
                    PressKey(dpy, XK_a);
                    XTestFakeKeyEvent(dpy, control, False, 0);
                    for (const char c : stated) PressKey(dpy, static_cast<KeySym>(c));
                    EXPECT_TRUE(vh.Until([&] { return value.CurrentText(1117) == stated; })) << value.CurrentText(1117);
                    clickControl(value, vh, 1);
                };
                dragImage(toolsView, *shown, from, to);
                EXPECT_TRUE(h.Until([&] {
                    auto* ruler = shownSet->Own().size() == before + 1 ? dynamic_cast<CAnnCalib*>(shownSet->Own().back()) : nullptr;
                    return ruler != nullptr && ruler->IsCalibrated();
                })) << "a calibration ruler of " << stated << " mm";
                if (auto* ruler = shownSet->Own().size() == before + 1 ? dynamic_cast<CAnnCalib*>(shownSet->Own().back()) : nullptr) {
                    // Where the pointer pressed and let go, within the image pixel a view pixel spans.
                    const double slack = 1.0 + 1.0 / shown->m_dDisplayFactorX;
                    EXPECT_NEAR(ruler->GetOrigin().x, from.x, slack);
                    EXPECT_NEAR(ruler->GetOrigin().y, from.y, slack);
                    EXPECT_NEAR(ruler->GetSecondPoint().x, to.x, slack);
                    EXPECT_NEAR(ruler->GetSecondPoint().y, to.y, slack);
                }
                SavePicture(ScreenOf(dpy, dialog.GetSafeHwnd(), dialog.GetSafeHwnd()), "x11-calibration-ruler-" + stated);
            }
            rulers = shownSet->GetCalibrationRulers();
            ASSERT_EQ(rulers.size(), 2u);
            EXPECT_DOUBLE_EQ(rulers[0].length, 30.0);
            EXPECT_DOUBLE_EQ(rulers[1].length, 31.0);
            fit = FitCalibrationRulers(rulers);
            ASSERT_GT(fit.x, 0);
            ASSERT_GT(fit.y, 0);
            // "Evaluate": the wizard with the rulers' values; Finish ends the tools.
            answer = [&](CQVDialog& wizard, CXTestHand& wh) {
                EXPECT_EQ(wizard.DialogId(), 801);
                EXPECT_EQ(wizard.CurrentCheck(CImageCalibration::kSeries), 1) << "a series of 40 images";
                EXPECT_EQ(wizard.CurrentCheck(CImageCalibration::kManual), 1) << "the rulers' values";
                clickControl(wizard, wh, 1);
            };
            clickControl(dialog, h, CCalibrationTools::kEvaluate);
        };
        answer = [&](CQVDialog& dialog, CXTestHand& h) {
            EXPECT_EQ(dialog.DialogId(), 801);
            answer = toolsSteps;
            clickControl(dialog, h, CImageCalibration::kRulers);
        };
        runCalibrationItem(1342);
        EXPECT_TRUE(hand.Until([&] { return toolsRan && mode && mode->GetValue() != 14; }))
            << "the calibration mode ends with its tools window";
        ASSERT_EQ(rulers.size(), 2u);
        tile = view.GetTile();
        ASSERT_NE(tile, nullptr);
        EXPECT_TRUE(hand.Until([&] { return std::fabs(tile->GetImage()->GetPixelSpacingX() - fit.x) < 1e-9; }));

        // Another slice of the series, and a ruler drawn there.
        CDcvImage* first = tile->GetImage();
        // The keys are back on the CT, and the wheel over it pages it at
        // once: no click is needed first.
        EXPECT_EQ(GetFocus(), view.GetSafeHwnd()) << "the calibrated image has the keys";
        hand.Move(toolbars_walk::Centre(view.GetSafeHwnd()));
        XTestFakeButtonEvent(dpy, 5, True, 0);
        XTestFakeButtonEvent(dpy, 5, False, 0);
        XFlush(dpy);
        EXPECT_TRUE(hand.Until([&] { return view.GetTile() && view.GetTile()->GetImage() != first; })) << "paged";
        CTileImg* other = view.GetTile();
        ASSERT_NE(other, nullptr);
        EXPECT_NEAR(other->GetImage()->GetPixelSpacingX(), fit.x, 1e-9) << "the series took the calibration";
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationRuler")->Run(nullptr), 0);
        auto* otherSet = dynamic_cast<CAnnotationSet*>(other->GetAnnotations());
        ASSERT_NE(otherSet, nullptr);
        const size_t before = otherSet->Own().size();
        answer = nullptr;
        // At its true size the CT runs past the view: the ruler goes on the
        // part of the image the view shows (image pixels).
        const int cols = other->GetImage()->GetColumns(), rows = other->GetImage()->GetRows();
        const int left = std::max(0, static_cast<int>(-other->m_ptOrigin.x / other->m_dDisplayFactorX) + 1);
        const int top = std::max(0, static_cast<int>(-other->m_ptOrigin.y / other->m_dDisplayFactorY) + 1);
        const int right =
            std::min(cols, static_cast<int>((other->m_sizeView.cx - other->m_ptOrigin.x) / other->m_dDisplayFactorX) - 1);
        const int bottom =
            std::min(rows, static_cast<int>((other->m_sizeView.cy - other->m_ptOrigin.y) / other->m_dDisplayFactorY) - 1);
        ASSERT_GT(right - left, 60);
        ASSERT_GT(bottom - top, 60);
        const int length = std::min(right - left, bottom - top) / 3;
        const POINT from{left + (right - left) / 4, top + (bottom - top) / 2};
        drag(view, *other, from, POINT{from.x + length, from.y});
        EXPECT_TRUE(hand.Until([&] { return otherSet->Own().size() == before + 1; })) << "a ruler on the other slice";
        if (otherSet->Own().size() == before + 1) {
            auto* ruler = dynamic_cast<CAnnRuler*>(otherSet->Own().back());
            ASSERT_NE(ruler, nullptr);
            const double dx = ruler->GetSecondPoint().x - ruler->GetOrigin().x;
            const double dy = ruler->GetSecondPoint().y - ruler->GetOrigin().y;
            EXPECT_NEAR(ruler->GetValue(), std::sqrt(dx * fit.x * dx * fit.x + dy * fit.y * dy * fit.y), 0.05)
                << ruler->GetValueText();
            EXPECT_NEAR(ruler->GetValue(), 30.0 * std::fabs(dx) / std::fabs(double(rulers[0].to.x - rulers[0].from.x)),
                        0.5 * fit.x + 0.05)
                << "a horizontal ruler as long as the first calibration ruler reads about its 30 mm";
        }
        // The study closes (a launch text, a plug-in) while the tools show:
        // the window lets its tile go and closes, the mode ends.
        bool closedUnder = false;
        auto* ctGroup = dynamic_cast<CDcvGroup*>(other->GetImage()->GetGroup());
        ASSERT_NE(ctGroup, nullptr);
        CDcvStudy* ctStudy = ctGroup->study;
        ASSERT_NE(ctStudy, nullptr);
        answer = [&](CQVDialog& dialog, CXTestHand& h) {
            EXPECT_EQ(dialog.DialogId(), 801);
            answer = [&](CQVDialog& toolsDialog, CXTestHand& th) {
                ASSERT_EQ(toolsDialog.DialogId(), CCalibrationTools::kTemplate);
                auto& tools = dynamic_cast<CCalibrationTools&>(toolsDialog);
                ASSERT_NE(tools.SourceTile(), nullptr);
                answer = nullptr;
                EXPECT_TRUE(program.Documents().Manager().CloseStudy(ctStudy));
                EXPECT_TRUE(th.Until([&] { return tools.SourceTile() == nullptr && tools.CalibrationPanel() == nullptr; }))
                    << "the tile went and the window's own panel with it";
                closedUnder = true;
            };
            clickControl(dialog, h, CImageCalibration::kRulers);
        };
        runCalibrationItem(1342);
        EXPECT_TRUE(hand.Until([&] { return closedUnder && mode && mode->GetValue() != 14; }))
            << "the calibration mode ends with the closed study";
        // The viewer does not end while it calibrates: the reader goes back
        // to the pointer first.
        if (CInteractionModes* modes = program.App().InteractionModes()) modes->SetMouseToolMode(0);
        EXPECT_NE(program.App().InteractionMode(), 14);
        ++reached;
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        walk(program);
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(reached, 1);
    EXPECT_EQ(dialogs, (std::vector<int>{802, 802, 801, 803, 716, 716, 801, 801, 803}));
}

}  // namespace

// The customisation windows through the server's pointer and keyboard:
// Tools -> "Customize ...", then clicks on the toolbar manager's arrow, "Add
// separator" and "Ok" put "Cine tools" with a new separator on the master
// frame's bottom toolbar, and the server shows the separator. Over the CT,
// a recording of two flips opens the macro creator; F9 typed into its key
// binding dialog binds the macro in the main frames; F9 over the CT runs
// both flips and the server shows the slice as it was.
TEST_F(ProgramX11, CustomizeAndAMacroOfTwoFlipsOnF9ThroughTheServersInput) {
    using namespace customize_steps;
    CPostedSteps s;
    std::unique_ptr<CXTestHand> hand;
    CToolbarManagerWnd* manager = nullptr;
    CMacroCreatorWnd* creator = nullptr;
    CImagePanel* ct = nullptr;
    SShownImage flippedOnce;
    std::vector<std::string> log;
    auto click = [&](HWND window) {
        ASSERT_NE(window, nullptr);
        toolbars_walk::Click(*hand, toolbars_walk::Centre(window), VK_LBUTTON);
    };
    // A click that opens a modal window: sent without waiting, so that the
    // program's loop (not this step) runs the window it opens.
    auto clickAndGo = [&](HWND window) {
        ASSERT_NE(window, nullptr);
        const POINT at = toolbars_walk::Centre(window);
        XTestFakeMotionEvent(dpy, -1, at.x, at.y, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
    };
    auto shown = [&]() -> SShownImage {
        CTileView& view = *ct->GetFirstView();
        RedrawWindow(view.GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return ShownImage(dpy, view, *view.GetTile());
    };
    s.steps = {
        [&](CProgram& program) { RunCustomize(program); },
        [&](CProgram&) {
            ASSERT_NE(manager = ChooseCineToolsForTheBottom(), nullptr);
            PutCineToolsWithASeparatorOnTheBottom(
                *manager, click, [&](const std::function<bool()>& done) { return hand->Until(done); },
                [&] { SaveWindowPng(manager->GetSafeHwnd(), Picture("x11-customize-separator-added")); });
        },
        [&](CProgram& program) {
            manager = nullptr;
            EXPECT_TRUE(CineToolsHaveASeparatorSecond());
            ASSERT_NE(BottomCineToolbar(program), nullptr) << "the bottom toolbar shows Cine tools";
            int differing = -1;
            EXPECT_TRUE(qvtest::PumpUntil([&] {
                XSync(dpy, False);
                differing = CineSeparatorPixels(program, ServerPixel(dpy));
                return differing > 2;
            })) << "the server shows the separator's line: " << differing << " pixels";
            HWND cine = BottomCineToolbar(program)->GetSafeHwnd();
            SavePicture(ScreenOf(dpy, cine, cine), "x11-cine-tools-with-separator");
        },
        [&](CProgram& program) {
            ct = X11CtPanel(program);
            ASSERT_NE(ct, nullptr) << "the CT series is hung";
            click(ct->GetFirstView()->GetSafeHwnd());
            ASSERT_TRUE(hand->Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == ct; }));
            CommandsContainer& registry = *program.App().Commands();
            const SShownImage before = shown();
            // Macro -> "Record macro", two flips, and "Record macro" again.
            ASSERT_EQ(RunWithInt(registry, "RecordMacro", 1), 0);
            ASSERT_EQ(registry.FindByName("ImageFlip_X")->Run(nullptr), 0);
            int mismatch = 1000;
            EXPECT_TRUE(qvtest::PumpUntil([&] { return (mismatch = MirrorMismatch(before, shown())) <= 20; }))
                << "the server shows the flipped slice; " << mismatch << "/1000 differ";
            flippedOnce = shown();
            ASSERT_EQ(registry.FindByName("ImageFlip_X")->Run(nullptr), 0);
            ASSERT_EQ(RunWithInt(registry, "RecordMacro", 0), 0);
        },
        [&](CProgram&) {
            const auto windows = toolbars_walk::Shown<CMacroCreatorWnd>();
            ASSERT_EQ(windows.size(), 1u) << "the recording opens the macro creator";
            creator = windows[0];
            ASSERT_NE(creator->Recorded(), nullptr);
            EXPECT_EQ(creator->Recorded()->Steps().size(), 2u);
            creator->Name().Set("Two flips");
            clickAndGo(DialogButton(*creator, "..."));
        },
        [&](CProgram& program) {
            X11Key(dpy, XK_F9);
            EXPECT_TRUE(hand->Until([&] { return !program.App().MessageLoop().IsCapturingKey(); }))
                << "the dialog takes F9";
        },
        [&](CProgram&) {
            EXPECT_EQ(creator->ShortcutText().GetValue(), "F9");
            click(DialogButton(*creator, "Ok"));
        },
        [&](CProgram& program) {
            creator = nullptr;
            CommandsContainer& registry = *program.App().Commands();
            auto* macro = dynamic_cast<CCM_Macro*>(registry.FindByName("MacroTwoflipsID0"));
            ASSERT_NE(macro, nullptr);
            ASSERT_NE(registry.GetShortcuts().FindTable(3), nullptr);
            const Corvane::ICommandShortcut* bound = registry.GetShortcuts().FindTable(3)->Find(0x78);
            ASSERT_NE(bound, nullptr) << "F9 is bound in the main frames";
            EXPECT_EQ(bound->GetCommand(), macro);
            registry.GetMacroLogger()->m_sink = [&](const std::string& line) { log.push_back(line); };
            registry.GetLogger()->SetLogMode(1);
            // F9 over the CT, in the main frame the click activates.
            click(ct->GetFirstView()->GetSafeHwnd());
            X11Key(dpy, XK_F9);
            EXPECT_TRUE(hand->Until([&] {
                return std::count_if(log.begin(), log.end(), [](const std::string& l) {
                           return l.find("ImageFlip_X") != std::string::npos;
                       }) == 2;
            })) << "the key ran both steps";
            registry.GetLogger()->SetLogMode(0);
            registry.GetMacroLogger()->m_sink = nullptr;
            int mismatch = 1000;
            EXPECT_TRUE(qvtest::PumpUntil([&] { return (mismatch = MirrorMismatch(flippedOnce, shown())) <= 20; }))
                << "the server shows the slice as it was; " << mismatch << "/1000 differ";
            SavePicture(shown(), "x11-macro-after-f9");
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        },
    };
    // The windows the server's input opens and closes, by step.
    const auto none = std::function<bool()>();
    s.waits = {none,
               none,
               [] { return toolbars_walk::Shown<CToolbarManagerWnd>().empty(); },
               none,
               none,
               [] {
                   for (CQVDialog* dialog : toolbars_walk::Shown<CQVDialog>())
                       if (dialog->DialogId() == 878) return true;
                   return false;
               },
               [&] { return toolbars_walk::Shown<CQVDialog>().empty(); },
               [] { return toolbars_walk::Shown<CMacroCreatorWnd>().empty(); }};
    ASSERT_EQ(s.waits.size(), s.steps.size());
    SViewerHooks hooks;
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps answer them
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        hand = std::make_unique<CXTestHand>(dpy, program);
        s.RunFrom(program, 0);
        return false;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(s.reached, int(s.steps.size()));
}

// The mouse on a tile through the server's pointer: the wheel pages the CT
// stack; "ModeZoom" then a left drag 8 units up doubles the zoom; a middle
// click puts the tool away; a left double click takes the panel to its
// whole monitor and a second one back to its cell.
TEST_F(ProgramX11, TheServersMousePagesZoomsAndTakesAPanelToFullScreenAndBack) {
    int reached = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        CImagePanel* panel = X11CtPanel(program);
        EXPECT_NE(panel, nullptr) << "the CT series is hung";
        if (panel == nullptr) return true;
        CTileView& view = *panel->GetFirstView();
        RECT r{};
        GetWindowRect(view.GetSafeHwnd(), &r);
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        hand.Move(centre);
        hand.Button(VK_LBUTTON, true);
        hand.Button(VK_LBUTTON, false);
        EXPECT_TRUE(hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == panel; }));
        const int first = panel->m_nStackIndex;
        XTestFakeButtonEvent(dpy, 5, True, 0);
        XTestFakeButtonEvent(dpy, 5, False, 0);
        XFlush(dpy);
        EXPECT_TRUE(hand.Until([&] { return panel->m_nStackIndex == first + 1; })) << "the wheel pages";
        ++reached;

        Corvane::ICommand* zoomTool = program.App().Commands()->FindByName("ModeZoom");
        EXPECT_NE(zoomTool, nullptr);
        if (zoomTool == nullptr) return true;
        zoomTool->Run(nullptr);
        CTileImg* tile = view.GetTile();
        const double scale = tile->m_dDisplayFactorX;
        const int unit = panel->m_pMetrics ? panel->m_pMetrics->Scale(1.0f) : 32;
        const POINT press{centre.x, std::min<int32_t>(r.bottom - 4, centre.y + 4 * unit)};
        hand.Move(press);
        hand.Button(VK_LBUTTON, true);
        for (int i = 1; i <= 8; ++i) hand.Move(POINT{press.x, press.y - unit * i});
        hand.Button(VK_LBUTTON, false);
        EXPECT_NEAR(tile->m_dDisplayFactorX, 2.0 * scale, 1e-9) << "8 units up: twice the zoom";
        XTestFakeButtonEvent(dpy, 2, True, 0);
        XTestFakeButtonEvent(dpy, 2, False, 0);
        XFlush(dpy);
        EXPECT_TRUE(hand.Until([&] { return ImagePanelHostOrDefault().GetMouseToolMode() == 0; }))
            << "the middle click puts the tool away";
        ++reached;

        const RECT inCell = [&] {
            RECT c{};
            GetWindowRect(panel->GetSafeHwnd(), &c);
            return c;
        }();
        for (int click = 0; click < 2; ++click) {
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XTestFakeButtonEvent(dpy, 1, False, 0);
        }
        XFlush(dpy);
        EXPECT_TRUE(hand.Until([&] { return panel->IsPanelMaximized(); })) << "the double click: full screen";
        GetWindowRect(view.GetSafeHwnd(), &r);
        hand.Move(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        for (int click = 0; click < 2; ++click) {
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XTestFakeButtonEvent(dpy, 1, False, 0);
        }
        XFlush(dpy);
        EXPECT_TRUE(hand.Until([&] { return !panel->IsPanelMaximized(); })) << "and back";
        RECT back{};
        GetWindowRect(panel->GetSafeHwnd(), &back);
        EXPECT_EQ(back, inCell);
        ++reached;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(reached, 3);
}

// The strip through the server's pointer: a click in the CT cell marks the
// CT series' thumbnail as the strip's selection (the viewer's current
// series), and a click on another thumbnail selects that one.
TEST_F(ProgramX11, TheServersPointerSelectsTheStripsThumbnails) {
    int reached = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        CThumbnailPanelManager* manager = GetThumbnailPanelManager();
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        CTHPanelStudy* strip = master && master->Splitter() ? master->Splitter()->Thumbnails() : nullptr;
        CImagePanel* panel = X11CtPanel(program);
        EXPECT_TRUE(manager && strip && panel);
        if (!manager || !strip || !panel) return true;
        auto centreOf = [&](const IPanelVisibleItem* item) {
            const RECT r = strip->ClientRectOf(item);
            POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(strip->GetSafeHwnd(), &p);
            return p;
        };
        CDcvImage* shown = panel->GetFirstViewTile()->GetImage();
        auto* ct = dynamic_cast<CDcvGroup*>(shown->GetGroup());
        CPanelGroup* ctThumbnail = nullptr;
        CPanelGroup* otherThumbnail = nullptr;
        for (CPanelGroup* g : strip->GroupItems()) {
            if (g->GetGroup() == ct) ctThumbnail = g;
            else if (!otherThumbnail && g->GetGroup() && g->GetGroup()->label.empty()) otherThumbnail = g;
        }
        EXPECT_TRUE(ctThumbnail && otherThumbnail);
        if (!ctThumbnail || !otherThumbnail) return true;

        RECT r{};
        GetWindowRect(panel->GetFirstView()->GetSafeHwnd(), &r);
        hand.Move(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        hand.Button(VK_LBUTTON, true);
        hand.Button(VK_LBUTTON, false);
        EXPECT_TRUE(hand.Until([&] { return ctThumbnail->IsHovered() && manager->currentSeries.Get() == ct; }))
            << "the active cell's series is the strip's selection";
        ++reached;

        strip->ScrollIntoView(otherThumbnail);
        hand.Until([] { return true; });
        hand.Move(centreOf(otherThumbnail));
        hand.Button(VK_LBUTTON, true);
        hand.Button(VK_LBUTTON, false);
        EXPECT_TRUE(hand.Until([&] {
            return otherThumbnail->IsHovered() && !ctThumbnail->IsHovered() &&
                   manager->currentSeries.Get() == otherThumbnail->GetGroup();
        })) << "a clicked thumbnail is the selection";
        // It shows so: its frame's left band takes the selection colour.
        UpdateWindow(master->GetSafeHwnd());
        if (auto surface = GetWindowSurface(master->GetSafeHwnd())) {
            const RECT r2 = strip->ClientRectOf(otherThumbnail);
            POINT band{r2.left + 1, (r2.top + r2.bottom) / 2};
            MapWindowPoints(strip->GetSafeHwnd(), master->GetSafeHwnd(), &band, 1);
            const COLORREF sel = GridColor("ImageSelCol");
            EXPECT_EQ(surface->Pixel(band.x, band.y) & 0xFFFFFFu,
                      (uint32_t(GetRValue(sel)) << 16) | (uint32_t(GetGValue(sel)) << 8) | GetBValue(sel));
        }
        ++reached;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(reached, 2);
}

// The server's wheel over the CT series' thumbnail: a notch up shows the
// series' next slice in the thumbnail (its picture on the screen changes),
// a notch down the first one again, and neither scrolls the strip.
TEST_F(ProgramX11, TheServersWheelOverAThumbnailPagesItsPicture) {
    int reached = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        CTHPanelStudy* strip = master && master->Splitter() ? master->Splitter()->Thumbnails() : nullptr;
        CImagePanel* panel = X11CtPanel(program);
        EXPECT_TRUE(strip && panel);
        if (!strip || !panel) return true;
        auto* ct = dynamic_cast<CDcvGroup*>(panel->GetFirstViewTile()->GetImage()->GetGroup());
        CPanelGroup* thumbnail = nullptr;
        for (CPanelGroup* g : strip->GroupItems())
            if (g->GetGroup() == ct) thumbnail = g;
        EXPECT_TRUE(ct && thumbnail);
        if (!ct || !thumbnail) return true;
        strip->ScrollIntoView(thumbnail);
        hand.Until([] { return true; });
        const RECT item = strip->ClientRectOf(thumbnail);
        const RECT area = thumbnail->ImageRect();
        // The thumbnail's picture as the screen shows it.
        auto picture = [&] {
            std::vector<uint32_t> pixels;
            UpdateWindow(master->GetSafeHwnd());
            auto surface = GetWindowSurface(master->GetSafeHwnd());
            if (!surface) return pixels;
            for (int y = area.top; y < area.bottom; y += 2)
                for (int x = area.left; x < area.right; x += 2) {
                    POINT p{item.left + x, item.top + y};
                    MapWindowPoints(strip->GetSafeHwnd(), master->GetSafeHwnd(), &p, 1);
                    pixels.push_back(surface->Pixel(p.x, p.y) & 0xFFFFFFu);
                }
            return pixels;
        };
        auto indexOf = [&] {
            const std::vector<CDcvImage*> images = ct->GetImages();
            return static_cast<int>(std::find(images.begin(), images.end(), thumbnail->GetImage()) - images.begin());
        };
        POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ClientToScreen(strip->GetSafeHwnd(), &centre);
        hand.Move(centre);
        EXPECT_TRUE(hand.Until([&] { return thumbnail->GetImage() != nullptr && !picture().empty(); }));
        const int first = indexOf();
        const std::vector<uint32_t> before = picture();
        const int offset = strip->ScrollOffset();
        struct SNotch {
            unsigned button;
            int index;
        };
        for (const SNotch notch : {SNotch{4, first + 1}, SNotch{5, first}}) {
            XTestFakeButtonEvent(dpy, notch.button, True, 0);
            XTestFakeButtonEvent(dpy, notch.button, False, 0);
            XSync(dpy, False);
            EXPECT_TRUE(hand.Until([&] { return indexOf() == notch.index; })) << "button " << notch.button;
            EXPECT_EQ(strip->ScrollOffset(), offset) << "the wheel over a thumbnail pages it, not the strip";
            EXPECT_TRUE(hand.Until([&] { return (picture() != before) == (notch.index != first); }))
                << "button " << notch.button << ": the picture on the screen follows the image";
        }
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/x11-thumbnail-wheel.png");
        ++reached;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(reached, 1);
}

namespace {

// "Show window/level window" through the server's pointer: the histogram
// pop-up slides open under its toolbar, a drag in it changes the tile's
// window and what the server shows, and a second press closes it.
TEST_F(ProgramX11, TheHistogramPopupOpensUnderItsToolbarAndItsDragChangesTheTile) {
    bool walked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        CImagePanel* panel = X11CtPanel(program);
        CViewerInputs* inputs = program.Inputs();
        EXPECT_TRUE(panel && inputs);
        if (!panel || !inputs) return true;
        CTileView& view = *panel->GetFirstView();
        toolbars_walk::Click(hand, toolbars_walk::Centre(view.GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == panel; }));
        CTQButton* show = nullptr;
        for (CTQButton* button : toolbars_walk::ButtonsIn(GetAncestor(view.GetSafeHwnd(), GA_ROOT)))
            if (button->GetItem() && button->GetItem()->GetId() == 999) show = button;
        EXPECT_NE(show, nullptr) << "\"Show window/level window\" in the Window/Level toolbar";
        if (!show || !show->GetToolbar()) return true;
        CTileImg* tile = view.GetTile();
        X11LoopUntil(program, [] { return false; }, 200);
        const SShownImage before = ShownImage(dpy, view, *tile);
        toolbars_walk::Click(hand, toolbars_walk::Centre(show->GetSafeHwnd()), VK_LBUTTON);
        CHistogramWindowLevel* popup = inputs->Lights().GetPopup();
        EXPECT_NE(popup, nullptr);
        if (!popup) return true;
        EXPECT_TRUE(hand.Until([&] { return popup->GetState() == CHistogramWindowLevel::kOpen; }));
        RECT bar{}, shown{};
        GetWindowRect(show->GetToolbar()->GetWnd(), &bar);
        GetWindowRect(popup->GetSafeHwnd(), &shown);
        EXPECT_EQ(shown.left, bar.left);
        EXPECT_EQ(shown.top, bar.bottom);
        POINT origin{0, 0};
        ClientToScreen(popup->GetSafeHwnd(), &origin);
        const SHistogramLayout& layout = popup->Layout();
        hand.Move(POINT{origin.x + layout.left + layout.PlotWidth() / 2, origin.y + layout.PlotHeight() / 2});
        hand.Button(VK_LBUTTON, true);
        hand.Move(POINT{origin.x + layout.left + layout.PlotWidth() / 4, origin.y + layout.PlotHeight() / 3});
        hand.Button(VK_LBUTTON, false);
        SNumericInputData* window = inputs->GetWindowValueData();
        EXPECT_EQ(tile->GetLight().width, window->Get()) << "the tile took the dragged width";
        X11LoopUntil(program, [] { return false; }, 200);
        const SShownImage after = ShownImage(dpy, view, *tile);
        int changed = 0;
        for (int y = 0; y < before.rect.Height() && after.pixels.size() == before.pixels.size(); ++y)
            for (int x = 0; x < before.rect.Width(); ++x) changed += std::abs(after.Grey(x, y) - before.Grey(x, y)) > 1;
        EXPECT_GT(changed, 100) << "the server shows the dragged window";
        toolbars_walk::Click(hand, toolbars_walk::Centre(show->GetSafeHwnd()), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([] { return FindWindow(CHistogramWindowLevel::kClassName, nullptr) == nullptr; }))
            << "the second press closed it";
        walked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(walked);
}


// The sample's CT panel made active by a click with the server's pointer,
// its image alone on the screen (no corner texts or orientation letters);
// null when it is not hung.
CImagePanel* ClickCtPanelAlone(CProgram& program, IUserHand& hand) {
    CImagePanel* panel = X11CtPanel(program);
    EXPECT_NE(panel, nullptr) << "the CT series is hung";
    if (panel == nullptr || panel->GetFirstView() == nullptr || panel->GetFirstView()->GetTile() == nullptr) return nullptr;
    RECT r{};
    GetWindowRect(panel->GetFirstView()->GetSafeHwnd(), &r);
    hand.Move(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    hand.Button(VK_LBUTTON, true);
    hand.Button(VK_LBUTTON, false);
    EXPECT_TRUE(hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == panel; }));
    EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "SetShowImageInfo", 0), 0);
    EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "SetOrientationInfo", 0), 0);
    return panel;
}

// The magic glass on the server: opened with the server's pointer over the
// CT, the server's screen at the glass's centre shows the image pixel that
// lay under it, and a point beside the centre the image magnified (1 : 1,
// 2 : 1, and mirrored); a drag with the server's pointer carries it, the
// pointer hidden meanwhile, and a lost capture shows the pointer again.
TEST_F(ProgramX11, TheGlassOnTheServerShowsTheImageUnderItsCentreMagnified) {
    int looks = 0;
    bool capture = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        CImagePanel* panel = ClickCtPanelAlone(program, hand);
        if (panel == nullptr || program.Magnifiers() == nullptr) return true;
        CTileView& view = *panel->GetFirstView();
        CTileImg& tile = *view.GetTile();
        RECT r{};
        GetWindowRect(view.GetSafeHwnd(), &r);
        auto grey = [](uint32_t p) { return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3; };
        auto row = [&](POINT at, int reach) {
            XSync(dpy, False);
            return qvtest::ScreenPixels(dpy, RECT{at.x - reach, at.y, at.x + reach + 1, at.y + 1});
        };
        // The glass's place: just inside the phantom's left edge on the
        // middle row, so that the edge moves out as the glass magnifies.
        POINT middle{0, r.top + tile.m_ptOrigin.y + tile.m_sizeDisplayed.cy / 2};
        EXPECT_TRUE(qvtest::PumpUntil([&] {
            X11LoopUntil(program, [] { return false; }, 0);
            const int left = r.left + std::max(0, int(tile.m_ptOrigin.x)), width = int(tile.m_sizeDisplayed.cx) / 2;
            const std::vector<uint32_t> across = row(POINT{left + width / 2, middle.y}, width / 2);
            for (size_t x = 0; x < across.size(); ++x)
                if (grey(across[x]) > 50) {
                    middle.x = left + int(x) + 10;
                    return x > 40;
                }
            return false;
        })) << "the phantom's left edge is on the screen, found at " << middle.x - 10 << " from " << r.left;
        auto openAt = [&](double zoom) -> CMagnifierWindow* {
            program.App().Options().magicZoomFactor = zoom;
            hand.Move(middle);
            Corvane::ICommand* glass = program.App().Commands()->FindByName("MagicGlass");
            EXPECT_NE(glass, nullptr);
            if (glass == nullptr || glass->Run(nullptr) != 0) return nullptr;
            hand.Until([&] { return !program.Magnifiers()->Windows().empty(); });
            return program.Magnifiers()->Windows().empty() ? nullptr : program.Magnifiers()->Windows().back().get();
        };
        auto close = [&](CMagnifierWindow& glass) {
            RECT g{};
            GetWindowRect(glass.GetSafeHwnd(), &g);
            hand.Move(POINT{(g.left + g.right) / 2 + 40, g.bottom - 10});
            for (int i = 0; i < 2; ++i) {
                XTestFakeButtonEvent(dpy, 1, True, 0);
                XTestFakeButtonEvent(dpy, 1, False, 0);
            }
            XFlush(dpy);
            EXPECT_TRUE(hand.Until([&] { return program.Magnifiers()->Windows().empty(); }))
                << "a double click closes the glass";
        };
        constexpr int kReach = 30;
        // Each side of the edge (10 pixels left of the centre) at 1 : 1 and
        // at 2 : 1.
        constexpr int kOffsets[] = {0, 6, -6, -16, -28};
        auto look = [&](const char* what, double zoom) {
            SCOPED_TRACE(what);
            hand.Move(POINT{r.right - 5, r.bottom - 5});
            X11LoopUntil(program, [] { return false; }, 0);
            std::vector<uint32_t> before;
            // The image as the server shows it, once the view is drawn.
            EXPECT_TRUE(qvtest::PumpUntil([&] {
                RedrawWindow(view.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                before = row(middle, kReach);
                return before.size() == size_t(2 * kReach + 1) &&
                       std::abs(grey(before.front()) - grey(before.back())) > 6;
            })) << "the row changes grey";
            CMagnifierWindow* glass = openAt(zoom);
            if (glass == nullptr) return;
            RECT g{};
            GetWindowRect(glass->GetSafeHwnd(), &g);
            const POINT centre{(g.left + g.right) / 2, (g.top + g.bottom) / 2};
            EXPECT_NEAR(centre.x, middle.x, 1);
            EXPECT_NEAR(centre.y, middle.y, 1);
            // The server draws its pointer into the screen: off the glass.
            hand.Move(POINT{centre.x + kReach + 20, centre.y + 40});
            // Beside the centre a point d pixels away shows the image d / zoom away.
            auto agrees = [&](const std::vector<uint32_t>& shown) {
                if (shown.size() != before.size()) return false;
                for (int d : kOffsets)
                    if (std::abs(grey(shown[size_t(kReach + d)]) - grey(before[size_t(kReach + int(d / zoom + (d < 0 ? -0.5 : 0.5)))])) > 8)
                        return false;
                return true;
            };
            std::vector<uint32_t> shown;
            EXPECT_TRUE(qvtest::PumpUntil([&] {
                X11LoopUntil(program, [] { return false; }, 0);
                shown = row(centre, kReach);
                return agrees(shown);
            })) << "the server shows the glass over the image, magnified by " << zoom << [&] {
                std::string t;
                for (int d : kOffsets)
                    t += " d" + std::to_string(d) + ": " + std::to_string(shown.size() == before.size() ? grey(shown[size_t(kReach + d)]) : -1) +
                         " vs " + std::to_string(grey(before[size_t(kReach + int(d / zoom + (d < 0 ? -0.5 : 0.5)))]));
                return t;
            }();
            // Carried by the server's pointer, hidden meanwhile.
            const POINT grab{centre.x - 15, centre.y + 15};
            hand.Move(grab);
            hand.Button(VK_LBUTTON, true);
            for (int step = 1; step <= 4; ++step) hand.Move(POINT{grab.x - 8 * step, grab.y + 5 * step});
            EXPECT_TRUE(IsCursorHidden()) << "hidden while dragged";
            hand.Button(VK_LBUTTON, false);
            EXPECT_TRUE(hand.Until([] { return !IsCursorHidden(); })) << "shown again at the release";
            GetWindowRect(glass->GetSafeHwnd(), &g);
            EXPECT_NEAR((g.left + g.right) / 2, centre.x - 32, 1);
            EXPECT_NEAR((g.top + g.bottom) / 2, centre.y + 20, 1);
            close(*glass);
            ++looks;
        };
        look("1 : 1", 1.0);
        look("2 : 1", 2.0);
        program.App().Commands()->FindByName("ImageFlip_X")->Run(nullptr);
        look("2 : 1, mirrored", 2.0);
        // The capture lost in the middle of a drag: the pointer shows again.
        if (CMagnifierWindow* glass = openAt(2.0)) {
            hand.Move(POINT{middle.x + 20, middle.y + 20});
            hand.Button(VK_LBUTTON, true);
            hand.Move(POINT{middle.x + 30, middle.y + 24});
            EXPECT_TRUE(IsCursorHidden());
            ReleaseCapture();
            capture = hand.Until([] { return !IsCursorHidden(); });
            hand.Button(VK_LBUTTON, false);
            close(*glass);
        }
        program.App().Commands()->FindByName("ImageFlip_X")->Run(nullptr);
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(looks, 3);
    EXPECT_TRUE(capture) << "the pointer shows again when the capture is lost";
}


// The crop tool dragged with the server's pointer over the CT: every slice
// of the panel is cropped to the dragged part of the image, and the server
// shows the slice inside the crop and the panel's background outside it.
TEST_F(ProgramX11, TheCropToolDraggedOnTheServerCropsEverySlice) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CXTestHand hand(dpy, program);
        CImagePanel* panel = ClickCtPanelAlone(program, hand);
        if (panel == nullptr) return true;
        CTileView& view = *panel->GetFirstView();
        CTileImg& tile = *view.GetTile();
        RECT r{};
        GetWindowRect(view.GetSafeHwnd(), &r);
        program.App().Commands()->FindByName("ModeClipROI")->Run(nullptr);
        EXPECT_EQ(ImagePanelHostOrDefault().GetMouseToolMode(), 6);
        const int w = tile.m_sizeDisplayed.cx, h = tile.m_sizeDisplayed.cy;
        const POINT a{r.left + tile.m_ptOrigin.x + w / 4, r.top + tile.m_ptOrigin.y + h / 4};
        const POINT b{r.left + tile.m_ptOrigin.x + 2 * w / 3, r.top + tile.m_ptOrigin.y + 2 * h / 3};
        const RECT image = tile.MapViewRectToImage(RECT{a.x - r.left, a.y - r.top, b.x - r.left, b.y - r.top});
        // The image as the server shows it before: a row through the crop
        // and beyond it.
        const RECT across{r.left + tile.m_ptOrigin.x + w / 8, (a.y + b.y) / 2, r.left + tile.m_ptOrigin.x + w * 7 / 8,
                          (a.y + b.y) / 2 + 1};
        X11LoopUntil(program, [] { return false; }, 0);
        XSync(dpy, False);
        const std::vector<uint32_t> before = qvtest::ScreenPixels(dpy, across);
        hand.Move(a);
        hand.Button(VK_LBUTTON, true);
        for (int step = 1; step <= 6; ++step) hand.Move(POINT{a.x + (b.x - a.x) * step / 6, a.y + (b.y - a.y) * step / 6});
        hand.Button(VK_LBUTTON, false);
        EXPECT_TRUE(hand.Until([&] { return tile.m_bCropApplied; })) << "the release crops";
        int cropped = 0;
        for (CTileImg* t : panel->GetTiles()) cropped += t->m_bCropApplied && t->m_rcCropApplied == image;
        EXPECT_EQ(cropped, panel->GetTileCount()) << "every slice of the panel";
        // The server: inside the crop the slice as before, outside the background.
        CTileImg& shownTile = *view.GetTile();
        const COLORREF background = panel->m_crBackground;
        const uint32_t backgroundRgb =
            uint32_t{GetRValue(background)} << 16 | uint32_t{GetGValue(background)} << 8 | GetBValue(background);
        int inside = 0, same = 0, outside = 0, bare = 0;
        std::vector<uint32_t> after;
        EXPECT_TRUE(qvtest::PumpUntil([&] {
            X11LoopUntil(program, [] { return false; }, 0);
            XSync(dpy, False);
            after = qvtest::ScreenPixels(dpy, across);
            if (after.size() != before.size()) return false;
            const RECT crop = shownTile.GetClippedImageRect(shownTile.m_ptOrigin, shownTile.m_sizeDisplayed);
            inside = same = outside = bare = 0;
            for (int x = across.left; x < across.right; ++x) {
                const int vx = x - r.left;
                const uint32_t shown = after[size_t(x - across.left)] & 0xFFFFFFu;
                if (vx > crop.left + 1 && vx < crop.right - 2) {
                    ++inside;
                    same += tile_pixels::MaxChannelDifference(shown, before[size_t(x - across.left)]) <= 1;
                } else if (vx < crop.left - 1 || vx > crop.right + 1) {
                    ++outside;
                    bare += tile_pixels::MaxChannelDifference(shown, backgroundRgb) <= 1;
                }
            }
            return inside > 20 && outside > 20 && same == inside && bare == outside;
        })) << "inside " << same << " of " << inside << " as before, outside " << bare << " of " << outside << " bare";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace
