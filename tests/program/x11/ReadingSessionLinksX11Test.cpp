// A reading session's linked series, on the X11 backend with the server's
// own pointer and keyboard: the sample study served with a second CT
// reconstruction in the CT's frame of reference, a coronal scout of the CT
// and an axial MR in a frame of its own (tools/SampleStudy.h). The two CT
// stacks scroll linked, each to the slice nearest in position; the MR stays
// until the reader registers it to the CT with two clicks of the link tool
// (Ctrl held), then follows through the registration; the scout shows the
// current CT slice's localizer line, which moves as the CT pages. Then the
// reader puts "Cine tools" on the bottom toolbar, keeps his own window as
// the "Lung" preset and closes the viewer; the next start with the same
// folders, its profile from the archive, shows the toolbar, gives his
// window on the preset's key (the server shows the greys he saw), puts the
// frames where they stood (the second one restored from filling its monitor
// by its strip's button) and opens the study from the cache.
// Each step checks the slice positions against those the test works out
// from the phantom's layout, and the server's pixels where the geometry puts
// the line. Skipped with a message where Xvfb cannot start.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "app/frames/FrameClient.h"
#include "app/frames/FrameStrip.h"
#include "app/frames/MainFrame.h"
#include "app/dialogs/WindowLevelNameDialog.h"
#include "app/program/ViewportHosts.h"
#include "commands/Command.h"
#include "commands/ToolbarManagerWnd.h"
#include "settings/ModalityTable.h"
#include "tests/program/CustomizeSteps.h"
#include "viewport/LightSettingsManager.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "documents/SpatialRegistration.h"
#include "layout/GridPage.h"
#include "tools/SampleStudy.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/LinkContextMenu.h"
#include "viewport/SmartLink.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/Button.h"
#include "widgets/ContextToolbarContainer.h"
// Last: Xlib's macros would clash with the names above.
#include "tests/program/x11/X11ProgramSupport.h"

namespace {

using namespace program_test;
using namespace x11_program;
using namespace customize_steps;

// The four stacks the step links, by their series.
enum ELinkSeries { kCt, kCtThin, kMr, kScout, kLinkSeriesCount };

// The sample study with the linking series written beside it.
class ReadingSessionLinksX11 : public X11ProgramTest {
public:
    void Serve(SFixtureOptions& options) override {
        const std::filesystem::path study = CopyOfTheSamples("study");
        ASSERT_FALSE(study.empty());
        added = WriteSampleLinkSeries(study.string());
        ASSERT_EQ(added.error, "");
        options.folder = study.string();
    }
    SSampleStudy added;
};

// The phantom's z of every slice of the four stacks, by SOP instance UID, as
// the layout gives them (the MR's in the phantom's coordinates); the stack
// of each series in the order the files were written.
struct SStacks {
    std::string seriesUid[kLinkSeriesCount];
    std::map<std::string, double> zOf;
    std::vector<std::string> slices[kLinkSeriesCount];
};

SStacks LayoutOf(const SSampleStudy& added) {
    SStacks stacks;
    for (int k = 0; k < 40; ++k) {
        char uid[160];
        std::snprintf(uid, sizeof uid, "%s.3.1.%d", kSampleUidRoot, k + 1);
        stacks.slices[kCt].push_back(uid);
        stacks.zOf[uid] = 97.5 - 5.0 * k;
    }
    stacks.seriesUid[kCt] = std::string(kSampleUidRoot) + ".2.1";
    for (const SSampleFile& file : added.files) {
        const ELinkSeries kind = file.path.rfind("DICOM/CTB/", 0) == 0   ? kCtThin
                                 : file.path.rfind("DICOM/CTS/", 0) == 0 ? kScout
                                                                          : kMr;
        const int k = int(stacks.slices[kind].size());
        stacks.seriesUid[kind] = file.seriesInstanceUID;
        stacks.slices[kind].push_back(file.sopInstanceUID);
        stacks.zOf[file.sopInstanceUID] = kind == kCtThin ? 98.0 - 4.0 * k : kind == kMr ? kLinkMRTop - kLinkMRSpacing * k : 0;
    }
    return stacks;
}

// The hung panel of a series (null: not hung in a cell).
CImagePanel* PanelOfSeries(CProgram& program, const std::string& seriesUid) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string uid;
        if (series.images.empty() || !series.images[0]->GetTagString(0x0020000E, uid) || uid != seriesUid) continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        if (auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr) return &content->Panel();
    }
    return nullptr;
}

// The SOP instance UID of the image a panel's first view shows.
std::string ShownUid(CImagePanel& panel) {
    CTileView* view = panel.GetFirstView();
    CTileImg* tile = view ? view->GetTile() : nullptr;
    return tile && tile->GetImage() ? tile->GetImage()->GetSopInstanceUid() : std::string();
}

// The slice of a stack nearest a position, with the next nearest when the
// two lie within half a millimetre of each other (either may be shown).
std::vector<std::string> NearestSlices(const SStacks& stacks, ELinkSeries kind, double z) {
    std::vector<std::pair<double, std::string>> by;
    for (const std::string& uid : stacks.slices[kind]) by.emplace_back(std::abs(stacks.zOf.at(uid) - z), uid);
    std::sort(by.begin(), by.end());
    std::vector<std::string> nearest{by[0].second};
    if (by.size() > 1 && by[1].first - by[0].first < 0.5) nearest.push_back(by[1].second);
    return nearest;
}

