/*
 * Holds the annotations of one tile and turns points between image pixels and the screen through
 * one orientation code, two zooms and an origin. Objects live in three places: the own list, which
 * the user edits and indices refer to, the imported list, and named groups that are shown or
 * hidden as a whole; the set deletes what stands in them. Text lines and mouse presses both end in
 * the long CreateAnnotation, which numbers, places and files the object. A mouse creation runs
 * from BeginCreation through DragCreation to FinishCreation, and editors follow later from the
 * message loop. The own list has to be back in id order before a new number is looked for, and
 * code that reorders or erases from it must drop the remembered scan.
 */
#include "annotations/AnnotationSet.h"

#include <algorithm>
#include <cmath>

#include "annotations/AnnAngle.h"
#include "annotations/AnnBezier.h"
#include "annotations/AnnBitmapOverlay.h"
#include "annotations/AnnCobb.h"
#include "annotations/AnnFree.h"
#include "annotations/AnnGraphicOverlay.h"
#include "annotations/AnnObstetric.h"
#include "annotations/AnnOval.h"
#include "annotations/AnnPointer.h"
#include "annotations/AnnR2Mark.h"
#include "annotations/AnnRuler.h"
#include "annotations/AnnSpnLabel.h"
#include "annotations/AnnText.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationTasks.h"
#include "annotations/FigureText.h"
#include "annotations/OrientationCube.h"
#include "annotations/OrientationLabels.h"
#include "dicom/OrientationLetters.h"
#include "dicom/DcvImage.h"
#include "settings/Geometry.h"
#include "settings/ModalityTable.h"
#include "settings/TextHelpers.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "viewport/TrackerManager.h"

namespace {

// Bounds for both zooms; since zero lies outside them, a zoom accepted by InZoom can be divided
// by.
constexpr double kMinZoom = 1e-5, kMaxZoom = 10000.0;

// Codes run from 0 to 7, and the odd ones swap the image's axes; anything else counts as unturned.
int SaneOrientation(int code) { return code >= 0 && code <= 7 ? code : 0; }

// Adds a half and cuts the fraction, so 2.5 becomes 3. Non-finite input gives 0, because
// converting it to an integer is undefined, and the limit of 2^30 leaves headroom for the origin
// that callers add afterwards.
int32_t Round(double v) {
    if (!std::isfinite(v)) return 0;
    constexpr double kLimit = double(1 << 30);
    return static_cast<int32_t>(std::clamp(std::trunc(v + 0.5), -kLimit, kLimit));
}

// The image point turned by the orientation code and moved so that the
// turned image starts at (0, 0) (as the tile places it).
POINT OrientImagePoint(POINT p, int code, SIZE image) {
    // The bare turn is made about (0, 0) and can land on negative coordinates. Turning the far
    // corner too shows which axes came out negative; those are shifted by their full length. For a
    // 100 x 50 image and code 1, (10, 20) turns to (-20, 10), the corner to (-50, 100), and the
    // result is (30, 10).
    const POINT v = ApplyOrientation(p, code);
    const POINT corner = ApplyOrientation(POINT{image.cx, image.cy}, code);
    return POINT{v.x + std::max(-corner.x, 0), v.y + std::max(-corner.y, 0)};
}

// Exact reverse of OrientImagePoint: the corner shift comes off first, then the turn is undone.
// With 100 x 50 and code 1, (30, 10) loses 50 in x and (-20, 10) turns back to (10, 20).
POINT UnorientImagePoint(POINT p, int code, SIZE image) {
    const POINT corner = ApplyOrientation(POINT{image.cx, image.cy}, code);
    return InverseOrientation(POINT{p.x - std::max(-corner.x, 0), p.y - std::max(-corner.y, 0)}, code);
}

// NaN and infinity fail here as well, so one test covers the zooms of every caller.
bool InZoom(double z) { return std::isfinite(z) && z >= kMinZoom && z <= kMaxZoom; }

}  // namespace

// A delta has no position, so it is only turned: no corner shift, zoom or origin is applied.
POINT RotateDeltaToScreen(POINT delta, int orientation) { return ApplyOrientation(delta, orientation); }

// --- CAnnotationGroup ---

CAnnotationGroup::~CAnnotationGroup() {
    // A group owns its members, so dropping it from m_groups deletes them. An object that should
    // survive, or that is deleted separately, must be unlinked from m_members first.
    for (CAnnotation* member : m_members) delete member;
}

// The class mask matters for groups of kind 3 only. A mark whose class is 0 is drawn whatever the
// mask says; one of class 2 under mask 1 gives 0 and is left out.
void CAnnotationGroup::Draw(gfx::CGraphics& g, double scale) {
    if (!m_visible) return;
    for (CAnnotation* member : m_members) {
        if (m_kind == 3) {
            const int cadClass = CadMarkClass(*member);
            if (cadClass != 0 && (cadClass & m_cadMask) == 0) continue;
        }
        member->Draw(g, scale);
    }
}

// --- CAnnotationSet ---

CAnnotationSet::CAnnotationSet(CTileImg* tile) : m_tile(tile) {
    // A tile without a usable size leaves the default in place, since m_imageSize serves as a
    // divisor when zooms are worked out.
    if (tile != nullptr && tile->m_sizeImage.cx > 0 && tile->m_sizeImage.cy > 0) m_imageSize = tile->m_sizeImage;
}

// Tasks posted by FinishCreation may still be queued at this point; they hold a weak pointer to
// m_life and do nothing once it has gone with the set.
CAnnotationSet::~CAnnotationSet() {
    m_hot = nullptr;
    m_creating = nullptr;
    DeleteAll();
}

// Takes over how the tile currently shows the image. Both zooms are accepted or neither, so one
// bad value never leaves a mixed pair, while orientation and origin change regardless. The
// displayed size is not derived here; it comes through SetDisplayedSize.
void CAnnotationSet::SetPlacement(int orientation, double scaleX, double scaleY, POINT origin) {
    m_orientation = SaneOrientation(orientation);
    if (InZoom(scaleX) && InZoom(scaleY)) m_zoomX = scaleX, m_zoomY = scaleY;
    m_displayOrigin = origin;
    if (m_tile != nullptr) {
        // Size and spacing are refreshed only when the tile has them, so the last known values
        // stay in force while no image is loaded.
        if (m_tile->m_sizeImage.cx > 0 && m_tile->m_sizeImage.cy > 0) m_imageSize = m_tile->m_sizeImage;
        m_uiScale = m_tile->GetUIScale();
        if (CDcvImage* image = m_tile->GetImage())
            m_pixelSpacingX = image->GetPixelSpacingX(), m_pixelSpacingY = image->GetPixelSpacingY();
    }
}

// Stores the size alone; SetDisplaySize is the one that also recomputes the zooms from it.
void CAnnotationSet::SetDisplayedSize(SIZE size) { m_displaySize = size; }

// An empty size is ignored rather than stored, because SetDisplaySize and the "sized " line divide
// by these values.
void CAnnotationSet::SetImageSize(SIZE size) {
    if (size.cx > 0 && size.cy > 0) m_imageSize = size;
}

// Both spacings are taken together or not at all. Zero passes; negative and non-finite values do
// not.
void CAnnotationSet::SetPixelSpacing(double x, double y) {
    if (std::isfinite(x) && std::isfinite(y) && x >= 0 && y >= 0) m_pixelSpacingX = x, m_pixelSpacingY = y;
}

// The orientation comes from the caller, but zooms and origin are the set's own. m_zoomX belongs
// to the image's x axis, so under an odd code, where that axis runs down the screen, it scales the
// screen's y. Example: 100 x 50, code 1, zooms 2 and 3, origin (0, 0): (10, 20) is oriented to
// (30, 10) and lands on (90, 20).
POINT CAnnotationSet::ImageToScreen(POINT image, int orientation) const {
    orientation = SaneOrientation(orientation);
    const POINT o = OrientImagePoint(image, orientation, m_imageSize);
    const bool odd = (orientation & 1) != 0;
    const double z1 = odd ? m_zoomY : m_zoomX, z2 = odd ? m_zoomX : m_zoomY;
    return POINT{Round(o.x * z1) + m_displayOrigin.x, Round(o.y * z2) + m_displayOrigin.y};
}

// The unrounded counterpart of ImageToScreen, always with the set's own orientation. The switch
// writes out turn and corner shift in one step, and must stay in agreement with OrientImagePoint
// or smooth curves would part from points placed in whole pixels.
void CAnnotationSet::ImageToScreenF(double& x, double& y) const {
    const bool odd = (m_orientation & 1) != 0;
    const double w = m_imageSize.cx, h = m_imageSize.cy;
    double ox = x, oy = y;
    switch (m_orientation) {
        case 1: ox = h - y, oy = x; break;
        case 2: ox = w - x, oy = h - y; break;
        case 3: ox = y, oy = w - x; break;
        case 4: ox = w - x, oy = y; break;
        case 5: ox = h - y, oy = w - x; break;
        case 6: ox = x, oy = h - y; break;
        case 7: ox = y, oy = x; break;
        default: break;
    }
    // The zooms change places for odd codes just as in ImageToScreen, because ox then stems from
    // the image's y.
    x = ox * (odd ? m_zoomY : m_zoomX) + m_displayOrigin.x;
    y = oy * (odd ? m_zoomX : m_zoomY) + m_displayOrigin.y;
}

// Undoes ImageToScreen in reverse order: origin, zoom, corner shift, turn. With 100 x 50, code 1
// and zooms 2 and 3, the screen point (90, 20) goes through (30, 10) back to (10, 20).
POINT CAnnotationSet::ScreenToImage(POINT screen, int orientation, bool clamp) const {
    orientation = SaneOrientation(orientation);
    const bool odd = (orientation & 1) != 0;
    const double z1 = odd ? m_zoomY : m_zoomX, z2 = odd ? m_zoomX : m_zoomY;
    POINT d{screen.x - m_displayOrigin.x, screen.y - m_displayOrigin.y};
    // SetDisplaySize can leave a zoom of 0 for an empty size, hence the guard; below it the screen
    // distance is used undivided.
    if (z1 > 1e-4 && z2 > 1e-4) d = POINT{Round(d.x / z1), Round(d.y / z2)};
    POINT p = UnorientImagePoint(d, orientation, m_imageSize);
    if (clamp) {
        // The upper bound is the width itself, not width - 1: the result is a position that may
        // lie on the far edge, so it must not be used as a pixel index without a further check.
        p.x = std::clamp(p.x, 0, m_imageSize.cx);
        p.y = std::clamp(p.y, 0, m_imageSize.cy);
    }
    return p;
}

