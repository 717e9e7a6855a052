// Creating, cloning and filling image panels from lists of figures.
#include <algorithm>
#include <cmath>
#include <limits>

#include "dicom/DcvImage.h"
#include "dicom/ImagePlane.h"
#include "dicom/SpatialOrder.h"
#include "settings/Geometry.h"
#include "settings/LogWriter.h"
#include "viewport/CollaborationOutlet.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/LocalizerLines.h"
#include "viewport/SmartLink.h"
#include "viewport/SpineLabelRegistry.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

void CTileImg::CopyDisplayStateFrom(const CTileImg& other) {
    int changed = 1;
    const int relative = CombineImageTransformsReverse(other.m_nOrientation, other.GetDefaultOrientation());
    SetOrientation(CombineImageTransforms(GetDefaultOrientation(), relative), changed, false);
    changed = 1;
    SetLight(other.m_light, other.m_bInvert, other.m_bGreyscale, changed, false);
    m_nStretchMode = other.m_nStretchMode;
    m_bOverlayMirror = other.m_bOverlayMirror;
    m_bCropRequested = other.m_bCropRequested;
    m_rcCropRequested = other.m_rcCropRequested;
    m_strFigureText = other.m_strFigureText;
    changed = 1;
    SetZoom(other.m_nZoomFlags, other.m_dZoomX, other.m_dZoomY, changed, false, false, 0);
    UpdateLayout(false);
    // A fitted image is placed by its view; an explicit zoom keeps its pan,
    // as an offset from the view's centre when the two views differ in size.
    if (other.m_nZoomFlags & kZoomExplicit) {
        changed = 0;
        SetOriginExact(other.m_dOriginX + (m_sizeView.cx / 2 - other.m_sizeView.cx / 2),
                       other.m_dOriginY + (m_sizeView.cy / 2 - other.m_sizeView.cy / 2), changed, false);
        RecordCurrentZoomState();
    }
}

bool CImagePanel::CreateForFigures(HWND parent, const RECT& rect, const PanelFigureList& figures,
                                   const SCreation& values) {
    size_t usable = 0;
    for (const SPanelFigure& figure : figures) usable += figure.image != nullptr ? 1 : 0;
    if (usable == 0) {
        LogPerfEvent("Image panel: no image to show", kNoLogValue, false);
        return false;
    }
    // A window that cannot be made leaves the caller's cell empty; the open
    // document stays as it is.
    if (!Create(parent, rect)) {
        LogPerfEvent("Image panel: the window could not be created", kNoLogValue, false);
        return false;
    }
    ShowWindow(GetSafeHwnd(), SW_HIDE);
    m_bLayoutBusy = true;
    const int previousState = m_nDisplayState;
    // The kind asked for, else the one the panel was given, else that of
    // the place the parent window stands in.
    EnterDisplayState(values.displayState != -1 ? values.displayState
                      : m_nDisplayState != -1   ? m_nDisplayState
                                                : HostKindOfWindow(parent));
    if (!SetTileMode(values.columns, values.rows, values.restored, false, false)) SetTileMode(1, 1, 0, false, false);
    std::vector<std::pair<CTileImg*, const std::string*>> restored;
    AddFigures(figures, &restored);
    m_bIsStack = m_tiles.size() > 1 ? 1 : 0;
    if (values.cineSpeed > 0) SetCineSpeed(values.cineSpeed, false, false);
    SetCineMode(values.cineMode, values.cineStep == -1 ? -1 : 1, false, false);
    const int64_t last = static_cast<int64_t>(m_tiles.size()) - 1;
    const int64_t start = std::clamp<int64_t>(values.stackIndex, 0, last);
    m_nStackIndex = -1;
    m_bIsStack = 1;
    ScrollToImage(start, false, 0, false);
    m_nStackIndex = static_cast<int>(start);
    m_bIsStack = m_tiles.size() > 1 ? 1 : 0;
    m_bLayoutBusy = false;
    RebindViews(false);
    BindTileIconsToViews();
    for (CTileView* view : m_views)
        if (CTileImg* tile = view->GetTile()) tile->UpdateLayout(false);
    m_startView = values.view;
    m_sizeStartCell = GetTileCellSize();
    if (values.view.valid) {
        ApplyOrientation(values.view.orientation, false, false, false);
        ApplyInitialZoom(values.view);
    }
    // The tiles of a detailed line show as their figure texts say, once
    // each has its view's size (the pan is kept from the view's centre).
    for (const auto& [tile, text] : restored) tile->ApplyFigureText(*text);
    if (values.unify == 1) SetUnifyWindowLevel(true);
    // Copied labels take their numbers from this panel's own labelling.
    ResetSpineLabelNumbers();
    // A mammogram's CAD report shows at once in a panel that comes into a
    // page; elsewhere (a report's picture) only the overlay default is taken.
    AutoApplyCAD(previousState == -1 && m_nDisplayState == 3 && !m_tiles.empty() ? m_tiles.front() : nullptr);
    if (m_nDisplayState == 3) UpdateTilesModifiedState();
    StartStackRulerMode();
    return true;
}

