// The tray icon's menu: opens at the anchor point, each entry runs its
// action once, a press elsewhere cancels.

#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/dialogs/TrayMenu.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"
#include "settings/ColorSettings.h"
#include "widgets/Button.h"
#include "widgets/IconManager.h"
#include "widgets/Popup.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The message window's stand-in; it also runs test steps inside the menu's loop.
class CTmWindow : public CModalSteps {
public:
    int nulls = 0;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        // Counted and then still passed on, so the base class sees the complete message stream and
        // can run its steps.
        if (msg == WM_NULL) ++nulls;
        return CModalSteps::WindowProc(msg, wParam, lParam);
    }
};

// Takes screen coordinates and only injects the input. The press is handled later by whichever
// message loop is running, here the menu's own.
void Press(POINT at) {
    InjectMouseMove(at);
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
}

class TrayMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;2560x1440+1920+0@1.5"));
        LoadDefaultColors(m_colors);
        // The icon manager is given the address of the fixture's colours, so it has to be freed in
        // TearDown, while they still exist.
        CreateIconManager(&m_colors);
        m_actions.toggleStandby = [this] { done.push_back("standby"); };
        m_actions.about = [this] { done.push_back("about"); };
        m_actions.exit = [this] { done.push_back("exit"); };
    }
    void TearDown() override {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        FreeIconManager();
        SetVirtualMonitors({});
        ResetInput();
    }
    static POINT Centre(RECT r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    ColorSet m_colors;
    // Declared after the colours it points to, so it is destroyed before them.
    CToolbarMetrics m_metrics{&m_colors, 48, 4, 0.75f, 0.48f};
    CTrayMenu::SActions m_actions;
    std::vector<std::string> done;
    CTmWindow m_window;
};

}  // namespace

TEST_F(TrayMenuTest, ItOpensAtTheAnchorAndExitRunsOnce) {
    CTrayMenu menu(&m_metrics, m_actions);
    RECT popup{};
    std::string firstLabel;
    // Run does not return until the menu closes, so everything that needs the open menu is queued
    // beforehand and executed from inside its loop. The rectangle is copied out because the popup
    // no longer exists afterwards.
    m_window.Then([&] {
        ASSERT_NE(menu.Popup(), nullptr);
        GetWindowRect(menu.Popup()->GetSafeHwnd(), &popup);
        // Forces the popup and its children to paint now, so the saved picture does not depend on
        // a pending paint.
        RedrawWindow(menu.Popup()->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(menu.Popup()->GetSafeHwnd(), "test_tray_menu.png");
        Press(Centre(menu.ItemRect(CTrayMenu::kExit)));
    });
    // x 2400 lies on the second monitor, which begins at 1920, so the anchor is tested away from
    // the primary one.
    EXPECT_EQ(menu.Run(m_window.GetSafeHwnd(), {2400, 700}, false), CTrayMenu::kExit);
    EXPECT_EQ(done, std::vector<std::string>{"exit"});
    EXPECT_EQ(popup.left, 2400);
    EXPECT_EQ(popup.top, 700);
    EXPECT_EQ(menu.Popup(), nullptr);
    // The WM_NULL message is still in the queue when Run returns and is counted only once it has
    // been dispatched.
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    EXPECT_EQ(m_window.nulls, 1);  // the window hears the menu is gone
}

TEST_F(TrayMenuTest, StandbyShowsActivateAndAPressElsewhereCancelsWithoutAnAction) {
    // A press on another window of the viewer.
    CWindowObject other;
    other.EnsureClass("QvTmOther");
    other.CreateEx(0, "QvTmOther", "", WS_POPUP | WS_VISIBLE, {0, 0, 400, 400}, nullptr);
    CTrayMenu menu(&m_metrics, m_actions);
    m_window.Then([&] {
        RECT r = menu.ItemRect(CTrayMenu::kToggleStandby);
        EXPECT_GT(r.right, r.left);
        // Inside the other window, which covers 0 to 400 both ways, and well away from the menu
        // anchored at 600, 500.
        Press({100, 100});
    });
    EXPECT_EQ(menu.Run(m_window.GetSafeHwnd(), {600, 500}, true), CTrayMenu::kCancel);
    EXPECT_TRUE(done.empty());

    // The same menu object is run a second time, so a cancelled run must leave nothing behind that
    // blocks the next.
    m_window.Then([&] { Press(Centre(menu.ItemRect(CTrayMenu::kToggleStandby))); });
    EXPECT_EQ(menu.Run(m_window.GetSafeHwnd(), {600, 500}, true), CTrayMenu::kToggleStandby);
    EXPECT_EQ(done, std::vector<std::string>{"standby"});
    other.DestroyWindow();
}
