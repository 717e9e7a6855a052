/*
 * Keeps a hand-drawn closed outline as image points and turns it into an area, two labels and a
 * stored text line. While a drawing is under way, HitTestPart starts the outline, DragTo appends
 * points, and FinishCreation thins them, measures them and reports the outcome. Dragging finished
 * shapes works from a saved copy of the points, which RestoreState can also put back. The label
 * positions, the origin and the pixel count all rest on m_bounds, so Recompute has to follow a
 * change to the points before they are used.
 */
#include "annotations/AnnFree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "settings/Geometry.h"
#include "settings/TextHelpers.h"
#include "viewport/TileImg.h"

namespace {

// Outlines whose bounds pass this are not measured.
constexpr int64_t kMaxSide = 32767;

POINT Add(POINT a, POINT b) { return POINT{a.x + b.x, a.y + b.y}; }
POINT Sub(POINT a, POINT b) { return POINT{a.x - b.x, a.y - b.y}; }

}  // namespace

// Recompute comes first because PlaceOrigin compares the first point with the centre of the
// bounds. The value is not measured again here, and m_activeVertex keeps its old index.
void CAnnFree::SetPoints(std::vector<POINT> points) {
    m_points = std::move(points);
    Recompute();
    PlaceOrigin();
}

// The bounds are half-open: right and bottom lie one past the largest coordinate, so a single
// point at (5, 7) gives 5, 7, 6, 8. Without points they shrink to an empty rectangle at the
// origin.
void CAnnFree::Recompute() {
    if (m_points.empty()) {
        m_bounds = RECT{m_origin.x, m_origin.y, m_origin.x, m_origin.y};
        return;
    }
    m_bounds = RECT{m_points[0].x, m_points[0].y, m_points[0].x + 1, m_points[0].y + 1};
    for (POINT p : m_points)
        m_bounds = RECT{std::min(m_bounds.left, p.x), std::min(m_bounds.top, p.y), std::max(m_bounds.right, p.x + 1),
                        std::max(m_bounds.bottom, p.y + 1)};
}

void CAnnFree::Simplify(bool dropRedundant) {
    // The points as a closed ring: cur is dropped when it is within one
    // pixel of a neighbour or lies on the straight run between them.
    if (dropRedundant && m_points.size() > 2) {
        // i is the index of next and cur sits at i - 1, with next wrapping to point 0 at the end
        // of the ring. Point 0 itself is never cur, so it is never dropped.
        POINT prev = m_points[0], cur = m_points[1];
        size_t i = 2;
        while (i <= m_points.size()) {
            const POINT next = m_points[i == m_points.size() ? 0 : i];
            const POINT a = Sub(prev, cur), b = Sub(next, cur);
            // Near counts diagonals too: both the x and the y distance must be at most 1.
            const bool near = (std::abs(a.x) <= 1 && std::abs(a.y) <= 1) || (std::abs(b.x) <= 1 && std::abs(b.y) <= 1);
            const bool straight =
                int64_t{b.x} * a.y == int64_t{b.y} * a.x && int64_t{b.x} * a.x + int64_t{b.y} * a.y < 0;
            // Straight needs a zero cross product and a negative dot product. For (0,0), (5,0),
            // (10,0) the dot product is -25 and the middle point goes; for (0,0), (5,0), (2,0) it
            // is 15, so the tip of a spike stays. The size test stops the thinning at two points.
            if (m_points.size() >= 3 && (near || straight)) {
                m_points.erase(m_points.begin() + static_cast<std::ptrdiff_t>(i - 1));
                // If the active vertex was the last index, that index has just ceased to exist, so
                // it wraps to point 0.
                if (m_activeVertex == static_cast<int>(m_points.size())) m_activeVertex = 0;
                // i stays put here, because the erase moved next down into slot i - 1; prev also
                // stays, as it is still the last point kept.
                cur = next;
            } else {
                prev = cur;
                cur = next;
                ++i;
            }
        }
    }
    if (!m_points.empty()) m_origin = m_points[0];
    Recompute();
}