void CImagePanel::StartStackRulerMode() {
    const CTileImg* current = GetTileAt(m_nStackIndex);
    const int modality = current != nullptr && current->GetImage() != nullptr ? current->GetImage()->GetModality() : -1;
    const ITileHost* host = GetTileHost();
    int mode = host != nullptr ? host->GetStackRulerSetting(modality) : 0;
    // 14: along the edge the overlay texts leave free.
    if (mode == 14) mode = current != nullptr && current->m_bOverlayMirror != 0 ? 7 : 1;
    m_nStackRulerMode = mode == 1 || mode == 7 ? mode : 0;
}

std::unique_ptr<CImagePanel> CImagePanel::NewForFigures(HWND parent, const RECT& rect, const PanelFigureList& figures,
                                                        const SCreation& values) {
    auto panel = std::make_unique<CImagePanel>();
    if (!panel->CreateForFigures(parent, rect, figures, values)) return nullptr;
    return panel;
}

std::unique_ptr<CImagePanel> CImagePanel::CreateForTile(HWND parent, const RECT& rect, const CTileImg& tile) {
    if (tile.GetImage() == nullptr) return nullptr;
    auto panel = std::make_unique<CImagePanel>();
    SCreation values;
    if (const CImagePanel* source = tile.GetPanel()) {
        values.displayState = source->m_nDisplayState;
        panel->m_pMetrics = source->m_pMetrics;
        panel->m_pSeriesNaming = source->m_pSeriesNaming;
    }
    values.unify = 0;
    values.defaultZoom = false;
    const PanelFigureList figures{SPanelFigure{tile.GetImage(), &tile, tile.m_strFigureText, false}};
    if (!panel->CreateForFigures(parent, rect, figures, values)) return nullptr;
    return panel;
}

int CImagePanel::AddFigures(const PanelFigureList& figures,
                            std::vector<std::pair<CTileImg*, const std::string*>>* restored) {
    int added = 0;
    for (const SPanelFigure& figure : figures) {
        if (figure.image == nullptr) continue;
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(figure.image, this);
        CTileImg* made = AddTile(std::move(tile));
        if (made == nullptr) continue;
        made->UpdateCalibration();
        made->m_strFigureText = figure.figureText;
        if (figure.source != nullptr) made->CopyDisplayStateFrom(*figure.source);
        if (restored != nullptr && figure.restored && !figure.figureText.empty())
            restored->emplace_back(made, &figure.figureText);
        ++added;
    }
    return added;
}

PanelFigureList CImagePanel::CollectFigures() const {
    PanelFigureList figures;
    figures.reserve(m_tiles.size());
    for (const CTileImg* tile : m_tiles)
        if (tile != nullptr && tile->GetImage() != nullptr)
            figures.push_back(SPanelFigure{tile->GetImage(), tile, tile->m_strFigureText, false});
    return figures;
}

