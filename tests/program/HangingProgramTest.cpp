// The layout rules in the running viewer: a rule and a layout of the user's
// profile choose how the sample study and its prior open.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/oflog.h>

#include <memory>
#include <string>
#include <vector>

#include "app/program/ProgramHanging.h"
#include "commands/Command.h"
#include "commands/CommandData.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "layout/VirtualHP.h"
#include "tests/dicom/DicomTestSupport.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/SampleStudy.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

using namespace program_test;

namespace {

// One image cell of a page as the grid writes it.
std::string HungCell(int id, int left, int right, const std::string& reference, int series,
                     const std::string& description) {
    const std::string state = "1 1 0 0 " + reference + " " + std::to_string(series) + " <<<" + description +
                              ">>> smartlinkid 1";
    return std::to_string(id) + " " + std::to_string(left) + " " + std::to_string(right) + " 0 1 i5 image" +
           std::to_string(state.size()) + " " + state;
}

// Two cells side by side: the current study's axial CT, stored as its sixth
// series, and the first series of the fourth prior, which the document does
// not have; each as the study the layout was made from described it.
std::string ComparisonLayout() {
    const std::string page = "(0 (0 )(1 2 5000 )(2 " + HungCell(0, 0, 2, "c0", 5, "Chest phantom, axial 5 mm") +
                             HungCell(1, 2, 1, "p3", 0, "CT chest axial") + ")0 )";
    return "(5 (layoutname (CT prior compare)) (Detailed 0) (modality[ CT ]) () ((Row 0 Col 0 0 1 0 " + page + ")))";
}

// As the profile's XML carries a text.
std::string XmlText(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '&' ? "&amp;" : std::string(1, c);
    return out;
}

}  // namespace

class HangingProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() { StartArchiveWithPriorCT(4, 7, 64); }
};

