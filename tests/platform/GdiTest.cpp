/*
 * Draws into small in-memory bitmaps through the GDI calls and compares the result with pixels,
 * counts and return values that can be worked out by hand. Most tests build a CCanvas, draw
 * through its DC and then read the bitmap's own memory, so a wrong origin or clip cannot hide in
 * the reading as well. Results that hang on fonts or curve rounding are checked against ranges
 * instead. Pens, brushes and fonts selected into a DC are replaced there before they are deleted,
 * and one test checks that rule for bitmaps together with the number of live objects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/Gdi.h"

namespace {

// A memory DC over a 32-bit top-down DIB section, filled white.
struct CCanvas {
    // Every canvas has a DC of its own, so a pen, clip or origin set on one canvas has no effect
    // on the next.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp = nullptr;
    // What the DC held before the canvas bitmap; the destructor needs it to free the bitmap from
    // the DC.
    HGDIOBJ old = nullptr;
    // Points into memory that belongs to bmp and dies with it. One word is one pixel, and rows
    // follow each other without padding because 32-bit rows are already a multiple of 4 bytes.
    uint32_t* bits = nullptr;
    int w, h;
    bool topDown;
    CCanvas(int width, int height, bool topDownRows = true) : w(width), h(height), topDown(topDownRows) {
        BITMAPINFO bi;
        bi.bmiHeader.biWidth = w;
        // The sign of the height chooses the row order: -6 gives six rows stored from the top, 6
        // gives six stored from the bottom.
        bi.bmiHeader.biHeight = topDown ? -h : h;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        // From here on the DC draws into bits, and the displaced bitmap has to be kept for the
        // destructor.
        old = SelectObject(dc, bmp);
        RECT r{0, 0, w, h};
        // Right and bottom are exclusive, so this covers the whole bitmap. Starting from white
        // lets Count(kWhite) tell how many pixels were left alone.
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~CCanvas() {
        // The order matters: a bitmap that is still selected cannot be deleted, so the old one
        // goes back first.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    // Straight from the bits, whatever the DC's origin and clip.
    COLORREF At(int x, int y) const {
        // CLR_INVALID has bits set above the 24 colour bits and so equals no RGB value. Reading
        // off the canvas therefore shows as '.' in a picture instead of touching foreign memory.
        if (x < 0 || y < 0 || x >= w || y >= h) return CLR_INVALID;
        // For a bottom-up canvas of 4 by 3, screen pixel (0, 0) is word (3 - 1 - 0) * 4 + 0 = 8,
        // the start of the last row in memory.
        uint32_t v = bits[(topDown ? y : h - 1 - y) * w + x];
        // Memory words hold red in bits 16 to 23 while a COLORREF holds it in the lowest byte, so
        // the channels are taken apart and put together again. 0xFFC87814 becomes RGB(200, 120,
        // 20); the top byte is dropped.
        return RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
    }
    // The set of pixels of colour c, as a picture of '#' and '.'.
    std::string Picture(COLORREF c, RECT area) const {
        // The last row ends in a newline too, so expected pictures must do the same.
        std::string s;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) s += At(x, y) == c ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    // Counts exact matches, so a pixel that is off by one level in one channel is not counted.
    int Count(COLORREF c) const {
        int n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) n += At(x, y) == c;
        return n;
    }
};

constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = 0, kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

TEST(Gdi, RectanglesFillExactlyAndFrameInsideWithThePen) {
    CCanvas c(8, 6);
    HBRUSH red = CreateSolidBrush(kRed);
    // Columns 1 to 3 and rows 1 to 2 are filled, as the right and bottom edges are left out.
    RECT r{1, 1, 4, 3};
    FillRect(c.dc, &r, red);
    EXPECT_EQ(c.Picture(kRed, {0, 0, 6, 4}),
              "......\n"
              ".###..\n"
              ".###..\n"
              "......\n");
    CCanvas d(7, 6);
    HPEN blue = CreatePen(PS_SOLID, 1, kBlue);
    SelectObject(d.dc, blue);
    SelectObject(d.dc, red);
    // The shape spans columns 1 to 5 and rows 1 to 4. The pen takes the outermost ring of it and
    // leaves 3 by 2 pixels for the brush, which is the red count of 6 below.
    Rectangle(d.dc, 1, 1, 6, 5);
    EXPECT_EQ(d.Picture(kBlue, {0, 0, 7, 6}),
              ".......\n"
              ".#####.\n"
              ".#...#.\n"
              ".#...#.\n"
              ".#####.\n"
              ".......\n");
    EXPECT_EQ(d.Count(kRed), 6);
    // Reversed corners make the same rectangle; FrameRect draws a 1-pixel border.
    CCanvas e(5, 5);
    // Once sorted this is {1, 1, 4, 4}, three by three pixels.
    RECT f{4, 4, 1, 1};
    FillRect(e.dc, &f, red);
    EXPECT_EQ(e.Count(kRed), 9);
    RECT fr{0, 0, 5, 5};
    FrameRect(e.dc, &fr, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The ring of a 5 by 5 square is 25 - 9 = 16 pixels, and it goes round the red square without
    // covering it.
    EXPECT_EQ(e.Count(kBlack), 16);
    // Canvas d outlives the two deletions below, so stock objects take the places of the pen and
    // the brush first.
    SelectObject(d.dc, GetStockObject(BLACK_PEN));
    SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(blue);
    DeleteObject(red);
}

TEST(Gdi, LinesLeaveOutTheirEndPoint) {
    struct SCase {
        POINT from, to;
        const char* picture;
    };
    // Each line lights its start and stops one pixel short of its end: (4,3) to (1,0) lights
    // (4,3), (3,2) and (2,1). It follows that a line from a point to itself draws nothing.
    const SCase cases[] = {
        {{0, 1}, {4, 1}, ".....\n####.\n.....\n.....\n"},
        {{2, 0}, {2, 3}, "..#..\n..#..\n..#..\n.....\n"},
        {{0, 0}, {3, 3}, "#....\n.#...\n..#..\n.....\n"},
        {{4, 3}, {1, 0}, ".....\n..#..\n...#.\n....#\n"},
        {{1, 1}, {1, 1}, ".....\n.....\n.....\n.....\n"},
    };
    for (const auto& tc : cases) {
        CCanvas c(5, 4);
        MoveToEx(c.dc, tc.from.x, tc.from.y, nullptr);
        LineTo(c.dc, tc.to.x, tc.to.y);
        EXPECT_EQ(c.Picture(kBlack, {0, 0, 5, 4}), tc.picture);
    }
    // A polyline joins its points; the current position moves with LineTo.
    CCanvas p(5, 5);
    POINT pts[] = {{0, 0}, {4, 0}, {4, 4}};
    Polyline(p.dc, pts, 3);
    // Each leg adds 4 pixels. The corner (4,0) is left out by the first leg and drawn as the start
    // of the second, while the final point (4,4) stays white.
    EXPECT_EQ(p.Count(kBlack), 8);
    POINT cur;
    MoveToEx(p.dc, 0, 0, nullptr);
    LineTo(p.dc, 2, 2);
    // MoveToEx hands back the position it replaces, which is the end given to LineTo even though
    // that pixel was not drawn.
    MoveToEx(p.dc, 0, 0, &cur);
    EXPECT_EQ(cur, (POINT{2, 2}));
}

TEST(Gdi, DashedAndWidePensAndAntialiasFreeShapes) {
    CCanvas c(40, 40);
    HPEN dash = CreatePen(PS_DASH, 1, kBlack);
    HGDIOBJ old = SelectObject(c.dc, dash);
    MoveToEx(c.dc, 0, 0, nullptr);
    LineTo(c.dc, 40, 0);
    int on = 0;
    for (int x = 0; x < 40; ++x) on += c.At(x, 0) == kBlack;
    // The dash lengths are left open: more than half of the row must be inked, but not all of it.
    EXPECT_GT(on, 20);
    EXPECT_LT(on, 40);
    HPEN wide = CreatePen(PS_SOLID, 5, kRed);
    SelectObject(c.dc, wide);
    MoveToEx(c.dc, 5, 20, nullptr);
    LineTo(c.dc, 35, 20);
    // Five pixels centred on row 20 are rows 18 to 22, so both outer rows are red and row 24 is
    // clear.
    EXPECT_EQ(c.At(20, 18), kRed);
    EXPECT_EQ(c.At(20, 22), kRed);
    EXPECT_EQ(c.At(20, 24), kWhite);
    // The dash pen left the DC when the wide one came in; this releases the wide one, and then
    // both can go.
    SelectObject(c.dc, old);
    DeleteObject(dash);
    DeleteObject(wide);
    // An ellipse fills its middle, not its corners, and is drawn without grey edges.
    CCanvas e(21, 11);
    HBRUSH blue = CreateSolidBrush(kBlue);
    SelectObject(e.dc, blue);
    // Without a pen the blue count below is the fill alone.
    SelectObject(e.dc, GetStockObject(NULL_PEN));
    Ellipse(e.dc, 0, 0, 21, 11);
    EXPECT_EQ(e.At(10, 5), kBlue);
    EXPECT_EQ(e.At(0, 0), kWhite);
    EXPECT_EQ(e.At(20, 10), kWhite);
    // The area of an ellipse with half axes 10.5 and 5.5 is about 181 pixels; the margin of 12
    // allows for how the rim is rounded to whole pixels.
    EXPECT_NEAR(e.Count(kBlue), 3.14159 * 10.5 * 5.5, 12);
    // If blue and white together make up all 231 pixels, no blended colour can be present.
    EXPECT_EQ(e.Count(kBlue) + e.Count(kWhite), 21 * 11);
    // A triangle covers about half its box.
    CCanvas t(20, 20);
    SelectObject(t.dc, blue);
    POINT tri[] = {{0, 0}, {19, 0}, {0, 19}};
    Polygon(t.dc, tri, 3);
    // Rows of 20, 19, down to 1 pixel add up to 210. Fill and outline are counted together because
    // the outline covers part of the fill.
    EXPECT_NEAR(t.Count(kBlue) + t.Count(kBlack), 210, 25);  // fill and outline
    // The two legs share a corner and the slope shares an end with each, so a one-pixel outline
    // has about 20 + 19 + 18 = 57 pixels.
    EXPECT_GT(t.Count(kBlack), 50);
    EXPECT_EQ(t.At(2, 2), kBlue);
    EXPECT_EQ(t.At(17, 17), kWhite);
    // Both canvases still hold the blue brush, so both must let go of it.
    SelectObject(e.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(t.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(blue);
}

TEST(Gdi, GradientRunsFromFirstToLastColour) {
    CCanvas c(11, 3);
    TRIVERTEX v[2];
    v[0].x = 0, v[0].y = 0, v[0].Red = 0, v[0].Green = 0, v[0].Blue = 0;
    // Vertex colours are 16 bits per channel, so 0xFF00 stands for 255 and 0x8000 for 128. The
    // vertex lies on the exclusive edge x = 11, which makes column 10 the last one drawn.
    v[1].x = 11, v[1].y = 3, v[1].Red = 0xFF00, v[1].Green = 0x8000, v[1].Blue = 0;
    GRADIENT_RECT gr{0, 1};
    ASSERT_TRUE(GradientFill(c.dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(c.At(0, 1), RGB(0, 0, 0));
    EXPECT_NEAR(GetRValue(c.At(10, 1)), 255, 1);
    // Column 0 is exactly the first colour and column 10 the last, which makes column 5 the
    // halfway point: about 127 red and 64 green.
    EXPECT_NEAR(GetRValue(c.At(5, 1)), 127, 2);
    EXPECT_NEAR(GetGValue(c.At(5, 1)), 64, 2);
    for (int x = 1; x < 11; ++x) EXPECT_GE(GetRValue(c.At(x, 2)), GetRValue(c.At(x - 1, 2)));
    // The second index points past the two vertices, so the call has to refuse it and not read
    // beyond the array.
    GRADIENT_RECT bad{0, 5};
    EXPECT_FALSE(GradientFill(c.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_V));
}

TEST(Gdi, ClippingRegionsSaveRestoreAndViewportOrigin) {
    CCanvas c(10, 10);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT all{0, 0, 10, 10};
    HRGN rgn = CreateRectRgn(2, 2, 8, 8);
    HRGN hole = CreateRectRgn(4, 4, 6, 6);
    // The destination is also the first source, which must work. A square with a hole cannot be
    // one rectangle, hence COMPLEXREGION.
    EXPECT_EQ(CombineRgn(rgn, rgn, hole, RGN_DIFF), COMPLEXREGION);
    // Saved before the clip is set, so that restoring this level takes the clip away again.
    int saved = SaveDC(c.dc);
    EXPECT_EQ(SelectClipRgn(c.dc, rgn), COMPLEXREGION);
    FillRect(c.dc, &all, red);
    EXPECT_EQ(c.Count(kRed), 36 - 4);
    EXPECT_EQ(c.At(5, 5), kWhite);
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
    // The box is the outer bounds of the region; the hole does not show in it.
    EXPECT_EQ(box, (RECT{2, 2, 8, 8}));
    ASSERT_TRUE(RestoreDC(c.dc, saved));
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // All 100 pixels can turn white only if the clip has gone with the restore.
    EXPECT_EQ(c.Count(kWhite), 100);
    // Exclusion, then the viewport origin moving logical coordinates.
    SaveDC(c.dc);
    // Done before the origin moves, so these are still device columns 0 to 4; afterwards the same
    // numbers would mean columns 3 to 7.
    ExcludeClipRect(c.dc, 0, 0, 5, 10);
    SetViewportOrgEx(c.dc, 3, 0, nullptr);
    RECT r{0, 0, 4, 1};  // device 3..7 of which 5..7 are allowed
    FillRect(c.dc, &r, red);
    EXPECT_EQ(c.Picture(kRed, {0, 0, 10, 1}), ".....##...\n");
    // Logical (0, 0) is now device (3, 0), which lies in the excluded columns.
    EXPECT_EQ(GetPixel(c.dc, 0, 0), CLR_INVALID);  // clipped away
    // -1 undoes the latest save, and brings back both the clip and the origin.
    RestoreDC(c.dc, -1);
    POINT org;
    GetViewportOrgEx(c.dc, &org);
    EXPECT_EQ(org, (POINT{0, 0}));
    EXPECT_FALSE(RestoreDC(c.dc, 1));  // nothing saved any more
    DeleteObject(rgn);
    DeleteObject(hole);
    DeleteObject(red);
}

TEST(Gdi, RegionOperations) {
    struct SCase {
        int mode;
        int type;
        RECT box;
        int area;
    };
    // The two squares of 100 pixels overlap in 25. That gives 100 + 100 - 25 = 175 for OR, 150 for
    // XOR and 75 for DIFF; the L shape left by DIFF still reaches every side of the first square,
    // so its box is unchanged.
    const SCase cases[] = {
        {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, 25},
        {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, 175},
        {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, 150},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, 75},
        {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, 100},
    };
    for (const auto& tc : cases) {
        HRGN a = CreateRectRgn(0, 0, 10, 10);
        HRGN b = CreateRectRgn(5, 5, 15, 15);
        // CombineRgn fills an existing region, so an empty one is made to receive the result.
        HRGN d = CreateRectRgn(0, 0, 0, 0);
        EXPECT_EQ(CombineRgn(d, a, b, tc.mode), tc.type) << tc.mode;
        RECT box;
        GetRgnBox(d, &box);
        EXPECT_EQ(box, tc.box) << tc.mode;
        int area = 0;
        // The sum equals the area only if the rectangles do not overlap, so this checks the way
        // the region is split as well.
        for (const RECT& r : GetRegionRects(d)) area += r.Width() * r.Height();
        EXPECT_EQ(area, tc.area) << tc.mode;
        for (HRGN x : {a, b, d}) DeleteObject(x);
    }
    HRGN r = CreateRectRgn(0, 0, 2, 2);
    OffsetRgn(r, 10, 10);
    EXPECT_TRUE(PtInRegion(r, 11, 11));
    // After the move the region covers 10 and 11 in both directions; 12 is its exclusive edge.
    EXPECT_FALSE(PtInRegion(r, 12, 12));
    HRGN same = CreateRectRgn(10, 10, 12, 12);
    EXPECT_TRUE(EqualRgn(r, same));
    // AND needs two sources, and a null second one is an error, not an empty region.
    EXPECT_EQ(CombineRgn(r, r, nullptr, RGN_AND), ERROR);
    DeleteObject(r);
    DeleteObject(same);
}

TEST(Gdi, BlitsCopyExactlyBetweenRowOrdersAndDepths) {
    // Source: bottom-up 32-bit DIB written through its bits.
    CCanvas src(4, 3, false);
    // Multiplying by 0x10101 puts i into all three channels, so the grey level of a pixel tells
    // its index in memory.
    for (int i = 0; i < 12; ++i) src.bits[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x10101);
    // Memory row 0 of a bottom-up DIB is the bottom screen row.
    EXPECT_EQ(src.At(0, 2), RGB(0, 0, 0));
    // The top screen row is memory row 2, which starts at index 2 * 4 = 8.
    EXPECT_EQ(src.At(0, 0), RGB(8, 8, 8));
    CCanvas dst(6, 5);
    ASSERT_TRUE(BitBlt(dst.dc, 1, 1, 4, 3, src.dc, 0, 0, SRCCOPY));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.At(x + 1, y + 1), src.At(x, y)) << x << "," << y;
    EXPECT_EQ(dst.At(0, 0), kWhite);
    EXPECT_EQ(dst.At(5, 4), kWhite);
    // Overlapping copy inside one surface behaves as if through a copy.
    ASSERT_TRUE(BitBlt(dst.dc, 2, 1, 4, 3, dst.dc, 1, 1, SRCCOPY));
    // The picture moves one column to the right over itself. Copying from left to right in place
    // would overwrite a source pixel before it was read and smear the first column across the row.
    EXPECT_EQ(dst.At(2, 1), src.At(0, 0));
    EXPECT_EQ(dst.At(5, 3), src.At(3, 2));
    // XOR twice gives the picture back.
    CCanvas x(4, 3);
    BitBlt(x.dc, 0, 0, 4, 3, src.dc, 0, 0, SRCINVERT);
    // White against grey 8 is 255 ^ 8 = 247.
    EXPECT_EQ(x.At(0, 0), RGB(247, 247, 247));
    BitBlt(x.dc, 0, 0, 4, 3, src.dc, 0, 0, SRCINVERT);
    EXPECT_EQ(x.Count(kWhite), 12);
    EXPECT_TRUE(PatBlt(x.dc, 0, 0, 2, 1, BLACKNESS));
    EXPECT_EQ(x.Count(kBlack), 2);
}

TEST(Gdi, EightBitSectionsUseTheirPaletteBothWays) {
    BITMAPINFO bi;
    bi.bmiHeader.biWidth = 5;  // rows padded to 8 bytes
    bi.bmiHeader.biHeight = 2;  // bottom-up
    bi.bmiHeader.biBitCount = 8;
    // The ramp makes index and grey level the same number, so the checks below can read stored
    // bytes as grey levels.
    for (int i = 0; i < 256; ++i) bi.bmiColors[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i), 0};
    // RGBQUAD starts with blue, so the 255 in third place is red. An index of 1 that reads back as
    // red shows that the colour came from the palette.
    bi.bmiColors[1] = RGBQUAD{0, 0, 255, 0};  // red
    void* p = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    ASSERT_TRUE(bmp);
    BITMAP bm;
    ASSERT_EQ(GetObject(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidthBytes, 8);
    EXPECT_EQ(bm.bmBitsPixel, 8);
    auto* bits = static_cast<uint8_t*>(p);
    bits[0] = 1;    // bottom-left
    // Memory row 1 is the top screen row and begins at byte 8, the padded width, not at byte 5.
    bits[8 + 4] = 200;  // top-right
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    EXPECT_EQ(GetPixel(dc, 0, 1), kRed);
    EXPECT_EQ(GetPixel(dc, 4, 0), RGB(200, 200, 200));
    CCanvas out(5, 2);
    BitBlt(out.dc, 0, 0, 5, 2, dc, 0, 0, SRCCOPY);
    EXPECT_EQ(out.At(0, 1), kRed);
    EXPECT_EQ(out.At(4, 0), RGB(200, 200, 200));
    // Drawing into it stores the nearest palette index.
    HBRUSH nearlyGrey = CreateSolidBrush(RGB(100, 101, 99));
    RECT r{1, 0, 3, 1};
    FillRect(dc, &r, nearlyGrey);
    // Grey 100 misses the brush colour by one level in green and blue, and no other entry is
    // nearer. The fill covers columns 1 and 2 of the top row, and column 3 keeps index 0.
    EXPECT_EQ(bits[8 + 1], 100);
    EXPECT_EQ(bits[8 + 2], 100);
    EXPECT_EQ(bits[8 + 3], 0);
    // The same rows drawn straight from memory, palette and all.
    CCanvas direct(5, 2);
    EXPECT_EQ(SetDIBitsToDevice(direct.dc, 0, 0, 5, 2, 0, 0, 0, 2, bits, &bi, DIB_RGB_COLORS), 2);
    // GetPixel on the section is the reference, so both paths must agree on row order and palette.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(direct.At(x, y), GetPixel(dc, x, y));
    SelectObject(dc, old);
    EXPECT_FALSE(DeleteObject(nullptr));
    DeleteObject(nearlyGrey);
    DeleteDC(dc);
    DeleteObject(bmp);
}

TEST(Gdi, OffscreenBufferDrawnInWindowCoordinatesAndPutBack) {
    // A buffer covering window rectangle (30, 20)-(131, 24): 101 pixels wide,
    // rows rounded up to 104, bottom-up, drawn with the window's coordinates.
    const RECT area{30, 20, 131, 24};
    // Rounds up to a multiple of four: 101 + 3 = 104 has its low two bits clear already, while 100
    // + 3 = 103 would fall back to 100.
    const int row = (area.Width() + 3) & ~3;
    BITMAPINFO bi;
    bi.bmiHeader.biWidth = row;
    bi.bmiHeader.biHeight = area.Height();
    bi.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    ASSERT_TRUE(bmp);
    auto* bits = static_cast<uint32_t*>(p);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    // The negative origin moves window point (30, 20) to buffer pixel (0, 0), so the drawing code
    // can keep the window's coordinates.
    SetViewportOrgEx(dc, -area.left, -area.top, nullptr);
    SetPixel(dc, 30, 20, kRed);   // top-left of the area
    SetPixel(dc, 130, 23, kBlue);  // bottom-right
    // The bitmap has to survive the DC, because its rows are read and drawn from below.
    SelectObject(dc, old);
    DeleteDC(dc);
    // Screen row y of the area is buffer row (bottom - 1 - y).
    EXPECT_EQ(bits[(area.bottom - 1 - 20) * row + 0] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(bits[(area.bottom - 1 - 23) * row + 100] & 0xFFFFFF, 0x0000FFu);
    CCanvas window(200, 40);
    EXPECT_EQ(SetDIBitsToDevice(window.dc, area.left, area.top, static_cast<DWORD>(area.Width()),
                                static_cast<DWORD>(area.Height()), 0, 0, 0, static_cast<UINT>(area.Height()), bits, &bi,
                                DIB_RGB_COLORS),
              area.Height());
    EXPECT_EQ(window.At(30, 20), kRed);
    EXPECT_EQ(window.At(130, 23), kBlue);
    EXPECT_EQ(window.At(131, 23), kWhite);  // the padding columns are not drawn
    // Buffer pixels that were not set are black, and they are copied like the others.
    EXPECT_EQ(window.At(31, 21), kBlack);
    // A part of a bottom-up DIB: the source y counts from the bottom row.
    CCanvas part(2, 2);
    SetDIBitsToDevice(part.dc, 0, 0, 1, 1, 100, 0, 0, static_cast<UINT>(area.Height()), bits, &bi, DIB_RGB_COLORS);
    // Source column 100 of the bottom row is the blue pixel set at window (130, 23).
    EXPECT_EQ(part.At(0, 0), kBlue);
    DeleteObject(bmp);
}

// The fourth byte of 32-bit BI_RGB rows is reserved: image renderers leave
// it 0 (or anything), and the drawn pixels must still be opaque and keep
// their colour, or a window's surface, and every screen picture composed of
// it, loses the image.
TEST(Gdi, ThirtyTwoBitRowsDrawOpaqueWhateverTheirFourthByte) {
    struct SCase {
        const char* name;
        uint32_t word;  // as the renderer wrote it
    };
    // The colour bytes are the same in all three cases, so any difference in the result comes from
    // the fourth byte.
    const SCase cases[] = {{"zero fourth byte", 0x00C87814u}, {"half", 0x80C87814u}, {"full", 0xFFC87814u}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t rows[2 * 2] = {c.word, c.word, c.word, c.word};
        BITMAPINFO bi;
        bi.bmiHeader.biWidth = 2;
        bi.bmiHeader.biHeight = 2;
        bi.bmiHeader.biBitCount = 32;
        CCanvas direct(2, 2);
        ASSERT_EQ(SetDIBitsToDevice(direct.dc, 0, 0, 2, 2, 0, 0, 0, 2, rows, &bi, DIB_RGB_COLORS), 2);
        CCanvas stretched(4, 4);
        // The result is the number of source rows, 2, not the 4 rows drawn.
        ASSERT_EQ(StretchDIBits(stretched.dc, 0, 0, 4, 4, 0, 0, 2, 2, rows, &bi, DIB_RGB_COLORS, SRCCOPY), 2);
        // Read from memory because At drops the fourth byte, which is the one in question here.
        // Indexes 3 and 15 are the last pixels of the two canvases.
        EXPECT_EQ(direct.bits[3], 0xFFC87814u);
        EXPECT_EQ(stretched.bits[15], 0xFFC87814u);
    }
}

TEST(Gdi, StretchedBlitsSampleNearestOrFilter) {
    CCanvas src(2, 2);
    SetPixel(src.dc, 0, 0, kRed);
    SetPixel(src.dc, 1, 1, kBlue);
    CCanvas dst(4, 4);
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
    // Each source pixel becomes a block of 2 by 2 in its exact colour, with no blend at the
    // borders.
    EXPECT_EQ(dst.Picture(kRed, {0, 0, 4, 4}), "##..\n##..\n....\n....\n");
    EXPECT_EQ(dst.Picture(kBlue, {0, 0, 4, 4}), "....\n....\n..##\n..##\n");
    // Mirrored by a negative width.
    CCanvas m(2, 2);
    // Starting at x = 2 with width -2 covers columns 1 and 0 in reverse, so source column 0 lands
    // in column 1.
    StretchBlt(m.dc, 2, 0, -2, 2, src.dc, 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(m.At(1, 0), kRed);
    EXPECT_EQ(m.At(0, 1), kBlue);
    // Halftone blends neighbours when shrinking.
    CCanvas small(1, 1);
    // The mode belongs to the destination DC, so it is set on small and not on wide.
    SetStretchBltMode(small.dc, HALFTONE);
    CCanvas wide(2, 1);
    SetPixel(wide.dc, 0, 0, kBlack);
    StretchBlt(small.dc, 0, 0, 1, 1, wide.dc, 0, 0, 2, 1, SRCCOPY);
    EXPECT_NEAR(GetRValue(small.At(0, 0)), 128, 3);
    EXPECT_FALSE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 0, 2, SRCCOPY));
}

TEST(Gdi, AlphaBlendWithConstantAndPerPixelAlpha) {
    CCanvas dst(2, 1);
    RECT r{0, 0, 2, 1};
    FillRect(dst.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    CCanvas src(2, 1);
    src.bits[0] = 0x80800000u;  // premultiplied red at half alpha
    src.bits[1] = 0x00FF0000u;  // red, alpha 0
    BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Each pixel becomes source + destination * (1 - alpha). Over black the first stays at its
    // stored 0x80, which is 128.
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, perPixel));
    EXPECT_NEAR(GetRValue(dst.At(0, 0)), 128, 1);
    EXPECT_EQ(dst.At(1, 0), RGB(255, 0, 0));  // colour added over black: premultiplied rules
    // Back to black, as the second blend would otherwise mix with the red left by the first.
    FillRect(dst.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    BLENDFUNCTION constant{AC_SRC_OVER, 0, 64, 0};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, constant));
    // A constant of 64 out of 255 scales the full red to 64, although this pixel's own alpha is 0.
    EXPECT_NEAR(GetRValue(dst.At(1, 0)), 64, 1);  // alpha bytes ignored without AC_SRC_ALPHA
    // Column 1 plus a width of 2 ends at 3, one past the two columns of the source.
    EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 1, 0, 2, 1, constant));  // outside the source
}

TEST(Gdi, TextDrawsInsideItsRectangleWithStableMetrics) {
    CCanvas c(200, 40);
    // A negative height asks for the size of the characters themselves; the line comes out at
    // least that tall, as the range for cy below allows.
    HFONT font = CreateFont(-14, FW_NORMAL, false, false, "Segoe UI");
    HGDIOBJ old = SelectObject(c.dc, font);
    SIZE one, again, longer;
    ASSERT_TRUE(GetTextExtentPoint32(c.dc, "Window 40", -1, &one));
    GetTextExtentPoint32(c.dc, "Window 40", -1, &again);
    GetTextExtentPoint32(c.dc, "Window 40 Level 400", -1, &longer);
    EXPECT_EQ(one, again);
    EXPECT_GT(one.cx, 40);
    EXPECT_LT(one.cx, 100);
    EXPECT_GE(one.cy, 14);
    EXPECT_LE(one.cy, 20);
    EXPECT_GT(longer.cx, one.cx + 40);
    TEXTMETRIC tm;
    ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GT(tm.tmAveCharWidth, 3);
    // Clipped and centred: dark pixels only inside the rectangle, and about centred.
    SetBkMode(c.dc, TRANSPARENT);
    SetTextColor(c.dc, kBlack);
    RECT r{50, 5, 150, 35};
    int height = DrawText(c.dc, "Centred", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    EXPECT_EQ(height, one.cy);
    // The bounds start outside the canvas on the wrong sides, so the first dark pixel sets both.
    int minX = 1000, maxX = -1, dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (GetRValue(c.At(x, y)) < 128) {
                ++dark;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                EXPECT_TRUE(x >= 50 && x < 150 && y >= 5 && y < 35) << x << "," << y;
            }
    EXPECT_GT(dark, 20);
    EXPECT_NEAR((minX + maxX) / 2.0, 100, 4);
    // DT_CALCRECT measures without drawing; word breaks make more lines.
    RECT calc{0, 0, 0, 0};
    DrawText(c.dc, "Level", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    SIZE level;
    GetTextExtentPoint32(c.dc, "Level", -1, &level);
    EXPECT_EQ(calc.right, level.cx);
    RECT wrap{0, 0, 60, 0};
    DrawText(c.dc, "one two three four five", -1, &wrap, DT_CALCRECT | DT_WORDBREAK);
    // Measuring with word breaks keeps the given width and lets the bottom edge grow with the
    // lines.
    EXPECT_EQ(wrap.right, 60);
    EXPECT_GE(wrap.bottom, 3 * one.cy - 2);
    // "&&" is one ampersand, "&x" a mnemonic that is not shown.
    RECT a{0, 0, 0, 0}, b{0, 0, 0, 0};
    DrawText(c.dc, "&Open", -1, &a, DT_CALCRECT | DT_SINGLELINE);
    DrawText(c.dc, "Open", -1, &b, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    // The prefix character must add no width, so "&Open" measures the same as "Open" with prefix
    // handling switched off.
    EXPECT_EQ(a.right, b.right);
    // Opaque text fills its box with the background colour.
    CCanvas o(100, 30);
    SelectObject(o.dc, font);
    // No background mode is set on this canvas: opaque is the default, so the corner of the text
    // box turns blue.
    SetBkColor(o.dc, kBlue);
    TextOut(o.dc, 0, 0, "ab", 2);
    EXPECT_EQ(o.At(0, 0), kBlue);
    // Bad UTF-8 and empty text do not crash.
    EXPECT_TRUE(TextOut(o.dc, 0, 0, "\xff\xfe\x80", 3));
    EXPECT_TRUE(TextOut(o.dc, 0, 0, "", 0));
    SIZE empty;
    GetTextExtentPoint32(o.dc, nullptr, 0, &empty);
    EXPECT_EQ(empty.cx, 0);
    // The font is in use by two DCs, and both drop it before it is deleted.
    SelectObject(o.dc, GetStockObject(DEFAULT_GUI_FONT));
    SelectObject(c.dc, old);
    DeleteObject(font);
}

TEST(Gdi, WindowsFamiliesMapToInstalledLookAlikes) {
    std::string sans = MapFontFamily("Arial");
    // Either family passes, but the names below must then agree with whichever one came back.
    EXPECT_TRUE(sans == "Liberation Sans" || sans == "DejaVu Sans") << sans;
    EXPECT_EQ(MapFontFamily("Segoe UI"), sans);
    EXPECT_EQ(MapFontFamily("tahoma"), sans);
    EXPECT_EQ(MapFontFamily("Microsoft Sans Serif"), sans);
    std::string mono = MapFontFamily("Courier New");
    EXPECT_TRUE(mono == "Liberation Mono" || mono == "DejaVu Sans Mono") << mono;
    // An unknown name falls back to a fixed family, while an installed one, as below, is returned
    // unchanged.
    EXPECT_EQ(MapFontFamily("No Such Family 123"), "DejaVu Sans");
    EXPECT_EQ(MapFontFamily("DejaVu Serif"), "DejaVu Serif");
    // A bold font is wider than the regular one for the same text.
    CCanvas c(10, 10);
    HFONT regular = CreateFont(-20, FW_NORMAL, false, false, "Arial");
    HFONT bold = CreateFont(-20, FW_BOLD, false, false, "Arial");
    SIZE r, b;
    SelectObject(c.dc, regular);
    GetTextExtentPoint32(c.dc, "Hanging protocol", -1, &r);
    SelectObject(c.dc, bold);
    GetTextExtentPoint32(c.dc, "Hanging protocol", -1, &b);
    EXPECT_GT(b.cx, r.cx);
    SelectObject(c.dc, GetStockObject(DEFAULT_GUI_FONT));
    DeleteObject(regular);
    DeleteObject(bold);
}

TEST(Gdi, EveryScriptOfPatientNamesFindsAFont) {
    CCanvas c(300, 30);
    HFONT font = CreateFont(-16, FW_NORMAL, false, false, "Segoe UI");
    HGDIOBJ old = SelectObject(c.dc, font);
    // Written as UTF-8 byte escapes, the names stay the same bytes whatever encoding a compiler
    // assumes for the source.
    const char* names[] = {
        "M\xc3\xbcller^J\xc3\xbcrgen",                      // Latin with umlauts
        "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2",  // Cyrillic
        "\xce\x91\xce\xbb\xce\xad\xce\xbe\xce\xb7\xcf\x82",  // Greek
        "\xe5\xb1\xb1\xe7\x94\xb0^\xe5\xa4\xaa\xe9\x83\x8e",  // Japanese kanji
        "\xe3\x83\xa4\xe3\x83\x9e\xe3\x83\x80",                // katakana
        "\xed\x99\x8d\xea\xb8\xb8\xeb\x8f\x99",                // Hangul
    };
    for (const char* n : names) {
        EXPECT_EQ(CountMissingGlyphs(c.dc, n, -1), 0) << n;
        SIZE sz;
        GetTextExtentPoint32(c.dc, n, -1, &sz);
        EXPECT_GT(sz.cx, 10) << n;
    }
    // A bad handle gives -1, which keeps it apart from 0, the answer for text with no glyph
    // missing.
    EXPECT_EQ(CountMissingGlyphs(reinterpret_cast<HDC>(0x7), "x", 1), -1);
    SelectObject(c.dc, old);
    DeleteObject(font);
}

TEST(Gdi, HandlesAreCheckedAndNothingLeaks) {
    // The canvas lives in an inner block, so its destructor has run by the time the count is
    // compared at the end.
    size_t before = GdiObjectCount();
    {
        CCanvas c(3, 3);
        HBITMAP other = CreateCompatibleBitmap(c.dc, 2, 2);
        HDC second = CreateCompatibleDC(nullptr);
        // A bitmap lives in one DC at a time and cannot be deleted while selected.
        EXPECT_EQ(SelectObject(second, c.bmp), nullptr);
        EXPECT_FALSE(DeleteObject(c.bmp));
        HGDIOBJ prev = SelectObject(second, other);
        EXPECT_TRUE(prev);
        // The bitmap that second started with goes back in, which frees other for deletion.
        SelectObject(second, prev);
        DeleteDC(second);
        EXPECT_TRUE(DeleteObject(other));
        EXPECT_FALSE(DeleteObject(other));  // stale
        HBRUSH stale = CreateSolidBrush(kRed);
        DeleteObject(stale);
        RECT r{0, 0, 3, 3};
        // The handle keeps its value after the deletion, so the call must notice that the brush is
        // gone and draw nothing; all 9 pixels stay white.
        EXPECT_EQ(FillRect(c.dc, &r, stale), 0);
        EXPECT_EQ(c.Count(kWhite), 9);
        // Deleting a stock object reports success and has no effect, so shared cleanup code may do
        // it.
        EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects stay
        EXPECT_TRUE(GetStockObject(WHITE_BRUSH));
        EXPECT_EQ(GetStockObject(99), nullptr);
    }
    HDC bogus = reinterpret_cast<HDC>(0x42);
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(bogus, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_FALSE(BitBlt(bogus, 0, 0, 1, 1, bogus, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(bogus, 0, 0), CLR_INVALID);
    EXPECT_FALSE(TextOut(bogus, 0, 0, "x", 1));
    EXPECT_EQ(DrawText(bogus, "x", 1, &r, 0), 0);
    BITMAPINFO bad;
    // 100000 * 100000 * 4 is 40,000,000,000 bytes, which does not fit in 32 bits. The size must be
    // refused, not wrapped round to a small one.
    bad.bmiHeader.biWidth = 100000;
    bad.bmiHeader.biHeight = 100000;
    bad.bmiHeader.biBitCount = 32;
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    bad.bmiHeader.biWidth = 10;
    bad.bmiHeader.biHeight = 10;
    // The size is harmless now, so the refusal can come only from the depth of 24 bits.
    bad.bmiHeader.biBitCount = 24;
    EXPECT_EQ(CreateDIBSection(nullptr, &bad, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(SetDIBitsToDevice(bogus, 0, 0, 1, 1, 0, 0, 0, 1, nullptr, nullptr, DIB_RGB_COLORS), 0);
    EXPECT_EQ(GdiObjectCount(), before);
}

TEST(Gdi, SurfacesSaveAsPng) {
    auto s = std::make_shared<CPixelSurface>(16, 8);
    s->Fill(0xFF336699u);
    std::string path = ::testing::TempDir() + "qv_surface.png";
    ASSERT_TRUE(s->SavePng(path));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    unsigned char sig[8] = {};
    EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
    std::fclose(f);
    // Closed and removed before the signature is compared, so a mismatch leaves no file behind.
    std::remove(path.c_str());
    EXPECT_EQ(std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8), 0);
    // A DC on a surface draws with its origin and clip.
    HDC dc = CreateSurfaceDC(s, POINT{4, 2}, {RECT{4, 2, 12, 6}});
    RECT r{-10, -10, 100, 100};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DeleteDC(dc);
    EXPECT_EQ(s->Pixel(3, 2), 0xFF336699u);
    EXPECT_EQ(s->Pixel(4, 2), 0xFFFFFFFFu);
    EXPECT_EQ(s->Pixel(11, 5), 0xFFFFFFFFu);
    EXPECT_EQ(s->Pixel(12, 5), 0xFF336699u);
}

}  // namespace
