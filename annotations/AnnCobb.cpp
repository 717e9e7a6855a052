/*
 * Measures the Cobb angle between two separate lines and draws, edits and stores the figure. Each
 * line is symmetric about its midpoint, m_origin for line A and m_lineBMid for line B, so moving
 * one end moves the other the opposite way. UpdateMeasurement derives the value, its text, the
 * guide and the perpendiculars, and must follow a change of points. The label is held relative to
 * the segment between the midpoints, or from A's midpoint to the middle of the guide in external
 * mode; Draw supplies its size.
 */
#include "annotations/AnnCobb.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "annotations/AnnAngle.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "settings/Geometry.h"
#include "settings/TextHelpers.h"
#include "viewport/TileImg.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

POINT Add(POINT a, POINT b) { return POINT{a.x + b.x, a.y + b.y}; }
POINT Sub(POINT a, POINT b) { return POINT{a.x - b.x, a.y - b.y}; }
bool Same(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }
// 2m - p: the other end of a line through its midpoint m.
POINT Mirror(POINT m, POINT p) { return POINT{2 * m.x - p.x, 2 * m.y - p.y}; }

// Right and bottom lie one past the last pixel, so a level line with margin 0 still gives a
// rectangle one pixel high.
RECT SpanRect(POINT a, POINT b, int margin) {
    return RECT{std::min(a.x, b.x) - margin, std::min(a.y, b.y) - margin, std::max(a.x, b.x) + margin + 1,
                std::max(a.y, b.y) + margin + 1};
}

RECT Grow(RECT r, int d) { return RECT{r.left - d, r.top - d, r.right + d, r.bottom + d}; }

gfx::PointF F(POINT p) { return gfx::PointF{float(p.x), float(p.y)}; }

}  // namespace

// Returns the side through which a line from the given point to c enters a box centred at c: 1
// top, 2 left, 3 bottom, 4 right. Inside the box the answer is 0 and entry is not written.
int GetBoxEntrySide(POINT from, POINT c, SIZE box, POINT* entry) {
    const int64_t w = box.cx, h = box.cy;
    const int64_t left = c.x - w / 2, top = c.y - h / 2, right = left + w, bottom = top + h;
    int side = 0;
    if (from.x < left) {
        // Beyond a corner two sides are possible; comparing h times the x distance with w times
        // the y distance picks one without division. For a 100 by 20 box at (0,0) and the point
        // (-80,-40) that is 20*30 = 600 against 100*30 = 3000, so the line enters at the top, at
        // (-20,-10).
        const int64_t b = h * (left - from.x);
        side = from.y < top ? (b < w * (top - from.y) ? 1 : 2) : from.y > bottom ? (b < w * (from.y - bottom) ? 3 : 2) : 2;
    } else if (from.x > right) {
        const int64_t b = h * (from.x - right);
        side = from.y < top ? (b < w * (top - from.y) ? 1 : 4) : from.y > bottom ? (b < w * (from.y - bottom) ? 3 : 4) : 4;
    } else {
        side = from.y < top ? 1 : from.y > bottom ? 3 : 0;
    }
    if (entry == nullptr || side == 0) return side;
    const int64_t hw = w / 2, hh = h / 2, dx = int64_t{c.x} - from.x, dy = int64_t{c.y} - from.y;
    switch (side) {
        case 1: *entry = POINT{int32_t(c.x - (dy != 0 ? dx * hh / dy : 0)), int32_t(c.y - hh)}; break;
        case 2: *entry = POINT{int32_t(c.x - hw), int32_t(c.y - (dx != 0 ? dy * hw / dx : 0))}; break;
        case 3: *entry = POINT{int32_t(c.x + (dy != 0 ? dx * hh / dy : 0)), int32_t(c.y + hh)}; break;
        default: *entry = POINT{int32_t(c.x + hw), int32_t(c.y + (dx != 0 ? dy * hw / dx : 0))}; break;
    }
    return side;
}

