// The information panel in the running viewer on the headless display,
// against the fixture archive's sample study, for a user holding the tags
// right (U): View > "DICOM info" ("ShowInfoPanel") shows the information
// frame, whose panel lists the active CT slice's elements (its patient's
// name and instance UID among them); paging the stack with the wheel lists
// the new slice with one fill; typing into the search box keeps only the
// elements whose name matches, and clearing it brings the whole list back.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/oflog/oflog.h>

#include "app/frames/CardFrame.h"
#include "app/frames/MainFrames.h"
#include "app/frames/PanelFrames.h"
#include "app/settings/MachineSettings.h"
#include "server/ServerConnection.h"
#include "app/program/ViewerInputs.h"
#include "app/program/ViewportHosts.h"
#include "app/shell/AppShell.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "layout/InfoPanel.h"
#include "platform/DisplayBackend.h"
#include "platform/Window.h"
#include "dicom/DicomFileHolder.h"
#include "tests/common/ScreenPng.h"
#include "tests/layout/LayoutTestSupport.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/viewport/TileTestSupport.h"
#include "widgets/ToolbarMetrics.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/TextInputWindow.h"

namespace {

using namespace program_test;

const SInfoRow* RowOfTag(const CInfoPanel& panel, const std::string& tag) {
    for (const SInfoRow& row : panel.Rows())
        if (row.tag == tag && row.depth == 0) return &row;
    return nullptr;
}

std::string TagValue(CDcvImage* image, uint32_t tag) {
    std::string value;
    if (image) image->GetTagString(tag, value);
    return value;
}

POINT CentreOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

using InfoPanelProgramTest = ArchiveProgramTest;

TEST_F(InfoPanelProgramTest, DicomInfoListsTheActiveImageFollowsPagingAndFilters) {
    CheckWhenLoaded("info.qvs", [&](CProgram& program, int& checked) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        CViewerInputs* inputs = program.Inputs();
        EXPECT_TRUE(panel && inputs) << "the CT series is hung";
        if (!panel || !inputs) return;
        InputsActivate(program, *panel);
        CTileView& view = *panel->GetFirstView();
        EXPECT_EQ(inputs->CurrentTile(), view.GetTile());

        // View > "DICOM info".
        Corvane::ICommand* show = program.App().Commands()->FindByName("ShowInfoPanel");
        EXPECT_NE(show, nullptr);
        if (!show) return;
        EXPECT_EQ(show->GetDisableCount(), 0) << "the command is not held";
        // The archive's reader holds the tags right (U), which the command
        // asks for; a reader without it first.
        EXPECT_NE(program.Connection().Rights().find('U'), std::string::npos);
        program.Connection().SetRights("RT1");
        show->Run(nullptr);
        InputsDrain(program);
        EXPECT_FALSE(IsWindowVisible(program.Frames().Shell()->Panels().Info().hwnd)) << "not without the right";
        program.Connection().SetRights("view,report,U");
        EXPECT_NE(show->Run(nullptr), -1);
        InputsDrain(program);
        const HWND frameWindow = program.Frames().Shell()->Panels().Info().hwnd;
        auto* frame = dynamic_cast<CInfoFrame*>(CWindowObject::FromHandle(frameWindow));
        EXPECT_TRUE(frame && IsWindowVisible(frameWindow)) << "the information frame is shown";
        if (!frame || !frame->Panel()) return;
        CInfoPanel& info = *frame->Panel();
        // Out of the way of the CT panel, on the second monitor.
        MoveWindow(frameWindow, 1290, 10, 1000, 740, TRUE);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return info.FillCount() > 0 && !info.FillPending(); }));
        CDcvImage* first = view.GetTile()->GetImage();
        EXPECT_EQ(info.ActiveImage(), first);
        const SInfoRow* name = RowOfTag(info, "(0010,0010)");
        // The element as stored (the study model shows it formatted).
        EXPECT_TRUE(name && name->name == "PatientName" && name->value == "QV^Sample") << "the patient's name row";
        const SInfoRow* uid = RowOfTag(info, "(0008,0018)");
        EXPECT_TRUE(uid && uid->value == TagValue(first, 0x00080018)) << "the slice's own instance UID";
        EXPECT_EQ(info.ListData().Count(), info.Rows().size()) << "every row is in the list";
        EXPECT_GT(info.Rows().size(), 20u);
        EXPECT_EQ(frame->Caption(), " Info - " + first->GetPatientName() + " " + first->GetImageId());
        RedrawWindow(frameWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveScreenPng("info_panel_listed.png");

        // A notch of the wheel pages the stack: the panel lists the new slice, filling once.
        const size_t fills = info.FillCount();
        InjectMouseMove(InputsPanelCentre(view));
        InjectMouseWheel(-120);
        InputsDrain(program);
        CDcvImage* second = view.GetTile()->GetImage();
        EXPECT_NE(second, first) << "the wheel paged";
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return info.ActiveImage() == second && !info.FillPending(); }));
        EXPECT_EQ(info.FillCount(), fills + 1);
        uid = RowOfTag(info, "(0008,0018)");
        EXPECT_TRUE(uid && uid->value == TagValue(second, 0x00080018) && uid->value != TagValue(first, 0x00080018))
            << "the rows follow the paged slice";

        // "Name" typed into the search box: only names with it, at once.
        const size_t all = info.Rows().size();
        EXPECT_NE(info.SearchBox(), nullptr);
        if (!info.SearchBox()) return;
        const POINT box = CentreOf(info.SearchBox()->GetSafeHwnd());
        InjectMouseMove(box);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        InputsDrain(program);
        platform_detail::InjectText(U"Name");
        InputsDrain(program);
        EXPECT_EQ(info.SearchText(), "Name");
        EXPECT_LT(info.Rows().size(), all);
        EXPECT_NE(RowOfTag(info, "(0010,0010)"), nullptr) << "the patient's name stays";
        for (const SInfoRow& row : info.Rows()) {
            const bool leads = row.vr == "SQ" || row.itemHeader;
            EXPECT_TRUE(leads || InfoSearchKey(row.name).find("name") != std::string::npos) << row.name;
        }
        RedrawWindow(frameWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveScreenPng("info_panel_filtered.png");
        // Emptied again: the whole list.
        InjectKey(VK_CONTROL, true);
        InjectKey('A', true);
        InjectKey('A', false);
        InjectKey(VK_CONTROL, false);
        InjectKey(VK_BACK, true);
        InjectKey(VK_BACK, false);
        InputsDrain(program);
        EXPECT_EQ(info.SearchText(), "");
        EXPECT_EQ(info.Rows().size(), all);
        ResetInput();
        checked = 1;
    });
}

