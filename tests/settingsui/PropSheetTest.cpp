// The options sheet and its Hash marks page, run modally on the headless
// display and driven by clicks and keys: the tabs follow the page order
// whatever order the pages come in, a tab click brings its page to front,
// the minimum tab width of several rows, the page's clamps of a damaged
// record, its beeps, "Reset all" for the page in front, and Cancel and OK
// with the record.

#include <gtest/gtest.h>

#include <memory>

#include "app/shell/CustomizableData.h"
#include "app/shell/QVApp.h"
#include "platform/DisplayBackend.h"
#include "platform/MessageBeep.h"
#include "settings/ColorSettings.h"
#include "settingsui/PropAdvanced.h"
#include "settingsui/PropAutoPS.h"
#include "settingsui/PropColors.h"
#include "settingsui/PropDcmFields.h"
#include "settingsui/PropHashMarks.h"
#include "settingsui/PropImages.h"
#include "settingsui/PropLayout.h"
#include "settingsui/PropMemory.h"
#include "settingsui/PropSettings.h"
#include "settingsui/PropSheet.h"
#include "tests/common/DialogFrames.h"
#include "tests/common/ModalSteps.h"
#include "tests/settingsui/SheetTestSupport.h"
#include "settings/ModalityTable.h"
#include "widgets/ButtonList.h"
#include "widgets/ColorChooser.h"
#include "widgets/IconManager.h"
#include "widgets/ListWnd.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using namespace sheet_test;


// The injected mouse works in screen coordinates, so the client point is converted first. The move
// puts the pointer over the window before the button goes down. Whatever depends on the click
// belongs in a later AfterInput step.
void ClickAt(HWND window, POINT client) {
    ClientToScreen(window, &client);
    InjectMouseMove(client);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}



// A drag with the left button between two client points of a window.
void InjectDrag(HWND window, POINT from, POINT to) {
    ClientToScreen(window, &from);
    ClientToScreen(window, &to);
    InjectMouseMove(from);
    InjectMouseButton(VK_LBUTTON, true);
    // Four moves at the quarters of the way. Multiplying before dividing makes the last one land
    // exactly on `to`: for a distance of -30 the offsets are -7, -15, -22 and -30. The button is
    // then released at that point.
    for (int i = 1; i <= 4; ++i) InjectMouseMove(POINT{from.x + (to.x - from.x) * i / 4, from.y + (to.y - from.y) * i / 4});
    InjectMouseButton(VK_LBUTTON, false);
}

// Reads the captions in the sheet's own page order, which need not be the order of the AddPage
// calls.
std::vector<std::string> Captions(const CPropCustomize& sheet) {
    std::vector<std::string> out;
    for (const CPropPage* page : sheet.Pages()) out.push_back(page->Caption());
    return out;
}

// Holds the application, the record and one sheet at a time. A test fills the record, calls Sheet,
// queues its steps with AfterInput and then calls Run. The steps must be queued first, because Run
// returns only when the sheet is closed; they run inside its modal loop and leave what they saw in
// locals that the test checks afterwards.
class PropSheetTest : public ::testing::Test {
protected:
    // The order matters: the colours are loaded before the icon manager is handed their address,
    // and the frames exist before the application that receives a raw pointer to them.
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_frames = std::make_unique<dialog_test::CTestFrames>();
        SAppServices services;
        services.frames = m_frames.get();
        m_app = std::make_unique<CQVApp>(services);
        SetConnectApp(m_app.get());
        m_templates.LoadDefaults();
        Damage();
    }
    // A damaged profile's values.
    void Damage() {
        // These lie above what the page accepts: 1500 shows as 999 and 95 as 90.
        m_record.values.hashmarkDistance = 1500;
        m_record.values.localizerAngle = 95;
        // Two pairs of a limit and its switch. The first limit is raised from 0 to 1, the second
        // cut from 200000000 to 99999999. The second stays switched off, which shows that a limit
        // is clamped even when it is not in use.
        m_record.values.magicX[0] = 0;        // limit 1
        m_record.values.magicX[1] = 1;        // on
        m_record.values.magicX[2] = 200000000;
        m_record.values.magicX[3] = 0;        // off
        // Cyclic scroll starts at 1 and the tool tips at 0, so that a reset of the first and the
        // untouched second can both be seen. The assignment replaces the whole map, which also
        // drops the entries an earlier pass wrote at OK.
        m_record.values.general = {{"Settings/CyclicScroll", 1}, {"Frame/ToolTips", 0},
                                   {"Frame/Warnings/EnableRecordWarning", 0}, {"Frame/Warnings/DefaultStudySelection", 1}};
        m_record.values.useProxy = false;
        m_record.values.mapLimitOverride = true;
        m_record.values.mapLimit = -5;  // damaged: counts as above the most
        m_record.values.computedMapLimit = 2048;
        // With the box off the page shows the computed 1024, not the stored 8. Turned on, it shows
        // the stored value raised to 16.
        m_record.values.bigLimitOverride = false;
        m_record.values.bigLimit = 8;
        m_record.values.computedBigLimit = 1024;
        // Covers all 55 entries, Default at 0 included. "Reset all" leaves neither value in place,
        // so an unchanged 2 or 1 later proves that the table was not reset.
        for (int m = 0; m < 55; ++m) {
            m_record.values.viewer.Value(kVkAllLocalizerLines, m) = 2;
            m_record.values.viewer.Value(kVkAllHashMarks, m) = 1;
        }
    }
    // Takes things down in the reverse order. The sheet goes first, since its pages hold the
    // chooser, the templates and callbacks into this fixture. The global application pointer is
    // cleared before the application is destroyed, and the frames go after the application that
    // points to them.
    void TearDown() override {
        m_sheet.reset();
        SetConnectApp(nullptr);
        m_app.reset();
        m_frames.reset();
        FreeIconManager();
        ResetInput();
    }
    HWND Frame() { return m_frames->frame.GetSafeHwnd(); }
    // The sheet with both pages, the Hash marks page added first.
    CPropCustomize& Sheet(uint32_t bits) {
        // A new call replaces the sheet of the call before, so a reference returned earlier is no
        // longer valid then. The record is shared by the successive sheets and keeps what an
        // earlier OK wrote.
        CPropCustomize::SOptions options;
        options.caption = "Customize qvstation";
        options.bits = bits;
        options.fullAccess = true;
        m_sheet = std::make_unique<CPropCustomize>(m_record, options, &m_metrics, Frame());
        // The pages are added out of their display order on purpose, so the order of the tabs has
        // to come from the sheet. Each page is offered whatever `bits` says; the sheet keeps those
        // whose bit is set.
        m_sheet->AddPage(std::make_unique<CPropHashMarks>());
        CPropDcmFields::SServices services;
        services.metrics = &m_metrics;
        services.owner = Frame();
        // Counts the write-backs of the DICOM fields page, so that a test can tell whether OK
        // reached it.
        services.commit = [this](const CTagTextCreatorSet&) { ++m_commits; };
        m_sheet->AddPage(std::make_unique<CPropDcmFields>(m_templates, std::move(services)));
        // The rights are handed over while the pages are built, so a test sets the flags before it
        // calls Sheet.
        m_sheet->AddPage(std::make_unique<CPropMemory>(m_memoryRight));
        m_sheet->AddPage(std::make_unique<CPropSettings>());
        m_sheet->AddPage(std::make_unique<CPropColors>(&m_chooser));
        m_sheet->AddPage(std::make_unique<CPropAutoPS>(m_captureRight));
        // Runs the priority dialog as a second modal loop owned by the sheet. Steps queued
        // meanwhile act on the dialog, and it has to be closed before the sheet's own OK is
        // clicked.
        m_sheet->AddPage(std::make_unique<CPropAdvanced>(m_transferRight, [this](CPriorityDlg& dialog) {
            return m_app->Modal().RunModalDialog(dialog, m_sheet->GetSafeHwnd());
        }));
        return *m_sheet;
    }
    // The result is dereferenced without a check, so the sheet must have been built with the Hash
    // marks bit.
    CPropHashMarks& HashMarks() { return *dynamic_cast<CPropHashMarks*>(m_sheet->PageOf(CPropHashMarks::kBit)); }
    // Blocks until a button closes the sheet and returns that button's id: 1 for OK, 2 for Cancel.
    int Run() { return m_app->Modal().RunModalDialog(*m_sheet, Frame()); }
    // Clicks the tab of a page: its strip and its place in the row.
    void ClickTab(uint32_t bit) {
        // The tabs may be spread over several rows, each a strip of its own, so every strip is
        // searched. A tab's id is the bit of its page. When no tab carries the bit, nothing is
        // clicked.
        for (const auto& strip : m_sheet->TabRows())
            for (TabPosition tab = strip->GetFirstTab(); tab; tab = strip->GetNextTab(tab))
                if (strip->GetTabId(tab) == static_cast<int>(bit)) {
                    // Six pixels in from the tab's left edge and half way down its strip, so the
                    // point lies within the tab whatever the length of its caption.
                    const int x = strip->GetTabX(tab) + 6;
                    RECT r{};
                    GetClientRect(strip->GetSafeHwnd(), &r);
                    ClickAt(strip->GetSafeHwnd(), POINT{x, r.bottom / 2});
                }
    }

    // Declared ahead of m_metrics, which takes its address: members are built in the order of
    // their declaration.
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<dialog_test::CTestFrames> m_frames;
    std::unique_ptr<CQVApp> m_app;
    CTagTextCreatorSet m_templates;
    CCustomizableData m_record;
    std::unique_ptr<CPropCustomize> m_sheet;
    CModalSteps m_steps;
    // The colour chooser of the Colors page: it hears what it was started
    // at and answers `answer` (none: Cancel).
    struct SChooser final : IColorChooser {
        // Answers at once without opening a window, so the steps go on undisturbed. Each call adds
        // its start colour to the list, while `offered` keeps the colours of the latest call
        // alone.
        bool ChooseColor(HWND, COLORREF initial, const std::vector<COLORREF>& custom, COLORREF* chosen) override {
            starts.push_back(initial);
            offered = custom;
            // Without an answer the output is left alone and the result is false, as after a
            // Cancel.
            if (answer && chosen) *chosen = *answer;
            return answer.has_value();
        }
        std::vector<COLORREF> starts, offered;
        std::optional<COLORREF> answer;
    } m_chooser;
    int m_commits = 0;
    bool m_memoryRight = true;
    bool m_captureRight = false;
    bool m_transferRight = true;
};

