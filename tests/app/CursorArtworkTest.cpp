// The drawn cursors: one for every cursor resource of the table, scaled with
// the DPI together with its hot spot, shown by the platform's pointer.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/frames/CursorArtwork.h"
#include "app/shell/EmbeddedImages.h"
#include "platform/Cursor.h"
#include "platform/Display.h"
#include "platform/Graphics.h"

namespace {

uint32_t AlphaAt(const CPixelSurface& s, int x, int y) { return s.Pixel(x, y) >> 24; }
bool IsInk(const CPixelSurface& s, int x, int y) { return AlphaAt(s, x, y) > 200 && (s.Pixel(x, y) & 0xFFFFFFu) < 0x404040u; }

std::set<int> TableResources() {
    std::set<int> ids;
    for (uintptr_t source : CursorSources())
        if (source < IDC_ARROW) ids.insert(static_cast<int>(source));
    return ids;
}

TEST(CursorArtwork, EveryCursorResourceHasAPictureWithInkAndRimAtBothScales) {
    const std::set<int> wanted = TableResources();
    ASSERT_EQ(wanted.size(), 67u);
    const std::vector<int> drawn = CursorArtworkIds();
    EXPECT_EQ(std::set<int>(drawn.begin(), drawn.end()), wanted);
    for (int dpi : {96, 144}) {
        const int size = dpi == 96 ? 32 : 48;
        EXPECT_EQ(CursorArtworkSize(dpi), size);
        for (int id : wanted) {
            SCursorArt art;
            ASSERT_TRUE(DrawCursorArtwork(id, dpi, art)) << id;
            ASSERT_TRUE(art.image);
            EXPECT_EQ(art.image->Width(), size);
            EXPECT_EQ(art.image->Height(), size);
            EXPECT_TRUE(art.hotX >= 0 && art.hotX < size && art.hotY >= 0 && art.hotY < size) << id;
            int ink = 0, rim = 0, opaque = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const uint32_t p = art.image->Pixel(x, y);
                    if ((p >> 24) == 0) continue;
                    ++opaque;
                    if (IsInk(*art.image, x, y)) ++ink;
                    // The rim: light, mostly opaque (its edges are blended).
                    const uint32_t a = p >> 24, red = ((p >> 16) & 0xFF) * 255 / a;
                    if (a > 128 && red > 192) ++rim;
                }
            if (id == 300) {  // the empty cursor
                EXPECT_EQ(opaque, 0);
                continue;
            }
            EXPECT_GT(ink, size / 2) << id << " at " << dpi;
            EXPECT_GT(rim, size / 2) << id << " at " << dpi;
            // Room around the picture: the cursor never fills its square.
            EXPECT_LT(opaque, size * size * 2 / 3) << id;
        }
    }
    SCursorArt none;
    EXPECT_FALSE(DrawCursorArtwork(999, 96, none));
    EXPECT_FALSE(none.image);
}

TEST(CursorArtwork, ShapesPointWhereTheirHotSpotIs) {
    // Pixels given at 96 DPI; at 144 DPI they are checked at 1.5 times.
    struct SCase {
        int id;
        int hotX, hotY;
        std::vector<std::pair<int, int>> inked, clear;
    } const cases[] = {
        // The pointers: the tip is the hot spot, and the tip is inked.
        {380, 1, 1, {{2, 3}, {23, 16}}, {{20, 2}}},
        {351, 1, 1, {{2, 3}, {20, 22}}, {{28, 4}}},
        // Edges: horizontal, vertical; corners: both diagonals.
        {332, 15, 15, {{8, 15}, {24, 15}, {3, 15}}, {{15, 5}, {15, 26}}},
        {333, 15, 15, {{15, 8}, {15, 24}, {15, 3}}, {{5, 15}, {26, 15}}},
        {334, 15, 15, {{10, 10}, {21, 21}}, {{21, 10}, {10, 21}}},
        {335, 15, 15, {{20, 10}, {10, 20}}, {{10, 10}, {21, 21}}},
        // Cross hairs of the magic cross cross at the hot spot.
        {315, 15, 15, {{15, 15}, {15, 4}, {26, 15}}, {{5, 5}, {26, 26}}},
        // Drawing tools aim with cross hairs at the upper left.
        {321, 9, 9, {{9, 3}, {3, 9}}, {{3, 3}}},
        // The pen writes at its tip, lower left.
        {325, 2, 29, {{3, 28}, {15, 15}}, {{3, 3}, {28, 28}}},
        // Move: four heads around the centre.
        {301, 15, 15, {{3, 15}, {27, 15}, {15, 3}, {15, 27}}, {{5, 5}, {26, 26}}},
    };
    for (const auto& c : cases)
        for (int dpi : {96, 144}) {
            const float k = dpi / 96.0f;
            SCursorArt art;
            ASSERT_TRUE(DrawCursorArtwork(c.id, dpi, art));
            EXPECT_NEAR(art.hotX, c.hotX * k, 1.0) << c.id << " at " << dpi;
            EXPECT_NEAR(art.hotY, c.hotY * k, 1.0) << c.id << " at " << dpi;
            auto at = [k](int v) { return static_cast<int>(v * k + k / 2); };
            for (auto [x, y] : c.inked) EXPECT_TRUE(IsInk(*art.image, at(x), at(y))) << c.id << " (" << x << "," << y << ") at " << dpi;
            for (auto [x, y] : c.clear) EXPECT_EQ(AlphaAt(*art.image, at(x), at(y)), 0u) << c.id << " (" << x << "," << y << ") at " << dpi;
        }
}