// Turns the lines so that each starts at the end nearer the other line; otherwise the drawing
// direction would decide the value. For A (0,0)-(100,0) and B (100,50)-(0,20), B is swapped and
// the angle is 16.7 degrees; as drawn it would be 163.3. Lines with a common start are taken as
// they stand, like the arms of an angle.
double CobbCosine(POINT a1, POINT a2, POINT b1, POINT b2, double sx, double sy, bool* swapA, bool* swapB) {
    bool sa = false, sb = false;
    if (!Same(a1, b1)) {
        const int64_t ux = int64_t{a2.x} - a1.x, uy = int64_t{a2.y} - a1.y;
        const int64_t vx = int64_t{b2.x} - b1.x, vy = int64_t{b2.y} - b1.y;
        // A zero cross product leaves no nearer end, so the signs of the components decide
        // instead.
        if (vy * ux == vx * uy) {
            // Parallel: line B turns round when it runs against line A.
            sb = vy * uy < 0 || vx * ux < 0;
        } else {
            // A zero spacing would make every distance 0 and leave the lines
            // as drawn, so that the drawing direction decided the value.
            const bool spaced = sx != 0 && sy != 0 && std::isfinite(sx) && std::isfinite(sy);
            const double kx = spaced ? sx : 1.0, ky = spaced ? sy : 1.0;
            // With equal spacing on both axes this is the distance from line B times a factor
            // common to both ends. It is just compared, so the factor need not be divided out.
            auto fromB = [&](POINT p) { return std::fabs((p.y - b1.y) * ky * vx - (p.x - b1.x) * kx * vy); };
            auto fromA = [&](POINT p) { return std::fabs((p.y - a1.y) * ky * ux - (p.x - a1.x) * kx * uy); };
            sa = fromB(a1) > fromB(a2);
            sb = fromA(b1) > fromA(b2);
        }
        if (sa) std::swap(a1, a2);
        if (sb) std::swap(b1, b2);
    }
    if (swapA != nullptr) *swapA = sa;
    if (swapB != nullptr) *swapB = sb;
    return CosAngleScaled(a1, a2, b1, b2, sx, sy);
}

// Puts a foot at 80 percent of each line and a tip at a right angle to it, as far off as the
// remaining 20 percent is long. For A (0,0)-(100,0) and B (0,20)-(100,50) the foot on A is (80,0)
// and its tip (80,20), towards B.
void CobbPerpendiculars(POINT a1, POINT a2, POINT b1, POINT b2, POINT* footA, POINT* tipA, POINT* footB,
                        POINT* tipB) {
    // The outputs are not written here, so the caller clears them first.
    if (Same(a1, a2) || Same(b1, b2)) return;
    auto at80 = [](POINT p, POINT q) {
        return POINT{p.x + int32_t(std::trunc(0.8 * (q.x - p.x))), p.y + int32_t(std::trunc(0.8 * (q.y - p.y)))};
    };
    const POINT fa = at80(a1, a2), fb = at80(b1, b2);
    const POINT da = Sub(a2, fa), db = Sub(b2, fb);
    const int64_t k = int64_t{b2.y - b1.y} * (a2.x - a1.x) - int64_t{b2.x - b1.x} * (a2.y - a1.y);
    *footA = fa, *footB = fb;
    // The sign tells to which side the lines open, so that both tips point into the angle.
    if (k < 0) {
        *tipA = POINT{fa.x + da.y, fa.y - da.x};
        *tipB = POINT{fb.x - db.y, fb.y + db.x};
    } else {
        *tipA = POINT{fa.x - da.y, fa.y + da.x};
        *tipB = POINT{fb.x + db.y, fb.y - db.x};
    }
}

// The midpoint must be set already, since the end is mirrored through it: midpoint (50,0) and
// start (0,10) give the end (100,-10).
void CAnnCOBBAngle::SetLine1(POINT start) {
    m_lineAStart = start;
    m_lineAEnd = Mirror(m_origin, start);
    UpdateMeasurement();
}

void CAnnCOBBAngle::SetLine2(POINT start) {
    m_lineBStart = start;
    m_lineBEnd = Mirror(m_lineBMid, start);
    UpdateMeasurement();
}

void CAnnCOBBAngle::StartAt(POINT p) {
    // Both midpoints are set before the first SetLine call, because its UpdateMeasurement already
    // reads them. The two lines, 100 pixels long, start on top of each other.
    m_origin = m_lineBMid = p;
    SetLine1(POINT{p.x - 50, p.y});
    SetLine2(POINT{p.x - 50, p.y});
}

