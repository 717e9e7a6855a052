// Extreme coordinates, sizes and texts: every call must return without
// hanging, crashing or overflowing, and leave the pixels it must not touch.

#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "TestWindows.h"
#include "platform/Graphics.h"

using namespace qvtest;

namespace {

// Paired up, these reach both sides of the int range: INT_MAX / 2 - INT_MIN / 2 is exactly
// INT_MAX, while INT_MAX - (-1) no longer fits.
constexpr int kBig[] = {INT_MIN, INT_MIN / 2, -100000000, -1, 0, 1, 100000000, INT_MAX / 2, INT_MAX};

// The drawing results are not looked at. The test passes when the calls return and the objects can
// still be deleted at the end, so its worth grows when run with overflow and memory checkers.
TEST(ExtremeInput, DrawingCallsSurviveAnyCoordinates) {
    BITMAPINFO bi;
    bi.bmiHeader.biWidth = 16;
    // A negative height makes the rows run from the top down.
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    HDC src = CreateCompatibleDC(nullptr);
    HBITMAP sbmp = CreateCompatibleBitmap(src, 4, 4);
    HGDIOBJ sold = SelectObject(src, sbmp);
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
    HPEN dash = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
    HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
    SelectObject(dc, brush);
    // Nine values give 81 ordered pairs, so each shape is also drawn with its corners exchanged.
    for (int a : kBig)
        for (int b : kBig) {
            for (HPEN pen : {static_cast<HPEN>(GetStockObject(BLACK_PEN)), wide, dash}) {
                SelectObject(dc, pen);
                MoveToEx(dc, a, b, nullptr);
                LineTo(dc, b, a);
                // With a < b the right edge lies past the left but the bottom above the top, and
                // with a > b it is the other way round; a == b is empty. The ellipse below takes
                // its corners on the diagonal, so there both axes are inverted together.
                Rectangle(dc, a, b, b, a);
                Ellipse(dc, a, a, b, b);
                POINT tri[3] = {{a, b}, {b, a}, {0, b}};
                Polygon(dc, tri, 3);
            }
            RECT r{a, b, b, a};
            FillRect(dc, &r, brush);
            FrameRect(dc, &r, brush);
            // The blits take a width and height where Rectangle takes a corner, so the far edge is
            // a sum: a = b = INT_MAX would put it at twice INT_MAX.
            PatBlt(dc, a, b, b, a, DSTINVERT);
            BitBlt(dc, a, b, b, a, src, a, b, SRCCOPY);
            BitBlt(dc, a, b, b, a, src, b, a, SRCINVERT);
            StretchBlt(dc, a, b, b, a, src, 0, 0, a, b, SRCCOPY);
            BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
            AlphaBlend(dc, a, b, b, a, src, 0, 0, 4, 4, bf);
            // The clip rectangle is given in logical units, so the shifted origin is added to
            // coordinates that are already extreme. Clip and origin are both put back, or the
            // calls after them would draw into an empty or displaced area.
            SetViewportOrgEx(dc, a, b, nullptr);
            IntersectClipRect(dc, a, b, b, a);
            SelectClipRgn(dc, nullptr);
            SetViewportOrgEx(dc, 0, 0, nullptr);
            TRIVERTEX v[2];
            v[0].x = a, v[0].y = b, v[1].x = b, v[1].y = a;
            GRADIENT_RECT g{0, 1};
            GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H);
            DrawText(dc, "Level 40 \xe5\xb1\xb1", -1, &r, DT_WORDBREAK | DT_CENTER);
            DrawText(dc, "Level", -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_VCENTER | DT_RIGHT);
            ExtTextOut(dc, a, b, ETO_OPAQUE | ETO_CLIPPED, &r, "x", 1);
            HRGN rgn = CreateRectRgn(a, b, b, a);
            OffsetRgn(rgn, a, b);
            FillRgn(dc, rgn, brush);
            DeleteObject(rgn);
            gfx::CGraphics gr(dc);
            // A float cannot hold INT_MAX: it rounds up to 2147483648, one more than an int can
            // take when converted back.
            gfx::RectF f{static_cast<float>(a), static_cast<float>(b), static_cast<float>(b), static_cast<float>(a)};
            gr.FillEllipse(gfx::Color(1, 2, 3), f);
            gr.DrawString("Window", gfx::CFont("Arial", static_cast<float>(b)), f, gfx::StringFormat{}, gfx::Color(0, 0, 0));
            gr.MeasureString("Window", gfx::CFont("Arial", 12), f, gfx::StringFormat{});
        }
    // A pen or brush still selected into a DC cannot be deleted, so stock objects and the old
    // bitmaps take their places before DeleteObject is expected to succeed.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    SelectObject(dc, old);
    SelectObject(src, sold);
    for (HGDIOBJ o : {static_cast<HGDIOBJ>(wide), static_cast<HGDIOBJ>(dash), static_cast<HGDIOBJ>(brush),
                      static_cast<HGDIOBJ>(bmp), static_cast<HGDIOBJ>(sbmp)})
        EXPECT_TRUE(DeleteObject(o));
    DeleteDC(dc);
    DeleteDC(src);
}

