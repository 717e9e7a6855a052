// "Waiting to load all reports": the bar bounces 0-100 and back at each
// tick, the dialog ends within one tick of the reports being in, Cancel and
// closing the window end it with 2, and on its thread two presses show one
// dialog, the flag read there being set on this thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "reports/dictation/WaitingAllReports.h"
#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/widgets/WidgetTestSupport.h"

namespace {

TEST(ReportsWaitBar, RisesTo100FallsTo0AndRisesAgain) {
    CReportsWaitBar bar;
    std::vector<int> shown;
    for (int i = 0; i < 205; ++i) {
        bar.Step();
        shown.push_back(bar.Shown());
    }
    // The first step shows 1, the 100th 100; the bar turns there and again at 0.
    EXPECT_EQ(shown[0], 1);
    EXPECT_EQ(shown[99], 100);
    EXPECT_EQ(*std::max_element(shown.begin(), shown.end()), 100);
    EXPECT_EQ(*std::min_element(shown.begin(), shown.end()), 0);
    for (size_t i = 1; i < shown.size(); ++i) EXPECT_LE(std::abs(shown[i] - shown[i - 1]), 1) << i;
    const auto zero = std::find(shown.begin() + 100, shown.end(), 0);
    ASSERT_NE(zero, shown.end()) << "falls back to 0";
    ASSERT_NE(zero + 1, shown.end());
    EXPECT_EQ(*(zero + 1), 1) << "and rises again";
    EXPECT_TRUE(bar.Rising());
}

class WaitingAllReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        SetWidgetServices(&m_services);
    }
    void TearDown() override {
        PumpMessages();
        SetWidgetServices(nullptr);
        FreeIconManager();
    }
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    IWidgetServices m_services;
    CModalSteps m_steps;
};

// Driven tick by tick, as its timer does: the run ends at the first tick
// after the flag is set, with 1.
TEST_F(WaitingAllReportsTest, TheDialogEndsWithinOneTickOfTheReportsBeingIn) {
    bool ready = false;
    // The platform timer's period is an hour: only the test's ticks count.
    CWaitingAllReports dialog(&m_metrics, [&] { return ready; }, "Corvane PACS Viewer", 3600 * 1000);
    ASSERT_TRUE(dialog.Make());
    int ticks = 0;
    // The test's clock: ticks posted to the dialog's own queue, the tenth
    // sets the flag and the next one ends the run.
    std::function<void()> tick = [&] {
        ++ticks;
        if (ticks == 10) ready = true;
        if (ticks == 5) {
            RedrawWindow(dialog.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            EXPECT_TRUE(SaveWindowPng(dialog.GetSafeHwnd(), "waiting_all_reports.png"));
        }
        dialog.Tick();
    };
    m_steps.Then([&] {
        EXPECT_TRUE(dialog.TimerSet());
        EXPECT_EQ(dialog.GetTitle(), "Corvane PACS Viewer");
        EXPECT_TRUE(IsWindowVisible(dialog.GetSafeHwnd()));
        for (int i = 0; i < 11; ++i) tick();
    });
    EXPECT_EQ(dialog.Run(), CWaitingAllReports::kReady);
    EXPECT_EQ(ticks, 11);
    EXPECT_EQ(dialog.Bar().Position(), 9) << "nine steps before the flag, none after";
    EXPECT_FALSE(dialog.TimerSet());
}

TEST_F(WaitingAllReportsTest, CancelAndClosingTheWindowEndItWith2) {
    for (bool viaClose : {false, true}) {
        CWaitingAllReports dialog(&m_metrics, [] { return false; }, "t");
        ASSERT_TRUE(dialog.Make());
        m_steps.Then([&] {
            if (viaClose) {
                SendMessage(dialog.GetSafeHwnd(), WM_CLOSE, 0, 0);
                return;
            }
            for (const auto& item : dialog.Controls())
                if (item->kind == EUIControlKind::Button && item->text == "Cancel" && item->action) item->action(1);
        });
        EXPECT_EQ(dialog.Run(), CWaitingAllReports::kCancelled) << viaClose;
        EXPECT_FALSE(dialog.TimerSet());
    }
}

// On its own thread: a second press while it shows starts nothing; the flag
// set here ends it there; a press after that shows it again.
TEST_F(WaitingAllReportsTest, TwoPressesShowOneDialogWhichTheFlagEndsOnItsThread) {
    std::atomic<bool> ready{false};
    CReportsWaitThread waiting([this] { return &m_metrics; }, [&] { return ready.load(); },
                               [] { return std::string("Corvane PACS Viewer"); });
    // One promise a dialog, told on the waiting thread.
    std::promise<void> shownPromises[2];
    std::promise<int> endedPromises[2];
    std::atomic<int> shownCount{0}, endedCount{0};
    waiting.shown = [&](CWaitingAllReports&) {
        const int n = shownCount++;
        if (n < 2) shownPromises[n].set_value();
    };
    waiting.ended = [&](int answer) {
        const int n = endedCount++;
        if (n < 2) endedPromises[n].set_value(answer);
    };
    ASSERT_TRUE(waiting.Show());
    shownPromises[0].get_future().wait();
    EXPECT_TRUE(waiting.Showing());
    EXPECT_FALSE(waiting.Show()) << "one dialog at a time";
    ready = true;
    EXPECT_EQ(endedPromises[0].get_future().get(), CWaitingAllReports::kReady);
    EXPECT_EQ(shownCount.load(), 1);
    EXPECT_FALSE(waiting.Showing()) << "not showing once it ended";
    // Not ready again (a new document): a press shows it again; Cancel from here ends it.
    ready = false;
    ASSERT_TRUE(waiting.Show());
    shownPromises[1].get_future().wait();
    waiting.CancelShowing();
    EXPECT_EQ(endedPromises[1].get_future().get(), CWaitingAllReports::kCancelled);
    EXPECT_EQ(waiting.LastAnswer(), CWaitingAllReports::kCancelled);
}

}  // namespace
