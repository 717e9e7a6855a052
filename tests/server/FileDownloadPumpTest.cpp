// The dictation files fetched from the archive: the command file goes where
// the user saves it, the installers go no further than their signature lets
// them, the microphone control's result is told in the user's words and its
// 64-bit part follows the 32-bit one, and no downloaded installer is left on
// disk.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "server/FileDownloadPump.h"
#include "tests/common/TestCertificates.h"
#include "tests/server/FixtureSessionTest.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the application would do, recorded; the installer reads the bytes it
// was handed (the checked descriptor) and answers the code it is told.
class CDownloadHostDouble final : public IFileDownloadHost {
public:
    struct SBox {
        std::string text, caption;
        EIcon icon;
    };
    struct SInstall {
        std::string bytes, commandLine;
    };

    void ShowMessage(const std::string& text, const std::string& caption, EIcon icon) override {
        std::lock_guard lock(mutex);
        boxes.push_back({text, caption, icon});
    }
    fs::path AskSavePath(void* owner, const SSaveFileQuestion& asked) override {
        {
            std::lock_guard lock(mutex);
            owners.push_back(owner);
            question = asked;
        }
        questions.Add();
        return savePath;
    }
    // Reads through the descriptor it was handed, not through a path, so the recorded bytes are
    // the ones an installer would run. pread takes its own offset, so reading starts at byte 0
    // wherever the descriptor stands and leaves its position alone. End of file and a read error
    // both end the loop.
    int InstallPackage(const signature::CCheckedFile& checked, const std::string& commandLine) override {
        std::string bytes;
        char buffer[4096];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(checked.Descriptor(), buffer, sizeof buffer, at);
            if (n <= 0) break;
            bytes.append(buffer, size_t(n));
            at += n;
        }
        std::lock_guard lock(mutex);
        installs.push_back({bytes, commandLine});
        // Each call takes the front answer: with {0, 1638} the first install returns 0, the second
        // 1638, and a third would return 0 because the list is empty.
        const int code = codes.empty() ? 0 : codes.front();
        if (!codes.empty()) codes.erase(codes.begin());
        return code;
    }
    // The tests take this call as the end of a download, so whatever they check after done.WaitFor
    // must have happened before it. The text is stored before the signal, and the lock is released
    // first so that the woken test can take it.
    void NotifyUser(const std::string& text) override {
        {
            std::lock_guard lock(mutex);
            notes.push_back(text);
        }
        done.Add();
    }

    std::mutex mutex;
    std::vector<SBox> boxes;
    std::vector<void*> owners;
    SSaveFileQuestion question;
    std::vector<SInstall> installs;
    std::vector<int> codes;  // the installer's answers in turn (none left: 0)
    std::vector<std::string> notes;
    // AskSavePath reads this outside the lock, so it is set only while no download is running. An
    // empty path stands for a cancelled dialog.
    fs::path savePath;
    // The tests do not reset these counts, so a wait names the total so far: the second download
    // of a test waits for 2. A refused package adds to done just as an installed one does.
    CSignalCount done, questions;
};

class FileDownloadPumpTest : public FixtureSessionTest {
protected:
    void SetUp() override {
        StartFixture();
        trustFolder = temp.path / "install";
        WriteTestTrust(trustFolder, authority, serial);
    }
    // Stops the schedulers in this body, before box and the other members here are destroyed, so
    // that no running pump calls into a host that is gone.
    ~FileDownloadPumpTest() override { host.StopSchedulers(); }

    SFileDownloadPlaces Places(bool sixtyFourBit = false) const {
        const SServerAddress server = connection.Connected();
        SFileDownloadPlaces places;
        places.scheme = server.scheme;
        places.host = server.host;
        places.port = server.port;
        places.pluginsFolder = temp.path / "plugins";
        places.programFolder = temp.path / "program";
        places.trust = signature::InstalledTrust(trustFolder);
        places.sixtyFourBit = sixtyFourBit;
        return places;
    }
    // The signature is a separate download, named after the package with .p7s added. A null key
    // offers the package alone.
    void Offer(const std::string& name, const std::string& bytes, const STestKeyPair* by) {
        fixture->SetDownload(name, bytes);
        if (by) fixture->SetDownload(name + ".p7s", SignDetached(bytes, *by));
    }

