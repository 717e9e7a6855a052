// "Update plugins..." (Extensions menu) and the frame command 33120 in the
// running viewer signed in to the fixture archive: a tool signed under
// another authority than the installation trusts is downloaded with its
// signature, refused, deleted, and none of its code runs; a tool its maker signed is downloaded, put in
// place (private files), loaded, announced, and its menu item reaches it;
// offered again at a newer version it is replaced and loaded anew, and at
// the same version it is only kept. Every run keeps its plug-ins folder in
// its own home: a tool installed by an earlier run must never be taken for
// this run's.

#include <dlfcn.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/program/ProgramPluginTools.h"
#include "app/shell/AppFolders.h"
#include "commands/ViewerCommands.h"
#include "platform/FileSignature.h"
#include "platform/Folders.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/PluginMenuTree.h"
#include "tests/common/ScreenPng.h"
#include "tests/common/TestCertificates.h"
#include "tests/program/CustomizeSteps.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "tools/FixtureTools.h"

using namespace program_test;

namespace {

// A file that can't be opened reads as an empty string, with no error. The tests lean on that: the
// fixture library is asserted non-empty before use, and a marker file that was not written counts
// as holding no lines.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The search goes on one character after each hit, so overlapping hits count too ("aa" is in "aaa"
// twice). The words counted here can't overlap themselves, so for them this is the plain number of
// occurrences.
size_t Count(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// The PluginFile line must name the same file that the test hands to SetDownload, and the
// signature is served under that name with ".p7s" added.
constexpr const char* kBad =
    "# PluginFile: libbad.so\n"
    "# PluginName: Bad tool\n"
    "# PluginShortName: Bad\n"
    "# PluginVersion: 1.0\n"
    "# PluginVendor: Maker\n";

// Puts the download path line ahead of the entries, so that one list text can carry whichever tool
// a round offers.
std::string List(const std::string& entries) { return "# PluginPath: /download/\n" + entries; }

// The version is the one part that varies. Two rounds can therefore serve the very same library
// bytes and still differ as an upgrade, because the list alone says which version is on offer.
std::string Good(const std::string& version) {
    return "# PluginFile: libgood.so\n"
           "# PluginName: Good tool\n"
           "# PluginShortName: Good\n"
           "# PluginVersion: " + version + "\n"
           "# PluginVendor: Maker\n";
}

// Keeps the nine permission bits and drops the file type. A path that can't be read gives 0, which
// is no valid answer for the 0600 checks, so a missing file fails them as well.
unsigned Mode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 0777) : 0u;
}

// Asks the loaded library itself through its exported function, so the plug-in must still be
// loaded when this is called. The text is copied into the returned string and stays usable after
// an unload. A library without that export gives "(no report)" instead of a crash.
std::string ReportOf(const CPluginDll& plugin) {
    using ReportFn = const char* (*)();
    auto report = reinterpret_cast<ReportFn>(dlsym(plugin.Module(), "QVPluginTestReport"));
    return report ? report() : "(no report)";
}

// Clicks the middle of the window through injected input, in screen coordinates: edges 100 and 141
// give x = 120. The window must be on screen at that spot. The effect is not awaited here, so
// callers pump messages until they see it.
void Click(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

// The loaded copies of the tool's library.
std::vector<const CPluginDll*> Loaded(CProgram& program, const std::string& file) {
    // The pointers are borrowed from the program's plug-in list. An upgrade replaces the loaded
    // copy, so they must be fetched again after each update and not be kept across one.
    std::vector<const CPluginDll*> found;
    for (const auto& plugin : program.Plugins().Plugins())
        if (plugin->FileName() == file) found.push_back(plugin.get());
    return found;
}

// "Update plugins..." as a user reaches it: Extensions opens, the item is
// enabled and clicked. False when a step did not come.
bool ClickUpdatePlugins(CProgram& program, bool& enabled) {
    // Finds the menu by its command group and not by its caption or position. The out parameter is
    // written once the item has been found; on an earlier failure it keeps the caller's value.
    CTQMenu* extensions = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), kExtensionsGroup);
    if (!extensions) return false;
    Click(extensions->GetSafeHwnd());
    // Both conditions are needed: the next line takes the body's window handle, so an open state
    // without a body would not be enough.
    if (!PumpUntil(program, [&] { return extensions->IsOpen() && extensions->GetMenuBody(); })) return false;
    const HWND body = extensions->GetMenuBody()->GetSafeHwnd();
    // RDW_UPDATENOW paints before the call returns, children included, so the picture saved next
    // shows the finished menu and not a half-drawn one.
    RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    SaveWindowPng(body, customize_steps::Picture("plugin-tool-update-item"));
    CTQButton* entry = toolbars_walk::ButtonOfItem(body, kCommandUpdatePlugins);
    if (!entry) return false;
    // Read before the click, so it is the state the user meets. A disabled item is still clicked
    // and the function still returns true; the caller judges the flag separately.
    enabled = entry->GetState() != kButtonDisabled;
    Click(entry->GetSafeHwnd());
    return true;
}