// The size is that of the picture on the screen, so its sides are swapped for odd codes before
// they are compared with the image. For a 100 x 50 image under code 1 shown at 150 x 200, a is 200
// and b is 150, giving zooms of 2 and 3.
void CAnnotationSet::SetDisplaySize(SIZE size) {
    m_displaySize = size;
    const bool odd = (m_orientation & 1) != 0;
    const double a = odd ? size.cy : size.cx, b = odd ? size.cx : size.cy;
    if (m_imageSize.cx > 0 && m_imageSize.cy > 0) m_zoomX = a / m_imageSize.cx, m_zoomY = b / m_imageSize.cy;
}

// The opposite of SetDisplaySize: zooms in, displayed size out. Zooms 2 and 3 on a 100 x 50 image
// give 200 x 150, swapped to 150 x 200 under an odd code; fractions of a pixel are cut off. A zoom
// out of range changes nothing.
void CAnnotationSet::SetZoom(double zoomX, double zoomY) {
    if (!InZoom(zoomX) || !InZoom(zoomY)) return;
    m_zoomX = zoomX, m_zoomY = zoomY;
    SIZE size{static_cast<int>(m_imageSize.cx * zoomX), static_cast<int>(m_imageSize.cy * zoomY)};
    if (m_orientation & 1) std::swap(size.cx, size.cy);
    m_displaySize = size;
}

// Returns a bare object that belongs to no list and has no place yet; the caller owns it. An
// unknown kind gives null, which callers have to test because kinds also arrive from outside as
// numbers.
CAnnotation* CAnnotationSet::MakeOfKind(int kind) const {
    switch (kind) {
        case kAnnRuler: return new CAnnRuler();
        case kAnnCalibration: return new CAnnCalib();
        case kAnnArea: return new CAnnArea();
        case kAnnAngle: return new CAnnAngle();
        case kAnnCobbAngle: return new CAnnCOBBAngle();
        case kAnnFree: return new CAnnFree();
        case kAnnPointer: return new CAnnPointer();
        case kAnnLight: return new CAnnLight();
        case kAnnText: return new CAnnText();
        case kAnnSpineLabel: return new CAnnSpnLabel();
        case kAnnFigureNumber: return new CAnnFignr();
        case kAnnTextOverlay: return new CAnnTextOverlay();
        case kAnnGraphicOverlay: return new CAnnGraphicOverlay();
        case kAnnCadMark: return new CAnnR2Mark();
        case kAnnBitmapOverlay: return new CAnnBitmapOverlay();
        case kAnnBezier: return new CAnnBezierLine();
        case kObGsd:
        case kObCrl:
        case kObBpd:
        case kObFl: return new CObMeasureRuler(kind);
        case kObHc:
        case kObAc: return new CObMeasureOval(kind);
        default: return nullptr;  // the other kinds arrive with their classes
    }
}

// Walks the id-ordered list with k as the id expected next and stops at the first object beyond
// it. Ids 1, 2, 4 give 3, with `before` at the object numbered 4, so inserting there keeps the
// order. Duplicates push the count ahead: 1, 1, 2 gives 4, which is still unused.
int CAnnotationSet::NextFreeId(std::list<CAnnotation*>::iterator& before) {
    // The objects before the known prefix's end held no gap when last
    // looked at and none of them changed since; the walk goes on from there.
    m_fresh = nullptr;
    // The object numbered last is picked up by this walk like any other, which is why m_fresh was
    // cleared first: from now on a change to its id does disturb the prefix.
    auto it = m_scanPrefix == 0 ? m_own.begin() : std::next(m_scanLast);
    size_t k = m_scanPrefix + 1;
    for (; it != m_own.end(); ++it, ++k) {
        if (static_cast<int64_t>(k) < (*it)->GetId()) break;
        // Remembering the last gapless object keeps a long run of creations from rescanning the
        // list each time. The iterator stays good only while that element does, hence the
        // ForgetFreeIdScan calls wherever elements go or move.
        m_scanLast = it;
        m_scanPrefix = k;
    }
    before = it;
    return static_cast<int>(k);
}

// The object numbered last stands behind the remembered prefix, so its id may change freely, as
// happens while a line is read into it. A change to another object may open or close a gap inside
// the prefix.
void CAnnotationSet::NoteIdChange(const CAnnotation* annotation) {
    if (annotation != m_fresh) ForgetFreeIdScan();
}

// Creates, numbers, places and files one object. The set adopts the given orientation, and the
// image size unless a side is 0. The returned pointer remains owned by the group, the imported
// list or the own list; null means the kind is unknown and no list has changed.
CAnnotation* CAnnotationSet::CreateAnnotation(int kind, POINT at, COLORREF colour, SIZE imageSize, int orientation,
                                              CAnnotationGroup* group) {
    if (imageSize.cx != 0 && imageSize.cy != 0) SetImageSize(imageSize);
    m_orientation = SaneOrientation(orientation);
    CAnnotation* object = MakeOfKind(kind);
    if (object == nullptr) return nullptr;
    // The smallest positive id not in use (the own list is in id order).
    int id = 0;
    auto before = m_own.end();
    // Imported objects keep id 0: they stand outside the own list, so they take no number from it.
    if (!object->IsImported()) {
        id = NextFreeId(before);
        // Noted before Place so that an id change reported for this object through NoteIdChange
        // leaves the scan intact. The position is still unknown here and is filled in once the
        // object is inserted.
        m_fresh = object;
        m_freshAt = m_own.end();
    }
    object->Place(this, id, colour, at, m_orientation);
    object->SetPixelSpacing(m_pixelSpacingX, m_pixelSpacingY);
    object->SetTile(m_tile);
    if (auto* ruler = dynamic_cast<CAnnRuler*>(object)) {
        ruler->SetSecondPoint(at);
        // The first point sits ten image pixels up and left as seen on the screen. Turning the
        // offset back makes that hold for any orientation: at (100, 100) it is (90, 90) under code
        // 0 and (90, 110) under code 1.
        const POINT offset = InverseOrientation(POINT{-10, -10}, m_orientation);
        ruler->SetPoint1(POINT{at.x + offset.x, at.y + offset.y});
        ruler->UpdateMeasurement();
    } else if (auto* pointer = dynamic_cast<CAnnPointer*>(object)) {
        // A single click gives a whole arrow of the default direction and length.
        int direction = 5, size = 3;
        CAnnPointer::DefaultCodes(m_orientation, m_imageSize, direction, size);
        pointer->ApplyDirectionCode(direction, size);
    } else if (auto* angle = dynamic_cast<CAnnAngle*>(object)) {
        // All points start on the press, so both arms have no length until a drag or a read line
        // opens them.
        angle->SetArms(at, at, at);
        angle->StartSecondArm(at);
        angle->SetCreating();
    } else if (auto* cobb = dynamic_cast<CAnnCOBBAngle*>(object)) {
        cobb->StartAt(at);
    } else if (auto* figure = dynamic_cast<CAnnFignr*>(object)) {
        figure->SetFigureNumber(NextFigureNumber());
    } else if (auto* mark = dynamic_cast<CAnnR2Mark*>(object)) {
        // Without a tile the mark falls back to the image the set itself was given.
        mark->m_image = m_tile != nullptr ? m_tile->GetImage() : m_image;
    } else if (auto* graphic = dynamic_cast<CAnnGraphicOverlay*>(object)) {
        // Placed before its line gives it its points (already image pixels).
        graphic->PlaceOverlay(m_imageSize);
    }
    // The group wins over the imported list, so a read state's objects stay together and can be
    // hidden or dropped as one.
    if (group != nullptr) {
        group->m_members.push_back(object);
    } else if (object->IsImported()) {
        m_imported.push_back(object);
    } else {
        const auto at = m_own.insert(before, object);
        // List iterators survive later insertions, so ReadAnnotationLine can use this one to move
        // the object without searching for it.
        if (m_fresh == object) m_freshAt = at;
        // Only own objects meet the view's trackers at once; members of a shown state are attached
        // by AttachTrackers when SyncTrackers runs.
        if (m_tile != nullptr)
            if (auto* view = dynamic_cast<CTileView*>(m_tile->GetView())) view->Trackers().AddTracker(object);
    }
    return object;
}

// Unlinks the object everywhere, clears the set's pointers to it, and deletes it last. Until it
// has been found the pointer is only compared, never followed, so a pointer the set does not hold
// causes no deletion.
void CAnnotationSet::RemoveAnnotation(CAnnotation* annotation) {
    if (annotation == nullptr) return;
    bool found = false;
    auto unlink = [&](std::list<CAnnotation*>& list) {
        const auto before = list.size();
        list.remove(annotation);
        found |= list.size() != before;
    };
    unlink(m_imported);
    // The object numbered last stands behind the known prefix: the rest of
    // the list keeps its place.
    if (annotation != m_fresh) ForgetFreeIdScan();
    // The scan had to be forgotten before this step, since m_scanLast may refer to the very
    // element being erased.
    unlink(m_own);
    for (auto& group : m_groups) unlink(group->m_members);
    if (m_hot == annotation) m_hot = nullptr;
    if (m_creating == annotation) m_creating = nullptr;
    if (m_pendingAngle == annotation) m_pendingAngle = nullptr;
    // The element behind m_freshAt is gone now; leaving the iterator would let ReadAnnotationLine
    // splice a dead node.
    if (m_fresh == annotation) m_fresh = nullptr, m_freshAt = m_own.end();
    if (found) delete annotation;
}

