// The scale ruler on a turned or mirrored tile: an image opened from a
// folder is turned with "Rotate image right" and mirrored with the flip
// command into each of its eight orientations, and in each one every edge
// choice of "Show scale list" draws its ruler, ticks and numbers along the
// screen side the reader chose, never across the image.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/CommandManager.h"
#include "commands/CommandsContainer.h"
#include "commands/ImageCommands.h"
#include "platform/Gdi.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace scale_ruler_program {

using namespace program_test;
using annotation_program::FirstView;

// One edge choice of the "Show scale list" menu and the screen side its
// ruler belongs to.
struct SEdgeCase {
    const char* command;
    int side;  // 1 left, 2 top, 4 right, 8 bottom
};

const SEdgeCase kEdgeCases[] = {
    {"ShowScaleLeft", 1},
    {"ShowScaleTop", 2},
    {"ShowScaleRight", 4},
    {"ShowScaleBottom", 8},
};

struct SBox {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};

// The pixels that differ between two pictures of the same tile.
SBox ChangedBox(const CPixelSurface& a, const CPixelSurface& b) {
    SBox box;
    for (int y = 0; y < std::min(a.Height(), b.Height()); ++y)
        for (int x = 0; x < std::min(a.Width(), b.Width()); ++x) {
            if (tile_pixels::MaxChannelDifference(a.Pixel(x, y), b.Pixel(x, y)) <= 40) continue;
            box.left = std::min(box.left, x), box.right = std::max(box.right, x);
            box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            ++box.count;
        }
    return box;
}

// What is wrong with the ruler's pixels for the requested side (empty when
// nothing): all of them lie in the outer fifth of the view on that side, and
// they run along that side over at least a tenth of its length (the ruler
// spans a third or a half of the displayed image).
std::string SideFault(const SBox& box, int side, SIZE view) {
    std::ostringstream out;
    if (box.count < 40) {
        out << "only " << box.count << " pixels changed";
        return out.str();
    }
    const int bandX = view.cx / 5, bandY = view.cy / 5;
    const bool vertical = side == 1 || side == 4;
    const bool inBand = side == 1   ? box.right < bandX
                        : side == 4 ? box.left >= view.cx - bandX
                        : side == 2 ? box.bottom < bandY
                                    : box.top >= view.cy - bandY;
    const int along = vertical ? box.bottom - box.top : box.right - box.left;
    const int length = vertical ? view.cy : view.cx;
    if (inBand && along >= length / 10) return {};
    out << "changed pixels at x " << box.left << ".." << box.right << ", y " << box.top << ".." << box.bottom
        << " in a view of " << view.cx << " x " << view.cy;
    return out.str();
}

class ScaleRulerProgramTest : public ArchiveProgramTest {};

TEST_F(ScaleRulerProgramTest, EveryEdgeOfEveryOrientationKeepsItsScreenSide) {
    const fs::path folder = home.Root() / "scale";
    fs::create_directories(folder);
    {
        const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"scale", 200, 320, 1, 12, 1});
        DcmDataset& ds = *file->getDataset();
        ds.putAndInsertString(DCM_Modality, "CT");
        ds.putAndInsertString(DCM_PatientID, "SCALE1");
        ds.putAndInsertString(DCM_PixelSpacing, "0.5\\0.5");
        ds.putAndInsertString(DCM_WindowCenter, "2048");
        ds.putAndInsertString(DCM_WindowWidth, "4096");
        // A black image: the ruler shows wherever it is drawn.
        std::vector<Uint16> black(size_t(200) * 320, 0);
        ds.putAndInsertUint16Array(DCM_PixelData, black.data(), static_cast<unsigned long>(black.size()));
        ASSERT_TRUE(file->saveFile((folder / "image.dcm").string().c_str(), EXS_LittleEndianExplicit).good());
    }

    std::vector<std::string> faults;
    std::set<int> orientations;
    int cases = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        EXPECT_TRUE(view != nullptr && view->GetTile() != nullptr) << "the image is hung";
        if (view == nullptr || view->GetTile() == nullptr) return true;
        CTileImg& tile = *view->GetTile();
        auto run = [&](const char* name) {
            Corvane::ICommand* command = program.App().Commands()->FindByName(name);
            EXPECT_NE(command, nullptr) << name;
            if (command != nullptr) command->Run(nullptr);
        };
        auto runId = [&](int32_t id) {
            Corvane::ICommand* command = program.App().Commands()->FindById(id);
            EXPECT_NE(command, nullptr) << id;
            if (command != nullptr) command->Run(nullptr);
        };
        // Four quarter turns, then mirrored, four more.
        for (int step = 0; step < 8; ++step) {
            if (step == 4) runId(kCommandImageFlipX);
            const int orientation = tile.GetOrientation();
            orientations.insert(orientation);
            run("ShowScaleNo");
            const std::unique_ptr<CPixelSurface> bare = TilePicture(tile, 1.0);
            for (const SEdgeCase& edge : kEdgeCases) {
                run(edge.command);
                const std::unique_ptr<CPixelSurface> ruled = TilePicture(tile, 1.0);
                run("ShowScaleNo");
                ++cases;
                if (!bare || !ruled) {
                    faults.push_back("the tile does not render");
                    continue;
                }
                if (step == 1 && edge.side == 1) ruled->SavePng("scale_ruler_turned_left.png");
                if (step == 6 && edge.side == 8) ruled->SavePng("scale_ruler_mirrored_bottom.png");
                const std::string fault = SideFault(ChangedBox(*bare, *ruled), edge.side, tile.m_sizeView);
                if (!fault.empty())
                    faults.push_back("orientation " + std::to_string(orientation) + ", " + edge.command + ": " + fault);
            }
            runId(kCommandImageRotateRight);
        }
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(cases, 32);
    EXPECT_EQ(orientations.size(), 8u) << "the turns and the flip reach every orientation";
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
}

}  // namespace scale_ruler_program