void CAnnCOBBAngle::InitFromAngle(const CAnnAngle& angle) {
    m_lineAStart = angle.GetOrigin();
    m_lineAEnd = angle.GetArm1End();
    m_lineBStart = angle.GetArm2Start();
    m_lineBEnd = angle.GetArm2End();
    m_externalAngle = angle.GetExternalAngle();
    // Integer halves drop a remainder: for x from 10 to 15 the midpoint is 12, so the mirrored end
    // becomes 14.
    m_origin = POINT{(m_lineAStart.x + m_lineAEnd.x) / 2, (m_lineAStart.y + m_lineAEnd.y) / 2};
    m_lineBMid = POINT{(m_lineBStart.x + m_lineBEnd.x) / 2, (m_lineBStart.y + m_lineBEnd.y) / 2};
    // An odd sum moves the end by one pixel so that the line stays symmetric.
    m_lineAEnd = Mirror(m_origin, m_lineAStart);
    UpdateMeasurement();
    SetLine2(m_lineBStart);
    // The new figure takes over the id, colour and display choices, as it stands in the angle's
    // place.
    AssignId(angle.GetId());
    m_color = angle.GetColor();
    m_showIndex = angle.GetShowIndex();
    m_showValue = angle.GetShowValue();
}

void CAnnCOBBAngle::UpdateMeasurement() {
    m_guideStart = m_lineBStart;
    // The guide continues line B backwards past its start by the line's own length: B
    // (0,20)-(100,50) gives (0,20) to (-100,-10). The external angle lies between line A and this
    // guide.
    m_guideEnd = Mirror(m_lineBStart, m_lineBEnd);
    POINT as = m_lineAStart, ae = m_lineAEnd;
    double value = 0.0;
    if (!Same(m_lineAStart, m_lineAEnd) && !Same(m_lineBStart, m_lineBEnd)) {
        bool swapA = false, swapB = false;
        const double c = CobbCosine(m_lineAStart, m_lineAEnd, m_lineBStart, m_lineBEnd, GetPixelSpacingX(),
                                    GetPixelSpacingY(), &swapA, &swapB);
        value = c >= 1 ? 0.0 : c < -1 ? 180.0 : std::acos(c) * 180.0 / kPi;
        if (swapA) std::swap(as, ae);
        // CobbCosine turned B round, so the guide leaves from the other end, the one the angle was
        // measured from.
        if (swapB) m_guideStart = m_lineBEnd, m_guideEnd = Mirror(m_lineBEnd, m_lineBStart);
    }
    m_perpAStart = m_perpAEnd = m_perpBStart = m_perpBEnd = POINT{0, 0};
    if (m_externalAngle) {
        CobbPerpendiculars(as, ae, m_guideStart, m_guideEnd, &m_perpAStart, &m_perpAEnd, &m_perpBStart, &m_perpBEnd);
        value = 180.0 - value;
    }
    m_value = value;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f deg", value);
    m_valueText = buffer;
    m_rel2 = Sub(GetLabelAnchor(), m_origin);
}

POINT CAnnCOBBAngle::LabelSegmentEnd() const {
    if (!m_externalAngle) return m_lineBMid;
    return POINT{m_guideStart.x + int32_t(std::trunc((m_guideEnd.x - m_guideStart.x) * 0.5)),
                 m_guideStart.y + int32_t(std::trunc((m_guideEnd.y - m_guideStart.y) * 0.5))};
}

// The label is stored as a position along the segment and an offset from it, so it moves along
// with the lines. The result also depends on m_labelExtent, which Draw sets.
POINT CAnnCOBBAngle::GetLabelAnchor() const {
    const POINT e = LabelSegmentEnd();
    if (Same(m_origin, e)) return m_origin;
    gfx::PointF out{};
    bool pushed = false;
    GetLabelPositionOnSegment(F(m_origin), F(e), m_labelExtent, m_labelParam, m_labelOffset, false, 0, out, pushed);
    // Rounded, so that a placed label reads back where it was put.
    return POINT{int32_t(std::lround(out.X)), int32_t(std::lround(out.Y))};
}

POINT CAnnCOBBAngle::GetPoint2(int) const {
    // Within the limit a line is read back with: lines far apart can put
    // the label beyond it.
    POINT label = GetLabelAnchor();
    label.x = std::clamp<int32_t>(label.x, -kFigureCoordinateLimit, kFigureCoordinateLimit);
    label.y = std::clamp<int32_t>(label.y, -kFigureCoordinateLimit, kFigureCoordinateLimit);
    return label;
}

void CAnnCOBBAngle::SetPoint2(POINT p) {
    const POINT e = LabelSegmentEnd();
    // A segment without length gives nothing to project on, so the label keeps its former place.
    if (Same(m_origin, e)) return;
    ProjectOnSegment(F(m_origin), F(e), p, m_labelParam, m_labelOffset);
}

