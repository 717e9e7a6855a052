// The dictations of a report: the working files and their names, the sound
// text they travel in, the WAV data size of a downloaded file, and a
// dictation that survives the local report file with its approval.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dicom/DcvStudy.h"
#include "dicom/MultipartBody.h"
#include "dicom/QVReport.h"
#include "dicom/ReportUploadBody.h"
#include "dicom/WaveFile.h"
#include "settings/TextHelpers.h"
#include "MultipartTestSupport.h"

namespace {

// Scratch folders for the temporary and the data folder of the user.
class ReportDictationTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qvdictXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        std::filesystem::create_directories(m_root / "tmp");
        std::filesystem::create_directories(m_root / "data");
        ASSERT_EQ(setenv("TMPDIR", (m_root / "tmp").c_str(), 1), 0);
        ASSERT_EQ(setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1), 0);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        unsetenv("XDG_DATA_HOME");
        std::filesystem::remove_all(m_root);
    }
    static std::string Bytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path m_root;
};

// A PCM dictation of `samples` bytes, as the wave file writes it.
std::string MakeWave(const std::filesystem::path& path, int samples) {
    CWaveFile wave;
    EXPECT_TRUE(wave.Create(path.string(), FallbackDictationFormat()));
    std::vector<uint8_t> data(static_cast<size_t>(samples));
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(128 + (i % 50));
    wave.Write(data.data(), samples);
    wave.Close();
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string Riff(const std::vector<std::pair<std::string, uint32_t>>& chunks) {
    std::string b = "RIFF    WAVE";
    for (const auto& [id, size] : chunks) {
        b += id;
        for (int i = 0; i < 4; ++i) b += char(size >> (8 * i));
        b += std::string(size, 'x');
    }
    const uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = char(riff >> (8 * i));
    return b;
}

int64_t DataSize(const std::string& image) {
    return GetWaveDataSize(reinterpret_cast<const uint8_t*>(image.data()), image.size());
}

TEST(ReportDictationText, SixBitTextSizesAndFinalDigit) {
    struct SCase {
        size_t bytes, characters;
        char digit;
    } cases[] = {{3, 4, '0'}, {4, 8, '2'}, {6, 8, '0'}, {7, 12, '2'}, {1, 4, '2'}, {2, 4, '1'}};
    for (const SCase& c : cases) {
        std::vector<uint8_t> bytes(c.bytes);
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0xF0 + i);
        const std::string text = EncodeText6Bit(bytes.data(), bytes.size());
        ASSERT_EQ(text.size(), c.characters + 1) << c.bytes;
        EXPECT_EQ(text.back(), c.digit) << c.bytes;
        EXPECT_EQ(DecodeText6Bit(text), bytes) << c.bytes;
    }
}

TEST(ReportDictationText, WaveDataSizeWalksTheChunksInsideTheImage) {
    struct SCase {
        const char* what;
        std::string image;
        int64_t size;
    } cases[] = {
        {"one data chunk", Riff({{"fmt ", 16}, {"data", 20}}), 20},
        {"two data chunks: the second", Riff({{"fmt ", 16}, {"data", 20}, {"data", 6}}), 6},
        {"no data chunk", Riff({{"fmt ", 16}, {"LIST", 4}}), -1},
        {"not RIFF", "RIFX" + Riff({{"data", 2}}).substr(4), -1},
        {"not WAVE", Riff({{"data", 2}}).replace(8, 4, "AVI "), -1},
        {"too short", "RIFF", -1},
        {"data header cut off", Riff({{"fmt ", 16}}) + "dat", -1},
    };
    for (const SCase& c : cases) EXPECT_EQ(DataSize(c.image), c.size) << c.what;
    // A chunk claiming more than the image holds ends the walk.
    std::string huge = Riff({{"fmt ", 16}, {"data", 4}});
    huge[16] = char(0xff), huge[17] = char(0xff), huge[18] = char(0xff), huge[19] = char(0x7f);
    EXPECT_EQ(DataSize(huge), -1);
}

