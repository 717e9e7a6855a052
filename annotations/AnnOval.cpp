/*
 * Draws, hit-tests, drags, measures and stores ovals given by a centre, two radii and a rotation.
 * A hit picks the part, BeginDrag saves the state, and DragTo works out the new shape from that
 * saved state and the pointer. The badge and the value label are kept as offsets from places that
 * depend on centre, radii and orientation, so they have to be set again after a change of shape if
 * they are to stay put. The derived figures supply the measurement, an area or pixel statistics,
 * and must update it before CAnnOval finishes creation, because moving the label clear needs its
 * text. Radii keep their sign while dragged, so code that needs a size takes the absolute value.
 */
#include "annotations/AnnOval.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "platform/Display.h"
#include "settings/DisplayPrecision.h"
#include "settings/TextHelpers.h"
#include "viewport/TileImg.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Outline points of a drawn ellipse.
constexpr int kOutlineSteps = 96;
// Mask rows longer than this are not built (a radius of 8191 pixels needs
// 32 MB of mask; a larger oval reaches far beyond any image).
constexpr int64_t kMaskRowLimit = 16384;

POINT Add(POINT a, POINT b) { return POINT{a.x + b.x, a.y + b.y}; }
POINT Sub(POINT a, POINT b) { return POINT{a.x - b.x, a.y - b.y}; }

// Drops the fraction towards zero. The clamp is needed because casting a double beyond the range
// of int32_t is undefined; a value that is not finite becomes 0.
int32_t Trunc(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(v, -double(kFigureCoordinateLimit), double(kFigureCoordinateLimit)));
}

POINT RoundPoint(gfx::PointF p) { return POINT{Trunc(std::round(p.X)), Trunc(std::round(p.Y))}; }

// The high bit of GetKeyState says the key is down; the low bit is only the toggle state.
bool ShiftDown() { return (GetKeyState(VK_SHIFT) & 0x8000) != 0; }

}  // namespace

// --- CAnnOval ---

void CAnnOval::SetRotation(double degrees) {
    m_rotation = std::isfinite(degrees) ? std::fmod(degrees, 360.0) : 0.0;
}

// Turns a point from the oval's own axes to image coordinates. With rotation 90 and centre (100,
// 100), the local point (10, 0) lands on (100, 110).
void CAnnOval::LocalToImage(double lx, double ly, double& x, double& y) const {
    const double a = m_rotation * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    x = m_origin.x + lx * c - ly * s;
    y = m_origin.y + lx * s + ly * c;
}

// The exact inverse of LocalToImage, with the signs of the sine terms swapped; change both
// together, or the grips no longer follow the pointer.
void CAnnOval::ImageToLocal(double x, double y, double& lx, double& ly) const {
    const double a = m_rotation * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    const double dx = x - m_origin.x, dy = y - m_origin.y;
    lx = dx * c + dy * s;
    ly = -dx * s + dy * c;
}

// The axis end at which the index badge rests, chosen by the orientation. The rotation is left
// out, so the badge does not travel round with a turning oval.
POINT CAnnOval::AxisEnd() const {
    switch (m_orientation) {
        case 1: case 5: return POINT{0, m_radii.y};
        case 2: case 4: return POINT{m_radii.x, 0};
        case 3: case 7: return POINT{0, -m_radii.y};
        default: return POINT{-m_radii.x, 0};
    }
}

POINT CAnnOval::LabelOffset() const {
    int m = 20;
    if (m_owner != nullptr) {
        const SIZE image = m_owner->GetImageSize();
        m = 5;
        // Widens the margin by one for each doubling of the image size: 512 pixels give n = 8, 4,
        // 2, 1, four steps, so m is 9. Without an owner it stays 20.
        for (int n = std::max(image.cx, image.cy) / 64; n > 0; n /= 2) ++m;
    }
    // Absolute radii keep the label outside the oval even after a grip has been dragged across the
    // centre.
    const int rx = std::abs(m_radii.x), ry = std::abs(m_radii.y);
    switch (m_orientation) {
        case 1: case 7: return POINT{rx + m, 0};
        case 2: case 6: return POINT{0, -m - ry};
        case 3: case 5: return POINT{-m - rx, 0};
        default: return POINT{0, ry + m};
    }
}

