// The page-load poll of a frame's panel: stopping it kills its timer on the
// panel's window, and a panel stopped twice or without a window is left as it is.
#include <gtest/gtest.h>

#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "reports/panels/TabPanel.h"

namespace {

class TPollingPanel final : public CTabPanel {
public:
    bool Build() {
        EnsureClass("QvTestPollingPanel");
        return CreateEx(0, "QvTestPollingPanel", "", WS_POPUP, RECT{0, 0, 40, 40}, nullptr);
    }
    void StartPoll(unsigned ms) { StartPagePollTimer(ms); }
};

TEST(TabPanelTest, StoppingThePagePollKillsItsTimerOnThePanelsWindow) {
    TPollingPanel panel;
    EXPECT_FALSE(panel.PagePollRunning());
    // Without a window there is no timer to start.
    panel.StartPoll(500);
    EXPECT_FALSE(panel.PagePollRunning());
    ASSERT_TRUE(panel.Build());
    panel.StartPoll(500);
    EXPECT_TRUE(panel.PagePollRunning());
    panel.StopPagePoll();
    EXPECT_FALSE(panel.PagePollRunning());
    EXPECT_FALSE(KillTimer(panel.GetSafeHwnd(), CTabPanel::kPollTimer)) << "no poll timer is left on the window";
    panel.StopPagePoll();
    EXPECT_FALSE(panel.PagePollRunning());
    // A poll started again runs again, and its timer is the panel's.
    panel.StartPoll(500);
    EXPECT_TRUE(panel.PagePollRunning());
    EXPECT_TRUE(KillTimer(panel.GetSafeHwnd(), CTabPanel::kPollTimer));
}

}  // namespace
