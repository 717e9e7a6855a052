/*
 * Measures a straight segment between two image points and draws it as a ruler with ticks, a
 * numbered badge and a movable value label; a second ruler type takes its length from the user and
 * so calibrates. Geometry is kept in image pixels and converted to screen pixels for drawing and
 * hit testing. A drag saves the state, moves one part relative to the saved points, then measures
 * again. Drawing also refreshes the label extent and bounds margin that label placement and the
 * bounds read, so those two follow the last drawn scale. Both types share one text line format for
 * the segment, to which the plain ruler appends its own fields.
 */
#include "annotations/AnnRuler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "viewport/TileImg.h"
#include "settings/Geometry.h"
#include "settings/TextHelpers.h"

namespace {

gfx::PointF ToF(POINT p) { return gfx::PointF{static_cast<float>(p.x), static_cast<float>(p.y)}; }

POINT Add(POINT a, POINT b) { return POINT{a.x + b.x, a.y + b.y}; }
POINT Sub(POINT a, POINT b) { return POINT{a.x - b.x, a.y - b.y}; }

gfx::Color ColorOf(COLORREF c, BYTE alpha = 255) { return gfx::Color::FromCOLORREF(c, alpha); }

// The leading number of a value text ("12.5 mm" gives 12.5); 0 for none.
double LeadingNumber(const std::string& text) {
    // strtod leaves end at start when no number was read, which tells "abc" from a real 0. It also
    // accepts "inf" and "nan", so the finite test turns those into 0 as well.
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod(start, &end);
    return end == start || !std::isfinite(value) ? 0.0 : value;
}

}  // namespace

// --- CAnnRuler ---

CAnnRuler::CAnnRuler() { m_showTicks = GetAnnotationSettings().showTicks; }

// The badge is stored as an offset from the origin, so changing m_origin alone carries the badge
// along.
POINT CAnnRuler::GetPoint1() const { return Add(m_origin, m_badgeOffset); }
void CAnnRuler::SetPoint1(POINT p) { m_badgeOffset = Sub(p, m_origin); }

// The label is kept as a position along the segment plus an offset from it, so it follows when an
// endpoint moves. Both endpoints must therefore be set before this call. The exact point is
// remembered too, with the endpoints it was given for; a segment of zero length gives no usable
// direction, so there the exact point is not marked as valid.
void CAnnRuler::SetPoint2(POINT p) {
    ProjectOnSegment(ToF(m_origin), ToF(m_secondPoint), p, m_labelParam, m_labelOffset);
    m_rawLabel = p, m_rawLabelA = m_origin, m_rawLabelB = m_secondPoint;
    m_hasRawLabel = m_origin.x != m_secondPoint.x || m_origin.y != m_secondPoint.y;
}

// With raw set, returns the point the label was given, as long as neither endpoint has changed
// since; this spares it the rounding of a trip through parameter and offset. Otherwise the point
// is computed from these two. Without raw, m_keepLabelClear lets the label be pushed off the
// segment, so the shown place can differ from the raw one.
POINT CAnnRuler::GetLabelAnchor(bool raw) const {
    const bool unmoved = m_hasRawLabel && m_rawLabelA.x == m_origin.x && m_rawLabelA.y == m_origin.y &&
                         m_rawLabelB.x == m_secondPoint.x && m_rawLabelB.y == m_secondPoint.y;
    if (raw && unmoved) return m_rawLabel;
    gfx::PointF out;
    bool pushed = false;
    GetLabelPositionOnSegment(ToF(m_origin), ToF(m_secondPoint), m_labelExtent, m_labelParam, m_labelOffset,
                              !raw && m_keepLabelClear, m_labelMargin, out, pushed);
    return POINT{static_cast<int>(std::lround(out.X)), static_cast<int>(std::lround(out.Y))};
}

