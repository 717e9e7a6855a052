/*
 * Checks how XML template messages for speech engines are filled from a study and the settings,
 * and how they reach the drop folder. Each test gets a fresh temporary folder and settings with
 * the built-in templates installed, and runs a CSpeechMessageWriter over them. The writer sees
 * changes made to those settings after it was built. Calling BuildSpeechTemplateMessages with 1
 * writes the login and with 3 the logout. The messageSent flag in the settings links the two, so
 * the order of these calls decides what is written. What the user is told or asked ends up in
 * CUserSeen, and failures also in the log folder.
 */
#include "reports/dictation/SpeechTemplates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not a failure, so a check that some text is
// absent needs a second check that the file was there.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A closing newline adds no empty line, but a leading one does: "a\nb\n" gives 2 lines, "\na\n"
// gives an empty line and "a". That is why some templates below have "" as their first line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Plays the user: it keeps what was shown, with the caption in front, and what was asked, without
// the caption. The answer is no until a test sets yes.
class CUserSeen final : public ISpeechFileUser {
public:
    void Show(const std::string& text, const std::string& caption) override { shown.push_back(caption + ": " + text); }
    bool AskYesNo(const std::string& text, const std::string&) override {
        asked.push_back(text);
        return yes;
    }
    std::vector<std::string> shown, asked;
    bool yes = false;
};

SSpeechStudy SampleStudy() {
    SSpeechStudy study;
    // The keys hold the group in the upper 16 bits and the element in the lower, so 0x00080050 is
    // the placeholder $(0008,0050).
    study.fields[0x00080050] = "ACC<1&2>";
    study.fields[0x00100020] = "PID7";
    study.fields[0x00100010] = "Doe^Jane";
    // One value with a lone byte E9, the UTF-8 pair C3 A9 and a control byte, so that the three
    // cases are told apart within the same text.
    study.fields[0x00080080] = "Caf\xE9 \xC3\xA9\x01";
    study.hasImage = true;
    study.imageObjects = 3;
    study.images = 12;
    // Only (0028,0010) has a value, any other tag counts as missing from the image. The raw form
    // has an extra space and a control byte, so the filled text shows which of the two forms was
    // asked for.
    study.imageValue = [](uint16_t group, uint16_t element, bool raw) -> std::optional<std::string> {
        if (group == 0x0028 && element == 0x0010) return std::string(raw ? "512 \x01" : "512");
        return std::nullopt;
    };
    return study;
}

class SpeechTemplatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array is needed here, because mkdtemp replaces the X characters in place with
        // the name it chose.
        char pattern[] = "/tmp/qvspeechXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        fs::create_directories(m_dir / "drop");
        fs::create_directories(m_dir / "logs");
        // Sets 0700 whatever the umask left. The tests that expect the password in the message
        // depend on this folder being closed to others.
        fs::permissions(m_dir / "drop", fs::perms::owner_all);
        m_settings.serverEngineList = "XML Interface Speech Recognition";
        m_settings.ApplyServerEngineList();
        m_settings.values.Set("XML Interface Speech Recognition", "TR", "O");
        m_settings.values.Set("XML Interface Speech Recognition", "UN", "reader");
        m_settings.values.Set("XML Interface Speech Recognition", "PW", "s3cr<t");
        m_settings.values.Set("XML Interface Speech Recognition", "OF", (m_dir / "drop" / "Study.xml").string());
        ASSERT_TRUE(InstallBuiltinTemplates(m_settings, 1));
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Each log entry becomes a file of its own, so this number is the number of entries written.
    // The comparison adds 0 or 1 per directory entry.
    size_t LogFiles() const {
        size_t count = 0;
        for (const auto& entry : fs::directory_iterator(m_dir / "logs")) count += entry.is_regular_file();
        return count;
    }

    fs::path m_dir;
    CSpeechEngineSettings m_settings;
    CUserSeen m_user;
    CSpeechErrorLog m_log{""};
};