// The minimum width is in dialog units. 15 tabs in 3 rows make 5 a row, 700 / 5 is 140 pixels, and
// 140 * 1024 / 1536 gives 93.
TEST(PropSheetRules, TabRowsAndTheMinimumTabWidth) {
    // 700 pixels, 1024 dialog units measuring 1536, 15 tabs in 3 rows.
    EXPECT_EQ(SheetMinimumTabWidth(700, 15, 3, 1536), 93);
    // The rows follow from how many of the widest tab fit. At 140 pixels 5 fit, and 15 tabs fill
    // exactly 3 rows; at 141 only 4 fit, which takes a fourth row. A tab wider than the sheet
    // still gets a row, and no tabs give no rows.
    struct SCase {
        int tabs, width, widest, rows;
    } cases[] = {{15, 700, 100, 3}, {15, 700, 140, 3}, {15, 700, 141, 4}, {6, 700, 100, 1}, {1, 50, 100, 1}, {0, 700, 100, 0}};
    for (const SCase& c : cases) EXPECT_EQ(SheetTabRows(c.tabs, c.width, c.widest), c.rows) << c.tabs << " " << c.widest;
    // 700 / 2 is 350 pixels, and 350 * 1024 / 1536 gives 233.
    EXPECT_EQ(SheetMinimumTabWidth(700, 2, 1, 1536), 233) << "one row: two tabs share the width";
}

TEST_F(PropSheetTest, TabsFollowThePageOrderAndOnlyThePagesOfTheBits) {
    struct SCase {
        // A bit without a page among those added gives no tab: 0x1AC2 has six bits set, but two
        // pages answer to them.
        uint32_t bits;
        std::vector<std::string> captions;
    } cases[] = {{0x7FFF, {"Settings", "DICOM fields", "Hash marks", "Memory", "Colors", "Advanced", "Presentation state"}},
                 {0x20, {"Hash marks"}},
                 {0x1AC2, {"Memory", "Advanced"}}};
    // No modal run is needed here, since the pages are in order as soon as they have been added.
    for (const SCase& c : cases) EXPECT_EQ(Captions(Sheet(c.bits)), c.captions) << std::hex << c.bits;
}

TEST_F(PropSheetTest, HashMarksClampsADamagedRecordAndOkWritesTheBlock) {
    Sheet(0x7FFF);
    using H = CPropHashMarks;
    // The steps fill these while the sheet is open, and the checks come after Run. The start
    // values differ from the expected ones, so a step that did not run shows up as a failure.
    int frontBefore = 0, frontAfter = 0;
    double distance = -1, angle = -1, limit1 = -1, limit2 = -1;
    bool limit2Greyed = false, resetEnabled = false, unchangedBeforeOk = false;
    uint64_t beepsAfterLetter = 0, beepsBefore = 0;
    std::string typed;
    AfterInput(m_steps, [&] {
        // Puts another page in front first, so that the tab click has something to change. Having
        // been shown, that page also writes back at OK, which is the one commit counted at the
        // end.
        m_sheet->ShowPageOf(0x10);
        frontBefore = static_cast<int>(m_sheet->ActivePageBit());
        ClickTab(H::kBit);
        // The click is merely injected at this point. The page in front can be read only in a
        // further step, once the click has been handled.
        AfterInput(m_steps, [&] {
            frontAfter = static_cast<int>(m_sheet->ActivePageBit());
            H& page = HashMarks();
            // A control without a number gives -1, a value that none of the expectations accepts.
            distance = page.CurrentNumber(H::kDistance).value_or(-1);
            angle = page.CurrentNumber(H::kAngle).value_or(-1);
            limit1 = page.CurrentNumber(H::kDimmedLimit).value_or(-1);
            limit2 = page.CurrentNumber(H::kDisableLimit).value_or(-1);
            limit2Greyed = !page.IsControlEnabled(H::kDisableLimit);
            resetEnabled = m_sheet->IsControlEnabled(CPropCustomize::kResetAllButton);
            // A letter typed into the angle beeps once and keeps the digits.
            beepsBefore = MessageBeepCount();
            // The toolbar item wraps the control that takes the typing, so the click has to go to
            // the inner window for the keys to arrive there.
            auto* item = dynamic_cast<CTQToolbarNumericInput*>(CWindowObject::FromHandle(page.ControlWindow(H::kAngle)));
            ASSERT_TRUE(item && item->GetControl());
            ClickWindow(item->GetControl()->GetSafeHwnd());
            // The keys go where the focus is once the click was taken.
            AfterInput(m_steps, [&] {
                // The field shows 90. End puts the caret behind it, the two backspaces empty it, 4
                // is taken, X is refused with a beep and 5 is taken, which leaves 45.
                PressKey(VK_END);
                PressKey(VK_BACK);
                PressKey(VK_BACK);
                PressKey('4');
                PressKey('X');
                PressKey('5');
                AfterInput(m_steps, [&] {
                    // The beep counter runs on from whatever happened earlier, so the difference
                    // from the count taken before the typing is what matters.
                    beepsAfterLetter = MessageBeepCount() - beepsBefore;
                    typed = std::to_string(static_cast<int>(HashMarks().CurrentNumber(H::kAngle).value_or(-1)));
                    // Read while the field already shows 45: the record must still hold its
                    // damaged 95.
                    unchangedBeforeOk = m_record.values.localizerAngle == 95;
                    // Control 1 is the OK button; its click ends the modal loop and makes Run
                    // return 1.
                    ClickWindow(m_sheet->ControlWindow(1));
                });
            });
        });
    });
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(frontBefore, 0x10);
    EXPECT_EQ(frontAfter, H::kBit) << "its tab brings the page to front";
    EXPECT_EQ(distance, 999);
    EXPECT_EQ(angle, 90);
    EXPECT_EQ(limit1, 1) << "a limit of 0 shows as 1";
    EXPECT_EQ(limit2, 99999999);
    EXPECT_TRUE(limit2Greyed) << "the second limit is off";
    EXPECT_TRUE(resetEnabled);
    EXPECT_EQ(beepsAfterLetter, 1u);
    EXPECT_EQ(typed, "45");
    EXPECT_TRUE(unchangedBeforeOk) << "nothing reaches the record before OK";
    // The distance was not touched by any step, yet OK writes 999 over 1500: the clamped value
    // that the page shows goes into the record.
    EXPECT_EQ(m_record.values.hashmarkDistance, 999);
    EXPECT_EQ(m_record.values.localizerAngle, 45);
    EXPECT_EQ(m_record.values.magicX[0], 1);
    EXPECT_EQ(m_record.values.magicX[1], 1);
    EXPECT_EQ(m_record.values.magicX[2], 99999999);
    EXPECT_EQ(m_record.values.magicX[3], 0);
    EXPECT_EQ(m_record.values.viewer.Value(kVkAllLocalizerLines, 7), 2) << "OK hands the tables back as they came";
    EXPECT_EQ(m_commits, 1) << "the DICOM fields page was shown: it writes back";
}