// Command 33013 ("Show info panel") turns the information frame over for a
// user with the tags right. A hidden panel does not follow the active image;
// shown again it lists the image active now, one fill after its delay. Without
// the right the command shows nothing and hides a shown frame. The report
// display mode was read when the study opened (the input target less one).
TEST_F(InfoPanelProgramTest, ShowInfoPanelListsTheImageActiveWhenItComesUp) {
    CheckWhenLoaded("info-toggle.qvs", [&](CProgram& program, int& checked) {
        EXPECT_EQ(program.App().ReportDisplayMode(), program.App().Focus().InputTarget() - 1);
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_NE(panel, nullptr) << "the CT series is hung";
        if (!panel) return;
        InputsActivate(program, *panel);
        CTileView& view = *panel->GetFirstView();
        const HWND frameWindow = program.Frames().Shell()->Panels().Info().hwnd;
        auto* frame = dynamic_cast<CInfoFrame*>(CWindowObject::FromHandle(frameWindow));
        EXPECT_TRUE(frame && frame->Panel());
        if (!frame || !frame->Panel()) return;
        CInfoPanel& info = *frame->Panel();
        const auto toggle = [&] {
            program.App().HandleExternalCommand("{masterfrm 33013}");
            InputsDrain(program);
        };

        program.Connection().SetRights("RT1");  // a reader without the tags right
        toggle();
        EXPECT_FALSE(IsWindowVisible(frameWindow)) << "not without the right";
        program.Connection().SetRights("view,report,U");
        toggle();
        EXPECT_TRUE(IsWindowVisible(frameWindow)) << "shown";
        MoveWindow(frameWindow, 1290, 10, 1000, 740, TRUE);
        CDcvImage* first = view.GetTile()->GetImage();
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return info.ActiveImage() == first && !info.FillPending(); }));
        toggle();
        EXPECT_FALSE(IsWindowVisible(frameWindow)) << "and hidden again";

        // Paged while hidden: the panel keeps the rows it had.
        const size_t fills = info.FillCount();
        InjectMouseMove(InputsPanelCentre(view));
        InjectMouseWheel(-120);
        InputsDrain(program);
        CDcvImage* second = view.GetTile()->GetImage();
        EXPECT_NE(second, first) << "the wheel paged";
        EXPECT_EQ(info.ActiveImage(), first);
        EXPECT_EQ(info.FillCount(), fills);

        // Shown: emptied at once, then the paged slice's rows.
        toggle();
        EXPECT_TRUE(IsWindowVisible(frameWindow));
        EXPECT_EQ(info.ActiveImage(), second);
        EXPECT_TRUE(InputsPumpUntil(program, [&] { return !info.FillPending(); }));
        EXPECT_EQ(info.FillCount(), fills + 1) << "one fill for the new image";
        const SInfoRow* uid = RowOfTag(info, "(0008,0018)");
        EXPECT_TRUE(uid && uid->value == TagValue(second, 0x00080018) && uid->value != TagValue(first, 0x00080018))
            << "the rows are the paged slice's";
        EXPECT_EQ(frame->Caption(), " Info - " + second->GetPatientName() + " " + second->GetImageId());
        RedrawWindow(frameWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveScreenPng("info_panel_toggled.png");

        // The right taken away: the command hides the frame and shows it no more.
        program.Connection().SetRights("view,report");
        toggle();
        EXPECT_FALSE(IsWindowVisible(frameWindow));
        toggle();
        EXPECT_FALSE(IsWindowVisible(frameWindow));
        ResetInput();
        checked = 1;
    });
}

