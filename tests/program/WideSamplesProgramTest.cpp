// Images of 32-bit samples as a reader sees them: grey images, signed and
// unsigned, whose values fit in 16 bits or spread far wider (dose grids),
// native or RLE-compressed, and a 32-bit colour image, opened from a folder,
// show in their tile as DCMTK renders the same samples (its first window
// for grey), within two grey levels, block by block of one stored value
// each; the colour image's channels keep DCMTK's order of the blocks.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimage/diregist.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"

namespace wide_samples {

using namespace program_test;

constexpr int kBlocks = 16;
constexpr int kBlockSide = 16;
constexpr int kSide = kBlocks * kBlockSide;

struct SWideCase {
    const char* name;
    bool colour;
    bool isSigned;
    double low, high;  // the stored values of the first and last block
    const char* slope;
    const char* intercept;
    const char* centre;  // the window in modality values (grey)
    const char* width;
    bool rle;
};

// One stored value per block, from low to high.
int64_t BlockValue(const SWideCase& c, int block) {
    return static_cast<int64_t>(std::llround(c.low + (c.high - c.low) * block / (kBlocks * kBlocks - 1)));
}

void WriteImage(const SWideCase& c, const std::string& path, bool rle) {
    const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"wide", kSide, kSide, 1, 16, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds.putAndInsertString(DCM_Modality, "OT");
    ds.putAndInsertString(DCM_PatientID, "WIDE1");
    const int samples = c.colour ? 3 : 1;
    ds.putAndInsertUint16(DCM_SamplesPerPixel, Uint16(samples));
    ds.putAndInsertString(DCM_PhotometricInterpretation, c.colour ? "RGB" : "MONOCHROME2");
    if (c.colour) ds.putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds.putAndInsertUint16(DCM_BitsAllocated, 32);
    ds.putAndInsertUint16(DCM_BitsStored, 32);
    ds.putAndInsertUint16(DCM_HighBit, 31);
    ds.putAndInsertUint16(DCM_PixelRepresentation, c.isSigned ? 1 : 0);
    if (!c.colour) {
        ds.putAndInsertString(DCM_RescaleSlope, c.slope);
        ds.putAndInsertString(DCM_RescaleIntercept, c.intercept);
        ds.putAndInsertString(DCM_WindowCenter, c.centre);
        ds.putAndInsertString(DCM_WindowWidth, c.width);
    } else {
        delete ds.remove(DCM_WindowCenter);
        delete ds.remove(DCM_WindowWidth);
    }
    std::vector<Uint32> pixels(size_t(kSide) * kSide * samples);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int block = (y / kBlockSide) * kBlocks + x / kBlockSide;
            for (int s = 0; s < samples; ++s) {
                // Colour: the channels run differently over the blocks.
                const int b = s == 0 ? block : s == 1 ? kBlocks * kBlocks - 1 - block : (block * 7) % (kBlocks * kBlocks);
                pixels[(size_t(y) * kSide + x) * samples + s] = static_cast<Uint32>(BlockValue(c, b));
            }
        }
    // The words of each sample, low first (explicit VR little endian).
    std::vector<Uint16> words(pixels.size() * 2);
    for (size_t i = 0; i < pixels.size(); ++i) {
        words[2 * i] = Uint16(pixels[i] & 0xFFFF);
        words[2 * i + 1] = Uint16(pixels[i] >> 16);
    }
    ASSERT_TRUE(ds.putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(words.size())).good());
    if (rle) {
        DcmRLEEncoderRegistration::registerCodecs();
        ASSERT_TRUE(ds.chooseRepresentation(EXS_RLELossless, nullptr).good());
        ASSERT_TRUE(ds.canWriteXfer(EXS_RLELossless));
        ASSERT_TRUE(file->saveFile(path.c_str(), EXS_RLELossless).good());
        DcmRLEEncoderRegistration::cleanup();
    } else {
        ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    }
}

// DCMTK's colour of each block's centre, with the file's first window.
std::vector<uint32_t> DcmtkBlocks(const SWideCase& c, const std::string& path) {
    std::vector<uint32_t> blocks;
    DicomImage image(path.c_str());
    EXPECT_EQ(image.getStatus(), EIS_Normal) << DicomImage::getString(image.getStatus());
    if (image.getStatus() != EIS_Normal) return blocks;
    if (!c.colour) {
        EXPECT_TRUE(image.setWindow(0));
    }
    const auto* out = static_cast<const Uint8*>(image.getOutputData(8));
    if (!out) return blocks;
    for (int by = 0; by < kBlocks; ++by)
        for (int bx = 0; bx < kBlocks; ++bx) {
            const size_t at = size_t(by * kBlockSide + kBlockSide / 2) * kSide + bx * kBlockSide + kBlockSide / 2;
            if (c.colour)
                blocks.push_back(uint32_t{out[at * 3]} << 16 | uint32_t{out[at * 3 + 1]} << 8 | out[at * 3 + 2]);
            else
                blocks.push_back(out[at] * 0x010101u);
        }
    return blocks;
}

