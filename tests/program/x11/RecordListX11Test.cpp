// Record (1547) on the report frame's Audio toolbar, clicked by the reader
// with the sample study and its prior open, the prior's report picked in
// the frame while the main study's images are active: "Select study for
// recording" lists both studies, whose report locks this viewer holds, the
// report study (the prior) selected. Cancel and the close request record
// nothing and leave the report study; OK on the main study's row makes it
// the report study and the recorder follows its report.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/dialogs/RecordListDialog.h"
#include "app/frames/PanelFrames.h"
#include "app/program/Program.h"
#include "app/program/ProgramAudio.h"
#include "app/shell/AppReports.h"
#include "app/shell/AppShell.h"
#include "app/shell/QVApp.h"
#include "dicom/DcvStudy.h"
#include "dicom/QVReport.h"
#include "documents/DicomDoc.h"
#include "reports/dictation/AudioBinding.h"
#include "reports/dictation/AudioControl.h"
#include "tools/SampleStudy.h"
#include "widgets/Button.h"
#include "widgets/ListWnd.h"
#include "widgets/TabControl.h"
#include "widgets/TabSheet.h"
#include "tests/program/x11/X11ProgramSupport.h"

namespace record_list_x11 {

using namespace x11_program;

class RecordListX11 : public X11ProgramTest {
public:
    void Serve(SFixtureOptions& options) override {
        const std::filesystem::path prior = home.Root() / "prior";
        const SSampleStudy written = WriteSampleCT(prior.string(), 4, 7, 64);
        ASSERT_EQ(written.error, "");
        // Listed in the launch text as the sample patient's prior: the
        // document opens with both studies.
        options.priorFolders.push_back(prior.string());
    }
};

// How the reader ends the dialog, and what follows.
struct SRecordAnswer {
    const char* name;
    const char* button;  // "OK", "Cancel", or "" for the kit's close request
    bool mainBecomesReportStudy;
};

TEST_F(RecordListX11, RecordWithTwoStudiesOpenAsksWhichStudyAndOnlyOkOnARowTakesIt) {
    const SRecordAnswer answers[] = {
        {"Cancel", "Cancel", false},
        {"the close request", "", false},
        {"OK on the main study", "OK", true},
    };
    bool checked = false;
    size_t asked = 0;
    std::vector<std::vector<std::string>> rowsSeen;
    std::vector<int> selectedSeen, pickedSeen;
    SViewerHooks hooks;
    hooks.onDialog = [&](CProgram& program, CTQFloatingWindow& window) {
        auto* dialog = dynamic_cast<CRecordListDialog*>(&window);
        if (!dialog || asked >= std::size(answers)) {
            window.EndModalLoop(2);
            return;
        }
        const SRecordAnswer& a = answers[asked++];
        EXPECT_EQ(dialog->GetTitle(), "Select study for recording");
        rowsSeen.push_back(dialog->ListRows(CRecordListDialog::kRecordList));
        selectedSeen.push_back(dialog->CurrentListChoice(CRecordListDialog::kRecordList));
        if (const char* pictures = std::getenv("QV_TEST_PICTURES"))
            if (auto shot = GetWindowSurface(dialog->GetSafeHwnd()))
                shot->SavePng(std::string(pictures) + "/record-list-x11.png");
        CXTestHand hand(dpy, program);
        // The reader clicks the main study's row, the first.
        const HWND listWindow = dialog->ControlWindow(CRecordListDialog::kRecordList);
        auto* list = dynamic_cast<CTQListWnd*>(CWindowObject::FromHandle(listWindow));
        EXPECT_NE(list, nullptr);
        if (!list) return;
        RECT r{};
        GetWindowRect(listWindow, &r);
        toolbars_walk::Click(hand, {r.left + 60, r.top + list->Border() + list->RowHeight() / 2}, VK_LBUTTON);
        hand.Until([&] { return dialog->CurrentListChoice(CRecordListDialog::kRecordList) == 0; });
        pickedSeen.push_back(dialog->CurrentListChoice(CRecordListDialog::kRecordList));
        const std::string button = a.button;
        if (button.empty()) {
            dialog->Close();  // what the caption's close box asks of the kit
            return;
        }
        for (const auto& item : dialog->Controls())
            if (item->kind == EUIControlKind::Button && item->text == button)
                if (auto* b = dynamic_cast<CWindowObject*>(item->widget))
                    toolbars_walk::Click(hand, toolbars_walk::Centre(b->GetSafeHwnd()), VK_LBUTTON);
    };
    hooks.onLoaded = [&](CProgram& program, CDicomDoc& document) {
        EXPECT_TRUE(X11LoopUntil(program, [&] { return document.StudyCount() == 2; }, 30000));
        const std::vector<CDcvStudy*> studies = document.Studies();
        if (studies.size() != 2) return true;
        // Both reports are read with their locks before the reader records.
        EXPECT_TRUE(X11LoopUntil(program, [&] {
            for (CDcvStudy* study : studies) {
                CQVReport* report = program.Reports()->ReportOf(study);
                if (!report || report->LockState() != "locked") return false;
            }
            return true;
        }, 30000)) << "both reports locked";
        CAppShell* shell = program.Frames().Shell();
        EXPECT_NE(shell, nullptr);
        if (!shell) return true;
        // The report frame from the menu, wide enough for the whole Audio toolbar.
        CXTestHand hand(dpy, program);
        const HWND frame = shell->Panels().Report().hwnd;
        EXPECT_TRUE(toolbars_walk::PickMenuEntry(hand, program.Frames().MasterFrameWindow(), 11001, 985));
        EXPECT_TRUE(X11LoopUntil(program, [&] { return IsWindowVisible(frame) != 0; })) << "the frame shows";
        SetWindowPos(frame, HWND_TOP, 10, 100, 1900, 700, SWP_SHOWWINDOW);
        X11LoopUntil(program, [&] { return false; }, 300);
        CDcvStudy* main = studies[0];
        CDcvStudy* prior = studies[1];
        EXPECT_TRUE(X11LoopUntil(program, [&] { return program.ReportStudies().CurrentStudy() == main; }))
            << "the main study's report comes first";
        // The reader picks the prior's tab in the report frame.
        CTabSheet* sheet = shell->Panels().ReportTabs();
        EXPECT_TRUE(sheet && sheet->Strip());
        if (!sheet || !sheet->Strip()) return true;
        const int priorTab = sheet->StudyOfTab(0) == prior ? 0 : 1;
        CTabControl& strip = *sheet->Strip();
        TabPosition tab = strip.GetTabAt(priorTab);
        POINT p{strip.GetTabX(tab) + tab->width / 2, strip.GetClientRect().Height() / 2};
        ClientToScreen(strip.GetSafeHwnd(), &p);
        toolbars_walk::Click(hand, p, VK_LBUTTON);
        EXPECT_TRUE(X11LoopUntil(program, [&] { return program.ReportStudies().CurrentStudy() == prior; }))
            << "the prior's report in the frame";
        for (const SRecordAnswer& a : answers) {
            CTQButton* record = toolbars_walk::ButtonOfItem(frame, CTQAudioControl::kRecordCommand);
            EXPECT_TRUE(record && IsWindowVisible(record->GetSafeHwnd())) << a.name;
            if (!record) return true;
            const size_t before = asked;
            toolbars_walk::Click(hand, toolbars_walk::Centre(record->GetSafeHwnd()), VK_LBUTTON);
            EXPECT_TRUE(X11LoopUntil(program, [&] { return asked > before; })) << a.name << ": the reader is asked";
            X11LoopUntil(program, [&] { return false; }, 200);
            EXPECT_EQ(program.ReportStudies().CurrentStudy(), a.mainBecomesReportStudy ? main : prior) << a.name;
            CAudioControl* control = program.Audio() ? program.Audio()->Control() : nullptr;
            if (!a.mainBecomesReportStudy && control) {
                EXPECT_FALSE(control->IsRecording()) << a.name;
            }
            // A recording this run's sound devices may have started ends here.
            if (control && control->IsRecording()) control->StopDictationRecording();
            if (control && a.mainBecomesReportStudy) {
                EXPECT_EQ(control->AttachedReport(), program.Reports()->ReportOf(main))
                    << "the recorder follows the chosen study's report";
            }
        }
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(checked) << run.AllMessages();
    ASSERT_EQ(rowsSeen.size(), std::size(answers)) << run.AllMessages();
    for (size_t i = 0; i < rowsSeen.size(); ++i) {
        EXPECT_EQ(rowsSeen[i].size(), 2u) << answers[i].name << ": both studies listed";
        for (const std::string& row : rowsSeen[i])
            EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 2) << row;
        EXPECT_EQ(selectedSeen[i], 1) << answers[i].name << ": the report study, the prior, selected";
        EXPECT_EQ(pickedSeen[i], 0) << answers[i].name << ": the click picks the main study's row";
    }
}

}  // namespace record_list_x11
