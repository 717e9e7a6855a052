// Images of 32-bit samples as a reader sees them: grey images, signed and
// unsigned, whose values fit in 16 bits or spread far wider (dose grids),
// with all 32 bits stored or fewer, native or RLE-compressed, and 32-bit
// colour images, opened from a folder, show in their tile as DCMTK's
// dcm2pnm renders the same samples (its first window for grey), within two
// levels of each channel, block by block of one stored value each.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcrleerg.h>
#include <dcmtk/dcmdata/dcuid.h>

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
    int stored;        // Bits Stored (High Bit one less)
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
    // Eight bits stored: the same picture allocated in bytes, as most
    // captures are, to hold the 32-bit ones against.
    const bool bytes = c.stored == 8;
    ds.putAndInsertUint16(DCM_BitsAllocated, bytes ? 8 : 32);
    ds.putAndInsertUint16(DCM_BitsStored, Uint16(c.stored));
    ds.putAndInsertUint16(DCM_HighBit, Uint16(c.stored - 1));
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
                const uint64_t mask = c.stored == 32 ? 0xFFFFFFFFull : (uint64_t{1} << c.stored) - 1;
                pixels[(size_t(y) * kSide + x) * samples + s] =
                    static_cast<Uint32>(static_cast<uint64_t>(BlockValue(c, b)) & mask);
            }
        }
    if (bytes) {
        std::vector<Uint8> narrow(pixels.begin(), pixels.end());
        ASSERT_TRUE(
            ds.putAndInsertUint8Array(DCM_PixelData, narrow.data(), static_cast<unsigned long>(narrow.size())).good());
    }
    // The words of each sample, low first (explicit VR little endian).
    std::vector<Uint16> words(bytes ? 0 : pixels.size() * 2);
    for (size_t i = 0; i < words.size() / 2; ++i) {
        words[2 * i] = Uint16(pixels[i] & 0xFFFF);
        words[2 * i + 1] = Uint16(pixels[i] >> 16);
    }
    if (!bytes) {
        ASSERT_TRUE(
            ds.putAndInsertUint16Array(DCM_PixelData, words.data(), static_cast<unsigned long>(words.size())).good());
    }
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

// dcm2pnm's colour of each block's centre, with the file's first window
// for grey; empty when the tool gives no picture.
std::vector<uint32_t> DcmtkBlocks(const SWideCase& c, const std::string& path, const std::string& picture) {
    std::vector<uint32_t> blocks;
    int status = -1;
    const std::string said =
        ToolOutput("dcm2pnm " + std::string(c.colour ? "" : "--use-window 1 ") + "--write-raw-pnm " + path + " " + picture,
                   status);
    EXPECT_EQ(status, 0) << said;
    std::vector<uint16_t> out;
    unsigned width = 0, height = 0, channels = 0;
    EXPECT_TRUE(ReadPNM(picture, out, width, height, channels)) << said;
    if (width != unsigned(kSide) || height != unsigned(kSide) || channels != (c.colour ? 3u : 1u)) {
        ADD_FAILURE() << "dcm2pnm gave " << width << " x " << height << " x " << channels << ": " << said;
        return blocks;
    }
    for (int by = 0; by < kBlocks; ++by)
        for (int bx = 0; bx < kBlocks; ++bx) {
            const size_t at = size_t(by * kBlockSide + kBlockSide / 2) * kSide + bx * kBlockSide + kBlockSide / 2;
            if (c.colour)
                blocks.push_back(uint32_t(out[at * 3] & 0xFF) << 16 | uint32_t(out[at * 3 + 1] & 0xFF) << 8 |
                                 (out[at * 3 + 2] & 0xFF));
            else
                blocks.push_back((out[at] & 0xFFu) * 0x010101u);
        }
    return blocks;
}

// An 8-bit colour capture whose blocks have the given colours, as the
// reader's own capture of dcm2pnm's picture would be.
void WriteCapture(const std::vector<uint32_t>& blocks, const std::string& path) {
    const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"capture", kSide, kSide, 3, 8, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    ds.putAndInsertString(DCM_Modality, "OT");
    ds.putAndInsertString(DCM_PatientID, "WIDE1");
    delete ds.remove(DCM_WindowCenter);
    delete ds.remove(DCM_WindowWidth);
    std::vector<Uint8> pixels(size_t(kSide) * kSide * 3);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint32_t colour = blocks[size_t((y / kBlockSide) * kBlocks + x / kBlockSide)];
            for (int s = 0; s < 3; ++s)
                pixels[(size_t(y) * kSide + x) * 3 + size_t(s)] = Uint8(colour >> (16 - 8 * s));
        }
    ASSERT_TRUE(ds.putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size())).good());
    ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