// "DICOM info" for the archive's own reader, and for readers whose rights
// lack the tags right: the sample reader's rights reach the panel at once,
// without a word; a reader without U, by the menu's command or the frame
// toggle (33013), sees no panel and a box that says why, once each time.
TEST_F(InfoPanelProgramTest, DicomInfoWithoutTheTagsRightSaysWhy) {
    struct SRightsCase {
        const char* rights;  // null: the launch text's own
        const char* route;   // "menu" (ShowInfoPanel) or "toggle" (33013)
        bool shown;
        int boxes;
    };
    const SRightsCase cases[] = {
        {nullptr, "menu", true, 0},
        {nullptr, "toggle", true, 0},
        {"RT1", "menu", false, 1},
        {"RT1", "toggle", false, 1},
        {"", "menu", false, 1},
    };
    std::vector<std::string> boxes;
    std::vector<std::string> faults;
    SViewerHooks hooks;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxes.push_back(box.GetTitle() + ": " + box.GetText());
        box.OnButton(box.ButtonIds().front());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        const std::string own = program.Connection().Rights();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        if (panel) InputsActivate(program, *panel);
        const HWND frameWindow = program.Frames().Shell()->Panels().Info().hwnd;
        for (const SRightsCase& c : cases) {
            const std::string name = std::string(c.rights ? c.rights : own) + " by " + c.route;
            program.Connection().SetRights(c.rights ? c.rights : own);
            program.Frames().Shell()->Panels().ShowFrame(program.Frames().Shell()->Panels().Info(), false);
            InputsDrain(program);
            const size_t before = boxes.size();
            if (std::string(c.route) == "menu")
                program.App().Commands()->FindByName("ShowInfoPanel")->Run(nullptr);
            else
                program.App().HandleExternalCommand("{masterfrm 33013}");
            InputsDrain(program);
            if (IsWindowVisible(frameWindow) != c.shown)
                faults.push_back(name + ": the frame is " + (c.shown ? "hidden" : "shown"));
            if (int(boxes.size() - before) != c.boxes)
                faults.push_back(name + ": " + std::to_string(boxes.size() - before) + " boxes");
        }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("info-rights.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
    ASSERT_EQ(boxes.size(), 3u);
    for (const std::string& box : boxes) {
        EXPECT_NE(box.find("DICOM info: "), std::string::npos) << box;
        EXPECT_NE(box.find("(U)"), std::string::npos) << "the box names the right: " << box;
    }
}

LRESULT PlainWindow(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The reader's "DICOM info" command of the master frame (33013), shown or hidden.
void ToggleInfoFrame(CProgram& program) {
    program.App().HandleExternalCommand("{masterfrm 33013}");
    InputsDrain(program);
}

// The second monitor's frame switched on or off in the machine settings, as
// the settings window's OK applies them.
void SwitchSecondFrame(CProgram& program, bool on) {
    program.App().Settings().SetInt("Local/Frames/Frame2/Enabled", on ? 1 : 0, false);
    program.Frames().Shell()->MachineSettings().LoadLocalSettings(true);
    InputsDrain(program);
}

// A top-level window of the viewer's thread that is none of its frames (not shown yet).
HWND MakeOtherTopLevelWindow() {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainWindow;
    wc.lpszClassName = "QVTestOtherTopLevel";
    RegisterClass(&wc);
    return CreateWindowEx(0, "QVTestOtherTopLevel", "other", WS_POPUP, 20, 20, 200, 100, nullptr, 0, nullptr);
}

// The information frame hidden by the reader (command 33013 again) hands the
// focus on to the window focused before it: the main frame comes forward,
// not another window that merely lies above it, and the frame's key leaves
// the focus order.
TEST_F(InfoPanelProgramTest, HidingTheInfoFrameBringsTheMainFrameForward) {
    CheckWhenLoaded("info-focus.qvs", [&](CProgram& program, int& checked) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_NE(panel, nullptr) << "the CT series is hung";
        if (!panel) return;
        InputsActivate(program, *panel);
        const HWND master = program.Frames().MasterFrameWindow();
        const HWND infoWindow = program.Frames().Shell()->Panels().Info().hwnd;
        EXPECT_TRUE(master && infoWindow);
        if (!master || !infoWindow) return;
        const auto toggle = [&] { ToggleInfoFrame(program); };
        program.Connection().SetRights("view,report,U");
        SetForegroundWindow(master);
        InputsDrain(program);
        const std::string orderBefore = program.App().Focus().Order();
        EXPECT_EQ(orderBefore.substr(0, 1), "0") << orderBefore;
        // Another window of the viewer's thread above the main frame, never focused.
        const HWND other = MakeOtherTopLevelWindow();
        EXPECT_TRUE(other);
        if (!other) return;
        ShowWindow(other, SW_SHOWNOACTIVATE);
        SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        InputsDrain(program);
        EXPECT_EQ(GetForegroundWindow(), master);
        toggle();
        EXPECT_TRUE(IsWindowVisible(infoWindow));
        EXPECT_EQ(GetForegroundWindow(), infoWindow) << "shown in front";
        // The info panel takes the keys, and its letter leads the focus order.
        EXPECT_EQ(program.App().Focus().InputTarget(), kTargetInfoPanel);
        EXPECT_EQ(program.App().Focus().Order().substr(0, 1), "I") << program.App().Focus().Order();
        toggle();
        EXPECT_FALSE(IsWindowVisible(infoWindow));
        EXPECT_EQ(GetForegroundWindow(), master) << "the main frame comes forward";
        EXPECT_EQ(program.App().Focus().Order().find('I'), std::string::npos) << program.App().Focus().Order();
        DestroyWindow(other);
        ResetInput();
        checked = 1;
    });
}

// The second monitor's frame goes (the machine settings switch it off) while
// the reader works in another window: the frame's digit leaves the focus
// order and the viewer's window focused last, the information frame, comes
// forward. Hidden afterwards, the information frame hands the focus on to
// the main frame that is left.
TEST_F(InfoPanelProgramTest, AMainFrameThatGoesHandsTheFocusToTheViewersWindowFocusedLast) {
    CheckWhenLoaded("frame-gone-focus.qvs", [&](CProgram& program, int& checked) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_NE(panel, nullptr) << "the CT series is hung";
        if (!panel) return;
        InputsActivate(program, *panel);
        CMainFrames& frames = program.Frames().Shell()->Frames();
        EXPECT_EQ(frames.Records().size(), 2u) << "a frame on each monitor";
        if (frames.Records().size() != 2) return;
        const HWND master = program.Frames().MasterFrameWindow();
        const HWND second = frames.Records()[1]->frame;
        const HWND infoWindow = program.Frames().Shell()->Panels().Info().hwnd;
        EXPECT_TRUE(master && second && infoWindow && second != master);
        if (!master || !second || !infoWindow || second == master) return;
        const auto toggleInfo = [&] { ToggleInfoFrame(program); };
        program.Connection().SetRights("view,report,U");
        // Focused in turn: the second frame, the master frame, the information frame.
        SetForegroundWindow(second);
        InputsDrain(program);
        SetForegroundWindow(master);
        InputsDrain(program);
        toggleInfo();
        EXPECT_EQ(GetForegroundWindow(), infoWindow);
        EXPECT_EQ(program.App().Focus().Order(), "I01");
        // The reader goes on in a window that is none of the viewer's frames.
        const HWND other = MakeOtherTopLevelWindow();
        EXPECT_TRUE(other);
        if (!other) return;
        ShowWindow(other, SW_SHOW);
        SetForegroundWindow(other);
        InputsDrain(program);
        EXPECT_EQ(GetForegroundWindow(), other);
        EXPECT_EQ(program.App().Focus().Order(), "I01");

        // The second monitor's frame is switched off.
        SwitchSecondFrame(program, false);
        EXPECT_FALSE(IsWindow(second)) << "the frame went";
        EXPECT_EQ(program.App().Focus().Order(), "I0") << "the frame's digit left, the others kept their places";
        EXPECT_EQ(GetForegroundWindow(), infoWindow) << "the viewer's window focused last comes forward";
        PaintAll();
        SaveScreenPng("main_frame_gone_focus.png");

        // The information frame hidden: the frame that is left comes forward.
        toggleInfo();
        EXPECT_FALSE(IsWindowVisible(infoWindow));
        EXPECT_EQ(GetForegroundWindow(), master) << "the main frame left comes forward";
        EXPECT_EQ(program.App().Focus().Order(), "0");
        DestroyWindow(other);
        // The second frame back, for what runs after in this process.
        SwitchSecondFrame(program, true);
        ResetInput();
        checked = 1;
    });
}

