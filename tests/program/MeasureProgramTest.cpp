// Measurements in the running viewer on the sample CT: a Hounsfield oval
// drawn by the injected mouse over the lung nodule reads the mean,
// deviation, minimum, maximum, count and area that an independent reading
// of the same file gives under the same mask (numpy and pydicom when the
// machine has them, DCMTK's own decoding besides); an angle drawn in two
// drags reads 90.0 deg; a right click on an annotation opens its menu, whose
// "Delete" removes it; an annotation deleted by a played line while its menu
// is open takes the menu with it; a calibration ruler asks for its length
// once the mouse is released; a free-hand square reads its area and a short
// drag places a pointer.
// Pictures are written to look at.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "annotations/AnnAngle.h"
#include "annotations/AnnOval.h"
#include "annotations/AnnotationMenu.h"
#include "annotations/AnnotationSet.h"
#include "annotations/AnnotationTasks.h"
#include "commands/ImageCommands.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tools/SampleStudy.h"
#include "widgets/Popup.h"

namespace annotation_program {

// The nodule of the sample CT (centre (-75, -20) mm, 1.5 mm pixels centred on
// 0): pixel (77.5, 114.2), radius 6.7 pixels.
constexpr POINT kNodule{78, 114};
constexpr int kRadius = 5;

// The statistics an independent reading of the file gives under the mask
// (rows top first, one character a pixel), as "mean deviation min max count".
struct SReference {
    bool ok = false;
    double mean = 0, deviation = 0, minimum = 0, maximum = 0;
    long count = 0;
};

void WriteMask(const CAnnOval& oval, const std::string& path) {
    const std::vector<uint8_t> mask = oval.BuildMask();
    const int r = std::max(std::abs(oval.GetRadii().x), std::abs(oval.GetRadii().y)), side = 2 * r + 1;
    const int pitch = (side + 31) / 32 * 32;
    std::ofstream out(path);
    out << oval.GetOrigin().x << ' ' << oval.GetOrigin().y << ' ' << r << '\n';
    for (int j = 0; j < side; ++j) {
        for (int i = 0; i < side; ++i) {
            const int bit = j * pitch + i;
            out << ((mask[size_t(bit >> 3)] & (0x80 >> (bit & 7))) ? '1' : '0');
        }
        out << '\n';
    }
}

// numpy over pydicom's decoding; not ok when either is missing.
SReference NumpyReference(const std::string& dicom, const std::string& mask, const fs::path& work) {
    const fs::path script = work / "reference.py";
    std::ofstream(script) << R"(import sys
import numpy as np
import pydicom
ds = pydicom.dcmread(sys.argv[1])
values = ds.pixel_array.astype(np.float64) * float(ds.RescaleSlope) + float(ds.RescaleIntercept)
lines = open(sys.argv[2]).read().split()
cx, cy, r = int(lines[0]), int(lines[1]), int(lines[2])
picked = []
for j, row in enumerate(lines[3:]):
    for i, c in enumerate(row):
        x, y = cx - r + i, cy - r + j
        if c == '1' and 0 <= x < values.shape[1] and 0 <= y < values.shape[0]:
            picked.append(values[y, x])
p = np.array(picked)
print('%.17g %.17g %.17g %.17g %d' % (p.mean(), p.std(), p.min(), p.max(), p.size))
)";
    SReference out;
    const std::string command = "/usr/bin/python3 " + script.string() + " " + dicom + " " + mask + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char line[512] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    const int status = pclose(pipe);
    if (!read || status != 0) return out;
    std::istringstream in(line);
    out.ok = static_cast<bool>(in >> out.mean >> out.deviation >> out.minimum >> out.maximum >> out.count);
    return out;
}

