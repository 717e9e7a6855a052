/*
 * Measures, draws, edits and stores the angle between two arms that share a vertex. Mouse handling
 * changes the points in image pixels; UpdateMeasurement then derives the value, its text, the
 * second arm's extension and the label offset, so it must run after a change of points or of the
 * external flag. m_creationStep steers the rest: 1 while the first arm is drawn, 2 while the
 * second is, 0 once finished. The label is held as a fraction of the turn and a distance relative
 * to the arms, so it follows them.
 */
#include "annotations/AnnAngle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "settings/Geometry.h"
#include "settings/TextHelpers.h"
#include "viewport/TileImg.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kTiny = 1e-4f;

POINT Add(POINT a, POINT b) { return POINT{a.x + b.x, a.y + b.y}; }
POINT Sub(POINT a, POINT b) { return POINT{a.x - b.x, a.y - b.y}; }
bool Same(POINT a, POINT b) { return a.x == b.x && a.y == b.y; }
int64_t Manhattan(POINT a, POINT b) { return std::llabs(int64_t{a.x} - b.x) + std::llabs(int64_t{a.y} - b.y); }

RECT SpanRect(POINT a, POINT b, int margin) {
    return RECT{std::min(a.x, b.x) - margin, std::min(a.y, b.y) - margin, std::max(a.x, b.x) + margin + 1,
                std::max(a.y, b.y) + margin + 1};
}

struct SVec {
    float x = 0, y = 0;
};

SVec Unit(POINT from, POINT to, float& length) {
    const float dx = float(to.x - from.x), dy = float(to.y - from.y);
    length = std::sqrt(dx * dx + dy * dy);
    return length < kTiny ? SVec{} : SVec{dx / length, dy / length};
}

float SignedAngle(SVec a, SVec b) {
    const float dot = std::clamp(a.x * b.x + a.y * b.y, -1.0f, 1.0f);
    const float theta = std::acos(dot);
    // The sign of the cross product gives the direction of turn: from (1,0) to (0,1) is +pi/2, the
    // reverse is -pi/2.
    return a.x * b.y - a.y * b.x < 0 ? -theta : theta;
}

}  // namespace

// Pixels that are not square distort angles, so the vectors are scaled first. With sx 1 and sy 2
// the arms (10,0) and (10,10) become (10,0) and (10,20): the cosine is 0.447, or 63.4 degrees
// instead of 45.
double CosAngleScaled(POINT a1, POINT a2, POINT b1, POINT b2, double sx, double sy) {
    double ux = double(a2.x) - a1.x, uy = double(a2.y) - a1.y, vx = double(b2.x) - b1.x, vy = double(b2.y) - b1.y;
    if (sx != 0 && sy != 0 && std::isfinite(sx) && std::isfinite(sy)) ux *= sx, vx *= sx, uy *= sy, vy *= sy;
    const double n = (ux * ux + uy * uy) * (vx * vx + vy * vy);
    if (n == 0) return 0.0;
    return (ux * vx + uy * vy) / std::sqrt(n);
}

void CAnnAngle::SetArms(POINT vertex, POINT arm1End, POINT arm2End) {
    m_origin = vertex;
    m_arm1End = arm1End;
    m_arm2Start = vertex;
    m_arm2End = arm2End;
    m_creationStep = 0;
    UpdateMeasurement();
}

// The far end is tested first. With vertex (0,0), end (100,0) and p (101,1) the distance is 2, so
// the vertex moves to (101,1) and the arm ends at (0,0). A p near neither point leaves the first
// arm alone, and FinishCreation later answers kBecomesCobb. The caller must run UpdateMeasurement
// afterwards.
void CAnnAngle::StartSecondArm(POINT p) {
    if (Manhattan(p, m_arm1End) <= 3) {
        m_arm1End = m_origin;
        m_origin = p;
    } else if (Manhattan(p, m_origin) <= 3) {
        m_origin = p;
    }
    m_arm2Start = m_arm2End = p;
}

bool CAnnAngle::FollowSecondArm(POINT p) {
    if (m_creationStep != 2) return false;
    const POINT start = m_arm2Start, end = m_arm2End;
    // Passing the vertex itself lands in the near-vertex branch, because the first arm passed
    // IsEmpty before step 2 was set. Both ends of the second arm then sit on the vertex until p
    // replaces the end.
    StartSecondArm(m_origin);
    m_arm2End = p;
    UpdateMeasurement();
    return !Same(start, m_arm2Start) || !Same(end, m_arm2End);
}

