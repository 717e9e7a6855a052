// The dictation of a study's report in the running viewer against the
// fixture archive: the sample report's dictation becomes the working file
// when the study opens, and "Save report locally" (1650) keeps the record and
// the dictation over a quit and a new start, where "Restore report" (1651)
// brings both back.

#include <filesystem>
#include <fstream>
#include <string>

#include "app/dialogs/KitNotificationPanel.h"
#include "app/shell/AppReports.h"
#include "app/shell/QVApp.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "dicom/WaveFile.h"
#include "platform/Display.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/NotificationSupport.h"
#include "widgets/NotificationPanel.h"

namespace {

using namespace program_test;

class ReportDictationProgramTest : public ArchiveProgramTest {};

template <class F>
bool ServeReportUntil(F done) {
    MSG m;
    while (!TimedOut() && !done() && GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return done();
}

int RunReportCommand(CProgram& program, const char* name) {
    auto* command = program.App().Commands()->FindByName(name);
    EXPECT_NE(command, nullptr) << name;
    return command ? command->Run(nullptr) : -2;
}

std::string DictationFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A second dictation, as the recorder would leave it in the working file.
std::string RecordedDictation(const std::string& path) {
    CWaveFile wave;
    EXPECT_TRUE(wave.Create(path, FallbackDictationFormat()));
    std::string samples(11025 / 2, char(0x90));
    wave.Write(samples.data(), int(samples.size()));
    wave.Close();
    return DictationFileBytes(path);
}

TEST_F(ReportDictationProgramTest, SavedReportAndDictationComeBackAfterARestart) {
    const std::string archiveWave = CFixtureServer::SampleDictationWave();
    std::string openedWave, recorded, savedRecord;
    int openedLength = -1;
    bool saved = false;
    SViewerHooks first;
    first.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        if (!reports || !study) return true;
        if (!ServeReportUntil([&] { return (reports->ReadState(study) & kReportUsable) != 0; })) return true;
        CQVReport* report = reports->ReportOf(study);
        if (!report) return true;
        openedWave = DictationFileBytes(report->GetDictationFile(0));
        openedLength = report->InterpretationList()[0]->dictationLength;
        // What the report page, the recorder and the status window would
        // leave in the report (they come with the report panels): a text, a
        // new dictation and the approval.
        CReportInterpretation& item = *report->InterpretationList()[0];
        item.text = item.textHtml = "Findings: none";
        recorded = RecordedDictation(report->GetDictationFile(0));
        report->SetStatusLevel(5);
        EXPECT_EQ(RunReportCommand(program, "SaveCurrentReport"), 0);
        saved = study->HasLocalReportFile();
        int q = 0, i = 0;
        savedRecord = report->FormatRecord(ERecordForm::kLine, 0, q, i);
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("dictation.qvs")}, EUntil::Loaded, {}, first);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(openedWave, archiveWave) << "the archive's dictation is the working file";
    EXPECT_EQ(openedLength, int(11025 / 4 / 11025.0 * 1000)) << "a quarter second, truncated";
    EXPECT_TRUE(saved);
    ASSERT_NE(recorded, archiveWave);

    // A new start: the archive sends its own report again; the restore
    // takes the saved one back over it.
    std::string before, restoredWave, restoredRecord, state;
    bool hadFile = false, fileAfter = true;
    int remembered = -2, length = -1;
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        if (!reports || !study) return true;
        if (!ServeReportUntil([&] { return (reports->ReadState(study) & kReportUsable) != 0; })) return true;
        CQVReport* report = reports->ReportOf(study);
        if (!report) return true;
        hadFile = study->HasLocalReportFile();
        before = DictationFileBytes(report->GetDictationFile(0));
        EXPECT_EQ(RunReportCommand(program, "RestoreCurrentReport"), 0);
        fileAfter = study->HasLocalReportFile();
        const CReportInterpretation& item = *report->InterpretationList()[0];
        restoredWave = DictationFileBytes(item.dictationFile);
        length = item.dictationLength;
        state = item.state;
        remembered = item.remembered;
        int q = 0, i = 0;
        restoredRecord = report->FormatRecord(ERecordForm::kLine, 0, q, i);
        return true;
    };
    const SViewerRun again = RunViewer({LaunchFile("dictation.qvs")}, EUntil::Loaded, {}, second);
    ASSERT_TRUE(again.loaded) << again.AllMessages();
    EXPECT_FALSE(again.timedOut);
    EXPECT_TRUE(hadFile);
    EXPECT_EQ(before, archiveWave);
    // The archive's report came unchanged: with nothing unsent to lose, the
    // report panel takes the saved report back without asking (the question
    // when typed text would be lost is the report panel's X11 test).
    EXPECT_TRUE(again.boxes.empty()) << again.AllMessages();
    EXPECT_FALSE(fileAfter) << "taken in, then deleted";
    EXPECT_EQ(restoredWave, recorded);
    EXPECT_EQ(length, int(5512 / 11025.0 * 1000));
    EXPECT_EQ(state, "APPROVED");
    EXPECT_EQ(remembered, 0);
    EXPECT_EQ(restoredRecord, savedRecord);
}

