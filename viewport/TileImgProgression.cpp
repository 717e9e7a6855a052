// The tile's view progression: starting it over the image's detected
// region, stepping, failing and ending it, icon 6 with its texts, and the
// display saved before the start and given back at the end.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

// Icon 6's texts (string ids 42516-42519) and its variants.
constexpr const char* kProgressionText = "View progression";
constexpr const char* kReadyText = "View progression ready";
constexpr const char* kFrameChangedText = "Error: Frame size was changed";
constexpr const char* kFrameTooSmallText = "Error: Frame is too small";
constexpr int kRunningImage = 0, kReadyImage = 1;
constexpr int kNoHighlight = 0, kFailedHighlight = 1;
// The smallest view side a progression runs in.
constexpr int kMinFrame = 32;
// The setting's range; 0 is a grid of views that only touch.
constexpr int kMaxOverlap = 25;

int OverlapSetting() {
    const ITileHost* host = GetTileHost();
    return std::clamp(host != nullptr ? host->GetProgressionOverlap() : 10, 0, kMaxOverlap);
}

int32_t Truncated(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::clamp(std::trunc(v), -1073741824.0, 1073741824.0));
}

std::string StepText(const CViewProgression& p) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (%d/%d)", kProgressionText, p.Index() + 1, p.Count());
    return text;
}

}  // namespace

void CTileImg::ShowProgressionIcon(int variant, int highlight, const std::string& text, bool invalidate) {
    BindIcons();
    m_icons.SetIconState(kIconProgression, variant);
    m_icons.SetHighlight(kIconProgression, highlight);
    // An open tooltip of the icon takes the new text at once.
    m_icons.SetIconText(kIconProgression, text);
    if (invalidate) InvalidateIcon(-1);
}

void CTileImg::BindProgressionMenu() {
    BindIcons();
    m_icons.SetHandler(kIconProgression, &m_progression, true, 2);
    if (m_progression.onMenuChoice) return;
    m_progression.chooseFromMenu = [this](POINT client, IImageProcessingManager*) {
        return TrackContextMenu(client, {{CViewProgression::kNextView, "Next view"},
                                         {CViewProgression::kPreviousView, "Previous view"},
                                         {CViewProgression::kExitProgression, "Exit progression"}});
    };
    // In a panel the panel's operations run, so that linked series follow.
    m_progression.onMenuChoice = [this](int entry, IImageProcessingManager*) {
        const bool exit = entry == CViewProgression::kExitProgression;
        const bool forward = entry == CViewProgression::kNextView;
        if (m_pPanel != nullptr) {
            if (exit)
                m_pPanel->ResetViewProgression();
            else
                m_pPanel->StepViewProgression(forward);
        } else if (exit) {
            EndViewProgression();
        } else {
            StepViewProgression(forward, m_progression.reversed, nullptr, 0);
        }
    };
}

