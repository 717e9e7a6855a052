// A reading session walked as a radiologist works, on the X11 backend with
// the server's own pointer and keyboard: the viewer signs in with the launch
// text of the sample study and a prior of the same patient, hangs them on
// both monitors with the thumbnails; the corner texts tell the patient, the
// image and its window; the window follows the right drag, the preset keys,
// reset and invert; the wheel and the keys page the CT; a ruler drawn with
// the toolbar's tool measures what the image's pixel spacing gives.
// Each step checks the viewer's state and what the server's screen shows,
// against values the test works out itself from the phantom's layout
// (tools/SampleStudy.h).
// Skipped with a message where Xvfb cannot start.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "annotations/Annotation.h"
#include "annotations/AnnotationSet.h"
#include "app/frames/FrameClient.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridPage.h"
#include "layout/ThumbnailPanelWnd.h"
#include "overlays/TileTextLayout.h"
#include "tests/program/ScreenReference.h"
#include "tools/SampleStudy.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/Button.h"
// Last: Xlib's macros would clash with the names above.
#include "tests/program/x11/X11ProgramSupport.h"

namespace {

using namespace program_test;
using namespace x11_program;

// The sample study and, as its prior, eight CT slices of the same patient.
class ReadingSessionX11 : public X11ProgramTest {
public:
    void Serve(SFixtureOptions& options) override {
        const std::filesystem::path prior = home.Root() / "prior";
        const SSampleStudy written = WriteSampleCT(prior.string(), 8, 7, 128);
        ASSERT_EQ(written.error, "");
        options.priorFolders.push_back(prior.string());
    }
};

void PaintAll() {
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
}

// The corner texts of a tile, one line per laid-out line.
std::vector<std::string> CornerLines(CTileImg& tile) {
    std::vector<std::string> lines;
    auto* layout = dynamic_cast<CTileTextLayout*>(tile.GetTextLayout());
    if (!layout) return lines;
    for (int slot = 0; slot < 4; ++slot)
        for (const SDrawingStringLine& line : layout->Slot(slot).block.lines) {
            std::string text;
            for (const SDrawingString& s : line.strings) text += s.text;
            lines.push_back(text);
        }
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// Where the sample CT's phantom point (x, y in mm, patient axes) shows on
// the screen: 256 columns of 1.5 mm centred on x = y = 0, laid into the view
// at the tile's origin and display factor.
POINT CtPointOnScreen(CTileView& view, double xMm, double yMm) {
    CTileImg& tile = *view.GetTile();
    const double column = xMm / 1.5 + 127.5, row = yMm / 1.5 + 127.5;
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    return POINT{int32_t(std::lround(r.left + tile.m_ptOrigin.x + (column + 0.5) * tile.m_dDisplayFactorX)),
                 int32_t(std::lround(r.top + tile.m_ptOrigin.y + (row + 0.5) * tile.m_dDisplayFactorY))};
}

// The mean grey the server shows in the 5x5 square around a point.
int ScreenGreyAt(Display* dpy, POINT at) {
    XSync(dpy, False);
    const RECT square{at.x - 2, at.y - 2, at.x + 3, at.y + 3};
    const std::vector<uint32_t> shown = qvtest::ScreenPixels(dpy, square);
    if (shown.size() != 25) return -1;
    int sum = 0;
    for (uint32_t p : shown) sum += int((p >> 8) & 0xFF);
    return (sum + 12) / 25;
}

// The grey a linear window gives an HU value (the DICOM window: centre - 0.5,
// width - 1), 0..255.
int WindowGrey(double hu, double width, double centre) {
    const double low = centre - 0.5 - (width - 1) / 2, high = centre - 0.5 + (width - 1) / 2;
    if (hu <= low) return 0;
    if (hu > high) return 255;
    return int(std::lround(((hu - (centre - 0.5)) / (width - 1) + 0.5) * 255));
}

// The toolbar button of a command in a frame, or null.
CTQButton* CommandButton(CProgram& program, HWND frame, const char* name) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    return command ? toolbars_walk::ButtonOfItem(frame, command->GetId()) : nullptr;
}

struct SSession {
    Display* dpy;
    CProgram& program;
    CDicomDoc& document;
    CXTestHand hand;
    CImagePanel* ct = nullptr;
    CTileView* view = nullptr;