struct SLinkSession {
    Display* dpy;
    CProgram& program;
    CDicomDoc& document;
    CXTestHand hand;
    const SStacks& stacks;
    CImagePanel* panel[kLinkSeriesCount] = {};

    void Key(KeySym sym) { PressKey(dpy, sym); }
    void Wheel(bool down) {
        XTestFakeButtonEvent(dpy, down ? 5 : 4, True, 0);
        XTestFakeButtonEvent(dpy, down ? 5 : 4, False, 0);
        XSync(dpy, False);
    }
    void ClickAt(POINT at, bool ctrl = false) {
        const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
        hand.Move(at);
        if (ctrl) XTestFakeKeyEvent(dpy, control, True, 0);
        XSync(dpy, False);
        if (ctrl) {
            EXPECT_TRUE(hand.Until([] { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; })) << "Ctrl is held";
        }
        hand.Button(VK_LBUTTON, true);
        hand.Button(VK_LBUTTON, false);
        if (ctrl) XTestFakeKeyEvent(dpy, control, False, 0);
        XSync(dpy, False);
        if (ctrl) {
            EXPECT_TRUE(hand.Until([] { return (GetKeyState(VK_CONTROL) & 0x8000) == 0; })) << "Ctrl is let go";
        }
    }
    void Activate(CImagePanel& p) {
        ClickAt(toolbars_walk::Centre(p.GetFirstView()->GetSafeHwnd()));
        EXPECT_TRUE(hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == &p; })) << "the click makes it active";
    }
    double ShownZ(ELinkSeries kind) {
        const auto at = stacks.zOf.find(ShownUid(*panel[kind]));
        return at == stacks.zOf.end() ? 1e9 : at->second;
    }
};

// What hangs where, for the failure messages.
std::string HungSeries(CProgram& program) {
    std::string text;
    for (HWND frame : program.Frames().MainFrameWindows()) {
        CQVMainFrm* main = CQVMainFrm::FromWindow(frame);
        CGridPage* page = main && main->Client() ? main->Client()->GetShownPage() : nullptr;
        text += "frame:";
        if (page)
            for (const auto& cell : page->Cells()) {
                auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
                CTileImg* tile = content ? content->Panel().GetFirstViewTile() : nullptr;
                std::string description;
                if (tile && tile->GetImage()) tile->GetImage()->GetTagString(0x0008103E, description);
                text += " [" + description + "]";
            }
        text += "\n";
    }
    return text;
}

// 4a. The stacks hang: the two CT series, the MR and the scout, each in a
// cell of its own.
void TheLinkedSeriesHang(SLinkSession& s) {
    for (int kind = 0; kind < kLinkSeriesCount; ++kind) s.panel[kind] = PanelOfSeries(s.program, s.stacks.seriesUid[kind]);
    ASSERT_TRUE(s.panel[kCt] && s.panel[kCtThin] && s.panel[kMr] && s.panel[kScout]) << HungSeries(s.program);
}

// Where a phantom point (x, y in mm, patient axes) of an axial stack shows on
// the screen: `size` columns of `pixel` mm centred on x = y = 0 (the MR's
// shifted by its offset), laid into the view at the tile's origin and
// display factor.
POINT AxialPointOnScreen(CTileView& view, double xMm, double yMm, double pixel, int size) {
    CTileImg& tile = *view.GetTile();
    const double origin = -(size - 1) * pixel / 2;
    const double column = (xMm - origin) / pixel, row = (yMm - origin) / pixel;
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    return POINT{int32_t(std::lround(r.left + tile.m_ptOrigin.x + (column + 0.5) * tile.m_dDisplayFactorX)),
                 int32_t(std::lround(r.top + tile.m_ptOrigin.y + (row + 0.5) * tile.m_dDisplayFactorY))};
}

// The pixels of one stack's screen point for a phantom point.
POINT StackPoint(SLinkSession& s, ELinkSeries kind, double xMm, double yMm) {
    CTileView& view = *s.panel[kind]->GetFirstView();
    if (kind == kCtThin) return AxialPointOnScreen(view, xMm, yMm, 384.0 / kLinkCTMatrix, kLinkCTMatrix);
    if (kind == kMr) return AxialPointOnScreen(view, xMm + kLinkMRShift[0], yMm + kLinkMRShift[1], 1.5, 256);
    return AxialPointOnScreen(view, xMm, yMm, 1.5, 256);
}

// The mean grey (green channel) the server shows in the 3x3 square around a point.
int ScreenGreyAt(Display* dpy, POINT at) {
    XSync(dpy, False);
    const std::vector<uint32_t> shown = qvtest::ScreenPixels(dpy, RECT{at.x - 1, at.y - 1, at.x + 2, at.y + 2});
    if (shown.size() != 9) return -1;
    int sum = 0;
    for (uint32_t p : shown) sum += int((p >> 8) & 0xFF);
    return (sum + 4) / 9;
}