RECT CAnnCOBBAngle::GetLineBounds() const {
    const int m = m_tile != nullptr ? Metrics().margin : 3;
    RECT r = UnionOfRects(SpanRect(ToScreen(m_lineAStart), ToScreen(m_lineAEnd), m),
                          SpanRect(ToScreen(m_lineBStart), ToScreen(m_lineBEnd), m));
    if (m_externalAngle) {
        r = UnionOfRects(r, SpanRect(ToScreen(m_perpAStart), ToScreen(m_perpAEnd), m));
        r = UnionOfRects(r, SpanRect(ToScreen(m_perpBStart), ToScreen(m_perpBEnd), m));
        r = UnionOfRects(r, SpanRect(ToScreen(m_guideStart), ToScreen(m_guideEnd), m));
    }
    return r;
}

RECT CAnnCOBBAngle::GetBounds() const { return AddLabelRects(GetLineBounds(), true); }

// Includes the leaders, because they move with the label and DragTo repaints this rectangle alone
// during a label drag.
RECT CAnnCOBBAngle::GetValueHitRect() const {
    const POINT label = ToScreen(GetLabelAnchor());
    POINT e = ToScreen(m_lineBMid);
    if (m_externalAngle) {
        const POINT a = ToScreen(m_guideStart), b = ToScreen(m_guideEnd);
        e = POINT{(a.x + b.x) / 2, (a.y + b.y) / 2};
    }
    RECT r = CAnnotation::GetValueHitRect();
    r = UnionOfRects(r, Grow(SpanRect(label, ToScreen(m_origin), 0), 1));
    return UnionOfRects(r, Grow(SpanRect(label, e, 0), 1));
}

void CAnnCOBBAngle::SaveState() {
    m_savedP1 = GetPoint1();
    m_savedBadge = m_savedP1;
    // The anchor itself is saved, not the clamped GetPoint2, so that a restore can bring back a
    // label beyond the limit.
    m_savedP2 = m_savedLabelPoint = GetLabelAnchor();
    m_savedOrigin = m_origin;
    m_savedLineBMid = m_lineBMid;
    m_savedLineAStart = m_lineAStart, m_savedLineAEnd = m_lineAEnd;
    m_savedLineBStart = m_lineBStart, m_savedLineBEnd = m_lineBEnd;
    m_stateSaved = true;
}

void CAnnCOBBAngle::RestoreState() {
    if (!m_stateSaved) return;
    m_origin = m_savedOrigin;
    m_lineBMid = m_savedLineBMid;
    m_lineAStart = m_savedLineAStart, m_lineAEnd = m_savedLineAEnd;
    m_lineBStart = m_savedLineBStart, m_lineBEnd = m_savedLineBEnd;
    m_stateSaved = false;
    SetPoint1(m_savedBadge);
    // In external mode SetPoint2 needs the guide, which depends on the restored lines, so a
    // measurement comes first. The second one renews m_rel2 for the label.
    UpdateMeasurement();
    SetPoint2(m_savedLabelPoint);
    UpdateMeasurement();
}

void CAnnCOBBAngle::BeginDrag(int part) {
    SaveState();
    POINT anchor = m_savedOrigin;
    switch (part) {
        case kPartIndex: anchor = m_savedBadge; break;
        case kPartValue: anchor = m_savedLabelPoint; break;
        case kPartLineB: anchor = m_savedLineBMid; break;
        case kPartStartA: anchor = m_savedLineAStart; break;
        case kPartStartB: anchor = m_savedLineBStart; break;
        case kPartEndA: anchor = m_savedLineAEnd; break;
        case kPartEndB: anchor = m_savedLineBEnd; break;
        default: break;
    }
    AnchorDrag(anchor, part);
}

int CAnnCOBBAngle::HitTestPart(POINT screen, bool select, bool create) {
    int part = kPartNone;
    if (create) {
        m_beingCreated = true;
        // A new figure starts with its lines on one spot, so the creating drag carries line B off.
        part = kPartLineB;
        SaveState();
    } else {
        part = HitTestLabels(screen, true);
        if (part == kPartNone) {
            // The order settles overlaps: line ends win over the midpoints, and B's midpoint over
            // A's.
            const struct {
                POINT p;
                int part;
            } grips[] = {{m_lineAStart, kPartStartA}, {m_lineBStart, kPartStartB}, {m_lineAEnd, kPartEndA},
                         {m_lineBEnd, kPartEndB},     {m_lineBMid, kPartLineB},    {m_origin, kPartLineA}};
            for (const auto& g : grips)
                if (IsNearPoint(screen, ToScreen(g.p))) {
                    part = g.part;
                    break;
                }
        }
        if (part == kPartNone && (IsNearSegment(screen, ToScreen(m_origin), ToScreen(m_lineBMid)) ||
                                  IsNearSegment(screen, ToScreen(m_lineAStart), ToScreen(m_lineAEnd)) ||
                                  IsNearSegment(screen, ToScreen(m_lineBStart), ToScreen(m_lineBEnd))))
            part = kPartWhole;
    }
    return NoteHit(screen, part, select, create);
}

