// The spelling module's folders: the swap of a waiting copy, the restore of
// a lost one, and that only signed copies of plain files are ever taken.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "reports/panels/ReportSpelling.h"
#include "reports/panels/SpellChecker.h"
#include "reports/panels/SpellModule.h"
#include "tests/common/TestCertificates.h"

namespace fs = std::filesystem;
using namespace spell;

namespace {

// Members are initialised in the order they stand, and signer needs authority and serial, so those
// two come first. The stranger carries the same serial under another authority, so a match on the
// serial alone would not tell the two signers apart.
struct SSigning {
    STestKeyPair authority = MakeAuthority("Spelling CA");
    std::vector<unsigned char> serial = std::vector<unsigned char>(16, 0x5A);
    STestKeyPair signer = MakeCodeSigner("Spelling signer", authority, serial);
    STestKeyPair stranger = MakeCodeSigner("Stranger", MakeAuthority("Other CA"), serial);
};

// The keys are made once, at the first call, and shared by all the temporary roots of the run.
SSigning& Signing() {
    static SSigning signing;
    return signing;
}

class CTempRoot {
public:
    CTempRoot() {
        // mkdtemp writes the folder's final name over the X's, so this has to be a writable array
        // and not a pointer to a literal.
        char dir[] = "/tmp/qvspellXXXXXX";
        root = mkdtemp(dir);
        // The trust files must be on disk before InstalledTrust reads them. They sit in "install",
        // beside "data", so Folders() lists nothing but the module's folders.
        WriteTestTrust(root / "install", Signing().authority, Signing().serial);
        trust = signature::InstalledTrust(root / "install");
        fs::create_directories(root / "data");
    }
    ~CTempRoot() {
        // With an error code remove_all reports a failure instead of throwing, which a destructor
        // must not do.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path Data() const { return root / "data"; }
    // A file of a copy, signed by the maker's signer (or a stranger).
    void Put(const std::string& folder, const std::string& name, const std::string& text, bool signedByMaker = true,
             bool sign = true) {
        // Does nothing when the folder is already there, so repeated calls add files to the same
        // copy.
        fs::create_directories(Data() / folder);
        std::ofstream(Data() / folder / name, std::ios::binary) << text;
        // The signature is detached: it covers the text and lies beside the file, as
        // "words.tlx.p7s" for "words.tlx". With sign false no such file is written, whatever
        // signedByMaker says.
        if (sign)
            std::ofstream(Data() / folder / (name + ".p7s"), std::ios::binary)
                << SignDetached(text, signedByMaker ? Signing().signer : Signing().stranger);
    }
    // A missing file reads as an empty string, the same as an empty one.
    std::string Read(const std::string& folder, const std::string& name) const {
        std::ifstream in(Data() / folder / name);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A set, because a directory is listed in no fixed order and the tests compare the whole
    // result.
    std::set<std::string> Folders() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Data())) names.insert(entry.path().filename().string());
        return names;
    }

    fs::path root;
    signature::STrust trust;
};

// Keeps what the module code reports, in the order it comes, so a test can compare the sequence of
// messages and not just their presence.
class CRecordingHost final : public ISpellModuleHost {
public:
    void ShowModuleMessage(int id) override { messages.push_back(id); }
    void RefuseCopy(const fs::path& folder, const std::string& why) override {
        // Only the folder's last part is kept, since the temporary root has another name in each
        // run.
        refused.push_back(folder.filename().string() + ": " + why);
    }
    void TakeDownloadedVersion() override { ++versionsTaken; }
    std::vector<int> messages;
    std::vector<std::string> refused;
    int versionsTaken = 0;
};

// Moves of "Spellex_New" fail, as for a copy another program holds open.
class CLockedNewOps final : public ISpellFolderOps {
public:
    // Only a move out of "Spellex_New" fails. Other moves go to the real operations, so the
    // current copy can still be set aside and brought back.
    bool Move(const fs::path& from, const fs::path& to) override {
        if (from.filename() == "Spellex_New") return false;
        return ISpellFolderOps::Move(from, to);
    }
};

}  // namespace