TEST_F(SpeechTemplatesTest, TheBuiltInTemplatesHaveTheirLinesAndEachEngineItsOwn) {
    const struct {
        const char* text;
        size_t lines;
        const char* first;
        const char* last;
    } templates[] = {{kSpeechTemplateA, 26, "<?xml version=\"1.0\" ?>", "</ChunkData>"},
                     {kSpeechTemplateB, 12, "<?xml version=\"1.0\" ?>", "</ChunkData>"},
                     {kSpeechTemplateC, 18, "", "</ChunkData>"},
                     {kSpeechTemplateD, 13, "", "</ChunkData>"},
                     {kSpeechTemplateE, 20, "", "</XAppMessage>"}};
    for (const auto& t : templates) {
        const std::vector<std::string> lines = Lines(t.text);
        ASSERT_EQ(lines.size(), t.lines) << t.text;
        EXPECT_EQ(lines.front(), t.first);
        EXPECT_EQ(lines.back(), t.last);
        // Lines() hides whether the last line ended in a newline, so this is checked on the text
        // itself.
        EXPECT_EQ(std::string(t.text).back(), '\n');
    }
    const std::vector<std::string> e = Lines(kSpeechTemplateE);
    // Starts at 1 because the first line is empty and back() on an empty string is undefined. The
    // last line is left out too, as it has no such space to check.
    for (size_t i = 1; i + 1 < e.size(); ++i) EXPECT_EQ(e[i].back(), ' ') << i;
    EXPECT_EQ(Lines(kSpeechTemplateC)[9], "<Field6>$(0008,0050)</Field6> ");
    EXPECT_EQ(Lines(kSpeechTemplateA)[8],
              "<Field6>$(0008,0050)</Field6> <!-- REserved for PowerScribe & EWS, include all accession number "
              "separated by delimiter -->");

    m_settings.serverEngineList = "MagView\nCorvane Veskar\nRIS,main/t.xml";
    m_settings.AddInstalledEngine("MagView");
    m_settings.ApplyServerEngineList();
    EXPECT_TRUE(InstallBuiltinTemplates(m_settings, 5));
    // The first half of the key is the number given to InstallBuiltinTemplates, the second picks
    // one of that engine's texts. Number 5 has template E at 0 and an empty text at 1.
    EXPECT_EQ(m_settings.templateTexts[std::make_pair(5, 0)], kSpeechTemplateE);
    EXPECT_EQ(m_settings.templateTexts[std::make_pair(5, 1)], "");
    EXPECT_TRUE(InstallBuiltinTemplates(m_settings, 6));
    EXPECT_EQ(m_settings.templateTexts[std::make_pair(6, 1)], kSpeechTemplateD);
    EXPECT_FALSE(InstallBuiltinTemplates(m_settings, 8)) << "a template of the archive";
    // The path has "main/data/" in front of the "main/t.xml" from the engine list and still finds
    // its entry, which fills the text that the built-in templates could not supply for number 8.
    EXPECT_TRUE(SetTemplateText(m_settings, "main/data/main/t.xml", "<m>$loginid</m>"));
    EXPECT_EQ(m_settings.templateTexts[std::make_pair(8, 0)], "<m>$loginid</m>");
    // One character over the limit is refused.
    EXPECT_FALSE(SetTemplateText(m_settings, "main/data/main/t.xml", std::string(kMaxSpeechTemplate + 1, 'x')));
}

// Placeholders: named ones without case, tags of both brackets, values escaped.
TEST_F(SpeechTemplatesTest, PlaceholdersAreFilledEscapedAndOnlyWhenWellFormed) {
    const SSpeechStudy study = SampleStudy();
    // Malformed placeholders stay in the text as they are: in "$(0010,002G)" the G is no hex
    // digit, in "$(0010,0020}" the brackets do not match. A well-formed tag without a value
    // becomes empty instead.
    struct SCase {
        std::string text, filled;
    } cases[] = {
        {"<u>$LoginID</u>", "<u>reader</u>"},
        {"$NumStudyImageObjects/$NumStudyImages", "3/12"},
        {"AB$(0010,0020)$(0010,0010)", "ABPID7Doe^Jane"},
        {"AB$(0010,0020) $(0010,0010)", "ABPID7 Doe^Jane"},
        {"$(0010,002G) $(0010,0020}", "$(0010,002G) $(0010,0020}"},
        {"<a>$(0008,0050)</a>", "<a>ACC&lt;1&amp;2&gt;</a>"},
        // A Latin-1 byte goes in as UTF-8, UTF-8 as it is, a control byte not at all.
        {"<i>$(0008,0080)</i>", "<i>Caf\xC3\xA9 \xC3\xA9</i>"},
        // A study field, the image's display and raw values (control bytes
        // have no place in XML), a tag the image lacks.
        {"$(0028,0010)|${0028,0010}|$(0009,0001)", "512|512 |"},
    };
    CSpeechMessageWriter writer(m_settings, m_user, m_log, "qvstation");
    SSpeechTemplateMessage message;
    message.engineName = "XML Interface Speech Recognition";
    message.engineId = 1;
    message.outputFile = (m_dir / "drop" / "Study.xml").string();
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        message.text = c.text;
        EXPECT_EQ(writer.FillTemplate(study, message), c.filled);
    }
    message.text = "<p>$passwd</p>";
    // The password is escaped like any other value. The output file lies in the private drop
    // folder; for a folder open to others the same placeholder comes out empty, as a later test
    // shows.
    EXPECT_EQ(writer.FillTemplate(study, message), "<p>s3cr&lt;t</p>");
    // A name with markup adds no elements.
    m_settings.values.Set("XML Interface Speech Recognition", "UN", "x</u><admin/>");
    message.text = "<u>$loginid</u>";
    EXPECT_EQ(writer.FillTemplate(study, message), "<u>x&lt;/u&gt;&lt;admin/&gt;</u>");
}

