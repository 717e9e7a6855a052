// Construction, binding to an image and a panel, the image's view interface
// and the tile factory the study model calls.
#include "viewport/TileImg.h"

#include <algorithm>
#include <climits>

#include "dicom/DcvImage.h"
#include "imaging/DicomImagePixels.h"
#include "imaging/LightCharacteristic.h"
#include "settings/Geometry.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileCornerTexts.h"
#include "viewport/TileAnnotationFactory.h"

namespace {

// Sides outside 1..kMaxImageSide are not laid out.
int32_t CheckedSide(int side) { return side >= 1 && side <= CTileImg::kMaxImageSide ? side : 0; }

}  // namespace

// Tiles and stored figures number themselves from one counter.
CTileImg::CTileImg() : m_nFigureId(static_cast<int64_t>(NextFigureSerial())) {
    if (ITileHost* host = GetTileHost()) {
        m_nZoomFlags = host->GetDefaultZoomMode();
        m_nStretchMode = host->GetDefaultStretchMode();
    }
}

CTileImg::~CTileImg() {
    // Holders (an open link menu) let go of the tile before any of it goes.
    ReleaseAll();
    // A view still showing the tile (one its panel does not own) lets go
    // of it while it is whole; the view then paints the panel's colour.
    if (m_pView != nullptr) m_pView->ForgetTile(this);
    // A registration's first point picked here goes with the tile.
    ClearRegistrationMark();
    // First of all: a study reader may be telling the image's views of new
    // pixels on its own thread right now. Leaving the list waits for it, and
    // afterwards no reader lays out this tile while what it uses (its host's
    // annotation set, back buffers, processing) goes.
    if (m_pImage != nullptr) m_pImage->RemoveView(this);
    if (ITileHost* host = GetTileHost()) host->OnTileDestroyed(this);
    TearDownBackDIBs();
    ReleaseProcessing();
    if (m_pPanel != nullptr) m_pPanel->ForgetTile(this);
    ReleaseSharedLight(m_pLightChar);
    m_pLightChar = nullptr;
}

void CTileImg::AttachImage(CDcvImage* image, CImagePanel* panel) {
    m_pImage = image;
    m_pPanel = panel;
    if (image == nullptr) return;
    m_nOrientation = DefaultOrientation();
    m_sizeImage = SIZE{CheckedSide(image->GetColumns()), CheckedSide(image->GetRows())};
    m_bCropRequested = m_bCropApplied = false;
    m_rcCropRequested = m_rcCropApplied = RECT{0, 0, m_sizeImage.cx, m_sizeImage.cy};
    m_bInvert = image->GetInverted() ? 1 : 0;
    m_pPixelImage = CDicomImagePixels::ImageOf(image->GetPixelObject());
    if (m_pAnnotations == nullptr)
        if (ITileAnnotationFactory* factory = GetTileAnnotationFactory()) {
            m_ownedAnnotations = factory->MakeAnnotations(*this);
            m_pAnnotations = m_ownedAnnotations.get();
        }
    if (panel != nullptr) SetViewSize(panel->GetTileCellSize());

    if (const CLightSetting* initial = image->FindLightSetting("Initial")) {
        int changed = 0;
        if (initial->GetCurve() != nullptr) {
            SetCurve(initial->GetCurve(), changed, false);
        } else {
            m_light.SetCurve(nullptr);
            SetWindowWidth(initial->width, changed, false);
            SetWindowCentre(initial->centre, changed, false);
        }
    }
    m_light.name = "Initial";

    UpdateCalibration();
    UpdateLayout(false);
    image->AddView(this);
    m_bRegistered = true;
    RecordCurrentZoomState();
    ShowPluginImageIcon();
}

int CTileImg::DefaultZoomMode() const {
    if (m_pImage != nullptr) return m_pImage->GetRenderFlags();
    ITileHost* host = GetTileHost();
    return host != nullptr ? host->GetDefaultZoomMode() : 0;
}

// The automatic (mammography) transform is the image's default orientation.
int CTileImg::DefaultOrientation() const {
    if (m_pImage == nullptr) return 0;
    const int code = m_pImage->GetMammoTransform();
    return code >= 0 && code <= 7 ? code : 0;
}

int CTileImg::GetOverlayOrientation() const {
    int code = 0;
    if (m_pImage != nullptr && (m_pImage->HasViewCode() || m_pImage->GetMammoTransform() != 0) && m_nOrientation >= 0 &&
        m_nOrientation <= 7)
        code = CombineImageTransformsReverse(m_nOrientation, DefaultOrientation());
    // Tiles start with the overlay unmirrored: a set flag is the reader's,
    // and swaps the screen's left and right corners of whatever turn.
    if (m_bOverlayMirror != 0) code = CombineImageTransforms(4, code);
    return code;
}

