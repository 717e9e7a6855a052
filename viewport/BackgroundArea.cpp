/*
 * Turns the mouse and key messages of one tile view into operations on its image panel: window and
 * level, pan, zoom, linking, registration, crop, annotations, paging and the handling of the scout
 * inset. An area first answers a hit test with the object that is to take the messages, and that
 * object then gets them through OnMessage or, for a drag action, through Begin, Move, End and
 * Cancel. Which tool applies is read from the image panel host, whose tool mode and annotation
 * mode are shared by all views. A drag action keeps its start values in its own members and looks
 * up the panel and tile again at each step, so either may be gone in the middle of a drag.
 */
#include "viewport/BackgroundArea.h"

#include <algorithm>
#include <cmath>

#include "dicom/DcvImage.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/SmartLink.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// GetKeyState reports a key that is down in the high bit of its 16-bit result; the low bit is the
// toggle state and must not count.
bool Held(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// The smallest monitor's size: a drag across four times its width takes the
// window through its whole range.
SIZE SmallestMonitor() {
    // Zero stands for "none found yet". Width and height are minimised apart, so monitors of
    // 1920x1080 and 1080x1920 give 1080x1080, a size that neither of them has.
    SIZE smallest{0, 0};
    for (const SMonitorInfo& m : GetMonitors()) {
        const int w = m.rcMonitor.right - m.rcMonitor.left, h = m.rcMonitor.bottom - m.rcMonitor.top;
        if (w > 0 && (smallest.cx == 0 || w < smallest.cx)) smallest.cx = w;
        if (h > 0 && (smallest.cy == 0 || h < smallest.cy)) smallest.cy = h;
    }
    // With no usable monitor the size falls back to 1024x768, so the drag speed still has a
    // sensible scale to work from.
    if (smallest.cx <= 0) smallest.cx = 1024;
    if (smallest.cy <= 0) smallest.cy = 768;
    return smallest;
}

}  // namespace

// ---- the common action

CImagePanel* CBackgroundAction::Panel() const { return m_view.GetPanel(); }
CTileImg* CBackgroundAction::Tile() const { return m_view.GetTile(); }

// The panel's scaled length for 1.0, or 32 when there is no panel or it has no metrics. It is
// never below 1, because the zoom divides by it.
int CBackgroundAction::Unit() const {
    const CImagePanel* panel = Panel();
    const int unit = panel && panel->m_pMetrics ? panel->m_pMetrics->Scale(1.0f) : 32;
    return std::max(unit, 1);
}

// The pan and the zoom call this once, when they end, and not at every move. Tiles without an
// annotation set are passed over.
void CBackgroundAction::UpdateAnnotationTrackers() const {
    if (CImagePanel* panel = Panel())
        for (CTileImg* tile : panel->GetTiles())
            if (ITileAnnotations* annotations = tile->GetAnnotations()) annotations->UpdateTrackers();
}

bool CBackgroundAction::CanStart() const { return Panel() != nullptr && Tile() != nullptr; }

// ---- window and level

bool CBackgroundLight::Begin(POINT point) {
    // This point stays the base for the whole drag. Unlike the pan, Move does not advance it, so
    // every step sends the total shift since the start, which the panel applies to the windows
    // kept by ShiftLightWindowLevelStart.
    m_ptLast = point;
    CImagePanel* panel = Panel();
    if (panel == nullptr || panel->GetTiles().empty()) return true;
    // The last shift sent has to start at zero with each drag. With a value left over from the
    // previous drag, Move would take an equal first shift for a repetition and skip it.
    m_nLastWidth = m_nLastCentre = 0;
    // Every tile keeps its window as the base of the drag; linked cells and
    // peers take the same base from the line.
    panel->ShiftLightWindowLevelStart(true, true);
    // As for a pan or a zoom, the overlays stay off while the window changes
    // (here, on the linked cells and on the smart link's members).
    panel->SetOverlaysAllowed(false, true);
    return false;
}

void CBackgroundLight::End() {
    // Also reached when the drag is cancelled (Escape, a lost capture).
    if (CImagePanel* panel = Panel()) panel->SetOverlaysAllowed(true, true);
}

void CBackgroundLight::Move(POINT point) {
    CTileImg* tile = Tile();
    CImagePanel* panel = Panel();
    SLightRange range{};
    if (!tile || !panel || !GetLightRange(*tile, range)) return;
    // The differences are widened to 64 bits, which leaves room for the factor of 4 and for the
    // multiplication by the range below.
    int64_t dx = int64_t{point.x} - m_ptLast.x, dy = int64_t{point.y} - m_ptLast.y;
    if (Held(VK_SHIFT)) {
        // The factor applies to the whole distance since the start, not just to the part dragged
        // with Shift down. Pressing or releasing Shift during a drag therefore makes the window
        // jump at the next move.
        dx *= 4;
        dy *= 4;
    }
    // The speed follows the dragged image's range; the panel holds each
    // tile to its own series' range.
    const SIZE monitor = SmallestMonitor();
    const int unit = Unit();
    // The distance that stands for the full range grows with the interface scale: at a unit of 32
    // and a smallest monitor 1024 wide it is 4096 pixels, at a unit of 64 it is 8192. The lower
    // bound of 1 keeps the division below valid.
    const int64_t across = std::max<int64_t>(1, static_cast<int64_t>(4.0 * monitor.cx * unit / 32));
    const int64_t down = std::max<int64_t>(1, static_cast<int64_t>(4.0 * monitor.cy * unit / 32));
    // The shift is counted in whole steps of 1 / range.scale. With a scale of 1, a widest window
    // of 4096 and 4096 pixels across, a drag of 100 pixels gives 4096 * 100 / 4096 = 100. The
    // division truncates toward zero: a widest window of 400 and 10 pixels give 4000 / 4096 = 0,
    // so nothing changes yet.
    const int64_t dWidth = static_cast<int64_t>(std::floor(range.scale * range.widest + 0.5)) * dx / across;
    const int64_t dCentre = static_cast<int64_t>(std::floor(range.scale * (range.high - range.low) + 0.5)) * dy / down;
    // Many pointer moves end in the same whole step. They are dropped here, before the panel and
    // its linked cells are made to redraw for nothing.
    if (dWidth == m_nLastWidth && dCentre == m_nLastCentre) return;
    m_nLastWidth = dWidth;
    m_nLastCentre = dCentre;
    // Dividing by the scale turns the steps back into window units: at a scale of 10, a shift of
    // 25 steps is passed on as 2.5.
    panel->ShiftLightWindowLevel(static_cast<double>(dWidth) / range.scale, static_cast<double>(dCentre) / range.scale,
                                 true, true, true);
}

// ---- pan

bool CBackgroundMove::CanStart() const {
    // The base test comes first because it proves that the tile exists before its flags are read.
    // Only a tile with an explicit zoom can be panned; CBackgroundZoom::Move sets that flag, so a
    // tile zoomed by dragging qualifies.
    return CBackgroundAction::CanStart() && (Tile()->m_nZoomFlags & CTileImg::kZoomExplicit) != 0;
}

bool CBackgroundMove::Begin(POINT point) {
    m_ptLast = point;
    // The overlays stay off while the image moves (here and on the linked
    // cells).
    if (CImagePanel* panel = Panel()) panel->SetOverlaysAllowed(false, true);
    return false;
}

