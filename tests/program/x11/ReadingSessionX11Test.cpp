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

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <cairo.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include "annotations/AnnAngle.h"
#include "annotations/AnnOval.h"
#include "annotations/AnnText.h"
#include "annotations/Annotation.h"
#include "annotations/AnnotationEditText.h"
#include "annotations/AnnotationMenu.h"
#include "annotations/AnnotationSet.h"
#include "app/dialogs/PresentationStatesCreatorWnd.h"
#include "app/program/ProgramFigures.h"
#include "app/program/ProgramMagnifiers.h"
#include "print/SaveImageWnd.h"
#include "app/frames/FrameClient.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "commands/BuiltInCommands.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "layout/GridPage.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "platform/ImageFiles.h"
#include "overlays/TileTextLayout.h"
#include "tests/program/ScreenReference.h"
#include "tools/SampleStudy.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/MagnifierWindow.h"
#include "viewport/SeriesLightRange.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/Button.h"
#include "widgets/ContextToolbarContainer.h"
#include "widgets/LayoutPicker.h"
#include "widgets/Menu.h"
#include "widgets/Popup.h"
// Last: Xlib's macros would clash with the names above.
#include "tests/program/x11/X11ProgramSupport.h"

namespace {

using namespace program_test;
using namespace x11_program;

// The sample study and, as its prior, eight CT slices of the same patient.
class ReadingSessionX11 : public X11ProgramTest {
public:
    void Serve(SFixtureOptions& options) override {
        // The archive keeps what the viewer sends: a copy of the samples of its own.
        const std::filesystem::path study = CopyOfTheSamples("study");
        ASSERT_FALSE(study.empty());
        options.folder = study.string();
        options.keepUploads = true;
        const std::filesystem::path prior = home.Root() / "prior";
        const SSampleStudy written = WriteSampleCT(prior.string(), 8, 7, 128);
        ASSERT_EQ(written.error, "");
        // As a scanner writes them, the slices carry their acquisition date.
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(prior, ec)) {
            DcmFileFormat slice;
            OFString date;
            if (!entry.is_regular_file() || slice.loadFile(entry.path().c_str()).bad() ||
                slice.getDataset()->findAndGetOFString(DCM_StudyDate, date).bad())
                continue;
            slice.loadAllDataIntoMemory();  // written over the file it was read from
            slice.getDataset()->putAndInsertString(DCM_AcquisitionDate, date.c_str());
            ASSERT_TRUE(slice.saveFile(entry.path().c_str()).good()) << entry.path();
        }
        options.priorFolders.push_back(prior.string());
    }
};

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

// The panel of the first hung series of a modality, or null.
CImagePanel* HungPanel(CProgram& program, const char* modality) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string shown;
        if (series.images.empty() || !series.images[0]->GetTagString(0x00080060, shown) || shown != modality) continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        if (auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr) return &content->Panel();
    }
    return nullptr;
}

// The screen's pixels over a window.
std::vector<uint32_t> ShownPixels(Display* dpy, HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    XSync(dpy, False);
    return qvtest::ScreenPixels(dpy, r);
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
            PaintNow();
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

// The sample's date as the archive's date format shows it.
constexpr const char* kShownAcquisitionDate = "20240315";

// 2. The corner texts of the CT tile, and the tile on the screen against its
// reference picture.
void TheCornersTellThePatientTheImageAndItsWindow(SSession& s) {
    const std::vector<std::string> lines = CornerLines(*s.view->GetTile());
    for (const char* line : {"QV^Sample", "MRN: QV-SAMPLE-0001", "Series: 1", "Im: 1/40", "W: 400", "L: 40"})
        EXPECT_TRUE(HasLine(lines, line)) << line << " in\n" << Joined(lines);
    const bool zoomShown = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Zoom: ", 0) == 0; });
    EXPECT_TRUE(zoomShown) << Joined(lines);
    // The date: a CT's top right corner carries the acquisition date, which
    // the prior's slices have (the sample's have none): 15 March 2024 in the
    // archive's date format.
    CDcvStudy* prior = s.document.StudyList().FindNthOfKind(3, nullptr, 0);
    ASSERT_NE(prior, nullptr);
    CImagePanel* priorPanel = nullptr;
    for (HWND frameWindow : s.program.Frames().MainFrameWindows()) {
        CQVMainFrm* frame = CQVMainFrm::FromWindow(frameWindow);
        CGridPage* page = frame && frame->Client() ? frame->Client()->GetShownPage() : nullptr;
        if (page)
            for (const auto& cell : page->Cells())
                if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent()))
                    if (!priorPanel && content->GetCurrentStudy() == prior) priorPanel = &content->Panel();
    }
    ASSERT_TRUE(priorPanel && priorPanel->GetFirstView() && priorPanel->GetFirstView()->GetTile()) << "the prior hangs";
    const std::vector<std::string> priorLines = CornerLines(*priorPanel->GetFirstView()->GetTile());
    EXPECT_TRUE(HasLine(priorLines, kShownAcquisitionDate)) << kShownAcquisitionDate << " in\n" << Joined(priorLines);
    PaintNow();
    RECT priorRect{};
    GetWindowRect(priorPanel->GetFirstView()->GetSafeHwnd(), &priorRect);
    if (auto screen = CaptureScreen()) {
        CPixelSurface view(priorRect.right - priorRect.left, priorRect.bottom - priorRect.top);
        for (int y = 0; y < view.Height(); ++y)
            for (int x = 0; x < view.Width(); ++x)
                view.SetPixelValue(x, y, screen->Pixel(priorRect.left + x, priorRect.top + y) | 0xFF000000u);
        view.SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-session-prior.png").string());
    }
    PaintNow();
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

// Left and right held while the pointer goes eight units up, from a little
// below the top of the view over the image: the way up stays in it, clear of
// the cine margins beside it.
void ZoomByTheMouse(SSession& s) {
    RECT r{};
    GetWindowRect(s.view->GetSafeHwnd(), &r);
    const int unit = s.ct->m_pMetrics ? s.ct->m_pMetrics->Scale(1.0f) : 32;
    ASSERT_GT(r.bottom - r.top, 8 * unit + 60) << "room for the zoom drag";
    const POINT press{(r.left + r.right) / 2 - 40, r.top + 8 * unit + 30};
    s.hand.Move(press);
    s.hand.Button(VK_LBUTTON, true);
    s.hand.Button(VK_RBUTTON, true);
    for (int step = 1; step <= 8; ++step) s.hand.Move(POINT{press.x, press.y - step * unit});
    s.hand.Button(VK_RBUTTON, false);
    s.hand.Button(VK_LBUTTON, false);
}

// 3b. Zoom, pan and fit: left and right held while the pointer goes eight
// units up doubles the scale; a left drag of the zoomed image moves it by the
// pointer's way; Ctrl+0 fits it to the view again. The screen shows the
// phantom's body and lung where each new placement puts them.
void TheMouseZoomsPansAndFits(SSession& s) {
    CTileImg& tile = *s.view->GetTile();
    const double scale = tile.m_dDisplayFactorX;
    const POINT fitted = tile.m_ptOrigin;
    RECT r{};
    GetWindowRect(s.view->GetSafeHwnd(), &r);
    ASSERT_NO_FATAL_FAILURE(ZoomByTheMouse(s));
    EXPECT_TRUE(s.hand.Until([&] { return std::abs(tile.m_dDisplayFactorX - 2.0 * scale) < 1e-6; }))
        << "eight units up: twice the scale, " << tile.m_dDisplayFactorX << " for " << scale;
    EXPECT_NEAR(tile.m_dDisplayFactorY, tile.m_dDisplayFactorX, 1e-9) << "square pixels stay square";
    s.ExpectGreyAt(0, 20, WindowGrey(0, 400, 40), "the body, zoomed");
    s.ExpectGreyAt(-40, -5, WindowGrey(-1000, 400, 40), "the lung, zoomed");

    // The pan: the image follows the pointer once the drag has begun (past a
    // quarter unit from the press), in steps as a hand moves a mouse.
    const POINT origin = tile.m_ptOrigin;
    const POINT from{(r.left + r.right) / 2 + 60, (r.top + r.bottom) / 2 - 40};
    s.hand.Move(from);
    s.hand.Button(VK_LBUTTON, true);
    for (int i = 1; i <= 20; ++i) s.hand.Move(POINT{from.x - 4 * i, from.y + 5 * i / 2});
    s.hand.Button(VK_LBUTTON, false);
    EXPECT_TRUE(s.hand.Until([&] { return tile.m_ptOrigin.x != origin.x; })) << "the left drag pans";
    // What went before the drag began (three steps at most) is not followed.
    EXPECT_LE(tile.m_ptOrigin.x - origin.x, -80 + 12);
    EXPECT_GE(tile.m_ptOrigin.x - origin.x, -80);
    EXPECT_LE(tile.m_ptOrigin.y - origin.y, 50);
    EXPECT_GE(tile.m_ptOrigin.y - origin.y, 50 - 8);
    EXPECT_NEAR(tile.m_dDisplayFactorX, 2.0 * scale, 1e-6) << "the pan keeps the scale";
    s.ExpectGreyAt(0, 20, WindowGrey(0, 400, 40), "the body, panned");
    s.ExpectGreyAt(-40, -5, WindowGrey(-1000, 400, 40), "the lung, panned");

    // Fit: the placement the image opened with.
    s.Key(XK_0, true);
    EXPECT_TRUE(s.hand.Until([&] { return std::abs(tile.m_dDisplayFactorX - scale) < 1e-9; })) << "Ctrl+0 fits";
    EXPECT_EQ(tile.m_ptOrigin.x, fitted.x);
    EXPECT_EQ(tile.m_ptOrigin.y, fitted.y);
    s.ExpectGreyAt(-75, -5, WindowGrey(-1000, 400, 40), "the lung, fitted");
    s.ExpectGreyAt(0, 20, WindowGrey(0, 400, 40), "the body, fitted");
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
    PaintNow();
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
}