// Requires two arms with length, a common vertex and different ends. Draw holds back arc, badge
// and label while the second arm is missing or lies apart.
bool CAnnAngle::IsWellFormed() const {
    return !Same(m_arm1End, m_origin) && Same(m_arm2Start, m_origin) && !Same(m_arm2End, m_origin) &&
           !Same(m_arm2End, m_arm1End);
}

void CAnnAngle::UpdateMeasurement() {
    double value = 0.0;
    if (!Same(m_arm1End, m_origin) && !Same(m_arm2End, m_origin)) {
        const double c = CosAngleScaled(m_origin, m_arm1End, m_origin, m_arm2End, GetPixelSpacingX(), GetPixelSpacingY());
        // Rounding can carry the cosine slightly outside -1 to 1, so such values are settled
        // before acos would return NaN.
        value = c >= 1 ? 0.0 : c < -1 ? 180.0 : std::acos(c) * 180.0 / kPi;
    }
    if (m_externalAngle) {
        value = 180.0 - value;
        // The second arm is mirrored through the vertex: vertex (10,10) and end (30,15) give
        // (-10,5). The supplement is the angle from the first arm to this extension.
        m_extensionEnd = POINT{2 * m_origin.x - m_arm2End.x, 2 * m_origin.y - m_arm2End.y};
    }
    m_value = value;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f deg", value);
    m_valueText = buffer;
    // GetPoint2 reads m_extensionEnd in external mode, so this has to come after the extension is
    // set.
    m_rel2 = Sub(GetPoint2(0), m_origin);
}

POINT CAnnAngle::GetPoint2(int) const {
    // A label placed against arms that stand unchanged reads back exactly.
    if (m_hasRawLabel && Same(m_rawVertex, m_origin) && Same(m_rawArm1, m_arm1End) && Same(m_rawArm2, m_arm2End) &&
        m_rawExternal == m_externalAngle)
        return m_rawLabel;
    const POINT q = m_externalAngle ? m_extensionEnd : m_arm2End;
    float l1 = 0, l2 = 0;
    SVec u1 = Unit(m_origin, m_arm1End, l1), u2 = Unit(m_origin, q, l2);
    if (l1 < kTiny) {
        if (l2 < kTiny) return POINT{0, 0};
        u1 = u2;
    } else if (l2 < kTiny) {
        u2 = u1;
    }
    float theta = SignedAngle(u1, u2);
    m_clockwise = theta < 0;
    const float w = m_labelFraction, t = float(2 * kPi);
    // A fraction from 0 to 1 runs from the first arm to the second inside the angle; a negative
    // one leaves the first arm the other way, round the outside. For theta pi/2, 0.5 gives pi/4,
    // the bisector, and -0.5 gives -3pi/4, straight opposite.
    const float a = w >= 0 ? theta * w : theta < 0 ? -(t + theta) * w : (t - theta) * w;
    // A distance of 1 stands for half the shorter arm: with arms of 80 and 200 pixels the label
    // sits 40 from the vertex.
    const float d = std::min(l1, l2) * m_labelDistance * 0.5f;
    const float x = u1.x * std::cos(a) - u1.y * std::sin(a), y = u1.x * std::sin(a) + u1.y * std::cos(a);
    // The casts drop fractions, so this position can miss the placed point by a pixel; the raw
    // label above covers that while the arms stay put.
    return POINT{m_origin.x + static_cast<int>(d * x), m_origin.y + static_cast<int>(d * y)};
}

// Ignored during creation. The point is kept twice: as fraction and distance, which follow the
// arms, and raw, together with the arms and mode it was placed against, so that GetPoint2 can tell
// whether it still applies.
void CAnnAngle::SetPoint2(POINT p) {
    if (m_creationStep != 0) return;
    m_hasRawLabel = false;
    PlaceLabel(p);
    m_rawLabel = p, m_rawVertex = m_origin, m_rawArm1 = m_arm1End, m_rawArm2 = m_arm2End;
    m_rawExternal = m_externalAngle;
    m_hasRawLabel = true;
}

