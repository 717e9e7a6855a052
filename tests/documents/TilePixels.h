#pragma once
// A tile on screen beside the imaging layer's own rendering of the same
// image at the tile's placement and window: what the display tests compare
// (the document display tests and the program's end-to-end tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "imaging/DicomImage.h"
#include "imaging/LightCharacteristic.h"
#include "imaging/RenderState.h"
#include "platform/Display.h"
#include "platform/OffscreenBitmap.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace tile_pixels {

struct SLightRelease {
    void operator()(CLightCharacteristic* light) const { light->Release(); }
};

// What the screen shows inside a view, and the imaging layer's rendering
// of the view's tile at the tile's placement and window.
struct SViewPixels {
    RECT screen{};
    std::shared_ptr<CPixelSurface> shown;
    SOffscreenBitmap reference;
    bool rendered = false;
    // The view was painted from the tile's prepared buffer.
    bool fromBuffer = false;

    uint32_t Shown(int x, int y) const { return shown->Pixel(screen.left + x, screen.top + y) & 0xFFFFFFu; }
    uint32_t Reference(int x, int y) const {
        const uint8_t* p = reference.bits + (static_cast<size_t>(reference.height - 1 - y) * reference.width + x) * 4;
        return uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
    }
};

inline int MaxChannelDifference(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return d;
}

// The screen and the reference of a view; the caller has repainted.
inline std::unique_ptr<SViewPixels> CaptureView(CTileView& view) {
    auto out = std::make_unique<SViewPixels>();
    GetWindowRect(view.GetSafeHwnd(), &out->screen);
    out->shown = CaptureScreen();
    CTileImg* tile = view.GetTile();
    if (!tile || !tile->GetPixelImage()) return out;
    CLightCharacteristic::SValues values;
    if (!tile->MakeLightValues(values, tile->GetLight().width, tile->GetLight().centre, tile->GetLight().GetCurve()))
        return out;
    std::unique_ptr<CLightCharacteristic, SLightRelease> light(new CLightCharacteristic(values));
    if (!light->ApplyColorize()) return out;
    const RECT rect{0, 0, tile->m_sizeView.cx, tile->m_sizeView.cy};
    // As the tile's stretch mode draws it live: nearest neighbour for mode
    // 2, else area averaging for an image it shrinks and bilinear for one it
    // enlarges. A paint from the prepared buffer shows the image area-averaged
    // to the displayed size whatever the mode (the buffer is made that way).
    out->fromBuffer = tile->GetRenderResult() == kRenderStatusFromBuffer;
    const int32_t interpolation = tile->m_nStretchMode == 2 && !out->fromBuffer ? 1 : 2;
    out->rendered = tile->GetPixelImage()->RenderFigure(tile->m_ptOrigin, tile->m_sizeDisplayed, tile->m_sizeView,
                                                        &rect, nullptr, out->reference, interpolation, light.get(),
                                                        POINT{}, SIZE{});
    return out;
}

// Compares the middle of the displayed image (the overlays stay at the
// view's edges): every pixel within one grey level. Returns the count of
// pixels compared. Pixels inside `covered` (view coordinates: a window of
// the viewer's over the view) are left out.
inline int ExpectMatchesReference(CTileView& view, const SViewPixels& px, const RECT* covered = nullptr) {
    EXPECT_TRUE(px.rendered);
    if (!px.rendered) return 0;
    CTileImg* tile = view.GetTile();
    const RECT image{std::max(0, tile->m_ptOrigin.x), std::max(0, tile->m_ptOrigin.y),
                     std::min<int>(tile->m_sizeView.cx, tile->m_ptOrigin.x + tile->m_sizeDisplayed.cx),
                     std::min<int>(tile->m_sizeView.cy, tile->m_ptOrigin.y + tile->m_sizeDisplayed.cy)};
    const int w = image.right - image.left, h = image.bottom - image.top;
    EXPECT_GT(w, 50);
    EXPECT_GT(h, 50);
    int compared = 0, off = 0, worst = 0, firstX = -1, firstY = -1;
    for (int y = image.top + h / 5; y < image.bottom - h / 5; ++y)
        for (int x = image.left + w / 5; x < image.right - w / 5; ++x) {
            if (covered && x >= covered->left && x < covered->right && y >= covered->top && y < covered->bottom)
                continue;
            const int d = MaxChannelDifference(px.Shown(x, y), px.Reference(x, y));
            ++compared;
            if (d > 1 && ++off == 1) firstX = x, firstY = y;
            worst = std::max(worst, d);
        }
    EXPECT_EQ(off, 0) << "first at " << firstX << "," << firstY << " worst " << worst;
    return compared;
}

}  // namespace tile_pixels