void CTileImg::InvalidateTextLine(int line) {
    if (m_pTextLayout != nullptr) m_pTextLayout->InvalidateLine(line);
}

// --- IImageView ---

void CTileImg::Notify(int bits) {
    // A study reader that gave the image its pixels calls here holding the
    // image's view lock: the layout, window moves and repaints that follow
    // belong to the view's thread, which may be waiting for that lock.
    if (m_pView != nullptr && m_pView->PostNotify(bits)) return;
    if (bits & 256) {
        const CBackDIBData* kept = m_pBackDIBPending;
        UpdateLayout(true);
        // New samples in the pixels shown (a finer decode stage, the whole
        // frame): a buffer the layout kept was prepared from the earlier
        // ones and is made again, else the paint would show the coarse
        // picture at this size for good.
        if (kept != nullptr && kept == m_pBackDIBPending && m_pPanel != nullptr && m_pPanel->m_bHasGridCell)
            RequestBackDIB(1);
        // A run that waited for the pixels starts once they are all there.
        StartWaitingProcessing();
    }
    InvalidateWindow();
}

int CTileImg::GetPanelKind() const { return m_pPanel != nullptr ? m_pPanel->m_nDisplayState : -1; }

void CTileImg::SetLoadPosition(int stackDistance) {
    m_bInActivePanel.store(m_pPanel != nullptr && ImagePanelHostOrDefault().GetActivePanel() == m_pPanel);
    m_nStackDistance.store(m_pPanel != nullptr ? stackDistance : INT_MAX);
}

// Called under the image's view lock: only kept here; the panel hands it on
// to the prepared buffers (ApplyPyramidPriority) once the lock is left.
void CTileImg::SetPyramidPriority(int priority) { m_nPyramidPriority.store(priority); }

void CTileImg::ApplyPyramidPriority() {
    const int priority = m_nPyramidPriority.load();
    if (priority != m_nBackPriority) SetBackgroundPriority(priority);
}

void CTileImg::InvalidateWindow() {
    if (m_pView == nullptr) return;
    m_pView->Invalidate();
    // Called as pixels arrive, possibly on a decoding thread.
    if (m_bProcessingWaits.load()) m_pView->RequestProcessingStart();
}

void CTileImg::UpdateInfoTextLine(int line) {
    if (line < 0 || line >= kTextLineCount) return;
    if (m_pView != nullptr && m_pView->PostTextLines(1 << line)) return;
    RepaintTextLines(1 << line);
}

void CTileImg::RepaintTextLines(int lines) {
    for (int line = 0; line < kTextLineCount; ++line) {
        if (!(lines & (1 << line)) || m_pTextLayout == nullptr) continue;
        ITileCornerTexts* texts = GetTileCornerTexts();
        const std::vector<RECT> before =
            texts != nullptr && m_pView != nullptr ? texts->GetLineRects(*this, line) : std::vector<RECT>{};
        if (!m_pTextLayout->InvalidateLine(line)) continue;
        if (m_pView == nullptr || m_pPanel == nullptr || !OverlayDisplayState(m_pPanel->m_nDisplayState) ||
            texts == nullptr || !texts->AreShown(*this))
            continue;
        // The old place first: the paint lays the line out again, and only
        // then is its new place known.
        for (const RECT& r : before) m_pView->InvalidateTileRect(r);
        m_pView->PaintNow();
        bool grown = false;
        for (const RECT& r : texts->GetLineRects(*this, line)) {
            const bool inside = std::any_of(before.begin(), before.end(), [&](const RECT& b) {
                return r.left >= b.left && r.top >= b.top && r.right <= b.right && r.bottom <= b.bottom;
            });
            if (inside) continue;
            m_pView->InvalidateTileRect(r);
            grown = true;
        }
        if (grown) m_pView->PaintNow();
    }
}

void CTileImg::RefreshTile() { RefreshDisplay(0); }

void CTileImg::SetOrientationState(int state) {
    int changed = 0;
    SetOrientation(state, changed, true);
}

void CTileImg::Destroy() {
    if (m_pPanel != nullptr) {
        m_pPanel->DeleteTile(this);
        return;
    }
    // A tile outside any panel belongs to its creator: it only lets go.
    if (m_pImage != nullptr) m_pImage->RemoveView(this);
    m_pImage = nullptr;
    m_pPixelImage = nullptr;
}