// Moves the origin off the first point, away from the centre of the bounds, by 20 pixels along one
// or both axes. The offset table runs round in steps of 45 degrees; the signs of c and e pick a
// diagonal, and f turns it one step towards an axis when one distance is more than twice the
// other. With bounds 0 to 101 both ways and first point (0, 40), c = -50 and e = -10, so g goes
// from 5 to 6 and the origin lands at (-20, 40).
void CAnnFree::PlaceOrigin() {
    if (m_points.empty()) return;
    m_origin = m_points[0];
    const int c = m_origin.x - (m_bounds.left + m_bounds.right) / 2, e = m_origin.y - (m_bounds.top + m_bounds.bottom) / 2;
    static const POINT kOffsets[8] = {{0, 20}, {20, 20}, {20, 0}, {20, -20}, {0, -20}, {-20, -20}, {-20, 0}, {-20, 20}};
    if (c == 0) {
        m_origin = Add(m_origin, POINT{-20, -20});
        return;
    }
    int g = 0, f = 0;
    if (c < 0) g = e < 1 ? 5 : 7, f = e < 1 ? 1 : -1;
    else g = e < 1 ? 3 : 1, f = e < 1 ? -1 : 1;
    if (std::abs(c) > 2 * std::abs(e)) g = g + f;
    else if (std::abs(e) > 2 * std::abs(c)) g = g - f;
    // Only a point far below and slightly left of the centre needs the wrap: 7 + 1 becomes 0,
    // straight down.
    g = ((g % 8) + 8) % 8;
    m_origin = Add(m_origin, kOffsets[g]);
}

// The place of the index label before the user's own offset, 10 pixels outside one side of the
// bounds. It is returned relative to the origin, which GetPoint1 adds back, so moving the origin
// alone does not shift the label.
POINT CAnnFree::IndexBase() const {
    const int cx = (m_bounds.left + m_bounds.right) / 2, cy = (m_bounds.top + m_bounds.bottom) / 2;
    POINT p;
    switch (m_orientation) {
        case 1: case 7: p = POINT{cx, m_bounds.bottom + 10}; break;
        case 2: case 4: p = POINT{m_bounds.right + 10, cy}; break;
        case 3: case 5: p = POINT{cx, m_bounds.top - 10}; break;
        default: p = POINT{m_bounds.left - 10, cy}; break;
    }
    return Sub(p, m_origin);
}

// Works like IndexBase, but picks a different side for the same orientation so that the two labels
// start apart. The gap grows by one pixel for each doubling of the image: a longer side of 1024
// gives 16, five halvings and d = 10; 2048 gives 11.
POINT CAnnFree::ValueBase() const {
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{1024, 1024};
    int d = 5;
    for (int n = std::max(image.cx, image.cy) / 64; n > 0; n /= 2) ++d;
    const int cx = (m_bounds.left + m_bounds.right) / 2, cy = (m_bounds.top + m_bounds.bottom) / 2;
    POINT p;
    switch (m_orientation) {
        case 1: case 7: p = POINT{m_bounds.right + d, cy}; break;
        case 2: case 6: p = POINT{cx, m_bounds.top - d}; break;
        case 3: case 5: p = POINT{m_bounds.left - d, cy}; break;
        default: p = POINT{cx, m_bounds.bottom + d}; break;
    }
    return Sub(p, m_origin);
}

POINT CAnnFree::GetPoint1() const { return Add(Add(m_origin, IndexBase()), m_rel1); }
// The inverse of GetPoint1: m_rel1 keeps only the distance from the base position, so the label
// follows later changes of the bounds.
void CAnnFree::SetPoint1(POINT p) { m_rel1 = Sub(p, Add(m_origin, IndexBase())); }
POINT CAnnFree::GetPoint2(int) const { return Add(Add(m_origin, ValueBase()), m_rel2); }
void CAnnFree::SetPoint2(POINT p) { m_rel2 = Sub(p, Add(m_origin, ValueBase())); }