void CBackgroundMove::End() {
    if (CImagePanel* panel = Panel()) panel->SetOverlaysAllowed(true, true);
    UpdateAnnotationTrackers();
}

void CBackgroundMove::Move(POINT point) {
    CTileImg* tile = Tile();
    CImagePanel* panel = Panel();
    if (!tile || !panel) return;
    const POINT delta{point.x - m_ptLast.x, point.y - m_ptLast.y};
    // The last point moves on even when the clamp below allows no movement. After a drag beyond
    // the limit the image therefore follows as soon as the pointer turns back, without first
    // making up the distance lost.
    m_ptLast = point;
    const POINT from = tile->m_ptOrigin;
    // The panel is given the movement that was really possible, not the pointer's. From an origin
    // of 10, a pointer step of 30 asks for 40; if the clamp holds that to 25, all the other tiles
    // move by 15 as well.
    const POINT to = tile->ClampOrigin(POINT{from.x + delta.x, from.y + delta.y});
    const POINT moved{to.x - from.x, to.y - from.y};
    if (moved.x == 0 && moved.y == 0) return;
    // Every tile of the panel moves with the one dragged, and so do the
    // linked cells and the smart link's members.
    panel->MoveImagePosition(moved.x, moved.y, true, true, true);
}

// ---- zoom

bool CBackgroundZoom::Begin(POINT point) {
    // The zoom is measured from the press, not from where the drag began.
    m_press = m_ptPress;
    m_ptLast = point;
    // The unit is fixed for the whole drag, so a change of scale on the way cannot alter the zoom
    // that belongs to a given pointer distance.
    m_unit = Unit();
    CImagePanel* panel = Panel();
    CTileImg* tile = Tile();
    // Written as a negated comparison, the factor test also refuses a NaN. The image sizes are
    // divisors further down. All refusals come before the host is told of a zoom drag, so a
    // refused start leaves nothing to undo.
    if (!panel || !tile || !(tile->m_dDisplayFactorX > 0) || tile->m_sizeImage.cx <= 0 || tile->m_sizeImage.cy <= 0)
        return true;
    // Each Move works from these three start values and not from the result of the move before, so
    // rounding does not build up during a long drag.
    m_dStartScale = tile->m_dDisplayFactorX;
    m_dStartOriginX = tile->m_dOriginX;
    m_dStartOriginY = tile->m_dOriginY;
    // The anchor, as fractions of the image, for the members and peers.
    const POINT pixel = tile->MapViewPointToImage(m_press, true);
    // The fractions do not depend on the image size: a press on pixel (128, 64) of a 512 x 256
    // image is sent as (0.25, 0.25), which members with another matrix can apply to their own
    // images.
    panel->StartDynZoomFactorRel(double(pixel.x) / tile->m_sizeImage.cx, double(pixel.y) / tile->m_sizeImage.cy, true);
    // From here on three things are switched: the host's zoom-drag state, wheel cycling and the
    // overlays. End switches each of them back, so a new early return must not be put between
    // these lines.
    if (ITileHost* host = GetTileHost()) host->SetZoomDragging(true);
    ImagePanelHostOrDefault().SetWheelCyclingAllowed(false);
    panel->SetOverlaysAllowed(false, true);
    return false;
}

void CBackgroundZoom::Move(POINT point) {
    // Only vertical movement changes the zoom; a purely horizontal move has nothing to do.
    if (point.y == m_ptLast.y) return;
    m_ptLast = point;
    CImagePanel* panel = Panel();
    CTileImg* tile = Tile();
    if (!panel || !tile || !(tile->m_dDisplayFactorX > 0)) return;
    // The factor is a power of two of the distance from the press. At a unit of 32, 256 pixels up
    // give 2, 256 pixels down give 0.5, and a return to the height of the press gives 1, the zoom
    // at the start.
    const double k = std::exp2(static_cast<double>(m_press.y - point.y) / (8.0 * m_unit));
    // The image point under the press stays under it: the origin the
    // dragged tile needs, reached by a pan before the zoom that keeps it.
    auto place = [k](int press, double origin) { return std::clamp(press - (press - origin) * k, -1e9, 1e9); };
    // The distance from the origin to the press grows by k while the press stays in place. With a
    // press at 300, a start origin of 100 and k = 2, the origin wanted is 300 - 200 * 2 = -100;
    // the image point then lies 400 from it, at 300 again.
    const double wantX = place(m_press.x, m_dStartOriginX), wantY = place(m_press.y, m_dStartOriginY);
    // The pan is what still separates the tile's present origin from the one wanted. It is clamped
    // before rounding, because after an extreme zoom the difference might not fit into 32 bits.
    const POINT pan{static_cast<int32_t>(std::lround(std::clamp(wantX - tile->m_dOriginX, -1e8, 1e8))),
                    static_cast<int32_t>(std::lround(std::clamp(wantY - tile->m_dOriginY, -1e8, 1e8)))};
    // The alignment and fit bits have to go, since the tile now has a scale and an origin of its
    // own; the other mode bits are kept.
    const int mode = (tile->m_nZoomFlags & ~(CTileImg::kAlignMask | CTileImg::kZoomAligned | CTileImg::kFitMask)) |
                     CTileImg::kZoomExplicit;
    // SetZoom is given a ratio to the present factor, while k is measured from the start. With a
    // start factor of 0.5, k = 2 and a present factor of 0.8, the ratio is 1.25, which leads to
    // 1.0.
    const double ratio = m_dStartScale * k / tile->m_dDisplayFactorX;
    panel->SetZoom(mode, ratio, ratio, pan, 0, true);
}

void CBackgroundZoom::End() {
    // The two host states are restored before the panel is looked at, so they are reset even if
    // the panel has gone during the drag.
    if (ITileHost* host = GetTileHost()) host->SetZoomDragging(false);
    ImagePanelHostOrDefault().SetWheelCyclingAllowed(true);
    CImagePanel* panel = Panel();
    if (panel == nullptr) return;
    {
        // The batch spans the overlays and the layout of every tile. It ends with this block,
        // before the annotation trackers are updated from the finished layouts.
        CTileHostBatch batch;
        panel->SetOverlaysAllowed(true, true);
        for (CTileImg* tile : panel->GetTiles()) tile->UpdateLayout(false);
    }
    UpdateAnnotationTrackers();
}

// ---- the attach tool

void CMouseActionAttach::End() {
    CTileImg* tile = Tile();
    if (tile == nullptr) return;
    ITileHost* host = GetTileHost();
    // Without a host there is nobody to refuse, and the attachment is toggled directly.
    if (host != nullptr && host->RefuseReportAttachment(*tile)) return;
    tile->ToggleReportAttachment();
}

// ---- the link tool

void CBackgroundLink::End() {
    CImagePanel* panel = Panel();
    POINT screen = m_ptLast;
    // The drag may end over another panel's window, so the view's client point is turned into a
    // screen point before the host looks for a panel there. A drag that ends on its own panel, or
    // on none, links nothing.
    ClientToScreen(m_view.GetSafeHwnd(), &screen);
    CImagePanel* other = ImagePanelHostOrDefault().PanelAtScreenPoint(screen);
    if (panel != nullptr && other != nullptr && other != panel) LinkPanels(*panel, *other);
}

// ---- two-point registration

