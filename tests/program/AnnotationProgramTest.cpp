// Rulers in the running viewer: a CT opened from a folder gets its annotation
// set, the ruler tool draws a ruler that reads the image's millimetres, a
// calibration of the image shows in the live ruler, the pointer hovers and
// drags its grips (Escape puts it back), the orientation letters, cube, the
// file's overlay plane and the scale ruler switch with their commands, and
// pictures of the ruler at 100 % and 200 % are written to look at.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcvrobow.h>

#include <memory>
#include <string>
#include <vector>

#include "annotations/AnnRuler.h"
#include "annotations/AnnotationSet.h"
#include "commands/CommandManager.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/OffscreenBitmap.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileView.h"
#include "viewport/TrackerManager.h"

namespace annotation_program {

using namespace program_test;

constexpr int kSide = 256;

struct SSpacingCase {
    const char* name;
    const char* modality;
    DcmTagKey tag;  // the spacing element the file carries
    const char* spacing;
    const char* expected;  // the ruler over 100 image pixels across
};

void WriteImage(const SSpacingCase& c, const std::string& path) {
    const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"ruler", kSide, kSide, 1, 12, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_Modality, c.modality);
    ds.putAndInsertString(DCM_PatientID, "RULER1");
    ds.putAndInsertString(c.tag, c.spacing);
    ds.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
    ds.putAndInsertString(DCM_ImagePositionPatient, "0\\0\\0");
    ds.putAndInsertString(DCM_WindowCenter, "2048");
    ds.putAndInsertString(DCM_WindowWidth, "4096");
    // An overlay plane with a block of 64 x 64 set bits from (20, 20).
    std::vector<Uint16> words(kSide * kSide / 16, 0);
    for (int y = 20; y < 84; ++y)
        for (int x = 20; x < 84; ++x) words[size_t(y * kSide + x) / 16] |= Uint16(1u << ((y * kSide + x) % 16));
    ds.putAndInsertUint16(DCM_OverlayRows, kSide);
    ds.putAndInsertUint16(DCM_OverlayColumns, kSide);
    ds.putAndInsertString(DCM_OverlayType, "G");
    const Sint16 origin[2] = {1, 1};
    ds.putAndInsertSint16Array(DCM_OverlayOrigin, origin, 2);
    ds.putAndInsertUint16(DCM_OverlayBitsAllocated, 1);
    ds.putAndInsertUint16(DCM_OverlayBitPosition, 0);
    ds.putAndInsertUint16Array(DcmTag(DCM_OverlayData, EVR_OW), words.data(), static_cast<unsigned long>(words.size()));
    ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (PutBackQuit(m)) return;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

void Repaint(CTileView& view) {
    InvalidateRect(view.GetSafeHwnd(), nullptr, FALSE);
    Pump();
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    Pump();
}

// The view as the screen shows it now.
std::vector<uint32_t> ViewPixels(CTileView& view) {
    RECT screen{};
    GetWindowRect(view.GetSafeHwnd(), &screen);
    const std::shared_ptr<CPixelSurface> shot = CaptureScreen();
    std::vector<uint32_t> pixels;
    if (!shot) return pixels;
    for (int y = screen.top; y < screen.bottom; ++y)
        for (int x = screen.left; x < screen.right; ++x) pixels.push_back(shot->Pixel(x, y) & 0xFFFFFFu);
    return pixels;
}

int ChangedPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += tile_pixels::MaxChannelDifference(a[i], b[i]) > 40;
    return n;
}

class AnnotationProgramTest : public ArchiveProgramTest, public ::testing::WithParamInterface<SSpacingCase> {};

