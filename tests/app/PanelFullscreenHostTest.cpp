// A grid-cell panel on its whole monitor: the application's full-screen
// window takes it over the monitor of its page, shows it there, and gives it
// back to its cell.
#include <gtest/gtest.h>

#include "app/frames/PanelFullscreenHost.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/Window.h"
#include "tests/app/AppShellTestSupport.h"
#include "tests/layout/LayoutTestSupport.h"

using namespace qvtest;

namespace {

// Registers the host for the length of a test. The destructor also runs when an ASSERT leaves the
// test early, so neither the host pointer nor the virtual monitors reach the next test. Declare it
// after the host, so that it is unregistered before the host is destroyed.
struct SFullscreenScope {
    explicit SFullscreenScope(IPanelFullscreenHost* host) { SetPanelFullscreenHost(host); }
    ~SFullscreenScope() {
        SetPanelFullscreenHost(nullptr);
        SetVirtualMonitors({});
    }
};

// A COLORREF keeps red in its lowest byte, while the surface pixel has alpha on top, then red,
// green and blue. RGB(20, 180, 60) becomes 0xFF14B43C.
uint32_t OpaquePixel(COLORREF c) { return 0xFF000000u | GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c); }

RECT ScreenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

}  // namespace

TEST(PanelFullscreenHost, CarriesACellPanelOverTheMonitorOfItsPageAndBack) {
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;1280x1024+1920+0"));
    CPanelFullscreenHost host(nullptr);
    SFullscreenScope scope(&host);
    CHostScope gridHost;
    CPageFixture f(600, 400, 2, 10);
    // The page's view stands on the second monitor.
    SetWindowPos(f.view.GetHwnd(), nullptr, 1950, 100, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    f.page->SetGrid(2, 1);
    CGridCell* cell = f.page->Cells()[0].get();
    ASSERT_TRUE(cell->CreateContent("image", ImageState(RGB(20, 180, 60), "s"), true));
    auto* panel = static_cast<CTestImagePanel*>(cell->GetContent());
    // Taken before maximizing, to compare with the place after the restore.
    const RECT inCell = ScreenRect(panel->GetHwnd());

    panel->Maximize(false, nullptr);
    qvshell::DrainMessages();
    ASSERT_TRUE(panel->IsPanelMaximized());
    CPanelFullscreenWnd* window = host.WindowOf(panel->GetHwnd());
    ASSERT_NE(window, nullptr);
    // The second monitor starts at x 1920 and is 1280 wide, so its right edge is 3200.
    EXPECT_EQ(ScreenRect(window->GetSafeHwnd()), (RECT{1920, 0, 3200, 1024}));
    EXPECT_EQ(ScreenRect(panel->GetHwnd()), (RECT{1920, 0, 3200, 1024}));
    EXPECT_FALSE(host.CarryPanel(panel->GetHwnd(), f.page->GetSafeHwnd())) << "a panel is carried once";
    UpdateWindow(window->GetSafeHwnd());
    // Forces the window and its children to paint now; the pixels are read straight afterwards.
    RedrawWindow(window->GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    auto surface = GetWindowSurface(window->GetSafeHwnd());
    ASSERT_TRUE(surface);
    // Two opposite corners and the centre: (1279, 1023) is the last pixel of a 1280x1024 window.
    for (POINT p : {POINT{0, 0}, POINT{1279, 1023}, POINT{640, 512}})
        EXPECT_EQ(surface->Pixel(p.x, p.y), OpaquePixel(RGB(20, 180, 60))) << p.x << "," << p.y;

    panel->Restore();
    qvshell::DrainMessages();
    EXPECT_EQ(host.WindowOf(panel->GetHwnd()), nullptr);
    EXPECT_EQ(GetParent(panel->GetHwnd()), f.page->GetSafeHwnd());
    EXPECT_EQ(ScreenRect(panel->GetHwnd()), inCell);
    EXPECT_FALSE(panel->IsPanelMaximized());
}