// The profile's rule names the layout for a document of two studies; the
// sample study opens on it, its prior standing in for the fourth prior.
TEST_F(HangingProgramTest, TheRuleOfTheProfileChoosesTheLayoutTheStudyOpensOn) {
    const std::string launch = Archive().LaunchText();
    ASSERT_NE(launch.find("#PrimaryStatus: Prior1"), std::string::npos);
    const fs::path file = home.Root() / "with-prior.qvs";
    std::ofstream(file, std::ios::binary) << launch;

    const std::string rule = "$studynumber=2";
    const std::string name = "CT prior compare";
    std::string layoutName, cellStates;
    int studies = 0, priors = 0, pageCells = -1, resolvedKind = 0, resolvedNumber = -1, matched = -2, current = -2;
    std::string description, builtinName, afterHandChange = "unchanged";
    // What each cell of the chosen layout shows: its study (1 current, 3
    // prior, 0 another or none), its image's size and whether its tile drew.
    std::vector<int> shownKinds;
    std::vector<std::pair<int, int>> shownSizes;
    int builtinScreens = 0, builtinCells = 0, builtinPriors = -1;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        // What the archive's copy of the user's profile holds, applied as sign-in applies it.
        CQVApp& app = program.App();
        app.Settings().SetXML("HangingProtocol/Layouts",
                              "<HPs><HP><Name>" + name + "</Name><Modality>CT</Modality><State>" + XmlText(ComparisonLayout()) +
                                  "</State></HP></HPs>",
                              false);
        app.Settings().SetString("HangingProtocol/Rules",
                                 "1 1" + std::to_string(rule.size()) + " " + rule + std::to_string(name.size()) + " " + name,
                                 false);
        app.Settings().SetInt("HangingProtocol/HangingProtocolLearning", 1, false);
        const std::string profile = app.Settings().SaveProfile();
        app.SetServerProfileText(profile);
        EXPECT_EQ(app.LoadUserProfile(kProfileServer), 0);
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + file.string() + "\")]"));
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        studies = static_cast<int>(document.Studies().size());
        while (document.StudyList().FindNthOfKind(3, nullptr, priors)) ++priors;
        layoutName = program.Protocols()->Protocols().currentLayout;
        CGridCollection& collection = program.Frames().Collection();
        CVirtualHP* shown = collection.GetActiveVirtualHPObject();
        CGridPage* page = shown ? shown->GetPage(0) : nullptr;
        if (page) {
            pageCells = static_cast<int>(page->Cells().size());
            for (const auto& cell : page->Cells()) {
                cellStates += cell->GetStateText() + "|";
                auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
                CDcvStudy* study = content ? content->GetCurrentStudy() : nullptr;
                shownKinds.push_back(!study                                                       ? 0
                                     : study == document.StudyList().FindNthOfKind(1, nullptr, 0) ? 1
                                     : study == document.StudyList().FindNthOfKind(3, nullptr, 0) ? 3
                                                                                                  : 2);
                CDcvImage* image = content ? content->Panel().GetCurrentImage() : nullptr;
                shownSizes.emplace_back(image ? image->GetColumns() : 0, image ? image->GetRows() : 0);
            }
        }
        const LayoutItemMap& map = collection.GetItemMap();
        resolvedKind = 3;
        resolvedNumber = 3;
        map.ResolveReference(resolvedKind, resolvedNumber);
        matched = map.GetMatchedSeries(LayoutItemMap::Key('p', resolvedNumber), 0);
        description = map.GetItemDescriptionByKind(resolvedKind, resolvedNumber, 0);
        // The series-description matcher placed the current study's CT,
        // which the layout stored under another position.
        current = map.GetMatchedSeries(LayoutItemMap::Key('c', 0), 5);
        // The command a macro or shortcut runs: a built-in layout by its name.
        program.App().Commands()->RunSetHangingProtocol("~ MG Comparision");
        builtinName = program.Protocols()->Protocols().currentLayout;
        builtinScreens = collection.GetVirtualHPCount();
        CVirtualHP* first = collection.GetVirtualHP(0);
        builtinCells = first && first->GetPage(0) ? static_cast<int>(first->GetPage(0)->Cells().size()) : -1;
        builtinPriors = map.GetResolvedReference(LayoutItemMap::Key('p', 0));
        // The user makes the active page one cell: the grid no longer shows the layout.
        // (The run holds the argument and frees it.)
        if (Corvane::ICommand* grid = program.App().Commands()->BuiltIn("SetGridMode"))
            grid->Run(new Corvane::CCD_Data<Corvane::SGridModeData>(Corvane::SGridModeData{1, 1, 1}));
        afterHandChange = program.Protocols()->Protocols().currentLayout;
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(studies, 2);
    EXPECT_EQ(priors, 1);
    EXPECT_EQ(layoutName, name);
    EXPECT_EQ(pageCells, 2);
    // Each cell shows its study's CT: the sample's 256² slices in the
    // first, the prior's 64² ones in the second, which the layout named as
    // the fourth prior.
    EXPECT_EQ(shownKinds, (std::vector<int>{1, 3})) << cellStates;
    EXPECT_EQ(shownSizes, (std::vector<std::pair<int, int>>{{256, 256}, {64, 64}})) << cellStates;
    // The fourth prior the layout names is the one prior the document has.
    EXPECT_EQ(resolvedKind, 3);
    EXPECT_EQ(resolvedNumber, 0);
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(description, "ct chest axial");
    EXPECT_EQ(current, 0);
    // The built-in comparison: CC and MLO screens of four cells, its prior
    // cells given the document's prior.
    EXPECT_EQ(builtinName, "~ MG Comparision");
    EXPECT_EQ(builtinScreens, 2);
    EXPECT_EQ(builtinCells, 4);
    EXPECT_EQ(builtinPriors, LayoutItemMap::Key('p', 0));
    EXPECT_EQ(afterHandChange, "") << "a grid changed by hand names no layout";
}