// Three monitors, a frame on each, focused in turn: the second frame, the
// master frame, the third frame. The second frame is switched off: the
// third frame, now the second of the frames shown, keeps its place in the
// focus order under its new digit, and comes forward when the information
// frame shown over it is hidden. The second monitor's frame made again
// moves the third frame's digit back up.
TEST_F(InfoPanelProgramTest, AMiddleMainFrameThatGoesLeavesTheFocusOrderNamingTheFramesBehindIt) {
    ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0*;1024x768+1280+0;1024x768+2304+0"));
    struct SMonitorsBack {
        ~SMonitorsBack() { SetVirtualMonitorsFromText("1280x800+0+0*;1024x768+1280+0"); }
    } monitorsBack;
    CheckWhenLoaded("middle-frame-gone.qvs", [&](CProgram& program, int& checked) {
        ResetInput();
        CMainFrames& frames = program.Frames().Shell()->Frames();
        EXPECT_EQ(frames.Records().size(), 3u) << "a frame on each monitor";
        if (frames.Records().size() != 3) return;
        const HWND master = program.Frames().MasterFrameWindow();
        const HWND second = frames.Records()[1]->frame, third = frames.Records()[2]->frame;
        const HWND infoWindow = program.Frames().Shell()->Panels().Info().hwnd;
        EXPECT_TRUE(master && second && third && infoWindow && master == frames.Records()[0]->frame);
        if (!master || !second || !third || !infoWindow) return;
        program.Connection().SetRights("view,report,U");
        const auto digits = [&] {
            std::string d;
            for (char c : program.App().Focus().Order())
                if (c >= '0' && c <= '9') d += c;
            return d;
        };
        for (HWND frame : {second, master, third}) {
            SetForegroundWindow(frame);
            InputsDrain(program);
        }
        EXPECT_EQ(program.App().Focus().Order(), "201");

        // The second monitor's frame is switched off.
        SwitchSecondFrame(program, false);
        EXPECT_FALSE(IsWindow(second)) << "the frame went";
        EXPECT_EQ(program.App().MainFrames(), (std::vector<HWND>{master, third}));
        EXPECT_EQ(program.App().Focus().Order(), "10") << "the third frame is the second one shown now";
        EXPECT_EQ(GetForegroundWindow(), third) << "the frame in front stays there";

        // The information frame over it, hidden again: the third frame comes forward.
        ToggleInfoFrame(program);
        EXPECT_EQ(GetForegroundWindow(), infoWindow);
        EXPECT_EQ(program.App().Focus().Order(), "I10");
        ToggleInfoFrame(program);
        EXPECT_FALSE(IsWindowVisible(infoWindow));
        EXPECT_EQ(GetForegroundWindow(), third);
        EXPECT_EQ(program.App().Focus().Order(), "10");
        PaintAll();
        SaveScreenPng("middle_frame_gone_focus.png");

        // Made again in front of the third frame: its digit moves up with it.
        SwitchSecondFrame(program, true);
        const std::vector<HWND> shown = program.App().MainFrames();
        EXPECT_EQ(shown.size(), 3u);
        EXPECT_TRUE(shown.size() == 3 && shown[0] == master && shown[2] == third);
        std::string before = digits();
        std::erase(before, '1');  // the new frame's, when it came forward
        EXPECT_EQ(before, "20") << program.App().Focus().Order();
        // Every digit names a frame shown, each once.
        for (char c : digits()) EXPECT_LT(c - '0', static_cast<int>(shown.size())) << program.App().Focus().Order();
        ResetInput();
        checked = 1;
    });
}