CMouseActionSpatialRegistration::CMouseActionSpatialRegistration(CTileView& view, ITrackerObject& owner)
    : CBackgroundAction(view, owner, 4, 22), m_bCannotRegister(!view.CanRegisterSpatially()) {}

// Whether the view can register at all was settled when the tool was made, so during the drag only
// the position decides. Cursor 22 stands for a point that can be picked, 23 for one that cannot.
int CMouseActionSpatialRegistration::GetCursor() {
    return m_bCannotRegister || !m_view.IsPointInImage(m_ptLast) ? 23 : 22;
}

// Runs once for each click of a pair. The host keeps the first point between the two, because the
// second click usually comes from another view, with a tool object of its own. The second click
// yields the translation and clears the stored point.
void CMouseActionSpatialRegistration::End() {
    m_bPicked = false;
    CImagePanel* panel = Panel();
    CTileImg* tile = Tile();
    std::array<double, 3> point{};
    // A click that gives no patient position returns here and leaves a first point that is already
    // waiting untouched, so the user can simply click again.
    if (m_bCannotRegister || panel == nullptr || tile == nullptr || !m_view.IsPointInImage(m_ptLast) ||
        !m_view.ViewPointToPatient(m_ptLast, point))
        return;
    IImagePanelHost& host = ImagePanelHostOrDefault();
    const std::string& frame = tile->GetImage()->GetFrameOfReferenceUid();
    const IImagePanelHost::SRegistrationPick* pick = host.GetRegistrationPick();
    if (pick == nullptr) {
        // The first point waits, in mode 4, for the second click.
        host.SetMouseToolMode(kMouseToolMode);
        host.SetRegistrationPick(IImagePanelHost::SRegistrationPick{panel, tile, frame, point});
        tile->SetRegistrationMark(tile->MapViewPointToImage(m_ptLast, true));
        m_bPicked = true;
        return;
    }
    // The pick is copied because the pointer refers to the host's own record, which is cleared
    // below while the values are still needed.
    const IImagePanelHost::SRegistrationPick first = *pick;
    // The shift leads from the first point to the second: (10, 0, 5) followed by (12, 0, -3) gives
    // (2, 0, -8). The order of the panels and frames in the call below has to match this
    // direction.
    const std::array<double, 3> shift{point[0] - first.point[0], point[1] - first.point[1],
                                      point[2] - first.point[2]};
    host.ClearRegistrationPick();
    // If the stored pick no longer names a panel, no translation is added, but the pick is still
    // cleared and the tool still goes back to linking.
    if (first.panel != nullptr) host.AddRegistrationTranslation(*first.panel, *panel, first.frame, frame, shift);
    host.SetMouseToolMode(CBackgroundLink::kMouseToolMode);
}

// ---- the rubber-band tools

CMouseActionROICrop::CMouseActionROICrop(CTileView& view, ITrackerObject& owner)
    : CMouseActionRubberBand(view, owner, CTileImg::kRubberBandCrop) {}

CMouseActionROIWL::CMouseActionROIWL(CTileView& view, ITrackerObject& owner)
    : CMouseActionRubberBand(view, owner, CTileImg::kRubberBandWindowLevel) {}

// Both rubber-band tools draw the same band. Their kind matters only in End, where the tile is
// told what the finished band is for.
bool CMouseActionRubberBand::Begin(POINT point) {
    CTileImg* tile = Tile();
    if (tile == nullptr) return true;
    m_ptLast = point;
    tile->StartRubberBand(point);
    return false;
}

void CMouseActionRubberBand::Move(POINT point) {
    if (point == m_ptLast) return;
    m_ptLast = point;
    if (CTileImg* tile = Tile()) tile->MoveRubberBand(point);
}

void CMouseActionRubberBand::Cancel() {
    // The flag makes the cancel work once: a second call, or one after the drag has ended, does
    // not reach the tile.
    if (!m_active) return;
    m_active = false;
    if (CTileImg* tile = Tile()) tile->CancelRubberBand();
}

void CMouseActionRubberBand::End() {
    if (CTileImg* tile = Tile()) tile->EndRubberBand(m_kind);
}

// ---- the 3D cursor

bool CMouseActionMagicX::Begin(POINT point) {
    m_ptLast = point;
    CTileView::SetNavigatingView(&m_view);
    m_view.NavigateToPoint(point);
    // The mode is read from the keyboard once, at the start; later changes come in through OnKey.
    m_bCtrlMode = Held(VK_CONTROL);
    if (m_bCtrlMode) AlignLink();
    return false;
}

void CMouseActionMagicX::Move(POINT point) {
    if (point.x == m_ptLast.x && point.y == m_ptLast.y) return;
    m_ptLast = point;
    m_view.NavigateToPoint(point);
    if (m_bCtrlMode) AlignLink();
}

void CMouseActionMagicX::AlignLink() {
    CImagePanel* panel = Panel();
    if (ISmartLink* link = panel != nullptr ? panel->GetSmartLink() : nullptr) link->AlignMembersTo(*panel);
}

// Lets Ctrl switch the alignment of the linked members on and off while the button is held,
// without a pointer move.
bool CMouseActionMagicX::OnKey(int64_t extra) {
    if ((extra & 0xFFFF) != VK_CONTROL) return false;
    const uint64_t flags = static_cast<uint64_t>(extra) >> 16;
    // Above the key code, the extra value carries flags laid out as in a Windows key message: bit
    // 30 tells that the key was down before, bit 31 that it is being released. A first press has
    // neither, a repeat has only bit 30 and a release has both. Repeats thus match neither branch
    // below and do not align the members again.
    const bool wasDown = (flags & (uint64_t{1} << 30)) != 0, released = (flags & (uint64_t{1} << 31)) != 0;
    bool changed = false;
    if (!wasDown && !released && !m_bCtrlMode) {
        m_bCtrlMode = true;
        AlignLink();
        changed = true;
    } else if (wasDown && released && m_bCtrlMode) {
        m_bCtrlMode = false;
        changed = true;
    }
    // The cursor follows the mode at once.
    if (changed) m_view.Trackers().SetTrackerCursor();
    return false;
}

void CMouseActionMagicX::End() {
    CImagePanel* panel = Panel();
    if (panel != nullptr) ImagePanelHostOrDefault().EndNavigation(*panel);
    // The navigating view is shared by all views, so it is cleared only while it is still this
    // one; another view may have taken it over.
    if (CTileView::GetNavigatingView() == &m_view) CTileView::SetNavigatingView(nullptr);
    // The linked series take their places against where this one stands.
    if (ISmartLink* link = panel != nullptr ? panel->GetSmartLink() : nullptr)
        link->ScrollLinked(*panel, panel->m_nStackIndex, true, false);
}

// ---- annotations

bool CBackgroundAnnotation::CanStart() const {
    // The base test comes first, so that Tile() is not null when its annotation set is asked for.
    // Modes 0 and 1 draw nothing.
    return CBackgroundAction::CanStart() && ImagePanelHostOrDefault().GetAnnotationMode() > 1 &&
           Tile()->GetAnnotations() != nullptr;
}

namespace {

// A spine label is placed as the 3D cursor moves: the other panels show
// the labelled point while it is dragged.
bool IsSpineLabelling() { return ImagePanelHostOrDefault().GetAnnotationMode() == CForegroundArea::kSpineLabellingMode; }

}  // namespace