void CAnnCOBBAngle::DragTo(POINT screen, int part, RECT& dirty) {
    const POINT d = Sub(ToImage(screen), m_dragAnchor);
    const RECT before = part == kPartIndex ? GetIndexHitRect() : part == kPartValue ? GetValueHitRect() : GetBounds();
    switch (part) {
        case kPartWhole:
            m_origin = Add(m_savedOrigin, d);
            m_lineBMid = Add(m_savedLineBMid, d);
            m_lineAStart = Add(m_savedLineAStart, d), m_lineAEnd = Add(m_savedLineAEnd, d);
            m_lineBStart = Add(m_savedLineBStart, d), m_lineBEnd = Add(m_savedLineBEnd, d);
            break;
        case kPartLineA:
            m_origin = Add(m_savedOrigin, d);
            m_lineAStart = Add(m_savedLineAStart, d), m_lineAEnd = Add(m_savedLineAEnd, d);
            break;
        case kPartLineB:
            m_lineBMid = Add(m_savedLineBMid, d);
            m_lineBStart = Add(m_savedLineBStart, d), m_lineBEnd = Add(m_savedLineBEnd, d);
            break;
        // The far end takes the opposite movement, so the line turns or stretches about a fixed
        // midpoint: start (0,0) and end (100,0) moved by (0,10) become (0,10) and (100,-10).
        case kPartStartA: m_lineAStart = Add(m_savedLineAStart, d), m_lineAEnd = Sub(m_savedLineAEnd, d); break;
        case kPartEndA: m_lineAEnd = Add(m_savedLineAEnd, d), m_lineAStart = Sub(m_savedLineAStart, d); break;
        case kPartStartB: m_lineBStart = Add(m_savedLineBStart, d), m_lineBEnd = Sub(m_savedLineBEnd, d); break;
        case kPartEndB: m_lineBEnd = Add(m_savedLineBEnd, d), m_lineBStart = Sub(m_savedLineBStart, d); break;
        case kPartIndex: SetPoint1(Add(m_savedBadge, d)); break;
        case kPartValue:
            SetPoint2(Add(m_savedLabelPoint, d));
            m_keepLabelClear = true;
            break;
        default: return;
    }
    UpdateMeasurement();
    const RECT after = part == kPartIndex ? GetIndexHitRect() : part == kPartValue ? GetValueHitRect() : GetBounds();
    dirty = UnionOfRects(dirty, UnionOfRects(before, after));
    if (m_tile != nullptr) m_tile->UpdateInfoTextLine(2);
}

int CAnnCOBBAngle::FinishCreation() {
    EndCreation();
    // Line B was not pulled away from line A, as after a plain click, so there is no figure to
    // keep.
    if (Same(m_origin, m_lineBMid)) return 2;
    UpdateMeasurement();
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0};
    const RECT r{0, 0, image.cx, image.cy};
    return SegmentHitsRect(r, m_origin, m_lineBMid) || SegmentHitsRect(r, m_lineAStart, m_lineAEnd) ||
                   SegmentHitsRect(r, m_lineBStart, m_lineBEnd)
               ? 0
               : 1;
}

