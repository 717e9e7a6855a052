/*
 * Places, draws, drags and stores an arrow whose tip is the figure's origin. UpdateArrowHead
 * derives both wings from tip and tail, so it has to run after either one moves and before the
 * bounds are taken. The two labels are kept as offsets from bases that ScreenOffsetBase works out
 * in a frame turned with the arrow, which makes them follow it. A drag runs through HitTestPart,
 * BeginDrag and DragTo, and DragTo starts from the positions SaveState kept.
 */
#include "annotations/AnnPointer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "dicom/DcvImage.h"
#include "platform/Display.h"
#include "settings/Geometry.h"
#include "settings/TextHelpers.h"
#include "viewport/TileImg.h"

namespace {

POINT Add(POINT a, POINT b) { return POINT{a.x + b.x, a.y + b.y}; }
POINT Sub(POINT a, POINT b) { return POINT{a.x - b.x, a.y - b.y}; }

// Half away from zero, within the figure's coordinates.
int32_t Rnd(double v) {
    // The clamp comes before the cast because converting a double outside the range of int32_t is
    // undefined.
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(
        std::clamp(std::round(v), -double(kFigureCoordinateLimit) * 2, double(kFigureCoordinateLimit) * 2));
}

// The two points may come in any order. Callers pass an after margin one larger than before, since
// a RECT excludes its right and bottom edges.
RECT Span(POINT a, POINT b, int before, int after) {
    return RECT{std::min(a.x, b.x) - before, std::min(a.y, b.y) - before, std::max(a.x, b.x) + after,
                std::max(a.y, b.y) + after};
}

}  // namespace

void CAnnPointer::DefaultCodes(int orientation, SIZE image, int& direction, int& size) {
    switch (orientation) {
        case 2: case 5: direction = 1; break;
        case 3: case 4: direction = 3; break;
        case 1: case 6: direction = 7; break;
        default: direction = 5; break;
    }
    // One size step per 200 pixels of the shorter side: 1000 gives code 5 (length 45), 1399 still
    // gives 6, and 1400 or more gives 7.
    const int m = std::min(image.cx, image.cy);
    size = m > 1399 ? 7 : std::max(m, 0) / 200;
}

void CAnnPointer::ApplyDirectionCode(int direction, int size) {
    static const int kLengths[8] = {12, 15, 20, 25, 30, 45, 60, 80};
    int length = size >= 0 && size <= 7 ? kLengths[size] : 25;
    // Odd codes are the diagonals, where the length is applied to both axes, so it is divided by
    // the square root of 2: 45 becomes 32 per axis, again about 45 along the arrow.
    if (direction & 1) length = static_cast<int>(length / std::sqrt(2.0) + 0.5);
    static const POINT kDirections[8] = {{0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}};
    // An unknown direction leaves the tail on the tip, and UpdateArrowHead then moves it 12 pixels
    // up and left.
    const POINT d = direction >= 0 && direction <= 7 ? kDirections[direction] : POINT{0, 0};
    m_tail = Add(m_origin, POINT{d.x * length, d.y * length});
    m_rel1 = m_rel2 = POINT{};
    UpdateArrowHead();
}

void CAnnPointer::UpdateArrowHead() {
    double k = 1.0;
    if (m_tile != nullptr && m_tile->GetImage() != nullptr) {
        // A 1024 by 1024 image gives a factor of 2; below 512 pixels of width plus height the
        // factor stays at 0.5.
        k = std::max(0.5, double(m_tile->m_sizeImage.cx + m_tile->m_sizeImage.cy) / 1024.0);
    } else if (m_owner != nullptr) {
        // Off a tile (a figure written out) the head grows with the set's
        // image as it does on the tile.
        const SIZE image = m_owner->GetImageSize();
        if (image.cx > 0 && image.cy > 0) k = std::max(0.5, double(image.cx + image.cy) / 1024.0);
    }
    // A tail less than 3 pixels from the tip on both axes is replaced, which also keeps the
    // divisions by length below away from zero.
    if (std::abs(m_tail.x - m_origin.x) < 3 && std::abs(m_tail.y - m_origin.y) < 3) m_tail = Sub(m_origin, POINT{12, 12});
    const double dx = double(m_tail.x) - m_origin.x, dy = double(m_tail.y) - m_origin.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Each wing is the unit vector towards the tail plus or minus its perpendicular, so it opens
    // at 45 degrees. With the tail straight below and k = 1, the wings end at (8, 8) and (-8, 8)
    // from the tip.
    const double ex = 8 * k * dx / length, ey = 8 * k * dy / length;
    m_wingA = Add(m_origin, POINT{Rnd(ex + ey), Rnd(ey - ex)});
    m_wingB = Add(m_origin, POINT{Rnd(ex - ey), Rnd(ex + ey)});
}

