// Rendering of pixel images into off-screen bitmaps: every pixel of 8-bit and
// 32-bit bottom-up bitmaps against a slow model of placement, orientation,
// table and background; render groups, render status, regions, the
// interpolation choice, and the failures that must leave nothing pinned.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "imaging/BackDIBData.h"
#include "imaging/PixelImage.h"
#include "imaging/PixelImageRenderer.h"
#include "imaging/RenderImageData.h"
#include "platform/OffscreenBitmap.h"
#include "tests/imaging/RenderTestSupport.h"
#include "tests/imaging/ResampleTestUtil.h"

using namespace render_test;

namespace {

template <class Image>
struct SImage {
    Image* image = new Image;
    std::vector<uint8_t> bytes;
    SImage(int w, int h, uint32_t seed) {
        image->SetSize(w, h);
        image->SetPixelSource(new CMemoryPixelSource(image->GetByteSize()));
        bytes.resize(static_cast<size_t>(image->GetByteSize()));
        std::mt19937 rng(seed);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        CPixelPin pin(*image);
        std::memcpy(image->GetData(), bytes.data(), bytes.size());
    }
    ~SImage() { image->Release(); }
    int Bits() const { return image->GetPixelKind() == 2 ? 16 : 8; }
    // Red, green, blue of pixel (x, y); grey images give their sample thrice.
    std::array<uint32_t, 3> At(int x, int y) const {
        const size_t i = static_cast<size_t>(y) * image->GetWidth() + x;
        switch (image->GetPixelKind()) {
            case 1: return {bytes[i], bytes[i], bytes[i]};
            case 2: {
                uint16_t v;
                std::memcpy(&v, &bytes[2 * i], 2);
                return {v, v, v};
            }
            default: return {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
        }
    }
};

struct SGeometry {
    RECT rect;
    POINT position;
    int zoom;  // 1 or 2 (2 only fully visible)
};

// The slow model: what view pixel (x, y) of the bitmap must hold.
template <class Image>
void CheckBitmap(const SImage<Image>& src, const SOffscreenBitmap& bitmap, const SGeometry& g, int code,
                 bool greyBitmap, bool greyColour, COLORREF background, const std::string& what) {
    const int ws = src.image->GetWidth(), hs = src.image->GetHeight();
    const bool transposed = code % 2 == 1;
    const SIZE shown{(transposed ? hs : ws) * g.zoom, (transposed ? ws : hs) * g.zoom};
    const bool colour = src.image->GetPixelKind() == 0;
    auto table = [&](uint32_t v) { return Entry(v, src.Bits(), 8, false); };
    int mismatches = 0;
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const int dx = g.rect.left + x - g.position.x, dy = g.rect.top + y - g.position.y;
            uint32_t want[3];  // blue, green, red
            if (dx >= 0 && dy >= 0 && dx < shown.cx && dy < shown.cy) {
                const POINT z = Aligned(code, dx, dy, shown.cx, shown.cy);
                const int sx = g.zoom == 1 ? z.x : NearestIndex(ws, ws * g.zoom, 0, z.x);
                const int sy = g.zoom == 1 ? z.y : NearestIndex(hs, hs * g.zoom, 0, z.y);
                const auto rgb = src.At(sx, sy);
                const uint32_t grey = table(colour ? GreyOf(rgb[0], rgb[1], rgb[2]) : rgb[0]);
                if (!colour || greyColour || greyBitmap)
                    want[0] = want[1] = want[2] = grey;
                else
                    want[0] = table(rgb[2]), want[1] = table(rgb[1]), want[2] = table(rgb[0]);
            } else {
                want[0] = GetBValue(background), want[1] = GetGValue(background), want[2] = GetRValue(background);
                if (greyBitmap) want[0] = GreyOf(want[2], want[1], want[0]);
            }
            const uint8_t* p = bitmap.bits + (static_cast<size_t>(bitmap.height - 1 - y) * bitmap.width + x) *
                                                 (greyBitmap ? 1 : 4);
            const bool same = greyBitmap ? p[0] == want[0] : p[0] == want[0] && p[1] == want[1] && p[2] == want[2];
            if (!same && ++mismatches <= 3)
                ADD_FAILURE() << what << " pixel (" << x << ", " << y << ") is " << int(p[0]) << " not " << want[0];
        }
    }
}

