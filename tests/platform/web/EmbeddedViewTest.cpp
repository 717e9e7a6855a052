// A web view shown inside a window of the viewer's on the Xvfb server of the
// test program's own: the page covers the panel's client area on the screen
// as the server has it (a grab of the root window, not the viewer's own
// composition), follows the panel's new size, and leaves it when hidden.
// QV_WEB_SHOT_DIR, when set, keeps the grabs as PNG files.

// gtest and the layer before Xlib: its macros (None, Bool, Status) would
// clash with their names.
#include <gtest/gtest.h>

#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/web/HtmlView.h"
#include "platform/web/WebViews.h"

#include "tests/platform/x11/X11TestSupport.h"

#include <cairo.h>

#include <cstring>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using qvtest::Drain;
using qvtest::MakeWindow;
using qvtest::DestroyTestWindows;

// The screen's pixels of one rectangle, as 0xRRGGBB.
struct SGrab {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int sx, int sy) const { return pixels[size_t((sy - y) * width + (sx - x))]; }
};

SGrab GrabScreen(Display* dpy, int x, int y, int width, int height) {
    SGrab grab{x, y, width, height, {}};
    XSync(dpy, False);
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return grab;
    grab.pixels.resize(size_t(width) * size_t(height));
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) grab.pixels[size_t(j * width + i)] = uint32_t(XGetPixel(image, i, j)) & 0xFFFFFFu;
    XDestroyImage(image);
    return grab;
}

void KeepAsPng(const SGrab& grab, const std::string& name) {
    const char* folder = std::getenv("QV_WEB_SHOT_DIR");
    if (!folder || !*folder || grab.pixels.empty()) return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, grab.width, grab.height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int j = 0; j < grab.height; ++j)
        std::memcpy(data + j * stride, &grab.pixels[size_t(j * grab.width)], size_t(grab.width) * 4);
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, (std::string(folder) + "/" + name).c_str());
    cairo_surface_destroy(surface);
}

class CCompletions : public web::IOnDocumentCompleteCallback {
public:
    void OnDocumentComplete(const std::string& url, bool success) override { told.emplace_back(url, success); }
    std::vector<std::pair<std::string, bool>> told;
};

constexpr uint32_t kPage = 0x20A040;    // the empty page's colour
constexpr COLORREF kBackdrop = RGB(0x40, 0x10, 0x60);  // the viewer window's own

class EmbeddedViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(qvtest::CXvfbServer::Get().Ok()) << qvtest::CXvfbServer::Get().Error(); }
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(web::WebViewsAvailable(&why)) << why;
        m_dpy = XOpenDisplay(qvtest::CXvfbServer::Get().Name().c_str());
        ASSERT_NE(m_dpy, nullptr);
        m_frame.fn = [](HWND h, UINT msg, WPARAM, LPARAM, LRESULT& r) {
            if (msg != WM_PAINT) return false;
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            HBRUSH brush = CreateSolidBrush(kBackdrop);
            FillRect(dc, &ps.rcPaint, brush);
            DeleteObject(brush);
            EndPaint(h, &ps);
            r = 0;
            return true;
        };
        m_top = MakeWindow(&m_frame, WS_POPUP | WS_VISIBLE, {30, 20, 430, 320});
        m_panel = MakeWindow(&m_frame, WS_CHILD | WS_VISIBLE, {40, 30, 240, 150}, m_top);
        ASSERT_TRUE(m_top && m_panel);
        UpdateWindow(m_top);
        Drain();
    }
    void TearDown() override {
        DestroyTestWindows({m_top});
        if (m_dpy) XCloseDisplay(m_dpy);
    }

    // The panel's client area on the screen.
    RECT PanelOnScreen() const {
        RECT client{};
        GetClientRect(m_panel, &client);
        POINT origin{0, 0};
        ClientToScreen(m_panel, &origin);
        return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }

    // Grabs the area around the panel until `shows` holds for it. Each round
    // waits for the engine to draw a frame of the page (a snapshot), not for
    // the clock; a bounded number of rounds.
    bool GrabUntil(web::WebViewId view, const std::function<bool(const SGrab&)>& shows, SGrab& grab) {
        for (int round = 0; round < 50; ++round) {
            Drain();
            web::WebViewPixel(view, 0, 0);
            grab = GrabScreen(m_dpy, 30, 20, 400, 300);
            if (!grab.pixels.empty() && shows(grab)) return true;
        }
        return false;
    }

    Display* m_dpy = nullptr;
    qvtest::CHandler m_frame;
    HWND m_top = nullptr, m_panel = nullptr;
};

