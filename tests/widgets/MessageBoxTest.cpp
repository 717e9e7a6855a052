/*
 * Runs message boxes modally and answers them with scripted clicks. DoModal blocks, so a test
 * first queues its steps on the runner; they then execute inside the box's own loop, and the last
 * one presses a button that ends it. The fixture supplies what a box reads and reports to: a
 * settings tree for "do not show" values, recording services for the modal calls, and an owner
 * frame to block. Results are checked through the returned id, the stored setting and the recorded
 * calls.
 */
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"
#include "widgets/Button.h"
#include "widgets/IconManager.h"
#include "widgets/MessageBox.h"
#include "widgets/MultiImageButton.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"
#include "tests/program/ScreenReference.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

using CMbStepRunner = CModalSteps;

// Records the modal bracket the application would keep.
struct CMbBracketServices : IWidgetServices {
    // The three lists grow together, so one index describes one run. A box that answers without
    // showing adds nothing here.
    void BeginModalWindow(HWND window, HWND owner, int id) override {
        begun.push_back(window);
        owners.push_back(owner);
        ids.push_back(id);
    }
    // Kept in order of closing, so for runs that do not overlap this list must equal the begun
    // one.
    void EndModalWindow(HWND window) override { ended.push_back(window); }
    std::vector<HWND> begun, owners, ended;
    std::vector<int> ids;
};

// A control's widget is known by its toolbar interface; the cast across to the window side gives
// null for an item that is not a window.
HWND WidgetWindow(ITQToolbarItem* item) {
    auto* window = dynamic_cast<CWindowObject*>(item);
    return window ? window->GetSafeHwnd() : nullptr;
}

POINT CentreOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Paints the window and its widgets now and keeps the picture.
void SaveBox(HWND hwnd, const char* file) {
    // Invalidates and paints the box with its children before returning, so the picture does not
    // depend on paint messages still waiting.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    EXPECT_TRUE(SaveWindowPng(hwnd, file));
}

void ClickScreen(POINT at) {
    // Nothing is pumped here: the steps run inside a modal loop, which handles the queued input
    // after the step returns. Effects of a click therefore have to be checked in a later step or
    // after DoModal.
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

class MessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        // Set before any box is made, so that the first run is recorded too.
        SetWidgetServices(&m_services);
        m_owner = std::make_unique<CTestFrame>(RECT{100, 100, 1100, 800});
        // The tree is built from the top down, the section and the container before the values in
        // them.
        ASSERT_TRUE(m_tree.Create("Settings", kPropSection));
        ASSERT_TRUE(m_tree.Create("Settings/Warn", kPropContainer));
        for (const char* path : {"Settings/Warn/Show", "Settings/Warn/Answer"}) ASSERT_TRUE(m_tree.Create(path, kPropInt));
        // 1 lets the box show and 0 hides it.
        m_tree.SetInt("Settings/Warn/Show", 1, false);
        // -1 is the id of no button, so no answer is kept at the start.
        m_tree.SetInt("Settings/Warn/Answer", -1, false);
        PumpMessages();
    }
    void TearDown() override {
        PumpMessages();
        // The owner is destroyed while the services and icons still exist, and the second pump
        // handles the messages its destruction leaves.
        m_owner.reset();
        PumpMessages();
        SetWidgetServices(nullptr);
        FreeIconManager();
        ResetInput();
    }
    std::unique_ptr<CTQMessageBox> MakeBox(unsigned style, const std::string& path = {}, bool remember = false,
                                           const std::string& text = "Close the study?",
                                           const std::string& caption = "Question") {
        auto box = std::make_unique<CTQMessageBox>(&m_metrics);
        // The path is given before Create, because the box's height depends on whether it has a
        // toggle.
        if (!path.empty()) box->SetDoNotShow(&m_tree, path, remember ? 1618 : 1613, remember);
        // EXPECT is used because ASSERT needs a function that returns void. The id 77 is what the
        // services must report for the run.
        EXPECT_TRUE(box->Create(m_owner->GetSafeHwnd(), text, caption, style, 77));
        return box;
    }
    // The widget of the button with that label.
    static HWND ButtonWindow(CTQMessageBox& box, const std::string& label) {
        // Goes by the label, so a test does not depend on the order of the buttons. It finds
        // nothing before Create has made the controls, and gives null for a label the box does not
        // have.
        for (const auto& item : box.Controls())
            if (item->kind == EUIControlKind::Button && item->text == label) return WidgetWindow(item->widget);
        return nullptr;
    }
    static HWND ToggleWindow(CTQMessageBox& box) {
        for (const auto& item : box.Controls())
            if (item->kind == EUIControlKind::StateButton) return WidgetWindow(item->widget);
        return nullptr;
    }
    int32_t Stored(const char* path) {
        int32_t v = 0;
        m_tree.GetInt(path, v, false);
        return v;
    }

    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CMbBracketServices m_services;
    CPropertyManager m_tree;
    std::unique_ptr<CTestFrame> m_owner;
    // Steps run in the order they were queued. Input injected by one step has been handled when
    // the next one runs, which is why ticking and checking are separate steps.
    CMbStepRunner m_runner;
};

}  // namespace

