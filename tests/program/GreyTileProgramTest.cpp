// Grey images as a reader sees them: a file opened from a folder shows in
// its tile as DCMTK renders it with the file's own window or VOI LUT
// (dcm2pnm --use-window 1 / --use-voi-lut 1), within one grey level, for
// MONOCHROME1 and MONOCHROME2 with and without a Presentation LUT Shape. The
// screen itself is compared, block by block of one stored value each.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "documents/DocumentHanging.h"
#include "tests/dicom/DicomTestSupport.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"

namespace grey_tile {

using namespace program_test;

constexpr int kBlocks = 16;     // blocks per side
constexpr int kBlockSide = 16;  // pixels per block side
constexpr int kSide = kBlocks * kBlockSide;
constexpr int kCentre = 1800, kWidth = 1400;  // the stored window, 12 bits

struct SGreyCase {
    const char* name;
    const char* photometric;
    const char* shape;  // Presentation LUT Shape, or empty
    bool voiLUT;        // a VOI LUT instead of the window
    int width = kWidth;  // of the window
};

// One stored value per block: half a ramp over the 12-bit range, half every
// value around the window's centre, where the picture changes fastest.
std::vector<Uint16> BlockValues() {
    std::vector<Uint16> values(kBlocks * kBlocks);
    const int half = int(values.size()) / 2;
    for (int j = 0; j < half; ++j) values[j] = Uint16(4095 * j / (half - 1));
    for (int j = half; j < int(values.size()); ++j) values[j] = Uint16(kCentre - half / 2 + (j - half) * 3);
    return values;
}

void WriteImage(const SGreyCase& c, const std::string& path) {
    // A 12-bit grey image of the shape, made a radiograph of the case's kind.
    const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"grey", kSide, kSide, 1, 12, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, UID_ComputedRadiographyImageStorage);
    ds.putAndInsertString(DCM_Modality, "CR");
    ds.putAndInsertString(DCM_PatientID, "GREY1");
    ds.putAndInsertString(DCM_PhotometricInterpretation, c.photometric);
    if (c.voiLUT) {
        // A rising curve from the window's bottom over its width.
        DcmItem* item = nullptr;
        ASSERT_TRUE(ds.findOrCreateSequenceItem(DCM_VOILUTSequence, item, -2).good());
        const Uint16 descriptor[3] = {Uint16(kWidth), Uint16(kCentre - kWidth / 2), 12};
        std::vector<Uint16> data(kWidth);
        for (int j = 0; j < kWidth; ++j) data[j] = Uint16(std::lround(4095 * std::pow(j / double(kWidth - 1), 1.4)));
        item->putAndInsertUint16Array(DCM_LUTDescriptor, descriptor, 3);
        item->putAndInsertUint16Array(DCM_LUTData, data.data(), static_cast<unsigned long>(data.size()));
    } else {
        ds.putAndInsertString(DCM_WindowCenter, std::to_string(kCentre).c_str());
        ds.putAndInsertString(DCM_WindowWidth, std::to_string(c.width).c_str());
    }
    if (*c.shape) ds.putAndInsertString(DCM_PresentationLUTShape, c.shape);
    const std::vector<Uint16> values = BlockValues();
    std::vector<Uint16> pixels(size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            pixels[size_t(y) * kSide + x] = values[size_t(y / kBlockSide) * kBlocks + x / kBlockSide];
    ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// DCMTK's grey level of each block, with the file's first window or VOI LUT.
std::vector<int> DcmtkBlocks(const SGreyCase& c, const std::string& path) {
    DicomImage image(path.c_str());
    EXPECT_EQ(image.getStatus(), EIS_Normal);
    EXPECT_TRUE(c.voiLUT ? image.setVoiLut(0) : image.setWindow(0));
    const auto* out = static_cast<const Uint8*>(image.getOutputData(8));
    std::vector<int> blocks;
    if (!out) return blocks;
    for (int by = 0; by < kBlocks; ++by)
        for (int bx = 0; bx < kBlocks; ++bx)
            blocks.push_back(out[size_t(by * kBlockSide + kBlockSide / 2) * kSide + bx * kBlockSide + kBlockSide / 2]);
    return blocks;
}

void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (PutBackQuit(m)) return;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

class GreyTileProgramTest : public ArchiveProgramTest, public ::testing::WithParamInterface<SGreyCase> {};

TEST_P(GreyTileProgramTest, TileShowsTheImageAsDcmtkRendersIt) {
    const SGreyCase& c = GetParam();
    const fs::path folder = home.Root() / "grey";
    fs::create_directories(folder);
    const std::string path = (folder / "image.dcm").string();
    WriteImage(c, path);
    const std::vector<int> theirs = DcmtkBlocks(c, path);
    ASSERT_EQ(theirs.size(), size_t(kBlocks * kBlocks));

    int compared = 0, worst = 0, worstBlock = -1, worstShown = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = nullptr;
        for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
            if (CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series))
                if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent()))
                    view = content->Panel().GetFirstView();
        EXPECT_NE(view, nullptr) << "the image is hung";
        if (!view || !view->GetTile()) return true;
        Pump();
        EnumWindows([](HWND hwnd) {
            if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            return TRUE;
        });
        Pump();
        const auto px = tile_pixels::CaptureView(*view);
        const CTileImg& tile = *view->GetTile();
        const double scaleX = double(tile.m_sizeDisplayed.cx) / kSide, scaleY = double(tile.m_sizeDisplayed.cy) / kSide;
        const int viewW = px->screen.right - px->screen.left, viewH = px->screen.bottom - px->screen.top;
        for (int by = 0; by < kBlocks; ++by)
            for (int bx = 0; bx < kBlocks; ++bx) {
                const int x = tile.m_ptOrigin.x + int((bx * kBlockSide + kBlockSide / 2) * scaleX);
                const int y = tile.m_ptOrigin.y + int((by * kBlockSide + kBlockSide / 2) * scaleY);
                // The view's text stays near its edges.
                if (x < viewW / 8 || x >= viewW - viewW / 8 || y < viewH / 8 || y >= viewH - viewH / 8) continue;
                const uint32_t shown = px->Shown(x, y);
                const int grey = int(shown & 0xFF);
                const int d = std::max(tile_pixels::MaxChannelDifference(shown, grey * 0x010101u),
                                       std::abs(grey - theirs[size_t(by * kBlocks + bx)]));
                ++compared;
                if (d > worst) worst = d, worstBlock = by * kBlocks + bx, worstShown = grey;
            }
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_GT(compared, kBlocks * kBlocks / 3);
    EXPECT_LE(worst, 1) << "stored value " << (worstBlock >= 0 ? BlockValues()[size_t(worstBlock)] : -1) << " shows "
                        << worstShown << ", DCMTK "
                        << (worstBlock >= 0 ? theirs[size_t(worstBlock)] : -1);
}

const SGreyCase kGreyCases[] = {
    {"Monochrome2Window", "MONOCHROME2", "", false},
    {"Monochrome1Window", "MONOCHROME1", "", false},
    {"Monochrome2VOILUT", "MONOCHROME2", "", true},
    {"Monochrome1VOILUT", "MONOCHROME1", "", true},
    {"Monochrome2ShapeInverse", "MONOCHROME2", "INVERSE", false},
    {"Monochrome1ShapeInverse", "MONOCHROME1", "INVERSE", false},
    {"Monochrome1ShapeIdentity", "MONOCHROME1", "IDENTITY", false},
    {"Monochrome2VOILUTShapeInverse", "MONOCHROME2", "INVERSE", true},
    // A narrow window: a short ramp inside the long display table.
    {"Monochrome2NarrowWindow", "MONOCHROME2", "", false, 300},
    {"Monochrome1NarrowWindow", "MONOCHROME1", "", false, 300},
};

INSTANTIATE_TEST_SUITE_P(Photometric, GreyTileProgramTest, ::testing::ValuesIn(kGreyCases),
                         [](const ::testing::TestParamInfo<SGreyCase>& info) { return std::string(info.param.name); });

}  // namespace grey_tile
