// A web view shown inside a window of the viewer's on the Xvfb server of the
// test program's own: the page covers the panel's client area on the screen
// as the server has it (a grab of the root window, not the viewer's own
// composition), follows the panel's new size, and leaves it when hidden.
// QV_WEB_SHOT_DIR, when set, keeps the grabs as PNG files.

// gtest and the layer before Xlib: its macros (None, Bool, Status) would
// clash with their names.
#include <gtest/gtest.h>

#include "platform/Display.h"
#include "platform/DragDrop.h"
#include "platform/Gdi.h"
#include "platform/NativeWindow.h"
#include "platform/web/HtmlView.h"
#include "platform/web/WebViews.h"

#include "tests/platform/web/PageServer.h"
#include "tests/platform/x11/X11TestSupport.h"

#include <cairo.h>

#include <cstring>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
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
        for (int round = 0; round < 200; ++round) {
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

// Types one key by its keysym through the server, as the user would.
void TypeKey(Display* dpy, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
}

// The pointer goes there first and the page hears it (as a hand moves
// before it clicks), then the button goes down and up.
void ClickAt(Display* dpy, web::WebViewId view, int x, int y, unsigned button = 1) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    XSync(dpy, False);
    web::WebViewPixel(view, 0, 0);
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    XFlush(dpy);
}

// The field page of the page server, shown on the panel; what the page
// tells through window.external.sc_command (a field's new text, a scroll)
// lands in `told`.
class EmbeddedFieldTest : public EmbeddedViewTest {
protected:
    void SetUp() override {
        EmbeddedViewTest::SetUp();
        if (HasFatalFailure()) return;
        web::CMyHtmlView::SSetup setup;
        setup.origin = m_pages.Origin();
        setup.scriptCommand = [this](const std::string& target, int) { told.push_back(target); };
        m_view = std::make_unique<web::CMyHtmlView>(setup);
        ASSERT_TRUE(m_view->Exists());
        m_view->AddDocumentCompleteCallback(&m_listener);
        m_view->NavigateTo(m_pages.Origin(), "/field.html", "");
        ASSERT_TRUE(qvtest::PumpUntil([&] { return !m_listener.told.empty(); }));
        ASSERT_TRUE(m_view->ShowIn(m_panel));
        m_area = PanelOnScreen();
        // Shown: the field (white) over the page (green) below it.
        SGrab grab;
        ASSERT_TRUE(GrabUntil(m_view->View(), [&](const SGrab& g) {
            return g.At(m_area.left + 5, m_area.top + 5) == 0xFFFFFFu && g.At(m_area.left + 5, m_area.bottom - 5) == kPage;
        }, grab));
        KeepAsPng(grab, "embedded-field.png");
        // The viewer's window has the keyboard; the test hears where it goes.
        m_viewer = Window(NativeWindowOf(m_top));
        XSelectInput(m_dpy, m_viewer, FocusChangeMask);
        SetForegroundWindow(m_top);
        ASSERT_TRUE(qvtest::PumpUntil([&] { return Focus() == m_viewer; }));
    }
    void TearDown() override {
        m_view.reset();
        EmbeddedViewTest::TearDown();
    }
    Window Focus() const {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(m_dpy, &w, &revert);
        return w;
    }
    // Waits until the viewer's window gave the keyboard to a window inside
    // it (out) or took it back (in).
    bool WaitFocus(bool backToViewer) {
        return qvtest::WaitXEvent(m_dpy, [&](const XEvent& e) {
            return e.xany.window == m_viewer && e.type == (backToViewer ? FocusIn : FocusOut) &&
                   e.xfocus.mode == NotifyNormal && e.xfocus.detail == NotifyInferior;
        });
    }
    bool Told(const std::string& what) {
        return qvtest::PumpUntil([&] { return std::find(told.begin(), told.end(), what) != told.end(); });
    }

    qvtest::CPageServer m_pages;
    CCompletions m_listener;
    std::unique_ptr<web::CMyHtmlView> m_view;
    RECT m_area{};
    Window m_viewer = 0;
    std::vector<std::string> told;
};

