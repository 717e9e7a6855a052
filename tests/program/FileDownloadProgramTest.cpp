// "DownloadFluencyDefaultDomain" in the running viewer signed in to the
// fixture archive: the recogniser's installer is fetched with its signature
// from the archive's download folder. Signed by the installation's maker it
// reaches the package installer as checked bytes (this system has none for
// that kind, which is what the viewer records); signed under another
// authority it goes no further. Either way no installer file is left in the
// plug-ins folder and the user is told the download is ready.

#include <filesystem>
#include <string>
#include <vector>

#include "app/program/ProgramFileDownloads.h"
#include "app/shell/AppFolders.h"
#include "platform/FileSignature.h"
#include "tests/common/TestCertificates.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"

using namespace program_test;

namespace {

struct SDownloadRun {
    bool ran = false;       // the command was found and ran
    bool ended = false;     // the download was handled to its end
    uint64_t fetched = 0;   // archive downloads it read (file and signature)
    int packages = 0;       // trusted packages handed to the installer
    size_t notices = 0;     // notifications added
    bool fileLeft = true;   // the installer or its signature lies in the plug-ins folder
    std::string outcome;
};

}  // namespace

TEST_F(ArchiveProgramTest, TheRecognisersInstallerIsFetchedCheckedAndNeverLeftBehind) {
    const STestKeyPair authority = MakeAuthority("Test maker CA");
    const std::vector<unsigned char> serial(16, 0x42);
    const STestKeyPair signer = MakeCodeSigner("Test maker code signing", authority, serial);
    const STestKeyPair strangerCa = MakeAuthority("Somebody else");
    const STestKeyPair stranger = MakeCodeSigner("Somebody's code signing", strangerCa, serial);
    const fs::path install = home.Root() / "install";
    WriteTestTrust(install, authority, serial);
    const signature::STrust trust = signature::InstalledTrust(install);
    const std::string package = "recogniser package bytes";

    struct SCase {
        const char* name;
        const STestKeyPair* signedBy;
        int packages;
    } cases[] = {
        {"signed by the maker", &signer, 1},
        {"signed under another authority", &stranger, 0},
    };
    std::vector<SDownloadRun> runs;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CProgramFileDownloads* downloads = program.FileDownloads();
        Corvane::ICommand* command = program.App().Commands()->FindByName("DownloadFluencyDefaultDomain");
        if (!downloads || !command) return true;
        downloads->SetTrust(trust);
        const fs::path folder = PluginsFolder();
        for (const SCase& c : cases) {
            SDownloadRun run;
            Archive().ClearDownloads();
            Archive().SetDownload("FluencyDirect-RadiologyRecognizer.msi", package);
            Archive().SetDownload("FluencyDirect-RadiologyRecognizer.msi.p7s", SignDetached(package, *c.signedBy));
            const uint64_t fetchedBefore = Archive().Count(EFixtureKind::Download);
            const int handledBefore = downloads->Handled(), packagesBefore = downloads->PackagesChecked();
            const size_t noticesBefore =
                program.App().Notifications().PanelCount() + program.App().Notifications().PendingCount();
            command->Run(nullptr);
            run.ran = true;
            run.ended = PumpUntil(program, [&] { return downloads->Handled() > handledBefore; },
                                  std::chrono::seconds(120));
            run.fetched = Archive().Count(EFixtureKind::Download) - fetchedBefore;
            run.packages = downloads->PackagesChecked() - packagesBefore;
            run.notices = program.App().Notifications().PanelCount() +
                          program.App().Notifications().PendingCount() - noticesBefore;
            std::error_code ec;
            run.fileLeft = fs::exists(folder / "FluencyDirect-RadiologyRecognizer.msi", ec) ||
                           fs::exists(folder / "FluencyDirect-RadiologyRecognizer.msi.p7s", ec);
            run.outcome = downloads->LastOutcome();
            runs.push_back(run);
        }
        return true;
    };
    const SViewerRun viewer = RunViewer({LaunchFile("file-download.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_FALSE(viewer.timedOut) << viewer.AllMessages();
    ASSERT_EQ(runs.size(), std::size(cases)) << viewer.AllMessages();
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const SDownloadRun& run = runs[i];
        ASSERT_TRUE(run.ran);
        ASSERT_TRUE(run.ended) << viewer.AllMessages();
        EXPECT_EQ(run.fetched, 2u) << "the installer and its signature";
        EXPECT_EQ(run.packages, cases[i].packages);
        EXPECT_EQ(run.notices, 1u) << "\"Download ready\"";
        EXPECT_FALSE(run.fileLeft);
    }
    EXPECT_NE(runs[0].outcome.find("checked, not installed"), std::string::npos) << runs[0].outcome;
}