namespace {

// One MR series of the study written with DCMTK: its own image size, so
// that a cell's image tells which series it came from.
struct SMrSeries {
    std::string description;
    int number;
    int slices;
    int side;
    bool axial;
};

void WriteMrSeries(const fs::path& folder, const SMrSeries& s, const std::string& study) {
    char uid[100];
    const std::string series = dcmGenerateUniqueIdentifier(uid, SITE_SERIES_UID_ROOT);
    for (int i = 0; i < s.slices; ++i) {
        const auto side = static_cast<uint16_t>(s.side);
        const std::unique_ptr<DcmFileFormat> file = MakeImageFile({"mr", side, side, 1, 12, 1});
        DcmDataset& ds = *file->getDataset();
        ds.putAndInsertString(DCM_Modality, "MR");
        ds.putAndInsertString(DCM_PatientID, "WORDS1");
        ds.putAndInsertString(DCM_StudyInstanceUID, study.c_str());
        ds.putAndInsertString(DCM_SeriesInstanceUID, series.c_str());
        ds.putAndInsertString(DCM_FrameOfReferenceUID, (study + ".1").c_str());
        ds.putAndInsertString(DCM_SeriesDescription, s.description.c_str());
        ds.putAndInsertString(DCM_SeriesNumber, std::to_string(s.number).c_str());
        ds.putAndInsertString(DCM_InstanceNumber, std::to_string(i + 1).c_str());
        ds.putAndInsertString(DCM_PixelSpacing, "1\\1");
        ds.putAndInsertString(DCM_WindowCenter, "2048");
        ds.putAndInsertString(DCM_WindowWidth, "4096");
        ds.putAndInsertString(DCM_ImageOrientationPatient, s.axial ? "1\\0\\0\\0\\1\\0" : "0\\1\\0\\0\\0\\-1");
        const std::string position = s.axial ? "0\\0\\" + std::to_string(5 * i) : std::to_string(5 * i) + "\\0\\0";
        ds.putAndInsertString(DCM_ImagePositionPatient, position.c_str());
        const fs::path path = folder / ("s" + std::to_string(s.number) + "_" + std::to_string(i) + ".dcm");
        ASSERT_TRUE(file->saveFile(path.string().c_str(), EXS_LittleEndianExplicit).good());
    }
}

// Two cells as the study the layout was made from had them: its T1 axial
// as series 0 and its T2 sagittal as series 3.
std::string WordingLayout() {
    const std::string page = "(0 (0 )(1 2 5000 )(2 " + HungCell(0, 0, 2, "c0", 0, "T1 AX") +
                             HungCell(1, 2, 1, "c0", 3, "T2 SAG") + ")0 )";
    return "(5 (layoutname (MR by description)) (Detailed 0) (modality[ MR ]) () ((Row 0 Col 0 0 1 0 " + page + ")))";
}

}  // namespace

