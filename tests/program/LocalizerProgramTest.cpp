// Localizer lines in the running viewer, over a folder of series made with
// DCMTK in one frame of reference (an axial CT, a sagittal MR, a coronal
// scout, a double-oblique MR, an enhanced multi-frame MR whose frames have
// their own places) and a second frame joined to it by a spatial
// registration object. The lines the viewer computes from the images it
// read are checked against an independent computation (pydicom reads the
// files, numpy intersects the planes and clips the line to the rectangles),
// and the screen shows the active panel's line on the CT: its pixels have the
// line's colour, three pixels beside it not; paging the reference moves it.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "annotations/AnnotationSet.h"
#include "app/dialogs/Confirmations.h"
#include "app/dialogs/ModalManager.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "layout/CellPanelDrag.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "app/shell/InteractionModes.h"
#include "app/settings/StartupCommandGroups.h"
#include "documents/SpatialRegistration.h"
#include "tests/common/ScreenPng.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ImagePixelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/SharedReadingSupport.h"
#include "tests/program/ScreenReference.h"
#include "viewport/ImagePanel.h"
#include "viewport/LocalizerLines.h"
#include "viewport/StackRuler.h"
#include "viewport/TileCornerTexts.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace localizer_program {

using namespace program_test;

const std::string kRoot = "1.2.826.0.1.3680043.10.1217.77";
const std::string kFrameA = kRoot + ".100", kFrameB = kRoot + ".200", kFrameC = kRoot + ".300";
using Matrix = std::array<double, 16>;
// Frame B into frame A: 5 degrees about z, then shifted.
const Matrix kBToA = {0.9961946980917455, -0.08715574274765817, 0, 5, 0.08715574274765817, 0.9961946980917455, 0, -3,
                      0, 0, 1, 2, 0, 0, 0, 1};

struct SSlice {
    std::string name;  // file name, also the instance's key in the test
    std::string series;
    const char* modality;
    const char* sopClass;
    std::string frame;
    int columns, rows;
    double spacingX, spacingY;  // along the rows, along the columns
    std::array<double, 3> position;
    std::array<double, 6> orientation;
};

std::string Numbers(const double* v, int n) { return DecimalStrings(v, n); }

std::array<double, 3> Unit(std::array<double, 3> v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}
std::array<double, 3> CrossOf(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::vector<SSlice> Slices() {
    std::vector<SSlice> slices;
    const std::string study = kRoot + ".1";
    int n = 0;
    // Axial CT 512 x 512 at 0.703 mm; the last slice lies below the sagittal series.
    for (double z : {0.0, -10.0, -20.0, -170.0})
        slices.push_back({"CT" + std::to_string(++n), kRoot + ".11", "CT", UID_CTImageStorage, kFrameA, 512, 512, 0.703,
                          0.703, {-180, -180, z}, {1, 0, 0, 0, 1, 0}});
    n = 0;
    // Sagittal MR 256 x 256 at 1 mm, from z = 100 down to -156.
    for (double x : {-40.0, 0.0, 40.0})
        slices.push_back({"SAG" + std::to_string(++n), kRoot + ".12", "MR", UID_MRImageStorage, kFrameA, 256, 256, 1.0,
                          1.0, {x, -128, 100}, {0, 1, 0, 0, 0, -1}});
    // Coronal scout, 0.78 mm between rows and 1.0 mm between columns.
    slices.push_back({"SCOUT1", kRoot + ".13", "CT", UID_CTImageStorage, kFrameA, 512, 400, 1.0, 0.78,
                      {-256, 10, 120}, {1, 0, 0, 0, 0, -1}});
    // Double-oblique MR 320 x 260 at 0.7 x 0.9 mm.
    const std::array<double, 3> r = Unit({1, 0.5, 0.3});
    const std::array<double, 3> c = Unit(CrossOf(Unit({0.2, -0.3, 1}), r));
    const std::array<double, 3> normal = CrossOf(r, c);
    n = 0;
    for (double along : {0.0, 7.5}) {
        // Centred near the CT's middle, so that it cuts the CT slices.
        const double half[2] = {320 * 0.7 / 2, 260 * 0.9 / 2};
        std::array<double, 3> p{};
        for (int i = 0; i < 3; ++i) p[size_t(i)] = 10 - r[size_t(i)] * half[0] - c[size_t(i)] * half[1] + along * normal[size_t(i)];
        slices.push_back({"OBL" + std::to_string(++n), kRoot + ".14", "MR", UID_MRImageStorage, kFrameA, 320, 260, 0.7,
                          0.9, p, {r[0], r[1], r[2], c[0], c[1], c[2]}});
    }
    // A sagittal slice of the second frame.
    slices.push_back({"REG1", kRoot + ".15", "MR", UID_MRImageStorage, kFrameB, 256, 256, 1.0, 1.0, {10, -128, 100},
                      {0, 1, 0, 0, 0, -1}});
    // A sagittal slice of a third frame that nothing registers.
    slices.push_back({"LONE1", kRoot + ".17", "MR", UID_MRImageStorage, kFrameC, 256, 256, 1.0, 1.0, {-20, -128, 100},
                      {0, 1, 0, 0, 0, -1}});
    return slices;
}

std::string InstanceUid(const SSlice& s) { return kRoot + ".9." + std::to_string(std::hash<std::string>{}(s.name) % 100000000); }

void WriteSlice(const SSlice& s, int number, const std::string& path) {
    const std::unique_ptr<DcmFileFormat> file =
        MakeImageFile({"loc", uint16_t(s.rows), uint16_t(s.columns), 1, 12, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, s.sopClass);
    ds.putAndInsertString(DCM_SOPInstanceUID, InstanceUid(s).c_str());
    ds.putAndInsertString(DCM_StudyInstanceUID, (kRoot + ".1").c_str());
    ds.putAndInsertString(DCM_SeriesInstanceUID, s.series.c_str());
    ds.putAndInsertString(DCM_Modality, s.modality);
    ds.putAndInsertString(DCM_PatientID, "LOCALIZER1");
    ds.putAndInsertString(DCM_PatientName, "Lines^Test");
    ds.putAndInsertString(DCM_SeriesNumber, s.series.substr(s.series.size() - 2).c_str());
    ds.putAndInsertString(DCM_InstanceNumber, std::to_string(number).c_str());
    ds.putAndInsertString(DCM_FrameOfReferenceUID, s.frame.c_str());
    ds.putAndInsertString(DCM_ImagePositionPatient, Numbers(s.position.data(), 3).c_str());
    ds.putAndInsertString(DCM_ImageOrientationPatient, Numbers(s.orientation.data(), 6).c_str());
    const double spacing[2] = {s.spacingY, s.spacingX};  // between rows, between columns
    ds.putAndInsertString(DCM_PixelSpacing, Numbers(spacing, 2).c_str());
    ds.putAndInsertString(DCM_WindowCenter, "2048");
    ds.putAndInsertString(DCM_WindowWidth, "4096");
    // A black image, so that a line is all that shows.
    std::vector<Uint16> pixels(size_t(s.rows) * size_t(s.columns), 0);
    ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good()) << path;
}

// An enhanced multi-frame MR of frame A: three oblique coronal frames whose
// places are per frame and whose orientation and spacing are shared.
constexpr int kEnhancedFrames = 3;
const std::string kEnhancedUid = kRoot + ".9.18";
void WriteEnhancedMR(const std::string& path) {
    const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"loc", 180, 200, 1, 12, kEnhancedFrames});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, UID_EnhancedMRImageStorage);
    ds.putAndInsertString(DCM_SOPInstanceUID, kEnhancedUid.c_str());
    ds.putAndInsertString(DCM_StudyInstanceUID, (kRoot + ".1").c_str());
    ds.putAndInsertString(DCM_SeriesInstanceUID, (kRoot + ".18").c_str());
    ds.putAndInsertString(DCM_Modality, "MR");
    ds.putAndInsertString(DCM_PatientID, "LOCALIZER1");
    ds.putAndInsertString(DCM_PatientName, "Lines^Test");
    ds.putAndInsertString(DCM_SeriesNumber, "18");
    ds.putAndInsertString(DCM_InstanceNumber, "1");
    ds.putAndInsertString(DCM_FrameOfReferenceUID, kFrameA.c_str());
    ds.putAndInsertString(DCM_NumberOfFrames, std::to_string(kEnhancedFrames).c_str());
    ds.putAndInsertString(DCM_WindowCenter, "2048");
    ds.putAndInsertString(DCM_WindowWidth, "4096");
    const std::array<double, 3> r{1, 0, 0};
    const std::array<double, 3> c = Unit({0, 0.25, -1});
    const double orientation[6] = {r[0], r[1], r[2], c[0], c[1], c[2]};
    DcmItem* shared = nullptr;
    ds.findOrCreateSequenceItem(DCM_SharedFunctionalGroupsSequence, shared, -2);
    DcmItem* item = nullptr;
    shared->findOrCreateSequenceItem(DCM_PlaneOrientationSequence, item, -2);
    item->putAndInsertString(DCM_ImageOrientationPatient, Numbers(orientation, 6).c_str());
    shared->findOrCreateSequenceItem(DCM_PixelMeasuresSequence, item, -2);
    item->putAndInsertString(DCM_PixelSpacing, "1.1\\0.9");
    item->putAndInsertString(DCM_SliceThickness, "2");
    for (int f = 0; f < kEnhancedFrames; ++f) {
        DcmItem* frame = nullptr;
        ds.findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frame, -2);
        frame->findOrCreateSequenceItem(DCM_PlanePositionSequence, item, -2);
        const double position[3] = {-90, -30.0 + 25.0 * f, 60};
        item->putAndInsertString(DCM_ImagePositionPatient, Numbers(position, 3).c_str());
    }
    std::vector<Uint16> pixels(size_t(180) * 200 * kEnhancedFrames, 0);
    ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good()) << path;
}