    // Members are built in the order they are declared, so serial and authority must stay above
    // the certificates made from them.
    const std::vector<unsigned char> serial = std::vector<unsigned char>(16, 0x5A);
    const STestKeyPair authority = MakeAuthority("Maker CA");
    const STestKeyPair signer = MakeCodeSigner("Maker code signing", authority, serial);
    // Has the signer's serial but another authority, so its refusal shows that a matching serial
    // is not enough.
    const STestKeyPair stranger = MakeCodeSigner("Other code signing", MakeAuthority("Other CA"), serial);
    fs::path trustFolder;
    CDownloadHostDouble box;
};

}  // namespace

// The base address ends in a slash after the port and the file path begins with its own, so port
// 8443 and "/download/..." join as "8443//download/...". The test holds the double slash in place.
// A kind without a file, such as 0 or 5, gives an empty path.
TEST(FileDownloadAddresses, KeepThePathsOwnSlashAfterThePortAndNameEachKindsFile) {
    EXPECT_EQ(FileDownloadAddress("https", "pacs", 8443, DownloadFilePath(kDownloadRecogniser)),
              "https://pacs:8443//download/FluencyDirect-RadiologyRecognizer.msi");
    struct SCase {
        int kind;
        const char* path;
    } cases[] = {
        {kDownloadCommandFile, "/download/dragon_commands.xml"},
        {kDownloadRecogniser, "/download/FluencyDirect-RadiologyRecognizer.msi"},
        {kDownloadMikeControl, "/download/SpMikeCtrl.msi"},
        {kDownloadMikeControl64, "/download/SpMikeCtrl64.msi"},
        {0, ""},
        {5, ""},
    };
    for (const SCase& c : cases) EXPECT_EQ(DownloadFilePath(c.kind), c.path) << c.kind;
}

// The status alone does not decide the text: status 1 reads as an upgrade with code 0 but as a
// failure with code 5. The failure text quotes both numbers, status first.
TEST(FileDownloadAddresses, TheMicrophoneControlsResultIsToldInTheUsersWords) {
    const std::string upgraded =
        "SpeechMike control has been upgraded.\nThe upgrade will be finished after the next restart.";
    EXPECT_EQ(MikeControlResultText({1, 0}), upgraded);
    EXPECT_EQ(MikeControlResultText({2, 0}), upgraded);
    EXPECT_EQ(MikeControlResultText({1, 5}), "SpeechMike control upgrade failed. Error codes: 1 : 5.\n Please contact support.");
    EXPECT_EQ(MikeControlResultText({7, 13}), "SpeechMike control upgrade failed. Error codes: 7 : 13.\n Please contact support.");
}

// The command file: first the note, then the save question with its
// defaults owned by the pump's window; the reply lands there without the
// zero the reply buffer adds; a cancelled question writes nothing.
TEST_F(FileDownloadPumpTest, TheCommandFileGoesWhereTheUserSavesItWithoutTheAddedZero) {
    // The lengths are given because the content holds zero bytes, at which a plain literal would
    // end. The second literal has 13 written characters, so 14 takes in its terminating zero: the
    // file is 12 + 14 = 26 bytes and itself ends in a zero. That one must be saved, and only the
    // one added by the reply buffer dropped.
    const std::string commands = std::string("<commands>\xC3\xA9", 12) + std::string("\0\x01</commands>", 14);
    Offer("dragon_commands.xml", commands, nullptr);
    int owner = 0;
    box.savePath = temp.path / "saved" / "mine.xml";
    fs::create_directories(box.savePath.parent_path());
    StartFileDownload(list, connection, *cache, kDownloadCommandFile, &owner, Places(), box);
    ASSERT_TRUE(box.done.WaitFor(1));
    EXPECT_EQ(Read(box.savePath), commands) << "every byte, none added";
    {
        std::lock_guard lock(box.mutex);
        ASSERT_EQ(box.boxes.size(), 1u);
        EXPECT_EQ(box.boxes[0].caption, "Dragon NaturallySpeaking");
        EXPECT_EQ(box.boxes[0].text.rfind("The next dialog box will ask you to save", 0), 0u);
        ASSERT_EQ(box.owners.size(), 1u);
        EXPECT_EQ(box.owners[0], &owner);
        EXPECT_EQ(box.question.defaultName, "dragon_commands.xml");
        EXPECT_EQ(box.question.defaultExtension, "xml");
        EXPECT_EQ(box.question.filter, "Dragon XML Command Files (*.xml)|*.xml|All Files (*.*)|*.*||");
        EXPECT_TRUE(box.question.askBeforeOverwriting);
        EXPECT_EQ(box.notes, std::vector<std::string>{"Download ready"});
        EXPECT_TRUE(box.installs.empty());
    }
    EXPECT_EQ(fixture->Count(EFixtureKind::Download), 1u) << "a command file has no signature to fetch";

    // Cancelled: the pump ends without a file.
    box.savePath.clear();
    {
        // A cancelled save sends no note, so done cannot mark its end. The test waits for the
        // second question, the first download having asked once, and then for the pump to end.
        // Without that last wait the check on notes could run before a wrong note was sent.
        CRefPtr<CFileDownloadPump> pump(
            new CFileDownloadPump(list, connection, *cache, kDownloadCommandFile, nullptr, Places(), box));
        pump->Start();
        ASSERT_TRUE(box.questions.WaitFor(2));
        list.Wait(kPumpTemp, true, 0);
    }
    std::lock_guard lock(box.mutex);
    EXPECT_EQ(box.notes.size(), 1u) << "nothing was saved, so nothing is ready";
}