std::unique_ptr<CImagePanel> CImagePanel::CloneToNewPanel(HWND parent, const RECT& rect) {
    SCreation values;
    values.columns = std::max(m_nTileCols, 1);
    values.rows = std::max(m_nTileRows, 1);
    if (m_bMaximized && m_sizeSavedTileMode.cx > 0 && m_sizeSavedTileMode.cy > 0) {
        values.columns = m_sizeSavedTileMode.cx;
        values.rows = m_sizeSavedTileMode.cy;
    }
    values.restored = m_bTileModeRestored;
    values.stackIndex = m_nStackIndex;
    values.cineSpeed = m_nCineSpeed;
    values.cineMode = m_nCineMode;
    values.cineStep = m_nCineStep;
    values.unify = 0;
    values.defaultZoom = false;
    auto owned = std::make_unique<CImagePanel>();
    CImagePanel& clone = *owned;
    values.displayState = m_nDisplayState;
    clone.m_pMetrics = m_pMetrics;
    clone.m_pSeriesNaming = m_pSeriesNaming;
    if (!clone.CreateForFigures(parent, rect, CollectFigures(), values)) return nullptr;
    clone.m_nStackMode = m_nStackMode;
    clone.m_bStackWithPS = m_bStackWithPS;
    clone.m_seriesReferences = m_seriesReferences;
    clone.m_carried = m_carried;
    clone.m_strProcessingXml = m_strProcessingXml;
    clone.m_bUnifyWindowLevel = m_bUnifyWindowLevel;
    // An inset being dragged is not part of what the panel shows.
    if (m_pPipTile != nullptr && !m_bPipHidden && m_pPipTile->GetImage() != nullptr &&
        !m_pPipTile->GetImage()->GetImageId().empty())
        clone.SetPipImage(m_pPipTile->GetImage(), m_fPipSize, m_nPipCorner);
    clone.CopyOwnAnnotationsFrom(*this);
    clone.TakeFigureBindingsFrom(*this);
    return owned;
}

void CImagePanel::RenumberFigures() {
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        tile->m_nFigureId = static_cast<int64_t>(NextFigureSerial());
        tile->m_nAutoPSMode = 0;
    }
}

void CImagePanel::TakeFigureBindingsFrom(CImagePanel& source) {
    if (&source == this) return;
    RenumberFigures();
    auto from = source.m_tiles.begin();
    for (auto it = m_tiles.begin(); it != m_tiles.end() && from != source.m_tiles.end(); ++it, ++from) {
        if (*it == nullptr || *from == nullptr) continue;
        (*it)->m_nAutoPSMode = (*from)->m_nAutoPSMode;
        (*from)->m_nAutoPSMode = 0;
    }
    source.RenumberFigures();
}

void CImagePanel::CopyOwnAnnotationsFrom(const CImagePanel& source) {
    const ISpineLabelRegistry* groups = ImagePanelHostOrDefault().GetSpineLabels();
    auto at = source.m_tiles.begin();
    for (auto it = m_tiles.begin(); it != m_tiles.end() && at != source.m_tiles.end(); ++it, ++at) {
        CTileImg* tile = *it;
        const CTileImg* from = *at;
        if (tile == nullptr || from == nullptr || tile->GetImage() != from->GetImage()) continue;
        ITileAnnotations* own = tile->GetAnnotations();
        ITileAnnotations* theirs = from->GetAnnotations();
        if (own == nullptr || theirs == nullptr || own == theirs) continue;
        const std::string lines = theirs->GetAnnotationText();
        if (lines.empty()) continue;
        // The labels of the document's groups are the groups' to place: a
        // copy would stand beside the label the group brings.
        const std::vector<ISpineLabel*> sourceLabels = theirs->GetSpineLabels();
        own->LoadFigureAnnotations(lines);
        const std::vector<ISpineLabel*> copied = own->GetSpineLabels();
        if (groups != nullptr && copied.size() == sourceLabels.size())
            for (size_t k = 0; k < copied.size(); ++k)
                if (groups->GroupPlaneMask(*sourceLabels[k]) >= 0) own->DeleteSpineLabel(*copied[k]);
        tile->CheckFigureTextChanged();
        tile->UpdateModifiedState();
    }
}

