// The report's key images in the running viewer under X11: a key image the
// reader changes where the report frame shows it (its panel in the strip
// below the page) goes up with the report as the reader left it, and one
// made before the page loaded goes up with what is typed there later; on a
// monitor of a larger scale the key images are shown larger.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/shell/AppReports.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "dicom/QVReport.h"
#include "platform/Display.h"
#include "reports/panels/ReportPanel.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "tests/program/x11/ReportFrameX11Support.h"

namespace key_image_x11 {

using namespace x11_program;
using report_frame_x11_support::OpenReportFrame;
using report_frame_x11_support::TypeIntoField;

class KeyImageX11 : public X11ProgramTest {};

// The "light" line of a figure text (window, centre, inverted, grey).
std::string LightLine(const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("light ", 0) == 0) return line;
    return {};
}

POINT Middle(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// A key image shown in the report frame's strip, as the reader made it.
struct SStripKeyImage {
    CReportPanel* panel = nullptr;
    HWND frame = nullptr;
    CQVReport* report = nullptr;
    Corvane::ICommand* command = nullptr;
    CImagePanel* shown = nullptr;
    uint64_t serial = 0;
};

// The reader clicks the CT tile, opens the report frame, makes the tile a
// key image, opens the strip with its button and clicks the key image
// there: its panel is the active one. False (with the failure said) when a
// step did not come.
bool ShowKeyImageInTheStrip(CProgram& program, CXTestHand& hand, CDicomDoc& document, SStripKeyImage& out) {
    CImagePanel* ct = X11CtPanel(program);
    EXPECT_NE(ct, nullptr);
    if (!ct || !ct->GetFirstView() || !program.Reports()) return false;
    toolbars_walk::Click(hand, Middle(ct->GetFirstView()->GetSafeHwnd()), VK_LBUTTON);
    X11LoopUntil(program, [&] { return false; }, 200);
    out.panel = OpenReportFrame(program, hand, out.frame);
    EXPECT_NE(out.panel, nullptr);
    if (!out.panel) return false;
    CReportPanel* panel = out.panel;
    CDcvStudy* study = document.GetStudyAt(0);
    EXPECT_TRUE(X11LoopUntil(program, [&] {
        return study && (program.Reports()->ReadState(study) & kReportUsable) != 0;
    })) << "the report was read";
    out.report = panel->Report();
    EXPECT_NE(out.report, nullptr);
    if (!out.report) return false;

    // "CreateKeyImage" on the current tile, run through its command
    // object: the default profile puts it on no button or key.
    out.command = program.App().Commands()->BuiltIn("CreateKeyImage");
    EXPECT_NE(out.command, nullptr);
    if (!out.command) return false;
    EXPECT_EQ(out.command->Run(nullptr), 1);
    EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->KeyImageDrawers().size() == 1; })) << "a drawer";
    if (panel->KeyImageDrawers().size() != 1) return false;
    out.shown = panel->KeyImageDrawers().front().panel.get();
    out.serial = panel->KeyImageDrawers().front().serial;
    EXPECT_NE(out.shown, nullptr);
    if (!out.shown || !out.shown->GetFirstView() || !out.shown->GetFirstView()->GetTile()) return false;

    // The strip's button opens it.
    RECT strip{};
    GetWindowRect(panel->KeyImageWindow(), &strip);
    const RECT button = panel->KeyImageButton();
    toolbars_walk::Click(hand, POINT{strip.left + (button.left + button.right) / 2,
                                     strip.top + (button.top + button.bottom) / 2}, VK_LBUTTON);
    EXPECT_TRUE(X11LoopUntil(program, [&] { return !panel->KeyImagesHidden(); })) << "the strip shows";
    X11LoopUntil(program, [&] { return false; }, 200);

    // The reader clicks the key image: its panel is the active one.
    CImagePanel* shown = out.shown;
    toolbars_walk::Click(hand, Middle(shown->GetFirstView()->GetSafeHwnd()), VK_LBUTTON);
    EXPECT_TRUE(X11LoopUntil(program, [&] { return ImagePanelHostOrDefault().GetActivePanel() == shown; }))
        << "the key image's panel is active";
    return ImagePanelHostOrDefault().GetActivePanel() == shown;
}

// A viewer run in which the reader has made the CT tile a key image and
// clicked it in the strip (ShowKeyImageInTheStrip); `check` goes on from
// there. False when the run did not come so far.
bool RunWithKeyImageInTheStrip(Display* dpy, const std::string& launch,
                               const std::function<void(CProgram&, CXTestHand&, SStripKeyImage&)>& check) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CXTestHand hand(dpy, program);
        SStripKeyImage key;
        if (!ShowKeyImageInTheStrip(program, hand, document, key)) return true;
        check(program, hand, key);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
    return checked;
}

