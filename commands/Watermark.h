#pragma once
// The faint picture a customisation window shows behind its controls: a
// tinted icon of the kit's icon manager (one reference held), drawn from the
// window's top left corner at a fortieth of its opacity. The window draws it
// from its background drawer, so every control that asks the window for its
// background gets the same picture at its own offset.

#include <cstdint>

#include "platform/Graphics.h"

struct SBackgroundPaint;
struct STQIcon;
class IToolbarMetrics;

class CWatermark {
public:
    static constexpr float kAlpha = 0.025f;
    // A picture within this many pixels of the wanted height is drawn as it is.
    static constexpr int kScaleTolerance = 5;

    CWatermark() = default;
    ~CWatermark() { Release(); }
    CWatermark(const CWatermark&) = delete;
    CWatermark& operator=(const CWatermark&) = delete;

    // The icon `id` at a height in units, tinted; none without an icon
    // manager or when the icon is missing.
    void Load(uint32_t id, float heightUnits, const IToolbarMetrics& metrics);
    void Release();
    const gfx::CBitmap* Bitmap() const;

    // The size drawn for a window `height` pixels high: the picture's own
    // size, or scaled to that height (0: never scaled) when the two differ
    // by more than the tolerance.
    void DrawnSize(int height, int* width, int* drawnHeight) const;
    // Draws into the paint's rectangle, with bilinear filtering when scaled.
    void Draw(const SBackgroundPaint& paint, int height) const;

private:
    STQIcon* m_icon = nullptr;
};
