// The current image in the running viewer, over the sample study and a
// prior CT: a click on a panel makes the panel's image the current one, the
// current image loads first among the active panel's images, and the
// patient folder follows the current image's study (told only when the
// study changes: two panels of one study are one selection). Emptying the
// active cell leaves no current image and the folder selects no study.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <string>
#include <vector>

#include "app/frames/PanelFrames.h"
#include "app/program/ViewportHosts.h"
#include "app/shell/AppShell.h"
#include "commands/CommandsContainer.h"
#include "commands/Macro.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "layout/GridCell.h"
#include "layout/GridPage.h"
#include "settings/PropertyManager.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/SampleStudy.h"

namespace current_image_test {

using namespace program_test;

class CurrentImageProgramTest : public ArchiveProgramTest {
public:
    static void SetUpTestSuite() { StartArchiveWithPriorCT(6, 9, 64); }
};

// The folder's pages as they are told (the pages themselves are the
// archive's web pages, not shown here).
class CFolderPages final : public IPatientFolderPages {
public:
    void SelectStudy(const std::string& studyKey) override { keys.push_back(studyKey); }
    std::vector<std::string> keys;
};

CDcvImage* FirstImage(CImagePanel* panel) {
    CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    return tile ? tile->GetImage() : nullptr;
}

CDcvStudy* StudyOf(CDcvImage* image) {
    auto* series = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
    return series ? series->study : nullptr;
}

void RunMacro(CProgram& program, const char* text) {
    Corvane::CMacroData macro;
    macro.ParseText(text, program.App().Commands());
    ASSERT_EQ(macro.Steps().size(), 1u) << text;
    macro.Steps().front().command->Run(macro.Steps().front().data.Get());
    InputsDrain(program);
}

// The image panels of the page, each with an image in its first view.
std::vector<CImagePanel*> PanelsOf(CGridPage& page) {
    std::vector<CImagePanel*> panels;
    for (const auto& cell : page.Cells()) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell->GetContent());
        if (content && content->Panel().GetFirstView() && FirstImage(&content->Panel()))
            panels.push_back(&content->Panel());
    }
    return panels;
}

}  // namespace current_image_test

using namespace current_image_test;

