// Presentation states on a panel: the selector of a tile's icon, applying
// a state to every tile or its figures tile by tile, and dropping them.
#include <cstdio>
#include <memory>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "platform/Display.h"
#include "platform/MonitorIndex.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/ImagePanelPSSelector.h"
#include "viewport/SpineLabelRegistry.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

// The kind under which panel operations hand their lines to the host.
constexpr int kOperationLine = 3;

CDcvStudy* StudyOf(const CTileImg& tile) {
    CDcvImage* image = tile.GetImage();
    const auto* group = image != nullptr ? dynamic_cast<const CDcvGroup*>(image->GetGroup()) : nullptr;
    return group != nullptr ? group->study : nullptr;
}

// The figure of the state for the tile: the preferred one when it shows the
// tile's image, else the state's first of that image.
IPSFigure* FigureFor(CPSData& state, IPSFigure* preferred, const CTileImg& tile) {
    if (preferred != nullptr && preferred->GetImage() == tile.GetImage()) return preferred;
    return state.FindFigureOfImage(tile.GetImage());
}

// A drag or hover running in the tile's view ends before the annotations it
// may act on go: the captured action is told the capture ended, the hovered
// one that the pointer left.
void EndMouseActions(CTileImg& tile) {
    auto* view = tile.GetView() != nullptr ? dynamic_cast<CTileView*>(tile.GetView()) : nullptr;
    if (view == nullptr) return;
    view->Trackers().CancelCapture();
    view->Trackers().EndHover();
}

}  // namespace

void CImagePanel::ShowPSSelector(CTileImg& tile, const RECT& iconRect) {
    CTileView* view = tile.GetView() != nullptr ? dynamic_cast<CTileView*>(tile.GetView()) : nullptr;
    HWND window = view != nullptr ? view->GetSafeHwnd() : nullptr;
    if (window == nullptr) return;
    POINT topLeft{iconRect.left, iconRect.top}, bottomRight{iconRect.right, iconRect.bottom};
    ClientToScreen(window, &topLeft);
    ClientToScreen(window, &bottomRight);
    CPresentationStateSelector::Open(tile, window, RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y},
                                     PopupMetrics(window));
}

IToolbarMetrics* CImagePanel::PopupMetrics(HWND window) const {
    // The panel's metrics belong to its frame, which draws with them; a
    // panel without its own takes its frame's.
    if (m_pMetrics != nullptr) return const_cast<IToolbarMetrics*>(m_pMetrics);
    return window != nullptr ? ImagePanelHostOrDefault().GetFrameMetrics(window) : nullptr;
}

CPSData* CImagePanel::FindPresentationStateByUID(const std::string& uid) const {
    if (uid.empty()) return nullptr;
    for (CTileImg* tile : m_tiles)
        if (CDcvStudy* study = StudyOf(*tile))
            if (CPSData* state = study->FindPresentationStateByInstanceUID(uid)) return state;
    return nullptr;
}

void CImagePanel::ApplyPSData(CPSData* state, IPSFigure* figure, int flag, bool record, bool propagate) {
    // A CAD report's marks go beside the tiles' states (a replayed line or
    // a state found by name may name one).
    if (state != nullptr && state->isCAD) {
        ApplyCADData(state, record, propagate);
        return;
    }
    if (state != nullptr) state->MakeFigures();
    for (CTileImg* tile : m_tiles) {
        int changed = 0;
        if (state == nullptr) {
            EndMouseActions(*tile);
            tile->ApplyFigure(nullptr, changed);
            continue;
        }
        IPSFigure* shown = FigureFor(*state, figure, *tile);
        if (shown == nullptr) continue;
        tile->ApplyFigure(shown, changed);
        // An application that records its line (the selector's, a replay's)
        // shows the state as it is; the thumbnails' lets the user move its
        // annotations.
        tile->LockFigureAnnotations(record);
        tile->RecordCurrentZoomState();
    }
    RebindViews(false);
    if (record) {
        char line[200];
        if (state != nullptr)
            std::snprintf(line, sizeof line, "ApplyPSData %s %d", state->GetSOPInstanceUID().c_str(), flag != 0 ? 1 : 0);
        else
            std::snprintf(line, sizeof line, "DeletePSOverlays %d", flag != 0 ? 1 : 0);
        DispatchActionLine(line, propagate, kOperationLine);
    }
    // The state replaced the tiles' own annotations, spine labels among them.
    ReapplySpineLabelGroups();
    InvalidateViews();
}