TEST_F(ReportDictationTest, WorkingFilesAreNamedAfterTheStudyKey) {
    struct SCase {
        const char* uid;
        const char* proposed;
        int32_t number;
        const char* name;  // empty: none
    } cases[] = {
        {"1.2.3", "", 0, "1.2.3_0.wav"},
        {"1.2.3", "", 1, "1.2.3_1.wav"},
        {"1.2.3", "4.5.6", 1, "4.5.6_1.wav"},
        {"1.2.3", "", -1, ""},
        {"", "", 0, ""},
        {"../1.2", "", 0, ""},
        {"1.2/3", "", 0, ""},
        {"1.2.3", "x", 0, ""},
        {"1234567890123456789012345678901234567890123456789012345678901234", "", 0,
         "1234567890123456789012345678901234567890123456789012345678901234_0.wav"},
        {"12345678901234567890123456789012345678901234567890123456789012345", "", 0, ""},
    };
    for (const SCase& c : cases) {
        CQVReport report(nullptr);
        report.SetStudyUids(c.uid, c.proposed);
        const std::string path = report.GetDictationWorkFile(c.number);
        if (*c.name == 0) {
            EXPECT_EQ(path, "") << c.uid << " " << c.number;
            continue;
        }
        EXPECT_EQ(std::filesystem::path(path).filename().string(), c.name);
        EXPECT_EQ(std::filesystem::path(path).parent_path().parent_path(), m_root / "tmp");
    }
}

TEST_F(ReportDictationTest, SoundTextBecomesTheWorkingFileWithItsLength) {
    const std::string wave = MakeWave(m_root / "source.wav", 11025 * 2 + 5);  // two seconds and a bit
    const std::string text = EncodeText6Bit(reinterpret_cast<const uint8_t*>(wave.data()), wave.size());
    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "");
    report.FindInterpretation(1, true)->dictationPosition = 1000;
    ASSERT_TRUE(report.WriteDictationFromText(text, 1));
    const CReportInterpretation& item = *report.FindInterpretation(1, false);
    EXPECT_EQ(item.dictationFile, report.GetDictationWorkFile(1));
    EXPECT_EQ(Bytes(item.dictationFile), wave);
    EXPECT_EQ(item.dictationLength, 2000);
    EXPECT_EQ(item.dictationPosition, 1000) << "never raised";
    EXPECT_EQ(report.GetDictationText(1), text);
    ASSERT_TRUE(report.ReadDictation(1).has_value());
    EXPECT_EQ(*report.ReadDictation(1), wave);

    // Bad texts write nothing; a missing interpretation is not made.
    const std::string before = Bytes(item.dictationFile);
    EXPECT_FALSE(report.WriteDictationFromText("ABCDEF", 1)) << "4n + 2 characters";
    EXPECT_FALSE(report.WriteDictationFromText("ABC", 1));
    EXPECT_EQ(Bytes(item.dictationFile), before);
    EXPECT_FALSE(report.WriteDictationFromText(text, 7));
    EXPECT_FALSE(std::filesystem::exists(report.GetDictationWorkFile(7)));
    EXPECT_EQ(report.FindInterpretation(7, false), nullptr);

    // The text of an empty file: a 0-byte working file, which is no dictation.
    ASSERT_TRUE(report.WriteDictationFromText(EncodeText6Bit(nullptr, 0), 1));
    EXPECT_EQ(std::filesystem::file_size(item.dictationFile), 0u);
    EXPECT_EQ(item.dictationLength, 2000) << "the length fields stay";
    EXPECT_FALSE(report.ReadDictation(1).has_value());
    EXPECT_EQ(report.GetDictationText(1), "");

    // No text: a new empty dictation in the recording format.
    ASSERT_TRUE(report.WriteDictationFromText("", 1));
    EXPECT_EQ(item.dictationLength, 0);
    EXPECT_EQ(item.dictationPosition, 0);
    CWaveFile check;
    ASSERT_TRUE(check.OpenRead(item.dictationFile));
    EXPECT_EQ(check.GetDataLength(), 0);
    check.Close();

    // A report of its own keeps no files, and says so by success.
    CQVReport own(nullptr);
    EXPECT_TRUE(own.WriteDictationFromText(text, 0));
    EXPECT_TRUE(own.InterpretationList()[0]->dictationFile.empty());
}

