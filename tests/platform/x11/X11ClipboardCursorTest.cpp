/*
 * Checks the platform layer's clipboard, cursors and declared monitors against a real X server,
 * looking at each from the server side as well as through the layer's own calls. Clipboard tests
 * run in two directions: content set through the layer is fetched with raw selection requests, and
 * content held by a foreign owner is read back through the layer. Since the server and the layer
 * answer asynchronously, a test triggers a change, waits for the matching X event or window
 * message, and then compares. Pixel patterns are generated, so content can be checked after
 * conversion between formats.
 */
#include "X11TestSupport.h"

#include <atomic>
#include <thread>

#include "platform/Clipboard.h"
#include "platform/ClipboardImage.h"
#include "platform/Cursor.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "platform/X11Internal.h"

#include <X11/extensions/Xfixes.h>
#include <random>

using namespace qvtest;

namespace {

class X11ClipboardTest : public X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        // Without a usable server the rest of the setup is skipped and m_win stays 0, as the calls
        // below need a live m_dpy.
        if (!Ready()) return;
        m_win = XCreateSimpleWindow(m_dpy, m_root, 0, 0, 1, 1, 0, 0, 0);
        XSelectInput(m_dpy, m_win, PropertyChangeMask);
        XSync(m_dpy, False);
    }
    // Another program asking for the clipboard in one target.
    bool Request(const char* target, std::vector<uint8_t>& out, std::string* type = nullptr) {
        Atom prop = XInternAtom(m_dpy, "TEST_SEL", False);
        // The selection owner writes its answer into prop on m_win, then a SelectionNotify event
        // reports the outcome. That event reaches the requestor without being selected in the
        // event mask.
        XConvertSelection(m_dpy, XInternAtom(m_dpy, "CLIPBOARD", False), XInternAtom(m_dpy, target, False), prop, m_win,
                          CurrentTime);
        XEvent got{};
        if (!WaitXEvent(m_dpy, [&](const XEvent& e) {
                if (e.type != SelectionNotify) return false;
                got = e;
                return true;
            }))
            return false;
        // A property of None is how the protocol reports a refused target, so a refusal returns
        // false and leaves out and type untouched.
        if (got.xselection.property == None) return false;
        Atom t;
        int format;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so 1 << 24 allows 64 MiB in one read. True deletes the
        // property once it is read to the end, leaving the name free for the next request.
        XGetWindowProperty(m_dpy, m_win, prop, 0, 1 << 24, True, AnyPropertyType, &t, &format, &n, &after, &data);
        out.clear();
        // Xlib returns format-32 items as longs, which take 8 bytes each on 64-bit Linux. Each is
        // narrowed to 4 bytes, so two atoms give 8 bytes in out, not 16. For 8-bit data n is
        // already the byte count.
        if (format == 32) {
            for (unsigned long i = 0; i < n; ++i) {
                auto v = static_cast<uint32_t>(reinterpret_cast<unsigned long*>(data)[i]);
                out.insert(out.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
            }
        } else if (data) {
            out.assign(data, data + n);
        }
        if (type) {
            char* name = XGetAtomName(m_dpy, t);
            *type = name;
            XFree(name);
        }
        if (data) XFree(data);
        return true;
    }

    Window m_win = 0;
};

// Opaque pixels whose channels depend on position, so shifted or swapped rows, columns or channels
// show up. The seed moves red alone: with seed 99, pixel (10, 3) has red 50 + 99 = 149, green 21
// and blue 10 ^ 3 = 9.
std::unique_ptr<CPixelSurface> Pattern(int w, int h, int seed) {
    auto s = std::make_unique<CPixelSurface>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s->SetPixelValue(x, y, 0xFF000000u | static_cast<uint32_t>((x * 5 + seed) & 255) << 16 |
                                       static_cast<uint32_t>((y * 7) & 255) << 8 | static_cast<uint32_t>((x ^ y) & 255));
    return s;
}

// Sizes must match first, which keeps the loops inside both surfaces. The mask leaves alpha out,
// so a format that does not keep the top byte still compares equal.
bool SamePixels(const CPixelSurface& a, const CPixelSurface& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if ((a.Pixel(x, y) & 0xFFFFFF) != (b.Pixel(x, y) & 0xFFFFFF)) return false;
    return true;
}