TEST_F(PropSheetTest, ResetAllActsOnThePageInFrontAndReachesTheRecordOnlyAtOk) {
    // The value serves both as the id of the button that closes the sheet and as the result
    // expected from Run. The pass with Cancel, 2, comes before the one with OK, 1.
    for (const int result : {2, 1}) {
        // Puts the damaged values back, so that each pass starts from the same record.
        Damage();
        Sheet(0x7FFF);
        using H = CPropHashMarks;
        double distance = -1, angle = -1, limit1 = -1, limit2 = -1;
        bool bothOn = false;
        AfterInput(m_steps, [&] {
            // The button acts on the page in front, so the Hash marks page has to be shown before
            // the click.
            m_sheet->ShowPageOf(H::kBit);
            ClickWindow(m_sheet->ControlWindow(CPropCustomize::kResetAllButton));
            AfterInput(m_steps, [&] {
                H& page = HashMarks();
                distance = page.CurrentNumber(H::kDistance).value_or(-1);
                angle = page.CurrentNumber(H::kAngle).value_or(-1);
                limit1 = page.CurrentNumber(H::kDimmedLimit).value_or(-1);
                limit2 = page.CurrentNumber(H::kDisableLimit).value_or(-1);
                // The record has the second limit switched off, so finding both fields enabled
                // shows that the reset turned its switch on.
                bothOn = page.IsControlEnabled(H::kDimmedLimit) && page.IsControlEnabled(H::kDisableLimit);
                ClickWindow(m_sheet->ControlWindow(result));
            });
        });
        ASSERT_EQ(Run(), result);
        EXPECT_EQ(distance, 0);
        EXPECT_EQ(angle, 0);
        EXPECT_EQ(limit1, 10);
        EXPECT_EQ(limit2, 100);
        EXPECT_TRUE(bothOn);
        if (result == 2) {
            // Not even the clamped 999 gets through: after Cancel the damaged 1500 is still there.
            EXPECT_EQ(m_record.values.hashmarkDistance, 1500) << "Cancel writes nothing";
            EXPECT_EQ(m_record.values.viewer.Value(kVkAllHashMarks, 0), 1);
        } else {
            EXPECT_EQ(m_record.values.hashmarkDistance, 0);
            EXPECT_EQ(m_record.values.magicX[3], 1);
            EXPECT_EQ(m_record.values.magicX[2], 100);
            // The two tables are reset in two ways. Entry 0, Default, gets a value of its own,
            // while a modality such as 12 gets -1, the marker that makes it follow Default.
            EXPECT_EQ(m_record.values.viewer.Value(kVkAllLocalizerLines, 0), 0) << "Default off";
            EXPECT_EQ(m_record.values.viewer.Value(kVkAllHashMarks, 12), -1) << "every modality follows Default";
        }
    }
}

// The memory page with and without the memory-settings right: a damaged
// limit shows clamped, a box turned on shows the stored limit (not the
// default), "Reset all" shows both defaults, only with the right.
TEST_F(PropSheetTest, MemoryClampsShowsTheDefaultOfABoxOffAndResetsOnlyWithTheRight) {
    using M = CPropMemory;
    for (const bool right : {true, false}) {
        Damage();
        m_memoryRight = right;
        Sheet(0x7FFF);
        double mapShown = -1, bigShown = -1, bigTurnedOn = -1, mapAfterReset = -1;
        bool resetEnabled = false, mapEnabled = false, boxEnabled = false, mapOnAfterReset = true;
        AfterInput(m_steps, [&] {
            m_sheet->ShowPageOf(M::kBit);
            CPropPage& page = *m_sheet->PageOf(M::kBit);
            // The record's override is on with -5, and the page shows the upper bound, 262144.
            mapShown = page.CurrentNumber(M::kMapLimit).value_or(-1);
            bigShown = page.CurrentNumber(M::kBigLimit).value_or(-1);
            resetEnabled = m_sheet->IsControlEnabled(CPropCustomize::kResetAllButton);
            mapEnabled = page.IsControlEnabled(M::kMapLimit);
            boxEnabled = page.IsControlEnabled(M::kBigOverride);
            // The box can be clicked only with the right. Without it the later reads see the page
            // as it was opened.
            if (right) ClickWindow(page.ControlWindow(M::kBigOverride));
            AfterInput(m_steps, [&] {
                // The page is fetched again because this step runs after the outer one has
                // returned, when that step's local reference is gone.
                CPropPage& shown = *m_sheet->PageOf(M::kBit);
                bigTurnedOn = shown.CurrentNumber(M::kBigLimit).value_or(-1);
                // The sheet's button is greyed without the right; its step does nothing then either.
                shown.OnResetAll();
                // Read directly after the call, since OnResetAll does its work at once and needs
                // no input to be handled.
                mapAfterReset = shown.CurrentNumber(M::kMapLimit).value_or(-1);
                mapOnAfterReset = shown.CurrentCheck(M::kMapOverride) != 0;
                ClickWindow(m_sheet->ControlWindow(1));
            });
        });
        ASSERT_EQ(Run(), 1);
        EXPECT_EQ(mapShown, 262144) << "a negative limit counts as above the most";
        EXPECT_EQ(bigShown, 1024) << "a box that is off shows its default";
        EXPECT_EQ(resetEnabled, right);
        EXPECT_EQ(mapEnabled, right);
        EXPECT_EQ(boxEnabled, right);
        if (right) {
            // The stored 8 lies below the lower bound of 16, and the page keeps it instead of
            // falling back to the computed 1024.
            EXPECT_EQ(bigTurnedOn, 16) << "turned on, the box shows the stored limit clamped";
            EXPECT_EQ(mapAfterReset, 2048);
            EXPECT_FALSE(mapOnAfterReset);
            // The reset turns the override off and leaves the computed 2048 as the limit, both in
            // the page and, after OK, in the record.
            EXPECT_FALSE(m_record.values.mapLimitOverride);
            EXPECT_EQ(m_record.values.mapLimit, 2048);
        } else {
            EXPECT_EQ(mapAfterReset, 262144) << "no reset without the right";
            EXPECT_TRUE(m_record.values.mapLimitOverride);
            // Greyed controls do not keep OK from writing: the -5 is replaced by 262144 although
            // the user could change nothing.
            EXPECT_EQ(m_record.values.mapLimit, 262144) << "OK writes what the page received, clamped";
            EXPECT_EQ(m_record.values.bigLimit, 16);
        }
    }
}