// The getters and setters for both labels are inverses. A setter works from the present centre,
// radii and orientation, so change those first and set the label afterwards.
POINT CAnnOval::GetPoint1() const { return Add(Add(m_origin, m_badgeOffset), AxisEnd()); }
void CAnnOval::SetPoint1(POINT p) { m_badgeOffset = Sub(p, Add(m_origin, AxisEnd())); }
POINT CAnnOval::GetPoint2(int) const { return Add(Add(m_origin, LabelOffset()), m_labelOffset); }
void CAnnOval::SetPoint2(POINT p) { m_labelOffset = Sub(p, Add(m_origin, LabelOffset())); }

// Gives 96 points without repeating the first, so whoever walks the outline has to join the last
// point to the first. Without an owner the points stay in image coordinates.
std::vector<gfx::PointF> CAnnOval::ScreenOutline() const {
    std::vector<gfx::PointF> out;
    out.reserve(kOutlineSteps);
    const double rx = std::abs(m_radii.x), ry = std::abs(m_radii.y);
    for (int i = 0; i < kOutlineSteps; ++i) {
        const double t = 2 * kPi * i / kOutlineSteps;
        double x = 0, y = 0;
        LocalToImage(rx * std::cos(t), ry * std::sin(t), x, y);
        if (m_owner != nullptr) m_owner->ImageToScreenF(x, y);
        out.push_back(gfx::PointF{static_cast<float>(x), static_cast<float>(y)});
    }
    return out;
}

