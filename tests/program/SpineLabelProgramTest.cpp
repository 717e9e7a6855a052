// Spine labels in the running viewer: three series of one frame of
// reference opened from a folder (CT A axial every 5 mm, CT B axial every
// 1.25 mm, CT C one coronal image, all made here with DCMTK). With
// "AnnotationSpine" a click on C places "C1" there and on exactly the A and
// B slices within the cervical box's reach (7.5 mm); a right click opens
// the "Spine tool"; "Include L6" adds L6; "Reset all" takes every label
// away. The tool is compared with its reference pictures at 100 and 200
// percent.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "annotations/AnnRuler.h"
#include "annotations/AnnSpnLabel.h"
#include "annotations/AnnotationSet.h"
#include "app/frames/FrameClient.h"
#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ProgramHanging.h"
#include "hanging/HPManager.h"
#include "app/shell/QVApp.h"
#include "commands/CommandManager.h"
#include "commands/Macro.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "documents/DicomDoc.h"
#include "layout/CellPanelDrag.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/HangingProtocol.h"
#include "layout/StudyPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "layout/ThumbnailTree.h"
#include "overlays/SpineLabelManager.h"
#include "overlays/SpineLabels.h"
#include "overlays/SpineLabelWnd.h"
#include "tests/common/ScreenPng.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/PanelDragSupport.h"
#include "tests/program/ScreenReference.h"
#include "viewport/ImagePanelPSSelector.h"
#include "settings/XMLDataWriter.h"
#include "viewport/TileImg.h"
#include "widgets/ToolbarMetrics.h"

namespace annotation_program {
namespace {

constexpr int kSide = 64;
// The value of the first slice's middle band.
constexpr int kBand = 1000;

struct SSeriesSpec {
    const char* description;
    int number;
    int slices;
    double step;  // mm between slices (axial)
    bool coronal;
};

// The series and the class and instance of each of its images.
struct SWrittenSeries {
    std::string series;
    std::vector<std::pair<std::string, std::string>> instances;
};

void WriteSeries(const fs::path& folder, const SSeriesSpec& s, const std::string& study, const std::string& frame,
                 SWrittenSeries* written = nullptr) {
    char uid[100];
    const std::string series = dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT);
    if (written != nullptr) written->series = series;
    for (int i = 0; i < s.slices; ++i) {
        const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"spine", kSide, kSide, 1, 12, 1});
        DcmDataset& ds = *file->getDataset();
        // Black above, white below, and between them a band whose value
        // tells the slice.
        std::vector<Uint16> pixels(kSide * kSide);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                pixels[size_t(y * kSide + x)] = static_cast<Uint16>(y < kSide / 4 ? 0 : y >= 3 * kSide / 4 ? 4095 : kBand + 64 * i);
        ds.putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
        ds.putAndInsertString(DCM_Modality, "CT");
        ds.putAndInsertString(DCM_PatientID, "SPINE1");
        ds.putAndInsertString(DCM_StudyInstanceUID, study.c_str());
        ds.putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
        ds.putAndInsertString(DCM_FrameOfReferenceUID, frame.c_str());
        ds.putAndInsertString(DCM_SeriesDescription, s.description);
        ds.putAndInsertString(DCM_SeriesNumber, std::to_string(s.number).c_str());
        ds.putAndInsertString(DCM_InstanceNumber, std::to_string(i + 1).c_str());
        ds.putAndInsertString(DCM_PixelSpacing, "1\\1");
        ds.putAndInsertString(DCM_WindowCenter, "2048");
        ds.putAndInsertString(DCM_WindowWidth, "4096");
        if (s.coronal) {
            // Rows run to the patient's left, columns to the feet, from z 80.
            ds.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\0\\-1");
            ds.putAndInsertString(DCM_ImagePositionPatient, "0\\32\\80");
        } else {
            ds.putAndInsertString(DCM_ImageOrientationPatient, "1\\0\\0\\0\\1\\0");
            const std::string position = "0\\0\\" + std::to_string(s.step * i);
            ds.putAndInsertString(DCM_ImagePositionPatient, position.c_str());
        }
        const fs::path path = folder / (std::string(s.description) + "_" + std::to_string(i) + ".dcm");
        ASSERT_TRUE(file->saveFile(path.string().c_str(), EXS_LittleEndianExplicit).good());
        OFString sopClass, sopInstance;
        ds.findAndGetOFString(DCM_SOPClassUID, sopClass);
        ds.findAndGetOFString(DCM_SOPInstanceUID, sopInstance);
        if (written != nullptr) written->instances.emplace_back(sopClass.c_str(), sopInstance.c_str());
    }
}