// The Settings page: the first in order; the default study choice greyed
// while the dictated listing is off (its value still written), the switches
// nothing takes back greyed and left alone by "Reset all", the others reset
// to the page's own values and written at OK only.
TEST_F(PropSheetTest, SettingsGreysWhatNothingTakesAndResetsTheRestAtOkOnly) {
    using S = CPropSettings;
    // Control ids of three switches, used to ask the page for their state.
    constexpr int kToolTips = 3040, kCyclic = 3052, kLogging = 5259;
    for (const int result : {2, 1}) {
        Damage();
        Sheet(0x7FFF);
        uint32_t front = 0;
        bool defaultGreyed = false, tipsGreyed = false, tipsKept = false, cyclicReset = false, proxyReset = false;
        bool loggingGreyed = false;
        AfterInput(m_steps, [&] {
            // Read before any page is asked for. The Hash marks page was added first, so the
            // Settings page in front shows that the display order decides.
            front = m_sheet->ActivePageBit();
            CPropPage& page = *m_sheet->PageOf(S::kBit);
            defaultGreyed = !page.IsControlEnabled(S::kCurrentStudyDefault);
            tipsGreyed = !page.IsControlEnabled(kToolTips);
            loggingGreyed = !page.IsControlEnabled(kLogging);
            ClickWindow(m_sheet->ControlWindow(CPropCustomize::kResetAllButton));
            AfterInput(m_steps, [&] {
                CPropPage& shown = *m_sheet->PageOf(S::kBit);
                // The tool tips were stored as 0. A reset that reached this greyed switch could
                // have turned it on, so the 0 shows that it was passed over.
                tipsKept = shown.CurrentCheck(kToolTips) == 0;
                cyclicReset = shown.CurrentCheck(kCyclic) == 0;
                proxyReset = shown.CurrentCheck(S::kProxy) == 1;
                ClickWindow(m_sheet->ControlWindow(result));
            });
        });
        ASSERT_EQ(Run(), result);
        EXPECT_EQ(front, S::kBit) << "the first page in order is in front";
        EXPECT_TRUE(defaultGreyed) << "the dictated study listing is off";
        EXPECT_TRUE(tipsGreyed);
        EXPECT_TRUE(loggingGreyed);
        EXPECT_TRUE(tipsKept) << "a greyed switch keeps its state at Reset all";
        EXPECT_TRUE(cyclicReset);
        EXPECT_TRUE(proxyReset);
        // A reference into the record, and `at` throws for a missing key, so a switch that OK
        // failed to write cannot pass as 0.
        const std::map<std::string, int>& general = m_record.values.general;
        if (result == 2) {
            EXPECT_EQ(general.at("Settings/CyclicScroll"), 1) << "Cancel writes nothing";
            EXPECT_FALSE(m_record.values.useProxy);
        } else {
            EXPECT_EQ(general.at("Settings/CyclicScroll"), 0);
            // Damage stores no entry for this switch, so the 1 has to come from the page.
            EXPECT_EQ(general.at("Settings/MiddleButtonStep"), 1) << "reset on, whatever was stored";
            EXPECT_EQ(general.at("Frame/Warnings/DefaultStudySelection"), 1) << "reset on, written though greyed";
            EXPECT_EQ(general.at("Frame/ToolTips"), 0) << "a greyed switch is not written";
            EXPECT_TRUE(m_record.values.useProxy);
        }
    }
}

// The Colors page's rows: every colour for "Default", only those kept per
// modality for another, "custom" where the modality has its own colour.
TEST(PropColorsRules, RowsStartColorAndOfferedColors) {
    ColorSet set;
    LoadDefaultColors(set);
    // Index 0 asks for Default's rows, one for each colour. A modality's list is shorter, so a row
    // number in it is not a colour index: each row carries its `slot`.
    const std::vector<CPropColors::SRow> all = CPropColors::Rows(set, 0);
    ASSERT_EQ(all.size(), size_t(kColorCount));
    for (const auto& row : all) EXPECT_TRUE(row.text.ends_with("\tdefault")) << row.text;
    // The name and the type are joined by a tab, which separates the two columns of the list.
    EXPECT_EQ(all[15].text, "Info overlay text\tdefault");
    std::vector<CPropColors::SRow> ct = CPropColors::Rows(set, kModalityCT);
    ASSERT_EQ(ct.size(), 1u) << "the backlight alone is kept per modality";
    EXPECT_EQ(ct[0].slot, kImageToneColor);
    EXPECT_EQ(ct[0].text, "Image backlight\tdefault");
    // A modality without a colour of its own starts the chooser at Default's. Once an entry is
    // set, as 0x123456 is below, that one is used and the row turns "custom".
    EXPECT_EQ(CPropColors::StartColor(set, kModalityCT, kImageToneColor), 0x808080u) << "Default's, the CT has none";
    set.At(kModalityCT, kImageToneColor) = 0x123456;
    ct = CPropColors::Rows(set, kModalityCT);
    EXPECT_EQ(ct[0].text, "Image backlight\tcustom");
    EXPECT_EQ(CPropColors::StartColor(set, kModalityCT, kImageToneColor), 0x123456u);
    // Colour 2 has one suggestion, its built-in 0x555555, and an index such as 63 gets an empty
    // list.
    EXPECT_EQ(CPropColors::OfferedColors(2), (std::vector<COLORREF>{0x555555}));
    EXPECT_TRUE(CPropColors::OfferedColors(63).empty());
}

