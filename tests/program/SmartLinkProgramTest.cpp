// Smart links in the running viewer, over series made with DCMTK: CT A
// (axial, 5 mm) and CT B (axial, 1.25 mm) over the same 200 mm, an axial MR M
// (3 mm) in a second frame of reference joined to the first by a
// registration object (a translation), and a coronal CT C. "Autolink" links
// A, B and M, not C; the wheel on A shows in B and M the slices that an
// independent computation (pydicom and numpy, the corner distance) picks,
// on the screen too: every pixel of a slice holds its own grey. The link
// tool joins C to A by a drag; a view operation on A is repeated on B.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/program/ProgramMagnifiers.h"
#include "app/shell/InteractionModes.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/PageLinks.h"
#include "layout/VirtualHP.h"
#include "overlays/SmartLinks.h"
#include "tests/common/ScreenPng.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ImagePixelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ScreenReference.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/BackgroundArea.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/LinkContextMenu.h"
#include "viewport/MagnifierWindow.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "platform/WindowObject.h"
#include "widgets/ContextToolbarContainer.h"
#include "widgets/Popup.h"

namespace smartlink_program {

using namespace program_test;

const std::string kRoot = "1.2.826.0.1.3680043.10.1217.62";
const std::string kFrame1 = kRoot + ".100", kFrame2 = kRoot + ".200";
// Frame 2 (the MR's) into frame 1: 10 mm towards the feet, 4 mm to the left.
const std::array<double, 16> kMrToCt = {1, 0, 0, 4, 0, 1, 0, 0, 0, 0, 1, -10, 0, 0, 0, 1};

struct SSeries {
    std::string name;  // A, B, M, C
    std::string uid;
    const char* modality;
    const char* sopClass;
    std::string frame;
    int count, size;
    double spacing;          // pixel spacing, both ways
    double first, step;      // along the stack axis
    std::array<double, 6> orientation;
    int grey0;               // the grey of the first slice; each next one is one brighter
};

std::vector<SSeries> AllSeries() {
    return {
        {"A", kRoot + ".11", "CT", UID_CTImageStorage, kFrame1, 40, 64, 200.0 / 64, 0.0, 5.0, {1, 0, 0, 0, 1, 0}, 20},
        {"B", kRoot + ".12", "CT", UID_CTImageStorage, kFrame1, 160, 80, 2.5, 0.3, 1.25, {1, 0, 0, 0, 1, 0}, 70},
        {"M", kRoot + ".13", "MR", UID_MRImageStorage, kFrame2, 67, 64, 200.0 / 64, 1.0, 3.0, {1, 0, 0, 0, 1, 0}, 20},
        {"C", kRoot + ".14", "CT", UID_CTImageStorage, kFrame1, 8, 64, 200.0 / 64, -50.0, 12.0, {1, 0, 0, 0, 0, -1}, 20},
    };
}

std::string Numbers(const double* v, int n) { return DecimalStrings(v, n); }

std::string InstanceUid(const SSeries& s, int slice) { return s.uid + ".9." + std::to_string(slice + 1); }

// The slice's position: axial stacks go up along z from (-100, -100); the
// coronal one goes back along y from the top.
std::array<double, 3> PositionOf(const SSeries& s, int slice) {
    const double along = s.first + s.step * slice;
    if (s.orientation[5] != 0) return {-100, along, 100};
    return {-100, -100, along};
}

void WriteSlice(const SSeries& s, int slice, const std::string& path) {
    const std::unique_ptr<DcmFileFormat> file =
        MakeImageFile({"link", uint16_t(s.size), uint16_t(s.size), 1, 12, 1});
    DcmDataset& ds = *file->getDataset();
    ds.putAndInsertString(DCM_SOPClassUID, s.sopClass);
    ds.putAndInsertString(DCM_SOPInstanceUID, InstanceUid(s, slice).c_str());
    ds.putAndInsertString(DCM_StudyInstanceUID, (kRoot + ".1").c_str());
    ds.putAndInsertString(DCM_SeriesInstanceUID, s.uid.c_str());
    ds.putAndInsertString(DCM_Modality, s.modality);
    ds.putAndInsertString(DCM_PatientID, "SMARTLINK1");
    ds.putAndInsertString(DCM_PatientName, "Link^Test");
    ds.putAndInsertString(DCM_SeriesNumber, s.uid.substr(s.uid.size() - 2).c_str());
    ds.putAndInsertString(DCM_SeriesDescription, s.name.c_str());
    ds.putAndInsertString(DCM_InstanceNumber, std::to_string(slice + 1).c_str());
    ds.putAndInsertString(DCM_FrameOfReferenceUID, s.frame.c_str());
    const std::array<double, 3> position = PositionOf(s, slice);
    ds.putAndInsertString(DCM_ImagePositionPatient, Numbers(position.data(), 3).c_str());
    ds.putAndInsertString(DCM_ImageOrientationPatient, Numbers(s.orientation.data(), 6).c_str());
    const double spacing[2] = {s.spacing, s.spacing};
    ds.putAndInsertString(DCM_PixelSpacing, Numbers(spacing, 2).c_str());
    // Window 0 … 256: a stored value shows as that grey.
    ds.putAndInsertString(DCM_WindowCenter, "128");
    ds.putAndInsertString(DCM_WindowWidth, "256");
    std::vector<Uint16> pixels(size_t(s.size) * size_t(s.size), Uint16(s.grey0 + slice));
    ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    ASSERT_TRUE(file->saveFile(path.c_str(), EXS_LittleEndianExplicit).good()) << path;
}

// The registration object of frame 1 that registers the MR's frame 2.
void WriteRegistration(const std::string& path, const SSeries& mr) {
    DcmFileFormat file;
    DcmDataset* d = file.getDataset();
    d->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.66.1");
    d->putAndInsertString(DCM_SOPInstanceUID, (kRoot + ".501").c_str());
    d->putAndInsertString(DCM_StudyInstanceUID, (kRoot + ".1").c_str());
    d->putAndInsertString(DCM_SeriesInstanceUID, (kRoot + ".16").c_str());
    d->putAndInsertString(DCM_Modality, "REG");
    d->putAndInsertString(DCM_PatientID, "SMARTLINK1");
    d->putAndInsertString(DCM_FrameOfReferenceUID, kFrame1.c_str());
    DcmItem* item = nullptr;
    d->findOrCreateSequenceItem(DCM_RegistrationSequence, item, -2);
    item->putAndInsertString(DCM_FrameOfReferenceUID, kFrame2.c_str());
    DcmItem* ref = nullptr;
    item->findOrCreateSequenceItem(DCM_ReferencedImageSequence, ref, -2);
    ref->putAndInsertString(DCM_ReferencedSOPClassUID, UID_MRImageStorage);
    ref->putAndInsertString(DCM_ReferencedSOPInstanceUID, InstanceUid(mr, 0).c_str());
    DcmItem* mreg = nullptr;
    item->findOrCreateSequenceItem(DCM_MatrixRegistrationSequence, mreg, -2);
    DcmItem* m = nullptr;
    mreg->findOrCreateSequenceItem(DCM_MatrixSequence, m, -2);
    m->putAndInsertString(DCM_FrameOfReferenceTransformationMatrix, Numbers(kMrToCt.data(), 16).c_str());
    m->putAndInsertString(DCM_FrameOfReferenceTransformationMatrixType, "RIGID");
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

void WriteAll(const fs::path& folder) {
    fs::create_directories(folder);
    for (const SSeries& s : AllSeries())
        for (int i = 0; i < s.count; ++i) WriteSlice(s, i, (folder / (s.name + std::to_string(i) + ".dcm")).string());
    WriteRegistration((folder / "REG.dcm").string(), AllSeries()[2]);
}

// pydicom and numpy, apart from the viewer: for every slice of A, the slice
// of B and of M (through the registration, frame 1 into frame 2) whose four
// corners lie nearest, the distance along the normal counting 20 times,
// rounded as the stack's own slice distance asks. Empty when python3,
// pydicom or numpy is missing.
std::vector<std::array<int, 2>> NumpyNearest(const fs::path& folder) {
    const fs::path script = folder.parent_path() / "nearest.py";
    std::ofstream(script) << R"(import sys, glob, os, math
import numpy as np
import pydicom
folder, matrix = sys.argv[1], np.array([float(v) for v in sys.argv[2].split(',')]).reshape(4, 4)
def stack(name):
    files = [pydicom.dcmread(p) for p in glob.glob(os.path.join(folder, name + '[0-9]*.dcm'))]
    files.sort(key=lambda d: int(d.InstanceNumber))
    out = []
    for d in files:
        o = np.array([float(v) for v in d.ImageOrientationPatient])
        r, c = o[:3], o[3:]
        p = np.array([float(v) for v in d.ImagePositionPatient])
        sy, sx = [float(v) for v in d.PixelSpacing]
        w, h = int(d.Columns) * sx, int(d.Rows) * sy
        n = np.cross(r, c); n = n / np.linalg.norm(n)
        out.append((np.array([p, p + r * w, p + c * h, p + r * w + c * h]), n))
    return out
def distance(a, b, res):
    v = a[0] - b[0]
    w = v + 19.0 * np.outer(v @ b[1], b[1])
    d = math.sqrt(max(float(x @ x) for x in w))
    return math.trunc(d * res + 0.5) / res if res != 0 else d
def resolution(s):
    d = distance(s[0], s[1], 0)
    if d > 4096: return math.floor(d / 4096) * 4096
    if d > 2 ** -23: return math.floor(4096 / d)
    return 0
def nearest(target, s):
    res = resolution(s)
    ds = [distance(target, t, res) for t in s]
    return min(range(len(ds)), key=lambda i: (ds[i], i))
a, b, m = stack('A'), stack('B'), stack('M')
inverse = np.linalg.inv(matrix)
for corners, n in a:
    moved = np.array([(inverse @ np.append(q, 1.0))[:3] for q in corners])
    print(nearest((corners, n), b), nearest((moved, n), m))
)";
    std::string matrix;
    for (double v : kMrToCt) matrix += (matrix.empty() ? "" : ",") + std::to_string(v);
    const std::string command =
        "/usr/bin/python3 " + script.string() + " " + folder.string() + " " + matrix + " 2>/dev/null";
    std::vector<std::array<int, 2>> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return rows;
    char line[128];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::array<int, 2> row{};
        std::istringstream in(line);
        if (in >> row[0] >> row[1]) rows.push_back(row);
    }
    if (pclose(pipe) != 0) rows.clear();
    return rows;
}