// The reader makes the CT tile a key image, opens the strip, clicks the key
// image there and presses I: the key image is inverted where it is shown,
// the report counts a key-image change, and "Upload report" sends the
// inverted key image. Before, the strip's panel changed alone and the
// report sent the key image as it was attached.
TEST_F(KeyImageX11, AKeyImageInvertedInTheReportStripGoesUpInverted) {
    RunWithKeyImageInTheStrip(dpy, launch, [&](CProgram& program, CXTestHand& hand, SStripKeyImage& key) {
        CReportPanel* panel = key.panel;
        CQVReport* report = key.report;
        CImagePanel* shown = key.shown;
        CTileImg* tile = shown->GetFirstView()->GetTile();
        const uint64_t serial = key.serial;
        const HWND frame = key.frame;
        const std::string before = report->GetAllKeyImageText();
        EXPECT_EQ(LightLine(before).substr(0, 6), "light ") << before;
        report->SetSentChangedBits(report->SentChangedBits() & ~0x8u);

        // I inverts the active panel.
        PressKey(dpy, XK_i);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return tile->m_bInvert != 0; })) << "the key image is inverted";
        const std::string after = report->GetAllKeyImageText();
        const std::string light = LightLine(after);
        std::istringstream fields(light.substr(light.find(' ') + 1));
        int window = 0, centre = 0, inverted = 0;
        fields >> window >> centre >> inverted;
        EXPECT_EQ(inverted, 1) << "the report's key image is inverted: " << after;
        EXPECT_NE(LightLine(before), light);
        EXPECT_EQ(report->SentChangedBits() & 0x8, 0x8u) << "a key-image change to send";
        X11LoopUntil(program, [&] { return false; }, 200);
        EXPECT_EQ(panel->KeyImageDrawers().size(), 1u);
        if (panel->KeyImageDrawers().size() != 1) return;
        EXPECT_EQ(panel->KeyImageDrawers().front().panel.get(), shown) << "the strip was not built again";
        EXPECT_EQ(panel->KeyImageDrawers().front().serial, serial);

        // "Upload report" from the frame's Report Tools menu sends it so.
        const uint64_t uploads = fixture->ReportUploads();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1648));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return fixture->ReportUploads() > uploads; })) << "an upload";
        const std::string body = fixture->LastReportUpload();
        // The archive of the sample takes the report as a form: the figure
        // text's blanks are "+", its line ends "%0a".
        std::string formed = light;
        for (char& c : formed)
            if (c == ' ') c = '+';
        EXPECT_NE(body.find("int0_figure="), std::string::npos) << body.substr(0, 3000);
        EXPECT_NE(body.find("%0a" + formed + "%0a"), std::string::npos) << light << " in " << body.substr(0, 3000);
    });
}

// The archive holds the report page back while the reader makes the CT
// tile a key image in the open report frame; once the page has come, the
// reader types into its impression and "Upload report" sends the typed
// text with the key image made before the page loaded.
TEST_F(KeyImageX11, AKeyImageMadeBeforeThePageLoadedGoesUpWithWhatIsTypedInThePageLater) {
    fixture->HoldReplies("/cases/reportview.jsp");
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CXTestHand hand(dpy, program);
        CImagePanel* ct = X11CtPanel(program);
        CAppShell* shell = program.Frames().Shell();
        EXPECT_TRUE(ct && ct->GetFirstView() && program.Reports() && shell);
        if (!ct || !ct->GetFirstView() || !program.Reports() || !shell) return true;
        toolbars_walk::Click(hand, Middle(ct->GetFirstView()->GetSafeHwnd()), VK_LBUTTON);
        CPanelFrames& frames = shell->Panels();
        const HWND frame = frames.Report().hwnd;
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 985));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame) != 0; })) << "the frame shows";
        SetWindowPos(frame, HWND_TOP, 100, 100, 1500, 700, SWP_SHOWWINDOW);
        CDcvStudy* study = document.GetStudyAt(0);
        CReportPanel* panel = nullptr;
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            panel = dynamic_cast<CReportPanel*>(frames.ReportPanels().CurrentPanel(false));
            return panel && panel->Report() && study && (program.Reports()->ReadState(study) & kReportUsable) != 0;
        })) << "the report was read";
        if (!panel || !panel->Report()) return true;
        EXPECT_TRUE(X11LoopUntil(program, [&] { return fixture->Count(EFixtureKind::Held) > 0; }))
            << "the page is asked for";
        EXPECT_FALSE(panel->PageShown()) << "the archive holds the page";

        Corvane::ICommand* command = program.App().Commands()->BuiltIn("CreateKeyImage");
        EXPECT_NE(command, nullptr);
        if (!command) return true;
        EXPECT_EQ(command->Run(nullptr), 1);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->KeyImageDrawers().size() == 1; })) << "a drawer";
        CQVReport& report = *panel->Report();
        const std::string figure = report.GetAllKeyImageText();
        EXPECT_FALSE(LightLine(figure).empty()) << figure;
        const uint32_t before = report.SentChangedBits() & ~0x1u;
        EXPECT_NE(before, 0u) << "the key image is a change to send";

        fixture->ReleaseHeld();
        EXPECT_TRUE(X11LoopUntil(program, [&] { return panel->PageShown() || panel->PageFailed(); }));
        EXPECT_TRUE(panel->PageShown());
        if (!panel->PageShown() || !panel->View()) return true;
        EXPECT_EQ(report.SentChangedBits() & before, before) << "taking the page kept what was recorded before";
        // One key: keys typed in quick succession right after the held page
        // came were seen lost after the first under a loaded machine.
        TypeIntoField(dpy, program, *panel, "impression", {XK_z});
        const uint64_t uploads = fixture->ReportUploads();
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, frame, 11106, 1648));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return fixture->ReportUploads() > uploads; })) << "an upload";
        const std::string body = fixture->LastReportUpload();
        EXPECT_NE(body.find("impr=z&"), std::string::npos) << body.substr(0, 3000);
        std::string formed = LightLine(figure);
        for (char& c : formed)
            if (c == ' ') c = '+';
        EXPECT_NE(body.find("int0_figure="), std::string::npos) << body.substr(0, 3000);
        EXPECT_NE(body.find("%0a" + formed + "%0a"), std::string::npos) << formed << " in " << body.substr(0, 3000);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
}

