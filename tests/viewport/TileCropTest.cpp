// The crop: in each of the 8 orientations a cropped tile shows exactly the
// part of its uncropped picture that the crop rectangle covers (found from a
// marker image, not from the geometry code), inside a black and white
// dashed frame, and the panel background elsewhere; rectangles are
// normalised and clamped in 64 bits; "SetRoi" and "ResetRoi" play on a
// panel and refuse bad lines; the crop tool's drag on a view crops every
// tile of the panel (a small one 20 x 20 pixels; the frame stays as the
// stack pages), Escape drops it, the frame's edge resizes it and a middle
// click on it ends it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "PanelTestSupport.h"
#include "platform/OffscreenBitmap.h"
#include "viewport/TileView.h"
#include "viewport/WLRoiImg.h"

using namespace paneltest;

namespace {

constexpr int kW = 37, kH = 23;
// A crop that touches no image edge, of unequal sides.
constexpr RECT kCrop{5, 3, 21, 17};

uint8_t PatternValue(int x, int y) { return static_cast<uint8_t>(40 + (x * 5 + y * 3) % 200); }

struct SRendered {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

SRendered RenderWhole(CTileImg& tile) {
    SRendered out;
    out.width = tile.m_sizeView.cx;
    out.height = tile.m_sizeView.cy;
    SOffscreenBitmap bitmap;
    const RECT rect{0, 0, out.width, out.height};
    // Nearest neighbour: every view pixel is one image pixel's.
    EXPECT_NE(tile.Render(nullptr, tile.m_ptOrigin, tile.m_sizeDisplayed, tile.m_sizeView, rect, 0, 3, 1.0, nullptr,
                          true, nullptr, &bitmap),
              0);
    if (bitmap.bits == nullptr) return out;
    const int bpp = bitmap.grey ? 1 : 4;
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            const uint8_t* p = bitmap.bits + (static_cast<size_t>(bitmap.height - 1 - y) * bitmap.width + x) * bpp;
            out.rgb.push_back(bpp == 1 ? uint32_t{p[0]} * 0x010101u
                                       : uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
        }
    return out;
}

// A panel with one tile of an image, placed at an orientation and zoom at
// the view's top left corner.
struct OrientedTile {
    OrientedTile(int code, double zoom, bool marker) {
        image = MakeImage(SImageShape(kW, kH));
        AttachPattern(*image, kW, kH, [marker](int x, int y) {
            if (!marker) return PatternValue(x, y);
            const bool in = x >= kCrop.left && x < kCrop.right && y >= kCrop.top && y < kCrop.bottom;
            return static_cast<uint8_t>(in ? 255 : 0);
        });
        panel.m_rcClient = RECT{0, 0, 96, 96};
        panel.m_bHasGridCell = true;
        panel.m_crBackground = RGB(0, 0, 96);
        tile.AttachImage(image.get(), &panel);
        tile.m_nStretchMode = 2;
        int changed = 0;
        tile.SetZoom(CTileImg::kZoomExplicit, zoom, zoom, changed, false, true, 2);
        changed = 0;
        tile.SetOrientation(code, changed, true);
        changed = 0;
        tile.SetOrigin(POINT{3, 2}, changed, false);
        changed = 0;
        // Every value its own grey.
        tile.SetWindowLevel(256, 128, changed, false);
    }
    FakeTileHost host;
    TestImage image;
    CImagePanel panel;
    CTileImg tile;
};

}  // namespace

TEST(TileCrop, EachOrientationsCroppedViewIsThatPartOfTheUncroppedRender) {
    render_test::CTestHost imaging;
    SetImagingHost(&imaging);
    for (const double zoom : {1.0, 2.0}) {
        for (int code = 0; code < 8; ++code) {
            SCOPED_TRACE(testing::Message() << "orientation " << code << " zoom " << zoom);
            // Where the crop rectangle's pixels land: the bright part of the marker.
            RECT expected{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
            {
                OrientedTile marker(code, zoom, true);
                const SRendered shown = RenderWhole(marker.tile);
                ASSERT_FALSE(shown.rgb.empty());
                for (int y = 0; y < shown.height; ++y)
                    for (int x = 0; x < shown.width; ++x)
                        if ((shown.At(x, y) & 0xFF) > 200) {
                            expected.left = std::min(expected.left, x);
                            expected.top = std::min(expected.top, y);
                            expected.right = std::max(expected.right, x + 1);
                            expected.bottom = std::max(expected.bottom, y + 1);
                        }
            }
            const bool odd = (code & 1) != 0;
            ASSERT_EQ(expected.right - expected.left,
                      static_cast<int>(zoom * (odd ? kCrop.bottom - kCrop.top : kCrop.right - kCrop.left)));

            OrientedTile t(code, zoom, false);
            const SRendered whole = RenderWhole(t.tile);
            ASSERT_TRUE(t.tile.ApplyCrop(kCrop));
            const RECT clipped = t.tile.GetClippedImageRect(t.tile.m_ptOrigin, t.tile.m_sizeDisplayed);
            if (zoom == 1.0) {
                EXPECT_EQ(clipped, expected);
            } else {
                // The renderer's nearest-neighbour sampling stands up to one
                // view pixel off the exact scale.
                EXPECT_LE(std::abs(clipped.left - expected.left), 1);
                EXPECT_LE(std::abs(clipped.top - expected.top), 1);
                EXPECT_LE(std::abs(clipped.right - expected.right), 1);
                EXPECT_LE(std::abs(clipped.bottom - expected.bottom), 1);
                EXPECT_EQ(clipped.right - clipped.left, expected.right - expected.left);
                EXPECT_EQ(clipped.bottom - clipped.top, expected.bottom - expected.top);
                expected = clipped;
            }
            const SRendered cropped = RenderWhole(t.tile);
            ASSERT_EQ(cropped.rgb.size(), whole.rgb.size());
            int wrong = 0;
            for (int y = 0; y < cropped.height; ++y)
                for (int x = 0; x < cropped.width; ++x) {
                    const bool inside =
                        x >= expected.left && x < expected.right && y >= expected.top && y < expected.bottom;
                    const bool frame = inside && (x == expected.left || x == expected.right - 1 ||
                                                  y == expected.top || y == expected.bottom - 1);
                    const uint32_t got = cropped.At(x, y);
                    bool ok;
                    if (frame)
                        ok = got == 0 || got == 0xFFFFFF;
                    else if (inside)
                        ok = got == whole.At(x, y);
                    else
                        ok = got == 0x600000u || got == 0x000060u;  // the background, either byte order
                    if (!ok && ++wrong <= 3)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got << " uncropped "
                                      << whole.At(x, y);
                }
            // The frame's dashes: white on [10k, 10k + 5) of the top row, black between.
            for (int x = expected.left + 1; x < expected.right - 1; ++x)
                EXPECT_EQ(cropped.At(x, expected.top), x % 10 < 5 ? 0xFFFFFFu : 0u) << x;
        }
    }
    SetImagingHost(nullptr);
}

TEST(TileCrop, RotateRectByOrientationTurnsAndMirrorsWithTheImage) {
    // The rectangle (1, 2)-(4, 7) of a 10 x 20 image.
    const RECT r{1, 2, 4, 7};
    const SIZE size{10, 20};
    const struct {
        int code;
        RECT want;
    } cases[] = {
        {0, {1, 2, 4, 7}},   {1, {13, 1, 18, 4}}, {2, {6, 13, 9, 18}}, {3, {2, 6, 7, 9}},
        {4, {6, 2, 9, 7}},   {5, {13, 6, 18, 9}}, {6, {1, 13, 4, 18}}, {7, {2, 1, 7, 4}},
        {8, {1, 2, 4, 7}},   {-1, {1, 2, 4, 7}},
    };
    for (const auto& c : cases) EXPECT_EQ(RotateRectByOrientation(r, size, c.code), c.want) << c.code;
    // Far coordinates saturate rather than wrap.
    const RECT far = RotateRectByOrientation(RECT{INT32_MIN, 0, INT32_MAX, 1}, SIZE{INT32_MAX, 1}, 4);
    EXPECT_EQ(far.left, 0);
    EXPECT_EQ(far.right, INT32_MAX);
}

TEST(TileCrop, CropRectanglesAreNormalisedAndClampedInto64Bits) {
    FakeTileHost host;
    TileWorld w(SImageShape(100, 60));
    const struct {
        RECT asked, want;
    } cases[] = {
        {{10, 10, 50, 40}, {10, 10, 50, 40}},
        // Right at or before left: one pixel wide; the same for height.
        {{30, 20, 30, 5}, {30, 20, 31, 21}},
        {{30, 20, 2, 20}, {30, 20, 31, 21}},
        // Beyond the image: clamped.
        {{-50, -5, 500, 600}, {0, 0, 100, 60}},
        {{120, 70, 130, 80}, {99, 59, 100, 60}},
        {{-30, -30, -10, -10}, {0, 0, 1, 1}},
        // The 32-bit limits: nothing wraps.
        {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, {99, 59, 100, 60}},
        {{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, {0, 0, 100, 60}},
        {{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        w.tile->m_nZoomFlags = CTileImg::kZoomCalibrated | CTileImg::kZoomAligned | 0x80;
        ASSERT_TRUE(w.tile->ApplyCrop(c.asked));
        EXPECT_EQ(w.tile->m_rcCropRequested, c.want);
        EXPECT_EQ(w.tile->m_rcCropApplied, c.want);
        EXPECT_TRUE(w.tile->m_bCropRequested && w.tile->m_bCropApplied);
        // The zoom stays as shown: explicit, the calibrated size kept.
        EXPECT_EQ(w.tile->m_nZoomFlags, CTileImg::kZoomExplicit | CTileImg::kZoomCalibrated);
    }
    w.tile->ClearCrop();
    EXPECT_FALSE(w.tile->m_bCropRequested || w.tile->m_bCropApplied);
    EXPECT_EQ(w.tile->m_rcCropApplied, (RECT{0, 0, 100, 60}));
    // A tile without an image size takes no crop.
    CTileImg bare;
    EXPECT_FALSE(bare.ApplyCrop(RECT{0, 0, 5, 5}));
    EXPECT_FALSE(bare.m_bCropRequested);
}

TEST(TileCrop, SetRoiAndResetRoiPlayOnThePanelAndBadLinesChangeNothing) {
    PanelWorld w(4);
    CImagePanel& panel = *w.panel;
    auto crops = [&panel] {
        std::vector<RECT> out;
        for (CTileImg* tile : panel.GetTiles()) out.push_back(tile->m_bCropApplied ? tile->m_rcCropApplied : RECT{});
        return out;
    };
    const std::vector<RECT> none(4, RECT{});
    const char* refused[] = {
        "SetRoi 0 2 3 10",                  // four numbers
        "SetRoi 4 2 3 10 12",               // past the stack
        "SetRoi -1 2 3 10 12",              // before it
        "SetRoi 0 99999999999 3 10 12",     // past 32 bits
        "SetRoi 0 2 -2147483649 10 12",     // below them
        "SetRoi 0 2 x 10 12",               // not a number
        "SetRoi 0 2 3 10 ResetRoi",
    };
    for (const char* line : refused) {
        panel.PlayActions(line, false);
        EXPECT_EQ(crops(), none) << line;
    }
    panel.PlayActions("SetRoi 1 2 3 10 12", false);
    std::vector<RECT> want = none;
    want[1] = RECT{2, 3, 10, 12};
    EXPECT_EQ(crops(), want);
    // Line breaks between the numbers, the limits normalised to the image.
    panel.PlayActions("SetRoi 2\n-2147483648 -2147483648\r\n2147483647 2147483647", false);
    want[2] = RECT{0, 0, 16, 16};
    EXPECT_EQ(crops(), want);
    EXPECT_TRUE(w.panelHost.lines.empty()) << "played lines are not written again";

    CTileImg* second = panel.GetTileAt(1);
    second->m_nZoomFlags |= CTileImg::kZoomCalibrated | CTileImg::kZoomAligned | 0x80;
    panel.PlayActions("ResetRoi", false);
    EXPECT_EQ(crops(), none);
    for (CTileImg* tile : panel.GetTiles()) {
        EXPECT_FALSE(tile->m_bCropRequested);
        EXPECT_EQ(tile->m_rcCropRequested, (RECT{0, 0, 16, 16}));
    }
    EXPECT_EQ(second->m_nZoomFlags, CTileImg::kZoomExplicit | CTileImg::kZoomCalibrated)
        << "the calibrated size stays; alignment and fit region go";
    EXPECT_TRUE(w.panelHost.lines.empty());
    panel.ResetRoi(true);
    EXPECT_EQ(w.panelHost.lines, (std::vector<std::string>{"ResetRoi"}));
}

namespace {

struct CropWorld : PanelWorld {
    CropWorld() : PanelWorld(6) {
        SetDrivenClock(true);
        panel->SetTileMode(2, 1, 0, true, false);
        Drain();
        panelHost.toolMode = 6;
        panelHost.keepCursor = false;
    }
    ~CropWorld() {
        ResetInput();
        SetDrivenClock(false);
    }
    CTileView& View(size_t i) { return *panel->GetViews()[i]; }
    POINT ToScreen(size_t view, POINT p) {
        ClientToScreen(View(view).GetSafeHwnd(), &p);
        return p;
    }
};

// The dragged-out frame: black on the inner edges, grey 0xAAAAAA on the
// pixels of each edge whose device x (top, bottom) or y (left, right) is 0,
// 1 or 2 modulo 6, whatever the rectangle's corner.
TEST(TileCropTest, TheDashedFrameKeepsItsDashesOnTheDevicesSixPixelGrid) {
    for (const RECT r : {RECT{3, 2, 17, 11}, RECT{0, 0, 24, 18}, RECT{7, 5, 8, 19}}) {
        SOffscreenBitmap bitmap;
        ASSERT_TRUE(bitmap.Create(RECT{0, 0, 32, 24}, false));
        HDC dc = bitmap.BeginPaint();
        ASSERT_NE(dc, nullptr);
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        const RECT all{0, 0, 32, 24};
        FillRect(dc, &all, white);
        DeleteObject(white);
        DrawDashedFrame(dc, &r);
        bitmap.EndPaint(dc);
        auto at = [&](int x, int y) {
            const uint8_t* p = bitmap.bits + (static_cast<size_t>(bitmap.height - 1 - y) * bitmap.width + x) * 4;
            return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        };
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                const bool across = inside && (y == r.top || y == r.bottom - 1);
                const bool down = inside && (x == r.left || x == r.right - 1);
                uint32_t expected = 0xFFFFFF;
                if (across || down) expected = 0;
                if ((across && x % 6 < 3) || (down && y % 6 < 3)) expected = 0xAAAAAA;
                EXPECT_EQ(at(x, y), expected) << "(" << x << ", " << y << ") of " << r.left << " " << r.top << " "
                                              << r.right << " " << r.bottom;
            }
    }
}

}  // namespace

TEST(TileCrop, TheCropToolsDragCropsEveryTileAndAMiddleClickOnTheFrameEndsIt) {
    CropWorld w;
    CTileView& view = w.View(0);
    CTileImg* dragged = view.GetTile();
    ASSERT_NE(dragged, nullptr);
    const POINT origin = dragged->m_ptOrigin;
    const double scale = dragged->m_dDisplayFactorX;
    ASSERT_GT(scale, 2.0);
    // From 3 to 11 image pixels along each axis of the first view.
    const POINT a{origin.x + static_cast<int>(3 * scale), origin.y + static_cast<int>(4 * scale)};
    const POINT b{origin.x + static_cast<int>(11 * scale), origin.y + static_cast<int>(12 * scale)};
    const RECT image = dragged->MapViewRectToImage(RECT{a.x, a.y, b.x, b.y});

    // Mid-drag the band shows on the screen: its frame is black.
    InjectMouseMove(w.ToScreen(0, a));
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    InjectMouseMove(w.ToScreen(0, POINT{(a.x + b.x) / 2, (a.y + b.y) / 2}));
    Drain();
    InjectMouseMove(w.ToScreen(0, b));
    Drain();
    EXPECT_TRUE(dragged->IsRubberBandActive());
    EXPECT_EQ(dragged->GetRubberBandRect(), (RECT{a.x, a.y, b.x, b.y}));
    RedrawWindow(view.GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW);
    // Black with grey dashes 3 pixels in every 6.
    for (int x = a.x + 1; x < a.x + 13; ++x) {
        const int grey = PanelWorld::ScreenGrey(w.ToScreen(0, POINT{x, a.y}));
        EXPECT_EQ(grey, x % 6 < 3 ? 170 : 0) << "the band's top edge at " << x;
    }
    InjectMouseButton(VK_LBUTTON, false);
    Drain();

    EXPECT_FALSE(dragged->IsRubberBandActive());
    for (CTileImg* tile : w.panel->GetTiles()) {
        EXPECT_TRUE(tile->m_bCropApplied);
        EXPECT_EQ(tile->m_rcCropApplied, image);
    }
    EXPECT_EQ(w.panelHost.toolMode, 0) << "the tool was used once";
    EXPECT_TRUE(w.panelHost.lines.empty()) << "a crop writes no line";
    // Both views show their crop: outside it the background.
    for (size_t v = 0; v < 2; ++v) {
        CTileView& shown = w.View(v);
        ASSERT_TRUE(shown.IsRoiCropAreaShown()) << v;
        RedrawWindow(shown.GetSafeHwnd(), nullptr, nullptr, RDW_UPDATENOW);
        const CTileImg& t = *shown.GetTile();
        const RECT c = t.GetClippedImageRect(t.m_ptOrigin, t.m_sizeDisplayed);
        const POINT out = w.ToScreen(v, POINT{c.left - 3, (c.top + c.bottom) / 2});
        const POINT in = w.ToScreen(v, POINT{(c.left + c.right) / 2, (c.top + c.bottom) / 2});
        EXPECT_EQ(PanelWorld::ScreenGrey(out), 96) << "the background (blue)" << v;
        EXPECT_NEAR(PanelWorld::ScreenGrey(in), StackValue(static_cast<int>(v)), 3) << v;
    }

    // The frame's right edge dragged 2 image pixels to the right.
    CROICropArea* area = view.GetRoiCropArea();
    ASSERT_NE(area, nullptr);
    const RECT before = dragged->GetClippedImageRect(dragged->m_ptOrigin, dragged->m_sizeDisplayed);
    const POINT edge{before.right, (before.top + before.bottom) / 2};
    DragMouse(VK_LBUTTON, w.ToScreen(0, edge), w.ToScreen(0, POINT{edge.x + static_cast<int>(2 * scale), edge.y}));
    for (CTileImg* tile : w.panel->GetTiles()) {
        EXPECT_EQ(tile->m_rcCropApplied.left, image.left);
        EXPECT_EQ(tile->m_rcCropApplied.right, image.right + 2);
        EXPECT_EQ(tile->m_rcCropApplied.top, image.top);
    }

    // A middle click on the frame: every tile whole again, the line written.
    InjectMouseMove(w.ToScreen(0, POINT{before.left, (before.top + before.bottom) / 2}));
    Drain();
    InjectMouseButton(VK_MBUTTON, true);
    Drain();
    InjectMouseButton(VK_MBUTTON, false);
    Drain();
    for (CTileImg* tile : w.panel->GetTiles()) {
        EXPECT_FALSE(tile->m_bCropApplied);
        EXPECT_EQ(tile->m_rcCropApplied, (RECT{0, 0, 16, 16}));
    }
    EXPECT_FALSE(w.View(0).IsRoiCropAreaShown());
    EXPECT_FALSE(w.View(1).IsRoiCropAreaShown());
    EXPECT_EQ(w.panelHost.lines, (std::vector<std::string>{"ResetRoi"}));
}

TEST(TileCrop, ASmallCropDragTakes20PixelsAndEscapeDropsTheBand) {
    CropWorld w;
    CTileView& view = w.View(0);
    CTileImg* tile = view.GetTile();
    const POINT a{tile->m_ptOrigin.x + 30, tile->m_ptOrigin.y + 30};
    DragMouse(VK_LBUTTON, w.ToScreen(0, a), w.ToScreen(0, POINT{a.x + 5, a.y + 5}));
    const RECT want = tile->MapViewRectToImage(RECT{a.x, a.y, a.x + 20, a.y + 20});
    for (CTileImg* t : w.panel->GetTiles()) EXPECT_EQ(t->m_rcCropApplied, want);
    // Paging on: the next slice shows its crop, and its frame takes the mouse.
    w.panel->ScrollRelative(1);
    Drain();
    EXPECT_NE(view.GetTile(), tile);
    EXPECT_TRUE(view.GetTile()->m_bCropApplied);
    EXPECT_TRUE(view.IsRoiCropAreaShown());
    w.panel->ScrollRelative(-1);
    Drain();
    ASSERT_EQ(view.GetTile(), tile);
    w.panel->ResetRoi(false);

    // Escape mid-drag: nothing is cropped and the band is gone.
    w.panelHost.toolMode = 6;
    InjectMouseMove(w.ToScreen(0, a));
    InjectMouseButton(VK_LBUTTON, true);
    Drain();
    InjectMouseMove(w.ToScreen(0, POINT{a.x + 40, a.y + 40}));
    Drain();
    EXPECT_TRUE(tile->IsRubberBandActive());
    InjectKey(VK_ESCAPE, true);
    Drain();
    InjectKey(VK_ESCAPE, false);
    InjectMouseButton(VK_LBUTTON, false);
    Drain();
    EXPECT_FALSE(tile->IsRubberBandActive());
    for (CTileImg* t : w.panel->GetTiles()) EXPECT_FALSE(t->m_bCropApplied);
}

// The window/level region tool drags the same band; at the release the band
// becomes the view's region (a click's band 20 x 20 pixels), and nothing is
// cropped.
TEST(TileCrop, TheRegionToolsBandBecomesTheViewsWindowLevelRegion) {
    struct SCase {
        POINT from, to;
        RECT region;  // all three relative to a point near the image's corner
    };
    const SCase cases[] = {
        {{0, 0}, {48, 36}, {0, 0, 48, 36}},
        {{0, 0}, {5, 5}, {0, 0, 20, 20}},
        {{40, 30}, {0, 0}, {0, 0, 40, 30}},
    };
    for (const SCase& c : cases) {
        CropWorld w;
        w.panelHost.toolMode = 7;
        CTileView& view = w.View(0);
        CTileImg* tile = view.GetTile();
        ASSERT_NE(tile, nullptr);
        const POINT base{tile->m_ptOrigin.x + 20, tile->m_ptOrigin.y + 20};
        const POINT a{base.x + c.from.x, base.y + c.from.y}, b{base.x + c.to.x, base.y + c.to.y};
        InjectMouseMove(w.ToScreen(0, a));
        InjectMouseButton(VK_LBUTTON, true);
        Drain();
        InjectMouseMove(w.ToScreen(0, POINT{(a.x + b.x) / 2, (a.y + b.y) / 2}));
        Drain();
        InjectMouseMove(w.ToScreen(0, b));
        Drain();
        EXPECT_TRUE(tile->IsRubberBandActive()) << "the band shows while dragging";
        InjectMouseButton(VK_LBUTTON, false);
        Drain();
        EXPECT_FALSE(tile->IsRubberBandActive());
        CWLRoiImg* region = view.GetRegionTool();
        ASSERT_NE(region, nullptr) << "the release made a region";
        const RECT want{base.x + c.region.left, base.y + c.region.top, base.x + c.region.right,
                        base.y + c.region.bottom};
        EXPECT_EQ(region->GetScreenRect(), want);
        for (CTileImg* t : w.panel->GetTiles()) EXPECT_FALSE(t->m_bCropApplied);
    }
}