// Pages the active panel to a stack index with Home and the wheel.
void PageTo(SLinkSession& s, CImagePanel& panel, int index) {
    s.Activate(panel);
    s.Key(XK_Home);
    ASSERT_TRUE(s.hand.Until([&] { return panel.m_nStackIndex == 0; })) << "Home: the first slice";
    for (int i = 0; i < index; ++i) s.Wheel(true);
    ASSERT_TRUE(s.hand.Until([&] { return panel.m_nStackIndex == index; })) << "paged to " << index << ": " << panel.m_nStackIndex;
}

// The stack follows the CT: it shows a slice nearest the CT's position.
void ExpectFollows(SLinkSession& s, ELinkSeries kind, const char* what) {
    const double z = s.ShownZ(kCt);
    const std::vector<std::string> nearest = NearestSlices(s.stacks, kind, z);
    std::string shown;
    EXPECT_TRUE(s.hand.Until([&] {
        shown = ShownUid(*s.panel[kind]);
        return std::find(nearest.begin(), nearest.end(), shown) != nearest.end();
    })) << what << " at CT z " << z << ": shows z " << s.ShownZ(kind) << ", the nearest is z "
        << s.stacks.zOf.at(nearest.front());
}

// The nodule (40 HU, r 10 mm, at -75, -20, 0) inside the right lung's air:
// the screen shows it on a stack's slice near z = 0, and only air there on
// a slice far above it.
void ExpectNoduleShown(SLinkSession& s, ELinkSeries kind, bool shown, const char* what) {
    int nodule = -1, lung = -1;
    EXPECT_TRUE(s.hand.Until([&] {
        PaintNow();
        nodule = ScreenGreyAt(s.dpy, StackPoint(s, kind, -75, -20));
        lung = ScreenGreyAt(s.dpy, StackPoint(s, kind, -75, -50));
        return shown ? nodule - lung > 60 : std::abs(nodule - lung) < 12;
    })) << what << ": the nodule's grey " << nodule << " against the lung's " << lung;
}

// 4b. The two CT stacks are linked (one frame of reference) and page as one:
// the wheel on the 5 mm stack shows on the 4 mm stack the slice nearest in
// position, the End key too; the MR, of another frame, stays where it is.
void TheCtStacksScrollLinked(SLinkSession& s) {
    CImagePanel& ct = *s.panel[kCt];
    ASSERT_NE(ct.GetSmartLink(), nullptr) << "the CT stack is linked";
    EXPECT_EQ(ct.GetSmartLink(), s.panel[kCtThin]->GetSmartLink()) << "with the other CT reconstruction";
    EXPECT_NE(s.panel[kMr]->GetSmartLink(), ct.GetSmartLink()) << "the MR of another frame is not";
    const std::string mrShown = ShownUid(*s.panel[kMr]);
    PageTo(s, ct, 0);
    ExpectFollows(s, kCtThin, "Home");
    ExpectNoduleShown(s, kCtThin, false, "the 4 mm stack at the top");
    for (int step = 1; step <= 19; ++step) {
        s.Wheel(true);
        ASSERT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == step; })) << "the wheel pages the CT";
        if (step % 4 == 0 || step == 19) ExpectFollows(s, kCtThin, "the wheel");
    }
    ExpectNoduleShown(s, kCt, true, "the 5 mm stack at z 2.5");
    ExpectNoduleShown(s, kCtThin, true, "the 4 mm stack beside it");
    EXPECT_EQ(ShownUid(*s.panel[kMr]), mrShown) << "the MR does not follow";
    s.Key(XK_End);
    ASSERT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == 39; })) << "End";
    ExpectFollows(s, kCtThin, "End");
    EXPECT_EQ(ShownUid(*s.panel[kMr]), mrShown) << "the MR still does not follow";
}