    // The pixels reach the server with the next presents: waits until the
    // grey at a phantom point is within 3 of what the window gives it.
    void ExpectGreyAt(double xMm, double yMm, int want, const char* what) {
        int shown = -1;
        EXPECT_TRUE(hand.Until([&] {
            PaintAll();
            shown = ScreenGreyAt(dpy, CtPointOnScreen(*view, xMm, yMm));
            return std::abs(shown - want) <= 3;
        })) << what << ": the screen shows " << shown << ", the window gives " << want;
    }
    void Key(KeySym sym, bool ctrl = false) {
        const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
        if (ctrl) XTestFakeKeyEvent(dpy, control, True, 0);
        PressKey(dpy, sym);
        if (ctrl) XTestFakeKeyEvent(dpy, control, False, 0);
        XSync(dpy, False);
    }
    void Wheel(bool down) {
        XTestFakeButtonEvent(dpy, down ? 5 : 4, True, 0);
        XTestFakeButtonEvent(dpy, down ? 5 : 4, False, 0);
        XSync(dpy, False);
    }
    void Drag(POINT from, POINT to, UINT button) {
        hand.Move(from);
        hand.Button(button, true);
        for (int i = 1; i <= 4; ++i)
            hand.Move(POINT{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
        hand.Button(button, false);
    }
};

// 1. Signed in, the study and its prior open; the CT on the first monitor,
// the prior on the second; the thumbnails list the series.
void TheStudyAndItsPriorHangOnBothMonitors(SSession& s) {
    ASSERT_EQ(s.document.Studies().size(), 2u) << "the study and its prior";
    CDcvStudy* current = s.document.StudyList().FindNthOfKind(1, nullptr, 0);
    CDcvStudy* prior = s.document.StudyList().FindNthOfKind(3, nullptr, 0);
    ASSERT_TRUE(current && prior);
    s.ct = X11CtPanel(s.program);
    ASSERT_NE(s.ct, nullptr) << "the current CT is hung";
    s.view = s.ct->GetFirstView();
    ASSERT_NE(s.view, nullptr);
    const std::vector<HWND> mains = s.program.Frames().MainFrameWindows();
    ASSERT_EQ(mains.size(), 2u) << "a frame on each monitor";
    int studiesShown[2] = {0, 0};  // per frame: bit 1 current, bit 2 prior
    for (size_t i = 0; i < mains.size(); ++i) {
        CQVMainFrm* frame = CQVMainFrm::FromWindow(mains[i]);
        CGridPage* page = frame && frame->Client() ? frame->Client()->GetShownPage() : nullptr;
        ASSERT_NE(page, nullptr);
        for (const auto& cell : page->Cells())
            if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent()))
                studiesShown[i] |= content->GetCurrentStudy() == current ? 1 : content->GetCurrentStudy() == prior ? 2 : 0;
        ASSERT_TRUE(frame->Splitter() && frame->Splitter()->Thumbnails());
        EXPECT_GE(frame->Splitter()->Thumbnails()->GroupItems().size(), 2u) << "the frame's thumbnails";
    }
    RECT ctWindow{};
    GetWindowRect(s.view->GetSafeHwnd(), &ctWindow);
    EXPECT_LT(ctWindow.right, 1920) << "the current CT stands on the first monitor";
    const int ctFrame = ctWindow.right <= 1920 ? 0 : 1;
    EXPECT_TRUE(studiesShown[ctFrame] & 1);
    EXPECT_TRUE(studiesShown[1 - ctFrame] & 2) << "the prior hangs on the other monitor";
    // The master frame's strip holds a thumbnail for each series of the study.
    CQVMainFrm* master = CQVMainFrm::FromWindow(s.program.Frames().MasterFrameWindow());
    EXPECT_GE(master->Splitter()->Thumbnails()->GroupItems().size(), current->Groups().size() - 1);
    // The screen shows the CT at its stored window 400/40: the lung black,
    // the body's water at the window's grey.
    s.ExpectGreyAt(-75, -5, WindowGrey(-1000, 400, 40), "the right lung");
    s.ExpectGreyAt(0, 20, WindowGrey(0, 400, 40), "the body between the lungs");
}

// 2. The corner texts of the CT tile, and the tile on the screen against its
// reference picture.
void TheCornersTellThePatientTheImageAndItsWindow(SSession& s) {
    const std::vector<std::string> lines = CornerLines(*s.view->GetTile());
    for (const char* line : {"QV^Sample", "MRN: QV-SAMPLE-0001", "Series: 1", "Im: 1/40", "W: 400", "L: 40"})
        EXPECT_TRUE(HasLine(lines, line)) << line << " in\n" << Joined(lines);
    const bool zoomShown = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Zoom: ", 0) == 0; });
    EXPECT_TRUE(zoomShown) << Joined(lines);
    PaintAll();
    RECT cell{};
    GetWindowRect(s.view->GetSafeHwnd(), &cell);
    EXPECT_TRUE(MatchesScreenReference(cell, "reading-session-ct-corners", 24));
}

// 3. The window: a right drag changes it, the Lung preset (key 6) and the
// reset (key 0) set it, I inverts the grey; the screen follows each.
void TheWindowFollowsTheDragThePresetsAndInvert(SSession& s) {
    CTileImg& tile = *s.view->GetTile();
    RECT r{};
    GetWindowRect(s.view->GetSafeHwnd(), &r);
    const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    s.hand.Move(centre);
    s.hand.Button(VK_LBUTTON, true);
    s.hand.Button(VK_LBUTTON, false);
    ASSERT_TRUE(s.hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == s.ct; }));
    const double width = tile.GetLight().width, centreValue = tile.GetLight().centre;
    s.Drag(centre, POINT{centre.x + 120, centre.y + 60}, VK_RBUTTON);
    EXPECT_NE(tile.GetLight().width, width) << "the right drag changes the width";
    EXPECT_NE(tile.GetLight().centre, centreValue) << "and the level";
    s.Key(XK_6);
    EXPECT_TRUE(s.hand.Until([&] { return tile.GetLight().width == 1500 && tile.GetLight().centre == -600; }))
        << "key 6: the profile's sixth CT preset, Lung 1500/-600";
    s.ExpectGreyAt(-75, -5, WindowGrey(-1000, 1500, -600), "the lung in the lung window");
    s.ExpectGreyAt(0, 20, WindowGrey(0, 1500, -600), "the body in the lung window");
    s.Key(XK_0);
    EXPECT_TRUE(s.hand.Until([&] { return tile.GetLight().width == 400 && tile.GetLight().centre == 40; }))
        << "key 0: the image's own window again";
    s.Key(XK_i);
    EXPECT_TRUE(s.hand.Until([&] { return tile.m_bInvert != 0; })) << "I inverts";
    s.ExpectGreyAt(0, 20, 255 - WindowGrey(0, 400, 40), "the body inverted");
    s.ExpectGreyAt(-75, -5, 255, "the lung inverted");
    s.Key(XK_i);
    EXPECT_TRUE(s.hand.Until([&] { return tile.m_bInvert == 0; })) << "I again: back";
    s.ExpectGreyAt(0, 20, WindowGrey(0, 400, 40), "the body as it was");
}

