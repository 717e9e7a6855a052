/*
 * Draws shapes, text and images through CGraphics and checks what reaches the pixels, on bitmaps
 * of its own, on a DC over a DIB section and on an 8-bit grey offscreen bitmap. Where the exact
 * result depends on a font or on smoothing, a test takes a range or draws the same thing in two
 * ways and compares them. The last test does so pixel by pixel, with the outline drawn in one call
 * against five separate draws. On the DC and grey targets the graphics lives in an inner block
 * that ends before the pixels are read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "platform/Graphics.h"
#include "platform/OffscreenBitmap.h"

using namespace gfx;

namespace {

// The largest difference in any one channel, alpha included, so 0 means identical colours and a
// bound of 1 allows one level of rounding in each channel.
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
            // Blue is 255 in both the ellipse and the background, so a blend shows in red alone.
            // The limits of 10 and 245 leave out pixels that are almost pure.
            mixed += c.B() == 255 && c.R() > 10 && c.R() < 245;
        }
    // The rim is about 3.14 * 30 = 94 pixels long, so 40 mixed ones is a modest demand.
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
            // Red is 0 inside and 255 outside; any level between would be a blend.
            EXPECT_TRUE(c.R() == 0 || c.R() == 255) << x << "," << y;
        }
}

TEST(Graphics, AlphaColoursAndGradients) {
    CBitmap bmp(100, 10);
    CGraphics g(bmp);
    g.Clear(Color(0, 0, 0));
    g.FillRectangle(Color(0x80, 255, 0, 0), RectF{0, 0, 50, 10});
    // 0x80 is 128 of 255, so full red over black comes out as 128, and the result stays opaque
    // because the background was.
    EXPECT_LE(Diff(bmp.GetPixel(10, 5), Color(255, 128, 0, 0)), 1);
    g.FillRectangleGradient(RectF{50, 0, 50, 10}, PointF{50, 0}, Color(255, 0, 0), PointF{100, 0}, Color(0, 0, 255));
    Color left = bmp.GetPixel(50, 5), mid = bmp.GetPixel(75, 5), right = bmp.GetPixel(99, 5);
    EXPECT_GT(left.R(), 240);
    EXPECT_GT(right.B(), 240);
    // Column 75 is halfway between the end points at 50 and 100, so both colours are near half
    // strength there.
    EXPECT_NEAR(mid.R(), 128, 8);
    EXPECT_NEAR(mid.B(), 128, 8);
    // A transparent bitmap keeps its alpha.
    CBitmap clear(4, 4);
    CGraphics c(clear);
    c.FillRectangle(Color(0x40, 0, 255, 0), RectF{0, 0, 2, 4});
    // The bitmap was not cleared, so the colour lands on full transparency and must keep its own
    // alpha. The margin of 3 leaves room for rounding at so low an alpha.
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
    // The origin is set first, so the clip given in logical 0 to 10 covers device pixels 5 to 14.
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
    // The section is 20 words wide with the top row first, so pixel (x, y) is word y * 20 + x.
    auto* px = static_cast<uint32_t*>(bits);
    EXPECT_EQ(px[4 * 20 + 4], 0u);              // outside the DC clip
    EXPECT_EQ(px[5 * 20 + 5], 0xFF0000FFu);     // blue corner
    EXPECT_EQ(px[8 * 20 + 8], 0xFFFF0000u);     // red
    EXPECT_EQ(px[15 * 20 + 15], 0u);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
    // A handle that names no DC leaves the graphics not Ok, and drawing on it must do nothing.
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
    // The measured box is placed by the alignment, not just sized, so its middle must fall on the
    // middle of the 200 pixel layout box.
    EXPECT_NEAR(m1.X + m1.Width / 2, 100, 1);
    EXPECT_GT(g.MeasureString("Series 3", bold, box, fmt).Width, m1.Width);
    g.DrawString("Series 3", font, box, fmt, Color(0, 0, 0));
    int minX = 1000, maxX = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (bmp.GetPixel(x, y).R() < 128) minX = std::min(minX, x), maxX = std::max(maxX, x);
    // With no dark pixel maxX is still -1, and the average below would mean nothing.
    ASSERT_GE(maxX, 0);
    EXPECT_NEAR((minX + maxX) / 2.0, 100, 3);
    // Wrapping makes the text taller, an ellipsis keeps it to one line.
    StringFormat wrap;
    // The height of 0 does not limit the layout; the text may grow downwards as far as it needs.
    RectF narrow{0, 0, 50, 0};
    float one = g.MeasureString("a b c d e f g h", font, RectF{0, 0, 500, 0}, wrap).Height;
    // More than one and a half lines can only be two lines or more.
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
    // The count is of characters, not bytes: the Japanese text has 7 characters in 21 bytes. In
    // the last case the literal is split so that the b is not read as part of the hex escape, and
    // its length is given.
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
        // The last box must end where the measured text ends, which also makes sure that trailing
        // spaces have width.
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
            // A difference of up to 2 levels in a channel is let through as rounding.
            differing += Diff(bmp.GetPixel(x, y), other.GetPixel(x, y)) > 2;
            ink += bmp.GetPixel(x, y).R() < 128;
        }
    // Two blank bitmaps would also agree, so there must be some ink.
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
    // The image is doubled to cover pixels 2 to 5 each way, so (3, 3) lies inside it while (1, 1)
    // and (6, 6) lie just outside.
    g.DrawImage(src, RectF{2, 2, 4, 4});
    EXPECT_EQ(Diff(dst.GetPixel(3, 3), Color(255, 0, 0)), 0);
    EXPECT_EQ(Diff(dst.GetPixel(1, 1), Color(0, 0, 0)), 0);
    EXPECT_EQ(Diff(dst.GetPixel(6, 6), Color(0, 0, 0)), 0);
    // An empty bitmap has to be harmless both as a source and as a target.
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
    // The ramp maps each index to the same grey level, so the bytes read below are grey levels. It
    // is set before the bitmap is created.
    SetOffscreenPalette(ramp);
    SOffscreenBitmap grey;
    ASSERT_TRUE(grey.Create(RECT{0, 0, 16, 8}, true));
    // The test goes on to read grey.bits, so it must stop here if the bitmap is of another kind.
    ASSERT_EQ(grey.kind, SOffscreenBitmap::kDib);
    // Level 10 differs from anything drawn below, so an untouched pixel can be told from a painted
    // one. A width of 16 needs no row padding, which makes 16 * 8 bytes the whole bitmap.
    std::fill(grey.bits, grey.bits + 16 * 8, uint8_t{10});
    HDC dc = grey.BeginPaint();
    {
        CGraphics g(dc);
        ASSERT_TRUE(g.Ok());
        g.FillRectangle(Color(255, 255, 255), RectF{0, 0, 4, 8});
        g.FillRectangle(Color(255, 0, 0), RectF{8, 0, 4, 8});  // red folds to a dark grey
    }
    // The graphics is gone by now, so whatever it drew is complete when painting ends.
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
    // The bitmap was cleared to transparent, so any alpha at all marks a pixel the line has
    // touched.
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

namespace {

// A background with every level in it, so that blending shows its rounding.
void PaintPattern(CGraphics& g, int w, int h) {
    // Cells are 3 by 2 pixels, and the casts to BYTE wrap: x = 39, y = 0 gives 273, which becomes
    // 17. The colours depend on position alone, so two bitmaps of one size get the same
    // background.
    for (int y = 0; y < h; y += 2)
        for (int x = 0; x < w; x += 3)
            g.FillRectangle(Color(static_cast<BYTE>(x * 7 + y), static_cast<BYTE>(y * 13), static_cast<BYTE>(x * y)),
                            RectF{static_cast<float>(x), static_cast<float>(y), 3, 2});
}

// The first pixel where two bitmaps differ, as "x,y", or empty.
std::string FirstDifference(const CBitmap& a, const CBitmap& b) {
    // The whole pixel is compared, alpha included, without tolerance. The size is taken from a, so
    // b must be at least as large.
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.GetPixel(x, y).argb != b.GetPixel(x, y).argb) return std::to_string(x) + "," + std::to_string(y);
    return {};
}

}  // namespace

// Holds DrawOutlined to the exact pixels of four shifted outline draws followed by the letters. A
// translucent outline darkens further where its copies overlap, so a single widened shape in the
// outline colour would not pass.
TEST(Graphics, AnOutlinedLineHasThePixelsOfItsFiveDraws) {
    struct SCase {
        const char* what;
        const char* text;
        float size;
        int style;
        PointF at;
        PointF shift;  // the graphics' own translation
        Color letters, outline;
        float d;
        bool clip;
    };
    const SCase cases[] = {
        {"whole pixels", "W 400 L 40", 13, FontStyleRegular, {10, 6}, {0, 0}, Color(255, 255, 255), Color(0x80, 0, 0, 0), 1, false},
        {"parts of a pixel", "Im: 12/50", 13, FontStyleRegular, {10.3f, 6.7f}, {0, 0}, Color(255, 255, 255), Color(0x80, 0, 0, 0), 1, false},
        {"half pixels", "Se: 3", 14.5f, FontStyleBold, {7.5f, 4.5f}, {0, 0}, Color(255, 255, 220, 0), Color(0xE0, 0, 0, 0), 1, false},
        {"translucent letters", "Zoom 1.25", 13, FontStyleItalic, {9.6f, 5.2f}, {0, 0}, Color(0x80, 255, 255, 255), Color(0x80, 0, 0, 0), 1, false},
        {"thick outline", "HFS 07/12/2019", 26, FontStyleRegular, {4.25f, 2.75f}, {0, 0}, Color(255, 0, 255, 255), Color(0xE0, 0, 0, 0), 2, false},
        {"underlined", "Doe^Jane", 13, FontStyleUnderline | kFontStyleStrikeout, {11.1f, 6.9f}, {0, 0}, Color(255, 255, 255), Color(0x80, 0, 0, 0), 1, false},
        {"translated graphics", "R 1.0 mm", 13, FontStyleRegular, {3.4f, 2.2f}, {5.3f, 1.6f}, Color(255, 255, 255), Color(0x80, 0, 0, 0), 1, false},
        {"clipped through the letters", "ACCESSION 1234", 13, FontStyleRegular, {2.6f, 6.1f}, {0, 0}, Color(255, 255, 255), Color(0xE0, 0, 0, 0), 1, true},
        {"beyond the left edge", "Offscreen text", 13, FontStyleRegular, {-20.3f, 6.4f}, {0, 0}, Color(255, 255, 255), Color(0x80, 0, 0, 0), 1, false},
    };
    for (const SCase& c : cases) {
        const CFont font("DejaVu Sans", c.size, c.style);
        const CTextLine line(c.text, font);
        CBitmap drawn(180, 48), outlined(180, 48);
        // Both ways start from the same pattern, translation and clip and differ in the drawing
        // calls alone. The pattern goes down first, so it covers the whole bitmap whatever the
        // case sets afterwards.
        auto draw = [&](CBitmap& target, bool once, int times) {
            CGraphics g(target);
            PaintPattern(g, target.Width(), target.Height());
            if (c.shift.X != 0 || c.shift.Y != 0) g.TranslateTransform(c.shift.X, c.shift.Y);
            // Rows 8 to 16 and columns 0 to 59 remain, which cuts through the letters and not just
            // round them.
            if (c.clip) g.SetClip(RectF{0, 8, 60, 9});
            // The four shifts are down, up, right and left by d.
            const float dx[4] = {0, 0, c.d, -c.d}, dy[4] = {c.d, -c.d, 0, 0};
            for (int t = 0; t < times; ++t) {
                if (once) {
                    line.DrawOutlined(g, c.at, c.letters, c.outline, c.d);
                    continue;
                }
                for (int i = 0; i < 4; ++i) line.Draw(g, PointF{c.at.X + dx[i], c.at.Y + dy[i]}, c.outline);
                // The letters come last and lie over the outline; with translucent letters a
                // different order would give other colours.
                line.Draw(g, c.at, c.letters);
            }
        };
        draw(drawn, false, 1);
        draw(outlined, true, 1);
        EXPECT_EQ(FirstDifference(drawn, outlined), "") << c.what;
        // Drawn again over itself from the kept mask.
        draw(drawn, false, 2);
        draw(outlined, true, 2);
        EXPECT_EQ(FirstDifference(drawn, outlined), "") << c.what << ", twice";
    }
    // A line drawn at another fraction of a pixel after the first, and under
    // a scale, still lands where its five draws would.
    const CFont font("DejaVu Sans", 13);
    // One line object serves all the places, so anything it keeps from one position must not spoil
    // the next.
    const CTextLine line("Sl: 120.5 mm", font);
    CBitmap drawn(180, 48), outlined(180, 48);
    for (CBitmap* target : {&drawn, &outlined}) {
        CGraphics g(*target);
        PaintPattern(g, 180, 48);
        // The first and third places have the same fractions, .2 and .1, with a different one in
        // between. That covers both a change of fraction and a return to an earlier one.
        const PointF places[] = {{4.2f, 3.1f}, {60.9f, 14.4f}, {4.2f, 26.1f}};
        for (int step = 0; step < 4; ++step) {
            // The scale comes at the last step because it would stay in force for any that
            // followed. With it, (10.3, 20.2) lands at (15.45, 30.3), and the outline shift of 1
            // becomes 1.5 pixels.
            if (step == 3) g.ScaleTransform(1.5f, 1.5f);
            const PointF at = step == 3 ? PointF{10.3f, 20.2f} : places[step];
            if (target == &outlined) {
                line.DrawOutlined(g, at, Color(255, 255, 255), Color(0x80, 0, 0, 0), 1);
                continue;
            }
            const float dx[4] = {0, 0, 1, -1}, dy[4] = {1, -1, 0, 0};
            for (int i = 0; i < 4; ++i) line.Draw(g, PointF{at.X + dx[i], at.Y + dy[i]}, Color(0x80, 0, 0, 0));
            line.Draw(g, at, Color(255, 255, 255));
        }
    }
    EXPECT_EQ(FirstDifference(drawn, outlined), "");
    // The outline is there: darker than the pattern beside the letters.
    CBitmap plain(180, 48), withOutline(180, 48);
    {
        CGraphics g(plain);
        g.Clear(Color(128, 128, 128));
        line.Draw(g, {10, 10}, Color(255, 255, 255));
        CGraphics h(withOutline);
        // Flat grey in both bitmaps, so any difference between them comes from the outline.
        h.Clear(Color(128, 128, 128));
        line.DrawOutlined(h, {10, 10}, Color(255, 255, 255), Color(0xE0, 0, 0, 0), 1);
    }
    int darker = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 180; ++x) darker += withOutline.GetPixel(x, y).R() + 40 < plain.GetPixel(x, y).R();
    EXPECT_GT(darker, 60);
}
