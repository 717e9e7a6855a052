// The program end to end with a mammography CAD report and with automatic
// presentation states. The fixture archive's study carries, in place of its
// own CAD object, a report of a known maker made here over the four views,
// with one mass on the left oblique view. The mammograms' panel shows the
// report's marks as it opens; the tile's presentation-state icon offers the
// report, "No CAD" and the mark classes; the lines it writes are replayed.
// With "Show CAD" the stack ruler marks the view with the finding. With automatic states on, the first ruler on a CT slice makes one new
// presentation state of the study, its send flag from the settings; the
// second ruler goes into the same state.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmsr/dsrdoc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "annotations/AnnotationSet.h"
#include "commands/CommandData.h"
#include "commands/CommandManager.h"
#include "commands/ReadingCommands.h"
#include "commands/SystemItem.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DocumentHanging.h"
#include "settings/PropertyManager.h"
#include "tests/common/ScreenPng.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/MammographyModule.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/AnnotationProgramSupport.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/SampleArchiveSuite.h"
#include "viewport/ImagePanelPSSelector.h"
#include "viewport/StackRuler.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace cad_program {

using namespace program_test;
namespace fs = std::filesystem;

// The mass of the left oblique view (tools/make_sample_study.cpp), where the
// report puts its finding.
constexpr int kMassColumn = 358, kMassRow = 672;
// Put into the report's dataset after DCMTK has written it, so the report has the same instance
// UID in each run instead of a generated one.
constexpr const char* kReportUid = "1.2.826.0.1.3680043.10.1217.77.1";

// Shorthand for codes of the DICOM scheme only. The two codes of other schemes, "Mass" (SRT) and
// the percent unit (UCUM), are built directly with their own scheme name.
DSRCodedEntryValue Dcm(const char* code, const char* meaning) { return DSRCodedEntryValue(code, "DCM", meaning); }

// The class and instance UID of one image, which is what an image reference in a structured report
// consists of.
struct SView {
    std::string classUid, instanceUid;
};

// The view the finding is on.
std::string& MassViewUid() {
    // WriteCadReport fills this while the archive is being prepared, and the tests look for the
    // tile whose image has this UID. While it is still empty the search finds no mammogram, the
    // index stays at -1 and the tests stop early.
    static std::string uid;
    return uid;
}