void CTileImg::StartViewProgression(bool forward, bool rightToLeft) {
    CViewProgression& p = m_progression;
    // A restart keeps the display from before the first start, nothing else.
    const CViewProgression::SSavedView saved = p.saved;
    p.Clear();
    p.saved = saved;
    const int overlap = OverlapSetting();
    p.SetOverlapPercent(overlap);
    p.takenSetting = overlap;
    p.reversed = rightToLeft;
    BindProgressionMenu();
    if (m_sizeView.cx < kMinFrame || m_sizeView.cy < kMinFrame || m_pImage == nullptr || m_sizeImage.cx <= 0 ||
        m_sizeImage.cy <= 0) {
        ShowProgressionIcon(kRunningImage, kFailedHighlight, kFrameTooSmallText);
        p.state = CViewProgression::kFailed;
        return;
    }
    if (!p.saved.valid) {
        p.saved.scaleX = m_dDisplayFactorX;
        p.saved.scaleY = m_dDisplayFactorY;
        p.saved.zoomX = m_dZoomX;
        p.saved.zoomY = m_dZoomY;
        p.saved.origin = m_ptOrigin;
        p.saved.originX = m_dOriginX;
        p.saved.originY = m_dOriginY;
        p.saved.zoomFlags = m_nZoomFlags;
        p.saved.valid = true;
    }
    // An explicit zoom without alignment or fit region; a fitted image takes
    // the snap zoom.
    const bool fitted = !(m_nZoomFlags & (kZoomExplicit | kZoomAligned));
    double zoomX = m_dZoomX, zoomY = m_dZoomY;
    if (fitted) {
        double factor = 1.0;
        if (ITileHost* host = GetTileHost()) factor = host->GetDefaultSnapZoomFactor();
        zoomX = zoomY = std::isfinite(factor) ? std::clamp(factor, 0.01, 100.0) : 1.0;
    } else if (!(m_nZoomFlags & kZoomExplicit)) {
        // Aligned and fitted: the factors that show it now.
        const bool calibrated = (m_nZoomFlags & kZoomCalibrated) != 0;
        zoomX = m_dDisplayFactorX / (calibrated ? m_dCalibRatioX : 1.0);
        zoomY = m_dDisplayFactorY / (calibrated ? m_dCalibRatioY : 1.0);
    }
    int changed = 0;
    SetZoom((m_nZoomFlags & kZoomCalibrated) | kZoomExplicit, zoomX, zoomY, changed, false, false, 2);
    p.moved = false;
    p.startScaleX = m_dDisplayFactorX;
    p.startScaleY = m_dDisplayFactorY;
    p.startOrientation = m_nOrientation;
    // The detected region in displayed pixels, at the start's placement.
    const RECT o = OrientRect(FitRegionRect(2), m_nOrientation);
    const SScreenScales s = ScreenScales(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    p.area = RECT{Truncated(o.left * s.x), Truncated(o.top * s.y), Truncated(o.right * s.x), Truncated(o.bottom * s.y)};
    if (!p.Setup(m_sizeView.cx, m_sizeView.cy)) {
        ShowProgressionIcon(kRunningImage, kFailedHighlight, kFrameTooSmallText);
        p.state = CViewProgression::kFailed;
        return;
    }
    p.leaderState = CViewProgression::kStopped;
    ShowProgressionIcon(kRunningImage, kNoHighlight, kProgressionText);
    // The wheel and keys step the progression, not the stack.
    if (m_pPanel != nullptr) m_pPanel->m_bIsStack = 0;
    // The first view shows whichever way the start was asked.
    (void)forward;
    StepViewProgression(true, rightToLeft, nullptr, CViewProgression::kStopped);
}

void CTileImg::StepViewProgression(bool forward, bool rightToLeft, const SProgressionPoint* point, int leaderState) {
    CViewProgression& p = m_progression;
    if (p.state == CViewProgression::kStopped) {
        StartViewProgression(forward, rightToLeft);
        return;
    }
    if (p.state == CViewProgression::kLastReached && forward && !p.moved &&
        (p.Index() + 1 == p.Count() || p.leaderState == CViewProgression::kLastReached)) {
        EndViewProgression();
        return;
    }
    POINT origin{};
    if (!PrepareViewProgressionStep(origin, forward, point, leaderState)) {
        RefreshDisplay(0);
        return;
    }
    if (p.state == CViewProgression::kLastReached)
        ShowProgressionIcon(kReadyImage, kNoHighlight, kReadyText);
    else
        ShowProgressionIcon(kRunningImage, kNoHighlight, StepText(p));
    int changed = 0;
    SetOrigin(origin, changed, true);
    const int column = p.ShownColumn();
    p.edges[0] = column > 0;
    p.edges[1] = column + 1 != p.Columns();
    p.edges[2] = p.Row() > 0;
    p.edges[3] = p.Row() + 1 != p.Rows();
    p.moved = false;
    RefreshDisplay(0);
    CheckFigureTextChanged();
    UpdateModifiedState();
}

bool CTileImg::PrepareViewProgressionStep(POINT& origin, bool forward, const SProgressionPoint* point,
                                          int leaderState) {
    CViewProgression& p = m_progression;
    if (p.state == CViewProgression::kFailed) return false;
    if (OverlapSetting() != p.takenSetting) {
        FailViewProgression(true);
        return false;
    }
    const bool moved = p.moved;
    // Back to the start's explicit zoom and orientation.
    if (m_nZoomFlags & kZoomAligned)
        m_nZoomFlags = (m_nZoomFlags & ~0x7FC) | kZoomExplicit;
    else
        m_nZoomFlags &= ~kFitMask;
    m_nZoomFlags |= kZoomExplicit;
    if (m_dDisplayFactorX != p.startScaleX || m_dDisplayFactorY != p.startScaleY)
        SetDisplayScale(p.startScaleX, p.startScaleY);
    if (m_nOrientation != p.startOrientation) {
        int changed = 0;
        SetOrientation(p.startOrientation, changed, false);
        m_sizeDisplayed = DisplayedSize(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
    }
    if (point != nullptr && std::isfinite(point->x) && std::isfinite(point->y)) {
        // The leader's centre comes to this view's centre.
        const double x = std::clamp(point->x, 0.0, 1.0), y = std::clamp(point->y, 0.0, 1.0);
        const POINT image{static_cast<int32_t>(std::lround(m_sizeImage.cx * x)),
                          static_cast<int32_t>(std::lround(m_sizeImage.cy * y))};
        const POINT shown = MapPointByOrientation(image);
        const POINT shift{m_sizeView.cx / 2 - shown.x, m_sizeView.cy / 2 - shown.y};
        origin = m_ptOrigin;
        // A leader without a progression leaves this one's state as it is.
        p.savedState = leaderState != CViewProgression::kStopped ? leaderState : p.state;
        p.leaderState = leaderState;
        p.Step(origin, forward, &shift);
        return true;
    }
    // After a move by hand the next forward step shows the present view again;
    // before the first view every step goes to it.
    p.frozen = moved && forward && p.Index() >= 0;
    p.Step(origin, forward || p.Index() < 0, nullptr);
    p.frozen = false;
    return true;
}

void CTileImg::EndViewProgression() {
    CViewProgression& p = m_progression;
    if (p.state == CViewProgression::kStopped) return;
    // A failed progression gives the display back too: left in its failed
    // state, a resize back to the grid's size would revive it and the saved
    // display would be lost.
    if (p.saved.valid) {
        const CViewProgression::SSavedView saved = p.saved;
        int changed = 1;
        if (saved.zoomFlags & kZoomAligned) {
            m_nZoomFlags = saved.zoomFlags;
            m_dZoomX = saved.zoomX;
            m_dZoomY = saved.zoomY;
            m_dDisplayFactorX = saved.scaleX;
            m_dDisplayFactorY = saved.scaleY;
            m_ptOrigin = saved.origin;
            m_dOriginX = saved.originX;
            m_dOriginY = saved.originY;
            m_sizeDisplayed = DisplayedSize(m_nOrientation, m_dDisplayFactorX, m_dDisplayFactorY);
            TellAnnotationsPlacement();
            SnapToAlignment(GetAlignmentPosition(), GetFitRegion(), changed);
        } else {
            SetZoom(saved.zoomFlags, saved.zoomX, saved.zoomY, changed, false, true, 2);
            if (saved.zoomFlags & kZoomExplicit) {
                int moved = 0;
                SetOrigin(saved.origin, moved, true);
            } else {
                UpdateLayout(false);
            }
        }
    }
    p.Clear();
    ShowProgressionIcon(-1, kNoHighlight, kProgressionText);
    if (m_pPanel != nullptr) m_pPanel->m_bIsStack = m_pPanel->GetTiles().size() > 1 ? 1 : 0;
    RefreshDisplay(0);
    CheckFigureTextChanged();
    UpdateModifiedState();
}

void CTileImg::FailViewProgression(bool refresh) {
    CViewProgression& p = m_progression;
    if (p.state != CViewProgression::kRunning) return;
    ShowProgressionIcon(kRunningImage, kFailedHighlight, kFrameChangedText);
    p.state = CViewProgression::kFailed;
    if (refresh) RefreshDisplay(0);
}

void CTileImg::NoteViewProgressionMoved() {
    CViewProgression& p = m_progression;
    if (p.state == CViewProgression::kStopped) return;
    for (bool& edge : p.edges) edge = false;
    p.moved = true;
}

void CTileImg::CheckViewProgressionFrame() {
    CViewProgression& p = m_progression;
    if (p.state == CViewProgression::kStopped || p.Count() == 0) return;
    const SIZE grid = p.ViewSize();
    if (grid.cx == m_sizeView.cx || grid.cy == m_sizeView.cy) {
        if (p.state != CViewProgression::kFailed) return;
        // Back to where it was; a progression that never had a leader is
        // running, or at its last view.
        if (p.leaderState != CViewProgression::kStopped)
            p.state = p.leaderState;
        else
            p.state = p.Index() + 1 == p.Count() ? CViewProgression::kLastReached : CViewProgression::kRunning;
        if (p.state == CViewProgression::kLastReached)
            ShowProgressionIcon(kReadyImage, kNoHighlight, kReadyText, false);
        else
            ShowProgressionIcon(kRunningImage, kNoHighlight, StepText(p), false);
        return;
    }
    ShowProgressionIcon(kRunningImage, kFailedHighlight, kFrameChangedText, false);
    p.state = CViewProgression::kFailed;
}