// The registration object of frame A that registers frame B (image REG1).
void WriteRegistration(const std::string& path, const std::string& instance) {
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    d->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.66.1");
    d->putAndInsertString(DCM_SOPInstanceUID, (kRoot + ".501").c_str());
    d->putAndInsertString(DCM_StudyInstanceUID, (kRoot + ".1").c_str());
    d->putAndInsertString(DCM_SeriesInstanceUID, (kRoot + ".16").c_str());
    d->putAndInsertString(DCM_Modality, "REG");
    d->putAndInsertString(DCM_PatientID, "LOCALIZER1");
    d->putAndInsertString(DCM_FrameOfReferenceUID, kFrameA.c_str());
    DcmItem* item = nullptr;
    d->findOrCreateSequenceItem(DCM_RegistrationSequence, item, -2);
    item->putAndInsertString(DCM_FrameOfReferenceUID, kFrameB.c_str());
    DcmItem* ref = nullptr;
    item->findOrCreateSequenceItem(DCM_ReferencedImageSequence, ref, -2);
    ref->putAndInsertString(DCM_ReferencedSOPClassUID, UID_MRImageStorage);
    ref->putAndInsertString(DCM_ReferencedSOPInstanceUID, instance.c_str());
    DcmItem* mreg = nullptr;
    item->findOrCreateSequenceItem(DCM_MatrixRegistrationSequence, mreg, -2);
    DcmItem* m = nullptr;
    mreg->findOrCreateSequenceItem(DCM_MatrixSequence, m, -2);
    m->putAndInsertString(DCM_FrameOfReferenceTransformationMatrix, Numbers(kBToA.data(), 16).c_str());
    m->putAndInsertString(DCM_FrameOfReferenceTransformationMatrixType, "RIGID");
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

struct SPair {
    std::string tile, other;
    bool registered = false;  // the other image's frame B maps into A
};

struct STruth {
    int kind = -1;
    double ends[4] = {};
};

// pydicom and numpy, independently of the viewer: the line where both planes
// meet, clipped to the other image's rectangle (kind 1) or, when it misses
// that, to the tile's (kind 2). Empty when python3, pydicom or numpy is missing.
std::vector<STruth> NumpyTruth(const fs::path& folder, const std::vector<SPair>& pairs, double cosine) {
    const fs::path script = folder.parent_path() / "truth.py";
    std::ofstream(script) << R"(import sys
import numpy as np
import pydicom
def plane(spec, matrix):
    path, frame = (spec.split('#') + ['1'])[:2]
    ds = pydicom.dcmread(path)
    if 'PerFrameFunctionalGroupsSequence' in ds:
        groups = [ds.PerFrameFunctionalGroupsSequence[int(frame) - 1], ds.SharedFunctionalGroupsSequence[0]]
        pick = lambda name: next(getattr(g, name)[0] for g in groups if name in g)
        orientation = pick('PlaneOrientationSequence').ImageOrientationPatient
        position = pick('PlanePositionSequence').ImagePositionPatient
        spacing = pick('PixelMeasuresSequence').PixelSpacing
    else:
        orientation, position, spacing = ds.ImageOrientationPatient, ds.ImagePositionPatient, ds.PixelSpacing
    o = np.array([float(v) for v in orientation])
    r, c = o[:3] / np.linalg.norm(o[:3]), o[3:] / np.linalg.norm(o[3:])
    p = np.array([float(v) for v in position])
    sy, sx = [float(v) for v in spacing]
    w, h = int(ds.Columns), int(ds.Rows)
    lr, lc = w * sx, h * sy
    if matrix is not None:
        m = lambda q: (matrix @ np.append(q, 1.0))[:3]
        p, re, ce = m(p), m(p + r * lr), m(p + c * lc)
        r, c = (re - p) / np.linalg.norm(re - p), (ce - p) / np.linalg.norm(ce - p)
    n = np.cross(r, c)
    return dict(p=p, r=r, c=c, n=n / np.linalg.norm(n), sx=sx, sy=sy, w=w, h=h, lr=lr, lc=lc)
def clip(x0, u, bounds):
    lo, hi = -np.inf, np.inf
    for a, b, lower, upper in bounds:  # lower <= a + t b <= upper
        if abs(b) < 1e-12:
            if a < lower - 1e-9 or a > upper + 1e-9: return None
            continue
        t1, t2 = (lower - a) / b, (upper - a) / b
        lo, hi = max(lo, min(t1, t2)), min(hi, max(t1, t2))
    return (lo, hi) if lo < hi else None
cosine = float(sys.argv[1])
for line in sys.stdin:
    tile, other, reg = line.split()
    matrix = np.array([float(v) for v in reg.split(',')]).reshape(4, 4) if reg != '-' else None
    t, o = plane(tile, None), plane(other, matrix)
    if abs(np.dot(t['n'], o['n'])) > cosine:
        print('0 0 0 0 0'); continue
    u = np.cross(t['n'], o['n'])
    x0 = np.linalg.solve(np.array([t['n'], o['n'], u]), np.array([t['n'] @ t['p'], o['n'] @ o['p'], 0.0]))
    pix = lambda q: ((q - t['p']) @ t['r'] / t['sx'], (q - t['p']) @ t['c'] / t['sy'])
    d = x0 - o['p']
    span = clip(x0, u, [(d @ o['r'], u @ o['r'], 0, o['lr']), (d @ o['c'], u @ o['c'], 0, o['lc'])])
    kind = 1
    if span is None:
        e = x0 - t['p']
        span = clip(x0, u, [(e @ t['r'] / t['sx'], u @ t['r'] / t['sx'], 0, t['w']),
                            (e @ t['c'] / t['sy'], u @ t['c'] / t['sy'], 0, t['h'])])
        kind = 2
    if span is None:
        print('0 0 0 0 0'); continue
    a, b = pix(x0 + span[0] * u), pix(x0 + span[1] * u)
    print('%d %.12f %.12f %.12f %.12f' % (kind, a[0], a[1], b[0], b[1]))
)";
    const fs::path input = folder.parent_path() / "pairs.txt";
    {
        std::ofstream out(input);
        for (const SPair& p : pairs) {
            std::string matrix = "-";
            if (p.registered) {
                matrix.clear();
                for (double v : kBToA) matrix += (matrix.empty() ? "" : ",") + std::to_string(v);
            }
            // "NAME#k": frame k of a multi-frame file.
            auto spec = [&](const std::string& name) {
                const size_t hash = name.find('#');
                return hash == std::string::npos ? (folder / (name + ".dcm")).string()
                                                 : (folder / (name.substr(0, hash) + ".dcm")).string() + name.substr(hash);
            };
            out << spec(p.tile) << ' ' << spec(p.other) << ' ' << matrix << '\n';
        }
    }
    char cosineText[64];
    std::snprintf(cosineText, sizeof cosineText, "%.17g", cosine);
    const std::string command = "/usr/bin/python3 " + script.string() + " " + cosineText + " < " + input.string() +
                                " 2>/dev/null";
    std::vector<STruth> truths;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return truths;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        STruth t;
        std::istringstream in(line);
        if (in >> t.kind >> t.ends[0] >> t.ends[1] >> t.ends[2] >> t.ends[3]) truths.push_back(t);
    }
    if (pclose(pipe) != 0) truths.clear();
    return truths;
}

// The tile of each instance and the cell of each panel.
struct SShown {
    std::map<std::string, CTileImg*> tiles;  // by instance UID
    std::map<CImagePanel*, CGridCell*> cells;
};

SShown FindShown(CProgram& program) {
    SShown shown;
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content == nullptr) continue;
        CImagePanel& panel = content->Panel();
        shown.cells[&panel] = cell;
        for (CTileImg* tile : panel.GetTiles()) {
            const CDcvImage* image = tile->GetImage();
            if (image == nullptr) continue;
            // A frame of a multi-frame object also under "UID#frame".
            if (image->GetNumberOfFrames() > 1)
                shown.tiles[image->GetSopInstanceUid() + "#" + std::to_string(image->GetFrameNumber())] = tile;
            else
                shown.tiles[image->GetSopInstanceUid()] = tile;
        }
    }
    return shown;
}

// The brightest channel of a shown pixel.
int Brightness(uint32_t pixel) {
    return std::max({int(pixel & 0xFF), int((pixel >> 8) & 0xFF), int((pixel >> 16) & 0xFF)});
}

// A point of a view on the screen.
POINT ScreenPoint(CTileView& view, POINT at) { return ScreenPointOf(view.GetSafeHwnd(), at); }

