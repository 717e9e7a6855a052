/*
 * Tests how the kit's glyphs get from PNG resources or registered painters to tinted icons on
 * screen. The first tests cover the decoded bitmaps, which are cached by id. Above that cache, an
 * icon manager makes icons for an id and a pixel height, shares them by reference count and tints
 * them from the colour set it points to. The last tests draw glyphs and highlights for button
 * states and check the colour arithmetic by single pixels.
 */
#include <gtest/gtest.h>

#include <vector>

#include "settings/ColorSettings.h"
#include "widgets/IconManager.h"
#include "widgets/PngResourceCache.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The last id has no resource. It serves for failed lookups and, in another test, as a free id for
// a painter.
constexpr uint32_t kTicked = 1362, kUnticked = 1363, kMissing = 9;

// The kit's own numbers and the items of the standard and views toolbars, all drawn.
TEST(PngResourceCacheTest, KitGlyphsDecodeOnceAndMissingIdsLeaveNoEntry) {
    for (uint32_t id : {1200u, 1236u, 1362u, 1363u, 1393u, 1394u, 1448u, 1569u, 1570u, 1571u, 1572u, 974u, 975u, 952u,
                        978u,  973u,  985u,  1314u, 1313u, 1508u, 1528u, 1246u, 1242u, 1243u, 1244u, 1245u, 941u,
                        988u,  961u,  965u,  996u,  958u,  1251u, 948u,  1511u}) {
        const gfx::CBitmap* a = LoadPngResource(id);
        ASSERT_NE(a, nullptr) << id;
        // Read after the first load, so the second load must return the same bitmap without
        // raising the count.
        const size_t decodes = PngDecodeCountForTest();
        EXPECT_EQ(LoadPngResource(id), a) << id;
        EXPECT_EQ(PngDecodeCountForTest(), decodes) << id;
    }
    // The missing id is asked for twice against this size, so a failed lookup may not leave an
    // empty entry on either call.
    const size_t size = PngResourceCacheSize();
    EXPECT_EQ(LoadPngResource(kMissing), nullptr);
    EXPECT_EQ(LoadPngResource(kMissing), nullptr);
    EXPECT_EQ(PngResourceCacheSize(), size);

    // Same resource, two entries.
    const gfx::CBitmap* high = LoadPngResource(0x10000u | kTicked);
    ASSERT_NE(high, nullptr);
    EXPECT_NE(high, LoadPngResource(kTicked));
    EXPECT_EQ(PngResourceCacheSize(), size + 1);

    // Black glyph on a transparent ground: the box's border is opaque black,
    // its middle empty.
    const gfx::CBitmap* box = LoadPngResource(kUnticked);
    EXPECT_EQ(box->GetPixel(11, 32).argb, 0xFF000000u);
    EXPECT_EQ(box->GetPixel(32, 32).A(), 0);

    // The bitmaps belong to the cache, so none of the pointers taken above may be used after this.
    FreePngResourceCache();
    EXPECT_EQ(PngResourceCacheSize(), 0u);
}

TEST(PngResourceCacheTest, BytesThatAreNoPngDecodeToNothing) {
    // No bytes at all, the eight-byte PNG signature with nothing after it, and the start of
    // another format.
    for (std::string_view bad : {std::string_view(), std::string_view("\x89PNG\r\n\x1a\n", 8), std::string_view("GIF89a....")})
        EXPECT_EQ(DecodePng(bad), nullptr);
}

class IconManagerTest : public ::testing::Test {
protected:
    // The managers in these tests are locals holding a pointer to m_colors, so a test can change a
    // colour there and the manager sees it.
    void SetUp() override { LoadDefaultColors(m_colors); }
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
};