bool CBackgroundAnnotation::Begin(POINT point) {
    CTileImg* tile = Tile();
    if (tile == nullptr) return true;
    if (IsSpineLabelling()) {
        CTileView::SetNavigatingView(&m_view);
        m_view.NavigateToPoint(m_ptPress);
    }
    // The annotation is anchored where the button went down, not where the movement was recognised
    // as a drag; DragAnnotation below then brings it up to the present point. If the tile refuses,
    // the navigation begun for a spine label has to be given back here, since the drag does not
    // start.
    if (!tile->BeginAnnotation(ImagePanelHostOrDefault().GetAnnotationMode(), m_ptPress)) {
        if (CTileView::GetNavigatingView() == &m_view) CTileView::SetNavigatingView(nullptr);
        return true;
    }
    tile->DragAnnotation(point);
    return false;
}

void CBackgroundAnnotation::Move(POINT point) {
    // Begin makes this the navigating view for spine labels only, so the other annotations are
    // dragged without moving the 3D cursor.
    if (CTileView::GetNavigatingView() == &m_view) m_view.NavigateToPoint(point);
    if (CTileImg* tile = Tile()) tile->DragAnnotation(point);
}

void CBackgroundAnnotation::Cancel() {
    // Navigation is given up before the test of the active flag, so it is released even if no drag
    // is running.
    if (CTileView::GetNavigatingView() == &m_view) CTileView::SetNavigatingView(nullptr);
    if (!m_active) return;
    m_active = false;
    if (CTileImg* tile = Tile()) tile->CancelAnnotation();
}

void CBackgroundAnnotation::End() {
    if (CTileView::GetNavigatingView() == &m_view) {
        // The host ends the navigation while this view is still the navigating one; the shared
        // pointer is cleared after that.
        if (CImagePanel* panel = Panel()) ImagePanelHostOrDefault().EndNavigation(*panel);
        CTileView::SetNavigatingView(nullptr);
    }
    if (CTileImg* tile = Tile()) tile->FinishAnnotation();
}

bool CBackgroundAnnotation::StaysChosen() const {
    // An angle's first arm stands: the next press draws its second.
    const CTileImg* tile = Tile();
    const ITileAnnotations* set = tile != nullptr ? tile->GetAnnotations() : nullptr;
    return set != nullptr && set->IsCreationPending();
}

// ---- the area

CBackgroundArea::CBackgroundArea(CTileView& view) : m_view(view) {
    // The slot numbers matter beyond this constructor: ChooseCandidate fetches the move as slot 4
    // and the zoom as slot 5. The annotation action has no slot and is reached only through the
    // calibration branch there.
    SetSlot(1, std::make_unique<CBackgroundLight>(view, *this));
    SetSlot(4, std::make_unique<CBackgroundMove>(view, *this));
    Slot(4)->SetRevertTool(true);
    SetSlot(5, std::make_unique<CBackgroundZoom>(view, *this));
    m_annotation = std::make_unique<CBackgroundAnnotation>(view, *this);
}

CBackgroundArea::~CBackgroundArea() = default;

void CBackgroundArea::UpdateBounds() {
    const CImagePanel* panel = m_view.GetPanel();
    if (panel && panel->m_pMetrics) m_dragThreshold = DragThresholdOf(panel->m_pMetrics);
}

void CBackgroundArea::ChooseCandidate() {
    // The base class makes the ordinary choice first. It stands unless calibration mode is on, the
    // button mask is 4 and the press has not been broken off.
    CMouseDragArea::ChooseCandidate();
    const IImagePanelHost& host = ImagePanelHostOrDefault();
    if (m_brokenOff || GetMouseButtonMask() != 4 || host.GetAnnotationMode() != CForegroundArea::kCalibrationMode)
        return;
    // The calibration tools' "Move image" and "Set manually" lend the left
    // button to the move and the zoom.
    CMouseDragAction* action = Slot(4);
    const int sub = host.GetCalibrationSubState();
    // Sub-state 2 takes the zoom and 1 keeps the move. Any other takes the annotation if it can
    // start and falls back to the move if not.
    if (sub == 2) action = Slot(5);
    else if (sub != 1 && m_annotation->CanStart()) action = m_annotation.get();
    m_candidate = action && action->CanStart() ? action : nullptr;
}

ITrackerObjectAction* CBackgroundArea::HitTest(int, POINT, int64_t, int& score, bool& setCursor) {
    // The choice is frozen while a drag runs; otherwise a change of buttons or mode on the way
    // would swap the action under it.
    if (!m_running) ChooseCandidate();
    score = 0;
    setCursor = m_candidate != nullptr;
    return this;
}

void CBackgroundArea::OnShortRightClick(POINT point) {
    if (m_view.GetSafeHwnd() == nullptr) return;
    POINT screen = point;
    ClientToScreen(m_view.GetSafeHwnd(), &screen);
    ImagePanelHostOrDefault().ShowViewContextMenu(m_view.GetSafeHwnd(), screen);
}

void CBackgroundArea::OnRightPress(POINT, int64_t) {
    // The press is the view's: the frame opens no menu of its own.
    ImagePanelHostOrDefault().ClearPendingRightClick();
}

void CBackgroundArea::OnLeftDoubleClick() {
    if (CImagePanel* panel = m_view.GetPanel()) ImagePanelHostOrDefault().ToggleFullScreenView(*panel, &m_view);
}

bool CBackgroundArea::OnWheel(int64_t delta) {
    if (CImagePanel* panel = m_view.GetPanel()) {
        panel->BeginScrollingMode();
        panel->ScrollByWheel(static_cast<int>(delta));
    }
    return true;
}

void CBackgroundArea::OnKeyPress(int64_t extra) {
    // The key code is in the low 16 bits and the key flags lie above it, bit 31 marking a release.
    // The flag for a repeated press is not looked at, so holding a key down keeps scrolling.
    const bool released = ((static_cast<uint64_t>(extra) >> 16) & 0x80000000u) != 0;
    const int key = static_cast<int>(extra & 0xFFFF);
    CImagePanel* panel = m_view.GetPanel();
    if (released || !panel) return;
    // Single steps and jumps go through the same ScrollRelative call. The jump constants therefore
    // have to stay distinct from -1 and 1.
    int amount = 0;
    switch (key) {
        case VK_PRIOR: amount = CImagePanel::kJumpPageBack; break;
        case VK_NEXT: amount = CImagePanel::kJumpPageForward; break;
        case VK_END: amount = CImagePanel::kJumpLast; break;
        case VK_HOME: amount = CImagePanel::kJumpFirst; break;
        case VK_LEFT:
        case VK_UP: amount = -1; break;
        case VK_RIGHT:
        case VK_DOWN: amount = 1; break;
        default: return;
    }
    panel->BeginScrollingMode();
    panel->ScrollRelative(amount);
}

// ---- the chosen tool

namespace {

// Interaction modes that draw a new annotation of their kind with a left press.
bool IsDrawingMode(int mode) {
    // GetCursor has a cursor for each of these modes, so a mode added here needs one there too, or
    // it shows the default cursor.
    return mode == 2 || mode == 4 || (mode >= 7 && mode <= 11) || mode == 13 || (mode >= 15 && mode <= 20);
}

}  // namespace

CForegroundArea::CForegroundArea(CTileView& view) : m_view(view) {}

CForegroundArea::~CForegroundArea() = default;