// A CAD report of the maker "R2" over the mammograms of the folder: every
// view in its image library, one mass finding (80 %) on the fourth.
void WriteCadReport(const fs::path& folder) {
    // Kept in file order, so views[0] is MG0001 and views[3] is MG0004, the view that carries the
    // finding.
    std::vector<SView> views;
    std::string studyUid, patientId, patientName;
    for (int n = 1; n <= 4; ++n) {
        DcmFileFormat file;
        const fs::path path = folder / "DICOM" / "MG" / ("MG000" + std::to_string(n));
        // A failed ASSERT returns from this function only, which is why it has to return void. The
        // suite's set-up would go on after it, with a recorded failure.
        ASSERT_TRUE(file.loadFile(path.c_str()).good()) << path;
        OFString classUid, instanceUid, text;
        file.getDataset()->findAndGetOFString(DCM_SOPClassUID, classUid);
        file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, instanceUid);
        views.push_back(SView{classUid.c_str(), instanceUid.c_str()});
        // The study and patient values are overwritten in each pass, so the report takes those of
        // the last file, MG0004. The four mammograms have to belong to one study and one patient
        // for that to be right.
        file.getDataset()->findAndGetOFString(DCM_StudyInstanceUID, text);
        studyUid = text.c_str();
        file.getDataset()->findAndGetOFString(DCM_PatientID, text);
        patientId = text.c_str();
        file.getDataset()->findAndGetOFString(DCM_PatientName, text);
        patientName = text.c_str();
    }
    // The document type decides which content items and relationships the tree accepts. An add
    // that breaks its rules returns node 0 and adds nothing, so the nesting below has to follow
    // the structure of a mammography CAD report.
    DSRDocument doc(DSRTypes::DT_MammographyCadSR);
    DSRDocumentTree& tree = doc.getTree();
    using T = DSRTypes;
    // The tree works through a cursor: each successful add moves it to the new item, and the
    // setters act on the item under it. The order of the calls below therefore is the structure of
    // the report.
    ASSERT_NE(tree.addContentItem(T::RT_isRoot, T::VT_Container), 0u);
    tree.getCurrentContentItem().setConceptName(Dcm("111036", "Mammography CAD Report"));
    tree.addChildContentItem(T::RT_contains, T::VT_Container, Dcm("111028", "Image Library"));
    // Node numbers of the library's image items. The finding refers to its image by such a number,
    // so they must be kept until the coordinates have been added.
    std::vector<size_t> entries;
    for (size_t i = 0; i < views.size(); ++i) {
        // On the first pass the cursor is on the library container, so the image goes below it. On
        // later passes the cursor is on the image just added, and the next one goes after it as a
        // sibling. Using "below" each time would nest the images in one another.
        entries.push_back(tree.addContentItem(T::RT_contains, T::VT_Image, i == 0 ? T::AM_belowCurrent : T::AM_afterCurrent));
        tree.getCurrentContentItem().setImageReference(DSRImageReferenceValue(views[i].classUid, views[i].instanceUid));
    }
    // Takes the cursor from the last image back to the library container. The findings summary is
    // then added after that container, as a child of the root; without this step it would end up
    // among the library's images.
    tree.goUp();
    MassViewUid() = views[3].instanceUid;
    tree.addContentItem(T::RT_contains, T::VT_Code, Dcm("111017", "CAD Processing and Findings Summary"));
    tree.getCurrentContentItem().setCodeValue(Dcm("111242", "All algorithms succeeded; with findings"));
    // Each addChildContentItem goes one level deeper: the summary is inferred from the impression,
    // the impression contains the finding, and the finding has the certainty as a property.
    tree.addChildContentItem(T::RT_inferredFrom, T::VT_Container, Dcm("111034", "Individual Impression/Recommendation"));
    tree.addChildContentItem(T::RT_contains, T::VT_Code, Dcm("111059", "Single Image Finding"));
    tree.getCurrentContentItem().setCodeValue(DSRCodedEntryValue("F-01796", "SRT", "Mass"));
    tree.addChildContentItem(T::RT_hasProperties, T::VT_Num, Dcm("111012", "Certainty of Finding"));
    tree.getCurrentContentItem().setNumericValue(DSRNumericMeasurementValue("80", DSRCodedEntryValue("%", "UCUM", "percent")));
    // Added after the certainty and not below it, since the cursor is still on the number. That
    // makes the coordinates a second property of the finding itself.
    tree.addContentItem(T::RT_hasProperties, T::VT_SCoord, T::AM_afterCurrent);
    tree.getCurrentContentItem().setConceptName(Dcm("111010", "Center"));
    DSRSpatialCoordinatesValue centre(T::GT_Point);
    // Coordinates in a report count from the outer corner of the first pixel, so the middle of a
    // pixel lies half a unit further on: column 358 and row 672 become 358.5 and 672.5.
    centre.getGraphicDataList().addItem(kMassColumn + 0.5f, kMassRow + 0.5f);
    tree.getCurrentContentItem().setSpatialCoordinates(centre);
    // Links the coordinates, where the cursor still is, to the fourth image of the library by
    // reference, without a second image item. Checked because without the link the point would
    // belong to no view.
    ASSERT_NE(tree.addByReferenceRelationship(T::RT_selectedFrom, entries[3]), 0u);
    // The viewer tells makers apart by this text as far as the stack ruler is concerned: the ruler
    // test below expects source 1 for the marker of this report.
    ASSERT_TRUE(doc.setManufacturer("R2 Technology").good());
    // Gives the report a new series inside the mammograms' own study, so that it is found with
    // them. The patient's ID and name are copied for the same reason.
    doc.createNewSeriesInStudy(studyUid.c_str());
    doc.setPatientID(patientId.c_str());
    doc.setPatientName(patientName.c_str());
    DcmFileFormat file;
    ASSERT_TRUE(doc.write(*file.getDataset()).good());
    // Has to come after doc.write, which fills the dataset with the document's own generated
    // instance UID; this call replaces that value before the file is saved.
    file.getDataset()->putAndInsertString(DCM_SOPInstanceUID, kReportUid);
    const fs::path path = folder / "DICOM" / "SR" / "SR0001";
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
}

// The archive is prepared once before the first test of the suite and removed after the last, so
// the tests all read the same report. Each test starts its own viewer run on it.
class CadAndAutoStateProgramTest : public SampleArchiveSuite<CadAndAutoStateProgramTest> {
public:
    static void SetUpTestSuite() { StartArchive("/tmp/qvcadXXXXXX", WriteCadReport); }
    static void TearDownTestSuite() { StopArchive(); }
};

// Finds the panel by modality, not by position in the hanging. A series counts as mammography when
// its first image says MG in the Modality tag (0008,0060). Returns null when no such series is
// hung in an image cell that has a view.
CImagePanel* MammogramPanel(CProgram& program) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string modality;
        if (series.images.empty() || !series.images[0]->GetTagString(0x00080060, modality) || modality != "MG")
            continue;
        // A series may be listed without being hung, and a cell may hold something other than an
        // image panel. Both cases give a null content here, and the search goes on with the next
        // series.
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content && content->Panel().GetFirstView()) return &content->Panel();
    }
    return nullptr;
}

