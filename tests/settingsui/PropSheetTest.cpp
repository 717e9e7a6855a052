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
#include "settingsui/PropDcmFields.h"
#include "settingsui/PropHashMarks.h"
#include "settingsui/PropImages.h"
#include "settingsui/PropMemory.h"
#include "settingsui/PropSettings.h"
#include "settingsui/PropSheet.h"
#include "tests/common/DialogFrames.h"
#include "tests/common/ModalSteps.h"
#include "tests/settingsui/SheetTestSupport.h"
#include "widgets/IconManager.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using namespace sheet_test;


void ClickAt(HWND window, POINT client) {
    ClientToScreen(window, &client);
    InjectMouseMove(client);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}



std::vector<std::string> Captions(const CPropCustomize& sheet) {
    std::vector<std::string> out;
    for (const CPropPage* page : sheet.Pages()) out.push_back(page->Caption());
    return out;
}

class PropSheetTest : public ::testing::Test {
protected:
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
        m_record.values.hashmarkDistance = 1500;
        m_record.values.localizerAngle = 95;
        m_record.values.magicX[0] = 0;        // limit 1
        m_record.values.magicX[1] = 1;        // on
        m_record.values.magicX[2] = 200000000;
        m_record.values.magicX[3] = 0;        // off
        m_record.values.general = {{"Settings/CyclicScroll", 1}, {"Frame/ToolTips", 0},
                                   {"Frame/Warnings/EnableRecordWarning", 0}, {"Frame/Warnings/DefaultStudySelection", 1}};
        m_record.values.useProxy = false;
        m_record.values.mapLimitOverride = true;
        m_record.values.mapLimit = -5;  // damaged: counts as above the most
        m_record.values.computedMapLimit = 2048;
        m_record.values.bigLimitOverride = false;
        m_record.values.bigLimit = 8;
        m_record.values.computedBigLimit = 1024;
        for (int m = 0; m < 55; ++m) {
            m_record.values.viewer.Value(kVkAllLocalizerLines, m) = 2;
            m_record.values.viewer.Value(kVkAllHashMarks, m) = 1;
        }
    }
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
        CPropCustomize::SOptions options;
        options.caption = "Customize qvstation";
        options.bits = bits;
        options.fullAccess = true;
        m_sheet = std::make_unique<CPropCustomize>(m_record, options, &m_metrics, Frame());
        m_sheet->AddPage(std::make_unique<CPropHashMarks>());
        CPropDcmFields::SServices services;
        services.metrics = &m_metrics;
        services.owner = Frame();
        services.commit = [this](const CTagTextCreatorSet&) { ++m_commits; };
        m_sheet->AddPage(std::make_unique<CPropDcmFields>(m_templates, std::move(services)));
        m_sheet->AddPage(std::make_unique<CPropMemory>(m_memoryRight));
        m_sheet->AddPage(std::make_unique<CPropSettings>());
        return *m_sheet;
    }
    CPropHashMarks& HashMarks() { return *dynamic_cast<CPropHashMarks*>(m_sheet->PageOf(CPropHashMarks::kBit)); }
    int Run() { return m_app->Modal().RunModalDialog(*m_sheet, Frame()); }
    // Clicks the tab of a page: its strip and its place in the row.
    void ClickTab(uint32_t bit) {
        for (const auto& strip : m_sheet->TabRows())
            for (TabPosition tab = strip->GetFirstTab(); tab; tab = strip->GetNextTab(tab))
                if (strip->GetTabId(tab) == static_cast<int>(bit)) {
                    const int x = strip->GetTabX(tab) + 6;
                    RECT r{};
                    GetClientRect(strip->GetSafeHwnd(), &r);
                    ClickAt(strip->GetSafeHwnd(), POINT{x, r.bottom / 2});
                }
    }

    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<dialog_test::CTestFrames> m_frames;
    std::unique_ptr<CQVApp> m_app;
    CTagTextCreatorSet m_templates;
    CCustomizableData m_record;
    std::unique_ptr<CPropCustomize> m_sheet;
    CModalSteps m_steps;
    int m_commits = 0;
    bool m_memoryRight = true;
};

TEST(PropSheetRules, TabRowsAndTheMinimumTabWidth) {
    // 700 pixels, 1024 dialog units measuring 1536, 15 tabs in 3 rows.
    EXPECT_EQ(SheetMinimumTabWidth(700, 15, 3, 1536), 93);
    struct SCase {
        int tabs, width, widest, rows;
    } cases[] = {{15, 700, 100, 3}, {15, 700, 140, 3}, {15, 700, 141, 4}, {6, 700, 100, 1}, {1, 50, 100, 1}, {0, 700, 100, 0}};
    for (const SCase& c : cases) EXPECT_EQ(SheetTabRows(c.tabs, c.width, c.widest), c.rows) << c.tabs << " " << c.widest;
    EXPECT_EQ(SheetMinimumTabWidth(700, 2, 1, 1536), 233) << "one row: two tabs share the width";
}