// DCMTK's own reading of the stored values, with the rescale, two passes.
SReference DcmtkReference(const std::string& dicom, const CAnnOval& oval) {
    SReference out;
    DcmFileFormat file;
    if (!file.loadFile(dicom.c_str()).good()) return out;
    DcmDataset& ds = *file.getDataset();
    Uint16 rows = 0, columns = 0, representation = 0;
    Float64 slope = 1, intercept = 0;
    const Uint16* words = nullptr;
    ds.findAndGetUint16(DCM_Rows, rows);
    ds.findAndGetUint16(DCM_Columns, columns);
    ds.findAndGetUint16(DCM_PixelRepresentation, representation);
    ds.findAndGetFloat64(DCM_RescaleSlope, slope);
    ds.findAndGetFloat64(DCM_RescaleIntercept, intercept);
    if (!ds.findAndGetUint16Array(DCM_PixelData, words).good() || words == nullptr) return out;
    const std::vector<uint8_t> mask = oval.BuildMask();
    const int r = std::max(std::abs(oval.GetRadii().x), std::abs(oval.GetRadii().y)), side = 2 * r + 1;
    const int pitch = (side + 31) / 32 * 32;
    std::vector<double> picked;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const int bit = j * pitch + i, x = oval.GetOrigin().x - r + i, y = oval.GetOrigin().y - r + j;
            if (!(mask[size_t(bit >> 3)] & (0x80 >> (bit & 7))) || x < 0 || y < 0 || x >= columns || y >= rows)
                continue;
            const Uint16 w = words[size_t(y) * columns + size_t(x)];
            picked.push_back((representation ? double(Sint16(w)) : double(w)) * slope + intercept);
        }
    if (picked.empty()) return out;
    double sum = 0;
    out.minimum = out.maximum = picked[0];
    for (double v : picked) sum += v, out.minimum = std::min(out.minimum, v), out.maximum = std::max(out.maximum, v);
    out.mean = sum / double(picked.size());
    double squares = 0;
    for (double v : picked) squares += (v - out.mean) * (v - out.mean);
    out.deviation = std::sqrt(squares / double(picked.size()));
    out.count = long(picked.size());
    out.ok = true;
    return out;
}

class MeasureProgramTest : public ArchiveProgramTest {};