int CImagePanel::SyncTiles(const PanelFigureList& sequence) {
    int64_t keep = m_nStackIndex;
    int added = 0, removed = 0;
    bool rebuild = false;
    // A tile leaves the list before it goes: no view may show it after.
    auto drop = [this](CTileImg* gone) {
        if (gone == nullptr) return;
        for (CTileView* view : m_views)
            if (view->GetTile() == gone) view->SetTile(nullptr, false);
        if (m_pFirstViewTile == gone) m_pFirstViewTile = nullptr;
        m_bDeleting = true;
        delete gone;
        m_bDeleting = false;
    };
    size_t j = 0;
    auto at = m_tiles.begin();
    for (const SPanelFigure& element : sequence) {
        if (element.image == nullptr) continue;
        // Tiles of other images at this place go until the element's image
        // (or the end) is reached.
        while (at != m_tiles.end() && (*at == nullptr || (*at)->GetImage() != element.image)) {
            CTileImg* gone = *at;
            at = m_tiles.erase(at);
            if (static_cast<int64_t>(j) == keep) keep = 0;
            rebuild = true;
            drop(gone);
        }
        if (at == m_tiles.end()) {
            auto tile = std::make_unique<CTileImg>();
            tile->AttachImage(element.image, this);
            CTileImg* made = AddTile(std::move(tile));
            if (made != nullptr && element.source != nullptr) made->CopyDisplayStateFrom(*element.source);
            at = m_tiles.end();
            ++added;
        } else {
            if (element.source != nullptr && element.source != *at) (*at)->CopyDisplayStateFrom(*element.source);
            ++at;
        }
        ++j;
    }
    while (at != m_tiles.end()) {
        CTileImg* gone = *at;
        at = m_tiles.erase(at);
        rebuild = true;
        ++removed;
        drop(gone);
    }
    if (rebuild) RebuildTileRuns();
    m_bIsStack = m_tiles.size() > 1 ? 1 : 0;
    const int64_t count = static_cast<int64_t>(m_tiles.size());
    m_nStackIndex = -1;
    const int saved = m_bIsStack;
    m_bIsStack = 1;
    ScrollToImage(keep < count ? keep : 0, true, 0, false);
    m_bIsStack = saved;
    if (m_nStackIndex < 0) m_nStackIndex = 0;
    return added - removed;
}

int CImagePanel::SyncTilesWithList(const std::vector<const CTileImg*>& tiles) {
    PanelFigureList sequence;
    sequence.reserve(m_tiles.size() + tiles.size());
    for (const CTileImg* tile : m_tiles)
        if (tile != nullptr) sequence.push_back(SPanelFigure{tile->GetImage(), tile, {}, false});
    for (const CTileImg* tile : tiles)
        if (tile != nullptr) sequence.push_back(SPanelFigure{tile->GetImage(), tile, {}, false});
    return SyncTiles(sequence);
}

int CImagePanel::MergeFrom(const CImagePanel& other) {
    if (&other == this) return 0;
    const std::vector<const CTileImg*> tiles(other.m_tiles.begin(), other.m_tiles.end());
    const int added = SyncTilesWithList(tiles);
    if (added <= 0) return 0;
    for (const SSourceEntry& reference : other.m_seriesReferences)
        if (std::find(m_seriesReferences.begin(), m_seriesReferences.end(), reference) == m_seriesReferences.end())
            m_seriesReferences.push_back(reference);
    return added;
}

SInitialView CImagePanel::ResolveStartView(const SInitialView& view) const {
    // True size needs the spacing of every image.
    if (view.zoomMode != CTileImg::kZoomMammoDefault && (view.zoomMode & CTileImg::kZoomCalibrated) &&
        !AllImagesHavePixelSpacing())
        return SInitialView{true, view.orientation, 0, 1.0, 1.0, 0.5, 0.5};
    return view;
}