TEST_F(IconManagerTest, IconsAreSharedPerIdAndHeightAndLeaveWithTheirLastReference) {
    CIconManager icons(&m_colors);
    float w1 = -1, w2 = -1;
    STQIcon* a = icons.GetIcon(kTicked, &w1, 1.0f, m_metrics, true);
    // Asks for the same id and height but without tint. It must get the existing icon, so the tint
    // flag is not part of what tells icons apart.
    STQIcon* b = icons.GetIcon(kTicked, &w2, 1.0f, m_metrics, false);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->RefCount(), 2);
    EXPECT_TRUE(b->tinted);  // the first request's tint holds
    EXPECT_FLOAT_EQ(w1, 1.0f);
    EXPECT_FLOAT_EQ(w2, 1.0f);
    EXPECT_EQ(a->height, 32u);
    EXPECT_EQ(a->bitmap->Width(), 32);

    // The width may be left out. Half a unit is 16 pixels, and another height makes a separate
    // icon.
    STQIcon* half = icons.GetIcon(kTicked, nullptr, 0.5f, m_metrics, true);
    ASSERT_NE(half, nullptr);
    EXPECT_NE(half, a);
    EXPECT_EQ(half->bitmap->Height(), 16);
    EXPECT_EQ(icons.CachedCount(), 2u);

    // One release for each successful GetIcon: two for the shared icon and one for the half-size
    // one. The icons must not be touched afterwards.
    a->Release();
    b->Release();
    half->Release();
    EXPECT_EQ(icons.CachedCount(), 0u);

    // Starts at -1 so that the 0 expected below shows the width is written even when no icon is
    // found.
    float none = -1;
    EXPECT_EQ(icons.GetIcon(kMissing, &none, 1.0f, m_metrics, true), nullptr);
    EXPECT_FLOAT_EQ(none, 0.0f);
    EXPECT_EQ(icons.CachedCount(), 0u);
}

TEST_F(IconManagerTest, DrawnGlyphsAreDrawnAtEachPixelHeightAndTinted) {
    CIconManager icons(&m_colors);
    std::vector<float> sizes;
    // Black on the left half only.
    RegisterGlyphPainter(kMissing, [&sizes](gfx::CGraphics& g, float size) {
        sizes.push_back(size);
        g.FillRectangle(gfx::Color(255, 0, 0, 0), {0, 0, size / 2, size});
    });
    EXPECT_TRUE(HasGlyphPainter(kMissing));
    for (float units : {1.0f, 1.5f}) {
        float width = -1;
        STQIcon* icon = icons.GetIcon(kMissing, &width, units, m_metrics, true);
        ASSERT_NE(icon, nullptr) << units;
        // With 32 pixels to the unit, 1 and 1.5 units give 32 and 48.
        const int px = m_metrics.Scale(units);
        EXPECT_EQ(icon->bitmap->Width(), px);
        EXPECT_EQ(icon->bitmap->Height(), px);
        EXPECT_FLOAT_EQ(width, units);
        // A quarter of the way across lies in the painted half, three quarters in the empty one:
        // columns 8 and 24 of 32.
        const gfx::Color ink = icon->bitmap->GetPixel(px / 4, px / 2);
        const COLORREF text = GetModalityColor(m_colors, 0, kToolbarTextColor);
        EXPECT_EQ(ink.A(), 255);
        // Tinted like a resource glyph: black takes the text colour.
        EXPECT_NEAR(ink.R(), GetRValue(text), 1);
        EXPECT_NEAR(ink.G(), GetGValue(text), 1);
        EXPECT_NEAR(ink.B(), GetBValue(text), 1);
        EXPECT_EQ(icon->bitmap->GetPixel(px * 3 / 4, px / 2).A(), 0);
        icon->Release();
    }
    EXPECT_EQ(sizes, (std::vector<float>{32.0f, 48.0f}));  // drawn afresh, never scaled

    // Painters are registered outside the manager, and this one refers to the local vector, so it
    // must be taken out before the test ends. The id then has no icon again.
    RegisterGlyphPainter(kMissing, nullptr);
    EXPECT_FALSE(HasGlyphPainter(kMissing));
    EXPECT_EQ(icons.GetIcon(kMissing, nullptr, 1.0f, m_metrics, true), nullptr);
}

