// The tile and the stored figures of its image: the presentation states'
// figures it can show, applying one, and the indicators that tell whether
// the tile still shows the figure it is linked to.
#include <algorithm>
#include <cmath>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"

namespace {

CDcvStudy* StudyOf(const CDcvImage* image) {
    const auto* group = image != nullptr ? dynamic_cast<const CDcvGroup*>(image->GetGroup()) : nullptr;
    return group != nullptr ? group->study : nullptr;
}

bool SameLight(const CLightSetting& a, const CLightSetting& b) {
    if (a.GetCurve() != nullptr || b.GetCurve() != nullptr) return a.GetCurve() == b.GetCurve();
    return a.width == b.width && a.centre == b.centre;
}

}  // namespace

std::vector<IPSFigure*> CTileImg::GetPresentationFigures() const {
    std::vector<IPSFigure*> figures;
    if (m_pImage == nullptr) return figures;
    // Every state of the study: one read before the image arrived knows it
    // only by its record.
    if (CDcvStudy* study = StudyOf(m_pImage))
        for (CPSData* state : study->PresentationStates()) state->MakeFigures();
    m_pImage->ForEachFigure([&](IImageFigure* f) {
        auto* figure = dynamic_cast<IPSFigure*>(f);
        if (figure != nullptr && figure->GetPresentationState() != nullptr) figures.push_back(figure);
    });
    return figures;
}

IPSFigure* CTileImg::GetLinkedFigure() const {
    if (m_pLinkedFigure == nullptr || m_pImage == nullptr) return nullptr;
    // A figure that went has left its image's list.
    IImageFigure* found =
        m_pImage->FindFigure([&](IImageFigure* f) { return dynamic_cast<IPSFigure*>(f) == m_pLinkedFigure; });
    return found != nullptr ? m_pLinkedFigure : nullptr;
}

CPSData* CTileImg::GetLinkedFigurePS() const {
    IPSFigure* figure = GetLinkedFigure();
    return figure != nullptr ? figure->GetPresentationState() : nullptr;
}

void CTileImg::ApplyFigure(IPSFigure* figure, int& changed) {
    if (figure == nullptr) {
        const bool had = GetLinkedFigure() != nullptr;
        m_pLinkedFigure = nullptr;
        if (had && m_pAnnotations != nullptr) m_pAnnotations->ShowFigureAnnotations({}, {}, false);
        CheckFigureTextChanged();
        UpdateModifiedState();
        if (had) changed = 1;
        if (had && m_pView != nullptr) m_pView->Invalidate();
        return;
    }
    if (figure->GetImage() != m_pImage || m_pImage == nullptr) return;
    SFigureDisplayState s;
    figure->GetDisplayState(s);
    m_nFigureId = static_cast<int64_t>(s.serial);
    CPSData* state = figure->GetPresentationState();
    m_pLinkedFigure = state != nullptr ? figure : nullptr;

    int step = 1;
    if (s.light.GetCurve() != nullptr && !s.light.name.empty() &&
        SetLightPreset(s.light.name, s.invert, s.greyscale, step, false)) {
    } else {
        step = 1;
        SetLight(s.light, s.invert, s.greyscale, step, false);
    }
    if (!IsLightPresetCurrent()) m_light.name.clear();
    step = 1;
    SetOrientation(s.orientation >= 0 && s.orientation <= 7 ? s.orientation : 0, step, false);
    step = 1;
    SetZoom(s.zoomMode, s.zoomX, s.zoomY, step, false, true, 2);
    m_bOverlayMirror = s.overlayMirror;
    m_dPixelSpacingX = std::isfinite(s.pixelSpacingX) && s.pixelSpacingX > 0 ? s.pixelSpacingX : m_dPixelSpacingX;
    m_dPixelSpacingY = std::isfinite(s.pixelSpacingY) && s.pixelSpacingY > 0 ? s.pixelSpacingY : m_dPixelSpacingY;
    if (s.roiSet) {
        ApplyCrop(s.roi);
        // The crop makes the zoom explicit; the figure's own mode holds.
        m_nZoomFlags = s.zoomMode;
    }
    UpdateLayout(false);
    // An explicit zoom keeps the figure's offset from the view centre.
    if ((m_nZoomFlags & kZoomExplicit) && s.viewSize.cx > 0 && s.viewSize.cy > 0 && m_sizeView.cx > 0 &&
        m_sizeView.cy > 0) {
        const POINT origin{s.origin.x + m_sizeView.cx / 2 - s.viewSize.cx / 2,
                           s.origin.y + m_sizeView.cy / 2 - s.viewSize.cy / 2};
        step = 0;
        SetOrigin(origin, step, true);
        RecordCurrentZoomState();
    }
    if (m_pAnnotations != nullptr) {
        const std::string label = state != nullptr ? state->label : std::string();
        m_pAnnotations->ShowFigureAnnotations(figure->GetFigureAnnotationLines(), label, m_nShowPSOverlays != 0);
    }
    CheckFigureTextChanged();
    UpdateModifiedState();
    changed = 1;
    if (m_pView != nullptr) m_pView->Invalidate();
}