TEST_F(CurrentImageProgramTest, AClickedPanelsImageIsCurrentLoadsFirstAndThePatientFolderFollowsItsStudy) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    bool checked = false;
    CFolderPages pages;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CPanelFrames& frames = program.Frames().Shell()->Panels();
        frames.SetFolderPages(&pages);
        CProgramPanelHost& host = *program.PanelHost();
        CDcvStudy* main = document.StudyList().FindNthOfKind(1, nullptr, 0);
        CDcvStudy* prior = document.StudyList().FindNthOfKind(3, nullptr, 0);
        EXPECT_TRUE(main && prior);
        if (::testing::Test::HasFailure()) return true;
        EXPECT_NE(main->studyInstanceUid, prior->studyInstanceUid);
        EXPECT_FALSE(main->studyInstanceUid.empty());

        // Every series of both studies on the page, as a recorded grid text does it.
        CImagePanel* hung = ActivateHungCtPanel(program);
        CGridCell* cell = nullptr;
        EXPECT_EQ(HungCtPanel(program, &cell), hung);
        if (::testing::Test::HasFailure() || !cell) return true;
        CGridPage* page = cell->GetPage();
        RunMacro(program, "SetGridMode( 4, 3, 4);");
        if (::testing::Test::HasFailure()) return true;
        CImagePanel *ct = nullptr, *other = nullptr, *priorPanel = nullptr;
        for (CImagePanel* panel : PanelsOf(*page)) {
            CDcvStudy* study = StudyOf(FirstImage(panel));
            if (study == prior && !priorPanel) priorPanel = panel;
            else if (study == main && panel->GetTiles().size() == 40 && !ct) ct = panel;
            else if (study == main && !other) other = panel;
        }
        EXPECT_TRUE(ct && other && priorPanel) << "a CT panel and another panel of the main study, one of the prior";
        if (::testing::Test::HasFailure()) return true;
        CDcvImage* ctImage = FirstImage(ct);

        // The CT panel clicked: its image is the current one, of the main study.
        InputsClickAt(InputsPanelCentre(*ct->GetFirstView()));
        InputsDrain(program);
        EXPECT_EQ(host.GetActivePanel(), ct);
        EXPECT_EQ(host.GetCurrentImage(), ctImage);
        EXPECT_EQ(host.GetSelectedStudy(), main);
        EXPECT_EQ(frames.FolderStudy(), main->studyInstanceUid);
        const int currentPriority = ctImage->GetDownloadPriority();
        const size_t told = pages.keys.size();

        // Another panel of the same study: its image is current, the folder
        // is not told again, and the CT image, still on the screen, loads
        // as one outside the active panel.
        InputsClickAt(InputsPanelCentre(*other->GetFirstView()));
        InputsDrain(program);
        EXPECT_EQ(host.GetActivePanel(), other);
        EXPECT_EQ(host.GetCurrentImage(), FirstImage(other));
        EXPECT_EQ(pages.keys.size(), told) << "the same study is selected";
        EXPECT_EQ(currentPriority - ctImage->GetDownloadPriority(), 20)
            << "the current image of the active panel ranks 20 above a shown image of no active panel";

        // The prior's panel: the folder selects the prior, then the main study again.
        InputsClickAt(InputsPanelCentre(*priorPanel->GetFirstView()));
        InputsDrain(program);
        EXPECT_EQ(host.GetCurrentImage(), FirstImage(priorPanel));
        EXPECT_EQ(host.GetSelectedStudy(), prior);
        EXPECT_EQ(frames.FolderStudy(), prior->studyInstanceUid);
        EXPECT_EQ(pages.keys.size(), told + 1);
        if (::testing::Test::HasFailure()) return true;
        EXPECT_EQ(pages.keys.back(), prior->studyInstanceUid);
        InputsClickAt(InputsPanelCentre(*ct->GetFirstView()));
        InputsDrain(program);
        EXPECT_EQ(host.GetCurrentImage(), ctImage);
        EXPECT_EQ(ctImage->GetDownloadPriority(), currentPriority);
        EXPECT_EQ(pages.keys.size(), told + 2);
        if (::testing::Test::HasFailure()) return true;
        EXPECT_EQ(pages.keys.back(), main->studyInstanceUid);

        // The active cell emptied: no panel, no current image, no study in the folder.
        program.App().Settings().SetInt("Frame/Warnings/DelImgFromGridWarning", 0, false);
        Corvane::ICommand* remove = program.App().Commands()->FindByName("RemoveActiveImageFrame");
        EXPECT_NE(remove, nullptr);
        if (::testing::Test::HasFailure()) return true;
        remove->Run(nullptr);
        InputsDrain(program);
        EXPECT_EQ(host.GetActivePanel(), nullptr);
        EXPECT_EQ(host.GetCurrentImage(), nullptr);
        EXPECT_EQ(host.GetSelectedStudy(), nullptr);
        EXPECT_EQ(frames.FolderStudy(), "");
        EXPECT_EQ(pages.keys.size(), told + 3);
        if (::testing::Test::HasFailure()) return true;
        EXPECT_EQ(pages.keys.back(), "");
        frames.SetFolderPages(nullptr);
        ResetInput();
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("with-prior.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(checked);
}

// Once the document has finished loading, every image of both studies loads
// at the priority its views ask for now: images the series showed while
// they arrived and the final hanging put elsewhere (or nowhere) do not keep
// the priority of a shown image, ahead of those the reader sees.
TEST_F(CurrentImageProgramTest, AtTheEndOfLoadingEveryImageLoadsAtThePriorityItsViewsAskFor) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    int images = 0, stale = 0;
    std::string first;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram&, CDicomDoc& document) {
        for (CDcvStudy* study : document.Studies())
            for (CDcvGroup* group : study->Groups())
                for (CDcvImage* image : group->GetImages()) {
                    ++images;
                    const int download = image->GetDownloadPriority(), thumbnail = image->GetThumbnailPriority();
                    image->UpdateLoadPriority(false);
                    if (image->GetDownloadPriority() == download && image->GetThumbnailPriority() == thumbnail)
                        continue;
                    if (++stale == 1)
                        first = image->GetObjectName() + ": " + std::to_string(download) + "/" +
                                std::to_string(thumbnail) + " kept, " + std::to_string(image->GetDownloadPriority()) +
                                "/" + std::to_string(image->GetThumbnailPriority()) + " asked for";
                }
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("priorities.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_GT(images, 40);
    EXPECT_EQ(stale, 0) << "of " << images << " images; the first " << first;
}