TEST_F(SpeechTemplatesTest, AStudyWithoutAnImageKeepsItsTagsAndTheErrorLogSaysSo) {
    CSpeechErrorLog log(m_dir / "logs");
    CSpeechMessageWriter writer(m_settings, m_user, log, "qvstation");
    SSpeechStudy study;
    SSpeechTemplateMessage message{"", "<u>$loginid</u>$(0008,0050)", "XMLDROP", "XML Interface Speech Recognition", 1};
    // The named placeholder is still filled, since the login comes from the settings and not from
    // the image. Only the tag is left as written.
    EXPECT_EQ(writer.FillTemplate(study, message), "<u>reader</u>$(0008,0050)");
    EXPECT_EQ(LogFiles(), 1u);
    // A second entry of the same second keeps the first.
    EXPECT_EQ(writer.FillTemplate(study, message), "<u>reader</u>$(0008,0050)");
    EXPECT_EQ(LogFiles(), 2u);
    for (const auto& entry : fs::directory_iterator(m_dir / "logs")) {
        EXPECT_NE(ReadFile(entry.path()).find("No image for study, cannot fill xml template"), std::string::npos);
        // The login name filled into the message must not turn up in the error log.
        EXPECT_EQ(ReadFile(entry.path()).find("reader"), std::string::npos);
    }
}

TEST_F(SpeechTemplatesTest, OpeningWritesTheLoginOnceAndClosingTheLogout) {
    const fs::path file = m_dir / "drop" / "Study.xml";
    CSpeechErrorLog log(m_dir / "logs");
    CSpeechMessageWriter writer(m_settings, m_user, log, "qvstation");
    const SSpeechStudy study = SampleStudy();

    writer.BuildSpeechTemplateMessages(study, 3);
    EXPECT_FALSE(fs::exists(file)) << "no logout without a login";

    writer.BuildSpeechTemplateMessages(study, 1);
    const std::string login = ReadFile(file);
    const std::vector<std::string> lines = Lines(login);
    // 26 lines is the length of template A, the login; the 12 lines further down are template B,
    // the logout.
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[8],
              "<Field6>ACC&lt;1&amp;2&gt;</Field6> <!-- REserved for PowerScribe & EWS, include all accession number "
              "separated by delimiter -->");
    EXPECT_EQ(lines[11], "<Accession1>ACC&lt;1&amp;2&gt;</Accession1>");
    EXPECT_EQ(lines[17], "<Note> <Note1>ACC&lt;1&amp;2&gt;</Note1> <!--Optional, used by Boomerang.-->");
    EXPECT_EQ(lines[21], "<LoginID>reader</LoginID> <!--Encrypted login id -->");
    EXPECT_EQ(lines[22], "<Password>s3cr&lt;t</Password> <!--Encrypted password -->");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // Only the owner may read or write the file, as it holds the password.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(m_settings.values.messageSent);
    // 36 is the length of a UUID written as text: 32 hex digits and 4 hyphens. The id is cleared
    // again by the logout.
    EXPECT_EQ(m_settings.uniqueId.size(), 36u);

    // The same message again is not written again.
    fs::remove(file);
    // The file was deleted just before, so it would be back if this call had written anything.
    writer.BuildSpeechTemplateMessages(study, 1);
    EXPECT_FALSE(fs::exists(file));

    writer.BuildSpeechTemplateMessages(study, 3);
    const std::vector<std::string> logout = Lines(ReadFile(file));
    ASSERT_EQ(logout.size(), 12u);
    EXPECT_EQ(logout[5], "<Event><Event1>logout</Event1> <!--Either \"login\" or \"logout\" -->");
    // With the flag cleared, the next login can be written again.
    EXPECT_FALSE(m_settings.values.messageSent);
    EXPECT_TRUE(m_settings.uniqueId.empty());
    EXPECT_TRUE(m_user.shown.empty());
}

