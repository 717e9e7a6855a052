#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "settings/NotificationMessage.h"
#include "widgets/IconManager.h"
#include "widgets/NotificationPanel.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

struct CNpCallback : INotificationCallback {
    void OnAction() override { ++actions; }
    int actions = 0;
};

class NotificationPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_frame = std::make_unique<CTestFrame>(RECT{0, 0, 1600, 900});
    }
    void TearDown() override {
        PumpMessages();
        m_frame.reset();
        FreeIconManager();
        ResetInput();
    }
    std::unique_ptr<CTQNotificationPanel> Make(const std::string& text, bool progress) {
        auto panel = std::make_unique<CTQNotificationPanel>(&m_metrics, 42);
        panel->SetRemoveRequest([this](uint32_t id) { removals.push_back(id); });
        panel->SetMessage(text);
        panel->SetHasProgress(progress);
        panel->SetAnchorPoint(1590, 40);
        EXPECT_TRUE(panel->Create(m_frame->GetSafeHwnd(), CTQFloatingWindow::kCloseButton | CTQFloatingWindow::kWideCaption));
        ShowWindow(panel->GetSafeHwnd(), SW_SHOWNOACTIVATE);
        PumpMessages();
        return panel;
    }
    void ClickBody(CTQNotificationPanel& panel) {
        RECT r{};
        GetWindowRect(panel.GetSafeHwnd(), &r);
        const POINT at{r.left + (r.right - r.left) / 3, r.bottom - 4};
        InjectMouseMove(at);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }

    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<CTestFrame> m_frame;
    std::vector<uint32_t> removals;
};

}  // namespace