// The recogniser's installer runs only from the checked bytes of a trusted
// download, with its reinstall command line; the file goes in every case.
TEST_F(FileDownloadPumpTest, TheRecognisersInstallerRunsOnlyWhenItsSignatureVerifiesAndIsDeletedAlways) {
    const std::string package = "recogniser package \x7F\x00 bytes";
    struct SCase {
        const char* name;
        const STestKeyPair* signedBy;
        bool installs;
    } cases[] = {
        {"signed by the maker", &signer, true},
        {"signed under another authority", &stranger, false},
        {"no signature offered", nullptr, false},
    };
    int round = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A signature left from the round before would otherwise still be on offer in the unsigned
        // case.
        fixture->ClearDownloads();
        Offer("FluencyDirect-RadiologyRecognizer.msi", package, c.signedBy);
        const size_t installsBefore = box.installs.size();
        StartFileDownload(list, connection, *cache, kDownloadRecogniser, nullptr, Places(), box);
        ASSERT_TRUE(box.done.WaitFor(++round));
        std::lock_guard lock(box.mutex);
        ASSERT_EQ(box.installs.size() - installsBefore, c.installs ? 1u : 0u);
        if (c.installs) {
            EXPECT_EQ(box.installs.back().bytes, package);
            EXPECT_EQ(box.installs.back().commandLine, "REINSTALL=ALL REINSTALLMODE=vamus");
        }
        // Looked for right after the note, so the pump has to delete both files before it
        // notifies.
        EXPECT_FALSE(fs::exists(temp.path / "plugins" / "FluencyDirect-RadiologyRecognizer.msi"));
        EXPECT_FALSE(fs::exists(temp.path / "plugins" / "FluencyDirect-RadiologyRecognizer.msi.p7s"));
        EXPECT_TRUE(box.boxes.empty()) << "the recogniser's download shows no box";
    }
}