// 4c. The link tool with Ctrl held: a click on the nodule in the CT (z 2.5)
// and one on the nodule in the MR slice through the same level register
// the MR's frame to the CT's by the shift between the two points; the MR
// then joins the link and follows the CT through that shift.
void TheMrFollowsOnceRegistered(SLinkSession& s) {
    CImagePanel& ct = *s.panel[kCt];
    CImagePanel& mr = *s.panel[kMr];
    PageTo(s, ct, 19);
    PageTo(s, mr, 15);
    ASSERT_NEAR(s.ShownZ(kMr), s.ShownZ(kCt), 0.01) << "the two slices cut the phantom at one level";
    HWND master = s.program.Frames().MasterFrameWindow();
    Corvane::ICommand* command = s.program.App().Commands()->FindByName("ModeLink");
    ASSERT_NE(command, nullptr);
    CTQButton* linkTool = toolbars_walk::ButtonOfItem(master, command->GetId());
    ASSERT_NE(linkTool, nullptr) << "the link tool on the toolbar";
    toolbars_walk::Click(s.hand, toolbars_walk::Centre(linkTool->GetSafeHwnd()), VK_LBUTTON);
    const size_t registrations = s.document.RegistrationCount();
    s.ClickAt(StackPoint(s, kCt, -75, -20), true);
    ASSERT_TRUE(s.hand.Until([] { return ImagePanelHostOrDefault().GetRegistrationPick() != nullptr; }))
        << "the first point is picked";
    s.ClickAt(StackPoint(s, kMr, -75, -20));
    ASSERT_TRUE(s.hand.Until([&] { return s.document.RegistrationCount() > registrations; })) << "the frames are registered";
    const std::string ctFrame = ct.GetFirstViewTile()->GetImage()->GetFrameOfReferenceUid();
    const std::string mrFrame = mr.GetFirstViewTile()->GetImage()->GetFrameOfReferenceUid();
    const CSpatialRegistration* registration = s.document.FindSpatialRegistration(mrFrame, ctFrame);
    ASSERT_NE(registration, nullptr) << "from the MR's frame into the CT's";
    // The MR's point of the nodule maps onto the CT's, within a pixel.
    const std::array<double, 3> mapped =
        registration->TransformPoint({-75 + kLinkMRShift[0], -20 + kLinkMRShift[1], 2.5 + kLinkMRShift[2]});
    EXPECT_NEAR(mapped[0], -75, 1.6);
    EXPECT_NEAR(mapped[1], -20, 1.6);
    EXPECT_NEAR(mapped[2], 2.5, 0.01);
    ASSERT_TRUE(s.hand.Until([&] { return mr.GetSmartLink() != nullptr && mr.GetSmartLink() == ct.GetSmartLink(); }))
        << "the MR joins the CT's link";
    // Paging the CT now pages the MR to the level nearest through the shift.
    PageTo(s, ct, 0);
    ExpectFollows(s, kMr, "Home, registered");
    ExpectFollows(s, kCtThin, "Home, with the MR");
    ExpectNoduleShown(s, kMr, false, "the MR at the top");
    for (int step = 1; step <= 20; ++step) {
        s.Wheel(true);
        ASSERT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == step; }));
        if (step % 5 == 0) ExpectFollows(s, kMr, "the wheel, registered");
    }
    ExpectNoduleShown(s, kMr, true, "the MR at the nodule's level");
}

// How coloured the server shows a point: the largest gap between its red
// and its blue over the rows `from`..`to` around it (a grey image has none;
// the localizer line is yellow, its shadow teal).
int ColourAround(Display* dpy, POINT at, int from, int to) {
    XSync(dpy, False);
    const std::vector<uint32_t> shown = qvtest::ScreenPixels(dpy, RECT{at.x, at.y + from, at.x + 1, at.y + to + 1});
    int most = 0;
    for (uint32_t p : shown) most = std::max(most, std::abs(int((p >> 16) & 0xFF) - int(p & 0xFF)));
    return most;
}

// Where the scout's row for a CT level shows on the screen, at a column.
POINT ScoutRowOnScreen(CTileView& view, double z, int column) {
    CTileImg& tile = *view.GetTile();
    const double row = (kScoutTop - z) / 1.5;
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    return POINT{int32_t(std::lround(r.left + tile.m_ptOrigin.x + (column + 0.5) * tile.m_dDisplayFactorX)),
                 int32_t(std::lround(r.top + tile.m_ptOrigin.y + (row + 0.5) * tile.m_dDisplayFactorY))};
}

// The scout shows the line at the CT's level across its columns, and the
// image's own grey some rows above and below it.
void ExpectScoutLineAt(SLinkSession& s, double z, const char* what) {
    CTileView& view = *s.panel[kScout]->GetFirstView();
    CTileImg& tile = *view.GetTile();
    const int away = std::max(6, int(std::lround(4 * tile.m_dDisplayFactorY)));
    std::string seen;
    EXPECT_TRUE(s.hand.Until([&] {
        PaintNow();
        seen.clear();
        bool all = true;
        for (int column : {40, 128, 216}) {
            const POINT at = ScoutRowOnScreen(view, z, column);
            const int on = ColourAround(s.dpy, at, -1, 1), off = std::max(ColourAround(s.dpy, at, -away - 2, -away),
                                                                           ColourAround(s.dpy, at, away, away + 2));
            seen += " column " + std::to_string(column) + ": " + std::to_string(on) + "/" + std::to_string(off);
            all = all && on > 80 && off < 20;
        }
        return all;
    })) << what << ": the line at z " << z << " (on/off the row):" << seen;
    // The tile's own line lies on that row, in its pixel coordinates.
    const SLocalizerLine& line = tile.GetMainLocalizerLine();
    EXPECT_NE(line.valid, 0);
    EXPECT_NEAR(line.y1, (kScoutTop - z) / 1.5, 0.01);
    EXPECT_NEAR(line.y2, (kScoutTop - z) / 1.5, 0.01);
}