void CAnnotationSet::DeleteImported() {
    std::list<CAnnotation*> gone;
    // The list is emptied before the first delete, so nothing that runs during destruction can
    // meet a dying object in m_imported.
    gone.swap(m_imported);
    for (CAnnotation* a : gone) {
        if (m_hot == a) m_hot = nullptr;
        delete a;
    }
}

// Empties all three stores, groups included. Callers that want to keep certain groups take them
// out with TakeGroups first and splice them back afterwards.
void CAnnotationSet::DeleteAll() {
    DeleteImported();
    std::list<CAnnotation*> gone;
    gone.swap(m_own);
    // The swap moved the nodes into `gone`, so the remembered position no longer belongs to m_own.
    ForgetFreeIdScan();
    m_hot = m_creating = m_pendingAngle = nullptr;
    for (CAnnotation* a : gone) delete a;
    m_groups.clear();
}

void CAnnotationSet::ShowFigureAnnotations(const std::string& lines, const std::string& label, bool visible,
                                           const void* source) {
    // A CAD report's marks stay: the tile shows them beside any state.
    std::list<std::unique_ptr<CAnnotationGroup>> cad = TakeGroups(3);
    // The tile's own annotations go as well, not just an earlier state: showing a state replaces
    // the content apart from the groups set aside.
    DeleteAll();
    // The kept groups come first in the list and are therefore drawn beneath the state read next.
    m_groups.splice(m_groups.end(), cad);
    if (!lines.empty()) {
        // The lock applies from the start, and groupMode sends all lines into one group of kind 2.
        // If they bring no content, ParseText removes the group and the loop below finds nothing
        // to set.
        ParseText(lines, m_figureLocked, false, true, false, 2, label);
        // The group's objects are not in the own list its numbering scans.
        ForgetFreeIdScan();
        for (auto& group : m_groups)
            if (group->GetKind() == 2) group->m_visible = visible, group->m_source = source;
    }
    Repaint();
}

// Adds a further state beside what is shown, where ShowFigureAnnotations replaces it. Empty lines
// change nothing and cause no repaint.
void CAnnotationSet::AddFigureGroup(const std::string& lines, const std::string& label, bool visible,
                                    const void* source) {
    if (lines.empty()) return;
    const size_t before = m_groups.size();
    ParseText(lines, m_figureLocked, false, true, true, 2, label);
    ForgetFreeIdScan();
    // ParseText drops a group without content, so back() is the new group only if the count grew;
    // otherwise it would be an older group, or there might be none.
    if (m_groups.size() > before) m_groups.back()->m_visible = visible, m_groups.back()->m_source = source;
    Repaint();
}

// Lets the caller decide visibility and mask for each group of kind 2 or 3. It works on a copy,
// and only those two fields are carried back. Nothing is repainted here; the result tells the
// caller whether that is needed.
bool CAnnotationSet::UpdateFigureGroups(const std::function<void(SFigureGroupView&)>& decide) {
    bool changed = false;
    for (auto& group : m_groups) {
        if (group->GetKind() != 2 && group->GetKind() != 3) continue;
        SFigureGroupView view{group->GetKind(), group->m_source, group->m_visible, group->m_cadMask};
        decide(view);
        // Only known class bits are kept for kind 3, and a mask written for kind 2 is ignored, so
        // neither can count as a change by accident.
        const int mask = group->GetKind() == 3 ? view.cadMask & kCadAllClasses : group->m_cadMask;
        if (view.visible == group->m_visible && mask == group->m_cadMask) continue;
        group->m_visible = view.visible;
        group->m_cadMask = mask;
        changed = true;
    }
    return changed;
}

// The flag is stored as well as applied, because ShowFigureAnnotations and AddFigureGroup read
// later states with it.
void CAnnotationSet::SetFigureAnnotationsLocked(bool locked) {
    m_figureLocked = locked;
    for (auto& group : m_groups)
        if (group->GetKind() == 2)
            for (CAnnotation* member : group->m_members) {
                member->SetReadOnly(locked);
                if (locked && m_hot == member) SetHotAnnotation(nullptr, 0);
            }
    // Done at once rather than at the next Draw, so a locked object stops taking the mouse
    // immediately.
    SyncTrackers();
}