// The message pictures are drawn by the kit at every size: a round badge in
// the text colour with its sign standing out of it, on a clear corner.
TEST_F(IconManagerTest, MessagePicturesAreDrawnBadgesWithTheirSign) {
    struct SSpot {
        float x, y;
    };
    struct SCase {
        uint32_t id;
        // Spots are fractions of the picture's side, so the same list serves both sizes. Those of
        // the sign must differ from the text colour, those of the badge must match it.
        std::vector<SSpot> sign, badge;
    } cases[] = {
        {1424, {{0.5f, 0.28f}, {0.5f, 0.6f}}, {{0.36f, 0.36f}, {0.40f, 0.62f}}},
        {1425, {{0.5f, 0.5f}, {0.36f, 0.36f}, {0.64f, 0.64f}}, {{0.5f, 0.28f}, {0.5f, 0.8f}}},
        {1426, {{0.36f, 0.37f}, {0.64f, 0.37f}, {0.5f, 0.75f}}, {{0.5f, 0.37f}, {0.40f, 0.62f}}},
    };
    CIconManager icons(&m_colors);
    const COLORREF text = GetModalityColor(m_colors, 0, kToolbarTextColor);
    // The sum of the three channel differences, from 0 to 765; alpha is not counted and is checked
    // on its own.
    auto distance = [](gfx::Color c, COLORREF r) {
        return std::abs(c.R() - GetRValue(r)) + std::abs(c.G() - GetGValue(r)) + std::abs(c.B() - GetBValue(r));
    };
    // 96 and 144 dpi.
    for (int unit : {32, 48}) {
        CToolbarMetrics metrics{&m_colors, static_cast<float>(unit), 4, 0.75f, 0.48f};
        // Three pictures side by side, each two units wide, in two rows: 192 x 128 pixels at 32 to
        // the unit.
        gfx::CBitmap sheet(unit * 2 * 3, unit * 4);  // on a dark and on a white ground
        gfx::CGraphics sheetGraphics(sheet);
        sheetGraphics.Clear(gfx::Color(255, 255, 255, 255));
        int column = 0;
        for (const SCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.id) + " at " + std::to_string(unit));
            float width = 0;
            STQIcon* icon = icons.GetIcon(c.id, &width, 2.0f, metrics, true);
            ASSERT_NE(icon, nullptr);
            const gfx::CBitmap& b = *icon->bitmap;
            ASSERT_EQ(b.Width(), 2 * unit);
            ASSERT_EQ(b.Height(), 2 * unit);
            EXPECT_FLOAT_EQ(width, 2.0f);
            const float px = static_cast<float>(b.Width());
            // Fractions are cut down to whole pixels: 0.28 of 64 is 17.92 and reads column or row
            // 17.
            auto pixel = [&](SSpot s) { return b.GetPixel(static_cast<int>(s.x * px), static_cast<int>(s.y * px)); };
            // Opposite corners must be clear, as a round badge does not reach them.
            EXPECT_EQ(b.GetPixel(0, 0).A(), 0);
            EXPECT_EQ(b.GetPixel(b.Width() - 1, b.Height() - 1).A(), 0);
            for (SSpot s : c.badge) {
                EXPECT_EQ(pixel(s).A(), 255) << s.x << "," << s.y;
                EXPECT_LE(distance(pixel(s), text), 3) << s.x << "," << s.y;
            }
            for (SSpot s : c.sign) {
                EXPECT_EQ(pixel(s).A(), 255) << s.x << "," << s.y;
                // The wide gap between the limits, 3 for the badge and 200 here, keeps a blended
                // edge pixel from passing as either.
                EXPECT_GT(distance(pixel(s), text), 200) << s.x << "," << s.y;
            }
            // Only the upper square is darkened; the lower one keeps the white from Clear, so the
            // saved sheet shows each picture on both grounds.
            sheetGraphics.FillRectangle(gfx::Color(255, 40, 40, 40),
                                        gfx::RectF{static_cast<float>(column), 0, px, px});
            sheetGraphics.DrawImage(b, static_cast<float>(column), 0);
            sheetGraphics.DrawImage(b, static_cast<float>(column), px);
            column += 2 * unit;
            icon->Release();
        }
        EXPECT_TRUE(sheet.Surface()->SavePng("message-pictures-" + std::to_string(unit) + ".png"));
    }
}