// The Colors page in the sheet: "Change color" without a chosen row does
// nothing; a row clicked and changed paints its cell in the new colour and
// edits the record's set in place; on the CT the colour turns "custom", and
// "Reset color" makes it follow "Default" again, painted so; "Reset
// modality" on "Default" brings its built-in colours back and leaves the
// CT's own alone; the sheet's "Reset all" resets every modality.
TEST_F(PropSheetTest, ColorsChangeAndResetPaintTheCellsAndEditTheRecordsSet) {
    using C = CPropColors;
    // SetUp loads m_colors alone. This page edits the set inside the record, which needs its
    // built-in colours before the sheet is built.
    LoadDefaultColors(m_record.values.colors);
    Sheet(0x7FFF);
    m_chooser.answer = 0x00FF00;
    size_t startsWithoutRow = 99;
    std::string typeAfterChange, typeAfterReset;
    uint32_t cellAfterChange = 0, cellAfterReset = 0;
    int32_t ctAfterChange = 0, defaultAfterModalityReset = 0, ctAfterModalityReset = 0, ctAfterResetAll = 0;
    std::vector<std::string> ctRows;
    // The painted colour cell of a visible row of the list.
    const auto cell = [this](int row) {
        // Paints the sheet and its children at once, so that the screen captured below shows the
        // present colours and not those from before the change.
        RedrawWindow(m_sheet->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        auto* list = dynamic_cast<CTQListWnd*>(CWindowObject::FromHandle(m_sheet->PageOf(C::kBit)->ControlWindow(C::kList)));
        if (list == nullptr) return uint32_t{0};
        RECT client{};
        GetClientRect(list->GetSafeHwnd(), &client);
        // 92 per cent across lies in the colour cell, and half a row is added to reach the middle
        // of the row. The row counts from the top of the visible part, so the list must not be
        // scrolled.
        POINT p{client.right * 92 / 100, list->Border() + row * list->RowHeight() + list->RowHeight() / 2};
        ClientToScreen(list->GetSafeHwnd(), &p);
        auto screen = CaptureScreen();
        // Masks the pixel to its three colour bytes. A failed capture gives 0, which neither the
        // green nor the grey expectation accepts.
        return screen ? screen->Pixel(p.x, p.y) & 0xFFFFFFu : 0u;
    };
    const auto clickRow = [this](int row) {
        auto* list = dynamic_cast<CTQListWnd*>(CWindowObject::FromHandle(m_sheet->PageOf(C::kBit)->ControlWindow(C::kList)));
        ASSERT_NE(list, nullptr);
        // The point is near the left edge, in the row's text, and rows count from the top of the
        // visible part as in `cell`.
        ClickAt(list->GetSafeHwnd(), POINT{20, list->Border() + row * list->RowHeight() + list->RowHeight() / 2});
    };
    const auto button = [this](int id) { ClickWindow(m_sheet->PageOf(C::kBit)->ControlWindow(id)); };
    // Each click gets a step of its own, because the next one depends on its outcome: a row has to
    // be chosen before "Change color" can act on it.
    AfterInput(m_steps, [&] {
        ClickTab(C::kBit);
        AfterInput(m_steps, [&] {
            // Pressed before any row is chosen. The count of the chooser's starts must still be 0
            // in the next step.
            button(C::kChangeColor);
            AfterInput(m_steps, [&] {
                startsWithoutRow = m_chooser.starts.size();
                clickRow(2);
                AfterInput(m_steps, [&] {
                    button(C::kChangeColor);
                    AfterInput(m_steps, [&] {
                        cellAfterChange = cell(2);
                        typeAfterChange = m_sheet->PageOf(C::kBit)->ListRows(C::kList).at(2);
                        // The CT's colours (the drop list's row of the CT).
                        m_sheet->PageOf(C::kBit)->ChooseListRow(C::kModality, kModalityCT);
                        AfterInput(m_steps, [&] {
                            ctRows = m_sheet->PageOf(C::kBit)->ListRows(C::kList);
                            // The CT list has a single row, the backlight, so row 0 here is a
                            // different colour from row 0 of Default.
                            clickRow(0);
                            AfterInput(m_steps, [&] {
                                button(C::kChangeColor);
                                AfterInput(m_steps, [&] {
                                    // Read from the record while the sheet is still open: unlike
                                    // the numbers of the Hash marks page, the colours are changed
                                    // there without waiting for OK.
                                    ctAfterChange = m_record.values.colors.At(kModalityCT, kImageToneColor);
                                    typeAfterChange += "|" + m_sheet->PageOf(C::kBit)->ListRows(C::kList).at(0);
                                    button(C::kResetColor);
                                    AfterInput(m_steps, [&] {
                                        typeAfterReset = m_sheet->PageOf(C::kBit)->ListRows(C::kList).at(0);
                                        cellAfterReset = cell(0);
                                        // Goes back to Default, because "Reset modality" acts on
                                        // the entry chosen in the drop list.
                                        m_sheet->PageOf(C::kBit)->ChooseListRow(C::kModality, 0);
                                        AfterInput(m_steps, [&] {
                                            // Written straight into the record to give the reset
                                            // something to undo. Default's 0x010203 must return to
                                            // 0x555555, while CT's 0x0000FF must survive this
                                            // reset and disappear at "Reset all".
                                            m_record.values.colors.At(0, 2) = 0x010203;
                                            m_record.values.colors.At(kModalityCT, kImageToneColor) = 0x0000FF;
                                            button(C::kResetModality);
                                            AfterInput(m_steps, [&] {
                                                defaultAfterModalityReset = m_record.values.colors.At(0, 2);
                                                ctAfterModalityReset =
                                                    m_record.values.colors.At(kModalityCT, kImageToneColor);
                                                ClickWindow(m_sheet->ControlWindow(CPropCustomize::kResetAllButton));
                                                AfterInput(m_steps, [&] {
                                                    ctAfterResetAll =
                                                        m_record.values.colors.At(kModalityCT, kImageToneColor);
                                                    ClickWindow(m_sheet->ControlWindow(1));
                                                });
                                            });
                                        });
                                    });
                                });
                            });
                        });
                    });
                });
            });
        });
    });
    ASSERT_EQ(Run(), 1);
    EXPECT_EQ(startsWithoutRow, 0u) << "no row chosen: no chooser";
    // Exactly two calls: the click without a row started no chooser, and the two resets need none.
    ASSERT_EQ(m_chooser.starts.size(), 2u);
    EXPECT_EQ(m_chooser.starts[0], 0x555555u) << "the grid splitter's colour";
    EXPECT_EQ(m_chooser.starts[1], 0x808080u) << "the CT follows Default's backlight";
    EXPECT_EQ(m_chooser.offered, (std::vector<COLORREF>{0x808080}));
    // The green channel must be full and the other two empty. Green and the grey 0x808080 read the
    // same with red and blue exchanged, so the checks do not depend on the byte order of the
    // pixel.
    EXPECT_EQ(cellAfterChange & 0x00FF00, 0x00FF00u) << std::hex << cellAfterChange;
    EXPECT_EQ(cellAfterChange & 0xFF00FF, 0u) << std::hex << cellAfterChange;
    EXPECT_EQ(typeAfterChange, "Grid splitter\tdefault|Image backlight\tcustom");
    EXPECT_EQ(ctRows, (std::vector<std::string>{"Image backlight\tdefault"}));
    EXPECT_EQ(ctAfterChange, 0x00FF00);
    EXPECT_EQ(typeAfterReset, "Image backlight\tdefault");
    EXPECT_EQ(cellAfterReset, 0x808080u) << "Default's colour painted again";
    EXPECT_EQ(defaultAfterModalityReset, 0x555555);
    EXPECT_EQ(ctAfterModalityReset, 0x0000FF) << "the CT keeps its own at Default's reset";
    // "Reset all" puts back the marker for no colour of its own rather than a copy of Default's
    // colour, so CT goes on following Default.
    EXPECT_EQ(ctAfterResetAll, kNoModalityColor);
    EXPECT_EQ(m_record.values.colors.At(0, 2), 0x555555);
}

// The Presentation state page: each tool button shows the switch of the
// tool its tip names (the ruler on, the angle off); without the capture
// right its box is greyed and off whatever the record holds; "Do not
// generate" greys the tool buttons; OK writes the page's values into the
// record, the Cobb angle following the angle; for the user with the right
// the box shows and keeps the record's value.
TEST_F(PropSheetTest, PresentationStateShowsEachToolByNameAndOkWritesThePagesValues) {
    using P = CPropAutoPS;
    for (const bool right : {false, true}) {
        m_captureRight = right;
        // A reference into the record: what is set through it before the sheet is built is what
        // the page shows, and after Run it reads what OK wrote.
        SAutoPSSettings& automatic = m_record.values.autoPS;
        // Reset leaves the ruler and the light on. The angle and the text are turned off below, so
        // the buttons do not all look alike and a button tied to the wrong tool can be noticed.
        automatic.Reset();
        automatic.mode = 2;
        automatic.tools[SAutoPSSettings::kAngle].flag = 0;
        automatic.tools[SAutoPSSettings::kText].flag = 0;
        m_record.values.psMode = 1;
        m_record.values.psSend = 1;
        m_record.values.psWarning = 0;
        m_record.values.psSecondaryCapture = 1;
        Sheet(0x7FFF);
        std::map<int, int> shown;
        int captureShown = -1, modeShown = -1;
        bool captureEnabled = true, toolsEnabled = false, toolsGreyedAtNone = false;
        AfterInput(m_steps, [&] {
            ClickTab(P::kBit);
            AfterInput(m_steps, [&] {
                CPropPage& page = *m_sheet->PageOf(P::kBit);
                for (const auto& [button, tool] : P::kToolButtons) shown[button] = page.CurrentCheck(button);
                captureShown = page.CurrentCheck(P::kSecondaryCapture);
                captureEnabled = page.IsControlEnabled(P::kSecondaryCapture);
                modeShown = page.CurrentListChoice(P::kAutoMode);
                toolsEnabled = page.IsControlEnabled(P::kRulerButton);
                // The angle turned on, the ruler off; then no generation at all.
                ClickWindow(page.ControlWindow(P::kAngleButton));
                // The clicks go to different controls and none depends on another, so they share
                // one step and have all been handled when the next one runs.
                ClickWindow(page.ControlWindow(P::kRulerButton));
                ClickWindow(page.ControlWindow(P::kSendManual));
                AfterInput(m_steps, [&] {
                    CPropPage& shownPage = *m_sheet->PageOf(P::kBit);
                    // Row 0 means no generation and greys the tool buttons, so it is chosen after
                    // the clicks on them.
                    shownPage.ChooseListRow(P::kAutoMode, 0);
                    toolsGreyedAtNone = !shownPage.IsControlEnabled(P::kAngleButton);
                    ClickWindow(m_sheet->ControlWindow(1));
                });
            });
        });
        ASSERT_EQ(Run(), 1);
        SCOPED_TRACE(right);
        EXPECT_EQ(shown[P::kRulerButton], 1);
        EXPECT_EQ(shown[P::kAngleButton], 0);
        EXPECT_EQ(shown[P::kLightButton], 1);
        EXPECT_EQ(shown[P::kTextButton], 0);
        EXPECT_EQ(modeShown, 2);
        EXPECT_TRUE(toolsEnabled) << "a generating mode shows the tools";
        EXPECT_TRUE(toolsGreyedAtNone);
        EXPECT_EQ(captureEnabled, right);
        EXPECT_EQ(captureShown, right ? 1 : 0);
        EXPECT_EQ(automatic.mode, 0);
        // The tool switches are written even though the mode is now 0. The ruler went from on to
        // off and the angle from off to on, as clicked before the buttons were greyed.
        EXPECT_EQ(automatic.tools[SAutoPSSettings::kRuler].flag, 0);
        EXPECT_EQ(automatic.tools[SAutoPSSettings::kAngle].flag, 1);
        EXPECT_EQ(automatic.tools[SAutoPSSettings::kCobbAngle].flag, 1) << "the Cobb angle follows the angle";
        EXPECT_EQ(automatic.tools[SAutoPSSettings::kText].flag, 0);
        EXPECT_EQ(m_record.values.psMode, 1);
        EXPECT_EQ(m_record.values.psSend, 0);
        EXPECT_EQ(m_record.values.psWarning, 0);
        // Without the right, OK replaces the stored 1 by the 0 that the greyed box shows.
        EXPECT_EQ(m_record.values.psSecondaryCapture, right ? 1 : 0);
    }
}

// The priority bars' rules: a level's row and back, a dragged handle kept
// between its neighbours.
TEST(PriorityRules, LevelsRowsAndDraggedRows) {
    // The bar maps the levels 0 to 800 onto rows from the bottom up. Between 170 and 10 there are
    // 160 rows, thus 5 levels a row: level 590 is 118 rows above 170, at row 52. The levels listed
    // are multiples of 5, so they come back unchanged.
    struct SCase {
        int level, top, bottom, row;
    } cases[] = {{0, 10, 170, 170}, {800, 10, 170, 10}, {400, 10, 170, 90}, {590, 10, 170, 52}, {10, 10, 170, 168}};
    for (const SCase& c : cases) {
        EXPECT_EQ(CPriorityDlg::LevelToRow(c.level, c.top, c.bottom), c.row) << c.level;
        EXPECT_EQ(CPriorityDlg::RowToLevel(c.row, c.top, c.bottom), c.level) << c.row;
    }
    EXPECT_EQ(CPriorityDlg::RowToLevel(51, 10, 170), 595);
    // The arguments are the handle's row, the distance moved, the lower neighbour's row and the
    // upper one's. Rows grow downwards: 100 - 30 would be 70 and stops at 80, while 100 + 60 would
    // be 160 and stops at 140.
    EXPECT_EQ(CPriorityDlg::DraggedRow(100, -30, 140, 80), 80) << "stopped by the upper neighbour";
    EXPECT_EQ(CPriorityDlg::DraggedRow(100, 60, 140, 80), 140) << "stopped by the lower neighbour";
    EXPECT_EQ(CPriorityDlg::DraggedRow(100, -10, 140, 80), 90);
    EXPECT_EQ(CPropAdvanced::PacketRow(65536), 5);
    // A packet size that is not in the list gives -1, no row.
    EXPECT_EQ(CPropAdvanced::PacketRow(1000), -1);
}

// The Advanced page's thread priority dialog over the record's bounds: the
// left bar's fourth handle dragged up past the fifth stops on its row;
// "Reset" brings 590 and 500 back. The dialog's OK leaves the bounds in the
// record for the application; a cancelled dialog leaves nothing there.
TEST_F(PropSheetTest, ThePriorityDialogsDraggedBoundsWaitInTheRecord) {
    using A = CPropAdvanced;
    for (const int dialogResult : {2, 1}) {
        // Set again for both passes, since the one with OK writes the bounds. The fourth bounds
        // differ from bar to bar, 400 on the left and 500 on the right, so the left one alone
        // shows whether the dialog's values arrived.
        m_record.values.priorityA = {10, 200, 300, 400, 600, 700, 410, 60};
        m_record.values.priorityB = {10, 200, 300, 500, 600, 700, 410, 60};
        m_record.values.prioritiesChanged = false;
        Sheet(0x7FFF);
        // The two rows start at different values, so steps that did not run cannot make them look
        // equal.
        int fourthRow = -1, fifthRow = -2, afterReset = -1, rightAfterReset = -1;
        CPriorityDlg* dialog = nullptr;
        AfterInput(m_steps, [&] {
            ClickTab(A::kBit);
            AfterInput(m_steps, [&] {
                // Opens the dialog in a modal loop of its own; the steps that follow run inside it
                // while the sheet waits.
                ClickWindow(m_sheet->PageOf(A::kBit)->ControlWindow(A::kPriorities));
                AfterInput(m_steps, [&] {
                    dialog = dynamic_cast<CPropAdvanced*>(m_sheet->PageOf(A::kBit))->PriorityDialog();
                    ASSERT_NE(dialog, nullptr);
                    // Handles are counted from 1 but the bounds from 0: handle 4 is Left()[3].
                    const POINT four = dialog->HandleCentre(4), five = dialog->HandleCentre(5);
                    // Aims 40 pixels above the fifth handle, well past it, so the drag has to be
                    // stopped by the neighbour.
                    InjectDrag(dialog->GetSafeHwnd(), four, POINT{four.x, five.y - 40});
                    AfterInput(m_steps, [&] {
                        fourthRow = dialog->HandleCentre(4).y;
                        fifthRow = dialog->HandleCentre(5).y;
                        ClickWindow(dialog->ControlWindow(CPriorityDlg::kResetButton));
                        AfterInput(m_steps, [&] {
                            afterReset = dialog->Left()[3];
                            rightAfterReset = dialog->Right()[3];
                            ClickWindow(dialog->ControlWindow(dialogResult));
                            // The sheet's OK gets a step of its own, since the sheet takes the
                            // click only after the dialog has closed.
                            AfterInput(m_steps, [&] { ClickWindow(m_sheet->ControlWindow(1)); });
                        });
                    });
                });
            });
        });
        ASSERT_EQ(Run(), 1);
        SCOPED_TRACE(dialogResult);
        EXPECT_EQ(fourthRow, fifthRow) << "the fourth bound stops at the fifth";
        EXPECT_EQ(afterReset, 590);
        EXPECT_EQ(rightAfterReset, 500);
        EXPECT_EQ(m_record.values.prioritiesChanged, dialogResult == 1);
        // The sheet ends with OK in both passes, so the dialog's own button decides: after its
        // Cancel the left bound is still 400, in spite of the drag and the reset.
        EXPECT_EQ(m_record.values.priorityA[3], dialogResult == 1 ? 590 : 400);
        EXPECT_EQ(m_record.values.priorityB[3], 500);
    }
}

}  // namespace