// 4d. The scout shows the localizer line of the CT's current slice, and the
// line moves with the CT's pages.
void TheScoutShowsTheCtSlicesLine(SLinkSession& s) {
    CImagePanel& ct = *s.panel[kCt];
    PageTo(s, ct, 8);
    ExpectScoutLineAt(s, s.ShownZ(kCt), "slice 9");
    const double before = s.ShownZ(kCt);
    for (int i = 0; i < 6; ++i) s.Wheel(true);
    ASSERT_TRUE(s.hand.Until([&] { return ct.m_nStackIndex == 14; }));
    ASSERT_NEAR(s.ShownZ(kCt), before - 30, 0.01);
    ExpectScoutLineAt(s, s.ShownZ(kCt), "six slices on");
    // Nothing is left where the line was.
    CTileView& view = *s.panel[kScout]->GetFirstView();
    EXPECT_LT(ColourAround(s.dpy, ScoutRowOnScreen(view, before, 128), -1, 1), 20) << "the old line is gone";
    PaintNow();
    RECT scout{};
    GetWindowRect(view.GetSafeHwnd(), &scout);
    if (auto screen = CaptureScreen()) {
        const int w = scout.right - scout.left, h = scout.bottom - scout.top;
        CPixelSurface shot(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) shot.SetPixelValue(x, y, screen->Pixel(scout.left + x, scout.top + y) | 0xFF000000u);
        shot.SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-scout.png").string());
    }
}

// What the first start left for the second: the reader's preset and the
// frames' places.
struct SLeft {
    double width = 0, centre = 0;
    std::vector<RECT> frames;
    // The server's greys at the CT's water, bone and air in the kept window.
    std::vector<int> greys;
    int slice = -1;  // the CT's, where they were read
    std::vector<bool> zoomed;
    bool closed = false;
    CToolbarManagerWnd* manager = nullptr;
};

// The reader keeps his own lung window under the profile's name for it.
constexpr const char* kPresetName = "Lung";

std::vector<RECT> FrameRects(CProgram& program) {
    std::vector<RECT> rects;
    for (HWND frame : program.Frames().MainFrameWindows()) {
        RECT r{};
        GetWindowRect(frame, &r);
        rects.push_back(r);
    }
    return rects;
}

// The name dialog of "SaveWindowLevelDialog" answered through the server:
// a click into the name field, the name typed, a click on Ok.
void NameThePreset(Display* dpy, CXTestHand& hand) {
    const auto shown = toolbars_walk::Shown<CWindowLevelNameDialog>();
    ASSERT_EQ(shown.size(), 1u) << "the save button opens the name dialog";
    CWindowLevelNameDialog& dialog = *shown.front();
    toolbars_walk::Click(hand, toolbars_walk::Centre(dialog.ControlWindow(CWindowLevelNameDialog::kName)), VK_LBUTTON);
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    for (const char* c = kPresetName; *c; ++c) {
        const bool upper = std::isupper(static_cast<unsigned char>(*c)) != 0;
        if (upper) XTestFakeKeyEvent(dpy, shift, True, 0);
        const char lower[2] = {char(std::tolower(static_cast<unsigned char>(*c))), 0};
        PressKey(dpy, *c == ' ' ? XK_space : XStringToKeysym(lower));
        if (upper) XTestFakeKeyEvent(dpy, shift, False, 0);
    }
    XSync(dpy, False);
    EXPECT_TRUE(hand.Until([&] { return dialog.CurrentText(CWindowLevelNameDialog::kName) == kPresetName; }))
        << "the name is typed: " << dialog.CurrentText(CWindowLevelNameDialog::kName);
    PaintNow();
    if (auto screen = CaptureScreen())
        screen->SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-preset-name.png").string());
    toolbars_walk::Click(hand, toolbars_walk::Centre(dialog.ControlWindow(1)), VK_LBUTTON);
}

// Phantom points of every slice of the sample CT: water between the lungs,
// the bone ring, the right lung's air.
constexpr double kCtTissues[3][2] = {{0, 20}, {145, 0}, {-75, -5}};

// The greys the server shows at those points of a CT view, once two reads
// after a paint agree.
std::vector<int> TissueGreys(Display* dpy, CXTestHand& hand, CTileView& view) {
    std::vector<int> last, now;
    hand.Until([&] {
        PaintNow();
        last = std::exchange(now, {});
        for (const auto& point : kCtTissues) now.push_back(ScreenGreyAt(dpy, AxialPointOnScreen(view, point[0], point[1], 1.5, 256)));
        return now == last;
    });
    return now;
}

