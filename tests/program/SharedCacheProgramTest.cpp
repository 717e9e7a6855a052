// "Empty cache" in a viewer whose cache folder another viewer of the same
// user also uses (it holds the folder's lock file): the other viewer's files
// stay and the user is told why; alone on the folder, everything goes.

#include <fstream>
#include <string>
#include <vector>

#include "commands/CommandManager.h"
#include "commands/OutputCommands.h"
#include "commands/SystemItem.h"
#include "platform/LockFile.h"
#include "stream/cache/CacheFormat.h"
#include "tests/program/ProgramTestSupport.h"

namespace {

using namespace program_test;

void CloseViewer(CProgram& program) {
    if (CQVWnd* window = program.App().MessageWindow()) PostMessage(window->Handle(), WM_CLOSE, 0, 0);
}

TEST_F(ArchiveProgramTest, EmptyingTheCacheBesideAnotherViewerKeepsItsFilesAndSaysSo) {
    struct SCase {
        const char* name;
        bool otherViewer;
    };
    for (const SCase c : {SCase{"another viewer on the folder", true}, SCase{"alone on the folder", false}}) {
        SCOPED_TRACE(c.name);
        CViewerHome caseHome;
        fs::path download;  // a file of the other viewer's download, which no index lists
        bool ran = false;
        SViewerHooks hooks;
        hooks.atStart = [&](CProgram& program) {
            const fs::path root = CacheRoot(caseHome);
            ASSERT_FALSE(root.empty());
            CLockFile other;
            if (c.otherViewer) {
                ASSERT_EQ(other.TakeShared(root / cachefmt::kLockName), CLockFile::kTaken);
            }
            download = root / "Q" / "Q" / "QQQQQQQQ_000001" / "img" / "part";
            fs::create_directories(download.parent_path());
            std::ofstream(download) << "frame";
            CCommandManager* commands = program.App().CommandManager();
            CTQGUIAction* clear = commands ? commands->FindAction(kCommandCacheClear) : nullptr;
            ASSERT_NE(clear, nullptr);
            // As its menu item runs it; the question is answered Yes (its
            // first button) by the run.
            clear->RunCommand();
            ran = true;
            // Alone, nothing more is told; otherwise the note ends the run.
            if (!c.otherViewer) CloseViewer(program);
        };
        hooks.onBox = [&](CProgram& program, CTQMessageBox& box) {
            const bool note = box.GetText() == CProgram::kCacheSharedText;
            box.OnButton(box.ButtonIds().front());
            if (note) CloseViewer(program);
        };
        const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
        ASSERT_TRUE(ran);
        EXPECT_EQ(run.code, 0);
        EXPECT_FALSE(run.timedOut);
        std::vector<std::string> expected{"Delete all files in the cache directory?"};
        if (c.otherViewer) expected.push_back(CProgram::kCacheSharedText);
        EXPECT_EQ(run.boxes, expected);
        EXPECT_EQ(fs::exists(download), c.otherViewer);
    }
}

}  // namespace