// What the sample CT slice file holds, in Hounsfield units, row by row.
std::vector<double> CtSliceValues(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "/DICOM/CT/CT%04d", number);
    DcmFileFormat file;
    std::vector<double> values;
    if (file.loadFile((std::string(QV_BUILT_SAMPLES) + name).c_str()).bad()) return values;
    DcmDataset& ds = *file.getDataset();
    const Uint16* words = nullptr;
    unsigned long count = 0;
    Float64 slope = 1, intercept = 0;
    ds.findAndGetFloat64(DCM_RescaleSlope, slope);
    ds.findAndGetFloat64(DCM_RescaleIntercept, intercept);
    if (ds.findAndGetUint16Array(DCM_PixelData, words, &count).bad()) return values;
    for (unsigned long i = 0; i < count; ++i) values.push_back(words[i] * slope + intercept);
    return values;
}

// 5b. The Hounsfield oval over the body between the lungs of slice 20: its
// mean, deviation, extremes and area are those the slice's own values give
// over the pixels inside the drawn ellipse; an angle of two arms at a right
// angle reads 90 degrees; the ruler is deleted from its own menu.
void TheOvalTheAngleAndTheRulersMenu(SSession& s) {
    CTileImg& tile = *s.view->GetTile();
    auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
    ASSERT_NE(set, nullptr);
    HWND master = s.program.Frames().MasterFrameWindow();
    CTQButton* light = CommandButton(s.program, master, "AnnotationLight");
    ASSERT_NE(light, nullptr) << "the Hounsfield oval on the toolbar";
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(light->GetSafeHwnd()), VK_LBUTTON);
    const size_t before = set->Own().size();
    s.Drag(CtPointOnScreen(*s.view, 0, 30), CtPointOnScreen(*s.view, 18, 30), VK_LBUTTON);
    ASSERT_TRUE(s.hand.Until([&] { return set->Own().size() == before + 1; })) << "one oval drawn";
    auto* oval = dynamic_cast<CAnnLight*>(set->Own().back());
    ASSERT_NE(oval, nullptr);
    const POINT o = oval->GetOrigin(), radii = oval->GetRadii();
    ASSERT_GT(radii.x, 4);
    ASSERT_GT(radii.y, 4);
    // The slice's values inside the ellipse, worked out here.
    const std::vector<double> values = CtSliceValues(20);
    ASSERT_EQ(values.size(), 256u * 256u);
    double sum = 0, squares = 0, low = 1e9, high = -1e9;
    int n = 0;
    for (int y = o.y - radii.y; y <= o.y + radii.y; ++y)
        for (int x = o.x - radii.x; x <= o.x + radii.x; ++x) {
            const double ex = double(x - o.x) / radii.x, ey = double(y - o.y) / radii.y;
            if (ex * ex + ey * ey > 1.0) continue;
            const double v = values[size_t(y) * 256 + size_t(x)];
            sum += v, squares += v * v, low = std::min(low, v), high = std::max(high, v), ++n;
        }
    const double mean = sum / n, deviation = std::sqrt(std::max(0.0, squares / n - mean * mean));
    const double area = 3.14159265358979 * radii.x * 1.5 * radii.y * 1.5;
    double shownMean = 0, shownDeviation = 0, shownMin = 0, shownMax = 0, shownArea = 0;
    const std::string text = oval->ValueText();
    ASSERT_EQ(std::sscanf(text.c_str(), "Avg: %lf\nDev: %lf\nMin: %lf\nMax: %lf\n%lf", &shownMean, &shownDeviation,
                          &shownMin, &shownMax, &shownArea),
              5)
        << text;
    EXPECT_NEAR(shownMean, mean, 0.051) << text;
    EXPECT_NEAR(shownDeviation, deviation, 0.051) << text;
    EXPECT_NEAR(shownMin, low, 0.051) << text;
    EXPECT_NEAR(shownMax, high, 0.051) << text;
    EXPECT_NEAR(shownArea, area, 0.051) << text;
    EXPECT_NE(text.find("mm2"), std::string::npos) << text;
    EXPECT_LT(std::abs(mean), 3.0) << "the body is water";

    // The angle: the first arm to the right of the vertex, the second down.
    CTQButton* angleTool = CommandButton(s.program, master, "AnnotationAngle");
    ASSERT_NE(angleTool, nullptr) << "the angle on the toolbar";
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(angleTool->GetSafeHwnd()), VK_LBUTTON);
    const POINT vertex = CtPointOnScreen(*s.view, -30, -90);
    s.Drag(vertex, POINT{vertex.x + 80, vertex.y}, VK_LBUTTON);
    s.Drag(vertex, POINT{vertex.x, vertex.y + 80}, VK_LBUTTON);
    ASSERT_TRUE(s.hand.Until([&] { return set->Own().size() == before + 2; })) << "the two drags drew one angle";
    auto* angle = dynamic_cast<CAnnAngle*>(set->Own().back());
    ASSERT_NE(angle, nullptr);
    EXPECT_EQ(angle->ValueText(), "90.0 deg");

    // The ruler's own menu (a right click on its line) deletes it.
    CAnnotation* ruler = set->Own().front();
    ASSERT_EQ(ruler->GetKind(), kAnnRuler);
    RECT viewRect{};
    GetWindowRect(s.view->GetSafeHwnd(), &viewRect);
    const RECT b = ruler->GetBounds();
    POINT onLine{-1, -1};
    for (int y = b.top; y < b.bottom && onLine.x < 0; ++y)
        for (int x = (b.left + b.right) / 2; x < b.right && onLine.x < 0; ++x)
            if (ruler->HitTestPart(POINT{x, y}, false, false) != kPartNone) onLine = POINT{x, y};
    ASSERT_GE(onLine.x, 0) << "the ruler shows in the view";
    s.hand.Move(POINT{viewRect.left + onLine.x, viewRect.top + onLine.y});
    s.hand.Button(VK_RBUTTON, true);
    s.hand.Button(VK_RBUTTON, false);
    ASSERT_TRUE(s.hand.Until([&] { return ruler->IsMenuOpen() && ruler->GetMenu() && ruler->GetMenu()->Popup(); }))
        << "the right click opens the ruler's menu";
    // The pop-up's items stand in the order of the entries, without the separators.
    CTQPopUpWindow* popup = ruler->GetMenu()->Popup();
    CWindowObject* remove = nullptr;
    size_t item = 0;
    for (const CAnnotationPopUpMenu::SEntry& entry : CAnnotationPopUpMenu::EntriesFor(*ruler)) {
        if (entry.number == 0) continue;
        if (entry.number == CAnnotationPopUpMenu::kDelete && item < popup->Items().size())
            remove = dynamic_cast<CWindowObject*>(popup->Items()[item]);
        ++item;
    }
    ASSERT_NE(remove, nullptr) << "the menu offers Delete";
    const size_t shown = set->Own().size();
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(remove->GetSafeHwnd()), VK_LBUTTON);
    EXPECT_TRUE(s.hand.Until([&] { return set->Own().size() == shown - 1; })) << "Delete takes the ruler off";
    for (CAnnotation* left : set->Own()) EXPECT_NE(left->GetKind(), kAnnRuler);
    PaintNow();
    RECT cell{};
    GetWindowRect(s.view->GetSafeHwnd(), &cell);
    EXPECT_TRUE(MatchesScreenReference(cell, "reading-session-ct-measurements", 24));
    // The first monitor as the reader sees it now, for a person to look at.
    if (auto screen = CaptureScreen()) {
        CPixelSurface monitor(1920, 1080);
        for (int y = 0; y < 1080 && y < screen->Height(); ++y)
            for (int x = 0; x < 1920 && x < screen->Width(); ++x) monitor.SetPixelValue(x, y, screen->Pixel(x, y) | 0xFF000000u);
        monitor.SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-measurements.png").string());
    }
}

// A view point where a part of the annotation lies (`whole`: the part that
// carries the whole object), the first from the top left; (-1, -1) when none.
POINT PartOf(CAnnotation& a, CTileView& view, bool whole) {
    const RECT client = view.GetClientRect();
    const RECT b = a.GetBounds();
    for (int y = std::max<int32_t>(b.top, 1); y < std::min<int32_t>(b.bottom, client.bottom - 1); ++y)
        for (int x = std::max<int32_t>(b.left, 1); x < std::min<int32_t>(b.right, client.right - 1); ++x) {
            const int part = a.HitTestPart(POINT{x, y}, false, false);
            if (whole ? part == kPartWhole : part != kPartNone) return POINT{x, y};
        }
    return POINT{-1, -1};
}

POINT ViewToScreen(CTileView& view, POINT p) {
    ClientToScreen(view.GetSafeHwnd(), &p);
    return p;
}

// Pixels of the screen rectangle that changed between two looks.
int ChangedOnScreen(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
    return n;
}