// 4. Paging: the wheel and the arrow keys step one slice, End and Home go to
// the ends; the corner shows the image number.
void TheWheelAndTheKeysPageTheCt(SSession& s) {
    CImagePanel& ct = *s.ct;
    const int first = ct.m_nStackIndex;
    s.Wheel(true);
    EXPECT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == first + 1; })) << "the wheel pages";
    s.Key(XK_Down);
    EXPECT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == first + 2; })) << "Down pages on";
    s.Key(XK_Up);
    EXPECT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == first + 1; })) << "Up pages back";
    s.Key(XK_End);
    EXPECT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == 39; })) << "End: the last slice";
    PaintAll();
    EXPECT_TRUE(HasLine(CornerLines(*s.view->GetTile()), "Im: 40/40")) << Joined(CornerLines(*s.view->GetTile()));
    s.Key(XK_Home);
    EXPECT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == 0; })) << "Home: the first";
    // Slice 20 (z = 2.5 mm) cuts the lungs: they show black at 400/40.
    for (int i = 0; i < 19; ++i) s.Wheel(true);
    EXPECT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == 19; }));
    s.ExpectGreyAt(-75, -5, WindowGrey(-1000, 400, 40), "the lung of slice 20");
}

// 5. A ruler: the tool from the toolbar, a drag across the body; its value is
// the distance the pixel spacing (1.5 mm) gives between the two points.
void ARulerMeasuresWhatThePixelSpacingGives(SSession& s) {
    HWND master = s.program.Frames().MasterFrameWindow();
    CTQButton* ruler = CommandButton(s.program, master, "AnnotationRuler");
    ASSERT_NE(ruler, nullptr) << "the ruler tool on the toolbar";
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(ruler->GetSafeHwnd()), VK_LBUTTON);
    auto* set = dynamic_cast<CAnnotationSet*>(s.view->GetTile()->GetAnnotations());
    ASSERT_NE(set, nullptr);
    const size_t before = set->Own().size();
    const POINT from = CtPointOnScreen(*s.view, -120, 20), to = CtPointOnScreen(*s.view, 120, 20);
    s.Drag(from, to, VK_LBUTTON);
    ASSERT_TRUE(s.hand.Until([&] { return set->Own().size() == before + 1; })) << "one ruler drawn";
    CAnnotation* drawn = set->Own().back();
    // The distance between the two screen points, in the image's pixels, times the spacing.
    CTileImg& tile = *s.view->GetTile();
    const double dx = (to.x - from.x) / tile.m_dDisplayFactorX, dy = (to.y - from.y) / tile.m_dDisplayFactorY;
    const double mm = std::hypot(dx, dy) * 1.5;
    const std::string text = drawn->GetValueText();
    double shown = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%lf", &shown), 1) << text;
    EXPECT_NEAR(shown, mm, 1.0) << text;
    EXPECT_NE(text.find("mm"), std::string::npos) << text;
    PaintAll();
    if (auto screen = CaptureScreen()) screen->SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-session.png").string());
}

TEST_F(ReadingSessionX11, ARadiologistReadsTheStudyWithItsPrior) {
    int steps = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        SSession s{dpy, program, document, CXTestHand(dpy, program)};
        s.hand.Until([] { return true; });
        PaintAll();
        for (void (*step)(SSession&) : {TheStudyAndItsPriorHangOnBothMonitors, TheCornersTellThePatientTheImageAndItsWindow,
                                        TheWindowFollowsTheDragThePresetsAndInvert, TheWheelAndTheKeysPageTheCt,
                                        ARulerMeasuresWhatThePixelSpacingGives}) {
            step(s);
            if (::testing::Test::HasFatalFailure()) break;
            ++steps;
        }
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(steps, 5) << "every step of the session was walked";
}

}  // namespace
