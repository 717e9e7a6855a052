/*
 * Carries what the markups drawn over an image share: label geometry along a segment, shadowed
 * drawing, hit tests, the course of a drag, the context menu and the common part of the text line.
 * The shape itself stays in derived classes, reached through pure virtuals such as HitTestPart,
 * DragTo and GetBounds. A press passes HitTest, then OnMessage saves the state, drags on moves,
 * and on release gives the finished line to the host; Escape or lost capture restores the saved
 * state. Label sizes are measured while drawing and read later by bounds and hit tests, so a label
 * must be drawn before it can be hit.
 */
#include "annotations/Annotation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "annotations/AnnotationEditText.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationMenu.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "dicom/DcvImage.h"
#include "platform/Gdi.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "viewport/TrackerManager.h"

namespace {

// Lengths below this count as zero. It also guards divisions by a component of a unit direction,
// where a nearly horizontal or vertical direction would give a huge quotient.
constexpr float kDegenerate = 1e-5f;

gfx::Color ColorOf(COLORREF c, BYTE alpha = 255) { return gfx::Color::FromCOLORREF(c, alpha); }

// Green counts twice, so the result runs from 0 for black to 1020 for white.
int Luma(COLORREF c) { return GetRValue(c) + 2 * GetGValue(c) + GetBValue(c); }

RECT Grow(RECT r, int d) { return RECT{r.left - d, r.top - d, r.right + d, r.bottom + d}; }


// Right and bottom edges are outside, so a rectangle without width or height holds no point.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Halves are cut to whole pixels: a width of 5 centred on 10 runs from 8 to 13, the right edge
// exclusive.
RECT CentredRect(POINT centre, SIZE size) {
    const int left = centre.x - size.cx / 2, top = centre.y - size.cy / 2;
    return RECT{left, top, left + size.cx, top + size.cy};
}

}  // namespace

// A scale that is zero, negative or not finite counts as 1. At 1.5 the unit is 48, which gives a
// grip of 12 and a margin of 6.
SAnnotationMetrics SAnnotationMetrics::FromUIScale(double uiScale) {
    if (!std::isfinite(uiScale) || uiScale <= 0) uiScale = 1.0;
    const double unit = 32.0 * uiScale;
    SAnnotationMetrics m;
    m.grip = static_cast<int>(unit * 0.25 + 0.5);
    m.margin = static_cast<int>(unit * 0.125 + 0.5);
    m.scale = uiScale;
    return m;
}

COLORREF ContrastColorOf(COLORREF c) { return Luma(c) < 384 ? RGB(0, 0, 0) : RGB(255, 255, 255); }

// Size 9 at scale 1 is 90 tenths, or 9 points, and becomes 9 * 96 / 72 = 12 pixels.
gfx::CFont MakeAnnotationFont(int weight, double scale, int fontSize) {
    // The size is in points, kept in tenths (at least 1.5 points); the font
    // takes pixels at 96 dots per inch.
    int tenths = static_cast<int>(fontSize * 10 * scale + 0.5);
    if (fontSize > 0 && scale > 0) tenths = std::max(tenths, 15);
    // The floor of 10 tenths matters when the size or scale is not positive, where the line above
    // does not apply; the font then still gets 1 point.
    const float pixels = static_cast<float>(std::max(tenths, 10)) / 10.0f * 96.0f / 72.0f;
    return gfx::CFont(MapFontFamily("Microsoft Sans Serif"), pixels,
                      weight >= 700 ? gfx::FontStyleBold : gfx::FontStyleRegular);
}

// Splits p into a place t along the segment and a signed distance from its line. Between the ends
// t is a fraction; outside it counts pixels, negative before a and 1 plus the overshoot after b.
// For a (0,0), b (100,0) and p (130,20), t becomes 31 and distance -20. GetLabelPositionOnSegment
// turns the pair back into the same point, so both must keep this coding and sign.
void ProjectOnSegment(gfx::PointF a, gfx::PointF b, POINT p, float& t, float& distance) {
    const float dx = b.X - a.X, dy = b.Y - a.Y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // The negated test also catches NaN. On a degenerate segment t and distance keep the values
    // the caller gave them, so they must be initialised before the call.
    if (!(length >= kDegenerate)) return;
    const float ux = dx / length, uy = dy / length;
    const float px = static_cast<float>(p.x) - a.X, py = static_cast<float>(p.y) - a.Y;
    distance = uy * px - ux * py;
    t = (px * ux + py * uy) / length;
    if (t < 0)
        t = t * length;
    else if (t > 1)
        t = (t - 1) * length + 1;
}