// Scans row by row and pairs the sorted crossings of each row's centre line with the outline.
// Fewer than three points, or a side above kMaxSide, counts as 0.
int64_t CAnnFree::CountInsidePixels() const {
    const size_t n = m_points.size();
    if (n < 3) return 0;
    const int64_t width = int64_t{m_bounds.right} - m_bounds.left, height = int64_t{m_bounds.bottom} - m_bounds.top;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return 0;
    int64_t count = 0;
    std::vector<double> crossings;
    // Pixel (x, y) has its centre at (x + 0.5, y + 0.5); an outline point is
    // a pixel corner, so a 10 by 10 square of points covers 100 pixels.
    for (int64_t y = m_bounds.top; y < m_bounds.bottom; ++y) {
        const double cy = double(y) + 0.5;
        crossings.clear();
        for (size_t i = 0; i < n; ++i) {
            const POINT a = m_points[i], b = m_points[(i + 1) % n];
            // Points have whole coordinates and cy ends in .5, so a row never runs through a
            // vertex. Horizontal edges are skipped here, which also keeps the division below from
            // dividing by zero, and a closed ring always gives an even number of crossings.
            if ((a.y <= cy) == (b.y <= cy)) continue;
            crossings.push_back(a.x + (cy - a.y) * double(b.x - a.x) / double(b.y - a.y));
        }
        std::sort(crossings.begin(), crossings.end());
        for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Centres x + 0.5 within [left, right).
            const int64_t first = static_cast<int64_t>(std::ceil(crossings[k] - 0.5));
            // Crossings at 0 and 10 give first = 0 and last = 9, ten pixels. Crossings at 3.2 and
            // 3.4 give first = 3 and last = 2: no centre lies between them and nothing is added.
            const int64_t last = static_cast<int64_t>(std::ceil(crossings[k + 1] - 0.5)) - 1;
            if (last >= first) count += last - first + 1;
        }
    }
    return count;
}

// The area stays 0 while the outline is being drawn, which also spares a full scan at each mouse
// move. 400 pixels at a spacing of 0.5 by 0.5 read 100.0 mm2, or 1.0 cm2 with measureCm; if either
// spacing is 0 or not finite, the plain pixel count is shown.
void CAnnFree::UpdateMeasurement() {
    m_value = 0.0;
    double area = m_beingCreated ? 0.0 : double(CountInsidePixels());
    const double sx = GetPixelSpacingX(), sy = GetPixelSpacingY();
    const char* unit = "pix";
    if (sx != 0 && sy != 0 && std::isfinite(sx) && std::isfinite(sy)) {
        area *= sx * sy;
        unit = "mm2";
        if (GetAnnotationSettings().measureCm) area /= 100.0, unit = "cm2";
    }
    m_value = std::fabs(area);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f %s", m_value, unit);
    m_valueText = buffer;
}

void CAnnFree::Draw(gfx::CGraphics& g, double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    const float width = std::max(1.0f, std::round(static_cast<float>(scale)));
    const COLORREF c = WorkingColor(m_dragPart == kPartWhole);
    if (m_points.size() > 1) {
        std::vector<gfx::PointF> screen;
        for (POINT p : m_points) screen.push_back(ToScreenF(p));
        // An unfinished drawing appears as an open line, without the closing edge from the last
        // point to the first.
        if (m_beingCreated) {
            for (size_t i = 0; i + 1 < screen.size(); ++i) DrawShadowedLine(g, screen[i], screen[i + 1], width, c);
        } else {
            DrawShadowedOutline(g, std::move(screen), width, c);
        }
    }
    if (m_highlighted && m_showHandles && m_activeVertex >= 0 && m_activeVertex < static_cast<int>(m_points.size()))
        DrawHandle(g, ToScreen(m_points[size_t(m_activeVertex)]), WorkingColor(true));
    if (m_beingCreated) return;
    DrawIndexBadge(g, ToScreen(GetPoint1()), scale, WorkingColor(m_dragPart <= kPartIndex));
    DrawValueLabel(g, ToScreen(GetPoint2(0)), scale, WorkingColor(m_dragPart == kPartWhole || m_dragPart == kPartValue));
}

RECT CAnnFree::GetBounds() const {
    const POINT a = ToScreen(POINT{m_bounds.left, m_bounds.top}), b = ToScreen(POINT{m_bounds.right, m_bounds.bottom});
    const int grow = Metrics().grip + 2;
    const RECT r{std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow, std::max(a.x, b.x) + grow,
                 std::max(a.y, b.y) + grow};
    return AddLabelRects(r, true);
}