// The password goes only where others cannot read or redirect it.
TEST_F(SpeechTemplatesTest, APasswordIsWrittenOnlyIntoAPrivateFolderAndNeverThroughALink) {
    CSpeechErrorLog log(m_dir / "logs");
    CSpeechMessageWriter writer(m_settings, m_user, log, "qvstation");
    const SSpeechStudy study = SampleStudy();
    fs::create_directories(m_dir / "shared");
    // Mode 0777, so that others may write into the folder.
    fs::permissions(m_dir / "shared", fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    const fs::path shared = m_dir / "shared" / "Study.xml";
    m_settings.values.Set("XML Interface Speech Recognition", "OF", shared.string());
    writer.BuildSpeechTemplateMessages(study, 1);
    const std::string text = ReadFile(shared);
    // The message is still sent, only with its password left empty.
    EXPECT_NE(text.find("<Password></Password>"), std::string::npos);
    EXPECT_EQ(text.find("s3cr"), std::string::npos);
    ASSERT_EQ(LogFiles(), 1u);
    for (const auto& entry : fs::directory_iterator(m_dir / "logs")) {
        const std::string entryText = ReadFile(entry.path());
        EXPECT_NE(entryText.find("others may write into the folder"), std::string::npos) << entryText;
        EXPECT_EQ(entryText.find("s3cr"), std::string::npos);
    }

    // A link in place of the message file is not followed.
    const fs::path target = m_dir / "target.txt";
    { std::ofstream(target) << "kept"; }
    const fs::path linked = m_dir / "drop" / "Linked.xml";
    fs::create_symlink(target, linked);
    m_settings.values.Set("XML Interface Speech Recognition", "OF", linked.string());
    // The message to the shared folder has set the flag. Without this reset the next call would
    // write nothing, and the link would stay untouched for the wrong reason.
    m_settings.values.messageSent = false;
    writer.BuildSpeechTemplateMessages(study, 1);
    EXPECT_EQ(ReadFile(target), "kept");
    ASSERT_FALSE(m_user.shown.empty());
    EXPECT_NE(m_user.shown.back().find("Failed to create the file"), std::string::npos);
    // A failed write does not count as sent, so a later call tries again.
    EXPECT_FALSE(m_settings.values.messageSent);
}

// A file found where the message goes is told once; the viewer's own last
// message there is no surprise.
TEST_F(SpeechTemplatesTest, AFileFoundAtTheOutputIsToldOnceButTheViewersOwnMessageIsNot) {
    const fs::path file = m_dir / "drop" / "Study.xml";
    { std::ofstream(file) << "left by someone else, and longer than nothing at all ................"; }
    CSpeechMessageWriter writer(m_settings, m_user, m_log, "qvstation");
    writer.BuildSpeechTemplateMessages(SampleStudy(), 1);
    ASSERT_EQ(m_user.shown.size(), 1u);
    EXPECT_EQ(m_user.shown[0], "Speech Recognition: Unexpected file found: " + file.string() +
                                   "\nSpeech recognition system may not function properly");
    // Brings the warning back to its first state, so the silence of the next call comes from the
    // file being the writer's own message and not from the warning being used up.
    writer.ArmUnexpectedFileWarning();
    writer.BuildSpeechTemplateMessages(SampleStudy(), 3);
    EXPECT_EQ(m_user.shown.size(), 1u) << m_user.shown.back();
    // The 12-line logout replaces a 26-line login. Without cutting the file, the end of the login
    // would remain behind it.
    EXPECT_EQ(Lines(ReadFile(file)).size(), 12u) << "the logout, cut to its length";
}

TEST_F(SpeechTemplatesTest, AMissingFolderIsAskedForAndNoWritesNothing) {
    CSpeechMessageWriter writer(m_settings, m_user, m_log, "qvstation");
    const fs::path file = m_dir / "new" / "Study.xml";
    m_settings.values.Set("XML Interface Speech Recognition", "OF", file.string());
    writer.BuildSpeechTemplateMessages(SampleStudy(), 1);
    ASSERT_EQ(m_user.asked.size(), 1u);
    EXPECT_FALSE(fs::exists(file));
    // As nothing was sent, the same call below asks again instead of being skipped.
    EXPECT_FALSE(m_settings.values.messageSent);
    m_user.yes = true;
    writer.BuildSpeechTemplateMessages(SampleStudy(), 1);
    EXPECT_EQ(m_user.asked.size(), 2u);
    EXPECT_TRUE(fs::exists(file));
    // The new folder gets 0700, which is what lets the password into the message.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_NE(ReadFile(file).find("s3cr&lt;t"), std::string::npos) << "the folder made is private";
}

}  // namespace
