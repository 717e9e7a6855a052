// Cine on the driven clock: the timer period from the speed, ticks that
// collapse into one step, loop and sweep, and the lines it records.
#include <gtest/gtest.h>

#include "PanelTestSupport.h"

namespace {

using namespace paneltest;

// Drives the platform's timers by hand for one test.
struct DrivenClock {
    DrivenClock() { SetDrivenClock(true); }
    ~DrivenClock() { SetDrivenClock(false); }
    void Advance(unsigned ms) {
        AdvanceDrivenClock(ms);
        Drain();
    }
};

TEST(Cine, LoopAndSweepStepThroughTheStack) {
    const struct {
        int mode, count, index, step;
        int next, nextStep;
    } cases[] = {
        {0, 5, 4, 1, 0, 1},   {0, 5, 2, 1, 3, 1},  {1, 5, 4, 1, 3, -1}, {1, 5, 0, -1, 1, 1},
        {1, 5, 2, -1, 1, -1}, {1, 1, 0, 1, 0, -1}, {1, 1, 0, -1, 0, 1}, {7, 5, 2, 1, 2, 1},
    };
    for (const auto& c : cases) {
        int step = c.step;
        EXPECT_EQ(CImagePanel::NextCineIndex(c.mode, c.count, c.index, step), c.next)
            << "mode " << c.mode << " from " << c.index;
        EXPECT_EQ(step, c.nextStep);
    }
}

TEST(Cine, TheDefaultSpeedStepsEvery66MillisecondsOnTheDrivenClock) {
    DrivenClock clock;
    PanelWorld w(5);
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    Drain();
    EXPECT_EQ(w.panel->m_nCineSpeed, 150);
    ASSERT_EQ(w.panel->StartCine(), 1);
    clock.Advance(65);
    EXPECT_EQ(w.panel->m_nStackIndex, 0);
    clock.Advance(1);
    EXPECT_EQ(w.panel->m_nStackIndex, 1);
    EXPECT_EQ(w.ShownIndex(0), 1);
    clock.Advance(66);
    EXPECT_EQ(w.panel->m_nStackIndex, 2);
    // Several periods pass before the tick is handled: one step.
    clock.Advance(66 * 5);
    EXPECT_EQ(w.panel->m_nStackIndex, 3);
    // Starting twice keeps one timer.
    EXPECT_EQ(w.panel->StartCine(), 1);
    clock.Advance(66);
    EXPECT_EQ(w.panel->m_nStackIndex, 4);
    // Loop: back to the first.
    clock.Advance(66);
    EXPECT_EQ(w.panel->m_nStackIndex, 0);
    // Message 40999 stops it like the command.
    SendMessage(w.panel->GetSafeHwnd(), CImagePanel::kStopCineMessage, 0, 0);
    EXPECT_FALSE(w.panel->m_bCineRunning);
    clock.Advance(1000);
    EXPECT_EQ(w.panel->m_nStackIndex, 0);
}

TEST(Cine, SpeedChangesRestartOnlyARunningTimerAndBadSpeedsAreRefused) {
    DrivenClock clock;
    PanelWorld w(5);
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    // Stopped: only stored (and recorded).
    EXPECT_TRUE(w.panel->SetCineSpeed(250, true, false));
    EXPECT_EQ(w.panel->m_nCineSpeed, 250);
    EXPECT_EQ(w.panelHost.lines, std::vector<std::string>{"SetCineSpeed 250"});
    clock.Advance(1000);
    EXPECT_EQ(w.panel->m_nStackIndex, 0);
    ASSERT_EQ(w.panel->StartCine(), 1);
    clock.Advance(40);
    EXPECT_EQ(w.panel->m_nStackIndex, 1);
    // Running: the timer starts again with the new period.
    clock.Advance(20);
    EXPECT_TRUE(w.panel->SetCineSpeed(100, false, false));
    clock.Advance(99);
    EXPECT_EQ(w.panel->m_nStackIndex, 1);
    clock.Advance(1);
    EXPECT_EQ(w.panel->m_nStackIndex, 2);
    // 0 or below has no period: refused, the previous speed stays.
    for (int bad : {0, -150}) {
        EXPECT_FALSE(w.panel->SetCineSpeed(bad, true, false));
        EXPECT_EQ(w.panel->m_nCineSpeed, 100);
    }
    clock.Advance(100);
    EXPECT_EQ(w.panel->m_nStackIndex, 3);
    w.panel->SetCineMode(1, -1, true, true);
    EXPECT_EQ(w.panelHost.lines.back(), "SetCineMode 1 -1");
    clock.Advance(100);
    EXPECT_EQ(w.panel->m_nStackIndex, 2);
    w.panel->StopCine();
}

TEST(Cine, ASingleTileHasNoCineAndAStopIsToldToPeers) {
    DrivenClock clock;
    PanelWorld one(1);
    one.panel->m_bIsStack = 0;
    ASSERT_TRUE(one.panel->SetTileMode(1, 1, 0, true, false));
    EXPECT_EQ(one.panel->StartCine(), 0);
    EXPECT_FALSE(one.panel->m_bCineRunning);

    PanelWorld w(5);
    w.panelHost.collaboration = true;
    ASSERT_TRUE(w.panel->SetTileMode(1, 1, 0, true, false));
    w.panelHost.lines.clear();
    ASSERT_EQ(w.panel->StartCine(), 1);
    clock.Advance(66);
    clock.Advance(66);
    // Wheel and jumps are refused while cine runs.
    EXPECT_FALSE(w.panel->ScrollByWheel(-120));
    w.panel->ScrollRelative(1);
    const int at = w.panel->m_nStackIndex;
    EXPECT_EQ(at, 2);
    w.panel->StopCine();
    ASSERT_GE(w.panelHost.lines.size(), 3u);
    EXPECT_EQ(w.panelHost.lines.front(), "cinestart");
    EXPECT_EQ(w.panelHost.lines[w.panelHost.lines.size() - 2], "cinestop");
    EXPECT_EQ(w.panelHost.lines.back(), "CinePhase 2 0 0");
}

}  // namespace