TEST_F(MeasureProgramTest, OvalAngleAndMenuOnTheSampleCT) {
    const fs::path folder = home.Root() / "ct";
    const SSampleStudy written = WriteSampleCT(folder.string(), 1);
    ASSERT_EQ(written.error, "");
    std::string dicom;
    for (const SSampleFile& f : written.files)
        if (f.modality == "CT") dicom = (folder / f.path).string();
    ASSERT_FALSE(dicom.empty());

    SRegionStatistics shown;
    SReference numpy, dcmtk;
    std::string ovalText, angleText;
    int afterMenuDelete = -1, menuEntries = -1, afterPlayedDelete = -1;
    bool menuOpened = false, popupGoneWithObject = false, pictures = false;
    std::string calibration, dialogTitle, outlineText;
    int pointers = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CTileView* view = FirstView(program);
        EXPECT_NE(view, nullptr) << "the CT is hung";
        if (view == nullptr || view->GetTile() == nullptr) return true;
        CTileImg& tile = *view->GetTile();
        auto* set = dynamic_cast<CAnnotationSet*>(tile.GetAnnotations());
        if (set == nullptr) return true;
        DrainQueue();

        // The Hounsfield oval: pressed on the nodule's centre, dragged 5
        // pixels to the right (a circle).
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationLight")->Run(nullptr), 0);
        InjectDrag(*view, tile.MapPointByOrientation(kNodule),
                   tile.MapPointByOrientation(POINT{kNodule.x + kRadius, kNodule.y}));
        EXPECT_EQ(set->Own().size(), 1u) << "the drag drew one oval";
        if (set->Own().size() != 1) return true;
        auto* oval = dynamic_cast<CAnnLight*>(set->Own().front());
        if (oval == nullptr) return true;
        EXPECT_EQ(oval->GetOrigin().x, kNodule.x);
        EXPECT_EQ(oval->GetOrigin().y, kNodule.y);
        EXPECT_EQ(oval->GetRadii().x, kRadius);
        shown = oval->GetStatistics();
        ovalText = oval->ValueText();
        WriteMask(*oval, (home.Root() / "mask.txt").string());
        numpy = NumpyReference(dicom, (home.Root() / "mask.txt").string(), home.Root());
        dcmtk = DcmtkReference(dicom, *oval);

        // The angle: the first arm to the right, the second down from the vertex.
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationAngle")->Run(nullptr), 0);
        const POINT vertex = tile.MapPointByOrientation(POINT{150, 60});
        InjectDrag(*view, vertex, tile.MapPointByOrientation(POINT{200, 60}));
        // Before the second press the waiting arm runs from the vertex to
        // the pointer, drawn in the pictures.
        {
            CAnnAngle* waiting = set->Own().size() == 2 ? dynamic_cast<CAnnAngle*>(set->Own().back()) : nullptr;
            const POINT pointer = tile.MapPointByOrientation(POINT{150, 100});
            const POINT middle = tile.MapPointByOrientation(POINT{150, 80});
            const std::unique_ptr<CPixelSurface> before = TilePicture(tile, 1.0);
            InjectMouseMove(OnScreen(*view, pointer));
            DrainQueue();
            const std::unique_ptr<CPixelSurface> after = TilePicture(tile, 1.0);
            EXPECT_NE(waiting, nullptr) << "the first drag drew the first arm";
            if (waiting != nullptr) {
                EXPECT_EQ(waiting->GetCreationStep(), 2);
                EXPECT_EQ(waiting->GetArm2Start().x, 150);
                EXPECT_EQ(waiting->GetArm2Start().y, 60);
                EXPECT_NEAR(waiting->GetArm2End().x, 150, 1);
                EXPECT_NEAR(waiting->GetArm2End().y, 100, 1);
            }
            EXPECT_TRUE(before && after);
            if (!before || !after) return true;
            // Half-way along the waiting arm the picture changed; away from it, not.
            int changed = 0, elsewhere = 0;
            for (int d = -1; d <= 1; ++d) {
                changed += before->Pixel(middle.x + d, middle.y) != after->Pixel(middle.x + d, middle.y);
                elsewhere += before->Pixel(middle.x - 30 + d, middle.y) !=
                             after->Pixel(middle.x - 30 + d, middle.y);
            }
            EXPECT_GT(changed, 0) << "the waiting arm is drawn toward the pointer";
            EXPECT_EQ(elsewhere, 0);
            after->SavePng("measure_angle_waiting_arm.png");
        }
        InjectDrag(*view, vertex, tile.MapPointByOrientation(POINT{150, 110}));
        EXPECT_EQ(set->Own().size(), 2u) << "the two drags drew one angle";
        CAnnAngle* angle = set->Own().size() == 2 ? dynamic_cast<CAnnAngle*>(set->Own().back()) : nullptr;
        if (angle != nullptr) angleText = angle->ValueText();
        DrainQueue();
        pictures = SaveTilePicture(tile, 1.0, "measure_oval_angle_100.png") &&
                   SaveTilePicture(tile, 2.0, "measure_oval_angle_200.png");

        // A right click on the oval's edge opens its menu; "Delete" removes it.
        const POINT edge = tile.MapPointByOrientation(POINT{kNodule.x, kNodule.y + kRadius});
        InjectMouseMove(OnScreen(*view, edge));
        DrainQueue();
        InjectMouseButton(VK_RBUTTON, true);
        InjectMouseButton(VK_RBUTTON, false);
        DrainQueue();
        CAnnotationPopUpMenu* menu = oval->GetMenu();
        menuOpened = menu != nullptr && menu->Popup() != nullptr && IsWindowVisible(menu->Popup()->GetSafeHwnd());
        if (menuOpened) {
            menuEntries = static_cast<int>(menu->Popup()->Items().size());
            auto* first = dynamic_cast<CWindowObject*>(menu->Popup()->Items()[0]);
            RECT item{};
            GetWindowRect(first->GetSafeHwnd(), &item);
            InjectMouseMove(POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2});
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            DrainQueue();
            DrainQueue();
        }
        afterMenuDelete = static_cast<int>(set->Own().size());

        // The angle's menu is open when a played line deletes the angle.
        if (angle != nullptr && set->IndexOf(angle) >= 0) {
            const POINT arm = tile.MapPointByOrientation(POINT{175, 60});
            InjectMouseMove(OnScreen(*view, arm));
            DrainQueue();
            InjectMouseButton(VK_RBUTTON, true);
            InjectMouseButton(VK_RBUTTON, false);
            DrainQueue();
            CAnnotationPopUpMenu* open = angle->GetMenu();
            HWND popup = open != nullptr && open->Popup() != nullptr ? open->Popup()->GetSafeHwnd() : nullptr;
            EXPECT_NE(popup, nullptr) << "the angle's menu opened";
            tile.GetPanel()->PlayActions("DeleteAnnotation " + std::to_string(tile.GetPanelTileIndex()) + " " +
                                             std::to_string(set->IndexOf(angle)) + " 1",
                                         false);
            DrainQueue();
            popupGoneWithObject = popup != nullptr && !IsWindow(popup);
            afterPlayedDelete = static_cast<int>(set->Own().size());
        }

        // A calibration ruler (the calibration tools choose mode 14) asks for
        // its length in its dialog; the typed 20 mm is its value.
        program.App().CommandManager()->GetVariable(kAnnotationModeList)->SetValue(14);
        InjectDrag(*view, tile.MapPointByOrientation(POINT{60, 200}), tile.MapPointByOrientation(POINT{110, 200}));
        // The dialog opens once the mouse handling is over (from the loop's
        // next turn; run now).
        RunAnnotationTasks();
        DrainQueue();
        for (CAnnotation* a : set->Own())
            if (a->IsCalibration()) calibration = a->ValueText();

        // A free-hand outline round a 40 by 40 pixel square, and a pointer
        // whose tail a short drag moves.
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationFreeHand")->Run(nullptr), 0);
        const POINT corners[] = {{150, 150}, {190, 150}, {190, 190}, {150, 190}};
        InjectMouseMove(OnScreen(*view, tile.MapPointByOrientation(corners[0])));
        InjectMouseButton(VK_LBUTTON, true);
        DrainQueue();
        for (int side = 1; side <= 4; ++side)
            for (int step = 1; step <= 8; ++step) {
                const POINT a = corners[side - 1], b = corners[side % 4];
                InjectMouseMove(OnScreen(*view, tile.MapPointByOrientation(POINT{a.x + (b.x - a.x) * step / 8,
                                                                                 a.y + (b.y - a.y) * step / 8})));
                DrainQueue();
            }
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationPoint")->Run(nullptr), 0);
        InjectDrag(*view, tile.MapPointByOrientation(POINT{120, 220}), tile.MapPointByOrientation(POINT{110, 210}));
        for (CAnnotation* a : set->Own()) {
            if (a->GetKind() == kAnnFree) outlineText = a->ValueText();
            if (a->GetKind() == kAnnPointer) ++pointers;
        }
        SaveTilePicture(tile, 1.0, "measure_outline_pointer_100.png");
        return true;
    };
    // The dialog (proposing 75 mm, 50 pixels of 1.5 mm) takes a typed 20.
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& dialog) {
        dialogTitle = dialog.GetTitle();
        AnswerDialog(program, dialog, {{"", "20"}}, "OK");
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();

    // Our statistics against DCMTK's reading, and against numpy's when the
    // machine has it.
    ASSERT_TRUE(dcmtk.ok);
    EXPECT_GT(shown.count, 60) << "a circle of radius 5 covers 81 pixels";
    EXPECT_EQ(shown.count, dcmtk.count);
    EXPECT_NEAR(shown.mean, dcmtk.mean, 1e-9);
    EXPECT_NEAR(shown.deviation, dcmtk.deviation, 1e-9);
    EXPECT_EQ(shown.minimum, dcmtk.minimum);
    EXPECT_EQ(shown.maximum, dcmtk.maximum);
    EXPECT_NEAR(shown.mean, 40.0, 6.0) << "the nodule is 40 HU with noise of 6";
    if (numpy.ok) {
        EXPECT_EQ(shown.count, numpy.count);
        EXPECT_NEAR(shown.mean, numpy.mean, 1e-9);
        EXPECT_NEAR(shown.deviation, numpy.deviation, 1e-9);
        EXPECT_EQ(shown.minimum, numpy.minimum);
        EXPECT_EQ(shown.maximum, numpy.maximum);
    } else {
        std::printf("numpy or pydicom missing: checked against DCMTK only\n");
    }
    // pi * 5 * 5 pixels of 1.5 mm by 1.5 mm.
    EXPECT_NE(ovalText.find("176.7 mm2"), std::string::npos) << ovalText;
    EXPECT_EQ(ovalText.rfind("Avg: ", 0), 0u) << ovalText;
    EXPECT_EQ(angleText, "90.0 deg");
    EXPECT_TRUE(pictures);
    EXPECT_TRUE(menuOpened) << "a right click on the oval opened its menu";
    EXPECT_EQ(menuEntries, 6) << "Delete, Delete all, Change color, Show index, Show value, Close";
    EXPECT_EQ(afterMenuDelete, 1) << "the menu's Delete removed the oval";
    EXPECT_TRUE(popupGoneWithObject) << "the angle's menu closed with the angle";
    EXPECT_EQ(afterPlayedDelete, 0);
    EXPECT_EQ(dialogTitle, " Image calibration value");
    EXPECT_EQ(calibration, "20 mm");
    // 40 by 40 pixels of 1.5 mm: 1600 pixels, 3600 mm2.
    EXPECT_EQ(outlineText, "3600.0 mm2");
    EXPECT_EQ(pointers, 1);
}

}  // namespace annotation_program