TEST_F(ReportDictationTest, ArchiveRecordGivesEveryInterpretationItsFileAndWritesItBack) {
    const std::string wave = MakeWave(m_root / "source.wav", 3000);
    const std::string text = EncodeText6Bit(reinterpret_cast<const uint8_t*>(wave.data()), wave.size());
    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "");
    report.SetLockState(nullptr, "", 0);
    ASSERT_TRUE(report.ParseRecord("study=1.2.3\nstate=60\nint0_typeid=REPORT\nint0_statid=RECORDED\nint0_sound=" +
                                       UrlEncode(text) + "\nint1_typeid=AMENDMENT\nint1_text=a\n",
                                   false, false));
    ASSERT_TRUE(report.WriteAllDictations());
    EXPECT_EQ(Bytes(report.GetDictationWorkFile(0)), wave);
    EXPECT_TRUE(std::filesystem::exists(report.GetDictationWorkFile(1))) << "an empty dictation for the addendum";
    EXPECT_EQ(report.InterpretationList()[0]->dictationLength, int(3000 / 11025.0 * 1000));
    // The upload record carries the file's text again.
    int q = 0, i = 0;
    report.SetSentChangedBits(0x10);
    const std::string form = report.FormatRecord(ERecordForm::kForm, 1, q, i);
    EXPECT_NE(form.find("int0_sound=" + UrlEncode(text)), std::string::npos);
    // Clearing the interpretations takes the working files away.
    const std::string path = report.GetDictationWorkFile(0);
    report.ClearInterpretations();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Approved here, with a dictation: saved locally, taken into a fresh report
// of the study, the approvals and the WAV bytes are the same.
TEST_F(ReportDictationTest, LocalFileBringsBackApprovalsAndDictation) {
    const std::string wave = MakeWave(m_root / "source.wav", 4000);
    auto study = CDcvStudy::Create(nullptr);
    study->studyInstanceUid = "1.2.3.4";
    std::string savedLine;
    {
        CQVReport report(study.get());
        report.SetLockState(nullptr, "", 0);
        report.rights = 0x100;
        ASSERT_TRUE(report.ParseRecord("study=1.2.3.4\nstate=60\nint0_typeid=REPORT\nint0_statid=RECORDED\n"
                                       "int0_text=draft\n",
                                       false, false));
        ASSERT_TRUE(report.WriteDictation(reinterpret_cast<const uint8_t*>(wave.data()), wave.size(), 0));
        report.SetStatusLevel(5);
        study->SetReport(&report);
        ASSERT_EQ(study->SaveLocalReport(true), 1);
        study->SetReport(nullptr);
        int q = 0, i = 0;
        savedLine = report.FormatRecord(ERecordForm::kLine, 0, q, i);
    }  // the working files go with the report
    CQVReport fresh(study.get());
    fresh.SetLockState(nullptr, "", 0);
    fresh.rights = 0x100;
    ASSERT_TRUE(fresh.ParseRecord("study=1.2.3.4\nstate=60\nint0_typeid=REPORT\nint0_statid=RECORDED\n", false, false));
    study->SetReport(&fresh);
    ASSERT_EQ(study->LoadLocalReport(), 1);
    fresh.ApproveMarkedInterpretations();
    study->SetReport(nullptr);
    const CReportInterpretation& item = *fresh.InterpretationList()[0];
    EXPECT_EQ(item.state, "APPROVED");
    EXPECT_EQ(item.remembered, 1);
    EXPECT_TRUE(item.justApproved);
    EXPECT_EQ(fresh.Status(), 100);
    EXPECT_EQ(item.text, "draft");
    EXPECT_EQ(Bytes(item.dictationFile), wave);
    EXPECT_EQ(item.dictationLength, int(4000 / 11025.0 * 1000));
    int q = 0, i = 0;
    EXPECT_EQ(fresh.FormatRecord(ERecordForm::kLine, 0, q, i), savedLine);
    fresh.DetachStudy();
}

}  // namespace