// The information frame follows the active view's image. The second
// monitor's frame goes while the frame shows its data: for a view of the
// master frame the frame goes on listing that image, and for a view of the
// frame that went it lists what is current once the view is gone, its
// title naming that image or none, never the gone view's image.
TEST_F(InfoPanelProgramTest, TheInfoFrameListsTheCurrentImageAfterTheMainFrameItFollowedGoes) {
    for (const bool onSecond : {false, true}) {
        SCOPED_TRACE(onSecond ? "a view of the frame that goes" : "a view of the master frame");
        CheckWhenLoaded("info-frame-gone.qvs", [&](CProgram& program, int& checked) {
            ResetInput();
            CMainFrames& frames = program.Frames().Shell()->Frames();
            EXPECT_EQ(frames.Records().size(), 2u) << "a frame on each monitor";
            if (frames.Records().size() != 2) return;
            const HWND master = program.Frames().MasterFrameWindow();
            const HWND second = frames.Records()[1]->frame;
            // A view of the frame chosen.
            CImagePanel* panel = nullptr;
            program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
                auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
                CTileView* view = content ? content->Panel().GetFirstView() : nullptr;
                if (panel || !view || !view->GetTile() || !view->GetTile()->GetImage()) return;
                if (GetAncestor(view->GetSafeHwnd(), GA_ROOT) == (onSecond ? second : master)) panel = &content->Panel();
            });
            EXPECT_NE(panel, nullptr) << "a view with an image on that frame";
            if (!panel) return;
            InputsActivate(program, *panel);
            CDcvImage* followed = panel->GetFirstView()->GetTile()->GetImage();
            const HWND infoWindow = program.Frames().Shell()->Panels().Info().hwnd;
            auto* frame = dynamic_cast<CInfoFrame*>(CWindowObject::FromHandle(infoWindow));
            EXPECT_TRUE(frame && frame->Panel());
            if (!frame || !frame->Panel()) return;
            CInfoPanel& info = *frame->Panel();
            program.Connection().SetRights("view,report,U");
            ToggleInfoFrame(program);
            EXPECT_TRUE(InputsPumpUntil(program, [&] { return info.ActiveImage() == followed && !info.FillPending(); }));
            EXPECT_FALSE(info.Rows().empty());

            SwitchSecondFrame(program, false);
            EXPECT_FALSE(IsWindow(second)) << "the frame went";
            EXPECT_TRUE(InputsPumpUntil(program, [&] { return !info.FillPending(); }));
            CTileImg* activeTile = program.Inputs()->GetCurrentTileData()->Ref();
            if (!onSecond) {
                // Still on the screen, still active, still listed.
                EXPECT_EQ(program.PanelHost()->GetActivePanel(), panel);
                EXPECT_EQ(info.ActiveImage(), followed);
                const SInfoRow* uid = RowOfTag(info, "(0008,0018)");
                EXPECT_TRUE(uid && uid->value == TagValue(followed, 0x00080018)) << "the rows are the image's";
                EXPECT_EQ(frame->Caption(), " Info - " + followed->GetPatientName() + " " + followed->GetImageId());
            } else {
                // Its view left the screen with the frame: no view is active,
                // and the frame lists nothing under a title naming no image.
                EXPECT_EQ(program.PanelHost()->GetActivePanel(), nullptr);
                EXPECT_EQ(activeTile, nullptr);
                EXPECT_EQ(info.ActiveImage(), nullptr);
                EXPECT_TRUE(info.Rows().empty());
                EXPECT_EQ(frame->Caption(), " Info");
            }
            PaintAll();
            SaveScreenPng(onSecond ? "info_after_its_frame_went.png" : "info_after_another_frame_went.png");
            ToggleInfoFrame(program);
            SwitchSecondFrame(program, true);
            ResetInput();
            checked = 1;
        });
    }
}