// The microphone control: its statuses and codes as the user is told them,
// the 64-bit part after an installed 32-bit part on a 64-bit system, and no
// installer file left behind.
TEST_F(FileDownloadPumpTest, TheMicrophoneControlReportsEachOutcomeAndItsSixtyFourBitPartFollows) {
    const std::string control = "control 32", control64 = "control 64";
    // installerCodes feeds the host double, installed lists the packages that must reach it in
    // order, and status and code are the pair the user is told. With {0, 1638} on a 64-bit system
    // the first part succeeds, the second runs and fails, and the report is 6 and 1638. With
    // {1603} the 64-bit part is never started, so only the first package is recorded.
    struct SCase {
        const char* name;
        bool sixtyFourBit;
        const STestKeyPair* signed32;
        const STestKeyPair* signed64;
        std::vector<int> installerCodes;
        bool blockProgramFolder;
        bool removeTrust;
        std::vector<std::string> installed;
        int status, code;
    } cases[] = {
        {"installed, 32-bit system", false, &signer, &signer, {0}, false, false, {control}, 1, 0},
        {"installed, then its 64-bit part", true, &signer, &signer, {0, 0}, false, false, {control, control64}, 2, 0},
        {"installer failed", true, &signer, &signer, {1603}, false, false, {control}, 3, 1603},
        {"not trusted", true, &stranger, &signer, {}, false, false, {}, 4, 13},
        {"no signature", false, nullptr, nullptr, {}, false, false, {}, 4, 13},
        {"the trust is not installed", false, &signer, &signer, {}, false, true, {}, 4, 13},
        {"program folder not writable", false, &signer, &signer, {}, true, false, {}, 5, 13},
        {"64-bit part not trusted", true, &signer, &stranger, {0}, false, false, {control}, 7, 13},
        {"64-bit part installer failed", true, &signer, &signer, {0, 1638}, false, false, {control, control64}, 6,
         1638},
    };
    int round = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        fixture->ClearDownloads();
        Offer("SpMikeCtrl.msi", control, c.signed32);
        // Offered to a 32-bit system too, so the first case also shows that it is left alone
        // there.
        Offer("SpMikeCtrl64.msi", control64, c.signed64);
        SFileDownloadPlaces places = Places(c.sixtyFourBit);
        std::error_code error;
        fs::remove_all(places.programFolder, error);
        // A folder cannot be made where a plain file stands, whatever rights the test runs with.
        // The path has to be cleared first for the file to be written there.
        if (c.blockProgramFolder) std::ofstream(places.programFolder) << "not a folder";
        if (c.removeTrust) places.trust.caFile = temp.path / "nowhere" / "ca.pem";
        {
            std::lock_guard lock(box.mutex);
            // The checks below compare whole lists, so each round starts with empty ones. The
            // codes are replaced, not appended, so that an unused answer cannot reach the next
            // case.
            box.installs.clear();
            box.boxes.clear();
            box.codes = c.installerCodes;
        }
        StartFileDownload(list, connection, *cache, kDownloadMikeControl, nullptr, places, box);
        ASSERT_TRUE(box.done.WaitFor(++round));
        std::lock_guard lock(box.mutex);
        std::vector<std::string> installed;
        for (const auto& install : box.installs) {
            installed.push_back(install.bytes);
            EXPECT_EQ(install.commandLine, "");
        }
        EXPECT_EQ(installed, c.installed);
        // An install of both parts also gives a single report, which carries the outcome of the
        // 64-bit part.
        ASSERT_EQ(box.boxes.size(), 1u) << "one report per download";
        EXPECT_EQ(box.boxes[0].caption, "SpeechMike control");
        EXPECT_EQ(box.boxes[0].icon, IFileDownloadHost::kExclamation);
        EXPECT_EQ(box.boxes[0].text, MikeControlResultText({c.status, c.code}));
        // In the blocked case a plain file stands here, and is_empty would judge that file's size
        // instead. In the other cases the folder must exist, since is_empty throws for a missing
        // path.
        if (!c.blockProgramFolder) {
            EXPECT_TRUE(fs::is_empty(places.programFolder)) << "no installer or signature is left";
        }
        fs::remove(places.programFolder, error);
    }
}

// Downloads are refused before they are buffered when they pass the caps.
TEST_F(FileDownloadPumpTest, ASignatureAboveItsCapIsNotBufferedAndTheInstallerDoesNotRun) {
    Offer("SpMikeCtrl.msi", "control", nullptr);
    // One byte over the cap, so the limit itself is tested and not just some huge size. The report
    // is the same pair, 4 and 13, that a missing signature gives.
    fixture->SetDownload("SpMikeCtrl.msi.p7s", std::string(CFileDownloadPump::kMaxSignatureBytes + 1, 'x'));
    StartFileDownload(list, connection, *cache, kDownloadMikeControl, nullptr, Places(), box);
    ASSERT_TRUE(box.done.WaitFor(1));
    std::lock_guard lock(box.mutex);
    EXPECT_TRUE(box.installs.empty());
    ASSERT_EQ(box.boxes.size(), 1u);
    EXPECT_EQ(box.boxes[0].text, MikeControlResultText({4, 13}));
    EXPECT_FALSE(fs::exists(temp.path / "program" / "SpMikeCtrl.msi"));
}