// 9a. The reader's own layout and preset, through the server's input:
// Tools -> "Customize ..." puts "Cine tools" with a separator on the master
// frame's bottom toolbar; a right drag windows the CT and the Window/Level
// toolbar's save button keeps it under the typed name "Lung" (the profile's
// lung preset takes the reader's values). Then the viewer closes.
void TheReaderSetsUpLayoutAndPreset(CPostedSteps& steps, Display* dpy, CProgram& program,
                                    std::unique_ptr<CXTestHand>& hand, SLeft& left) {
    CToolbarManagerWnd*& manager = left.manager;
    auto click = [&hand](HWND window) {
        ASSERT_NE(window, nullptr);
        toolbars_walk::Click(*hand, toolbars_walk::Centre(window), VK_LBUTTON);
    };
    steps.steps = {
        [](CProgram& program) { RunCustomize(program); },
        [&, click](CProgram&) {
            ASSERT_NE(manager = ChooseCineToolsForTheBottom(), nullptr);
            PutCineToolsWithASeparatorOnTheBottom(*manager, click,
                                                  [&](const std::function<bool()>& done) { return hand->Until(done); });
        },
        [&, dpy](CProgram& program) {
            manager = nullptr;
            ASSERT_NE(BottomCineToolbar(program), nullptr) << "the bottom toolbar shows Cine tools";
            CImagePanel* ct = X11CtPanel(program);
            ASSERT_NE(ct, nullptr);
            CTileView& view = *ct->GetFirstView();
            const POINT centre = toolbars_walk::Centre(view.GetSafeHwnd());
            toolbars_walk::Click(*hand, centre, VK_LBUTTON);
            ASSERT_TRUE(hand->Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == ct; }));
            const double width = view.GetTile()->GetLight().width;
            hand->Move(centre);
            hand->Button(VK_RBUTTON, true);
            for (int i = 1; i <= 8; ++i) hand->Move(POINT{centre.x - 25 * i, centre.y + 25 * i});
            hand->Button(VK_RBUTTON, false);
            ASSERT_NE(view.GetTile()->GetLight().width, width) << "the right drag windows the CT";
            left.width = view.GetTile()->GetLight().width;
            left.centre = view.GetTile()->GetLight().centre;
            left.greys = TissueGreys(dpy, *hand, view);
            left.slice = ct->m_nStackIndex;
            Corvane::ICommand* save = program.App().Commands()->FindByName("SaveWindowLevelDialog");
            ASSERT_NE(save, nullptr);
            CTQButton* button = toolbars_walk::ButtonOfItem(program.Frames().MasterFrameWindow(), save->GetId());
            ASSERT_NE(button, nullptr) << "the save button on the Window/Level toolbar";
            // The click opens the name dialog: sent without waiting, so that
            // the program's loop runs it.
            const POINT at = toolbars_walk::Centre(button->GetSafeHwnd());
            XTestFakeMotionEvent(dpy, -1, at.x, at.y, 0);
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XTestFakeButtonEvent(dpy, 1, False, 0);
            XSync(dpy, False);
        },
        [&, dpy](CProgram&) { NameThePreset(dpy, *hand); },
        [&](CProgram& program) {
            const CLightSettingStore::SEntry* entry = program.TileHost()->Presets().Find(kModalityCT, kPresetName);
            ASSERT_NE(entry, nullptr) << "the preset is kept";
            EXPECT_EQ(entry->setting.width, left.width);
            EXPECT_EQ(entry->setting.centre, left.centre);
            // The second frame's strip: its maximise button restores it
            // from filling its monitor to its normal place.
            HWND slave = nullptr;
            for (HWND frame : program.Frames().MainFrameWindows())
                if (frame != program.Frames().MasterFrameWindow()) slave = frame;
            CQVMainFrm* frame = slave ? CQVMainFrm::FromWindow(slave) : nullptr;
            ASSERT_TRUE(frame && frame->Strip()) << "a second frame with its strip";
            ASSERT_TRUE(IsZoomed(slave)) << "the second frame fills its monitor";
            RECT button = frame->Strip()->ButtonRect(CFrameStrip::kMaximise);
            POINT at{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
            ClientToScreen(frame->Strip()->GetSafeHwnd(), &at);
            toolbars_walk::Click(*hand, at, VK_LBUTTON);
            EXPECT_TRUE(hand->Until([&] { return !IsZoomed(slave); })) << "the button restores the frame";
            left.frames = FrameRects(program);
            left.zoomed.clear();
            for (HWND f : program.Frames().MainFrameWindows()) left.zoomed.push_back(IsZoomed(f) != 0);
            left.closed = true;
            PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
        },
    };
    steps.explain = [&program] {
        std::string shown;
        for (CTQFloatingWindow* window : toolbars_walk::Shown<CTQFloatingWindow>()) shown += "[" + window->GetTitle() + "]";
        return "windows shown: " + shown + (program.TileHost()->Presets().Find(kModalityCT, kPresetName) ? ", kept" : ", not kept");
    };
    // The naming once the dialog runs; the last step once it was answered
    // and has closed (no step that pumps the queue waits on another).
    steps.waits = {nullptr, nullptr, nullptr, [] { return toolbars_walk::Shown<CWindowLevelNameDialog>().size() == 1; },
                   [&program] {
                       return toolbars_walk::Shown<CWindowLevelNameDialog>().empty() &&
                              program.TileHost()->Presets().Find(kModalityCT, kPresetName) != nullptr;
                   }};
}

