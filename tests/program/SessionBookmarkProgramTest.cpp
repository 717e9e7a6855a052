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

#include "collaboration/SessionBookmarks.h"
#include "commands/OutputCommands.h"
#include "platform/Folders.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/HungPanels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "dicom/DcvImage.h"
#include "documents/DicomDoc.h"
#include "dicom/DcvStudy.h"
#include "dicom/DcvGroup.h"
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

// The file of the registry store the program writes: one store a process,
// whose file stays in the folders of the process's first viewer run.
std::string RegistryText() {
    std::ifstream in(CRegistryStore::Default().File());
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


// The series as the document holds them: each study's groups' image counts.
std::vector<std::vector<int>> Arrangement(CProgram& program) {
    std::vector<std::vector<int>> out;
    CDicomDoc* document = program.Documents().Manager().CurrentDocument();
    if (!document) return out;
    for (CDcvStudy* study : document->Studies()) {
        out.emplace_back();
        for (CDcvGroup* group : study->Groups()) out.back().push_back(group->GetImageCount());
    }
    return out;
}

// The reader cuts the CT's series before its fifth image (Tools > Series >
// "Cut series" on the active cell) and bookmarks the study: the study comes
// back with the series cut there, in the order it had.
TEST_F(SessionBookmarkProgramTest, ASeriesCutBeforeTheBookmarkComesBackCut) {
    int loads = 0;
    std::vector<std::vector<int>> uncut, cut, after;
    bool back = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        if (++loads == 1) {
            uncut = Arrangement(program);
            CImagePanel* ct = ActivateHungCtPanel(program);
            EXPECT_NE(ct, nullptr);
            if (!ct) return true;
            ct->ScrollToImage(4, true, 0, true);
            InputsDrain(program);
            Corvane::ICommand* command = program.App().Commands()->BuiltIn("SeriesCut");
            EXPECT_NE(command, nullptr);
            if (command) command->Run(nullptr);
            InputsDrain(program);
            cut = Arrangement(program);
            ResetInput();
            CHeadlessHand hand(program);
            EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), kSessionMenu,
                                                     kCommandStudyBookmark));
            OnceReady(program, [p = &program] { return p->App().IsStandby(); },
                      [p = &program] { p->App().ToggleStandby(); });
            return false;
        }
        // The order plays once the study has loaded, and the bookmark ends.
        OnceReady(
            program,
            [&, p = &program, start = WatchNowMs()] {
                return WatchNowMs() - start > 60000 || (BookmarkFiles().empty() && Arrangement(*p) == cut);
            },
            [&, p = &program] {
                after = Arrangement(*p);
                back = true;
                PostMessage(p->App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
            });
        return false;
    };
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        const auto ids = box.ButtonIds();
        box.OnButton(std::find(ids.begin(), ids.end(), 6) != ids.end() ? 6 : ids.front());  // Yes
    };
    const SViewerRun run = RunViewer({LaunchFile("bookmark-cut.qvs")}, EUntil::ProgramEnds, {}, hooks);
    EXPECT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_EQ(loads, 2) << run.AllMessages();
    ASSERT_TRUE(back);
    EXPECT_NE(cut, uncut) << "the cut made a series more";
    EXPECT_EQ(after, cut) << ::testing::PrintToString(after) << " vs " << ::testing::PrintToString(cut);
}