// Picks the entry of that text (false: the selector lists none).
bool Choose(CProgram& program, CPresentationStateSelector& selector, const std::string& text) {
    // Position among the popup's items, which is not the position in Entries(): separators are
    // entries but are not counted as items. With the entries A, separator, B, the text B is item 1
    // although it is entry 2.
    size_t item = 0;
    for (const CPresentationStateSelector::SEntry& entry : selector.Entries()) {
        if (entry.kind == CPresentationStateSelector::SEntry::kSeparator) continue;
        if (entry.text == text) {
            CTQPopUpWindow* popup = selector.Popup();
            // The choice is made with a real click in the middle of the item's window, so the
            // popup's own input handling is tested too and not just the selector's code.
            InputsClickAt(InputsWindowCentre(dynamic_cast<CWindowObject*>(popup->Items()[item])->GetSafeHwnd()));
            InputsDrain(program);
            // Runs after the click has been fully handled. Nothing of the selector or its entries
            // is touched after this point, and callers open a new selector for each further
            // choice.
            CPresentationStateSelector::DeleteRetired();
            return true;
        }
        ++item;
    }
    return false;
}

// Points round a view point (a box of `reach`) that differ between two paintings.
int Differing(const tile_pixels::SViewPixels& a, const tile_pixels::SViewPixels& b, POINT at, int reach) {
    // Counts a point when one of its colour channels differs by more than 24, so slight shifts in
    // shade are not taken for drawing. A reach of 14 looks at a square of 29 by 29 points, 841 at
    // most.
    int n = 0;
    for (int y = at.y - reach; y <= at.y + reach; ++y)
        for (int x = at.x - reach; x <= at.x + reach; ++x) {
            // Points outside the view are skipped, so the box may hang over an edge. The tests use
            // that to compare a whole view: centred on (0, 0) with the longer side as reach, the
            // box covers every point. The size is taken from the first painting, so both must be
            // of the same view at the same size.
            if (x < 0 || y < 0 || x >= a.screen.right - a.screen.left || y >= a.screen.bottom - a.screen.top) continue;
            n += tile_pixels::MaxChannelDifference(a.Shown(x, y), b.Shown(x, y)) > 24;
        }
    return n;
}

// Compares pointers, so only tiles that show a figure of this very report object count. A null
// report gives 0, so tiles without CAD are not counted as matches.
int CountCADTiles(CImagePanel& panel, const CPSData* report) {
    int n = 0;
    for (CTileImg* tile : panel.GetTiles()) n += report != nullptr && tile->GetCADFigurePS() == report;
    return n;
}

}  // namespace cad_program

using namespace cad_program;