// Rounds m up to a step of 2, 5 or 10 times a power of ten and tells how many steps lie between
// long ticks. For m = 0.3 the exponent is -1 and r is 3, giving a step of 0.5 with every 2nd tick
// long; m = 7 gives 10 with every 10th long. A zero, negative or non-finite m gives 0, which
// callers take as no ticks.
double CAnnRuler::TickStep(double m, int& majorEvery) {
    majorEvery = 10;
    if (!(m > 0) || !std::isfinite(m)) return 0.0;
    const double e = std::floor(std::log10(m));
    // The small tolerance keeps a floating-point result just above 2 or 5 from being rounded up to
    // the next step.
    const double r = std::ceil(std::pow(10.0, std::log10(m) - e) - 1e-9);
    if (r <= 2) {
        majorEvery = 5;
        return 2 * std::pow(10.0, e);
    }
    if (r <= 5) {
        majorEvery = 2;
        return 5 * std::pow(10.0, e);
    }
    majorEvery = 10;
    return std::pow(10.0, e + 1);
}

void CAnnRuler::UpdateMeasurement() {
    const double dx = m_secondPoint.x - m_origin.x, dy = m_secondPoint.y - m_origin.y;
    const double sx = GetPixelSpacingX(), sy = GetPixelSpacingY();
    const char* unit = "pix";
    double value;
    if (sx == 0.0 || sy == 0.0 || !std::isfinite(sx) || !std::isfinite(sy)) {
        value = std::sqrt(dx * dx + dy * dy);
    } else {
        double mx = dx * sx, my = dy * sy;
        unit = "mm";
        if (GetAnnotationSettings().measureCm) {
            mx /= 10, my /= 10;
            unit = "cm";
        }
        value = std::sqrt(mx * mx + my * my);
    }
    m_value = value;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f %s", value, unit);
    m_valueText = buffer;
    m_rel1 = m_badgeOffset;
    m_rel2 = Sub(m_secondPoint, m_origin);
}

// The margin comes from the last DrawRuler call and covers half a long tick plus some slack. The
// extra 1 is there because the right and bottom edges of a RECT are exclusive.
RECT CAnnRuler::GetSegmentBounds() const {
    const POINT a = ToScreen(m_origin), b = ToScreen(m_secondPoint);
    return RECT{std::min(a.x, b.x) - m_boundsMargin.x, std::min(a.y, b.y) - m_boundsMargin.y,
                std::max(a.x, b.x) + m_boundsMargin.x + 1, std::max(a.y, b.y) + m_boundsMargin.y + 1};
}

RECT CAnnRuler::GetBounds() const { return AddLabelRects(GetSegmentBounds(), true); }

// Extends the label's rectangle over the leader between label and segment, because DragTo uses
// this rectangle as the area to repaint. The parameter is clamped to 0..1 so that the leader
// starts on the segment even when the label lies beyond an end.
RECT CAnnRuler::GetValueHitRect() const {
    RECT r = CAnnotation::GetValueHitRect();
    const gfx::PointF a = ToF(m_origin), b = ToF(m_secondPoint);
    const float t = std::clamp(m_labelParam, 0.0f, 1.0f);
    const POINT start = ToScreen(POINT{static_cast<int>(a.X + (b.X - a.X) * t), static_cast<int>(a.Y + (b.Y - a.Y) * t)});
    const POINT shown = ToScreen(GetLabelAnchor(false));
    const RECT leader{std::min(start.x, shown.x) - 1, std::min(start.y, shown.y) - 1, std::max(start.x, shown.x) + 1,
                      std::max(start.y, shown.y) + 1};
    return UnionOfRects(r, leader);
}

// Badge and label are saved as absolute points, not as offsets, so they can be restored whatever
// happens to the origin in between. The label is saved twice: the raw point for restoring, the
// shown point as the start of a label drag.
void CAnnRuler::SaveState() {
    m_savedBadgePoint = GetPoint1();
    m_savedRawLabel = GetLabelAnchor(true);
    m_savedShownLabelPoint = GetLabelAnchor(false);
    m_savedOrigin = m_origin;
    m_savedSecondPoint = m_secondPoint;
    m_stateSaved = true;
}