// 5c. The angle tool's second line pressed away from the first makes a Cobb
// angle of the two lines, its value the angle the test works out from the
// two drags; the pointer tool draws an arrow, the text tool a text typed on
// the keyboard into its editor. The Cobb angle goes where its grip is
// dragged and keeps its value; Escape during a drag of the arrow puts it
// back; Delete with the pointer over the text takes the text off.
void TheCobbTheArrowAndTheText(SSession& s) {
    CTileImg& tile = *s.view->GetTile();
    auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
    ASSERT_NE(set, nullptr);
    HWND master = s.program.Frames().MasterFrameWindow();
    auto tool = [&](const char* name) {
        CTQButton* button = CommandButton(s.program, master, name);
        EXPECT_NE(button, nullptr) << name << " on the toolbar";
        if (button) toolbars_walk::Click(s.hand, toolbars_walk::Centre(button->GetSafeHwnd()), VK_LBUTTON);
        return button != nullptr;
    };
    RECT viewRect{};
    GetWindowRect(s.view->GetSafeHwnd(), &viewRect);

    // The Cobb angle: line A to the right, line B pressed well below it.
    ASSERT_TRUE(tool("AnnotationAngle"));
    const size_t before = set->Own().size();
    const POINT a0 = CtPointOnScreen(*s.view, -140, 40), a1{a0.x + 150, a0.y + 20};
    const POINT b0 = CtPointOnScreen(*s.view, -140, 85), b1{b0.x + 130, b0.y + 60};
    s.Drag(a0, a1, VK_LBUTTON);
    s.Drag(b0, b1, VK_LBUTTON);
    ASSERT_TRUE(s.hand.Until([&] { return set->Own().size() == before + 1; })) << "the two lines made one object";
    CAnnotation* cobb = nullptr;
    for (CAnnotation* a : set->Own())
        if (a->GetKind() == kAnnCobbAngle) cobb = a;
    ASSERT_NE(cobb, nullptr) << "a Cobb angle in the angle's place";
    // The angle between the two lines, in image pixels.
    const double lineA = std::atan2((a1.y - a0.y) / tile.m_dDisplayFactorY, (a1.x - a0.x) / tile.m_dDisplayFactorX);
    const double lineB = std::atan2((b1.y - b0.y) / tile.m_dDisplayFactorY, (b1.x - b0.x) / tile.m_dDisplayFactorX);
    double want = std::abs(lineB - lineA) * 180.0 / 3.14159265358979;
    if (want > 90) want = 180 - want;
    double shown = 0;
    const std::string cobbText = cobb->ValueText();
    ASSERT_EQ(std::sscanf(cobbText.c_str(), "%lf", &shown), 1) << cobbText;
    // The ends snap to image pixels: a degree or so on lines of 70-80 pixels.
    EXPECT_NEAR(shown, want, 1.5) << cobbText;
    EXPECT_NE(cobbText.find("deg"), std::string::npos) << cobbText;

    // The arrow: from its tail to its tip; the screen shows it.
    ASSERT_TRUE(tool("AnnotationPoint"));
    const POINT tail = CtPointOnScreen(*s.view, 60, -70), tip{tail.x + 70, tail.y + 40};
    const RECT arrowArea{std::min(tail.x, tip.x) - 4, std::min(tail.y, tip.y) - 4, std::max(tail.x, tip.x) + 5,
                         std::max(tail.y, tip.y) + 5};
    PaintNow();
    XSync(s.dpy, False);
    const std::vector<uint32_t> bare = qvtest::ScreenPixels(s.dpy, arrowArea);
    s.Drag(tail, tip, VK_LBUTTON);
    ASSERT_TRUE(s.hand.Until([&] { return set->Own().size() == before + 2; })) << "one arrow drawn";
    CAnnotation* arrow = nullptr;
    for (CAnnotation* a : set->Own())
        if (a->GetKind() == kAnnPointer) arrow = a;
    ASSERT_NE(arrow, nullptr) << "an arrow";
    int ink = 0;
    EXPECT_TRUE(s.hand.Until([&] {
        PaintNow();
        XSync(s.dpy, False);
        ink = ChangedOnScreen(bare, qvtest::ScreenPixels(s.dpy, arrowArea));
        return ink > 60;
    })) << "the server shows the arrow: " << ink << " pixels";

    // The text: a click places it, its editor takes what the keyboard types.
    ASSERT_TRUE(tool("AnnotationText"));
    const POINT place = CtPointOnScreen(*s.view, -60, -95);
    s.hand.Move(place);
    s.hand.Button(VK_LBUTTON, true);
    s.hand.Button(VK_LBUTTON, false);
    CAnnText* text = nullptr;
    ASSERT_TRUE(s.hand.Until([&] {
        for (CAnnotation* a : set->Own())
            if (auto* t = dynamic_cast<CAnnText*>(a); t && !t->GetText().empty()) text = t;
        return text != nullptr;
    })) << "a text placed";
    EXPECT_EQ(text->GetText(), "nodule");
    s.Key(XK_d);  // the tool put away
    s.hand.Until([] { return true; });
    // The view with the three, for a person to look at.
    PaintNow();
    if (auto screen = CaptureScreen()) {
        CPixelSurface shownView(viewRect.right - viewRect.left, viewRect.bottom - viewRect.top);
        for (int y = 0; y < shownView.Height(); ++y)
            for (int x = 0; x < shownView.Width(); ++x)
                shownView.SetPixelValue(x, y, screen->Pixel(viewRect.left + x, viewRect.top + y) | 0xFF000000u);
        shownView.SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-markup.png").string());
    }

    // The Cobb angle carried by its grip, 40 pixels to the right.
    const POINT grip = PartOf(*cobb, *s.view, true);
    ASSERT_GE(grip.x, 0) << "the Cobb angle shows in the view";
    const RECT cobbBefore = cobb->GetBounds();
    const POINT gripOnScreen = ViewToScreen(*s.view, grip);
    s.hand.Move(gripOnScreen);
    s.Drag(gripOnScreen, POINT{gripOnScreen.x + 40, gripOnScreen.y}, VK_LBUTTON);
    EXPECT_TRUE(s.hand.Until([&] { return !(cobb->GetBounds() == cobbBefore); })) << "the grip moves it";
    EXPECT_NE(cobb->HitTestPart(POINT{grip.x + 40, grip.y}, false, false), kPartNone)
        << "the line pressed lies under the released pointer";
    EXPECT_EQ(cobb->ValueText(), cobbText) << "moved whole, it keeps its angle";
    EXPECT_EQ(set->Own().size(), before + 3) << "the drag drew nothing new";

    // Escape while the arrow is dragged puts it back where it was.
    const POINT arrowGrip = PartOf(*arrow, *s.view, true);
    ASSERT_GE(arrowGrip.x, 0) << "the arrow shows in the view";
    const RECT arrowBefore = arrow->GetBounds();
    const POINT held = ViewToScreen(*s.view, arrowGrip);
    s.hand.Move(held);
    s.hand.Button(VK_LBUTTON, true);
    for (int i = 1; i <= 4; ++i) s.hand.Move(POINT{held.x + 12 * i, held.y + 6 * i});
    EXPECT_TRUE(s.hand.Until([&] { return arrow->GetBounds().left != arrowBefore.left; })) << "the arrow follows";
    s.Key(XK_Escape);
    EXPECT_TRUE(s.hand.Until([&] { return arrow->GetBounds() == arrowBefore; })) << "Escape puts it back";
    s.hand.Button(VK_LBUTTON, false);
    s.hand.Until([] { return true; });
    EXPECT_EQ(arrow->GetBounds(), arrowBefore) << "and the release leaves it there";

    // Delete with the pointer over the text.
    const POINT onText = PartOf(*text, *s.view, false);
    ASSERT_GE(onText.x, 0) << "the text shows in the view";
    s.hand.Move(ViewToScreen(*s.view, onText));
    s.hand.Until([] { return true; });
    s.Key(XK_Delete);
    EXPECT_TRUE(s.hand.Until([&] {
        return std::none_of(set->Own().begin(), set->Own().end(),
                            [](CAnnotation* a) { return a->GetKind() == kAnnText; });
    })) << "Delete takes the text off";
    EXPECT_EQ(set->Own().size(), before + 2) << "and nothing else";
    PaintNow();
}

// The annotation text editor of the text tool: the keyboard of the server
// types "nodule" into it, Return sets it.
void TypeIntoTheTextEditor(Display* dpy, CProgram& program, CTQAnnotationEditText& editor) {
    CXTestHand hand(dpy, program);
    for (KeySym key : {XK_n, XK_o, XK_d, XK_u, XK_l, XK_e}) PressKey(dpy, key);
    XSync(dpy, False);
    EXPECT_TRUE(hand.Until([&] { return editor.Text().Get() == "nodule"; })) << editor.Text().Get();
    PressKey(dpy, XK_Return);
    XSync(dpy, False);
}

