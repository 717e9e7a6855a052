#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "platform/Graphics.h"
#include "platform/OffscreenBitmap.h"

using namespace gfx;

namespace {

int Diff(Color a, Color b) {
    return std::max({std::abs(a.A() - b.A()), std::abs(a.R() - b.R()), std::abs(a.G() - b.G()), std::abs(a.B() - b.B())});
}

TEST(Graphics, AntialiasedShapesBlendTheirEdges) {
    CBitmap bmp(40, 40);
    CGraphics g(bmp);
    ASSERT_TRUE(g.Ok());
    g.Clear(Color(255, 255, 255));
    g.SetSmoothingMode(SmoothingMode::AntiAlias);
    g.FillEllipse(Color(0, 0, 255), RectF{5, 5, 30, 30});
    EXPECT_EQ(Diff(bmp.GetPixel(20, 20), Color(0, 0, 255)), 0);
    EXPECT_EQ(Diff(bmp.GetPixel(1, 1), Color(255, 255, 255)), 0);
    // Somewhere on the rim the colour is a mix.
    int mixed = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            Color c = bmp.GetPixel(x, y);
            mixed += c.B() == 255 && c.R() > 10 && c.R() < 245;
        }
    EXPECT_GE(mixed, 40);
    // Without smoothing there are no mixed pixels.
    CBitmap hard(40, 40);
    CGraphics h(hard);
    h.Clear(Color(255, 255, 255));
    h.SetSmoothingMode(SmoothingMode::None);
    h.FillEllipse(Color(0, 0, 255), RectF{5, 5, 30, 30});
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            Color c = hard.GetPixel(x, y);
            EXPECT_TRUE(c.R() == 0 || c.R() == 255) << x << "," << y;
        }
}

TEST(Graphics, AlphaColoursAndGradients) {
    CBitmap bmp(100, 10);
    CGraphics g(bmp);
    g.Clear(Color(0, 0, 0));
    g.FillRectangle(Color(0x80, 255, 0, 0), RectF{0, 0, 50, 10});
    EXPECT_LE(Diff(bmp.GetPixel(10, 5), Color(255, 128, 0, 0)), 1);
    g.FillRectangleGradient(RectF{50, 0, 50, 10}, PointF{50, 0}, Color(255, 0, 0), PointF{100, 0}, Color(0, 0, 255));
    Color left = bmp.GetPixel(50, 5), mid = bmp.GetPixel(75, 5), right = bmp.GetPixel(99, 5);
    EXPECT_GT(left.R(), 240);
    EXPECT_GT(right.B(), 240);
    EXPECT_NEAR(mid.R(), 128, 8);
    EXPECT_NEAR(mid.B(), 128, 8);
    // A transparent bitmap keeps its alpha.
    CBitmap clear(4, 4);
    CGraphics c(clear);
    c.FillRectangle(Color(0x40, 0, 255, 0), RectF{0, 0, 2, 4});
    EXPECT_LE(Diff(clear.GetPixel(0, 0), Color(0x40, 0, 255, 0)), 3);
    EXPECT_EQ(clear.GetPixel(3, 0).A(), 0);
}

TEST(Graphics, DrawsThroughADcWithItsOriginAndClip) {
    BITMAPINFO bi;
    bi.bmiHeader.biWidth = 20;
    bi.bmiHeader.biHeight = -20;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    SetViewportOrgEx(dc, 5, 5, nullptr);
    IntersectClipRect(dc, 0, 0, 10, 10);
    {
        CGraphics g(dc);
        ASSERT_TRUE(g.Ok());
        g.FillRectangle(Color(255, 0, 0), RectF{-100, -100, 300, 300});
        // A clip set on the graphics narrows it further until reset.
        g.SetClip(RectF{0, 0, 2, 2});
        g.FillRectangle(Color(0, 0, 255), RectF{0, 0, 10, 10});
        g.ResetClip();
    }
    auto* px = static_cast<uint32_t*>(bits);
    EXPECT_EQ(px[4 * 20 + 4], 0u);              // outside the DC clip
    EXPECT_EQ(px[5 * 20 + 5], 0xFF0000FFu);     // blue corner
    EXPECT_EQ(px[8 * 20 + 8], 0xFFFF0000u);     // red
    EXPECT_EQ(px[15 * 20 + 15], 0u);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
    CGraphics none(reinterpret_cast<HDC>(0x1));
    EXPECT_FALSE(none.Ok());
    none.FillRectangle(Color(1, 2, 3), RectF{0, 0, 1, 1});  // harmless
}