// --- Annotation operations ---

int64_t CTileImg::GetPanelTileIndex() const {
    if (m_pPanel == nullptr) return -1;
    int64_t i = 0;
    for (const CTileImg* tile : m_pPanel->GetTiles()) {
        if (tile == this) return i;
        ++i;
    }
    return -1;
}

void CTileImg::SelectAnnotation(int64_t index) {
    const int64_t tile = GetPanelTileIndex();
    if (tile >= 0)
        m_pPanel->SelectAnnotation(tile, index, 0, 1, true, false);
    else if (m_pAnnotations != nullptr)
        m_pAnnotations->SelectAnnotation(index, 0, 1);
}

void CTileImg::DeleteAnnotation(int64_t index) {
    if (index < 0) return;
    const int64_t tile = GetPanelTileIndex();
    if (tile >= 0)
        m_pPanel->DeleteAnnotation(tile, index, 1, true, false);
    else if (m_pAnnotations != nullptr)
        m_pAnnotations->RemoveAnnotationAt(index, 1);
    OnAnnotationsEdited();
}

void CTileImg::DeleteAllAnnotations(bool calibrationOnly) {
    if (m_pAnnotations == nullptr || m_pAnnotations->CountAnnotations(calibrationOnly) == 0) return;
    if (!m_pAnnotations->ConfirmDeleteAll(calibrationOnly)) return;
    // The question ran a loop: the set may have changed meanwhile.
    if (m_pAnnotations == nullptr) return;
    const int64_t tile = GetPanelTileIndex();
    if (tile >= 0) {
        m_pPanel->DeleteAnnotations(tile, calibrationOnly, true, true, false);
    } else {
        m_pAnnotations->DeleteAnnotations(calibrationOnly);
        InvalidateWindow();
    }
    OnAnnotationsEdited();
}

namespace {
// One recorded toggle: through the panel, or straight on a bare tile's set.
void RunToggle(CImagePanel* panel, int64_t tile, ITileAnnotations* set, int64_t index, bool redraw,
               void (CImagePanel::*recorded)(int64_t, int64_t, int, bool, bool),
               void (ITileAnnotations::*direct)(int64_t, bool)) {
    if (tile >= 0)
        (panel->*recorded)(tile, index, redraw ? 1 : 0, true, false);
    else if (set != nullptr)
        (set->*direct)(index, redraw);
}
}  // namespace

void CTileImg::ToggleAnnotationIndex(int64_t index, bool redraw) {
    const int64_t tile = GetPanelTileIndex();
    if (tile >= 0)
        m_pPanel->ToggleShowIndex(tile, index, redraw ? 1 : 0, true, false);
    else if (m_pAnnotations != nullptr)
        m_pAnnotations->ToggleAnnotationIndex(index, redraw ? 1 : 0);
}

void CTileImg::ToggleAnnotationValue(int64_t index, bool redraw) {
    RunToggle(m_pPanel, GetPanelTileIndex(), m_pAnnotations, index, redraw, &CImagePanel::ToggleShowValue,
              &ITileAnnotations::ToggleAnnotationValue);
}

void CTileImg::ToggleAnnotationTicks(int64_t index, bool redraw) {
    RunToggle(m_pPanel, GetPanelTileIndex(), m_pAnnotations, index, redraw, &CImagePanel::ToggleTickMarks,
              &ITileAnnotations::ToggleTickMarks);
}

void CTileImg::ToggleExternalAngle(int64_t index, bool redraw) {
    RunToggle(m_pPanel, GetPanelTileIndex(), m_pAnnotations, index, redraw, &CImagePanel::ToggleExtAngle,
              &ITileAnnotations::ToggleExternalAngle);
}

void CTileImg::SetAnnotationColor(int64_t index, COLORREF colour) {
    const int64_t tile = GetPanelTileIndex();
    if (tile >= 0)
        m_pPanel->ChangeAnnotationColor(tile, index, static_cast<int>(colour), 1, true, false);
    else if (m_pAnnotations != nullptr)
        m_pAnnotations->SetAnnotationColor(index, static_cast<int>(colour), 1);
}

void CTileImg::UpdateAnnotationLine(int64_t index, const std::string& line) {
    const int64_t tile = GetPanelTileIndex();
    if (tile >= 0) {
        m_pPanel->UpdateAnnotation(tile, index, line, true, true, false);
    } else if (m_pAnnotations != nullptr) {
        m_pAnnotations->UpdateAnnotation(index, line);
        InvalidateWindow();
    }
    OnAnnotationTextUpdated();
}