// Rotates about the tip without scaling: a tail at (3, 4) from the tip lands at (0, 5) in the
// frame. The result is rounded to whole pixels in both directions.
POINT CAnnPointer::FrameTransform(POINT p, bool toFrame) const {
    const double vx = double(p.x) - m_origin.x, vy = double(p.y) - m_origin.y;
    const double dx = double(m_tail.x) - m_origin.x, dy = double(m_tail.y) - m_origin.y;
    const double l = std::sqrt(dx * dx + dy * dy);
    if (l < 1e-9) return p;
    if (toFrame) return Add(m_origin, POINT{Rnd((vx * dy - vy * dx) / l), Rnd((vx * dx + vy * dy) / l)});
    return Add(m_origin, POINT{Rnd((vx * dy + vy * dx) / l), Rnd((vy * dy - vx * dx) / l)});
}

// A screen offset from the tip or the tail, in the arrow's frame, as an
// image offset from the tip: the label turns with the arrow.
POINT CAnnPointer::ScreenOffsetBase(POINT screenOffset, bool fromTail) const {
    const POINT start = fromTail ? FrameTransform(m_tail, true) : m_origin;
    // The offset is added on the screen, so a label keeps its distance in screen pixels at any
    // zoom. The tail lies straight below the tip in the frame, so an offset of (0, 14) leads on
    // beyond it.
    const POINT s = Add(ToScreen(start), RotateDeltaToScreen(screenOffset, m_orientation));
    return Sub(FrameTransform(ToImage(s), false), m_origin);
}

POINT CAnnPointer::GetPoint1() const { return Add(Add(m_origin, ScreenOffsetBase(POINT{-14, 14}, false)), m_rel1); }
// Stores the position relative to the present base, so the origin and tail must already be final
// when this is called.
void CAnnPointer::SetPoint1(POINT p) { m_rel1 = Sub(p, Add(m_origin, ScreenOffsetBase(POINT{-14, 14}, false))); }
POINT CAnnPointer::GetPoint2(int) const { return Add(Add(m_origin, ScreenOffsetBase(POINT{0, 14}, true)), m_rel2); }
void CAnnPointer::SetPoint2(POINT p) { m_rel2 = Sub(p, Add(m_origin, ScreenOffsetBase(POINT{0, 14}, true))); }

void CAnnPointer::Draw(gfx::CGraphics& g, double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    UpdateArrowHead();
    const float width = std::max(1.0f, std::round(static_cast<float>(scale)));
    const COLORREF c = WorkingColor(m_dragPart == kPartWhole);
    const gfx::PointF tip = ToScreenF(m_origin);
    for (POINT to : {m_tail, m_wingA, m_wingB}) DrawShadowedLineTo(g, tip, ToScreenF(to), width, 255, 0, c);
    if (m_highlighted && m_showHandles) DrawHandle(g, ToScreen(m_tail), WorkingColor(true));
    if (!m_valueText.empty())
        DrawValueLabel(g, ToScreen(GetPoint2(0)), scale, WorkingColor(m_dragPart == kPartWhole || m_dragPart == kPartValue));
    DrawIndexBadge(g, ToScreen(GetPoint1()), scale, WorkingColor(m_dragPart <= kPartIndex));
}

RECT CAnnPointer::GetBounds() const {
    const POINT tip = ToScreen(m_origin);
    RECT r = Span(tip, ToScreen(m_tail), 3 + Metrics().grip, 4 + Metrics().grip);
    for (POINT w : {m_wingA, m_wingB}) r = UnionOfRects(r, Span(ToScreen(w), tip, 1, 2));
    return AddLabelRects(r, true);
}

void CAnnPointer::SaveState() {
    // The label positions are saved as absolute image points, not as offsets.
    m_savedP1 = GetPoint1();
    m_savedP2 = GetPoint2(0);
    m_savedOrigin = m_origin;
    m_savedTail = m_tail;
    m_stateSaved = true;
}