// Hidden groups are passed over, except for kind 2, whose lines are returned whether shown or not.
// Objects that write an empty line are left out.
std::vector<std::string> CAnnotationSet::GetGroupLines(int kind) const {
    std::vector<std::string> lines;
    for (const auto& group : m_groups) {
        if (group->GetKind() != kind || (kind != 2 && !group->m_visible)) continue;
        for (CAnnotation* member : group->m_members) {
            // A CAD report's classes the tile does not draw stay out.
            const int cadClass = kind == 3 ? CadMarkClass(*member) : 0;
            if (cadClass != 0 && (cadClass & group->m_cadMask) == 0) continue;
            std::string line = member->WriteLine(false);
            if (!line.empty()) lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::vector<std::string> CAnnotationSet::GetListLines(bool own) const {
    std::vector<std::string> lines;
    for (CAnnotation* a : own ? m_own : m_imported) {
        std::string line = a->WriteLine(false);
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

// Reads a state into the editable lists instead of a group, so its objects can be selected and
// changed one by one. Groups of kind 3 stay; everything else is replaced, also when `lines` is
// empty.
void CAnnotationSet::LoadFigureAnnotations(const std::string& lines) {
    std::list<std::unique_ptr<CAnnotationGroup>> cad = TakeGroups(3);
    DeleteAll();
    m_groups.splice(m_groups.end(), cad);
    if (!lines.empty()) ParseText(lines, false, false, false, false);
    Repaint();
}

// Moves matching groups out, in order, and hands them to the caller. A caller that ignores the
// result destroys them, which is why a hot member is forgotten here.
std::list<std::unique_ptr<CAnnotationGroup>> CAnnotationSet::TakeGroups(int kind) {
    std::list<std::unique_ptr<CAnnotationGroup>> taken;
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        // splice carries the node into the other list, where stepping on from `it` would follow
        // `taken`; the successor is therefore fetched beforehand.
        auto next = std::next(it);
        if ((*it)->GetKind() == kind) {
            for (CAnnotation* member : (*it)->m_members)
                if (m_hot == member) m_hot = nullptr;
            taken.splice(taken.end(), m_groups, it);
        }
        it = next;
    }
    return taken;
}

// Turns the visible states into ordinary editable objects by writing them out and reading them
// back. Hidden states are discarded without being merged.
void CAnnotationSet::MergeFigureGroups() {
    std::string lines;
    // The list returned by TakeGroups lives until the loop ends, so the old objects can still be
    // written here and are gone before their copies are read.
    for (const auto& group : TakeGroups(2))
        if (group->m_visible)
            for (CAnnotation* member : group->m_members) lines += member->WriteLine(false);
    // keepExisting leaves the imported list alone, and the final SortById in ParseText files the
    // new objects among those already there.
    if (!lines.empty()) ParseText(lines, false, false, false, true);
    Repaint();
}

// The previous report always goes, so empty lines simply clear it. A mask without a known class
// bit keeps the group but hides it, and UpdateFigureGroups can bring it back.
void CAnnotationSet::ShowCADAnnotations(const std::string& lines, const std::string& label, int mask,
                                        const void* source) {
    TakeGroups(3);
    if (!lines.empty()) {
        ParseText(lines, true, false, true, true, 3, label);
        ForgetFreeIdScan();
        for (auto& group : m_groups)
            if (group->GetKind() == 3) {
                group->m_cadMask = mask & kCadAllClasses;
                group->m_visible = group->m_cadMask != 0;
                group->m_source = source;
            }
    }
    Repaint();
}

// Reports the first group of kind 3 that has something to say. The three outputs are written only
// when the result is true.
bool CAnnotationSet::GetCadCounts(int& calcifications, int& densities, int& source) const {
    for (const auto& group : m_groups) {
        if (group->GetKind() != 3) continue;
        // The summary counts the report's findings on this image; without
        // one, the finding marks are counted.
        int calc = 0, density = 0, vendor = 0;
        bool summary = false;
        for (const CAnnotation* member : group->m_members) {
            const auto* mark = dynamic_cast<const CAnnR2Mark*>(member);
            if (mark == nullptr) continue;
            if (mark->IsSummary()) {
                // A summary overrides whatever was counted from single marks before it, and ends
                // the search through this group.
                summary = true;
                calc = std::max(0, mark->m_calcCount);
                density = std::max(0, mark->m_densityCount);
                // Each block of 16 mark types maps to one number: types 0 to 15 give 1, and 49
                // gives 49 / 16 + 1 = 4, the same answer the single marks get further down.
                vendor = mark->m_markType / 16 + 1;
                break;
            }
            if (mark->m_markType == 1 || mark->m_markType == 49) ++calc;
            if (mark->m_markType == 2 || mark->m_markType == 50) ++density;
            if (vendor == 0) vendor = mark->m_markType >= 49 ? 4 : 1;
        }
        // A summary with two zero counts still counts as an answer; a group without a summary and
        // without finding marks does not, and the next one is tried.
        if (!summary && calc == 0 && density == 0) continue;
        calcifications = calc, densities = density, source = vendor == 0 ? 1 : vendor;
        return true;
    }
    return false;
}

void CAnnotationSet::DrawCadSymbol(gfx::CGraphics& g, int source, int kind, float x, float y, float diameter) const {
    DrawCadLegendGlyph(g, source, kind, x, y, diameter);
}

// The flag chooses between two separate sets: true deletes the calibration rulers, false deletes
// all own objects except them. Calibrations therefore survive an ordinary delete-all.
void CAnnotationSet::DeleteCalibrations(bool onlyCalibrations) {
    // Has to come before the erasing, since m_scanLast may point at one of the elements about to
    // go.
    ForgetFreeIdScan();
    std::list<CAnnotation*> gone;
    for (auto it = m_own.begin(); it != m_own.end();) {
        if (((*it)->GetKind() == kAnnCalibration) == onlyCalibrations) {
            gone.push_back(*it);
            it = m_own.erase(it);
        } else {
            ++it;
        }
    }
    for (CAnnotation* a : gone) {
        if (m_hot == a) m_hot = nullptr;
        if (m_creating == a) m_creating = nullptr;
        if (m_pendingAngle == a) m_pendingAngle = nullptr;
        delete a;
    }
}

// Three answers: 1 shown, 0 hidden, -1 when there is no skin line. MakeSkinLine relies on -1 to
// tell "not made yet" from "hidden".
int CAnnotationSet::GetSkinLineVisibility() const {
    for (const auto& group : m_groups)
        if (group->GetKind() == kSkinLineGroupKind) return group->m_visible ? 1 : 0;
    return -1;
}

// Does nothing when no skin line exists, and leaves the repainting to the caller.
void CAnnotationSet::SetSkinLineVisible(bool visible) {
    for (const auto& group : m_groups)
        if (group->GetKind() == kSkinLineGroupKind) {
            group->m_visible = visible;
            return;
        }
}

// Builds one curve per segment in a group of its own. An existing skin line, even a hidden one,
// makes it return false. If every segment is refused the empty group still stays and the result is
// true, so the line counts as made.
bool CAnnotationSet::MakeSkinLine(const std::vector<SQVSkinLinePatch>& segments, SIZE imageSize, int orientation,
                                  bool visible) {
    if (GetSkinLineVisibility() >= 0) return false;
    const SAnnotationSettings settings = GetAnnotationHost() ? GetAnnotationHost()->GetSettings() : SAnnotationSettings{};
    CAnnotationGroup* group = AddGroup(kSkinLineGroupKind, "MammoSkinLine");
    for (const SQVSkinLinePatch& segment : segments) {
        // The rounded start only serves to place the object; SetControlPoints gives it the exact
        // values. Limiting to a million first keeps the conversion to 32 bits in range.
        const POINT start{static_cast<int32_t>(std::lround(std::clamp(segment.startX, -1e6, 1e6))),
                          static_cast<int32_t>(std::lround(std::clamp(segment.startY, -1e6, 1e6)))};
        auto* line = dynamic_cast<CAnnBezierLine*>(
            CreateAnnotation(kAnnBezier, start, settings.annotation, imageSize, orientation, group));
        if (line == nullptr) continue;
        // A segment the detector gave out of bounds is not drawn.
        if (!line->SetControlPoints({{{segment.startX, segment.startY},
                                      {segment.control1X, segment.control1Y},
                                      {segment.control2X, segment.control2Y},
                                      {segment.endX, segment.endY}}})) {
            // The group would delete the curve a second time when it goes, so the link is cut
            // before the delete.
            group->m_members.remove(line);
            delete line;
            continue;
        }
        line->SetColor(settings.skinLine & 0xFFFFFF);
    }
    group->m_visible = visible;
    return true;
}

// The set owns the group; the returned pointer holds until the group is removed or taken, and
// adding further groups does not move it.
CAnnotationGroup* CAnnotationSet::AddGroup(int kind, const std::string& name) {
    m_groups.push_back(std::make_unique<CAnnotationGroup>(kind, name));
    return m_groups.back().get();
}

// The members are destroyed with the group, and m_hot is not looked at, so this suits a group
// whose objects have not been offered to the user yet.
void CAnnotationSet::RemoveGroup(CAnnotationGroup* group) {
    m_groups.remove_if([group](const std::unique_ptr<CAnnotationGroup>& g) { return g.get() == group; });
}

// Restores the order that NextFreeId depends on, after lines were read or an id changed. Indices
// obtained earlier may then refer to other objects.
void CAnnotationSet::SortById() {
    // A stable sort keeps two objects of the same id in their order.
    std::vector<CAnnotation*> v(m_own.begin(), m_own.end());
    std::stable_sort(v.begin(), v.end(), [](CAnnotation* a, CAnnotation* b) { return a->GetId() < b->GetId(); });
    m_own.assign(v.begin(), v.end());
    ForgetFreeIdScan();
}

// Marks the n-th own object and unmarks the rest; an n out of range unmarks all and returns null.
// m_hot is left as it is.
CAnnotation* CAnnotationSet::HighlightByIndex(int n) {
    CAnnotation* chosen = nullptr;
    int i = 0;
    for (CAnnotation* a : m_own) {
        a->SetHighlighted(i == n);
        if (i++ == n) chosen = a;
    }
    return chosen;
}

// The result says that at least one own object was measured, not that a value changed.
bool CAnnotationSet::UpdateMeasurements() {
    bool any = false;
    for (CAnnotation* a : m_own) {
        const int k = a->GetKind();
        if (k == 2 || k == 4 || k == 6 || k == 7 || k == 8 || k == 9 || (k >= 15 && k <= 20)) {
            a->UpdateMeasurement();
            any = true;
        }
    }
    return any;
}

// Compares addresses without following the pointer, so it also serves to ask whether an object
// still exists after an editor's message loop. The result fits At until the list changes.
int CAnnotationSet::IndexOf(const CAnnotation* annotation) const {
    int i = 0;
    for (const CAnnotation* a : m_own) {
        if (a == annotation) return i;
        ++i;
    }
    return -1;
}

// At most one object is hot: the old one loses its highlight before the new one gains it. A null
// pointer clears the selection, and setting the same object again costs no repaint.
void CAnnotationSet::SetHotAnnotation(CAnnotation* annotation, int part) {
    (void)part;
    if (annotation == m_hot) return;
    if (m_hot != nullptr) m_hot->SetHighlighted(false);
    if (annotation != nullptr) annotation->SetHighlighted(true);
    m_hot = annotation;
    if (m_tile != nullptr && m_tile->GetView() != nullptr) {
        CTileHostBatch batch;
        m_tile->GetView()->Invalidate();
    }
}

// --- drawing with the mouse ---

bool CAnnotationSet::BeginCreation(int kind, POINT view) {
    // Drops a drag that was never finished, so two creations cannot run side by side. The normal
    // course is this call on the press, DragCreation while moving, and FinishCreation on the
    // release.
    CancelCreation();
    // An angle whose first arm stands takes its second arm from this press.
    if (auto* angle = dynamic_cast<CAnnAngle*>(m_pendingAngle); angle != nullptr && IndexOf(angle) >= 0) {
        m_pendingAngle = nullptr;
        if (kind == kAnnAngle) {
            angle->StartSecondArm(ScreenToImage(view, false));
            m_creating = angle;
            // The part under the press becomes the handle that DragCreation moves.
            m_creatingPart = angle->HitTestPart(view, true, true);
            return true;
        }
        // Another tool was picked between the two presses: the half-made angle is discarded
        // instead of staying behind with one arm.
        RemoveAnnotation(angle);
    }
    m_pendingAngle = nullptr;
    // The obstetric tools measure ultrasound images only.
    if (kind >= kObGsd && kind <= kObFl && m_tile != nullptr &&
        (m_tile->GetImage() == nullptr || m_tile->GetImage()->GetModality() != kModalityUS))
        return false;
    const SAnnotationSettings settings = GetAnnotationSettings();
    const COLORREF colour = kind == kAnnCalibration ? settings.calibration : settings.annotation;
    // The empty size keeps the image size the set already has.
    CAnnotation* object = CreateAnnotation(kind, ScreenToImage(view, false), colour, SIZE{}, m_orientation, nullptr);
    if (object == nullptr) return false;
    m_creating = object;
    m_creatingPart = object->HitTestPart(view, true, true);
    return true;
}

void CAnnotationSet::DragCreation(POINT view) {
    if (m_creating == nullptr) return;
    RECT dirty{};
    // The changed rectangle is collected because DragTo asks for it, but the whole view is
    // redrawn.
    m_creating->DragTo(view, m_creatingPart, dirty);
    if (m_tile != nullptr && m_tile->GetView() != nullptr) m_tile->GetView()->Invalidate();
}

bool CAnnotationSet::IsCreationPending() const {
    // The list is asked as well, so a pointer to an angle that was removed meanwhile does not
    // count as pending.
    return m_pendingAngle != nullptr && IndexOf(m_pendingAngle) >= 0;
}

// Serves the time between the release that ends the first arm and the press that starts the
// second: the open arm follows the mouse, and the view is redrawn only when it moved.
void CAnnotationSet::FollowPendingCreation(POINT view) {
    auto* angle = dynamic_cast<CAnnAngle*>(m_pendingAngle);
    if (angle == nullptr || IndexOf(angle) < 0) return;
    if (angle->FollowSecondArm(ScreenToImage(view, false)) && m_tile != nullptr && m_tile->GetView() != nullptr)
        m_tile->GetView()->Invalidate();
}

// Ends the drag and decides what becomes of the object. -1 means nothing was being drawn; 0 means
// it is kept, possibly with a second arm, a text or a value still to come; after other results it
// has been removed.
int CAnnotationSet::FinishCreation() {
    CAnnotation* object = m_creating;
    if (object == nullptr) return -1;
    m_creating = nullptr;
    int result = object->FinishCreation();
    if (result == CAnnAngle::kBecomesCobb) {
        // The angle's two lines go on as a Cobb angle of the same number.
        auto* angle = static_cast<CAnnAngle*>(object);
        // On success the angle is already deleted and `object` is the new one. On failure the
        // angle still stands in the list and is removed here.
        object = ReplaceByCobb(angle);
        result = object != nullptr ? object->FinishCreation() : 3;
        if (object == nullptr) {
            RemoveAnnotation(angle);
            Repaint();
            return result;
        }
    }
    if (auto* angle = dynamic_cast<CAnnAngle*>(object); result == 0 && angle != nullptr && angle->GetCreationStep() == 2) {
        // Its first arm stands; the next press draws the second.
        m_pendingAngle = angle;
        if (m_tile != nullptr && m_tile->GetView() != nullptr) m_tile->GetView()->Invalidate();
        return result;
    }
    auto* calibration = dynamic_cast<CAnnCalib*>(object);
    if (result == 0 && object->TakeEditRequest()) {
        // The editor runs from the message loop, not inside the mouse handling.
        PostAnnotationTask([this, object, life = std::weak_ptr<int>(m_life)] {
            if (!life.expired()) EditAfterCreation(object, life);
        });
    } else if (result == 0 && calibration != nullptr && calibration->IsAwaitingValue()) {
        // The task carries raw pointers, so it asks the weak pointer before touching the set, and
        // AskCalibrationValue then checks that the ruler is still listed.
        PostAnnotationTask([this, calibration, life = std::weak_ptr<int>(m_life)] {
            if (!life.expired()) AskCalibrationValue(calibration, life);
        });
    } else if (result != 0) {
        // Zero length, wholly outside the image, or a calibration without
        // its value: nothing is kept.
        RemoveAnnotation(object);
    } else if (m_tile != nullptr) {
        // Only a finished object is reported. One that waits for its text or value is reported by
        // EditAfterCreation or AskCalibrationValue after the editor closes.
        if (IAnnotationHost* host = GetAnnotationHost())
            host->OnAnnotationCommitted(*m_tile, IndexOf(object), object->WriteLine(false));
    }
    if (m_tile != nullptr && m_tile->GetView() != nullptr) m_tile->GetView()->Invalidate();
    return result;
}

// The new object is made while the angle still exists, because InitFromAngle reads from it and
// because a failed creation must leave the angle for the caller to deal with.
CAnnotation* CAnnotationSet::ReplaceByCobb(CAnnAngle* angle) {
    auto* cobb = dynamic_cast<CAnnCOBBAngle*>(
        CreateAnnotation(kAnnCobbAngle, angle->GetOrigin(), angle->GetColor(), SIZE{}, m_orientation, nullptr));
    if (cobb == nullptr) return nullptr;
    cobb->InitFromAngle(*angle);
    // Remembered now, since RemoveAnnotation clears m_hot and the selection would otherwise be
    // lost in the exchange.
    const bool hot = m_hot == angle;
    RemoveAnnotation(angle);
    SortById();
    if (hot) SetHotAnnotation(cobb, 0);
    return cobb;
}

void CAnnotationSet::EditAfterCreation(CAnnotation* object, const std::weak_ptr<int>& life) {
    // `life` refers to the posted task's own copy, so it can be read even when the set is gone. It
    // must be tested before IndexOf, which already uses members.
    if (life.expired() || IndexOf(object) < 0) return;
    object->Edit();
    // The editor ran a loop: the set or the object may be gone.
    if (life.expired() || IndexOf(object) < 0) return;
    // A text left empty, or whose middle lies outside the image, goes.
    if (object->GetKind() == kAnnText && (object->IsEmpty() || object->FinishCreation() != 0)) {
        RemoveAnnotation(object);
    } else if (m_tile != nullptr) {
        if (IAnnotationHost* host = GetAnnotationHost())
            host->OnAnnotationCommitted(*m_tile, IndexOf(object), object->WriteLine(false));
    }
    Repaint();
}

void CAnnotationSet::AskCalibrationValue(CAnnCalib* calibration, const std::weak_ptr<int>& life) {
    if (life.expired() || IndexOf(calibration) < 0 || !calibration->IsAwaitingValue()) return;
    // Cleared before the dialog opens, so that a second task queued for the same ruler ends at the
    // test above instead of asking twice.
    calibration->SetAwaitingValue(false);
    calibration->EditValue();
    // The dialog ran a loop: the set or the ruler may be gone.
    if (life.expired() || IndexOf(calibration) < 0) return;
    // A cancelled dialog leaves the ruler uncalibrated; it would show a length without meaning
    // anything, so it is dropped and not reported.
    if (!calibration->IsCalibrated()) {
        RemoveAnnotation(calibration);
    } else if (m_tile != nullptr) {
        if (IAnnotationHost* host = GetAnnotationHost())
            host->OnAnnotationCommitted(*m_tile, IndexOf(calibration), calibration->WriteLine(false));
    }
    Repaint();
}

// Covers the object being dragged, including an angle drawing its second arm, which goes as a
// whole. An angle waiting between presses is left to BeginCreation.
void CAnnotationSet::CancelCreation() {
    if (m_creating == nullptr) return;
    RemoveAnnotation(m_creating);
    m_creating = nullptr;
    if (m_tile != nullptr && m_tile->GetView() != nullptr) m_tile->GetView()->Invalidate();
}

// --- the panel's recorded operations ---

void CAnnotationSet::Repaint() const {
    // Without a tile or view there is nothing to redraw, so callers need no test of their own.
    if (m_tile != nullptr && m_tile->GetView() != nullptr) m_tile->GetView()->Invalidate();
}

// Counts through the own list, the numbering that IndexOf returns. An index out of range gives
// null, which the operations below treat as nothing to do.
CAnnotation* CAnnotationSet::At(int64_t index) const {
    if (index < 0 || index >= static_cast<int64_t>(m_own.size())) return nullptr;
    auto it = m_own.begin();
    std::advance(it, index);
    return *it;
}

// The recorded counterpart of a mouse creation: the object appears in its starting shape, without
// a drag, an editor or a report to the host. Points beyond the coordinate limit are refused.
bool CAnnotationSet::CreateAnnotation(int kind, POINT point, int flag) {
    (void)flag;
    if (point.x < -kFigureCoordinateLimit || point.x > kFigureCoordinateLimit || point.y < -kFigureCoordinateLimit ||
        point.y > kFigureCoordinateLimit)
        return false;
    const SAnnotationSettings settings = GetAnnotationSettings();
    const COLORREF colour = kind == kAnnCalibration ? settings.calibration : settings.annotation;
    if (CreateAnnotation(kind, point, colour, SIZE{}, m_orientation, nullptr) == nullptr) return false;
    Repaint();
    return true;
}

// An index that matches no object clears the current selection.
void CAnnotationSet::SelectAnnotation(int64_t index, int handle, int flag) {
    (void)flag;
    CAnnotation* a = At(index);
    SetHotAnnotation(a, a != nullptr ? handle : 0);
}

void CAnnotationSet::SetAnnotationColor(int64_t index, int colour, int flag) {
    (void)flag;
    if (CAnnotation* a = At(index)) {
        a->SetColor(static_cast<COLORREF>(colour) & 0xFFFFFF);
        Repaint();
    }
}

void CAnnotationSet::ToggleAnnotationIndex(int64_t index, int redraw) {
    if (CAnnotation* a = At(index)) {
        a->SetShowIndex(!a->GetShowIndex());
        if (redraw != 0) Repaint();
    }
}

void CAnnotationSet::ToggleAnnotationValue(int64_t index, bool redraw) {
    if (CAnnotation* a = At(index)) {
        a->ToggleShowValue();
        if (redraw) Repaint();
    }
}

void CAnnotationSet::ToggleTickMarks(int64_t index, bool redraw) {
    CAnnotation* a = At(index);
    if (a == nullptr) return;
    const int k = a->GetKind();
    // The ruler family only.
    if (k != kAnnRuler && k != kAnnCalibration && !(k >= 15 && k <= 17) && k != 20) return;
    a->SetShowTicks(!a->GetShowTicks());
    if (redraw) Repaint();
}

void CAnnotationSet::ToggleExternalAngle(int64_t index, bool redraw) {
    CAnnotation* a = At(index);
    if (a == nullptr || !a->HasExternalAngle()) return;
    a->SetExternalAngle(!a->GetExternalAngle());
    // The angle shown depends on which side is measured, so the value is worked out again after
    // the switch and before the repaint.
    a->UpdateMeasurement();
    if (redraw) Repaint();
}

// Replaces an object's content with that of a keyword line. Lines with an unknown keyword or of
// another kind are ignored, so an annotation never changes its class.
void CAnnotationSet::UpdateAnnotation(int64_t index, const std::string& text) {
    CAnnotation* a = At(index);
    if (a == nullptr) return;
    const int keyword = MatchFigureKeyword(text);
    // Only a line of the object's own kind rebuilds it.
    if (keyword < 0 || FigureKeyword(keyword).kind != a->GetKind()) return;
    std::string_view line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // ReadLine may fail halfway with some fields already overwritten; the saved state puts the
    // object back as it was.
    a->SaveState();
    if (!a->ReadLine(FigureKeyword(keyword).version, line.substr(std::string_view(FigureKeyword(keyword).keyword).size()),
                     true))
        a->RestoreState();
    // A line may carry another id: the list stays in id order.
    SortById();
    Repaint();
}

void CAnnotationSet::RemoveAnnotationAt(int64_t index, int flag) {
    (void)flag;
    if (CAnnotation* a = At(index)) {
        RemoveAnnotation(a);
        Repaint();
    }
}

void CAnnotationSet::DeleteAnnotations(bool calibrationOnly) {
    DeleteCalibrations(calibrationOnly);
    Repaint();
}

// Uses the same split as DeleteCalibrations: the count is the number of objects a deletion with
// this flag would take.
int CAnnotationSet::CountAnnotations(bool calibrationOnly) const {
    int n = 0;
    for (const CAnnotation* a : m_own) n += (a->GetKind() == kAnnCalibration) == calibrationOnly ? 1 : 0;
    return n;
}

std::vector<SCalibrationRuler> CAnnotationSet::GetCalibrationRulers() const {
    std::vector<SCalibrationRuler> rulers;
    for (const CAnnotation* a : m_own) {
        const auto* calibration = dynamic_cast<const CAnnCalib*>(a);
        if (calibration == nullptr) continue;
        rulers.push_back({calibration->GetOrigin(), calibration->GetSecondPoint(), calibration->GetValue(),
                          calibration->GetId()});
    }
    return rulers;
}

// Without a host there is nobody to ask, and the deletion counts as confirmed. The question
// differs in its caption only.
bool CAnnotationSet::ConfirmDeleteAll(bool calibrationOnly) {
    IAnnotationHost* host = GetAnnotationHost();
    return host == nullptr ||
           host->AskYesNo(40008, calibrationOnly ? 40251 : 40250, "Frame/Warnings/DelAllAnnotationsWarning");
}

// --- drawing ---

void CAnnotationSet::Draw(gfx::CGraphics& g, double scale) {
    // Runs with each drawing, so the trackers follow a change of the tile's view or of a state's
    // visibility without a separate call.
    SyncTrackers();
    // Imported objects lie beneath the user's own and ignore the showAnnotations setting, which
    // governs only the second loop.
    for (CAnnotation* a : m_imported)
        if (a->IsVisible()) a->Draw(g, scale);
    if (!GetAnnotationSettings().showAnnotations) return;
    for (CAnnotation* a : m_own)
        if (a->IsVisible()) a->Draw(g, scale);
}

// Draws the calibration rulers alone and does not ask the showAnnotations setting.
void CAnnotationSet::DrawCalibrationRulers(gfx::CGraphics& g, double scale) {
    SyncTrackers();
    for (CAnnotation* a : m_own)
        if (a->IsCalibration() && a->IsVisible()) a->Draw(g, scale);
}

// A separate pass from Draw, so the caller decides whether groups lie above or below the other
// objects.
void CAnnotationSet::DrawGroups(gfx::CGraphics& g, double scale) {
    for (auto& group : m_groups) group->Draw(g, scale);
}

// Tells how much height the bottom ruler takes, so that other drawing can keep clear of it; 0 when
// the mode has none or it cannot be drawn. The parts must match what DrawScaleRulers puts there.
int CAnnotationSet::ScaleRulerBottomBand(double scale, int mode, double spacingX) const {
    // Modes 6-8 put a ruler along the bottom (a horizontal one, so it needs
    // the x spacing).
    if (mode < 6 || mode > 8 || !std::isfinite(spacingX) || spacingX <= 0) return 0;
    if (!std::isfinite(scale) || scale <= 0) scale = 1.0;
    // Its line 2 pixels above the edge, major ticks of 12 units inward, the
    // numbers beyond them with the ruler's margin (half a tick and 3 units).
    gfx::CBitmap scratch(1, 1);
    // The single-pixel bitmap is never shown; it only provides a graphics object to measure text
    // with.
    gfx::CGraphics g(scratch);
    gfx::StringFormat single;
    single.noWrap = true;
    const gfx::RectF number =
        g.MeasureString("0", MakeAnnotationFont(400, scale, GetAnnotationSettings().fontSize), gfx::RectF{}, single);
    const int tick = static_cast<int>(12 * scale), margin = static_cast<int>(6 * scale) + static_cast<int>(3 * scale + 0.5);
    // At scale 1 the tick is 12 and the margin 6 + 3 = 9. With digits 14.2 high, rounded up to 15,
    // the band is 2 + 12 + 9 + 15 + 2 = 40 pixels.
    return 2 + tick + margin + static_cast<int>(std::ceil(number.Height)) + 2;
}

void CAnnotationSet::DrawOrientationCube(gfx::CGraphics& g, const CDcvImage* image, SIZE clip, double scale,
                                         int bottomReserve) {
    if (image == nullptr) return;
    std::string row, column;
    OrientationLetters(image, row, column);
    SCubeLaterality sides;
    // Null unless the image is a mammogram view, where the cube's sides depend on the breast. It
    // points at the local `sides`, so both have to live until the cube is computed.
    const SCubeLaterality* laterality = nullptr;
    if (IsMammogramView(image)) {
        sides.apply = LateralityOf(image);
        sides.leftBreast = image->IsRightBreast() == 0;
        laterality = &sides;
    }
    const SOrientationCube cube = ComputeOrientationCube(image->GetRowDirection(), image->GetColumnDirection(), row,
                                                         column, m_orientation, laterality);
    // The cube is placed within the part of the image that is visible: the displayed rectangle cut
    // to the window.
    RECT area{std::max(m_displayOrigin.x, 0), std::max(m_displayOrigin.y, 0),
              std::min(m_displayOrigin.x + m_displaySize.cx, clip.cx),
              std::min(m_displayOrigin.y + m_displaySize.cy, clip.cy)};
    // Above the scale ruler's band where the image reaches into it.
    if (bottomReserve > 0) area.bottom = std::min<int32_t>(area.bottom, clip.cy - bottomReserve);
    ::DrawOrientationCube(g, cube, m_orientation, area, clip, scale, GetAnnotationSettings().orientation);
}

void CAnnotationSet::DrawScaleRulers(gfx::CGraphics& g, double scale, int mode, double spacingX, double spacingY,
                                     SIZE view) {
    // One bit per window edge: 2 and 8 stand for horizontal rulers, 1 and 4 for vertical ones.
    // Mode 4, for instance, gives 6 = 2 | 4, one of each.
    static const int kEdges[10] = {0, 1, 3, 2, 6, 4, 12, 8, 9, 1};
    if (mode < 1 || mode > 9) return;
    int edges = kEdges[mode];
    const bool ok = [](double s) { return std::isfinite(s) && s > 0; }(spacingX) && std::isfinite(spacingY);
    if (!ok || spacingX <= 0) edges &= ~(2 | 8);
    if (!std::isfinite(spacingY) || spacingY <= 0) edges &= ~(1 | 4);
    const bool odd = (m_orientation & 1) != 0;
    const SAnnotationSettings settings = GetAnnotationSettings();
    auto draw = [&](int side, bool horizontal) {
        if (side == 0) return;
        // Along the screen axis, in image pixels of the axis it shows.
        const double zoom = horizontal != odd ? m_zoomX : m_zoomY;
        const double extent = horizontal ? m_displaySize.cx / 3.0 : m_displaySize.cy / 2.0;
        if (!(zoom > 0) || !std::isfinite(extent / zoom)) return;
        // Converts the wanted screen length to image pixels: a picture 900 wide at zoom 2 gets 900
        // / 3 / 2 = 150. The cap keeps tiny zooms within the coordinate range.
        const int length = std::clamp(static_cast<int>(extent / zoom), 0, kFigureCoordinateLimit);
        if (length <= 0) return;
        // A temporary object outside all lists. It carries id 0 and borrows the set only for its
        // coordinate conversion, so drawing it cannot change the user's annotations.
        CAnnRuler ruler;
        ruler.Place(this, 0, settings.scaleRuler, POINT{0, 0}, m_orientation);
        ruler.SetPixelSpacing(spacingX, spacingY);
        ruler.SetShowIndex(false);
        ruler.SetShowValue(false);
        ruler.SetShowTicks(true);
        const bool alongImageX = horizontal != odd;
        ruler.SetSecondPoint(alongImageX ? POINT{length, 0} : POINT{0, length});
        ruler.SetEdge(side, view);
        ruler.UpdateMeasurement();
        ruler.Draw(g, scale);
    };
    // No table entry has both bits of a pair, so each call gets one side or 0 and draws at most
    // one ruler.
    draw(edges & (2 | 8), true);
    draw(edges & (1 | 4), false);
}

// Chooses the source of the letters in order: the image's direction vectors when both are set,
// then the letters stored in the set, then those of the image. A zero vector counts as not given.
// Without an image only the stored letters remain.
void CAnnotationSet::OrientationLetters(const CDcvImage* image, std::string& row, std::string& column) const {
    row = m_rowLetters, column = m_columnLetters;
    if (image == nullptr) return;
    auto known = [](const Vector3& v) { return v[0] != 0 || v[1] != 0 || v[2] != 0; };
    if (known(image->GetRowDirection()) && known(image->GetColumnDirection())) {
        row = GetOrientationLetters(image->GetRowDirection(), kOrientationLabelThreshold);
        column = GetOrientationLetters(image->GetColumnDirection(), kOrientationLabelThreshold);
    } else if (row.empty() && column.empty()) {
        row = image->GetRowLetters(), column = image->GetColumnLetters();
    }
}

// Letters that come with the block win over those derived from its vectors. m_vectors keeps them
// in full, while m_rowLetters and m_columnLetters hold at most three characters, as after a
// "patient_orientation" line.
void CAnnotationSet::SetOrientationVectors(const SOrientationVectors& block) {
    m_vectors = block;
    if (m_vectors.rowLetters.empty())
        m_vectors.rowLetters = GetOrientationLetters(m_vectors.row, kOrientationLabelThreshold);
    if (m_vectors.columnLetters.empty())
        m_vectors.columnLetters = GetOrientationLetters(m_vectors.column, kOrientationLabelThreshold);
    m_rowLetters = m_vectors.rowLetters.substr(0, 3);
    m_columnLetters = m_vectors.columnLetters.substr(0, 3);
}

namespace {

// Long enough to give a direction (as the screen direction's rule takes it).
bool LongEnough(const std::array<double, 3>& v) {
    // Compares the squared length with 2^-23, so a vector shorter than about 0.00035 gives no
    // direction. NaN fails the comparison and infinity the second test.
    const double squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    return squared > 1.0 / (1 << 23) && std::isfinite(squared);
}

}  // namespace

bool CAnnotationSet::GetScreenRightDirection(std::array<double, 3>& out) const {
    // Row and column are replaced as a pair below: mixing one of the set's directions with one of
    // the image's could describe a plane neither of them has.
    std::array<double, 3> row = m_vectors.row, column = m_vectors.column;
    const CDcvImage* image = m_tile != nullptr && m_tile->GetImage() != nullptr ? m_tile->GetImage() : m_image;
    // A set given no directions of its own shows its image's.
    if ((!LongEnough(row) || !LongEnough(column)) && image != nullptr)
        row = image->GetRowDirection(), column = image->GetColumnDirection();
    // The full letters are preferred and the shortened ones used only in their absence; the
    // image's own letters come in when the set has neither row nor column.
    std::string rowLetters = m_vectors.rowLetters.empty() ? m_rowLetters : m_vectors.rowLetters;
    std::string columnLetters = m_vectors.columnLetters.empty() ? m_columnLetters : m_vectors.columnLetters;
    if (image != nullptr && rowLetters.empty() && columnLetters.empty())
        rowLetters = image->GetRowLetters(), columnLetters = image->GetColumnLetters();
    return ScreenRightDirection(row, column, rowLetters, columnLetters, m_orientation, out);
}

// Works without a set, from bare vectors, for a picture given by centre and size. No laterality
// and no automatic turn is taken into account here.
void DrawOrientationLabelsForVectors(const std::array<double, 3>& row, const std::array<double, 3>& column,
                                     int orientation, gfx::CGraphics& g, POINT centre, SIZE size, SIZE clip,
                                     double scale) {
    const std::string rowLetters = GetOrientationLetters(row, kOrientationLabelThreshold);
    const std::string columnLetters = GetOrientationLetters(column, kOrientationLabelThreshold);
    // In 64 bits: a caller's centre may lie anywhere.
    const int64_t left = int64_t{centre.x} - size.cx / 2, top = int64_t{centre.y} - size.cy / 2;
    // The inner maximum keeps the bounds in order for a negative clip size, which std::clamp
    // requires. For centre 100 and width 50 the edges are 75 and 125; with a clip width of 110 the
    // right one becomes 110.
    auto within = [](int64_t v, int32_t high) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, std::max(0, high))); };
    const RECT rect{within(left, clip.cx), within(top, clip.cy), within(left + size.cx, clip.cx),
                    within(top + size.cy, clip.cy)};
    // A picture wholly outside the clip collapses to an empty rectangle and gets no letters.
    if (rect.right <= rect.left || rect.bottom <= rect.top) return;
    const SAnnotationSettings settings = GetAnnotationSettings();
    const std::array<std::string, 4> texts = OrientationTexts(rowLetters, columnLetters, {});
    const std::array<SOrientationText, 4> placed = LayOutOrientationLetters(texts, orientation, rect, clip, scale, 0);
    DrawOrientationLetters(g, placed, scale, settings.orientation, settings.autoOrientation, settings.fontSize);
}

bool IsMammogramView(const CDcvImage* image) {
    return image != nullptr && image->GetDisplayModality() == kModalityMG && image->HasViewCode();
}

// The returned function keeps the bare image pointer, so it must not be called after the image is
// gone. For other images it is empty and has to be tested before a call.
std::function<std::string(const std::string&)> LateralityOf(const CDcvImage* image) {
    if (!IsMammogramView(image)) return {};
    return [image](const std::string& text) {
        std::string out = text;
        image->ApplyLaterality(out, false);
        return out;
    };
}

// Mammogram views carry their automatic turn in a different place from other images; the result
// lets the letters be coloured as turned by the viewer.
int AutoOrientationOf(const CDcvImage* image) {
    if (image == nullptr) return 0;
    return IsMammogramView(image) ? image->GetMammoTransform() : image->GetAutoFlipState();
}

void CAnnotationSet::DrawOrientationLabels(gfx::CGraphics& g, const CDcvImage* image, SIZE clip, double scale,
                                           int leftBand, int rightBand) {
    std::string row, column;
    OrientationLetters(image, row, column);
    // An image without any orientation shows no letters rather than four "?".
    auto unknown = [](const std::string& t) { return t.empty() || t == "?"; };
    // One known direction is enough to go on; only when both are missing is nothing drawn.
    if (unknown(row) && unknown(column)) return;
    RECT rect{m_displayOrigin.x, m_displayOrigin.y, m_displayOrigin.x + m_displaySize.cx,
              m_displayOrigin.y + m_displaySize.cy};
    rect = RECT{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, clip.cx),
                std::min(rect.bottom, clip.cy)};
    const SAnnotationSettings settings = GetAnnotationSettings();
    const std::array<std::string, 4> texts = OrientationTexts(row, column, LateralityOf(image));
    std::array<SOrientationText, 4> placed =
        LayOutOrientationLetters(texts, m_orientation, rect, clip, scale, AutoOrientationOf(image));
    // The letter at a side with a band moves inward past it; the others stay
    // at the middle of their edges.
    const int left = std::clamp(leftBand, 0, std::max<int>(clip.cx / 2, 0));
    const int right = std::clamp(rightBand, 0, std::max<int>(clip.cx / 2, 0));
    for (SOrientationText& text : placed) {
        // Only a letter in the picture's outer quarter belongs to that side. For a picture from x
        // 20 to 820 and a band of 60, a letter at 30 lies below 220 and moves by 60 - 20 = 40 to
        // 70; the top and bottom letters stay.
        if (left > rect.left && text.at.x < rect.left + rect.Width() / 4) text.at.x += left - rect.left;
        if (right > clip.cx - rect.right && text.at.x > rect.right - rect.Width() / 4)
            text.at.x -= right - (clip.cx - rect.right);
    }
    DrawOrientationLetters(g, placed, scale, settings.orientation, settings.autoOrientation, settings.fontSize);
}