class WideSamplesProgramTest : public ArchiveProgramTest, public ::testing::WithParamInterface<SWideCase> {};

TEST_P(WideSamplesProgramTest, TileShowsTheImageAsDcmtkRendersIt) {
    const SWideCase& c = GetParam();
    const fs::path folder = home.Root() / "wide";
    fs::create_directories(folder);
    const std::string path = (folder / "image.dcm").string();
    WriteImage(c, path, c.rle);
    // DCMTK's picture of the same samples, stored natively: its own reading
    // of them, whichever decoder the viewer's RLE goes through.
    const std::string reference = (home.Root() / "reference.dcm").string();
    WriteImage(c, reference, false);
    const std::vector<uint32_t> theirs = DcmtkBlocks(c, reference);
    ASSERT_EQ(theirs.size(), size_t(kBlocks * kBlocks));
    // The blocks differ: a flat picture would match anything.
    EXPECT_GT(std::count_if(theirs.begin(), theirs.end(), [&](uint32_t v) { return v != theirs.front(); }), 100);

    int compared = 0, worst = 0, worstBlock = -1, misordered = 0;
    uint32_t worstShown = 0;
    std::vector<std::pair<uint32_t, uint32_t>> pairs;  // DCMTK's, shown
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = nullptr;
        for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
            if (CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series))
                if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent()))
                    view = content->Panel().GetFirstView();
        EXPECT_NE(view, nullptr) << "the image is hung";
        if (!view || !view->GetTile()) return true;
        PaintAll();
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
                const uint32_t shown = px->Shown(x, y) & 0xFFFFFF;
                const int d = tile_pixels::MaxChannelDifference(shown, theirs[size_t(by * kBlocks + bx)]);
                pairs.emplace_back(theirs[size_t(by * kBlocks + bx)], shown);
                ++compared;
                if (d > worst) worst = d, worstBlock = by * kBlocks + bx, worstShown = shown;
            }
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_GT(compared, kBlocks * kBlocks / 3) << run.AllMessages();
    if (c.colour) {
        // The viewer stretches a colour image over the range its samples
        // use (the ends saturate), which DCMTK does not: each channel keeps
        // DCMTK's order of the blocks (the right bits of each sample, in the
        // right channel), never reversing two of them.
        for (const auto& [a, sa] : pairs)
            for (const auto& [b, sb] : pairs)
                for (int shift : {0, 8, 16})
                    misordered += int((a >> shift) & 0xFF) + 4 < int((b >> shift) & 0xFF) &&
                                  int((sa >> shift) & 0xFF) > int((sb >> shift) & 0xFF);
        EXPECT_EQ(misordered, 0);
        EXPECT_LE(worst, 16);
        return;
    }
    EXPECT_LE(worst, 2) << "block " << worstBlock << " (stored " << (worstBlock >= 0 ? BlockValue(c, worstBlock) : 0)
                        << ") shows " << std::hex << worstShown << ", DCMTK "
                        << (worstBlock >= 0 ? theirs[size_t(worstBlock)] : 0u);
}

const SWideCase kWideCases[] = {
    // Values a 16-bit image could hold, the window over part of them.
    {"UnsignedFitting", false, false, 0, 60000, "1", "0", "30000", "40000", false},
    {"SignedFitting", false, true, -20000, 20000, "1", "-1000", "-1000", "30000", false},
    // A dose grid: values up to four billion, a tiny slope.
    {"UnsignedWide", false, false, 0, 4.0e9, "0.000001", "0", "2000", "3000", false},
    {"SignedWide", false, true, -2.0e9, 2.0e9, "0.000001", "1000", "1000", "2500", false},
    {"UnsignedWideRle", false, false, 0, 4.0e9, "0.000001", "0", "2000", "3000", true},
    // Colour: each channel over the whole 32-bit range.
    {"Rgb", true, false, 0, 4294967295.0, "1", "0", "", "", false},
};

INSTANTIATE_TEST_SUITE_P(Samples, WideSamplesProgramTest, ::testing::ValuesIn(kWideCases),
                         [](const ::testing::TestParamInfo<SWideCase>& info) { return std::string(info.param.name); });

}  // namespace wide_samples
