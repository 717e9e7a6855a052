// The strip's selection in qvstation on the sample study, driven by the
// mouse: the cell made active marks its series' thumbnail, which takes the
// image the cell shows and makes it the current series and image, so the
// series commands are usable only where they can act; paging the cell moves
// the current image with it, and a click on another thumbnail selects that
// series instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frames/MainFrame.h"
#include "app/frames/SplitterWnd.h"
#include "app/program/ProgramThumbnails.h"
#include "app/program/ShellFrames.h"
#include "commands/Command.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/StudyListStudyData.h"
#include "layout/GridHost.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/MessageQueue.h"
#include "server/PumpList.h"
#include "server/StudyPump.h"
#include "tests/common/ScreenPng.h"
#include "tests/program/ActivePanelSupport.h"
#include "tests/program/ProgramTestSupport.h"
#include "viewport/ImagePanel.h"
#include "viewport/ThumbnailPanelManager.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace thumbnail_selection_program {

using namespace program_test;

class ThumbnailSelectionProgramTest : public ArchiveProgramTest {};

bool Usable(CProgram& program, const char* name) {
    Corvane::ICommand* command = program.App().Commands() ? program.App().Commands()->FindByName(name) : nullptr;
    EXPECT_NE(command, nullptr) << name;
    return command && !command->GetDisableGroup().IsHeld();
}

CPanelGroup* ThumbnailOfSeries(CTHPanelStudy& panel, const CDcvGroup* group) {
    for (CPanelGroup* g : panel.GroupItems())
        if (g->GetGroup() == group) return g;
    return nullptr;
}

// The colour of the thumbnail's frame on the screen (its left band,
// halfway down).
uint32_t FramePixel(CQVMainFrm& master, CTHPanelStudy& panel, const CPanelGroup& item) {
    UpdateWindow(master.GetSafeHwnd());
    auto surface = GetWindowSurface(master.GetSafeHwnd());
    if (!surface) return 0;
    const RECT r = panel.ClientRectOf(&item);
    POINT p{r.left + 1, (r.top + r.bottom) / 2};
    MapWindowPoints(panel.GetSafeHwnd(), master.GetSafeHwnd(), &p, 1);
    return surface->Pixel(p.x, p.y) & 0xFFFFFFu;
}

uint32_t Rgb(COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }

void SelectThroughCellsAndThumbnails(CProgram& program, int& checked) {
    ResetInput();
    CThumbnailPanelManager* manager = GetThumbnailPanelManager();
    ASSERT_NE(manager, nullptr);
    CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
    ASSERT_TRUE(master && master->Splitter() && master->Splitter()->Thumbnails());
    CTHPanelStudy& strip = *master->Splitter()->Thumbnails();

    // The CT cell made active by a click: its thumbnail is the selection.
    CImagePanel* ct = InputsSeriesPanel(program, true);
    CImagePanel* other = InputsSeriesPanel(program, false);
    ASSERT_TRUE(ct && other);
    InputsActivate(program, *ct);
    CTileImg* tile = ct->GetFirstViewTile();
    ASSERT_TRUE(tile && tile->GetImage());
    auto* ctSeries = dynamic_cast<CDcvGroup*>(tile->GetImage()->GetGroup());
    ASSERT_NE(ctSeries, nullptr);
    CPanelGroup* ctThumbnail = ThumbnailOfSeries(strip, ctSeries);
    ASSERT_NE(ctThumbnail, nullptr);
    EXPECT_TRUE(ctThumbnail->IsHovered());
    EXPECT_EQ(manager->currentSeries.Get(), ctSeries);
    EXPECT_EQ(manager->currentImage.Get(), tile->GetImage());
    EXPECT_EQ(ctThumbnail->GetImage(), tile->GetImage());
    strip.ScrollIntoView(ctThumbnail);
    InputsDrain(program);
    EXPECT_EQ(FramePixel(*master, strip, *ctThumbnail), Rgb(GridColor("ImageSelCol")))
        << "the selected thumbnail is framed in the selection colour";
    // The first slice: every series command but the cut.
    EXPECT_TRUE(Usable(program, "SeriesSplit"));
    EXPECT_TRUE(Usable(program, "SeriesInvert"));
    EXPECT_FALSE(Usable(program, "SeriesCut"));

    // Paged on by the keyboard: the current image follows, the cut is usable.
    CDcvImage* first = tile->GetImage();
    InjectKey(VK_NEXT, true);
    InjectKey(VK_NEXT, false);
    ASSERT_TRUE(InputsPumpUntil(program, [&] { return ct->GetFirstViewTile()->GetImage() != first; }));
    InputsDrain(program);
    EXPECT_EQ(manager->currentImage.Get(), ct->GetFirstViewTile()->GetImage());
    EXPECT_EQ(ctThumbnail->GetImage(), ct->GetFirstViewTile()->GetImage());
    EXPECT_TRUE(Usable(program, "SeriesCut"));
    if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/thumbnail-selection-ct.png");

    // A click on the thumbnail of the series with the fewest images selects
    // it (it shows its first image: nothing to cut; a single image: nothing
    // to split either).
    CDcvGroup* single = nullptr;
    for (CPanelGroup* g : strip.GroupItems())
        if (g->GetGroup() && g->GetGroup() != ctSeries && g->GetGroup()->label.empty() &&
            (!single || g->GetGroup()->GetImageCount() < single->GetImageCount()))
            single = g->GetGroup();
    ASSERT_NE(single, nullptr) << "the sample study has more than one series";
    CPanelGroup* singleThumbnail = ThumbnailOfSeries(strip, single);
    strip.ScrollIntoView(singleThumbnail);
    InputsDrain(program);
    const RECT r = strip.ClientRectOf(singleThumbnail);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(strip.GetSafeHwnd(), &at);
    InputsClickAt(at);
    InputsDrain(program);
    EXPECT_TRUE(singleThumbnail->IsHovered());
    EXPECT_FALSE(ctThumbnail->IsHovered());
    EXPECT_EQ(manager->currentSeries.Get(), single);
    EXPECT_EQ(manager->currentImage.Get(), singleThumbnail->GetImage());
    EXPECT_EQ(Usable(program, "SeriesSplit"), single->GetImageCount() > 1) << single->GetImageCount() << " images";
    EXPECT_FALSE(Usable(program, "SeriesCut"));
    EXPECT_TRUE(manager->IsGroupEnabled(1)) << "a series is current";
    EXPECT_EQ(FramePixel(*master, strip, *singleThumbnail), Rgb(GridColor("ImageSelCol")));
    EXPECT_NE(FramePixel(*master, strip, *ctThumbnail), Rgb(GridColor("ImageSelCol")));
    if (const char* screens = std::getenv("QV_SAVE_SCREENS")) SaveScreenPng(std::string(screens) + "/thumbnail-selection-single.png");
    ResetInput();
    checked = 1;
}

TEST_F(ThumbnailSelectionProgramTest, TheActiveCellAndAClickedThumbnailChooseTheSeriesTheCommandsActOn) {
    CheckWhenLoaded("selection.qvs", SelectThroughCellsAndThumbnails);
}

// The share of the current document's study downloads still running, as a
// study header shows it (objects received of those announced).
std::string PumpShare(CProgram& program) {
    int64_t total = 0, stored = 0;
    bool running = false;
    program.Pumps().ForEachDocument([&](int32_t, const CPumpList::Entries& entries) {
        for (const CPumpListData& entry : entries) {
            auto* pump = dynamic_cast<CStudyPump*>(entry.pump.Get());
            if (!pump || pump->State() == kPumpDone) continue;
            float t = 0, s = 0;
            pump->GetProgress(t, s);
            running = true;
            if (t > 0) total += int64_t(t), stored += int64_t(s);
        }
    });
    return running ? CPanelStudy::ProgressText(stored, total) : std::string();
}

