// The magic glass in the running viewer: "MagicGlass" opens it on the
// pointer over an image, and the pixel at its centre is the image's pixel
// under it, at magnifications 1, 2 and 3 and on a mirrored image; a left
// drag carries it (the pointer hidden meanwhile, shown again at the
// release or when the capture is lost) and it still shows what lies under
// its centre; a double click closes it. A factor set for the glass's panel
// from outside (the options' field, a peer) magnifies by that factor, held
// to 1 ... 20.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/program/ProgramMagnifiers.h"
#include "app/settings/ProfileLoader.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "platform/Display.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/documents/TilePixels.h"
#include "imaging/FilterSet.h"
#include "imaging/GeneratorStore.h"
#include "imaging/ProcessedImage.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/EnhancedCopySupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "viewport/ImagePanel.h"
#include "app/settings/StartupCommandGroups.h"
#include "viewport/MagnifierWindow.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace magnifier_program {

using namespace program_test;

constexpr int kSide = 256;

// Stored values that change smoothly in both directions and differ from
// pixel to pixel, so that the pixel under a point can be told.
void WriteGradient(const std::string& path, const char* modality = "OT") {
    const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"glass", kSide, kSide, 1, 12, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds.putAndInsertString(DCM_Modality, modality);
    ds.putAndInsertString(DCM_PatientID, "GLASS1");
    ds.putAndInsertString(DCM_WindowCenter, "2048");
    ds.putAndInsertString(DCM_WindowWidth, "4096");
    std::vector<Uint16> pixels(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) pixels[size_t(y) * kSide + x] = Uint16(x * 15 + y);
    ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

int Grey(uint32_t pixel) { return int((pixel >> 8) & 0xFF); }

class MagnifierProgramTest : public ArchiveProgramTest {};

// The first view of the image hung, its cell active and painted (null, a
// failure, when no image is hung).
CTileView* ShowTheImage(CProgram& program) {
    CTileView* view = nullptr;
    CGridCell* cell = nullptr;
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
        if (CGridCell* c = program.Hanging()->FindCell(series.studyId, series.series))
            if (auto* content = dynamic_cast<CImageCellPanel*>(c->GetContent()))
                view = content->Panel().GetFirstView(), cell = c;
    if (view == nullptr || view->GetTile() == nullptr || program.Magnifiers() == nullptr) {
        ADD_FAILURE() << "the image is hung";
        return nullptr;
    }
    ResetInput();
    cell->Activate(true);
    PaintAll();
    return view;
}

// A screen point right of and above the middle of the view's image.
POINT InsideTheImage(CTileView& view) {
    const CTileImg& tile = *view.GetTile();
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    return POINT{r.left + tile.m_ptOrigin.x + tile.m_sizeDisplayed.cx / 2 + 7,
                 r.top + tile.m_ptOrigin.y + tile.m_sizeDisplayed.cy / 2 - 5};
}

TEST_F(MagnifierProgramTest, TheGlassShowsTheImagePixelUnderItsCentre) {
    const fs::path folder = home.Root() / "glass";
    fs::create_directories(folder);
    WriteGradient((folder / "gradient.dcm").string());
    int looks = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* const view = ShowTheImage(program);
        if (view == nullptr) return true;
        // A point well inside the shown image.
        const POINT middle = InsideTheImage(*view);
        auto openAt = [&](POINT at, double zoom) -> CMagnifierWindow* {
            program.App().Options().magicZoomFactor = zoom;
            InjectMouseMove(at);
            DrainQueue();
            Corvane::ICommand* glass = program.App().Commands()->FindByName("MagicGlass");
            EXPECT_NE(glass, nullptr);
            if (glass == nullptr) return nullptr;
            EXPECT_EQ(glass->Run(nullptr), 0) << "\"MagicGlass\" is not held back";
            PaintAll();
            return program.Magnifiers()->Windows().empty() ? nullptr : program.Magnifiers()->Windows().back().get();
        };
        auto closeByDoubleClick = [&](CMagnifierWindow& glass) {
            RECT r{};
            GetWindowRect(glass.GetSafeHwnd(), &r);
            InjectMouseMove(POINT{r.left + 10, r.bottom - 10});
            for (int i = 0; i < 2; ++i) {
                InjectMouseButton(VK_LBUTTON, true);
                InjectMouseButton(VK_LBUTTON, false);
            }
            DrainQueue();
            EXPECT_TRUE(program.Magnifiers()->Windows().empty()) << "a double click closes the glass";
        };
        auto look = [&](const char* what, double zoom, bool mirrored) {
            SCOPED_TRACE(what);
            PaintAll();
            const auto before = CaptureScreen();
            CMagnifierWindow* glass = openAt(middle, zoom);
            if (glass == nullptr) return;
            EXPECT_NE(glass->GetViewUnderCentre(), nullptr);
            RECT r{};
            GetWindowRect(glass->GetSafeHwnd(), &r);
            const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            EXPECT_NEAR(centre.x, middle.x, 1);
            EXPECT_NEAR(centre.y, middle.y, 1);
            const auto after = CaptureScreen();
            // The glass at 3 : 1 over the gradient against its reference picture.
            if (zoom == 3.0) {
                EXPECT_TRUE(MatchesScreenReference(r, "magnifier-glass-zoom3", 1));
            }
            const int under = Grey(before->Pixel(middle.x, middle.y));
            EXPECT_NEAR(Grey(after->Pixel(centre.x, centre.y)), under, 3)
                << "the glass's centre shows the image pixel under it";
            // Beside the centre, the glass shows the image magnified: a point
            // d pixels away shows the image d / zoom pixels away.
            const int d = 24;
            EXPECT_GT(std::abs(Grey(before->Pixel(middle.x + d, middle.y)) - under), 6) << "the image changes there";
            EXPECT_NEAR(Grey(after->Pixel(centre.x + d, centre.y)),
                        Grey(before->Pixel(middle.x + int(d / zoom + 0.5), middle.y)), 4)
                << "magnified by " << zoom << (mirrored ? ", mirrored" : "");
            // A drag carries it; the pointer hides meanwhile.
            const POINT to{middle.x - 30, middle.y + 20};
            InjectMouseMove(POINT{centre.x - 15, centre.y + 15});
            InjectMouseButton(VK_LBUTTON, true);
            DrainQueue();
            EXPECT_TRUE(IsCursorHidden()) << "hidden while dragged";
            for (int step = 1; step <= 5; ++step) {
                InjectMouseMove(POINT{centre.x - 15 + (to.x - middle.x) * step / 5, centre.y + 15 + (to.y - middle.y) * step / 5});
                DrainQueue();
            }
            InjectMouseButton(VK_LBUTTON, false);
            DrainQueue();
            EXPECT_FALSE(IsCursorHidden()) << "shown again at the release";
            PaintAll();
            GetWindowRect(glass->GetSafeHwnd(), &r);
            const POINT moved{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            EXPECT_NEAR(moved.x, to.x, 1);
            EXPECT_NEAR(moved.y, to.y, 1);
            const auto dragged = CaptureScreen();
            EXPECT_NEAR(Grey(dragged->Pixel(moved.x, moved.y)), Grey(before->Pixel(moved.x, moved.y)), 3)
                << "after the drag the centre shows the pixel under it";
            closeByDoubleClick(*glass);
            ++looks;
        };
        look("magnification 3", 3.0, false);
        look("magnification 1", 1.0, false);
        look("magnification 2", 2.0, false);
        // Mirrored: the image under the glass is the flipped one.
        program.App().Commands()->FindByName("ImageFlip_X")->Run(nullptr);
        look("magnification 2, mirrored", 2.0, true);
        // The capture lost in the middle of a drag (another window took it):
        // the drag ends and the pointer shows again.
        if (CMagnifierWindow* glass = openAt(middle, 2.0)) {
            InjectMouseMove(POINT{middle.x + 10, middle.y + 10});
            InjectMouseButton(VK_LBUTTON, true);
            DrainQueue();
            InjectMouseMove(POINT{middle.x + 20, middle.y + 10});
            DrainQueue();
            EXPECT_TRUE(IsCursorHidden());
            ReleaseCapture();
            DrainQueue();
            EXPECT_FALSE(IsCursorHidden()) << "shown again when the capture is lost";
            EXPECT_EQ(glass->GetState(), 1) << "no longer dragged";
            InjectMouseButton(VK_LBUTTON, false);
            DrainQueue();
            closeByDoubleClick(*glass);
        }
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(looks, 4);
}

// The magnification field of the options and a peer's zoom set a factor for
// the panel under the glass: the glass magnifies by it from its next paint,
// and a factor beyond 20 is held to 20. A panel without a glass takes none.
TEST_F(MagnifierProgramTest, AFactorSetForThePanelMagnifiesItsGlassByItWithinTwenty) {
    const fs::path folder = home.Root() / "glass";
    fs::create_directories(folder);
    WriteGradient((folder / "gradient.dcm").string());
    int looks = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* const view = ShowTheImage(program);
        if (view == nullptr) return true;
        CImagePanel* panel = view->GetTile()->GetPanel();
        const POINT middle = InsideTheImage(*view);
        PaintAll();
        const auto before = CaptureScreen();
        program.App().Options().magicZoomFactor = 2.0;
        InjectMouseMove(middle);
        DrainQueue();
        EXPECT_EQ(program.App().Commands()->FindByName("MagicGlass")->Run(nullptr), 0);
        PaintAll();
        if (program.Magnifiers()->Windows().size() != 1u || panel == nullptr) {
            ADD_FAILURE() << "one glass over the image's panel";
            return true;
        }
        CMagnifierWindow& glass = *program.Magnifiers()->Windows().front();
        EXPECT_EQ(glass.AttachedPanel(), panel);
        RECT r{};
        GetWindowRect(glass.GetSafeHwnd(), &r);
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        const int under = Grey(before->Pixel(middle.x, middle.y));
        // A point d pixels right of the glass's centre shows the image
        // d / factor pixels right of the point under it.
        const int d = 90;
        const auto magnified = [&](double factor) {
            return Grey(before->Pixel(middle.x + int(d / factor + 0.5), middle.y));
        };
        struct SCase {
            const char* what;
            double factor;
            double shown;
        } cases[] = {{"a factor beyond 20", 64.0, 20.0}, {"a factor below 1", 0.25, 1.0}, {"a factor of 3", 3.0, 3.0}};
        double previous = 2.0;
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.what);
            // The image tells the two factors apart at that point.
            EXPECT_GT(std::abs(magnified(c.shown) - magnified(previous)), 8);
            EXPECT_EQ(program.Magnifiers()->SetFactorForPanel(c.factor, panel), &glass);
            EXPECT_EQ(glass.GetZoom(), c.shown);
            PaintAll();
            const auto after = CaptureScreen();
            EXPECT_NEAR(Grey(after->Pixel(centre.x, centre.y)), under, 3) << "the centre shows the pixel under it";
            EXPECT_NEAR(Grey(after->Pixel(centre.x + d, centre.y)), magnified(c.shown), 4) << "magnified by " << c.shown;
            previous = c.shown;
            ++looks;
        }
        CImagePanel* other = nullptr;
        program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
            auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
            if (content && &content->Panel() != panel) other = &content->Panel();
        });
        if (other) {
            EXPECT_EQ(program.Magnifiers()->SetFactorForPanel(9.0, other), nullptr) << "a panel without a glass";
        }
        EXPECT_EQ(program.Magnifiers()->SetFactorForPanel(9.0, nullptr), nullptr);
        EXPECT_EQ(glass.GetZoom(), 3.0);
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(looks, 3);
}

