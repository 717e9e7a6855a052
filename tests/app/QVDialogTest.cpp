// The viewer's dialog base: templates, the forced font, the modal-state
// count, cancelling from outside, and the certificate warning answered by
// clicks.

#include "tests/app/DialogAppTest.h"
#include "tests/app/DialogClicks.h"
#include "tests/common/DialogFrames.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "app/dialogs/CertificateError.h"
#include "app/dialogs/DialogTemplate.h"
#include "app/dialogs/LoginDialog.h"
#include "app/shell/QVApp.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/WindowObject.h"
#include "settings/AppMessages.h"
#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/InactiveWnd.h"
#include "widgets/Label.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using dialog_test::Centre;
using dialog_test::Click;
using dialog_test::WidgetCentre;

using CDlgSteps = CModalSteps;

using CDlgFrames = dialog_test::CTestFrames;

// The shared dialog world, with the metrics the dialogs are drawn at and a
// queue of steps for their modal loops.
class QVDialogTest : public dialog_test::CDialogAppTest {
protected:
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CDlgSteps m_steps;
};

}  // namespace

TEST(DialogTemplate, ReadsTemplatesAndDropsAMalformedOneWithItsReason) {
    struct SCase {
        const char* text;
        size_t templates;
        const char* reason;  // the start of the error; empty: none
    };
    const SCase cases[] = {
        {"DIALOG 5 \"Sign in\" 10 4\nFONT 9 \"Tahoma\"\nLABEL -1 \"User\" 0 0 3 1\nBUTTON 1 \"OK\" 6 3 4 1\n", 1, ""},
        {"# only a comment\n\n", 0, ""},
        {"LABEL 1 \"x\" 0 0 1 1\n", 0, "line 1: outside a DIALOG"},
        {"DIALOG 5 \"x\" 10\n", 0, "line 1: DIALOG"},
        {"DIALOG 5 \"x\" 10 4\nSLIDER 3 \"y\" 0 0 1 1\n", 0, "line 2: unknown word SLIDER"},
        {"DIALOG 5 \"x\" 10 4\nBUTTON 1 \"OK\" 0 0 -4 1\n", 0, "line 2: BUTTON"},
        {"DIALOG 5 \"x\" 10 4\nBUTTON 1 \"OK 0 0 4 1\n", 0, "line 2: unclosed text"},
        {"DIALOG 5 \"x\" 10 4\nFONT 0 \"Tahoma\"\n", 0, "line 2: FONT"},
        {"DIALOG 5 \"x\" 1e9 4\n", 0, "line 1: DIALOG"},
        // A broken template does not take the next one with it.
        {"DIALOG 5 \"x\" 10 4\nCHECK 2\nDIALOG 6 \"y\" 10 4\nCHECK 2 \"z\" 0 0 1 1\n", 1, "line 2: CHECK"},
        // The kit's declared controls: edits, numbers with their range, lists.
        {"DIALOG 5 \"x\" 10 4\nNUMBER 3 \"mm\" 0 0 2 1 -5 500\nEDIT 4 \"Name\" 0 1 4 1\nPASSWORD 6 \"\" 0 2 4 1\n"
         "LIST 7 \"\" 0 3 4 1\nDROPLIST 8 \"\" 5 3 4 1\n",
         1, ""},
        {"DIALOG 5 \"x\" 10 4\nNUMBER 3 \"mm\" 0 0 2 1 9 1\n", 0, "line 2: NUMBER"},
        {"DIALOG 5 \"x\" 10 4\nNUMBER 3 \"mm\" 0 0 2 1 0 nan\n", 0, "line 2: NUMBER"},
        {"DIALOG 5 \"x\" 10 4\nNUMBER 3 \"mm\" 0 0 2 1 0 1e12\n", 0, "line 2: NUMBER"},
        {"DIALOG 5 \"x\" 10 4\nNUMBER 3 \"mm\" 0 0 2 1\n", 0, "line 2: NUMBER"},
        {"DIALOG 5 \"x\" 10 4\nEDIT 3 \"a\" 0 0 2 1 0 1\n", 0, "line 2: EDIT"},
        // A number's field may take only so many characters: 1 to 40.
        {"DIALOG 5 \"x\" 10 4\nNUMBER 3 \"\" 0 0 2 1 2 30 2\n", 1, ""},
        {"DIALOG 5 \"x\" 10 4\nNUMBER 3 \"\" 0 0 2 1 2 30 0\n", 0, "line 2: NUMBER"},
        {"DIALOG 5 \"x\" 10 4\nNUMBER 3 \"\" 0 0 2 1 2 30 41\n", 0, "line 2: NUMBER"},
        {"DIALOG 5 \"x\" 10 4\nEDIT 3 \"a\" 0 0 2 1 2\n", 0, "line 2: EDIT"},
        // Pages: a number from 0 (no page) to 64 ahead of their controls.
        {"DIALOG 5 \"x\" 10 4\nPAGE 2\nCHECK 2 \"z\" 0 0 1 1\nPAGE 0\nCHECK 3 \"w\" 0 1 1 1\n", 1, ""},
        {"DIALOG 5 \"x\" 10 4\nPAGE two\n", 0, "line 2: PAGE"},
        {"DIALOG 5 \"x\" 10 4\nPAGE 65\n", 0, "line 2: PAGE"},
        {"DIALOG 5 \"x\" 10 4\nPAGE -1\n", 0, "line 2: PAGE"},
        {"DIALOG 5 \"x\" 10 4\nPAGE 1 2\n", 0, "line 2: PAGE"},
    };
    for (const SCase& c : cases) {
        std::string error;
        const std::vector<SDialogTemplate> got = ParseDialogTemplates(c.text, &error);
        EXPECT_EQ(got.size(), c.templates) << c.text;
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.text << " gave " << error;
        if (std::string(c.reason).empty()) {
            EXPECT_EQ(error, "") << c.text;
        }
    }
    const auto signIn = ParseDialogTemplates(cases[0].text);
    ASSERT_EQ(signIn.size(), 1u);
    EXPECT_EQ(signIn[0].caption, "Sign in");
    EXPECT_EQ(signIn[0].fontFamily, "Tahoma");
    ASSERT_EQ(signIn[0].controls.size(), 2u);
    EXPECT_EQ(signIn[0].controls[1].kind, SDialogControl::kButton);
    EXPECT_FLOAT_EQ(signIn[0].controls[1].x, 6.0f);

    const auto declared = ParseDialogTemplates(cases[10].text);
    ASSERT_EQ(declared.size(), 1u);
    ASSERT_EQ(declared[0].controls.size(), 5u);
    EXPECT_EQ(declared[0].controls[0].kind, SDialogControl::kNumber);
    EXPECT_DOUBLE_EQ(declared[0].controls[0].minimum, -5);
    EXPECT_DOUBLE_EQ(declared[0].controls[0].maximum, 500);
    EXPECT_EQ(declared[0].controls[2].kind, SDialogControl::kPassword);
    EXPECT_EQ(declared[0].controls[4].kind, SDialogControl::kDropList);
    EXPECT_EQ(declared[0].controls[0].characters, 0) << "the kit's own limit";
    const auto sized = ParseDialogTemplates("DIALOG 5 \"x\" 10 4\nNUMBER 3 \"\" 0 0 2 1 2 30 2\n");
    ASSERT_EQ(sized.size(), 1u);
    EXPECT_EQ(sized[0].controls[0].characters, 2);
    // A separator line: a box the dialog fills, no control.
    const auto lined = ParseDialogTemplates("DIALOG 5 \"x\" 10 4\nLINE -1 \"\" 0.5 2 9 0.03125\n");
    ASSERT_EQ(lined.size(), 1u);
    ASSERT_EQ(lined[0].controls.size(), 1u);
    EXPECT_EQ(lined[0].controls[0].kind, SDialogControl::kLine);
    EXPECT_FLOAT_EQ(lined[0].controls[0].width, 9.0f);
    EXPECT_FLOAT_EQ(lined[0].controls[0].height, 0.03125f);

    // A page lasts to the next PAGE line or template.
    const auto paged = ParseDialogTemplates(std::string(cases[20].text) + "DIALOG 6 \"y\" 10 4\nCHECK 4 \"v\" 0 0 1 1\n");
    ASSERT_EQ(paged.size(), 2u);
    ASSERT_EQ(paged[0].controls.size(), 2u);
    EXPECT_EQ(paged[0].controls[0].page, 2);
    EXPECT_EQ(paged[0].controls[1].page, 0);
    ASSERT_EQ(paged[1].controls.size(), 1u);
    EXPECT_EQ(paged[1].controls[0].page, 0);

    const auto certificate = FindDialogTemplate(CCertificateError::kTemplateId);
    ASSERT_TRUE(certificate);
    EXPECT_EQ(certificate->caption, " Warning");
    EXPECT_FALSE(FindDialogTemplate(9999));
}