// The panel of a small CT object (a multi-valued element, a sequence of one
// item, a private block) at 100 and 200 percent, as the reader sees it.
TEST(InfoPanelPicture, TheListOfAnObjectMatchesItsReferencePictures) {
    qvtest::CHostScope scope;
    TileWorld world(SImageShape(8, 8));
    DcmFileFormat file;
    DcmDataset& ds = *file.getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    ds.putAndInsertString(DCM_SOPInstanceUID, "1.2.826.0.1.3680043.10.1217.55.1");
    ds.putAndInsertString(DCM_ImageType, "ORIGINAL\\PRIMARY\\AXIAL");
    ds.putAndInsertString(DCM_Modality, "CT");
    ds.putAndInsertString(DCM_PatientName, "QV^Reference");
    ds.putAndInsertString(DCM_PatientID, "REF55");
    DcmItem* item = nullptr;
    ds.findOrCreateSequenceItem(DCM_ReferencedImageSequence, item, -2);
    if (item) {
        item->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
        item->putAndInsertString(DCM_ReferencedSOPInstanceUID, "1.2.826.0.1.3680043.10.1217.55.2");
    }
    ds.putAndInsertString(DcmTag(0x0009, 0x0010, EVR_LO), "QV PRIVATE");
    ds.putAndInsertString(DcmTag(0x0009, 0x1001, EVR_LO), "kept");
    ds.putAndInsertUint16(DCM_Rows, 8);
    ds.putAndInsertUint16(DCM_Columns, 8);
    auto* holder = new CDicomFileHolder();
    holder->InitFromDataset(&file, "reference");
    world.image->SetFileHolder(holder);
    struct SCase {
        float unit;
        SIZE size;
        const char* name;
    } cases[] = {{32, {960, 320}, "info-panel-100"}, {64, {1920, 640}, "info-panel-200"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetDrivenClock(true);
        CToolbarMetrics metrics{nullptr, c.unit, 3, 0.75f, 0.48f};
        CWindowObject parent;
        CWindowObject::EnsureClass("QvInfoPictureParent");
        ASSERT_TRUE(parent.CreateEx(0, "QvInfoPictureParent", "", WS_POPUP | WS_VISIBLE,
                                    RECT{0, 0, c.size.cx, c.size.cy}, nullptr));
        {
            CInfoPanel panel(&metrics);
            ASSERT_TRUE(panel.Create(parent.GetSafeHwnd(), RECT{0, 0, c.size.cx, c.size.cy}));
            SInputData<CTileImg*> current{101, nullptr};
            panel.BindActiveTile(&current);
            current.Set(world.tile);
            AdvanceDrivenClock(CInfoPanel::kFillDelayMs);
            qvtest::PumpAll();
            EXPECT_EQ(panel.FillCount(), 1u);
            RedrawWindow(parent.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            qvtest::PumpAll();
            auto surface = GetWindowSurface(parent.GetSafeHwnd());
            ASSERT_TRUE(surface);
            EXPECT_TRUE(MatchesPictureReference(*surface, c.name, 1));
            panel.BindActiveTile(nullptr);
            panel.DestroyWindow();
        }
        parent.DestroyWindow();
        SetDrivenClock(false);
    }
}

}  // namespace