// A left drag from `from` to `to` (screen) in even steps, the button still
// held at its end (the 3D cursor's marks show only while it is held).
void HoldLeftDrag(POINT from, POINT to, int steps) {
    InjectMouseMove(from);
    InjectMouseButton(VK_LBUTTON, true);
    DrainQueue();
    for (int i = 1; i <= steps; ++i) {
        InjectMouseMove(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        DrainQueue();
    }
}

void ReleaseLeft() {
    InjectMouseButton(VK_LBUTTON, false);
    DrainQueue();
}

// Writes every slice and the registration; the slices by name.
std::map<std::string, SSlice> WriteSeries(const fs::path& folder) {
    fs::create_directories(folder);
    std::map<std::string, SSlice> byName;
    int number = 0;
    for (const SSlice& s : Slices()) {
        WriteSlice(s, ++number, (folder / (s.name + ".dcm")).string());
        byName[s.name] = s;
    }
    WriteRegistration((folder / "REG.dcm").string(), InstanceUid(byName["REG1"]));
    return byName;
}

class LocalizerProgramTest : public ArchiveProgramTest {
protected:
    // Writes the series, opens their folder and, when loading ends, runs
    // `check` on what the viewer hung. The test fails unless `check` ran to
    // its end (it returns false where it gave up).
    using SeriesCheck = std::function<bool(CProgram&, CDicomDoc&, SShown&, std::map<std::string, SSlice>&)>;
    void RunOnSeries(SViewerHooks hooks, const SeriesCheck& check) {
        const fs::path folder = home.Root() / "series";
        std::map<std::string, SSlice> byName = WriteSeries(folder);
        int finished = 0;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
            SShown shown = FindShown(program);
            finished += check(program, document, shown, byName) ? 1 : 0;
            return true;
        };
        const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(finished, 1);
    }
};

TEST_F(LocalizerProgramTest, LinesMatchAnIndependentIntersectionAndShowOnTheScreen) {
    const fs::path folder = home.Root() / "series";
    const std::vector<SSlice> slices = Slices();
    std::map<std::string, SSlice> byName = WriteSeries(folder);
    WriteEnhancedMR((folder / "EMR.dcm").string());
    const std::vector<SPair> pairs = {
        {"CT1", "SAG1"},   {"CT2", "SAG3"},   {"CT1", "SCOUT1"}, {"SCOUT1", "CT1"},  {"SCOUT1", "CT4"},
        {"SAG1", "CT3"},   {"SAG2", "SCOUT1"}, {"OBL1", "CT1"},  {"CT1", "OBL1"},   {"OBL2", "SAG3"},
        {"SAG3", "OBL2"},  {"SCOUT1", "OBL1"}, {"CT4", "SAG2"},  {"SAG1", "SAG2"},  {"CT1", "CT2"},
        {"CT1", "REG1", true}, {"SCOUT1", "REG1", true},
        // The frames of the enhanced MR, each at its own place.
        {"CT1", "EMR#1"},  {"CT2", "EMR#3"},  {"EMR#2", "CT1"},  {"EMR#3", "SAG2"}, {"SAG1", "EMR#2"},
        {"EMR#1", "EMR#2"}};
    const double cosine = LocalizerCosineOfAngle(kDefaultLocalizerAngle);
    const std::vector<STruth> truth = NumpyTruth(folder, pairs, cosine);
    ASSERT_EQ(truth.size(), pairs.size()) << "python3 with pydicom and numpy gives every line";

    int compared = 0, kinds[3] = {}, screenChecks = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        SShown shown = FindShown(program);
        EXPECT_EQ(shown.tiles.size(), slices.size() + kEnhancedFrames) << "every slice and frame is hung";
        EXPECT_NE(document.FindSpatialRegistration(kFrameB, kFrameA), nullptr) << "the registration object is read";
        for (size_t i = 0; i < pairs.size(); ++i) {
            SCOPED_TRACE(pairs[i].tile + " x " + pairs[i].other);
            // A frame of the enhanced MR by "EMR#k".
            auto tileOf = [&](const std::string& name) {
                return name.rfind("EMR#", 0) == 0 ? shown.tiles[kEnhancedUid + name.substr(3)]
                                                  : shown.tiles[InstanceUid(byName[name])];
            };
            CTileImg* tile = tileOf(pairs[i].tile);
            CTileImg* other = tileOf(pairs[i].other);
            if (tile == nullptr || other == nullptr) {
                ADD_FAILURE() << "not shown";
                continue;
            }
            FramePointMap map;
            const bool registered =
                GetLocalizerHost() != nullptr &&
                GetLocalizerHost()->FindRegistration(other->GetImage()->GetFrameOfReferenceUid(),
                                                     tile->GetImage()->GetFrameOfReferenceUid(), map);
            EXPECT_EQ(registered, pairs[i].registered);
            double e[4] = {};
            const int kind = tile->ComputeLocalizerLine(e[0], e[1], e[2], e[3], other->GetImage(),
                                                        registered ? &map : nullptr);
            EXPECT_EQ(kind, truth[i].kind);
            if (kind != truth[i].kind || kind == 0) continue;
            ++kinds[kind];
            const double* t = truth[i].ends;
            // The same two ends, in either order.
            const bool same = std::hypot(e[0] - t[0], e[1] - t[1]) <= std::hypot(e[0] - t[2], e[1] - t[3]);
            const double a[4] = {same ? t[0] : t[2], same ? t[1] : t[3], same ? t[2] : t[0], same ? t[3] : t[1]};
            for (int k = 0; k < 4; ++k) EXPECT_NEAR(e[k], a[k], 0.01) << "coordinate " << k;
            ++compared;
        }
        // The lines a tile builds: the registered image's line lies where the
        // registration puts it; the unregistered frame's image gets none.
        {
            CTileImg* tile = shown.tiles[InstanceUid(byName["CT1"])];
            CTileImg* registered = shown.tiles[InstanceUid(byName["REG1"])];
            CTileImg* lone = shown.tiles[InstanceUid(byName["LONE1"])];
            CTileImg* same = shown.tiles[InstanceUid(byName["SAG2"])];
            if (tile && registered && lone && same) {
                tile->BuildLocalizerLines(false, {lone->GetImage()});
                EXPECT_EQ(tile->GetMainLocalizerLine().valid, 0) << "no registration, no line";
                tile->BuildLocalizerLines(false, {registered->GetImage(), lone->GetImage(), same->GetImage()});
                const SLocalizerLine& main = tile->GetMainLocalizerLine();
                EXPECT_EQ(main.valid, 1);
                EXPECT_EQ(main.width, 2.0f) << "the reference image's line is the wider";
                EXPECT_EQ(tile->GetLocalizerLines().size(), 1u) << "the same frame's image";
                if (!tile->GetLocalizerLines().empty()) {
                    EXPECT_EQ(tile->GetLocalizerLines()[0].width, 1.0f);
                }
                const STruth& t = truth[15];  // CT1 x REG1, registered
                EXPECT_NEAR(std::min(main.x1, main.x2), std::min(t.ends[0], t.ends[2]), 0.01);
                EXPECT_NEAR(std::max(main.y1, main.y2), std::max(t.ends[1], t.ends[3]), 0.01);
            }
        }

        // The screen: the sagittal panel is the reference of the CT's lines.
        CTileImg* sagittalTile = shown.tiles[InstanceUid(byName["SAG1"])];
        CTileImg* ctTile = shown.tiles[InstanceUid(byName["CT1"])];
        CImagePanel* sagittal = sagittalTile ? sagittalTile->GetPanel() : nullptr;
        CImagePanel* ct = ctTile ? ctTile->GetPanel() : nullptr;
        if (sagittal == nullptr || ct == nullptr || ct->GetFirstView() == nullptr) {
            ADD_FAILURE() << "the CT and sagittal panels are hung";
            return true;
        }
        ResetInput();
        CGridCell* cell = shown.cells[sagittal];
        EXPECT_NE(cell, nullptr);
        if (cell == nullptr) return true;
        cell->Activate(true);
        auto run = [&](const char* command) {
            Corvane::ICommand* item = program.App().Commands()->FindByName(command);
            EXPECT_NE(item, nullptr) << command;
            if (item) item->Run(nullptr);
        };
        // Where the sagittal panel's current slice cuts the CT's, on the screen.
        auto lineColumn = [&](double& x, double& y) {
            CTileImg* tile = ct->GetFirstView()->GetTile();
            double e[4];
            if (tile->ComputeLocalizerLine(e[0], e[1], e[2], e[3], sagittal->GetCurrentImage(), nullptr) != 1)
                return false;
            SLocalizerLine line;
            line.x1 = e[0], line.y1 = e[1], line.x2 = e[2], line.y2 = e[3];
            double x2, y2;
            tile->LocalizerLineInView(line, x, y, x2, y2);
            // Half way down the view (the line is vertical on the CT).
            y = (tile->m_sizeView.cy) / 2.0;
            return true;
        };
        auto look = [&](const char* what, bool lineShown) {
            SCOPED_TRACE(what);
            PaintAll();
            double x = 0, y = 0;
            if (!lineColumn(x, y)) {
                ADD_FAILURE() << "no line";
                return -1.0;
            }
            const auto px = tile_pixels::CaptureView(*ct->GetFirstView());
            const int cx = int(std::floor(x)), cy = int(y);
            if (lineShown) EXPECT_GE(Brightness(px->Shown(cx, cy)), 0xA0) << "on the line at " << cx;
            else EXPECT_LE(Brightness(px->Shown(cx, cy)), 0x10) << "no line at " << cx;
            EXPECT_LE(Brightness(px->Shown(cx - 3, cy)), 0x10) << "3 pixels left";
            EXPECT_LE(Brightness(px->Shown(cx + 3, cy)), 0x10) << "3 pixels right";
            ++screenChecks;
            return x;
        };
        run("AllLocalizerHide");
        look("hidden on all images", false);
        run("AllLocalizerShow");
        const double before = look("shown on all images", true);
        // The CT tile with the sagittal slice's line against its reference picture.
        if (const auto picture = TilePicture(*ct->GetFirstView()->GetTile(), 1.0))
            EXPECT_TRUE(MatchesPictureReference(*picture, "localizer-line-ct-100", 1));
        else
            ADD_FAILURE() << "the CT tile renders";
        // Paging the reference moves the line across the CT.
        sagittal->ScrollToImage(sagittal->m_nStackIndex + 1 < sagittal->GetTileCount() ? sagittal->m_nStackIndex + 1 : 0,
                                true, 0, true);
        const double after = look("after paging the sagittal panel", true);
        EXPECT_GT(std::fabs(after - before), 20.0) << "the line moved";
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(compared, int(pairs.size()) - 3) << "every crossing pair compared (three are parallel)";
    EXPECT_GT(kinds[1], 0);
    EXPECT_GT(kinds[2], 0) << "a plane that misses the other image still cuts the tile";
    EXPECT_EQ(screenChecks, 3);
}