void CImagePanel::ApplyStartZoom(CTileImg& tile, const SInitialView& r) {
    int changed = 1;
    tile.SetZoom(r.zoomMode, r.zoomX, r.zoomY, changed, false, true, 0);
    if (tile.m_nZoomFlags & CTileImg::kZoomExplicit) {
        // The displayed size follows the new factors once the origin is stored.
        changed = 0;
        tile.SetOrigin(tile.m_ptOrigin, changed, false);
        // Stored exactly, so that a kept layout puts it back where it is.
        changed = 0;
        tile.SetOriginExact(tile.m_sizeView.cx / 2.0 - tile.m_sizeDisplayed.cx * r.positionX,
                            tile.m_sizeView.cy / 2.0 - tile.m_sizeDisplayed.cy * r.positionY, changed, false);
        tile.RecordCurrentZoomState();
    }
    if (r.zoomMode != CTileImg::kZoomMammoDefault && (r.zoomMode & CTileImg::kZoomAligned)) {
        changed = 0;
        tile.SnapToAlignment((r.zoomMode & CTileImg::kAlignMask) >> CTileImg::kAlignShift,
                             (r.zoomMode & CTileImg::kFitMask) >> CTileImg::kFitShift, changed);
    }
}

void CImagePanel::ApplyInitialZoom(const SInitialView& view) {
    const SInitialView r = ResolveStartView(view);
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr) ApplyStartZoom(*tile, r);
    InvalidatePanel();
}

namespace {

// The live values of the corner texts a stack's growth moves (the overlay
// templates' dependency indices): the image's place, the stack's size and
// the hanging's series text.
constexpr int kTextImageIndex = 6, kTextSeriesSize = 7, kTextSeriesInfo = 10;

}  // namespace

bool CImagePanel::TakeGainedImages(const std::vector<CDcvImage*>& images) {
    // The tiles' images, in order, among the new list, and nothing else gone.
    size_t matched = 0;
    auto next = m_tiles.begin();
    for (CDcvImage* image : images) {
        if (image == nullptr) return false;
        if (next != m_tiles.end() && *next != nullptr && (*next)->GetImage() == image) {
            ++next;
            ++matched;
        }
    }
    if (m_tiles.empty() || matched != m_tiles.size()) return false;
    if (images.size() == m_tiles.size()) return true;
    // One window computed over all the panel's tiles would move with the new
    // ones; so would a true-size start that a new image without a spacing
    // turns into the default zoom for every tile.
    if (m_bUnifyWindowLevel) return false;
    const bool trueSize = m_startView.valid && m_startView.zoomMode != CTileImg::kZoomMammoDefault &&
                          (m_startView.zoomMode & CTileImg::kZoomCalibrated);
    if (trueSize && AllImagesHavePixelSpacing())
        for (CDcvImage* image : images)
            if (!image->HasPixelSpacing()) return false;
    const SInitialView start = ResolveStartView(m_startView);
    const CTileImg* shown = GetTileAt(m_nStackIndex);
    const CTileImg* front = m_tiles.front();
    auto at = m_tiles.begin();
    for (CDcvImage* image : images) {
        if (at != m_tiles.end() && (*at)->GetImage() == image) {
            // Its place in the stack and the stack's size moved: the corner
            // texts that show them are laid out again.
            for (const int line : {kTextImageIndex, kTextSeriesSize, kTextSeriesInfo}) (*at)->UpdateInfoTextLine(line);
            ++at;
            continue;
        }
        auto tile = std::make_unique<CTileImg>();
        tile->AttachImage(image, this);
        CTileImg* made = tile.release();
        m_tiles.insert(at, made);
        made->UpdateCalibration();
        if (!m_startView.valid) continue;
        // As the panel's first tiles took the start view: at the cell size
        // of then, then laid out to the cell as the panel's layouts since
        // moved them.
        const SIZE now = made->m_sizeView;
        made->SetViewSize(m_sizeStartCell);
        int turned = 0;
        if (m_startView.orientation >= 0 && m_startView.orientation <= 7)
            made->SetOrientation(CombineImageTransforms(made->GetDefaultOrientation(), m_startView.orientation), turned,
                                 false);
        ApplyStartZoom(*made, start);
        made->SetViewSizeKeepingCentre(now);
    }
    RebuildTileRuns();
    m_bIsStack = m_tiles.size() > 1 ? 1 : 0;
    const auto place = std::find(m_tiles.begin(), m_tiles.end(), shown);
    m_nStackIndex = place != m_tiles.end() ? static_cast<int>(std::distance(m_tiles.begin(), place)) : 0;
    // The views show the same tiles (or, in a grid, the ones now beside
    // them) and draw their counts and stack rulers again.
    BindViews(false, true);
    BindTileIconsToViews();
    // A new first tile brings its CAD report as a new panel's would.
    AutoApplyCAD(m_tiles.front() != front ? m_tiles.front() : nullptr);
    if (m_nDisplayState == 3) UpdateTilesModifiedState();
    return true;
}