void CAnnRuler::RestoreState() {
    if (!m_stateSaved) return;
    // The endpoints go back first, because the badge offset and the label's projection are both
    // worked out from them.
    m_secondPoint = m_savedSecondPoint;
    m_origin = m_savedOrigin;
    m_badgeOffset = Sub(m_savedBadgePoint, m_origin);
    SetPoint2(m_savedRawLabel);
    m_stateSaved = false;
    UpdateMeasurement();
}

// SaveState must come first: the anchor is picked from the points it has just saved.
void CAnnRuler::BeginDrag(int part) {
    SaveState();
    AnchorDrag(part == kPartIndex    ? m_savedBadgePoint
               : part == kPartValue  ? m_savedRawLabel
               : part == kPartSecond ? m_savedSecondPoint
                                     : m_savedOrigin,
               part);
}

// Creation grabs the second endpoint, so the drag stretches the ruler away from its origin.
// Otherwise labels win over the line beneath them, and endpoints over the segment, since a point
// near an end is also near the segment. The second endpoint is tested before the first, so it is
// the one taken when both are in reach.
int CAnnRuler::HitTestPart(POINT screen, bool select, bool create) {
    int part = kPartNone;
    if (create) {
        m_beingCreated = true;
        part = kPartSecond;
        SaveState();
    } else {
        part = HitTestLabels(screen, true);
        if (part == kPartNone) {
            const POINT a = ToScreen(m_origin), b = ToScreen(m_secondPoint);
            if (IsNearPoint(screen, b))
                part = kPartSecond;
            else if (IsNearPoint(screen, a))
                part = kPartFirst;
            else if (IsNearSegment(screen, a, b))
                part = kPartWhole;
        }
    }
    return NoteHit(screen, part, select, create);
}

void CAnnRuler::DragTo(POINT screen, int part, RECT& dirty) {
    // The shift is measured from the start of the drag and applied to the saved points, so
    // rounding does not add up over many mouse moves.
    const POINT delta = Sub(ToImage(screen), m_dragAnchor);
    // Taken before anything moves: the old place must be repainted as well as the new one.
    RECT before = part == kPartIndex ? GetIndexHitRect() : part == kPartValue ? GetValueHitRect() : GetBounds();
    switch (part) {
        case kPartWhole:
            m_origin = Add(m_savedOrigin, delta);
            m_secondPoint = Add(m_savedSecondPoint, delta);
            break;
        case kPartFirst: {
            // Moving the origin would drag the badge along through its offset, so its absolute
            // place is read first and set again afterwards. In a move of the whole ruler the badge
            // is meant to follow.
            const POINT badge = GetPoint1();
            m_origin = Add(m_savedOrigin, delta);
            SetPoint1(badge);
            break;
        }
        case kPartSecond: m_secondPoint = Add(m_savedSecondPoint, delta); break;
        case kPartIndex: SetPoint1(Add(m_savedBadgePoint, delta)); break;
        case kPartValue: {
            // Clearing is switched off so that the label goes exactly where it is dropped. The
            // call below then tries the same place with clearing on: if the label would be pushed,
            // it was put close to the segment on purpose and clearing stays off; if not, clearing
            // is turned on again for later changes of the segment.
            m_keepLabelClear = false;
            SetPoint2(Add(m_savedShownLabelPoint, delta));
            gfx::PointF out;
            bool pushed = false;
            GetLabelPositionOnSegment(ToF(m_origin), ToF(m_secondPoint), m_labelExtent, m_labelParam, m_labelOffset,
                                      true, m_labelMargin, out, pushed);
            m_keepLabelClear = !pushed;
            break;
        }
        default: return;
    }
    UpdateMeasurement();
    const RECT after = part == kPartIndex ? GetIndexHitRect() : part == kPartValue ? GetValueHitRect() : GetBounds();
    dirty = UnionOfRects(dirty, UnionOfRects(before, after));
}