// 4b. Cine on the 24-frame angiography run: a click makes its panel active,
// P plays it one frame per period of the (driven) clock, S stops it; the
// server shows each frame's filling.
void TheRunPlaysAsCineAndStops(SSession& s) {
    CImagePanel* xa = HungPanel(s.program, "XA");
    ASSERT_NE(xa, nullptr) << "the angiography run is hung";
    CTileView& view = *xa->GetFirstView();
    s.hand.Move(toolbars_walk::Centre(view.GetSafeHwnd()));
    s.hand.Button(VK_LBUTTON, true);
    s.hand.Button(VK_LBUTTON, false);
    ASSERT_TRUE(s.hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == xa; }));
    ASSERT_EQ(xa->GetTileCount(), 24) << "the run's frames make the stack";
    const int start = xa->m_nStackIndex;
    PaintNow();
    const std::vector<uint32_t> first = ShownPixels(s.dpy, view.GetSafeHwnd());
    SetDrivenClock(true);
    s.Key(XK_p);
    ASSERT_TRUE(s.hand.Until([&] { return xa->m_bCineRunning; })) << "P plays the run";
    const unsigned period = unsigned(10000 / xa->GetCineSpeed());
    for (int frame = 1; frame <= 3; ++frame) {
        AdvanceDrivenClock(period);
        EXPECT_TRUE(s.hand.Until([&] { return xa->m_nStackIndex == start + frame; }))
            << "one frame per period: " << xa->m_nStackIndex;
    }
    s.Key(XK_s);
    EXPECT_TRUE(s.hand.Until([&] { return !xa->m_bCineRunning; })) << "S stops it";
    const int stopped = xa->m_nStackIndex;
    AdvanceDrivenClock(5 * period);
    s.hand.Until([] { return true; });
    EXPECT_EQ(xa->m_nStackIndex, stopped);
    SetDrivenClock(false);
    int changed = 0;
    EXPECT_TRUE(s.hand.Until([&] {
        PaintNow();
        const std::vector<uint32_t> now = ShownPixels(s.dpy, view.GetSafeHwnd());
        changed = 0;
        for (size_t i = 0; i < std::min(now.size(), first.size()); ++i) changed += (now[i] & 0xFFFFFF) != (first[i] & 0xFFFFFF);
        return changed > 500;
    })) << "the server shows the later frame's filling: " << changed << " pixels changed";
}

// 5c. A ruler across the mammogram: its value is the distance the imager's
// pixel spacing (0.2 mm) gives.
void ARulerOnTheMammogramUsesTheImagersSpacing(SSession& s) {
    CImagePanel* mg = HungPanel(s.program, "MG");
    ASSERT_NE(mg, nullptr) << "the mammogram is hung";
    CTileView& view = *mg->GetFirstView();
    CTileImg& tile = *view.GetTile();
    auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
    ASSERT_NE(set, nullptr);
    HWND master = s.program.Frames().MasterFrameWindow();
    CTQButton* ruler = CommandButton(s.program, master, "AnnotationRuler");
    ASSERT_NE(ruler, nullptr);
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(ruler->GetSafeHwnd()), VK_LBUTTON);
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    // Across the middle of the shown image.
    const int left = r.left + tile.m_ptOrigin.x, top = r.top + tile.m_ptOrigin.y;
    const int width = tile.m_sizeDisplayed.cx, height = tile.m_sizeDisplayed.cy;
    const POINT from{std::max<int>(left, r.left) + width / 4, top + height / 2};
    const POINT to{from.x + 100, from.y};
    ASSERT_LT(to.x, r.right) << "the ruler fits in the view";
    const size_t before = set->Own().size();
    s.Drag(from, to, VK_LBUTTON);
    ASSERT_TRUE(s.hand.Until([&] { return set->Own().size() == before + 1; })) << "one ruler drawn";
    const double mm = (to.x - from.x) / tile.m_dDisplayFactorX * 0.2;
    double shown = 0;
    const std::string text = set->Own().back()->GetValueText();
    EXPECT_EQ(std::sscanf(text.c_str(), "%lf", &shown), 1) << text;
    EXPECT_NEAR(shown, mm, 0.5) << text;
    PaintNow();
}

// The series a cell's image panel shows.
const CDcvGroup* SeriesInCell(const CGridCell* cell) {
    auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    return image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
}

// 7. The chest radiograph's thumbnail dragged onto the second monitor's
// first cell shows there; the grid picker makes every page two columns,
// the shown panels handed out in order (the profile's fill mode), each
// monitor still on its own page; F takes the CT panel over its page and
// back, F11 over the whole monitor and back.
void TheLayoutChangesByDragPickerAndFullScreen(SSession& s) {
    CQVMainFrm* master = CQVMainFrm::FromWindow(s.program.Frames().MasterFrameWindow());
    ASSERT_TRUE(master && master->Splitter() && master->Splitter()->Thumbnails());
    CTHPanelStudy& strip = *master->Splitter()->Thumbnails();
    CPanelGroup* cr = nullptr;
    for (CPanelGroup* item : strip.GroupItems()) {
        std::string modality;
        CDcvImage* first = item->GetGroup() ? item->GetGroup()->GetImage(0) : nullptr;
        if (first && first->GetTagString(0x00080060, modality) && modality == "CR") cr = item;
    }
    ASSERT_NE(cr, nullptr) << "the strip has the radiograph's thumbnail";
    CQVMainFrm* second = nullptr;
    for (HWND h : s.program.Frames().MainFrameWindows())
        if (h != master->GetSafeHwnd()) second = CQVMainFrm::FromWindow(h);
    ASSERT_TRUE(second && second->Client() && second->Client()->GetShownPage());
    CGridPage* page = second->Client()->GetShownPage();
    CGridCell* cell = page->Cells().front().get();
    const RECT cellRect = cell->GetRect();
    POINT target{(cellRect.left + cellRect.right) / 2, (cellRect.top + cellRect.bottom) / 2};
    ClientToScreen(page->GetSafeHwnd(), &target);
    strip.ScrollIntoView(cr);
    s.hand.Until([] { return true; });
    const RECT item = strip.ClientRectOf(cr);
    POINT from{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(strip.GetSafeHwnd(), &from);
    s.Drag(from, target, VK_LBUTTON);
    EXPECT_TRUE(s.hand.Until([&] { return SeriesInCell(cell) == cr->GetGroup(); })) << "the cell shows the radiograph";
    EXPECT_TRUE(s.hand.Until([&] {
        PaintNow();
        return ScreenGreyAt(s.dpy, target) > 40;
    })) << "the server shows the radiograph in the cell";

    // The grid picker: its second cell of the first row is two columns.
    CGridPage* first = master->Client()->GetShownPage();
    ASSERT_NE(first, nullptr);
    CTQButton* grids = toolbars_walk::ButtonWithGlyph(master->GetSafeHwnd(), 1313);
    ASSERT_NE(grids, nullptr) << "the layout toolbar's grid button";
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(grids->GetSafeHwnd()), VK_LBUTTON);
    ASSERT_TRUE(s.hand.Until([] { return toolbars_walk::Shown<CTQGridLayout>().size() == 1; })) << "the picker opens";
    auto* twoColumns = dynamic_cast<CWindowObject*>(toolbars_walk::Shown<CTQGridLayout>().front()->Items()[1]);
    ASSERT_NE(twoColumns, nullptr);
    const POINT pick = toolbars_walk::Centre(twoColumns->GetSafeHwnd());
    s.hand.Move({pick.x, pick.y - 4});
    // The grid button's tip hides once the pointer has left the button.
    EXPECT_TRUE(s.hand.Until([&] { return WindowFromPoint(pick) == twoColumns->GetSafeHwnd(); }))
        << "the picker's cell lies under the pointer";
    toolbars_walk::Click(s.hand, pick, VK_LBUTTON);
    EXPECT_TRUE(s.hand.Until([&] {
        CGridPage* shown = master->Client()->GetShownPage();
        return shown && shown->Cells().size() == 2u && shown->Cells()[0]->TopLine() == shown->Cells()[1]->TopLine();
    })) << "a page of two columns";
    // The fill mode the profile gives (reuse) keeps the shown panels in their
    // order: the first monitor's page starts with the current CT.
    EXPECT_EQ(SeriesInCell(master->Client()->GetShownPage()->Cells()[0].get()),
              dynamic_cast<CDcvGroup*>(s.view->GetTile()->GetImage()->GetGroup()));

    // F: the CT panel over its page, and back; F11: over the monitor, and back.
    s.ct = X11CtPanel(s.program);
    ASSERT_NE(s.ct, nullptr) << "the CT is still hung";
    s.view = s.ct->GetFirstView();
    s.hand.Move(toolbars_walk::Centre(s.view->GetSafeHwnd()));
    s.hand.Button(VK_LBUTTON, true);
    s.hand.Button(VK_LBUTTON, false);
    ASSERT_TRUE(s.hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == s.ct; }));
    RECT inCell{};
    GetWindowRect(s.ct->GetSafeHwnd(), &inCell);
    for (KeySym key : {XK_f, XK_F11}) {
        SCOPED_TRACE(key == XK_f ? "F" : "F11");
        s.Key(key);
        EXPECT_TRUE(s.hand.Until([&] { return s.ct->IsPanelMaximized(); })) << "the panel grows";
        RECT grown{};
        GetWindowRect(s.ct->GetSafeHwnd(), &grown);
        EXPECT_GT(grown.right - grown.left, inCell.right - inCell.left);
        EXPECT_GT(grown.bottom - grown.top, inCell.bottom - inCell.top);
        s.Key(key);
        EXPECT_TRUE(s.hand.Until([&] { return !s.ct->IsPanelMaximized(); })) << "and back";
        RECT back{};
        GetWindowRect(s.ct->GetSafeHwnd(), &back);
        EXPECT_EQ(back, inCell);
    }
}

