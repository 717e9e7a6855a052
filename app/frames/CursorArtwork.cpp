/*
 * Holds the cursor pictures as vector designs keyed by resource id and draws one on request at a
 * given DPI. A design is a hot spot and a function that adds shapes to a CGlyph, both in grid
 * units. DrawCursorArtwork looks the design up, lets it fill a fresh glyph and renders that
 * through a scaling transform, so no design deals with pixels. The table is built once, on first
 * use, and only read afterwards.
 */
#include "app/frames/CursorArtwork.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "platform/Graphics.h"

namespace {

using gfx::Color;
using gfx::PointF;
using gfx::RectF;

// Cursors are designed on a 32-unit square; one unit is one pixel at 96 DPI.
constexpr float kGrid = 32.0f;
const Color kInk(0, 0, 0);
const Color kRim(255, 255, 255);

// A picture as shapes, drawn in two passes: every white rim first, then
// every black stroke and fill, so one shape's rim never cuts another's ink.
class CGlyph {
public:
    // A polyline with round ends and joins.
    void Line(std::vector<PointF> points, float width = 1.5f) { m_shapes.push_back({kLine, std::move(points), {}, width}); }
    // The outline closes itself, so the first point isn't repeated. Line doesn't close: a closed
    // figure drawn with it must end on its first point, as Box does.
    void Fill(std::vector<PointF> points) { m_shapes.push_back({kPolygon, std::move(points), {}, 0}); }
    // The radius runs to the middle of the stroke: r = 10 with width 2 inks from 9 to 11.
    void Ring(float cx, float cy, float r, float width = 1.5f) {
        m_shapes.push_back({kRing, {}, {cx - r, cy - r, 2 * r, 2 * r}, width});
    }
    void Oval(float cx, float cy, float rx, float ry, float width = 1.5f) {
        m_shapes.push_back({kRing, {}, {cx - rx, cy - ry, 2 * rx, 2 * ry}, width});
    }
    void Disc(float cx, float cy, float r) { m_shapes.push_back({kDisc, {}, {cx - r, cy - r, 2 * r, 2 * r}, 0}); }
    void Box(float x, float y, float w, float h, float width = 1.5f) {
        Line({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, {x, y}}, width);
    }