// The low four bits choose the set of buttons, and values without a set of their own, such as 0x7
// and 0xF, fall back to a single Ok.
TEST_F(MessageBoxTest, TheLowBitsChooseTheButtonsAndTheirLeastWidth) {
    struct SCase {
        unsigned style;
        std::vector<std::string> labels;
        float minimum;
    };
    // The least widths fit 4 units a button, 0.03125 between two and 1 unit over: three buttons
    // give 12 + 0.0625 + 1 = 13.0625.
    const SCase cases[] = {
        {0x0, {"Ok"}, 5.0f},
        {0x1, {"Ok", "Cancel"}, 9.03125f},
        {0x2, {"Abort", "Retry", "Ignore"}, 13.0625f},
        {0x3, {"Yes", "No", "Cancel"}, 13.0625f},
        {0x4, {"Yes", "No"}, 9.03125f},
        {0x5, {"Retry", "Cancel"}, 9.03125f},
        {0x6, {"Cancel", "Retry", "Continue"}, 13.0625f},
        {0x7, {"Ok"}, 5.0f},
        {0xF, {"Ok"}, 5.0f},
    };
    for (const SCase& c : cases) {
        // A one-letter text and no caption keep the content narrow, so the width tested comes from
        // the buttons.
        auto box = MakeBox(c.style, {}, false, "x", "");
        std::vector<std::string> labels;
        // -1 marks that no button has been seen: the first sets the row's top, and those after it
        // must match it.
        int previousRight = -1, top = -1;
        for (const auto& item : box->Controls()) {
            ASSERT_EQ(item->kind, EUIControlKind::Button);
            labels.push_back(item->text);
            RECT r{};
            GetWindowRect(WidgetWindow(item->widget), &r);
            // One row, left to right, inside the box.
            if (top >= 0) {
                EXPECT_EQ(r.top, top) << c.style;
            }
            EXPECT_GT(r.left, previousRight) << c.style;
            previousRight = r.right;
            top = r.top;
        }
        EXPECT_EQ(labels, c.labels) << "style " << c.style;
        EXPECT_GE(box->GetTextWidth(), c.minimum) << "style " << c.style;
        EXPECT_FALSE(box->HasToggle());
    }
    // The picture goes by the higher bits alone: 0x24 is 0x20 for the picture and 0x4 for Yes and
    // No.
    EXPECT_EQ(CTQMessageBox::PictureOf(0x10), 1425u);
    EXPECT_EQ(CTQMessageBox::PictureOf(0x24), 1426u);
    EXPECT_EQ(CTQMessageBox::PictureOf(0x30), 1424u);
}