// However the scanner words the T1 axial series, the layout's first cell
// gets it: the series-description matcher places each series the layout
// stored by its words, not by its place in the study (where a localizer,
// a T2 sagittal and a T2 axial come first).
TEST_F(HangingProgramTest, CellsGetTheirSeriesByDescriptionHoweverItIsWorded) {
    const std::string name = "MR by description";
    const std::string rule = "$studynumber=1";
    for (const std::string wording : {"T1 AX", "AX T1", "t1ax"}) {
        SCOPED_TRACE(wording);
        const fs::path folder = home.Root() / ("words-" + std::to_string(std::hash<std::string>{}(wording)));
        fs::create_directories(folder);
        char uid[100];
        const std::string study = dcmGenerateUniqueIdentifier(uid, SITE_STUDY_UID_ROOT);
        for (const SMrSeries& s : {SMrSeries{"Localizer", 1, 1, 40, false}, SMrSeries{"T2 SAG", 2, 3, 48, false},
                                   SMrSeries{"T2 AX", 3, 3, 56, true}, SMrSeries{wording, 4, 3, 32, true}})
            WriteMrSeries(folder, s, study);
        // Served by an archive of its own and opened from its launch text, as the reader opens a study.
        SFixtureOptions options;
        options.folder = folder.string();
        CFixtureServer archive(options);
        std::string error;
        ASSERT_TRUE(archive.Start(error)) << error;
        const fs::path launch = folder.parent_path() / (folder.filename().string() + ".qvs");
        ASSERT_TRUE(archive.WriteLaunchText(launch.string(), error)) << error;

        std::string layoutName, cellStates;
        std::vector<std::string> shownSeries;
        std::vector<int> shownSides;
        int32_t firstMatched = -2, secondMatched = -2;
        int compared = 0;
        size_t clusters = 0;
        SViewerHooks hooks;
        hooks.atStart = [&](CProgram& program) {
            CQVApp& app = program.App();
            app.Settings().SetXML("HangingProtocol/Layouts",
                                  "<HPs><HP><Name>" + name + "</Name><Modality>MR</Modality><State>" +
                                      XmlText(WordingLayout()) + "</State></HP></HPs>",
                                  false);
            app.Settings().SetString("HangingProtocol/Rules",
                                     "1 1" + std::to_string(rule.size()) + " " + rule + std::to_string(name.size()) +
                                         " " + name,
                                     false);
            app.Settings().SetInt("HangingProtocol/HangingProtocolLearning", 1, false);
            // What learning stored before: read with the profile.
            app.Settings().SetString("HangingProtocol/Clusters", "3 ny2 MRnnnnnnnnn3 " + std::to_string(name.size()) +
                                                                  " " + name + "0 ",
                                     false);
            app.SetServerProfileText(app.Settings().SaveProfile());
            EXPECT_EQ(app.LoadUserProfile(kProfileServer), 0);
            clusters = program.Protocols()->Protocols().Clusters().Nodes().size();
            EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch.string() + "\")]"));
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            layoutName = program.Protocols()->Protocols().currentLayout;
            CGridCollection& collection = program.Frames().Collection();
            CVirtualHP* shown = collection.GetActiveVirtualHPObject();
            CGridPage* page = shown ? shown->GetPage(0) : nullptr;
            if (!page) return true;
            for (const auto& cell : page->Cells()) {
                cellStates += cell->GetStateText() + "|";
                auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
                CDcvImage* image = content ? content->Panel().GetCurrentImage() : nullptr;
                shownSeries.push_back(image && image->GetGroup() ? image->GetGroup()->GetSeriesDescription() : "");
                shownSides.push_back(image ? image->GetColumns() : 0);
                // What the cell's view shows is that image, as the imaging layer renders it.
                if (CTileView* view = content ? content->Panel().GetFirstView() : nullptr) {
                    const auto pixels = PaintedView(*view);
                    compared += tile_pixels::ExpectMatchesReference(*view, *pixels);
                }
            }
            const LayoutItemMap& map = collection.GetItemMap();
            firstMatched = map.GetMatchedSeries(LayoutItemMap::Key('c', 0), 0);
            secondMatched = map.GetMatchedSeries(LayoutItemMap::Key('c', 0), 3);
            return true;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_EQ(layoutName, name);
        EXPECT_EQ(shownSeries, (std::vector<std::string>{wording, "T2 SAG"})) << cellStates;
        EXPECT_EQ(shownSides, (std::vector<int>{32, 48})) << cellStates;
        EXPECT_EQ(firstMatched, 3) << "the study's fourth series";
        EXPECT_EQ(secondMatched, 1);
        EXPECT_GT(compared, 0) << "the cells' pixels were compared";
        EXPECT_EQ(clusters, 1u) << "the profile's learned clusters were read";
    }
}

#include "app/dialogs/RuleDialogs.h"
#include "platform/DisplayBackend.h"
#include "platform/MessageQueue.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/LayoutDropListSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "dicom/ModalityTable.h"
#include "server/DocumentTransfers.h"

namespace {

constexpr const char* kKept = "CT prior compare";

// The sample study alone: its prior would arrive while the layout is being
// chosen, so that the counts a learned rule holds (series per study, their
// single-image marks) would depend on how far its transfer had come.
std::string CurrentStudyOnly(const std::string& launch) {
    const size_t prior = launch.find("#PrimaryStatus: Prior");
    return prior == std::string::npos ? launch : launch.substr(0, prior);
}

// The user's profile of the learning runs: the comparison layout, no rules,
// learning as given; applied as sign-in applies it, then the sample study
// and its prior opened (the viewer deletes a launch file it has read, so
// each start writes it anew).
void SignInAndOpen(CProgram& program, const fs::path& launch, const std::string& launchText, int learning,
                   const std::string& profile = {}, const std::string& rules = {}) {
    std::ofstream(launch, std::ios::binary) << launchText;
    CQVApp& app = program.App();
    if (profile.empty()) {
        app.Settings().SetXML("HangingProtocol/Layouts",
                              std::string("<HPs><HP><Name>") + kKept + "</Name><Modality>CT</Modality><State>" +
                                  XmlText(ComparisonLayout()) + "</State></HP></HPs>",
                              false);
        app.Settings().SetString("HangingProtocol/Rules", rules, false);
        app.Settings().SetString("HangingProtocol/Clusters", "", false);
        app.Settings().SetInt("HangingProtocol/HangingProtocolLearning", learning, false);
        app.SetServerProfileText(app.Settings().SaveProfile());
    } else {
        app.SetServerProfileText(profile);
    }
    EXPECT_EQ(app.LoadUserProfile(kProfileServer), 0);
    EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch.string() + "\")]"));
}