TEST_F(EmbeddedFieldTest, AClickGivesThePageTheKeysTabMovesOnAndAClickOnTheViewerTakesThemBack) {
    // One click into the field: the caret is there, the typed keys land in it.
    ClickAt(m_dpy, m_view->View(), m_area.left + 20, m_area.top + 20);
    ASSERT_TRUE(WaitFocus(false)) << "the page's window has the keyboard";
    // The engine handles the press after the pointer's move: the keys are
    // typed once the field has the caret, as a reader looks before typing.
    ASSERT_TRUE(Told("focus f"));
    TypeKey(m_dpy, XK_q);
    TypeKey(m_dpy, XK_v);
    ASSERT_TRUE(Told("f qv")) << m_view->CallFunction("fieldText", {web::SPageArgument("f")}).text;
    // Tab moves on to the page's next field.
    m_frame.only = {WM_KEYDOWN, WM_KEYUP, WM_CHAR};
    m_frame.Clear();
    TypeKey(m_dpy, XK_Tab);
    TypeKey(m_dpy, XK_w);
    ASSERT_TRUE(Told("g w"));
    EXPECT_EQ(m_view->CallFunction("fieldText", {web::SPageArgument("f")}).text, "qv");
    // And the screen shows what was typed: dark text in both fields.
    auto inkIn = [](const SGrab& g, int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if ((g.At(x, y) & 0xFFu) < 0x60u) return true;
        return false;
    };
    SGrab typed;
    EXPECT_TRUE(GrabUntil(m_view->View(), [&](const SGrab& g) {
        return inkIn(g, m_area.left, m_area.top + 2, m_area.left + 60, m_area.top + 58) &&
               inkIn(g, m_area.left, m_area.top + 66, m_area.left + 40, m_area.top + 92);
    }, typed));
    KeepAsPng(typed, "embedded-field-typed.png");
    // A key the page does not use is the viewer's, for its shortcuts; the
    // page's own keys are not.
    TypeKey(m_dpy, XK_F5);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return !m_frame.Of(WM_KEYDOWN).empty(); })) << "the viewer hears F5";
    EXPECT_EQ(m_frame.Of(WM_KEYDOWN).front().wParam, WPARAM(VK_F5));
    EXPECT_EQ(m_frame.Of(WM_KEYDOWN).size(), 1u);
    EXPECT_TRUE(m_frame.Of(WM_CHAR).empty());
    // Its release follows it; the releases of the page's own keys do not.
    ASSERT_TRUE(qvtest::PumpUntil([&] { return !m_frame.Of(WM_KEYUP).empty(); }));
    m_view->CallFunction("scrolled", {});
    Drain();
    ASSERT_EQ(m_frame.Of(WM_KEYUP).size(), 1u);
    EXPECT_EQ(m_frame.Of(WM_KEYUP).front().wParam, WPARAM(VK_F5));

    // A click on the viewer's own window beside the page takes the keys back.
    m_frame.only = {WM_CHAR};
    m_frame.Clear();
    ClickAt(m_dpy, m_view->View(), m_area.right + 20, m_area.bottom + 20);
    ASSERT_TRUE(WaitFocus(true));
    TypeKey(m_dpy, XK_x);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return !m_frame.Of(WM_CHAR).empty(); })) << "the viewer hears the key";
    EXPECT_EQ(m_frame.Of(WM_CHAR).front().wParam, WPARAM('x'));
    // So do keys typed while the pointer rests on the page, until the next
    // click into it.
    XTestFakeMotionEvent(m_dpy, -1, m_area.left + 20, m_area.top + 70, CurrentTime);
    XSync(m_dpy, False);
    m_view->CallFunction("scrolled", {});
    TypeKey(m_dpy, XK_y);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return m_frame.Of(WM_CHAR).size() == 2; })) << "the viewer hears the key";
    EXPECT_EQ(m_frame.Of(WM_CHAR).back().wParam, WPARAM('y'));
    EXPECT_EQ(m_view->CallFunction("fieldText", {web::SPageArgument("g")}).text, "w") << "the page does not";
}

