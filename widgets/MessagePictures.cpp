/*
 * Draws three small signs, each a light shape on a filled round badge, straight from vector
 * primitives. Positions and stroke widths are fractions of the given size, so one set of numbers
 * serves every height. Both functions compare just the low 16 bits of the id, and drawing starts
 * with the membership test, so an unknown id leaves the surface untouched.
 */
#include "widgets/MessagePictures.h"

#include <cmath>
#include <numbers>
#include <vector>

bool IsMessagePicture(uint32_t id) {
    // The upper half may carry other bits: 0x00010591 still matches 0x0591, which is 1425.
    id &= 0xFFFFu;
    return id == kPictureInformation || id == kPictureError || id == kPictureQuestion;
}

void DrawMessagePicture(gfx::CGraphics& g, uint32_t id, float size) {
    if (!IsMessagePicture(id) || size <= 0) return;
    g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
    const gfx::Color ink(255, 0, 0, 0), sign(255, 255, 255, 255);
    auto at = [size](float x, float y) { return gfx::PointF{x * size, y * size}; };
    // The badge, a hair inside the square so its edge is not cut.
    const float inset = std::max(0.5f, size * 0.02f);
    // The badge must be filled before the switch, since the sign is painted over it. At size 20
    // the inset is 0.5, at size 50 it is 1.
    g.FillEllipse(ink, gfx::RectF{inset, inset, size - 2 * inset, size - 2 * inset});
    const float stroke = size * 0.12f;
    switch (id & 0xFFFFu) {
    case kPictureError: {
        const gfx::PointF a[] = {at(0.34f, 0.34f), at(0.66f, 0.66f)};
        const gfx::PointF b[] = {at(0.66f, 0.34f), at(0.34f, 0.66f)};
        g.DrawPolyline(sign, stroke, a, 2);
        g.DrawPolyline(sign, stroke, b, 2);
        break;
    }
    case kPictureQuestion: {
        // The hook: three quarters of a circle from the upper left round to
        // below its centre, then straight down to above the dot.
        std::vector<gfx::PointF> hook;
        // With y growing downwards, the 17 points start at (0.36, 0.37), pass the top at (0.5,
        // 0.23) and end at (0.5, 0.51).
        const float cx = 0.5f, cy = 0.37f, r = 0.14f;
        for (int step = 0; step <= 16; ++step) {
            const double angle = std::numbers::pi * (1.0 + 1.5 * step / 16.0);  // 180° to 450°
            hook.push_back(at(cx + r * static_cast<float>(std::cos(angle)), cy + r * static_cast<float>(std::sin(angle))));
        }
        hook.push_back(at(0.5f, 0.60f));
        g.DrawPolyline(sign, stroke * 0.9f, hook.data(), static_cast<int>(hook.size()));
        const float dot = size * 0.075f;
        g.FillEllipse(sign, gfx::RectF{0.5f * size - dot, 0.75f * size - dot, 2 * dot, 2 * dot});
        break;
    }
    // The test at the top lets three ids through, so this case is the information sign.
    default: {
        const float dot = size * 0.075f;
        g.FillEllipse(sign, gfx::RectF{0.5f * size - dot, 0.28f * size - dot, 2 * dot, 2 * dot});
        const gfx::PointF stem[] = {at(0.5f, 0.45f), at(0.5f, 0.74f)};
        g.DrawPolyline(sign, stroke, stem, 2);
        break;
    }
    }
}