// Another program owning the clipboard with text and a PNG.
CSelectionOwner::Answer OtherProgram(std::string text, std::vector<uint8_t> png) {
    // The lambda owns the text and the PNG, because requests arrive after OtherProgram has
    // returned.
    return [text = std::move(text), png = std::move(png)](Display* dpy, const XSelectionRequestEvent& r) -> Atom {
        Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False), pngType = XInternAtom(dpy, "image/png", False);
        if (r.target == XInternAtom(dpy, "TARGETS", False)) {
            // Format 32 makes Xlib read an array of long, whatever its width, so uint32_t elements
            // would be misread on 64-bit.
            long targets[] = {static_cast<long>(utf8), static_cast<long>(pngType)};
            XChangeProperty(dpy, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(targets), 2);
        } else if (r.target == utf8) {
            XChangeProperty(dpy, r.requestor, r.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        } else if (r.target == pngType) {
            XChangeProperty(dpy, r.requestor, r.property, pngType, 8, PropModeReplace, png.data(),
                            static_cast<int>(png.size()));
        } else {
            return None;
        }
        return r.property;
    };
}

TEST_F(X11ClipboardTest, TextAndImagesGoOutToOtherProgramsAndComeBack) {
    CHandler h;
    h.only = {WM_CLIPBOARDUPDATE};
    HWND w = Show(&h, "clipboard", {0, 0, 100, 100});
    ASSERT_TRUE(AddClipboardFormatListener(w));
    // Out: text, as UTF-8 and as Latin-1.
    const std::string text = "Grüße ✓ 日本語";
    ASSERT_TRUE(SetClipboardText(w, text));
    ASSERT_TRUE(PumpUntil([&] { return h.Of(WM_CLIPBOARDUPDATE).size() == 1; }));
    std::vector<uint8_t> got;
    std::string type;
    ASSERT_TRUE(Request("UTF8_STRING", got, &type));
    EXPECT_EQ(std::string(got.begin(), got.end()), text);
    EXPECT_EQ(type, "UTF8_STRING");
    ASSERT_TRUE(Request("STRING", got));
    // ü and ß become the single bytes FC and DF; ✓ and the three Japanese characters have no
    // Latin-1 code and become one question mark each. The literal is split because "e" is a hex
    // digit and would otherwise be taken into the \xDF escape.
    EXPECT_EQ(std::string(got.begin(), got.end()), "Gr\xFC\xDF" "e ? ???");
    ASSERT_TRUE(Request("TARGETS", got));
    std::vector<std::string> targets;
    for (size_t i = 0; i + 4 <= got.size(); i += 4) {
        uint32_t a;
        // Request packs each atom into 4 bytes; copying them out avoids reading a uint32_t through
        // a byte pointer.
        std::memcpy(&a, got.data() + i, 4);
        char* n = XGetAtomName(m_dpy, a);
        targets.emplace_back(n);
        XFree(n);
    }
    EXPECT_NE(std::find(targets.begin(), targets.end(), "UTF8_STRING"), targets.end());
    EXPECT_EQ(std::find(targets.begin(), targets.end(), "image/png"), targets.end());
    EXPECT_FALSE(Request("image/png", got));  // no image there: refused
    // Out: an image as a DIB goes as PNG and as BMP.
    auto image = Pattern(64, 48, 0);
    auto dib = DibFromSurface(*image);
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_DIB, dib.data(), dib.size()));
    ASSERT_TRUE(CloseClipboard());
    ASSERT_TRUE(Request("image/png", got, &type));
    EXPECT_EQ(type, "image/png");
    auto back = SurfaceFromPng(got.data(), got.size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(SamePixels(*back, *image));
    ASSERT_TRUE(Request("image/bmp", got));
    back = SurfaceFromBmpFile(got.data(), got.size());
    ASSERT_TRUE(back);
    EXPECT_TRUE(SamePixels(*back, *image));

    // Back: another program copies text and an image; the viewer hears of
    // the change and reads both.
    Drain();  // our own changes' notices are out of the way
    // Taken after the drain and before the new owner appears, so a different number later can be
    // put down to the other program.
    DWORD seq = GetClipboardSequenceNumber();
    // Old notices must go, or the wait for a non-empty list below would succeed at once.
    h.Clear();
    auto other = Pattern(40, 30, 99);
    // X keeps no copy of a selection: the owner serves each request, so this object has to live
    // until the last read below.
    CSelectionOwner owner(CXvfbServer::Get().Name(), OtherProgram("από άλλο πρόγραμμα ½", PngFromSurface(*other)));
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_CLIPBOARDUPDATE).empty(); }));
    EXPECT_NE(GetClipboardSequenceNumber(), seq);
    // The other program lists just UTF8_STRING and image/png, so the layer has to map these to its
    // own formats, and CF_DIB has to come out of the PNG.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    std::string readText;
    ASSERT_TRUE(GetClipboardText(&readText));
    EXPECT_EQ(readText, "από άλλο πρόγραμμα ½");
    ASSERT_TRUE(OpenClipboard(w));
    std::vector<uint8_t> readDib, readPng;
    EXPECT_TRUE(GetClipboardData(CF_DIB, &readDib));
    EXPECT_TRUE(GetClipboardData(ClipboardFormatPng(), &readPng));
    CloseClipboard();
    auto fromDib = SurfaceFromDib(readDib.data(), readDib.size());
    ASSERT_TRUE(fromDib);
    EXPECT_TRUE(SamePixels(*fromDib, *other));
    auto fromPng = SurfaceFromPng(readPng.data(), readPng.size());
    ASSERT_TRUE(fromPng);
    EXPECT_TRUE(SamePixels(*fromPng, *other));
}