// Returns 0 for a usable ruler, 1 when the segment misses the image and 2 when both ends coincide.
// In the last case the creating flag is put back, so creation can go on.
int CAnnRuler::FinishCreation() {
    const bool wasCreating = m_beingCreated;
    EndCreation();
    if (m_origin.x == m_secondPoint.x && m_origin.y == m_secondPoint.y) {
        m_beingCreated = wasCreating;
        return 2;
    }
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0};
    return SegmentHitsRect(RECT{0, 0, image.cx, image.cy}, m_origin, m_secondPoint) ? 0 : 1;
}

void CAnnRuler::Draw(gfx::CGraphics& g, double scale) { DrawRuler(g, scale, m_showTicks, true); }

void CAnnRuler::DrawRuler(gfx::CGraphics& g, double scale, bool ticks, bool scaledMargin) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    const float width = scale == 1.0 ? 1.0f : std::max(1.0f, static_cast<float>(static_cast<int>(scale + 0.5)));
    const int fontSize = AnnotationFontSize();
    // The label's size in image pixels, so that its place follows zoom.
    const SIZE label = MeasureLabel(m_valueText, 700, scale);
    // Subtracting the converted screen origin removes the scroll position and leaves a pure size;
    // the absolute values below allow for a mirrored or turned image.
    const POINT i0 = ToImage(POINT{0, 0}), i1 = ToImage(POINT{label.cx, label.cy});
    m_labelExtent = SIZE{std::abs(i1.x - i0.x), std::abs(i1.y - i0.y)};

    gfx::PointF p1 = ToScreenF(m_origin), p2 = ToScreenF(m_secondPoint);
    const COLORREF c = WorkingColor(m_dragPart == kPartWhole);
    const float sf = static_cast<float>(scale);
    float length = std::hypot(p2.X - p1.X, p2.Y - p1.Y);
    // Avoids a division by zero; the normal then becomes zero and the ticks have no extent.
    if (length == 0) length = 1;
    // The normal is 8 pixels long, so at scale 1 a short tick measures 8 pixels and a long one 12.
    gfx::PointF n{(p2.Y - p1.Y) * 8 / length, -(p2.X - p1.X) * 8 / length};
    gfx::PointF major{1.5f * sf * n.X, 1.5f * sf * n.Y}, minor{sf * n.X, sf * n.Y};
    const int extra = scaledMargin ? static_cast<int>(3 * scale + 0.5) : 3;
    m_boundsMargin = POINT{static_cast<int>(std::fabs(major.X / 2)) + extra, static_cast<int>(std::fabs(major.Y / 2)) + extra};

    // The edge is a side of the screen, and the segment is laid along it in
    // screen pixels: the display orientation has already chosen which image
    // axis the ruler measures, so it must not turn the side once more.
    const int side = m_tickNumberSide;
    gfx::PointF numberOffset{};
    std::string numberFormat = "%.0f";
    const int spacing = scale == 1.0 ? 4 : std::max(1, static_cast<int>(4 * scale + 0.5));
    int majorEvery = 10;
    // The argument is the value covered by the smallest allowed tick distance. For 100 mm over 500
    // pixels at scale 1 it is 0.2 * 4 = 0.8, so the step becomes 1 mm and the ticks stand 5 pixels
    // apart.
    const double step = TickStep(m_value / length * spacing, majorEvery);
    if (ticks && step > 0) {
        // Decimals of the tick numbers.
        int decimals = 0;
        // k is the number of tenfold steps in the value, that is, of numbered intervals; decimals
        // are added until the value, counted in units of the last digit, is no smaller than k. A
        // value of 4 with a step of 0.05 gives k = 8: 4 is too small, 40 is enough, so one
        // decimal, which suits numbers 0.5 apart.
        for (double k = std::floor(m_value / (10 * step)), u = m_value; k > u && decimals < 9; u *= 10) ++decimals;
        numberFormat = "%." + std::to_string(decimals) + "f";
    }
    const gfx::CFont numberFont = MakeAnnotationFont(400, scale, fontSize);
    if (side != 0) {
        char text[64];
        std::snprintf(text, sizeof text, numberFormat.c_str(), m_value);
        // The full value stands in for all the tick numbers when their distance from the ticks is
        // set, as no number drawn is larger.
        const SIZE t = MeasureLabel(text, 400, scale);
        const float mg = static_cast<float>(std::max(m_boundsMargin.x, m_boundsMargin.y));
        const float segW = std::fabs(p2.X - p1.X), segH = std::fabs(p2.Y - p1.Y);
        const float vw = static_cast<float>(m_viewSize.cx), vh = static_cast<float>(m_viewSize.cy);
        gfx::PointF a, b;
        // Side 2 is the top edge, 4 the right, 8 the bottom and any other non-zero value the left.
        // The segment keeps its width and height, is centred along that edge 2 pixels in, and its
        // numbers are shifted towards the middle of the view.
        switch (side) {
            case 2:
                a = {(vw - segW) / 2, 2}, b = {a.X + segW, a.Y + segH};
                numberOffset = {0, t.cy / 2.0f + mg};
                break;
            case 4:
                a = {vw - 2 - segW, (vh - segH) / 2}, b = {vw - 2, a.Y + segH};
                numberOffset = {-(t.cx / 2.0f) - mg, 0};
                break;
            case 8:
                a = {(vw - segW) / 2, vh - 2 - segH}, b = {a.X + segW, vh - 2};
                numberOffset = {0, -(t.cy / 2.0f) - mg};
                break;
            default:
                a = {2, (vh - segH) / 2}, b = {2 + segW, a.Y + segH};
                numberOffset = {t.cx / 2.0f + mg, 0};
                break;
        }
        p1 = a, p2 = b;
        // The normal's sign depends on the order of the endpoints, so it is dropped and chosen
        // again from the side: positive from the top and left edges, negative from the right and
        // bottom.
        auto inward = [side](gfx::PointF v) {
            v = {std::fabs(v.X), std::fabs(v.Y)};
            if (side == 4 || side == 8) v = {-v.X, -v.Y};
            return v;
        };
        major = inward(major), minor = inward(minor);
    }
    // On an edge the ticks start at the line and point inwards; on the image they are centred
    // across it.
    auto start = [side](gfx::PointF at, gfx::PointF v) {
        return side != 0 ? at : gfx::PointF{at.X - v.X / 2, at.Y - v.Y / 2};
    };
    auto bar = [&](gfx::PointF at, gfx::PointF v, bool shadowedTo) {
        const gfx::PointF s = start(at, v), e{s.X + v.X, s.Y + v.Y};
        if (shadowedTo)
            DrawShadowedLineTo(g, s, e, width, 255, 0, c);
        else
            DrawShadowedLine(g, s, e, width, c);
    };

    if (!ticks || !(m_value > 0) || !std::isfinite(m_value)) {
        DrawShadowedLineTo(g, p1, p2, width, 255, 0, c);
        bar(p1, major, true);
        bar(p2, major, true);
    } else {
        DrawShadowedLineTo(g, p1, p2, width, 255, 0, c);
        // At most one tick per screen pixel of the segment.
        const int limit = static_cast<int>(std::min<double>(length, 1 << 16)) + 2;
        int index = 0;
        // Each position is index * step rather than a running sum, so errors do not build up. The
        // loop stops short of the full value, whose end is marked by the long bar after it; a step
        // of 0 draws no inner ticks.
        for (double d = 0; d < m_value && step > 0 && index < limit; d = ++index * step) {
            const auto f = static_cast<float>(d / m_value);
            const gfx::PointF at{p1.X + (p2.X - p1.X) * f, p1.Y + (p2.Y - p1.Y) * f};
            const bool isMajor = index % majorEvery == 0;
            bar(at, isMajor ? major : minor, false);
            // Long ticks come every 2nd, 5th or 10th step, all divisors of 10, so a numbered tick
            // is a long one and its number can be placed from the long tick's end.
            if (side != 0 && index % 10 == 0) {
                char text[64];
                std::snprintf(text, sizeof text, numberFormat.c_str(), d);
                const gfx::PointF s = start(at, major);
                const gfx::PointF centre{s.X + major.X + numberOffset.X, s.Y + major.Y + numberOffset.Y};
                g.DrawStringCentred(text, numberFont, {centre.X + 1, centre.Y + 1}, ColorOf(ShadowColorOf(c)));
                g.DrawStringCentred(text, numberFont, centre, ColorOf(c));
            }
        }
        bar(p2, major, true);
    }
    // A ruler laid along a screen edge no longer lies at its image points, so handles, badge and
    // value label, which are placed from those points, are left out.
    if (side != 0) return;
    if (m_highlighted && m_showHandles) {
        DrawHandle(g, ToScreen(m_origin), WorkingColor(true));
        DrawHandle(g, ToScreen(m_secondPoint), WorkingColor(true));
    }
    DrawIndexBadge(g, ToScreen(GetPoint1()), scale, WorkingColor(m_dragPart <= kPartIndex));
    const COLORREF labelColour = WorkingColor(m_dragPart == kPartWhole || m_dragPart == kPartValue);
    DrawValueLabel(g, ToScreen(GetLabelAnchor(false)), scale, labelColour);
    if (m_showValue) {
        // The leader, found in image pixels (where the label keeps its
        // place), drawn on the screen.
        gfx::PointF foot, end;
        if (GetLeaderLine(ToF(m_origin), ToF(m_secondPoint), ToF(GetLabelAnchor(true)), m_labelExtent, m_labelParam,
                          m_labelMargin, foot, end)) {
            double fx = foot.X, fy = foot.Y, ex = end.X, ey = end.Y;
            if (m_owner != nullptr) m_owner->ImageToScreenF(fx, fy), m_owner->ImageToScreenF(ex, ey);
            foot = {static_cast<float>(fx), static_cast<float>(fy)};
            end = {static_cast<float>(ex), static_cast<float>(ey)};
            DrawShadowedLineTo(g, foot, end, std::max(2.0f, 2 * sf), 128, 1, labelColour);
        }
    }
}