int FirstPageCells(CProgram& program) {
    CVirtualHP* shown = program.Frames().Collection().GetActiveVirtualHPObject();
    CGridPage* page = shown ? shown->GetPage(0) : nullptr;
    return page ? static_cast<int>(page->Cells().size()) : -1;
}

}  // namespace

// The user picks a layout in the toolbar's drop list and keeps it for ten
// seconds (the test's clock): the study is learned as rule "1" for that
// layout, stored with its cluster, and "HP rule editor" lists it. The next
// start opens the same kind of study on that layout by itself.
TEST_F(HangingProgramTest, ALayoutKeptTenSecondsIsLearnedAndTheNextSuchStudyOpensOnIt) {
    const fs::path file = home.Root() / "learn.qvs";
    std::string openedOn = "(not loaded)", picked, rulesStored, clustersStored;
    bool pending = false, pendingAt9s = false, ran = false;
    std::vector<std::string> rulesAt9s, ruleNames, ruleLayouts, listed;
    int cellsPicked = -1;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) { SignInAndOpen(program, file, CurrentStudyOnly(Archive().LaunchText()), 1); };
    hooks.onDialog = [&](CProgram&, CTQFloatingWindow& window) {
        auto* list = dynamic_cast<CRulesList*>(&window);
        ASSERT_NE(list, nullptr) << window.GetTitle();
        listed = list->ListRows(CRulesList::kList);
        RedrawWindow(list->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(list->GetSafeHwnd(), "program_learned_rules_list.png");
        ClickWindow(list->ControlWindow(2));
    };
    const auto learn = [&](CProgram& program) {
        ran = true;
        CProgramHanging& hanging = *program.Protocols();
        openedOn = hanging.Protocols().currentLayout;
        SetDrivenClock(true);
        ResetInput();
        EXPECT_TRUE(PickLayoutInDropList(program, kKept));
        picked = hanging.Protocols().currentLayout;
        cellsPicked = FirstPageCells(program);
        pending = hanging.IsLearningPending();
        AdvanceDrivenClock(9000);
        PumpAsProgram(program);
        pendingAt9s = hanging.IsLearningPending();
        for (const auto& rule : hanging.Protocols().Rules().Rules()) rulesAt9s.push_back(rule->name);
        AdvanceDrivenClock(1000);
        EXPECT_TRUE(PumpUntil(program, [&] { return !hanging.IsLearningPending(); }));
        SetDrivenClock(false);
        for (const auto& rule : hanging.Protocols().Rules().Rules()) {
            ruleNames.push_back(rule->name);
            ruleLayouts.push_back(rule->layout);
        }
        program.App().Settings().GetString("HangingProtocol/Rules", rulesStored, false);
        program.App().Settings().GetString("HangingProtocol/Clusters", clustersStored, false);
        if (Corvane::ICommand* show = program.App().Commands()->BuiltIn("ShowHPRuleEditor")) show->Run(nullptr);
        InputsDrain(program);
        ResetInput();
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        program.Post([&] { learn(program); });
        return false;
    };
    SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(ran) << run.AllMessages();
    EXPECT_EQ(openedOn, "") << "no rule and no modality layout: the default hanging";
    EXPECT_EQ(picked, kKept);
    EXPECT_EQ(cellsPicked, 2);
    EXPECT_TRUE(pending) << "a pick starts the wait";
    EXPECT_TRUE(pendingAt9s);
    EXPECT_TRUE(rulesAt9s.empty()) << "nothing is learned before ten seconds";
    EXPECT_EQ(ruleNames, (std::vector<std::string>{"1"}));
    EXPECT_EQ(ruleLayouts, (std::vector<std::string>{kKept}));
    EXPECT_NE(rulesStored.find(std::string("16 ") + kKept), std::string::npos) << rulesStored;
    EXPECT_NE(rulesStored.find("$studynumber=1 & $seriesnumber=6"), std::string::npos) << rulesStored;
    // The study's own modality, which its launch text did not name: taken from its first image.
    EXPECT_NE(rulesStored.find("$mod=\"ct\""), std::string::npos) << rulesStored;
    EXPECT_EQ(rulesStored.find("default"), std::string::npos) << rulesStored;
    EXPECT_NE(clustersStored.find(kKept), std::string::npos) << clustersStored;
    ASSERT_FALSE(listed.empty()) << "HP rule editor lists the learned rule";
    EXPECT_EQ(listed.front(), "1");

    // The next start reads the profile the exit posted to the archive: the
    // study opens on the learned layout.
    EXPECT_NE(Archive().UserProfile().find(kKept), std::string::npos) << "the exit posted the learned rule";
    int cells = -1;
    SViewerHooks second;
    second.atStart = [&](CProgram& program) {
        std::ofstream(file, std::ios::binary) << CurrentStudyOnly(Archive().LaunchText());
        EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + file.string() + "\")]"));
    };
    std::string valuesAtOpen;
    second.onLoaded = [&](CProgram& program, CDicomDoc&) {
        openedOn = program.Protocols()->Protocols().currentLayout;
        const CPropertyRuleCollection& properties = program.Protocols()->Protocols().Properties();
        for (const auto& property : properties.Properties()) {
            std::string value;
            const int r = property->GetValue(value, {});
            valuesAtOpen += property->keyword + "=" + (r == 2 ? value : "(" + std::to_string(r) + ")") + " ";
        }
        std::string named;
        const bool found = program.Protocols()->Protocols().Rules().FindLayout(named);
        valuesAtOpen += "rules " + std::to_string(program.Protocols()->Protocols().Rules().Rules().size()) + " found " +
                        std::to_string(found) + " '" + named + "' learning " +
                        std::to_string(IsHPLearningEnabled(program.App().Settings()));
        cells = FirstPageCells(program);
        return true;
    };
    run = RunViewer({}, EUntil::Loaded, {}, second);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(openedOn, kKept) << rulesStored << "\n" << valuesAtOpen;
    EXPECT_EQ(cells, 2);
}