void CAnnPointer::RestoreState() {
    if (!m_stateSaved) return;
    // Tip and tail go back first, because SetPoint1 and SetPoint2 measure from bases that depend
    // on them.
    m_origin = m_savedOrigin;
    m_tail = m_savedTail;
    m_stateSaved = false;
    UpdateArrowHead();
    SetPoint1(m_savedP1);
    SetPoint2(m_savedP2);
}

void CAnnPointer::BeginDrag(int part) {
    SaveState();
    // The tail keeps the anchor its hit set.
    AnchorDrag(part == kPartWhole ? m_savedOrigin : part == kPartIndex ? m_savedP1 : part == kPartValue ? m_savedP2
                                                                                                       : m_dragAnchor,
               part);
}

int CAnnPointer::HitTestPart(POINT screen, bool select, bool create) {
    int part = kPartNone;
    if (create) {
        m_beingCreated = true;
        // A new arrow is dragged by its tail. The state is saved here because DragTo adds its
        // movement to the saved tail.
        part = kPartTail;
        SaveState();
    } else {
        part = HitTestLabels(screen, true);
        if (part == kPartNone) {
            const POINT tip = ToScreen(m_origin), tail = ToScreen(m_tail);
            // The tail is tested before the shaft, which ends there and would otherwise claim the
            // hit.
            if (IsNearPoint(screen, tail))
                part = kPartTail;
            else if (IsNearPoint(screen, tip) || IsNearSegment(screen, tip, tail))
                part = kPartWhole;
        }
    }
    return NoteHit(screen, part, select, create);
}

void CAnnPointer::DragTo(POINT screen, int part, RECT& dirty) {
    // The movement is measured from the anchor and added to the saved positions, so rounding does
    // not build up from one mouse move to the next.
    const POINT delta = Sub(ToImage(screen), m_dragAnchor);
    const RECT before = part == kPartIndex ? GetIndexHitRect() : part == kPartValue ? GetValueHitRect() : GetBounds();
    switch (part) {
        case kPartWhole:
            m_origin = Add(m_savedOrigin, delta);
            m_tail = Add(m_savedTail, delta);
            UpdateArrowHead();
            break;
        case kPartIndex: SetPoint1(Add(m_savedP1, delta)); break;
        case kPartValue: SetPoint2(Add(m_savedP2, delta)); break;
        case kPartTail:
            m_tail = Add(m_savedTail, delta);
            UpdateArrowHead();
            break;
        default: return;
    }
    // Taken after the move and joined with the earlier rectangle, so both the old and the new
    // place are repainted.
    const RECT after = part == kPartIndex ? GetIndexHitRect() : part == kPartValue ? GetValueHitRect() : GetBounds();
    dirty = UnionOfRects(dirty, UnionOfRects(before, after));
    if (m_tile != nullptr) m_tile->UpdateInfoTextLine(2);
}

bool CAnnPointer::Edit() { return RunTextEditor(m_valueText); }

int CAnnPointer::FinishCreation() {
    EndCreation();
    m_selected = false;
    // Released with Ctrl: the text editor follows (from the message loop).
    m_editRequested = m_tile != nullptr && GetKeyState(VK_CONTROL) < 0;
    UpdateArrowHead();
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0};
    // Returns 0 when some part of the arrow crosses the image, else 1; the tip itself may lie
    // outside.
    return SegmentHitsRect(RECT{0, 0, image.cx, image.cy}, m_origin, m_tail) ? 0 : 1;
}

std::string CAnnPointer::WriteLine(bool relative) {
    std::string line = WriteText("freepointer_x ", relative);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %d ", m_tail.x, m_tail.y);
    return line + buffer + UrlEncode(m_valueText) + '\n';
}

bool CAnnPointer::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadText(version, line)) return false;
    CLineTokens tokens(line);
    int32_t a = 0, b = 0;
    if (!tokens.Coordinate(a) || !tokens.Coordinate(b)) return false;
    std::string_view text;
    // The text is the last token and may be missing, which reads as an empty text.
    m_valueText = tokens.Next(text) ? UrlDecode(text) : std::string();
    if (version == 2) {
        m_tail = POINT{a, b};
        UpdateArrowHead();
    } else {
        // The older lines carry the direction and size codes.
        const POINT keep1 = m_p1, keep2 = m_p2;
        ApplyDirectionCode(a, b);
        m_p1 = keep1, m_p2 = keep2;
    }
    // Runs once the tail is known, since the label bases depend on it.
    ApplyReadPoints(notify);
    return true;
}
