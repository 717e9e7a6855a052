// The study a dictation is recorded for: when the user is asked, the choice
// box over the frame lists the document's studies and a click picks one.

#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"

#include <gtest/gtest.h>

#include "app/dialogs/Confirmations.h"
#include "app/dialogs/RecordChoiceBox.h"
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
    std::vector<SRecordingStudy> studies{{"s1", "CT 2024-03-01"}, {"s2", "MR 2023-11-20"}, {"s3", "CR 2021-06-02"}};
    std::string selected, current, active;
    std::vector<std::string> refreshed, dictated;
};

struct CChoiceDouble : IRecordChoice {
    int Choose(HWND owner, const std::vector<SRecordingStudy>& offered) override {
        owners.push_back(owner);
        shown = offered.size();
        return answer;
    }
    int answer = -1;
    size_t shown = 0;
    std::vector<HWND> owners;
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
        {"no report study: asked, second chosen", false, true, "", "", "s1", 1, true, -1, "s2"},
        {"other study active: asked, cancelled", false, true, "", "s1", "s3", -1, true, 0, ""},
        {"other study active: asked, current kept", false, true, "", "s1", "s3", 0, true, -1, ""},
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
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), -1);
    EXPECT_EQ(m_list.current, "s2");
    EXPECT_EQ(m_confirm.ChooseRecordingStudy(m_list, m_choice, m_owner), -1);
    EXPECT_EQ(m_choice.owners.size(), 1u);
}

// The box itself, on the headless display: its buttons are the studies'
// labels and "Cancel"; a click on a study answers its position.
class RecordChoiceBoxTest : public ::testing::Test {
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
    static HWND ButtonOf(CRecordChoiceBox& box, const std::string& label) {
        for (const auto& item : box.Controls())
            if (item->kind == EUIControlKind::Button && item->text == label)
                if (auto* window = dynamic_cast<CWindowObject*>(item->widget)) return window->GetSafeHwnd();
        return nullptr;
    }
    static void ClickCentre(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
    }
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<qvtest::CTestFrame> m_owner;
    CModalSteps m_steps;
};

TEST_F(RecordChoiceBoxTest, AClickOnAStudyChoosesItAndCancelChoosesNone) {
    CKitRecordChoice choice([this](HWND) -> const IToolbarMetrics& { return m_metrics; });
    const std::vector<SRecordingStudy> studies{{"s1", "CT 2024-03-01"}, {"s2", "MR \xE8\x85\xB0\xE6\xA4\x8E"},
                                               {"s3", ""}};
    bool seen = false;
    m_steps.Then([&] {
        CRecordChoiceBox* box = choice.Current();
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_TRUE(IsWindowVisible(box->GetSafeHwnd()));
        for (const char* label : {"CT 2024-03-01", "MR \xE8\x85\xB0\xE6\xA4\x8E", "s3", "Cancel"})
            EXPECT_NE(ButtonOf(*box, label), nullptr) << label;
        RedrawWindow(box->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(SaveWindowPng(box->GetSafeHwnd(), "record_choice.png"));
        ClickCentre(ButtonOf(*box, "MR \xE8\x85\xB0\xE6\xA4\x8E"));
    });
    EXPECT_EQ(choice.Choose(m_owner->GetSafeHwnd(), studies), 1);
    EXPECT_TRUE(seen);
    EXPECT_EQ(choice.Current(), nullptr);
    m_steps.Then([&] { ClickCentre(ButtonOf(*choice.Current(), "Cancel")); });
    EXPECT_EQ(choice.Choose(m_owner->GetSafeHwnd(), studies), -1);
}

}  // namespace