// When the wait ends another way: a document closed before the ten seconds
// is learned at once; with learning off, or after the user changed the grid
// by hand, nothing is learned.
TEST_F(HangingProgramTest, TheLearningWaitEndsAtCloseAndLearnsNothingWhenOffOrChangedByHand) {
    const fs::path file = home.Root() / "learn-cases.qvs";
    enum class EEnd { Close, TenSeconds, HandChange };
    struct SCase {
        const char* what;
        int learning;
        EEnd end;
        size_t rules;
    };
    const SCase cases[] = {
        {"closed after 3 s", 1, EEnd::Close, 1},
        {"learning off", 0, EEnd::TenSeconds, 0},
        {"grid changed by hand", 1, EEnd::HandChange, 0},
    };
    for (const SCase& c : cases) {
        // Each case is a user the archive holds no profile for yet (the
        // archive keeps what the case before posted at its exit).
        Archive().ForgetUserProfile();
        size_t rules = 99;
        bool ran = false, pendingAfter = true;
        std::string clusters = "(unread)";
        SViewerHooks hooks;
        hooks.atStart = [&](CProgram& program) { SignInAndOpen(program, file, CurrentStudyOnly(Archive().LaunchText()), c.learning); };
        const auto step = [&](CProgram& program) {
            ran = true;
            CProgramHanging& hanging = *program.Protocols();
            SetDrivenClock(true);
            ResetInput();
            EXPECT_TRUE(PickLayoutInDropList(program, kKept)) << c.what;
            EXPECT_TRUE(hanging.IsLearningPending()) << c.what;
            AdvanceDrivenClock(3000);
            PumpAsProgram(program);
            if (c.end == EEnd::Close) {
                program.Documents().Manager().CloseDicomDoc(true);
            } else {
                if (c.end == EEnd::HandChange)
                    if (Corvane::ICommand* grid = program.App().Commands()->BuiltIn("SetGridMode"))
                        grid->Run(new Corvane::CCD_Data<Corvane::SGridModeData>(Corvane::SGridModeData{1, 1, 1}));
                AdvanceDrivenClock(7000);
                PumpAsProgram(program);
            }
            pendingAfter = hanging.IsLearningPending();
            SetDrivenClock(false);
            rules = hanging.Protocols().Rules().Rules().size();
            program.App().Settings().GetString("HangingProtocol/Clusters", clusters, false);
            ResetInput();
            PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
        };
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            program.Post([&] { step(program); });
            return false;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
        ASSERT_FALSE(run.timedOut) << c.what << run.AllMessages();
        ASSERT_TRUE(ran) << c.what << run.AllMessages();
        EXPECT_FALSE(pendingAfter) << c.what;
        EXPECT_EQ(rules, c.rules) << c.what;
        EXPECT_EQ(clusters.empty(), c.rules == 0) << c.what << ": " << clusters;
    }
}