// Images without a frame of reference: two of them count as sharing one (an
// axial and a sagittal slice of older objects still cut each other); one
// with a frame and one without share none, and no registration joins them.
TEST_F(LocalizerProgramTest, ImagesWithoutAFrameOfReferenceCutEachOtherButNotFramedOnes) {
    const fs::path folder = home.Root() / "unframed";
    fs::create_directories(folder);
    const std::vector<SSlice> slices = {
        {"NOFORAX", kRoot + ".31", "CT", UID_CTImageStorage, "", 256, 256, 1.0, 1.0, {-128, -128, 0}, {1, 0, 0, 0, 1, 0}},
        {"NOFORSAG", kRoot + ".32", "MR", UID_MRImageStorage, "", 256, 256, 1.0, 1.0, {0, -128, 100}, {0, 1, 0, 0, 0, -1}},
        {"FORSAG", kRoot + ".33", "MR", UID_MRImageStorage, kFrameA, 256, 256, 1.0, 1.0, {20, -128, 100},
         {0, 1, 0, 0, 0, -1}},
    };
    int number = 0;
    for (const SSlice& slice : slices) WriteSlice(slice, ++number, (folder / (slice.name + ".dcm")).string());
    int unframedKind = -1, unframedValid = -1, mixedValid = -1;
    std::string frames;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        SShown shown = FindShown(program);
        CTileImg* axial = shown.tiles[InstanceUid(slices[0])];
        CTileImg* unframed = shown.tiles[InstanceUid(slices[1])];
        CTileImg* framed = shown.tiles[InstanceUid(slices[2])];
        EXPECT_TRUE(axial && unframed && framed) << "the three slices are hung";
        if (!axial || !unframed || !framed) return true;
        frames = "[" + axial->GetImage()->GetFrameOfReferenceUid() + "][" + framed->GetImage()->GetFrameOfReferenceUid() + "]";
        double e[4];
        unframedKind = axial->ComputeLocalizerLine(e[0], e[1], e[2], e[3], unframed->GetImage(), nullptr);
        // The framed image first: its skip leaves the fresh tile without a line.
        axial->BuildLocalizerLines(false, {framed->GetImage()});
        mixedValid = axial->GetMainLocalizerLine().valid;
        axial->BuildLocalizerLines(false, {unframed->GetImage()});
        unframedValid = axial->GetMainLocalizerLine().valid;
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(frames, "[][" + kFrameA + "]");
    EXPECT_EQ(unframedKind, 1) << "the planes cross";
    EXPECT_EQ(unframedValid, 1) << "two images without a frame take each other's line";
    EXPECT_EQ(mixedValid, 0) << "a framed image's line does not reach an unframed one";
}

// Lines against a series rather than a panel (the application's localizer
// commands reach the tile this way; the test calls it as they would): the
// given sagittal's line is the main one, the other sagittal of its series
// gives the second line; asking again for the same image rebuilds nothing;
// no image leaves no line.
TEST_F(LocalizerProgramTest, LinesAgainstAnImagesSeriesPutThatImageFirst) {
    const fs::path folder = home.Root() / "byseries";
    fs::create_directories(folder);
    const std::vector<SSlice> slices = {
        {"SERAX", kRoot + ".41", "CT", UID_CTImageStorage, kFrameA, 256, 256, 1.0, 1.0, {-128, -128, 0}, {1, 0, 0, 0, 1, 0}},
        {"SERSAG1", kRoot + ".42", "MR", UID_MRImageStorage, kFrameA, 256, 256, 1.0, 1.0, {-20, -128, 100},
         {0, 1, 0, 0, 0, -1}},
        {"SERSAG2", kRoot + ".42", "MR", UID_MRImageStorage, kFrameA, 256, 256, 1.0, 1.0, {30, -128, 100},
         {0, 1, 0, 0, 0, -1}},
    };
    int number = 0;
    for (const SSlice& slice : slices) WriteSlice(slice, ++number, (folder / (slice.name + ".dcm")).string());
    bool built = false, again = true, cleared = false, seriesOfTwo = false;
    int mainValid = -1, others = -1, mainFirst = -1, clearedValid = -1;
    double mainX = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        SShown shown = FindShown(program);
        CTileImg* axial = shown.tiles[InstanceUid(slices[0])];
        CTileImg* sagittal = shown.tiles[InstanceUid(slices[1])];
        if (sagittal == nullptr) sagittal = shown.tiles[InstanceUid(slices[2])];
        EXPECT_TRUE(axial && sagittal) << "the axial and a sagittal are hung";
        if (!axial || !sagittal) return true;
        CDcvImage* first = nullptr;
        if (auto* series = dynamic_cast<CDcvGroup*>(sagittal->GetImage()->GetGroup())) {
            seriesOfTwo = series->GetImages().size() == 2;
            for (CDcvImage* image : series->GetImages())
                if (image->GetSopInstanceUid() == InstanceUid(slices[1])) first = image;
        }
        if (first == nullptr) return true;
        built = axial->UpdateLocalizerLinesForImage(first);
        mainValid = axial->GetMainLocalizerLine().valid;
        mainFirst = axial->GetMainLocalizerLine().first;
        mainX = axial->GetMainLocalizerLine().x1;
        others = static_cast<int>(axial->GetLocalizerLines().size());
        again = axial->UpdateLocalizerLinesForImage(first);
        cleared = axial->UpdateLocalizerLinesForImage(nullptr);
        clearedValid = axial->GetMainLocalizerLine().valid + static_cast<int>(axial->GetLocalizerLines().size());
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(seriesOfTwo) << "the two sagittals are one series";
    EXPECT_TRUE(built);
    EXPECT_EQ(mainValid, 1);
    EXPECT_EQ(mainFirst, 1);
    // x = -20 mm on the axial, whose first column lies at -128 mm.
    EXPECT_NEAR(mainX, 108.0, 0.5) << "the main line is the given image's";
    EXPECT_EQ(others, 1) << "the other image of the series";
    EXPECT_FALSE(again) << "the same image again rebuilds nothing";
    EXPECT_TRUE(cleared);
    EXPECT_EQ(clearedValid, 0);
}

// The reference panel's tile mode by its keys: Ctrl+2 shows the sagittal
// series' three slices in a grid, and the CT, another panel, shows the lines
// of all three at once; Ctrl+1 takes the grid back, and the CT shows the
// first slice's line alone, nothing left where the others were. The screen
// is read after a plain repaint of what the change invalidated.
TEST_F(LocalizerProgramTest, ATileModeChangeOfTheReferenceRedrawsTheOtherPanelsLines) {
    RunOnSeries({}, [&](CProgram& program, CDicomDoc&, SShown& shown, std::map<std::string, SSlice>& byName) {
        CTileImg* sagittalTile = shown.tiles[InstanceUid(byName["SAG1"])];
        CTileImg* ctTile = shown.tiles[InstanceUid(byName["CT1"])];
        CImagePanel* sagittal = sagittalTile ? sagittalTile->GetPanel() : nullptr;
        CImagePanel* ct = ctTile ? ctTile->GetPanel() : nullptr;
        if (!sagittal || !ct || !ct->GetFirstView() || sagittal->GetTiles().size() != 3 || !shown.cells[sagittal]) {
            ADD_FAILURE() << "the CT and sagittal panels are hung";
            return false;
        }
        // The sagittal stack in its order: the first is the one its single view shows.
        const std::vector<CTileImg*> slices(sagittal->GetTiles().begin(), sagittal->GetTiles().end());
        ResetInput();
        shown.cells[sagittal]->Activate(true);
        if (Corvane::ICommand* show = program.App().Commands()->FindByName("AllLocalizerShow")) show->Run(nullptr);
        // Where a sagittal slice's line crosses the CT's middle row, on the screen.
        CTileImg& tile = *ct->GetFirstView()->GetTile();
        auto columnOf = [&](CTileImg& slice) {
            double e[4];
            if (tile.ComputeLocalizerLine(e[0], e[1], e[2], e[3], slice.GetImage(), nullptr) != 1) return -1;
            SLocalizerLine line;
            line.x1 = e[0], line.y1 = e[1], line.x2 = e[2], line.y2 = e[3];
            double x1, y1, x2, y2;
            tile.LocalizerLineInView(line, x1, y1, x2, y2);
            return int(std::floor(x1));
        };
        EXPECT_EQ(sagittal->GetFirstViewTile(), slices[0]);
        const int columns[3] = {columnOf(*slices[0]), columnOf(*slices[1]), columnOf(*slices[2])};
        for (int c : columns) EXPECT_GT(c, 3) << "each sagittal slice cuts the CT";
        auto lit = [&](const char* what) {
            const auto px = PaintedView(*ct->GetFirstView());
            std::string out = std::string(what) + ":";
            const int y = tile.m_sizeView.cy / 2;
            for (int c : columns) {
                int brightest = 0;
                for (int dx = -1; dx <= 1; ++dx) brightest = std::max(brightest, Brightness(px->Shown(c + dx, y)));
                out += brightest > 0x20 ? " lit" : " dark";
            }
            return out;
        };
        auto keys = [&](UINT key) {
            InjectMouseMove(ScreenPoint(*sagittal->GetFirstView(), POINT{20, 20}));
            InjectKey(VK_CONTROL, true);
            InjectKey(key, true);
            InjectKey(key, false);
            InjectKey(VK_CONTROL, false);
            InputsDrain(program);
        };
        EXPECT_EQ(lit("one view"), "one view: lit dark dark");
        keys('2');
        EXPECT_EQ(sagittal->m_nTileCols * sagittal->m_nTileRows, 4) << "Ctrl+2 shows the grid";
        EXPECT_EQ(lit("a grid of four"), "a grid of four: lit lit lit");
        if (const auto picture = TilePicture(tile, 1.0)) picture->SavePng("localizer-after-tile-mode.png");
        keys('1');
        EXPECT_EQ(sagittal->m_nTileCols * sagittal->m_nTileRows, 1) << "Ctrl+1 shows one view";
        EXPECT_EQ(lit("one view again"), "one view again: lit dark dark");
        return true;
    });
}

