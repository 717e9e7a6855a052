// "Update plug-ins" (command 33120) in the running viewer signed in to the
// fixture archive: the archive lists a tool signed under another authority
// than the installation trusts; it is downloaded with its signature, refused,
// deleted, and none of its code runs.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/program/ProgramPluginTools.h"
#include "app/shell/AppFolders.h"
#include "platform/FileSignature.h"
#include "pluginhost/PluginList.h"
#include "tests/common/TestCertificates.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

using namespace program_test;

namespace {

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

constexpr const char* kBad =
    "# PluginFile: libbad.so\n"
    "# PluginName: Bad tool\n"
    "# PluginShortName: Bad\n"
    "# PluginVersion: 1.0\n"
    "# PluginVendor: Maker\n";

std::string List(const std::string& entries) { return "# PluginPath: /download/\n" + entries; }

}  // namespace

TEST_F(ArchiveProgramTest, ABadlySignedToolFromTheArchiveIsDeletedAndNeverLoads) {
    const STestKeyPair authority = MakeAuthority("Test maker CA");
    const std::vector<unsigned char> serial(16, 0x42);
    // The installation trusts its maker; the tool is signed under another authority.
    const STestKeyPair stranger = MakeAuthority("Somebody else");
    const STestKeyPair strangerSigner = MakeCodeSigner("Somebody's code signing", stranger, serial);
    const fs::path install = home.Root() / "install";
    WriteTestTrust(install, authority, serial);
    const signature::STrust trust = signature::InstalledTrust(install);
    const fs::path marker = home.Root() / "marker.txt";
    setenv("QV_TEST_PLUGIN_MARKER", marker.c_str(), 1);
    const std::string bytes = ReadAll(QV_TEST_PLUGIN_LISTED);
    ASSERT_FALSE(bytes.empty());
    Archive().SetDownload("libbad.so", bytes);
    Archive().SetDownload("libbad.so.p7s", SignDetached(bytes, strangerSigner));

    bool checked = false, ended = false;
    std::vector<std::string> known, loaded, leftovers;
    std::string progress;
    std::string markerAfterFirst;
    size_t noticesAdded = 0;
    bool badThere = true;
    uint64_t downloadsFirst = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CProgramPluginTools* tools = program.PluginTools();
        if (!tools) return true;
        tools->SetTrust(trust);
        program.Plugins().SetTrust(trust);
        const size_t noticesBefore =
            program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount();
        const fs::path folder = PluginsFolder();
        std::error_code ec;
        // The badly signed tool alone first, then the good one.
        const uint64_t downloadsBefore = Archive().Count(EFixtureKind::Download);
        Archive().SetPluginList(List(kBad));
        SendMessage(program.Frames().MasterFrameWindow(), 0x0111 /* WM_COMMAND */, 33120, 0);
        ended = PumpUntil(program, [&] { return tools->DownloadsEnded() >= 1; }, std::chrono::seconds(120));
        badThere = fs::exists(folder / "libbad.so");
        progress = "lists asked " + std::to_string(Archive().Count(EFixtureKind::PluginList)) + ", taken up " +
                   std::to_string(tools->ListsReceived()) + ", downloads read " +
                   std::to_string(Archive().Count(EFixtureKind::Download) - downloadsBefore) + ", ended " +
                   std::to_string(tools->DownloadsEnded());
        downloadsFirst = Archive().Count(EFixtureKind::Download) - downloadsBefore;
        for (const auto& tool : tools->KnownTools()) known.push_back(tool->pluginFile);
        for (const auto& plugin : program.Plugins().Plugins()) loaded.push_back(plugin->FileName());
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().filename().string().rfind("plg", 0) == 0) leftovers.push_back(entry.path().string());
        noticesAdded = program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount() -
                       noticesBefore;
        markerAfterFirst = ReadAll(marker);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("plugin-tools.qvs")}, EUntil::Loaded, {}, hooks);
    unsetenv("QV_TEST_PLUGIN_MARKER");
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(checked) << run.AllMessages();
    ASSERT_TRUE(ended) << "the download ends: " << progress;
    EXPECT_EQ(downloadsFirst, 2u) << "the tool and its signature";
    EXPECT_TRUE(known.empty());
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(badThere) << "a badly signed download is deleted";
    EXPECT_TRUE(leftovers.empty()) << leftovers.front();
    EXPECT_EQ(noticesAdded, 0u);
    EXPECT_EQ(Count(markerAfterFirst, "constructed"), 0u) << "none of its code ran: " << markerAfterFirst;
}