// The sample study and its prior, opened from a launch text that names no
// modality: the document is finished once both downloads have ended, so the
// rule that picks the layout sees the prior whole and the modality of the
// first image, and the prior's cell shows its slices.
TEST_F(HangingProgramTest, TheDocumentIsFinishedWhenItsLastStudyIsInOnTheModalityOfItsFirstImage) {
    const fs::path file = home.Root() / "both-studies.qvs";
    const std::string condition = "$studynumber=2 & $mod=\"ct\"";
    const std::string rules =
        "1 1" + std::to_string(condition.size()) + " " + condition + std::to_string(std::string(kKept).size()) + " " + kKept;
    int priorSeries = -1, priorImages = -1, modality = -1, running = -1;
    std::string documentModality, openedOn;
    std::vector<std::pair<int, int>> shownSizes;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) { SignInAndOpen(program, file, Archive().LaunchText(), 1, {}, rules); };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        running = program.Transfers()->RunningStudyLoads(document.Id());
        if (CDcvStudy* prior = document.StudyList().FindNthOfKind(3, nullptr, 0)) {
            priorSeries = static_cast<int>(prior->Groups().size());
            priorImages = prior->GetImageCount();
        }
        modality = program.App().Viewer().CurrentModality();
        documentModality = document.modality;
        openedOn = program.Protocols()->Protocols().currentLayout;
        CVirtualHP* shown = program.Frames().Collection().GetActiveVirtualHPObject();
        if (CGridPage* page = shown ? shown->GetPage(0) : nullptr)
            for (const auto& cell : page->Cells()) {
                auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
                CDcvImage* image = content ? content->Panel().GetCurrentImage() : nullptr;
                shownSizes.emplace_back(image ? image->GetColumns() : 0, image ? image->GetRows() : 0);
            }
        return true;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_EQ(running, 0) << "no study download of the document is still running";
    EXPECT_EQ(priorSeries, 1);
    EXPECT_EQ(priorImages, 4);
    EXPECT_EQ(modality, GetModalityId("CT"));
    EXPECT_EQ(documentModality, "CT");
    EXPECT_EQ(openedOn, kKept);
    EXPECT_EQ(shownSizes, (std::vector<std::pair<int, int>>{{256, 256}, {64, 64}}));
}

#include "app/frames/FrameClient.h"
#include "app/frames/MainFrame.h"
#include "app/frames/VirtualHPTabs.h"
#include "widgets/TabControl.h"

namespace {

// A click at a point of the tab strip (its client pixels).
void ClickStrip(CProgram& program, CTabControl& tabs, POINT at) {
    ClientToScreen(tabs.GetSafeHwnd(), &at);
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    InputsDrain(program);
}

std::vector<std::string> TabTexts(const CTabControl& tabs) {
    std::vector<std::string> texts;
    for (TabPosition t = tabs.GetFirstTab(); t; t = tabs.GetNextTab(t)) texts.push_back(t->text);
    return texts;
}

}  // namespace