// The label positions are saved as absolute points, not as offsets, since the offsets only have
// meaning together with the bounds of the moment.
void CAnnFree::SaveState() {
    m_savedP1 = GetPoint1();
    m_savedP2 = GetPoint2(0);
    m_savedOrigin = m_origin;
    m_savedPoints = m_points;
    m_stateSaved = true;
}

void CAnnFree::RestoreState() {
    if (!m_stateSaved) return;
    m_origin = m_savedOrigin;
    m_points = m_savedPoints;
    // The bounds must be back before SetPoint1 and SetPoint2 run, because both derive their
    // offsets from them.
    Recompute();
    // Clearing the flag makes a second restore do nothing until SaveState runs again.
    m_stateSaved = false;
    SetPoint1(m_savedP1);
    SetPoint2(m_savedP2);
    UpdateMeasurement();
}

void CAnnFree::BeginDrag(int part) {
    SaveState();
    AnchorDrag(part == kPartIndex ? m_savedP1 : part == kPartValue ? m_savedP2 : m_savedOrigin, part);
}

int CAnnFree::HitTestPart(POINT screen, bool select, bool create) {
    int part = kPartNone;
    // A new drawing discards the old points and starts with the origin alone. SaveState comes last
    // so that the saved copy already holds this one-point outline.
    if (create) {
        m_lastPoint = m_origin;
        m_points.assign(1, m_origin);
        Recompute();
        m_beingCreated = true;
        m_activeVertex = -1;
        part = kPartWhole;
        SaveState();
    } else {
        part = HitTestLabels(screen, true);
        const size_t n = m_points.size();
        // Labels win over the outline, and a vertex wins over the segment that starts at it. The
        // segment of the last point closes the ring back to point 0.
        for (size_t k = n; part == kPartNone && k-- > 0;) {
            const POINT a = ToScreen(m_points[k]), b = ToScreen(m_points[(k + 1) % n]);
            if (IsNearPoint(screen, a)) {
                part = kPartVertex;
                m_activeVertex = static_cast<int>(k);
            } else if (IsNearSegment(screen, a, b)) {
                // A segment drags its end vertex; a long outline moves whole.
                part = n > kMaxDrawnPoints - 1 ? kPartWhole : kPartVertex;
                m_activeVertex = n > kMaxDrawnPoints - 1 ? static_cast<int>(k) : static_cast<int>((k + 1) % n);
            }
        }
    }
    return NoteHit(screen, part, select, create);
}

// Finished shapes are moved from the saved points plus the whole distance since the drag began, so
// repeated calls do not add up errors. The bounds are taken before and after, so that dirty covers
// both the old and the new place.
void CAnnFree::DragTo(POINT screen, int part, RECT& dirty) {
    const POINT m = ToImage(screen), delta = Sub(m, m_dragAnchor);
    const RECT before = GetBounds();
    if (part == kPartWhole && m_beingCreated) {
        // A point is added only once the mouse is more than one pixel from the last one on some
        // axis. When kMaxDrawnPoints is reached, the last point follows the mouse instead.
        if (std::abs(m.x - m_lastPoint.x) > 1 || std::abs(m.y - m_lastPoint.y) > 1) {
            m_lastPoint = m;
            if (m_points.size() < static_cast<size_t>(kMaxDrawnPoints)) {
                m_activeVertex = static_cast<int>(m_points.size());
                m_points.push_back(m);
            } else if (m_activeVertex >= 0) {
                m_points[size_t(m_activeVertex)] = m;
            }
            Recompute();
        }
    } else if (part == kPartWhole) {
        m_origin = Add(m_savedOrigin, delta);
        for (size_t i = 0; i < m_points.size() && i < m_savedPoints.size(); ++i) m_points[i] = Add(m_savedPoints[i], delta);
        Recompute();
    } else if (part == kPartIndex) {
        SetPoint1(Add(m_savedP1, delta));
    } else if (part == kPartValue) {
        SetPoint2(Add(m_savedP2, delta));
    } else if (part == kPartVertex && m_activeVertex >= 0 && size_t(m_activeVertex) < m_savedPoints.size() &&
               size_t(m_activeVertex) < m_points.size()) {
        m_lastPoint = Add(m_savedPoints[size_t(m_activeVertex)], delta);
        m_points[size_t(m_activeVertex)] = m_lastPoint;
        Recompute();
        // Only the first point decides where the origin goes, so dragging other vertices leaves it
        // alone.
        if (m_activeVertex == 0) PlaceOrigin();
    } else {
        return;
    }
    UpdateMeasurement();
    dirty = UnionOfRects(dirty, UnionOfRects(before, GetBounds()));
    if (m_tile != nullptr) m_tile->UpdateInfoTextLine(2);
}