// Whether the page's colour fills `area` exactly: every pixel inside, and
// none of the ring of pixels just outside it.
bool FillsExactly(const SGrab& grab, const RECT& area) {
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (grab.At(x, y) != kPage) return false;
    for (int x = area.left - 1; x <= area.right; ++x)
        if (grab.At(x, area.top - 1) == kPage || grab.At(x, area.bottom) == kPage) return false;
    for (int y = area.top; y < area.bottom; ++y)
        if (grab.At(area.left - 1, y) == kPage || grab.At(area.right, y) == kPage) return false;
    return true;
}

// Whether the grab shows the viewer's window alone.
bool OnlyTheBackdrop(const SGrab& grab) {
    for (uint32_t p : grab.pixels)
        if (p != 0x401060u) return false;
    return true;
}

TEST_F(EmbeddedViewTest, ThePageFillsThePanelFollowsItsSizeAndLeavesWhenHidden) {
    web::CMyHtmlView::SSetup setup;
    setup.origin = "http://127.0.0.1:1";
    setup.blankColour = RGB(0x20, 0xA0, 0x40);
    web::CMyHtmlView view(setup);
    ASSERT_TRUE(view.Exists());
    CCompletions listener;
    view.AddDocumentCompleteCallback(&listener);
    view.NavigateBlank();
    ASSERT_TRUE(qvtest::PumpUntil([&] { return !listener.told.empty(); }));

    SGrab grab;
    EXPECT_TRUE(GrabUntil(view.View(), OnlyTheBackdrop, grab)) << "not shown before it is asked";
    ASSERT_TRUE(view.ShowIn(m_panel));
    const RECT first = PanelOnScreen();
    EXPECT_EQ(first.right - first.left, 200);
    EXPECT_TRUE(GrabUntil(view.View(), [&](const SGrab& g) { return FillsExactly(g, first); }, grab));
    EXPECT_EQ(grab.At(first.left - 1, first.top - 1), uint32_t(0x401060)) << "the viewer's window around it";
    KeepAsPng(grab, "embedded-view.png");

    // The panel grows; shown again, the page covers the new area.
    MoveWindow(m_panel, 20, 40, 330, 220, TRUE);
    Drain();
    ASSERT_TRUE(view.ShowIn(m_panel));
    const RECT second = PanelOnScreen();
    EXPECT_EQ(second.right - second.left, 330);
    EXPECT_TRUE(GrabUntil(view.View(), [&](const SGrab& g) { return FillsExactly(g, second); }, grab));
    KeepAsPng(grab, "embedded-view-resized.png");

    view.Hide();
    EXPECT_TRUE(GrabUntil(view.View(), OnlyTheBackdrop, grab)) << "hidden, the viewer's window shows again";
    KeepAsPng(grab, "embedded-view-hidden.png");
    // Still a running page.
    EXPECT_EQ(web::WebViewAddress(view.View()), "about:blank");
}

TEST_F(EmbeddedViewTest, AWindowWithoutAServerWindowGetsNoPage) {
    web::CMyHtmlView::SSetup setup;
    setup.origin = "http://127.0.0.1:1";
    web::CMyHtmlView view(setup);
    ASSERT_TRUE(view.Exists());
    EXPECT_FALSE(view.ShowIn(nullptr));
    EXPECT_FALSE(web::ShowWebViewIn(view.View(), 0, 0, 0, 100, 100));
    EXPECT_FALSE(web::ShowWebViewIn(view.View(), XID(m_dpy ? DefaultRootWindow(m_dpy) : 0), 0, 0, 0, 100))
        << "no size";
    // A window id the server does not know: refused, nothing breaks.
    EXPECT_FALSE(web::ShowWebViewIn(view.View(), 0x7FFFFF01ul, 0, 0, 100, 100));
    EXPECT_TRUE(view.ShowIn(m_panel)) << "the view is still usable";
}

}  // namespace