void CAnnAngle::PlaceLabel(POINT p) {
    float dp = 0;
    const SVec up = Unit(m_origin, p, dp);
    if (dp < kTiny) {
        m_labelFraction = 0.5f;
        return;
    }
    const POINT q = m_externalAngle ? m_extensionEnd : m_arm2End;
    float l1 = 0, l2 = 0;
    SVec u1 = Unit(m_origin, m_arm1End, l1), u2 = Unit(m_origin, q, l2);
    if (l1 < kTiny && l2 < kTiny) {
        m_labelFraction = 0.5f;
        return;
    }
    if (l1 < kTiny) u1 = u2;
    if (l2 < kTiny) u2 = u1;
    const float theta = SignedAngle(u1, u2), phi = SignedAngle(u1, up);
    // With theta 0 neither test can hold, so the division is not reached with a zero divisor.
    if ((phi > 0 && phi <= theta) || (theta <= phi && phi < 0)) {
        m_labelFraction = phi / theta;
    } else if (std::fabs(phi) > 0.01f) {
        // r is the turn outside the angle; the fraction runs from 0 at the first arm to -1 at the
        // second. For theta pi/2 and phi pi, r is 3pi/2 and the fraction is 1/3 - 1 = -2/3, which
        // GetPoint2 turns into -pi, the same direction. Within 0.01 radians of the first arm on
        // this side the former fraction stays.
        const float r = float(2 * kPi) - std::fabs(theta);
        if (phi >= 0)
            m_labelFraction = theta >= 0 ? (phi - theta) / r - 1 : -phi / r;
        else
            m_labelFraction = theta < 0 ? -1 - (phi - theta) / r : phi / r;
    }
    const float m = std::min(l1, l2);
    m_labelDistance = m < kTiny ? 0.0f : 2 * dp / m;
}

RECT CAnnAngle::GetArmBounds() const {
    const int m = m_tile != nullptr ? Metrics().margin : 3;
    RECT r = UnionOfRects(SpanRect(ToScreen(m_origin), ToScreen(m_arm1End), m),
                       SpanRect(ToScreen(m_arm2Start), ToScreen(m_arm2End), m));
    if (m_externalAngle) r = UnionOfRects(r, SpanRect(ToScreen(m_origin), ToScreen(m_extensionEnd), m));
    return r;
}

RECT CAnnAngle::GetBounds() const {
    RECT r = GetArmBounds();
    if (m_creationStep != 1) r = AddLabelRects(r, true);
    // The arc lies within the arms' circle round the vertex.
    return r;
}

void CAnnAngle::SaveState() {
    m_savedP1 = GetPoint1();
    m_savedP2 = GetPoint2(0);
    m_savedOrigin = m_origin;
    m_savedArm1End = m_arm1End;
    m_savedArm2Start = m_arm2Start;
    m_savedArm2End = m_arm2End;
    m_stateSaved = true;
}

void CAnnAngle::RestoreState() {
    if (!m_stateSaved) return;
    m_origin = m_savedOrigin;
    m_arm1End = m_savedArm1End;
    m_arm2Start = m_savedArm2Start;
    m_arm2End = m_savedArm2End;
    m_stateSaved = false;
    // The points must be back first: SetPoint1 stores an offset from the vertex, and SetPoint2 a
    // place relative to the arms.
    SetPoint1(m_savedP1);
    SetPoint2(m_savedP2);
    UpdateMeasurement();
}

void CAnnAngle::BeginDrag(int part) {
    SaveState();
    AnchorDrag(part == kPartIndex  ? m_savedP1
               : part == kPartValue ? m_savedP2
               : part == kPartArm1  ? m_savedArm1End
               : part == kPartArm2  ? m_savedArm2End
                                    : m_savedOrigin,
               part);
}

int CAnnAngle::HitTestPart(POINT screen, bool select, bool create) {
    int part = kPartNone;
    if (create && m_creationStep != 0) {
        m_beingCreated = true;
        part = m_creationStep == 1 ? kPartArm1 : kPartArm2;
        SaveState();
    } else {
        if (create) m_creationStep = 0, m_beingCreated = false;
        part = HitTestLabels(screen, true);
        if (part == kPartNone) {
            // Ends come before the vertex and the vertex before the lines, so that a grip wins
            // over the line it lies on.
            if (IsNearPoint(screen, ToScreen(m_arm1End)))
                part = kPartArm1;
            else if (IsNearPoint(screen, ToScreen(m_arm2End)))
                part = kPartArm2;
            else if (IsNearPoint(screen, ToScreen(m_origin)))
                part = kPartVertex;
            else if (IsNearSegment(screen, ToScreen(m_origin), ToScreen(m_arm1End)) ||
                     IsNearSegment(screen, ToScreen(m_arm2Start), ToScreen(m_arm2End)))
                part = kPartWhole;
        }
    }
    return NoteHit(screen, part, select, create);
}