// What a user sees and does: Extensions opens with the plug-in's "Show test
// state" item; its picture is kept and the item is clicked.
struct SMenuLook {
    // Everything starts as false, so an early return in OpenAndClickShowItem shows up as the
    // failed step and those after it.
    bool itemShown = false;
    bool itemDrawn = false;  // the item's button shows more than its background
    bool clicked = false;    // the plug-in heard its command once more
    std::string reportAfterClick;
};

// Needs exactly one loaded copy of libgood.so. With none, or with an old copy still beside the new
// one, it returns the empty look and the menu checks fail. The rest goes from the plug-in's own
// command number to the host's, to the button, to a click, to the plug-in's report.
SMenuLook OpenAndClickShowItem(CProgram& program, const std::string& picture) {
    SMenuLook look;
    const auto loaded = Loaded(program, "libgood.so");
    if (loaded.size() != 1) return look;
    const CPluginDll& plugin = *loaded.front();
    // The menu holds host command numbers, while the plug-in knows its item as command 1. The
    // pairs translate between the two, so no host number is fixed in the test; -1 means that no
    // pair was found.
    int32_t host = -1;
    for (const SPluginMenuPair& pair : plugin.m_menuPairs)
        if (pair.pluginCommand == 1) host = pair.hostCommand;
    const HWND frame = program.Frames().MasterFrameWindow();
    CTQMenu* extensions = toolbars_walk::MenuOfGroup(frame, kExtensionsGroup);
    if (!extensions || host < 0) return look;
    Click(extensions->GetSafeHwnd());
    if (!PumpUntil(program, [&] { return extensions->IsOpen() && extensions->GetMenuBody(); })) return look;
    const HWND body = extensions->GetMenuBody()->GetSafeHwnd();
    RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    SaveWindowPng(body, customize_steps::Picture(picture));
    CTQButton* entry = toolbars_walk::ButtonOfItem(body, host);
    look.itemShown = entry != nullptr;
    if (!entry) return look;
    if (auto surface = GetWindowSurface(body)) {
        RECT b{}, e{};
        GetWindowRect(body, &b);
        GetWindowRect(entry->GetSafeHwnd(), &e);
        // The surface is addressed from the body's corner, while the rectangles are in screen
        // coordinates, hence the subtraction. With the body at x = 200 and the item at x = 210,
        // the sample is taken at x = 11, one pixel inside the item's corner. The mask leaves the
        // top byte out of the comparison.
        const uint32_t background = surface->Pixel(e.left - b.left + 1, e.top - b.top + 1) & 0xFFFFFF;
        size_t other = 0;
        for (int y = e.top - b.top; y < e.bottom - b.top; ++y)
            for (int x = e.left - b.left; x < e.right - b.left; ++x)
                if ((surface->Pixel(x, y) & 0xFFFFFF) != background) ++other;
        look.itemDrawn = other > 20;  // the item's text, not a stray pixel
    }
    // Taken before the click, because the report grows with what the plug-in hears and earlier
    // rounds or events may already have put text into it.
    const std::string before = ReportOf(plugin);
    Click(entry->GetSafeHwnd());
    // The result is not looked at: if the report does not grow within 20 seconds, the count below
    // stays the same and clicked remains false.
    PumpUntil(program, [&] { return ReportOf(plugin).size() > before.size(); }, std::chrono::seconds(20));
    look.reportAfterClick = ReportOf(plugin);
    // Exactly one more is asked for, so a command delivered twice fails too. The semicolon belongs
    // to the word: without it, "command 11;" would count as command 1.
    look.clicked = Count(look.reportAfterClick, "command 1;") == Count(before, "command 1;") + 1;
    return look;
}

}  // namespace