// Turns t and offset, coded as ProjectOnSegment gives them, into the centre of the label. With
// keepClear a label too close to the segment is moved outwards and pushed is set; the stored t and
// offset are not touched.
bool GetLabelPositionOnSegment(gfx::PointF a, gfx::PointF b, SIZE label, float t, float offset, bool keepClear,
                               float margin, gfx::PointF& out, bool& pushed) {
    pushed = false;
    const float dx = b.X - a.X, dy = b.Y - a.Y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (!(length >= kDegenerate)) {
        out = a;
        return false;
    }
    const float ux = dx / length, uy = dy / length;
    gfx::PointF base;
    // Outside the segment t is in pixels, so it is multiplied by the unit direction; inside it is
    // a fraction and is multiplied by the full difference.
    if (t < 0)
        base = {a.X + ux * t, a.Y + uy * t};
    else if (t > 1)
        base = {b.X + ux * (t - 1), b.Y + uy * (t - 1)};
    else
        base = {a.X + dx * t, a.Y + dy * t};
    // The normal must match the sign of distance in ProjectOnSegment; turned round, labels would
    // land on the opposite side of the line.
    const float nx = uy, ny = -ux;
    out = {base.X + nx * offset, base.Y + ny * offset};
    if (!keepClear) return true;
    gfx::PointF reference, d;
    float needed;
    // Beyond an end only that end point has to stay clear, so the label is pushed straight away
    // from it.
    if (t < 0 || t > 1) {
        reference = t < 0 ? a : b;
        float vx = out.X - reference.X, vy = out.Y - reference.Y;
        const float dl = std::sqrt(vx * vx + vy * vy);
        // A label centred exactly on the end has no direction of its own and is sent outwards
        // along the line.
        if (dl < kDegenerate)
            vx = t < 0 ? -ux : ux, vy = t < 0 ? -uy : uy;
        else
            vx /= dl, vy /= dl;
        d = {vx, vy};
        const float ax = std::fabs(d.X), ay = std::fabs(d.Y);
        needed = std::min(ax > kDegenerate ? label.cx / ax : 1e9f, ay > kDegenerate ? label.cy / ay : 1e9f);
    } else {
        reference = base;
        // The label stays on the side it was on; an offset of zero counts as the positive side.
        d = offset < 0 ? gfx::PointF{-nx, -ny} : gfx::PointF{nx, ny};
        // Extent of the label box measured across the segment. For a horizontal segment and a 40
        // by 10 label this is 10, so with a margin of 3 the centre must be at least 8 pixels away.
        needed = std::fabs(nx) * label.cx + std::fabs(ny) * label.cy;
    }
    const float minimum = needed / 2 + margin;
    const float current = std::sqrt((out.X - reference.X) * (out.X - reference.X) +
                                    (out.Y - reference.Y) * (out.Y - reference.Y));
    if (current < minimum) {
        out = {reference.X + d.X * minimum, reference.Y + d.Y * minimum};
        pushed = true;
    }
    return true;
}

// Finds the line joining the segment to a label that was moved away from it: foot lies on the
// segment or its nearer end, end on the label's border. On false no leader is wanted, and foot may
// already have been written.
bool GetLeaderLine(gfx::PointF a, gfx::PointF b, gfx::PointF label, SIZE size, float t, float margin,
                   gfx::PointF& foot, gfx::PointF& end) {
    const float dx = b.X - a.X, dy = b.Y - a.Y;
    if (!(std::sqrt(dx * dx + dy * dy) >= kDegenerate)) return false;
    foot = t < 0 ? a : t > 1 ? b : gfx::PointF{a.X + dx * t, a.Y + dy * t};
    float vx = label.X - foot.X, vy = label.Y - foot.Y;
    const float d = std::sqrt(vx * vx + vy * vy);
    if (d < kDegenerate)
        vx = 1, vy = 0;
    else
        vx /= d, vy /= d;
    const float ax = std::fabs(vx), ay = std::fabs(vy);
    // Distance from the label's centre to its border along the leader, half the chord that
    // GetLabelPositionOnSegment computes.
    const float border = std::min(ax > kDegenerate ? size.cx / 2.0f / ax : 1e9f,
                                  ay > kDegenerate ? size.cy / 2.0f / ay : 1e9f);
    const float clearance = t < 0 || t > 1 ? border : (ax * size.cx + ay * size.cy) / 2;
    // A label that was just pushed clear sits at clearance plus margin, so the 2 extra pixels keep
    // it from getting a tiny leader. With a 40 by 10 label straight above the segment and a margin
    // of 3, a leader appears beyond 10 pixels.
    if (d <= clearance + margin + 2) return false;
    end = {foot.X + vx * (d - border), foot.Y + vy * (d - border)};
    return true;
}