// The value text is URL-encoded because it contains a space, as in "12.5 mm", and must be read
// back as a single token.
std::string CAnnRuler::WriteSegmentLine(bool relative, const char* keyword) {
    std::string line = WriteText(keyword, relative);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %d ", m_secondPoint.x, m_secondPoint.y);
    line += buffer;
    line += UrlEncode(m_valueText);
    return line;
}

// Leaves tokens just behind the value text, so each caller can go on with the fields of its own
// type.
bool CAnnRuler::ReadSegmentLine(int version, std::string_view line, CLineTokens& tokens, std::string& valueText) {
    if (!ReadText(version, line)) return false;
    tokens = CLineTokens(line);
    int32_t x = 0, y = 0;
    std::string_view text;
    if (!tokens.Coordinate(x) || !tokens.Coordinate(y) || !tokens.Next(text)) return false;
    m_secondPoint = POINT{x, y};
    valueText = UrlDecode(text);
    return true;
}

std::string CAnnRuler::WriteRulerLine(bool relative, const char* keyword) {
    std::string line = WriteSegmentLine(relative, keyword);
    char buffer[128];
    // The raw label point is written, not the shown one, so a push away from the segment is not
    // stored as if the user had placed the label there; the flag after it lets the push be worked
    // out anew.
    const POINT raw = GetLabelAnchor(true);
    std::snprintf(buffer, sizeof buffer, " %d %d %d %d\n", m_showTicks ? 1 : 0, raw.x, raw.y, m_keepLabelClear ? 1 : 0);
    line += buffer;
    return line;
}

