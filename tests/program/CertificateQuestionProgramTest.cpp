// An archive whose certificate nobody vouches for: the running viewer asks
// the reader in its warning over the frame. "Cancel" sends nothing and says
// why; "Ignore" opens the study; "Don't show this error message again" keeps
// the acceptance for that certificate only, so the next run asks nothing
// while another certificate on the same address is asked about again.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "app/dialogs/CertificateError.h"
#include "platform/Registry.h"
#include "tests/common/ScreenPng.h"
#include "tests/common/TestCertificates.h"
#include "tests/program/ProgramTestSupport.h"

namespace {

using namespace program_test;

constexpr const char* kLocalKey = "HKCU\\Software\\Corvane\\Corvane PACS Viewer v7\\Local";
// The value under the key above that holds the remembered acceptances; the test deletes it, lets
// the viewer write it, then reads it back.
constexpr const char* kUnknownAuthority = "DisableError12045";

class CertificateQuestionProgramTest : public HeadlessProgramTest {
public:
    // A leftover acceptance would silence the first question, so the value goes before the test as
    // well as after it, where it could silence a later one.
    void SetUp() override { CRegistryStore::Default().DeleteValue(kLocalKey, kUnknownAuthority); }
    void TearDown() override { CRegistryStore::Default().DeleteValue(kLocalKey, kUnknownAuthority); }
};

// One viewer run and what is expected of it. The runs of one list share an archive and the stored
// acceptances, so their order matters.
struct SAsk {
    const char* name;
    const char* button;  // nullptr: no warning expected
    bool tick;           // "Don't show this error message again"
    bool loads;
};

TEST_F(CertificateQuestionProgramTest, TheReaderDecidesAndARememberedAcceptanceHoldsForThatCertificateOnly) {
    // Declared outside the lambda so that the PEM files outlast both archives; each run gets a
    // home of its own further down.
    CViewerHome certificates;
    // Self-signed: no authority the viewer knows stands behind either.
    const STestKeyPair first = MakeCertificate("archive", nullptr, false, -1, 10, "IP:127.0.0.1", 71);
    // Made for the same IP address as the first, so the address alone cannot tell the two apart.
    const STestKeyPair second = MakeCertificate("impostor", nullptr, false, -1, 10, "IP:127.0.0.1", 72);
    WritePem(first, certificates.Root() / "first.pem", certificates.Root() / "first.key");
    WritePem(second, certificates.Root() / "second.pem", certificates.Root() / "second.key");

    // Starts at 0 and is filled from the first archive once it runs; the second call then asks for
    // that same port, which keeps the address equal.
    uint16_t port = 0;
    // A failed ASSERT in here leaves only this call, not the test body, which goes on with its
    // next statement.
    const auto runs = [&](const char* certificate, std::initializer_list<SAsk> asks) {
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        options.port = port;
        options.certificateFile = (certificates.Root() / (std::string(certificate) + ".pem")).string();
        options.keyFile = (certificates.Root() / (std::string(certificate) + ".key")).string();
        // Local to the call: the first archive is destroyed before the second one asks for its
        // port.
        CFixtureServer archive(options);
        std::string error;
        ASSERT_TRUE(archive.Start(error)) << error;
        port = archive.Port();
        const std::string key = "127.0.0.1:" + std::to_string(port);
        for (const SAsk& ask : asks) {
            SCOPED_TRACE(std::string(certificate) + ": " + ask.name);
            CViewerHome home;
            const std::string launch = (home.Root() / "study.qvs").string();
            ASSERT_TRUE(archive.WriteLaunchText(launch, error)) << error;
            // Stays empty when no warning opens, hence the size check before the lines are
            // indexed.
            std::vector<std::string> lines;
            SViewerHooks hooks;
            hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
                auto* dialog = dynamic_cast<CQVDialog*>(&window);
                ASSERT_NE(dialog, nullptr);
                lines = {dialog->GetItemText(CCertificateError::kServerText),
                         dialog->GetItemText(CCertificateError::kErrorText)};
                // Painted at once, so that the picture saved next shows the finished window.
                RedrawWindow(window.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
                EXPECT_TRUE(SaveWindowPng(window.GetSafeHwnd(), "certificate_question_program.png"));
                std::vector<int> ticks;
                if (ask.tick) ticks.push_back(CCertificateError::kDoNotShowCheck);
                // A warning that should not have come is cancelled, so it does not stay open; the
                // check for no dialogs then reports it.
                AnswerDialog(program, window, {}, ask.button ? ask.button : "Cancel", ticks);
            };
            // The archive counts across all runs of the list, so a refused run is judged by the
            // difference from here.
            const uint64_t before = archive.TotalRequests();
            // A refused study never loads, so that run is awaited by its message instead.
            const SViewerRun run = RunViewer({launch}, ask.loads ? EUntil::Loaded : EUntil::Message, {}, hooks);
            EXPECT_FALSE(run.timedOut);
            if (ask.button) {
                ASSERT_EQ(run.dialogs.size(), 1u);
                EXPECT_EQ(run.dialogs[0], "718  Warning");
                ASSERT_EQ(lines.size(), 2u);
                EXPECT_EQ(lines[0], key);
                EXPECT_NE(lines[1].find("certificate"), std::string::npos) << lines[1];
                // The std::string makes this a comparison of text, not of pointers.
                EXPECT_NE(lines[1].find(certificate == std::string("first") ? "CN=archive" : "CN=impostor"),
                          std::string::npos)
                    << "the warning names whose certificate it is: " << lines[1];
            } else {
                EXPECT_TRUE(run.dialogs.empty()) << "a remembered acceptance asks nothing";
            }
            EXPECT_EQ(run.loaded, ask.loads) << run.AllMessages();
            if (ask.loads) {
                EXPECT_GT(run.images, 0u);
            } else {
                EXPECT_EQ(archive.TotalRequests(), before) << "nothing is sent over a refused certificate";
                EXPECT_FALSE(run.messages.empty()) << "the refusal is told";
            }
        }
    };
    // The second run must store nothing, or the third would not be asked; the third stores the
    // acceptance that the fourth relies on.
    runs("first", {{"Cancel refuses", "Cancel", false, false},
                   {"Ignore without the box opens the study", "Ignore", false, true},
                   {"asked again; Ignore with the box", "Ignore", true, true},
                   {"remembered", nullptr, false, true}});
    std::string remembered;
    CRegistryStore::Default().ReadString(kLocalKey, kUnknownAuthority, remembered);
    // The slash closes the port number: with port 4012, an entry for 40123 would not match.
    EXPECT_NE(remembered.find("[127.0.0.1:" + std::to_string(port) + "/"), std::string::npos) << remembered;
    // Another certificate on the same address is not the one accepted.
    runs("second", {{"a new certificate is asked about", "Cancel", false, false}});
}

}  // namespace