template <class Image>
void CheckRenderTiles(uint32_t seed) {
    SScopedRendering scope;
    SImage<Image> src(7, 5, seed);
    LightPtr light = MakeLight(src.Bits());
    const SGeometry geometries[] = {
        {{3, 2, 16, 11}, {-1, 4}, 1},  // cut on the left and at the bottom; bitmap 16 wide
        {{0, 0, 20, 18}, {2, 3}, 2},   // zoomed twice, wholly inside
    };
    for (const SGeometry& g : geometries) {
        for (int code = 0; code < 8; ++code) {
            for (bool greyBitmap : {false, true}) {
                for (bool greyColour : {false, true}) {
                    if (greyColour && src.image->GetPixelKind() != 0) continue;
                    CTestTile tile;
                    tile.s.orientation = code;
                    tile.s.grey = greyColour;
                    tile.greyBitmap = greyBitmap;
                    const bool transposed = code % 2 == 1;
                    const SIZE shown{(transposed ? 5 : 7) * g.zoom, (transposed ? 7 : 5) * g.zoom};
                    SOffscreenBitmap bitmap;
                    ASSERT_TRUE(src.image->RenderTile(g.position, shown, {g.rect.right - g.rect.left, 0}, &g.rect,
                                                      &tile, bitmap, 1, light.get(), {0, 0}, {0, 0}));
                    EXPECT_EQ(tile.status, kRenderDone);
                    EXPECT_EQ(bitmap.width % 4, 0);
                    CheckBitmap(src, bitmap, g, code, greyBitmap, greyColour, tile.background,
                                "code " + std::to_string(code) + (greyBitmap ? " grey bitmap" : " 32-bit") +
                                    " zoom " + std::to_string(g.zoom));
                }
            }
        }
    }
    EXPECT_EQ(src.image->GetPinCount(), 0);
}

TEST(PixelImageRender, TilesOfEveryKindMatchTheModel) {
    CheckRenderTiles<CDicomImageM08>(1);
    CheckRenderTiles<CDicomImageM16>(2);
    CheckRenderTiles<CDicomImageC08>(3);
}

TEST(PixelImageRender, InterpolationChoice) {
    CTestTile tile;
    struct Case {
        int choice, setting;
        SIZE shown, image;
        bool withState;
        int want;
    } cases[] = {
        {0, 3, {300, 300}, {512, 512}, true, 1},    // shrunk: ratio 0.586
        {0, 3, {512, 512}, {512, 512}, true, 1},    // 1:1
        {0, 3, {1024, 1024}, {512, 512}, true, 3},  // the tile's setting
        {0, 2, {515, 515}, {512, 512}, true, 1},    // 1.005 times: as 1:1
        {0, 2, {768, 768}, {512, 512}, true, 2},    // 1.5 times: the setting stays
        {0, 0, {100, 900}, {512, 600}, false, 3},   // no state: 3; a tall image is measured by its height
        {0, 3, {100, 500}, {512, 600}, true, 1},    // tall: 500 / 600 shrinks
        {2, 3, {300, 300}, {512, 512}, true, 2},    // an explicit choice is kept
    };
    for (const Case& c : cases) {
        tile.s.interpolation = c.setting;
        EXPECT_EQ(CPixelImageRenderer::ChooseInterpolation(c.choice, c.withState ? &tile : nullptr, c.shown, c.image),
                  c.want)
            << c.shown.cx << "x" << c.shown.cy << " of " << c.image.cx << "x" << c.image.cy;
    }
}