// 8. The magic glass over the calcified granuloma (400 HU, r 4 mm, at x 80,
// y 20 mm on slice 26, z -30 mm): opened from the toolbar and carried by its
// drag onto the granuloma, the server shows it magnified: a point d pixels
// beside the glass's centre shows what lay d / zoom pixels beside it (9
// pixels beside the centre the glass still shows the granuloma, which
// ends 5 pixels from it on the image).
void TheGlassMagnifiesTheCalcification(SSession& s) {
    ASSERT_NE(s.program.Magnifiers(), nullptr);
    CImagePanel& ct = *s.ct;
    s.hand.Move(toolbars_walk::Centre(s.view->GetSafeHwnd()));
    s.hand.Button(VK_LBUTTON, true);
    s.hand.Button(VK_LBUTTON, false);
    ASSERT_TRUE(s.hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == s.ct; }));
    s.Key(XK_Home);
    for (int i = 0; i < 25; ++i) s.Wheel(true);
    ASSERT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == 25; })) << "slice 26";
    const POINT granuloma = CtPointOnScreen(*s.view, 80, 20);
    // What the server shows along the row through the granuloma, before the glass.
    constexpr int kReach = 24;
    auto row = [&](POINT at) {
        XSync(s.dpy, False);
        return qvtest::ScreenPixels(s.dpy, RECT{at.x - kReach, at.y, at.x + kReach + 1, at.y + 1});
    };
    std::vector<uint32_t> before;
    ASSERT_TRUE(s.hand.Until([&] {
        PaintNow();
        before = row(granuloma);
        return before.size() == size_t(2 * kReach + 1) && (before[kReach] & 0xFF) > 200;
    })) << "the granuloma shows white";
    HWND master = s.program.Frames().MasterFrameWindow();
    CTQButton* glassButton = CommandButton(s.program, master, "MagicGlass");
    ASSERT_NE(glassButton, nullptr) << "the glass on the toolbar";
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(glassButton->GetSafeHwnd()), VK_LBUTTON);
    ASSERT_TRUE(s.hand.Until([&] { return !s.program.Magnifiers()->Windows().empty(); })) << "the glass opens";
    CMagnifierWindow& glass = *s.program.Magnifiers()->Windows().back();
    RECT g{};
    GetWindowRect(glass.GetSafeHwnd(), &g);
    // Carried from a point of it to where that point puts its centre on the granuloma.
    const POINT grab{(g.left + g.right) / 2 - 15, (g.top + g.bottom) / 2 + 15};
    const POINT drop{granuloma.x - 15, granuloma.y + 15};
    s.Drag(grab, drop, VK_LBUTTON);
    GetWindowRect(glass.GetSafeHwnd(), &g);
    const POINT centre{(g.left + g.right) / 2, (g.top + g.bottom) / 2};
    EXPECT_NEAR(centre.x, granuloma.x, 1);
    EXPECT_NEAR(centre.y, granuloma.y, 1);
    // The server draws its pointer into the screen: off the glass.
    s.hand.Move(POINT{g.right + 30, g.bottom + 30});
    const double zoom = s.program.App().Options().magicZoomFactor;
    ASSERT_GT(zoom, 1.0);
    auto grey = [](uint32_t p) { return int(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3; };
    std::vector<uint32_t> shown;
    EXPECT_TRUE(s.hand.Until([&] {
        PaintNow();
        shown = row(centre);
        if (shown.size() != before.size()) return false;
        for (int d : {0, 3, -3, 9, -9, 22, -22})
            if (std::abs(grey(shown[size_t(kReach + d)]) -
                         grey(before[size_t(kReach + int(std::lround(d / zoom)))])) > 8)
                return false;
        return true;
    })) << "the server shows the granuloma magnified " << zoom << " times:" << [&] {
        std::string t;
        for (int d : {0, 3, -3, 9, -9, 22, -22})
            t += " d" + std::to_string(d) + " " +
                 std::to_string(shown.size() == before.size() ? grey(shown[size_t(kReach + d)]) : -1) + "/" +
                 std::to_string(grey(before[size_t(kReach + int(std::lround(d / zoom)))]));
        return t;
    }();
    // A double click closes it.
    s.hand.Move(POINT{(g.left + g.right) / 2 + 40, g.bottom - 10});
    for (int i = 0; i < 2; ++i) {
        XTestFakeButtonEvent(s.dpy, 1, True, 0);
        XTestFakeButtonEvent(s.dpy, 1, False, 0);
    }
    XSync(s.dpy, False);
    EXPECT_TRUE(s.hand.Until([&] { return s.program.Magnifiers()->Windows().empty(); })) << "a double click closes it";
}

// The item of a command group's menu under `root`, opened by the server's
// pointer: a menu button at each step of `path` (group ids), then the item.
CTQButton* OpenMenuItem(SSession& s, HWND root, std::initializer_list<int32_t> path, int32_t item) {
    HWND in = root;
    for (int32_t group : path) {
        CTQMenu* menu = toolbars_walk::MenuOfGroup(in, group);
        if (menu == nullptr) return nullptr;
        toolbars_walk::Click(s.hand, toolbars_walk::Centre(menu->GetSafeHwnd()), VK_LBUTTON);
        if (!s.hand.Until([&] { return menu->IsOpen() && menu->GetMenuBody() && menu->GetMenuBody()->GetSafeHwnd(); }))
            return nullptr;
        in = menu->GetMenuBody()->GetSafeHwnd();
    }
    return toolbars_walk::ButtonOfItem(in, item);
}

// The view's columns, each a run of changed pixels in one row of a band
// (max channel difference over 60), as the centres of the runs.
std::vector<double> ChangedRuns(const std::vector<uint32_t>& before, const std::vector<uint32_t>& after, int width,
                                int row) {
    std::vector<double> centres;
    int start = -1;
    for (int x = 0; x <= width; ++x) {
        bool changed = false;
        if (x < width) {
            const uint32_t a = before[size_t(row) * width + x], b = after[size_t(row) * width + x];
            for (int shift = 0; shift < 24; shift += 8)
                changed |= std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 60;
        }
        if (changed && start < 0) start = x;
        if (!changed && start >= 0) {
            centres.push_back((start + x - 1) / 2.0);
            start = -1;
        }
    }
    return centres;
}

// 2b. View ▸ "Show scale list" ▸ bottom: the scale ruler along the bottom
// edge of the CT view, a third of the image's shown width long, its long ticks as
// far apart on the screen as the tick step the image's pixel spacing and the
// tile's zoom give (the step worked out here: the shortest of 2, 5 or 10
// times a power of ten that keeps the short ticks 4 pixels apart, a long tick
// every 10 of those units). The list's "no scale" takes it off again.
void TheScaleRulerMeasuresTheView(SSession& s) {
    CTileImg& tile = *s.view->GetTile();
    RECT r{};
    GetWindowRect(s.view->GetSafeHwnd(), &r);
    const int width = r.right - r.left, band = 40;
    const RECT bottomBand{r.left, r.bottom - band, r.right, r.bottom};
    PaintNow();
    XSync(s.dpy, False);
    const std::vector<uint32_t> bare = qvtest::ScreenPixels(s.dpy, bottomBand);
    const HWND master = s.program.Frames().MasterFrameWindow();
    CTQButton* bottom = OpenMenuItem(s, master, {11002, 1514}, 1519);
    ASSERT_NE(bottom, nullptr) << "View > Show scale list > the bottom edge";
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(bottom->GetSafeHwnd()), VK_LBUTTON);
    std::vector<uint32_t> shown;
    ASSERT_TRUE(s.hand.Until([&] {
        PaintNow();
        XSync(s.dpy, False);
        shown = qvtest::ScreenPixels(s.dpy, bottomBand);
        return ChangedOnScreen(bare, shown) > 200;
    })) << "the scale ruler shows";
    ASSERT_EQ(shown.size(), size_t(width) * band);
    // The line, two pixels above the view's bottom: a third of the width.
    const std::vector<double> line = ChangedRuns(bare, shown, width, band - 2);
    ASSERT_FALSE(line.empty()) << "the ruler's line";
    int left = width, right = -1;
    for (int x = 0; x < width; ++x) {
        const uint32_t a = bare[size_t(band - 2) * width + x], b = shown[size_t(band - 2) * width + x];
        if ((a & 0xFFFFFF) != (b & 0xFFFFFF)) left = std::min(left, x), right = std::max(right, x);
    }
    // A third of the image as shown (256 columns at the tile's scale), in
    // the middle of the view.
    const double zoom = tile.m_dDisplayFactorX, spacing = 1.5;
    const double lengthPx = 256 * zoom / 3, lengthMm = 256 / 3.0 * spacing;
    EXPECT_NEAR(right - left + 1, lengthPx, 3) << "a third of the image shown";
    EXPECT_NEAR((left + right) / 2.0, width / 2.0, 3) << "centred";
    // The long ticks, 12 pixels up from the line (the short ones reach 8).
    const double unitMm = lengthMm / lengthPx * 4;
    const int e = int(std::floor(std::log10(unitMm)));
    const int leading = int(std::ceil(unitMm / std::pow(10.0, e) - 1e-9));
    const double longMm = std::pow(10.0, leading <= 5 ? e + 1 : e + 2);
    const double longPx = longMm / spacing * zoom;
    const int longTicks = int(std::floor(lengthMm / longMm - 1e-9)) + 1;
    // With the end bar as long at the far end.
    std::vector<double> ticks = ChangedRuns(bare, shown, width, band - 2 - 10);
    ASSERT_FALSE(ticks.empty());
    EXPECT_NEAR(ticks.back(), right, 1.5) << "the end bar";
    ticks.pop_back();
    // The orientation letter below the image may hide one of them.
    EXPECT_GE(int(ticks.size()), longTicks - 1) << longTicks << " long ticks every " << longMm << " mm";
    EXPECT_LE(int(ticks.size()), longTicks);
    for (double at : ticks) {
        const double k = (at - left) / longPx;
        EXPECT_NEAR(at, left + std::round(k) * longPx, 1.5)
            << "a long tick every " << longMm << " mm, " << longPx << " pixels at " << zoom << " pixels a pixel";
    }
    if (auto screen = CaptureScreen()) {
        CPixelSurface view(width, r.bottom - r.top);
        for (int y = 0; y < view.Height(); ++y)
            for (int x = 0; x < view.Width(); ++x) view.SetPixelValue(x, y, screen->Pixel(r.left + x, r.top + y) | 0xFF000000u);
        view.SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-session-scale.png").string());
    }
    // Off again: the band as it was.
    CTQButton* none = OpenMenuItem(s, master, {11002, 1514}, 1515);
    ASSERT_NE(none, nullptr) << "View > Show scale list > no scale";
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(none->GetSafeHwnd()), VK_LBUTTON);
    EXPECT_TRUE(s.hand.Until([&] {
        PaintNow();
        XSync(s.dpy, False);
        return ChangedOnScreen(bare, qvtest::ScreenPixels(s.dpy, bottomBand)) == 0;
    })) << "the scale ruler goes";
}