// The signature is a proper one over the very bytes served, and the signer's certificate carries
// the same serial number that the trust files name. What differs is the authority behind it, so
// the refusal has to come from that and not from a damaged file or an unknown serial.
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
    // Set before the viewer starts, so that it is there whenever the library's code first runs. It
    // is removed after the run, because the environment belongs to the whole test process and
    // later tests would inherit it.
    setenv("QV_TEST_PLUGIN_MARKER", marker.c_str(), 1);
    const std::string bytes = ReadAll(QV_TEST_PLUGIN_LISTED);
    ASSERT_FALSE(bytes.empty());
    Archive().SetDownload("libbad.so", bytes);
    Archive().SetDownload("libbad.so.p7s", SignDetached(bytes, strangerSigner));

    // The hook fills these while the viewer runs, and they are checked afterwards, when the
    // program's objects can no longer be asked. If the hook leaves early, checked stays false and
    // the test fails there, not on misleading empty results.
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
        // The trust goes to two places: the tools that take in the download, and the plug-in list
        // that loads libraries.
        tools->SetTrust(trust);
        program.Plugins().SetTrust(trust);
        // Shown and waiting notices are added together, so a notice that moves from waiting to
        // shown between two readings does not look like a new one.
        const size_t noticesBefore =
            program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount();
        const fs::path folder = PluginsFolder();
        std::error_code ec;
        // The badly signed tool alone first, then the good one.
        const uint64_t downloadsBefore = Archive().Count(EFixtureKind::Download);
        Archive().SetPluginList(List(kBad));
        // SendMessage returns once the command has been handled, but the download finishes later.
        // Messages must therefore be pumped until the ended counter moves, or the folder would be
        // looked at too early.
        SendMessage(program.Frames().MasterFrameWindow(), 0x0111 /* WM_COMMAND */, 33120, 0);
        ended = PumpUntil(program, [&] { return tools->DownloadsEnded() >= 1; }, std::chrono::seconds(120));
        badThere = fs::exists(folder / "libbad.so");
        // Put together inside the run so that a failed wait can say how far it came: list asked
        // for, list taken up, files read, download ended.
        progress = "lists asked " + std::to_string(Archive().Count(EFixtureKind::PluginList)) + ", taken up " +
                   std::to_string(tools->ListsReceived()) + ", downloads read " +
                   std::to_string(Archive().Count(EFixtureKind::Download) - downloadsBefore) + ", ended " +
                   std::to_string(tools->DownloadsEnded());
        downloadsFirst = Archive().Count(EFixtureKind::Download) - downloadsBefore;
        for (const auto& tool : tools->KnownTools()) known.push_back(tool->pluginFile);
        for (const auto& plugin : program.Plugins().Plugins()) loaded.push_back(plugin->FileName());
        // A name that starts with "plg" counts as a leftover; rfind with position 0 is a
        // starts-with test. The error code makes an unopenable folder an empty range instead of an
        // exception.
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
    // Two reads show that the refusal came after both files had been fetched. Without this, an
    // empty folder could just mean that nothing was downloaded.
    EXPECT_EQ(downloadsFirst, 2u) << "the tool and its signature";
    EXPECT_TRUE(known.empty());
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(badThere) << "a badly signed download is deleted";
    // The message after << is evaluated on failure alone, so front() is not called on an empty
    // list.
    EXPECT_TRUE(leftovers.empty()) << leftovers.front();
    EXPECT_EQ(noticesAdded, 0u);
    EXPECT_EQ(Count(markerAfterFirst, "constructed"), 0u) << "none of its code ran: " << markerAfterFirst;
}


TEST(ViewerHome, HoldsEveryFolderTheViewerWritesSoNoRunFindsAnothersFiles) {
    // The home must exist before the folder functions are asked and stay alive through the loop,
    // since their answers are compared with its root.
    const CViewerHome home;
    const auto inside = [&](const fs::path& path) {
        // The slash keeps a sibling from passing: for the root /x/home1, the path /x/home12 would
        // match without it. The comparison is one of text, so a folder equal to the root itself
        // does not count as inside.
        const std::string text = path.string(), root = home.Root().string() + "/";
        return text.compare(0, root.size(), root) == 0;
    };
    for (const fs::path& folder : {folders::ConfigFolder(), folders::CacheFolder(), folders::StateFolder(),
                                   folders::DataFolder(), folders::ReportDataFolder(), folders::RuntimeFolder(),
                                   PluginsFolder()})
        EXPECT_TRUE(inside(folder)) << folder << " is outside " << home.Root();
}