// The tool mode goes first; the interaction mode counts only while no tool is chosen. The result
// is null both for modes that have no tool here and for a tool that cannot start at present, and
// HitTest then lets the press pass.
std::unique_ptr<CBackgroundAction> CForegroundArea::MakeTool(int toolMode, int interactionMode) {
    std::unique_ptr<CBackgroundAction> action;
    if (toolMode == 1) {
        action = std::make_unique<CBackgroundZoom>(m_view, *this, 4);
    } else if (toolMode == CMouseActionAttach::kMouseToolMode) {
        action = std::make_unique<CMouseActionAttach>(m_view, *this);
        action->SetRevertTool(true);
    } else if (toolMode == CMouseActionROIWL::kMouseToolMode) {
        action = std::make_unique<CMouseActionROIWL>(m_view, *this);
        action->SetRevertTool(true);
    } else if (toolMode == CMouseActionSpatialRegistration::kMouseToolMode ||
               (toolMode == CBackgroundLink::kMouseToolMode && Held(VK_CONTROL))) {
        // This case has to stand before the plain link tool: Ctrl held at the moment of the press
        // turns linking into registration.
        action = std::make_unique<CMouseActionSpatialRegistration>(m_view, *this);
        action->SetRevertTool(true);
    } else if (toolMode == CBackgroundLink::kMouseToolMode) {
        action = std::make_unique<CBackgroundLink>(m_view, *this);
        action->SetRevertTool(true);
    } else if (toolMode == CMouseActionROICrop::kMouseToolMode) {
        action = std::make_unique<CMouseActionROICrop>(m_view, *this);
        action->SetRevertTool(true);
    } else if (toolMode == CMouseActionMagicX::kMouseToolMode) {
        action = std::make_unique<CMouseActionMagicX>(m_view, *this);
        action->SetRevertTool(true);
    } else if (toolMode == 0 && IsDrawingMode(interactionMode)) {
        action = std::make_unique<CBackgroundAnnotation>(m_view, *this);
        // Spine labels stay chosen for the next vertebra.
        action->SetRevertTool(interactionMode != 13);
    }
    if (!action || !action->CanStart()) return nullptr;
    action->SetManager(this);
    return action;
}

void CForegroundArea::Collect() {
    const CTrackerManager& trackers = m_view.Trackers();
    // The tracker manager holds plain pointers to the captured and the hovered action. A retired
    // action is freed only when it is neither of them.
    std::erase_if(m_retired, [&trackers](const std::unique_ptr<CBackgroundAction>& action) {
        return action.get() != trackers.GetCaptured() && action.get() != trackers.GetHovered();
    });
}

void CForegroundArea::OnActionFinished(CMouseDragAction& action) {
    // It is still in its own OnMessage: freed at the next look.
    if (m_tool.get() == &action) m_retired.push_back(std::move(m_tool));
}

ITrackerObjectAction* CForegroundArea::HitTest(int code, POINT point, int64_t, int& score, bool& setCursor) {
    Collect();
    score = static_cast<int>(kPriority);
    const IImagePanelHost& host = ImagePanelHostOrDefault();
    // While the grid is edited a left press anywhere drags the panel.
    if (host.IsGridEditMode()) {
        setCursor = true;
        if (code != kTrackLeftDown) return this;
        if (!m_editDrag) m_editDrag = std::make_unique<CPIPDragArea>(m_view);
        return m_editDrag.get();
    }
    const int tool = host.GetMouseToolMode(), interaction = host.GetAnnotationMode();

    // With a tool chosen, the area takes the middle press itself, so that OnMessage also gets the
    // release, which puts the tool away.
    if (tool != 0 && code == kTrackMiddleDown) {
        setCursor = true;
        return this;
    }
    // Nothing is chosen that draws from here. In calibration mode the presses are left to
    // CBackgroundArea, which has its own choice for them.
    if (tool == 0 && (interaction == 0 || interaction == 1 || interaction == kCalibrationMode)) return nullptr;
    // Spine labelling: a right click opens the labelling window.
    if (tool == 0 && interaction == kSpineLabellingMode && code == kTrackRightDown) {
        setCursor = true;
        return this;
    }
    if (code == kTrackRightDown) return nullptr;
    if (code == kTrackLeftDown) {
        // A new action is made for every left press, so the tool, the mode and the Ctrl key count
        // as they are at that moment.
        std::unique_ptr<CBackgroundAction> action = MakeTool(tool, interaction);
        if (!action) {
            setCursor = false;
            return nullptr;
        }
        // A cancelled tool of an earlier press goes once nothing names it.
        if (m_tool) m_retired.push_back(std::move(m_tool));
        m_tool = std::move(action);
        // The press point is handed over before the action is returned: the zoom takes it as its
        // fixed point and an annotation as its first point.
        m_tool->SetPress(point);
        setCursor = true;
        return m_tool.get();
    }
    return this;
}

void CForegroundArea::UpdateCanRegister(POINT point) {
    // The answer is stored because GetCursor is not given a point. It has to be refreshed whenever
    // the pointer moves or Ctrl changes.
    m_bCanRegister = m_view.IsPointInImage(point) && m_view.CanRegisterSpatially();
}

int CForegroundArea::GetCursor() {
    const IImagePanelHost& host = ImagePanelHostOrDefault();
    if (host.IsGridEditMode()) return 59;
    switch (host.GetMouseToolMode()) {
        case 1: return 11;
        case 2: return 15;
        // The link tool shows cursor 20, but with Ctrl down it acts as the registration tool and
        // falls through to that tool's cursors.
        case 3:
            if (!Held(VK_CONTROL)) return 20;
            [[fallthrough]];
        case 4: return m_bCanRegister ? 22 : 23;
        case 5: return 24;
        case 6: return 7;
        case 7: return 8;
        default: break;
    }
    switch (const int mode = host.GetAnnotationMode()) {
        case 1: return 26;
        case 2: return 27;
        case 4: return 29;
        case 13: return 38;
        default:
            // Runs of modes map onto runs of cursors: mode 9 gives 32 + 2 = 34, and mode 17 gives
            // 40 + 2 = 42.
            if (mode >= 7 && mode <= 11) return 32 + (mode - 7);
            if (mode >= 15 && mode <= 20) return 40 + (mode - 15);
            return 1;
    }
}

bool CForegroundArea::OnMessage(int code, POINT point, int64_t extra) {
    switch (code) {
        // Kept, so that the middle release comes back here.
        case kTrackMiddleDown: return false;
        // A middle click puts the tool away.
        case kTrackMiddleUp: ImagePanelHostOrDefault().SetMouseToolMode(0); return true;
        case kTrackRightDown: ImagePanelHostOrDefault().ClearPendingRightClick(); return false;
        case kTrackRightUp: {
            POINT screen = point;
            ClientToScreen(m_view.GetSafeHwnd(), &screen);
            ImagePanelHostOrDefault().ShowSpineTool(screen);
            return true;
        }
        case kTrackWheel:
            if (CImagePanel* panel = m_view.GetPanel()) {
                panel->BeginScrollingMode();
                panel->ScrollByWheel(static_cast<int>(extra));
            }
            return true;
        case kTrackMove: {
            // The registration cursor tells whether a click here registers.
            const int tool = ImagePanelHostOrDefault().GetMouseToolMode();
            if (tool == CMouseActionSpatialRegistration::kMouseToolMode ||
                (tool == CBackgroundLink::kMouseToolMode && Held(VK_CONTROL)))
                UpdateCanRegister(point);
            return true;
        }
        case kTrackKey:
            // Ctrl turns the link tool into the registration tool and back.
            if (ImagePanelHostOrDefault().GetMouseToolMode() == CBackgroundLink::kMouseToolMode &&
                (extra & 0xFFFF) == VK_CONTROL) {
                UpdateCanRegister(point);
                m_view.Trackers().SetTrackerCursor();
            }
            return true;
        default: return true;
    }
}