// The panel of each series by name, over every screen's cells.
std::map<std::string, CImagePanel*> FindPanels(CProgram& program) {
    std::map<std::string, CImagePanel*> panels;
    program.Frames().Collection().ForEachVirtualHP([&](CVirtualHP& screen) {
        for (CImagePanel* panel : ImagePanelsOfPage(screen)) {
            CTileImg* first = panel->GetFirstTile();
            CDcvImage* image = first ? first->GetImage() : nullptr;
            if (image == nullptr) continue;
            for (const SSeries& s : AllSeries())
                if (image->GetSopInstanceUid().rfind(s.uid + ".", 0) == 0) panels[s.name] = panel;
        }
    });
    return panels;
}

// The slice a panel shows, by its image's instance UID (-1: none).
int ShownSlice(CImagePanel& panel, const SSeries& s) {
    CTileView* view = panel.GetFirstView();
    CTileImg* tile = view ? view->GetTile() : nullptr;
    CDcvImage* image = tile ? tile->GetImage() : nullptr;
    if (image == nullptr) return -1;
    for (int i = 0; i < s.count; ++i)
        if (image->GetSopInstanceUid() == InstanceUid(s, i)) return i;
    return -1;
}

// The grey at the middle of the panel's first view on the screen.
int ScreenGrey(CImagePanel& panel) {
    CTileView* view = panel.GetFirstView();
    if (view == nullptr) return -1;
    const auto pixels = PaintedView(*view);
    const int w = pixels->screen.right - pixels->screen.left, h = pixels->screen.bottom - pixels->screen.top;
    return int(pixels->Shown(w / 2, h / 2) & 0xFF);
}