    // The standard pointer with its tip at (x, y).
    void Arrow(float x = 1.5f, float y = 1.5f, float size = 1.0f) {
        // Offsets from the tip. With the defaults the pointer covers 1.5 to 13 across and 1.5 to
        // 20.5 down, which leaves the lower right of the grid to a badge.
        const PointF shape[] = {{0, 0}, {0, 16}, {4, 12.5f}, {7, 19}, {9.5f, 18}, {6.5f, 11.5f}, {11.5f, 11.5f}};
        std::vector<PointF> points;
        for (const PointF& p : shape) points.push_back({x + p.X * size, y + p.Y * size});
        Fill(std::move(points));
    }
    // A filled head whose tip is at `tip`, pointing along (dx, dy).
    void Head(PointF tip, float dx, float dy, float length = 4.0f) {
        // The direction may have any length but zero, which would divide by zero here.
        const float n = std::hypot(dx, dy);
        dx /= n, dy /= n;
        const PointF base{tip.X - dx * length, tip.Y - dy * length};
        // Half the width of the base, whose corners lie at right angles to the direction. A tip at
        // (10, 10) pointing along (1, 0) with length 4 has its base at x = 6 and corners at y = 7
        // and 13.
        const float half = length * 0.75f;
        Fill({tip, {base.X - dy * half, base.Y + dx * half}, {base.X + dy * half, base.Y - dx * half}});
    }
    // A shaft with a head at each end.
    void DoubleArrow(PointF a, PointF b, float head = 4.0f) {
        // The two ends must differ, since the distance between them is a divisor.
        const float dx = b.X - a.X, dy = b.Y - a.Y, n = std::hypot(dx, dy);
        // The shaft stops 0.8 of a head short of each tip, so its round end lies under the head
        // and doesn't blunt the point. From x = 2.5 to 28.5 with heads of 5, the shaft runs from
        // 6.5 to 24.5.
        const float ux = dx / n * head * 0.8f, uy = dy / n * head * 0.8f;
        Line({{a.X + ux, a.Y + uy}, {b.X - ux, b.Y - uy}});
        Head(a, -dx, -dy, head);
        Head(b, dx, dy, head);
    }
    // Thin cross hairs around a centre, with a gap where the hot spot is.
    void Cross(float cx, float cy, float reach, float gap = 2.0f) {
        // Each arm runs from the gap out to the reach: around 9.5 with reach 8 and gap 2, the left
        // arm covers 1.5 to 7.5 and the right one 11.5 to 17.5.
        Line({{cx - reach, cy}, {cx - gap, cy}}, 1.0f);
        Line({{cx + gap, cy}, {cx + reach, cy}}, 1.0f);
        Line({{cx, cy - reach}, {cx, cy - gap}}, 1.0f);
        Line({{cx, cy + gap}, {cx, cy + reach}}, 1.0f);
        Disc(cx, cy, 0.6f);
    }
    void Magnifier(float cx, float cy, float r) {
        Ring(cx, cy, r, 2.0f);
        // About where the ring crosses the 45 degree diagonal (0.71 r), plus one unit outward, so
        // that the thick handle starts at the rim and stays out of the lens. For r = 8.5 this is
        // 7.12.
        const float d = r * 0.72f + 1.0f;
        Line({{cx + d, cy + d}, {cx + d + 6, cy + d + 6}}, 3.0f);
    }
    // Four heads around a centre.
    void Compass(float cx, float cy, float reach, bool diagonals = false) {
        DoubleArrow({cx - reach, cy}, {cx + reach, cy});
        DoubleArrow({cx, cy - reach}, {cx, cy + reach});
        if (diagonals) {
            // Near 1/√2, so the diagonal arrows reach about as far from the centre as the straight
            // ones.
            const float d = reach * 0.72f;
            DoubleArrow({cx - d, cy - d}, {cx + d, cy + d}, 3.5f);
            DoubleArrow({cx - d, cy + d}, {cx + d, cy - d}, 3.5f);
        }
    }
    void NoEntry(float cx, float cy, float r) {
        Ring(cx, cy, r, 2.0f);
        // 0.7 of the radius both ways puts the bar's ends almost exactly on the ring, at 0.99 r
        // from the centre.
        const float d = r * 0.7f;
        Line({{cx - d, cy - d}, {cx + d, cy + d}}, 2.0f);
    }