// The fields after the value text may be missing: a line ending there gets ticks and a label kept
// clear. A label x without its y is an error. The label point goes into m_p2 and must be there
// before ApplyReadPoints runs.
bool CAnnRuler::ReadLine(int version, std::string_view line, bool notify) {
    CLineTokens tokens({});
    if (!ReadSegmentLine(version, line, tokens, m_valueText)) return false;
    int32_t ticks = 1, keep = 1;
    if (!tokens.AtEnd() && !tokens.Int(ticks)) return false;
    m_showTicks = ticks != 0;
    if (!tokens.AtEnd()) {
        int32_t lx = 0, ly = 0;
        if (!tokens.Coordinate(lx) || !tokens.Coordinate(ly)) return false;
        m_p2 = POINT{lx, ly};
        if (!tokens.AtEnd() && !tokens.Int(keep)) return false;
    }
    m_keepLabelClear = keep != 0;
    ApplyReadPoints(notify);
    return true;
}

// --- CAnnCalib ---

CAnnCalib::CAnnCalib() { m_showTicks = false; }

void CAnnCalib::Draw(gfx::CGraphics& g, double scale) { DrawRuler(g, scale, false, false); }

// Keeps value, text and calibrated flag in step. The leading number is taken as millimetres:
// "12.5" becomes "12.5 mm", while "abc", "0" or "-3" give "? mm" and an uncalibrated ruler. The
// text holds six significant digits, so 123.4567 is shown as "123.457 mm".
void CAnnCalib::SetValueText(const std::string& text) {
    const double value = LeadingNumber(text);
    if (value > 0) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g mm", value);
        m_value = value;
        m_valueText = buffer;
    } else {
        m_value = 0;
        m_valueText = "? mm";
    }
    m_calibrated = m_value > 0;
}