namespace {

// The plane carried through a point map (a registration between two frames
// of reference): its corner and centre, and its directions as the map turns
// them; unusable when the map gives a point that is not finite.
SImagePlane MapPlane(const SImagePlane& plane, const FramePointMap& map) {
    const auto plus = [](const SVector3& a, const SVector3& b) { return SVector3{a.x + b.x, a.y + b.y, a.z + b.z}; };
    const auto minus = [](const SVector3& a, const SVector3& b) { return SVector3{a.x - b.x, a.y - b.y, a.z - b.z}; };
    const auto finite = [](const SVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
    SImagePlane mapped = plane;
    mapped.position = map(plane.position);
    mapped.centre = map(plane.centre);
    mapped.rowDirection = minus(map(plus(plane.position, plane.rowDirection)), mapped.position);
    mapped.columnDirection = minus(map(plus(plane.position, plane.columnDirection)), mapped.position);
    NormalizeVector3(mapped.rowDirection);
    NormalizeVector3(mapped.columnDirection);
    const SVector3& r = mapped.rowDirection;
    const SVector3& c = mapped.columnDirection;
    mapped.normal = {r.y * c.z - r.z * c.y, r.z * c.x - r.x * c.z, r.x * c.y - r.y * c.x};
    if (NormalizeVector3(mapped.normal) < 1e-5 ||
        !(finite(mapped.position) && finite(mapped.centre) && finite(mapped.normal)))
        mapped.invalid = 1;
    return mapped;
}

}  // namespace

int CImagePanel::FindNearestImageIndex(const SImagePlane& given, const std::string& frame) const {
    if (m_tiles.size() < 2 || given.invalid) return 0;
    SImagePlane plane = given;
    // A plane of another frame of reference is measured in the first tile's
    // frame when the document registers the two.
    const CDcvImage* first = m_tiles.front() != nullptr ? m_tiles.front()->GetImage() : nullptr;
    const std::string own = first != nullptr ? first->GetFrameOfReferenceUid() : std::string();
    FramePointMap map;
    if (!frame.empty() && !own.empty() && frame != own && GetLocalizerHost() != nullptr &&
        GetLocalizerHost()->FindRegistration(frame, own, map) && map)
        plane = MapPlane(given, map);
    if (plane.invalid) return 0;
    std::vector<SImagePlane> planes;
    planes.reserve(m_tiles.size());
    for (const CTileImg* tile : m_tiles) {
        SImagePlane p;
        if (tile != nullptr && tile->GetImage() != nullptr) GetImagePlaneOf(*tile->GetImage(), p);
        planes.push_back(p);
    }
    // The tolerance follows the slice spacing, so that rounding noise in the
    // positions never decides between two equally near slices.
    const double t = StackDistanceResolution(PlaneDistance(planes[0], planes[1], 0.0));
    int best = 0;
    double nearest = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < planes.size(); ++i) {
        const double here = PlaneDistance(plane, planes[i], t);
        if (here < 0) continue;
        if (here < nearest) {
            nearest = here;
            best = static_cast<int>(i);
        }
    }
    return best;
}

namespace {

std::vector<const CDcvImage*> ImagesOf(const std::list<CTileImg*>& tiles) {
    std::vector<const CDcvImage*> images;
    images.reserve(tiles.size());
    for (const CTileImg* tile : tiles) images.push_back(tile != nullptr ? tile->GetImage() : nullptr);
    return images;
}

}  // namespace