// ---- the cine margins

void CCineArea::UpdateBounds() {
    const RECT client = m_view.GetClientRect();
    // With at most 50 percent on each side, the two margins can meet in the middle but not
    // overlap.
    const int percent = std::clamp(ImagePanelHostOrDefault().GetCineAreaPercent(), 0, 50);
    const int64_t left = client.left, right = client.right, width = right - left;
    const CTileImg* tile = m_view.GetTile();
    if (tile == nullptr) {
        const int64_t margin = percent * width / 100;
        m_nLeft = static_cast<int>(left + margin);
        m_nRight = static_cast<int>(right - margin);
        return;
    }
    const int64_t o = tile->m_ptOrigin.x, w = tile->m_sizeDisplayed.cx;
    // The width of the image that can be seen, by whether it is cut off on the left, the right,
    // both or neither. In a view 1000 wide from 0, an image 900 wide at -200 shows 700 pixels. At
    // 10 percent the margin is 70, and the limits below become 70 and 630.
    const int64_t visible = width < o + w ? (o < 0 ? width : width - o) : (o < 0 ? o + w : w);
    const int64_t margin = percent * visible / 100;
    m_nLeft = static_cast<int>(std::clamp<int64_t>(left + std::max<int64_t>(o, 0) + margin, INT32_MIN, INT32_MAX));
    m_nRight = static_cast<int>(std::clamp<int64_t>(std::min(right, o + w) - margin, INT32_MIN, INT32_MAX));
}

ITrackerObjectAction* CCineArea::HitTest(int code, POINT point, int64_t, int& score, bool& setCursor) {
    if (code != kTrackLeftDown && code != kTrackMove) return nullptr;
    UpdateBounds();
    // The limits themselves belong to the margins; only points strictly between them are left to
    // the other areas.
    if (m_nLeft < point.x && point.x < m_nRight) return nullptr;
    score = 1;
    setCursor = true;
    return this;
}

bool CCineArea::OnMessage(int code, POINT point, int64_t) {
    CImagePanel* panel = m_view.GetPanel();
    switch (code) {
        case kTrackLeftDown: {
            // A panel without images has no scale to page along: the
            // margin stays inactive (the index would divide by zero).
            const int64_t n = panel ? static_cast<int64_t>(panel->GetTiles().size()) : 0;
            if (n <= 0) return true;
            const int64_t unit = panel->m_pMetrics ? std::max(panel->m_pMetrics->Scale(1.0f), 1) : 32;
            // The pointer distance for one image shrinks as the series grows, within limits. At a
            // unit of 32 the limits are 4 and 16: 15 images give 512 / 16 = 32, held to 16; 63
            // images give 8; 500 images give 1, raised to 4.
            const int64_t step = std::clamp<int64_t>(unit * 16 / (n + 1), std::max<int64_t>(unit / 8, 1),
                                                     std::max<int64_t>(unit / 2, 1));
            m_bActive = true;
            m_nImageCount = static_cast<int>(std::min<int64_t>(n, INT32_MAX));
            m_nScaleHeight = static_cast<int>(std::min<int64_t>(n * step, INT32_MAX));
            // The scale is placed so that the press falls in the middle of the current image's
            // step and the first move does not jump. With 63 images, a step of 8, index 10 and a
            // press at 200, the origin is 200 - 4 - 80 = 116; Move then computes 63 * 84 / 504 =
            // 10.
            m_nOrigin = static_cast<int>(
                std::clamp<int64_t>(point.y - step / 2 - step * panel->m_nStackIndex, INT32_MIN, INT32_MAX));
            return false;
        }
        case kTrackLeftUp:
        case kTrackCaptureEnded:
            // While paging, only the panel scrolls. The image it stops at becomes the host's
            // current one here, at the end, and only if this panel is the active one.
            if (m_bActive && panel != nullptr && ImagePanelHostOrDefault().GetActivePanel() == panel) {
                CDcvImage* current = panel->GetCurrentImage();
                if (current != nullptr && current != ImagePanelHostOrDefault().GetCurrentImage())
                    ImagePanelHostOrDefault().SelectActiveImage(current);
            }
            m_bActive = false;
            return true;
        case kTrackMove: {
            if (!m_bActive || panel == nullptr || m_nScaleHeight <= 0) return true;
            // The last image at most: an index equal to the count names none.
            int64_t index = int64_t{m_nImageCount} * (int64_t{point.y} - m_nOrigin) / m_nScaleHeight;
            index = std::clamp<int64_t>(index, 0, m_nImageCount - 1);
            // Several pixels share one index, so moves within a step cause no scrolling.
            if (index != panel->m_nStackIndex) {
                CTileHostBatch batch;
                panel->BeginScrollingMode();
                panel->ScrollToImage(index, false, 0, false);
            }
            return false;
        }
        default: return !m_bActive;
    }
}

// ---- the drag strip

void CDragArea::ComputeStrip() {
    m_rcArea = m_view.GetClientRect();
    const int icon = m_view.GetOverlayIconSize();
    const int64_t percent = std::clamp(ImagePanelHostOrDefault().GetDragAreaPercent(), 0, 1000);
    // The strip is a percentage of the icon size but at most half the view. With an icon of 24 and
    // 150 percent it is 36 high; in a view 60 high it is held to 30.
    const int64_t strip = std::min<int64_t>((m_rcArea.bottom - m_rcArea.top) / 2, percent * icon / 100);
    m_rcArea.bottom = static_cast<int>(m_rcArea.top + std::max<int64_t>(strip, 0));
}

void CDragArea::UpdateBounds() { ComputeStrip(); }

int CDragArea::ClassifyRect(const RECT& rect) const {
    // The strip's edges belong to it.
    return ClassifyTrackerRect(RECT{m_rcArea.left, m_rcArea.top, m_rcArea.right + 1, m_rcArea.bottom + 1}, rect);
}

ITrackerObjectAction* CDragArea::HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) {
    // Ctrl switches the cursor between move and copy while the pointer rests.
    const bool ctrlKey = code == kTrackKey && (extra & 0xFFFF) == VK_CONTROL;
    if (code != kTrackLeftDown && code != kTrackMove && !ctrlKey) return nullptr;
    // Because the edges count as inside, an empty strip would still be hit along its top line. The
    // separate test of bottom against top rules that out.
    if (point.x < m_rcArea.left || point.x > m_rcArea.right || point.y < m_rcArea.top || point.y > m_rcArea.bottom ||
        m_rcArea.bottom <= m_rcArea.top)
        return nullptr;
    score = static_cast<int>(m_priority);
    setCursor = true;
    return this;
}

int CDragArea::GetCursor() { return Held(VK_CONTROL) ? 56 : 59; }