POINT CAnnOval::GripScreen(int part) const {
    // The radii keep their sign here, so a grip dragged to the other side of the centre stays
    // under the pointer.
    const double lx = part == kPartRadiusY ? 0 : m_radii.x, ly = part == kPartRadiusX ? 0 : m_radii.y;
    double x = 0, y = 0;
    LocalToImage(lx, ly, x, y);
    if (m_owner != nullptr) m_owner->ImageToScreenF(x, y);
    return POINT{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

void CAnnOval::Draw(gfx::CGraphics& g, double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    const float width = std::max(1.0f, static_cast<float>(scale));
    const bool moving = m_dragPart == kPartWhole || m_dragPart == kPartRotate;
    const COLORREF c = WorkingColor(moving);
    DrawShadowedOutline(g, ScreenOutline(), width, c);
    // The guide lines are drawn before the handles, so the handles lie on top of their ends.
    if (m_highlighted && m_showHandles) {
        const POINT corner = GripScreen(kPartCorner);
        const float guide = std::max(2.0f, 2 * static_cast<float>(scale));
        for (int part : {kPartRadiusX, kPartRadiusY}) {
            const POINT grip = GripScreen(part);
            DrawShadowedLineTo(g, {float(corner.x), float(corner.y)}, {float(grip.x), float(grip.y)}, guide, 128, 2,
                               WorkingColor(true));
        }
        for (int part : {kPartRadiusX, kPartCorner, kPartRadiusY}) DrawHandle(g, GripScreen(part), WorkingColor(true));
    }
    DrawIndexBadge(g, ToScreen(GetPoint1()), scale, WorkingColor(m_dragPart <= kPartIndex));
    DrawValueLabel(g, ToScreen(GetPoint2(0)), scale, WorkingColor(moving || m_dragPart == kPartValue));
}

RECT CAnnOval::GetBounds() const {
    const POINT c = ToScreen(m_origin);
    // Takes the distance to the corner of the radii on the screen, not in the image, so that zoom
    // is included and a view with swapped axes still finds the larger radius.
    double x = double(m_origin.x) + m_radii.x, y = double(m_origin.y) + m_radii.y;
    double cx = m_origin.x, cy = m_origin.y;
    if (m_owner != nullptr) m_owner->ImageToScreenF(x, y), m_owner->ImageToScreenF(cx, cy);
    // The rotated ellipse stays within the circle of its larger screen radius.
    const int d = static_cast<int>(std::ceil(std::max(std::fabs(x - cx), std::fabs(y - cy)))) + Metrics().grip;
    RECT r{c.x - d - 3, c.y - d - 3, c.x + d + 4, c.y + d + 4};
    return AddLabelRects(r, true);
}

// The labels are saved as positions in the image, not as offsets, because the offsets lose their
// meaning once the centre or the radii change.
void CAnnOval::SaveState() {
    m_savedBadge = GetPoint1();
    m_savedLabel = GetPoint2(0);
    m_savedOrigin = m_origin;
    m_savedRadii = m_radii;
    m_savedRotation = m_rotation;
    m_stateSaved = true;
}

void CAnnOval::RestoreState() {
    if (!m_stateSaved) return;
    // Centre and radii go back before the labels, since SetPoint1 and SetPoint2 compute the
    // offsets from them.
    m_origin = m_savedOrigin;
    m_radii = m_savedRadii;
    m_rotation = m_savedRotation;
    SetPoint1(m_savedBadge);
    SetPoint2(m_savedLabel);
    // A second call without a new SaveState does nothing.
    m_stateSaved = false;
    UpdateMeasurement();
}

void CAnnOval::BeginDrag(int part) {
    // Saved before the anchor is chosen, because the anchors are the saved positions. DragTo adds
    // the whole distance from the anchor to them, so rounding does not add up over many small
    // moves.
    SaveState();
    // The grips keep the anchor their hit set.
    AnchorDrag(part == kPartWhole || part == kPartRotate ? m_savedOrigin
               : part == kPartIndex                      ? m_savedBadge
               : part == kPartValue                      ? m_savedLabel
                                                         : m_dragAnchor,
               part);
}

// Tries the labels first, then the grips, then the outline, so the smaller targets win where they
// overlap. A new oval always starts on its corner grip, wherever the pointer is.
int CAnnOval::HitTestPart(POINT screen, bool select, bool create) {
    int part = kPartNone;
    if (create) {
        m_beingCreated = true;
        part = kPartCorner;
        SaveState();
    } else {
        part = HitTestLabels(screen, true);
        if (part == kPartNone) {
            for (int grip : {kPartRadiusX, kPartCorner, kPartRadiusY})
                if (IsNearPoint(screen, GripScreen(grip))) {
                    part = grip;
                    break;
                }
            if (part == kPartCorner && ShiftDown()) {
                part = kPartRotate;
                const POINT c = ToScreen(m_origin);
                // Keeps the angle at which the corner was grabbed, so that the oval turns by the
                // pointer's movement and does not jump to its angle.
                m_rotationGrab = std::atan2(screen.y - c.y, screen.x - c.x) * 180.0 / kPi;
            }
        }
        if (part == kPartNone) {
            const std::vector<gfx::PointF> outline = ScreenOutline();
            for (size_t i = 0; i < outline.size() && part == kPartNone; ++i) {
                // The index wraps, so the segment from the last outline point to the first can be
                // hit too.
                const gfx::PointF a = outline[i], b = outline[(i + 1) % outline.size()];
                if (IsNearSegment(screen, RoundPoint(a), RoundPoint(b)))
                    part = kPartWhole;
            }
        }
    }
    return NoteHit(screen, part, select, create);
}

void CAnnOval::DragTo(POINT screen, int part, RECT& dirty) {
    const POINT image = ToImage(screen);
    const POINT delta = Sub(image, m_dragAnchor);
    // Taken before anything changes, because the area the oval leaves has to be redrawn as well.
    // Dragging a label needs only that label's rectangle.
    const RECT before = part == kPartIndex ? GetIndexHitRect() : part == kPartValue ? GetValueHitRect() : GetBounds();
    double lx = 0, ly = 0;
    // Brings the pointer into the oval's own axes, so a radius grip changes one radius even when
    // the oval is turned.
    ImageToLocal(image.x, image.y, lx, ly);
    switch (part) {
        case kPartWhole: m_origin = Add(m_savedOrigin, delta); break;
        case kPartRadiusX: m_radii.x = Trunc(lx); break;
        case kPartRadiusY: m_radii.y = Trunc(ly); break;
        case kPartCorner:
            m_radii = POINT{Trunc(lx), Trunc(ly)};
            // New ovals are circles unless Shift is held.
            if (m_beingCreated && !ShiftDown()) m_radii.x = m_radii.y = std::max(m_radii.x, m_radii.y);
            break;
        case kPartRotate: {
            const POINT c = ToScreen(m_origin);
            double a = std::atan2(screen.y - c.y, screen.x - c.x) * 180.0 / kPi, a0 = m_rotationGrab;
            if (m_orientation >= 4) a = -a, a0 = -a0;
            // Grabbed at 10 degrees with a saved rotation of 30, a pointer at 25 gives 25 + 30 -
            // 10 = 45. For orientations from 4 up both angles are negated, so the same movement
            // gives -25 + 30 + 10 = 15.
            SetRotation(a + m_savedRotation - a0);
            break;
        }
        case kPartIndex: SetPoint1(Add(m_savedBadge, delta)); break;
        case kPartValue: SetPoint2(Add(m_savedLabel, delta)); break;
        // An unknown part leaves both the oval and the dirty rectangle as they were.
        default: return;
    }
    // The labels keep their places while a grip or the rotation is dragged.
    if (part > kPartValue) {
        // Setting the saved positions again makes up for the change in the places the offsets are
        // measured from. During creation the offsets are zeroed instead, so the labels follow the
        // growing oval.
        SetPoint1(m_savedBadge);
        SetPoint2(m_savedLabel);
        if (m_beingCreated) m_badgeOffset = m_labelOffset = POINT{};
    }
    const RECT after = part == kPartIndex ? GetIndexHitRect() : part == kPartValue ? GetValueHitRect() : GetBounds();
    dirty = UnionOfRects(dirty, UnionOfRects(before, after));
}

// Moves the value label away from the outline and the centre, working in screen pixels because the
// label's size is in them. A flat oval or an empty text leaves the label alone.
void CAnnOval::PushLabelClear() {
    if (m_radii.x == 0 || m_radii.y == 0 || m_valueText.empty()) return;
    const SIZE size = MeasureLabel(m_valueText, 400, Metrics().scale);
    const std::vector<gfx::PointF> outline = ScreenOutline();
    const POINT centre = ToScreen(m_origin), start = ToScreen(GetPoint2(0));
    // Treats the position as the middle of the label. Only the centre and the outline points are
    // tested, so a label lying wholly inside a large oval and touching neither stays where it is.
    auto overlaps = [&](POINT at) {
        const float left = at.x - size.cx / 2.0f, top = at.y - size.cy / 2.0f;
        const float right = left + size.cx, bottom = top + size.cy;
        if (centre.x >= left && centre.x <= right && centre.y >= top && centre.y <= bottom) return true;
        for (const gfx::PointF& p : outline)
            if (p.X >= left && p.X <= right && p.Y >= top && p.Y <= bottom) return true;
        return false;
    };
    if (!overlaps(start)) return;
    double dx = start.x - centre.x, dy = start.y - centre.y;
    const double length = std::hypot(dx, dy);
    // A label right on the centre has no direction of its own, so it goes straight down.
    if (length < 1e-4) dx = 0, dy = 1;
    else dx /= length, dy /= length;
    // Out along the line from the centre in steps of 25, then back in 5 and 1.
    double moved = 0;
    auto at = [&](double d) { return POINT{start.x + Trunc(dx * d), start.y + Trunc(dy * d)}; };
    constexpr int kMaxSteps = 400;
    // If the label first comes clear at 63, the steps outwards stop at 75, the steps of 5 come
    // back to 65 and those of 1 to 63. The limit of 400 steps ends the search after 10000 pixels.
    for (int i = 0; i < kMaxSteps && overlaps(at(moved)); ++i) moved += 25;
    for (const double step : {5.0, 1.0})
        while (moved - step > 0 && !overlaps(at(moved - step))) moved -= step;
    SetPoint2(ToImage(at(moved)));
}

// Answers 2 when both radii are 0, 1 when the oval's box misses the image and 0 otherwise. The
// derived figures set m_valueText before calling this, as an empty text would keep PushLabelClear
// from working.
int CAnnOval::FinishCreation() {
    if (m_radii.x == 0 && m_radii.y == 0) return 2;
    PushLabelClear();
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0};
    // The radii are 64 bits wide, so the sums with the centre below cannot overflow.
    const int64_t rx = std::abs(m_radii.x), ry = std::abs(m_radii.y);
    // The unrotated ellipse's box against the image.
    const bool meets = m_origin.x + rx >= 0 && m_origin.x - rx <= image.cx && m_origin.y + ry >= 0 &&
                       m_origin.y - ry <= image.cy;
    return meets ? 0 : 1;
}

// Builds a mask of one bit per pixel, a square around the centre with the larger radius on every
// side, so that the ellipse fits at any rotation. An oval over the row limit gives an empty mask,
// which callers have to test for.
std::vector<uint8_t> CAnnOval::BuildMask() const {
    const int64_t rx = std::abs(int64_t{m_radii.x}), ry = std::abs(int64_t{m_radii.y}), r = std::max(rx, ry);
    // Rows are padded to whole groups of 32 bits: a radius of 20 gives a side of 41, a pitch of 64
    // bits and 8 bytes a row, 328 bytes in all.
    const int64_t side = 2 * r + 1, pitch = (side + 31) / 32 * 32;
    if (pitch - 1 > kMaskRowLimit) return {};
    std::vector<uint8_t> mask(static_cast<size_t>(pitch / 8 * side), 0);
    const double a = m_rotation * kPi / 180.0, c = std::cos(a), s = std::sin(a);
    for (int64_t j = 0; j < side; ++j)
        for (int64_t i = 0; i < side; ++i) {
            const double dx = double(i - r), dy = double(j - r);
            // The same turn into the oval's axes as in ImageToLocal, with the sine and cosine
            // worked out once for the whole mask.
            const double lx = dx * c + dy * s, ly = -dx * s + dy * c;
            // A radius of 0 leaves the line of pixels along the other axis.
            const bool inside = rx == 0 || ry == 0
                                    ? std::fabs(rx == 0 ? lx : ly) < 0.5 &&
                                          std::fabs(rx == 0 ? ly : lx) <= double(std::max(rx, ry))
                                    : (lx * lx) / double(rx * rx) + (ly * ly) / double(ry * ry) <= 1.0;
            // The leftmost pixel is the highest bit of its byte: pixel 10 of a row sets 0x80 >> 2
            // = 0x20 in byte 1.
            if (inside) mask[static_cast<size_t>((j * pitch + i) >> 3)] |= static_cast<uint8_t>(0x80 >> (i & 7));
        }
    return mask;
}

// Ends right after the text with neither space nor newline, so callers begin what they add with a
// space and end the line themselves.
std::string CAnnOval::WriteOvalLine(const char* keyword, bool relative) {
    std::string line = WriteText(keyword, relative);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %d ", m_radii.x, m_radii.y);
    // An empty token would end the line early: an empty text is "<empty>".
    return line + buffer + (m_valueText.empty() ? std::string("<empty>") : UrlEncode(m_valueText));
}

bool CAnnOval::ReadOvalLine(int version, std::string_view& line, std::string& valueText) {
    if (!ReadText(version, line)) return false;
    CLineTokens tokens(line);
    int32_t rx = 0, ry = 0;
    std::string_view text;
    if (!tokens.Coordinate(rx) || !tokens.Coordinate(ry) || !tokens.Next(text)) return false;
    // Stored only after both radii and the text have been read, so a line that stops short leaves
    // the radii alone.
    m_radii = POINT{rx, ry};
    valueText = text == "<empty>" ? std::string() : UrlDecode(text);
    // Moves the caller's view past what was read; the tokens that follow depend on the figure.
    line = tokens.Rest();
    return true;
}

// Takes a token only while m_rotation holds the mark 360; otherwise the rotation becomes 0 and
// nothing is consumed. A successful read replaces the mark, because SetRotation cannot store 360.
bool CAnnOval::ReadRotation(CLineTokens& tokens) {
    double rotation = 0.0;
    if (m_rotation == 360.0 && !tokens.Double(rotation)) return false;
    SetRotation(rotation);
    return true;
}

bool CAnnOval::ReadLine(int version, std::string_view line, bool notify) {
    m_rotation = 0.0;
    if (!ReadOvalLine(version, line, m_valueText)) return false;
    ApplyReadPoints(notify);
    return true;
}

// --- CAnnArea ---

std::string CAnnArea::AreaText(double rx, double ry, double sx, double sy, bool cm, double* value) {
    double v = std::fabs(rx * ry * kPi);
    const char* unit = "pix";
    if (sx != 0.0 && sy != 0.0 && std::isfinite(sx) && std::isfinite(sy)) {
        v *= sx * sy;
        unit = "mm2";
        if (cm) v /= 100.0, unit = "cm2";
    }
    v = std::fabs(v);
    if (value != nullptr) *value = v;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f %s", v, unit);
    return buffer;
}

void CAnnArea::UpdateMeasurement() {
    m_valueText = AreaText(m_radii.x, m_radii.y, GetPixelSpacingX(), GetPixelSpacingY(),
                           GetAnnotationSettings().measureCm, &m_value);
    m_rel1 = m_badgeOffset;
    m_rel2 = m_labelOffset;
}

void CAnnArea::DragTo(POINT screen, int part, RECT& dirty) {
    CAnnOval::DragTo(screen, part, dirty);
    // A virtual call, so a figure derived from CAnnArea that measures something else gets its own
    // label refreshed during the drag.
    UpdateMeasurement();
    if (m_tile != nullptr) m_tile->UpdateInfoTextLine(2);
}

int CAnnArea::FinishCreation() {
    const bool wasCreating = m_beingCreated;
    EndCreation();
    UpdateMeasurement();
    // Stricter than CAnnOval: a single zero radius already makes the area 0 and the oval
    // unfinished. The creation flag then goes back to what it was, so that the drag can go on.
    if (m_value == 0.0) {
        m_beingCreated = wasCreating;
        return 2;
    }
    return CAnnOval::FinishCreation();
}

// A rotation is written with three decimals: one that prints as 0.000 is
// none, so that the line reads back under the same keyword.
static bool WrittenAsRotated(double degrees) { return std::fabs(degrees) >= 0.0005; }

std::string CAnnArea::WriteLine(bool relative) {
    const bool rotated = WrittenAsRotated(m_rotation);
    // The keyword tells the reader whether a rotation follows, so keyword and number must hang on
    // the same test. A rotation of 0.0004 is written as a plain oval, while 0.0006 is written as
    // 0.001.
    std::string line = WriteOvalLine(rotated ? "skewoval_x " : "oval_x ", relative);
    char buffer[64];
    if (rotated) {
        std::snprintf(buffer, sizeof buffer, " %1.3f", m_rotation);
        line += buffer;
    }
    return line + '\n';
}

bool CAnnArea::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadOvalLine(version, line, m_valueText)) return false;
    CLineTokens tokens(line);
    if (!ReadRotation(tokens)) return false;
    ApplyReadPoints(notify);
    return true;
}