// Colour without a table keeps its colours, blue first in the buffer, in
// 4-byte and 3-byte pixels; requests the renderer cannot serve are refused.
TEST(PixelImageRender, RendererKeepsColoursAndRefusesWhatItCannotServe) {
    const uint8_t rgb[] = {200, 100, 50, 1, 2, 3};  // two pixels: red, green, blue each
    SRenderImageData r;
    r.sourcePixels = rgb;
    r.sourceWidth = 2;
    r.sourceHeight = 1;
    r.sourceKind = 2;
    r.destWidth = 2;
    r.destHeight = 1;
    r.outputWidth = 2;
    r.outputHeight = 1;
    for (auto [kind, three, bytes] : {std::tuple{3, 0, 4}, std::tuple{3, 1, 3}, std::tuple{2, 0, 3}}) {
        std::vector<uint8_t> out(8, 0xEE);
        r.output = out.data();
        r.outputKind = kind;
        r.threeByteOutput = static_cast<uint8_t>(three);
        EXPECT_EQ(QVRenderImageData(&r), kRenderDone);
        EXPECT_EQ((std::vector<int>{out[0], out[1], out[2]}), (std::vector<int>{50, 100, 200})) << kind << three;
        EXPECT_EQ((std::vector<int>{out[bytes], out[bytes + 1], out[bytes + 2]}), (std::vector<int>{3, 2, 1}));
    }

    SScopedRendering scope;
    LightPtr light8 = MakeLight(8);
    const uint16_t wide[2] = {1000, 60000};
    uint8_t out[8];
    struct Case {
        const void* source;
        int sourceKind, outputKind;
        CLightCharacteristic* light;
        int32_t want;
    } cases[] = {
        {nullptr, 0, 3, light8.get(), kRenderRefused},     // no source
        {rgb, 0, 3, nullptr, kRenderRefused},              // grey into colour needs a table
        {rgb, 0, 1, nullptr, kRenderRefused},              // 8-bit into 16-bit without one
        {wide, 1, 1, nullptr, kRenderDone},                // 16-bit copied as it is
        {wide, 1, 3, light8.get(), kRenderRefused},        // a 256-entry table for 16-bit samples
        {rgb, 0, 0, light8.get(), kRenderDone},
        {rgb, 5, 0, light8.get(), kRenderRefused},         // unknown kinds
        {rgb, 0, 7, light8.get(), kRenderRefused},
    };
    for (const Case& c : cases) {
        SRenderImageData q = r;
        q.sourcePixels = c.source;
        q.sourceKind = c.sourceKind;
        q.outputKind = c.outputKind;
        q.threeByteOutput = 0;
        q.output = out;
        q.light = c.light;
        EXPECT_EQ(QVRenderImageData(&q), c.want) << c.sourceKind << " -> " << c.outputKind;
    }
}

// A tile's groups draw over the picture: a layer of own pixels in mode 1 sets
// the alpha, and the image drawn again inverted in mode 2 blends by it. Each
// inverting layer builds a fresh copy; the caller's characteristic stays.
TEST(PixelImageRender, RenderGroupsDrawTheirLayersInOrder) {
    SScopedRendering scope;
    SImage<CDicomImageM08> src(4, 2, 7);
    LightPtr light = MakeLight(8);
    const void* table = light->GetTable();
    const uint8_t alpha[8] = {0, 255, 128, 64, 10, 200, 30, 90};
    SRenderGroup group;
    group.items = {{1, nullptr, 1, alpha, 4, 2}, {2, nullptr, 0, nullptr, 0, 0}, {2, nullptr, 0, nullptr, 0, 0}};
    CTestTile tile;
    tile.groups = {&group, nullptr};
    const RECT rect{0, 0, 4, 2};
    SOffscreenBitmap bitmap;
    Requests().clear();
    ASSERT_TRUE(src.image->RenderTile({0, 0}, {4, 2}, {4, 2}, &rect, &tile, bitmap, 1, light.get(), {0, 0}, {0, 0}));
    EXPECT_EQ(tile.status, kRenderDone);
    EXPECT_EQ(tile.layout.invalidated, (std::vector<int32_t>{kRendererTagKind}));
    ASSERT_EQ(Requests().size(), 2u);
    for (const auto& r : Requests()) EXPECT_EQ(r.invert, 1);
    EXPECT_EQ(light->GetInvert(), 0);
    EXPECT_EQ(light->GetTable(), table);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint32_t v = src.At(x, y)[0], a = alpha[y * 4 + x];
            uint32_t c = Entry(v, 8, 8, false);
            for (int pass = 0; pass < 2; ++pass) c = (c * (255 - a) + Entry(v, 8, 8, true) * a) >> 8;
            const uint8_t* p = bitmap.bits + ((1 - y) * bitmap.width + x) * 4;
            EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{int(c), int(c), int(c), int(a)}))
                << x << "," << y;
        }
    }
}