// The double-oblique MR's orientation: the letters its labels show are
// those of its written direction cosines (components over 0.087, largest
// first), its plane kind is the plane of their first letters, and after
// "Rotate image right" the screen's right in patient space is the reverse
// of its column direction, as the smart link's mirror check reads it.
TEST_F(LocalizerProgramTest, TheObliqueMrShowsTheLettersOfItsWrittenDirectionsAndTurnsThem) {
    // The letters of a direction by hand: L/R for x, P/A for y, H/F for z.
    auto letters = [](const double* v) {
        std::array<int, 3> axes{0, 1, 2};
        std::stable_sort(axes.begin(), axes.end(), [&](int a, int b) { return std::fabs(v[a]) > std::fabs(v[b]); });
        std::string out;
        for (int a : axes)
            if (std::fabs(v[a]) > 0.087) out += (a == 0 ? (v[a] > 0 ? 'L' : 'R') : a == 1 ? (v[a] > 0 ? 'P' : 'A')
                                                                                    : (v[a] > 0 ? 'H' : 'F'));
        return out.empty() ? std::string("?") : out;
    };
    RunOnSeries({}, [&](CProgram& program, CDicomDoc&, SShown& shown, std::map<std::string, SSlice>& byName) {
        CTileImg* oblique = shown.tiles[InstanceUid(byName["OBL1"])];
        CImagePanel* panel = oblique ? oblique->GetPanel() : nullptr;
        if (panel == nullptr || shown.cells[panel] == nullptr || panel->GetFirstView() == nullptr) {
            ADD_FAILURE() << "the oblique MR is hung";
            return false;
        }
        ResetInput();
        shown.cells[panel]->Activate(true);
        DrainQueue();
        CTileImg& tile = *panel->GetFirstView()->GetTile();
        const double* written = byName["OBL1"].orientation.data();
        const std::string row = letters(written), column = letters(written + 3);
        EXPECT_EQ(row.size(), 3u) << "an oblique row has three letters: " << row;
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        if (set == nullptr) {
            ADD_FAILURE() << "the tile has its annotation set";
            return false;
        }
        std::string shownRow, shownColumn;
        set->OrientationLetters(tile.GetImage(), shownRow, shownColumn);
        EXPECT_EQ(shownRow, row);
        EXPECT_EQ(shownColumn, column);
        auto axisOf = [](char l) { return l == 'L' || l == 'R' ? 0 : l == 'P' || l == 'A' ? 1 : 2; };
        const int pair = (1 << axisOf(row[0])) | (1 << axisOf(column[0]));
        EXPECT_EQ(CImagePanel::PlaneKindOf(*tile.GetImage()), pair == 3 ? 1 : pair == 6 ? 2 : 4);
        EXPECT_EQ(program.App().Commands()->FindByName("ImageRotate_Right")->Run(nullptr), 0);
        DrainQueue();
        EXPECT_EQ(tile.m_nOrientation, 1);
        std::array<double, 3> right{};
        EXPECT_TRUE(tile.GetScreenXDirection(right));
        std::array<double, 3> setRight{};
        EXPECT_TRUE(set->GetScreenRightDirection(setRight));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(right[size_t(k)], -written[3 + k], 1e-5) << "component " << k;
            EXPECT_NEAR(setRight[size_t(k)], -written[3 + k], 1e-5) << "component " << k;
        }
        return true;
    });
}

TEST_F(LocalizerProgramTest, AClickOnTheStackRulerPagesTheStack) {
    RunOnSeries({}, [&](CProgram& program, CDicomDoc&, SShown& shown, std::map<std::string, SSlice>& byName) {
        CTileImg* first = shown.tiles[InstanceUid(byName["CT1"])];
        CImagePanel* ct = first ? first->GetPanel() : nullptr;
        if (ct == nullptr || ct->GetFirstView() == nullptr || shown.cells[ct] == nullptr) {
            ADD_FAILURE() << "the CT is hung";
            return false;
        }
        ResetInput();
        shown.cells[ct]->Activate(true);
        DrainQueue();
        Corvane::ICommand* left = program.App().Commands()->FindByName("ShowStackRulerLeft");
        EXPECT_NE(left, nullptr);
        if (left == nullptr) return false;
        left->Run(nullptr);
        EXPECT_EQ(ct->m_nStackRulerMode, int(kStackRulerLeft));
        PaintAll();
        CTileView& view = *ct->GetFirstView();
        CStackRuler* ruler = view.GetStackRuler();
        EXPECT_TRUE(ruler->IsVisible());
        EXPECT_EQ(ruler->GetCount(), 4);
        // Head first, toward the feet: "H" above, "F" below.
        EXPECT_EQ(ruler->GetTopLetters(), "H");
        EXPECT_EQ(ruler->GetBottomLetters(), "F");
        // The ruler at 100 % and 200 % against its reference pictures.
        // The orientation letter of the ruler's side ("R") stands clear of
        // the ruler's band, next to it.
        for (const auto& [scale, name] : {std::pair{1.0, "stack-ruler-ct-100"}, std::pair{2.0, "stack-ruler-ct-200"}}) {
            if (const auto picture = TilePicture(*view.GetTile(), scale)) {
                EXPECT_TRUE(MatchesPictureReference(*picture, name, 1));
                const int band = CStackRuler::EdgeBand(float(32.0 * scale));
                int inBand = 0, beside = 0;
                for (int y = picture->Height() / 3; y < picture->Height() * 2 / 3; ++y)
                    for (int x = 0; x < picture->Width() / 4; ++x) {
                        const uint32_t p = picture->Pixel(x, y);
                        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                        // The letters' green, dimmed where the position label's box lies over it.
                        if (g < 60 || g < 2 * r || g < 2 * b) continue;
                        (x < band ? inBand : beside) += 1;
                    }
                EXPECT_EQ(inBand, 0) << name << ": no letter on the ruler's band of " << band << " pixels";
                EXPECT_GT(beside, 10) << name << ": the \"R\" beside the ruler";
            } else
                ADD_FAILURE() << "the CT tile renders at " << scale;
        }
        // The pictures placed the ruler at their scale: the screen's again.
        InvalidateRect(view.GetSafeHwnd(), nullptr, FALSE);
        PaintAll();
        const RECT body = ruler->GetBodyRect();
        EXPECT_GT(body.bottom - body.top, 20);
        // Between the corner texts of its side, which stand where they were drawn.
        int top = 0, bottom = view.GetTile()->m_sizeView.cy;
        ITileCornerTexts* texts = GetTileCornerTexts();
        EXPECT_TRUE(texts != nullptr && texts->GetFreeSpan(*view.GetTile(), true, top, bottom));
        EXPECT_GT(top, view.GetTile()->m_sizeView.cy / 8) << "the top-left text block reaches down the view";
        EXPECT_LT(bottom, view.GetTile()->m_sizeView.cy);
        EXPECT_GE(body.top, top);
        EXPECT_LE(body.bottom, bottom);
        EXPECT_LT(body.right, view.GetTile()->m_sizeView.cx / 4) << "along the left edge";
        const int before = ct->m_nStackIndex;
        // A click at the body's lower end shows the last image.
        InjectDrag(VK_LBUTTON, ScreenPoint(view, POINT{(body.left + body.right) / 2, body.bottom - 1}),
                   ScreenPoint(view, POINT{(body.left + body.right) / 2, body.bottom - 1}), 1);
        EXPECT_EQ(before, 0);
        EXPECT_EQ(ct->m_nStackIndex, 3) << "the click paged the CT to its last image";
        EXPECT_EQ(ct->GetFirstView()->GetTile()->GetImage()->GetSopInstanceUid(), InstanceUid(byName["CT4"]));
        // A drag up the body pages back, the pointer held to the body (from
        // its middle, so that the press is no double click).
        InjectDrag(VK_LBUTTON, ScreenPoint(view, POINT{(body.left + body.right) / 2, (body.top + body.bottom) / 2}),
                   ScreenPoint(view, POINT{(body.left + body.right) / 2, body.top - 40}), 6);
        EXPECT_EQ(ct->m_nStackIndex, 0) << "dragged past the top: the first image";
        return true;
    });
}