void CAnnCOBBAngle::Draw(gfx::CGraphics& g, double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    const float s = static_cast<float>(scale), guide = std::max(2.0f, 2 * s);
    // The label's size in image pixels (it places the leaders).
    const SIZE box = MeasureLabel(m_valueText, 700, scale);
    // Two screen points are converted and subtracted because the box is a size, not a place; the
    // difference can be negative, hence abs. This must precede GetLabelAnchor, which uses the
    // extent.
    const POINT o = ToImage(POINT{0, 0}), far = ToImage(POINT{box.cx, box.cy});
    m_labelExtent = SIZE{std::abs(far.x - o.x), std::abs(far.y - o.y)};
    const COLORREF c = WorkingColor(m_dragPart == kPartWhole);
    if (m_externalAngle) {
        DrawShadowedLineTo(g, ToScreenF(m_guideStart), ToScreenF(m_guideEnd), guide, 128, 2, c);
        DrawShadowedLineTo(g, ToScreenF(m_perpAStart), ToScreenF(m_perpAEnd), guide, 128, 0, c);
        DrawShadowedLineTo(g, ToScreenF(m_perpBStart), ToScreenF(m_perpBEnd), guide, 128, 0, c);
    }
    const POINT anchor = GetLabelAnchor();
    if (m_showValue) {
        // Leaders from both ends of the label segment to the label's edge.
        for (POINT from : {m_origin, LabelSegmentEnd()}) {
            POINT entry{};
            // Side 0 means that the label covers this end of the segment, so it gets no leader.
            if (GetBoxEntrySide(from, anchor, m_labelExtent, &entry) != 0)
                DrawShadowedLineTo(g, ToScreenF(from), ToScreenF(entry), guide, 128, 1, c);
        }
    } else {
        DrawShadowedLineTo(g, ToScreenF(m_origin), ToScreenF(m_lineBMid), guide, 128, 1, c);
    }
    DrawShadowedLineTo(g, ToScreenF(m_lineAStart), ToScreenF(m_lineAEnd), s, 255, 0, c);
    DrawShadowedLineTo(g, ToScreenF(m_lineBStart), ToScreenF(m_lineBEnd), s, 255, 0, c);
    if (m_highlighted && m_showHandles)
        for (POINT p : {m_origin, m_lineBMid, m_lineAStart, m_lineBStart, m_lineAEnd, m_lineBEnd})
            DrawHandle(g, ToScreen(p), WorkingColor(true));
    DrawIndexBadge(g, ToScreen(GetPoint1()), scale, WorkingColor(m_dragPart <= kPartIndex));
    DrawValueLabel(g, ToScreen(anchor), scale, WorkingColor(m_dragPart == kPartWhole || m_dragPart == kPartValue));
}

std::string CAnnCOBBAngle::WriteLine(bool relative) {
    const POINT label = GetPoint2(0);
    m_p2 = label;
    std::string line = WriteText("cobangle_x ", relative);
    char buffer[128];
    // The line ends are left out, since ReadLine rebuilds them by mirroring the starts.
    std::snprintf(buffer, sizeof buffer, "%d %d %d %d %d %d ", m_lineBMid.x, m_lineBMid.y, m_lineAStart.x,
                  m_lineAStart.y, m_lineBStart.x, m_lineBStart.y);
    line += buffer;
    line += UrlEncode(m_valueText);
    std::snprintf(buffer, sizeof buffer, " %d %d %d", label.x, label.y, m_keepLabelClear ? 1 : 0);
    line += buffer;
    line += m_externalAngle ? " ex\n" : " in\n";
    return line;
}

bool CAnnCOBBAngle::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadText(version, line)) return false;
    CLineTokens tokens(line);
    int32_t mx = 0, my = 0, ax = 0, ay = 0, bx = 0, by = 0;
    std::string_view text;
    if (!tokens.Coordinate(mx) || !tokens.Coordinate(my) || !tokens.Coordinate(ax) || !tokens.Coordinate(ay) ||
        !tokens.Coordinate(bx) || !tokens.Coordinate(by) || !tokens.Next(text))
        return false;
    // The line may stop after the value text, leaving the label at (0,0) and keep at 1; a number
    // that is present must parse.
    int32_t lx = 0, ly = 0, keep = 1;
    std::string_view flag;
    if (!tokens.AtEnd() && !tokens.Coordinate(lx)) return false;
    if (!tokens.AtEnd() && !tokens.Coordinate(ly)) return false;
    if (!tokens.AtEnd() && !tokens.Int(keep)) return false;
    // Set before SetLine1 and SetLine2, whose measurement depends on the mode.
    m_externalAngle = tokens.Next(flag) && flag.size() == 2 && (flag[0] | 0x20) == 'e' && (flag[1] | 0x20) == 'x';
    m_keepLabelClear = keep != 0;
    m_p2 = POINT{lx, ly};
    m_lineBMid = POINT{mx, my};
    SetLine1(POINT{ax, ay});
    SetLine2(POINT{bx, by});
    // Has to follow the SetLine calls, since their UpdateMeasurement overwrites the text.
    m_valueText = UrlDecode(text);
    m_beingCreated = false;
    ApplyReadPoints(notify);
    return true;
}