TEST_F(EmbeddedFieldTest, TheWheelOverThePageScrollsIt) {
    ASSERT_EQ(m_view->CallFunction("scrolled", {}).number, 0);
    XTestFakeMotionEvent(m_dpy, -1, m_area.left + 50, m_area.bottom - 10, CurrentTime);
    XSync(m_dpy, False);
    for (int i = 0; i < 3; ++i) {
        XTestFakeButtonEvent(m_dpy, 5, True, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 5, False, CurrentTime);
    }
    XFlush(m_dpy);
    ASSERT_TRUE(qvtest::PumpUntil([&] {
        return std::any_of(told.begin(), told.end(), [](const std::string& t) { return t.rfind("scroll ", 0) == 0; });
    }));
    EXPECT_GT(m_view->CallFunction("scrolled", {}).number, 0);
}

// Another program's text dragged over a shown page: when nothing of the
// viewer's takes it there, the page does (it lands in the field under the
// pointer and the source hears the page's finish); when a registration of
// the viewer's takes it, the viewer has the drop and the page is left alone.
TEST_F(EmbeddedFieldTest, AnotherProgramsTextGoesToThePageUnlessTheViewerTakesIt) {
    struct CViewer final : IDropReceiver {
        bool takes = false;
        int drops = 0;
        std::string text;
        int DragEnter(const std::string* t, int, POINT) override {
            text = t ? *t : "";
            return takes ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        }
        int DragOver(int, POINT) override { return takes ? DROPEFFECT_COPY : DROPEFFECT_NONE; }
        int Drop(int, int, POINT) override {
            ++drops;
            return takes ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        }
        void DragLeave() override {}
        bool TakesTextAt(POINT) override { return takes; }
    } viewer;
    SetDropReceiver(&viewer);
    // The page's second field, some way down the page: a point the page
    // counted from anywhere but the screen would miss it.
    const POINT overField{m_area.left + 20, m_area.top + 79};
    for (bool viewerTakes : {true, false}) {
        SCOPED_TRACE(viewerTakes ? "the viewer takes it" : "the page takes it");
        viewer.takes = viewerTakes;
        const std::string text = viewerTakes ? "kept" : "dropped";
        qvtest::CTextDragSource source(qvtest::CXvfbServer::Get().Name(), text, m_viewer, overField,
                                       [this] { PostMessage(m_top, WM_NULL, 0, 0); }, 3);
        ASSERT_TRUE(qvtest::PumpUntil([&] { return source.Done(); }));
        const auto result = source.Result();
        EXPECT_TRUE(result.accepted);
        EXPECT_TRUE(result.dropAccepted);
        if (viewerTakes) {
            EXPECT_EQ(viewer.drops, 1);
            EXPECT_EQ(viewer.text, text);
            EXPECT_EQ(m_view->CallFunction("fieldText", {web::SPageArgument("g")}).text, "");
        } else {
            ASSERT_TRUE(Told("g " + text)) << m_view->CallFunction("fieldText", {web::SPageArgument("g")}).text << " f:" << m_view->CallFunction("fieldText", {web::SPageArgument("f")}).text;
            EXPECT_EQ(viewer.drops, 1) << "the viewer had no second drop";
        }
    }
    SetDropReceiver(nullptr);
}

// The viewer's own text drag (from another of its windows) let go over a
// shown page that nothing of the viewer's takes it at: the page has it.
TEST_F(EmbeddedFieldTest, AViewerDragLetGoOverAPageLandsInThePage) {
    qvtest::CHandler sourceHandler;
    std::optional<int> effect;
    sourceHandler.fn = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg != WM_LBUTTONDOWN) return false;
        effect = DoDragText(h, "from the viewer", DROPEFFECT_COPY | DROPEFFECT_MOVE);
        r = 0;
        return true;
    };
    HWND sourceWindow = MakeWindow(&sourceHandler, WS_POPUP | WS_VISIBLE, {500, 20, 600, 120});
    ASSERT_TRUE(sourceWindow);
    UpdateWindow(sourceWindow);
    struct CViewer final : IDropReceiver {
        std::function<void()> onEnter;
        int enters = 0, drops = 0;
        int DragEnter(const std::string*, int, POINT) override {
            if (enters++ == 0) onEnter();
            return DROPEFFECT_NONE;
        }
        int DragOver(int, POINT) override { return DROPEFFECT_NONE; }
        int Drop(int, int, POINT) override {
            ++drops;
            return DROPEFFECT_NONE;
        }
        void DragLeave() override {}
        bool TakesTextAt(POINT) override { return false; }
    } viewer;
    viewer.onEnter = [&] {
        XTestFakeMotionEvent(m_dpy, -1, m_area.left + 20, m_area.top + 77, CurrentTime);
        XTestFakeMotionEvent(m_dpy, -1, m_area.left + 25, m_area.top + 79, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
        XFlush(m_dpy);
    };
    SetDropReceiver(&viewer);
    XTestFakeMotionEvent(m_dpy, -1, 550, 70, CurrentTime);
    XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
    XFlush(m_dpy);
    ASSERT_TRUE(qvtest::PumpUntil([&] { return effect.has_value(); }));
    EXPECT_NE(*effect, DROPEFFECT_NONE) << "the page took the text";
    EXPECT_TRUE(Told("g from the viewer")) << m_view->CallFunction("fieldText", {web::SPageArgument("g")}).text;
    EXPECT_EQ(viewer.drops, 0);
    SetDropReceiver(nullptr);
    DestroyTestWindows({sourceWindow});
}

