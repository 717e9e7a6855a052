// Left and right breast linked in the running viewer: two CC mammograms
// written with DCMTK (right: rows towards the back, left: towards the front)
// hang side by side, and the user drops the right one on the left one with
// the link tool. The left view joins mirror-linked (its screen x direction
// points against the right one's), both show their marks, and a right turn
// of the right view turns the left view left, on the screen too (the bright
// corner of the images' grey ramp moves a quadrant each way). Turned
// back by "Mirror link", the left view follows unmirrored.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/SmartLink.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

using namespace program_test;

class SmartLinkMirrorProgramTest : public ArchiveProgramTest {};

const std::string kMirrorRoot = "1.2.826.0.1.3680043.10.1217.77";

// One CC mammogram: the breast's side, its patient orientation and a grey
// ramp across (so that a turn shows).
void WriteMammogram(const fs::path& path, const char* side, const char* orientation, int number) {
    const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"mg", 128, 96, 1, 12, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, UID_DigitalMammographyXRayImageStorageForPresentation);
    ds.putAndInsertString(DCM_SOPInstanceUID, (kMirrorRoot + ".9." + std::to_string(number)).c_str());
    ds.putAndInsertString(DCM_StudyInstanceUID, (kMirrorRoot + ".1").c_str());
    ds.putAndInsertString(DCM_SeriesInstanceUID, (kMirrorRoot + ".2." + std::to_string(number)).c_str());
    ds.putAndInsertString(DCM_SeriesNumber, std::to_string(number).c_str());
    ds.putAndInsertString(DCM_SeriesDescription, (std::string(side) + " CC").c_str());
    ds.putAndInsertString(DCM_Modality, "MG");
    ds.putAndInsertString(DCM_PatientID, "MIRROR1");
    ds.putAndInsertString(DCM_PatientName, "Mirror^Test");
    ds.putAndInsertString(DCM_ImageLaterality, side);
    ds.putAndInsertString(DCM_PatientOrientation, orientation);
    ds.putAndInsertString(DCM_ViewPosition, "CC");
    ds.putAndInsertString(DCM_WindowCenter, "2048");
    ds.putAndInsertString(DCM_WindowWidth, "4096");
    std::vector<Uint16> pixels(96 * 128);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = Uint16((i % 96) * 40 + (i / 96) * 4);
    ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    ASSERT_TRUE(file->saveFile(path.string().c_str(), EXS_LittleEndianExplicit).good()) << path;
}

// The hung panel whose image is of that side, or null.
CImagePanel* MammogramOf(CProgram& program, const char* side) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string laterality;
        if (series.images.empty() || !series.images[0]->GetLaterality(laterality) || laterality != side) continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content != nullptr && content->Panel().GetFirstView() != nullptr) return &content->Panel();
    }
    return nullptr;
}

POINT MirrorViewCentre(CImagePanel& panel) {
    RECT r{};
    GetWindowRect(panel.GetFirstView()->GetSafeHwnd(), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// The quadrant of the shown image (0 top left, 1 top right, 2 bottom right,
// 3 bottom left) whose screen pixels are brightest on average: where the
// ramp's bright corner shows.
int BrightestQuadrant(const tile_pixels::SViewPixels& shown, const CTileImg& tile) {
    const int left = std::max<int>(tile.m_ptOrigin.x, 0), top = std::max<int>(tile.m_ptOrigin.y, 0);
    const int right = std::min<int>(tile.m_ptOrigin.x + tile.m_sizeDisplayed.cx, shown.screen.right - shown.screen.left);
    const int bottom = std::min<int>(tile.m_ptOrigin.y + tile.m_sizeDisplayed.cy, shown.screen.bottom - shown.screen.top);
    const int midX = (left + right) / 2, midY = (top + bottom) / 2;
    double sum[4] = {0, 0, 0, 0};
    int count[4] = {0, 0, 0, 0};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const int q = y < midY ? (x < midX ? 0 : 1) : (x < midX ? 3 : 2);
            sum[q] += double((shown.Shown(x, y) >> 8) & 0xFF);
            ++count[q];
        }
    int best = 0;
    for (int q = 1; q < 4; ++q)
        if (count[q] > 0 && sum[q] / count[q] > sum[best] / std::max(count[best], 1)) best = q;
    return best;
}

void RunLinkCommand(CProgram& program, const char* name, Corvane::ICommandData* data = nullptr) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    ASSERT_NE(command, nullptr) << name;
    command->Run(data);
    DrainQueue();
}

}  // namespace

