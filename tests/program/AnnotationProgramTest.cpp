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
    bool picturesWritten = false;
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

        // Pictures at the panel's scale and at twice it.
        picturesWritten = SaveTilePicture(tile, 1.0, "annotation_ruler_100.png") &&
                          SaveTilePicture(tile, 2.0, "annotation_ruler_200.png");

        // The pointer over the second end grabs it; Escape puts it back.
        CTrackerManager& trackers = view->Trackers();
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
        const std::vector<uint32_t> before = ViewPixels(*view);
        program.App().Commands()->FindByName("ShowScaleBottom")->Run(nullptr);
        Repaint(*view);
        scalePixels = ChangedPixels(before, ViewPixels(*view));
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
}

const SSpacingCase kSpacingCases[] = {
    {"CTPixelSpacing", "CT", DCM_PixelSpacing, "0.5\\0.5", "50.0 mm"},
    {"MGImagerPixelSpacing", "MG", DCM_ImagerPixelSpacing, "0.1\\0.1", "10.0 mm"},
};

INSTANTIATE_TEST_SUITE_P(Spacing, AnnotationProgramTest, ::testing::ValuesIn(kSpacingCases),
                         [](const ::testing::TestParamInfo<SSpacingCase>& info) { return std::string(info.param.name); });

}  // namespace annotation_program