void CImagePanel::ApplyPSGroup(CPSData* state, int flag, bool record) {
    if (state == nullptr) return;
    state->MakeFigures();
    auto tile = m_tiles.begin();
    bool applied = false;
    for (const std::vector<IPSFigure*>& list : state->FigureLists()) {
        for (IPSFigure* figure : list) {
            if (tile == m_tiles.end() || figure->GetImage() != (*tile)->GetImage()) goto done;
            // Each figure gets a fresh tile of its image in the old one's
            // place: nothing the old tile showed (its own annotations, crop,
            // processing) survives into the group's picture.
            CTileImg* old = *tile;
            auto made = std::make_unique<CTileImg>();
            made->AttachImage(old->GetImage(), this);
            // Its life size on the panel's monitor, before a true-size figure
            // sets its zoom.
            made->UpdateCalibration();
            CTileImg* fresh = made.release();
            *tile = fresh;
            if (m_pFirstViewTile == old) m_pFirstViewTile = fresh;
            for (CTileView* view : m_views)
                if (view->GetTile() == old) view->SetTile(fresh, false);
            m_bDeleting = true;
            delete old;
            m_bDeleting = false;
            int changed = 0;
            fresh->ApplyFigure(figure, changed);
            fresh->RecordCurrentZoomState();
            applied = true;
            ++tile;
        }
    }
done:
    if (applied) RebindViews(false);
    if (record) {
        char line[200];
        std::snprintf(line, sizeof line, "ApplyPSGroup %s %d", state->GetSOPInstanceUID().c_str(), flag != 0 ? 1 : 0);
        DispatchActionLine(line, false, kOperationLine);
    }
    m_bIsStack = m_tiles.size() > 1 ? 1 : 0;
    if (applied) ReapplySpineLabelGroups();
    InvalidateViews();
}

void CImagePanel::ApplyCADData(CPSData* cad, bool record, bool propagate) {
    if (cad != nullptr) cad->MakeFigures();
    CTileHostBatch batch;
    for (CTileImg* tile : m_tiles) {
        EndMouseActions(*tile);
        if (cad == nullptr) {
            tile->ApplyCADFigure(nullptr);
            continue;
        }
        if (IPSFigure* shown = cad->FindFigureOfImage(tile->GetImage())) tile->ApplyCADFigure(shown);
    }
    RebindViews(false);
    if (m_nDisplayState == 3) UpdateTilesModifiedState();
    if (record) {
        // "No CAD" writes its own verb: a "DeletePSOverlays" replayed on the
        // linked cells would leave their CAD marks standing.
        char line[200];
        if (cad != nullptr)
            std::snprintf(line, sizeof line, "ApplyPSData %s 1", cad->GetSOPInstanceUID().c_str());
        else
            std::snprintf(line, sizeof line, "DeleteCADOverlays 1");
        DispatchActionLine(line, propagate, kOperationLine);
    }
    InvalidateViews();
}

bool CImagePanel::IsMonitorCalibrated() const {
    const ITileHost* host = GetTileHost();
    STileMonitor monitor;
    return host != nullptr && m_nMonitorIndex >= 0 && host->GetMonitor(m_nMonitorIndex, monitor) && monitor.calibrated;
}

void CImagePanel::SetMonitorFromPage(const IPanelContainer* page) {
    const int index = page != nullptr ? page->GetMonitorIndex() : -1;
    if (index == m_nMonitorIndex) return;
    m_nMonitorIndex = index;
    ReapplyCalibratedZoom();
}