void CAnnAngle::DragTo(POINT screen, int part, RECT& dirty) {
    // Each move is measured from the anchor and added to the saved points, so rounding does not
    // build up over a drag.
    const POINT delta = Sub(ToImage(screen), m_dragAnchor);
    const RECT before = part == kPartIndex ? GetIndexHitRect() : part == kPartValue ? GetValueHitRect() : GetBounds();
    switch (part) {
        case kPartWhole:
            m_origin = Add(m_savedOrigin, delta);
            m_arm1End = Add(m_savedArm1End, delta);
            m_arm2Start = Add(m_savedArm2Start, delta);
            m_arm2End = Add(m_savedArm2End, delta);
            break;
        case kPartIndex: SetPoint1(Add(m_savedP1, delta)); break;
        case kPartValue: SetPoint2(Add(m_savedP2, delta)); break;
        case kPartVertex:
            m_origin = Add(m_savedOrigin, delta);
            m_arm2Start = Add(m_savedArm2Start, delta);
            break;
        case kPartArm1:
            m_arm1End = Add(m_savedArm1End, delta);
            if (m_creationStep == 1) m_arm2End = m_arm1End;
            break;
        case kPartArm2: m_arm2End = Add(m_savedArm2End, delta); break;
        default: return;
    }
    UpdateMeasurement();
    const RECT after = part == kPartIndex ? GetIndexHitRect() : part == kPartValue ? GetValueHitRect() : GetBounds();
    dirty = UnionOfRects(dirty, UnionOfRects(before, after));
    if (m_tile != nullptr) m_tile->UpdateInfoTextLine(2);
}

bool CAnnAngle::IsEmpty() const {
    if (m_creationStep != 0) return Manhattan(m_origin, m_arm1End) <= 3;
    return Manhattan(m_origin, m_arm1End) <= 3 || Manhattan(m_arm2Start, m_arm2End) <= 3;
}

// Answers 2 for a first arm too short to keep, kBecomesCobb for two separate lines, 1 when neither
// arm touches the image and 0 otherwise. A 0 after step 1 means the figure still waits for its
// second arm.
int CAnnAngle::FinishCreation() {
    EndCreation();
    if (IsEmpty()) return 2;
    if (m_creationStep == 1) {
        // The second arm follows with the next click.
        m_dragPart = 0;
        m_beingCreated = true;
        m_creationStep = 2;
        return 0;
    }
    m_creationStep = 0;
    // A second line apart from the first makes a Cobb angle of the two.
    if (!Same(m_arm2Start, m_origin)) return kBecomesCobb;
    UpdateMeasurement();
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0};
    const RECT r{0, 0, image.cx, image.cy};
    return SegmentHitsRect(r, m_origin, m_arm1End) || SegmentHitsRect(r, m_arm2Start, m_arm2End) ? 0 : 1;
}