class WideSamplesProgramTest : public ArchiveProgramTest, public ::testing::WithParamInterface<SWideCase> {
protected:
    // The colour the viewer shows at each block's centre (-1 where the
    // view's text may stand) for the one image of the folder.
    std::vector<int64_t> ShownBlocks(const fs::path& folder) {
        std::vector<int64_t> shown(size_t(kBlocks * kBlocks), -1);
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
            const double scaleX = double(tile.m_sizeDisplayed.cx) / kSide;
            const double scaleY = double(tile.m_sizeDisplayed.cy) / kSide;
            const int viewW = px->screen.right - px->screen.left, viewH = px->screen.bottom - px->screen.top;
            for (int by = 0; by < kBlocks; ++by)
                for (int bx = 0; bx < kBlocks; ++bx) {
                    const int x = tile.m_ptOrigin.x + int((bx * kBlockSide + kBlockSide / 2) * scaleX);
                    const int y = tile.m_ptOrigin.y + int((by * kBlockSide + kBlockSide / 2) * scaleY);
                    // The view's text stays near its edges.
                    if (x < viewW / 8 || x >= viewW - viewW / 8 || y < viewH / 8 || y >= viewH - viewH / 8) continue;
                    shown[size_t(by * kBlocks + bx)] = px->Shown(x, y) & 0xFFFFFF;
                }
            return true;
        };
        const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
        EXPECT_TRUE(run.loaded) << run.AllMessages();
        return shown;
    }
};

// Grey: the tile against dcm2pnm's picture with the object's first window.
// Colour: DCMTK shows no window over colour, the viewer its default window
// over any colour image that names none; so the 32-bit image's tile is held
// against the tile of an 8-bit capture of dcm2pnm's picture of it.
TEST_P(WideSamplesProgramTest, TileShowsTheImageAsDcmtkRendersIt) {
    const SWideCase& c = GetParam();
    const fs::path folder = home.Root() / "wide";
    fs::create_directories(folder);
    WriteImage(c, (folder / "image.dcm").string(), c.rle);
    // DCMTK's picture of the same samples, stored natively: its own reading
    // of them, whichever decoder the viewer's RLE goes through.
    const std::string reference = (home.Root() / "reference.dcm").string();
    WriteImage(c, reference, false);
    const std::vector<uint32_t> theirs = DcmtkBlocks(c, reference, (home.Root() / "reference.pnm").string());
    ASSERT_EQ(theirs.size(), size_t(kBlocks * kBlocks));
    // The blocks differ: a flat picture would match anything.
    EXPECT_GT(std::count_if(theirs.begin(), theirs.end(), [&](uint32_t v) { return v != theirs.front(); }), 100);

    std::vector<int64_t> wanted(theirs.begin(), theirs.end());
    if (c.colour) {
        const fs::path captures = home.Root() / "capture";
        fs::create_directories(captures);
        WriteCapture(theirs, (captures / "capture.dcm").string());
        wanted = ShownBlocks(captures);
    }
    const std::vector<int64_t> shown = ShownBlocks(folder);
    int compared = 0, worst = 0, worstBlock = -1;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] < 0 || wanted[i] < 0) continue;
        ++compared;
        const int d = tile_pixels::MaxChannelDifference(uint32_t(shown[i]), uint32_t(wanted[i]));
        if (d > worst) worst = d, worstBlock = int(i);
    }
    EXPECT_GT(compared, kBlocks * kBlocks / 3);
    EXPECT_LE(worst, 2) << "block " << worstBlock << " (stored " << (worstBlock >= 0 ? BlockValue(c, worstBlock) : 0)
                        << ") shows " << std::hex << (worstBlock >= 0 ? shown[size_t(worstBlock)] : 0) << ", wanted "
                        << (worstBlock >= 0 ? wanted[size_t(worstBlock)] : 0) << " (DCMTK "
                        << (worstBlock >= 0 ? theirs[size_t(worstBlock)] : 0u) << ")";
}

const SWideCase kWideCases[] = {
    // Values a 16-bit image could hold, the window over part of them.
    {"UnsignedFitting", false, false, 0, 60000, 32, "1", "0", "30000", "40000", false},
    {"SignedFitting", false, true, -20000, 20000, 32, "1", "-1000", "-1000", "30000", false},
    // A dose grid: values up to four billion, a tiny slope.
    {"UnsignedWide", false, false, 0, 4.0e9, 32, "0.000001", "0", "2000", "3000", false},
    {"SignedWide", false, true, -2.0e9, 2.0e9, 32, "0.000001", "1000", "1000", "2500", false},
    {"UnsignedWideRle", false, false, 0, 4.0e9, 32, "0.000001", "0", "2000", "3000", true},
    // Fewer bits stored than allocated; signed ones carry their sign in the
    // highest stored bit.
    {"UnsignedStored24", false, false, 0, 16.0e6, 24, "0.001", "0", "8000", "12000", false},
    {"SignedStored20", false, true, -500000, 500000, 20, "0.01", "0", "0", "8000", false},
    // Colour: each channel over most of the 32-bit range, or of 24 stored
    // bits (so that no sample repeats one byte throughout: its low bits must
    // not pass for its high ones); native or RLE-compressed (the secondary
    // captures of a scanner).
    {"Rgb", true, false, 0, 4.0e9, 32, "1", "0", "", "", false},
    {"RgbRle", true, false, 0, 4.0e9, 32, "1", "0", "", "", true},
    {"RgbStored24", true, false, 0, 16.0e6, 24, "1", "0", "", "", false},
};

INSTANTIATE_TEST_SUITE_P(Samples, WideSamplesProgramTest, ::testing::ValuesIn(kWideCases),
                         [](const ::testing::TestParamInfo<SWideCase>& info) { return std::string(info.param.name); });

}  // namespace wide_samples