TEST(CursorArtwork, TheTableLoadsEverySlotAndThePointerShowsIt) {
    CEmbeddedImages images;
    images.LoadCursors(CursorArtworkAt(144));
    for (int slot = 0; slot < kCursorCount; ++slot) EXPECT_TRUE(images.Cursor(slot)) << slot;
    auto edge = platform_detail::CursorImage(images.Cursor(48));
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->width, 48);
    EXPECT_EQ(edge->hotX, 23);
    EXPECT_EQ(edge->hotY, 23);
    // The picture the platform keeps is the drawn one, pixel for pixel.
    SCursorArt art;
    ASSERT_TRUE(DrawCursorArtwork(332, 144, art));
    EXPECT_EQ(edge->argb[23 * 48 + 12], art.image->Pixel(12, 23));

    ASSERT_TRUE(images.ShowCursor(48));
    EXPECT_EQ(GetCursor(), images.Cursor(48));
    EXPECT_TRUE(images.ShowCursor(1));
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
    EXPECT_FALSE(images.ShowCursor(kCursorCount));  // no such slot: the pointer stays
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW));
    images.FreeCursors();
}

// Every drawn cursor on a sheet, on a dark and a light ground, with its hot
// spot marked in red beside it, to look at.
TEST(CursorArtwork, SheetsAt96And144Dpi) {
    const std::vector<int> ids = CursorArtworkIds();
    for (int dpi : {96, 144}) {
        const int size = CursorArtworkSize(dpi), cell = size * 2 + 12, columns = 10;
        const int rows = static_cast<int>((ids.size() + columns - 1) / columns);
        gfx::CBitmap sheet(columns * cell, rows * cell);
        gfx::CGraphics g(sheet);
        g.Clear(gfx::Color(96, 96, 96));
        for (size_t i = 0; i < ids.size(); ++i) {
            const float x = static_cast<float>(static_cast<int>(i) % columns * cell + 4);
            const float y = static_cast<float>(static_cast<int>(i) / columns * cell + 4);
            g.FillRectangle(gfx::Color(30, 30, 30), {x, y, static_cast<float>(size + 2), static_cast<float>(size + 2)});
            g.FillRectangle(gfx::Color(225, 225, 225), {x + size + 4, y, static_cast<float>(size + 2), static_cast<float>(size + 2)});
            SCursorArt art;
            ASSERT_TRUE(DrawCursorArtwork(ids[i], dpi, art));
            gfx::CBitmap picture(size, size);
            for (int py = 0; py < size; ++py)
                for (int px = 0; px < size; ++px) {
                    const uint32_t p = art.image->Pixel(px, py);
                    const uint32_t a = p >> 24;
                    // Back from premultiplied.
                    auto channel = [&](int shift) { return static_cast<BYTE>(a ? ((p >> shift) & 0xFF) * 255 / a : 0); };
                    picture.SetPixel(px, py, gfx::Color(static_cast<BYTE>(a), channel(16), channel(8), channel(0)));
                }
            g.DrawImage(picture, x + 1, y + 1);
            g.DrawImage(picture, x + size + 5, y + 1);
            g.FillRectangle(gfx::Color(255, 0, 0), {x + 1 + art.hotX, y + size + 4, 1, 4});
            g.FillRectangle(gfx::Color(255, 0, 0), {x + size + 4 + size + 4, y + 1 + art.hotY, 4, 1});
        }
        const std::string name = "cursor_sheet_" + std::to_string(dpi) + ".png";
        ASSERT_TRUE(sheet.Surface()->SavePng(name));
    }
}

}  // namespace
