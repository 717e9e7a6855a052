// The host kind of an image panel (where it stands: a main frame's page, a
// card panel of its own kind) and what changes with it.
#include <algorithm>
#include <cmath>

#include "dicom/DcvImage.h"
#include "platform/Window.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"

namespace {
// Panels standing in host kind 3 (user-interface thread only).
int g_panelsInPage = 0;
// Deeper window chains than this are not walked.
constexpr int kMaxAncestors = 256;

bool IsPageKind(int kind) { return kind == 3; }
// The kinds whose tiles take over their zoom when the panel comes there.
bool TakesZoomOver(int kind) { return kind == 3 || kind == 5 || kind == 6 || kind == 7; }

double UsableScale(double value) {
    return std::isfinite(value) ? std::clamp(value, CTileImg::kMinScale, CTileImg::kMaxScale) : 1.0;
}
}  // namespace

int CImagePanel::GetLinkedPanelCount() { return g_panelsInPage; }

void CImagePanel::EnterDisplayState(int state) {
    m_nDisplayState = state;
    const bool inPage = IsPageKind(state);
    if (inPage == m_bCountedInPage) return;
    m_bCountedInPage = inPage;
    g_panelsInPage += inPage ? 1 : -1;
}

int CImagePanel::HostKindOfWindow(HWND window) {
    if (window == nullptr) return 3;
    const IImagePanelHost& host = ImagePanelHostOrDefault();
    int depth = 0;
    for (HWND w = window; w != nullptr && depth < kMaxAncestors; w = GetParent(w), ++depth)
        if (host.IsMainFrameWindow(w)) return 3;
    depth = 0;
    for (HWND w = window; w != nullptr && depth < kMaxAncestors; w = GetParent(w), ++depth) {
        const auto* holder = dynamic_cast<const IPanelHostWindow*>(CWindowObject::FromHandle(w));
        if (holder == nullptr) continue;
        if (holder->IsFrameWindow()) break;
        const int kind = holder->GetPanelDisplayKind();
        if (kind != -1) return kind;
    }
    return 3;
}

int CImagePanel::ComputeHostKind() const {
    int kind = HostKindOfWindow(GetSafeHwnd());
    if (m_pContainer != nullptr) {
        const int own = m_pContainer->GetDisplayKind();
        if (own != -1) kind = own;
    }
    return kind;
}

void CImagePanel::UpdateDisplayState() {
    // A panel being taken apart keeps the kind it had.
    if (m_bDeleting) return;
    const int kind = ComputeHostKind();
    const int previous = m_nDisplayState;
    if (kind == previous) return;
    CTileHostBatch batch;
    EnterDisplayState(kind);
    if (previous == -1 && kind == 3) AutoApplyCAD(m_tiles.empty() ? nullptr : m_tiles.front());
    if (previous == 1) {
        // Back to factor 1 in the image's own zoom mode, centred (a fitted
        // mode centres first, an explicit one after its zoom).
        const CDcvImage* image = GetCurrentImage();
        const ITileHost* host = GetTileHost();
        const int mode = image != nullptr ? image->GetRenderFlags() : host != nullptr ? host->GetDefaultZoomMode() : 0;
        const bool explicitZoom = (mode & CTileImg::kZoomExplicit) != 0;
        if (!explicitZoom) ApplyCenterImage(false, false, false);
        ApplyZoom(mode, 1.0, 1.0, POINT{}, 2, false, 0.0);
        if (explicitZoom) ApplyCenterImage(false, false, false);
    }
    if (TakesZoomOver(kind)) ResetZoomOnStateChange();
    RebindViews(false);
    for (CTileImg* tile : m_tiles)
        if (tile != nullptr) tile->UpdateLayout(false);
    UpdateTilesModifiedState();
    InvalidateViews();
}

void CImagePanel::ResetZoomOnStateChange() {
    for (CTileImg* tile : m_tiles) {
        if (tile == nullptr) continue;
        CTileImg& t = *tile;
        const bool trueSize = (t.m_nZoomFlags & CTileImg::kZoomCalibrated) != 0 && t.m_dCalibRatioX > 0.0001 &&
                              t.m_dCalibRatioY > 0.0001;
        if (t.m_nZoomFlags & CTileImg::kZoomExplicit) {
            if (t.m_bAltView) {
                // The view the figure kept: its zoom, and its offset from the
                // middle of the recorded view.
                t.m_dZoomX = UsableScale(t.m_dAltZoomX);
                t.m_dZoomY = UsableScale(t.m_dAltZoomY);
                t.m_ptRecordedPan = POINT{t.m_ptAltOffset.x + (t.m_sizeRecordedView.cx + 1) / 2,
                                          t.m_ptAltOffset.y + (t.m_sizeRecordedView.cy + 1) / 2};
                t.ResetAltView();
            }
            t.m_dDisplayFactorX = t.m_dZoomX;
            t.m_dDisplayFactorY = t.m_dZoomY;
            t.m_ptOrigin = t.m_ptRecordedPan;
            t.m_dOriginX = static_cast<double>(t.m_ptOrigin.x);
            t.m_dOriginY = static_cast<double>(t.m_ptOrigin.y);
            if (ITileAnnotations* annotations = t.GetAnnotations())
                annotations->SetPlacement(t.m_nOrientation, t.m_dDisplayFactorX, t.m_dDisplayFactorY, t.m_ptOrigin);
        } else {
            // The scale shown is the zoom; at true size that scale holds the
            // monitor's ratio, which the zoom does not.
            t.m_dZoomX = trueSize ? t.m_dDisplayFactorX / t.m_dCalibRatioX : t.m_dDisplayFactorX;
            t.m_dZoomY = trueSize ? t.m_dDisplayFactorY / t.m_dCalibRatioY : t.m_dDisplayFactorY;
            t.m_ptRecordedPan = t.m_ptOrigin;
            t.ResetAltView();
        }
        if (trueSize) {
            t.m_dDisplayFactorX = t.m_dZoomX * t.m_dCalibRatioX;
            t.m_dDisplayFactorY = t.m_dZoomY * t.m_dCalibRatioY;
        }
        t.m_sizeRecordedView = t.m_sizeView;
        if (ITileTextLayout* layout = t.GetTextLayout()) layout->InvalidateLine(3);
    }
}

std::unique_ptr<CImagePanel> CImagePanel::CloneTiles(HWND parent, const RECT& rect) {
    SCreation values;
    values.stackIndex = m_nStackIndex;
    auto clone = std::make_unique<CImagePanel>();
    clone->m_pMetrics = m_pMetrics;
    clone->m_pSeriesNaming = m_pSeriesNaming;
    if (!clone->CreateForFigures(parent, rect, CollectFigures(), values)) return nullptr;
    clone->RenumberFigures();
    clone->SetStackMode(m_nStackMode, m_bStackWithPS, std::string());
    return clone;
}