TEST_F(SmartLinkMirrorProgramTest, TheOtherBreastJoinsMirroredAndTurnsTheOtherWay) {
    const fs::path folder = home.Root() / "mammograms";
    fs::create_directories(folder);
    WriteMammogram(folder / "right.dcm", "R", "P\\L", 1);
    WriteMammogram(folder / "left.dcm", "L", "A\\R", 2);
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CImagePanel* right = MammogramOf(program, "R");
        CImagePanel* left = MammogramOf(program, "L");
        if (right == nullptr || left == nullptr) {
            ADD_FAILURE() << "both mammograms are hung";
            return true;
        }
        if (auto* cell = dynamic_cast<CImageCellPanel*>(right->GetCell()); cell && cell->GetGridCell())
            cell->GetGridCell()->Activate(true);
        DrainQueue();
        std::array<double, 3> r{}, l{};
        EXPECT_TRUE(right->GetFirstViewTile()->GetScreenXDirection(r));
        EXPECT_TRUE(left->GetFirstViewTile()->GetScreenXDirection(l));

        // The link tool: the right view dropped on the left one.
        RunLinkCommand(program, "ModeLink");
        InjectDrag(VK_LBUTTON, MirrorViewCentre(*right), MirrorViewCentre(*left), 4);
        RunLinkCommand(program, "ModeDefault");
        ISmartLink* link = right->GetSmartLink();
        if (link == nullptr || left->GetSmartLink() != link) {
            ADD_FAILURE() << "the two views share one link";
            return true;
        }
        EXPECT_EQ(right->m_nMirrorLink, 0);
        EXPECT_EQ(left->m_nMirrorLink, 1) << "screen x " << r[0] << "," << r[1] << "," << r[2] << " against " << l[0]
                                          << "," << l[1] << "," << l[2];
        EXPECT_EQ(right->m_chSmartLinkMark, 'n');
        EXPECT_EQ(left->m_chSmartLinkMark, 'm');

        // A right turn of the right view: the left one turns left. The corner
        // texts go off, so that only the images' own greys are compared.
        RunLinkCommand(program, "ToggleShowImageInfo");
        const int rightBefore = right->GetFirstViewTile()->m_nOrientation;
        const int leftBefore = left->GetFirstViewTile()->m_nOrientation;
        const auto shownBefore = PaintedView(*left->GetFirstView());
        const int leftCorner = BrightestQuadrant(*shownBefore, *left->GetFirstViewTile());
        const int rightCorner = BrightestQuadrant(*PaintedView(*right->GetFirstView()), *right->GetFirstViewTile());
        RunLinkCommand(program, "ImageRotate_Right");
        EXPECT_EQ(right->GetFirstViewTile()->m_nOrientation,
                  CImagePanel::StepOrientation(CImagePanel::kRotateRight, rightBefore));
        EXPECT_EQ(left->GetFirstViewTile()->m_nOrientation,
                  CImagePanel::StepOrientation(CImagePanel::kRotateLeft, leftBefore));
        const auto shownAfter = PaintedView(*left->GetFirstView());
        EXPECT_GT(ChangedSamples(*shownBefore, *shownAfter), 100) << "the turn shows on the left view";
        // On the screen: the bright corner goes a quadrant clockwise on the
        // right view and one the other way on the left view.
        EXPECT_EQ(BrightestQuadrant(*PaintedView(*right->GetFirstView()), *right->GetFirstViewTile()),
                  (rightCorner + 1) % 4)
            << "the right view turned right";
        EXPECT_EQ(BrightestQuadrant(*shownAfter, *left->GetFirstViewTile()), (leftCorner + 3) % 4)
            << "the left view turned left";

        // "Mirror link" on the left view takes its mirror away: it follows as it is.
        if (auto* cell = dynamic_cast<CImageCellPanel*>(left->GetCell()); cell && cell->GetGridCell())
            cell->GetGridCell()->Activate(true);
        DrainQueue();
        RunLinkCommand(program, "SetMirrorLink", new Corvane::CCD_Data<int32_t>(0));
        EXPECT_EQ(left->m_nMirrorLink, 0);
        EXPECT_EQ(left->m_chSmartLinkMark, 'n');
        const int leftNow = left->GetFirstViewTile()->m_nOrientation;
        if (auto* cell = dynamic_cast<CImageCellPanel*>(right->GetCell()); cell && cell->GetGridCell())
            cell->GetGridCell()->Activate(true);
        DrainQueue();
        RunLinkCommand(program, "ImageRotate_Right");
        EXPECT_EQ(left->GetFirstViewTile()->m_nOrientation,
                  CImagePanel::StepOrientation(CImagePanel::kRotateRight, leftNow));
        checked = true;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}