// --- CAnnLight ---

namespace {

// The step between neighbouring modality values of the image's series: the
// smallest rescale slope among its images (the image's own outside a
// series; 1 without any).
double SeriesValueStep(CDcvImage& image) {
    // Here 0 means that no slope has been found yet. Missing images and slopes that are 0 or not
    // finite are passed over: slopes of 1, 0 and -0.5 give a step of 0.5.
    double step = 0;
    auto take = [&step](const CDcvImage* one) {
        const double slope = one != nullptr ? std::fabs(one->GetRescaleSlope()) : 0.0;
        if (std::isfinite(slope) && slope > 0 && (step == 0 || slope < step)) step = slope;
    };
    if (auto* group = dynamic_cast<CDcvGroup*>(image.GetGroup()))
        for (const CDcvImage* one : group->GetImages()) take(one);
    else
        take(&image);
    return step > 0 ? step : 1.0;
}

}  // namespace

void CAnnLight::UpdateMeasurement() {
    // Cleared first, so that no old statistics survive when there is no image, no mask or no
    // result. Those early returns leave m_valueText as it was.
    m_statistics = SRegionStatistics{};
    m_value = 0.0;
    m_rel1 = m_badgeOffset;
    m_rel2 = m_labelOffset;
    CDcvImage* image = m_tile != nullptr ? m_tile->GetImage() : nullptr;
    if (image == nullptr) return;
    const std::vector<uint8_t> mask = BuildMask();
    if (mask.empty()) return;
    // Absolute radii, matching the ones from which BuildMask sized the mask.
    const SIZE radii{std::abs(m_radii.x), std::abs(m_radii.y)};
    if (!image->GetRegionStatistics(m_origin, radii, mask.data(), mask.size(), m_statistics)) return;
    m_value = m_statistics.mean;
    // Two decimals beyond those of the series' value step; past six the
    // exponent form says more than a row of zeros.
    const int decimals = GetDisplayPrecision(SeriesValueStep(*image)) + 2;
    const std::string area = CAnnArea::AreaText(radii.cx, radii.cy, GetPixelSpacingX(), GetPixelSpacingY(),
                                                GetAnnotationSettings().measureCm, nullptr);
    char buffer[256];
    if (decimals > 6)
        std::snprintf(buffer, sizeof buffer, "Avg: %.3e\nDev: %.3e\nMin: %.3e\nMax: %.3e\n%s", m_statistics.mean,
                      m_statistics.deviation, m_statistics.minimum, m_statistics.maximum, area.c_str());
    else
        std::snprintf(buffer, sizeof buffer, "Avg: %.*f\nDev: %.*f\nMin: %.*f\nMax: %.*f\n%s", decimals,
                      m_statistics.mean, decimals, m_statistics.deviation, decimals, m_statistics.minimum, decimals,
                      m_statistics.maximum, area.c_str());
    m_valueText = buffer;
}