// --- trackers ---

void CAnnotationSet::AttachTrackers(CTrackerManager* manager) {
    if (manager == nullptr) return;
    // An object belongs to one manager at a time: it leaves the old one before joining the new.
    // When it is already in the right one nothing happens, which keeps the repeated calls from
    // Draw cheap.
    auto attach = [manager](CAnnotation* a) {
        if (a->GetTrackerManager() == manager) return;
        if (a->GetTrackerManager() != nullptr) a->GetTrackerManager()->RemoveTracker(a);
        manager->AddTracker(a);
    };
    for (CAnnotation* a : m_own) attach(a);
    // A shown state's unlocked objects take the mouse too; locked or hidden
    // ones leave the manager.
    for (auto& group : m_groups)
        if (group->GetKind() == 2)
            for (CAnnotation* member : group->m_members) {
                if (group->m_visible && !member->IsReadOnly())
                    attach(member);
                else if (member->GetTrackerManager() != nullptr)
                    member->GetTrackerManager()->RemoveTracker(member);
            }
}

// Covers groups of all kinds, unlike AttachTrackers, so no object keeps a manager whose view the
// tile has left.
void CAnnotationSet::DetachTrackers() {
    for (CAnnotation* a : m_own)
        if (a->GetTrackerManager() != nullptr) a->GetTrackerManager()->RemoveTracker(a);
    for (auto& group : m_groups)
        for (CAnnotation* member : group->m_members)
            if (member->GetTrackerManager() != nullptr) member->GetTrackerManager()->RemoveTracker(member);
}