// Returns 2 for an outline without area, 0 when at least one edge, the closing one included, meets
// the image, and 1 when none does.
int CAnnFree::FinishCreation() {
    const bool wasCreating = m_beingCreated;
    Simplify(true);
    // UpdateMeasurement yields 0 while this flag is set, so it is lowered for the measurement and
    // then put back.
    m_beingCreated = false;
    UpdateMeasurement();
    m_beingCreated = wasCreating;
    if (wasCreating) {
        PlaceOrigin();
        // A fresh outline starts with both labels at their base positions; for an existing one the
        // offsets the user chose are kept.
        m_rel1 = m_rel2 = POINT{};
    }
    EndCreation();
    if (m_value == 0.0) {
        m_beingCreated = wasCreating;
        return 2;
    }
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0};
    const RECT r{0, 0, image.cx, image.cy};
    for (size_t i = 0; i < m_points.size(); ++i)
        if (SegmentHitsRect(r, m_points[i], m_points[(i + 1) % m_points.size()])) return 0;
    return 1;
}

std::string CAnnFree::WriteLine(bool relative) {
    std::string line = WriteText("free_x ", relative);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d ", static_cast<int>(m_points.size()));
    line += buffer;
    for (POINT p : m_points) {
        std::snprintf(buffer, sizeof buffer, "%d %d ", p.x, p.y);
        line += buffer;
    }
    // The placeholder gives ReadLine a last token even when there is no text, and the encoding
    // keeps a text with a space, such as 25.0 mm2, in one piece.
    line += m_valueText.empty() ? std::string("<empty>") : UrlEncode(m_valueText);
    return line + '\n';
}

// The outline is parsed into a local vector and replaces m_points only after the last token was
// read, so a bad count, coordinate or missing text leaves the present points alone. A count of 0
// is accepted.
bool CAnnFree::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadText(version, line)) return false;
    CLineTokens tokens(line);
    int32_t n = 0;
    if (!tokens.Int(n, kMaxStoredPoints) || n < 0) return false;
    // Each point needs two tokens: a count beyond what the line can hold is
    // refused before anything is allocated.
    if (static_cast<size_t>(n) * 4 > line.size()) return false;
    std::vector<POINT> points(static_cast<size_t>(n));
    // Points lie within four image sizes (at least 4096 pixels) around the
    // image, so that the outline's mask and origin stay bounded.
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0};
    // An image 512 wide allows x from -4096 to 4608; one 2000 wide allows -8000 to 10000.
    const int64_t mx = std::max<int64_t>(4096, 4 * int64_t{image.cx}), my = std::max<int64_t>(4096, 4 * int64_t{image.cy});
    for (POINT& p : points) {
        int32_t x = 0, y = 0;
        if (!tokens.Coordinate(x) || !tokens.Coordinate(y)) return false;
        if (x < -mx || x > image.cx + mx || y < -my || y > image.cy + my) return false;
        p = POINT{x, y};
    }
    std::string_view text;
    if (!tokens.Next(text)) return false;
    m_valueText = text == "<empty>" ? std::string() : UrlDecode(text);
    m_points = std::move(points);
    // The old index belonged to the replaced outline.
    m_activeVertex = -1;
    // Stored points are all kept; the call is needed for the bounds, which PlaceOrigin reads next.
    Simplify(false);
    PlaceOrigin();
    ApplyReadPoints(notify);
    return true;
}