TEST_F(IconManagerTest, TintingFollowsTheTextColourOnDarkAndLightGrounds) {
    struct Case {
        COLORREF background;
        gfx::Color in;
        gfx::Color out;
    } cases[] = {
        // Dark ground: black takes the text colour, white turns black.
        {RGB(56, 58, 64), gfx::Color(255, 0, 0, 0), gfx::Color(255, 215, 215, 215)},
        {RGB(56, 58, 64), gfx::Color(255, 255, 255, 255), gfx::Color(255, 0, 0, 0)},
        // Light ground: black takes the text colour, white stays white.
        {RGB(200, 200, 200), gfx::Color(255, 0, 0, 0), gfx::Color(255, 216, 216, 216)},
        {RGB(200, 200, 200), gfx::Color(255, 255, 255, 255), gfx::Color(255, 255, 255, 255)},
        // Alpha is kept.
        {RGB(56, 58, 64), gfx::Color(128, 0, 0, 0), gfx::Color(128, 215, 215, 215)},
    };
    for (const Case& c : cases) {
        gfx::CBitmap bitmap(1, 1);
        bitmap.SetPixel(0, 0, c.in);
        // Changes the bitmap in place, which is why each case starts with a new one-pixel bitmap.
        TintGlyph(bitmap, RGB(216, 216, 216), c.background);
        const gfx::Color got = bitmap.GetPixel(0, 0);
        // Alpha must match exactly, while the colour may be off by 2 from rounding. Red stands for
        // all three channels, as the cases use greys only.
        EXPECT_EQ(got.A(), c.out.A());
        EXPECT_NEAR(got.R(), c.out.R(), 2) << std::hex << c.background << " " << c.in.argb;
    }
    CIconManager icons(&m_colors);
    EXPECT_TRUE(icons.IsDarkBackground());
    // No refresh follows, so the manager has to read the background from the colour set at each
    // question and not keep an earlier answer.
    m_colors.At(0, kToolbarBackgroundLightColor) = static_cast<int32_t>(RGB(200, 200, 200));
    EXPECT_FALSE(icons.IsDarkBackground());
}

TEST_F(IconManagerTest, RefreshKeepsHeldIconsAndShowsTheNewColour) {
    CIconManager icons(&m_colors);
    float width = 0;
    STQIcon* icon = icons.GetIcon(kUnticked, &width, 1.0f, m_metrics, true);
    ASSERT_NE(icon, nullptr);
    // The box's left border at 32 pixels: column 5 of 32.
    EXPECT_EQ(icon->bitmap->GetPixel(5, 16).argb & 0xFFFFFF, 0xD7D7D7u);
    m_colors.At(0, kToolbarTextColor) = static_cast<int32_t>(RGB(0, 200, 0));
    // Icons in use are redrawn behind the pointers their holders keep. The bitmap is fetched
    // through the icon again below, not kept from before.
    icons.RefreshIcons();
    EXPECT_EQ(icon->width, width);
    const gfx::Color c = icon->bitmap->GetPixel(5, 16);
    EXPECT_LT(c.R(), 4);
    // Tinting loses one step, so a green of 200 arrives as 199, just as 216 arrives as 215 in the
    // tinting test.
    EXPECT_NEAR(c.G(), 199, 2);
    icon->Release();
}