// 9b. What the second start shows: "Cine tools" with its separator on the
// master frame's bottom toolbar (the server draws the separator), the
// reader's preset with its values, on its number key, the frames where they
// stood, the CT hung again (its study from the cache).
void TheNextStartIsAsTheReaderLeftIt(Display* dpy, CProgram& program, CDicomDoc& document, CXTestHand& hand,
                                     const SLeft& left) {
    EXPECT_NE(BottomCineToolbar(program), nullptr) << "the bottom toolbar shows Cine tools again";
    EXPECT_TRUE(CineToolsHaveASeparatorSecond()) << "with its separator";
    int differing = -1;
    EXPECT_TRUE(hand.Until([&] {
        XSync(dpy, False);
        differing = CineSeparatorPixels(program, ServerPixel(dpy));
        return differing > 2;
    })) << "the server shows the separator's line: " << differing << " pixels";
    const CLightSettingStore::SEntry* entry = program.TileHost()->Presets().Find(kModalityCT, kPresetName);
    ASSERT_NE(entry, nullptr) << "the reader's preset is offered again";
    EXPECT_EQ(entry->setting.width, left.width);
    EXPECT_EQ(entry->setting.centre, left.centre);
    const std::vector<RECT> frames = FrameRects(program);
    ASSERT_EQ(frames.size(), left.frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i], left.frames[i]) << "frame " << i;
        EXPECT_EQ(IsZoomed(program.Frames().MainFrameWindows()[i]) != 0, left.zoomed[i]) << "frame " << i;
    }
    EXPECT_GE(document.StudyCount(), 1);
    CImagePanel* ct = X11CtPanel(program);
    ASSERT_NE(ct, nullptr) << "the CT hangs again";
    // The preset's number key windows the CT as the reader saw it when he
    // kept it: the server shows the same greys at water, bone and air.
    CTileView& view = *ct->GetFirstView();
    toolbars_walk::Click(hand, toolbars_walk::Centre(view.GetSafeHwnd()), VK_LBUTTON);
    ASSERT_TRUE(hand.Until([&] { return ImagePanelHostOrDefault().GetActivePanel() == ct; }));
    const std::vector<STilePreset> presets = program.TileHost()->GetPresets(view.GetTile()->GetImage()->GetDisplayModality());
    size_t position = 0;
    while (position < presets.size() && presets[position].setting.name != kPresetName) ++position;
    ASSERT_LT(position, 9u) << "the preset keeps its place among the first nine of the CT's list";
    // On the slice the greys were read from (the noise differs between slices).
    for (int i = 0; i < left.slice; ++i) {
        XTestFakeButtonEvent(dpy, 5, True, 0);
        XTestFakeButtonEvent(dpy, 5, False, 0);
    }
    XSync(dpy, False);
    ASSERT_TRUE(hand.Until([&] { return ct->m_nStackIndex == left.slice; })) << "the wheel pages to " << left.slice;
    const std::vector<int> before = TissueGreys(dpy, hand, view);
    int apart = 0;
    for (size_t i = 0; i < before.size() && i < left.greys.size(); ++i) apart = std::max(apart, std::abs(before[i] - left.greys[i]));
    EXPECT_GT(apart, 20) << "the image's own window shows other greys: " << ::testing::PrintToString(before) << " against "
                         << ::testing::PrintToString(left.greys);
    PressKey(dpy, XK_1 + KeySym(position));
    EXPECT_TRUE(hand.Until([&] {
        return view.GetTile()->GetLight().width == left.width && view.GetTile()->GetLight().centre == left.centre;
    })) << "key " << position + 1 << " gives the kept window";
    std::vector<int> shown;
    EXPECT_TRUE(hand.Until([&] {
        shown = TissueGreys(dpy, hand, view);
        for (size_t i = 0; i < shown.size() && shown.size() == left.greys.size(); ++i)
            if (std::abs(shown[i] - left.greys[i]) > 3) return false;
        return shown.size() == left.greys.size();
    })) << "the greys " << ::testing::PrintToString(shown) << " against the kept " << ::testing::PrintToString(left.greys);
    PaintNow();
    if (auto screen = CaptureScreen())
        screen->SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-next-start.png").string());
}