void CImagePanel::UpdateMonitorIndex() {
    const IPanelContainer* container = m_pContainer;
    if (container != nullptr && container->IsGridPage()) {
        SetMonitorFromPage(container);
        return;
    }
    int index = -1;
    if (container != nullptr && container->GetDisplayKind() == 9 && GetSafeHwnd() != nullptr) {
        // The monitor the panel's window lies on, else the first one.
        RECT rect{};
        GetWindowRect(GetSafeHwnd(), &rect);
        index = GetMonitorIndex(MonitorFromRect(&rect, MONITOR_DEFAULTTONULL));
        if (index < 0 && !GetMonitors().empty()) index = 0;
    } else if (container != nullptr) {
        // A container that stands on one monitor (the calibration tools) names it.
        index = container->GetMonitorIndex();
    }
    if (index == m_nMonitorIndex) return;
    m_nMonitorIndex = index;
    ReapplyCalibratedZoom();
}

void CImagePanel::ReapplyCalibratedZoom() {
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr) tile->RefreshCalibration(true);
    if (m_pPipTile != nullptr) m_pPipTile->RefreshCalibration(true);
    InvalidatePanel();
}

bool CImagePanel::AllImagesHavePixelSpacing() const {
    for (const CTileImg* tile : m_tiles)
        if (tile == nullptr || tile->GetImage() == nullptr || !tile->GetImage()->HasPixelSpacing()) return false;
    return true;
}

void CImagePanel::AutoApplyCAD(CTileImg* tile) {
    const ITileHost* host = GetTileHost();
    const bool showAll = host != nullptr && host->GetShowAllPSOverlays();
    for (CTileImg* t : m_tiles)
        if (t != nullptr) t->SetShowAllPSOverlays(showAll);
    if (tile == nullptr || tile->GetImage() == nullptr || tile->GetCADFigure() != nullptr) return;
    CPSData* cad = nullptr;
    for (IPSFigure* figure : tile->GetPresentationFigures()) {
        CPSData* state = figure->GetPresentationState();
        if (state != nullptr && state->isCAD) {
            cad = state;
            break;
        }
    }
    if (cad != nullptr) ApplyPSData(cad, nullptr, 1, true, true);
}

void CImagePanel::UpdateSeriesReferences(const std::string& text) {
    m_seriesReferences.clear();
    // What the document calls the image's series (its study's place and
    // number, the series' index), else what the image itself knows.
    auto name = [this](CDcvImage& image) {
        SSourceEntry entry;
        if (m_pSeriesNaming != nullptr && m_pSeriesNaming->NameSeriesOf(image, entry)) return entry;
        entry = SSourceEntry{};
        auto* group = dynamic_cast<CDcvGroup*>(image.GetGroup());
        entry.series = group;
        entry.study = group != nullptr ? group->study : nullptr;
        entry.description = group != nullptr ? group->GetSeriesDescription() : std::string();
        return entry;
    };
    const int mode = m_nStackMode;
    if (mode == 0) {
        const IImageGroup* previous = nullptr;
        bool any = false;
        for (CTileImg* tile : m_tiles) {
            CDcvImage* image = tile != nullptr ? tile->GetImage() : nullptr;
            if (image == nullptr || (any && image->GetGroup() == previous)) continue;
            any = true;
            previous = image->GetGroup();
            m_seriesReferences.push_back(name(*image));
        }
        return;
    }
    // One entry for the stack: the first tile's study (a head without one
    // would name no study to gather from) and the text, else the first
    // series' description (the modes that gather by it need one).
    CTileImg* first = m_tiles.empty() ? nullptr : m_tiles.front();
    if (first == nullptr || first->GetImage() == nullptr) {
        SSourceEntry entry;
        entry.description = text;
        if (mode != 2 && mode != 3 && mode != 8) m_seriesReferences.push_back(entry);
        return;
    }
    SSourceEntry entry = name(*first->GetImage());
    if (!text.empty()) entry.description = text;
    // The study's modes name no series of it. (The state and key-image
    // stacks keep the first tile's series: their lines are read back
    // through the head's series.)
    if (mode == 2 || mode == 3 || mode == 8) entry.index = -1, entry.series = nullptr;
    entry.shortfall = 0;
    m_seriesReferences.push_back(entry);
}
