// A viewer killed while it shows a study: what it left in the cache goes at
// the next start, and the study opens as before. So does the print
// configuration file of a viewer that ended without removing it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/program/ProgramPrintConfig.h"
#include "server/DicomPrintConfig.h"
#include "stream/cache/CacheFormat.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

namespace {

using namespace program_test;

// The package memory's frame and preview files below the cache root: "img"
// and "thn" objects whose header names a temporary object.
std::vector<fs::path> PackageFiles(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string kind = it->path().parent_path().filename().string();
        if (!it->is_regular_file() || (kind != "img" && kind != "thn")) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string header(cachefmt::kHeaderSize, '\0');
        std::string url;
        if (in.read(header.data(), std::streamsize(header.size())) &&
            cachefmt::ParseHeaderUrl(reinterpret_cast<const uint8_t*>(header.data()), url) &&
            url.rfind(cachefmt::kTemporaryPrefix, 0) == 0)
            files.push_back(it->path());
    }
    return files;
}

// The study is cached; a second viewer shows it from the cache (its frames in
// the package memory, files in the study's listed folder) and is killed
// (SIGKILL) while it does; the third start reclaims those files and shows
// the study with the same pixels.
TEST_F(ArchiveProgramTest, FilesOfAViewerKilledWhileShowingAStudyGoAtTheNextStart) {
    const SViewerRun first = RunViewer({LaunchFile("study.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(first.loaded) << first.AllMessages();
    const fs::path root = CacheRoot(home);
    ASSERT_FALSE(root.empty());
    EXPECT_TRUE(PackageFiles(root).empty()) << "a viewer that ends deletes its own";

    const std::string shown = LaunchFile("shown.qvs");
    const pid_t viewer = fork();
    if (viewer == 0) {
        SViewerHooks hooks;
        hooks.onLoaded = [](CProgram&, CDicomDoc&) {
            raise(SIGKILL);
            return true;
        };
        RunViewer({shown}, EUntil::Loaded, {}, hooks);
        _exit(3);  // it never showed the study
    }
    ASSERT_GT(viewer, 0);
    int status = 0;
    ASSERT_EQ(waitpid(viewer, &status, 0), viewer);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the viewer ended with " << status;
    const std::vector<fs::path> left = PackageFiles(root);
    ASSERT_FALSE(left.empty()) << "the killed viewer showed the study from the package memory";
    // They lie in the study's folder, which the index lists: no folder of
    // an unlisted download, so only the reclaim of package files takes them.
    {
        std::ifstream in(root / "CACHE7.MAP", std::ios::binary);
        const std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const fs::path folder = fs::relative(left[0].parent_path().parent_path(), root);
        EXPECT_NE(index.find(folder.string() + "/\n"), std::string::npos) << folder << "\n" << index;
    }

    const uint64_t studies = Archive().Count(EFixtureKind::Study);
    const SViewerRun again = RunViewer({LaunchFile("again.qvs")}, EUntil::Loaded);
    ASSERT_TRUE(again.loaded) << again.AllMessages();
    EXPECT_TRUE(again.messages.empty()) << again.AllMessages();
    EXPECT_EQ(again.model, first.model);
    EXPECT_EQ(Archive().Count(EFixtureKind::Study), studies) << "the study stays cached";
    for (const fs::path& file : left) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(PackageFiles(root).empty());
}

// The print configuration file of a viewer that ended without removing it
// (crashed, killed) goes at the next start; the file of a viewer still
// running stays, and the starting viewer writes its own.
TEST_F(ArchiveProgramTest, PrintConfigurationFilesOfEndedViewersGoAtTheNextStart) {
    const fs::path folder = CProgramPrintConfig::Folder();
    ASSERT_TRUE(fs::create_directories(folder) || fs::is_directory(folder));
    const fs::path dead = folder / "dprX1b2C3.cfg";
    std::ofstream(dead) << "[printer]\nname=left behind\n";
    // Another viewer that runs meanwhile, and holds its file.
    CRefPtr<CQVDprCfg> running(new CQVDprCfg("other", 8080, folder));
    const std::string text = "[printer]\nname=running\n";
    ASSERT_TRUE(running->SetConfig(&text));
    Archive().SetDicomPrintConfig("[printer]\nname=Ward 5\n");
    bool deadGone = false, runningKept = false;
    fs::path own;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        deadGone = !fs::exists(dead);
        runningKept = fs::exists(running->File());
        // The viewer's own, once the archive's text came.
        PumpUntil(program, [&] {
            const CRefPtr<CQVDprCfg> current =
                program.PrintConfig() ? program.PrintConfig()->Current() : CRefPtr<CQVDprCfg>();
            if (current.Get()) own = current->File();
            return !own.empty();
        });
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("print.qvs")}, EUntil::Loaded, {}, hooks);
    Archive().SetDicomPrintConfig("");
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(deadGone) << dead;
    EXPECT_TRUE(runningKept) << "the running viewer's file stays";
    EXPECT_FALSE(own.empty()) << "the viewer wrote its own";
    EXPECT_NE(own, running->File());
    EXPECT_FALSE(fs::exists(own)) << "an ended viewer removes its own";
}

}  // namespace
