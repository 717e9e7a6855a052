/*
 * Draws overlay pictures as vector shapes on a fixed grid and returns each as a new bitmap.
 * DrawOverlayPicture checks its arguments and wraps the bitmap in a CPainter, whose transform
 * turns grid units into pixels. Draw then composes the picture for the index from the painter's
 * strokes and from helpers such as Page and Chain. The order of calls is the stacking order, as
 * later shapes cover earlier ones.
 */
#include "viewport/OverlayIconArt.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace overlay_art {
namespace {

using gfx::Color;
using gfx::PointF;
using gfx::RectF;

// Pictures are drawn on a 32 x 32 grid and scaled to the size asked for.
constexpr float kGrid = 32.0f;
const Color m_rimColour(230, 0, 0, 0);
const Color kWhite(255, 255, 255);

// Callers give coordinates and widths in grid units, and the rim is added here. At 16 pixels the
// scale is 0.5 and the rim 2.6 * 32 / 16 = 5.2 units, which is 2.6 pixels again; from 28 pixels up
// the fixed 3 units win.
class CPainter {
public:
    // The rim is at least 2.6 pixels wide, so that it shows at small sizes.
    CPainter(gfx::CBitmap& bitmap, int size) : m_g(bitmap), m_rim(std::max(3.0f, 2.6f * kGrid / size)) {
        m_g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
        m_g.ScaleTransform(size / kGrid, size / kGrid);
    }
    // A stroke with its rim.
    void Line(std::vector<PointF> pts, float width, Color c) {
        // The wider dark stroke goes first and the coloured one covers its middle, which leaves
        // m_rim / 2 visible on each side.
        m_g.DrawPolyline(m_rimColour, width + m_rim, pts.data(), static_cast<int>(pts.size()));
        m_g.DrawPolyline(c, width, pts.data(), static_cast<int>(pts.size()));
    }
    // A line without rim (detail inside a filled shape).
    void Detail(std::vector<PointF> pts, float width, Color c) {
        m_g.DrawPolyline(c, width, pts.data(), static_cast<int>(pts.size()));
    }
    // The rim is stroked centred on the edge and the fill then covers its inner half, so the
    // picture reaches m_rim / 2 beyond the given points.
    void Shape(std::vector<PointF> pts, Color fill) {
        m_g.DrawPolygon(m_rimColour, m_rim, pts.data(), static_cast<int>(pts.size()));
        m_g.FillPolygon(fill, pts.data(), static_cast<int>(pts.size()));
    }
    void Outline(std::vector<PointF> pts, float width, Color c) {
        m_g.DrawPolygon(m_rimColour, width + m_rim, pts.data(), static_cast<int>(pts.size()));
        m_g.DrawPolygon(c, width, pts.data(), static_cast<int>(pts.size()));
    }
    // The rim is a larger disc underneath: r 13 and m_rim 3 give a dark disc of radius 14.5.
    void Disc(float cx, float cy, float r, Color fill, bool rim = true) {
        if (rim) m_g.FillEllipse(m_rimColour, RectF{cx - r - m_rim / 2, cy - r - m_rim / 2, 2 * r + m_rim, 2 * r + m_rim});
        m_g.FillEllipse(fill, RectF{cx - r, cy - r, 2 * r, 2 * r});
    }
    void Box(float l, float t, float r, float b, Color fill) { Shape({{l, t}, {r, t}, {r, b}, {l, b}}, fill); }
    // Later drawing goes to the lower right 17 x 17 of the square.
    void Badge() {
        // The move comes before the scaling, so grid point 0 lands on 14 and 32 on 14 + 17 = 31. A
        // second call would shrink the drawing again.
        m_g.TranslateTransform(14.0f, 14.0f);
        m_g.ScaleTransform(17.0f / kGrid, 17.0f / kGrid);
        // The scale shrinks the rim too, so it is widened by the inverse: 3 units become about
        // 5.65, which 17 / 32 brings back to 3. Stroke widths are not corrected and get thinner
        // with the badge.
        m_rim *= kGrid / 17.0f;
    }

private:
    gfx::CGraphics m_g;
    // Width of the dark rim around every stroke and shape, in grid units.
    float m_rim;
};

// Gives steps + 1 points, both ends included. Y grows downwards, so rising angles turn clockwise
// on screen. The skin line's call starts at (5, 3), passes (26, 16) and ends at (5, 29).
std::vector<PointF> Arc(float cx, float cy, float rx, float ry, float fromDeg, float toDeg, int steps = 24) {
    std::vector<PointF> pts;
    for (int i = 0; i <= steps; ++i) {
        const double a = (fromDeg + (toDeg - fromDeg) * i / steps) * 3.14159265358979 / 180.0;
        pts.push_back(PointF{static_cast<float>(cx + rx * std::cos(a)), static_cast<float>(cy + ry * std::sin(a))});
    }
    return pts;
}

// A chain link: a capsule around the segment a-b.
std::vector<PointF> Capsule(PointF a, PointF b, float r) {
    const float angle = std::atan2(b.Y - a.Y, b.X - a.X) * 180.0f / 3.14159265f;
    // Both half circles turn the same way, so the line joining them runs along the side of the
    // link and does not cross it.
    std::vector<PointF> pts = Arc(b.X, b.Y, r, r, angle - 90, angle + 90, 12);
    const std::vector<PointF> back = Arc(a.X, a.Y, r, r, angle + 90, angle + 270, 12);
    pts.insert(pts.end(), back.begin(), back.end());
    return pts;
}

void Page(CPainter& p) {
    p.Shape({{5, 2}, {19, 2}, {25, 8}, {25, 29}, {5, 29}}, Color(245, 245, 245));
    p.Detail({{19, 2}, {19, 8}, {25, 8}}, 1.2f, Color(150, 150, 150));
    // Only the third line, at 21, passes the test against 20 and stops short at 15.
    for (float y : {12.0f, 16.5f, 21.0f}) p.Detail({{9, y}, {y > 20 ? 15.0f : 21.0f, y}}, 1.6f, Color(110, 110, 110));
}

void Check(CPainter& p, std::vector<PointF> pts, float width) { p.Line(std::move(pts), width, Color(60, 210, 80)); }

void Layers(CPainter& p, Color back, Color front) {
    p.Box(11, 3, 29, 21, back);
    p.Box(3, 11, 21, 29, front);
}

// The inner ends (14, 18) and (18, 14) are about 5.7 apart, less than the two radii together, so
// the links overlap.
void Chain(CPainter& p, Color c) {
    p.Line(Capsule({7, 25}, {14, 18}, 5), 3.0f, c);
    p.Line(Capsule({18, 14}, {25, 7}, 5), 3.0f, c);
}

// A letter badge of the offset icons, with a small offset arrow below it.
void OffsetBadge(CPainter& p, Color fill, std::vector<std::vector<PointF>> letter) {
    p.Box(3, 3, 29, 29, fill);
    for (auto& stroke : letter) p.Detail(std::move(stroke), 3.0f, kWhite);
    const Color arrow(255, 220, 60);
    p.Detail({{8, 25.5f}, {23, 25.5f}}, 2.2f, arrow);
    p.Detail({{19.5f, 22.5f}, {23.5f, 25.5f}, {19.5f, 28.5f}}, 2.2f, arrow);
}

// Badges fill their square's lower right corner: the strip draws them a
// third of a cell down and right of the icon, at the icon's size.
void BadgeDisc(CPainter& p, Color fill) { p.Disc(16, 16, 13, fill); }

void Draw(CPainter& p, int index) {
    // This relies on the badge indexes being consecutive. A badge numbered outside the range would
    // fill the whole square. The call has to come before the first shape, since it affects only
    // later drawing.
    if (index >= kBadgeAlternate && index <= kBadgeOther) p.Badge();
    switch (index) {
        case kNonDiagnostic:
            p.Shape({{16, 2.5f}, {30, 28}, {2, 28}}, Color(255, 200, 0));
            p.Detail({{16, 11}, {16, 19.5f}}, 3.4f, Color(20, 20, 20));
            p.Disc(16, 24, 1.9f, Color(20, 20, 20), false);
            break;
        case kReportAsDisplayed:
            Page(p);
            Check(p, {{13, 22}, {19, 28}, {30, 14}}, 3.6f);
            break;
        case kReportAttached:
            Page(p);
            p.Box(14, 17, 30, 30, Color(70, 130, 230));
            p.Detail({{16, 28}, {20.5f, 22}, {23.5f, 25.5f}, {25.5f, 23}, {28.5f, 28}}, 1.6f, kWhite);
            break;
        case kStatesAvailable: {
            const Color none(90, 0, 0, 0);
            Layers(p, none, none);
            p.Outline({{11, 3}, {29, 3}, {29, 21}, {11, 21}}, 1.8f, kWhite);
            p.Outline({{3, 11}, {21, 11}, {21, 29}, {3, 29}}, 1.8f, kWhite);
            break;
        }
        case kStatesOverlays:
            Layers(p, Color(90, 0, 0, 0), Color(0, 190, 230));
            p.Outline({{11, 3}, {29, 3}, {29, 21}, {11, 21}}, 1.8f, kWhite);
            break;
        case kStatesApplied:
            Layers(p, Color(0, 150, 200), Color(0, 200, 240));
            break;
        case kSmartLink: Chain(p, Color(130, 205, 255)); break;
        case kMirrorLink:
            Chain(p, Color(255, 165, 40));
            break;
        case kLossy: {
            // Coarse blocks, as heavy compression leaves them.
            static constexpr BYTE kShade[4][4] = {
                {230, 170, 120, 200}, {150, 90, 210, 140}, {200, 130, 70, 180}, {110, 190, 150, 90}};
            p.Box(4, 4, 28, 28, Color(0, 0, 0));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const BYTE v = kShade[y][x];
                    const float l = 4.0f + x * 6.0f, t = 4.0f + y * 6.0f;
                    // One thick stroke through the middle of the cell stands for a block. Cell x =
                    // 1, y = 0 starts at (10, 4), its stroke runs from 10.5 to 15.5 at height 7,
                    // and shade 170 gives (170, 56, 56).
                    p.Detail({{l + 0.5f, t + 3}, {l + 5.5f, t + 3}}, 6.0f, Color(v, static_cast<BYTE>(v / 3), static_cast<BYTE>(v / 3)));
                }
            break;
        }
        case kSkinLine:
            p.Line({{5, 2}, {5, 30}}, 2.0f, Color(170, 170, 170));
            p.Line(Arc(5, 16, 21, 13, -90, 90), 3.0f, Color(255, 120, 175));
            break;
        case kPlugin:
            p.Disc(15, 8, 4.5f, Color(90, 205, 100));
            p.Disc(25, 19, 4.5f, Color(90, 205, 100));
            p.Box(5, 9, 24, 28, Color(90, 205, 100));
            // The body's rim cuts across both discs. Repainting them smaller and without a rim
            // wipes that line out, so the parts read as one piece.
            p.Disc(15, 8, 3.3f, Color(90, 205, 100), false);
            p.Disc(25, 19, 3.3f, Color(90, 205, 100), false);
            break;
        case kEnhancement: {
            p.Line({{4, 28}, {17, 15}}, 3.4f, Color(235, 235, 235));
            std::vector<PointF> star;
            for (int i = 0; i < 8; ++i) {
                // Starting at -90 degrees in steps of 45 puts the long radius on the four main
                // directions: i = 0 gives the tip (22, 0.5), i = 1 an inner corner near (24.1,
                // 7.9).
                const double a = i * 3.14159265358979 / 4 - 3.14159265358979 / 2;
                const float r = i % 2 == 0 ? 9.5f : 3.0f;
                star.push_back(PointF{static_cast<float>(22 + r * std::cos(a)), static_cast<float>(10 + r * std::sin(a))});
            }
            p.Shape(star, Color(255, 215, 40));
            break;
        }
        case kProgressionOn: p.Shape({{8, 4}, {28, 16}, {8, 28}}, Color(70, 215, 90)); break;
        case kProgressionOff:
            p.Box(6, 5, 13, 27, Color(255, 185, 40));
            p.Box(19, 5, 26, 27, Color(255, 185, 40));
            break;
        case kCloseFullScreen:
            p.Box(4, 4, 28, 28, Color(200, 45, 45));
            p.Detail({{9.5f, 9.5f}, {22.5f, 22.5f}}, 3.4f, kWhite);
            p.Detail({{22.5f, 9.5f}, {9.5f, 22.5f}}, 3.4f, kWhite);
            break;
        case kBadgeAlternate:
            BadgeDisc(p, Color(60, 120, 255));
            p.Detail({{10, 24}, {16, 8}, {22, 24}}, 3.2f, kWhite);
            p.Detail({{12.5f, 18.5f}, {19.5f, 18.5f}}, 3.0f, kWhite);
            break;
        case kBadgeFailed:
            BadgeDisc(p, Color(225, 40, 40));
            p.Detail({{10.5f, 10.5f}, {21.5f, 21.5f}}, 3.6f, kWhite);
            p.Detail({{21.5f, 10.5f}, {10.5f, 21.5f}}, 3.6f, kWhite);
            break;
        case kBadgePending:
            BadgeDisc(p, Color(255, 170, 0));
            p.Detail({{16, 7.5f}, {16, 16}, {22.5f, 19.5f}}, 3.2f, Color(30, 30, 30));
            break;
        case kBadgeDone:
            BadgeDisc(p, Color(40, 175, 70));
            p.Detail({{9, 16.5f}, {14, 21.5f}, {23, 11}}, 3.6f, kWhite);
            break;
        case kBadgeOther:
            BadgeDisc(p, Color(150, 150, 150));
            for (float x : {9.5f, 16.0f, 22.5f}) p.Disc(x, 16, 2.3f, kWhite, false);
            break;
        case kLinkOffset:
            OffsetBadge(p, Color(20, 120, 140), {{{11, 5.5f}, {11, 19}, {21, 19}}});
            break;
        case kFrameOffset:
            OffsetBadge(p, Color(125, 60, 175), {{{11, 19}, {11, 5.5f}, {21.5f, 5.5f}}, {{11, 12}, {19, 12}}});
            break;
        case kSeriesOffset:
            OffsetBadge(p, Color(180, 95, 20),
                        {{{21, 6.5f}, {19, 5.5f}, {13, 5.5f}, {11, 7.5f}, {11, 10}, {13, 12}, {19, 12.5f},
                          {21, 14.5f}, {21, 17}, {19, 19}, {13, 19}, {11, 18}}});
            break;
        default: break;
    }
}

}  // namespace

std::unique_ptr<gfx::CBitmap> DrawOverlayPicture(int index, int size) {
    // The lower size limit also keeps the painter from dividing by zero when it computes the rim.
    if (index < 0 || index >= kIconCount || size < 1 || size > 1024) return nullptr;
    auto bitmap = std::make_unique<gfx::CBitmap>(size, size);
    {
        // The inner scope ends the painter, and its graphics with it, before the bitmap is handed
        // out.
        CPainter painter(*bitmap, size);
        Draw(painter, index);
    }
    return bitmap;
}

}  // namespace overlay_art
