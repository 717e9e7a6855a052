// Session bookmarks in the running viewer: the reader cuts the CT into
// 2 x 2 tiles and picks Session > "Bookmark"; the viewer asks, closes the
// study into a bookmark file of its own folder (named in the registry
// store) and waits in standby. Leaving standby (as the tray's entry does)
// offers the one bookmark, which plays back at once: the study opens again
// with the CT cut as it was, showing the same pixels, and the bookmark is
// used up (file and name gone). A study the archive says has changed is
// refreshed the same way: Yes to its question saves it quietly and opens it
// again as it was.

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands/OutputCommands.h"
#include "platform/Folders.h"
#include "platform/MessageQueue.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "dicom/DcvImage.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/ImageCellPanel.h"

namespace session_bookmark_program_test {

using namespace program_test;

constexpr int32_t kSessionMenu = 11001;

std::vector<std::string> BookmarkFiles() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folders::DataFolder() / "SaveRestore", ec))
        if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    return names;
}

std::string RegistryText() {
    std::ifstream in(folders::ConfigFolder() / "registry.ini");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct SShown {
    int cols = 0, rows = 0, index = -1;
    std::unique_ptr<tile_pixels::SViewPixels> pixels;
};
// The panel of the cell that shows the CT (the restored document hangs anew).
CImagePanel* ShownCt(CProgram& program) {
    CImagePanel* ct = nullptr;
    program.Frames().Collection().ForEachShownCell([&](CGridCell& cell) {
        auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent());
        CTileView* view = content ? content->Panel().GetFirstView() : nullptr;
        CDcvImage* image = view && view->GetTile() ? view->GetTile()->GetImage() : nullptr;
        std::string modality;
        if (!ct && image && image->GetTagString(0x00080060, modality) && modality == "CT") ct = &content->Panel();
    });
    return ct;
}

// The bookmark played back (its file gone) and the CT shown again in the
// tiles it was cut into; or a minute passed without (the checks then fail).
// The last of the replayed state may reach the grid after the file went.
std::function<bool()> RestoredOrTooLate(CProgram& program, const SShown& before) {
    return [&program, &before, start = WatchNowMs()] {
        if (WatchNowMs() - start > 60000) return true;
        if (!BookmarkFiles().empty()) return false;
        const CImagePanel* ct = ShownCt(program);
        return ct && ct->m_nTileCols == before.cols && ct->m_nTileRows == before.rows;
    };
}

// The CT as it shows: its tiles, stack position and first tile's pixels.
bool Look(CProgram& program, SShown& out) {
    CImagePanel* ct = ShownCt(program);
    if (!ct) return false;
    InputsDrain(program);
    out.cols = ct->m_nTileCols;
    out.rows = ct->m_nTileRows;
    out.index = ct->m_nStackIndex;
    if (CTileView* view = ct->GetFirstView()) out.pixels = tile_pixels::CaptureView(*view);
    return out.pixels != nullptr;
}

// The CT came back with its tiles, position and pixels.
void ExpectSameCt(const SShown& before, const SShown& after) {
    EXPECT_EQ(before.cols, 2);
    EXPECT_EQ(before.rows, 2);
    EXPECT_EQ(after.cols, before.cols);
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.index, before.index);
    ASSERT_TRUE(before.pixels && after.pixels);
    const int width = before.pixels->screen.right - before.pixels->screen.left;
    const int height = before.pixels->screen.bottom - before.pixels->screen.top;
    EXPECT_EQ(after.pixels->screen.right - after.pixels->screen.left, width);
    EXPECT_EQ(after.pixels->screen.bottom - after.pixels->screen.top, height);
    const int samples = ((width + 3) / 4) * ((height + 3) / 4);
    EXPECT_LT(ChangedSamples(*before.pixels, *after.pixels) * 50, samples) << "the first CT tile shows as before";
}

// The reader cuts the CT into 2 x 2 tiles (its cell active, the tile-mode
// command as the toolbar's grid picker runs it).
void CutCt(CProgram& program) {
    CImagePanel* ct = ActivateHungCtPanel(program);
    if (!ct) return;
    Corvane::ICommand* tiles = program.App().Commands()->BuiltIn("SetTileMode");
    EXPECT_NE(tiles, nullptr);
    if (tiles) tiles->Run(new Corvane::CCD_Data<Corvane::CSize>(Corvane::CSize{2, 2}));
    InputsDrain(program);
}

class SessionBookmarkProgramTest : public ArchiveProgramTest {};

