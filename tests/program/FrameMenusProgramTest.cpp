// Right clicks in the card frames of the running viewer, on the headless
// display against the fixture archive's sample study, with injected input:
// the information frame offers its own small menu ("Keep on top", "Close",
// "Cancel"), whose "Close" hides it; the patient folder opens the context
// toolbar of its own definition (the standard toolbar over the main menu),
// whose "Report panel" button runs; a press held and dragged opens nothing;
// both as the reference pictures show them at 100 % and 200 %.
// And "Quit": with "Frame/StandbyEnable" on the viewer waits in standby,
// with it off the viewer ends.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>

#include "app/dialogs/ModalManager.h"
#include "app/frames/CardFrame.h"
#include "app/frames/ContextToolbar.h"
#include "app/frames/FrameFactory.h"
#include "app/frames/MainFrames.h"
#include "app/frames/PanelFrames.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "reports/web/PatientFolderSite.h"
#include "tests/common/ModalSteps.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"
#include "widgets/ChoiceMenu.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "widgets/ContextToolbarContainer.h"
#include "widgets/MessageBox.h"
#include "widgets/Popup.h"

namespace frame_menus_program {

using namespace program_test;

class FrameMenusProgramTest : public ArchiveProgramTest {};

CCardFrame* CardOf(HWND frame) { return dynamic_cast<CCardFrame*>(CWindowObject::FromHandle(frame)); }

// A point of the frame's content, below its caption band.
POINT InsideCard(CCardFrame& frame) {
    const RECT area = frame.ContentArea();
    POINT p{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    ClientToScreen(frame.GetSafeHwnd(), &p);
    return p;
}

// Shows a card frame on the second monitor, above the main frames.
void ShowCard(CProgram& program, SCardFrame& card) {
    program.Frames().Shell()->Panels().ShowFrame(card, true);
    MoveWindow(card.hwnd, 1300, 40, 900, 640, TRUE);
    SetWindowPos(card.hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    InputsDrain(program);
}

void LeftClickAt(POINT at) {
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

void RightClick(CProgram& program, POINT at) {
    InjectMouseMove(at);
    InjectMouseButton(VK_RBUTTON, true);
    InjectMouseButton(VK_RBUTTON, false);
    InputsDrain(program);
}

// The card frames' menus on the second monitor, whose scale the reference
// pictures' names carry ("100", "200").
void CheckCardFrameMenus(const std::string& launch, const std::string& scale) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CPanelFrames& panels = program.Frames().Shell()->Panels();
        CCardFrame* info = CardOf(panels.Info().hwnd);
        // The patient folder is the folder's own frame, made on its thread.
        const HWND folder = panels.PatientFolder().hwnd;
        CCardFrame* report = CardOf(panels.Report().hwnd);
        EXPECT_TRUE(info && folder && report) << "the frames are made";
        if (!info || !folder || !report) return true;
        EXPECT_EQ(program.PatientFolder() && program.PatientFolder()->Frame()
                      ? program.PatientFolder()->Frame()->GetSafeHwnd()
                      : nullptr,
                  folder);
        EXPECT_EQ(info->ContextMenuId(), kInfoFrameMenu);
        EXPECT_EQ(report->ContextMenuId(), kReportFrameMenu);
        if (CCardFrame* transcribe = CardOf(panels.Transcribe().hwnd)) {
            EXPECT_EQ(transcribe->ContextMenuId(), kTranscribeFrameMenu);
        }

        // The information frame: its own menu, and its "Close" hides it.
        ShowCard(program, panels.Info());
        EXPECT_TRUE(IsWindowVisible(info->GetSafeHwnd()));
        std::vector<std::string> texts;
        bool closePicked = false;
        {
            CModalSteps steps;
            std::function<void()> step;
            int tries = 0;
            step = [&] {
                CTQChoiceMenu* menu = info->OpenMenu();
                if (!menu) {
                    if (++tries < 50) steps.Then(step);
                    return;
                }
                texts = menu->Texts();
                if (HWND popup = menu->Popup() ? menu->Popup()->GetSafeHwnd() : nullptr) {
                    RedrawWindow(popup, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                    if (auto surface = GetWindowSurface(popup)) {
                        EXPECT_TRUE(MatchesPictureReference(*surface, "card-frame-menu-" + scale, 1));
                    }
                }
                const RECT r = menu->EntryRect(kCmdCloseCard);
                EXPECT_GT(r.right, r.left);
                LeftClickAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
                closePicked = true;
            };
            InjectMouseMove(InsideCard(*info));
            InjectMouseButton(VK_RBUTTON, true);
            steps.Then(step);
            InjectMouseButton(VK_RBUTTON, false);
            InputsDrain(program);
            EXPECT_TRUE(InputsPumpUntil(program, [&] { return closePicked && !info->OpenMenu(); }));
            InputsDrain(program);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"Keep on top", "Close", "Cancel"}));
        EXPECT_FALSE(IsWindowVisible(info->GetSafeHwnd())) << "\"Close\" hid the frame";
        EXPECT_TRUE(toolbars_walk::Shown<CTQContextToolbarContainer>().empty()) << "no context toolbar for it";

        // The patient folder: the context toolbar of its own definition.
        ShowCard(program, panels.PatientFolder());
        // Moved onto the second monitor, the folder lays itself out by that
        // monitor's toolbar metrics (its tab strip by the monitor's unit).
        const folder::CPatientFolderFrame* folderFrame = program.PatientFolder()->Frame();
        const IToolbarMetrics* there = program.Frames().MetricsFor(folder);
        EXPECT_NE(there, nullptr);
        EXPECT_NE(there, program.Frames().MetricsFor(program.Frames().MasterFrameWindow()));
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return folderFrame->Metrics() == there; }))
            << "the folder takes the metrics of the monitor it was moved to";
        if (there) {
            EXPECT_EQ(folderFrame->TabHeight(), int(0.875f * 32.0f * there->GetUIScale() + 0.5f));
        }
        RECT folderRect{};
        GetWindowRect(folder, &folderRect);
        const POINT inFolder{(folderRect.left + folderRect.right) / 2, (folderRect.top + folderRect.bottom) / 2};
        // A press dragged away is no click: nothing opens.
        InjectMouseMove(inFolder);
        InjectMouseButton(VK_RBUTTON, true);
        InputsDrain(program);
        InjectMouseMove(POINT{inFolder.x + 60, inFolder.y + 40});
        InputsDrain(program);
        InjectMouseButton(VK_RBUTTON, false);
        InputsDrain(program);
        EXPECT_TRUE(toolbars_walk::Shown<CTQContextToolbarContainer>().empty()) << "a drag opens no menu";
        RightClick(program, inFolder);
        // The folder's own thread takes its input and asks the main thread.
        EXPECT_TRUE(InputsPumpUntil(program,
                                    [&] { return !toolbars_walk::Shown<CTQContextToolbarContainer>().empty(); }));
        const std::vector<CTQContextToolbarContainer*> menus = toolbars_walk::Shown<CTQContextToolbarContainer>();
        EXPECT_EQ(menus.size(), 1u) << "the patient folder's context toolbar";
        if (menus.size() != 1) return true;
        HWND menu = menus.front()->GetSafeHwnd();
        RedrawWindow(menu, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        if (auto surface = GetWindowSurface(menu)) {
            EXPECT_TRUE(MatchesPictureReference(*surface, "folder-context-toolbar-" + scale, 1));
        }
        // The standard toolbar (previous and next study, report panel) over
        // the main menu's "Session" menu.
        EXPECT_NE(toolbars_walk::ButtonOfItem(menu, 974), nullptr) << "Previous study";
        EXPECT_NE(toolbars_walk::ButtonOfItem(menu, 975), nullptr) << "Next study";
        EXPECT_NE(toolbars_walk::MenuOfGroup(menu, 11001), nullptr) << "the Session menu";
        CTQButton* reportButton = toolbars_walk::ButtonOfItem(menu, 985);
        EXPECT_NE(reportButton, nullptr) << "Report panel";
        if (!reportButton) return true;
        EXPECT_FALSE(IsWindowVisible(report->GetSafeHwnd()));
        LeftClickAt(toolbars_walk::Centre(reportButton->GetSafeHwnd()));
        InputsDrain(program);
        EXPECT_FALSE(IsWindow(menu)) << "a pick closes it";
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return IsWindowVisible(report->GetSafeHwnd()) != 0; }))
            << "the picked command ran";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ResetInput();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// The second monitor at twice the unit.