    void Render(gfx::CGraphics& g) const {
        // The rim pass must be complete before any ink is drawn. Within one pass everything has
        // the same colour, so the order of the shapes makes no difference there.
        for (const SShape& s : m_shapes) Draw(g, s, true);
        for (const SShape& s : m_shapes) Draw(g, s, false);
    }

private:
    enum EKind { kLine, kPolygon, kRing, kDisc };
    // Lines and polygons use `points`; rings and discs use `rect`, their bounding box. `width` is
    // the ink's stroke width and is 0 for the filled kinds, which ignore it.
    struct SShape {
        EKind kind;
        std::vector<PointF> points;
        RectF rect;
        float width;
    };
    static void Draw(gfx::CGraphics& g, const SShape& s, bool rim) {
        const Color c = rim ? kRim : kInk;
        // How far the rim stands out beyond the ink on each side, in grid units, so it thickens
        // with the DPI too.
        const float grow = rim ? 1.0f : 0.0f;
        switch (s.kind) {
        case kLine: {
            // Grows on both sides: a 1.5 wide stroke gets a 3.5 wide rim.
            const float w = s.width + 2 * grow;
            // Written as i + 1 < size because size() - 1 would wrap around for an empty list.
            for (size_t i = 0; i + 1 < s.points.size(); ++i) g.DrawLine(c, w, s.points[i], s.points[i + 1]);
            // The segments are drawn one by one, so a dot as wide as the stroke at each point
            // rounds the ends and fills the notches at the bends.
            for (const PointF& p : s.points) g.FillEllipse(c, {p.X - w / 2, p.Y - w / 2, w, w});
            break;
        }
        case kPolygon:
            // The outline is centred on the edge, so a width of 2 shows one unit outside the
            // shape. The white fill after it is covered by the ink pass.
            if (rim) g.DrawPolygon(c, 2.0f, s.points.data(), static_cast<int>(s.points.size()));
            g.FillPolygon(c, s.points.data(), static_cast<int>(s.points.size()));
            break;
        case kRing:
            // The box stays the same and only the stroke widens, which gives the ring a rim on its
            // inside as well as its outside.
            g.DrawEllipse(c, s.width + 2 * grow, s.rect);
            break;
        case kDisc:
            // A disc has no stroke to widen, so its box grows by one unit on every side instead.
            g.FillEllipse(c, {s.rect.X - grow, s.rect.Y - grow, s.rect.Width + 2 * grow, s.rect.Height + 2 * grow});
            break;
        }
    }
    std::vector<SShape> m_shapes;
};

// One cursor: the hot spot and the function that adds its shapes. An empty function means there is
// nothing to draw.
struct SCursorDesign {
    float hotX, hotY;  // in grid units
    std::function<void(CGlyph&)> draw;
};

// Badges sit at the lower right of a pointer or cross hairs.
void PageBadge(CGlyph& g, const std::function<void(CGlyph&)>& inside) {
    // The page covers 15.5 to 29.5 across and 17.5 to 28.5 down, with its middle at (22.5, 23).
    // `inside` draws in the coordinates of the whole grid, not relative to the page, and may be
    // empty for a blank page.
    g.Box(15.5f, 17.5f, 14, 11);
    if (inside) inside(g);
}

// The hot spot repeats the default tip of Arrow; the two must change together. The badge is
// captured by value because the design outlives this call.
SCursorDesign Pointer(std::function<void(CGlyph&)> badge) {
    return {1.5f, 1.5f, [badge](CGlyph& g) {
                g.Arrow();
                if (badge) badge(g);
            }};
}

// Cross hairs at the upper left, for the drawing tools, with their badge.
SCursorDesign Crosshair(std::function<void(CGlyph&)> badge) {
    // The hot spot is the centre of the cross, whose arms end at 17.5 on the right and at the
    // bottom.
    return {9.5f, 9.5f, [badge](CGlyph& g) {
                g.Cross(9.5f, 9.5f, 8.0f);
                if (badge) badge(g);
            }};
}

// The hot spot is fixed at the middle of the grid, so `a` and `b` should lie evenly around (15.5,
// 15.5), as 2.5 and 28.5 do.
SCursorDesign Resize(PointF a, PointF b) {
    return {15.5f, 15.5f, [a, b](CGlyph& g) { g.DoubleArrow(a, b, 5.0f); }};
}

// A drag window over the drop target: the pointer carries a small page
// whose inside tells what the drop does.
SCursorDesign Drop(std::function<void(CGlyph&)> inside) {
    // The wrapping function is never empty, so Pointer calls it even for a null `inside`;
    // PageBadge makes the check.
    return Pointer([inside](CGlyph& g) { PageBadge(g, inside); });
}

const std::map<int, SCursorDesign>& Designs() {
    // Built on the first call and kept until the program ends, so references and iterators into
    // the table stay valid.
    static const std::map<int, SCursorDesign> designs = [] {
        std::map<int, SCursorDesign> d;
        // The empty cursor: nothing shows.
        d[300] = {0, 0, nullptr};
        // Moving a zone, a rectangle, a marking.
        d[301] = {15.5f, 15.5f, [](CGlyph& g) { g.Compass(15.5f, 15.5f, 13.5f); }};
        // A copy of the design above, so 301 has to be set first: operator[] would otherwise add a
        // blank entry for it and copy that.
        d[330] = d[301];
        d[331] = {15.5f, 15.5f, [](CGlyph& g) { g.Compass(15.5f, 15.5f, 13.5f, true); }};
        d[370] = {15.5f, 15.5f, [](CGlyph& g) {
                      g.Box(6.5f, 6.5f, 18, 18);
                      g.Compass(15.5f, 15.5f, 13.5f);
                  }};
        // The hand that grabs the image.
        d[302] = {15.5f, 13.5f, [](CGlyph& g) {
                      // Four fingers at x = 9.5, 13.5, 17.5 and 21.5. The outer two end at y = 8.5
                      // and the inner two at 6.5. At 3 wide and 4 apart they leave one unit
                      // between them, which the rims turn white.
                      for (int i = 0; i < 4; ++i) g.Line({{9.5f + 4 * i, 14}, {9.5f + 4 * i, 6.5f + (i == 0 || i == 3 ? 2 : 0)}}, 3.0f);
                      g.Line({{5.5f, 15.5f}, {9.5f, 20}}, 3.0f);
                      // The palm starts at y = 13, above the lower ends of the fingers at 14, so
                      // that they join without a seam.
                      g.Fill({{8, 13}, {23, 13}, {23, 22}, {19, 28}, {11, 28}, {8, 22}});
                  }};
        // Window/level: a half-dark disc.
        d[303] = {15.5f, 15.5f, [](CGlyph& g) {
                      g.Ring(15.5f, 15.5f, 10.0f, 2.0f);
                      std::vector<PointF> half;
                      // The angle runs from 90 to 270 degrees, and the sine is subtracted because
                      // y grows downwards: from the top (15.5, 5.5) through the left (5.5, 15.5)
                      // to the bottom (15.5, 25.5). Closing the polygon adds the straight side, so
                      // the left half is dark.
                      for (int i = 0; i <= 16; ++i) {
                          const float a = static_cast<float>(M_PI) * (0.5f + i / 16.0f);
                          half.push_back({15.5f + 10.0f * std::cos(a), 15.5f - 10.0f * std::sin(a)});
                      }
                      g.Fill(std::move(half));
                      // A gap of 11 starts the arms at the outer edge of the ring (radius 10,
                      // stroke 2), so they show as rays around the disc.
                      g.Cross(15.5f, 15.5f, 15.0f, 11.0f);
                  }};
        // Zoom: the lens, plain, in, out and dragged.
        d[306] = {11.5f, 11.5f, [](CGlyph& g) { g.Magnifier(11.5f, 11.5f, 8.5f); }};
        d[305] = {11.5f, 11.5f, [](CGlyph& g) {
                      g.Magnifier(11.5f, 11.5f, 8.5f);
                      g.Line({{7.5f, 11.5f}, {15.5f, 11.5f}}, 2.0f);
                      g.Line({{11.5f, 7.5f}, {11.5f, 15.5f}}, 2.0f);
                  }};
        d[307] = {11.5f, 11.5f, [](CGlyph& g) {
                      g.Magnifier(11.5f, 11.5f, 8.5f);
                      g.Line({{7.5f, 11.5f}, {15.5f, 11.5f}}, 2.0f);
                  }};
        d[304] = {11.5f, 11.5f, [](CGlyph& g) {
                      g.Magnifier(11.5f, 11.5f, 8.5f);
                      g.DoubleArrow({27.5f, 3}, {27.5f, 17});
                  }};
        // Stepping through a stack and playing it.
        d[308] = Pointer([](CGlyph& g) {
            g.Box(19.5f, 17.5f, 10, 8);
            // Two units left of the box and two below it, like the edge of a second picture lying
            // behind.
            g.Line({{17.5f, 22}, {17.5f, 27.5f}, {26.5f, 27.5f}});
        });
        d[309] = Pointer([](CGlyph& g) { g.Fill({{18, 17}, {29, 23}, {18, 29}}); });
        d[317] = Pointer([](CGlyph& g) {
            // Three frames, each 3 units further left and down than the one before.
            g.Box(21.5f, 16.5f, 8, 8);
            g.Box(18.5f, 19.5f, 8, 8);
            g.Box(15.5f, 22.5f, 8, 8);
        });
        // Attaching to the report: a clip.
        d[310] = Pointer([](CGlyph& g) {
            g.Line({{21, 27}, {21, 17}, {24, 14.5f}, {27, 17}, {27, 28}, {24, 30.5f}, {18.5f, 28}, {18.5f, 19}});
        });
        d[311] = Pointer([](CGlyph& g) {
            g.Line({{17, 23}, {29, 23}}, 2.5f);
            g.Line({{23, 17}, {23, 29}}, 2.5f);
        });
        d[312] = Pointer([](CGlyph& g) { g.Line({{17, 23}, {29, 23}}, 2.5f); });
        // Nobody may steer here: another viewer holds control.
        d[363] = Pointer([](CGlyph& g) {
            // A padlock. The shackle's ends reach y = 22, half a unit into the body that begins at
            // 21.5, so no gap shows between them.
            g.Line({{19.5f, 22}, {19.5f, 18}, {22.5f, 15}, {25.5f, 18}, {25.5f, 22}}, 1.5f);
            g.Fill({{16.5f, 21.5f}, {28.5f, 21.5f}, {28.5f, 30}, {16.5f, 30}});
        });
        // Linking stacks for cine, and linking more.
        d[313] = Pointer([](CGlyph& g) {
            // The centres are 6 apart and each oval reaches 4.5 sideways, so they overlap by 3
            // units like links of a chain.
            g.Oval(20, 23, 4.5f, 3.0f);
            g.Oval(26, 23, 4.5f, 3.0f);
        });
        d[314] = Pointer([](CGlyph& g) {
            // The same links two units lower, which makes room for the plus sign above them.
            g.Oval(20, 25, 4.5f, 3.0f);
            g.Oval(26, 25, 4.5f, 3.0f);
            g.Line({{26, 14}, {26, 20}});
            g.Line({{23, 17}, {29, 17}});
        });
        // Spatial registration: may register, may not.
        d[1678] = Crosshair([](CGlyph& g) {
            g.Box(16.5f, 16.5f, 9, 9);
            g.Box(20.5f, 20.5f, 9, 9);
        });
        d[1679] = Crosshair([](CGlyph& g) { g.NoEntry(23, 23, 7.0f); });
        // Magic cross and rubber bands: bare cross hairs.
        d[315] = {15.5f, 15.5f, [](CGlyph& g) { g.Cross(15.5f, 15.5f, 14.0f, 0.0f); }};
        d[316] = {15.5f, 15.5f, [](CGlyph& g) {
                      g.Ring(15.5f, 15.5f, 7.0f, 1.0f);
                      g.Cross(15.5f, 15.5f, 14.0f, 3.0f);
                  }};
        // Region crop and window/level region.
        d[835] = Crosshair([](CGlyph& g) {
            // Two angles that cross at (18.5, 18.5) and (26.5, 26.5) and enclose a square of 8
            // units, like crop marks.
            g.Line({{18.5f, 14}, {18.5f, 26.5f}, {30, 26.5f}});
            g.Line({{14, 18.5f}, {26.5f, 18.5f}, {26.5f, 30}});
        });
        d[836] = Crosshair([](CGlyph& g) {
            g.Box(15.5f, 15.5f, 14, 14);
            g.Fill({{17.5f, 17.5f}, {27.5f, 27.5f}, {17.5f, 27.5f}});
        });
        // Annotations and measurements.
        d[320] = Pointer([](CGlyph& g) {
            // A dashed frame: three dashes of 2 units along the top and bottom, starting at x =
            // 16.5, 21.5 and 26.5, then one dash on each side.
            for (int i = 0; i < 3; ++i) {
                g.Line({{16.5f + 5 * i, 18.5f}, {18.5f + 5 * i, 18.5f}}, 1.0f);
                g.Line({{16.5f + 5 * i, 29.5f}, {18.5f + 5 * i, 29.5f}}, 1.0f);
            }
            g.Line({{16.5f, 22}, {16.5f, 26}}, 1.0f);
            g.Line({{28.5f, 22}, {28.5f, 26}}, 1.0f);
        });
        d[321] = Crosshair([](CGlyph& g) {
            g.Line({{16.5f, 29.5f}, {29.5f, 16.5f}});
            for (int i = 1; i < 4; ++i) {
                // The quarter points of the ruler's line: (19.75, 26.25), (23, 23) and (26.25,
                // 19.75). The tick goes up and to the left, at a right angle to the line.
                const float x = 16.5f + 3.25f * i, y = 29.5f - 3.25f * i;
                g.Line({{x - 1.5f, y - 1.5f}, {x, y}}, 1.0f);
            }
        });
        d[377] = Crosshair([](CGlyph& g) { g.Disc(23, 23, 3.5f); });
        d[322] = Crosshair([](CGlyph& g) { g.Line({{29.5f, 16.5f}, {16.5f, 29.5f}, {30, 29.5f}}); });
        d[378] = Crosshair([](CGlyph& g) { g.Line({{17, 29.5f}, {23, 16.5f}, {29.5f, 29.5f}, {17, 29.5f}}); });
        d[846] = Crosshair([](CGlyph& g) { g.Line({{16.5f, 29}, {20, 18}, {25, 26}, {29.5f, 16.5f}}); });
        d[323] = Crosshair([](CGlyph& g) {
            g.Oval(23, 23, 7.0f, 5.0f);
            // The left half of the oval, approximated by five points; the side from (23, 18) to
            // (23, 28) is its vertical axis.
            g.Fill({{23, 18}, {23, 28}, {19, 27}, {16.5f, 23}, {19, 19}});
        });
        d[324] = Crosshair([](CGlyph& g) { g.Oval(23, 23, 7.0f, 5.0f); });
        d[325] = {2.5f, 29.5f, [](CGlyph& g) {  // free hand: a pen, writing at its tip
                      g.Fill({{2.5f, 29.5f}, {4, 23}, {9, 28}});
                      g.Fill({{5, 22}, {22, 5}, {27, 10}, {10, 27}});
                      g.Line({{23.5f, 3.5f}, {28.5f, 8.5f}}, 2.0f);
                  }};
        d[326] = Crosshair([](CGlyph& g) {
            g.Line({{29.5f, 29.5f}, {19, 19}});
            // The tip lies beyond the shaft's end at (19, 19), but a head of length 5 reaches back
            // past that point, so the two join.
            g.Head({17, 17}, -1, -1, 5.0f);
        });
        d[327] = Crosshair([](CGlyph& g) {  // text: a capital T
            g.Line({{17, 17}, {29, 17}}, 2.0f);
            g.Line({{23, 17}, {23, 29.5f}}, 2.0f);
        });
        d[328] = Crosshair([](CGlyph& g) {
            g.Line({{20, 16.5f}, {18.5f, 29.5f}}, 1.2f);
            g.Line({{26, 16.5f}, {24.5f, 29.5f}}, 1.2f);
            g.Line({{16.5f, 20.5f}, {29, 20.5f}}, 1.2f);
            g.Line({{16, 25.5f}, {28.5f, 25.5f}}, 1.2f);
        });
        d[845] = Crosshair([](CGlyph& g) {  // spine labels: three vertebrae
            // Blocks 3 units tall, one every 5 units. The 2 units between them are just filled by
            // the rims of both neighbours.
            for (int i = 0; i < 3; ++i) g.Fill({{18, 16.5f + 5 * i}, {28, 16.5f + 5 * i}, {28, 19.5f + 5 * i}, {18, 19.5f + 5 * i}});
        });
        d[329] = Crosshair([](CGlyph& g) {  // calibration: a measured span
            g.DoubleArrow({16, 23}, {30, 23});
            g.Line({{16, 18}, {16, 28}}, 1.0f);
            g.Line({{30, 18}, {30, 28}}, 1.0f);
        });
        // Obstetric measurements: sac, crown-rump, biparietal, head and
        // abdominal circumference, femur.
        d[364] = Crosshair([](CGlyph& g) {
            g.Ring(23, 23, 6.0f);
            g.Line({{17, 23}, {29, 23}}, 1.0f);
        });
        d[365] = Crosshair([](CGlyph& g) { g.Line({{17, 28}, {19, 21}, {24, 17.5f}, {29.5f, 19}}); });
        d[366] = Crosshair([](CGlyph& g) {
            g.Oval(23, 23, 5.5f, 7.0f);
            g.Line({{17.5f, 23}, {28.5f, 23}}, 1.0f);
        });
        d[367] = Crosshair([](CGlyph& g) { g.Oval(23, 23, 5.5f, 7.0f, 2.0f); });
        d[368] = Crosshair([](CGlyph& g) {
            g.Oval(23, 23, 7.0f, 6.0f, 2.0f);
            g.Disc(23, 23, 1.5f);
        });
        d[369] = Crosshair([](CGlyph& g) {
            g.Line({{18.5f, 28}, {28, 18.5f}}, 2.0f);
            g.Disc(18, 28.5f, 2.0f);
            g.Disc(28.5f, 18, 2.0f);
        });
        // Edges and corners of a frame, and the grid lines.
        d[332] = Resize({2.5f, 15.5f}, {28.5f, 15.5f});
        d[333] = Resize({15.5f, 2.5f}, {15.5f, 28.5f});
        d[334] = Resize({5.5f, 5.5f}, {25.5f, 25.5f});
        d[335] = Resize({25.5f, 5.5f}, {5.5f, 25.5f});
        d[340] = {15.5f, 15.5f, [](CGlyph& g) {
                      // Two lines at equal distance from the middle, 13.5 and 17.5 around 15.5;
                      // the arrow crosses both.
                      g.Line({{13.5f, 5}, {13.5f, 26}}, 1.5f);
                      g.Line({{17.5f, 5}, {17.5f, 26}}, 1.5f);
                      g.DoubleArrow({2.5f, 15.5f}, {28.5f, 15.5f});
                  }};
        d[341] = {15.5f, 15.5f, [](CGlyph& g) {
                      g.Line({{5, 13.5f}, {26, 13.5f}}, 1.5f);
                      g.Line({{5, 17.5f}, {26, 17.5f}}, 1.5f);
                      g.DoubleArrow({15.5f, 2.5f}, {15.5f, 28.5f});
                  }};
        d[342] = {15.5f, 15.5f, [](CGlyph& g) {  // rotation: a circle with a head
                      std::vector<PointF> arc;
                      for (int i = 0; i <= 20; ++i) {
                          // Three quarters of a circle, from 45 to 315 degrees in steps of 13.5,
                          // open on the right. It starts at the upper right, near (22.6, 8.4), and
                          // ends at the lower right, near (22.6, 22.6).
                          const float a = static_cast<float>(M_PI) * (0.25f + 1.5f * i / 20.0f);
                          arc.push_back({15.5f + 10.0f * std::cos(a), 15.5f - 10.0f * std::sin(a)});
                      }
                      // Copied now, because the next line moves the points away.
                      const PointF end = arc.back();
                      g.Line(std::move(arc), 2.0f);
                      // The arc is heading up and to the right where it ends. Moving the tip 3.5
                      // along both axes is about 4.95 in length, so the base of the 5 long head
                      // sits on the arc's end.
                      g.Head({end.X + 3.5f, end.Y - 3.5f}, 1, -1, 5.0f);
                      g.Disc(15.5f, 15.5f, 1.2f);
                  }};
        // Dragging a panel or window onto a drop target: what the drop does.
        d[350] = Drop(nullptr);
        d[351] = Drop([](CGlyph& g) { g.Fill({{17.5f, 19.5f}, {27.5f, 19.5f}, {27.5f, 26.5f}, {17.5f, 26.5f}}); });
        // From here on the filled part is a half of the page, split at its middle: x = 22.5 for
        // left and right, y = 23 for top and bottom.
        d[352] = Drop([](CGlyph& g) { g.Fill({{15.5f, 17.5f}, {22.5f, 17.5f}, {22.5f, 28.5f}, {15.5f, 28.5f}}); });
        d[353] = Drop([](CGlyph& g) { g.Fill({{22.5f, 17.5f}, {29.5f, 17.5f}, {29.5f, 28.5f}, {22.5f, 28.5f}}); });
        d[354] = Drop([](CGlyph& g) {  // add
            g.Line({{18.5f, 23}, {26.5f, 23}}, 2.0f);
            g.Line({{22.5f, 19.5f}, {22.5f, 26.5f}}, 2.0f);
        });
        d[355] = Drop([](CGlyph& g) {  // exchange
            g.Head({18, 21}, -1, 0, 3.5f);
            g.Line({{18, 21}, {27, 21}}, 1.2f);
            g.Head({27, 25.5f}, 1, 0, 3.5f);
            g.Line({{18, 25.5f}, {27, 25.5f}}, 1.2f);
        });
        d[356] = Drop([](CGlyph& g) {  // insert
            g.Fill({{17.5f, 19.5f}, {22.5f, 23}, {17.5f, 26.5f}});
            g.Line({{25, 19}, {25, 27}}, 2.0f);
        });
        d[357] = Drop([](CGlyph& g) { g.Fill({{15.5f, 17.5f}, {29.5f, 17.5f}, {29.5f, 23}, {15.5f, 23}}); });
        d[358] = Drop([](CGlyph& g) { g.Fill({{15.5f, 23}, {29.5f, 23}, {29.5f, 28.5f}, {15.5f, 28.5f}}); });
        d[359] = Drop([](CGlyph& g) {
            g.Line({{22.5f, 17.5f}, {22.5f, 28.5f}}, 1.0f);
            g.Line({{15.5f, 23}, {29.5f, 23}}, 1.0f);
        });
        d[360] = Drop([](CGlyph& g) { g.Line({{22.5f, 17.5f}, {22.5f, 28.5f}}, 1.0f); });
        d[361] = Drop([](CGlyph& g) { g.Line({{15.5f, 23}, {29.5f, 23}}, 1.0f); });
        d[362] = Drop([](CGlyph& g) {  // remove
            g.Line({{19, 19.5f}, {26, 26.5f}}, 2.0f);
            g.Line({{26, 19.5f}, {19, 26.5f}}, 2.0f);
        });
        // Nowhere to drop.
        d[380] = Pointer([](CGlyph& g) { g.NoEntry(23, 23, 6.5f); });
        return d;
    }();
    return designs;
}

}  // namespace