// The window the save window's preview was dragged to before Save.
struct SPreviewWindow {
    bool dragged = false;
    double width = 0, centre = 0;
} g_previewWindow;

// 8b. Session ▸ Save ▸ "Save image" with the PNG type: a right drag on the
// save window's preview widens the window, and Save writes the image as the
// preview shows it; the file's greys at the phantom's body and lung are
// those of the dragged window, not of the tile's.
void TheImageGoesToAPngFile(SSession& s, const std::filesystem::path& folder, std::string& written) {
    CTileImg& tile = *s.view->GetTile();
    CPropertyManager& settings = s.program.App().Settings();
    settings.SetString("Settings/SaveImage/Folder", folder.string() + "/", false);
    settings.SetInt("Settings/SaveImage/Extension", kImageFilePng, false);
    s.hand.Move(toolbars_walk::Centre(s.view->GetSafeHwnd()));
    s.hand.Button(VK_LBUTTON, true);
    s.hand.Button(VK_LBUTTON, false);
    ASSERT_TRUE(s.hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == s.ct; }));
    const double width = tile.GetLight().width, centre = tile.GetLight().centre;
    const std::string name = DefaultImageName(tile.GetImage());
    CTQButton* save = OpenMenuItem(s, s.program.Frames().MasterFrameWindow(), {11001, 10033}, 1253);
    ASSERT_NE(save, nullptr) << "Session > Save > Save image";
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(save->GetSafeHwnd()), VK_LBUTTON);
    const std::filesystem::path png = folder / (name + ".png");
    ASSERT_TRUE(s.hand.Until([&] { return std::filesystem::exists(png); })) << png;
    written = png.string();
    cairo_surface_t* file = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(file), CAIRO_STATUS_SUCCESS) << "a PNG a reader takes";
    const int w = cairo_image_surface_get_width(file), h = cairo_image_surface_get_height(file);
    const int stride = cairo_image_surface_get_stride(file);
    const unsigned char* data = cairo_image_surface_get_data(file);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    // The phantom's point at the file's scale, the mean grey of a 5x5 square.
    auto grey = [&](double xMm, double yMm) {
        const int x = int(std::lround((xMm / 1.5 + 128) * w / 256.0)), y = int(std::lround((yMm / 1.5 + 128) * h / 256.0));
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const auto* p = reinterpret_cast<const uint32_t*>(data + size_t(y + dy) * size_t(stride)) + (x + dx);
                sum += int((*p >> 8) & 0xFF);
            }
        return (sum + 12) / 25;
    };
    ASSERT_TRUE(g_previewWindow.dragged) << "the preview was dragged";
    const double dragged = g_previewWindow.width, level = g_previewWindow.centre;
    EXPECT_GT(dragged, width + 1.0) << "the drag widened the window";
    EXPECT_DOUBLE_EQ(level, centre);
    EXPECT_NEAR(grey(0, 20), WindowGrey(0, dragged, level), 4) << "the body in the file";
    EXPECT_NEAR(grey(-75, -5), WindowGrey(-1000, dragged, level), 4) << "the lung in the file";
    EXPECT_GT(std::abs(WindowGrey(0, dragged, level) - WindowGrey(0, width, centre)) +
                  std::abs(WindowGrey(-1000, dragged, level) - WindowGrey(-1000, width, centre)),
              16)
        << "the greys tell the dragged window from the tile's";
    cairo_surface_destroy(file);
}

// The save window that "Save image" opens: a right drag across its preview
// with the server's pointer widens the image's window by the travel as a
// fraction of the picture's width times the series' widest window; then Save.
void SaveFromTheSaveWindow(Display* dpy, CProgram& program, CSaveImageWnd& window) {
    CXTestHand hand(dpy, program);
    if (CFigureData* figure = window.CurrentFigure(); figure != nullptr && figure->GetImage() != nullptr) {
        SLightRange range{};
        EXPECT_TRUE(GetLightRange(*figure->GetImage(), range));
        const RECT p = window.PreviewRect();
        POINT corner{0, 0};
        ClientToScreen(window.GetSafeHwnd(), &corner);
        const POINT from{corner.x + (p.left + p.right) / 2, corner.y + (p.top + p.bottom) / 2};
        const POINT to{from.x + (p.right - p.left) / 4, from.y};
        const double want = figure->light.width + range.widest * (to.x - from.x) / double(p.right - p.left);
        const double centre = figure->light.centre;
        hand.Move(from);
        hand.Button(VK_RBUTTON, true);
        for (int i = 1; i <= 4; ++i) hand.Move(POINT{from.x + (to.x - from.x) * i / 4, from.y});
        hand.Button(VK_RBUTTON, false);
        EXPECT_TRUE(hand.Until([&] { return std::abs(figure->light.width - want) < 1e-6; }))
            << "the preview's window after the drag: " << figure->light.width << ", want " << want;
        EXPECT_DOUBLE_EQ(figure->light.centre, centre) << "a drag across keeps the level";
        EXPECT_EQ(window.OpenMenu(), nullptr) << "a drag is no click";
        g_previewWindow = SPreviewWindow{true, figure->light.width, figure->light.centre};
    }
    for (const auto& item : window.Controls())
        if (item->kind == EUIControlKind::Button && item->text == "Save")
            if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) {
                toolbars_walk::Click(hand, toolbars_walk::Centre(button->GetSafeHwnd()), VK_LBUTTON);
                return;
            }
    ADD_FAILURE() << "the save window has no Save button";
    window.EndModalLoop(2);
}

// What the state sent to the archive holds, to be found again.
struct SSentState {
    std::string label, ruler;
    double width = 0, centre = 0, zoom = 0;
    int slice = -1;
    bool sent = false;
};

// The creator window that "CreatePS" opens: its "Upload" button pressed
// with the server's pointer.
void UploadFromTheCreatorWindow(Display* dpy, CProgram& program, CTQFloatingWindow& window, SSentState& state) {
    auto* dialog = dynamic_cast<CPresentationStatesCreatorWnd*>(&window);
    if (dialog == nullptr) {
        ADD_FAILURE() << "an unexpected window: " << window.GetTitle();
        window.EndModalLoop(2);
        return;
    }
    state.label = dialog->CurrentText(CPresentationStatesCreatorWnd::kLabelEdit);
    CXTestHand hand(dpy, program);
    // The image as shown goes along as a secondary capture.
    if (dialog->CurrentCheck(CPresentationStatesCreatorWnd::kCreateSC) <= 0) {
        HWND box = dialog->ControlWindow(CPresentationStatesCreatorWnd::kCreateSC);
        EXPECT_NE(box, nullptr) << "the creator window offers the secondary capture";
        if (box) toolbars_walk::Click(hand, toolbars_walk::Centre(box), VK_LBUTTON);
        EXPECT_TRUE(hand.Until([&] { return dialog->CurrentCheck(CPresentationStatesCreatorWnd::kCreateSC) > 0; }));
    }
    for (const auto& item : dialog->Controls())
        if (item->kind == EUIControlKind::Button && item->text == "Upload")
            if (auto* button = dynamic_cast<CWindowObject*>(item->widget)) {
                toolbars_walk::Click(hand, toolbars_walk::Centre(button->GetSafeHwnd()), VK_LBUTTON);
                return;
            }
    ADD_FAILURE() << "the creator window has no Upload button";
    window.EndModalLoop(2);
}