namespace {

// An upload's worker builds the record and the body from the snapshot while
// this thread, the user-interface thread, goes on editing the report and
// rewriting its dictation; what the upload wrote comes back afterwards.
TEST_F(ReportDictationTest, UploadWorksOnASnapshotWhileTheReportIsEdited) {
    const std::string wave = MakeWave(m_root / "source.wav", 2000);
    CQVReport report(nullptr);
    report.SetStudyUids("1.2.3", "");
    report.SetLockState(nullptr, "", 0);
    ASSERT_TRUE(report.ParseRecord("study=1.2.3\nstate=50\nint0_typeid=REPORT\nint0_text=sent+text\n", false, false));
    ASSERT_TRUE(report.WriteDictation(reinterpret_cast<const uint8_t*>(wave.data()), wave.size(), 0));
    report.InterpretationList()[0]->noteHtml = "a note";
    report.SetSentChangedBits(0);
    EXPECT_TRUE(report.UpdateSoundChangedBit(0));
    report.pageContent = "page=1";
    std::unique_ptr<CQVReport> snapshot = report.MakeUploadSnapshot();
    ASSERT_TRUE(snapshot->IsSnapshot());

    std::string form, body;
    std::thread worker([&] {
        int q = 0, i = 0;
        form = snapshot->FormatRecord(ERecordForm::kForm, 1, q, i);
        body = BuildReportUploadBody(*snapshot, false, &snapshot->pageContent).bytes;
    });
    for (int round = 0; round < 50; ++round) {
        report.InterpretationList()[0]->textHtml = "edited " + std::to_string(round);
        report.FindInterpretation(round + 1, true)->text = "more";
        report.pageContent = "page=" + std::to_string(round);
    }
    const std::string other = MakeWave(m_root / "other.wav", 300);
    ASSERT_TRUE(report.WriteDictation(reinterpret_cast<const uint8_t*>(other.data()), other.size(), 0));
    worker.join();

    const std::string text = EncodeText6Bit(reinterpret_cast<const uint8_t*>(wave.data()), wave.size());
    EXPECT_NE(form.find("&int0_text=sent+text&"), std::string::npos) << form.substr(0, 200);
    EXPECT_NE(form.find("&int0_sound=" + UrlEncode(text)), std::string::npos);
    EXPECT_EQ(form.find("edited"), std::string::npos);
    EXPECT_NE(body.find("\r\n\r\npage=1\r\n"), std::string::npos);
    EXPECT_NE(body.find(wave), std::string::npos) << "the dictation as it was when the upload started";
    EXPECT_EQ(body.find(other), std::string::npos);
    EXPECT_EQ(Bytes(report.GetDictationWorkFile(0)), other) << "the snapshot wrote no file";

    // Back on this thread: what the upload wrote goes into the report.
    EXPECT_EQ(report.SentChangedBits() & 0x40, 0u);
    EXPECT_EQ(report.InterpretationList()[0]->note, "");
    report.ApplyUploadSnapshot(*snapshot);
    EXPECT_EQ(report.SentChangedBits() & 0x40, 0x40u);
    const CReportInterpretation& item = *report.InterpretationList()[0];
    EXPECT_EQ(item.note, "a note");
    EXPECT_EQ(item.textChecksum, TextDigest("sent text"));
    EXPECT_EQ(item.soundText, text);
    EXPECT_EQ(item.textHtml, "edited 49") << "the user's edits stay";
    EXPECT_EQ(report.impressionChecksum, TextDigest(""));
}

}  // namespace