// An empty rectangle must be skipped rather than merged, or its corner, often (0,0), would stretch
// the result. If both are empty, b is returned.
RECT UnionOfRects(const RECT& a, const RECT& b) {
    if (a.right <= a.left || a.bottom <= a.top) return b;
    if (b.right <= b.left || b.bottom <= b.top) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// --- CAnnotation ---

CAnnotation::CAnnotation() { m_showIndex = GetAnnotationSettings().showIndex; }

CAnnotation::~CAnnotation() {
    // An open menu closes before the object goes.
    m_menu.reset();
    // The owner and the tracker manager must forget this object before its memory goes. The
    // derived part is already destroyed here, so nothing called from this destructor may reach a
    // pure virtual such as GetBounds.
    if (m_owner != nullptr && m_owner->GetHotAnnotation() == this) m_owner->SetHotAnnotation(nullptr, 0);
    if (m_trackerManager != nullptr) m_trackerManager->RemoveTracker(this, false);
}

// The new number is stored before the owner hears of it, so the owner can read it from the object.
// An unchanged id causes no notice.
void CAnnotation::AssignId(int id) {
    if (id == m_id) return;
    m_id = id;
    if (m_owner != nullptr) m_owner->NoteIdChange(this);
}

void CAnnotation::Place(CAnnotationSet* owner, int id, COLORREF color, POINT origin, int orientation) {
    // The owner is set before the id so that AssignId notifies the new owner.
    m_owner = owner;
    AssignId(id);
    m_color = color;
    m_origin = origin;
    m_orientation = orientation;
}

int CAnnotation::ClassifyRect(const RECT& rect) const {
    if (m_tile == nullptr || m_owner == nullptr) return kTrackerOutside;
    return ClassifyTrackerRect(GetBounds(), rect);
}

// The part is tested without select or create, so merely passing over the object starts no drag.
// It is kept in m_hitPart for GetCursor and for the highlight on the next move. When nothing is
// hit, score stays as it was.
ITrackerObjectAction* CAnnotation::HitTest(int, POINT point, int64_t, int& score, bool& setCursor) {
    (void)setCursor;
    // An object still being drawn (an angle waiting for its second arm)
    // leaves the press to the drawing tool.
    if (!m_visible || m_readOnly || m_owner == nullptr || m_beingCreated) return nullptr;
    m_hitPart = HitTestPart(point, false, false);
    if (m_hitPart == 0) return nullptr;
    score = 2049;
    return this;
}

// Maps the part last hit to a cursor number. Several grips, and any part not listed, switch to 3
// while a drag runs; the shared parts 1 to 3 keep their cursor throughout.
int CAnnotation::GetCursor() {
    const int part = m_hitPart;
    if (part == 0 || part == 35) return 0;
    if (part == 1) return 46;
    if (part == 2 || part == 3 || part == 10) return 47;
    if (part >= 4 && part <= 8) return m_tracking ? 3 : 47;
    if (part == 9 || part == 15 || part == 16) return 48;
    if (part == 11 || part == 13 || part == 18) return 49;
    if (part == 12 || part == 19) return 50;
    if (part == 14 || part == 17) return 51;
    if (part == 34) return 54;
    if (part == 22) return m_tracking ? 3 : 49;
    if (part == 23) return m_tracking ? 3 : 48;
    if (part == 24) return m_tracking ? 3 : 51;
    if (part == 25) return m_tracking ? 3 : 50;
    return m_tracking ? 3 : 47;
}

// The answer is false after a press and as long as a drag runs, and true once no drag is pending.
bool CAnnotation::OnMessage(int code, POINT point, int64_t extra) {
    const bool withView = m_tile != nullptr && m_tile->GetView() != nullptr;
    switch (code) {
        case kTrackLeftDown:
            if (withView) {
                m_tracking = true;
                // Saved before the hit test and BeginDrag can change anything, so that a cancelled
                // drag returns to the geometry as it was at the press.
                SaveState();
                m_hitPart = HitTestPart(point, true, false);
                if (m_hitPart != 0) BeginDrag(m_hitPart);
            }
            return false;
        case kTrackMove: {
            if (!m_highlighted && m_owner != nullptr) m_owner->SetHotAnnotation(this, m_hitPart);
            if (m_tracking) {
                CTileHostBatch batch;
                RECT dirty{};
                // The geometry moves first, then the value text is worked out from it, and only
                // then is the view invalidated.
                DragTo(point, m_hitPart, dirty);
                UpdateMeasurement();
                InvalidateScreen(dirty);
            }
            return !m_tracking;
        }
        case kTrackLeftUp:
            if (m_tracking) {
                // Cleared before the calls below, so that they see an object at rest. A release
                // with no drag running commits nothing.
                m_tracking = false;
                OnDragEnded();
                if (m_tile != nullptr && m_owner != nullptr)
                    if (IAnnotationHost* host = GetAnnotationHost())
                        host->OnAnnotationCommitted(*m_tile, m_owner->IndexOf(this), WriteLine(false));
                if (m_trackerManager != nullptr) m_trackerManager->UpdateTracker(this);
            }
            return true;
        case kTrackKey:
            // Delete over the object (not while it is dragged) deletes it as
            // its menu's "Delete" does; the object is gone on return.
            if ((extra & 0xFFFF) == VK_DELETE && !m_tracking && withView && m_owner != nullptr) {
                CAnnotationPopUpMenu::Perform(m_tile, this, CAnnotationPopUpMenu::kDelete);
                return true;
            }
            if ((extra & 0xFFFF) != 0x1B) return !m_tracking;  // only Escape
            [[fallthrough]];
        // Escape falls through to here, so it undoes a drag just as losing the mouse capture does.
        // Nothing is sent to the host in this case.
        case kTrackCaptureEnded:
            if (m_tracking) {
                CTileHostBatch batch;
                // The bounds must be taken before RestoreState, since afterwards the place the
                // object was dragged to is no longer known.
                const RECT before = GetBounds();
                RestoreState();
                InvalidateScreen(UnionOfRects(before, GetBounds()));
                m_tracking = false;
            }
            return true;
        case kTrackRightDown:
            if (withView)
                if (IAnnotationHost* host = GetAnnotationHost()) host->OnRightPress(*m_tile);
            return false;
        case kTrackRightUp:
            if (withView) OpenMenu(point);
            return true;
        case kTrackLeave:
            // While the menu is open the pointer leaves the object for the menu, and the highlight
            // stays to show what the menu acts on.
            if (!m_menuOpen && m_owner != nullptr && m_owner->GetHotAnnotation() == this)
                m_owner->SetHotAnnotation(nullptr, 0);
            return !m_tracking;
        default:
            return !m_tracking;
    }
}

// Closes a menu still open before making a new one. Without a host, or when the tile's view is not
// a CTileView, it returns false and leaves no menu behind.
bool CAnnotation::OpenMenu(POINT view) {
    m_menu.reset();
    m_menuOpen = false;
    auto* tileView = m_tile != nullptr ? dynamic_cast<CTileView*>(m_tile->GetView()) : nullptr;
    IAnnotationHost* host = GetAnnotationHost();
    if (tileView == nullptr || host == nullptr) return false;
    POINT screen = view;
    ClientToScreen(tileView->GetSafeHwnd(), &screen);
    auto menu = std::make_unique<CAnnotationPopUpMenu>(m_tile, this);
    m_menu = std::move(menu);
    // Set before Show, so that a leave message arriving while the menu comes up does not drop the
    // highlight.
    m_menuOpen = true;
    if (!m_menu->Show(tileView->GetSafeHwnd(), screen, host->GetMenuMetrics(*m_tile))) {
        m_menu.reset();
        m_menuOpen = false;
    }
    return m_menuOpen;
}

// Ownership passes to the caller, so the menu survives an entry that deletes this object; left in
// m_menu, it would be destroyed along with it.
std::unique_ptr<CAnnotationPopUpMenu> CAnnotation::ReleaseMenu() {
    m_menuOpen = false;
    return std::move(m_menu);
}

// The first call ends the drawing: the object is anchored as a whole at its origin and its state
// is saved as the new starting point. On an object already finished it only clears the selection.
void CAnnotation::EndCreation() {
    if (m_beingCreated) {
        m_dragAnchor = m_origin;
        m_beingCreated = false;
        m_dragPart = kPartWhole;
        m_dragAnchorScreen = ToScreen(m_origin);
        SaveState();
    } else {
        m_selected = false;
    }
}

double CAnnotation::GetPixelSpacingX() const {
    if (m_tile != nullptr && m_tile->GetImage() != nullptr) return m_tile->GetImage()->GetPixelSpacingX();
    return m_pixelSpacingX;
}

double CAnnotation::GetPixelSpacingY() const {
    if (m_tile != nullptr && m_tile->GetImage() != nullptr) return m_tile->GetImage()->GetPixelSpacingY();
    return m_pixelSpacingY;
}

COLORREF CAnnotation::WorkingColor(bool partConcerned) const {
    COLORREF c = m_highlighted ? GetAnnotationSettings().selection : m_color;
    if (m_selected && m_tracking && partConcerned) c = ContrastColorOf(c);
    return c;
}

SAnnotationMetrics CAnnotation::Metrics() const {
    return SAnnotationMetrics::FromUIScale(m_owner != nullptr ? m_owner->GetUIScale() : 1.0);
}

int CAnnotation::AnnotationFontSize() const { return GetAnnotationSettings().fontSize; }

POINT CAnnotation::ToScreen(POINT image) const {
    return m_owner != nullptr ? m_owner->ImageToScreen(image, m_owner->GetOrientation()) : image;
}

// Keeps fractions of a pixel, unlike ToScreen, so that anti-aliased lines do not jump between
// whole pixels. Without an owner the image coordinates come back unchanged.
gfx::PointF CAnnotation::ToScreenF(POINT image) const {
    double x = image.x, y = image.y;
    if (m_owner != nullptr) m_owner->ImageToScreenF(x, y);
    return gfx::PointF{static_cast<float>(x), static_cast<float>(y)};
}

POINT CAnnotation::ToImage(POINT screen) const {
    return m_owner != nullptr ? m_owner->ScreenToImage(screen, false) : screen;
}

// The shadow goes first, half transparent, half as wide again and one pixel right and down, so the
// line itself lies on top.
void CAnnotation::DrawShadowedLine(gfx::CGraphics& g, gfx::PointF a, gfx::PointF b, float width, COLORREF c) const {
    const gfx::Color shadow = ShadowColorOf(c) == RGB(255, 255, 255) ? gfx::Color(0x7F, 255, 255, 255)
                                                                     : gfx::Color(0x7F, 0, 0, 0);
    g.DrawLine(shadow, width * 1.5f, {a.X + 1, a.Y + 1}, {b.X + 1, b.Y + 1});
    g.DrawLine(ColorOf(c), width, a, b);
}

void CAnnotation::DrawShadowedLineTo(gfx::CGraphics& g, gfx::PointF a, gfx::PointF b, float width, BYTE alpha,
                                     int dash, COLORREF c) const {
    // The shadow follows the line's own transparency at half strength: an alpha of 200 gives 100.
    g.DrawDashedLine(ColorOf(ShadowColorOf(c), static_cast<BYTE>(alpha / 2)), width * 1.5f, {a.X + 1, a.Y + 1},
                     {b.X + 1, b.Y + 1}, dash);
    g.DrawDashedLine(ColorOf(c, alpha), width, a, b, dash);
}

void CAnnotation::DrawShadowedOutline(gfx::CGraphics& g, std::vector<gfx::PointF> points, float width,
                                      COLORREF c) const {
    // The points are taken by value because the first one is appended to close the outline. Fewer
    // than two points draw nothing.
    if (points.size() < 2) return;
    // Drawn as a polyline back to its start: each stroke begins its own path.
    points.push_back(points.front());
    std::vector<gfx::PointF> shadow(points);
    for (gfx::PointF& p : shadow) p.X += 1, p.Y += 1;
    const int n = static_cast<int>(points.size());
    g.DrawPolyline(ColorOf(ShadowColorOf(c)), width, shadow.data(), n);
    g.DrawPolyline(ColorOf(c), width, points.data(), n);
}

// Three squares on top of each other leave a coloured ring between two shadow edges. At scale 1
// they are 9, 7 and 5 pixels wide; the width 2h + 1 is odd, so p is the middle pixel.
void CAnnotation::DrawHandle(gfx::CGraphics& g, POINT p, COLORREF c) const {
    const double s = Metrics().scale;
    const double b = 3 * s, w = std::max(1.0, s);
    const COLORREF shadow = ShadowColorOf(c);
    auto square = [&](double half, gfx::Color colour) {
        const float h = static_cast<float>(static_cast<int>(half + 0.5));
        g.FillRectangle(colour, gfx::RectF{p.x - h, p.y - h, 2 * h + 1, 2 * h + 1});
    };
    square(b + w, ColorOf(shadow, 0x80));
    square(b, ColorOf(c));
    square(b - w, ColorOf(shadow, 0x80));
}

// The one-pixel bitmap only supplies a graphics object to measure with. Sizes are rounded up so
// that no part of the text falls outside, and an empty text gives a zero size, which the label
// tests read as no label.
SIZE CAnnotation::MeasureLabel(const std::string& text, int weight, double scale) const {
    if (text.empty()) return SIZE{};
    gfx::CBitmap scratch(1, 1);
    gfx::CGraphics g(scratch);
    gfx::StringFormat f;
    f.noWrap = text.find('\n') == std::string::npos;
    const gfx::RectF r = g.MeasureString(text, MakeAnnotationFont(weight, scale, AnnotationFontSize()), gfx::RectF{}, f);
    return SIZE{static_cast<int>(std::ceil(r.Width)), static_cast<int>(std::ceil(r.Height))};
}

void CAnnotation::DrawIndexBadge(gfx::CGraphics& g, POINT p, double scale, COLORREF colour) {
    if (!m_showIndex) {
        // Zeroing the size takes a hidden badge out of the bounds and hit tests, which look at
        // m_indexSize and not at m_showIndex.
        m_indexSize = SIZE{};
        return;
    }
    const std::string text = std::to_string(m_id);
    const SIZE extent = MeasureLabel(text, 400, scale * 0.8);
    m_indexSize = SIZE{extent.cx + 3, extent.cy + 1};
    const RECT r = CentredRect(p, m_indexSize);
    const gfx::RectF box{static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(m_indexSize.cx),
                         static_cast<float>(m_indexSize.cy)};
    g.FillRoundedRectangle(ColorOf(ShadowColorOf(colour)), box, 2.5f);
    g.DrawRoundedRectangle(ColorOf(colour), 1.0f, box, 2.5f);
    // Weight and scale must equal those passed to MeasureLabel above, or the number would not fit
    // its box.
    g.DrawStringCentred(text, MakeAnnotationFont(400, scale * 0.8, AnnotationFontSize()),
                        gfx::PointF{static_cast<float>(p.x), static_cast<float>(p.y)}, ColorOf(colour));
}

void CAnnotation::DrawValueLabel(gfx::CGraphics& g, POINT p, double scale, COLORREF colour) {
    if (!m_showValue) {
        // As with the badge, a zero size makes the hidden label impossible to hit.
        m_valueSize = SIZE{};
        return;
    }
    m_valueSize = MeasureLabel(m_valueText, 400, scale);
    const gfx::CFont font = MakeAnnotationFont(400, scale, AnnotationFontSize());
    const auto x = static_cast<float>(p.x), y = static_cast<float>(p.y);
    g.DrawStringCentred(m_valueText, font, {x + 1, y + 1}, ColorOf(ShadowColorOf(colour)));
    g.DrawStringCentred(m_valueText, font, {x, y}, ColorOf(colour));
}

// The grip area is a square reaching r pixels to each side, edges included.
bool CAnnotation::IsNearPoint(POINT pt, POINT p) const {
    const int r = Metrics().grip;
    return pt.x >= p.x - r && pt.x <= p.x + r && pt.y >= p.y - r && pt.y <= p.y + r;
}

// True within the grip radius of the segment, measured straight across it. Apart from the start
// point itself, points past either end do not count, so the ends need IsNearPoint. Differences are
// taken in 64 bits because their products can exceed 32.
bool CAnnotation::IsNearSegment(POINT pt, POINT a, POINT b) const {
    const int64_t r = Metrics().grip;
    if (pt.x == a.x && pt.y == a.y) return true;
    const int64_t bx = int64_t{b.x} - a.x, by = int64_t{b.y} - a.y;
    const int64_t px = int64_t{pt.x} - a.x, py = int64_t{pt.y} - a.y;
    if (bx == 0 && by == 0) return px * px + py * py <= r * r;
    const int64_t dot = px * bx + py * by, length2 = bx * bx + by * by;
    if (dot < 0 || dot > length2) return false;
    const double cross = static_cast<double>(bx * py - by * px);
    // Compares squared distances without a root or a division. With a radius of 8, a segment from
    // (0,0) to (100,0) and the point (50,6), cross is 600 and 640000 >= 360000 holds. The squares
    // are formed as doubles since they can outgrow 64 bits.
    return static_cast<double>(r * r) * static_cast<double>(length2) >= cross * cross;
}

RECT CAnnotation::GetIndexRect() const { return CentredRect(ToScreen(GetPoint1()), m_indexSize); }
RECT CAnnotation::GetValueRect() const { return CentredRect(ToScreen(GetPoint2(0)), m_valueSize); }
RECT CAnnotation::GetIndexHitRect() const { return Grow(GetIndexRect(), Metrics().margin); }
RECT CAnnotation::GetValueHitRect() const { return Grow(GetValueRect(), Metrics().margin); }

// Widens the bounds by the labels plus their margin. HitTestLabels uses the bare rectangles
// instead, so the margin belongs to the bounds but does not answer a hit.
RECT CAnnotation::AddLabelRects(RECT r, bool withValue) const {
    if (m_indexSize.cx > 0) r = UnionOfRects(r, GetIndexHitRect());
    if (withValue && m_valueSize.cx > 0) r = UnionOfRects(r, GetValueHitRect());
    return r;
}

// Where both labels overlap, the index wins.
int CAnnotation::HitTestLabels(POINT screen, bool withValue) const {
    if (m_indexSize.cx > 0 && Inside(GetIndexRect(), screen)) return kPartIndex;
    if (withValue && m_valueSize.cx > 0 && Inside(GetValueRect(), screen)) return kPartValue;
    return kPartNone;
}

// Besides building the prefix it refreshes m_p1 and m_p2 from the derived geometry. The order of
// fields must match ReadText, and no space is put between keyword and id.
std::string CAnnotation::WriteText(const char* keyword, bool relative) {
    m_p1 = GetPoint1();
    m_p2 = GetPoint2(0);
    POINT a = m_p1, b = m_p2;
    if (relative) {
        // The measurement is brought up to date before the relative points are read.
        UpdateMeasurement();
        a = m_rel1, b = m_rel2;
    }
    char buffer[256];
    // The colour is written as the COLORREF value, so pure red appears as 0000ff.
    std::snprintf(buffer, sizeof buffer, "%s%d %06x %d %d %d %d %d %d %d %d %d | ", keyword, m_id,
                  static_cast<unsigned>(m_color), m_origin.x, m_origin.y, m_showIndex ? 1 : 0, m_showValue ? 1 : 0,
                  a.x, a.y, b.x, b.y, m_orientation);
    return buffer;
}

// All fields are parsed into locals first, so a broken line returns false with the object and the
// caller's line unchanged. On success line is moved on to what follows the bar.
bool CAnnotation::ReadText(int version, std::string_view& line) {
    CLineTokens tokens(line);
    int32_t id = 0, ox = 0, oy = 0, showIndex = 0, showValue = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, orientation = 0;
    uint32_t colour = 0;
    if (!tokens.Int(id) || !tokens.Hex(colour) || !tokens.Coordinate(ox) || !tokens.Coordinate(oy) ||
        !tokens.Int(showIndex) || !tokens.Int(showValue) || !tokens.Coordinate(x1) || !tokens.Coordinate(y1) ||
        !tokens.Coordinate(x2) || !tokens.Coordinate(y2))
        return false;
    // Lines of version 0 have no orientation field; the object then keeps the one it has.
    if (version != 0 && !tokens.Int(orientation)) return false;
    std::string_view bar;
    if (!tokens.Next(bar) || bar.front() != '|') return false;
    AssignId(id);
    m_color = colour;
    m_origin = POINT{ox, oy};
    m_showIndex = showIndex != 0;
    m_showValue = showValue != 0;
    m_p1 = POINT{x1, y1};
    m_p2 = POINT{x2, y2};
    // A value outside 0 to 7 is replaced by 0 and does not reject the line.
    if (version != 0) m_orientation = orientation >= 0 && orientation <= 7 ? orientation : 0;
    line = tokens.Rest();
    return true;
}

// ReadText only fills m_p1 and m_p2; the setters here pass them on to the derived geometry. With
// notify the measurement is renewed before the tracker manager is told.
void CAnnotation::ApplyReadPoints(bool notify) {
    SetPoint1(m_p1);
    SetPoint2(m_p2);
    if (notify) {
        UpdateMeasurement();
        if (m_trackerManager != nullptr) m_trackerManager->UpdateTracker(this);
    }
}

// A plain test, or a miss, leaves the anchors of an earlier drag alone. The part is handed back so
// that a HitTestPart can return this call directly.
int CAnnotation::NoteHit(POINT screen, int part, bool select, bool create) {
    if ((select || create) && part != kPartNone) {
        m_dragAnchor = ToImage(screen);
        m_dragAnchorScreen = screen;
        m_dragPart = part;
        m_selected = true;
    }
    return part;
}

void CAnnotation::AnchorDrag(POINT image, int part) {
    m_dragAnchor = image;
    m_dragAnchorScreen = ToScreen(image);
    m_dragPart = part;
}

// Needs the anchor and part set by NoteHit or AnchorDrag. The anchor does not move here, so delta
// is the whole way from the start and not a step since the last call.
void CAnnotation::DragBy(POINT delta, RECT& dirty) {
    double zx = 1.0, zy = 1.0;
    if (m_tile != nullptr) zx = m_tile->m_dZoomX, zy = m_tile->m_dZoomY;
    // An odd orientation exchanges the image axes on screen, so each screen direction takes the
    // zoom of the other axis.
    if ((m_orientation & 1) != 0) std::swap(zx, zy);
    auto scaled = [](int32_t d, double zoom) {
        if (!(zoom > 1.0) || !std::isfinite(zoom)) return d;
        // At zoom 2.5 a delta of 3 becomes 7 and -3 becomes -7. The clamp comes before the cast
        // because converting a double beyond the int range is undefined.
        const double v = std::trunc(double(d) * zoom);
        return static_cast<int32_t>(std::clamp(v, -1e9, 1e9));
    };
    const POINT target{m_dragAnchorScreen.x + scaled(delta.x, zx), m_dragAnchorScreen.y + scaled(delta.y, zy)};
    DragTo(target, m_dragPart, dirty);
}

void CAnnotation::InvalidateScreen(const RECT& r) const {
    (void)r;
    if (m_tile != nullptr && m_tile->GetView() != nullptr) m_tile->GetView()->Invalidate();
}

bool CAnnotation::RunTextEditor(std::string& field) {
    if (m_tile == nullptr || m_owner == nullptr) return false;
    CAnnotationSet* owner = m_owner;
    // Owner and life token are copied to locals while the object surely exists; after the editor
    // returns, members may not be touched until the check has passed.
    const std::weak_ptr<int> life = owner->LifeToken();
    // The editor works on a copy, so cancelling leaves the field as it was. The field is part of
    // this object and is written only once the object is known to be still there.
    std::string text = field;
    // The editor comes up where the object lies on the view.
    if (!EditAnnotationText(m_tile, text, ToScreen(GetPoint1()))) return false;
    // The editor ran a loop: a played line may have deleted the object.
    if (life.expired() || owner->IndexOf(this) < 0) return false;
    field = text;
    return true;
}
