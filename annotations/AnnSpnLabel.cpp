/*
 * Places, draws, drags and stores the name label of a point on an image, and passes its changes to
 * the host's label registry. Draw measures the text, and the box, leader, bounds and hit tests
 * work from that extent. A drag runs through HitTestPart, BeginDrag and DragTo; DragTo only notes
 * that the group must follow, and ApplyToGroups later turns the point into a patient position for
 * the registry. The spine manager names a new label once, in FinishCreation. Labels read from a
 * line have no patient position, so ApplyToGroups leaves them alone.
 */
#include "annotations/AnnSpnLabel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "annotations/AnnCobb.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "annotations/FigureText.h"
#include "annotations/SpineManager.h"
#include "dicom/DcvImage.h"
#include "settings/TextHelpers.h"
#include "viewport/LocalizerLines.h"
#include "viewport/TileImg.h"

namespace {

POINT Add(POINT a, POINT b) { return POINT{a.x + b.x, a.y + b.y}; }
POINT Sub(POINT a, POINT b) { return POINT{a.x - b.x, a.y - b.y}; }
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
RECT Grow(RECT r, int d) { return RECT{r.left - d, r.top - d, r.right + d, r.bottom + d}; }

ISpineLabelRegistry* Registry() {
    IAnnotationHost* host = GetAnnotationHost();
    return host != nullptr ? host->GetSpineLabels() : nullptr;
}

ISpineManager* Manager() {
    IAnnotationHost* host = GetAnnotationHost();
    return host != nullptr ? host->GetSpineManager() : nullptr;
}

}  // namespace

CAnnSpnLabel::~CAnnSpnLabel() {
    // The registry takes labels by reference, so this one has to leave it before its memory goes.
    if (ISpineLabelRegistry* registry = Registry()) registry->DetachLabel(*this);
}

// Screen pixels, from the extent that the last Draw measured. With the anchor at (100, 50) and a
// 40 by 12 text, type 0 gives x 103 to 143 and type 1 gives x 57 to 97, both with y 44 to 56.
int CAnnSpnLabel::GetTextRect(RECT* out) const {
    const POINT a = ToScreen(m_textAnchor);
    const int w = m_textExtent.cx, h = m_textExtent.cy;
    const int left = m_labelType == 1 ? a.x - w - 3 : a.x + 3;
    if (out != nullptr) *out = RECT{left, a.y - h / 2, left + w, a.y - h / 2 + h};
    return 0;
}

// A box from x 103 to 143 has grown sides at 100 and 146. A point at x 60 lies left of its centre,
// so the leader starts at 100; a point at x 200 gets 146.
POINT CAnnSpnLabel::GetLeaderStart() const {
    RECT r{};
    GetTextRect(&r);
    r = Grow(r, 3);
    const POINT o = ToScreen(m_origin);
    if (Inside(r, o)) return o;
    const int middle = (r.top + r.bottom) / 2;
    return (r.left + r.right) / 2 < o.x ? POINT{r.right, middle} : POINT{r.left, middle};
}

// The saved anchor is set too, so that a later restore does not bring back the position from
// before the round trip.
void CAnnSpnLabel::ReanchorText() { m_textAnchor = m_savedTextAnchor = ToImage(ToScreen(m_textAnchor)); }

bool CAnnSpnLabel::ShowsLeader() const {
    if (m_highlighted) return true;
    const ISpineManager* manager = Manager();
    return manager != nullptr && manager->GetShowLines();
}