TEST_F(PropSheetTest, TabsFollowThePageOrderAndOnlyThePagesOfTheBits) {
    struct SCase {
        uint32_t bits;
        std::vector<std::string> captions;
    } cases[] = {{0x7FFF, {"Settings", "DICOM fields", "Hash marks", "Memory"}},
                 {0x20, {"Hash marks"}},
                 {0x1AC2, {"Memory"}}};
    for (const SCase& c : cases) EXPECT_EQ(Captions(Sheet(c.bits)), c.captions) << std::hex << c.bits;
}

TEST_F(PropSheetTest, HashMarksClampsADamagedRecordAndOkWritesTheBlock) {
    Sheet(0x7FFF);
    using H = CPropHashMarks;
    int frontBefore = 0, frontAfter = 0;
    double distance = -1, angle = -1, limit1 = -1, limit2 = -1;
    bool limit2Greyed = false, resetEnabled = false, unchangedBeforeOk = false;
    uint64_t beepsAfterLetter = 0, beepsBefore = 0;
    std::string typed;
    AfterInput(m_steps, [&] {
        m_sheet->ShowPageOf(0x10);
        frontBefore = static_cast<int>(m_sheet->ActivePageBit());
        ClickTab(H::kBit);
        AfterInput(m_steps, [&] {
            frontAfter = static_cast<int>(m_sheet->ActivePageBit());
            H& page = HashMarks();
            distance = page.CurrentNumber(H::kDistance).value_or(-1);
            angle = page.CurrentNumber(H::kAngle).value_or(-1);
            limit1 = page.CurrentNumber(H::kDimmedLimit).value_or(-1);
            limit2 = page.CurrentNumber(H::kDisableLimit).value_or(-1);
            limit2Greyed = !page.IsControlEnabled(H::kDisableLimit);
            resetEnabled = m_sheet->IsControlEnabled(CPropCustomize::kResetAllButton);
            // A letter typed into the angle beeps once and keeps the digits.
            beepsBefore = MessageBeepCount();
            auto* item = dynamic_cast<CTQToolbarNumericInput*>(CWindowObject::FromHandle(page.ControlWindow(H::kAngle)));
            ASSERT_TRUE(item && item->GetControl());
            ClickWindow(item->GetControl()->GetSafeHwnd());
            // The keys go where the focus is once the click was taken.
            AfterInput(m_steps, [&] {
                PressKey(VK_END);
                PressKey(VK_BACK);
                PressKey(VK_BACK);
                PressKey('4');
                PressKey('X');
                PressKey('5');
                AfterInput(m_steps, [&] {
                    beepsAfterLetter = MessageBeepCount() - beepsBefore;
                    typed = std::to_string(static_cast<int>(HashMarks().CurrentNumber(H::kAngle).value_or(-1)));
                    unchangedBeforeOk = m_record.values.localizerAngle == 95;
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
    for (const int result : {2, 1}) {
        Damage();
        Sheet(0x7FFF);
        using H = CPropHashMarks;
        double distance = -1, angle = -1, limit1 = -1, limit2 = -1;
        bool bothOn = false;
        AfterInput(m_steps, [&] {
            m_sheet->ShowPageOf(H::kBit);
            ClickWindow(m_sheet->ControlWindow(CPropCustomize::kResetAllButton));
            AfterInput(m_steps, [&] {
                H& page = HashMarks();
                distance = page.CurrentNumber(H::kDistance).value_or(-1);
                angle = page.CurrentNumber(H::kAngle).value_or(-1);
                limit1 = page.CurrentNumber(H::kDimmedLimit).value_or(-1);
                limit2 = page.CurrentNumber(H::kDisableLimit).value_or(-1);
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
            EXPECT_EQ(m_record.values.hashmarkDistance, 1500) << "Cancel writes nothing";
            EXPECT_EQ(m_record.values.viewer.Value(kVkAllHashMarks, 0), 1);
        } else {
            EXPECT_EQ(m_record.values.hashmarkDistance, 0);
            EXPECT_EQ(m_record.values.magicX[3], 1);
            EXPECT_EQ(m_record.values.magicX[2], 100);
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
            mapShown = page.CurrentNumber(M::kMapLimit).value_or(-1);
            bigShown = page.CurrentNumber(M::kBigLimit).value_or(-1);
            resetEnabled = m_sheet->IsControlEnabled(CPropCustomize::kResetAllButton);
            mapEnabled = page.IsControlEnabled(M::kMapLimit);
            boxEnabled = page.IsControlEnabled(M::kBigOverride);
            if (right) ClickWindow(page.ControlWindow(M::kBigOverride));
            AfterInput(m_steps, [&] {
                CPropPage& shown = *m_sheet->PageOf(M::kBit);
                bigTurnedOn = shown.CurrentNumber(M::kBigLimit).value_or(-1);
                // The sheet's button is greyed without the right; its step does nothing then either.
                shown.OnResetAll();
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
            EXPECT_EQ(bigTurnedOn, 16) << "turned on, the box shows the stored limit clamped";
            EXPECT_EQ(mapAfterReset, 2048);
            EXPECT_FALSE(mapOnAfterReset);
            EXPECT_FALSE(m_record.values.mapLimitOverride);
            EXPECT_EQ(m_record.values.mapLimit, 2048);
        } else {
            EXPECT_EQ(mapAfterReset, 262144) << "no reset without the right";
            EXPECT_TRUE(m_record.values.mapLimitOverride);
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
    constexpr int kToolTips = 3040, kCyclic = 3052, kLogging = 5259;
    for (const int result : {2, 1}) {
        Damage();
        Sheet(0x7FFF);
        uint32_t front = 0;
        bool defaultGreyed = false, tipsGreyed = false, tipsKept = false, cyclicReset = false, proxyReset = false;
        bool loggingGreyed = false;
        AfterInput(m_steps, [&] {
            front = m_sheet->ActivePageBit();
            CPropPage& page = *m_sheet->PageOf(S::kBit);
            defaultGreyed = !page.IsControlEnabled(S::kCurrentStudyDefault);
            tipsGreyed = !page.IsControlEnabled(kToolTips);
            loggingGreyed = !page.IsControlEnabled(kLogging);
            ClickWindow(m_sheet->ControlWindow(CPropCustomize::kResetAllButton));
            AfterInput(m_steps, [&] {
                CPropPage& shown = *m_sheet->PageOf(S::kBit);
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
        const std::map<std::string, int>& general = m_record.values.general;
        if (result == 2) {
            EXPECT_EQ(general.at("Settings/CyclicScroll"), 1) << "Cancel writes nothing";
            EXPECT_FALSE(m_record.values.useProxy);
        } else {
            EXPECT_EQ(general.at("Settings/CyclicScroll"), 0);
            EXPECT_EQ(general.at("Settings/MiddleButtonStep"), 1) << "reset on, whatever was stored";
            EXPECT_EQ(general.at("Frame/Warnings/DefaultStudySelection"), 1) << "reset on, written though greyed";
            EXPECT_EQ(general.at("Frame/ToolTips"), 0) << "a greyed switch is not written";
            EXPECT_TRUE(m_record.values.useProxy);
        }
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
    for (int m = 0; m < 55; ++m) {
        m_record.values.viewer.Value(kVkOverrideWL, m) = m ? -1 : 0;
        m_record.values.viewer.Value(kVkImgQuality, m) = m ? -1 : 1;
    }
    Sheet(0x7FFF);
    m_sheet->AddPage(std::make_unique<CPropImages>());
    bool defaultBoxEnabled = true, voiEnabled = true, mrListEnabled = true, mrBoxChecked = false;
    std::vector<std::string> defaultUnifyRows, mrUnifyRows;
    int mrOverrideShown = -1, ctQualityAfterSwitch = -1;
    AfterInput(m_steps, [&] {
        m_sheet->ShowPageOf(I::kBit);
        CPropPage& page = *m_sheet->PageOf(I::kBit);
        page.ChooseListRow(I::kModality, 0);
        defaultBoxEnabled = page.IsControlEnabled(I::kDefaultOverride);
        voiEnabled = page.IsControlEnabled(I::kVoiLut);
        defaultUnifyRows = page.ListRows(I::kUnify);
        page.ChooseListRow(I::kModality, kModalityMR);
        mrListEnabled = page.IsControlEnabled(I::kOverride);
        mrBoxChecked = page.CurrentCheck(I::kDefaultOverride) != 0;
        mrOverrideShown = page.CurrentListChoice(I::kOverride);
        mrUnifyRows = page.ListRows(I::kUnify);
        // CT: its own quality "10:1", then away and back.
        page.ChooseListRow(I::kModality, kModalityCT);
        ClickWindow(page.ControlWindow(I::kDefaultQuality));
        AfterInput(m_steps, [&] {
            CPropPage& shown = *m_sheet->PageOf(I::kBit);
            shown.ChooseListRow(I::kQuality, 2);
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
    EXPECT_EQ(m_record.values.viewer.Value(kVkOverrideWL, kModalityMR), -1) << "OK writes the marker";
    EXPECT_EQ(m_record.values.viewer.Value(kVkImgQuality, kModalityCT), 10);
    EXPECT_EQ(m_record.values.viewer.Value(kVkImgQuality, kModalityMR), -1);
}

}  // namespace