void CAnnLight::DragTo(POINT screen, int part, RECT& dirty) {
    CAnnOval::DragTo(screen, part, dirty);
    UpdateMeasurement();
    if (m_tile != nullptr) m_tile->UpdateInfoTextLine(2);
}

// Unlike CAnnArea it does not look at the value, since a mean of 0 is a valid reading; only the
// shape decides.
int CAnnLight::FinishCreation() {
    const bool wasCreating = m_beingCreated;
    EndCreation();
    UpdateMeasurement();
    if (m_tile != nullptr) m_tile->UpdateInfoTextLine(2);
    const int result = CAnnOval::FinishCreation();
    // Only result 2, an oval without size, puts the creation flag back; one that lies outside the
    // image is still finished.
    if (result == 2) m_beingCreated = wasCreating;
    return result;
}

std::string CAnnLight::WriteLine(bool relative) {
    const bool rotated = WrittenAsRotated(m_rotation);
    std::string line = WriteOvalLine(rotated ? "skewhouns_x " : "houns_x ", relative);
    // The relative form ends after the text and carries neither statistics nor rotation.
    if (relative) return line + '\n';
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, " %f %f", m_statistics.mean, m_statistics.deviation);
    line += buffer;
    if (rotated) {
        std::snprintf(buffer, sizeof buffer, " %1.3f", m_rotation);
        line += buffer;
    }
    return line + '\n';
}

bool CAnnLight::ReadLine(int version, std::string_view line, bool notify) {
    (void)notify;
    // Looked up before parsing, because the mark tells whether this line's keyword promised a
    // rotation.
    const bool rotated = m_rotation == 360.0;
    if (!ReadOvalLine(version, line, m_valueText)) return false;
    CLineTokens tokens(line);
    double mean = 0.0, deviation = 0.0;
    if (!tokens.Double(mean)) return false;
    if (tokens.AtEnd()) {
        // A line may end after one number. The mark must not stay behind as though it were an
        // angle.
        if (rotated) m_rotation = 0.0;
        return true;
    }
    if (!tokens.Double(deviation)) return false;
    if (!ReadRotation(tokens)) return false;
    // Stored only once the whole line has been read. A negative deviation, which no statistics can
    // have, is ignored.
    m_statistics.mean = m_value = mean;
    if (deviation >= 0) m_statistics.deviation = deviation;
    ApplyReadPoints(false);
    return true;
}