TEST_F(NotificationPanelTest, HeightIsTheTextAndAQuarterUnitMoreAndHalfAUnitMoreWithProgress) {
    CTQFloatingWindow empty(&m_metrics);
    const int base = empty.CalcHeight();
    auto plain = Make("Study downloaded", false);
    auto progress = Make("Study downloaded", true);
    const int text = plain->CalcHeight() - base - m_metrics.Scale(0.25f);
    EXPECT_GT(text, 10);
    EXPECT_LT(text, m_metrics.Scale(1.0f));  // one line
    EXPECT_EQ(progress->CalcHeight(), plain->CalcHeight() + m_metrics.Scale(1.0f) / 2);
    // Its top-right corner sits on the anchor.
    RECT r{};
    GetWindowRect(plain->GetSafeHwnd(), &r);
    EXPECT_EQ(r.right, 1590);
    EXPECT_EQ(r.top, 40);
    progress->SetProgress(140);
    EXPECT_EQ(progress->GetProgress(), 100);
    RedrawWindow(progress->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    SaveWindowPng(progress->GetSafeHwnd(), "test_notification_panel_progress.png");
}

TEST_F(NotificationPanelTest, APanelThatCannotCloseCollapsesAndExpandsOnAClickAndMakingItClosableExpandsIt) {
    auto panel = Make("Prefetching 3 studies", false);
    panel->SetClosable(false);
    const int width = panel->GetWidth();
    ClickBody(*panel);
    EXPECT_TRUE(panel->IsCollapsed());
    RECT r{};
    GetWindowRect(panel->GetSafeHwnd(), &r);
    EXPECT_EQ(r.right - r.left, m_metrics.Scale(0.25f));
    EXPECT_EQ(r.right, 1590);  // still on its anchor
    ClickBody(*panel);
    EXPECT_FALSE(panel->IsCollapsed());
    GetWindowRect(panel->GetSafeHwnd(), &r);
    EXPECT_EQ(r.right - r.left, width);
    ClickBody(*panel);
    ASSERT_TRUE(panel->IsCollapsed());
    panel->SetClosable(true);
    EXPECT_FALSE(panel->IsCollapsed());
    EXPECT_TRUE(removals.empty());
}

TEST_F(NotificationPanelTest, ClickCloseTimeOutAndDestructionAskForRemovalOnce) {
    {
        auto panel = Make("Saved", false);
        ClickBody(*panel);
        panel->DestroyWindow();
        EXPECT_EQ(removals, std::vector<uint32_t>{42});
    }
    removals.clear();
    {
        auto panel = Make("Saved", false);
        CNpCallback callback;
        panel->SetClickCallback(&callback);
        ClickBody(*panel);
        EXPECT_EQ(callback.actions, 1);
        EXPECT_TRUE(removals.empty());
        // The close button removes it even with a callback.
        RECT r{};
        GetWindowRect(dynamic_cast<CWindowObject*>(panel->GetCloseButton())->GetSafeHwnd(), &r);
        InjectMouseMove({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
        EXPECT_EQ(removals, std::vector<uint32_t>{42});
    }
    removals.clear();
    {
        SetDrivenClock(true);
        auto panel = Make("Saved", false);
        panel->SetAutoClose(3000);
        AdvanceDrivenClock(2999);
        PumpMessages();
        EXPECT_TRUE(removals.empty());
        AdvanceDrivenClock(1);
        PumpMessages();
        SetDrivenClock(false);
        EXPECT_EQ(removals, std::vector<uint32_t>{42});
    }
}

// A panel still up when its frame goes (the viewer ends): the owner deletes
// it when asked, inside the panel's own destruction, which must not touch
// it afterwards.
TEST_F(NotificationPanelTest, AnOwnerMayDeleteThePanelWhenItsFrameDestroysIt) {
    std::unique_ptr<CTQNotificationPanel> panel = Make("Stack series", false);
    panel->SetRemoveRequest([&](uint32_t id) {
        removals.push_back(id);
        panel.reset();
    });
    m_frame.reset();
    PumpMessages();
    EXPECT_EQ(panel, nullptr);
    EXPECT_EQ(removals, std::vector<uint32_t>{42});
}

TEST_F(NotificationPanelTest, TheKindChoosesThePictureAndTheFirstKindLoadsNone) {
    CTQNotificationPanel panel(&m_metrics, 1);
    panel.SetKind(5);
    EXPECT_EQ(panel.KindPictureId(), 0u);
    EXPECT_FALSE(panel.HasKindIcon());
    const std::pair<int, uint32_t> cases[] = {{2, 1425}, {3, 1425}, {4, 1426}, {0, 1424}, {7, 1424}};
    for (auto [kind, picture] : cases) {
        panel.SetKind(kind);
        EXPECT_EQ(panel.KindPictureId(), picture) << kind;
        EXPECT_EQ(panel.HasKindIcon(), kind >= 2 && kind <= 4) << kind;
    }
}

namespace {

struct CNpCursorServices : IWidgetServices {
    void SetCursorEntry(int index) override { cursors.push_back(index); }
    std::vector<int> cursors;
};

}  // namespace

TEST_F(NotificationPanelTest, ThePointerOverThePanelShowsCursorEntryTwo) {
    CNpCursorServices services;
    SetWidgetServices(&services);
    auto panel = Make("Study downloaded", false);
    RECT r{};
    GetWindowRect(panel->GetSafeHwnd(), &r);
    // Outside first, then over the text and over the caption.
    for (const POINT at : {POINT{r.left - 30, r.bottom + 30}, POINT{r.left + 40, r.bottom - 6}, POINT{r.left + 60, r.top + 4}}) {
        services.cursors.clear();
        InjectMouseMove(at);
        PumpMessages();
        const bool over = at.x >= r.left && at.y < r.bottom;
        if (over) {
            ASSERT_FALSE(services.cursors.empty());
            EXPECT_EQ(services.cursors.back(), 2);
        } else {
            EXPECT_TRUE(services.cursors.empty());
        }
    }
    SetWidgetServices(nullptr);
}

// Content changes fit the panel at once: its height follows the text and the
// progress bar, and its top-right corner stays on the anchor.
TEST_F(NotificationPanelTest, ANewTextOrProgressBarRefitsThePanelOnItsAnchor) {
    auto panel = Make("Study downloaded", false);
    const int oneLine = panel->GetHeight();
    struct SStep {
        const char* name;
        std::function<void(CTQNotificationPanel&)> change;
        std::function<bool(int height)> height;
    };
    const std::string longText =
        "The archive is slow to answer. The study keeps loading in the background and its images show as they "
        "arrive; you may go on reading the studies that are already here.";
    const SStep steps[] = {
        {"three lines", [&](CTQNotificationPanel& p) { p.SetMessage(longText); },
         [&](int h) { return h >= oneLine + 2 * m_metrics.Scale(0.5f); }},
        {"progress bar", [](CTQNotificationPanel& p) { p.SetHasProgress(true); }, nullptr},
        {"one line again", [](CTQNotificationPanel& p) { p.SetMessage("Study downloaded"); },
         [&](int h) { return h == oneLine + m_metrics.Scale(1.0f) / 2; }},
        {"no progress bar", [](CTQNotificationPanel& p) { p.SetHasProgress(false); },
         [&](int h) { return h == oneLine; }},
    };
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(*panel);
        RECT r{};
        GetWindowRect(panel->GetSafeHwnd(), &r);
        EXPECT_EQ(r.bottom - r.top, panel->CalcHeight());
        if (step.height) {
            EXPECT_TRUE(step.height(r.bottom - r.top)) << r.bottom - r.top;
        }
        EXPECT_EQ(r.right, 1590);
        EXPECT_EQ(r.top, 40);
        EXPECT_EQ(r.right - r.left, panel->CalcWidth());
    }
}
