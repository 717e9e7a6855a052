// The layout rules in the running viewer: a rule and a layout of the user's
// profile choose how the sample study and its prior open.
#include <dcmtk/config/osconfig.h>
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
#include "tests/program/ProgramTestSupport.h"
#include "tools/SampleStudy.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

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

class HangingProgramTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        setenv("QV_DISPLAY", "headless", 1);
        ASSERT_TRUE(SetVirtualMonitorsFromText("1280x800+0+0*;1024x768+1280+0"));
        Studies() = std::make_unique<CViewerHome>();
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        const fs::path prior = Studies()->Root() / "prior";
        const SSampleStudy written = WriteSampleCT(prior.string(), 4, 7, 64);
        ASSERT_EQ(written.error, "");
        options.priorFolders.push_back(prior.string());
        Shared() = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(Shared()->Start(error)) << error;
    }
    static void TearDownTestSuite() {
        Shared().reset();
        Studies().reset();
        SetVirtualMonitors({});
    }
    CFixtureServer& Archive() { return *Shared(); }
    CViewerHome home;

private:
    static std::unique_ptr<CViewerHome>& Studies() {
        static std::unique_ptr<CViewerHome> studies;
        return studies;
    }
    static std::unique_ptr<CFixtureServer>& Shared() {
        static std::unique_ptr<CFixtureServer> archive;
        return archive;
    }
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