// Data above a megabyte goes in pieces (INCR) both ways: the viewer's
// own reader, a client of its own, fetches a large image the viewer owns.
TEST_F(X11ClipboardTest, LargeImagesTravelInPieces) {
    CHandler h;
    HWND w = Show(&h, "large", {0, 0, 100, 100});
    // Random colours hardly compress, so the PNG stays near its raw 900 * 700 * 3 = 1,890,000
    // bytes, above the 1,048,576 of a megabyte. The fixed seed gives the same image on every run.
    CPixelSurface noise(900, 700);
    std::mt19937 rng(7);
    for (int y = 0; y < noise.Height(); ++y)
        for (int x = 0; x < noise.Width(); ++x) noise.SetPixelValue(x, y, 0xFF000000u | (rng() & 0xFFFFFFu));
    auto dib = DibFromSurface(noise);
    ASSERT_TRUE(OpenClipboard(w));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_TRUE(SetClipboardData(CF_DIB, dib.data(), dib.size()));
    ASSERT_TRUE(CloseClipboard());
    platform_detail::CX11SelectionReader reader;
    ASSERT_TRUE(reader.Open(CXvfbServer::Get().Name().c_str()));
    for (const char* target : {"image/png", "image/bmp"}) {
        std::vector<uint8_t> got;
        std::string type;
        ASSERT_TRUE(reader.Read(target, got, &type)) << target;
        EXPECT_EQ(type, target);
        // Guards the test's premise: a smaller result would pass the pixel check without ever
        // reaching the size this test is about.
        EXPECT_GT(got.size(), size_t{1} << 20) << target;
        auto back = std::string(target) == "image/png" ? SurfaceFromPng(got.data(), got.size())
                                                       : SurfaceFromBmpFile(got.data(), got.size());
        ASSERT_TRUE(back) << target;
        EXPECT_TRUE(SamePixels(*back, noise)) << target;
    }
}