void CAnnotationSet::UpdateTrackers() {
    auto update = [](CAnnotation* a) {
        // Objects without a manager, such as locked or hidden ones, are passed over.
        if (CTrackerManager* manager = a->GetTrackerManager()) manager->UpdateTracker(a);
    };
    for (CAnnotation* a : m_own) update(a);
    for (auto& group : m_groups)
        for (CAnnotation* member : group->m_members) update(member);
}

// Brings the trackers into line with the tile's present view; a tile without one, or a set without
// a tile, takes all objects out of their managers.
void CAnnotationSet::SyncTrackers() {
    auto* view = m_tile != nullptr ? dynamic_cast<CTileView*>(m_tile->GetView()) : nullptr;
    if (view != nullptr)
        AttachTrackers(&view->Trackers());
    else
        DetachTrackers();
}

// --- figure keyword text ---

std::string CAnnotationSet::WriteText(bool relative) {
    // Imported lines come first, then the own ones in list order. Groups are not part of this
    // text; GetGroupLines delivers theirs.
    std::string out;
    for (CAnnotation* a : m_imported) out += a->WriteLine(relative);
    for (CAnnotation* a : m_own) out += a->WriteLine(relative);
    return out;
}

// Takes one line that describes the picture rather than an annotation. Values are read into locals
// first and stored only when the line is complete, so a damaged line leaves the earlier settings;
// only the roi flag is reset by a bad line.
bool CAnnotationSet::ReadHeaderLine(int index, std::string_view line) {
    CLineTokens t(line.substr(std::string_view(FigureKeyword(index).keyword).size()));
    auto zoomOk = [](double z) { return InZoom(z); };
    switch (index) {
        case 1: {  // "sized "
            int32_t a = 0, b = 0, c = 0, d = 0;
            if (!t.Coordinate(a) || !t.Coordinate(b) || !t.Int(c) || !t.Int(d)) return false;
            m_displaySize = SIZE{a, b};
            // Stored inverted: 0 in the text sets m_fitMode to 1, and 1 sets it to 0.
            m_fitMode = c ^ 1;
            m_orientation = SaneOrientation(d);
            const bool odd = (m_orientation & 1) != 0;
            // The zooms follow from the displayed size, as in SetDisplaySize: 150 by 200 under
            // code 1 with a 100 x 50 image gives 2 and 3. If they fall out of range the old zooms
            // stay, but size and orientation are kept.
            const double zx = double(odd ? b : a) / m_imageSize.cx, zy = double(odd ? a : b) / m_imageSize.cy;
            if (zoomOk(zx) && zoomOk(zy)) m_zoomX = zx, m_zoomY = zy;
            // Together with m_lightRead this opens the way for annotation lines in
            // ParseFigureText.
            m_sizedRead = true;
            return true;
        }
        case 2: {  // "offset": checked only
            int32_t a = 0, b = 0;
            return t.Coordinate(a) && t.Coordinate(b);
        }
        case 4: {  // "rescale "
            double x = 0, y = 0;
            int32_t n = 0;
            if (!t.Double(x) || !t.Double(y) || !t.Int(n)) return false;
            m_rescale1 = x, m_rescale2 = y, m_rescale3 = n;
            return true;
        }
        case 5: {  // "pixel "
            double x = 0, y = 0;
            if (!t.Double(x) || !t.Double(y) || x < 0 || y < 0) return false;
            m_pixelSpacingX = x, m_pixelSpacingY = y;
            return true;
        }
        case 6:    // "param " stretch, then as "clip "
        case 8: {  // "clip " z1 a b c d [z2]
            // Starts with the present value, so a "clip " line, which carries no stretch, writes
            // back what was there.
            int32_t stretch = m_stretch;
            if (index == 6 && !t.Int(stretch)) return false;
            double z1 = 0, z2 = 0;
            int32_t a = 0, b = 0, c = 0, d = 0;
            if (!t.Double(z1) || !t.Coordinate(a) || !t.Coordinate(b) || !t.Coordinate(c) || !t.Coordinate(d))
                return false;
            // The second zoom is optional; a line that ends early uses the first for both axes.
            if (t.AtEnd() || !t.Double(z2)) z2 = z1;
            if (!zoomOk(z1) || !zoomOk(z2)) return false;
            m_stretch = stretch;
            m_zoomX = z1, m_zoomY = z2;
            m_displayOrigin = POINT{a, b};
            m_clipSize = SIZE{c, d};
            return true;
        }
        case 7: {  // "stretch "
            int32_t s = 0;
            if (!t.Int(s)) return false;
            m_stretch = s;
            return true;
        }
        case 9:
        case 10: {  // "light " / "dlight "
            double c = 0, w = 0;
            int32_t f1 = 0, f2 = 0;
            if (!t.Double(c) || !t.Double(w) || !t.Int(f1) || !t.Int(f2)) return false;
            m_windowCentre = c, m_windowWidth = w;
            m_lightFlag1 = f1 != 0, m_lightFlag2 = f2 != 0;
            m_lightRead = true;
            return true;
        }
        case 11:  // "setname "
            m_setName = std::string(t.Rest());
            return true;
        case 36: {  // "roi" y|n l t r b
            std::string_view flag;
            int32_t l = 0, tp = 0, r = 0, b = 0;
            // The flag records whether the last roi line was complete. The rectangle and its
            // switch change only if it was, and any first word other than "y" switches it off.
            m_roiRead = t.Next(flag) && t.Coordinate(l) && t.Coordinate(tp) && t.Coordinate(r) && t.Coordinate(b);
            if (m_roiRead) m_roiOn = flag == "y", m_roiRect = RECT{l, tp, r, b};
            return m_roiRead;
        }
        case 37: {  // "patient_orientation" n row column
            int32_t n = 0;
            if (!t.Int(n)) return false;
            m_orientationColor = n;
            std::string_view row, column;
            // Decoded before being cut to three characters, so an escape sequence is not split.
            // Missing letters become empty and the line still counts as read.
            m_rowLetters = t.Next(row) ? UrlDecode(row).substr(0, 3) : std::string();
            m_columnLetters = t.Next(column) ? UrlDecode(column).substr(0, 3) : std::string();
            return true;
        }
        // Other keywords of this sort are accepted without storing anything.
        default: return true;
    }
}

