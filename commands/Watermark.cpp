/*
 * Holds one reference to a tinted icon and paints it faintly behind a window's controls. Load
 * replaces the held icon, DrawnSize settles the size for a window height, and Draw uses that size
 * each time a background is painted.
 */
#include "commands/Watermark.h"

#include <cstdlib>

#include "widgets/IconManager.h"
#include "widgets/Toolbar.h"

void CWatermark::Load(uint32_t id, float heightUnits, const IToolbarMetrics& metrics) {
    // Dropping the old icon first keeps a repeated load from leaking its reference, and a failed
    // one leaves no picture.
    Release();
    CIconManager* icons = GetIconManager();
    if (!icons) return;
    float width = 0;
    m_icon = icons->GetIcon(id, &width, heightUnits, metrics, true);
}

void CWatermark::Release() {
    if (m_icon) m_icon->Release();
    m_icon = nullptr;
}

const gfx::CBitmap* CWatermark::Bitmap() const { return m_icon ? m_icon->bitmap.get() : nullptr; }

void CWatermark::DrawnSize(int height, int* width, int* drawnHeight) const {
    const gfx::CBitmap* bitmap = Bitmap();
    *width = bitmap ? bitmap->Width() : 0;
    *drawnHeight = bitmap ? bitmap->Height() : 0;
    // With a 200 by 100 picture, height 104 is within the tolerance and keeps that size, while 150
    // gives ratio 1.5 and 300 by 150.
    if (!bitmap || height <= 0 || *drawnHeight <= 0 || std::abs(height - *drawnHeight) <= kScaleTolerance) return;
    const float ratio = static_cast<float>(height) / static_cast<float>(*drawnHeight);
    *width = static_cast<int>(static_cast<float>(*width) * ratio + 0.5f);
    *drawnHeight = static_cast<int>(static_cast<float>(*drawnHeight) * ratio + 0.5f);
}

void CWatermark::Draw(const SBackgroundPaint& p, int height) const {
    const gfx::CBitmap* bitmap = Bitmap();
    if (!bitmap || !p.graphics) return;
    int w = 0, h = 0;
    DrawnSize(height, &w, &h);
    if (w <= 0 || h <= 0) return;
    gfx::ColorMatrix faint;
    faint.m[3][3] = kAlpha;
    const gfx::InterpolationMode previous = p.graphics->GetInterpolationMode();
    p.graphics->SetInterpolationMode(gfx::InterpolationMode::Default);
    p.graphics->SetClip({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.width),
                         static_cast<float>(p.height)});
    // The negative offset lines the parts up: a control 30 pixels into the window draws the
    // picture from -30.
    p.graphics->DrawImage(*bitmap,
                          {static_cast<float>(-p.offsetX), static_cast<float>(-p.offsetY), static_cast<float>(w),
                           static_cast<float>(h)},
                          faint);
    p.graphics->ResetClip();
    p.graphics->SetInterpolationMode(previous);
}