TEST_F(SessionBookmarkProgramTest, ABookmarkClosesTheStudyIntoStandbyAndLeavingStandbyBringsItBackAsItWas) {
    SShown before, after;
    int loads = 0;
    std::vector<std::string> questions, filesInStandby;
    bool standby = false, closed = false, named = false, back = false, usedUp = false, nameGone = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        if (++loads == 1) {
            CutCt(program);
            Look(program, before);
            ResetInput();
            CHeadlessHand hand(program);
            EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), kSessionMenu,
                                                     kCommandStudyBookmark))
                << "Session > Bookmark";
            // The question answered (below), the study goes and standby comes.
            OnceReady(
                program, [&] { return program.App().IsStandby(); },
                [&, p = &program] {
                    standby = true;
                    closed = p->Documents().Manager().CurrentDocument() == nullptr;
                    filesInStandby = BookmarkFiles();
                    const std::string registry = RegistryText();
                    named = filesInStandby.size() == 1 && registry.find("\\bookmarkfiles\\") != std::string::npos &&
                            registry.find(filesInStandby.front()) != std::string::npos;
                    // The tray's entry: standby ends and offers the bookmark.
                    p->App().ToggleStandby();
                });
            return false;
        }
        // The rest of the recording (the order, the layout, the end that
        // uses the bookmark up) plays once the study has loaded.
        OnceReady(
            program, RestoredOrTooLate(program, before),
            [&, p = &program] {
                back = Look(*p, after);
                usedUp = BookmarkFiles().empty();
                nameGone = filesInStandby.empty() || RegistryText().find(filesInStandby.front()) == std::string::npos;
                PostMessage(p->App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            });
        return false;
    };
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        questions.push_back(box.GetText());
        const auto ids = box.ButtonIds();
        // Yes to the bookmark's question.
        box.OnButton(std::find(ids.begin(), ids.end(), 6) != ids.end() ? 6 : ids.front());
    };
    const SViewerRun run = RunViewer({LaunchFile("bookmark.qvs")}, EUntil::ProgramEnds, {}, hooks);
    EXPECT_FALSE(run.timedOut) << run.AllMessages() << " loads " << loads << " standby " << standby;
    EXPECT_EQ(questions, std::vector<std::string>{"Do you want to save the current study's state and close it?"})
        << run.AllMessages();
    EXPECT_TRUE(standby);
    EXPECT_TRUE(closed) << "the bookmarked study closed";
    EXPECT_TRUE(named) << ::testing::PrintToString(filesInStandby) << "\n" << RegistryText();
    ASSERT_EQ(loads, 2) << "the bookmark's study opened again\n" << run.AllMessages();
    ASSERT_TRUE(back);
    EXPECT_EQ(before.cols, 2);
    EXPECT_EQ(before.rows, 2);
    EXPECT_EQ(after.cols, before.cols);
    EXPECT_EQ(after.rows, before.rows);
    EXPECT_EQ(after.index, before.index);
    ExpectSameCt(before, after);
    EXPECT_TRUE(usedUp) << "the played bookmark's file is gone";
    EXPECT_TRUE(nameGone) << RegistryText();
}


TEST_F(SessionBookmarkProgramTest, AStudyChangedOnTheArchiveIsRefreshedAsItWasWhenTheReaderSaysYes) {
    Archive().SetActivityReply("Changed: " + Archive().StudyUid() + "\r\n", "");
    SShown before, after;
    int loads = 0;
    std::vector<std::string> questions;
    bool back = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        if (++loads == 1) {
            CutCt(program);
            Look(program, before);
            // The activity signal's minute passes once the cut has settled
            // (what was posted on it ran); its reply names the study.
            OnceReady(program, [] { return true; }, [p = &program] {
                SetDrivenClock(true);
                PumpAsProgram(*p);
                AdvanceDrivenClock(60000);
                PumpAsProgram(*p);  // the due timer fires: the signal goes
                SetDrivenClock(false);
            });
            return false;
        }
        OnceReady(
            program, RestoredOrTooLate(program, before),
            [&, p = &program] {
                back = Look(*p, after) && BookmarkFiles().empty();
                PostMessage(p->App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            });
        return false;
    };
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        questions.push_back(box.GetText());
        const auto ids = box.ButtonIds();
        box.OnButton(std::find(ids.begin(), ids.end(), 6) != ids.end() ? 6 : ids.front());  // Yes
    };
    const SViewerRun run = RunViewer({LaunchFile("refresh.qvs")}, EUntil::ProgramEnds, {}, hooks);
    Archive().SetActivityReply("", "");
    EXPECT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_EQ(questions, std::vector<std::string>{"The loaded study has been changed on the server\nDo you want to refresh?"});
    ASSERT_EQ(loads, 2) << "the study opened again\n" << run.AllMessages();
    ASSERT_TRUE(back);
    ExpectSameCt(before, after);
}

}  // namespace session_bookmark_program_test