TEST_P(AnnotationProgramTest, RulerDrawnOnTheImageReadsItsMillimetres) {
    const SSpacingCase& c = GetParam();
    const fs::path folder = home.Root() / "ruler";
    fs::create_directories(folder);
    WriteImage(c, (folder / "image.dcm").string());

    std::string text, calibrated, afterEscape;
    int hot = -1, rulerPixels = -1, scalePixels = -1, letterPixels = -1, cubePixels = -1, planes = -1,
        planePixels = -1;
    bool layersWritten = false;
    std::string letters;
    bool picturesWritten = false, ticksShown = false, labelMoved = false;
    int cubeWithScale = -1, cubeOverScale = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        EXPECT_NE(view, nullptr) << "the image is hung";
        if (view == nullptr || view->GetTile() == nullptr) return true;
        CTileImg& tile = *view->GetTile();
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        EXPECT_NE(set, nullptr) << "the tile got its annotation set";
        if (set == nullptr) return true;
        Repaint(*view);
        const std::vector<uint32_t> plain = ViewPixels(*view);

        // The ruler tool of the toolbar, then a drag over 100 image pixels.
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationRuler")->Run(nullptr), 0);
        CTQSystemItem* mode = program.App().CommandManager()->GetVariable(kAnnotationModeList);
        EXPECT_TRUE(mode != nullptr && mode->GetValue() == 2);
        const POINT from = tile.MapPointByOrientation(POINT{60, 128});
        const POINT to = tile.MapPointByOrientation(POINT{160, 128});
        InjectDrag(*view, from, to);
        EXPECT_EQ(set->Own().size(), 1u) << "the left drag in the ruler mode drew one ruler";
        if (set->Own().size() != 1) return true;
        auto* ruler = static_cast<CAnnRuler*>(set->Own().front());
        text = ruler->GetValueText();
        Repaint(*view);
        const std::vector<uint32_t> ruled = ViewPixels(*view);
        rulerPixels = ChangedPixels(plain, ruled);

        // Tick marks from the menu's switch, and the label dragged up off the
        // segment so that its dashed leader shows.
        CTrackerManager& trackers = view->Trackers();
        tile.ToggleAnnotationTicks(0, true);
        const POINT label = set->ImageToScreen(ruler->GetPoint2(0));
        trackers.OnMouseMessage(kTrackMove, label, 0);
        trackers.OnMouseMessage(kTrackLeftDown, label, 0);
        trackers.OnMouseMessage(kTrackMove, POINT{label.x, label.y - 20}, 0);
        trackers.OnMouseMessage(kTrackMove, POINT{label.x + 10, label.y - 45}, 0);
        trackers.OnMouseMessage(kTrackLeftUp, POINT{label.x + 10, label.y - 45}, 0);
        ticksShown = ruler->GetShowTicks();
        labelMoved = set->ImageToScreen(ruler->GetPoint2(0)).y < label.y - 30;
        // The pointer goes elsewhere: the ruler as it shows when not hovered.
        trackers.OnMouseMessage(kTrackMove, POINT{from.x, to.y + 150}, 0);

        // Pictures at the panel's scale and at twice it, and the clip round
        // the ruler, its ticks, label and leader against their references.
        picturesWritten = SaveTilePicture(tile, 1.0, "annotation_ruler_100.png") &&
                          SaveTilePicture(tile, 2.0, "annotation_ruler_200.png");
        const RECT clip{from.x - 24, to.y - 90, to.x + 180, to.y + 30};
        for (const auto& [scale, name] : {std::pair{1.0, "annotation-ruler-ticks-leader-100"},
                                          std::pair{2.0, "annotation-ruler-ticks-leader-200"}}) {
            const std::unique_ptr<CPixelSurface> picture = TilePicture(tile, scale);
            if (!picture) {
                ADD_FAILURE() << "the tile renders";
                continue;
            }
            CPixelSurface part(clip.right - clip.left, clip.bottom - clip.top);
            for (int y = 0; y < part.Height(); ++y)
                for (int x = 0; x < part.Width(); ++x)
                    part.SetPixelValue(x, y, picture->Pixel(clip.left + x, clip.top + y) | 0xFF000000u);
            // Only the CT's picture is kept: the mammogram's differs only in its number.
            if (std::string(c.name) == "CTPixelSpacing") {
                EXPECT_TRUE(MatchesPictureReference(part, name, 40));
            }
        }

        // The pointer over the second end grabs it; Escape puts it back.
        trackers.OnMouseMessage(kTrackMove, to, 0);
        hot = set->GetHotAnnotation() == ruler ? 1 : 0;
        trackers.OnMouseMessage(kTrackLeftDown, to, 0);
        trackers.OnMouseMessage(kTrackMove, POINT{to.x + 30, to.y}, 0);
        trackers.OnMouseMessage(kTrackMove, POINT{to.x + 60, to.y}, 0);
        const std::string dragged = ruler->GetValueText();
        EXPECT_NE(dragged, text) << "the drag moved the end";
        trackers.OnMouseMessage(kTrackKey, POINT{to.x + 60, to.y}, 0x1B);
        afterEscape = ruler->GetValueText();

        // A calibration of the image shows in the ruler at once.
        tile.GetImage()->SetCalibration(0.25, 0.25, 0.25, false, 2, true);
        Repaint(*view);
        calibrated = ruler->ValueText();

        // The orientation letters of an axial image ("L" right, "P" below)
        // go off with their toggle.
        std::string row, column;
        set->OrientationLetters(tile.GetImage(), row, column);
        letters = row + column;
        const std::vector<uint32_t> withLetters = ViewPixels(*view);
        program.App().Commands()->FindByName("ToggleOrientationInfo")->Run(nullptr);
        Repaint(*view);
        letterPixels = ChangedPixels(withLetters, ViewPixels(*view));

        // The orientation cube comes on with its toggle.
        const std::vector<uint32_t> withoutCube = ViewPixels(*view);
        program.App().Commands()->FindByName("ToggleOrientationCube")->Run(nullptr);
        Repaint(*view);
        cubePixels = ChangedPixels(withoutCube, ViewPixels(*view));

        // The file's overlay plane comes on with its toggle.
        planes = int(tile.GetImage()->GetOverlayPlanes().size());
        const std::vector<uint32_t> withoutPlanes = ViewPixels(*view);
        program.App().Commands()->FindByName("ToggleShowOverlays")->Run(nullptr);
        Repaint(*view);
        planePixels = ChangedPixels(withoutPlanes, ViewPixels(*view));

        // The scale ruler along the bottom edge.
        Corvane::ICommand* cube = program.App().Commands()->FindByName("ToggleOrientationCube");
        cube->Run(nullptr);
        const std::unique_ptr<CPixelSurface> bare = TilePicture(tile, 1.0);
        cube->Run(nullptr);
        const std::vector<uint32_t> before = ViewPixels(*view);
        program.App().Commands()->FindByName("ShowScaleBottom")->Run(nullptr);
        Repaint(*view);
        scalePixels = ChangedPixels(before, ViewPixels(*view));
        // The cube keeps clear of the scale ruler's ticks and numbers: no
        // pixel is both one the ruler changes and one the cube changes.
        const std::unique_ptr<CPixelSurface> both = TilePicture(tile, 1.0);
        cube->Run(nullptr);
        const std::unique_ptr<CPixelSurface> scaleOnly = TilePicture(tile, 1.0);
        cube->Run(nullptr);
        if (bare && both && scaleOnly) {
            cubeOverScale = cubeWithScale = 0;
            for (int y = 0; y < both->Height(); ++y)
                for (int x = 0; x < both->Width(); ++x) {
                    const bool byCube =
                        tile_pixels::MaxChannelDifference(both->Pixel(x, y), scaleOnly->Pixel(x, y)) > 40;
                    const bool byScale =
                        tile_pixels::MaxChannelDifference(scaleOnly->Pixel(x, y), bare->Pixel(x, y)) > 40;
                    cubeWithScale += byCube;
                    cubeOverScale += byCube && byScale;
                }
        }
        // Every layer at once, to look at.
        layersWritten = SaveTilePicture(tile, 1.0, "annotation_layers_100.png");
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(hot, 1) << "hovering the ruler makes it the hot one";
    EXPECT_EQ(afterEscape, c.expected) << "Escape restores the ruler";
    EXPECT_EQ(calibrated, "25.0 mm");
    EXPECT_GT(rulerPixels, 80) << "the ruler's pixels show on the screen";
    EXPECT_GT(scalePixels, 40) << "the scale ruler shows";
    EXPECT_EQ(letters, "LP");
    EXPECT_GT(letterPixels, 20) << "the orientation letters went off with their toggle";
    EXPECT_GT(cubePixels, 40) << "the orientation cube came on with its toggle";
    EXPECT_EQ(planes, 1);
    EXPECT_GT(planePixels, 64 * 64) << "the overlay plane's block shows, enlarged";
    EXPECT_TRUE(picturesWritten);
    EXPECT_TRUE(layersWritten);
    EXPECT_TRUE(ticksShown) << "the menu's switch shows the tick marks";
    EXPECT_TRUE(labelMoved) << "the label was dragged off the segment";
    EXPECT_GT(cubeWithScale, 40) << "the cube shows beside the scale ruler";
    EXPECT_EQ(cubeOverScale, 0) << "the cube covers none of the scale ruler's pixels";
}

