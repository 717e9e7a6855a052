#include "widgets/ContainerLayout.h"

#include <algorithm>

#include "widgets/ToolbarMetrics.h"

void DrawContainerGradient(const IToolbarMetrics& metrics, const SBackgroundPaint& p, int clientHeight) {
    const float ox = static_cast<float>(p.offsetX), oy = static_cast<float>(p.offsetY);
    p.graphics->FillRectangleGradient(
        {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.width), static_cast<float>(p.height)},
        {-ox, -oy}, KitColor(metrics, kToolbarBackgroundLightColor), {-ox, static_cast<float>(clientHeight) - oy},
        KitColor(metrics, kToolbarBackgroundDarkColor));
}

gfx::Color ContainerGradientColor(const IToolbarMetrics& metrics, int y, int h, bool clamp) {
    double t;
    if (h <= 0) t = 1.0;  // no height yet: the dark end, as the context container answers
    else t = static_cast<double>(y) / h;
    if (clamp) t = std::clamp(t, 0.0, 1.0);
    const int w = static_cast<int>(t * 256 + 0.5);
    const gfx::Color light = KitColor(metrics, kToolbarBackgroundLightColor);
    const gfx::Color dark = KitColor(metrics, kToolbarBackgroundDarkColor);
    auto ch = [w](int d, int l) { return static_cast<BYTE>(std::clamp((w * d + (256 - w) * l) >> 8, 0, 255)); };
    return gfx::Color(255, ch(dark.R(), light.R()), ch(dark.G(), light.G()), ch(dark.B(), light.B()));
}

POINT CToolbarRowPoints::Place(int mode, int width, int height) {
    if (mode == 0 && m_points.size() >= 2) {
        POINT& row = m_points[m_points.size() - 2];
        const POINT at = row;
        row.x += width;
        return at;
    }
    if (mode == 0 || mode == 1) {
        if (m_points.empty()) m_points.push_back({m_indent, 0});
        POINT& next = m_points.back();
        const POINT at = next;
        next.x += width;
        m_points.push_back({m_indent, at.y + height});
        return at;
    }
    return {m_indent, 0};
}

int CToolbarRowPoints::MaxX() const {
    int x = 0;
    for (const POINT& p : m_points) x = std::max(x, static_cast<int>(p.x));
    return x;
}