namespace {

// The Images page: on Default its use-default boxes and "Apply VOI LUT" are
// greyed and unify offers two states; MR following Default's override shows
// it greyed; a modality's edits survive a switch to another and back, and
// OK writes the marker for what follows Default.
TEST_F(PropSheetTest, ImagesGreysWhatDefaultCannotFollowAndKeepsAModalitysEditsAcrossASwitch) {
    using I = CPropImages;
    // Default gets real values and each modality gets -1, the marker for following Default.
    for (int m = 0; m < 55; ++m) {
        m_record.values.viewer.Value(kVkOverrideWL, m) = m ? -1 : 0;
        m_record.values.viewer.Value(kVkImgQuality, m) = m ? -1 : 1;
    }
    Sheet(0x7FFF);
    // The sheet built by the fixture has no Images page, so it is added here; the full set of bits
    // lets it in.
    m_sheet->AddPage(std::make_unique<CPropImages>());
    bool defaultBoxEnabled = true, voiEnabled = true, mrListEnabled = true, mrBoxChecked = false;
    std::vector<std::string> defaultUnifyRows, mrUnifyRows;
    int mrOverrideShown = -1, ctQualityAfterSwitch = -1;
    AfterInput(m_steps, [&] {
        m_sheet->ShowPageOf(I::kBit);
        CPropPage& page = *m_sheet->PageOf(I::kBit);
        // A choice made this way takes effect within the call, so the states can be read on the
        // next line. A click, as on the quality box below, needs another step.
        page.ChooseListRow(I::kModality, 0);
        defaultBoxEnabled = page.IsControlEnabled(I::kDefaultOverride);
        voiEnabled = page.IsControlEnabled(I::kVoiLut);
        defaultUnifyRows = page.ListRows(I::kUnify);
        page.ChooseListRow(I::kModality, kModalityMR);
        mrListEnabled = page.IsControlEnabled(I::kOverride);
        mrBoxChecked = page.CurrentCheck(I::kDefaultOverride) != 0;
        // The list is greyed but not blank: it shows the value that is followed, here Default's 0.
        mrOverrideShown = page.CurrentListChoice(I::kOverride);
        mrUnifyRows = page.ListRows(I::kUnify);
        // CT: its own quality "10:1", then away and back.
        page.ChooseListRow(I::kModality, kModalityCT);
        // CT follows Default's quality at first. The click clears the box, so that CT can take a
        // quality of its own.
        ClickWindow(page.ControlWindow(I::kDefaultQuality));
        AfterInput(m_steps, [&] {
            CPropPage& shown = *m_sheet->PageOf(I::kBit);
            shown.ChooseListRow(I::kQuality, 2);
            // The switch to MR makes the page put CT's choice aside; coming back must show row 2
            // again, not the value the record still holds.
            shown.ChooseListRow(I::kModality, kModalityMR);
            shown.ChooseListRow(I::kModality, kModalityCT);
            ctQualityAfterSwitch = shown.CurrentListChoice(I::kQuality);
            ClickWindow(m_sheet->ControlWindow(1));
        });
    });
    ASSERT_EQ(Run(), 1);
    EXPECT_FALSE(defaultBoxEnabled) << "Default follows nothing";
    EXPECT_FALSE(voiEnabled);
    EXPECT_EQ(defaultUnifyRows, (std::vector<std::string>{"Off", "On"}));
    EXPECT_EQ(mrUnifyRows, (std::vector<std::string>{"Off", "On", "As Default"}));
    EXPECT_TRUE(mrBoxChecked);
    EXPECT_FALSE(mrListEnabled) << "MR's override follows Default";
    EXPECT_EQ(mrOverrideShown, 0) << "Default's \"No override\" shown";
    EXPECT_EQ(ctQualityAfterSwitch, 2) << "the edit survives the switch";
    // The page showed Default's 0 for MR, but the record has to keep -1. Writing the 0 would cut
    // MR off from later changes of Default.
    EXPECT_EQ(m_record.values.viewer.Value(kVkOverrideWL, kModalityMR), -1) << "OK writes the marker";
    // Row 2 of the quality list is stored as 10, not as the row number.
    EXPECT_EQ(m_record.values.viewer.Value(kVkImgQuality, kModalityCT), 10);
    EXPECT_EQ(m_record.values.viewer.Value(kVkImgQuality, kModalityMR), -1);
}

TEST(PropLayoutRules, TheTemplateListAndItsLookUp) {
    using L = CPropLayout;
    // Plain names are trimmed and get one leading space, while those with a sign in front stay as
    // they are. The empty name is dropped, since the first row is already the empty one, and "~
    // Smart Grid" moves to the end although it came second.
    const std::vector<std::string> items = L::TemplateItems({"  Chest ", "~ Smart Grid", "", "abdomen", "#Last", "*Fixed"});
    EXPECT_EQ(items, (std::vector<std::string>{"", " Chest", " abdomen", "#Last", "*Fixed", "~ Smart Grid"}));
    const struct {
        const char* text;
        int item;
    } cases[] = {{"Chest", 1}, {" chest  ", 1}, {"ABDOMEN", 2}, {"#last", 3}, {"~ Smart Grid", 5},
                 {"Smart Grid", 0}, {"", 0}, {"Gone", 0}};
    // The look-up ignores case and outer spaces, so "Chest" finds " Chest". A name not in the list
    // gives 0, the empty row; "Smart Grid" without its sign is such a name.
    for (const auto& c : cases) EXPECT_EQ(L::TemplateItem(items, c.text), c.item) << c.text;
    // Layout codes have gaps, so a code is not its row: 7 is in row 5 and 13 in row 10. A code
    // without a row gives -1.
    EXPECT_EQ(L::LayoutRow(7), 5) << "4 up";
    EXPECT_EQ(L::LayoutRow(13), 10);
    EXPECT_EQ(L::LayoutRow(2), -1) << "no code 2";
    EXPECT_EQ(L::LayoutRow(15), -1);
}

// The Layout page over CT's entry: Default's follow boxes are greyed, the
// learning greys the template, a template taken greys the image layout;
// CT's own template, its following layout and the untouched learning reach
// the record at OK; "Reset all" gives MG BI-RADS and CR its split length.
TEST_F(PropSheetTest, LayoutFollowsDefaultGreysWhatTheLearningHoldsAndWritesAtOk) {
    using L = CPropLayout;
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset);
        for (int m = 0; m < 55; ++m) {
            // The marker for following Default differs from value to value: 0 for the grid mode,
            // -1 for the figure size and BI-RADS, "*" for the template name.
            m_record.values.viewer.Value(kVkGridMode, m) = m ? 0 : 1;
            m_record.values.viewer.Value(kVkSplitLength, m) = 0;
            m_record.values.viewer.Value(kVkFigureSize, m) = m ? -1 : 256;
            m_record.values.viewer.Value(kVkEnableBiRads, m) = m ? -1 : 0;
            // The first sign of a stored name tells its kind: "-" stands before the name of a
            // chosen template, "+" means none and "*" follows Default.
            m_record.values.viewer.TemplateName(m) = m ? u"*" : u"-~ Smart Grid";
        }
        m_record.values.viewer.Value(kVkGridMode, kModalityCT) = 9;  // CT's own "9 up"
        m_record.values.hpLearning = 2;
        // Differs on purpose from Default's stored grid mode, 1, so the test can tell which of the
        // two the page shows for Default.
        m_record.values.layoutCode = 4;
        Sheet(0x7FFF);
        L::SServices services;
        // With the empty row in front, these names make "Chest" row 1 of the template list, the
        // row chosen below.
        services.layoutNames = [] { return std::vector<std::string>{"~ Smart Grid", "Chest"}; };
        m_sheet->AddPage(std::make_unique<L>(std::move(services)));
        // The start values are the opposite of what is expected, so a step that did not run makes
        // the test fail.
        bool defaultBoxEnabled = true, learningHoldsTemplate = false, templateOpen = false, layoutGreyed = false;
        int navigationArrow = 0, modalityArrow = -1;
        int ctRow = -2, followedRow = -2;
        AfterInput(m_steps, [&] {
            m_sheet->ShowPageOf(L::kBit);
            CPropPage& page = *m_sheet->PageOf(L::kBit);
            // Greyed from the start, the navigation list shows so (its arrow takes no click).
            const auto arrow = [&page](int id) {
                // A control that is not a drop list gives -2, distinct from both the -1 of a
                // greyed list and the 0 of an open one.
                auto* drop = dynamic_cast<CTQDropList*>(CWindowObject::FromHandle(page.ControlWindow(id)));
                return drop ? drop->ArrowValue().Get() : -2;
            };
            // Both arrows are read before anything is chosen, to catch the look that the lists
            // have when the page first opens.
            navigationArrow = arrow(L::kNavigation);
            modalityArrow = arrow(L::kModality);
            page.ChooseListRow(L::kModality, 0);
            defaultBoxEnabled = page.IsControlEnabled(L::kDefaultLayout) || page.IsControlEnabled(L::kDefaultSize) ||
                                page.IsControlEnabled(L::kDefaultTemplate) || page.IsControlEnabled(L::kDefaultReport);
            page.ChooseListRow(L::kModality, kModalityCT);
            ctRow = page.CurrentListChoice(L::kLayout);
            learningHoldsTemplate = page.CurrentCheck(L::kLearning) == 0 && page.IsControlEnabled(L::kDefaultTemplate);
            // The pass with the reset ends here with its own OK. The rest of the step would change
            // CT's layout and template and hide what the reset did.
            if (reset) {
                ClickWindow(m_sheet->ControlWindow(CPropCustomize::kResetAllButton));
                AfterInput(m_steps, [&] { ClickWindow(m_sheet->ControlWindow(1)); });
                return;
            }
            // CT's layout follows Default; its own template "Chest".
            ClickWindow(page.ControlWindow(L::kDefaultLayout));
            AfterInput(m_steps, [&] {
                CPropPage& shown = *m_sheet->PageOf(L::kBit);
                // The click made CT follow Default, so its list now shows Default's layout instead
                // of CT's own code 9.
                followedRow = shown.CurrentListChoice(L::kLayout);
                // CT's template follows Default until this click clears the box and opens the
                // list.
                ClickWindow(shown.ControlWindow(L::kDefaultTemplate));
                AfterInput(m_steps, [&] {
                    CPropPage& again = *m_sheet->PageOf(L::kBit);
                    templateOpen = again.IsControlEnabled(L::kTemplate);
                    again.ChooseListRow(L::kTemplate, 1);  // " Chest"
                    // Read in the same step as the choice: taking a template greys both the layout
                    // list and its follow box at once.
                    layoutGreyed = !again.IsControlEnabled(L::kDefaultLayout) && !again.IsControlEnabled(L::kLayout);
                    ClickWindow(m_sheet->ControlWindow(1));
                });
            });
        });
        ASSERT_EQ(Run(), 1);
        const CViewerSettings& v = m_record.values.viewer;
        EXPECT_FALSE(defaultBoxEnabled) << "Default follows nothing";
        EXPECT_EQ(navigationArrow, -1) << "a greyed drop list";
        EXPECT_EQ(modalityArrow, 0);
        EXPECT_EQ(ctRow, L::LayoutRow(9)) << "CT's own code (it is not the entry the sheet started on)";
        EXPECT_TRUE(learningHoldsTemplate) << "learning 2 shows unchecked and leaves the template free";
        if (reset) {
            EXPECT_TRUE(m_record.values.hpLearningChanged) << "\"Reset all\" checks the learning";
            // The learning goes from 2, which shows as unchecked, to 1. In the other pass the box
            // is left alone, and the 2 is not turned into an unchecked value.
            EXPECT_EQ(m_record.values.hpLearning, 1);
            EXPECT_EQ(v.Value(kVkEnableBiRads, kModalityMG), 1);
            // CR gets a split length of its own at the reset, while CT stays at 0.
            EXPECT_EQ(v.Value(kVkSplitLength, kModalityCR), 8);
            EXPECT_EQ(v.Value(kVkSplitLength, kModalityCT), 0);
            EXPECT_EQ(v.Value(kVkGridMode, kModalityCT), 0) << "CT follows Default again";
            EXPECT_EQ(v.TemplateName(kModalityCT), u"*");
            EXPECT_EQ(v.TemplateName(0), u"+") << "no template: the layout manager shows";
            EXPECT_EQ(v.Value(kVkFigureSize, 0), 256);
            // The code in use is reset along with the tables, from 4 to 1.
            EXPECT_EQ(m_record.values.layoutCode, 1);
        } else {
            EXPECT_FALSE(m_record.values.hpLearningChanged) << "an untouched box writes nothing";
            EXPECT_EQ(followedRow, L::LayoutRow(4)) << "Default's entry shows the code in use (the sheet started on it)";
            EXPECT_TRUE(templateOpen);
            EXPECT_TRUE(layoutGreyed) << "a template lays the study out";
            EXPECT_EQ(v.Value(kVkGridMode, kModalityCT), 0) << "CT's layout follows Default";
            // The leading space of the list row does not reach the record: " Chest" is stored as
            // "-Chest".
            EXPECT_EQ(v.TemplateName(kModalityCT), u"-Chest");
            EXPECT_EQ(v.TemplateName(kModalityMR), u"*");
        }
    }
}