class FrameMenusAt200ProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        ArchiveProgramTest::SetUpTestSuite();
        ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0*;2048x1536+1280+0@2"));
    }
};

}  // namespace frame_menus_program

using namespace frame_menus_program;

TEST_F(FrameMenusProgramTest, EachCardFrameOpensItsOwnMenuAtARightClick) {
    CheckCardFrameMenus(LaunchFile("frame-menus.qvs"), "100");
}

TEST_F(FrameMenusAt200ProgramTest, EachCardFrameOpensItsOwnMenuAtARightClick) {
    CheckCardFrameMenus(LaunchFile("frame-menus.qvs"), "200");
}

TEST_F(FrameMenusProgramTest, QuitWaitsInStandbyWhileStandbyIsAllowedAndEndsTheViewerOtherwise) {
    // Standby allowed (the default): the study closes and the frames hide.
    {
        bool checked = false;
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            program.Post([&] {
                CQVApp& app = program.App();
                EXPECT_EQ(app.Options().standbyEnable, 1);
                app.Commands()->FindByName("Quit")->Run(nullptr);
                InputsDrain(program);
                EXPECT_TRUE(app.IsStandby());
                EXPECT_FALSE(app.IsClosing()) << "the viewer still runs";
                for (HWND frame : program.Frames().MainFrameWindows()) EXPECT_FALSE(IsWindowVisible(frame));
                CDicomDoc* current = program.Documents().Manager().CurrentDocument();
                EXPECT_TRUE(current == nullptr || !current->IsReal()) << "the study was closed";
                checked = true;
                PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
            });
            return false;
        };
        const SViewerRun run = RunViewer({LaunchFile("quit-standby.qvs")}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_TRUE(checked);
    }
    // Standby off: "Quit" ends the viewer on its own, as the frame's close does.
    {
        bool asked = false;
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            program.Post([&] {
                program.App().Options().standbyEnable = 0;
                asked = true;
                PostMessage(program.Frames().MasterFrameWindow(), WM_CLOSE, 0, 0);
            });
            return false;
        };
        const SViewerRun run = RunViewer({LaunchFile("quit-ends.qvs")}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_TRUE(asked);
        EXPECT_FALSE(run.timedOut) << "the frame's close ended the viewer";
        EXPECT_EQ(run.code, 0);
    }
}