// Turns one keyword line into an object in the group, or in the set's lists when none is given.
// The object is created with a placeholder point and colour that its line then fills; if the line
// cannot be read it is removed again and null returned.
CAnnotation* CAnnotationSet::ReadAnnotationLine(int index, std::string_view line, bool readOnly, bool notify,
                                                CAnnotationGroup* group) {
    const SFigureKeyword& keyword = FigureKeyword(index);
    CAnnotation* object = CreateAnnotation(keyword.kind, POINT{}, 0, m_imageSize, m_orientation, group);
    if (object == nullptr) return nullptr;
    object->SetReadOnly(readOnly);
    // Has to be said before ReadLine, which needs to know that this keyword's lines carry a
    // rotation.
    if (keyword.rotated) object->ExpectRotation();
    if (!object->ReadLine(keyword.version, line.substr(std::string_view(keyword.keyword).size()), notify)) {
        // RemoveAnnotation searches the groups too, so this also undoes an object created inside
        // one.
        RemoveAnnotation(object);
        return nullptr;
    }
    // Read objects keep the order of their lines (the stable sort by id that
    // follows then keeps two of the same number as written).
    if (group == nullptr && !object->IsImported()) {
        if (object == m_fresh && m_freshAt != m_own.end()) {
            // Moves the node to the end in constant time and keeps the iterator good; the search
            // in the other branch would make long texts slow. The remembered prefix is untouched,
            // as the object stood behind it.
            m_own.splice(m_own.end(), m_own, m_freshAt);
        } else {
            ForgetFreeIdScan();
            m_own.remove(object);
            m_own.push_back(object);
        }
    }
    return object;
}

