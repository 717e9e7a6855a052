// The study a dictation is recorded for: when the user is asked, "Select
// study for recording" over the frame lists the document's studies whose
// report lock this viewer holds; OK takes the selected one, the close box
// and Cancel none, and a permanent choice answers later recordings.

#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"

#include <gtest/gtest.h>

#include "app/dialogs/Confirmations.h"
#include "app/dialogs/RecordListDialog.h"
#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"
#include "widgets/IconManager.h"
#include "widgets/WidgetServices.h"
#include "tests/widgets/WidgetTestSupport.h"

namespace {

// The reports layer's record list of a document with three studies.
struct CRecordListDouble : IDictationRecordList {
    bool HasDocument() override { return document; }
    std::vector<SRecordingStudy> Studies() override { return studies; }
    bool SelectionMode() override { return selection; }
    std::string SelectedStudy() override { return selected; }
    std::string CurrentReportStudy() override { return current; }
    void MakeReportStudyCurrent(const std::string& key) override {
        current = key;
        refreshed.push_back(key);
    }
    bool SelectStudyToDictate(const std::string& key) override {
        dictated.push_back(key);
        return dictateOk;
    }
    std::string ActiveImageStudy() override { return active; }
    bool AskForStudy() override { return ask; }
    bool document = true, selection = false, ask = true, dictateOk = true;
    std::vector<SRecordingStudy> studies{{"s1", "CT 2024-03-01", "Doe^Jane", "20240301", "CT", true},
                                         {"s2", "MR 2023-11-20", "Doe^Jane", "20231120", "MR; SR", true},
                                         {"s3", "CR 2021-06-02", "Doe^Jane", "20210602", "CR", true}};
    std::string selected, current, active;
    std::vector<std::string> refreshed, dictated;
};

// Answers with OK on the position `answer` (-1: cancelled), or as `how` says.
struct CChoiceDouble : IRecordChoice {
    SRecordChoice Choose(HWND owner, const std::vector<SRecordingStudy>& offered, const std::string& current,
                         bool permanent) override {
        owners.push_back(owner);
        shown = offered.size();
        currents.push_back(current);
        permanents.push_back(permanent);
        SRecordChoice choice;
        choice.how = answer >= 0 ? how : 0;
        choice.position = answer;
        choice.permanent = makePermanent;
        return choice;
    }
    int answer = -1, how = 1;
    bool makePermanent = false;
    size_t shown = 0;
    std::vector<HWND> owners;
    std::vector<std::string> currents;
    std::vector<bool> permanents;
};

struct CNoKit : IMessageBoxKit {
    bool HasMetrics(HWND) override { return true; }
    int Run(const SMessageBoxSetup&) override { return kIdCancel; }
};

class RecordChoiceTest : public ::testing::Test {
protected:
    CNoKit m_kit;
    struct : IModalHost {} m_modalHost;
    struct : IConfirmationHost {} m_host;
    CModalManager m_modal{m_modalHost, &m_kit};
    CPropertyManager m_tree;
    CConfirmations m_confirm{m_modal, &m_kit, m_tree, m_host};
    CRecordListDouble m_list;
    CChoiceDouble m_choice;
    HWND m_owner = reinterpret_cast<HWND>(0x10);
};

struct SChoiceCase {
    const char* name;
    bool selection, ask;
    const char* selected;
    const char* current;
    const char* active;
    int answer;             // the box's answer, when it shows
    bool asked;
    int result;
    const char* madeCurrent;  // "" when none
};

TEST_F(RecordChoiceTest, TheStudyFollowsSelectionActiveImageAndTheAnswer) {
    const SChoiceCase cases[] = {
        {"selected study made current", true, true, "s2", "s1", "s1", -1, false, -1, "s2"},
        {"selected study already current", true, true, "s2", "s2", "s1", -1, false, -1, ""},
        {"no report study: asked, second chosen with OK", false, true, "", "", "s1", 1, true, 1, "s2"},
        {"other study active: asked, cancelled", false, true, "", "s1", "s3", -1, true, 0, ""},
        {"other study active: asked, current kept with OK", false, true, "", "s1", "s3", 0, true, 1, ""},
        {"active is the report study", false, true, "", "s1", "s1", 0, false, -1, ""},
        {"asking switched off", false, false, "", "", "s1", 0, false, -1, ""},
    };
    for (const SChoiceCase& c : cases) {
        CConfirmations confirm{m_modal, &m_kit, m_tree, m_host};
        CRecordListDouble list;
        CChoiceDouble choice;
        list.selection = c.selection;
        list.ask = c.ask;
        list.selected = c.selected;
        list.current = c.current;
        list.active = c.active;
        choice.answer = c.answer;
        EXPECT_EQ(confirm.ChooseRecordingStudy(list, choice, m_owner), c.result) << c.name;
        EXPECT_EQ(choice.owners.size(), c.asked ? 1u : 0u) << c.name;
        if (c.asked) {
            EXPECT_EQ(choice.owners[0], m_owner) << c.name;
            EXPECT_EQ(choice.shown, 3u) << c.name;
        }
        const std::string made = c.madeCurrent;
        EXPECT_EQ(list.refreshed, made.empty() ? std::vector<std::string>{} : std::vector<std::string>{made}) << c.name;
        EXPECT_EQ(list.dictated, list.refreshed) << c.name;
    }
}

TEST_F(RecordChoiceTest, NothingIsChosenWithoutADocumentOrOneStudyOrDuringAModalWindow) {
    m_list.document = false;
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), 0);
    m_list.document = true;
    m_list.studies.resize(1);
    m_list.active = "s1";
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), -1) << "one study: nothing to ask";
    m_list.studies.clear();
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), 0);
    m_list = CRecordListDouble{};
    m_list.active = "s1";
    // An open modal window keeps the dictation from asking.
    CModalSteps dialog;
    m_modal.BeginModalWindow(dialog.GetSafeHwnd(), nullptr, 1);
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), 0);
    m_modal.EndModalWindow(dialog.GetSafeHwnd());
    EXPECT_TRUE(m_choice.owners.empty());
    // A failed take-over of the chosen study stops the dictation.
    m_list.dictateOk = false;
    m_choice.answer = 2;
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), 0);
    EXPECT_EQ(m_list.current, "s3");
}