TEST_F(IconManagerTest, DrawingStatesAndHighlights) {
    CIconManager icons(&m_colors);
    gfx::CBitmap glyph(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) glyph.SetPixel(x, y, gfx::Color(255, 200, 0, 0));
    struct Case {
        int state;
        int alpha;  // of the drawn glyph on a transparent target
    } cases[] = {{0, 255}, {3, 255}, {4, 26}, {5, 0}, {-1, 0}};
    for (const Case& c : cases) {
        // The target starts out transparent, so the alpha read back is the opacity the state gives
        // to the opaque glyph: 26 of 255 is about a tenth, and 0 means nothing was drawn.
        gfx::CBitmap target(4, 4);
        gfx::CGraphics g(target);
        icons.DrawImage(&glyph, c.state, {&g, 0, 0, 4, 4});
        EXPECT_NEAR(target.GetPixel(1, 1).A(), c.alpha, 1) << c.state;
    }
    gfx::CBitmap target(4, 4);
    gfx::CGraphics g(target);
    icons.DrawImage(&glyph, kIconDisabled, {&g, 0, 0, 4, 4});
    EXPECT_NEAR(target.GetPixel(1, 1).R(), 160, 3);  // 0.8 × 200: towards grey
    // The glyph has no green of its own; the 20 is a tenth of its red 200, mixed in by the
    // greying.
    EXPECT_NEAR(target.GetPixel(1, 1).G(), 20, 3);

    const struct {
        int state;
        int alpha;
    } highlights[] = {{kIconChecked, 0x80}, {kIconPressed, 0x80}, {kIconHovered, 0x30}, {kIconNormal, 0}, {kIconDisabled, 0}};
    for (auto h : highlights) {
        gfx::CBitmap t(2, 2);
        gfx::CGraphics tg(t);
        // Again on an empty target, so the alpha is the highlight's own: 128 for checked and
        // pressed, 48 for hovered, none for normal and disabled.
        icons.DrawStateBackground(h.state, {&tg, 0, 0, 2, 2});
        EXPECT_NEAR(t.GetPixel(0, 0).A(), h.alpha, 1) << h.state;
    }
}

TEST(KitColourHelpersTest, BlendShadeAndFrame) {
    // The weight belongs to the first colour: red is 200 x 0.75 + 0 = 150 and blue 0 + 200 x 0.25
    // = 50. Alpha is not blended but taken from the first colour.
    EXPECT_EQ(BlendColors(gfx::Color(10, 200, 100, 0), gfx::Color(99, 0, 100, 200), 0.75f).argb,
              gfx::Color(10, 150, 100, 50).argb);
    // A negative amount goes towards black, so -0.5 halves each channel; alpha stays.
    EXPECT_EQ(ShadeColor(gfx::Color(7, 200, 100, 0), -0.5f).argb, gfx::Color(7, 100, 50, 0).argb);
    // A positive amount covers that share of the way to white: 55 + 200 x 0.5 = 155, and 0 becomes
    // 127.5, cut to 127.
    EXPECT_EQ(ShadeColor(gfx::Color(7, 255, 55, 0), 0.5f).argb, gfx::Color(7, 255, 155, 127).argb);
    gfx::CBitmap t(10, 10);
    gfx::CGraphics g(t);
    // The frame lies inside the rectangle: from 1 to 9 with a thickness of 2 it fills columns 1,
    // 2, 7 and 8. Pixel 9 is outside, since right and bottom are exclusive.
    FillFrameRect(g, gfx::Color(255, 255, 0, 0), RECT{1, 1, 9, 9}, 2);
    EXPECT_EQ(t.GetPixel(1, 1).A(), 255);
    EXPECT_EQ(t.GetPixel(2, 5).A(), 255);
    EXPECT_EQ(t.GetPixel(7, 5).A(), 255);
    EXPECT_EQ(t.GetPixel(5, 5).A(), 0);
    EXPECT_EQ(t.GetPixel(0, 0).A(), 0);
    EXPECT_EQ(t.GetPixel(9, 9).A(), 0);
}

}  // namespace