// The box exists hidden after Create, shows only for the length of DoModal and is hidden again
// when that returns.
TEST_F(MessageBoxTest, AClickOnNoAnswersSevenWhileTheOwnerIsBlockedOnlyForTheRun) {
    auto box = MakeBox(0x24);
    HWND hwnd = box->GetSafeHwnd();
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(box->GetTitle(), "Question");
    // The starting values are ones the checks reject, so the test fails if the step never runs.
    int coveredDuringRun = -1;
    bool visibleDuringRun = false;
    m_runner.Then([&] {
        // An owner frame with an overlay counts what makes it inactive. The count must be above
        // zero in the run and back at zero after it.
        coveredDuringRun = m_owner->GetInactiveCount();
        visibleDuringRun = IsWindowVisible(hwnd) != 0;
        SaveBox(hwnd, "test_message_box_yes_no.png");
        ClickScreen(CentreOf(ButtonWindow(*box, "No")));
    });
    EXPECT_EQ(box->DoModal(), kMbIdNo);
    EXPECT_TRUE(visibleDuringRun);
    EXPECT_GT(coveredDuringRun, 0);
    EXPECT_EQ(m_owner->GetInactiveCount(), 0);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    // The application heard of the run with the box's id, over its owner.
    ASSERT_EQ(m_services.begun.size(), 1u);
    EXPECT_EQ(m_services.begun[0], hwnd);
    EXPECT_EQ(m_services.owners[0], m_owner->GetSafeHwnd());
    EXPECT_EQ(m_services.ids[0], 77);
    // The same window ends as began, and only once; an unmatched begin would leave the application
    // believing a modal window is open.
    EXPECT_EQ(m_services.ended, m_services.begun);
}

// A plain host has no overlay to cover it, so the box falls back to disabling the window itself,
// and must enable it again or the owner would stay dead to input.
TEST_F(MessageBoxTest, AnOwnerWithoutOverlayIsDisabledForTheRunAndEnabledAfter) {
    CTestHost plain({200, 200, 600, 500}, gfx::Color(10, 20, 30));
    auto box = std::make_unique<CTQMessageBox>(&m_metrics);
    ASSERT_TRUE(box->Create(plain.GetSafeHwnd(), "Saved.", "Note", 0x40, -1));
    // Starts as true, so the check after the run fails if the step never ran.
    bool enabledDuringRun = true;
    m_runner.Then([&] {
        enabledDuringRun = IsWindowEnabled(plain.GetSafeHwnd()) != 0;
        ClickScreen(CentreOf(ButtonWindow(*box, "Ok")));
    });
    EXPECT_EQ(box->DoModal(), kMbIdOk);
    EXPECT_FALSE(enabledDuringRun);
    EXPECT_TRUE(IsWindowEnabled(plain.GetSafeHwnd()));
}

// The tick only marks the box's own state. The setting is written by the button that closes the
// box, and for this flag only when that is the first button.
TEST_F(MessageBoxTest, TheTickedToggleShowsItsMarkAndCountsOnlyWithTheFirstButton) {
    auto box = MakeBox(0x24, "Settings/Warn/Show");
    ASSERT_TRUE(box->HasToggle());
    EXPECT_FALSE(box->IsSuppressed());
    m_runner.Then([&] { ClickScreen(CentreOf(ToggleWindow(*box))); });
    // A separate step, since the click on the toggle is handled after the first step has returned.
    m_runner.Then([&] {
        EXPECT_EQ(box->ToggleValue(), 1);
        auto* toggle = dynamic_cast<CTQMultiImageButton*>(CWindowObject::FromHandle(ToggleWindow(*box)));
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->ShownImage(), kCheckedMarkIcon);
        SaveBox(box->GetSafeHwnd(), "test_message_box_toggle.png");
        ClickScreen(CentreOf(ButtonWindow(*box, "No")));
    });
    EXPECT_EQ(box->DoModal(), kMbIdNo);
    // A later box that skipped itself would answer "Yes": the tick with "No"
    // leaves the box asking.
    EXPECT_EQ(Stored("Settings/Warn/Show"), 1);
    // A new box reads the setting afresh, which is what decides whether the user is asked again.
    EXPECT_FALSE(MakeBox(0x24, "Settings/Warn/Show")->IsSuppressed());
}