namespace {

// A report of three interpretations: the approved report proper, an empty
// addendum that takes no number, and an addendum with a dictation.
void MakeUploadReport(CQVReport& report) {
    report.SetStudyUids("1.2.3", "1.2.4");
    report.SetLockState(nullptr, "", 0);
    ASSERT_TRUE(report.ParseRecord("study=1.2.3\nproposedstudy=1.2.4\nstate=60\nimpr=I+%3Cb%3E\nimpression=I\n"
                                   "res_sopiuid=1.2.9\nint0_sopiuid=1.2.10\nint0_typeid=REPORT\nint0_statid=APPROVED\n"
                                   "int0_text=obs\nint0_text_html=obs+%3Cp%3E\nint1_typeid=AMENDMENT\n"
                                   "int2_sopiuid=1.2.12\nint2_typeid=AMENDMENT\nint2_statid=RECORDED\n"
                                   "int2_text=add\nint2_dictuid=D7\n",
                                   false, false));
    // The rich forms as the page gave them (a record without checksums
    // gives the plain ones).
    report.impressionHtml = "I <b>";
    report.FindInterpretation(0, false)->textHtml = "obs <p>";
    report.FindInterpretation(2, false)->textHtml = "add <i>";
}

}  // namespace

// The body byte for byte: the parts in their order, observation.htm for the
// report proper, interpretation_1.* for the addendum that follows the empty
// one, its dictation as report_1.wav, no statid for an approval that is not
// just made, and the boundary the body declares.
TEST_F(ReportDictationTest, TheUploadBodyIsTheFixtureByteForByte) {
    CQVReport report(nullptr);
    MakeUploadReport(report);
    const std::string wave = MakeWave(m_root / "d.wav", 40);
    ASSERT_TRUE(report.WriteDictation(reinterpret_cast<const uint8_t*>(wave.data()), wave.size(), 2));
    report.SetSentChangedBits(0);
    report.FindInterpretation(2, false)->sentBits |= 0x10;
    const std::string page = "a=1";
    const SReportUploadBody body = BuildReportUploadBody(report, false, &page);
    ASSERT_TRUE(body.Ok()) << body.error;
    const auto T = [](const char* name, const std::string& value) {
        return std::string("@\r\nContent-Disposition: form-data; name=\"") + name +
               "\"\r\nContent-Type: text/plain\r\n\r\n" + value;
    };
    const auto F = [](const char* name, const char* file, const char* type, const std::string& value) {
        return std::string("@\r\nContent-Disposition: form-data; name=\"") + name + "\"; filename=\"" + file +
               "\"\r\nContent-Type: " + type + "\r\n\r\n" + value;
    };
    std::string fixture = T("reportformcontent", "a=1") + T("unlock", "false") + T("study", "1.2.3") +
                          T("proposedstudy", "1.2.4") + T("status", "60") +
                          F("impression_html", "impression.htm", "text/plain", "I <b>") +
                          T("impression_checksum", TextDigest("I")) +
                          F("impression", "impression.txt", "text/plain", "I") + T("res_sopiuid", "1.2.9") +
                          // the report proper: approved before, no statid
                          T("int0_sopiuid", "1.2.10") + T("int0_typeid", "REPORT") +
                          T("int0_normality", "ABNORMAL") +
                          F("int0_text_html", "observation.htm", "text/plain", "obs <p>") +
                          T("int0_text_checksum", TextDigest("obs")) +
                          F("int0_text", "observation.txt", "text/plain", "obs") +
                          F("int0_note", "int0_note.txt", "text/plain", "") + T("int0_figure", "") +
                          // the addendum after the empty one
                          T("int1_sopiuid", "1.2.12") + T("int1_statid", "RECORDED") +
                          T("int1_typeid", "AMENDMENT") + T("int1_normality", "ABNORMAL") +
                          F("int1_text_html", "interpretation_1.htm", "text/plain", "add <i>") +
                          T("int1_text_checksum", TextDigest("add")) +
                          F("int1_text", "interpretation_1.txt", "text/plain", "add") +
                          F("int1_note", "int1_note.txt", "text/plain", "") + T("int1_figure", "") +
                          T("int1_dictuid", "D7") + F("int1_sound", "report_1.wav", "audio/wav", wave) + "@--\r\n";
    const std::string delimiter = "\r\n--" + body.boundary;
    for (size_t at = fixture.find('@'); at != std::string::npos; at = fixture.find('@', at + delimiter.size()))
        fixture.replace(at, 1, delimiter);
    EXPECT_EQ(body.bytes, fixture);
    EXPECT_EQ(report.SentChangedBits() & 0x40, 0x40u);
    EXPECT_EQ(report.FindInterpretation(2, false)->textChecksum, TextDigest("add"));
}

