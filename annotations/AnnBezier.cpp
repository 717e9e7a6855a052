/*
 * Holds one cubic curve by its four control points and draws it as a chain of straight pieces with
 * a shadow. SetControlPoints is the gate: until it has accepted a set, m_valid stays false,
 * GetBounds returns an empty rectangle and Draw returns at once. Samples computes the curve in
 * image pixels, and Draw maps each sample to the screen.
 */
#include "annotations/AnnBezier.h"

#include <algorithm>
#include <cmath>

#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "layout/GridHost.h"

CAnnBezierLine::CAnnBezierLine() {
    // Made by the viewer, not numbered among the user's own objects.
    m_sourceFlags = 1;
    m_showValue = false;
    m_showIndex = false;
    m_showHandles = false;
}

bool CAnnBezierLine::SetControlPoints(const std::array<std::pair<double, double>, 4>& points) {
    // All points are checked before the first is stored, so a refused set leaves the former curve.
    // The limit also keeps the casts in GetBounds within the range of int32_t.
    for (const auto& [x, y] : points)
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kFigureCoordinateLimit ||
            std::fabs(y) > kFigureCoordinateLimit)
            return false;
    m_points = points;
    m_valid = true;
    return true;
}

std::array<std::pair<double, double>, CAnnBezierLine::kSteps + 1> CAnnBezierLine::Samples() const {
    std::array<std::pair<double, double>, kSteps + 1> out{};
    const auto& [p0, p1, p2, p3] = m_points;
    for (int i = 0; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps, u = 1.0 - t;
        // These weights add up to 1: at t = 0.5 they are 1/8, 3/8, 3/8 and 1/8, and at t = 0 just
        // the start point counts.
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out[static_cast<size_t>(i)] = {a * p0.first + b * p1.first + c * p2.first + d * p3.first,
                                       a * p0.second + b * p1.second + c * p2.second + d * p3.second};
    }
    return out;
}

RECT CAnnBezierLine::GetBounds() const {
    if (!m_valid) return RECT{0, 0, 0, 0};
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    // The curve lies inside the hull of its control points.
    for (const auto& [x, y] : m_points) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
    return RECT{int32_t(std::floor(l)), int32_t(std::floor(t)), int32_t(std::ceil(r)), int32_t(std::ceil(b))};
}

void CAnnBezierLine::Draw(gfx::CGraphics& g, double scale) {
    if (m_owner == nullptr || !m_valid) return;
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    const COLORREF c = WorkingColor(false);
    const float width = std::max(1.0f, std::round(static_cast<float>(scale)));
    std::vector<gfx::PointF> points;
    points.reserve(kSteps + 1);
    // Taken by copy, since ImageToScreenF overwrites x and y in place.
    for (auto [x, y] : Samples()) {
        m_owner->ImageToScreenF(x, y);
        points.push_back(gfx::PointF{static_cast<float>(x), static_cast<float>(y)});
    }
    std::vector<gfx::PointF> shifted(points);
    for (gfx::PointF& p : shifted) p.X += 1, p.Y += 1;
    g.DrawPolyline(gfx::Color::FromCOLORREF(ShadowColorOf(c)), width, shifted.data(), int(shifted.size()));
    g.DrawPolyline(gfx::Color::FromCOLORREF(c), width, points.data(), int(points.size()));
}