bool CImagePanel::SortTiles(int key) {
    if (!m_bIsStack || m_tiles.size() < 2) return false;
    std::vector<CTileImg*> tiles(m_tiles.begin(), m_tiles.end());
    const std::vector<const CDcvImage*> images = ImagesOf(m_tiles);
    if (key == 7) key = SpatialOrderKey(images);
    const std::vector<size_t> order = SpatialOrder(images, key);
    bool moved = false;
    for (size_t i = 0; i < order.size(); ++i) moved = moved || order[i] != i;
    if (!moved) return true;
    // The image the first view showed stays the first one shown.
    const CTileImg* shown = GetFirstViewTile();
    m_tiles.clear();
    int64_t shownAt = 0;
    for (size_t position : order) {
        if (tiles[position] == shown) shownAt = static_cast<int64_t>(m_tiles.size());
        m_tiles.push_back(tiles[position]);
    }
    RebuildTileRuns();
    m_nStackIndex = -1;
    ScrollToImage(shownAt, true, 0, true);
    return true;
}

int CImagePanel::GetStackOrderKey() const { return SpatialOrderKey(ImagesOf(m_tiles)); }

int CImagePanel::ReconcileStackOrderKey(int key) const { return ReconcileSpatialOrderKey(key, ImagesOf(m_tiles)); }

void CImagePanel::ToggleSeriesOrder() {
    const CTileHostBatch batch;
    if (m_pSmartLink != nullptr) {
        m_pSmartLink->ReverseOrder();
        return;
    }
    const int key = GetStackOrderKey();
    SortTiles(key >= 0 && key <= 5 ? 5 - key : 7);
}

void CImagePanel::SetShowLocalizerOnSelected(int value) {
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr && tile->GetImage() != nullptr) tile->GetImage()->SetReferenceLineFlag(value);
    if (m_pPipTile != nullptr && m_pPipTile->GetImage() != nullptr) m_pPipTile->GetImage()->SetReferenceLineFlag(value);
}

void CImagePanel::SetShowHashMarksOnSelected(int value) {
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr && tile->GetImage() != nullptr) tile->GetImage()->SetHashMarkFlag(value);
    if (m_pPipTile != nullptr && m_pPipTile->GetImage() != nullptr) m_pPipTile->GetImage()->SetHashMarkFlag(value);
}

namespace {

bool LinkPanelsOnPage(CImagePanel& a, CImagePanel& b) {
    if (&a == &b || a.m_nDisplayState != 3 || b.m_nDisplayState != 3) return false;
    const CTileHostBatch batch;
    const bool cineA = a.m_bCineRunning, cineB = b.m_bCineRunning;
    if (cineA) a.StopCine();
    if (cineB) b.StopCine();
    ISmartLink* linkA = a.GetSmartLink();
    ISmartLink* linkB = b.GetSmartLink();
    bool changed = false;
    if (linkA == nullptr && linkB == nullptr) {
        // A new link starts from A's tiles in their natural order, then
        // takes B's order.
        a.SortTiles(7);
        if (ISmartLink* made = ImagePanelHostOrDefault().CreateSmartLink(a)) {
            made->AdoptOrder(a);
            a.SetSmartLink(made);
            made->AdoptOrder(b);
            b.SetSmartLink(made);
            changed = true;
        }
    } else if (linkA == nullptr) {
        linkB->AdoptOrder(a);
        a.SetSmartLink(linkB);
        changed = true;
    } else if (linkB == nullptr) {
        linkA->AdoptOrder(b);
        b.SetSmartLink(linkA);
        changed = true;
    } else if (linkA != linkB) {
        // One link of both: b's members move over, in their order.
        for (CImagePanel* member : linkB->GetPanels())
            if (member != nullptr) member->SetSmartLink(linkA);
        changed = true;
    }
    if (cineA) a.StartCine();
    if (cineB) b.StartCine();
    b.Refresh(true);
    a.Refresh(true);
    return changed;
}

}  // namespace

bool LinkPanels(CImagePanel& a, CImagePanel& b) {
    const bool changed = LinkPanelsOnPage(a, b);
    // The peers hear the page's links after every gesture.
    IImagePanelHost& host = ImagePanelHostOrDefault();
    if (ICollaborationOutlet* outlet = host.HasCollaboration() ? host.GetCollaborationOutlet() : nullptr)
        outlet->SendLinkState(a);
    return changed;
}