// Identity only: the identity and status of the first written
// interpretation, nothing of the page, the texts or the dictations.
TEST_F(ReportDictationTest, AnIdentityOnlyBodyEndsAfterTheFirstInterpretationsIdentity) {
    CQVReport report(nullptr);
    MakeUploadReport(report);
    const SReportUploadBody body = BuildReportUploadBody(report, true, nullptr);
    ASSERT_TRUE(body.Ok());
    std::vector<std::string> names;
    for (size_t at = body.bytes.find("name=\""); at != std::string::npos; at = body.bytes.find("name=\"", at + 6))
        names.push_back(body.bytes.substr(at + 6, body.bytes.find('"', at + 6) - at - 6));
    EXPECT_EQ(names, (std::vector<std::string>{"unlock", "study", "proposedstudy", "status", "res_sopiuid",
                                               "int0_sopiuid", "int0_typeid"}));
}

// A dictation that holds the boundary the viewer used to send with (and a
// figure text holding it too) goes up whole: the body's boundary is one that
// no part holds.
TEST_F(ReportDictationTest, ADictationHoldingTheOldFixedBoundaryIsSentWhole) {
    CQVReport report(nullptr);
    MakeUploadReport(report);
    std::string wave = MakeWave(m_root / "d.wav", 400);
    const std::string old = MultipartDelimiter(kUploadBoundary);
    // Inside the data chunk, so the file stays a dictation.
    wave.replace(wave.size() - old.size() - 10, old.size(), old);
    ASSERT_GT(DataSize(wave), 0);
    ASSERT_TRUE(report.WriteDictation(reinterpret_cast<const uint8_t*>(wave.data()), wave.size(), 2));
    report.FindInterpretation(2, false)->sentBits |= 0x10;
    const SReportUploadBody body = BuildReportUploadBody(report, false, nullptr);
    ASSERT_TRUE(body.Ok());
    std::vector<multipart_test::Part> parts;
    ASSERT_TRUE(multipart_test::ParseBody(body.bytes, parts, body.boundary));
    const auto sound = std::find_if(parts.begin(), parts.end(), [](const multipart_test::Part& p) {
        return p.headers.at("Content-Disposition").find("name=\"int1_sound\"") != std::string::npos;
    });
    ASSERT_NE(sound, parts.end()) << "the dictation is not left out";
    EXPECT_EQ(sound->content, wave);
    EXPECT_EQ(sound->headers.at("Content-Type"), "audio/wav");
}

// A body past the size the upload may make is not made at all: the report
// keeps its checksums and change bits, and the error says why.
TEST_F(ReportDictationTest, ABodyThatCannotBeMadeFailsWholeAndLeavesTheReportAsItWas) {
    CQVReport report(nullptr);
    MakeUploadReport(report);
    const std::string wave = MakeWave(m_root / "d.wav", 4000);
    ASSERT_TRUE(report.WriteDictation(reinterpret_cast<const uint8_t*>(wave.data()), wave.size(), 2));
    report.SetSentChangedBits(0);
    report.FindInterpretation(2, false)->sentBits |= 0x10;
    const std::string checksum = report.FindInterpretation(2, false)->textChecksum;
    const SReportUploadBody failed = BuildReportUploadBody(report, false, nullptr, 3000);
    EXPECT_FALSE(failed.Ok());
    EXPECT_TRUE(failed.bytes.empty());
    EXPECT_NE(failed.error.find("too large"), std::string::npos) << failed.error;
    EXPECT_EQ(report.SentChangedBits() & 0x40, 0u);
    EXPECT_EQ(report.FindInterpretation(2, false)->textChecksum, checksum);
    // With room, the same report makes a body holding the whole dictation.
    const SReportUploadBody made = BuildReportUploadBody(report, false, nullptr);
    ASSERT_TRUE(made.Ok());
    EXPECT_NE(made.bytes.find(wave), std::string::npos);
}