// Cursors: the image cursor reaches the server with its hot spot and
// alpha; standard ones come from the theme (or the core cursor font).
TEST_F(X11ClipboardTest, CursorsFromImagesAndTheTheme) {
    // Extension event numbers are assigned by the server, so the cursor event is recognised by its
    // offset from this base.
    int fixesEvent = 0, fixesError = 0;
    ASSERT_TRUE(XFixesQueryExtension(m_dpy, &fixesEvent, &fixesError));
    // Selected before any cursor is set, since the server does not report changes made earlier.
    XFixesSelectCursorInput(m_dpy, DefaultRootWindow(m_dpy), XFixesDisplayCursorNotifyMask);
    CHandler h;
    Show(&h, "cursor", {0, 0, 300, 300});
    // The server displays the cursor of the window under the pointer, so the pointer has to be
    // inside the new window for SetCursor to show.
    XTestFakeMotionEvent(m_dpy, -1, 100, 100, 0);
    XSync(m_dpy, False);
    CPixelSurface image(24, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x) {
            // Alpha runs from 15 at x = 0 to 245 at x = 23, within a byte. At (10, 10) it is 115,
            // giving red 115 * 10 / 20 = 57 and green 57.
            uint32_t a = static_cast<uint32_t>(x * 10 + 15);
            // Premultiplied: no channel above its alpha.
            image.SetPixelValue(x, y, a << 24 | (a * static_cast<uint32_t>(y) / 20) << 16 | (a / 2) << 8 | 0);
        }
    HCURSOR c = CreateCursorFromImage(image, 5, 7);
    ASSERT_TRUE(c);
    SetCursor(c);
    XFixesCursorImage* ci = nullptr;
    // Other cursor changes may be reported first, so each event fetches the current image, frees
    // the one before, and the size decides. The matching image stays in ci for the checks after
    // the wait.
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) {
        if (e.type != fixesEvent + XFixesCursorNotify) return false;
        if (ci) XFree(ci);
        ci = XFixesGetCursorImage(m_dpy);
        return ci && ci->width == 24 && ci->height == 20;
    }));
    EXPECT_EQ(ci->xhot, 5);
    EXPECT_EQ(ci->yhot, 7);
    int differ = 0;
    // XFixes stores each premultiplied ARGB pixel in an unsigned long, row by row; the cast keeps
    // the 32 bits that carry the pixel.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 24; ++x)
            if (static_cast<uint32_t>(ci->pixels[y * 24 + x]) != image.Pixel(x, y)) ++differ;
    EXPECT_EQ(differ, 0);
    XFree(ci);
    // The next wait frees ci when it is set, so a stale pointer here would be freed twice.
    ci = nullptr;
    // A standard shape replaces it.
    SetCursor(LoadCursor(nullptr, IDC_CROSS));
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) {
        if (e.type != fixesEvent + XFixesCursorNotify) return false;
        if (ci) XFree(ci);
        ci = XFixesGetCursorImage(m_dpy);
        // The size of a standard shape depends on the theme, so the test accepts whatever is no
        // longer 24 by 20.
        return ci && !(ci->width == 24 && ci->height == 20);
    }));
    EXPECT_GT(ci->width, 0);
    XFree(ci);
    EXPECT_TRUE(DestroyCursor(c));
}

// Two monitors declared over one wide screen: placement, DPI and input
// follow the declared monitors on the real server too.
TEST_F(X11ClipboardTest, VirtualMonitorsSplitTheWideScreen) {
    CHandler h;
    h.only = {WM_DPICHANGED, WM_DISPLAYCHANGE, WM_LBUTTONDOWN};
    HWND w = Show(&h, "placement", {100, 100, 500, 400});
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;1920x1080+1920+0@1.5"));
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_DISPLAYCHANGE).empty(); }));
    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
    EXPECT_EQ(GetDpiForWindow(w), 96u);
    // SWP_NOSIZE makes the two zeros irrelevant. x = 2000 lies on the second monitor, which starts
    // at 1920, and its scale of 1.5 gives 96 * 1.5 = 144 DPI. The check that follows does not
    // pump, so WM_DPICHANGED must arrive during this call.
    SetWindowPos(w, nullptr, 2000, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_EQ(h.Of(WM_DPICHANGED).size(), 1u);
    EXPECT_EQ(LOWORD(h.Of(WM_DPICHANGED)[0].wParam), 144);
    // The server has to have moved the window before the click, or the press at 2100 would miss
    // it.
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) {
        return e.type == ConfigureNotify && e.xconfigure.window == m_x[w] && e.xconfigure.x == 2000;
    }));
    SMonitorInfo mi;
    ASSERT_TRUE(GetMonitorInfo(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), &mi));
    EXPECT_EQ(mi.rcMonitor, (RECT{1920, 0, 3840, 1080}));
    XTestFakeMotionEvent(m_dpy, -1, 2100, 150, 0);
    XTestFakeButtonEvent(m_dpy, 1, True, 0);
    XTestFakeButtonEvent(m_dpy, 1, False, 0);
    XSync(m_dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_LBUTTONDOWN).empty(); }));
    // Client coordinates: 2100 - 2000 = 100 and 150 - 100 = 50.
    EXPECT_EQ(h.Of(WM_LBUTTONDOWN)[0].lParam, MAKEPOINTLPARAM(100, 50));
    // Without the declaration the server's one monitor is back.
    h.Clear();
    // An empty list withdraws the declaration, and the full 3840 pixel width becomes one monitor
    // again.
    ASSERT_TRUE(SetVirtualMonitors({}));
    ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_DISPLAYCHANGE).empty(); }));
    EXPECT_EQ(GetMonitors().size(), 1u);
    EXPECT_EQ(GetMonitors()[0].rcMonitor, (RECT{0, 0, 3840, 1080}));
}

}  // namespace