// A grayscale presentation state of every image of the series: a narrow
// window, nothing drawn.
void WriteWindowState(const fs::path& path, const std::string& study, const SWrittenSeries& shown,
                      const char* centre, const char* width) {
    char uid[100];
    DcmFileFormat file;
    DcmDataset& d = *file.getDataset();
    d.putAndInsertString(DCM_PatientID, "SPINE1");
    d.putAndInsertString(DCM_PatientName, "Synthetic^Test");
    d.putAndInsertString(DCM_StudyInstanceUID, study.c_str());
    d.putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT));
    d.putAndInsertString(DCM_Modality, "PR");
    d.putAndInsertString(DCM_SeriesNumber, "90");
    d.putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage);
    d.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    d.putAndInsertString(DCM_InstanceNumber, "1");
    d.putAndInsertString(DCM_ContentLabel, "NARROW");
    d.putAndInsertString(DCM_ContentDescription, "A narrow window");
    d.putAndInsertString(DCM_PresentationCreationDate, "20260101");
    d.putAndInsertString(DCM_PresentationCreationTime, "120000");
    DcmItem* series = nullptr;
    d.findOrCreateSequenceItem(DCM_ReferencedSeriesSequence, series, 0);
    ASSERT_NE(series, nullptr);
    series->putAndInsertString(DCM_SeriesInstanceUID, shown.series.c_str());
    for (size_t i = 0; i < shown.instances.size(); ++i) {
        DcmItem* image = nullptr;
        series->findOrCreateSequenceItem(DCM_ReferencedImageSequence, image, static_cast<signed long>(i));
        ASSERT_NE(image, nullptr);
        image->putAndInsertString(DCM_ReferencedSOPClassUID, shown.instances[i].first.c_str());
        image->putAndInsertString(DCM_ReferencedSOPInstanceUID, shown.instances[i].second.c_str());
    }
    DcmItem* area = nullptr;
    d.findOrCreateSequenceItem(DCM_DisplayedAreaSelectionSequence, area, 0);
    area->putAndInsertString(DCM_DisplayedAreaTopLeftHandCorner, "1\\1");
    const std::string corner = std::to_string(kSide) + "\\" + std::to_string(kSide);
    area->putAndInsertString(DCM_DisplayedAreaBottomRightHandCorner, corner.c_str());
    area->putAndInsertString(DCM_PresentationSizeMode, "SCALE TO FIT");
    area->putAndInsertString(DCM_PresentationPixelSpacing, "1\\1");
    DcmItem* voi = nullptr;
    d.findOrCreateSequenceItem(DCM_SoftcopyVOILUTSequence, voi, 0);
    voi->putAndInsertString(DCM_WindowCenter, centre);
    voi->putAndInsertString(DCM_WindowWidth, width);
    d.putAndInsertString(DCM_PresentationLUTShape, "IDENTITY");
    d.putAndInsertUint16(DCM_ImageRotation, 0);
    d.putAndInsertString(DCM_ImageHorizontalFlip, "N");
    ASSERT_TRUE(file.saveFile(path.string().c_str(), EXS_LittleEndianExplicit).good());
}

// The three series of one study and frame of reference: A axial every
// 5 mm, B axial every 1.25 mm, C one coronal image.
// With `withState`, also a presentation state of every image of A.
fs::path WriteThreeSeries(const fs::path& folder, bool withState = false) {
    fs::create_directories(folder);
    char uid[100];
    const std::string study = dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT);
    const std::string frame = dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT);
    SWrittenSeries a;
    WriteSeries(folder, {"A", 1, 16, 5.0, false}, study, frame, &a);
    WriteSeries(folder, {"B", 2, 33, 1.25, false}, study, frame);
    WriteSeries(folder, {"C", 3, 1, 0, true}, study, frame);
    if (withState) WriteWindowState(folder / "state.dcm", study, a, "1000", "300");
    return folder;
}

CImagePanel* PanelOf(CProgram& program, const std::string& description) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries())
        if (CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series))
            if (auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent())) {
                CImagePanel& panel = content->Panel();
                const CDcvImage* image = panel.GetFirstTile() ? panel.GetFirstTile()->GetImage() : nullptr;
                if (image && image->GetGroup() && image->GetGroup()->GetSeriesDescription() == description)
                    return &panel;
            }
    return nullptr;
}

// The texts of the spine labels on each tile of a panel, by slice position.
std::vector<std::pair<double, std::string>> LabelsOf(CImagePanel& panel) {
    std::vector<std::pair<double, std::string>> labels;
    for (CTileImg* tile : panel.GetTiles()) {
        auto* set = dynamic_cast<CAnnotationSet*>(tile->GetAnnotations());
        if (set == nullptr) continue;
        SImagePlane plane;
        tile->GetImage()->GetImagePlane(plane);
        for (ISpineLabel* label : set->GetSpineLabels()) labels.emplace_back(plane.position.z, label->GetLook().text);
    }
    return labels;
}