// Two bookmarks of the study, the first with the CT cut into 2 x 2 tiles,
// the second as it opens again (one tile): leaving standby opens the
// restore window, which lists both in the order they were made, the first
// chosen. Delete (Yes to its question) removes the first one's file and
// registry name and leaves the second listed; Restore plays the second,
// which brings the CT back in one tile.
TEST_F(SessionBookmarkProgramTest, WithTwoBookmarksTheRestoreWindowListsBothDeletesTheChosenAndRestoresTheOther) {
    const std::string reopen = LaunchFile("bookmark-again.qvs");
    int loads = 0;
    SShown cut, plain, after;
    std::vector<std::string> questions, first, both, rowsBefore, rowsAfter, filesAfter;
    std::string registryAfter;
    bool windowShown = false, back = false;
    SViewerHooks hooks;
    auto bookmark = [&](CProgram& program, std::function<void(CProgram&)> then) {
        ResetInput();
        CHeadlessHand hand(program);
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), kSessionMenu,
                                                 kCommandStudyBookmark))
            << "Session > Bookmark";
        OnceReady(program, [p = &program] { return p->App().IsStandby(); }, [p = &program, then] { then(*p); });
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ++loads;
        if (loads == 1) {
            CutCt(program);
            Look(program, cut);
            // In standby the study is asked for again, as a launch does.
            bookmark(program, [&](CProgram& p) {
                first = BookmarkFiles();
                EXPECT_TRUE(p.ExecuteDdeCommand("[open(\"" + reopen + "\")]"));
            });
        } else if (loads == 2) {
            Look(program, plain);
            // The tray's entry: standby ends and offers both bookmarks.
            bookmark(program, [&](CProgram& p) {
                both = BookmarkFiles();
                p.App().ToggleStandby();
            });
        } else {
            OnceReady(
                program,
                [p = &program, start = WatchNowMs()] {
                    return WatchNowMs() - start > 60000 || (BookmarkFiles().empty() && ShownCt(*p) != nullptr);
                },
                [&, p = &program] {
                    back = Look(*p, after);
                    PostMessage(p->App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
                });
        }
        return false;
    };
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CSaveRestoreDialog*>(&window);
        if (!dialog) {
            ADD_FAILURE() << "an unexpected window";
            window.EndModalLoop(2);
            return;
        }
        windowShown = true;
        auto click = [&window](const char* button) {
            POINT at{};
            ASSERT_TRUE(DialogControlAt(window, EUIControlKind::Button, button, at)) << button;
            InjectMouseMove(at);
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        };
        RunDialogSteps(program, window.GetSafeHwnd(),
                       {[&, dialog, click] {
                            rowsBefore = dialog->ListRows(CSaveRestoreDialog::kList);
                            EXPECT_EQ(dialog->CurrentListChoice(CSaveRestoreDialog::kList), 0);
                            click("Delete");
                        },
                        [&, dialog, click] {
                            rowsAfter = dialog->ListRows(CSaveRestoreDialog::kList);
                            filesAfter = BookmarkFiles();
                            registryAfter = RegistryText();
                            click("Restore");
                        }});
    };
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        questions.push_back(box.GetText());
        const auto ids = box.ButtonIds();
        box.OnButton(std::find(ids.begin(), ids.end(), 6) != ids.end() ? 6 : ids.front());  // Yes
    };
    const SViewerRun run = RunViewer({LaunchFile("bookmark-two.qvs")}, EUntil::ProgramEnds, {}, hooks);
    EXPECT_FALSE(run.timedOut) << run.AllMessages() << " loads " << loads;
    const std::string ask = "Do you want to save the current study's state and close it?";
    EXPECT_EQ(questions, (std::vector<std::string>{
                             ask, ask, "Unsaved report and image data will be deleted.\nDelete the selected bookmarked session?"}))
        << run.AllMessages();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(both.size(), 2u);
    const std::string second = both[0] == first[0] ? both[1] : both[0];
    EXPECT_TRUE(windowShown);
    ASSERT_EQ(rowsBefore.size(), 2u) << "both bookmarks listed";
    EXPECT_EQ(rowsAfter, std::vector<std::string>{rowsBefore[1]}) << "the second stays listed";
    EXPECT_EQ(filesAfter, std::vector<std::string>{second}) << "the first one's file went";
    EXPECT_EQ(registryAfter.find(first[0]), std::string::npos) << registryAfter;
    EXPECT_NE(registryAfter.find(second), std::string::npos) << registryAfter;
    ASSERT_EQ(loads, 3) << run.AllMessages();
    ASSERT_TRUE(back);
    EXPECT_EQ(cut.cols * cut.rows, 4);
    EXPECT_EQ(plain.cols * plain.rows, 1);
    EXPECT_EQ(after.cols, plain.cols) << "the second bookmark came back, not the deleted first";
    EXPECT_EQ(after.rows, plain.rows);
    EXPECT_TRUE(BookmarkFiles().empty()) << "the played bookmark was used up";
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