// After the user was asked with the report study current, the same state
// is not asked again; moving to a study the user was not asked about is.
TEST_F(RecordChoiceTest, TheLastAskedStudyIsRemembered) {
    m_list.active = "s2";
    m_list.current = "s1";
    m_choice.answer = 1;
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), 1);
    EXPECT_EQ(m_list.current, "s2");
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), -1);
    EXPECT_EQ(m_choice.owners.size(), 1u);
}

// The microphone's confirmation answers 2; a choice made permanent answers
// later recordings without a question while its study stays locked here,
// and only an applied choice changes the session's flag.
TEST_F(RecordChoiceTest, APermanentChoiceAnswersLaterRecordingsWhileItsStudyIsLocked) {
    m_list.active = "s3";
    m_list.current = "s1";
    m_choice.answer = 1;
    m_choice.how = 2;
    m_choice.makePermanent = true;
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), 2) << "confirmed from the microphone";
    EXPECT_EQ(m_list.current, "s2");
    EXPECT_TRUE(m_confirm.PermanentSelection());
    EXPECT_EQ(m_confirm.PermanentStudy(), "s2");
    ASSERT_EQ(m_choice.currents.size(), 1u);
    EXPECT_EQ(m_choice.currents[0], "s1") << "the current report study is handed for its preselection";
    EXPECT_FALSE(m_choice.permanents[0]);
    // Another study active and current: the permanent study is taken back.
    m_list.current = "s3";
    m_list.active = "s1";
    m_confirm.ForgetRecordingChoice();
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), -1);
    EXPECT_EQ(m_list.current, "s2");
    EXPECT_EQ(m_choice.owners.size(), 1u) << "no question";
    // Its lock lost: the reader is asked again, the flag offered as left;
    // a cancelled question keeps the session's values.
    m_list.studies[1].locked = false;
    m_list.current = "s3";
    m_choice.answer = -1;
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), 0);
    ASSERT_EQ(m_choice.permanents.size(), 2u);
    EXPECT_TRUE(m_choice.permanents[1]);
    EXPECT_TRUE(m_confirm.PermanentSelection());
    EXPECT_EQ(m_confirm.PermanentStudy(), "s2");
    // OK with the flag off clears it.
    m_choice.answer = 0;
    m_choice.how = 1;
    m_choice.makePermanent = false;
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), 1);
    EXPECT_FALSE(m_confirm.PermanentSelection());
}

// The dialog itself, on the headless display: the studies locked here, the
// current one selected, the rows under their headers; OK takes the selection
// and the permanent flag, the close box and Cancel answer 0.
class RecordListDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_owner = std::make_unique<qvtest::CTestFrame>(RECT{100, 100, 1100, 800});
        qvtest::PumpMessages();
    }
    void TearDown() override {
        qvtest::PumpMessages();
        m_owner.reset();
        qvtest::PumpMessages();
        FreeIconManager();
    }
    static HWND ButtonOf(CRecordListDialog& dialog, const std::string& label) {
        for (const auto& item : dialog.Controls())
            if (item->kind == EUIControlKind::Button && item->text == label)
                if (auto* window = dynamic_cast<CWindowObject*>(item->widget)) return window->GetSafeHwnd();
        return nullptr;
    }
    static void ClickAt(POINT p) {
        InjectMouseMove(p);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
    }
    static void ClickCentre(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        ClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<qvtest::CTestFrame> m_owner;
    CModalSteps m_steps;
    std::vector<SRecordingStudy> m_studies{{"s1", "", "Doe^Jane", "20240301", "CT", true},
                                           {"s2", "", "Doe^Jane", "20231120", "MR; SR", false},
                                           {"", "", "Doe^Jane", "20220101", "US", true},
                                           {"s4", "", "Roe^Rick \xE8\x85\xB0", "20210602", "CR", true}};
};