void PressAt(CTileView& view, POINT at, UINT button) {
    InjectMouseMove(OnScreen(view, at));
    DrainQueue();
    InjectMouseButton(button, true);
    DrainQueue();
    InjectMouseButton(button, false);
    DrainQueue();
}

void ClickScreenPoint(POINT screen) {
    InjectMouseMove(screen);
    DrainQueue();
    InjectMouseButton(VK_LBUTTON, true);
    DrainQueue();
    InjectMouseButton(VK_LBUTTON, false);
    DrainQueue();
}

// The screen centre of the widget of a declared control (by its text, or
// the nth of its kind when the text is empty); false when there is none.
bool WidgetCentre(CUIControlContainer& container, EUIControlKind kind, const std::string& text, POINT& out,
                  int nth = 0) {
    for (const auto& item : container.Controls()) {
        if (item->kind != kind || (!text.empty() && item->text != text) || nth-- > 0) continue;
        auto* window = dynamic_cast<CWindowObject*>(item->widget);
        RECT r{};
        if (window == nullptr || !GetWindowRect(window->GetSafeHwnd(), &r)) return false;
        out = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        return true;
    }
    return false;
}

std::vector<std::string> ControlTexts(CUIControlContainer& container) {
    std::vector<std::string> texts;
    for (const auto& item : container.Controls()) texts.push_back(item->text);
    return texts;
}

bool Has(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// "AnnotationSpine", then a click on the coronal image C, 20 mm above its
// lower third; false when C shows no tile.
bool ClickLabelOnC(CProgram& program, CImagePanel& c) {
    CTileView* view = c.GetFirstView();
    CTileImg* tile = view ? view->GetTile() : nullptr;
    EXPECT_NE(tile, nullptr);
    if (tile == nullptr) return false;
    EXPECT_EQ(program.App().Commands()->FindByName("AnnotationSpine")->Run(nullptr), 0);
    PressAt(*view, tile->MapPointByOrientation(POINT{32, 60}), VK_LBUTTON);
    return true;
}

// The panels of the three series, then a label placed on C; false when
// a series is not hung or C shows no tile.
bool HungAndLabelledOnC(CProgram& program, CImagePanel*& a, CImagePanel*& b, CImagePanel*& c) {
    a = PanelOf(program, "A");
    b = PanelOf(program, "B");
    c = PanelOf(program, "C");
    EXPECT_TRUE(a && b && c) << "the three series are hung";
    return a && b && c && ClickLabelOnC(program, *c);
}

// A layout of the user's profile, as the sign-in reads it.
void AddProfileLayout(CProgram& program, const std::string& name, const std::string& text) {
    SLayoutEntry entry;
    entry.name = name;
    entry.state = text;
    program.Protocols()->Protocols().Manager().AddLayout(std::move(entry));
}

void Paint(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    DrainQueue();
}


// The group's labels are exactly those the panels' tiles show.
void ExpectGroupHoldsTheShownLabels(CDicomDoc& document, const std::vector<CImagePanel*>& panels) {
    auto* groups = dynamic_cast<CSpnLabels*>(document.SpineLabels());
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->GroupCount(), 1u);
    std::set<const ISpineLabel*> shown, held;
    for (CImagePanel* panel : panels) {
        if (panel == nullptr) continue;
        for (CTileImg* t : panel->GetTiles())
            if (auto* set = dynamic_cast<CAnnotationSet*>(t->GetAnnotations()))
                for (ISpineLabel* label : set->GetSpineLabels()) shown.insert(label);
    }
    for (ISpineLabel* label : groups->Groups().front()->labels) held.insert(label);
    EXPECT_EQ(held, shown);
}

// The image panel of a cell, or null.
CImagePanel* PanelIn(CGridCell* cell) {
    auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    return content ? &content->Panel() : nullptr;
}

// The grey the view shows at an image pixel of its tile.
int GreyAt(CTileView& view, POINT image) {
    auto* set = view.GetTile() ? dynamic_cast<CAnnotationSet*>(view.GetTile()->GetAnnotations()) : nullptr;
    if (set == nullptr) return -1;
    PaintAll();
    const POINT at = OnScreen(view, set->ImageToScreen(image));
    return static_cast<int>(CaptureScreen()->Pixel(at.x, at.y) & 0xFF);
}

// The labels of the tiles of a panel that show the image, by text.
std::vector<std::string> LabelTextsOn(CImagePanel& panel, const CDcvImage* image) {
    std::vector<std::string> texts;
    for (CTileImg* tile : panel.GetTiles())
        if (tile->GetImage() == image)
            if (auto* set = dynamic_cast<CAnnotationSet*>(tile->GetAnnotations()))
                for (ISpineLabel* label : set->GetSpineLabels()) texts.push_back(label->GetLook().text);
    return texts;
}

class SpineLabelProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() {
        ArchiveProgramTest::SetUpTestSuite();
        // Tall enough for the tool at 200 percent.
        ASSERT_TRUE(SetVirtualMonitorsFromText("1600x1200+0+0*"));
    }
};

TEST_F(SpineLabelProgramTest, AClickLabelsEverySliceWithinReachAndTheToolResets) {
    const fs::path folder = WriteThreeSeries(home.Root() / "spine");

    std::vector<double> expectedA, expectedB, labelledA, labelledB;
    std::string placedText, onC;
    bool toolShown = false, l6Before = true, l6After = false, l6Interspace = false;
    size_t groups = 0, afterReset = 99;
    bool picturesCompared = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CImagePanel* a = PanelOf(program, "A");
        CImagePanel* b = PanelOf(program, "B");
        CImagePanel* c = PanelOf(program, "C");
        EXPECT_TRUE(a && b && c) << "the three series are hung";
        if (!a || !b || !c) return true;
        CTileView* view = c->GetFirstView();
        CTileImg* tile = view ? view->GetTile() : nullptr;
        auto* set = tile ? dynamic_cast<CAnnotationSet*>(tile->GetAnnotations()) : nullptr;
        EXPECT_NE(set, nullptr);
        if (set == nullptr) return true;

        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationSpine")->Run(nullptr), 0);
        CTQSystemItem* mode = program.App().CommandManager()->GetVariable(kAnnotationModeList);
        EXPECT_TRUE(mode != nullptr && mode->GetValue() == 13);

        // A click on the coronal image, 20 mm above its lower third.
        PressAt(*view, tile->MapPointByOrientation(POINT{32, 60}), VK_LBUTTON);
        const std::vector<ISpineLabel*> own = set->GetSpineLabels();
        EXPECT_EQ(own.size(), 1u) << "the click placed one label";
        if (own.size() != 1) return true;
        placedText = own.front()->GetLook().text;
        // The labelled point in patient space: x, 32, 80 - row.
        const double z = 80.0 - own.front()->GetLabelPoint().y;
        // While the label is placed the other panels page to the labelled
        // point, as the 3D cursor pages them.
        for (const auto& [other, spacing] : {std::pair{a, 5.0}, std::pair{b, 1.25}}) {
            const CTileImg* shownTile = other->GetFirstViewTile();
            const CDcvImage* shownImage = shownTile != nullptr ? shownTile->GetImage() : nullptr;
            EXPECT_NE(shownImage, nullptr);
            if (shownImage != nullptr) {
                EXPECT_LE(std::fabs(shownImage->GetPosition()[2] - z), spacing / 2 + 1e-6) << "at z " << z;
            }
        }
        for (int i = 0; i < 16; ++i)
            if (std::fabs(5.0 * i - z) < 7.5) expectedA.push_back(5.0 * i);
        for (int i = 0; i < 33; ++i)
            if (std::fabs(1.25 * i - z) < 7.5) expectedB.push_back(1.25 * i);
        for (const auto& [at, text] : LabelsOf(*a)) {
            labelledA.push_back(at);
            EXPECT_EQ(text, "C1");
        }
        // The labels made on the slices have their boxes beside their points.
        for (CImagePanel* panel : {a, b})
            for (CTileImg* t : panel->GetTiles())
                if (auto* labels = dynamic_cast<CAnnotationSet*>(t->GetAnnotations()))
                    for (ISpineLabel* label : labels->GetSpineLabels()) {
                        const POINT anchor = dynamic_cast<CAnnSpnLabel*>(label)->GetTextAnchor();
                        EXPECT_TRUE(anchor.x == label->GetLabelPoint().x && anchor.y == label->GetLabelPoint().y)
                            << "the box of a label stands at " << anchor.x << ", " << anchor.y;
                    }
        for (const auto& [at, text] : LabelsOf(*b)) {
            labelledB.push_back(at);
            EXPECT_EQ(text, "C1");
        }
        groups = document.SpineLabels() ? document.SpineLabels()->GroupCount() : 0;

        // A right click opens the tool.
        PressAt(*view, tile->MapPointByOrientation(POINT{10, 10}), VK_RBUTTON);
        auto* manager = dynamic_cast<CSpineManager*>(program.App().SpineManager());
        EXPECT_NE(manager, nullptr);
        if (manager == nullptr) return true;
        toolShown = manager->IsWindowShown() && manager->Window() != nullptr &&
                    IsWindowVisible(manager->Window()->GetSafeHwnd());
        CSpineLabelWnd* window = manager->Window();
        if (!toolShown || window == nullptr) return true;
        Paint(window->GetSafeHwnd());
        // The reference picture at 100 percent, showing the vertebrae.
        RECT r{};
        GetWindowRect(window->GetSafeHwnd(), &r);
        EXPECT_TRUE(MatchesScreenReference(r, "spine-tool-100", 1));

        // "Settings", then "Include L6" (twice when the profile's set has it on).
        window->Tabs()->SelectTab(window->Tabs()->GetTabAt(2));
        DrainQueue();
        EXPECT_EQ(window->ShownPage(), 2);
        CSpineTab& settings = *window->Page(2);
        POINT toggle{};
        EXPECT_TRUE(WidgetCentre(settings, EUIControlKind::StateButton, "", toggle, 0));
        if (manager->GetIncludeL6()) {
            ClickScreenPoint(toggle);
            EXPECT_FALSE(manager->GetIncludeL6());
        }
        l6Before = Has(ControlTexts(*window->Page(0)), "L6");
        ClickScreenPoint(toggle);
        l6After = Has(ControlTexts(*window->Page(0)), "L6") && manager->GetIncludeL6();
        l6Interspace = Has(ControlTexts(*window->Page(1)), "L6 - S1") &&
                       Has(ControlTexts(*window->Page(1)), "L5 - L6");
        window->Tabs()->SelectTab(window->Tabs()->GetTabAt(0));

        // "Reset all": every label of the document goes.
        POINT reset{};
        EXPECT_TRUE(WidgetCentre(*window, EUIControlKind::Button, "Reset all", reset));
        ClickScreenPoint(reset);
        afterReset = LabelsOf(*a).size() + LabelsOf(*b).size() + set->GetSpineLabels().size();

        // The tool at 200 percent, made on the same manager.
        CToolbarMetrics big(&program.App().Colors(), 64.0f, 4, 0.75f, 0.48f);
        CSpineLabelWnd twice(&big, *manager);
        if (twice.Create(nullptr)) {
            SetWindowPos(twice.GetSafeHwnd(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            ShowWindow(twice.GetSafeHwnd(), SW_SHOWNOACTIVATE);
            Paint(twice.GetSafeHwnd());
            RECT rr{};
            GetWindowRect(twice.GetSafeHwnd(), &rr);
            EXPECT_TRUE(MatchesScreenReference(rr, "spine-tool-200", 1));
            picturesCompared = true;
            twice.DestroyWindow();
        }
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(placedText, "C1");
    EXPECT_EQ(groups, 1u);
    EXPECT_FALSE(expectedA.empty());
    EXPECT_EQ(std::multiset<double>(labelledA.begin(), labelledA.end()),
              std::multiset<double>(expectedA.begin(), expectedA.end()));
    EXPECT_EQ(std::multiset<double>(labelledB.begin(), labelledB.end()),
              std::multiset<double>(expectedB.begin(), expectedB.end()));
    EXPECT_TRUE(toolShown) << "the right click opened the Spine tool";
    EXPECT_FALSE(l6Before);
    EXPECT_TRUE(l6After) << "Include L6 added the L6 button";
    EXPECT_TRUE(l6Interspace);
    EXPECT_EQ(afterReset, 0u) << "Reset all took every label away";
    EXPECT_TRUE(picturesCompared);
}

// A new grid hangs the series again in new panels: the labels placed
// before reach the new panels' slices as they reached the old ones.
TEST_F(SpineLabelProgramTest, LabelsFollowTheSeriesIntoTheCellsOfANewGrid) {
    const fs::path folder = WriteThreeSeries(home.Root() / "spine-grid");

    struct SStep {
        const char* what;
        std::function<void(CProgram&)> rehang;
    };
    const SStep steps[] = {
        {"the active study's series into a fresh 2 x 2 grid, as a macro runs it",
         [](CProgram& program) {
             Corvane::CMacroData macro;
             macro.ParseText("SetGridMode( 2, 2, 3);", program.App().Commands());
             EXPECT_EQ(macro.Steps().size(), 1u);
             if (macro.Steps().size() == 1) macro.Steps().front().command->Run(macro.Steps().front().data.Get());
         }},
    };
    std::multiset<double> before;
    std::vector<std::multiset<double>> after(std::size(steps));
    std::vector<bool> rehung(std::size(steps), false);
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CImagePanel *a = nullptr, *b = nullptr, *c = nullptr;
        if (!HungAndLabelledOnC(program, a, b, c)) return true;
        for (CImagePanel* panel : {a, b})
            for (const auto& [at, text] : LabelsOf(*panel)) before.insert(at);
        EXPECT_FALSE(before.empty()) << "the click labelled slices of A and B";

        for (size_t i = 0; i < std::size(steps); ++i) {
            SCOPED_TRACE(steps[i].what);
            steps[i].rehang(program);
            DrainQueue();
            CImagePanel* newA = PanelOf(program, "A");
            CImagePanel* newB = PanelOf(program, "B");
            EXPECT_TRUE(newA && newB) << "A and B are on show";
            if (!newA || !newB) return true;
            rehung[i] = newA != a && newB != b;
            for (CImagePanel* panel : {newA, newB})
                for (const auto& [at, text] : LabelsOf(*panel)) {
                    after[i].insert(at);
                    EXPECT_EQ(text, "C1");
                }
            // The old panels took their labels out of the group as they went:
            // it holds exactly the labels the new panels show.
            ExpectGroupHoldsTheShownLabels(document, {newA, newB, PanelOf(program, "C")});
            a = newA;
            b = newB;
        }
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_TRUE(rehung[i]) << steps[i].what << ": the series were hung in new panels";
        EXPECT_EQ(after[i], before) << steps[i].what;
    }
}

// A presentation state put on a panel replaces its tiles' own annotations;
// the labels of the document's groups come back to the slices they reach,
// and again when the state is taken off.
TEST_F(SpineLabelProgramTest, AStatePutOnAPanelAndTakenOffKeepsTheLabelsOnItsSlices) {
    const fs::path folder = WriteThreeSeries(home.Root() / "spine-state", true);

    std::multiset<double> before, withState, withoutState;
    bool selectorOpened = false, stateShown = false, stateGone = false;
    double width = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* a = PanelOf(program, "A");
        CImagePanel* c = PanelOf(program, "C");
        EXPECT_TRUE(a && c) << "the series are hung";
        if (!a || !c) return true;
        if (!ClickLabelOnC(program, *c)) return true;
        for (const auto& [at, text] : LabelsOf(*a)) before.insert(at);
        EXPECT_FALSE(before.empty()) << "the click labelled slices of A";

        // The state from the icon of A's shown slice, as the reader picks it.
        CTileView* shown = a->GetFirstView();
        CPresentationStateSelector* selector = shown ? InputsOpenPSSelector(program, *shown) : nullptr;
        selectorOpened = selector != nullptr;
        if (!selectorOpened) return true;
        CTQPopUpWindow* popup = selector->Popup();
        EXPECT_GE(popup->Items().size(), 2u);
        if (popup->Items().size() < 2) return true;
        InputsClickAt(InputsWindowCentre(dynamic_cast<CWindowObject*>(popup->Items()[1])->GetSafeHwnd()));
        InputsDrain(program);
        CPresentationStateSelector::DeleteRetired();
        stateShown = true;
        for (CTileImg* t : a->GetTiles()) stateShown = stateShown && t->GetLinkedFigurePS() != nullptr;
        width = shown->GetTile() ? shown->GetTile()->GetLight().width : 0;
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            PaintedView(*shown)->shown->SavePng(std::string(pictures) + "/program_spine_labels_under_a_state.png");
        for (const auto& [at, text] : LabelsOf(*a)) {
            withState.insert(at);
            EXPECT_EQ(text, "C1");
        }

        // Taken off again by the line the selector's "No Presentation State" writes.
        a->PlayActions("DeletePSOverlays 1\n", false);
        InputsDrain(program);
        stateGone = true;
        for (CTileImg* t : a->GetTiles()) stateGone = stateGone && t->GetLinkedFigurePS() == nullptr;
        for (const auto& [at, text] : LabelsOf(*a)) withoutState.insert(at);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(selectorOpened) << "the state's icon opened its selector";
    EXPECT_TRUE(stateShown) << "every slice of A shows the state";
    EXPECT_EQ(width, 300) << "the state's window";
    EXPECT_EQ(withState, before);
    EXPECT_TRUE(stateGone);
    EXPECT_EQ(withoutState, before);
}

// A copy of a panel dragged by its top strip with Ctrl onto another cell
// shows what the panel shows: the measurement drawn on its slice and the
// spine labels of its slices.
TEST_F(SpineLabelProgramTest, ACtrlCopyOfAPanelCarriesItsMeasurementAndItsLabels) {
    const fs::path folder = WriteThreeSeries(home.Root() / "spine-copy");

    bool dragged = false, copied = false;
    std::string rulerText, copiedRuler;
    std::vector<std::pair<double, std::string>> labelsOfA, labelsOfCopy;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        CImagePanel *a = nullptr, *b = nullptr, *c = nullptr;
        if (!HungAndLabelledOnC(program, a, b, c)) return true;
        labelsOfA = LabelsOf(*a);
        EXPECT_FALSE(labelsOfA.empty());

        // A ruler across A's shown slice, drawn with the ruler tool.
        CTileView* view = a->GetFirstView();
        CTileImg* tile = view ? view->GetTile() : nullptr;
        auto* set = tile ? dynamic_cast<CAnnotationSet*>(tile->GetAnnotations()) : nullptr;
        EXPECT_NE(set, nullptr);
        if (set == nullptr) return true;
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationRuler")->Run(nullptr), 0);
        InjectDrag(*view, set->ImageToScreen(POINT{8, 40}), set->ImageToScreen(POINT{56, 40}));
        CAnnRuler* ruler = nullptr;
        for (CAnnotation* own : set->Own())
            if (auto* r = dynamic_cast<CAnnRuler*>(own)) ruler = r;
        EXPECT_NE(ruler, nullptr) << "the drag drew a ruler";
        if (ruler == nullptr) return true;
        rulerText = ruler->GetValueText();
        const CDcvImage* ruled = tile->GetImage();
        EXPECT_EQ(program.App().Commands()->FindByName("ModeDefault")->Run(nullptr), 0);

        // Ctrl held at the press in the top strip; released over B's cell.
        CGridCell* target = b->GetCell() ? dynamic_cast<CImageCellPanel*>(b->GetCell())->GetGridCell() : nullptr;
        EXPECT_NE(target, nullptr);
        if (target == nullptr) return true;
        dragged = CtrlCopyDragPanel(*view, b->GetSafeHwnd());
        if (!dragged) return true;
        CImagePanel* copy = PanelIn(target);
        copied = copy != nullptr && copy != a && copy != b && PanelOf(program, "A") != nullptr;
        if (!copied) return true;
        labelsOfCopy = LabelsOf(*copy);
        for (CTileImg* t : copy->GetTiles())
            if (t->GetImage() == ruled)
                if (auto* own = dynamic_cast<CAnnotationSet*>(t->GetAnnotations()))
                    for (CAnnotation* annotation : own->Own())
                        if (auto* r = dynamic_cast<CAnnRuler*>(annotation)) copiedRuler = r->GetValueText();
        ExpectGroupHoldsTheShownLabels(document, {a, copy, c});
        // The copy's view of the ruled slice, as the reader sees it.
        int64_t at = 0;
        for (CTileImg* t : copy->GetTiles()) {
            if (t->GetImage() == ruled) copy->ScrollToImage(at, false, 0, false);
            ++at;
        }
        if (CTileView* shown = copy->GetFirstView()) {
            const auto px = PaintedView(*shown);
            if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
                px->shown->SavePng(std::string(pictures) + "/program_spine_copy_with_ruler.png");
        }
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(dragged);
    EXPECT_TRUE(copied) << "the copy took B's cell";
    EXPECT_FALSE(rulerText.empty());
    EXPECT_EQ(copiedRuler, rulerText) << "the copy shows the ruler";
    EXPECT_EQ(labelsOfCopy, labelsOfA) << "the copy shows A's labels";
}

// A stored layout whose second cell is linked to its first: a series put
// into the first cell by a double click on its thumbnail goes on in the
// second (the next slice), with the labels of its slices; paging the
// first moves both.
TEST_F(SpineLabelProgramTest, ASeriesPlacedInALinkedCellContinuesInTheCellLinkedToIt) {
    const fs::path folder = WriteThreeSeries(home.Root() / "spine-linked");

    bool linked = false, placed = false, followed = false;
    int greyLeft = -1, greyRight = -1, greyLeftAfter = -1;
    std::vector<std::string> labelsRight, labelsSameSlice;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        ResetInput();
        CImagePanel* c = PanelOf(program, "C");
        EXPECT_NE(c, nullptr);
        if (c == nullptr || !ClickLabelOnC(program, *c)) return true;
        EXPECT_EQ(program.App().Commands()->FindByName("ModeDefault")->Run(nullptr), 0);

        // The layout: two cells side by side, the second linked to the first,
        // as a profile stores it (the cells' tagged form).
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        CGridPage* page = master && master->Client() ? master->Client()->GetShownPage() : nullptr;
        EXPECT_NE(page, nullptr);
        if (page == nullptr) return true;
        Corvane::CMacroData macro;
        macro.ParseText("SetGridMode( 2, 1, 0);", program.App().Commands());
        if (macro.Steps().size() == 1) macro.Steps().front().command->Run(macro.Steps().front().data.Get());
        DrainQueue();
        page = master->Client()->GetShownPage();
        EXPECT_EQ(page->Cells().size(), 2u);
        if (page->Cells().size() != 2) return true;
        page->Cells()[1]->LinkTo(page->Cells()[0].get());
        CXMLDataWriter writer;
        writer.WriteObject(*page);
        page->Cells()[1]->Unlink();
        hpElements::CHangingProtocol stored;
        stored.AddMonitorData(0, 0, "(" + writer.GetText() + ")");
        AddProfileLayout(program, "Linked pair", stored.ToXmlText());
        program.App().Commands()->RunSetHangingProtocol("Linked pair");
        DrainQueue();
        page = master->Client()->GetShownPage();
        EXPECT_TRUE(page != nullptr && page->Cells().size() == 2u);
        if (page == nullptr || page->Cells().size() != 2) return true;
        CGridCell* left = page->Cells()[0].get();
        CGridCell* right = page->Cells()[1].get();
        linked = right->GetLinkedCell() == left;
        EXPECT_TRUE(linked) << "the layout links the cells";

        // A click in the left cell, then a double click on B's thumbnail.
        RECT cell = left->GetRect();
        POINT inLeft{(cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2};
        ClientToScreen(page->GetSafeHwnd(), &inLeft);
        InjectMouseMove(inLeft);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        DrainQueue();
        EXPECT_TRUE(left->IsActive());
        CTHPanelStudy* strip = master->Splitter() ? master->Splitter()->Thumbnails() : nullptr;
        EXPECT_NE(strip, nullptr);
        if (strip == nullptr) return true;
        CPanelGroup* thumbnail = nullptr;
        for (CPanelGroup* g : strip->GroupItems())
            if (g->GetGroup() && g->GetGroup()->GetSeriesDescription() == "B") thumbnail = g;
        EXPECT_NE(thumbnail, nullptr);
        if (thumbnail == nullptr) return true;
        SetDoubleClickTime(5000);
        strip->ScrollIntoView(thumbnail);
        DrainQueue();
        const RECT item = strip->ClientRectOf(thumbnail);
        POINT at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ClientToScreen(strip->GetSafeHwnd(), &at);
        for (int i = 0; i < 2; ++i) {
            InjectMouseMove(at);
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            DrainQueue();
        }
        SetDoubleClickTime(0);
        CImagePanel* first = PanelIn(left);
        CImagePanel* second = PanelIn(right);
        placed = first != nullptr && second != nullptr && first != second;
        EXPECT_TRUE(placed) << "both cells show a panel";
        if (!placed) return true;
        CTileImg* shownLeft = first->GetFirstViewTile();
        CTileImg* shownRight = second->GetFirstViewTile();
        EXPECT_TRUE(shownLeft && shownRight);
        if (!shownLeft || !shownRight) return true;
        EXPECT_EQ(shownLeft->GetImage()->GetGroup()->GetSeriesDescription(), "B");
        EXPECT_EQ(second->GetLinkedStackOffset(), 1);
        // The reader pages the left cell to the labelled level (z 20 of B's
        // slices 1.25 mm apart); the right one follows.
        const size_t index = 16;
        first->ScrollToImage(static_cast<int64_t>(index), false, 0, false);
        DrainQueue();
        EXPECT_EQ(second->m_nStackIndex, first->m_nStackIndex);
        const std::vector<CTileImg*> tiles(first->GetTiles().begin(), first->GetTiles().end());
        EXPECT_TRUE(index + 1 < tiles.size());
        if (index + 1 >= tiles.size()) return true;
        shownRight = second->GetFirstViewTile();
        EXPECT_EQ(shownRight->GetImage(), tiles[index + 1]->GetImage()) << "the next slice";
        labelsRight = LabelTextsOn(*second, shownRight->GetImage());
        labelsSameSlice = LabelTextsOn(*first, shownRight->GetImage());
        ExpectGroupHoldsTheShownLabels(document, {first, second, PanelOf(program, "C")});

        // The band's grey: the right view shows what the left shows one slice on.
        const POINT band{8, 32};
        greyLeft = GreyAt(*first->GetFirstView(), band);
        greyRight = GreyAt(*second->GetFirstView(), band);
        if (const char* pictures = std::getenv("QV_TEST_PICTURES")) {
            PaintAll();
            SaveScreenPng(std::string(pictures) + "/program_linked_cells.png");
        }
        first->ScrollToImage(static_cast<int64_t>(index) + 1, false, 0, false);
        DrainQueue();
        followed = first->m_nStackIndex == static_cast<int>(index) + 1 && second->m_nStackIndex == first->m_nStackIndex;
        greyLeftAfter = GreyAt(*first->GetFirstView(), band);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({folder.string()}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(linked);
    EXPECT_TRUE(placed);
    EXPECT_TRUE(followed) << "the left cell paged on moved both";
    EXPECT_NE(greyLeft, greyRight) << "two slices";
    EXPECT_EQ(greyLeftAfter, greyRight) << "the slice the right cell showed";
    EXPECT_EQ(labelsRight, (std::vector<std::string>{"C1"})) << "the label of the slice";
    EXPECT_EQ(labelsRight, labelsSameSlice);
}

}  // namespace
}  // namespace annotation_program