TEST(Graphics, StringsAreMeasuredAndPlacedConsistently) {
    CBitmap bmp(200, 40);
    CGraphics g(bmp);
    g.Clear(Color(255, 255, 255));
    CFont font("Segoe UI", 15.36f);
    CFont bold("Segoe UI", 15.36f, FontStyleBold);
    EXPECT_FLOAT_EQ(font.Size(), 15.36f);
    StringFormat fmt;
    fmt.align = StringAlignment::Center;
    fmt.lineAlign = StringAlignment::Center;
    fmt.noWrap = true;
    RectF box{0, 0, 200, 40};
    RectF m1 = g.MeasureString("Series 3", font, box, fmt);
    RectF m2 = g.MeasureString("Series 3", font, box, fmt);
    EXPECT_FLOAT_EQ(m1.Width, m2.Width);
    EXPECT_GT(m1.Width, 30);
    EXPECT_NEAR(m1.X + m1.Width / 2, 100, 1);
    EXPECT_GT(g.MeasureString("Series 3", bold, box, fmt).Width, m1.Width);
    g.DrawString("Series 3", font, box, fmt, Color(0, 0, 0));
    int minX = 1000, maxX = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (bmp.GetPixel(x, y).R() < 128) minX = std::min(minX, x), maxX = std::max(maxX, x);
    ASSERT_GE(maxX, 0);
    EXPECT_NEAR((minX + maxX) / 2.0, 100, 3);
    // Wrapping makes the text taller, an ellipsis keeps it to one line.
    StringFormat wrap;
    RectF narrow{0, 0, 50, 0};
    float one = g.MeasureString("a b c d e f g h", font, RectF{0, 0, 500, 0}, wrap).Height;
    EXPECT_GT(g.MeasureString("a b c d e f g h", font, narrow, wrap).Height, one * 1.5f);
    StringFormat cut;
    cut.ellipsis = true;
    cut.noWrap = true;
    RectF e = g.MeasureString("a b c d e f g h i j k", font, narrow, cut);
    EXPECT_LE(e.Width, 50.5f);
    EXPECT_NEAR(e.Height, one, 0.5f);
}

TEST(Graphics, CharacterBoxesFollowTheTextInAnyScript) {
    CBitmap bmp(400, 40);
    CGraphics g(bmp);
    const CFont font("Segoe UI", 13.0f);
    StringFormat fmt;
    fmt.noWrap = true;
    struct {
        const char* what;
        std::string text;
        size_t characters;
    } const cases[] = {
        {"latin", "Series 3", 8},
        {"greek", "Ελληνικά", 8},
        {"japanese", "日本語テキスト", 7},
        {"trailing spaces count", "ab  ", 4},
        {"a bad byte is one character", std::string("a\xff" "b", 3), 3},
    };
    for (const auto& c : cases) {
        const CTextLine line(c.text, font);
        const std::vector<RectF>& boxes = line.Characters();
        ASSERT_EQ(boxes.size(), c.characters) << c.what;
        const RectF whole = g.MeasureString(c.text, font, {}, fmt);
        EXPECT_NEAR(boxes.front().X, 0.0f, 0.5f) << c.what;
        EXPECT_NEAR(boxes.back().X + boxes.back().Width, whole.Width, 0.5f) << c.what;
        EXPECT_NEAR(line.Height(), whole.Height, 0.5f) << c.what;
        // Left to right without gaps; each as wide as the text grows by it.
        for (size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_GT(boxes[i].Width, 0.0f) << c.what << " " << i;
            if (i > 0) {
                EXPECT_NEAR(boxes[i].X, boxes[i - 1].X + boxes[i - 1].Width, 0.01f) << c.what << " " << i;
            }
        }
    }
    EXPECT_TRUE(CTextLine("", font).Characters().empty());
    // Drawn where DrawString draws the same text.
    g.Clear(Color(255, 255, 255));
    CTextLine("Series 3", font).Draw(g, {10, 5}, Color(0, 0, 0));
    CBitmap other(400, 40);
    CGraphics h(other);
    h.Clear(Color(255, 255, 255));
    h.DrawString("Series 3", font, RectF{10, 5, 0, 0}, fmt, Color(0, 0, 0));
    int differing = 0, ink = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 400; ++x) {
            differing += Diff(bmp.GetPixel(x, y), other.GetPixel(x, y)) > 2;
            ink += bmp.GetPixel(x, y).R() < 128;
        }
    EXPECT_GT(ink, 20);
    EXPECT_EQ(differing, 0);
}