TEST_F(FrameMenusProgramTest, ActualSizeOnAnUncalibratedMonitorSaysSoAndKeepsTheZoom) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_NE(panel, nullptr) << "the CT series is hung";
        if (!panel) return true;
        InputsActivate(program, *panel);
        CTileImg* tile = panel->GetFirstViewTile();
        EXPECT_TRUE(tile && tile->GetImage() && tile->GetImage()->HasPixelSpacing());
        if (!tile) return true;
        program.Post([&, panel, tile] {
            const int flags = tile->m_nZoomFlags;
            const double factor = tile->m_dDisplayFactorX;
            // "Actual size" as the reader reaches it: its key Ctrl+Shift+A,
            // then View > "Actual size".
            InjectKey(VK_CONTROL, true);
            InjectKey(VK_SHIFT, true);
            InjectKey('A', true);
            InjectKey('A', false);
            InjectKey(VK_SHIFT, false);
            InjectKey(VK_CONTROL, false);
            InputsDrain(program);
            CHeadlessHand hand(program);
            EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11002, 1242))
                << "View > Actual size";
            InputsDrain(program);
            EXPECT_EQ(tile->m_nZoomFlags, flags) << "the zoom is as it was";
            EXPECT_EQ(tile->m_dDisplayFactorX, factor);
            EXPECT_EQ(panel->GetFirstViewTile(), tile);
            ResetInput();
            checked = true;
            PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
        });
        return false;
    };
    const SViewerRun run = RunViewer({LaunchFile("actual-size.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
    EXPECT_EQ(std::count(run.boxes.begin(), run.boxes.end(),
                         "Cannot set actual size because this monitor hasn't been calibrated."),
              2)
        << "the key and the menu entry each say so\n"
        << run.AllMessages();
}

namespace frame_menus_program {

// A monitor whose calibration came from an earlier run: "Actual size" asks
// "Use old monitor calibration data?" (Yes/No, the question's picture).
// "No" keeps the zoom and asks for the monitor to be calibrated again; "Yes"
// shows the image at its physical size on that monitor's pitch and the
// calibration counts as confirmed, so the next "Actual size" asks nothing.
TEST_F(FrameMenusProgramTest, ActualSizeOnAnEarlierRunsCalibrationAsksWhetherToUseIt) {
    std::vector<int> answers{kMbIdNo, kMbIdYes};
    std::vector<std::string> asked;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        const std::vector<int> yesNo{kMbIdYes, kMbIdNo};
        if (box.ButtonIds() == yesNo && !answers.empty()) {
            asked.push_back(box.GetText());
            EXPECT_EQ(box.PictureId(), CTQMessageBox::PictureOf(kMbYesNo | kMbIconQuestion)) << "a question";
            const int answer = answers.front();
            answers.erase(answers.begin());
            box.OnButton(answer);
            return;
        }
        box.OnButton(box.ButtonIds().front());
    };
    bool checked = false;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_NE(panel, nullptr) << "the CT series is hung";
        if (!panel) return true;
        InputsActivate(program, *panel);
        CTileImg* tile = panel->GetFirstViewTile();
        const std::vector<SMonitorInfo> monitors = GetMonitors();
        const int index = panel->m_nMonitorIndex;
        CMainFrmInfo* record = index >= 0 && size_t(index) < monitors.size()
                                   ? program.Frames().RecordOnScreen(monitors[size_t(index)].rcMonitor)
                                   : nullptr;
        EXPECT_NE(record, nullptr) << "the panel's monitor has a frame record";
        EXPECT_TRUE(tile && tile->GetImage() && tile->GetImage()->GetPixelSpacingX() > 0);
        if (!record || !tile || ::testing::Test::HasFailure()) return true;
        // As the frames read it from the profile at start-up.
        record->calibrated = 1;
        record->oldCalibration = 1;
        record->calibX = record->calibY = 0.25;
        program.Post([&, panel, tile, record] {
            Corvane::ICommand* actualSize = program.App().Commands()->FindByName("ActualImageSize");
            ASSERT_NE(actualSize, nullptr);
            CTileView& view = *panel->GetFirstView();
            const auto fitted = PaintedView(view);
            const int flags = tile->m_nZoomFlags;
            const SIZE shown = tile->m_sizeDisplayed;
            // "No": nothing changes but the wish for a new calibration.
            actualSize->Run(nullptr);
            InputsDrain(program);
            EXPECT_EQ(asked.size(), 1u);
            EXPECT_EQ(tile->m_nZoomFlags, flags);
            EXPECT_EQ(tile->m_sizeDisplayed.cx, shown.cx);
            EXPECT_EQ(record->recalibrate, 1) << "the monitor is to be calibrated again";
            EXPECT_EQ(record->oldCalibration, 1);
            // "Yes": the physical size at 0.25 mm a pixel.
            actualSize->Run(nullptr);
            InputsDrain(program);
            EXPECT_EQ(asked.size(), 2u);
            EXPECT_NE(tile->m_nZoomFlags & CTileImg::kZoomCalibrated, 0);
            const int trueWidth =
                static_cast<int>(tile->GetImage()->GetColumns() * tile->GetImage()->GetPixelSpacingX() / 0.25 + 0.5);
            EXPECT_LE(std::abs(tile->m_sizeDisplayed.cx - trueWidth), 1)
                << tile->m_sizeDisplayed.cx << " pixels wide, true size " << trueWidth;
            EXPECT_EQ(record->oldCalibration, 0) << "confirmed";
            const auto trueSize = PaintedView(view);
            EXPECT_GT(ChangedSamples(*fitted, *trueSize), 0) << "the view shows the image at another size";
            // Back to the plain zoom, then actual size again without a question.
            actualSize->Run(nullptr);
            InputsDrain(program);
            EXPECT_EQ(tile->m_nZoomFlags & CTileImg::kZoomCalibrated, 0);
            actualSize->Run(nullptr);
            InputsDrain(program);
            EXPECT_NE(tile->m_nZoomFlags & CTileImg::kZoomCalibrated, 0);
            EXPECT_EQ(asked.size(), 2u) << "a confirmed calibration is not asked about";
            checked = true;
            PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
        });
        return false;
    };
    const SViewerRun run = RunViewer({LaunchFile("actual-size-old.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
    EXPECT_EQ(asked, (std::vector<std::string>(2, "Use old monitor calibration data?")));
}

}  // namespace frame_menus_program