// The linked CT's link icon under the server's pointer: a right click on it
// opens the link menu ("Mirror link", "Magic glass link", "Remove link",
// "Close") and no context toolbar, neither with the menu nor after it.
TEST_F(ReadingSessionLinksX11, ARightClickOnTheLinkIconOpensTheLinkMenuAlone) {
    const SStacks stacks = LayoutOf(added);
    int menus = -1, toolbarsWithMenu = -1, toolbarsAfter = -1;
    size_t items = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        SLinkSession s{dpy, program, document, CXTestHand(dpy, program), stacks};
        s.hand.Until([] { return true; });
        TheLinkedSeriesHang(s);
        if (::testing::Test::HasFatalFailure()) return true;
        CImagePanel& ct = *s.panel[kCt];
        EXPECT_NE(ct.GetSmartLink(), nullptr) << "the CT stack is linked";
        CTileImg* tile = ct.GetFirstViewTile();
        if (tile == nullptr) return true;
        PaintNow();
        EXPECT_TRUE(s.hand.Until([&] { return tile->Icons().IsVisible(CTileImg::kIconLink); }))
            << "the linked tile shows its link icon";
        PaintNow();
        const RECT drawn = tile->Icons().Icon(CTileImg::kIconLink).drawn;
        EXPECT_GT(drawn.right, drawn.left) << "the icon was drawn";
        const POINT icon = ScreenPointOf(ct.GetFirstView()->GetSafeHwnd(),
                                         POINT{(drawn.left + drawn.right) / 2, (drawn.top + drawn.bottom) / 2});
        s.hand.Move(POINT{icon.x - 2, icon.y});
        s.hand.Move(icon);
        s.hand.Button(VK_RBUTTON, true);
        s.hand.Button(VK_RBUTTON, false);
        s.hand.Until([] { return CLinkContextMenu::LiveCount() > 0; });
        PaintNow();
        menus = CLinkContextMenu::LiveCount();
        toolbarsWithMenu = int(toolbars_walk::Shown<CTQContextToolbarContainer>().size());
        if (menus == 1 && CLinkContextMenu::LiveMenus().front()->Popup() != nullptr)
            items = toolbars_walk::ButtonsIn(CLinkContextMenu::LiveMenus().front()->Popup()->GetSafeHwnd()).size();
        if (auto screen = CaptureScreen())
            screen->SavePng((std::filesystem::temp_directory_path() / "qvstation-link-icon-menu.png").string());
        // "Close" ends it; still no toolbar.
        if (menus == 1 && CLinkContextMenu::LiveMenus().front()->Popup() != nullptr) {
            CTQButton* close = toolbars_walk::ButtonOfItem(CLinkContextMenu::LiveMenus().front()->Popup()->GetSafeHwnd(),
                                                           CLinkContextMenu::kClose);
            if (close != nullptr) toolbars_walk::Click(s.hand, toolbars_walk::Centre(close->GetSafeHwnd()), VK_LBUTTON);
        }
        s.hand.Until([] { return CLinkContextMenu::LiveCount() == 0; });
        toolbarsAfter = int(toolbars_walk::Shown<CTQContextToolbarContainer>().size());
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(menus, 1) << "the link menu opened";
    EXPECT_GE(items, 4u) << "with its items";
    EXPECT_EQ(toolbarsWithMenu, 0) << "no context toolbar with the link menu";
    EXPECT_EQ(toolbarsAfter, 0) << "nor after it";
}

TEST_F(ReadingSessionLinksX11, TheCtStacksTheMrAndTheScoutFollowTheReaderAndTheNextStartKeepsHisSetUp) {
    const SStacks stacks = LayoutOf(added);
    ASSERT_EQ(stacks.slices[kCtThin].size(), size_t(kLinkCTSlices));
    ASSERT_EQ(stacks.slices[kMr].size(), size_t(kLinkMRSlices));
    ASSERT_EQ(stacks.slices[kScout].size(), 1u);
    // The archive keeps the reader's profile (none changed yet).
    fixture->SetUserProfile("");
    int steps = 0;
    SLeft left;
    CPostedSteps setUp;
    std::unique_ptr<CXTestHand> hand;
    SViewerHooks hooks;
    hooks.onDialog = [](CProgram&, CTQFloatingWindow&) {};  // the steps answer the windows
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        SLinkSession s{dpy, program, document, CXTestHand(dpy, program), stacks};
        s.hand.Until([] { return true; });
        PaintNow();
        for (void (*step)(SLinkSession&) : {TheLinkedSeriesHang, TheCtStacksScrollLinked, TheMrFollowsOnceRegistered,
                                            TheScoutShowsTheCtSlicesLine}) {
            step(s);
            if (::testing::Test::HasFatalFailure()) break;
            ++steps;
        }
        PaintNow();
        if (auto screen = CaptureScreen())
            screen->SavePng((std::filesystem::temp_directory_path() / "qvstation-reading-links.png").string());
        if (::testing::Test::HasFatalFailure()) return true;
        hand = std::make_unique<CXTestHand>(dpy, program);
        TheReaderSetsUpLayoutAndPreset(setUp, dpy, program, hand, left);
        program.Post([&] { setUp.RunFrom(program, 0); });
        return false;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    hand.reset();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(steps, 4) << "every step of the linked series was walked";
    ASSERT_TRUE(left.closed) << "the set-up steps reached " << setUp.reached;
    EXPECT_GE(fixture->ProfileUploads(), 1u) << "the closing viewer sends the profile";

    // 9b. The next start with the same folders: the study comes from the
    // cache, the profile from the archive.
    const uint64_t data = fixture->Count(EFixtureKind::Study) + fixture->Count(EFixtureKind::Object) +
                          fixture->Count(EFixtureKind::Frame) + fixture->Count(EFixtureKind::Wavelet);
    const std::string again = (home.Root() / "again.qvs").string();
    std::string error;
    ASSERT_TRUE(fixture->WriteLaunchText(again, error)) << error;
    bool checked = false;
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CXTestHand secondHand(dpy, program);
        secondHand.Until([] { return true; });
        PaintNow();
        TheNextStartIsAsTheReaderLeftIt(dpy, program, document, secondHand, left);
        checked = true;
        return true;
    };
    const SViewerRun next = RunViewer({again}, EUntil::Loaded, {}, second);
    ASSERT_TRUE(next.loaded) << next.AllMessages();
    EXPECT_TRUE(checked);
    EXPECT_EQ(fixture->Count(EFixtureKind::Study) + fixture->Count(EFixtureKind::Object) +
                  fixture->Count(EFixtureKind::Frame) + fixture->Count(EFixtureKind::Wavelet),
              data)
        << "nothing of the study is downloaded again";
}

}  // namespace