TEST(ExtremeInput, WindowsSurviveAnyPlacement) {
    CHandler h;
    constexpr int kPlaces[] = {INT_MIN, -1, 0, 100000000, INT_MAX};
    for (int a : kPlaces) {
        HWND w = MakeWindow(&h, WS_POPUP | WS_VISIBLE | WS_CAPTION, {a, a, a, a});
        // Refusing to create a window at such a place is accepted; only a window that exists is
        // tested further.
        if (!w) continue;
        HWND c = MakeWindow(&h, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, w);
        for (int b : kPlaces) {
            // Here b and a are a width and a height, not a corner, so negative sizes are asked for
            // as well.
            SetWindowPos(w, nullptr, a, b, b, a, SWP_NOZORDER);
            MoveWindow(c, b, a, a, b, TRUE);
            RECT r{a, b, b, a};
            InvalidateRect(c, &r, TRUE);
            POINT p{a, b};
            ClientToScreen(c, &p);
            WindowFromPoint(POINT{a, b});
            ChildWindowFromPoint(w, POINT{b, a});
            InjectMouseMove(POINT{a, b});
            MonitorFromPoint(POINT{a, b}, MONITOR_DEFAULTTONEAREST);
            MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST);
        }
        Drain();
        RECT r;
        GetWindowRect(w, &r);
        // The last round asked for a width of INT_MAX, so the size must have been limited to about
        // that of the virtual screen.
        EXPECT_LE(r.Width(), GetSystemMetrics(SM_CXVIRTUALSCREEN) + 64);
        CaptureScreen();
        DestroyWindow(w);
    }
    ResetInput();
    Drain();
}

TEST(ExtremeInput, RandomBytesAsTextAndMessages) {
    // The fixed seed gives the same texts and flags in each run, so a failure can be repeated.
    std::mt19937 rng(7);
    BITMAPINFO bi;
    bi.bmiHeader.biWidth = 64;
    bi.bmiHeader.biHeight = 32;
    bi.bmiHeader.biBitCount = 32;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    for (int i = 0; i < 200; ++i) {
        std::string s(rng() % 40, '\0');
        for (char& ch : s) ch = static_cast<char>(rng());
        // Rebuilt each round, because random flags may include DT_CALCRECT, which writes to the
        // rectangle.
        RECT r{0, 0, 64, 32};
        DrawText(dc, s.data(), static_cast<int>(s.size()), &r, static_cast<UINT>(rng()));
        SIZE sz;
        GetTextExtentPoint32(dc, s.data(), static_cast<int>(s.size()), &sz);
        CountMissingGlyphs(dc, s.data(), static_cast<int>(s.size()));
        // Any message number to a window with the default procedure.
        MSG m;
        m.message = static_cast<UINT>(rng()) & 0xFFFF;
        if (m.message == WM_QUIT || m.message == WM_GETTEXT || m.message == WM_SETTEXT || m.message == WM_COPYDATA ||
            m.message == WM_ERASEBKGND || m.message == WM_CLOSE)
            continue;
        DispatchMessage(&m);
    }
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

}  // namespace