TEST_F(CadAndAutoStateProgramTest, TheMammogramsShowTheCadReportAndItsIconChoosesWhatShows) {
    // The hook gathers results while the program runs and most of them are checked after RunViewer
    // has returned. Where the hook gives up early, it has either recorded a failure already or
    // left selectorOpened false, which the assertion after the run catches.
    bool selectorOpened = false;
    std::vector<std::string> texts;
    int tiles = 0, autoApplied = -1, afterNoCad = -1, replayedOn = -1, replayedOff = -1;
    int glyph = -1, glyphWithoutGraphic = -1, summaryWithoutGraphic = -1;
    int markersAfterToggle = 0, markersGlobal = 0, maskGlobal = 0;
    std::string label;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = MammogramPanel(program);
        EXPECT_NE(panel, nullptr) << "the mammograms are hung";
        if (panel == nullptr) return true;
        InputsActivate(program, *panel);
        tiles = static_cast<int>(panel->GetTiles().size());
        CPSData* report = nullptr;
        // The report is read from the first tile before any input that could apply it, so a
        // pointer here means the panel applied it by itself.
        if (CTileImg* first = panel->GetTiles().empty() ? nullptr : panel->GetTiles().front()) report = first->GetCADFigurePS();
        EXPECT_NE(report, nullptr) << "the report is applied as the panel opens";
        if (report == nullptr) return true;
        EXPECT_TRUE(report->isCAD);
        // Kept as text because the selector lists the report under this label, which the expected
        // entries need after the program has closed.
        label = report->label;
        autoApplied = CountCADTiles(*panel, report);
        // The oblique view with the mass.
        int64_t index = -1, at = 0;
        // The index is the tile's place in the panel's stack, which ShowImageAt takes. It is
        // searched for by UID because the hanging, not the file number, decides the order of the
        // views.
        for (CTileImg* t : panel->GetTiles()) {
            if (t->GetImage()->GetSopInstanceUid() == MassViewUid()) index = at;
            ++at;
        }
        EXPECT_GE(index, 0);
        if (index < 0) return true;
        panel->ShowImageAt(index, true, false, true);
        InputsDrain(program);
        // Fetched after paging and draining the input, so that the first view's tile is the one
        // with the mass and not the one shown before.
        CTileView* view = panel->GetFirstView();
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        if (tile == nullptr) return true;
        // Turns the image position of the mass into a point of the view, as the hanging may have
        // turned or mirrored the picture. One point serves for all paintings below, since the view
        // is not moved between them.
        const POINT mass = tile->MapPointByOrientation(POINT{kMassColumn, kMassRow});
        const auto withCad = PaintedView(*view);
        // Pictures are saved only when QV_TEST_PICTURES names a folder. They are for looking at
        // and no check depends on them.
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            withCad->shown->SavePng(std::string(pictures) + "/program_cad_marks.png");

        // The icon's selector: the report and its mark classes; the finding
        // marks switched off leave the summary.
        CPresentationStateSelector* selector = InputsOpenPSSelector(program, *view);
        selectorOpened = selector != nullptr;
        if (!selectorOpened) return true;
        for (const auto& entry : selector->Entries())
            if (entry.kind != CPresentationStateSelector::SEntry::kSeparator) texts.push_back(entry.text);
        SaveWindowPng(selector->Popup()->GetSafeHwnd(), "program_cad_selector.png");
        // This entry is a switch, and it acts on the classes in force at that moment: 0x380
        // without the finding marks' bit 0x100 leaves 0x280.
        EXPECT_TRUE(Choose(program, *selector, "CAD graphic"));
        markersAfterToggle = view->GetTile()->m_nCADMarkers;
        const auto withoutGraphic = PaintedView(*view);
        // Back to the global classes, as the settings have them now.
        program.App().Settings().SetInt("Settings/ShowMammoCADMarkers", 0x80, false);
        // The selector is opened anew for each choice, because the one before is finished with
        // once Choose has clicked.
        selector = InputsOpenPSSelector(program, *view);
        EXPECT_NE(selector, nullptr);
        if (selector == nullptr) return true;
        EXPECT_TRUE(Choose(program, *selector, "Use global CAD settings"));
        // The value -1 says that the tile has no choice of its own. GetCADMask then gives the mask
        // really in use, here the 0x80 set just before, which shows that the setting is read and
        // not a remembered 0x380.
        markersGlobal = view->GetTile()->m_nCADMarkers;
        maskGlobal = view->GetTile()->GetCADMask();
        // Puts the three classes back (0x80 + 0x100 + 0x200 = 0x380) before the next steps.
        program.App().Settings().SetInt("Settings/ShowMammoCADMarkers", 0x380, false);

        selector = InputsOpenPSSelector(program, *view);
        EXPECT_NE(selector, nullptr);
        if (selector == nullptr) return true;
        EXPECT_TRUE(Choose(program, *selector, "No CAD"));
        afterNoCad = CountCADTiles(*panel, report);
        // The painting without any CAD is the base for the comparisons: what differs from it was
        // drawn by the report.
        const auto noCad = PaintedView(*view);
        glyph = Differing(*withCad, *noCad, mass, 14);
        glyphWithoutGraphic = Differing(*withoutGraphic, *noCad, mass, 14);
        // Everywhere but round the mass: the summary box.
        const int whole = std::max(noCad->screen.right - noCad->screen.left, noCad->screen.bottom - noCad->screen.top);
        // The part taken off has a reach of 20, wider than the 14 used for the mark itself, so
        // that the mark's outer edge is not counted as summary.
        summaryWithoutGraphic = Differing(*withoutGraphic, *noCad, POINT{0, 0}, whole) -
                                Differing(*withoutGraphic, *noCad, mass, 20);

        // The lines the panel writes, replayed as a linked cell or a layout would.
        panel->PlayActions("ApplyPSData " + report->GetSOPInstanceUID() + " 1\n", false);
        // "No CAD" had taken the report off all tiles before, so the tiles counted here got it
        // from the replayed line alone.
        replayedOn = CountCADTiles(*panel, report);
        panel->PlayActions("DeleteCADOverlays 1\n", false);
        replayedOff = CountCADTiles(*panel, report);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("cad.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_EQ(tiles, 4);
    EXPECT_EQ(autoApplied, 4) << "every view shows its figure of the report";
    ASSERT_TRUE(selectorOpened);
    // The comparison covers order as well as content. Separators were left out when the texts were
    // gathered, so a separator added or moved would not show here.
    const std::vector<std::string> expected{"No Presentation State", "No CAD", label, "CAD header", "CAD geometric",
                                            "CAD graphic", "Use global CAD settings"};
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(markersAfterToggle, 0x280) << "the finding marks are off, the rest on";
    EXPECT_EQ(markersGlobal, -1);
    EXPECT_EQ(maskGlobal, 0x80) << "\"Settings/ShowMammoCADMarkers\"";
    EXPECT_GT(glyph, 40) << "the mass's mark is drawn";
    // The limit is 3 and not 0, so one or two stray points in the box do not fail the test.
    EXPECT_LT(glyphWithoutGraphic, 3) << "no mark without the graphic class";
    EXPECT_GT(summaryWithoutGraphic, 40) << "the summary box stays";
    EXPECT_EQ(afterNoCad, 0);
    EXPECT_EQ(replayedOn, 4);
    EXPECT_EQ(replayedOff, 0) << "the line of \"No CAD\" takes the marks off where it is replayed";
}

// "Show CAD" marks the stack ruler where the report has findings: one
// marker at the view with the mass, its density count on it; a click on it
// shows that view. Switched off, the marker goes and its place is dead.
TEST_F(CadAndAutoStateProgramTest, TheStackRulerMarksTheViewWithFindingsWhileCadShows) {
    // The start values are ones the checks after the run reject, so a hook that returned early
    // cannot pass for a good result.
    int massIndex = -1, markersBefore = -1, markersOff = -1, shownAfterClick = -1, shownAfterDeadClick = -1;
    std::vector<CStackRuler::SCadMarker> markers;
    int markerPixels = -1, outsidePixels = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The mammography tools need the archive's mammography module.
        if (!ListPluginsAndWait(program, Archive())) {
            ADD_FAILURE() << "the archive's plug-in list names the mammography module";
            return true;
        }
        ResetInput();
        CImagePanel* panel = MammogramPanel(program);
        EXPECT_NE(panel, nullptr) << "the mammograms are hung";
        if (panel == nullptr) return true;
        InputsActivate(program, *panel);
        int at = 0;
        for (CTileImg* t : panel->GetTiles()) {
            if (t->GetImage()->GetSopInstanceUid() == MassViewUid()) massIndex = at;
            ++at;
        }
        // The mass must not be on the first view: the test starts there, and a click that pages to
        // it would otherwise change nothing. Position 0 and "not found" both end here and fail the
        // assertion after the run.
        if (massIndex <= 0) return true;
        // Starts at position 0, so that a click without effect leaves the stack index at 0 and a
        // working one moves it to massIndex.
        panel->ShowImageAt(0, true, false, true);
        CommandsContainer& commands = *program.App().Commands();
        // The corner texts off: in this small cell they leave the ruler no room.
        EXPECT_EQ(customize_steps::RunWithInt(commands, "SetShowImageInfo", 0), 0);
        EXPECT_EQ(commands.FindByName("ShowStackRulerLeft")->Run(nullptr), 0);
        InputsDrain(program);
        CTileView* view = panel->GetFirstView();
        if (view == nullptr) return true;
        CStackRuler& ruler = *view->GetStackRuler();
        // The ruler's visibility and markers are read only after a paint, here and after each
        // switch of the CAD display below.
        PaintAll();
        EXPECT_TRUE(ruler.IsVisible());
        markersBefore = static_cast<int>(ruler.GetCadMarkers().size());

        EXPECT_EQ(customize_steps::RunWithInt(commands, "SetMammoCAD", 1), 0);
        InputsDrain(program);
        const auto withMarkers = PaintedView(*view);
        // A copy, still needed when the ruler has dropped its own markers: the rectangle tells
        // where to compare and click afterwards, and the checks read the values after the program
        // has closed.
        markers = ruler.GetCadMarkers();
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            withMarkers->shown->SavePng(std::string(pictures) + "/program_cad_stack_ruler.png");
        if (markers.size() != 1) return true;
        const RECT r = markers.front().rect;
        const POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};

        EXPECT_EQ(customize_steps::RunWithInt(commands, "SetMammoCAD", 0), 0);
        InputsDrain(program);
        const auto without = PaintedView(*view);
        markersOff = static_cast<int>(ruler.GetCadMarkers().size());
        // Half the marker's width less one point, and at least 1. A marker 10 points wide gives a
        // reach of 4, a box 9 points wide that stays within its sides.
        const int reach = std::max(1, (r.right - r.left) / 2 - 1);
        markerPixels = Differing(*withMarkers, *without, centre, reach);
        // Away from the ruler nothing changed.
        outsidePixels = Differing(*withMarkers, *without, POINT{view->GetTile()->m_sizeView.cx / 2, centre.y}, reach);
        // Off: the marker's place does nothing. (The two clicks stand apart,
        // so that the second is no double click.)
        const POINT dead{r.left + 4, centre.y}, live{r.right - 6, centre.y};
        // A drag that ends where it starts is a plain click: button down and up at one point. The
        // marker is switched off at this moment, so the stack index has to stay at 0.
        InjectDrag(VK_LBUTTON, ScreenPointOf(view->GetSafeHwnd(), dead), ScreenPointOf(view->GetSafeHwnd(), dead), 1);
        shownAfterDeadClick = static_cast<int>(panel->m_nStackIndex);

        EXPECT_EQ(customize_steps::RunWithInt(commands, "SetMammoCAD", 1), 0);
        InputsDrain(program);
        // The marker must be back on the ruler before the second click, which is why the switch is
        // followed by a paint and a check of the count.
        PaintAll();
        EXPECT_EQ(ruler.GetCadMarkers().size(), 1u);
        InjectDrag(VK_LBUTTON, ScreenPointOf(view->GetSafeHwnd(), live), ScreenPointOf(view->GetSafeHwnd(), live), 1);
        shownAfterClick = static_cast<int>(panel->m_nStackIndex);
        EXPECT_EQ(customize_steps::RunWithInt(commands, "SetMammoCAD", 0), 0);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("cad.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_GT(massIndex, 0) << "the mass is on a later view";
    EXPECT_EQ(markersBefore, 0) << "no markers until \"Show CAD\" is on";
    ASSERT_EQ(markers.size(), 1u) << "one view has findings";
    // The first and last position are equal because the marker covers a single view.
    EXPECT_EQ(markers.front().first, massIndex);
    EXPECT_EQ(markers.front().last, massIndex);
    EXPECT_EQ(markers.front().tile, massIndex);
    EXPECT_EQ(markers.front().calcifications, 0);
    EXPECT_EQ(markers.front().densities, 1) << "the mass";
    EXPECT_EQ(markers.front().source, 1) << "the maker of the report";
    EXPECT_GT(markerPixels, 20) << "the marker is drawn";
    // The same size of box at the same height in the middle of the view. Zero there shows that the
    // points counted at the ruler come from the marker and not from a change of the whole picture.
    EXPECT_EQ(outsidePixels, 0);
    EXPECT_EQ(markersOff, 0);
    EXPECT_EQ(shownAfterDeadClick, 0) << "a switched-off marker does not page";
    EXPECT_EQ(shownAfterClick, massIndex) << "the click shows the view with the finding";
}

TEST_F(CadAndAutoStateProgramTest, AutomaticModeOneMakesOneStatePerTileAsTheFirstRulerIsDrawn) {
    struct SCase {
        int send, sendAuto;
        bool expected;
    };
    // The state is expected to be marked for sending when either setting is on: the first case has
    // only PS_SendAuto, the second neither, the third only PS_Send.
    const SCase cases[] = {{0, 1, true}, {0, 0, false}, {1, 0, true}};
    // Each case adds one value to every one of these vectors, so index i belongs to cases[i] in
    // the checks after the run.
    std::vector<int> made, madeAfterSecond;
    std::vector<bool> sendFlags, linked;
    std::vector<int> rulersInFigure, changedPixels;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = InputsSeriesPanel(program, true);
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return true;
        InputsActivate(program, *panel);
        CPropertyManager& settings = program.App().Settings();
        // The tiles follow the application's automatic settings.
        SAutoPSSettings automatic = program.App().AutoPS();
        // Only the mode is changed. The other automatic settings are handed back as they were
        // read, here and when the mode is set to 0 at the end.
        automatic.mode = 1;
        program.App().SetAutoPS(automatic);
        EXPECT_EQ(program.App().Commands()->FindByName("AnnotationRuler")->Run(nullptr), 0);
        // Each case works on a slice of its own, 5, 12 and 19, so its first ruler meets a tile
        // that the cases before have not drawn on.
        int slice = 5;
        for (const SCase& c : cases) {
            settings.SetInt("Settings/PresentationState/PS_Send", c.send, false);
            settings.SetInt("Settings/PresentationState/PS_SendAuto", c.sendAuto, false);
            panel->ShowImageAt(slice, true, false, true);
            slice += 7;
            InputsDrain(program);
            CTileView* view = panel->GetFirstView();
            CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
            CDcvStudy* study = tile != nullptr ? tile->GetStudy() : nullptr;
            if (study == nullptr) return true;
            // States of earlier cases stay in the study, so each case counts from here: the third
            // starts with two more than the first and must still report one new state.
            const size_t before = study->PresentationStates().size();
            const auto plain = PaintedView(*view);
            const POINT a = tile->MapPointByOrientation(POINT{60, 100}), b = tile->MapPointByOrientation(POINT{160, 100});
            annotation_program::InjectDrag(*view, a, b);
            made.push_back(static_cast<int>(study->PresentationStates().size() - before));
            // Read between the two rulers, so the link and the send flag are those the first ruler
            // alone brought about.
            CPSData* state = tile->GetLinkedFigurePS();
            linked.push_back(state != nullptr && state->kind == CPSData::kMadeHere);
            sendFlags.push_back(state != nullptr && state->sendFlag);
            // Drawn 60 rows below the first ruler, clear of it, so that the drag starts a new
            // ruler.
            annotation_program::InjectDrag(*view, tile->MapPointByOrientation(POINT{60, 160}),
                                           tile->MapPointByOrientation(POINT{180, 170}));
            // Counted from the same start as before the first ruler, so 1 means that the second
            // made no further state.
            madeAfterSecond.push_back(static_cast<int>(study->PresentationStates().size() - before));
            const IPSFigure* figure = tile->GetLinkedFigure();
            const std::string lines = figure != nullptr ? figure->GetFigureAnnotationLines() : std::string();
            int rulers = 0;
            // Steps from line start to line start and counts the lines that begin with "ruler".
            // For "ruler a\nruler b\n" the positions are 0, 8 and 16; the last is the length of
            // the text and ends the loop. An empty text gives 0.
            for (size_t at = 0; at < lines.size(); at = lines.find('\n', at) + 1) {
                rulers += lines.compare(at, 5, "ruler") == 0;
                // Needed when the last line has no line break: the search would give npos, and
                // npos + 1 is 0, so the loop would start again from the beginning and never end.
                if (lines.find('\n', at) == std::string::npos) break;
            }
            rulersInFigure.push_back(rulers);
            const auto ruled = PaintedView(*view);
            // The box lies round the middle between the first ruler's two ends.
            changedPixels.push_back(Differing(*plain, *ruled, POINT{(a.x + b.x) / 2, a.y}, 60));
            if (const char* pictures = std::getenv("QV_TEST_PICTURES"); pictures != nullptr && made.size() == 1)
                ruled->shown->SavePng(std::string(pictures) + "/program_auto_state_rulers.png");
        }
        automatic.mode = 0;
        program.App().SetAutoPS(automatic);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("auto.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    // The hook may return in the middle of the cases. This check has to come first, as the loop
    // below reads every vector by the index of the case.
    ASSERT_EQ(made.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(made[i], 1) << "the first ruler makes one state";
        EXPECT_EQ(madeAfterSecond[i], 1) << "the second ruler makes none";
        EXPECT_TRUE(linked[i]) << "the tile shows the state made here";
        EXPECT_EQ(sendFlags[i], cases[i].expected);
        EXPECT_EQ(rulersInFigure[i], 2) << "both rulers are in the state's figure";
        EXPECT_GT(changedPixels[i], 60) << "the rulers are drawn";
    }
}

namespace cad_program {

// The mammograms' panel, active, showing the view with the finding: its
// first view, or null.
CTileView* ShowMassView(CProgram& program, CImagePanel*& panel) {
    // The panel is handed back through the parameter even when the result is null. Null can mean
    // that no mammograms are hung, that no tile has the mass's image, or that the panel has no
    // first view.
    panel = MammogramPanel(program);
    if (panel == nullptr) return nullptr;
    InputsActivate(program, *panel);
    int64_t index = -1, at = 0;
    for (CTileImg* t : panel->GetTiles()) {
        if (t->GetImage()->GetSopInstanceUid() == MassViewUid()) index = at;
        ++at;
    }
    if (index < 0) return nullptr;
    panel->ShowImageAt(index, true, false, true);
    InputsDrain(program);
    return panel->GetFirstView();
}

}  // namespace cad_program

// The mark classes a tile that follows the global choice draws are those of
// the moment it paints: "Settings/ShowMammoCADMarkers" changed to the
// summary alone takes the mass's mark off at the next paint, with nothing
// applied again; no class at all leaves no mark. The tile's own choice
// keeps its classes whatever the global ones are.
TEST_F(CadAndAutoStateProgramTest, TheMarksDrawTheClassesOfTheMomentThePanelPaints) {
    // Should the view or its CAD figure be missing, the hook returns before followed is set, and
    // the first check after the run fails.
    int glyph = -1, glyphSummaryOnly = -1, summaryOnly = -1, ownGlyph = -1;
    bool followed = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CImagePanel* panel = nullptr;
        CTileView* view = ShowMassView(program, panel);
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        if (tile == nullptr || tile->GetCADFigure() == nullptr) return true;
        followed = tile->m_nCADMarkers == -1;
        const POINT mass = tile->MapPointByOrientation(POINT{kMassColumn, kMassRow});
        auto& settings = program.App().Settings();
        const auto all = PaintedView(*view);
        // A changed setting repaints the cells (as the profile's options do);
        // nothing is applied to the tiles again.
        auto change = [&](int mask) {
            // Only the setting is written. The tile's own value stays at -1 throughout these
            // steps, so a change in the picture can only come from reading the setting again.
            settings.SetInt("Settings/ShowMammoCADMarkers", mask, false);
            panel->InvalidateViews();
            InputsDrain(program);
        };
        change(0x80);
        const auto summary = PaintedView(*view);
        // With no class left, this painting is free of marks and becomes the base of the
        // comparisons below, although the report is still applied to the tile.
        change(0);
        const auto none = PaintedView(*view);
        // The tile's own classes: the finding marks alone, the global ones still none.
        tile->SetCADMarkers(0x100);
        // Painted while the global mask is still 0, so a mark seen here can only come from the
        // tile's own 0x100.
        const auto own = PaintedView(*view);
        // Gives the tile back to the global choice, and the next line restores the three classes
        // that the test began with.
        tile->SetCADMarkers(-1);
        settings.SetInt("Settings/ShowMammoCADMarkers", 0x380, false);
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            summary->shown->SavePng(std::string(pictures) + "/program_cad_summary_only.png");
        glyph = Differing(*all, *none, mass, 14);
        glyphSummaryOnly = Differing(*summary, *none, mass, 14);
        const int whole = std::max(none->screen.right - none->screen.left, none->screen.bottom - none->screen.top);
        summaryOnly = Differing(*summary, *none, POINT{0, 0}, whole) - Differing(*summary, *none, mass, 20);
        ownGlyph = Differing(*own, *none, mass, 14);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("cad.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(followed) << "the tile follows the global classes";
    EXPECT_GT(glyph, 40) << "all classes: the mass's mark";
    EXPECT_LT(glyphSummaryOnly, 3) << "the summary alone: no mark at the next paint";
    EXPECT_GT(summaryOnly, 40) << "the summary box";
    EXPECT_GT(ownGlyph, 40) << "the tile's own classes draw the mark";
}

// The CAD part switches of the reading commands set the classes every tile
// draws: "Show graphic" off takes the mass's mark away and leaves the
// summary, "Show header" off the summary too; switched again ("toggle") the
// mark comes back, and the profile's value follows.
TEST_F(CadAndAutoStateProgramTest, TheCadPartSwitchesChooseTheClassesEveryTileDraws) {
    // The paintings are compared in pairs that differ in one switch where possible, so each of
    // these numbers tells what that switch drew or removed.
    int markOff = -1, summaryLeft = -1, summaryOff = -1, markBack = -1;
    int32_t storedOff = -1, storedBack = -1, headerItem = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        // The mammography tools need the archive's mammography module.
        if (!ListPluginsAndWait(program, Archive())) {
            ADD_FAILURE() << "the archive's plug-in list names the mammography module";
            return true;
        }
        ResetInput();
        CImagePanel* panel = nullptr;
        CTileView* view = ShowMassView(program, panel);
        CTileImg* tile = view != nullptr ? view->GetTile() : nullptr;
        if (tile == nullptr || tile->GetCADFigure() == nullptr) return true;
        const POINT mass = tile->MapPointByOrientation(POINT{kMassColumn, kMassRow});
        auto& commands = *program.App().Commands();
        auto& settings = program.App().Settings();
        // Runs one command and returns the view as painted after it. The argument 0 switches a
        // part off and -1 turns it over. Draining the input before painting lets what the command
        // set off take effect first.
        auto run = [&](const char* name, int32_t argument) {
            EXPECT_EQ(commands.FindByName(name)->Run(new Corvane::CCD_Data<int32_t>(argument)), 0) << name;
            InputsDrain(program);
            return PaintedView(*view);
        };
        const auto all = PaintedView(*view);
        const auto noGraphic = run("SetMammoCADShowGraphic", 0);
        // Read straight after the first switch and before the header is touched: 0x380 less the
        // graphic bit 0x100 gives the 0x280 checked below.
        settings.GetInt("Settings/ShowMammoCADMarkers", storedOff, false);
        const auto nothing = run("SetMammoCADShowHeader", 0);
        // Read while the header is off, so the expected value is 0. If the item does not exist,
        // headerItem keeps its -1 and the check fails.
        if (CTQSystemItem* item = program.App().CommandManager()->GetVariable(kCadHeaderItem)) headerItem = item->GetValue();
        // The header is still off at this point, so this painting has the mass's mark but no
        // summary. That is why it is compared with the others only round the mass.
        const auto back = run("SetMammoCADShowGraphic", -1);
        // Turns the header on again as well, which brings the stored classes back to 0x380 as the
        // test found them.
        run("SetMammoCADShowHeader", -1);
        settings.GetInt("Settings/ShowMammoCADMarkers", storedBack, false);
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            noGraphic->shown->SavePng(std::string(pictures) + "/program_cad_switch_no_graphic.png");
        const int whole = std::max(all->screen.right - all->screen.left, all->screen.bottom - all->screen.top);
        markOff = Differing(*all, *noGraphic, mass, 14);
        summaryLeft = Differing(*noGraphic, *nothing, POINT{0, 0}, whole) - Differing(*noGraphic, *nothing, mass, 20);
        // Despite its name, this counts the mark's return: both paintings are without the header,
        // and between them only the graphics were switched on again.
        summaryOff = Differing(*nothing, *back, mass, 14);
        markBack = Differing(*all, *back, mass, 14);
        ResetInput();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("cad.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_GT(markOff, 40) << "without graphics the mass's mark goes";
    EXPECT_EQ(storedOff, 0x280) << "the profile's classes follow";
    EXPECT_GT(summaryLeft, 40) << "the summary goes with the header";
    EXPECT_EQ(headerItem, 0) << "the header item shows its bit";
    EXPECT_GT(summaryOff, 40) << "graphics on again: the mark is back";
    EXPECT_LT(markBack, 3) << "as it was";
    EXPECT_EQ(storedBack, 0x380);
}