TEST(PixelImageRender, FailuresRenderNothingAndLeaveTheImageUnpinned) {
    SScopedRendering scope;
    SImage<CDicomImageM16> src(4, 4, 9);
    LightPtr light = MakeLight(16);
    LightPtr unbuilt = MakeLight(16, 0, false);
    const RECT rect{0, 0, 4, 4};
    CTestTile tile;
    SOffscreenBitmap bitmap;
    struct Case {
        CLightCharacteristic* light;
        const RECT* rect;
    } cases[] = {{nullptr, &rect}, {unbuilt.get(), &rect}, {light.get(), nullptr}};
    for (const Case& c : cases) {
        EXPECT_FALSE(src.image->RenderTile({0, 0}, {4, 4}, {4, 4}, c.rect, &tile, bitmap, 1, c.light, {0, 0}, {0, 0}));
        EXPECT_FALSE(src.image->RenderFigure({0, 0}, {4, 4}, {4, 4}, c.rect, nullptr, bitmap, 1, c.light, {0, 0},
                                             {0, 0}));
        EXPECT_EQ(tile.status, -1);  // untouched
        EXPECT_EQ(src.image->GetPinCount(), 0);
    }
    // An image without pixels is refused by the renderer: the status says so.
    CDicomImageM16 empty;
    empty.SetSize(4, 4);
    EXPECT_FALSE(empty.RenderTile({0, 0}, {4, 4}, {4, 4}, &rect, &tile, bitmap, 1, light.get(), {0, 0}, {0, 0}));
    EXPECT_EQ(tile.status, kRenderRefused);
    EXPECT_EQ(empty.GetPinCount(), 0);
    // The base class renders nothing.
    CDicomImage base;
    EXPECT_FALSE(base.RenderTile({0, 0}, {4, 4}, {4, 4}, &rect, &tile, bitmap, 1, light.get(), {0, 0}, {0, 0}));
}

TEST(PixelImageRender, FiguresPaintAWhitePageForInvertedPictures) {
    SScopedRendering scope;
    SImage<CDicomImageM08> src(2, 2, 4);
    const RECT rect{0, 0, 8, 4};
    for (int invert : {0, 1}) {
        LightPtr light = MakeLight(8, invert);
        SOffscreenBitmap bitmap;
        ASSERT_TRUE(src.image->RenderFigure({1, 1}, {2, 2}, {8, 4}, &rect, nullptr, bitmap, 1, light.get(), {0, 0},
                                            {0, 0}));
        const uint8_t want = invert ? 0xFF : 0;
        EXPECT_EQ((std::vector<int>{bitmap.bits[0], bitmap.bits[1], bitmap.bits[2]}), (std::vector<int>(3, want)));
        const uint8_t* inside = bitmap.bits + (2 * 8 + 1) * 4;  // view (1, 1) is memory row 2
        EXPECT_EQ(inside[0], Entry(src.At(0, 0)[0], 8, 8, invert != 0));
    }
}