// 6. The lung window (key 6), a ruler and a text on slice 26, the slice
// zoomed by the mouse, then "Create presentation state" from the tile's
// context toolbar (a right click) and "Upload": the archive receives and
// keeps the state.
void TheStateGoesToTheArchive(SSession& s, SSentState& state) {
    CTileImg& tile = *s.view->GetTile();
    s.hand.Move(toolbars_walk::Centre(s.view->GetSafeHwnd()));
    s.hand.Button(VK_LBUTTON, true);
    s.hand.Button(VK_LBUTTON, false);
    ASSERT_TRUE(s.hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == s.ct; }));
    s.Key(XK_6);
    ASSERT_TRUE(s.hand.Until([&] { return tile.GetLight().width == 1500; })) << "the lung window";
    HWND master = s.program.Frames().MasterFrameWindow();
    CTQButton* rulerTool = CommandButton(s.program, master, "AnnotationRuler");
    ASSERT_NE(rulerTool, nullptr);
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(rulerTool->GetSafeHwnd()), VK_LBUTTON);
    CTileImg& shown = *s.view->GetTile();
    auto* set = dynamic_cast<CAnnotationSet*>(shown.GetAnnotations());
    ASSERT_NE(set, nullptr);
    const size_t before = set->Own().size();
    s.Drag(CtPointOnScreen(*s.view, -100, 0), CtPointOnScreen(*s.view, 100, 40), VK_LBUTTON);
    ASSERT_TRUE(s.hand.Until([&] { return set->Own().size() == before + 1; })) << "one ruler drawn";
    state.ruler = set->Own().back()->GetValueText();
    state.width = shown.GetLight().width;
    state.centre = shown.GetLight().centre;
    state.slice = s.ct->m_nStackIndex;
    s.Key(XK_d);  // the tool put away
    // A text above the lung (the editor hook types "nodule"), and the slice
    // zoomed to twice its fitted scale.
    CTQButton* textTool = CommandButton(s.program, master, "AnnotationText");
    ASSERT_NE(textTool, nullptr);
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(textTool->GetSafeHwnd()), VK_LBUTTON);
    const POINT place = CtPointOnScreen(*s.view, -60, -95);
    s.hand.Move(place);
    s.hand.Button(VK_LBUTTON, true);
    s.hand.Button(VK_LBUTTON, false);
    ASSERT_TRUE(s.hand.Until([&] {
        return std::any_of(set->Own().begin(), set->Own().end(), [](CAnnotation* a) {
            auto* t = dynamic_cast<CAnnText*>(a);
            return t && t->GetText() == "nodule";
        });
    })) << "the text placed";
    s.Key(XK_d);
    s.hand.Until([] { return true; });
    const double fitted = shown.m_dDisplayFactorX;
    ASSERT_NO_FATAL_FAILURE(ZoomByTheMouse(s));
    ASSERT_TRUE(s.hand.Until([&] { return std::abs(shown.m_dDisplayFactorX - 2.0 * fitted) < 1e-6; })) << "zoomed";
    state.zoom = shown.m_dDisplayFactorX;
    // Then a right click without a drag: the context toolbar.
    // What the state is made of, as the server shows it.
    PaintNow();
    RECT cell{};
    GetWindowRect(s.view->GetSafeHwnd(), &cell);
    EXPECT_TRUE(MatchesScreenReference(cell, "reading-session-ct-state", 24));
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(s.view->GetSafeHwnd()), VK_RBUTTON);
    ASSERT_TRUE(s.hand.Until([] { return toolbars_walk::Shown<CTQContextToolbarContainer>().size() == 1; }))
        << "the context toolbar opens";
    CTQButton* create =
        toolbars_walk::ButtonOfItem(toolbars_walk::Shown<CTQContextToolbarContainer>().front()->GetSafeHwnd(), 1379);
    ASSERT_NE(create, nullptr) << "the context toolbar offers \"Create presentation state\"";
    const size_t sent = s.document.SentObjects().size();
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(create->GetSafeHwnd()), VK_LBUTTON);
    s.document.WaitForPendingSends();
    state.sent = s.hand.Until([&] { return s.document.SentObjects().size() > sent; });
    ASSERT_TRUE(state.sent) << "the state went to the archive";
    EXPECT_FALSE(state.label.empty());
}

// What the archive kept of the state, checked by dcmpschk and read with
// DCMTK: a grayscale
// presentation state of the CT slice it was made on, with the window the
// reader chose and the ruler's line among its graphics.
void TheArchiveKeepsTheState(const std::filesystem::path& kept, const SSentState& state, const std::string& sliceUid) {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(kept.c_str()).good()) << kept;
    DcmDataset& d = *file.getDataset();
    OFString text;
    EXPECT_TRUE(d.findAndGetOFString(DCM_Modality, text).good());
    EXPECT_EQ(text, "PR");
    EXPECT_TRUE(d.findAndGetOFString(DCM_ReferencedSOPInstanceUID, text, 0, true).good());
    EXPECT_EQ(text, sliceUid.c_str()) << "the state is of the slice it was made on";
    Float64 width = 0, centre = 0;
    EXPECT_TRUE(d.findAndGetFloat64(DCM_WindowWidth, width, 0, true).good());
    EXPECT_TRUE(d.findAndGetFloat64(DCM_WindowCenter, centre, 0, true).good());
    EXPECT_EQ(width, state.width);
    EXPECT_EQ(centre, state.centre);
    // DCMTK's checker takes it as the archive keeps it.
    int status = -1;
    const std::string check = ToolOutput("dcmpschk " + kept.string(), status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_EQ(check.find("Error"), std::string::npos) << check;
    // The ruler: a polyline of two points among the graphic objects.
    int polylines = 0;
    DcmItem* annotation = nullptr;
    for (unsigned long i = 0; d.findAndGetSequenceItem(DCM_GraphicAnnotationSequence, annotation, long(i)).good(); ++i) {
        DcmItem* graphic = nullptr;
        for (unsigned long j = 0; annotation->findAndGetSequenceItem(DCM_GraphicObjectSequence, graphic, long(j)).good(); ++j) {
            OFString type;
            Uint16 points = 0;
            graphic->findAndGetOFString(DCM_GraphicType, type);
            graphic->findAndGetUint16(DCM_NumberOfGraphicPoints, points);
            if (type == "POLYLINE" && points == 2) ++polylines;
        }
    }
    EXPECT_GE(polylines, 1) << "the ruler is among the graphics";
    // The text, and the zoom as the magnified displayed area.
    std::vector<std::string> texts;
    for (unsigned long i = 0; d.findAndGetSequenceItem(DCM_GraphicAnnotationSequence, annotation, long(i)).good(); ++i) {
        DcmItem* object = nullptr;
        for (unsigned long j = 0; annotation->findAndGetSequenceItem(DCM_TextObjectSequence, object, long(j)).good(); ++j) {
            OFString value;
            if (object->findAndGetOFString(DCM_UnformattedTextValue, value).good()) texts.push_back(value.c_str());
        }
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), "nodule"), texts.end()) << "the text among the text objects";
    DcmItem* area = nullptr;
    ASSERT_TRUE(d.findAndGetSequenceItem(DCM_DisplayedAreaSelectionSequence, area, 0).good());
    OFString mode;
    Float32 ratio = 0;
    EXPECT_TRUE(area->findAndGetOFString(DCM_PresentationSizeMode, mode).good());
    EXPECT_EQ(mode, "MAGNIFY");
    EXPECT_TRUE(area->findAndGetFloat32(DCM_PresentationPixelMagnificationRatio, ratio).good());
    EXPECT_NEAR(ratio, state.zoom, 1e-4) << "the zoom the state was made at";
}

// The secondary capture the archive kept: an RGB image of the slice's
// study, as the screen showed the slice (the lung window's black lungs, the
// ruler burnt in: pixels of the annotation colour).
void TheArchiveKeepsTheCapture(const std::filesystem::path& kept, const std::string& sliceUid) {
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(kept.c_str()).good()) << kept;
    DcmDataset& d = *file.getDataset();
    OFString text;
    EXPECT_TRUE(d.findAndGetOFString(DCM_SOPClassUID, text).good());
    EXPECT_EQ(text, "1.2.840.10008.5.1.4.1.1.7") << "a secondary capture image";
    EXPECT_TRUE(d.findAndGetOFString(DCM_PhotometricInterpretation, text).good());
    EXPECT_EQ(text, "RGB");
    EXPECT_TRUE(d.findAndGetOFString(DCM_SOPInstanceUID, text).good());
    EXPECT_NE(text, sliceUid.c_str()) << "an object of its own";
    Uint16 rows = 0, columns = 0, samples = 0;
    d.findAndGetUint16(DCM_Rows, rows);
    d.findAndGetUint16(DCM_Columns, columns);
    d.findAndGetUint16(DCM_SamplesPerPixel, samples);
    ASSERT_EQ(samples, 3);
    ASSERT_GT(rows, 0);
    ASSERT_GT(columns, 0);
    const Uint8* bytes = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(d.findAndGetUint8Array(DCM_PixelData, bytes, &count).good());
    ASSERT_GE(count, size_t(rows) * columns * 3);
    // Coloured pixels (the ruler and its label) beside the grey image.
    size_t coloured = 0;
    for (size_t i = 0; i + 2 < size_t(rows) * columns * 3; i += 3)
        coloured += std::max({bytes[i], bytes[i + 1], bytes[i + 2]}) - std::min({bytes[i], bytes[i + 1], bytes[i + 2]}) > 60;
    EXPECT_GT(coloured, 20u) << "the ruler is burnt into the capture";
}

// The objects the archive kept, by their modality: the state ("PR") and
// the capture (anything else).
struct SKeptObjects {
    std::filesystem::path state, capture;
    size_t count = 0;
};
SKeptObjects KeptObjects(const std::filesystem::path& folder) {
    SKeptObjects kept;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        ++kept.count;
        DcmFileFormat object;
        OFString modality;
        if (object.loadFile(entry.path().c_str()).good() &&
            object.getDataset()->findAndGetOFString(DCM_Modality, modality).good())
            (modality == "PR" ? kept.state : kept.capture) = entry.path();
    }
    return kept;
}