int CursorArtworkSize(int dpi) {
    // Bounds the result as well: 48 gives 16 pixels and 480 gives 160.
    dpi = std::clamp(dpi, 48, 480);
    return static_cast<int>(std::lround(kGrid * static_cast<float>(dpi) / 96.0f));
}

bool DrawCursorArtwork(int resourceId, int dpi, SCursorArt& art) {
    const auto& designs = Designs();
    auto it = designs.find(resourceId);
    // `art` is left untouched for an unknown id.
    if (it == designs.end()) return false;
    const int size = CursorArtworkSize(dpi);
    // Taken from the rounded size rather than the DPI, so the grid fills the surface exactly: 100
    // DPI gives 33 pixels and a scale of 1.03125, not 1.0417.
    const float scale = static_cast<float>(size) / kGrid;
    art.image = std::make_shared<CPixelSurface>(size, size);
    // Rounded down to the pixel that contains the point, and kept inside the picture: 15.5 at 144
    // DPI is 23.25, so pixel 23.
    art.hotX = std::clamp(static_cast<int>(it->second.hotX * scale), 0, size - 1);
    art.hotY = std::clamp(static_cast<int>(it->second.hotY * scale), 0, size - 1);
    // The empty cursor skips the drawing but still succeeds, with a surface of the full size.
    if (it->second.draw) {
        CGlyph glyph;
        it->second.draw(glyph);
        gfx::CGraphics g(art.image);
        g.SetSmoothingMode(gfx::SmoothingMode::AntiAlias);
        // Has to come before Render: the glyph passes grid units, and the transform scales
        // positions and stroke widths alike.
        g.ScaleTransform(scale, scale);
        glyph.Render(g);
    }
    return true;
}

CursorArtLookup CursorArtworkAt(int dpi) {
    // The DPI is captured by value, so the lookup can be kept after this call. Each use draws the
    // picture anew.
    return [dpi](int resourceId, SCursorArt& art) { return DrawCursorArtwork(resourceId, dpi, art); };
}

std::vector<int> CursorArtworkIds() {
    std::vector<int> ids;
    // The map is sorted by key, which is where the ascending order comes from.
    for (const auto& [id, design] : Designs()) ids.push_back(id);
    return ids;
}
