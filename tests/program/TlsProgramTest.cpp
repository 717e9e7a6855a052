// The viewer against an archive that serves TLS with a certificate of the
// site's own authority: trusted when the setting "CAFile" names that
// authority; when it does not, the reader is warned, and a refusal ends in
// one message.

#include "platform/Registry.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/common/TestCertificates.h"

namespace {

using namespace program_test;

constexpr const char* kSpecialKey = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7\\Special";

class TlsProgramTest : public HeadlessProgramTest {
public:
    // Runs after a failed ASSERT too, so the setting can't outlast this test and make a later one
    // trust the authority.
    void TearDown() override { CRegistryStore::Default().DeleteValue(kSpecialKey, "CAFile"); }
};

// One server with one certificate serves both runs, which differ in the CAFile value, so a
// different outcome comes from the setting. The run without it goes first, as the value stays set
// until TearDown.
TEST_F(TlsProgramTest, ArchiveCertificateIsTrustedThroughTheCaFileSetting) {
    // Holds the PEM files for the whole test; each run below makes a home of its own.
    CViewerHome certificates;
    const STestKeyPair ca = MakeCertificate("Site CA", nullptr, true, -1, 30, "", 1);
    // Passing the authority as issuer makes this certificate verifiable through site-ca.pem, the
    // file the setting later names.
    const STestKeyPair leaf = MakeCertificate("archive", &ca, false, -1, 10, "IP:127.0.0.1", 2);
    const fs::path caFile = certificates.Root() / "site-ca.pem";
    WritePem(ca, caFile);
    WritePem(leaf, certificates.Root() / "archive.pem", certificates.Root() / "archive.key");
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    options.certificateFile = (certificates.Root() / "archive.pem").string();
    options.keyFile = (certificates.Root() / "archive.key").string();
    CFixtureServer archive(options);
    std::string error;
    ASSERT_TRUE(archive.Start(error)) << error;
    // rfind from position 0 gives 0 only when the URL starts with the scheme. Over plain HTTP
    // neither run would test a certificate.
    ASSERT_EQ(archive.BaseUrl().rfind("https://", 0), 0u);

    {
        SCOPED_TRACE("without the setting");
        CViewerHome home;
        const std::string launch = (home.Root() / "study.qvs").string();
        ASSERT_TRUE(archive.WriteLaunchText(launch, error)) << error;
        const SViewerRun run = RunViewer({launch}, EUntil::Message);
        EXPECT_FALSE(run.loaded);
        // Nobody watching answers the warning with "Cancel".
        ASSERT_EQ(run.dialogs.size(), 1u);
        EXPECT_EQ(run.dialogs[0], "718  Warning");
        EXPECT_EQ(run.messages.size(), 1u) << "one failure, one message:\n" << run.AllMessages();
        // Checked before the second run, because that run uses the same server and its sign-ins
        // would count here.
        EXPECT_EQ(archive.Count(EFixtureKind::SignIn), 0u) << "nothing is sent over a refused certificate";
    }
    {
        SCOPED_TRACE("with the setting");
        CViewerHome home;
        // Must be stored before RunViewer, so that the viewer finds it when it connects.
        ASSERT_TRUE(CRegistryStore::Default().WriteString(kSpecialKey, "CAFile", caFile.string()));
        const std::string launch = (home.Root() / "study.qvs").string();
        ASSERT_TRUE(archive.WriteLaunchText(launch, error)) << error;
        const SViewerRun run = RunViewer({launch}, EUntil::Loaded);
        EXPECT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_TRUE(run.messages.empty()) << run.AllMessages();
        // Loading without a message isn't enough: at least one image must have come too.
        EXPECT_GT(run.images, 0u);
    }
}

}  // namespace