// The reader clicks the key image in the strip and runs "CreateKeyImage"
// on it, which takes it off the report: its figure is deleted there and
// then, and the strip's drawer lets go of it at once and hides (its panel
// may be the window whose message took it off, so it goes with the strip's
// next following of the report). Before, the drawer kept the deleted
// figure and showed the key image until that next message.
TEST_F(KeyImageX11, AKeyImageTakenOffInTheStripLeavesItsDrawerAtOnce) {
    RunWithKeyImageInTheStrip(dpy, launch, [&](CProgram& program, CXTestHand&, SStripKeyImage& key) {
        EXPECT_NE(key.panel->KeyImageDrawers().front().figure, nullptr);
        EXPECT_EQ(key.report->KeyImageCount(), 1u);
        EXPECT_TRUE(IsWindowVisible(key.shown->GetSafeHwnd()));

        // The question before taking it off is another test's; here the
        // reader has turned it off.
        program.App().Settings().SetInt("Frame/Warnings/DelImgFromReportPanelWarning", 0, false);
        EXPECT_EQ(key.command->Run(nullptr), 1);
        EXPECT_EQ(key.report->KeyImageCount(), 0u) << "taken off the report";
        // No message has run since: the drawer let go of the figure itself.
        EXPECT_EQ(key.panel->KeyImageDrawers().size(), 1u) << "the drawer goes at the next following";
        if (key.panel->KeyImageDrawers().size() != 1) return;
        EXPECT_EQ(key.panel->KeyImageDrawers().front().figure, nullptr) << "the drawer holds the deleted figure";
        EXPECT_FALSE(IsWindowVisible(key.shown->GetSafeHwnd())) << "the taken-off key image still shows";
        EXPECT_TRUE(X11LoopUntil(program, [&] { return key.panel->KeyImageDrawers().empty(); })) << "the drawer went";
    });
}

// Both monitors at one and a half times the usual scale.
class KeyImageScaleX11 : public X11ProgramTest {
public:
    void SetUp() override {
        X11ProgramTest::SetUp();
        constexpr const char* kScaled = "1920x1080+0+0@1.5*;1920x1080+1920+0@1.5";
        setenv("QV_VIRTUAL_MONITORS", kScaled, 1);
        ASSERT_TRUE(SetVirtualMonitorsFromText(kScaled));
    }
    void TearDown() override {
        SetVirtualMonitors({});
        X11ProgramTest::TearDown();
    }
};

// On a monitor at 1.5 times the scale, the key image the reader makes is
// shown in the strip at the report's key-image size times 1.5 (384 pixels
// for the usual 256): the figure carries that size and the strip's square
// is the figure's. Before, the strip drew every key image at the report's
// size whatever the monitor.
TEST_F(KeyImageScaleX11, AKeyImageIsShownInTheStripAtTheReportsSizeTimesTheMonitorsScale) {
    RunWithKeyImageInTheStrip(dpy, launch, [&](CProgram&, CXTestHand&, SStripKeyImage& key) {
        const int expected = int(key.report->keyImageWidth * 1.5 + 0.5);
        EXPECT_EQ(key.report->keyImageWidth, 256) << "the sample user's size";
        const IPSFigure* figure = key.panel->KeyImageDrawers().front().figure;
        EXPECT_NE(figure, nullptr);
        if (!figure) return;
        int width = 0, height = 0;
        EXPECT_TRUE(figure->GetDisplaySize(width, height)) << "the key image carries its display size";
        EXPECT_EQ(width, expected);
        EXPECT_EQ(height, expected);
        RECT shown{};
        GetWindowRect(key.shown->GetSafeHwnd(), &shown);
        EXPECT_EQ(shown.right - shown.left, expected) << "the key image's square in the strip";
        EXPECT_EQ(shown.bottom - shown.top, expected);
    });
}

}  // namespace key_image_x11