// The virtual screens' tabs above the master frame's grid, clicked: "+"
// adds a screen, shown at once with its tab selected; a click on the first
// tab shows the study's screen again; the close button of the new screen's
// tab deletes it.
TEST_F(HangingProgramTest, TheScreenTabsAddShowAndCloseVirtualScreens) {
    const fs::path file = home.Root() / "tabs.qvs";
    bool ran = false;
    int screensBefore = -1, screensAdded = -1, activeAdded = -1, activeBack = -1, screensClosed = -1;
    bool addedSelected = false, plusSelected = true, firstSelected = false, pageChanged = false, pageBack = false;
    std::vector<std::string> textsAdded, textsClosed;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) { SignInAndOpen(program, file, Archive().LaunchText(), 1); };
    const auto walk = [&](CProgram& program) {
        ran = true;
        ResetInput();
        CQVMainFrm* frame = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        CQVClient* client = frame ? frame->Client() : nullptr;
        CVritualHPManager* manager = client ? client->VirtualTabs() : nullptr;
        ASSERT_NE(manager, nullptr) << "the master frame shows the screen tabs";
        CTabControl& tabs = manager->Tabs();
        CGridCollection& collection = program.Frames().Collection();
        RECT strip{};
        GetClientRect(tabs.GetSafeHwnd(), &strip);
        const int height = strip.bottom - strip.top;
        screensBefore = collection.GetVirtualHPCount();
        CGridPage* studyPage = client->GetShownPage();

        ClickStrip(program, tabs, POINT{tabs.GetTabX(manager->PlusTab()) + 6, height / 2});
        screensAdded = collection.GetVirtualHPCount();
        activeAdded = collection.GetActiveVirtualHP();
        CVirtualHP* added = collection.GetActiveVirtualHPObject();
        addedSelected = added && tabs.GetSelectedTab() == manager->TabOf(added);
        plusSelected = tabs.GetSelectedTab() == manager->PlusTab();
        textsAdded = TabTexts(tabs);
        pageChanged = client->GetShownPage() != studyPage;
        SaveScreenPng("program_virtual_screen_tabs.png");

        ClickStrip(program, tabs, POINT{tabs.GetTabX(tabs.GetFirstTab()) + 6, height / 2});
        activeBack = collection.GetActiveVirtualHP();
        firstSelected = tabs.GetSelectedTab() == tabs.GetFirstTab();
        pageBack = client->GetShownPage() == studyPage;

        // The close button sits on the selected tab: the new one is chosen, then closed.
        TabPosition addedTab = manager->TabOf(added);
        if (addedTab) {
            ClickStrip(program, tabs, POINT{tabs.GetTabX(addedTab) + 6, height / 2});
            ClickStrip(program, tabs, POINT{tabs.GetTabX(addedTab) + addedTab->width - height / 3, height - height / 2});
        }
        screensClosed = collection.GetVirtualHPCount();
        textsClosed = TabTexts(tabs);
        ResetInput();
        PostMessage(CloseTarget(), WM_CLOSE, 0, 0);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        program.Post([&] { walk(program); });
        return false;
    };
    const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(ran) << run.AllMessages();
    ASSERT_GE(screensBefore, 1);
    EXPECT_EQ(screensAdded, screensBefore + 1);
    EXPECT_EQ(activeAdded, screensBefore) << "the new screen is shown";
    EXPECT_TRUE(addedSelected);
    EXPECT_FALSE(plusSelected) << "\"+\" itself is never selected";
    ASSERT_EQ(textsAdded.size(), static_cast<size_t>(screensBefore + 2));
    EXPECT_EQ(textsAdded.back(), "+");
    EXPECT_TRUE(pageChanged) << "the frame shows the new screen's page";
    EXPECT_EQ(activeBack, 0);
    EXPECT_TRUE(firstSelected);
    EXPECT_TRUE(pageBack) << "the study's page is shown again";
    EXPECT_EQ(screensClosed, screensBefore) << "the close button deletes the screen";
    EXPECT_EQ(textsClosed.size(), static_cast<size_t>(screensBefore + 1));
}