void CAnnSpnLabel::Draw(gfx::CGraphics& g, double scale) {
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    // This has to come first: it measures the text, and GetTextRect below needs the new extent.
    CAnnText::Draw(g, scale);
    COLORREF c = WorkingColor(m_dragPart == kPartWhole);
    const POINT o = ToScreen(m_origin);
    DrawHandle(g, o, c);
    if (m_beingCreated || !ShowsLeader()) return;
    RECT r{};
    GetTextRect(&r);
    // The leader aims at the centre of the box but stops at the border. A point on the centre
    // itself gives no direction, so no leader is drawn.
    const POINT e{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    if (e.x == o.x && e.y == o.y) return;
    POINT entry = e;
    if (GetBoxEntrySide(o, e, SIZE{r.right - r.left, r.bottom - r.top}, &entry) == 0) return;
    DrawShadowedLineTo(g, gfx::PointF{float(o.x), float(o.y)}, gfx::PointF{float(entry.x), float(entry.y)},
                       float(std::max(2.0, 2.0 * scale)), 128, 1, c);
}

RECT CAnnSpnLabel::GetBounds() const {
    RECT r{};
    GetTextRect(&r);
    const POINT o = ToScreen(m_origin);
    if (m_highlighted) {
        const POINT s = GetLeaderStart();
        r = UnionOfRects(r, RECT{std::min(o.x, s.x), std::min(o.y, s.y), std::max(o.x, s.x) + 1, std::max(o.y, s.y) + 1});
    }
    r = UnionOfRects(r, RECT{o.x - 2, o.y - 2, o.x + 3, o.y + 3});
    return AddLabelRects(Grow(r, 2), false);
}

void CAnnSpnLabel::SaveState() {
    CAnnText::SaveState();
    m_savedTextAnchor = m_textAnchor;
}

void CAnnSpnLabel::RestoreState() {
    // Tested here as well, because the base call clears the flag; without a saved state the anchor
    // must not be overwritten.
    if (!m_stateSaved) return;
    m_textAnchor = m_savedTextAnchor;
    CAnnText::RestoreState();
}

void CAnnSpnLabel::BeginDrag(int part) {
    SaveState();
    AnchorDrag(part == kPartText ? m_savedTextAnchor : part == kPartIndex ? m_savedP1 : m_savedOrigin, part);
}

// The order settles overlaps: badge, text box, point, then leader. A new label is dragged by its
// point, while grabbing the leader moves point and box together.
int CAnnSpnLabel::HitTestPart(POINT screen, bool select, bool create) {
    int part = kPartNone;
    if (create) {
        m_beingCreated = true;
        SaveState();
        part = kPartPoint;
    } else if (m_indexSize.cx > 0 && Inside(GetIndexRect(), screen)) {
        part = kPartIndex;
    } else if (RECT r{}; GetTextRect(&r), Inside(r, screen)) {
        part = kPartText;
    } else if (IsNearPoint(screen, ToScreen(m_origin))) {
        part = kPartPoint;
    } else if (ShowsLeader() && IsNearSegment(screen, ToScreen(m_origin), GetLeaderStart())) {
        part = kPartWhole;
    }
    return NoteHit(screen, part, select, create);
}

void CAnnSpnLabel::DragTo(POINT screen, int part, RECT& dirty) {
    // The offset is added to the saved positions, not the current ones, so repeated mouse moves do
    // not add up.
    const POINT d = Sub(ToImage(screen), m_dragAnchor);
    const RECT before = GetBounds();
    switch (part) {
        case kPartWhole:
            m_origin = Add(m_savedOrigin, d);
            m_textAnchor = Add(m_savedTextAnchor, d);
            break;
        case kPartIndex: SetPoint1(Add(m_savedP1, d)); break;
        // The box stays; the leader stretches.
        case kPartPoint: m_origin = Add(m_savedOrigin, d); break;
        case kPartText: m_textAnchor = Add(m_savedTextAnchor, d); break;
        default: return;
    }
    // Moving the box alone leaves the point where it is, so the group needs no update. The other
    // parts leave a request that OnDragEnded acts on.
    if (part != kPartText) m_propagationRequest = true;
    dirty = UnionOfRects(dirty, UnionOfRects(before, GetBounds()));
    UpdateMeasurement();
    if (m_tile != nullptr) m_tile->UpdateInfoTextLine(2);
}

int CAnnSpnLabel::FinishCreation() {
    const bool created = m_beingCreated;
    EndCreation();
    // Dragging a new label moves only its point, so the box is brought to the final place here.
    if (m_awaitingName) m_textAnchor = m_savedTextAnchor = m_origin;
    if (m_awaitingName && m_tile != nullptr) {
        m_awaitingName = false;
        if (ISpineManager* manager = Manager()) {
            // These values describe the current name and must be read before NextLabel steps on.
            if (const std::string* text = manager->GetCurrentLabelText()) m_text = *text;
            m_labelType = manager->GetLabelType();
            m_number = manager->GetCurrentIndex();
            m_sizeRegion = manager->GetCurrentRegion();
            const float* sizes = manager->GetSizes();
            if (m_sizeRegion >= 0 && m_sizeRegion <= 10) {
                // Regions 0 to 4 have a size pair each and 5 to 10 share the sixth: region 7 gives
                // pair 5, that is sizes[10] and sizes[11]. Any other region leaves the sizes
                // unchanged.
                const int pair = m_sizeRegion <= 3 ? m_sizeRegion : m_sizeRegion == 4 ? 4 : 5;
                m_regionSize[0] = sizes[2 * pair];
                m_regionSize[1] = sizes[2 * pair + 1];
            }
            manager->NextLabel();
            ReanchorText();
        }
    }
    if (m_text.empty()) return 3;
    const SIZE image = m_owner != nullptr ? m_owner->GetImageSize() : SIZE{0, 0};
    if (m_origin.x < 0 || m_origin.y < 0 || m_origin.x >= image.cx || m_origin.y >= image.cy) return 1;
    if (created) {
        m_propagationRequest = true;
        ApplyToGroups();
    }
    return 0;
}

void CAnnSpnLabel::ApplyToGroups() {
    m_beingCreated = false;
    // A label read from a text (or one that found no position) stays on its
    // image alone.
    if (m_noPatientPosition) return;
    SVector3 p;
    const CDcvImage* image = m_tile != nullptr ? m_tile->GetImage() : nullptr;
    // A position within 1e-5 of the patient origin counts as none. m_noPatientPosition is not
    // cleared again, so later calls for this label return at the top.
    if (image == nullptr || !ImagePointToPatient(image, m_origin.x, m_origin.y, p) ||
        std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) < 1e-5) {
        m_noPatientPosition = true;
        // The tile keeps its labels without a position from now on.
        if (m_owner != nullptr) m_owner->SetKeepsUnplacedSpineLabels(true);
        return;
    }
    // A label with a position replaces those read from a text here; when
    // the tile kept such labels until now, every group comes back to it.
    bool kept = false;
    if (m_owner != nullptr) {
        // Read before it is cleared, as the last step depends on the old setting.
        kept = m_owner->KeepsUnplacedSpineLabels();
        m_owner->SetKeepsUnplacedSpineLabels(false);
        m_owner->DropUnplacedSpineLabels();
    }
    ISpineLabelRegistry* registry = Registry();
    if (registry == nullptr) return;
    registry->UpdateLabel({p.x, p.y, p.z}, *this);
    if (kept) registry->UpdateAll();
}