// Each sequence on the real settings tree: the stored value before, what
// the user does in the box (or that the box never shows), the answer and the
// value after, then whether the next box with the same path shows.
TEST_F(MessageBoxTest, DoNotShowAndDoNotAskSequences) {
    struct SCase {
        const char* name;
        // False treats the value as a flag, where 0 hides the box and its first button is the
        // answer. True treats it as a kept answer, which counts only if it is the id of a button
        // in this box.
        bool remember;
        unsigned style;
        int32_t before;
        bool shows;          // the user sees the box
        bool tick;           // and ticks the toggle
        const char* button;  // then presses
        int answer;
        int32_t after;
        bool nextShows;
        // Left at 0 where the next box shows, because it is not run then.
        int nextAnswer;  // of the next box when it does not show
    };
    // In the first row the flag is 1, so the box shows; the tick with Yes stores 0, and the next
    // box returns Yes unseen. The kept Cancel shows the other rule: style 0x23 has a Cancel button
    // and accepts it, while 0x24 has only Yes and No and asks.
    const SCase cases[] = {
        {"flag: tick and Yes hides later boxes", false, 0x24, 1, true, true, "Yes", kMbIdYes, 0, false, kMbIdYes},
        {"flag: tick and No keeps asking", false, 0x24, 1, true, true, "No", kMbIdNo, 1, true, 0},
        {"flag: No without the tick keeps asking", false, 0x24, 1, true, false, "No", kMbIdNo, 1, true, 0},
        {"flag: tick and Cancel of Ok/Cancel keeps asking", false, 0x21, 1, true, true, "Cancel", kMbIdCancel, 1,
         true, 0},
        {"flag: tick and Ok of Ok/Cancel hides", false, 0x21, 1, true, true, "Ok", kMbIdOk, 0, false, kMbIdOk},
        {"flag: hidden answers the first button unseen", false, 0x24, 0, false, false, nullptr, kMbIdYes, 0, false,
         kMbIdYes},
        {"answer: No without the tick is not kept", true, 0x24, -1, true, false, "No", kMbIdNo, -1, true, 0},
        {"answer: tick and No is kept and given", true, 0x24, -1, true, true, "No", kMbIdNo, kMbIdNo, false, kMbIdNo},
        {"answer: a kept Cancel of a three-button box", true, 0x23, kMbIdCancel, false, false, nullptr, kMbIdCancel,
         kMbIdCancel, false, kMbIdCancel},
        {"answer: Cancel is no button of Yes/No: asks", true, 0x24, kMbIdCancel, true, false, "Yes", kMbIdYes,
         kMbIdCancel, true, 0},
        {"answer: a stray value asks", true, 0x24, 99, true, false, "No", kMbIdNo, 99, true, 0},
        {"answer: zero is no button: asks", true, 0x24, 0, true, false, "Yes", kMbIdYes, 0, true, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const char* path = c.remember ? "Settings/Warn/Answer" : "Settings/Warn/Show";
        // Each case sets its own starting value, so none depends on what the case before it
        // stored.
        m_tree.SetInt(path, c.before, false);
        // The services keep recording through the whole table, so a case compares with the count
        // at its own start.
        const size_t runs = m_services.begun.size();
        {
            // Lives in a scope of its own, so it is destroyed before the next box reads the same
            // path.
            auto box = MakeBox(c.style, path, c.remember);
            ASSERT_TRUE(box->HasToggle());
            EXPECT_EQ(box->IsSuppressed(), !c.shows);
            if (c.shows) {
                if (c.tick) {
                    m_runner.Then([&] { ClickScreen(CentreOf(ToggleWindow(*box))); });
                    m_runner.Then([&] { EXPECT_EQ(box->ToggleValue(), 1); });
                }
                // Queued after the tick, so the toggle is already set when the button closes the
                // box.
                m_runner.Then([&] { ClickScreen(CentreOf(ButtonWindow(*box, c.button))); });
            }
            // A suppressed box has no steps queued, so DoModal must return at once by itself; it
            // would otherwise wait for a click that never comes.
            EXPECT_EQ(box->DoModal(), c.answer);
            EXPECT_EQ(m_services.begun.size(), runs + (c.shows ? 1 : 0));
            EXPECT_FALSE(IsWindowVisible(box->GetSafeHwnd()));
        }
        EXPECT_EQ(Stored(path), c.after);
        auto next = MakeBox(c.style, path, c.remember);
        EXPECT_EQ(next->IsSuppressed(), !c.nextShows);
        if (!c.nextShows) {
            const size_t before = m_services.begun.size();
            EXPECT_EQ(next->DoModal(), c.nextAnswer);
            EXPECT_EQ(m_services.begun.size(), before) << "never shown";
        }
    }
}

// The whole box as the screen shows it: caption, text, faint question mark,
// the button row and the toggle with its label, at two unit sizes.
TEST_F(MessageBoxTest, AYesNoQuestionWithItsToggleMatchesItsReferenceAtUnits32And48) {
    // Each pass has its own metrics and box. The box is declared after the metrics it points to
    // and so is destroyed before them.
    for (const float unit : {32.0f, 48.0f}) {
        SCOPED_TRACE(unit);
        CToolbarMetrics metrics{&m_colors, unit, 4, 0.75f, 0.48f};
        CTQMessageBox box(&metrics);
        box.SetDoNotShow(&m_tree, "Settings/Warn/Show", 1613, false);
        ASSERT_TRUE(box.Create(m_owner->GetSafeHwnd(), "Close the study and discard the measurements?", "Question",
                               0x24, 77));
        const std::string name = "message-box-yes-no-toggle-unit" + std::to_string(static_cast<int>(unit));
        m_runner.Then([&] {
            // The comparison takes what is on the screen, so the box and its widgets are painted
            // first.
            RedrawWindow(box.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            RECT r{};
            GetWindowRect(box.GetSafeHwnd(), &r);
            EXPECT_TRUE(program_test::MatchesScreenReference(r, name, 1));
            // Yes without the tick must leave the flag at 1; a stored 0 would suppress the box of
            // the second pass and its steps would not run.
            ClickScreen(CentreOf(ButtonWindow(box, "Yes")));
        });
        EXPECT_EQ(box.DoModal(), kMbIdYes);
    }
}

// A path that names no setting behaves as if none was given. Comparing three boxes that differ
// only in the path isolates the toggle row, 1.2 units high.
TEST_F(MessageBoxTest, AnUnknownPathGivesNoToggleNoExtraHeightAndNeverSuppresses) {
    auto plain = MakeBox(0x24);
    auto unknown = MakeBox(0x24, "Settings/Warn/Missing");
    auto known = MakeBox(0x24, "Settings/Warn/Show");
    EXPECT_FALSE(unknown->HasToggle());
    EXPECT_FALSE(unknown->IsSuppressed());
    EXPECT_EQ(unknown->GetHeight(), plain->GetHeight());
    EXPECT_EQ(known->GetHeight(), plain->GetHeight() + m_metrics.Scale(1.2f));
}

TEST_F(MessageBoxTest, CaptionAndTextWidthsStayWithinTwentyUnitsAndAnEmptyCaptionIsTheTitle) {
    auto empty = MakeBox(0, {}, false, "Done", "");
    EXPECT_EQ(empty->GetTitle(), "Corvane PACS Viewer");
    // 300 wide letters on one line would need far more than the limit, so the width found is the
    // limit itself.
    const std::string longCaption(300, 'W');
    auto wide = MakeBox(0, {}, false, "Done", longCaption);
    EXPECT_FLOAT_EQ(wide->GetMinimumWidth(), 20.0f);
    std::string longText;
    // Mixes three scripts with spaces between the words, so wrapping is tried on text whose
    // characters take several bytes each.
    for (int i = 0; i < 60; ++i) longText += "Ελληνικά 日本語 한국어 ";
    auto wrapped = MakeBox(0, {}, false, longText, "Caption");
    // The text width may reach 21 units, one more than the caption's limit of 20.
    EXPECT_LE(wrapped->GetTextWidth(), 21.0f);
    // Wrapped onto many lines: much taller than a one-line box.
    EXPECT_GT(wrapped->GetHeight(), empty->GetHeight() + 3 * m_metrics.Scale(0.5f));
    // One unit for the box around the text and 21 for the text make 22, 704 pixels at a unit of
    // 32.
    EXPECT_LE(wrapped->GetWidth(), m_metrics.Scale(1.0f) + m_metrics.Scale(21.0f));
}

TEST_F(MessageBoxTest, TheBoxIsCentredOnItsOwnerAndMovesByItsCaption) {
    auto box = MakeBox(0x24);
    RECT r{};
    GetWindowRect(box->GetSafeHwnd(), &r);
    // The owner spans 100 to 1100 across and 100 to 800 down, so its centre is (600, 450). Two
    // pixels are allowed for halving odd sizes.
    EXPECT_NEAR((r.left + r.right) / 2, 600, 2);
    EXPECT_NEAR((r.top + r.bottom) / 2, 450, 2);
    RECT moved{};
    m_runner.Then([&] {
        // 0.4 units below the top is about 13 pixels, inside the caption and above the text.
        const POINT grab{(r.left + r.right) / 2, r.top + m_metrics.Scale(0.4f)};
        InjectMouseMove(grab);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseMove({grab.x + 40, grab.y + 25});
        InjectMouseButton(VK_LBUTTON, false);
    });
    m_runner.Then([&] {
        // Measured in the next step, when the drag has been handled and the box still shows.
        GetWindowRect(box->GetSafeHwnd(), &moved);
        ClickScreen(CentreOf(ButtonWindow(*box, "Yes")));
    });
    EXPECT_EQ(box->DoModal(), kMbIdYes);
    EXPECT_EQ(moved.left, r.left + 40);
    EXPECT_EQ(moved.top, r.top + 25);
}

// Return and Escape do not stand for a default or a cancel button here; the box ends by a click.
TEST_F(MessageBoxTest, AnyKeyLeavesTheBoxRunning) {
    auto box = MakeBox(0x21);
    bool stillRunning = false;
    m_runner.Then([&] {
        // The virtual key code of a letter is its capital's character code, so 'Y' can be used
        // directly.
        for (UINT vk : {VK_RETURN, VK_ESCAPE, UINT('Y')}) {
            InjectKey(vk, true);
            InjectKey(vk, false);
        }
    });
    m_runner.Then([&] {
        // If a key had ended the run, this step would not find the box running and the flag would
        // stay false.
        stillRunning = box->IsRunningModal();
        ClickScreen(CentreOf(ButtonWindow(*box, "Cancel")));
    });
    EXPECT_EQ(box->DoModal(), kMbIdCancel);
    EXPECT_TRUE(stillRunning);
}

// A custom box answers with the position of the button, 0 or 1, and not with one of the message
// box ids.
TEST_F(MessageBoxTest, ACustomBoxAnswersZeroOrOneForItsTwoButtons) {
    CTQCustomMessageBox box(&m_metrics);
    ASSERT_TRUE(box.Create(m_owner->GetSafeHwnd(), "The study is locked by another user.", "", "Break lock",
                           "Keep lock", 5.0f));
    EXPECT_EQ(box.GetWindowId(), CTQCustomMessageBox::kModalId);
    // Two buttons of 5 units with 0.0625 between them and 1 unit over: 10.0625 + 1 = 11.0625.
    EXPECT_GE(box.GetMinimumWidth(), (5.0f + 0.0625f) * 2 - 0.0625f + 1.0f);
    m_runner.Then([&] { ClickScreen(CentreOf(ButtonWindow(box, "Keep lock"))); });
    EXPECT_EQ(box.DoModal(), 1);
}

// A floating window can run modally without any answer buttons. Its close button exists because
// the flag asks for it, and it ends the run with 2, the id of Cancel.
TEST_F(MessageBoxTest, AFloatingWindowsCloseButtonEndsItsRunWithCancel) {
    CTQFloatingWindow window(&m_metrics);
    window.SetTitle("Tools");
    ASSERT_TRUE(window.Create(m_owner->GetSafeHwnd(), CTQFloatingWindow::kMovable | CTQFloatingWindow::kCloseButton));
    ASSERT_NE(window.GetCloseButton(), nullptr);
    m_runner.Then([&] { ClickScreen(CentreOf(WidgetWindow(window.GetCloseButton()))); });
    EXPECT_EQ(window.DoModal(), 2);
}