bool CTileImg::EqualsFigureState(const IPSFigure& figure) const {
    if (figure.GetImage() != m_pImage) return false;
    SFigureDisplayState s;
    figure.GetDisplayState(s);
    if (s.zoomMode != m_nZoomFlags || s.orientation != m_nOrientation || (s.overlayMirror != 0) != (m_bOverlayMirror != 0) ||
        !SameLight(s.light, m_light) || (s.invert != 0) != (m_bInvert != 0) ||
        (s.greyscale != 0) != (m_bGreyscale != 0) || s.roiSet != m_bCropApplied)
        return false;
    if (s.roiSet && s.roi != m_rcCropRequested) return false;
    if (!(m_nZoomFlags & kZoomExplicit)) return true;
    if (std::fabs(s.zoomX - m_dZoomX) > 0.01 || std::fabs(s.zoomY - m_dZoomY) > 0.01) return false;
    // The image points under the two view centres agree.
    auto axis = [](int viewA, int originA, double zA, int viewB, int originB, double zB) {
        const double dA = viewA / 2 - originA, dB = viewB / 2 - originB;
        return std::fabs(dA * zB - dB * zA) <= std::max(zA, zB) + 1;
    };
    return axis(m_sizeView.cx, m_ptOrigin.x, m_dZoomX, s.viewSize.cx, s.origin.x, s.zoomX) &&
           axis(m_sizeView.cy, m_ptOrigin.y, m_dZoomY, s.viewSize.cy, s.origin.y, s.zoomY);
}

bool CTileImg::EqualsFigure(const IPSFigure& figure) const {
    return EqualsFigureState(figure) && (m_pAnnotations == nullptr || m_pAnnotations->CountOwnAnnotations() == 0);
}

void CTileImg::CheckFigureTextChanged() {
    // Only a figure stored as displayed (a report figure) counts; the
    // figures of presentation states never are.
    const bool equal = false;
    if (equal == m_bEqualsStoredFigure) return;
    m_bEqualsStoredFigure = equal;
    if (m_pView != nullptr) m_pView->Invalidate();
}

void CTileImg::UpdateModifiedState() {
    IPSFigure* figure = GetLinkedFigure();
    int state = 0;
    if (figure != nullptr && figure->GetPresentationState() != nullptr) state = EqualsFigure(*figure) ? 2 : 1;
    if (state == m_nModifiedState) return;
    m_nModifiedState = state;
    m_bModified = state != 0;
    if (m_pView != nullptr) m_pView->Invalidate();
}

void CTileImg::SetShowPSOverlays(int mode) {
    m_nShowPSOverlays = mode == -1 || mode == 2 ? mode : 0;
    IPSFigure* figure = GetLinkedFigure();
    if (figure != nullptr && m_pAnnotations != nullptr) {
        CPSData* state = figure->GetPresentationState();
        m_pAnnotations->ShowFigureAnnotations(figure->GetFigureAnnotationLines(), state != nullptr ? state->label : "",
                                              m_nShowPSOverlays != 0);
    }
}