const SSpacingCase kSpacingCases[] = {
    {"CTPixelSpacing", "CT", DCM_PixelSpacing, "0.5\\0.5", "50.0 mm"},
    {"MGImagerPixelSpacing", "MG", DCM_ImagerPixelSpacing, "0.1\\0.1", "10.0 mm"},
};

INSTANTIATE_TEST_SUITE_P(Spacing, AnnotationProgramTest, ::testing::ValuesIn(kSpacingCases),
                         [](const ::testing::TestParamInfo<SSpacingCase>& info) { return std::string(info.param.name); });

// A DCMTK-made image with an overlay plane in group 6002, smaller than the
// image and moved by its origin, shown on a tile with the overlays on: every
// image pixel away from the plane's edges shows the plane as DCMTK's own
// dcm2pnm draws it from the same file.
class OverlayPlaneProgramTest : public ArchiveProgramTest {};

TEST_F(OverlayPlaneProgramTest, APlaneOnTheTileMatchesDcm2pnmOfTheSameFile) {
    constexpr int kImage = 96, kRows = 40, kColumns = 56, kOriginRow = 11, kOriginColumn = 21;
    const fs::path folder = home.Root() / "overlay";
    fs::create_directories(folder);
    const std::string path = (folder / "image.dcm").string();
    {
        const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"overlay", kImage, kImage, 1, 12, 1});
        DcmDataset& ds = *file->getDataset();
        ds.putAndInsertString(DCM_Modality, "OT");
        ds.putAndInsertString(DCM_PatientID, "OVERLAY1");
        ds.putAndInsertString(DCM_WindowCenter, "2048");
        ds.putAndInsertString(DCM_WindowWidth, "4096");
        std::vector<Uint16> black(size_t(kImage) * kImage, 0);
        ds.putAndInsertUint16Array(DCM_PixelData, black.data(), static_cast<unsigned long>(black.size()));
        // An "F" that reads wrong when flipped or turned, and a lone dot.
        auto set = [](int x, int y) {
            return (x >= 4 && x < 12 && y >= 4 && y < 36) || (x >= 12 && x < 40 && y >= 4 && y < 12) ||
                   (x >= 12 && x < 30 && y >= 18 && y < 24) || (x >= 46 && x < 50 && y >= 30 && y < 34);
        };
        std::vector<Uint16> words((kRows * kColumns + 15) / 16, 0);
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x)
                if (set(x, y)) words[size_t(y * kColumns + x) / 16] |= Uint16(1u << ((y * kColumns + x) % 16));
        const DcmTagKey rows(0x6002, 0x0010), columns(0x6002, 0x0011), type(0x6002, 0x0040), origin(0x6002, 0x0050),
            bits(0x6002, 0x0100), position(0x6002, 0x0102), data(0x6002, 0x3000);
        ds.putAndInsertUint16(rows, kRows);
        ds.putAndInsertUint16(columns, kColumns);
        ds.putAndInsertString(type, "G");
        const Sint16 at[2] = {kOriginRow, kOriginColumn};
        ds.putAndInsertSint16Array(origin, at, 2);
        ds.putAndInsertUint16(bits, 1);
        ds.putAndInsertUint16(position, 0);
        ds.putAndInsertUint16Array(DcmTag(data, EVR_OW), words.data(), static_cast<unsigned long>(words.size()));
        ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    }
    const std::string pgm = (home.Root() / "dcmtk.pgm").string();
    ASSERT_TRUE(RunTool("dcm2pnm +O 0 +Wi 1 \"" + path + "\" \"" + pgm + "\"")) << "dcm2pnm draws the file";
    std::vector<uint16_t> reference;
    unsigned width = 0, height = 0, channels = 0;
    ASSERT_TRUE(ReadPNM(pgm, reference, width, height, channels));
    ASSERT_EQ(width, unsigned(kImage));
    ASSERT_EQ(height, unsigned(kImage));
    auto dcmtk = [&](int x, int y) { return reference[size_t(y) * kImage + size_t(x)] > 127; };

    int compared = 0, set = 0, wrong = 0, planes = -1;
    std::string firstWrong;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        EXPECT_NE(view, nullptr) << "the image is hung";
        if (view == nullptr || view->GetTile() == nullptr) return true;
        CTileImg& tile = *view->GetTile();
        planes = int(tile.GetImage()->GetOverlayPlanes().size());
        // Only the pixels and the plane: no corner texts on top.
        program.App().Commands()->FindByName("ToggleShowImageInfo")->Run(nullptr);
        program.App().Commands()->FindByName("ToggleShowOverlays")->Run(nullptr);
        Repaint(*view);
        const std::vector<uint32_t> shown = ViewPixels(*view);
        RECT window{};
        GetWindowRect(view->GetSafeHwnd(), &window);
        const int viewWidth = window.right - window.left;
        for (int y = 1; y + 1 < kImage; ++y)
            for (int x = 1; x + 1 < kImage; ++x) {
                // Away from the plane's edges, where smoothing blends.
                const bool on = dcmtk(x, y);
                bool uniform = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) uniform = uniform && dcmtk(x + dx, y + dy) == on;
                if (!uniform) continue;
                const POINT a = tile.MapPointByOrientation(POINT{x, y});
                const POINT b = tile.MapPointByOrientation(POINT{x + 1, y + 1});
                const int cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
                if (cx < 0 || cy < 0 || cx >= viewWidth || size_t(cy) * viewWidth + cx >= shown.size()) continue;
                const uint32_t pixel = shown[size_t(cy) * viewWidth + size_t(cx)];
                const int grey = int((pixel >> 8) & 0xFF);
                ++compared;
                set += on;
                if ((on && grey < 200) || (!on && grey > 60)) {
                    if (wrong++ == 0)
                        firstWrong = "image pixel " + std::to_string(x) + "," + std::to_string(y) + " grey " +
                                     std::to_string(grey) + (on ? " where dcm2pnm draws the plane" : " off the plane");
                }
            }
        SaveTilePicture(tile, 1.0, "overlay_plane_tile.png");
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(planes, 1);
    EXPECT_GT(compared, kImage * kImage / 2);
    EXPECT_GT(set, 300) << "the plane's inside was compared";
    EXPECT_EQ(wrong, 0) << firstWrong;
}

}  // namespace annotation_program