TEST(SpellModule, TheSwapTableOverTheThreeFolders) {
    // The first fields set up the folders before the run, the rest say what must be found after
    // it.
    struct SCase {
        const char* name;
        bool current, waiting, previous;
        bool waitingSigned = true, previousSigned = true;
        bool lockedNew = false;
        // After the run:
        bool answer;
        std::set<std::string> folders;
        std::vector<int> messages;
        int versionsTaken;
        const char* currentHolds;  // the word list in "Spellex", or "" when none
        size_t refusals;
    };
    // In the row with the locked copy the messages show the way back: the waiting copy fails to
    // move, the module is then missing, and the backup is restored. As "Spellex" ends up holding
    // "current", that backup was the current copy set aside a moment before. The refused waiting
    // copy, by contrast, brings no message at all, only a refusal.
    const SCase cases[] = {
        {"only the current copy", true, false, false, true, true, false, true, {"Spellex"}, {}, 0, "current", 0},
        {"current, waiting and an older backup", true, true, true, true, true, false, true,
         {"Spellex", "Spellex_Old"}, {}, 1, "waiting", 0},
        {"only the backup", false, false, true, true, true, false, true, {"Spellex"}, {kModuleMissing, kOldRestored},
         0, "previous", 0},
        {"none of them", false, false, false, true, true, false, false, {}, {}, 0, "", 0},
        {"a waiting copy that cannot be moved", true, true, false, true, true, true, true,
         {"Spellex", "Spellex_New"}, {kNewNotRenamed, kModuleMissing, kOldRestored}, 0, "current", 0},
        {"an unsigned waiting copy stays where it is", true, true, false, false, true, false, true,
         {"Spellex", "Spellex_New"}, {}, 0, "current", 1},
        {"an unsigned backup is not restored", false, false, true, true, false, false, false, {"Spellex_Old"},
         {kModuleMissing, kOldNotRestored}, 0, "", 1},
        {"a waiting copy without a current one", false, true, false, true, true, false, true, {"Spellex"}, {}, 1,
         "waiting", 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempRoot root;
        // The three copies use one file name with different texts, so the text found in "Spellex"
        // afterwards tells which copy ended up there.
        if (c.current) root.Put("Spellex", "words.tlx", "current\n");
        if (c.waiting) root.Put("Spellex_New", "words.tlx", "waiting\n", c.waitingSigned);
        if (c.previous) root.Put("Spellex_Old", "words.tlx", "previous\n", c.previousSigned);
        CRecordingHost host;
        CLockedNewOps locked;
        const fs::path before = fs::current_path();
        // Null still moves folders for real, as the swap row expects; only the locked row brings
        // operations of its own.
        EXPECT_EQ(PrepareSpellModule(root.Data(), root.trust, host, c.lockedNew ? &locked : nullptr), c.answer);
        EXPECT_EQ(fs::current_path(), before) << "the process's current folder is never changed";
        EXPECT_EQ(root.Folders(), c.folders);
        EXPECT_EQ(host.messages, c.messages);
        EXPECT_EQ(host.versionsTaken, c.versionsTaken);
        EXPECT_EQ(host.refused.size(), c.refusals);
        // Skipped where no current copy is expected: Read would give "" there, which never equals
        // the expected text with its newline.
        if (*c.currentHolds) {
            EXPECT_EQ(root.Read("Spellex", "words.tlx"), std::string(c.currentHolds) + "\n");
        }
        // An update is pending exactly when both folders remain. After a swap "Spellex_New" is
        // gone, and a lone backup does not count either.
        EXPECT_EQ(IsSpellModuleUpdatePending(root.Data()), c.folders.count("Spellex") && c.folders.count("Spellex_New"));
    }
}

// A copy is taken only when every file of it is a plain, signed module file.
TEST(SpellModule, AWaitingCopyWithAnyBadFileIsRefusedWhole) {
    struct SCase {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing and get the
        // root as an argument.
        void (*spoil)(CTempRoot&);
        const char* why;
    };
    // Each row adds one bad entry to a copy that is otherwise good. The program is signed by the
    // maker, so it is refused for its kind and not for its signature. The link has no signature,
    // yet the reason given is the link. The literal is split after "\x7f" because the E that
    // follows would be read as another hex digit.
    const SCase cases[] = {
        {"a file signed by a stranger", [](CTempRoot& r) { r.Put("Spellex_New", "extra.tlx", "x\n", false); },
         "extra.tlx: not signed"},
        {"a file without signature", [](CTempRoot& r) { r.Put("Spellex_New", "extra.tlx", "x\n", true, false); },
         "extra.tlx: not signed"},
        {"a link", [](CTempRoot& r) { fs::create_symlink("/etc/passwd", r.Data() / "Spellex_New" / "link.tlx"); },
         "link.tlx: a link"},
        {"a program", [](CTempRoot& r) { r.Put("Spellex_New", "speller.so", "\x7f" "ELF"); },
         "speller.so: not a file of the module"},
        {"a sub-folder", [](CTempRoot& r) { fs::create_directories(r.Data() / "Spellex_New" / "more"); },
         "more: not a regular file"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempRoot root;
        root.Put("Spellex", "words.tlx", "current\n");
        root.Put("Spellex_New", "words.tlx", "waiting\n");
        // Comes after the good files are written, since create_symlink needs "Spellex_New" to
        // exist already.
        c.spoil(root);
        CRecordingHost host;
        // The answer is still true, because the current copy stays usable when the waiting one is
        // refused.
        EXPECT_TRUE(PrepareSpellModule(root.Data(), root.trust, host));
        // One bad file gives one refusal for the whole copy. ASSERT, because the next line reads
        // the first entry.
        ASSERT_EQ(host.refused.size(), 1u);
        EXPECT_NE(host.refused[0].find(c.why), std::string::npos) << host.refused[0];
        EXPECT_EQ(root.Read("Spellex", "words.tlx"), "current\n");
        // The refused copy is left in its folder, so the update still counts as pending.
        EXPECT_TRUE(IsSpellModuleUpdatePending(root.Data()));
    }
}

TEST(SpellModule, LexiconListsFromAListing) {
    struct SCase {
        // File names as a folder might list them, in no useful order.
        std::vector<std::string> listing;
        // The first list holds "precorrect.tlx" ahead of the dictionaries that have their affix
        // file; the second holds the other text lexicons, sorted. In the last row "Precorrect.tlx"
        // precedes "a.TLX" because capitals sort before small letters, and ".TLX" counts as the
        // extension although the name itself is compared exactly. "medical.dic" and "readme.txt"
        // land in neither list.
        std::vector<std::string> first, second;
    };
    const SCase cases[] = {
        {{"user.tlx", "english.dic", "precorrect.tlx", "english.aff"}, {"precorrect.tlx", "english.dic"}, {"user.tlx"}},
        {{"english.aff", "english.dic"}, {"english.dic"}, {}},
        // A dictionary without its affix file is no lexicon; "Precorrect.tlx"
        // is a text lexicon like any other (the name is compared exactly).
        {{"medical.dic", "b.tlx", "Precorrect.tlx", "a.TLX", "en.aff", "en.dic", "readme.txt"},
         {"en.dic"},
         {"Precorrect.tlx", "a.TLX", "b.tlx"}},
    };
    for (const SCase& c : cases) {
        const SLexiconLists lists = SortLexicons(c.listing);
        EXPECT_EQ(lists.first, c.first);
        EXPECT_EQ(lists.second, c.second);
    }
}

// The checker reads only the checked bytes of signed files: a dictionary
// and lists of the module make words right, the auto-correction comes
// first, and an unsigned list is left out.
TEST(SpellModule, TheCheckerTakesOnlyTheSignedFilesOfTheModule) {
    CTempRoot root;
    // Gives an empty string for a file that cannot be opened, which is what the ASSERT on the
    // dictionary below catches.
    const auto read = [](const char* path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string aff = read("/usr/share/hunspell/en_US.aff"), dic = read("/usr/share/hunspell/en_US.dic");
    ASSERT_FALSE(dic.empty()) << "hunspell-en-us is installed by scripts/setup-debian.sh";
    root.Put("Spellex", "en_US.aff", aff);
    root.Put("Spellex", "en_US.dic", dic);
    root.Put("Spellex", "radiology.tlx", "hypoechoic\nspiculated\n");
    // One pair is parted by a tab and the other by a space; the checks below use only the first.
    root.Put("Spellex", "precorrect.tlx", "teh\tthe\nhte the\n");
    // Signed, but by the stranger, so it has to show up among the refusals and not among the word
    // lists.
    root.Put("Spellex", "stranger.tlx", "zzyzx\n", false);
    CRecordingHost host;
    const SModuleFiles files = TakeModuleFiles(SpellModuleFolder(root.Data()), root.trust, host);
    // The .aff and .dic files together make one dictionary. Of the three .tlx files one is a word
    // list, one holds the auto-corrections and one is refused.
    ASSERT_EQ(files.dictionaries.size(), 1u);
    EXPECT_EQ(files.wordLists.size(), 1u);
    EXPECT_EQ(files.autoCorrections.size(), 1u);
    ASSERT_EQ(host.refused.size(), 1u);
    EXPECT_NE(host.refused[0].find("stranger.tlx"), std::string::npos);
    // The checker reads what was checked, not the file on disk.
    std::ofstream(SpellModuleFolder(root.Data()) / "radiology.tlx") << "qqxvzz\n";

    CSpellChecker checker;
    ASSERT_TRUE(checker.Load(files));
    EXPECT_TRUE(checker.IsCorrect("lesion"));
    EXPECT_TRUE(checker.IsCorrect("spiculated"));
    // This word was written to disk after the files were taken, so finding it right would mean the
    // checker had opened the file again.
    EXPECT_FALSE(checker.IsCorrect("qqxvzz")) << "a word of the list on disk only";
    EXPECT_FALSE(checker.IsCorrect("zzyzx")) << "an unsigned list";
    // An auto-correction only supplies a suggestion; the word it corrects stays wrong.
    EXPECT_FALSE(checker.IsCorrect("teh"));
    const std::vector<std::string> suggestions = checker.Suggest("teh");
    ASSERT_FALSE(suggestions.empty());
    EXPECT_EQ(suggestions.front(), "the");
}

// The panels of one run share the run's state: the restart notice comes
// once however many panels are made, a failed preparation is tried again
// (with its messages) at the next panel, and a panel without any dictionary
// has no checker, so its command stays off.
TEST(ReportSpelling, TheRunsStateAcrossPanels) {
    struct SCase {
        const char* name;
        bool current, waiting, previousUnsigned, systemDictionaries;
        bool checker;
        int notices;
        // Two panels are made, so a message that comes on each attempt is listed twice.
        std::vector<int> messages;  // over both panels
    };
    // In the last row the checker exists all the same: the backup is refused, and the system's
    // dictionaries serve in place of the module. In the third row there is nothing to fall back
    // on.
    const SCase cases[] = {
        {"a pending update", true, true, false, true, true, 1, {}},
        {"no module: the system's dictionaries", false, false, false, true, true, 0, {}},
        {"no dictionary anywhere", false, false, false, false, false, 0, {}},
        {"a backup that cannot be taken, twice", false, false, true, true, true, 0,
         {kModuleMissing, kOldNotRestored, kModuleMissing, kOldNotRestored}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTempRoot root;
        // A waiting copy signed by a stranger is never taken: the update stays pending.
        if (c.current) root.Put("Spellex", "words.tlx", "qqxvzz\n");
        if (c.waiting) root.Put("Spellex_New", "words.tlx", "waiting\n", false);
        if (c.previousUnsigned) root.Put("Spellex_Old", "words.tlx", "previous\n", false);
        // The folder "none" is not created, so that run finds no system dictionaries.
        CSpellingRun run({root.Data(), root.trust, c.systemDictionaries ? "/usr/share/hunspell" : root.root / "none"});
        std::vector<std::string> notices;
        std::vector<int> messages;
        // Both callbacks are set before the first CreateSpellChecker, as that call brings the
        // notices and messages.
        run.showNotice = [&](const std::string& caption, const std::string& text) { notices.push_back(caption + "|" + text); };
        run.showModuleMessage = [&](int id) { messages.push_back(id); };
        // Both panels get the same run, so what the second one knows of the first can only come
        // through it.
        CReportSpelling first(run), second(run);
        first.CreateSpellChecker();
        second.CreateSpellChecker();
        EXPECT_EQ(first.HasChecker(), c.checker);
        EXPECT_EQ(second.HasChecker(), c.checker);
        // Counted over both panels: a pending update gives 1, not 2.
        EXPECT_EQ(static_cast<int>(notices.size()), c.notices);
        if (c.notices) {
            EXPECT_EQ(notices[0], "Spellex Upgrade|    qvstation needs to be restarted\n    for changes to take effect.");
        }
        EXPECT_EQ(messages, c.messages);
        // The word is in no English dictionary, so it is right only if the module's own list was
        // loaded beside the system's dictionaries.
        if (c.current) {
            EXPECT_TRUE(first.Checker()->IsCorrect("qqxvzz")) << "the module's signed list";
        }
    }
}