// With the region switch on, only the region is drawn: the state's clipped
// region unless an explicit one is given; an explicit one of no height draws
// nothing.
TEST(PixelImageRender, RegionsLimitWhatIsDrawn) {
    SScopedRendering scope;
    SImage<CDicomImageM08> src(6, 6, 5);
    LightPtr light = MakeLight(8);
    const RECT rect{0, 0, 8, 6};
    struct Case {
        POINT origin;
        SIZE size;
        RECT drawn;  // expected drawn area
        int clippedCalls;
    } cases[] = {
        {{0, 0}, {0, 0}, {1, 2, 4, 5}, 1},   // the figure's clipped region
        {{2, 1}, {3, 2}, {2, 1, 5, 3}, 0},   // explicit
        {{2, 1}, {20, 0}, {0, 0, 0, 0}, 0},  // explicit, no height
    };
    for (const Case& c : cases) {
        CTestFigure figure;
        figure.s.region = true;
        figure.s.clipped = {1, 2, 4, 5};
        SOffscreenBitmap bitmap;
        ASSERT_TRUE(src.image->RenderFigure({0, 0}, {6, 6}, {8, 6}, &rect, &figure, bitmap, 1, light.get(), c.origin,
                                            c.size));
        EXPECT_EQ(figure.s.clippedCalls, c.clippedCalls);
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint8_t* p = bitmap.bits + ((5 - y) * 8 + x) * 4;
                const bool drawn = c.drawn.Contains({x, y});
                EXPECT_EQ(p[0], drawn ? Entry(src.At(x, y)[0], 8, 8, false) : 0u) << x << "," << y;
            }
        }
    }
}

// From a prepared buffer: the buffer is the source, held while it is read;
// the status is 12 whatever the result.
TEST(PixelImageRender, PreparedBufferIsHeldWhileRead) {
    SScopedRendering scope;
    const uint16_t pixels[6] = {1, 300, 5000, 65535, 0, 42};
    CBackDIBData buffer;
    buffer.pixels = reinterpret_cast<const uint8_t*>(pixels);
    buffer.width = 3;
    buffer.height = 2;
    buffer.pixelKind = 2;
    buffer.bytesPerPixel = 2;
    LightPtr light = MakeLight(16);
    const RECT rect{0, 0, 4, 2};
    CTestTile tile;
    tile.greyBitmap = true;
    SOffscreenBitmap bitmap;
    CDicomImageM16 image;  // not read
    ASSERT_TRUE(image.RenderTileFromBuffer({0, 0}, {3, 2}, {4, 2}, &rect, &tile, &buffer, bitmap, light.get(), 1));
    EXPECT_EQ(tile.status, kRenderStatusFromBuffer);
    EXPECT_EQ(tile.layout.invalidated.size(), 1u);
    EXPECT_EQ(buffer.GetHoldCount(), 0);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(bitmap.bits[(1 - i / 3) * 4 + i % 3], Entry(pixels[i], 16, 8, false)) << i;
    EXPECT_EQ(image.GetPinCount(), 0);

    tile.status = -1;
    EXPECT_FALSE(image.RenderTileFromBuffer({0, 0}, {3, 2}, {4, 2}, &rect, &tile, &buffer, bitmap, nullptr, 1));
    EXPECT_EQ(buffer.GetHoldCount(), 0);
    EXPECT_EQ(tile.status, -1);
    EXPECT_FALSE(image.RenderTileFromBuffer({0, 0}, {3, 2}, {4, 2}, &rect, nullptr, &buffer, bitmap, light.get(), 1));
}

// The bitmap is kept while rectangle and format stay, and made anew otherwise.
TEST(PixelImageRender, BitmapIsReplacedOnlyWhenItNoLongerFits) {
    SScopedRendering scope;
    SImage<CDicomImageM08> src(3, 3, 6);
    LightPtr light = MakeLight(8);
    CTestTile tile;
    SOffscreenBitmap bitmap;
    RECT rect{0, 0, 5, 3};
    auto render = [&] {
        return src.image->RenderTile({0, 0}, {3, 3}, {5, 3}, &rect, &tile, bitmap, 1, light.get(), {0, 0}, {0, 0});
    };
    ASSERT_TRUE(render());
    EXPECT_EQ(bitmap.width, 8);
    EXPECT_FALSE(bitmap.grey);
    const RECT first = bitmap.rect;
    ASSERT_TRUE(render());
    EXPECT_EQ(bitmap.rect, first);
    tile.greyBitmap = true;
    ASSERT_TRUE(render());
    EXPECT_TRUE(bitmap.grey);
    rect = {0, 0, 9, 3};
    ASSERT_TRUE(render());
    EXPECT_EQ(bitmap.width, 12);
    EXPECT_EQ(bitmap.rect, rect);
    // A rectangle no bitmap can have fails the render.
    rect = {0, 0, 0, 3};
    EXPECT_FALSE(render());
}

}  // namespace