// Reads a complete figure text: picture settings and annotations. Empty text only reports whether
// both required header lines have been seen. Existing own objects stay, while the imported ones
// are replaced.
bool CAnnotationSet::ParseFigureText(std::string_view text, SIZE imageSize, bool notify) {
    if (imageSize.cx > 0 && imageSize.cy > 0) m_imageSize = imageSize;
    if (text.empty()) return m_sizedRead && m_lightRead;
    DeleteImported();
    for (std::string_view line : SplitFigureLines(text)) {
        const int index = MatchFigureKeyword(line);
        if (index < 0) continue;
        if (FigureKeyword(index).kind == 0) {
            // The result is ignored on purpose of the flow: a bad header line is skipped and
            // reading goes on with the next.
            ReadHeaderLine(index, line);
        } else if (m_sizedRead && m_lightRead) {
            // Annotation lines count only after the "sized " and light lines, because placing
            // objects needs the picture's geometry; earlier ones are dropped.
            ReadAnnotationLine(index, line, false, notify, nullptr);
        }
    }
    // The figure's pixel spacing holds for all of its objects, wherever its
    // line stands.
    for (CAnnotation* a : m_own) a->SetPixelSpacing(m_pixelSpacingX, m_pixelSpacingY);
    // Measured only after the spacing has reached the objects, since lengths depend on it.
    if (notify) UpdateMeasurements();
    SortById();
    return m_sizedRead && m_lightRead;
}

// Reads annotation lines alone and skips header lines. With groupMode they form a new group;
// otherwise they join the lists, and keepExisting decides whether the imported objects stay. The
// result tells whether the header lines were read at some time, not whether this text yielded
// anything.
bool CAnnotationSet::ParseText(std::string_view text, bool readOnly, bool notify, bool groupMode, bool keepExisting,
                               int groupKind, const std::string& groupName) {
    if (text.empty()) {
        if (!groupMode && !keepExisting) DeleteImported();
        return m_sizedRead && m_lightRead;
    }
    CAnnotationGroup* group = nullptr;
    if (groupMode)
        group = AddGroup(groupKind, groupName);
    else if (!keepExisting)
        DeleteImported();
    for (std::string_view line : SplitFigureLines(text)) {
        const int index = MatchFigureKeyword(line);
        if (index < 0 || FigureKeyword(index).kind == 0) continue;
        ReadAnnotationLine(index, line, readOnly, notify, group);
    }
    // A group that ended up without content is not kept, so callers must be ready to find none.
    // Only the ungrouped case touches the own list and needs sorting.
    if (group != nullptr && !group->HasContent())
        RemoveGroup(group);
    else if (group == nullptr)
        SortById();
    return m_sizedRead && m_lightRead;
}

// Rewrites annotation lines in relative form without adding anything to the set. Each object
// exists only for its own line and uses the set for its geometry; header lines, unknown keywords
// and unreadable lines are left out of the result.
std::string CAnnotationSet::ConvertToRelative(std::string_view text) {
    std::string out;
    for (std::string_view line : SplitFigureLines(text)) {
        const int index = MatchFigureKeyword(line);
        // Unmatched lines have a negative index and are caught by the same test.
        if (index < 14) continue;
        const SFigureKeyword& keyword = FigureKeyword(index);
        std::unique_ptr<CAnnotation> object(keyword.kind != 0 ? MakeOfKind(keyword.kind) : nullptr);
        if (!object) continue;
        object->Place(this, 0, 0, POINT{}, m_orientation);
        if (keyword.rotated) object->ExpectRotation();
        if (object->ReadLine(keyword.version, line.substr(std::string_view(keyword.keyword).size()), false))
            out += object->WriteLine(true);
    }
    return out;
}

// --- spine labels (the document's spine label groups reach them here) ---

std::vector<ISpineLabel*> CAnnotationSet::GetSpineLabels() const {
    // The pointers remain owned by the set and hold only until the label is removed.
    std::vector<ISpineLabel*> labels;
    for (CAnnotation* object : m_own)
        if (auto* label = dynamic_cast<CAnnSpnLabel*>(object)) labels.push_back(label);
    return labels;
}

// Adds a label on behalf of the document's label groups rather than through a mouse creation, so
// the host is not told. The set owns the label; null means none was made.
ISpineLabel* CAnnotationSet::AddSpineLabel(POINT image) {
    auto* label = dynamic_cast<CAnnSpnLabel*>(
        CreateAnnotation(kAnnSpineLabel, image, GetAnnotationSettings().annotation, SIZE{}, m_orientation, nullptr));
    if (label == nullptr) return nullptr;
    label->SetPropagated();
    Repaint();
    return label;
}

bool CAnnotationSet::DropUnplacedSpineLabels() {
    // While this flag is set, unplaced labels are to stay, and the call reports that nothing was
    // removed.
    if (m_keepUnplacedSpineLabels) return false;
    std::vector<CAnnSpnLabel*> unplaced;
    for (CAnnotation* object : m_own)
        if (auto* label = dynamic_cast<CAnnSpnLabel*>(object); label && label->IsStandAlone() && !label->IsOutOfPlane())
            unplaced.push_back(label);
    // The labels were gathered first because RemoveAnnotation erases from m_own, which would break
    // a loop running over that list.
    for (CAnnSpnLabel* label : unplaced) RemoveAnnotation(label);
    if (!unplaced.empty()) Repaint();
    return !unplaced.empty();
}

void CAnnotationSet::DeleteSpineLabel(ISpineLabel& label) {
    auto* object = dynamic_cast<CAnnSpnLabel*>(&label);
    // A label that stands in another set is left alone. Otherwise the caller's reference is dead
    // once this returns.
    if (object == nullptr || IndexOf(object) < 0) return;
    RemoveAnnotation(object);
    Repaint();
}
