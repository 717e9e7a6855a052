// The page strip at the right end of the virtual-screen tabs, against a
// real grid collection on two monitors: the "+" box adds and shows a page
// (never past 8), a click on a box scrolls the shown pages, a drag of the
// shown window stops at either end, a right click removes a page only when
// more pages exist than are shown; and its picture.
#include "tests/common/MessagePump.h"
#include "tests/program/ScreenReference.h"
#include <gtest/gtest.h>

#include "app/frames/MonitorManager.h"
#include "app/frames/VirtualHPTabs.h"
#include "layout/GridCollection.h"
#include "layout/VirtualHP.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"
#include "settings/ColorSettings.h"
#include "tests/layout/CollectionFixture.h"
#include "widgets/ToolbarMetrics.h"

namespace {

class CStripHost : public CWindowObject {
public:
    CStripHost() {
        EnsureClass("QvStripHost");
        CreateEx(0, "QvStripHost", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 700, 1000, 740}, nullptr);
    }
    ~CStripHost() override { DestroyWindow(); }
};

class MonitorManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        LoadDefaultColors(m_colors);
        m_fixture = std::make_unique<qvtest::CCollectionFixture>(2);
        m_host = std::make_unique<CStripHost>();
        ASSERT_TRUE(m_tabs.Create(m_host->GetSafeHwnd(), RECT{0, 0, 1000, 24}, &m_metrics, m_fixture->collection, 2, 0));
        ASSERT_NE(m_tabs.PageStrip(), nullptr);
    }
    void TearDown() override {
        DrainThreadMessages();
        ResetInput();
    }
    CMonitorManager& Strip() { return *m_tabs.PageStrip(); }
    int Pages() { return m_fixture->collection.PageCount().GetValue(); }
    int First() { return m_fixture->collection.FirstShownPage().GetValue(); }
    POINT OnScreen(POINT client) {
        ClientToScreen(Strip().GetSafeHwnd(), &client);
        return client;
    }
    POINT BoxCentre(int i) {
        const RECT r = Strip().BoxRect(i);
        return OnScreen({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    void Click(POINT screen, UINT button = VK_LBUTTON) {
        InjectMouseMove(screen);
        DrainThreadMessages();
        InjectMouseButton(button, true);
        InjectMouseButton(button, false);
        DrainThreadMessages();
    }

    qvtest::CHostScope m_scope;
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::unique_ptr<qvtest::CCollectionFixture> m_fixture;
    std::unique_ptr<CStripHost> m_host;
    CVritualHPManager m_tabs;
};

TEST_F(MonitorManagerTest, PlusAddsAndShowsAPageUpToEightAndTheTabsMakeRoom) {
    ASSERT_EQ(Pages(), 2);
    const int width = Strip().StripWidth();
    RECT tabs{};
    GetWindowRect(m_tabs.Tabs().GetSafeHwnd(), &tabs);
    EXPECT_EQ(tabs.right - tabs.left, 1000 - width) << "the tabs leave the strip its room";
    Click(BoxCentre(2));  // the "+" right of the two page boxes
    EXPECT_EQ(Pages(), 3);
    EXPECT_EQ(m_fixture->collection.GetActiveVirtualHPObject()->GetPageCount(), 3);
    EXPECT_EQ(First(), 1) << "the new page is shown";
    EXPECT_GT(Strip().StripWidth(), width);
    GetWindowRect(m_tabs.Tabs().GetSafeHwnd(), &tabs);
    EXPECT_EQ(tabs.right - tabs.left, 1000 - Strip().StripWidth());
    // Its picture: three boxes, the shown window over pages 2 and 3, the "+".
    InjectMouseMove({500, 500});
    DrainThreadMessages();
    RedrawWindow(m_host->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    RECT r{};
    GetWindowRect(Strip().GetSafeHwnd(), &r);
    const auto screen = CaptureScreen();
    ASSERT_TRUE(screen);
    CPixelSurface part(r.right - r.left, r.bottom - r.top);
    for (int y = 0; y < part.Height(); ++y)
        for (int x = 0; x < part.Width(); ++x) part.SetPixelValue(x, y, screen->Pixel(r.left + x, r.top + y) | 0xFF000000u);
    EXPECT_TRUE(program_test::MatchesPictureReference(part, "page-strip-three-pages", 1));

    for (int n = 4; n <= 8; ++n) {
        Click(BoxCentre(Pages()));
        EXPECT_EQ(Pages(), n);
    }
    Click(BoxCentre(Pages()));
    EXPECT_EQ(Pages(), 8) << "no ninth page";
    EXPECT_EQ(First(), 6);
}

TEST_F(MonitorManagerTest, ClicksAndDragsScrollTheShownPagesWithinTheEnds) {
    for (int i = 0; i < 3; ++i) Click(BoxCentre(Pages()));
    ASSERT_EQ(Pages(), 5);
    ASSERT_EQ(First(), 3);
    Click(BoxCentre(0));
    EXPECT_EQ(First(), 0) << "a click on a box shows it on the strip's own monitor";
    Click(BoxCentre(4));
    EXPECT_EQ(First(), 3) << "past the last first page: clamped";
    // A drag of the shown window far to the left stops at the first page.
    InjectMouseMove(BoxCentre(3));
    DrainThreadMessages();
    InjectMouseButton(VK_LBUTTON, true);
    DrainThreadMessages();
    InjectMouseMove(OnScreen({-400, 5}));
    DrainThreadMessages();
    InjectMouseButton(VK_LBUTTON, false);
    DrainThreadMessages();
    EXPECT_EQ(First(), 0);
    // One box to the right.
    const RECT b0 = Strip().BoxRect(0), b1 = Strip().BoxRect(1);
    InjectMouseMove(BoxCentre(0));
    DrainThreadMessages();
    InjectMouseButton(VK_LBUTTON, true);
    DrainThreadMessages();
    InjectMouseMove(OnScreen({(b1.left + b1.right) / 2 + 2, (b0.top + b0.bottom) / 2}));
    DrainThreadMessages();
    InjectMouseButton(VK_LBUTTON, false);
    DrainThreadMessages();
    EXPECT_EQ(First(), 1);
}

TEST_F(MonitorManagerTest, ARightClickRemovesAPageOnlyWhenMoreExistThanAreShown) {
    Click(BoxCentre(1), VK_RBUTTON);
    EXPECT_EQ(Pages(), 2) << "two pages on two monitors: nothing to remove";
    Click(BoxCentre(2));
    ASSERT_EQ(Pages(), 3);
    Click(BoxCentre(0), VK_RBUTTON);
    EXPECT_EQ(m_fixture->collection.GetActiveVirtualHPObject()->GetPageCount(), 2);
    EXPECT_EQ(Pages(), 2);
}

// More monitors in use than pages: the strip adds the pages they need, each
// a page of its own in the screen, never past 8; fewer monitors remove none.
TEST_F(MonitorManagerTest, MoreMonitorsInUseAddThePagesTheyNeedOneByOne) {
    CVirtualHP* screen = m_fixture->collection.GetActiveVirtualHPObject();
    ASSERT_EQ(screen->GetPageCount(), 2);
    Strip().UpdateFrames(5, 4);
    EXPECT_EQ(Pages(), 5);
    EXPECT_EQ(screen->GetPageCount(), 5) << "the count and the pages agree";
    for (int i = 0; i < 5; ++i) EXPECT_NE(screen->GetPage(i), nullptr);
    RECT r{};
    GetClientRect(Strip().GetSafeHwnd(), &r);
    EXPECT_EQ(r.right - r.left, Strip().StripWidth()) << "the strip grew to five boxes and the \"+\"";
    Strip().UpdateFrames(2, 9);
    EXPECT_EQ(Pages(), 5) << "fewer monitors remove no page";
    Strip().UpdateFrames(12, 0);
    EXPECT_EQ(Pages(), 8);
    EXPECT_EQ(screen->GetPageCount(), 8) << "no ninth page";
}

}  // namespace