// Runs three rounds in one viewer, and their order matters: the upgrade needs the first install,
// and the last round needs the upgrade. Each round is copied into its own record, because the next
// one changes the same folder, menu and plug-in list.
TEST_F(ArchiveProgramTest, ASignedToolFromTheArchiveIsInstalledLoadedAndUpgraded) {
    const STestKeyPair authority = MakeAuthority("Test maker CA");
    const std::vector<unsigned char> serial(16, 0x42);
    const STestKeyPair signer = MakeCodeSigner("Test maker code signing", authority, serial);
    const fs::path install = home.Root() / "install";
    WriteTestTrust(install, authority, serial);
    const signature::STrust trust = signature::InstalledTrust(install);
    const fs::path marker = home.Root() / "marker.txt";
    setenv("QV_TEST_PLUGIN_MARKER", marker.c_str(), 1);
    const std::string bytes = ReadAll(QV_TEST_PLUGIN_LISTED);
    ASSERT_FALSE(bytes.empty());
    Archive().SetDownload("libgood.so", bytes);
    Archive().SetDownload("libgood.so.p7s", SignDetached(bytes, signer));

    struct SRound {
        bool ended = false;
        uint64_t downloads = 0;
        std::vector<std::string> known;
        size_t loaded = 0;
        bool installed = false, signatureBeside = false;
        std::string version, notice, marker;
        // In the order library, signature, version file.
        unsigned modes[3] = {0, 0, 0};
        std::vector<std::string> leftovers;
        size_t notices = 0;
        SMenuLook menu;
        // These start as true because a round started by the frame command does not go through the
        // menu, and the shared checks at the end must still pass for it.
        bool asked = true, itemEnabled = true;
        std::vector<std::string> linkedTypes;  // the linked-image types' names and creators
    };
    SRound first, upgrade, same;
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CProgramPluginTools* tools = program.PluginTools();
        if (!tools) return true;
        tools->SetTrust(trust);
        program.Plugins().SetTrust(trust);
        const fs::path folder = PluginsFolder();
        const HWND frame = program.Frames().MasterFrameWindow();
        const auto noticeCount = [&] {
            return program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount();
        };
        const auto ask = [&](const std::string& version, SRound& round, bool download, const std::string& picture,
                             bool byMenu) {
            // The counters run on through the whole session, so each round takes its starting
            // values and works with differences.
            const uint64_t downloadsBefore = Archive().Count(EFixtureKind::Download);
            const int listsBefore = tools->ListsReceived(), endedBefore = tools->DownloadsEnded();
            const size_t noticesBefore = noticeCount();
            // The new list must be in the archive before the command is given, or the viewer would
            // be offered the previous round's version.
            Archive().SetPluginList(List(Good(version)));
            if (byMenu) round.asked = ClickUpdatePlugins(program, round.itemEnabled);
            else SendMessage(frame, 0x0111 /* WM_COMMAND */, 33120, 0);
            // A round that expects no download can wait for the list alone; waiting for a download
            // to end as well would run into the time limit.
            round.ended = PumpUntil(program, [&] {
                return tools->ListsReceived() > listsBefore && (!download || tools->DownloadsEnded() > endedBefore);
            });
            round.downloads = Archive().Count(EFixtureKind::Download) - downloadsBefore;
            for (const auto& tool : tools->KnownTools()) round.known.push_back(tool->pluginFile);
            round.loaded = Loaded(program, "libgood.so").size();
            // Compares the whole content. A missing file reads as empty and can't pass, because
            // the served bytes were asserted to be non-empty.
            round.installed = ReadAll(folder / "libgood.so") == bytes;
            round.signatureBeside = fs::is_regular_file(folder / "libgood.so.p7s");
            round.version = ReadAll(folder / "libgood.so.version");
            round.modes[0] = Mode(folder / "libgood.so");
            round.modes[1] = Mode(folder / "libgood.so.p7s");
            round.modes[2] = Mode(folder / "libgood.so.version");
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(folder, ec))
                if (entry.path().filename().string().rfind("plg", 0) == 0) round.leftovers.push_back(entry.path().string());
            round.notice = tools->LastUpdateNotice();
            // Counted before the menu is opened and clicked, so nothing the click may bring up is
            // added to the update's notices.
            round.notices = noticeCount() - noticesBefore;
            round.menu = OpenAndClickShowItem(program, picture);
            // Read while the viewer still runs, so unloading at the program's end can't add lines.
            // The file is not cleared between rounds: its counts are totals since the first
            // install.
            round.marker = ReadAll(marker);
            for (const auto& type : program.Plugins().LinkedImageTypes())
                round.linkedTypes.push_back(type->m_displayName + " " + type->m_creatorName);
        };
        // The user's "Update plugins..." first, then the frame command.
        ask("1.0.0.1", first, true, "plugin-tool-installed-menu", true);
        // A newer version replaces it; the same version again is only kept.
        Archive().SetDownload("libgood.so.p7s", SignDetached(bytes, signer));
        // The library bytes are unchanged, so it is the higher version in the list that makes this
        // an upgrade.
        ask("1.0.0.2", upgrade, true, "plugin-tool-upgraded-menu", false);
        ask("1.0.0.2", same, false, "plugin-tool-kept-menu", false);
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("plugin-tools.qvs")}, EUntil::Loaded, {}, hooks);
    ResetInput();
    unsetenv("QV_TEST_PLUGIN_MARKER");
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(checked) << run.AllMessages();

    const std::vector<std::string> good{"libgood.so"};
    // Holds a reference to the round and not a copy; the three rounds outlive the loop that uses
    // it.
    struct SExpected {
        const char* what;
        const SRound& round;
        uint64_t downloads;
        const char* version;
        size_t notices;
        size_t constructed;
    };
    // The constructed column is a running total. The first install makes one copy, the upgrade a
    // second, and the repeated version adds none, so it stays at 2 with no downloads and no
    // notice.
    for (const SExpected& e : {SExpected{"first install", first, 2, "1.0.0.1\n", 1, 1},
                               SExpected{"upgrade", upgrade, 2, "1.0.0.2\n", 1, 2},
                               SExpected{"same version", same, 0, "1.0.0.2\n", 0, 2}}) {
        SCOPED_TRACE(e.what);
        // A failed ASSERT leaves the whole test, so the rounds after it are not checked; the trace
        // above names the round that failed.
        ASSERT_TRUE(e.round.asked) << "\"Update plugins...\" under Extensions";
        EXPECT_TRUE(e.round.itemEnabled);
        ASSERT_TRUE(e.round.ended);
        EXPECT_EQ(e.round.downloads, e.downloads) << "the tool and its signature, or nothing";
        EXPECT_EQ(e.round.known, good);
        EXPECT_EQ(e.round.loaded, 1u) << "loaded once";
        EXPECT_TRUE(e.round.installed);
        EXPECT_TRUE(e.round.signatureBeside) << "the loader checks it again";
        EXPECT_EQ(e.round.version, e.version);
        for (unsigned mode : e.round.modes) EXPECT_EQ(mode, 0600u);
        EXPECT_TRUE(e.round.leftovers.empty()) << e.round.leftovers.front();
        EXPECT_EQ(e.round.notices, e.notices);
        EXPECT_EQ(Count(e.round.marker, "constructed"), e.constructed) << e.round.marker;
        EXPECT_TRUE(e.round.menu.itemShown) << "its item under Extensions";
        EXPECT_TRUE(e.round.menu.itemDrawn);
        EXPECT_TRUE(e.round.menu.clicked) << e.round.menu.reportAfterClick;
        // The whole list is compared, so a type left behind by the replaced copy would show as a
        // second entry and fail the upgrade round.
        EXPECT_EQ(e.round.linkedTypes, std::vector<std::string>{"Test plug-in Plugin qvtest-linked"})
            << "its linked-image type, once";
    }
    EXPECT_EQ(first.notice, "Maker Good 1.0.0.1 updated");
    EXPECT_EQ(upgrade.notice, "Maker Good 1.0.0.2 updated");
    EXPECT_EQ(Count(upgrade.marker, "deleted"), 1u) << "the old copy was unloaded first: " << upgrade.marker;
}