bool CDragArea::OnMessage(int code, POINT point, int64_t) {
    if (code != kTrackLeftDown) return true;
    // A drag from the scout inset hides the inset while it runs; a press
    // that starts no drag leaves it shown.
    CImagePanel* panel = m_view.GetPanel();
    const bool inset = panel != nullptr && panel->GetPipView() == &m_view;
    if (inset) panel->SetPipHiddenForDrag(true);
    if (!m_view.StartPanelDrag(point) && inset) panel->SetPipHiddenForDrag(false);
    return true;
}

void CPIPDragArea::UpdateBounds() {
    // While the grid is edited the whole view can be dragged, otherwise just the strip at its top.
    if (ImagePanelHostOrDefault().IsGridEditMode())
        m_rcArea = m_view.GetClientRect();
    else
        ComputeStrip();
}

ITrackerObjectAction* CPIPDragArea::HitTest(int code, POINT point, int64_t extra, int& score, bool& setCursor) {
    // The bounds are worked out afresh for every test, so a switch of the grid edit mode takes
    // effect at once.
    UpdateBounds();
    return CDragArea::HitTest(code, point, extra, score, setCursor);
}

void CReportDragArea::UpdateBounds() { m_rcArea = m_view.GetClientRect(); }

ITrackerObjectAction* CReportDragArea::HitTest(int, POINT, int64_t, int& score, bool& setCursor) {
    // Takes every point with the score 0 and leaves the cursor alone.
    score = 0;
    setCursor = false;
    return this;
}

// ---- the scout inset

ITrackerObjectAction* CPIPSCrollToArea::HitTest(int, POINT, int64_t, int& score, bool& setCursor) {
    score = 0;
    setCursor = true;
    return this;
}

bool CPIPSCrollToArea::OnMessage(int code, POINT point, int64_t) {
    switch (code) {
        case kTrackLeftDown:
            m_bScrolling = true;
            // The press itself already scrolls, so a single click is enough to jump to an image.
            ScrollTo(point);
            return false;
        case kTrackLeftUp:
        case kTrackCaptureEnded:
        case kTrackLeave: m_bScrolling = false; return true;
        case kTrackMove:
            if (!m_bScrolling) return true;
            ScrollTo(point);
            return false;
        default: return true;
    }
}

// Turns the point on the scout into a patient position and scrolls the panel to the image nearest
// to it in the scout's frame of reference. If the point has no such position, or no image is
// found, the panel stays where it is.
void CPIPSCrollToArea::ScrollTo(POINT point) {
    CImagePanel* panel = m_view.GetPanel();
    const CTileImg* scout = m_view.GetTile();
    std::array<double, 3> where{};
    if (panel == nullptr || scout == nullptr || scout != panel->m_pPipTile || !m_view.ViewPointToPatient(point, where))
        return;
    CTileHostBatch batch;
    int64_t number = 0;
    CImagePanel::SPointOnImage found;
    if (panel->FindNearestTileForPoint(scout->GetImage()->GetFrameOfReferenceUid(), where, number, found))
        panel->ScrollToImage(number, true, 0, false);
}

bool CPIPSizeArea::Locked() {
    const IImagePanelHost& host = ImagePanelHostOrDefault();
    // Editing the grid overrides the lock on the grid lines.
    return host.AreGridLinesLocked() && !host.IsGridEditMode();
}

POINT CPIPSizeArea::GrabOffset(POINT press) const {
    // The panel sizes the inset by its corner that faces into the panel (the
    // bottom right of a top-left inset, and so on); measured from there the
    // first move keeps the size, whichever corner the inset stands in.
    const RECT client = m_view.GetClientRect();
    const CImagePanel* panel = m_view.GetPanel();
    const int corner = panel != nullptr ? panel->m_nPipCorner : 2;
    // Corners 1 and 3 lie on the right, 2 and 3 at the bottom. The corner that sizes the inset is
    // the opposite one in both directions.
    const bool right = corner == 1 || corner == 3, bottom = corner == 2 || corner == 3;
    const POINT inner{right ? client.left : client.right, bottom ? client.top : client.bottom};
    // For a top-left inset of 200 x 150, a press at (195, 5) gives (-5, -145). A move to (205, 15)
    // then asks for a corner at (210, 160), which is 10 more each way.
    return POINT{press.x - inner.x, press.y - inner.y};
}

void CPIPSizeArea::UpdateBounds() {
    const RECT client = m_view.GetClientRect();
    const int side = std::max(m_view.GetOverlayIconSize(), 1);
    // The handle is the icon-sized square at the top right of the view, in whichever corner of the
    // panel the inset stands.
    m_rcArea = RECT{client.right - side, client.top, client.right, client.top + side};
}

ITrackerObjectAction* CPIPSizeArea::HitTest(int code, POINT point, int64_t, int& score, bool& setCursor) {
    if (Locked() || (code != kTrackLeftDown && code != kTrackMove)) return nullptr;
    UpdateBounds();
    if (point.x < m_rcArea.left || point.x > m_rcArea.right || point.y < m_rcArea.top || point.y > m_rcArea.bottom)
        return nullptr;
    score = static_cast<int>(kPriority);
    setCursor = true;
    return this;
}

bool CPIPSizeArea::OnMessage(int code, POINT point, int64_t) {
    switch (code) {
        case kTrackLeftDown:
            if (Locked()) return true;
            m_bDragging = true;
            m_ptGrab = GrabOffset(point);
            return false;
        case kTrackLeftUp:
        case kTrackCaptureEnded: m_bDragging = false; return true;
        case kTrackMove: {
            if (!m_bDragging) return true;
            CImagePanel* panel = m_view.GetPanel();
            CTileView* first = panel != nullptr ? panel->GetFirstView() : nullptr;
            if (first == nullptr) return false;
            // The panel sizes the inset to the pointer, in its first view's terms.
            POINT corner{point.x - m_ptGrab.x, point.y - m_ptGrab.y};
            // The point is relative to the inset, whose size changes during this very drag, so it
            // is converted at every move to the coordinates of the first view.
            MapWindowPoints(m_view.GetSafeHwnd(), first->GetSafeHwnd(), &corner, 1);
            CTileHostBatch batch;
            panel->ResizePip(corner);
            return false;
        }
        default: return !m_bDragging;
    }
}

// ---- the crop frame

void CROICropArea::UpdateBounds() {
    const CImagePanel* panel = m_view.GetPanel();
    m_nMargin = panel && panel->m_pMetrics ? std::max(panel->m_pMetrics->Scale(5.0f / 32.0f), 5) : 5;
    const CTileImg* tile = m_view.GetTile();
    // Without a crop the frame keeps its old rectangle. HitTest asks for the crop first, so that
    // rectangle is not used to find a hit.
    if (tile == nullptr || !tile->m_bCropApplied) return;
    const RECT r = tile->GetClippedImageRect(tile->m_ptOrigin, tile->m_sizeDisplayed);
    // The frame is the crop grown by the margin on every side. A crop from 100 to 300 with a
    // margin of 5 gives a frame from 95 to 305; the handle band of twice the margin, 95 to 105,
    // then lies evenly across the crop's edge.
    m_rcArea = RECT{r.left - m_nMargin, r.top - m_nMargin, r.right + m_nMargin, r.bottom + m_nMargin};
}