// The Colors list scrolled down stays so when a colour of a row there
// changes (the list's rows are written again).
TEST_F(PropSheetTest, ColorsKeepsItsListScrolledAcrossAChange) {
    using C = CPropColors;
    LoadDefaultColors(m_record.values.colors);
    Sheet(0x7FFF);
    m_chooser.answer = 0x00FF00;
    int offsetBefore = -1, offsetAfter = -1;
    std::string rowBefore, rowAfter;
    // Looked up through the window handle at each use, so no pointer to the list is kept from one
    // step to the next.
    const auto list = [this] {
        return dynamic_cast<CTQListWnd*>(CWindowObject::FromHandle(m_sheet->PageOf(C::kBit)->ControlWindow(C::kList)));
    };
    AfterInput(m_steps, [&] {
        ClickTab(C::kBit);
        AfterInput(m_steps, [&] {
            ASSERT_NE(list(), nullptr);
            // A row chosen (the list takes the keyboard and the wheel), then the wheel down.
            RECT client{};
            GetClientRect(list()->GetSafeHwnd(), &client);
            // Half way down the visible part, so a row is hit whatever the height of the list.
            ClickAt(list()->GetSafeHwnd(), POINT{20, client.bottom / 2});
            AfterInput(m_steps, [&] {
                // Four notches of 120 each; the negative sign turns the wheel down the list.
                for (int i = 0; i < 4; ++i) InjectMouseWheel(-120);
                AfterInput(m_steps, [&] {
                    offsetBefore = list()->Scroll().offset;
                    const int row = m_sheet->PageOf(C::kBit)->CurrentListChoice(C::kList);
                    // Without a chosen row the text stays empty, which a check at the end refuses;
                    // otherwise two empty texts would count as the same row.
                    rowBefore = row >= 0 ? m_sheet->PageOf(C::kBit)->ListRows(C::kList).at(size_t(row)) : "";
                    ClickWindow(m_sheet->PageOf(C::kBit)->ControlWindow(C::kChangeColor));
                    AfterInput(m_steps, [&] {
                        offsetAfter = list()->Scroll().offset;
                        const int chosen = m_sheet->PageOf(C::kBit)->CurrentListChoice(C::kList);
                        rowAfter = chosen >= 0 ? m_sheet->PageOf(C::kBit)->ListRows(C::kList).at(size_t(chosen)) : "";
                        ClickWindow(m_sheet->ControlWindow(2));
                    });
                });
            });
        });
    });
    ASSERT_EQ(Run(), 2);
    ASSERT_EQ(m_chooser.starts.size(), 1u) << "the colour was changed once";
    // The comparison below means something only if the list did scroll: with an offset of 0 it
    // would hold even if each change sent the list back to the top.
    EXPECT_GT(offsetBefore, 0) << "the wheel scrolled the list";
    EXPECT_EQ(offsetAfter, offsetBefore) << "the change left the list where it was";
    EXPECT_FALSE(rowBefore.empty());
    // On Default the type column reads "default" before and after the change, so the row's text is
    // a fair sign of which row is chosen.
    EXPECT_EQ(rowAfter, rowBefore) << "the same row stays chosen";
}