POINT ViewCentre(CImagePanel& panel) {
    RECT r{};
    GetWindowRect(panel.GetFirstView()->GetSafeHwnd(), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void RunCommand(CProgram& program, const char* name) {
    Corvane::ICommand* command = program.App().Commands()->FindByName(name);
    ASSERT_NE(command, nullptr) << name;
    command->Run(nullptr);
    DrainQueue();
}

// The panels of the four series by letter; false (a failure noted) unless
// every series is hung.
bool FindAllHung(CProgram& program, std::map<std::string, CImagePanel*>& panels) {
    panels = FindPanels(program);
    if (panels.size() == 4u) return true;
    ADD_FAILURE() << "every series is hung: " << panels.size();
    return false;
}

class SmartLinkProgramTest : public ArchiveProgramTest {};

TEST_F(SmartLinkProgramTest, AutolinkedStacksFollowTheWheelByPlaceAndTheScreenShowsTheirSlices) {
    const fs::path folder = home.Root() / "series";
    WriteAll(folder);
    const std::vector<std::array<int, 2>> truth = NumpyNearest(folder);
    const std::vector<SSeries> series = AllSeries();
    ASSERT_EQ(truth.size(), size_t(series[0].count)) << "python3 with pydicom and numpy gives every slice";

    int steps = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        EXPECT_NE(document.FindSpatialRegistration(kFrame1, kFrame2), nullptr) << "the registration is read";
        std::map<std::string, CImagePanel*> panels;
        if (!FindAllHung(program, panels)) return true;
        CImagePanel& a = *panels["A"];
        CImagePanel& b = *panels["B"];
        CImagePanel& m = *panels["M"];
        CImagePanel& c = *panels["C"];
        // Shown without the corner texts, so that the middle of a view is the image's.
        RunCommand(program, "ToggleShowImageInfo");
        a.ScrollToImage(0, true, 0, true);
        if (auto* cell = dynamic_cast<CImageCellPanel*>(a.GetCell()); cell && cell->GetGridCell())
            cell->GetGridCell()->Activate(true);
        DrainQueue();

        RunCommand(program, "Autolink");
        if (a.GetSmartLink() == nullptr) {
            ADD_FAILURE() << "A is linked";
            return true;
        }
        EXPECT_EQ(b.GetSmartLink(), a.GetSmartLink()) << "B in one frame with A";
        EXPECT_EQ(m.GetSmartLink(), a.GetSmartLink()) << "M through the registration";
        EXPECT_EQ(c.GetSmartLink(), nullptr) << "the coronal C is not parallel";
        EXPECT_EQ(a.m_chSmartLinkMark, 'n');

        // The wheel over A, one slice a turn, to the end of A.
        InjectMouseMove(ViewCentre(a));
        DrainQueue();
        for (int i = 0; i < series[0].count; ++i) {
            SCOPED_TRACE("A slice " + std::to_string(i));
            if (i > 0) {
                InjectMouseWheel(-120);
                DrainQueue();
            }
            EXPECT_EQ(ShownSlice(a, series[0]), i);
            EXPECT_EQ(ShownSlice(b, series[1]), truth[size_t(i)][0]) << "B";
            EXPECT_EQ(ShownSlice(m, series[2]), truth[size_t(i)][1]) << "M";
            if (i % 13 == 0 || i == series[0].count - 1) {
                // On the screen: each slice's own grey.
                EXPECT_NEAR(ScreenGrey(a), series[0].grey0 + i, 1);
                EXPECT_NEAR(ScreenGrey(b), series[1].grey0 + truth[size_t(i)][0], 1);
                EXPECT_NEAR(ScreenGrey(m), series[2].grey0 + truth[size_t(i)][1], 1);
            }
            ++steps;
        }
        // Back up from B: A follows B by place too.
        b.ScrollToImage(40, true, 0, true);
        DrainQueue();
        EXPECT_EQ(ShownSlice(a, series[0]), 10) << "B's z = 50.3 is next to A's slice at 50 mm";

        // A view operation on A is repeated on its members; mirror-linked,
        // a member turns the other way.
        EXPECT_EQ(ImagePanelHostOrDefault().GetActivePanel(), &a) << "the commands act on A";
        const int orientationB = b.GetFirstTile()->GetOrientation();
        const int orientationC = c.GetFirstTile()->GetOrientation();
        RunCommand(program, "ImageRotate_Right");
        EXPECT_EQ(b.GetFirstTile()->GetOrientation(),
                  CImagePanel::StepOrientation(CImagePanel::kRotateRight, orientationB)) << "B turned with A";
        EXPECT_EQ(c.GetFirstTile()->GetOrientation(), orientationC) << "C, unlinked, stays";
        RunCommand(program, "ToggleMirrorLink");
        EXPECT_EQ(a.m_nMirrorLink, 1);
        EXPECT_EQ(a.m_chSmartLinkMark, 'm');
        EXPECT_EQ(b.m_chSmartLinkMark, 'n');
        const int turnedB = b.GetFirstTile()->GetOrientation();
        RunCommand(program, "ImageRotate_Right");
        EXPECT_EQ(b.GetFirstTile()->GetOrientation(), CImagePanel::StepOrientation(CImagePanel::kRotateLeft, turnedB))
            << "the mirrored member turns left";
        RunCommand(program, "ToggleMirrorLink");
        EXPECT_EQ(a.m_nMirrorLink, 0);

        // The layout as stored, applied again: new panels, and the links
        // between them back as they were.
        std::string layout;
        program.Frames().Collection().GetLayoutText(layout, 0);
        EXPECT_GT(program.Hanging()->ApplyLayout(document, layout), 0);
        DrainQueue();
        panels = FindPanels(program);
        if (panels.size() != 4u) {
            ADD_FAILURE() << "every series is hung again: " << panels.size();
            return true;
        }
        {
            SCOPED_TRACE("restored");
            CImagePanel& ra = *panels["A"];
            EXPECT_NE(&ra, &a) << "the cells have new panels";
            EXPECT_NE(ra.GetSmartLink(), nullptr);
            EXPECT_EQ(panels["B"]->GetSmartLink(), ra.GetSmartLink());
            EXPECT_EQ(panels["M"]->GetSmartLink(), ra.GetSmartLink());
            EXPECT_EQ(panels["C"]->GetSmartLink(), nullptr);
            ra.ScrollToImage(21, true, 0, true);
            DrainQueue();
            EXPECT_EQ(ShownSlice(*panels["B"], series[1]), truth[21][0]);
            EXPECT_EQ(ShownSlice(*panels["M"], series[2]), truth[21][1]);
            EXPECT_NEAR(ScreenGrey(*panels["B"]), series[1].grey0 + truth[21][0], 1);
        }
        CImagePanel& a2 = *panels["A"];
        CImagePanel& c2 = *panels["C"];

        // The link tool: a drag from C onto A joins C to A's link; C follows
        // by place, keeping the offset of the two centres at joining.
        RunCommand(program, "ModeLink");
        InjectDrag(VK_LBUTTON, ViewCentre(c2), ViewCentre(a2), 4);
        EXPECT_NE(c2.GetSmartLink(), nullptr);
        EXPECT_EQ(c2.GetSmartLink(), a2.GetSmartLink()) << "C joined by the link tool";
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(steps, series[0].count);
}

// The magic glass over a panel of a link whose magic-glass link is on: each
// other member shows a follower at the same relative place (1 - x for a
// member of the other mirror-link state) that moves with the dragged glass;
// a hidden master hides them; a press on a follower makes it the master,
// and its double click closes the whole family.
TEST_F(SmartLinkProgramTest, TheGlassOverALinkedPanelHasAFollowerOverEveryMemberThatMovesWithIt) {
    const fs::path folder = home.Root() / "series";
    WriteAll(folder);
    int checks = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        std::map<std::string, CImagePanel*> panels = FindPanels(program);
        if (panels.size() != 4u || program.Magnifiers() == nullptr) {
            ADD_FAILURE() << "every series is hung: " << panels.size();
            return true;
        }
        CImagePanel& a = *panels["A"];
        CImagePanel& b = *panels["B"];
        CImagePanel& m = *panels["M"];
        CImagePanel& c = *panels["C"];
        ResetInput();
        if (auto* cell = dynamic_cast<CImageCellPanel*>(a.GetCell()); cell && cell->GetGridCell())
            cell->GetGridCell()->Activate(true);
        DrainQueue();
        RunCommand(program, "Autolink");
        if (a.GetSmartLink() == nullptr || b.GetSmartLink() != a.GetSmartLink()) {
            ADD_FAILURE() << "A and B are linked";
            return true;
        }
        CProgramMagnifiers& glasses = *program.Magnifiers();
        auto relative = [](CImagePanel& panel, const CMagnifierWindow& glass) {
            RECT r{}, g{};
            GetWindowRect(panel.GetSafeHwnd(), &r);
            GetWindowRect(glass.GetSafeHwnd(), &g);
            const double cx = (g.left + g.right) / 2.0, cy = (g.top + g.bottom) / 2.0;
            return std::array<double, 2>{(cx - r.left) / (r.right - r.left), (cy - r.top) / (r.bottom - r.top)};
        };
        auto followerOn = [&](CImagePanel& panel, const IMagnifier* master) -> CMagnifierWindow* {
            for (IMagnifier* glass : panel.GetMagnifiers())
                if (glass->Master() == master && glass != master) return dynamic_cast<CMagnifierWindow*>(glass);
            return nullptr;
        };
        auto shown = [](const CMagnifierWindow* glass) {
            return glass != nullptr && IsWindowVisible(glass->GetSafeHwnd()) && glass->GetState() != 0;
        };
        RECT ra{};
        GetWindowRect(a.GetFirstView()->GetSafeHwnd(), &ra);
        const POINT start{ra.left + (ra.right - ra.left) * 3 / 10, ra.top + (ra.bottom - ra.top) * 4 / 10};

        // The magic-glass link off: a glass over A stays alone.
        InjectMouseMove(start);
        DrainQueue();
        RunCommand(program, "MagicGlass");
        if (glasses.Windows().size() != 1u) {
            ADD_FAILURE() << "one glass opened";
            return true;
        }
        CMagnifierWindow* master = glasses.Windows().front().get();
        EXPECT_EQ(master->AttachedPanel(), &a);
        EXPECT_EQ(followerOn(b, master), nullptr) << "no follower while the magic-glass link is off";
        master->onClosed(master);
        DrainQueue();
        EXPECT_TRUE(glasses.Windows().empty());

        // On: followers over B and M, not over the unlinked C.
        RunCommand(program, "ToggleMagnifierLink");
        EXPECT_TRUE(a.GetSmartLink()->IsMagicGlassLink());
        b.m_nMirrorLink = 1;  // B mirror-linked: its follower sits at 1 - x
        RunCommand(program, "MagicGlass");
        if (glasses.Windows().empty()) {
            ADD_FAILURE() << "a glass opened";
            return true;
        }
        master = glasses.Windows().front().get();
        CMagnifierWindow* onB = followerOn(b, master);
        CMagnifierWindow* onM = followerOn(m, master);
        if (onB == nullptr || onM == nullptr) {
            ADD_FAILURE() << "a follower over B and over M";
            return true;
        }
        EXPECT_EQ(followerOn(c, master), nullptr) << "C is not in the link";
        EXPECT_EQ(glasses.Windows().size(), 3u);
        EXPECT_TRUE(shown(onB) && shown(onM));
        EXPECT_EQ(onB->GetZoom(), master->GetZoom());
        const auto at = relative(a, *master);
        EXPECT_NEAR(relative(b, *onB)[0], 1 - at[0], 0.01) << "mirrored across B";
        EXPECT_NEAR(relative(b, *onB)[1], at[1], 0.01);
        EXPECT_NEAR(relative(m, *onM)[0], at[0], 0.01);
        EXPECT_NEAR(relative(m, *onM)[1], at[1], 0.01);

        // A drag of the master carries the followers.
        RECT g{};
        GetWindowRect(master->GetSafeHwnd(), &g);
        const POINT grip{(g.left + g.right) / 2 - 10, (g.top + g.bottom) / 2 + 10};
        InjectMouseMove(grip);
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        for (int step = 1; step <= 4; ++step) {
            InjectMouseMove(POINT{grip.x + 10 * step, grip.y + 8 * step});
            DrainQueue();
        }
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        const auto moved = relative(a, *master);
        EXPECT_GT(moved[0], at[0] + 0.01) << "the master moved";
        EXPECT_NEAR(relative(b, *onB)[0], 1 - moved[0], 0.01) << "B's follower came along, mirrored";
        EXPECT_NEAR(relative(m, *onM)[0], moved[0], 0.01);
        EXPECT_NEAR(relative(m, *onM)[1], moved[1], 0.01);
        // The follower shows B's image under its centre: its own slice grey.
        PaintAll();
        {
            RECT f{};
            GetWindowRect(onM->GetSafeHwnd(), &f);
            const auto screen = CaptureScreen();
            const int grey = int(screen->Pixel((f.left + f.right) / 2, (f.top + f.bottom) / 2 + 20) & 0xFF);
            EXPECT_NEAR(grey, ScreenGrey(m), 2) << "M's follower magnifies M";
            screen->SavePng((home.Root() / "followers.png").string());
        }

        // Sizing the master by its lower right corner sizes the family: the
        // followers take the same size around their places, and new glasses
        // open at that size in units.
        {
            auto sizeOf = [](const CMagnifierWindow& glass) {
                RECT r{};
                GetWindowRect(glass.GetSafeHwnd(), &r);
                return SIZE{r.right - r.left, r.bottom - r.top};
            };
            const SIZE before = sizeOf(*master);
            const auto onMBefore = relative(m, *onM);
            GetWindowRect(master->GetSafeHwnd(), &g);
            const POINT corner{g.right - 2, g.bottom - 2};
            InjectMouseMove(corner);
            InjectMouseButton(VK_LBUTTON, true);
            DrainQueue();
            for (int step = 1; step <= 4; ++step) {
                InjectMouseMove(POINT{corner.x + 10 * step, corner.y + 6 * step});
                DrainQueue();
            }
            InjectMouseButton(VK_LBUTTON, false);
            DrainQueue();
            const SIZE after = sizeOf(*master);
            EXPECT_EQ(after.cx, before.cx + 40) << "the corner drag sized the master";
            EXPECT_EQ(after.cy, before.cy + 24);
            EXPECT_EQ(master->GetState(), 1) << "sizing is no drag of the glass";
            for (const CMagnifierWindow* follower : {onB, onM}) {
                EXPECT_EQ(sizeOf(*follower).cx, after.cx) << "the follower took the size";
                EXPECT_EQ(sizeOf(*follower).cy, after.cy);
            }
            EXPECT_NEAR(relative(m, *onM)[0], relative(a, *master)[0], 0.01) << "placed again around the master's centre";
            EXPECT_GT(std::abs(relative(m, *onM)[0] - onMBefore[0]), 0.001) << "the master's centre moved with the corner";
            EXPECT_NEAR(program.App().Options().magnifierWidth, after.cx / 32.0, 1e-6) << "the size in units is kept";
            EXPECT_NEAR(program.App().Options().magnifierHeight, after.cy / 32.0, 1e-6);
            EXPECT_GE(master->GetMaxSize(), after.cx);
            EXPECT_EQ(master->GetMinSize(), master->GetMaxSize() / 5);
        }

        // Hiding the master hides the family.
        master->Hide();
        EXPECT_FALSE(shown(onB) || shown(onM)) << "the followers hide with the master";

        // A press on a follower makes it the master; its double click closes all three.
        onM->ShowAt(POINT{(g.left + g.right) / 2, (g.top + g.bottom) / 2});
        RECT fm{};
        GetWindowRect(onM->GetSafeHwnd(), &fm);
        InjectMouseMove(POINT{fm.left + 10, fm.bottom - 10});
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        EXPECT_EQ(onM->Master(), onM) << "the follower pressed is the master now";
        EXPECT_EQ(master->Master(), onM);
        EXPECT_EQ(onB->Master(), onM);
        InjectMouseButton(VK_LBUTTON, false);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        EXPECT_TRUE(glasses.Windows().empty()) << "the whole family closed";
        for (CImagePanel* panel : {&a, &b, &m, &c}) EXPECT_TRUE(panel->GetMagnifiers().empty());
        ++checks;
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checks, 1);
}

// The link icon's menu in the running viewer: a right click on A's link
// icon opens it with its four entries as the reference picture shows them;
// "Mirror link" clicked there mirrors A, every member of the link shows its
// mark, the icon shows its mirrored picture, and the menu is gone.
TEST_F(SmartLinkProgramTest, TheLinkIconsMenuMirrorsTheLinkWhereTheUserClicksIt) {
    const fs::path folder = home.Root() / "series";
    WriteAll(folder);
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        std::map<std::string, CImagePanel*> panels;
        if (!FindAllHung(program, panels)) return true;
        CImagePanel& a = *panels["A"];
        CImagePanel& b = *panels["B"];
        ResetInput();
        if (auto* cell = dynamic_cast<CImageCellPanel*>(a.GetCell()); cell && cell->GetGridCell())
            cell->GetGridCell()->Activate(true);
        DrainQueue();
        RunCommand(program, "Autolink");
        if (a.GetSmartLink() == nullptr || b.GetSmartLink() != a.GetSmartLink()) {
            ADD_FAILURE() << "A and B are linked";
            return true;
        }
        PaintAll();
        CTileView& view = *a.GetFirstView();
        CTileImg& tile = *view.GetTile();
        EXPECT_TRUE(tile.Icons().IsVisible(CTileImg::kIconLink));
        EXPECT_EQ(tile.Icons().Icon(CTileImg::kIconLink).state, 0);
        RECT window{};
        GetWindowRect(view.GetSafeHwnd(), &window);
        const RECT drawn = tile.Icons().Icon(CTileImg::kIconLink).drawn;
        const RECT icon{window.left + drawn.left, window.top + drawn.top, window.left + drawn.right,
                        window.top + drawn.bottom};
        const auto before = CaptureScreen();
        InjectMouseMove(POINT{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2});
        DrainQueue();
        InjectMouseButton(VK_RBUTTON, true);
        DrainQueue();
        InjectMouseButton(VK_RBUTTON, false);
        DrainQueue();
        EXPECT_EQ(a.GetSmartLink(), b.GetSmartLink()) << "a right click does not unlink";
        const std::vector<CLinkContextMenu*> menus = CLinkContextMenu::LiveMenus();
        if (menus.size() != 1u || menus.front()->Popup() == nullptr) {
            ADD_FAILURE() << "one menu opened: " << menus.size();
            return true;
        }
        const HWND popup = menus.front()->Popup()->GetSafeHwnd();
        EXPECT_TRUE(IsWindowVisible(popup));
        toolbars_walk::RedrawAll();
        RECT shown{};
        GetWindowRect(popup, &shown);
        EXPECT_TRUE(MatchesScreenReference(shown, "link-menu", 1));
        // Its four entries in order, "Mirror link" first; a click on it.
        const auto& items = menus.front()->Popup()->Items();
        EXPECT_EQ(items.size(), 4u);
        auto* mirror = items.empty() ? nullptr : dynamic_cast<CWindowObject*>(items[0]);
        if (mirror == nullptr) {
            ADD_FAILURE() << "the menu has its entries";
            return true;
        }
        ClickWindow(mirror->GetSafeHwnd());
        DrainQueue();
        DrainQueue();
        CLinkContextMenu::DeleteRetired();
        EXPECT_EQ(CLinkContextMenu::LiveCount(), 0) << "the pick ended the menu";
        EXPECT_EQ(a.m_nMirrorLink, 1);
        EXPECT_EQ(a.m_chSmartLinkMark, 'm');
        EXPECT_EQ(b.m_chSmartLinkMark, 'n');
        EXPECT_EQ(a.GetSmartLink(), b.GetSmartLink());
        // The icon shows the mirrored link's picture.
        PaintAll();
        EXPECT_EQ(tile.Icons().Icon(CTileImg::kIconLink).state, 1);
        const auto after = CaptureScreen();
        const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
        int changed = 0;
        for (int y = icon.top; y < icon.bottom; ++y)
            for (int x = icon.left; x < icon.right; ++x)
                changed += (before->Pixel(x - x0, y - y0) & 0xFFFFFF) != (after->Pixel(x - x0, y - y0) & 0xFFFFFF);
        EXPECT_GT(changed, 10) << "the icon's picture changed";
        checked = true;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// The link icon's right click through the program's own loop, which opens
// the frame's context toolbar at a right release that nothing took: the
// icon takes it, so its menu opens and the context toolbar does not, not
// even once the menu is closed again.
TEST_F(SmartLinkProgramTest, ARightClickOnTheLinkIconOpensItsMenuAndNoContextToolbar) {
    const fs::path folder = home.Root() / "series";
    WriteAll(folder);
    int menus = -1, toolbarsWithMenu = -1, toolbarsAfter = -1, toolbarsOnImage = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        std::map<std::string, CImagePanel*> panels;
        if (!FindAllHung(program, panels)) return true;
        CImagePanel& a = *panels["A"];
        ResetInput();
        if (auto* cell = dynamic_cast<CImageCellPanel*>(a.GetCell()); cell && cell->GetGridCell())
            cell->GetGridCell()->Activate(true);
        InputsDrain(program);
        RunCommand(program, "Autolink");
        EXPECT_NE(a.GetSmartLink(), nullptr) << "A is linked";
        PaintAll();
        CTileView& view = *a.GetFirstView();
        CTileImg& tile = *view.GetTile();
        EXPECT_TRUE(tile.Icons().IsVisible(CTileImg::kIconLink));
        RECT window{};
        GetWindowRect(view.GetSafeHwnd(), &window);
        const RECT drawn = tile.Icons().Icon(CTileImg::kIconLink).drawn;
        const POINT icon{window.left + (drawn.left + drawn.right) / 2, window.top + (drawn.top + drawn.bottom) / 2};
        auto rightClick = [&](POINT at) {
            InjectMouseMove(at);
            InputsDrain(program);
            InjectMouseButton(VK_RBUTTON, true);
            InputsDrain(program);
            InjectMouseButton(VK_RBUTTON, false);
            InputsDrain(program);
        };
        rightClick(icon);
        menus = CLinkContextMenu::LiveCount();
        toolbarsWithMenu = int(toolbars_walk::Shown<CTQContextToolbarContainer>().size());
        for (CLinkContextMenu* menu : CLinkContextMenu::LiveMenus())
            if (menu->Popup() != nullptr) PostMessage(menu->Popup()->GetSafeHwnd(), WM_CLOSE, 0, 0);
        InputsDrain(program);
        CLinkContextMenu::DeleteRetired();
        toolbarsAfter = int(toolbars_walk::Shown<CTQContextToolbarContainer>().size());
        // A right click on the image itself still opens the context toolbar.
        rightClick(POINT{(window.left + window.right) / 2, (window.top + window.bottom) / 2});
        toolbarsOnImage = int(toolbars_walk::Shown<CTQContextToolbarContainer>().size());
        for (CTQContextToolbarContainer* open : toolbars_walk::Shown<CTQContextToolbarContainer>())
            PostMessage(open->GetSafeHwnd(), WM_CLOSE, 0, 0);
        InputsDrain(program);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(menus, 1) << "the link menu opened";
    EXPECT_EQ(toolbarsWithMenu, 0) << "no context toolbar with the link menu";
    EXPECT_EQ(toolbarsAfter, 0) << "nor after it";
    EXPECT_EQ(toolbarsOnImage, 1) << "the image's own right click still has its context toolbar";
}

// The 3D cursor on the coronal C, which the link tool joined to the link of
// A, B and M. C's pixel (32, 16) is the point (0, y, 50): A's slice 10, B's
// 40 (z = 50.3) and M's 20 (z = 61 in its own frame, 51 in C's). While the
// button is held the axial stacks show those slices and C keeps its own (the
// link does not page the view under the pointer); at the release the link
// puts them back in their places against C. With Ctrl held (from the press,
// or pressed during the drag) they keep the slices the point showed: the
// link's offset ties them to C's image, every member shows "Link offset is
// applied", and a click on that icon takes the offset away again.
TEST_F(SmartLinkProgramTest, TheCursorWithCtrlTiesTheLinkedStacksToTheSlicesThePointShowed) {
    const fs::path folder = home.Root() / "series";
    WriteAll(folder);
    const std::vector<SSeries> series = AllSeries();
    int checks = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        std::map<std::string, CImagePanel*> panels;
        if (!FindAllHung(program, panels)) return true;
        CImagePanel& a = *panels["A"];
        CImagePanel& b = *panels["B"];
        CImagePanel& m = *panels["M"];
        CImagePanel& c = *panels["C"];
        ResetInput();
        if (auto* cell = dynamic_cast<CImageCellPanel*>(a.GetCell()); cell && cell->GetGridCell())
            cell->GetGridCell()->Activate(true);
        DrainQueue();
        RunCommand(program, "Autolink");
        RunCommand(program, "ModeLink");
        InjectDrag(VK_LBUTTON, ViewCentre(c), ViewCentre(a), 4);
        ISmartLink* link = a.GetSmartLink();
        if (link == nullptr || b.GetSmartLink() != link || m.GetSmartLink() != link || c.GetSmartLink() != link) {
            ADD_FAILURE() << "A, B, M and C share one link";
            return true;
        }
        const std::array<int, 4> placed{ShownSlice(a, series[0]), ShownSlice(b, series[1]), ShownSlice(m, series[2]),
                                        ShownSlice(c, series[3])};
        const std::array<int, 3> pointed{10, 40, 20};
        if (placed[0] == pointed[0]) {
            ADD_FAILURE() << "the link's place for A differs from the point's slice";
            return true;
        }
        RunCommand(program, "ModeMagicX");
        const std::array<CImagePanel*, 3> members{&a, &b, &m};
        // The grey a quarter in from the view's top left corner, away from
        // the point's mark.
        auto greyOf = [](CImagePanel& panel) {
            const auto pixels = PaintedView(*panel.GetFirstView());
            const int w = pixels->screen.right - pixels->screen.left, h = pixels->screen.bottom - pixels->screen.top;
            return int(pixels->Shown(w / 4, h / 4) & 0xFF);
        };
        auto shown = [&] {
            return std::array<int, 4>{ShownSlice(a, series[0]), ShownSlice(b, series[1]), ShownSlice(m, series[2]),
                                      ShownSlice(c, series[3])};
        };
        struct SCase {
            const char* name;
            bool ctrlAtPress, ctrlDuringDrag;
        };
        for (const SCase& k : {SCase{"no Ctrl", false, false}, SCase{"Ctrl at the press", true, false},
                               SCase{"Ctrl during the drag", false, true}}) {
            SCOPED_TRACE(k.name);
            const POINT point = PixelOnScreen(*c.GetFirstView()->GetTile(), 32, 16);
            InjectMouseMove(POINT{point.x - 12, point.y});
            DrainQueue();
            if (k.ctrlAtPress) InjectKey(VK_CONTROL, true);
            InjectMouseButton(VK_LBUTTON, true);
            DrainQueue();
            InjectMouseMove(point);
            DrainQueue();
            if (k.ctrlDuringDrag) {
                InjectKey(VK_CONTROL, true);
                DrainQueue();
            }
            auto* running = dynamic_cast<CMouseActionMagicX*>(c.GetFirstView()->Trackers().GetCaptured());
            EXPECT_NE(running, nullptr) << "the cursor's drag holds the mouse";
            if (running != nullptr) {
                EXPECT_EQ(running->IsCtrlMode(), k.ctrlAtPress || k.ctrlDuringDrag);
                EXPECT_EQ(running->GetCursor(), k.ctrlAtPress || k.ctrlDuringDrag ? 25 : 24);
            }
            // Held: the point's slices, and C where it was.
            EXPECT_EQ(shown(), (std::array<int, 4>{pointed[0], pointed[1], pointed[2], placed[3]}));
            EXPECT_NEAR(greyOf(a), series[0].grey0 + pointed[0], 1);
            EXPECT_NEAR(greyOf(c), series[3].grey0 + placed[3], 1);
            InjectMouseButton(VK_LBUTTON, false);
            DrainQueue();
            if (k.ctrlAtPress || k.ctrlDuringDrag) InjectKey(VK_CONTROL, false);
            DrainQueue();
            PaintAll();
            if (!k.ctrlAtPress && !k.ctrlDuringDrag) {
                EXPECT_EQ(shown(), placed) << "the link puts the stacks back";
                EXPECT_NEAR(greyOf(a), series[0].grey0 + placed[0], 1);
                EXPECT_FALSE(link->IsRealigned());
                for (CImagePanel* member : members)
                    EXPECT_FALSE(member->GetFirstViewTile()->Icons().IsVisible(CTileImg::kIconLinkOffset));
                continue;
            }
            EXPECT_EQ(shown(), (std::array<int, 4>{pointed[0], pointed[1], pointed[2], placed[3]}))
                << "the stacks keep the point's slices";
            EXPECT_NEAR(greyOf(a), series[0].grey0 + pointed[0], 1);
            EXPECT_TRUE(link->IsRealigned());
            // The icon on every member's shown tile, on the screen: the
            // pixels of its place change when the click takes it away.
            std::map<CImagePanel*, std::pair<RECT, std::vector<uint32_t>>> iconPixels;
            auto iconArea = [](CImagePanel& member, const RECT& icon) {
                const auto pixels = PaintedView(*member.GetFirstView());
                std::vector<uint32_t> out;
                for (int y = icon.top; y < icon.bottom; ++y)
                    for (int x = icon.left; x < icon.right; ++x) out.push_back(pixels->Shown(x, y));
                return out;
            };
            for (CImagePanel* member : members) {
                CTileImg& tile = *member->GetFirstViewTile();
                EXPECT_TRUE(tile.Icons().IsVisible(CTileImg::kIconLinkOffset));
                const RECT icon = tile.Icons().Icon(CTileImg::kIconLinkOffset).drawn;
                EXPECT_GT(icon.right - icon.left, 4);
                iconPixels[member] = {icon, iconArea(*member, icon)};
            }
            if (const char* screens = std::getenv("QV_SAVE_SCREENS"))
                SaveScreenPng(std::string(screens) + "/link_offset_applied.png");
            // A click on A's icon takes the offset away, from every member.
            const RECT icon = a.GetFirstViewTile()->Icons().Icon(CTileImg::kIconLinkOffset).drawn;
            const POINT at = ScreenPointOf(a.GetFirstView()->GetSafeHwnd(),
                                           POINT{(icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2});
            InjectMouseMove(at);
            DrainQueue();
            InjectMouseButton(VK_LBUTTON, true);
            DrainQueue();
            InjectMouseButton(VK_LBUTTON, false);
            DrainQueue();
            PaintAll();
            EXPECT_FALSE(link->IsRealigned());
            for (CImagePanel* member : members) {
                EXPECT_FALSE(member->GetFirstViewTile()->Icons().IsVisible(CTileImg::kIconLinkOffset));
                const auto& [icon, before] = iconPixels[member];
                const std::vector<uint32_t> after = iconArea(*member, icon);
                int changed = 0;
                for (size_t i = 0; i < before.size() && i < after.size(); ++i) changed += before[i] != after[i];
                EXPECT_GT(changed, int(before.size()) / 10) << "the icon went from the screen";
            }
            // Back to where the link put everything before the next case.
            c.ScrollToImage(placed[3] == 0 ? 1 : 0, true, 0, true);
            c.ScrollToImage(placed[3], true, 0, true);
            DrainQueue();
            EXPECT_EQ(shown(), placed);
        }
        ResetInput();
        ++checks;
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checks, 1);
}

// The slice the panel's first tile holds (its stack's first image).
int FirstSlice(CImagePanel& panel, const SSeries& s) {
    CTileImg* first = panel.GetTiles().empty() ? nullptr : panel.GetTiles().front();
    CDcvImage* image = first ? first->GetImage() : nullptr;
    for (int i = 0; image != nullptr && i < s.count; ++i)
        if (image->GetSopInstanceUid() == InstanceUid(s, i)) return i;
    return -1;
}

// "Remove link" from the menu of the link icon over the panel's first view,
// by the mouse; true when the panel left its link.
bool RemoveLinkByMenu(CImagePanel& panel) {
    PaintAll();
    CTileView* view = panel.GetFirstView();
    CTileImg* tile = view ? view->GetTile() : nullptr;
    if (tile == nullptr || !tile->Icons().IsVisible(CTileImg::kIconLink)) return false;
    RECT window{};
    GetWindowRect(view->GetSafeHwnd(), &window);
    const RECT drawn = tile->Icons().Icon(CTileImg::kIconLink).drawn;
    InjectMouseMove(POINT{window.left + (drawn.left + drawn.right) / 2, window.top + (drawn.top + drawn.bottom) / 2});
    DrainQueue();
    InjectMouseButton(VK_RBUTTON, true);
    DrainQueue();
    InjectMouseButton(VK_RBUTTON, false);
    DrainQueue();
    const std::vector<CLinkContextMenu*> menus = CLinkContextMenu::LiveMenus();
    if (menus.size() != 1u || menus.front()->Popup() == nullptr) return false;
    // "Mirror link", "Magic glass link", "Remove link", "Close".
    const auto& items = menus.front()->Popup()->Items();
    auto* remove = items.size() > 2 ? dynamic_cast<CWindowObject*>(items[2]) : nullptr;
    if (remove == nullptr) return false;
    ClickWindow(remove->GetSafeHwnd());
    DrainQueue();
    DrainQueue();
    CLinkContextMenu::DeleteRetired();
    return panel.GetSmartLink() == nullptr;
}

// The order of linked stacks: "ActiveImageFrameChangeOrder" on a member
// turns every member over, on an unlinked panel only that one; two unlinked
// panels of opposite orders joined by the link tool keep theirs, and the
// link's order is the first one's: turned over, both run that way. The
// members page by place in their new orders, on the screen too.
TEST_F(SmartLinkProgramTest, LinkedStacksShareOneOrderThatTheOrderCommandTurnsForEveryMember) {
    const fs::path folder = home.Root() / "series";
    WriteAll(folder);
    const std::vector<SSeries> series = AllSeries();
    const SSeries& sa = series[0];
    const SSeries& sb = series[1];
    const SSeries& sm = series[2];
    const SSeries& sc = series[3];
    int checks = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        std::map<std::string, CImagePanel*> panels;
        if (!FindAllHung(program, panels)) return true;
        CImagePanel& a = *panels["A"];
        CImagePanel& b = *panels["B"];
        CImagePanel& m = *panels["M"];
        CImagePanel& c = *panels["C"];
        ResetInput();
        auto activate = [](CImagePanel& panel) {
            if (auto* cell = dynamic_cast<CImageCellPanel*>(panel.GetCell()); cell && cell->GetGridCell())
                cell->GetGridCell()->Activate(true);
            DrainQueue();
        };
        activate(a);
        RunCommand(program, "Autolink");
        ISmartLink* link = a.GetSmartLink();
        if (link == nullptr || b.GetSmartLink() != link || m.GetSmartLink() != link || c.GetSmartLink() != nullptr) {
            ADD_FAILURE() << "A, B and M are linked, C is not";
            return true;
        }
        EXPECT_EQ(link->GetOrderKey(), 5) << "every axial stack rises along z";
        EXPECT_EQ(FirstSlice(a, sa), 0);
        EXPECT_EQ(FirstSlice(b, sb), 0);

        // The command on the member B turns A, B and M over; each keeps the
        // slice it shows.
        a.ScrollToImage(5, true, 0, true);
        DrainQueue();
        const int bShown = ShownSlice(b, sb), mShown = ShownSlice(m, sm);
        activate(b);
        RunCommand(program, "ActiveImageFrameChangeOrder");
        EXPECT_EQ(link->GetOrderKey(), 0);
        EXPECT_EQ(FirstSlice(a, sa), sa.count - 1);
        EXPECT_EQ(FirstSlice(b, sb), sb.count - 1);
        EXPECT_EQ(FirstSlice(m, sm), sm.count - 1);
        EXPECT_EQ(ShownSlice(a, sa), 5);
        EXPECT_EQ(ShownSlice(b, sb), bShown);
        EXPECT_EQ(ShownSlice(m, sm), mShown);

        // On the unlinked C only C turns.
        activate(c);
        RunCommand(program, "ActiveImageFrameChangeOrder");
        EXPECT_EQ(FirstSlice(c, sc), sc.count - 1);
        EXPECT_EQ(FirstSlice(a, sa), sa.count - 1) << "the link stays as it was";

        // A and B leave the link by its icon's menu; B alone turns back.
        EXPECT_TRUE(RemoveLinkByMenu(a)) << "A unlinked";
        EXPECT_TRUE(RemoveLinkByMenu(b)) << "B unlinked";
        activate(b);
        RunCommand(program, "ActiveImageFrameChangeOrder");
        EXPECT_EQ(FirstSlice(b, sb), 0);
        EXPECT_EQ(FirstSlice(a, sa), sa.count - 1);

        // The link tool: A dropped on B; the new link has A's order, and
        // each keeps its own until the link's is turned.
        activate(a);
        RunCommand(program, "ModeLink");
        InjectDrag(VK_LBUTTON, ViewCentre(a), ViewCentre(b), 4);
        ISmartLink* joined = a.GetSmartLink();
        if (joined == nullptr || b.GetSmartLink() != joined) {
            ADD_FAILURE() << "A and B share one link";
            return true;
        }
        EXPECT_EQ(joined->GetOrderKey(), 0) << "z falling, as A runs";
        EXPECT_EQ(FirstSlice(a, sa), sa.count - 1);
        EXPECT_EQ(FirstSlice(b, sb), 0);
        EXPECT_EQ(ShownSlice(a, sa), 5);
        // Turned over on A: both rise.
        RunCommand(program, "ActiveImageFrameChangeOrder");
        EXPECT_EQ(joined->GetOrderKey(), 5);
        EXPECT_EQ(FirstSlice(a, sa), 0);
        EXPECT_EQ(FirstSlice(b, sb), 0);
        EXPECT_EQ(ShownSlice(a, sa), 5) << "A keeps its slice";

        // Both page by place in their order; the screen shows each slice's grey.
        RunCommand(program, "ToggleShowImageInfo");
        a.ScrollToImage(0, true, 0, true);
        DrainQueue();
        EXPECT_EQ(ShownSlice(a, sa), 0);
        const int bLow = ShownSlice(b, sb);
        EXPECT_LE(bLow, 8) << "B near A's lowest slice";
        EXPECT_NEAR(ScreenGrey(a), sa.grey0, 1);
        EXPECT_NEAR(ScreenGrey(b), sb.grey0 + bLow, 1);
        InjectMouseMove(ViewCentre(a));
        DrainQueue();
        InjectMouseWheel(-120);
        DrainQueue();
        EXPECT_EQ(ShownSlice(a, sa), 1) << "one turn of the wheel, one image on";
        EXPECT_GT(ShownSlice(b, sb), bLow) << "B goes up with A";
        EXPECT_NEAR(ScreenGrey(a), sa.grey0 + 1, 1);

        // The command on the linked A turns both over again.
        activate(a);
        RunCommand(program, "ActiveImageFrameChangeOrder");
        EXPECT_EQ(joined->GetOrderKey(), 0);
        EXPECT_EQ(FirstSlice(a, sa), sa.count - 1);
        EXPECT_EQ(FirstSlice(b, sb), sb.count - 1);
        EXPECT_EQ(ShownSlice(a, sa), 1) << "A keeps its slice";
        a.ScrollToImage(0, true, 0, true);
        DrainQueue();
        EXPECT_EQ(ShownSlice(a, sa), sa.count - 1);
        const int bHigh = ShownSlice(b, sb);
        EXPECT_GE(bHigh, sb.count - 9) << "B near A's highest slice";
        EXPECT_NEAR(ScreenGrey(a), sa.grey0 + sa.count - 1, 1);
        EXPECT_NEAR(ScreenGrey(b), sb.grey0 + bHigh, 1);
        SaveScreenPng("program_linked_order.png");
        ++checks;
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(checks, 1);
}

}  // namespace smartlink_program
