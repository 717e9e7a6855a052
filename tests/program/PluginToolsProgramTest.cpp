// "Update plug-ins" (command 33120) in the running viewer signed in to the
// fixture archive: the archive lists two tools; the one its maker signed is
// downloaded with its signature, put into the plug-ins folder, loaded and
// announced ("... updated"); the one signed under another authority is
// deleted and none of its code runs. Asked again, the installed tool at the
// offered version is only taken over, while the refused one is fetched anew.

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

constexpr const char* kList =
    "# PluginPath: /download/\n"
    "# PluginFile: libgood.so\n"
    "# PluginName: Good tool\n"
    "# PluginShortName: Good\n"
    "# PluginVersion: 1.0.0.1\n"
    "# PluginVendor: Maker\n"
    "# PluginFile: libbad.so\n"
    "# PluginName: Bad tool\n"
    "# PluginShortName: Bad\n"
    "# PluginVersion: 1.0\n"
    "# PluginVendor: Maker\n";

}  // namespace

TEST_F(ArchiveProgramTest, TheArchivesSignedToolIsInstalledAndABadlySignedOneNeverLoads) {
    const STestKeyPair authority = MakeAuthority("Test maker CA");
    const std::vector<unsigned char> serial(16, 0x42);
    const STestKeyPair signer = MakeCodeSigner("Test maker code signing", authority, serial);
    const STestKeyPair stranger = MakeAuthority("Somebody else");
    const STestKeyPair strangerSigner = MakeCodeSigner("Somebody's code signing", stranger, serial);
    const fs::path install = home.Root() / "install";
    WriteTestTrust(install, authority, serial);
    const signature::STrust trust = signature::InstalledTrust(install);
    const fs::path marker = home.Root() / "marker.txt";
    setenv("QV_TEST_PLUGIN_MARKER", marker.c_str(), 1);
    const std::string bytes = ReadAll(QV_TEST_PLUGIN_LISTED);
    ASSERT_FALSE(bytes.empty());
    Archive().SetPluginList(kList);
    Archive().SetDownload("libgood.so", bytes);
    Archive().SetDownload("libgood.so.p7s", SignDetached(bytes, signer));
    Archive().SetDownload("libbad.so", bytes);
    Archive().SetDownload("libbad.so.p7s", SignDetached(bytes, strangerSigner));

    bool checked = false, ended = false, againHandled = false;
    std::vector<std::string> known, loaded, leftovers;
    std::string notice, markerAfterFirst, markerAfterSecond, installedVersion;
    size_t noticesAdded = 0;
    bool goodInstalled = false, goodSigned = false, badThere = true, stillLoaded = false;
    uint64_t downloadsFirst = 0, downloadsSecond = 0;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CProgramPluginTools* tools = program.PluginTools();
        if (!tools) return true;
        tools->SetTrust(trust);
        program.Plugins().SetTrust(trust);
        const size_t noticesBefore =
            program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount();
        const uint64_t downloadsBefore = Archive().Count(EFixtureKind::Download);
        SendMessage(program.Frames().MasterFrameWindow(), 0x0111 /* WM_COMMAND */, 33120, 0);
        ended = PumpUntil(program, [&] { return tools->DownloadsEnded() >= 2; });
        downloadsFirst = Archive().Count(EFixtureKind::Download) - downloadsBefore;
        for (const auto& tool : tools->KnownTools()) known.push_back(tool->pluginFile);
        for (const auto& plugin : program.Plugins().Plugins()) loaded.push_back(plugin->FileName());
        const fs::path folder = PluginsFolder();
        goodInstalled = fs::is_regular_file(folder / "libgood.so") && ReadAll(folder / "libgood.so") == bytes;
        goodSigned = fs::is_regular_file(folder / "libgood.so.p7s");
        installedVersion = ReadAll(folder / "libgood.so.version");
        badThere = fs::exists(folder / "libbad.so");
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().filename().string().rfind("plg", 0) == 0) leftovers.push_back(entry.path().string());
        notice = tools->LastUpdateNotice();
        noticesAdded = program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount() -
                       noticesBefore;
        markerAfterFirst = ReadAll(marker);

        // Again: the good tool is current, the bad one is fetched anew.
        const int lists = tools->ListsReceived();
        const int downloadsEnded = tools->DownloadsEnded();
        const uint64_t downloadsBetween = Archive().Count(EFixtureKind::Download);
        SendMessage(program.Frames().MasterFrameWindow(), 0x0111 /* WM_COMMAND */, 33120, 0);
        againHandled = PumpUntil(program, [&] {
            return tools->ListsReceived() > lists && tools->DownloadsEnded() > downloadsEnded;
        });
        downloadsSecond = Archive().Count(EFixtureKind::Download) - downloadsBetween;
        for (const auto& plugin : program.Plugins().Plugins()) stillLoaded = stillLoaded || plugin->FileName() == "libgood.so";
        markerAfterSecond = ReadAll(marker);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("plugin-tools.qvs")}, EUntil::Loaded, {}, hooks);
    unsetenv("QV_TEST_PLUGIN_MARKER");
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(checked) << run.AllMessages();
    ASSERT_TRUE(ended) << "both downloads end";
    EXPECT_EQ(downloadsFirst, 4u) << "each tool and its signature";
    EXPECT_EQ(known, std::vector<std::string>{"libgood.so"});
    EXPECT_EQ(loaded, std::vector<std::string>{"libgood.so"});
    EXPECT_TRUE(goodInstalled);
    EXPECT_TRUE(goodSigned) << "the signature stays beside the library for the loader's own check";
    EXPECT_EQ(installedVersion, "1.0.0.1\n");
    EXPECT_FALSE(badThere) << "a badly signed download is deleted";
    EXPECT_TRUE(leftovers.empty()) << leftovers.front();
    EXPECT_EQ(notice, "Maker Good 1.0.0.1 updated");
    EXPECT_EQ(noticesAdded, 1u);
    EXPECT_EQ(Count(markerAfterFirst, "constructed"), 1u) << "only the verified library ran: " << markerAfterFirst;
    ASSERT_TRUE(againHandled);
    EXPECT_EQ(downloadsSecond, 2u) << "only the refused tool is fetched again";
    EXPECT_TRUE(stillLoaded);
    EXPECT_EQ(Count(markerAfterSecond, "constructed"), 1u) << markerAfterSecond;
}