// "Reset rules" asks about the modality in front at once, before and
// whatever the sheet's end.
TEST_F(PropSheetTest, LayoutResetRulesAsksAtOnceForTheModalityShown) {
    using L = CPropLayout;
    Sheet(0x7FFF);
    std::vector<int> asked, askedBeforeTheEnd;
    L::SServices services;
    // Notes each modality it is asked about, so a second question or one for the wrong modality
    // would show in the list.
    services.resetRules = [&asked](int modality) {
        asked.push_back(modality);
        return -1;
    };
    m_sheet->AddPage(std::make_unique<L>(std::move(services)));
    AfterInput(m_steps, [&] {
        m_sheet->ShowPageOf(L::kBit);
        CPropPage& page = *m_sheet->PageOf(L::kBit);
        page.ChooseListRow(L::kModality, kModalityCT);
        ClickWindow(page.ControlWindow(L::kResetRules));
        AfterInput(m_steps, [&] {
            // Copied while the sheet is still open. The copy shows that the question came with the
            // click, and the full list, checked after Run, that closing the sheet asked nothing
            // more.
            askedBeforeTheEnd = asked;
            // The sheet is cancelled on purpose: the question has been put by then and does not
            // depend on OK.
            ClickWindow(m_sheet->ControlWindow(2));
        });
    });
    ASSERT_EQ(Run(), 2);
    EXPECT_EQ(askedBeforeTheEnd, std::vector<int>{kModalityCT});
    EXPECT_EQ(asked, std::vector<int>{kModalityCT});
}

}  // namespace