TEST_F(QVDialogTest, TheCertificateWarningRunsInTheForcedFontAndReturnsIgnoreWithItsBoxTicked) {
    CCertificateError dialog(&m_metrics, Frame());
    dialog.SetServer("pacs.example.org", 8443);
    dialog.SetError("The certificate's name does not match the server.");
    int modalStates = -1, covered = -1;
    std::string family;
    m_steps.Then([&] {
        modalStates = m_app->ModalStateCount();
        covered = m_frames->frame.GetInactiveCount();
        family = dialog.RunFontFamily();
        EXPECT_EQ(m_app->Modal().GetTopModalDialog(), &dialog);
        EXPECT_EQ(GetParent(dialog.GetSafeHwnd()), Frame());
        Click(WidgetCentre(dialog, "", CCertificateError::kDoNotShowCheck));
    });
    m_steps.Then([&] {
        RedrawWindow(dialog.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(dialog.GetSafeHwnd(), "test_certificate_error.png");
        Click(WidgetCentre(dialog, "Ignore"));
    });
    EXPECT_EQ(m_app->Modal().RunModalDialog(dialog, Frame()), kIdOk);
    EXPECT_EQ(family, "Microsoft Sans Serif");
    EXPECT_FLOAT_EQ(dialog.RunFontPoints(), 8.0f);
    EXPECT_GT(modalStates, 0);
    EXPECT_GT(covered, 0);
    EXPECT_TRUE(dialog.DoNotShowAgain());
    // Gone with its run, everything put back.
    EXPECT_EQ(dialog.GetSafeHwnd(), nullptr);
    EXPECT_EQ(m_app->ModalStateCount(), 0);
    EXPECT_EQ(m_frames->frame.GetInactiveCount(), 0);
    EXPECT_EQ(m_app->Modal().GetTopModalDialog(), nullptr);
    EXPECT_EQ(CModalManager::ModalDepth(), 0);
}

TEST_F(QVDialogTest, ClosingAllDialogsCancelsARunningOneThroughItsMessage) {
    CCertificateError dialog(&m_metrics, Frame());
    m_steps.Then([&] { m_app->Modal().CloseAllModalDialogs(); });
    EXPECT_EQ(m_app->Modal().RunModalDialog(dialog, Frame()), kIdCancel);
    EXPECT_FALSE(dialog.DoNotShowAgain());
    EXPECT_EQ(m_app->ModalStateCount(), 0);
}

namespace {

// A dialog of two pages over a control of none: the first page's check box
// and button, the second page's button.
class CPagedDialog final : public CQVDialog {
public:
    CPagedDialog(IToolbarMetrics* metrics, HWND parent) : CQVDialog(0, metrics, parent) {}
    std::vector<int> commands;

protected:
    std::optional<SDialogTemplate> LoadTemplate() override {
        auto parsed = ParseDialogTemplates(
            "DIALOG 0 \"Pages\" 10 4\nBUTTON 1 \"OK\" 6 3 4 1\nPAGE 1\nCHECK 10 \"First\" 0 0 4 0.8\n"
            "BUTTON 11 \"One\" 0 1 4 1\nPAGE 2\nBUTTON 12 \"Two\" 0 1 4 1\n");
        return parsed.empty() ? std::nullopt : std::optional<SDialogTemplate>(parsed[0]);
    }
    void OnCommand(int id) override { commands.push_back(id); }
};

}  // namespace

// A hidden page's controls are hidden windows that take no click, before
// and during the run; the page shown again takes them.
TEST_F(QVDialogTest, AHiddenPagesControlsAreHiddenAndTakeNoClick) {
    CPagedDialog dialog(&m_metrics, Frame());
    dialog.ShowPage(2, false);
    std::vector<bool> visible;
    const auto shows = [&dialog](int id) { return IsWindowVisible(dialog.ControlWindow(id)) != FALSE; };
    POINT two{};
    m_steps.Then([&] {
        visible = {shows(10), shows(11), shows(12), dialog.IsPageShown(2)};
        two = WidgetCentre(dialog, "Two");
        // Where "Two" lies "One" shows: the click is the first page's.
        Click(two);
    });
    m_steps.Then([&] {
        dialog.ShowPage(1, false);
        dialog.ShowPage(2, true);
        visible.insert(visible.end(), {shows(10), shows(11), shows(12)});
        Click(two);
    });
    m_steps.Then([&] { Click(WidgetCentre(dialog, "OK")); });
    EXPECT_EQ(m_app->Modal().RunModalDialog(dialog, Frame()), kIdOk);
    EXPECT_EQ(visible, (std::vector<bool>{true, true, false, false, false, false, true}));
    EXPECT_EQ(dialog.commands, (std::vector<int>{11, 12}));
}

TEST_F(QVDialogTest, AMissingTemplateGivesMinusOneWithTheCountRestored) {
    CQVDialog missing(9999, &m_metrics, Frame());
    const int before = m_app->ModalStateCount();
    EXPECT_EQ(missing.DoModalWithDefaultFont(), -1);
    EXPECT_EQ(m_app->ModalStateCount(), before);
    EXPECT_EQ(missing.GetSafeHwnd(), nullptr);
}

TEST_F(QVDialogTest, WithoutTheFlagTheTemplatesOwnFontIsUsed) {
    CCertificateError dialog(&m_metrics, Frame());
    std::string family;
    m_steps.Then([&] {
        family = dialog.RunFontFamily();
        Click(WidgetCentre(dialog, "Cancel"));
    });
    EXPECT_EQ(dialog.DoModalWithTemplateFont(), kIdCancel);
    EXPECT_EQ(family, "Tahoma");
    EXPECT_FLOAT_EQ(dialog.RunFontPoints(), 9.0f);
}

namespace {

// The text inputs as the program will make them, doubled: a label that
// shows the edited text, the declarations kept to type into.
struct CTextInputDouble {
    CTextInputDouble() {
        SetUIWidgetMaker(EUIControlKind::TextInput, [this](SUIItemData& item, ITQToolbar& toolbar) -> ITQToolbarItem* {
            edits.push_back(&item);
            auto label = std::make_unique<CTQLabel>();
            return label->Create(item, SLabelStyle{}, toolbar, -1.0f, 1.0f) ? label.release() : nullptr;
        });
    }
    ~CTextInputDouble() { SetUIWidgetMaker(EUIControlKind::TextInput, nullptr); }
    SUIItemData* Edit(const std::string& hint) const {
        for (SUIItemData* e : edits)
            if (e->secondText == hint) return e;
        return nullptr;
    }
    std::vector<SUIItemData*> edits;
};

}  // namespace

// The archive's sign-in: the name shown with blanks, the password hidden,
// what was typed answered with "Sign on", nothing with "Cancel".
TEST_F(QVDialogTest, TheSignInDialogAnswersWhatWasTypedIntoItsEdits) {
    struct SCase {
        const char* name;
        bool editable;
        const char* button;
        SLoginDialogAnswer expected;
    };
    const SCase cases[] = {
        {"sign on", true, "Sign on", {true, "house md", "s3cret"}},
        {"a fixed name stays the archive's", false, "Sign on", {true, "dr_who", "s3cret"}},
        {"cancel", true, "Cancel", {false, "", ""}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTextInputDouble inputs;
        CLoginDialog dialog(&m_metrics, Frame());
        dialog.SetRequest({"Password required.", "pacs.example:8080", "dr_who", c.editable});
        std::string shownName;
        int passwordFlag = -1;
        m_steps.Then([&] {
            SUIItemData* user = inputs.Edit("User name");
            SUIItemData* password = inputs.Edit("Password");
            ASSERT_TRUE(user && password && user->textData && password->textData);
            shownName = user->textData->GetValue();
            passwordFlag = password->textFlag;
            user->textData->Set("house md");
            password->textData->Set("s3cret");
            RedrawWindow(dialog.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            SaveWindowPng(dialog.GetSafeHwnd(), "test_sign_in.png");
            Click(WidgetCentre(dialog, c.button));
        });
        const SLoginDialogAnswer answer = dialog.Answer(m_app->Modal().RunModalDialog(dialog, Frame()));
        EXPECT_EQ(shownName, "dr who");
        EXPECT_EQ(passwordFlag, kTextFieldPassword);
        EXPECT_EQ(answer.signOn, c.expected.signOn);
        EXPECT_EQ(answer.userName, c.expected.userName);
        EXPECT_EQ(answer.password, c.expected.password);
        EXPECT_EQ(m_app->Modal().GetTopModalDialog(), nullptr);
    }
}

// Whoever watches the screen hears of each kit dialog as its loop starts (its
// template and title); with nobody watching, a dialog ends at once with
// Cancel and waits for nobody.
TEST_F(QVDialogTest, AKitDialogIsSeenAsItRunsAndEndsAtOnceWithCancelWhenNobodyWatches) {
    struct SCase {
        const char* name;
        bool unattended;
        int result;
        std::vector<std::string> seen;
    };
    const SCase cases[] = {
        {"watched", false, kIdOk, {"739 Sign on"}},
        {"nobody watches", true, kIdCancel, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CAppWidgetServices& kit = m_app->KitWindows();
        kit.SetUnattended(c.unattended);
        std::vector<std::string> seen;
        kit.onRun = [&](IKitModalWindow& window) {
            auto* floating = dynamic_cast<CTQFloatingWindow*>(&window);
            seen.push_back(std::to_string(window.ModalWindowId()) + " " + (floating ? floating->GetTitle() : "?"));
        };
        CLoginDialog dialog(&m_metrics, Frame());
        dialog.SetRequest({"Password required.", "pacs.example", "reader", true});
        if (!c.unattended) m_steps.Then([&] { Click(WidgetCentre(dialog, "Sign on")); });
        EXPECT_EQ(m_app->Modal().RunModalDialog(dialog, Frame()), c.result);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(m_app->Modal().GetTopModalDialog(), nullptr);
        EXPECT_EQ(CModalManager::ModalDepth(), 0);
        EXPECT_EQ(m_frames->frame.GetInactiveCount(), 0);
        kit.onRun = nullptr;
        kit.SetUnattended(false);
    }
}

namespace {

// Runs the queue until the condition holds (the dialog's own messages and
// the injected input reach it there).
void PumpUntil(const std::function<bool()>& done) {
    MSG m;
    while (!done() && GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

}  // namespace

// A dialog beside its frame: it shows and returns at once, the frame stays
// usable and uncovered, the watcher hears of it; its buttons end it as they
// end a modal run, and the result comes after the values were taken back and
// the window is gone. It shows again from the same object; one still shown
// when it goes takes its window with it.
TEST_F(QVDialogTest, AModelessDialogLeavesTheFrameUsableAndEndsThroughItsButtons) {
    std::vector<std::string> seen;
    m_app->KitWindows().onModeless = [&](IKitModalWindow& window) {
        seen.push_back(std::to_string(window.ModalWindowId()));
    };
    CCertificateError dialog(&m_metrics, Frame());
    std::vector<int> results;
    HWND shown = nullptr;
    const auto ended = [&](int result) {
        results.push_back(result);
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr) << "the window is gone first";
    };
    ASSERT_TRUE(dialog.ShowModeless(ended));
    shown = dialog.GetSafeHwnd();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(IsWindowVisible(shown));
    EXPECT_TRUE(dialog.IsRunning());
    EXPECT_FALSE(dialog.ShowModeless(ended)) << "once at a time";
    EXPECT_EQ(m_app->ModalStateCount(), 0);
    EXPECT_EQ(m_frames->frame.GetInactiveCount(), 0);
    EXPECT_TRUE(IsWindowEnabled(Frame()));
    EXPECT_EQ(m_app->Modal().GetTopModalDialog(), nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{std::to_string(dialog.ModalWindowId())}));

    Click(WidgetCentre(dialog, "", CCertificateError::kDoNotShowCheck));
    Click(WidgetCentre(dialog, "Ignore"));
    PumpUntil([&] { return !results.empty(); });
    EXPECT_EQ(results, (std::vector<int>{kIdOk}));
    EXPECT_FALSE(IsWindow(shown));
    EXPECT_TRUE(dialog.DoNotShowAgain()) << "the box ticked beside the frame";
    EXPECT_FALSE(dialog.IsRunning());

    // Again, ended from outside as the application ends its dialogs.
    ASSERT_TRUE(dialog.ShowModeless(ended));
    SendMessage(dialog.GetSafeHwnd(), appmsg::kCancelModalDialog, 0, 0);
    PumpUntil([&] { return results.size() == 2; });
    EXPECT_EQ(results, (std::vector<int>{kIdOk, kIdCancel}));

    // Gone while shown: its window goes with it and nobody is told.
    HWND last = nullptr;
    {
        CCertificateError goes(&m_metrics, Frame());
        ASSERT_TRUE(goes.ShowModeless([&](int) { ADD_FAILURE() << "told after it went"; }));
        last = goes.GetSafeHwnd();
    }
    EXPECT_FALSE(IsWindow(last));
    m_app->KitWindows().onModeless = nullptr;
}