// Without a host, or when the host returns false, the old value stays; the result tells whether
// the ruler has a valid length, not whether it was changed.
bool CAnnCalib::EditValue() {
    IAnnotationHost* host = GetAnnotationHost();
    std::string text;
    if (host == nullptr || !host->EditCalibrationValue(m_tile, m_value, text)) return m_calibrated;
    SetValueText(text);
    return m_calibrated;
}

// Compares the texts, so entering the same length again counts as no change.
bool CAnnCalib::Edit() {
    const std::string before = m_valueText;
    EditValue();
    return m_valueText != before;
}

int CAnnCalib::FinishCreation() {
    if (!m_calibrated && m_tile != nullptr && m_tile->GetView() != nullptr) {
        // On a view the value dialog runs after the mouse handling (a modal
        // loop there could take the view away); the set keeps the ruler or
        // drops it then.
        const int shape = CAnnRuler::FinishCreation();
        // A ruler with an unusable shape is turned down here, before a value is asked for.
        if (shape != 0) return shape;
        ProposeValue();
        m_awaitingValue = true;
        return 0;
    }
    if (!m_calibrated) {
        // The proposal must come first, as EditValue hands m_value to the host as the starting
        // value. If there is still no valid length afterwards, 3 is returned.
        ProposeValue();
        EditValue();
        if (!m_calibrated) return 3;
    }
    return CAnnRuler::FinishCreation();
}

void CAnnCalib::ProposeValue() {
    // The spacing the tile's calibration rulers give (the other rulers: this
    // one has no length yet), else the image's.
    double sx = 0, sy = 0, single = 0;
    if (m_tile != nullptr) {
        std::string report;
        m_tile->ComputeRulerCalibration(sx, sy, single, report);
        // If either axis has no spacing of its own, the single common one is used for both, so
        // that the two are not mixed.
        if (sx == 0 || sy == 0) sx = sy = single;
    }
    if (sx == 0 || sy == 0) sx = GetPixelSpacingX(), sy = GetPixelSpacingY();
    if (sx != 0 && sy != 0) {
        const double dx = (m_secondPoint.x - m_origin.x) * sx, dy = (m_secondPoint.y - m_origin.y) * sy;
        m_value = std::sqrt(dx * dx + dy * dy);
    }
}

std::string CAnnCalib::WriteLine(bool relative) { return WriteSegmentLine(relative, "calib_x ") + '\n'; }

bool CAnnCalib::ReadLine(int version, std::string_view line, bool notify) {
    CLineTokens tokens({});
    // Read into a local string, so that SetValueText can set the text together with the value and
    // the flag; a stored "? mm" comes back as uncalibrated.
    std::string text;
    if (!ReadSegmentLine(version, line, tokens, text)) return false;
    // The entered length lives only in its value text: read it back from
    // there, so that a stored calibration still calibrates.
    SetValueText(text);
    ApplyReadPoints(notify);
    return true;
}
