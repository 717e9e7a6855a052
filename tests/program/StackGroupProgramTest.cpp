// A stored panel that stacks the series of one description "from the
// selected group studies", restored in the running viewer over the sample
// study and a prior CT of its own: named from the main study it gathers the
// main study's matching series only, named from the prior the prior's only,
// where the same line "from all studies" takes both. The restored panel
// shows its first slice as its tile draws it.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <set>
#include <string>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/SampleStudy.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

using namespace program_test;

namespace {

class StackGroupProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() { StartArchiveWithPriorCT(6, 9, 64); }
};

// The studies the panel's tiles come from: 1 main, 3 prior.
std::set<int> StudiesOf(const CImagePanel& panel, CDicomDoc& document) {
    std::set<int> kinds;
    CDcvStudy* main = document.StudyList().FindNthOfKind(1, nullptr, 0);
    CDcvStudy* prior = document.StudyList().FindNthOfKind(3, nullptr, 0);
    for (const CTileImg* tile : panel.GetTiles()) {
        auto* group = tile->GetImage() ? dynamic_cast<CDcvGroup*>(tile->GetImage()->GetGroup()) : nullptr;
        CDcvStudy* study = group ? group->study : nullptr;
        kinds.insert(study == main ? 1 : study == prior ? 3 : 0);
    }
    return kinds;
}

}  // namespace

TEST_F(StackGroupProgramTest, TheGroupStackGathersFromTheStudiesOfItsOwnGroup) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        EXPECT_NE(document.StudyList().FindNthOfKind(3, nullptr, 0), nullptr) << "the prior is open";
        CGridCell* cell = nullptr;
        CImagePanel* panel = HungCtPanel(program, &cell);
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr) return true;
        auto* series = dynamic_cast<CDcvGroup*>(panel->GetCurrentImage()->GetGroup());
        const std::string description = series ? series->GetDescriptionText() : std::string();
        EXPECT_FALSE(description.empty());
        auto restore = [&](const std::string& study, const char* word) -> CImagePanel* {
            const std::string line = "1 1 0 0 " + study + " 0 <<<" + description + ">>> " + word + " unifywl 0";
            EXPECT_TRUE(cell->CreateContent("image", line, false)) << line;
            cell->Layout();
            DrainQueue();
            auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
            return content ? &content->Panel() : nullptr;
        };
        // From all studies: both, so the prior's CT matches the description.
        CImagePanel* all = restore("c0", "stackallseries_samedesc");
        EXPECT_NE(all, nullptr);
        if (all == nullptr) return true;
        EXPECT_EQ(StudiesOf(*all, document), (std::set<int>{1, 3}));
        const size_t everything = all->GetTiles().size();

        // From the main study's group: the main study's series alone.
        CImagePanel* main = restore("c0", "stackgroupseries_samedesc");
        EXPECT_NE(main, nullptr);
        if (main == nullptr) return true;
        EXPECT_EQ(StudiesOf(*main, document), (std::set<int>{1}));
        EXPECT_GE(main->GetTiles().size(), 40u) << "the hung CT's slices";
        EXPECT_EQ(main->GetTiles().size(), everything - 6) << "all but the prior's six slices";
        EXPECT_NE(main->m_strHangingNote.find("Stack: series of same desc from the selected group studies"),
                  std::string::npos)
            << main->m_strHangingNote;
        if (CTileView* view = main->GetFirstView()) {
            const auto px = PaintedView(*view);
            SCOPED_TRACE("the main group's stack");
            tile_pixels::ExpectMatchesReference(*view, *px);
        }

        // From the prior's group: the prior's six slices.
        CImagePanel* prior = restore("p0", "stackgroupseries_samedesc");
        EXPECT_NE(prior, nullptr);
        if (prior == nullptr) return true;
        EXPECT_EQ(StudiesOf(*prior, document), (std::set<int>{3}));
        EXPECT_EQ(prior->GetTiles().size(), 6u);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("with-prior.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}