ITrackerObjectAction* CROICropArea::HitTest(int code, POINT p, int64_t, int& score, bool& setCursor) {
    if (code != kTrackLeftDown && code != kTrackMiddleUp && code != kTrackMove && code != kTrackKey) return nullptr;
    const CTileImg* tile = m_view.GetTile();
    if (tile == nullptr || !tile->m_bCropApplied) return nullptr;
    UpdateBounds();
    const RECT& r = m_rcArea;
    // Ctrl makes the inside count as well, where ChooseHandle finds handle 1, the move of the
    // whole frame. A middle release counts everywhere within the frame, because it ends the crop.
    const int inner = 2 * m_nMargin;
    // The inside stays free for annotations and the other tools.
    if (!Held(VK_CONTROL) && code != kTrackMiddleUp && p.x >= r.left + inner && p.x < r.right - inner &&
        p.y >= r.top + inner && p.y < r.bottom - inner)
        return nullptr;
    if (p.x < r.left || p.x > r.right || p.y < r.top || p.y > r.bottom) return nullptr;
    score = static_cast<int>(kPriority);
    setCursor = true;
    return this;
}

void CROICropArea::ChooseHandle(POINT p) {
    // Handles 2 to 9 run clockwise from the top left corner to the left edge, and 1 is the inside.
    // The corners are tested first, so the edge tests after them need to look at one direction
    // only. DragHandle and OnMessage rely on the same numbers.
    const RECT& r = m_rcArea;
    const int b = 2 * m_nMargin;
    if (p.x < r.left + b && p.y < r.top + b) {
        m_nHoverHandle = 2, m_nCursor = 50;
    } else if (p.x < r.left + b && p.y > r.bottom - b) {
        m_nHoverHandle = 8, m_nCursor = 51;
    } else if (p.x > r.right - b && p.y < r.top + b) {
        m_nHoverHandle = 4, m_nCursor = 51;
    } else if (p.x > r.right - b && p.y > r.bottom - b) {
        m_nHoverHandle = 6, m_nCursor = 50;
    } else if (p.x < r.left + b) {
        m_nHoverHandle = 9, m_nCursor = 48;
    } else if (p.x <= r.right - b) {
        if (p.y < r.top + b)
            m_nHoverHandle = 3, m_nCursor = 49;
        else if (p.y <= r.bottom - b)
            m_nHoverHandle = 1, m_nCursor = 4;
        else
            m_nHoverHandle = 7, m_nCursor = 49;
    } else {
        m_nHoverHandle = 5, m_nCursor = 48;
    }
}

void CROICropArea::DragHandle(POINT p) {
    CTileImg* tile = m_view.GetTile();
    CImagePanel* panel = m_view.GetPanel();
    if (tile == nullptr || panel == nullptr || tile->m_sizeImage.cx <= 0 || tile->m_sizeImage.cy <= 0) return;
    // Twice the margin and one displayed image pixel at least.
    const int64_t pixel = std::max<int64_t>((int64_t{tile->m_sizeDisplayed.cx} + tile->m_sizeImage.cx - 1) /
                                                tile->m_sizeImage.cx,
                                            (int64_t{tile->m_sizeDisplayed.cy} + tile->m_sizeImage.cy - 1) /
                                                tile->m_sizeImage.cy);
    // The least size of the frame leaves at least one image pixel inside both margins. With 300
    // image pixels shown on 1000, a pixel takes 4 when rounded up; a margin of 5 makes the least
    // size 14, and the crop within it 4.
    const int64_t f = 2 * int64_t{m_nMargin} + std::max<int64_t>(pixel, 1);
    int64_t left = m_rcArea.left, top = m_rcArea.top, right = m_rcArea.right, bottom = m_rcArea.bottom;
    const int64_t x = int64_t{p.x} - m_ptGrab.x, y = int64_t{p.y} - m_ptGrab.y;
    const int h = m_nActiveHandle;
    if (h == 1) {
        // The far edges have to move first, while left and top still hold their old values; in the
        // other order the differences would be zero and the frame would be stretched instead of
        // moved.
        right += x - left, bottom += y - top;
        left = x, top = y;
    }
    // Each handle moves only its own edges, and none comes closer to the opposite edge than the
    // least size. With the right edge at 305 and a least size of 14, a pointer at 300 puts the
    // left edge at 291.
    if (h == 2 || h == 8 || h == 9) left = std::min(x, right - f);
    if (h == 2 || h == 3 || h == 4) top = std::min(y, bottom - f);
    if (h == 4 || h == 5 || h == 6) right = std::max(x, left + f);
    if (h == 6 || h == 7 || h == 8) bottom = std::max(y, top + f);
    // The crop itself lies a margin inside the frame, on the displayed image.
    const int64_t ox = tile->m_ptOrigin.x, oy = tile->m_ptOrigin.y;
    const int64_t ex = ox + tile->m_sizeDisplayed.cx, ey = oy + tile->m_sizeDisplayed.cy;
    auto clip = [](int64_t v, int64_t lo, int64_t hi) {
        return static_cast<int32_t>(std::clamp(std::clamp(v, lo, hi), int64_t{INT32_MIN}, int64_t{INT32_MAX}));
    };
    const RECT crop{clip(left + m_nMargin, ox, ex), clip(top + m_nMargin, oy, ey), clip(right - m_nMargin, ox, ex),
                    clip(bottom - m_nMargin, oy, ey)};
    panel->CropTilesToRect(crop);
    // The frame is read back from the tile, so the next move starts from the crop as it was
    // applied, not from what the pointer asked for.
    UpdateBounds();
}

bool CROICropArea::OnMessage(int code, POINT p, int64_t) {
    const RECT& r = m_rcArea;
    switch (code) {
        case kTrackLeftDown:
            // The press takes the handle chosen by the last move over the frame. If none has been
            // chosen (0), no drag starts and the return value below lets the press go.
            m_nActiveHandle = m_nHoverHandle;
            switch (m_nActiveHandle) {
                // Moving the whole frame has a cursor of its own but is held from the top left
                // corner, just as handle 2 is.
                case 1: m_nCursor = 68; [[fallthrough]];
                case 2: m_ptGrab = POINT{p.x - r.left, p.y - r.top}; break;
                // An edge handle sets only the direction it moves in. The other part of the grab
                // point may be old, but DragHandle does not use it for that handle.
                case 3: m_ptGrab.y = p.y - r.top; break;
                case 4: m_ptGrab = POINT{p.x - r.right, p.y - r.top}; break;
                case 5: m_ptGrab.x = p.x - r.right; break;
                case 6: m_ptGrab = POINT{p.x - r.right, p.y - r.bottom}; break;
                case 7: m_ptGrab.y = p.y - r.bottom; break;
                case 8: m_ptGrab = POINT{p.x - r.left, p.y - r.bottom}; break;
                case 9: m_ptGrab.x = p.x - r.left; break;
                default: break;
            }
            return m_nActiveHandle == 0;
        case kTrackLeftUp:
        case kTrackCaptureEnded: m_nActiveHandle = m_nHoverHandle = 0; return true;
        case kTrackMiddleUp:
            // The panel's crop ends; this object stays with its view.
            if (CImagePanel* panel = m_view.GetPanel()) panel->EndRoiCrop();
            return true;
        case kTrackMove:
            // With no active handle a move only picks the handle and cursor under the pointer;
            // once a press has fixed the handle, it stays the same until the release, even if the
            // pointer passes over another.
            if (m_nActiveHandle == 0) {
                ChooseHandle(p);
                return true;
            }
            DragHandle(p);
            return false;
        default: return m_nActiveHandle == 0;
    }
}