TEST(Graphics, ImagesDrawScaledAndBitmapsAreSafeAtZeroSize) {
    CBitmap src(2, 2);
    {
        CGraphics s(src);
        s.Clear(Color(255, 0, 0));
    }
    CBitmap dst(8, 8);
    CGraphics g(dst);
    g.Clear(Color(0, 0, 0));
    g.DrawImage(src, RectF{2, 2, 4, 4});
    EXPECT_EQ(Diff(dst.GetPixel(3, 3), Color(255, 0, 0)), 0);
    EXPECT_EQ(Diff(dst.GetPixel(1, 1), Color(0, 0, 0)), 0);
    EXPECT_EQ(Diff(dst.GetPixel(6, 6), Color(0, 0, 0)), 0);
    CBitmap empty(0, 0);
    g.DrawImage(empty, 0, 0);
    CGraphics ge(empty);
    ge.Clear(Color(1, 2, 3));
    ge.DrawString("x", CFont("Arial", 10), RectF{}, StringFormat{}, Color(0, 0, 0));
    EXPECT_EQ(empty.Width(), 0);
}

}  // namespace

namespace {

// Annotations draw on the tile's 8-bit grey bitmaps of grey monitors too:
// through a colour shadow folded back to grey.
TEST(Graphics, GreyBitmapsTakeDrawingFoldedToGrey) {
    std::array<RGBQUAD, 256> ramp{};
    for (int i = 0; i < 256; ++i) ramp[size_t(i)] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    SetOffscreenPalette(ramp);
    SOffscreenBitmap grey;
    ASSERT_TRUE(grey.Create(RECT{0, 0, 16, 8}, true));
    ASSERT_EQ(grey.kind, SOffscreenBitmap::kDib);
    std::fill(grey.bits, grey.bits + 16 * 8, uint8_t{10});
    HDC dc = grey.BeginPaint();
    {
        CGraphics g(dc);
        ASSERT_TRUE(g.Ok());
        g.FillRectangle(Color(255, 255, 255), RectF{0, 0, 4, 8});
        g.FillRectangle(Color(255, 0, 0), RectF{8, 0, 4, 8});  // red folds to a dark grey
    }
    grey.EndPaint(dc);
    // Rows are bottom up in the section; every row is the same here.
    EXPECT_EQ(grey.bits[1], 255);
    EXPECT_EQ(grey.bits[6], 10) << "untouched pixels keep their grey";
    EXPECT_GT(grey.bits[9], 10);
    EXPECT_LT(grey.bits[9], 255);
}

TEST(Graphics, DashedLinesLeaveGapsAndRoundedBoxesFill) {
    CBitmap bmp(40, 10);
    {
        CGraphics g(bmp);
        g.Clear(Color(0, 0, 0, 0));
        g.SetSmoothingMode(SmoothingMode::None);
        g.DrawDashedLine(Color(255, 255, 255), 2, PointF{0, 5}, PointF{40, 5}, 1);
    }
    int lit = 0;
    for (int x = 0; x < 40; ++x) lit += bmp.GetPixel(x, 5).A() != 0;
    EXPECT_GT(lit, 20);
    EXPECT_LT(lit, 40) << "a dashed line has gaps";
    CBitmap box(20, 20);
    {
        CGraphics g(box);
        g.Clear(Color(0, 0, 0, 0));
        g.FillRoundedRectangle(Color(255, 0, 0), RectF{0, 0, 20, 20}, 6);
    }
    EXPECT_EQ(box.GetPixel(10, 10).R(), 255);
    EXPECT_EQ(box.GetPixel(0, 0).A(), 0) << "the corner is rounded off";
}

}  // namespace