// A panel starts with the stack ruler its modality's "StackRuler" setting
// names: the CT's along the right edge (7), the sagittal MR's along the
// left (14: the side its unmirrored overlay texts leave free).
TEST_F(LocalizerProgramTest, ThePanelsStartWithTheStackRulerTheirModalitySettingNames) {
    SViewerHooks hooks;
    hooks.atStart = [](CProgram& program) {
        program.App().Viewer().Value(kVkStackRuler, kModalityCT) = 7;
        program.App().Viewer().Value(kVkStackRuler, kModalityMR) = 14;
    };
    RunOnSeries(hooks, [&](CProgram&, CDicomDoc&, SShown& shown, std::map<std::string, SSlice>& byName) {
        CTileImg* ctTile = shown.tiles[InstanceUid(byName["CT1"])];
        CTileImg* sagittalTile = shown.tiles[InstanceUid(byName["SAG1"])];
        CImagePanel* ct = ctTile ? ctTile->GetPanel() : nullptr;
        CImagePanel* sagittal = sagittalTile ? sagittalTile->GetPanel() : nullptr;
        if (ct == nullptr || sagittal == nullptr || ct->GetFirstView() == nullptr || sagittal->GetFirstView() == nullptr) {
            ADD_FAILURE() << "the CT and the sagittal MR are hung";
            return false;
        }
        EXPECT_EQ(ct->m_nStackRulerMode, 7);
        EXPECT_EQ(sagittal->m_nStackRulerMode, 1);
        PaintAll();
        for (CImagePanel* panel : {ct, sagittal}) {
            CTileView& view = *panel->GetFirstView();
            CStackRuler* ruler = view.GetStackRuler();
            EXPECT_TRUE(ruler->IsVisible());
            const RECT body = ruler->GetBodyRect();
            const int width = view.GetTile()->m_sizeView.cx;
            if (panel == ct) EXPECT_GT(body.left, width * 3 / 4) << "along the right edge";
            else EXPECT_LT(body.right, width / 4) << "along the left edge";
            // The ruler's line along its outer edge is on the screen, over
            // what the image alone gives there.
            const auto px = tile_pixels::CaptureView(view);
            EXPECT_TRUE(px->rendered);
            if (!px->rendered) continue;
            const int edge = panel == ct ? body.right : body.left;
            const int y = (body.top + body.bottom) / 2;
            int most = 0;
            for (int x = edge - 2; x <= edge + 1; ++x)
                most = std::max(most, tile_pixels::MaxChannelDifference(px->Shown(x, y), px->Reference(x, y)));
            EXPECT_GT(most, 60) << "the ruler's edge line shows";
        }
        return true;
    });
}

// The 3D cursor: a drag on the sagittal MR pages the axial CT to the slice
// nearest the point under the pointer and marks that point on it.
TEST_F(LocalizerProgramTest, TheCursorDraggedOnTheSagittalPagesTheAxialToTheNearestSliceAndMarksThePoint) {
    RunOnSeries({}, [&](CProgram& program, CDicomDoc&, SShown& shown, std::map<std::string, SSlice>& byName) {
        CTileImg* sagittalTile = shown.tiles[InstanceUid(byName["SAG3"])];
        CTileImg* ctTile = shown.tiles[InstanceUid(byName["CT1"])];
        CImagePanel* sagittal = sagittalTile ? sagittalTile->GetPanel() : nullptr;
        CImagePanel* ct = ctTile ? ctTile->GetPanel() : nullptr;
        if (sagittal == nullptr || ct == nullptr || ct->GetFirstView() == nullptr || sagittal->GetFirstView() == nullptr ||
            shown.cells[sagittal] == nullptr) {
            ADD_FAILURE() << "the CT and sagittal panels are hung";
            return false;
        }
        ResetInput();
        shown.cells[sagittal]->Activate(true);
        DrainQueue();
        EXPECT_EQ(ct->m_nStackIndex, 0);
        Corvane::ICommand* cursor = program.App().Commands()->FindByName("ModeMagicX");
        EXPECT_NE(cursor, nullptr);
        if (cursor == nullptr) return false;
        cursor->Run(nullptr);
        DrainQueue();
        // A sagittal stack opens at the patient's left, SAG3 (x = 40). Its pixel
        // (150, 112) is the patient point (40, 22, -12), 2 mm from CT2
        // (z = -10), where it lies on pixel (313, 287) at 0.703 mm.
        CTileView& view = *sagittal->GetFirstView();
        CTileImg& shownSagittal = *view.GetTile();
        EXPECT_EQ(shownSagittal.GetImage()->GetSopInstanceUid(), InstanceUid(byName["SAG3"]));
        double x = 0, y = 0;
        MapImagePointToView(150, 112, shownSagittal.m_sizeImage, shownSagittal.m_nOrientation,
                            shownSagittal.m_dDisplayFactorX, shownSagittal.m_dDisplayFactorY, shownSagittal.m_ptOrigin,
                            x, y);
        const POINT target{int(x), int(y)};
        const POINT back = shownSagittal.MapViewPointToImage(target, false);
        EXPECT_EQ(back.x, 150);
        EXPECT_EQ(back.y, 112);
        if (back.x != 150 || back.y != 112) return false;
        // Pressed and dragged there, the button still held: the mark shows
        // while the cursor is dragged.
        HoldLeftDrag(ScreenPoint(view, POINT{target.x - 30, target.y - 40}), ScreenPoint(view, target), 5);
        EXPECT_EQ(ct->GetFirstView()->GetTile()->GetImage()->GetSopInstanceUid(), InstanceUid(byName["CT2"]))
            << "the CT shows its slice nearest the point";
        CTileImg& marked = *ct->GetFirstView()->GetTile();
        EXPECT_TRUE(marked.IsLinkMarkVisible());
        EXPECT_EQ(marked.GetLinkMarkIcon(), CTileImg::kLinkMarkOwnFrameIcon);
        EXPECT_EQ(marked.GetLinkMarkPoint().x, 313);
        EXPECT_EQ(marked.GetLinkMarkPoint().y, 287);
        for (CTileImg* tile : ct->GetTiles())
            if (tile != &marked) {
                EXPECT_FALSE(tile->HasLinkMark());
            }
        EXPECT_FALSE(shownSagittal.HasLinkMark()) << "the panel dragged on shows no mark";
        // On the screen: the mark's ring, centred on the pixel, on the black CT.
        PaintAll();
        double mx = 0, my = 0;
        MapImagePointToView(313, 287, marked.m_sizeImage, marked.m_nOrientation, marked.m_dDisplayFactorX,
                            marked.m_dDisplayFactorY, marked.m_ptOrigin, mx, my);
        const RECT mark = marked.GetLinkMarkRect();
        EXPECT_NEAR((mark.left + mark.right) / 2.0, mx, 1.0);
        EXPECT_NEAR((mark.top + mark.bottom) / 2.0, my, 1.0);
        const auto px = tile_pixels::CaptureView(*ct->GetFirstView());
        const int size = mark.right - mark.left;
        const uint32_t ring = px->Shown(int(mx + size * 0.28), int(my));
        EXPECT_GE(int((ring >> 16) & 0xFF), 0xC0) << std::hex << ring;
        EXPECT_GE(int((ring >> 8) & 0xFF), 0xA0) << std::hex << ring;
        EXPECT_LE(int(ring & 0xFF), 0x60) << std::hex << ring;
        EXPECT_LE(Brightness(px->Shown(int(mx) + size, int(my) + size)), 0x10) << "beside the mark: the image";
        if (const char* screens = std::getenv("QV_SAVE_SCREENS"))
            SaveTilePicture(marked, 1.0, std::string(screens) + "/link_mark.png");
        SaveTilePicture(marked, 1.0, (home.Root() / "link-mark.png").string());
        // Let go: the CT stays on its slice, and the mark goes from every panel.
        ReleaseLeft();
        EXPECT_EQ(ct->GetFirstView()->GetTile()->GetImage()->GetSopInstanceUid(), InstanceUid(byName["CT2"]));
        for (const auto& [panel, cell] : shown.cells)
            for (CTileImg* tile : panel->GetTiles()) EXPECT_FALSE(tile->HasLinkMark()) << "no mark after the drag";
        // Further down the sagittal: the CT follows to its last slice but one.
        MapImagePointToView(150, 120, shownSagittal.m_sizeImage, shownSagittal.m_nOrientation,
                            shownSagittal.m_dDisplayFactorX, shownSagittal.m_dDisplayFactorY, shownSagittal.m_ptOrigin,
                            x, y);
        InjectDrag(VK_LBUTTON, ScreenPoint(view, POINT{target.x + 30, target.y - 40}), ScreenPoint(view, POINT{int(x), int(y)}),
                   3);
        EXPECT_EQ(ct->GetFirstView()->GetTile()->GetImage()->GetSopInstanceUid(), InstanceUid(byName["CT3"]));
        ResetInput();
        return true;
    });
}