// A report saved on this machine and not sent is offered when its study
// opens again: once the archive's report is read with its lock, a
// notification says "Locally saved report file found."; a click on it asks
// whether the saved report replaces the current one, and Yes takes it back
// (the file goes). The first open, with nothing saved, offers nothing.
TEST_F(ReportDictationProgramTest, ALocallySavedReportIsOfferedWhenItsStudyOpensAgainAndTheOffersClickRestoresIt) {
    const std::string kText = "Findings: kept on this machine";
    bool saved = false;
    size_t offersFirst = 99;
    SViewerHooks first;
    first.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        if (!reports || !study) return true;
        if (!ServeReportUntil([&] { return (reports->ReadState(study) & kReportUsable) != 0; })) return true;
        CQVReport* report = reports->ReportOf(study);
        if (!report) return true;
        CReportInterpretation& item = *report->InterpretationList()[0];
        item.text = item.textHtml = kText;
        EXPECT_EQ(RunReportCommand(program, "SaveCurrentReport"), 0);
        saved = study->HasLocalReportFile();
        offersFirst = reports->LocalReportOffers().size();
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("offer.qvs")}, EUntil::Loaded, {}, first);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    ASSERT_TRUE(saved);
    EXPECT_EQ(offersFirst, 0u) << "nothing was saved when the study first opened";

    std::string notice, textBefore, textAfter;
    bool fileAfter = true, offerStands = true;
    size_t offers = 0;
    SViewerHooks second;
    second.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        CQVAppReports* reports = program.Reports();
        CDcvStudy* study = document.GetStudyAt(0);
        if (!reports || !study) return true;
        if (!ServeReportUntil([&] { return (reports->ReadState(study) & kReportUsable) != 0; })) return true;
        CQVReport* report = reports->ReportOf(study);
        if (!report) return true;
        textBefore = report->InterpretationList()[0]->text;
        // The notification's panel, once the notifications are laid out.
        CTQNotificationPanel* panel = nullptr;
        ServeReportUntil([&] {
            const auto shown = NotificationPanelsHolding(program, "Locally saved report file found.");
            panel = shown.empty() ? nullptr : shown.front();
            return panel != nullptr;
        });
        offers = reports->LocalReportOffers().size();
        if (!panel) return true;
        notice = panel->GetMessage();
        // The reader's click on the panel; its question's first button is Yes.
        RECT r{};
        GetWindowRect(panel->GetSafeHwnd(), &r);
        ResetInput();
        InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        ServeReportUntil([&] { return !study->HasLocalReportFile(); });
        DrainQueue();
        fileAfter = study->HasLocalReportFile();
        textAfter = report->InterpretationList()[0]->text;
        const auto standing = reports->LocalReportOffers();
        offerStands = standing.empty() || standing.front().second;
        return true;
    };
    const SViewerRun again = RunViewer({LaunchFile("offer.qvs")}, EUntil::Loaded, {}, second);
    ASSERT_TRUE(again.loaded) << again.AllMessages();
    EXPECT_FALSE(again.timedOut);
    EXPECT_EQ(offers, 1u) << "one offer for the one saved report";
    EXPECT_NE(notice.find(":\nLocally saved report file found."), std::string::npos) << notice;
    EXPECT_NE(textBefore, kText) << "the archive's report was read first";
    ASSERT_EQ(again.boxes.size(), 1u) << again.AllMessages();
    EXPECT_NE(again.boxes[0].find(":\nAre you sure you want to overwrite the current report?"), std::string::npos)
        << again.boxes[0];
    EXPECT_EQ(textAfter, kText) << "Yes took the saved report back";
    EXPECT_FALSE(fileAfter) << "taken in, then deleted";
    EXPECT_FALSE(offerStands) << "the offer ended with the answer";
}

}  // namespace