void CAnnAngle::Draw(gfx::CGraphics& g, double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    const float s = static_cast<float>(scale), width = std::max(1.0f, std::round(s));
    const COLORREF c = WorkingColor(m_dragPart == kPartWhole);
    const gfx::PointF v = ToScreenF(m_origin), a = ToScreenF(m_arm1End), st = ToScreenF(m_arm2Start),
                      b = ToScreenF(m_arm2End);
    DrawShadowedLineTo(g, v, a, width, 255, 0, c);
    if (m_creationStep != 1) {
        DrawShadowedLineTo(g, st, b, width, m_creationStep == 2 ? 128 : 255, 0, c);
        if (m_externalAngle) DrawShadowedLineTo(g, st, ToScreenF(m_extensionEnd), std::max(2.0f, 2 * s), 128, 2, c);
    }
    if (m_showValue && IsWellFormed()) {
        const gfx::PointF l = ToScreenF(GetPoint2(0));
        const SIZE box = MeasureLabel(m_valueText, 700, scale);
        const float lx = l.X - v.X, ly = l.Y - v.Y, ll = std::sqrt(lx * lx + ly * ly);
        // The corners of the label box are projected on the line from the vertex to the label, and
        // the nearest one limits the radius, so the arc ends short of the text. A label 100 pixels
        // to the right with a box 60 wide gives 70.
        float d = ll;
        if (ll > kTiny)
            for (int sxn : {-1, 1})
                for (int syn : {-1, 1})
                    d = std::min(d, ((lx + sxn * box.cx / 2.0f) * lx + (ly + syn * box.cy / 2.0f) * ly) / ll);
        if (d > 10) {
            const float r1 = std::hypot(a.X - v.X, a.Y - v.Y), r2 = std::hypot(b.X - st.X, b.Y - st.Y);
            const float r = std::min({d, r1, r2});
            // The arc from the first arm (or the second when the turn is
            // clockwise) over the measured angle.
            gfx::PointF w = m_clockwise ? (m_externalAngle ? gfx::PointF{st.X - b.X, st.Y - b.Y}
                                                           : gfx::PointF{b.X - st.X, b.Y - st.Y})
                                        : gfx::PointF{a.X - v.X, a.Y - v.Y};
            const float wl = std::hypot(w.X, w.Y);
            // acos yields 0 to 180 degrees, and a negative Y flips the sign: straight up, (0,-50),
            // becomes -90. The sweep m_value is not negative, so the arc has to start at the arm
            // from which a positive turn reaches the other.
            float start = wl > 0 ? std::acos(w.X / wl) * 180.0f / float(kPi) : 90.0f;
            if (w.Y < 0) start = -start;
            if (r > 10) {
                const gfx::RectF square{v.X - r, v.Y - r, 2 * r, 2 * r};
                const gfx::RectF shadow{square.X + 1, square.Y + 1, square.Width, square.Height};
                g.DrawArc(gfx::Color::FromCOLORREF(ShadowColorOf(c), 0x40), 1.5f * s, shadow, start, float(m_value));
                g.DrawArc(gfx::Color::FromCOLORREF(c, 0x80), std::max(2.0f, 2 * s), square, start, float(m_value));
            }
        }
    }
    if (m_highlighted && m_showHandles) {
        DrawHandle(g, ToScreen(m_origin), WorkingColor(true));
        DrawHandle(g, ToScreen(m_arm1End), WorkingColor(true));
        if (m_creationStep == 2) DrawHandle(g, ToScreen(m_arm2Start), WorkingColor(true));
        if (m_creationStep != 1) DrawHandle(g, ToScreen(m_arm2End), WorkingColor(true));
    }
    if (IsWellFormed()) {
        DrawIndexBadge(g, ToScreen(GetPoint1()), scale, WorkingColor(m_dragPart <= kPartIndex));
        DrawValueLabel(g, ToScreen(GetPoint2(0)), scale, WorkingColor(m_dragPart == kPartWhole || m_dragPart == kPartValue));
    }
}

std::string CAnnAngle::WriteLine(bool relative) {
    std::string line = WriteText("angle_x ", relative);
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%d %d %d %d ", m_arm1End.x, m_arm1End.y, m_arm2End.x, m_arm2End.y);
    line += buffer;
    line += UrlEncode(m_valueText);
    line += m_externalAngle ? " ex\n" : " in\n";
    return line;
}

bool CAnnAngle::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadText(version, line)) return false;
    CLineTokens tokens(line);
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::string_view text, flag;
    if (!tokens.Coordinate(x1) || !tokens.Coordinate(y1) || !tokens.Coordinate(x2) || !tokens.Coordinate(y2) ||
        !tokens.Next(text))
        return false;
    // Setting bit 0x20 folds ASCII capitals, so EX counts too. A missing or different flag means
    // the internal angle.
    m_externalAngle = tokens.Next(flag) && flag.size() == 2 && (flag[0] | 0x20) == 'e' && (flag[1] | 0x20) == 'x';
    m_arm1End = POINT{x1, y1};
    m_arm2End = POINT{x2, y2};
    m_arm2Start = m_origin;
    m_valueText = UrlDecode(text);
    // SetPoint2 ignores points unless the step is 0, so this precedes ApplyReadPoints.
    m_creationStep = 0;
    m_beingCreated = false;
    ApplyReadPoints(notify);
    return true;
}
