// The image panel's zoom and light steps over all of its tiles: each tile
// takes the change, a changed tile redraws itself, and the frames repaint
// once when the step's batch ends.
#include "viewport/ImagePanel.h"

#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

namespace {

bool InScale(double value) { return value >= CTileImg::kMinScale && value <= CTileImg::kMaxScale; }

// The tile whose state the panel-wide switches start from: the first
// view's, or without views the first of the stack.
CTileImg* FirstLightTile(const CImagePanel& panel) {
    if (CTileImg* first = panel.GetFirstViewTile()) return first;
    return panel.GetTiles().empty() ? nullptr : panel.GetTiles().front();
}

// Each tile takes a change of its own light (a copy: the step replaces it).
template <class Step>
void ForEachLight(const std::list<CTileImg*>& tiles, Step step) {
    CTileHostBatch batch;
    for (CTileImg* tile : tiles) {
        if (tile == nullptr) continue;
        const CLightSetting light = tile->GetLight();
        int changed = 0;
        step(*tile, light, changed);
    }
}

}  // namespace

void CImagePanel::SetImgZoomFactor(int mode, double zoomX, double zoomY) {
    // A NaN fails both comparisons.
    if (!InScale(zoomX) || !InScale(zoomY)) return;
    CTileHostBatch batch;
    // A fitted image is laid out anew; an explicit factor keeps the point
    // under the view's centre where it was.
    const bool relayout = (mode & CTileImg::kZoomExplicit) == 0;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int changed = 0;
        tile->SetZoom(mode, zoomX, zoomX, changed, false, relayout, 2);
        if (changed) tile->RefreshDisplay(0);
    }
}

void CImagePanel::ResetImgZoomFactor() {
    ITileHost* host = GetTileHost();
    const int mode = host != nullptr ? host->GetDefaultZoomMode() : 0;
    CTileHostBatch batch;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int changed = 0;
        tile->SetZoom(mode, 1.0, 1.0, changed, true, true, 2);
        if (tile->m_nZoomFlags & CTileImg::kZoomExplicit) tile->FitToPanelTile(changed);
    }
}

bool CImagePanel::UseSelectedLightSetting(const std::string& name) {
    CTileImg* first = FirstLightTile(*this);
    if (first == nullptr) return false;
    CTileHostBatch batch;
    int changed = 0;
    if (!first->SetLightPreset(name, first->m_bInvert, first->m_bGreyscale, changed, true)) return false;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr || tile == first) continue;
        int own = 0;
        tile->SetLightPreset(name, tile->m_bInvert, tile->m_bGreyscale, own, true);
    }
    return true;
}

void CImagePanel::UseLightWindowLevel(double window, double level) {
    CTileHostBatch batch;
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        int changed = 0;
        tile->SetWindowLevel(window, level, changed, true);
    }
}

void CImagePanel::ChangeLightInvert() {
    CTileImg* first = FirstLightTile(*this);
    if (first == nullptr) return;
    const int invert = first->m_bInvert ? 0 : 1;
    ForEachLight(m_tiles, [invert](CTileImg& tile, const CLightSetting& light, int& changed) {
        tile.SetLight(light, invert, tile.m_bGreyscale, changed, true);
    });
}

void CImagePanel::ChangeGreyscale() {
    CTileImg* first = FirstLightTile(*this);
    if (first == nullptr) return;
    const int greyscale = first->m_bGreyscale ? 0 : 1;
    ForEachLight(m_tiles, [greyscale](CTileImg& tile, const CLightSetting& light, int& changed) {
        tile.SetLight(light, tile.m_bInvert, greyscale, changed, true);
    });
}