int Percent(const std::string& text) { return text.empty() ? 100 : std::atoi(text.c_str()); }

// While the study comes in slowly its header in the strip shows the share
// of its download, which only grows, lies between what the pumps had
// received just before and just after the strip read them, and goes once
// the study is in.
TEST_F(ThumbnailSelectionProgramTest, AStudyHeaderShowsTheShareOfItsDownloadUntilItIsIn) {
    Archive().Trickle(32768, 4000);
    struct SSeen {
        int before, shown, after;
    };
    std::vector<SSeen> seen;
    std::vector<std::string> headerAtLoaded;
    auto header = [](CProgram& program) {
        CQVMainFrm* master = CQVMainFrm::FromWindow(program.Frames().MasterFrameWindow());
        CTHPanelStudy* strip = master && master->Splitter() ? master->Splitter()->Thumbnails() : nullptr;
        const std::vector<CPanelStudy*> studies = strip ? strip->StudyItems() : std::vector<CPanelStudy*>{};
        return studies.size() == 1 ? studies[0]->HeaderLines() : std::vector<std::string>{};
    };
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        auto shown = program.App().showLoadText;
        program.App().showLoadText = [&, shown, p = &program](const std::string& text) {
            const int before = Percent(PumpShare(*p));
            if (shown) shown(text);
            const std::vector<std::string> lines = header(*p);
            if (lines.size() == 2 && lines[1].back() == '%')
                seen.push_back({before, Percent(lines[1]), Percent(PumpShare(*p))});
        };
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        headerAtLoaded = header(program);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("download.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_FALSE(seen.empty()) << "the header showed a share while the study came in";
    int last = 0;
    for (const SSeen& s : seen) {
        EXPECT_LE(s.before, s.shown);
        EXPECT_LE(s.shown, s.after);
        EXPECT_GE(s.shown, last) << "the share only grows";
        EXPECT_LT(s.shown, 100);
        last = s.shown;
    }
    EXPECT_GT(last, 0) << "counts arrived while the study came in";
    // The share goes once the study is in: the study's own header follows,
    // its name, date and modality as the "Study Header" template has them.
    EXPECT_EQ(headerAtLoaded, (std::vector<std::string>{"QV^Sample", "20240315 - CT"}));
}

// A download counts for the record whose load key (its first part) or study
// key (a second part from another server) it fetches, whatever the case;
// both parts add up; counts not yet announced count as none.
TEST(ProgramThumbnails, ADownloadCountsForTheRecordWhoseKeysItFetches) {
    SStudyListStudyData record;
    record.key = "STUDY-1";
    record.secondKey = "load-1";
    using SDownload = CProgramThumbnails::SStudyDownload;
    struct SCase {
        const char* what;
        std::vector<SDownload> downloads;
        bool running;
        int64_t expected, received;
        const char* text;  // the header's
    };
    const std::vector<SCase> cases = {
        {"none", {}, false, 0, 0, "  0%"},
        {"another study's", {{"load-2", 10, 5}}, false, 0, 0, "  0%"},
        {"the first part", {{"LOAD-1", 10, 4}}, true, 10, 4, "  40%"},
        {"not announced yet", {{"load-1", 0, 0}}, true, 0, 0, "  0%"},
        {"both parts", {{"load-1", 10, 4}, {"study-1", 6, 6}, {"load-2", 50, 1}}, true, 16, 10, "  63%"},
        {"an empty key", {{"", 10, 4}}, false, 0, 0, "  0%"},
    };
    for (const SCase& c : cases) {
        int64_t expected = -1, received = -1;
        EXPECT_EQ(CProgramThumbnails::DownloadOf(record, c.downloads, expected, received), c.running) << c.what;
        EXPECT_EQ(expected, c.expected) << c.what;
        EXPECT_EQ(received, c.received) << c.what;
        EXPECT_EQ(CPanelStudy::ProgressText(received, expected), c.text) << c.what;
    }
}

}  // namespace thumbnail_selection_program