TEST_F(LocalizerProgramTest, TwoCtrlClicksOfTheLinkToolRegisterALoneFrameAndTheCursorThenReachesIt) {
    SViewerHooks hooks;
    // Boxes get their first button, or No where the test says so.
    bool answerNo = false;
    std::vector<std::vector<int>> boxButtons;
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxButtons.push_back(box.ButtonIds());
        const std::vector<int>& ids = box.ButtonIds();
        const bool hasNo = std::find(ids.begin(), ids.end(), kIdNo) != ids.end();
        box.OnButton(answerNo && hasNo ? kIdNo : ids.front());
    };
    RunOnSeries(hooks, [&](CProgram& program, CDicomDoc& document, SShown& shown, std::map<std::string, SSlice>& byName) {
        CTileImg* sagittalTile = shown.tiles[InstanceUid(byName["SAG3"])];
        CTileImg* loneTile = shown.tiles[InstanceUid(byName["LONE1"])];
        CTileImg* registeredTile = shown.tiles[InstanceUid(byName["REG1"])];
        CImagePanel* sagittal = sagittalTile ? sagittalTile->GetPanel() : nullptr;
        CImagePanel* lone = loneTile ? loneTile->GetPanel() : nullptr;
        CImagePanel* registered = registeredTile ? registeredTile->GetPanel() : nullptr;
        if (sagittal == nullptr || lone == nullptr || registered == nullptr || sagittal->GetFirstView() == nullptr ||
            lone->GetFirstView() == nullptr || registered->GetFirstView() == nullptr || shown.cells[sagittal] == nullptr) {
            ADD_FAILURE() << "the sagittal, the lone and the registered panels are hung and shown";
            return false;
        }
        ResetInput();
        shown.cells[sagittal]->Activate(true);
        DrainQueue();
        CTileImg& sag = *sagittal->GetFirstView()->GetTile();
        CTileImg& loneShown = *lone->GetFirstView()->GetTile();
        EXPECT_EQ(sag.GetImage()->GetSopInstanceUid(), InstanceUid(byName["SAG3"]));
        EXPECT_FALSE(document.HasSpatialRegistration(kFrameA, kFrameC, true));

        // Before: the cursor on the sagittal reaches the registered frame,
        // not the lone one. SAG3's pixel (150, 112) is the point (40, 22, -12).
        Corvane::ICommand* cursor = program.App().Commands()->FindByName("ModeMagicX");
        Corvane::ICommand* link = program.App().Commands()->FindByName("ModeLink");
        EXPECT_TRUE(cursor != nullptr && link != nullptr);
        if (cursor == nullptr || link == nullptr) return false;
        cursor->Run(nullptr);
        DrainQueue();
        const POINT target = PixelOnScreen(sag, 150, 112);
        HoldLeftDrag(POINT{target.x - 20, target.y - 20}, target, 3);
        EXPECT_TRUE(registered->GetFirstView()->GetTile()->HasLinkMark()) << "the registered frame follows";
        EXPECT_EQ(registered->GetFirstView()->GetTile()->GetLinkMarkIcon(), CTileImg::kLinkMarkRegisteredIcon);
        EXPECT_FALSE(loneShown.HasLinkMark()) << "no registration, no mark";
        ReleaseLeft();
        EXPECT_FALSE(registered->GetFirstView()->GetTile()->HasLinkMark()) << "the mark goes with the drag";

        // The link tool with Ctrl: the sagittal's point, then LONE1's pixel
        // (100, 50), the point (-20, -28, 50) of the lone frame.
        link->Run(nullptr);
        DrainQueue();
        const POINT first = PixelOnScreen(sag, 150, 112);
        InjectKey(VK_CONTROL, true);
        InjectMouseMove(first);
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        InjectKey(VK_CONTROL, false);
        DrainQueue();
        EXPECT_EQ(program.App().InteractionModes()->MouseToolMode(), 4) << "the first point waits for the second";
        // The first point is marked on the sagittal, drawn over the pixel.
        EXPECT_TRUE(sag.HasRegistrationMark());
        EXPECT_NEAR(sag.GetRegistrationMarkPoint().x, 150, 1);
        EXPECT_NEAR(sag.GetRegistrationMarkPoint().y, 112, 1);
        const auto markPixels = [&] {
            PaintAll();
            const RECT mark = sag.GetRegistrationMarkRect();
            const POINT corner = ScreenPoint(*static_cast<CTileView*>(sag.GetView()), POINT{mark.left, mark.top});
            auto screen = CaptureScreen();
            int green = 0;
            for (int y = 0; y < mark.bottom - mark.top; ++y)
                for (int x = 0; x < mark.right - mark.left; ++x) {
                    const uint32_t c = screen->Pixel(corner.x + x, corner.y + y);
                    green += ((c >> 8) & 0xFF) > 200 && ((c >> 16) & 0xFF) < 120 && (c & 0xFF) < 120;
                }
            return green;
        };
        EXPECT_GT(markPixels(), 10) << "the mark is on the screen";
        if (const char* screens = std::getenv("QV_SAVE_SCREENS"))
            SaveScreenPng(std::string(screens) + "/registration_first_point.png");
        std::unique_ptr<CDisableGUIItem>& resetHold = program.App().CommandGroups().resetSpatRegs;
        EXPECT_TRUE(resetHold && resetHold->IsHolding()) << "nothing of the user's to reset yet";
        const POINT second = PixelOnScreen(loneShown, 100, 50);
        InjectMouseMove(second);
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        EXPECT_EQ(program.App().InteractionModes()->MouseToolMode(), 3) << "the link tool is back";
        EXPECT_FALSE(sag.HasRegistrationMark()) << "the second point takes the mark away";
        EXPECT_EQ(markPixels(), 0);
        EXPECT_TRUE(resetHold && !resetHold->IsHolding()) << "\"ResetSpatRegs\" may run now";
        EXPECT_TRUE(document.HasSpatialRegistration(kFrameA, kFrameC, true));
        const CSpatialRegistration* there = document.FindSpatialRegistration(kFrameA, kFrameC);
        const CSpatialRegistration* back = document.FindSpatialRegistration(kFrameC, kFrameA);
        EXPECT_TRUE(there != nullptr && back != nullptr);
        if (there == nullptr || back == nullptr) return false;
        EXPECT_TRUE(there->user);
        const std::array<double, 3> moved = there->TransformPoint({40, 22, -12});
        const std::array<double, 3> returned = back->TransformPoint({-20, -28, 50});
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(moved[size_t(i)], (std::array<double, 3>{-20, -28, 50})[size_t(i)], 1.0) << i;
            EXPECT_NEAR(returned[size_t(i)], (std::array<double, 3>{40, 22, -12})[size_t(i)], 1.0) << i;
        }

        // After: the cursor reaches the lone frame through the new
        // registration, and its mark sits on the registered point.
        cursor->Run(nullptr);
        DrainQueue();
        shown.cells[sagittal]->Activate(true);
        DrainQueue();
        HoldLeftDrag(POINT{target.x + 20, target.y - 20}, PixelOnScreen(sag, 150, 112), 3);
        EXPECT_TRUE(loneShown.HasLinkMark()) << "the lone frame follows the cursor now";
        EXPECT_EQ(loneShown.GetLinkMarkIcon(), CTileImg::kLinkMarkRegisteredIcon);
        EXPECT_NEAR(loneShown.GetLinkMarkPoint().x, 100, 1);
        EXPECT_NEAR(loneShown.GetLinkMarkPoint().y, 50, 1);
        PaintAll();
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) {
            SaveTilePicture(loneShown, 1.0, std::string(screens) + "/registered_mark.png");
            SaveScreenPng(std::string(screens) + "/registered_screen.png");
        }
        ReleaseLeft();
        // "ResetSpatRegs" in a reading another peer leads: the user is asked
        // to take the control. No keeps everything; Yes takes the control,
        // and then the warning, answered OK, lets the user's registrations
        // go and holds the command again.
        Corvane::ICommand* reset = program.App().Commands()->FindByName("ResetSpatRegs");
        EXPECT_NE(reset, nullptr);
        if (reset == nullptr) return false;
        SSharedReading reading;
        program.App().SetCollaborationSession(&reading);
        struct {
            bool no;
            int requests;
            bool kept;
            size_t boxes;  // the control question, then the warning
        } answers[] = {{true, 0, true, 1}, {false, 1, false, 2}};
        for (const auto& a : answers) {
            SCOPED_TRACE(a.no ? "No" : "Yes");
            answerNo = a.no;
            boxButtons.clear();
            reset->Run(nullptr);
            DrainQueue();
            EXPECT_EQ(reading.requests, a.requests);
            EXPECT_EQ(document.HasSpatialRegistration(kFrameA, kFrameC, true), a.kept);
            EXPECT_EQ(resetHold && resetHold->IsHolding(), !a.kept);
            EXPECT_EQ(boxButtons.size(), a.boxes);
            if (!boxButtons.empty()) {
                EXPECT_EQ(boxButtons[0], (std::vector<int>{kIdYes, kIdNo}));
            }
            if (boxButtons.size() > 1) {
                EXPECT_EQ(boxButtons[1], (std::vector<int>{kIdOk, kIdCancel}));
            }
        }
        program.App().SetCollaborationSession(nullptr);
        answerNo = false;
        ResetInput();
        return true;
    });
}