// The box moves by the same offset as the point. The propagation request stays as it is, so the
// move itself asks for no further update.
void CAnnSpnLabel::MoveLabelTo(POINT image) {
    const POINT d = Sub(image, m_origin);
    m_origin = image;
    m_textAnchor = Add(m_textAnchor, d);
}

SSpineLabelLook CAnnSpnLabel::GetLook() const {
    return SSpineLabelLook{m_text, m_number, m_labelType, m_regionSize[0], m_regionSize[1], m_color};
}

void CAnnSpnLabel::SetLook(const SSpineLabelLook& look) {
    m_text = look.text;
    m_number = look.number;
    m_labelType = look.kind;
    m_regionSize[0] = look.sizeH;
    m_regionSize[1] = look.sizeV;
    m_color = look.colour;
}

bool CAnnSpnLabel::TakePropagationRequest() { return std::exchange(m_propagationRequest, false); }

std::string CAnnSpnLabel::WriteLine(bool relative) {
    std::string line = WriteText("spinelabel_x ", relative);
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, "%d %d %d %d ", m_orientation, m_labelType, m_textAnchor.x, m_textAnchor.y);
    line += numbers;
    line += m_text.empty() ? std::string("<empty>") : UrlEncode(m_text);
    // 7 stands when there is no registry or it reports no group for the label. Out of plane adds
    // 8: a group mask of 5 is written as 13, which ReadLine splits into 5 and 8 again.
    int mask = 7;
    if (const ISpineLabelRegistry* registry = Registry())
        if (const int group = registry->GroupPlaneMask(*this); group >= 0) mask = group;
    std::snprintf(numbers, sizeof numbers, " %d\n", mask | (m_outOfPlane ? 8 : 0));
    return line + numbers;
}

bool CAnnSpnLabel::ReadLine(int version, std::string_view line, bool notify) {
    if (!ReadText(version, line)) return false;
    CLineTokens tokens(line);
    int32_t orientation = 0, type = 0, x = 0, y = 0, mask = 0;
    std::string_view text;
    if (!tokens.Int(orientation) || !tokens.Int(type) || !tokens.Coordinate(x) || !tokens.Coordinate(y) ||
        !tokens.Next(text) || !tokens.Int(mask))
        return false;
    m_orientation = orientation >= 0 && orientation <= 7 ? orientation : 0;
    m_labelType = type == 1 ? 1 : 0;
    m_textAnchor = m_savedTextAnchor = POINT{x, y};
    m_text = text == "<empty>" ? std::string() : UrlDecode(text);
    m_outOfPlane = (mask & 8) != 0;
    if (ISpineLabelRegistry* registry = Registry();
        registry != nullptr && registry->GroupPlaneMask(*this) >= 0)
        registry->SetGroupPlaneMask(*this, mask & 7);
    // Read back from a text: no position in patient space, and no place in
    // the naming sequence (the text does not carry it).
    m_number = kNoSpineLabelNumber;
    // Otherwise FinishCreation would replace the name read here with the manager's current one and
    // step the sequence.
    m_awaitingName = false;
    m_noPatientPosition = true;
    m_beingCreated = false;
    ApplyReadPoints(notify);
    return true;
}