// 6b. Closed and opened again as the study list opens a study ("OpenStudy"
// with its UID, which closes the open document): the archive's launch text
// names the study at its new version, so the viewer reads it anew rather
// than replaying the copy in its cache. Posted: the hooks run inside the
// document's finishing.
void TheStudyIsOpenedAgain(CProgram& program, const CFixtureServer& archive) {
    program.Post([&program, &archive] {
        auto* open = new StudyURLData();
        open->scheme = "http";
        open->serverName = "127.0.0.1";
        open->serverPort = int16_t(archive.Port());
        open->studyUids = archive.StudyUid();
        EXPECT_EQ(program.App().Commands()->FindByName("OpenStudy")->Run(open), 1) << "the open starts";
    });
}

// 6c. The state the archive kept is in the strip of the study opened again;
// a double click on it shows its slice in the active cell as it was saved:
// the lung window, twice the fitted scale, the ruler with its length and the
// text, and on the screen the picture the state was made of.
void TheSavedStateComesBack(SSession& s, const SSentState& sent, const std::string& stateUid,
                            const std::string& sliceUid) {
    CQVMainFrm* master = CQVMainFrm::FromWindow(s.program.Frames().MasterFrameWindow());
    ASSERT_TRUE(master && master->Splitter() && master->Splitter()->Thumbnails());
    CTHPanelStudy& strip = *master->Splitter()->Thumbnails();
    CPanelPS* thumb = nullptr;
    ASSERT_TRUE(s.hand.Until([&] {
        for (CPanelPS* item : strip.StateItems())
            if (item->State() && item->State()->GetSOPInstanceUID() == stateUid) thumb = item;
        return thumb != nullptr;
    })) << "the saved state's thumbnail in the strip";
    EXPECT_NE(thumb->State()->kind, CPSData::kMadeHere) << "it came from the archive";
    // The CT's cell made active, then the double click on the thumbnail.
    s.hand.Move(toolbars_walk::Centre(s.view->GetSafeHwnd()));
    s.hand.Button(VK_LBUTTON, true);
    s.hand.Button(VK_LBUTTON, false);
    ASSERT_TRUE(s.hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == s.ct; }));
    CGridCell* cell = master->ActiveCell();
    ASSERT_NE(cell, nullptr);
    strip.ScrollIntoView(thumb);
    s.hand.Until([] { return true; });
    const RECT item = strip.ClientRectOf(thumb);
    POINT onThumb{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    ClientToScreen(strip.GetSafeHwnd(), &onThumb);
    SetDoubleClickTime(5000);
    toolbars_walk::Click(s.hand, onThumb, VK_LBUTTON);
    toolbars_walk::Click(s.hand, onThumb, VK_LBUTTON);
    SetDoubleClickTime(0);
    CImagePanel* panel = nullptr;
    CTileImg* tile = nullptr;
    ASSERT_TRUE(s.hand.Until([&] {
        auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
        panel = content ? &content->Panel() : nullptr;
        CTileView* view = panel ? panel->GetFirstView() : nullptr;
        tile = view ? view->GetTile() : nullptr;
        return tile && tile->GetImage() && tile->GetImage()->GetSopInstanceUid() == sliceUid &&
               tile->GetLight().width == sent.width;
    })) << "the state's slice in its window";
    s.ct = panel;
    s.view = panel->GetFirstView();
    EXPECT_EQ(tile->GetLight().centre, sent.centre);
    EXPECT_NEAR(tile->m_dDisplayFactorX, sent.zoom, sent.zoom * 0.01) << "the state's zoom";
    auto* set = dynamic_cast<CAnnotationSet*>(tile->GetAnnotations());
    ASSERT_NE(set, nullptr);
    std::vector<std::string> rulers, texts;
    std::vector<CAnnotation*> shownObjects(set->Own().begin(), set->Own().end());
    shownObjects.insert(shownObjects.end(), set->Imported().begin(), set->Imported().end());
    for (const auto& group : set->Groups())
        if (group->m_visible) shownObjects.insert(shownObjects.end(), group->m_members.begin(), group->m_members.end());
    for (CAnnotation* a : shownObjects) {
        if (a->GetKind() == kAnnRuler) rulers.push_back(a->GetValueText());
        if (auto* t = dynamic_cast<CAnnText*>(a)) texts.push_back(t->GetText());
    }
    EXPECT_EQ(rulers, std::vector<std::string>{sent.ruler}) << "the ruler and its length";
    EXPECT_EQ(texts, std::vector<std::string>{"nodule"}) << "the text";
    s.ExpectGreyAt(-75, -5, WindowGrey(-1000, sent.width, sent.centre), "the lung in the state's window");
    s.ExpectGreyAt(0, -20, WindowGrey(0, sent.width, sent.centre), "the body in the state's window");
    PaintNow();
    RECT shown{};
    GetWindowRect(s.view->GetSafeHwnd(), &shown);
    EXPECT_TRUE(MatchesScreenReference(shown, "reading-session-ct-state-again", 24));
}

TEST_F(ReadingSessionX11, ARadiologistReadsTheStudyWithItsPrior) {
    int steps = 0;
    SSentState state;
    std::string sliceUid, png;
    int loads = 0;
    uint64_t studyRequests = 0;
    std::filesystem::create_directories(home.Root() / "pictures");
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        if (auto* editor = dynamic_cast<CTQAnnotationEditText*>(&window))
            TypeIntoTheTextEditor(dpy, program, *editor);
        else if (auto* save = dynamic_cast<CSaveImageWnd*>(&window))
            SaveFromTheSaveWindow(dpy, program, *save);
        else
            UploadFromTheCreatorWindow(dpy, program, window, state);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        SSession s{dpy, program, document, CXTestHand(dpy, program)};
        s.hand.Until([] { return true; });
        PaintNow();
        if (++loads == 2) {
            // The study opened again: read from the archive, the state back.
            EXPECT_GT(fixture->Count(EFixtureKind::Study), studyRequests) << "the changed study was asked for";
            s.ct = X11CtPanel(program);
            s.view = s.ct ? s.ct->GetFirstView() : nullptr;
            const SKeptObjects kept = KeptObjects(home.Root() / "study" / "UPLOADS");
            DcmFileFormat file;
            OFString stateUid;
            if (!s.view || kept.state.empty() || !file.loadFile(kept.state.c_str()).good() ||
                !file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, stateUid).good()) {
                ADD_FAILURE() << "the CT hung again and the kept state read";
                return true;
            }
            TheSavedStateComesBack(s, state, stateUid.c_str(), sliceUid);
            if (!::testing::Test::HasFatalFailure()) ++steps;
            PaintNow();
            if (auto screen = CaptureScreen())
                screen->SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-session-again.png").string());
            return true;
        }
        for (void (*step)(SSession&) :
             {TheStudyAndItsPriorHangOnBothMonitors, TheCornersTellThePatientTheImageAndItsWindow,
              TheScaleRulerMeasuresTheView,
              TheWindowFollowsTheDragThePresetsAndInvert, TheMouseZoomsPansAndFits, TheWheelAndTheKeysPageTheCt,
              TheRunPlaysAsCineAndStops, ARulerMeasuresWhatThePixelSpacingGives, TheOvalTheAngleAndTheRulersMenu,
              TheCobbTheArrowAndTheText, ARulerOnTheMammogramUsesTheImagersSpacing,
              TheLayoutChangesByDragPickerAndFullScreen, TheGlassMagnifiesTheCalcification}) {
            step(s);
            if (::testing::Test::HasFatalFailure()) break;
            ++steps;
        }
        if (!::testing::Test::HasFatalFailure()) {
            TheImageGoesToAPngFile(s, home.Root() / "pictures", png);
            if (!::testing::Test::HasFatalFailure()) ++steps;
        }
        if (!::testing::Test::HasFatalFailure()) {
            TheStateGoesToTheArchive(s, state);
            if (s.view && s.view->GetTile() && s.view->GetTile()->GetImage())
                sliceUid = s.view->GetTile()->GetImage()->GetSopInstanceUid();
            if (!::testing::Test::HasFatalFailure()) ++steps;
        }
        // The screens as the walk left them, for a person to look at.
        PaintNow();
        if (auto screen = CaptureScreen())
            screen->SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-session.png").string());
        if (::testing::Test::HasFatalFailure() || !state.sent) return true;
        // Both objects kept (the archive's answer to each upload follows its keeping).
        if (!s.hand.Until([&] { return fixture->KeptUploads() >= 2; })) {
            ADD_FAILURE() << "the archive kept " << fixture->KeptUploads() << " objects";
            return true;
        }
        studyRequests = fixture->Count(EFixtureKind::Study);
        TheStudyIsOpenedAgain(program, *fixture);
        return false;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(loads, 2) << "the study was opened again";
    EXPECT_EQ(steps, 16) << "every step of the session was walked";
    EXPECT_FALSE(png.empty()) << "the image went to a PNG file";
    ASSERT_TRUE(state.sent);
    EXPECT_EQ(fixture->Uploads().size(), 2u) << "the state and its secondary capture went to the archive";
    const SKeptObjects kept = KeptObjects(home.Root() / "study" / "UPLOADS");
    ASSERT_EQ(kept.count, 2u) << "the archive keeps both";
    ASSERT_FALSE(kept.state.empty()) << "a presentation state among them";
    TheArchiveKeepsTheState(kept.state, state, sliceUid);
    ASSERT_FALSE(kept.capture.empty()) << "and an image";
    TheArchiveKeepsTheCapture(kept.capture, sliceUid);
}

}  // namespace