// The holder's registry as the view uses it: what is registered now.
class CDropRegistry final : public web::IReportDropRegistry {
public:
    struct SEntry {
        HWND window;
        web::EReportDrop kind;
        int keyState, effect;
    };
    void* RegisterReportDrop(HWND window, web::EReportDrop kind, int keyState, int effect) override {
        auto entry = std::make_unique<SEntry>(SEntry{window, kind, keyState, effect});
        void* handle = entry.get();
        live.push_back(std::move(entry));
        ++made;
        return handle;
    }
    void UnregisterReportDrop(HWND window, void* handle) override {
        auto it = std::find_if(live.begin(), live.end(), [&](const auto& e) { return e.get() == handle; });
        ASSERT_NE(it, live.end()) << "a handle the registry gave";
        EXPECT_EQ((*it)->window, window);
        live.erase(it);
    }
    const SEntry* Of(web::EReportDrop kind) const {
        for (const auto& e : live)
            if (e->kind == kind) return e.get();
        return nullptr;
    }
    std::vector<std::unique_ptr<SEntry>> live;
    int made = 0;
};

TEST_F(EmbeddedViewTest, TheReportLinkDropsFollowTheWindowTheViewShowsInAndEndWithIt) {
    CDropRegistry registry;
    HWND other = MakeWindow(&m_frame, WS_CHILD | WS_VISIBLE, {250, 30, 390, 150}, m_top);
    ASSERT_TRUE(other);
    {
        web::CMyHtmlView::SSetup setup;
        setup.origin = "http://127.0.0.1:1";
        web::CMyHtmlView view(setup);
        view.RegisterReportCopyDrop(&registry);
        EXPECT_TRUE(registry.live.empty()) << "not shown anywhere yet";
        view.ShowIn(m_panel);
        view.RegisterReportLinkDrop(&registry);
        view.RegisterReportMoveDrop(&registry);
        ASSERT_EQ(registry.live.size(), 3u);
        const int left = int(MK_LBUTTON), ctrl = int(MK_CONTROL);
        struct SKind {
            web::EReportDrop kind;
            int keyState, effect;
        };
        for (SKind k : {SKind{web::EReportDrop::Copy, left | ctrl, 1}, SKind{web::EReportDrop::Link, left, 4},
                        SKind{web::EReportDrop::Move, left, 2}}) {
            const CDropRegistry::SEntry* e = registry.Of(k.kind);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->window, m_panel);
            EXPECT_EQ(e->keyState, k.keyState);
            EXPECT_EQ(e->effect, k.effect);
        }
        // Registered again: the earlier one of its kind goes first.
        view.RegisterReportCopyDrop(&registry);
        EXPECT_EQ(registry.live.size(), 3u);
        EXPECT_EQ(registry.made, 4);
        // Shown in another window, the drops go with it; shown there again, nothing changes.
        view.ShowIn(other);
        view.ShowIn(other);
        ASSERT_EQ(registry.live.size(), 3u);
        EXPECT_EQ(registry.made, 7);
        for (const auto& e : registry.live) EXPECT_EQ(e->window, other);
    }
    EXPECT_TRUE(registry.live.empty()) << "the view's end takes its drops away";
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
