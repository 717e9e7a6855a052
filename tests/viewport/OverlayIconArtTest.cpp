// The overlay icon pictures: every index draws, at the sizes of 100 % and
// 150 %, a picture of its own that reads on dark and bright images; sheets of
// them are written for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "viewport/OverlayIconArt.h"

namespace {

using overlay_art::DrawOverlayPicture;
using overlay_art::kIconCount;

struct ArtCoverage {
    int opaque = 0;  // alpha above half
    int dark = 0;    // opaque and dark: the rim
    int light = 0;   // opaque and not dark
};

ArtCoverage Measure(const gfx::CBitmap& b) {
    ArtCoverage c;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const gfx::Color p = b.GetPixel(x, y);
            if (p.A() < 128) continue;
            ++c.opaque;
            (p.R() + p.G() + p.B() < 150 ? c.dark : c.light)++;
        }
    return c;
}

// A coarse 8 x 8 signature of colour and coverage.
std::vector<int> Signature(const gfx::CBitmap& b) {
    std::vector<int> sig(8 * 8 * 4, 0);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const gfx::Color p = b.GetPixel(x, y);
            const size_t cell = static_cast<size_t>((y * 8 / b.Height()) * 8 + x * 8 / b.Width()) * 4;
            sig[cell] += p.A() * p.R() / 255;
            sig[cell + 1] += p.A() * p.G() / 255;
            sig[cell + 2] += p.A() * p.B() / 255;
            sig[cell + 3] += p.A();
        }
    return sig;
}

int Distance(const std::vector<int>& a, const std::vector<int>& b) {
    long sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return static_cast<int>(sum / static_cast<long>(a.size()));
}

TEST(OverlayIconArt, EveryIndexDrawsItsOwnRimmedPictureAtBothScales) {
    for (const int size : {24, 36}) {
        std::vector<std::vector<int>> signatures;
        for (int i = 0; i < kIconCount; ++i) {
            auto picture = DrawOverlayPicture(i, size);
            ASSERT_NE(picture, nullptr) << i;
            ASSERT_EQ(picture->Width(), size);
            ASSERT_EQ(picture->Height(), size);
            const ArtCoverage c = Measure(*picture);
            // Big enough to see, small enough to leave the image around it.
            EXPECT_GT(c.opaque, size * size / 6) << "icon " << i << " at " << size;
            EXPECT_LT(c.opaque, size * size) << "icon " << i << " at " << size;
            EXPECT_GT(c.light, size * size / 20) << "icon " << i << " at " << size;
            // The rim lets it read on bright images.
            EXPECT_GT(c.dark, size) << "icon " << i << " at " << size;
            // The corners stay clear (the pictures are inset).
            EXPECT_LT(picture->GetPixel(0, 0).A(), 128) << i;
            signatures.push_back(Signature(*picture));
        }
        for (int a = 0; a < kIconCount; ++a)
            for (int b = a + 1; b < kIconCount; ++b)
                EXPECT_GT(Distance(signatures[static_cast<size_t>(a)], signatures[static_cast<size_t>(b)]), 40)
                    << "icons " << a << " and " << b << " look alike at " << size;
    }
    EXPECT_EQ(DrawOverlayPicture(-1, 24), nullptr);
    EXPECT_EQ(DrawOverlayPicture(kIconCount, 24), nullptr);
    EXPECT_EQ(DrawOverlayPicture(3, 0), nullptr);
}

// Rows on black, mid grey and white grounds; one sheet per scale.
TEST(OverlayIconArt, SheetsAt96And144DpiForALook) {
    for (const int size : {24, 36}) {
        const int cell = size + size / 3;
        gfx::CBitmap sheet(cell * kIconCount, cell * 3);
        {
            gfx::CGraphics g(sheet);
            const gfx::Color grounds[3] = {gfx::Color(0, 0, 0), gfx::Color(128, 128, 128), gfx::Color(255, 255, 255)};
            for (int row = 0; row < 3; ++row) {
                g.FillRectangle(grounds[row],
                                gfx::RectF{0, float(row * cell), float(cell * kIconCount), float(cell)});
                for (int i = 0; i < kIconCount; ++i)
                    g.DrawImage(*DrawOverlayPicture(i, size), float(i * cell + size / 6), float(row * cell + size / 6));
            }
        }
        const std::string name = size == 24 ? "overlay_icons_96dpi.png" : "overlay_icons_144dpi.png";
        EXPECT_TRUE(sheet.Surface()->SavePng(name));
        // On the white row the rims keep every picture visible.
        for (int i = 0; i < kIconCount; ++i) {
            int visible = 0;
            for (int y = 2 * cell; y < 3 * cell; ++y)
                for (int x = i * cell; x < (i + 1) * cell; ++x) {
                    const gfx::Color p = sheet.GetPixel(x, y);
                    if (p.R() + p.G() + p.B() < 600) ++visible;
                }
            EXPECT_GT(visible, size * size / 8) << "icon " << i << " on white at " << size;
        }
    }
}

}  // namespace