TEST_F(LocalizerProgramTest, APressAndDragOnTheScoutInsetPagesTheCtToThePressedHeight) {
    RunOnSeries({}, [&](CProgram& program, CDicomDoc&, SShown& shown, std::map<std::string, SSlice>& byName) {
        CTileImg* ctTile = shown.tiles[InstanceUid(byName["CT1"])];
        CTileImg* scoutTile = shown.tiles[InstanceUid(byName["SCOUT1"])];
        CImagePanel* ct = ctTile ? ctTile->GetPanel() : nullptr;
        if (ct == nullptr || scoutTile == nullptr || ct->GetFirstView() == nullptr) {
            ADD_FAILURE() << "the CT and the scout are hung";
            return false;
        }
        ResetInput();
        // The CT shows the coronal scout as its inset, as a stored layout's
        // panel line asks.
        EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "SetScoutOverlay", 1), 0)
            << "\"Show scout overlays\" on";
        ct->SetPipImage(scoutTile->GetImage(), 0.2f, 0);
        ct->Refresh(true);
        DrainQueue();
        CTileView* inset = ct->GetPipView();
        EXPECT_NE(inset, nullptr);
        if (inset == nullptr || inset->GetTile() == nullptr || !IsWindowVisible(inset->GetSafeHwnd())) {
            ADD_FAILURE() << "the inset shows";
            return false;
        }
        CTileImg& scout = *inset->GetTile();
        const auto at = [&](double row) {
            double x = 0, y = 0;
            MapImagePointToView(256, row, scout.m_sizeImage, scout.m_nOrientation, scout.m_dDisplayFactorX,
                                scout.m_dDisplayFactorY, scout.m_ptOrigin, x, y);
            return ScreenPoint(*inset, POINT{int(x), int(y)});
        };
        const auto shownCt = [&] { return ct->GetFirstView()->GetTile()->GetImage()->GetSopInstanceUid(); };
        // The scout's row r lies at z = 120 - 0.78 r: CT1 z 0, CT2 -10, CT3 -20, CT4 -170.
        InjectMouseMove(at(154));
        DrainQueue();
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        EXPECT_EQ(shownCt(), InstanceUid(byName["CT1"]));
        const struct {
            double row;
            const char* slice;
        } steps[] = {{372, "CT4"}, {180, "CT3"}, {167, "CT2"}};
        for (const auto& step : steps) {
            InjectMouseMove(at(step.row));
            DrainQueue();
            EXPECT_EQ(shownCt(), InstanceUid(byName[step.slice])) << step.row;
        }
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        InjectMouseMove(at(372));
        DrainQueue();
        EXPECT_EQ(shownCt(), InstanceUid(byName["CT2"])) << "no button, no paging";
        // On the screen: the framed inset over the CT.
        PaintAll();
        RECT frame{};
        GetWindowRect(inset->GetSafeHwnd(), &frame);
        auto screen = CaptureScreen();
        EXPECT_EQ(screen->Pixel(frame.left, (frame.top + frame.bottom) / 2) & 0xFFFFFF, 0x585858u) << "the inset's frame";
        if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/scout_inset.png");
        ResetInput();
        return true;
    });
}

TEST_F(LocalizerProgramTest, TheScoutInsetsTopStripCarriesItsPanelToAnotherCellAndACopyGoesWithoutTheInset) {
    RunOnSeries({}, [&](CProgram& program, CDicomDoc&, SShown& shown, std::map<std::string, SSlice>& byName) {
        CTileImg* ctTile = shown.tiles[InstanceUid(byName["CT1"])];
        CTileImg* scoutTile = shown.tiles[InstanceUid(byName["SCOUT1"])];
        CTileImg* sagTile = shown.tiles[InstanceUid(byName["SAG1"])];
        CTileImg* oblTile = shown.tiles[InstanceUid(byName["OBL1"])];
        CImagePanel* ct = ctTile ? ctTile->GetPanel() : nullptr;
        CImagePanel* sag = sagTile ? sagTile->GetPanel() : nullptr;
        CImagePanel* obl = oblTile ? oblTile->GetPanel() : nullptr;
        if (ct == nullptr || scoutTile == nullptr || sag == nullptr || obl == nullptr || !shown.cells[ct] ||
            !shown.cells[sag] || !shown.cells[obl]) {
            ADD_FAILURE() << "the CT, the scout, the sagittal and the oblique are hung";
            return false;
        }
        CGridCell* ctCell = shown.cells[ct];
        ResetInput();
        EXPECT_EQ(customize_steps::RunWithInt(*program.App().Commands(), "SetScoutOverlay", 1), 0)
            << "\"Show scout overlays\" on";
        ct->SetPipImage(scoutTile->GetImage(), 0.2f, 0);
        ct->Refresh(true);
        DrainQueue();
        const auto panelIn = [](CGridCell* cell) -> CImagePanel* {
            auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
            return content ? &content->Panel() : nullptr;
        };
        const auto middleOf = [](HWND window) {
            RECT r{};
            GetWindowRect(window, &r);
            return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        };
        // The inset's frame on the screen (its left edge, halfway down).
        const auto framePixel = [&](CImagePanel& panel) -> uint32_t {
            CTileView* inset = panel.GetPipView();
            if (inset == nullptr || !IsWindowVisible(inset->GetSafeHwnd())) return 0;
            PaintAll();
            RECT frame{};
            GetWindowRect(inset->GetSafeHwnd(), &frame);
            return CaptureScreen()->Pixel(frame.left, (frame.top + frame.bottom) / 2) & 0xFFFFFF;
        };
        struct {
            const char* what;
            bool ctrl;
            CImagePanel* over;  // the panel whose cell takes the drop
        } cases[] = {{"a move onto the sagittal's cell", false, sag}, {"a copy onto the oblique's cell", true, obl}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            CGridCell* source = shown.cells[ct] = ctCell;
            CGridCell* target = shown.cells[c.over];
            CTileView* inset = ct->GetPipView();
            EXPECT_TRUE(inset != nullptr && IsWindowVisible(inset->GetSafeHwnd())) << "the inset shows";
            if (inset == nullptr) break;
            EXPECT_EQ(framePixel(*ct), 0x585858u) << "the inset shows before";
            // In the top strip, left of the size square.
            const POINT strip = ScreenPoint(*inset, POINT{20, 6});
            const POINT drop = middleOf(c.over->GetSafeHwnd());
            InjectMouseMove(strip);
            DrainQueue();
            if (c.ctrl) InjectKey(VK_CONTROL, true);
            InjectMouseButton(VK_LBUTTON, true);
            DrainQueue();
            if (c.ctrl) InjectKey(VK_CONTROL, false);
            CCellPanelDrag* drag = CCellPanelDrag::Current();
            EXPECT_NE(drag, nullptr) << "the press started a drag of the panel";
            if (drag == nullptr) break;
            EXPECT_EQ(drag->GetSource(), source);
            EXPECT_EQ(drag->IsCopy(), c.ctrl);
            EXPECT_TRUE(ct->m_bPipHidden);
            EXPECT_FALSE(IsWindowVisible(inset->GetSafeHwnd())) << "the inset hides while it is carried";
            InjectMouseMove(POINT{(strip.x + drop.x) / 2, (strip.y + drop.y) / 2});
            DrainQueue();
            InjectMouseMove(drop);
            DrainQueue();
            EXPECT_EQ(drag->GetTarget(), target);
            InjectMouseButton(VK_LBUTTON, false);
            DrainQueue();
            EXPECT_EQ(CCellPanelDrag::Current(), nullptr);
            EXPECT_FALSE(ct->m_bPipHidden);
            if (!c.ctrl) {
                EXPECT_EQ(panelIn(target), ct) << "the CT went to the sagittal's cell";
                EXPECT_EQ(panelIn(source), sag) << "and the sagittal to the CT's";
                ctCell = target;
            } else {
                EXPECT_EQ(panelIn(source), ct) << "a copy leaves the CT where it was";
                CImagePanel* copy = panelIn(target);
                EXPECT_TRUE(copy != nullptr && copy != ct && copy != obl);
                if (copy != nullptr && copy->GetFirstTile() != nullptr) {
                    EXPECT_EQ(copy->GetFirstTile()->GetImage()->GetSopInstanceUid(),
                              ct->GetFirstTile()->GetImage()->GetSopInstanceUid());
                    EXPECT_EQ(framePixel(*copy), 0u) << "the copy has no inset";
                    EXPECT_EQ(copy->GetPipView(), nullptr);
                }
            }
            // The carried panel shows its inset again, framed, with the scout.
            EXPECT_NE(ct->GetPipView(), nullptr);
            if (ct->GetPipView() == nullptr) break;
            EXPECT_TRUE(IsWindowVisible(ct->GetPipView()->GetSafeHwnd()));
            EXPECT_EQ(ct->GetPipView()->GetTile()->GetImage(), scoutTile->GetImage());
            EXPECT_EQ(framePixel(*ct), 0x585858u) << "the inset shows after";
            if (const char* screens = std::getenv("QV_SAVE_SCREENS"))
                SaveScreenPng(std::string(screens) + "/scout_inset_dragged_" + (c.ctrl ? "copy" : "move") + ".png");
        }
        ResetInput();
        return true;
    });
}

}  // namespace localizer_program