// A glass dragged onto a monitor of another unit (144 dpi beside 96) grows
// by the ratio of the two, and shrinks again on its way back.
TEST_F(MagnifierProgramTest, AGlassCarriedToAMonitorOfAnotherUnitTakesItsSize) {
    ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0*;1024x768+1280+0@1.5"));
    const fs::path folder = home.Root() / "glass";
    fs::create_directories(folder);
    WriteGradient((folder / "gradient.dcm").string());
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = nullptr;
        for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
            if (CGridCell* c = program.Hanging()->FindCell(series.studyId, series.series))
                if (auto* content = dynamic_cast<CImageCellPanel*>(c->GetContent())) view = content->Panel().GetFirstView();
        if (view == nullptr || program.Magnifiers() == nullptr) {
            ADD_FAILURE() << "the image is hung";
            return true;
        }
        ResetInput();
        RECT viewRect{};
        GetWindowRect(view->GetSafeHwnd(), &viewRect);
        const POINT start{(viewRect.left + viewRect.right) / 2, (viewRect.top + viewRect.bottom) / 2};
        if (start.x >= 1280) {
            ADD_FAILURE() << "the image hangs on the first monitor";
            return true;
        }
        InjectMouseMove(start);
        DrainQueue();
        // 6 x 5 units: room to grow on either monitor.
        program.App().Options().magnifierWidth = 6;
        program.App().Options().magnifierHeight = 5;
        program.App().Commands()->FindByName("MagicGlass")->Run(nullptr);
        PaintAll();
        if (program.Magnifiers()->Windows().empty()) {
            ADD_FAILURE() << "a glass opened";
            return true;
        }
        CMagnifierWindow& glass = *program.Magnifiers()->Windows().back();
        auto size = [&] {
            RECT r{};
            GetWindowRect(glass.GetSafeHwnd(), &r);
            return SIZE{r.right - r.left, r.bottom - r.top};
        };
        const SIZE before = size();
        EXPECT_EQ(before.cx, 6 * 32);
        EXPECT_EQ(before.cy, 5 * 32);
        EXPECT_EQ(glass.GetUnitSize(), 32);
        // Dragged by its lower left part across the monitors' edge and back.
        auto dragTo = [&](POINT to) {
            RECT r{};
            GetWindowRect(glass.GetSafeHwnd(), &r);
            POINT at{r.left + 12, r.bottom - 12};
            InjectMouseMove(at);
            InjectMouseButton(VK_LBUTTON, true);
            DrainQueue();
            for (int step = 1; step <= 8; ++step) {
                InjectMouseMove(POINT{at.x + (to.x - at.x) * step / 8, at.y + (to.y - at.y) * step / 8});
                DrainQueue();
            }
            InjectMouseButton(VK_LBUTTON, false);
            DrainQueue();
        };
        dragTo(POINT{1280 + 300, 500});
        EXPECT_EQ(glass.GetUnitSize(), 48);
        EXPECT_NEAR(size().cx, before.cx * 3 / 2, 1) << "grown by 48 / 32";
        EXPECT_NEAR(size().cy, before.cy * 3 / 2, 1);
        dragTo(POINT{400, 500});
        EXPECT_EQ(glass.GetUnitSize(), 32);
        EXPECT_NEAR(size().cx, before.cx, 1) << "back to its size";
        EXPECT_NEAR(size().cy, before.cy, 1);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    SetVirtualMonitorsFromText("1280x800+0+0*;1024x768+1280+0");
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// "ToggleEnhancedROI" (the mammography menu's "Enhanced ROI") opens the
// glass in its enhanced mode: without an enhanced copy of the image it
// shows its empty face; once the image has one, it shows that copy at the
// enhanced magnification with the enhancement picture in its top-left
// corner. A second toggle hides it, a third shows it again, over the
// enhanced pixels.
TEST_F(MagnifierProgramTest, TheEnhancedGlassShowsTheEnhancedCopyAtItsOwnMagnification) {
    const fs::path folder = home.Root() / "glass";
    fs::create_directories(folder);
    WriteGradient((folder / "gradient.dcm").string(), "MG");
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // "Enhanced ROI" belongs to the archive's mammography module, and a
        // folder opened from the disc comes with no archive's plug-in list:
        // the test gives the viewer the list's flags itself, since it is
        // about the glass (the list's own road is PluginFeaturesProgramTest's).
        UpdatePluginFeatureFlags(program.App().CommandGroups(), {"mammo.dll"});
        CTileView* const view = ShowTheImage(program);
        if (view == nullptr) return true;
        CTileImg& tile = *view->GetTile();
        // A point well inside the shown image.
        const POINT middle = InsideTheImage(*view);
        program.App().Options().magicZoomFactor = 3.0;
        program.App().Options().enhancedRoiZoomFactor = 2.0;
        InjectMouseMove(middle);
        DrainQueue();
        Corvane::ICommand* toggle = program.App().Commands()->FindByName("ToggleEnhancedROI");
        if (toggle == nullptr) {
            ADD_FAILURE() << "\"ToggleEnhancedROI\" is a command";
            return true;
        }
        const COLORREF background = tile.GetPanelBackgroundColor();

        // No enhanced copy yet: the empty face.
        EXPECT_EQ(toggle->Run(nullptr), 0) << "enabled over a mammogram";
        PaintAll();
        if (program.Magnifiers()->Windows().size() != 1u) {
            ADD_FAILURE() << "an enhanced glass opened";
            return true;
        }
        CMagnifierWindow& glass = *program.Magnifiers()->Windows().front();
        EXPECT_EQ(glass.GetEnhancedRoiId(), 1);
        EXPECT_EQ(glass.GetState(), 1);
        EXPECT_FALSE(glass.ShowedImage()) << "nothing to show without an enhanced copy";
        RECT r{};
        GetWindowRect(glass.GetSafeHwnd(), &r);
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        EXPECT_NEAR(centre.x, middle.x, 1);
        {
            const auto face = CaptureScreen();
            EXPECT_EQ(face->Pixel(centre.x, centre.y) & 0xFFFFFF, uint32_t(GetRValue(background)) << 16 |
                                                                     uint32_t(GetGValue(background)) << 8 |
                                                                     GetBValue(background))
                << "the background colour";
        }

        // The second toggle hides it.
        toggle->Run(nullptr);
        DrainQueue();
        EXPECT_EQ(glass.GetState(), 0);
        EXPECT_FALSE(IsWindowVisible(glass.GetSafeHwnd()));

        // The image gets an enhanced copy (the enhancement tool's sharpness).
        if (EnhanceWithTheFirstGenerator(program, &tile) == nullptr) return true;
        PaintAll();
        const auto under = CaptureScreen();
        toggle->Run(nullptr);
        PaintAll();
        EXPECT_EQ(glass.GetState(), 1) << "shown again";
        EXPECT_TRUE(glass.ShowedImage());
        GetWindowRect(glass.GetSafeHwnd(), &r);
        const POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        const auto shown = CaptureScreen();
        // QV_TEST_PICTURES names a folder to keep the picture in.
        const char* pictures = std::getenv("QV_TEST_PICTURES");
        shown->SavePng(((pictures ? fs::path(pictures) : home.Root()) / "enhanced_glass.png").string());
        const int d = std::min(60, (r.right - r.left) / 2 - 4);
        EXPECT_NEAR(Grey(shown->Pixel(at.x, at.y)), Grey(under->Pixel(at.x, at.y)), 3)
            << "the centre shows the enhanced pixel under it";
        const int seen = Grey(shown->Pixel(at.x + d, at.y));
        EXPECT_NEAR(seen, Grey(under->Pixel(at.x + d / 2, at.y)), 4) << "magnified by the enhanced factor 2";
        EXPECT_LT(std::abs(seen - Grey(under->Pixel(at.x + d / 2, at.y))),
                  std::abs(seen - Grey(under->Pixel(at.x + d / 3, at.y))))
            << "nearer factor 2 than the plain glass's 3";
        // The enhancement picture in the top-left corner: a dark square with
        // a light half disc.
        const int icon = r.right - r.left - glass.GetCloseButtonRect().left;
        const int margin = int(0.625 * 32 + 0.5);
        EXPECT_GT(Grey(shown->Pixel(r.left + margin + icon / 2 - icon / 6, r.top + margin + icon / 2)), 200)
            << "its light half";
        EXPECT_LT(Grey(shown->Pixel(r.left + margin + icon / 2 + icon / 6, r.top + margin + icon / 2)), 80)
            << "its dark half";
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

}  // namespace magnifier_program