TEST_F(RecordListDialogTest, OnlyLockedStudiesAreListedTheCurrentSelectedAndOkTakesTheChoiceAndTheFlag) {
    CKitRecordChoice choice([this](HWND) -> const IToolbarMetrics& { return m_metrics; });
    bool seen = false;
    m_steps.Then([&] {
        CRecordListDialog* dialog = choice.Current();
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_TRUE(choice.Showing());
        EXPECT_EQ(dialog->GetTitle(), "Select study for recording");
        EXPECT_TRUE(IsWindowVisible(dialog->GetSafeHwnd()));
        EXPECT_EQ(dialog->ListRows(CRecordListDialog::kRecordList),
                  (std::vector<std::string>{"Doe^Jane\t20240301\tCT", "Roe^Rick \xE8\x85\xB0\t20210602\tCR"}))
            << "another's lock and a study without a key are left out";
        EXPECT_EQ(dialog->CurrentListChoice(CRecordListDialog::kRecordList), 1) << "the current report study";
        EXPECT_EQ(dialog->CurrentCheck(CRecordListDialog::kPermanentToggle), 0);
        RedrawWindow(dialog->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(SaveWindowPng(dialog->GetSafeHwnd(), "record_list.png"));
        // The reader picks the first row, makes it permanent and presses OK.
        RECT list{};
        GetWindowRect(dialog->ControlWindow(CRecordListDialog::kRecordList), &list);
        ClickAt({list.left + 40, list.top + m_metrics.Scale(0.5f) + 2});
        qvtest::PumpMessages();
        EXPECT_EQ(dialog->CurrentListChoice(CRecordListDialog::kRecordList), 0);
        ClickCentre(dialog->ControlWindow(CRecordListDialog::kPermanentToggle));
        qvtest::PumpMessages();
        EXPECT_EQ(dialog->CurrentCheck(CRecordListDialog::kPermanentToggle), 1);
        ClickCentre(ButtonOf(*dialog, "OK"));
    });
    SRecordChoice answer = choice.Choose(m_owner->GetSafeHwnd(), m_studies, "s4", false);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(choice.Showing());
    EXPECT_EQ(answer.how, CRecordListDialog::kChosen);
    EXPECT_EQ(answer.position, 0);
    EXPECT_TRUE(answer.permanent);

    // Cancel: nothing chosen, whatever the toggle.
    m_steps.Then([&] {
        CRecordListDialog* dialog = choice.Current();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->CurrentCheck(CRecordListDialog::kPermanentToggle), 1) << "the session's flag";
        ClickCentre(ButtonOf(*dialog, "Cancel"));
    });
    answer = choice.Choose(m_owner->GetSafeHwnd(), m_studies, "s1", true);
    EXPECT_EQ(answer.how, CRecordListDialog::kCancelled);
    EXPECT_EQ(answer.position, -1);

    // The microphone's confirmation takes the selection with 2.
    m_steps.Then([&] { choice.ConfirmFromMicrophone(); });
    answer = choice.Choose(m_owner->GetSafeHwnd(), m_studies, "s1", false);
    EXPECT_EQ(answer.how, CRecordListDialog::kConfirmedFromMicrophone);
    EXPECT_EQ(answer.position, 0);
}

// The kit ends a floating window's run with 2 on its close box, the value
// of the microphone's confirmation: here it answers 0, no study and no
// recording.
TEST_F(RecordListDialogTest, TheCloseBoxChoosesNothing) {
    CKitRecordChoice choice([this](HWND) -> const IToolbarMetrics& { return m_metrics; });
    m_steps.Then([&] {
        CRecordListDialog* dialog = choice.Current();
        ASSERT_NE(dialog, nullptr);
        dialog->Close();  // what the close box does
    });
    const SRecordChoice answer = choice.Choose(m_owner->GetSafeHwnd(), m_studies, "s1", false);
    EXPECT_EQ(answer.how, CRecordListDialog::kCancelled);
    EXPECT_EQ(answer.position, -1);
}

}  // namespace