namespace {

// The fixture archive as scripts/run.sh starts it: it signs its sample tool
// at start under a test authority of its own and writes that authority's
// trust files into its folder, which the viewer of the run takes from
// QVSTATION_TRUST (nothing is handed to the viewer). The reader's "Update
// plugins..." installs and loads the tool; its item under Extensions shows
// the tool's box.
TEST_F(ArchiveProgramTest, TheFixturesSampleToolInstallsThroughUpdatePluginsUnderTheFixturesOwnTestAuthority) {
    // The trust files go under this test's own home, so they are not shared with another run.
    const fs::path trustFolder = home.Root() / "fixture-trust";
    std::string error;
    ASSERT_TRUE(OfferSignedTools(Archive(), {QV_SAMPLE_PLUGIN}, trustFolder, error)) << error;
    const std::string sampleFile = fs::path(QV_SAMPLE_PLUGIN).filename().string();
    // Must be set before the viewer starts. Unlike the tests above, this one makes no SetTrust
    // call, so the variable is the way the trust reaches the viewer.
    setenv("QVSTATION_TRUST", trustFolder.c_str(), 1);

    bool asked = false, enabled = false, ended = false, itemShown = false, checked = false;
    size_t loaded = 0;
    std::string humanName, boxText;
    SViewerHooks hooks;
    // Keeps the text and then presses the box's first button, so that the box is answered without
    // a user and the run can go on.
    hooks.onBox = [&](CProgram&, CTQMessageBox& box) {
        boxText = box.GetText();
        box.OnButton(box.ButtonIds().front());
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CProgramPluginTools* tools = program.PluginTools();
        if (!tools) return true;
        const int endedBefore = tools->DownloadsEnded();
        asked = ClickUpdatePlugins(program, enabled);
        // Waits for the loaded copy as well as the ended download, because the steps below need
        // the library itself for its name and menu pairs.
        ended = PumpUntil(program, [&] {
            return tools->DownloadsEnded() > endedBefore && Loaded(program, sampleFile).size() == 1;
        });
        const auto copies = Loaded(program, sampleFile);
        loaded = copies.size();
        if (loaded != 1) return true;
        const CPluginDll& plugin = *copies.front();
        humanName = plugin.HumanName();
        int32_t host = -1;
        for (const SPluginMenuPair& pair : plugin.m_menuPairs)
            if (pair.pluginCommand == 1) host = pair.hostCommand;
        CTQMenu* extensions = toolbars_walk::MenuOfGroup(program.Frames().MasterFrameWindow(), kExtensionsGroup);
        if (!extensions || host < 0) return true;
        Click(extensions->GetSafeHwnd());
        if (!PumpUntil(program, [&] { return extensions->IsOpen() && extensions->GetMenuBody(); })) return true;
        const HWND body = extensions->GetMenuBody()->GetSafeHwnd();
        RedrawWindow(body, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(body, customize_steps::Picture("fixture-sample-tool-menu"));
        CTQButton* entry = toolbars_walk::ButtonOfItem(body, host);
        itemShown = entry != nullptr;
        if (!entry) return true;
        Click(entry->GetSafeHwnd());
        // checked becomes true even when this wait runs out; a box that did not come is then
        // reported by the comparison of its text.
        PumpUntil(program, [&] { return !boxText.empty(); }, std::chrono::seconds(20));
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("fixture-tools.qvs")}, EUntil::Loaded, {}, hooks);
    ResetInput();
    unsetenv("QVSTATION_TRUST");
    ASSERT_FALSE(run.timedOut) << run.AllMessages();
    ASSERT_TRUE(asked) << "\"Update plugins...\" under Extensions";
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(ended);
    ASSERT_EQ(loaded, 1u) << run.AllMessages();
    EXPECT_EQ(humanName, "Sample tool");
    EXPECT_TRUE(fs::is_regular_file(PluginsFolder() / sampleFile));
    EXPECT_TRUE(fs::is_regular_file(PluginsFolder() / (sampleFile + ".p7s")));
    EXPECT_TRUE(itemShown) << "its item under Extensions";
    ASSERT_TRUE(checked);
    EXPECT_EQ(boxText, "The archive's sample tool is installed: its signature was checked before it loaded.");
}

}  // namespace
