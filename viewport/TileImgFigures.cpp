// The tile and the stored figures of its image: the presentation states'
// figures it can show, applying one, and the indicators that tell whether
// the tile still shows the figure it is linked to.
#include <algorithm>
#include <cmath>
#include <memory>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "dicom/ReportFigures.h"
#include "dicom/StudyReport.h"
#include "settings/TextHelpers.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileImg.h"
#include "viewport/TileOverlays.h"

namespace {

// Any missing link, from a null image to a group of another type, gives null, so callers test just
// the result.
CDcvStudy* StudyOf(const CDcvImage* image) {
    const auto* group = image != nullptr ? dynamic_cast<const CDcvGroup*>(image->GetGroup()) : nullptr;
    return group != nullptr ? group->study : nullptr;
}

// As soon as one side has a curve, only the curves count, compared by address: a curve and a plain
// window differ even when width and centre agree.
bool SameLight(const CLightSetting& a, const CLightSetting& b) {
    if (a.GetCurve() != nullptr || b.GetCurve() != nullptr) return a.GetCurve() == b.GetCurve();
    return a.width == b.width && a.centre == b.centre;
}

}  // namespace

// Lists the image's figures that belong to a presentation state. The pointers are borrowed; the
// image's list decides how long they are good.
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

// The stored pointer is compared by address with the image's figures and not followed until it is
// found there. Code that wants the linked figure goes through here, since m_pLinkedFigure may
// outlive its figure.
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

// Brings the tile to the state a figure holds; null unlinks the current one. The flag is set to 1
// on success and otherwise left alone, so callers start it at 0.
void CTileImg::ApplyFigure(IPSFigure* figure, int& changed) {
    if (figure == nullptr) {
        // Asked before the link is cleared, as the answer decides whether the group is removed and
        // a repaint is due.
        const bool had = GetLinkedFigure() != nullptr;
        m_pLinkedFigure = nullptr;
        if (had && m_pAnnotations != nullptr) m_pAnnotations->ShowFigureAnnotations({}, {}, false);
        // Both checks read the link, so they follow its clearing and drop the indicators to their
        // unlinked values.
        CheckFigureTextChanged();
        UpdateModifiedState();
        if (had) changed = 1;
        if (had && m_pView != nullptr) m_pView->Invalidate();
        return;
    }
    // A figure of another image is refused without touching the tile or the flag.
    if (figure->GetImage() != m_pImage || m_pImage == nullptr) return;
    CPSData* state = figure->GetPresentationState();
    // A CAD report's figure brings its marks, not a display state.
    if (state != nullptr && state->isCAD) {
        // The CAD figure has its own link, so the linked display state stays as it is.
        ApplyCADFigure(figure);
        changed = 1;
        return;
    }
    SFigureDisplayState s;
    figure->GetDisplayState(s);
    m_nFigureId = static_cast<int64_t>(s.serial);
    // A figure without a state is applied but not linked. ApplyFigureText and CopyStateFrom
    // destroy their temporary figure on return, and the tile must not keep such a pointer.
    m_pLinkedFigure = state != nullptr ? figure : nullptr;
    // Values that are not finite become 1.0; the rest are held between kMinScale and kMaxScale.
    auto scale = [](double v) { return std::isfinite(v) ? std::clamp(v, kMinScale, kMaxScale) : 1.0; };
    m_bAltView = s.altValid;
    m_dAltZoomX = s.altValid ? scale(s.altZoomX) : 1.0;
    m_dAltZoomY = s.altValid ? scale(s.altZoomY) : 1.0;
    m_ptAltOffset = s.altValid ? s.altOffset : POINT{};
    // In a main frame's page a figure's kept view is the one shown (its
    // offset counts from the middle of its recorded view).
    double zoomX = s.zoomX, zoomY = s.zoomY;
    POINT recorded = s.origin;
    if (m_bAltView && m_pPanel != nullptr && m_pPanel->m_nDisplayState == 3) {
        zoomX = m_dAltZoomX, zoomY = m_dAltZoomY;
        // Turns an offset from the view's middle into an origin from its corner. For a recorded
        // width of 1024 and an offset of -512, the result is -512 + 512 = 0.
        recorded = POINT{m_ptAltOffset.x + (s.viewSize.cx + 1) / 2, m_ptAltOffset.y + (s.viewSize.cy + 1) / 2};
    }

    // Set anew before each setter below, so nothing one call may leave in it reaches the next.
    int step = 1;
    // A figure read from its text names its window: the image's own setting
    // of that name brings back a curve (a look-up table) the text cannot hold.
    const CLightSetting* named =
        s.light.GetCurve() == nullptr && !s.light.name.empty() ? m_pImage->FindLightSetting(s.light.name) : nullptr;
    // True when the figure itself carries a curve or the image's setting of the same name does.
    const bool curve = s.light.GetCurve() != nullptr || (named != nullptr && named->GetCurve() != nullptr);
    // The condition does the work: when the preset is applied, the branch has nothing left to do.
    // If it cannot be applied, the figure's own width and centre are set below.
    if (curve && !s.light.name.empty() && SetLightPreset(s.light.name, s.invert, s.greyscale, step, false)) {
    } else {
        step = 1;
        SetLight(s.light, s.invert, s.greyscale, step, false);
    }
    // The name is kept only while the light still matches that preset; otherwise the tile would
    // show a name for values it does not have.
    if (!IsLightPresetCurrent()) m_light.name.clear();
    step = 1;
    // Orientations run from 0 to 7; anything else is shown as 0.
    SetOrientation(s.orientation >= 0 && s.orientation <= 7 ? s.orientation : 0, step, false);
    step = 1;
    SetZoom(s.zoomMode, zoomX, zoomY, step, false, true, 2);
    m_bOverlayMirror = s.overlayMirror;
    // A spacing that is zero, negative or not finite leaves the tile's present value in place.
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
        // Keeps the image's distance from the view centre when the views differ in size. An origin
        // of -100 recorded in a view 800 wide becomes -100 + 500 - 400 = 0 in one 1000 wide.
        const POINT origin{recorded.x + m_sizeView.cx / 2 - s.viewSize.cx / 2,
                           recorded.y + m_sizeView.cy / 2 - s.viewSize.cy / 2};
        step = 0;
        SetOrigin(origin, step, true);
        RecordCurrentZoomState();
    }
    if (m_pAnnotations != nullptr) {
        // A report figure's annotations (and those of a figure of no state,
        // another tile's) are the tile's own again; a state's show as its
        // read-only group.
        if (state == nullptr || figure->IsAsDisplayed()) {
            m_pAnnotations->LoadFigureAnnotations(figure->GetFigureAnnotationLines());
        } else {
            ShowStateAnnotations(*figure);
        }
    }
    // Both compare the tile with the figure, so they come after light, zoom, origin and
    // annotations are in place.
    CheckFigureTextChanged();
    UpdateModifiedState();
    changed = 1;
    if (m_pView != nullptr) m_pView->Invalidate();
}

// Compares the display settings without the annotations, from the plain fields to the geometry.
// UpdateModifiedState uses it alone for tiles bound automatically, while EqualsFigure adds the
// annotations.
bool CTileImg::EqualsFigureState(const IPSFigure& figure) const {
    if (figure.GetImage() != m_pImage) return false;
    SFigureDisplayState s;
    figure.GetDisplayState(s);
    // Flags are compared as zero or non-zero, so two different non-zero values count as equal.
    if (s.zoomMode != m_nZoomFlags || s.orientation != m_nOrientation || (s.overlayMirror != 0) != (m_bOverlayMirror != 0) ||
        !SameLight(s.light, m_light) || (s.invert != 0) != (m_bInvert != 0) ||
        (s.greyscale != 0) != (m_bGreyscale != 0) || s.roiSet != m_bCropApplied)
        return false;
    if (s.roiSet && s.roi != m_rcCropRequested) return false;
    // Without an explicit zoom, equal flags are enough; zoom and origin are not compared.
    if (!(m_nZoomFlags & kZoomExplicit)) return true;
    // A figure that kept another view matches at that view's zoom.
    const double zoomX = s.altValid ? s.altZoomX : s.zoomX, zoomY = s.altValid ? s.altZoomY : s.zoomY;
    // Zooms may differ by up to 0.01 on each axis.
    if (std::fabs(zoomX - m_dZoomX) > 0.01 || std::fabs(zoomY - m_dZoomY) > 0.01) return false;
    // The image points under the two view centres agree.
    auto axis = [](int viewA, int originA, double zA, int viewB, int originB, double zB) {
        // Cross-multiplied form of dA / zA = dB / zB, the image point under each view's centre. At
        // zoom 2, a view of 800 with origin -100 and one of 1000 with origin 0 both give 500 and
        // match. The tolerance is then 3: one pixel of shift makes a difference of 2 and passes,
        // two pixels make 4 and fail.
        const double dA = viewA / 2 - originA, dB = viewB / 2 - originB;
        return std::fabs(dA * zB - dB * zA) <= std::max(zA, zB) + 1;
    };
    return axis(m_sizeView.cx, m_ptOrigin.x, m_dZoomX, s.viewSize.cx, s.origin.x, s.zoomX) &&
           axis(m_sizeView.cy, m_ptOrigin.y, m_dZoomY, s.viewSize.cy, s.origin.y, s.zoomY);
}

// Adds the annotations to the state comparison. For a figure stored as displayed the texts must be
// identical; for any other the tile must have no annotations of its own.
bool CTileImg::EqualsFigure(const IPSFigure& figure) const {
    if (!EqualsFigureState(figure)) return false;
    // A report figure holds the tile's own annotations; a state's figure
    // is shown alone.
    if (figure.IsAsDisplayed())
        return GetAnnotationText() == const_cast<IPSFigure&>(figure).GetComparisonAnnotationText();
    return m_pAnnotations == nullptr || m_pAnnotations->CountOwnAnnotations() == 0;
}

// A tile without an annotation set gives an empty text, so it can still equal a figure whose text
// is empty.
std::string CTileImg::GetAnnotationText() const {
    return m_pAnnotations != nullptr ? m_pAnnotations->GetAnnotationText() : std::string();
}

void CTileImg::CheckFigureTextChanged() {
    // Only a figure stored as displayed (a report figure) counts; the
    // figures of presentation states never are.
    IPSFigure* figure = GetLinkedFigure();
    // The tests go from cheap to dear: the full comparison, which builds annotation texts, runs
    // only for a linked figure stored as displayed.
    const bool equal = figure != nullptr && figure->IsAsDisplayed() && EqualsFigure(*figure);
    if (equal == m_bEqualsStoredFigure) return;
    m_bEqualsStoredFigure = equal;
    if (m_pView != nullptr) m_pView->Invalidate();
}

// Sets 0 when no state's figure is linked, 1 when the tile differs from it and 2 when it still
// matches.
void CTileImg::UpdateModifiedState() {
    IPSFigure* figure = GetLinkedFigure();
    int state = 0;
    // A tile bound automatically hands every annotation to its figure.
    if (figure != nullptr && figure->GetPresentationState() != nullptr)
        state = (m_nAutoPSMode != 0 ? EqualsFigureState(*figure) : EqualsFigure(*figure)) ? 2 : 1;
    if (state == m_nModifiedState) return;
    m_nModifiedState = state;
    // True for 1 and for 2: it tells that a state's figure is linked, not that the tile departed
    // from it.
    m_bModified = state != 0;
    if (m_pView != nullptr) m_pView->Invalidate();
}

void CTileImg::SetShowPSOverlays(int mode) {
    // Only -1 and 2 are kept; any other value, 1 included, becomes 0, which hides the linked
    // state's own group.
    m_nShowPSOverlays = mode == -1 || mode == 2 ? mode : 0;
    IPSFigure* figure = GetLinkedFigure();
    if (figure != nullptr && !figure->IsAsDisplayed()) ShowStateAnnotations(*figure);
    if (m_pView != nullptr) m_pView->Invalidate();
}

void CTileImg::SetShowAllPSOverlays(bool on) {
    if (on == m_bShowAllPSOverlays) return;
    m_bShowAllPSOverlays = on;
    IPSFigure* figure = GetLinkedFigure();
    // The groups are built afresh, because those of the other states exist only when they were
    // asked for at that time.
    if (figure != nullptr && !figure->IsAsDisplayed()) ShowStateAnnotations(*figure);
    if (m_pView != nullptr) m_pView->Invalidate();
}

// Changes the visibility of existing groups without reloading their lines. Returns what the
// annotation set reports, false when there is none.
bool CTileImg::UpdatePSOverlayVisibility() {
    if (m_pAnnotations == nullptr) return false;
    const bool reportPanel = m_pPanel != nullptr && m_pPanel->m_nDisplayState == 5;
    // Taken through the checked getters, so a group whose figure has left the image matches
    // nothing. The addresses are only compared.
    const void* linked = GetLinkedFigure();
    const void* cad = GetCADFigure();
    // Keeps the three marker bits 0x080, 0x100 and 0x200.
    const int mask = GetCADMask() & 0x380;
    const bool own = m_nShowPSOverlays != 0, all = ShowsAllPSOverlays();
    return m_pAnnotations->UpdateFigureGroups([&](SFigureGroupView& group) {
        // A group nobody named the figure of is left as it was shown.
        if (group.source == nullptr) return;
        // Kind 3 is the CAD group, shown when it comes from the current CAD figure and at least
        // one marker bit is set. A report panel leaves it as it is.
        if (group.kind == 3) {
            if (reportPanel) return;
            group.cadMask = mask;
            group.visible = mask != 0 && cad != nullptr && group.source == cad;
        } else if (group.kind == 2) {
            const bool mine = linked != nullptr && group.source == linked;
            // On a report panel only the linked figure's group shows, whatever the switches say.
            // Elsewhere the all switch shows every state's group, and the own switch the linked
            // one.
            group.visible = reportPanel ? mine : all || (own && mine);
        }
    });
}

// Loads the linked figure's lines as its group, then adds the groups of the image's other states
// when all are to be shown.
void CTileImg::ShowStateAnnotations(IPSFigure& linked) {
    if (m_pAnnotations == nullptr) return;
    CPSData* state = linked.GetPresentationState();
    // The figure's address is passed as the group's source; UpdatePSOverlayVisibility later
    // recognises the group by it.
    m_pAnnotations->ShowFigureAnnotations(linked.GetFigureAnnotationLines(), state != nullptr ? state->label : "",
                                          m_nShowPSOverlays != 0, static_cast<const void*>(&linked));
    // On a report panel the other states are not loaded at all, even with the all switch on.
    // Visibility is still brought up to date before leaving.
    if (!ShowsAllPSOverlays() || (m_pPanel != nullptr && m_pPanel->m_nDisplayState == 5)) {
        UpdatePSOverlayVisibility();
        return;
    }
    // Every other state of the image, each as its own group; report figures
    // hold a tile's own annotations and CAD reports show as their marks.
    for (IPSFigure* other : GetPresentationFigures()) {
        CPSData* owner = other->GetPresentationState();
        // Leaves out the linked figure, already loaded above, as well as CAD reports, report key
        // images and figures stored as displayed.
        if (other == &linked || owner == nullptr || owner->isCAD || owner->kind == CPSData::kReportKeyImages ||
            other->IsAsDisplayed())
            continue;
        m_pAnnotations->AddFigureGroup(other->GetFigureAnnotationLines(), owner->label, true,
                                       static_cast<const void*>(other));
    }
    UpdatePSOverlayVisibility();
}

void CTileImg::LockFigureAnnotations(bool locked) {
    if (m_pAnnotations != nullptr) m_pAnnotations->SetFigureAnnotationsLocked(locked);
}

// Appends to both lists without clearing them, so the caller can gather several sources. Only the
// last GetListLines call feeds the second list.
void CTileImg::StoreAnnotationLines(std::vector<std::string>& first, std::vector<std::string>& second,
                                    bool includeGroups) const {
    if (m_pAnnotations == nullptr) return;
    auto append = [](std::vector<std::string>& to, std::vector<std::string> lines) {
        for (std::string& line : lines) to.push_back(std::move(line));
    };
    if (includeGroups) {
        append(first, m_pAnnotations->GetGroupLines(1));
        append(first, m_pAnnotations->GetGroupLines(3));
    }
    // A tile bound automatically holds the state's annotations as its own, so they come with the
    // list lines below and not as a group.
    if (m_nAutoPSMode == 0) append(first, m_pAnnotations->GetGroupLines(2));
    append(first, m_pAnnotations->GetListLines(false));
    append(second, m_pAnnotations->GetListLines(true));
}

// --- CAD reports ---

IPSFigure* CTileImg::GetCADFigure() const {
    // As with GetLinkedFigure, the stored address is trusted only once the image's list contains
    // it.
    if (m_pCADFigure == nullptr || m_pImage == nullptr) return nullptr;
    IImageFigure* found =
        m_pImage->FindFigure([&](IImageFigure* f) { return dynamic_cast<IPSFigure*>(f) == m_pCADFigure; });
    return found != nullptr ? m_pCADFigure : nullptr;
}

CPSData* CTileImg::GetCADFigurePS() const {
    IPSFigure* figure = GetCADFigure();
    return figure != nullptr ? figure->GetPresentationState() : nullptr;
}

// -1 means the tile follows the host's setting. Without a host all three marker bits are on: 0x380
// is 0x200 + 0x100 + 0x080.
int CTileImg::GetCADMask() const {
    if (m_nCADMarkers != -1) return m_nCADMarkers;
    const ITileHost* host = GetTileHost();
    return host != nullptr ? host->GetCADMarkerMask() : 0x380;
}

void CTileImg::ApplyCADFigure(IPSFigure* figure) {
    CPSData* state = figure != nullptr ? figure->GetPresentationState() : nullptr;
    // Null passes and removes the marks. A figure of another image, or one that is not from a CAD
    // report, is ignored and the current marks stay.
    if (figure != nullptr && (figure->GetImage() != m_pImage || state == nullptr || !state->isCAD)) return;
    // Read before the pointer is replaced: removing marks needs a call to the annotation set only
    // if there were some.
    const bool had = GetCADFigure() != nullptr;
    m_pCADFigure = figure;
    if (m_pAnnotations != nullptr && (had || figure != nullptr))
        m_pAnnotations->ShowCADAnnotations(figure != nullptr ? figure->GetFigureAnnotationLines() : std::string(),
                                           state != nullptr ? state->label : std::string(), GetCADMask(),
                                           static_cast<const void*>(figure));
    if (m_pView != nullptr) m_pView->Invalidate();
}

void CTileImg::SetCADMarkers(int selection) {
    // Bits outside 0x380 are dropped, so 0x3FF is stored as 0x380. -1 is kept apart, as it means
    // following the host.
    m_nCADMarkers = selection == -1 ? -1 : selection & 0x380;
    // Applying the same figure again is how the new mask reaches its annotations.
    if (IPSFigure* figure = GetCADFigure()) ApplyCADFigure(figure);
}

// --- the report's figures ---

IPSFigure* CTileImg::StoreFigure() {
    CDcvStudy* study = StudyOf(m_pImage);
    ITileHost* host = GetTileHost();
    if (study == nullptr || host == nullptr) return nullptr;
    // The new figure belongs to this method until the report accepts it, so each failure before
    // that deletes it.
    IPSFigure* figure = host->MakeFigureFromTile(*this);
    if (figure == nullptr) return nullptr;
    if (figure->GetImage() != m_pImage) {
        delete figure;
        return nullptr;
    }
    // Set before ApplyFigure, which loads the annotations of such a figure as the tile's own and
    // not as a read-only group.
    figure->SetAsDisplayed(true);
    // The report's current interpretation owns the figure from here on.
    IStudyReport* report = study->GetReport();
    if (report == nullptr || !report->AttachKeyImage(figure, -1, -1)) {
        delete figure;
        return nullptr;
    }
    int changed = 0;
    ApplyFigure(figure, changed);
    host->OnReportFiguresChanged(study);
    CheckFigureTextChanged();
    if (m_pView != nullptr) m_pView->Invalidate();
    return figure;
}

// Takes the tile's figure out of the report. False covers a refusal, a declined question and
// nothing to remove.
bool CTileImg::RemoveFromReport(int questionId) {
    CDcvStudy* study = StudyOf(m_pImage);
    if (study == nullptr) return false;
    ITileHost* host = GetTileHost();
    // The host's refusal comes before the question, so the user is not asked about a change that
    // cannot be made.
    if (host != nullptr && host->RefuseReportChange(*this)) return false;
    if (host != nullptr && !host->AskYesNo(questionId, kWarningCaption, kRemoveFromReportKey)) return false;
    // The question ran a loop: what the report holds is looked up afresh.
    IStudyReport* report = study->GetReport();
    if (report == nullptr || m_pImage == nullptr) return false;
    IPSFigure* figure = GetLinkedFigure();
    const CPSData* state = figure != nullptr ? figure->GetPresentationState() : nullptr;
    // The linked figure is used only if it belongs to the report's key images; otherwise the
    // report is asked for its figure of this image.
    if (state == nullptr || state->kind != CPSData::kReportKeyImages) figure = report->FindKeyImageOfImage(m_pImage);
    if (figure == nullptr) return false;
    // The link is dropped before the removal, so the tile does not keep pointing at the removed
    // figure.
    if (figure == m_pLinkedFigure) m_pLinkedFigure = nullptr;
    if (!RemoveReportFigure(*study, figure)) return false;
    // Once the figure is gone, both indicators are worked out again before the host hears of the
    // change.
    CheckFigureTextChanged();
    UpdateModifiedState();
    if (host != nullptr) host->OnReportFiguresChanged(study);
    if (m_pView != nullptr) m_pView->Invalidate();
    return true;
}

// On a report panel this removes the image. Elsewhere it removes the figure if the tile still
// shows exactly what is stored, and otherwise stores the present view as a further figure.
bool CTileImg::ToggleReportAttachment() {
    if (m_pPanel != nullptr && m_pPanel->m_nDisplayState == 5) return RemoveFromReport(kAskRemoveImage);
    IPSFigure* figure = GetLinkedFigure();
    // The cached flag is only a first filter; the comparison is made again, since the tile may
    // have changed after it was set.
    if (m_bEqualsStoredFigure && figure != nullptr && figure->IsAsDisplayed() && EqualsFigure(*figure))
        return RemoveFromReport(kAskRemoveAttached);
    return StoreFigure() != nullptr;
}

// --- the tile as a figure holder ---

CDcvGroup* CTileImg::GetGroup() const {
    return m_pImage != nullptr ? dynamic_cast<CDcvGroup*>(m_pImage->GetGroup()) : nullptr;
}

CDcvStudy* CTileImg::GetStudy() const { return StudyOf(m_pImage); }

// Writes the tile as figure text: one line per keyword, then the annotations, then the ids when
// asked for. HandStateTo feeds the result to a figure, so keywords and field order are a format
// that readers depend on.
void CTileImg::WriteFigureText(std::string& out, bool withInternalIds) {
    out.clear();
    const int width = m_pImage != nullptr ? m_pImage->GetColumns() : 0;
    const int height = m_pImage != nullptr ? m_pImage->GetRows() : 0;
    const double zx = m_dDisplayFactorX, zy = m_dDisplayFactorY;
    // The image's stored size at the shown zooms (its own size without them).
    int sizedX = width, sizedY = height;
    if (zx > 0 && zy > 0) {
        // An image 1000 wide at factor 0.5 is written as 500. The clamp keeps the product within
        // int before the cast.
        sizedX = static_cast<int>(std::clamp(width * zx, 0.0, double(INT_MAX)));
        sizedY = static_cast<int>(std::clamp(height * zy, 0.0, double(INT_MAX)));
    }
    // Quarter turns exchange the two sides.
    if (m_nOrientation & 1) std::swap(sizedX, sizedY);
    double rescaleLow = 0.0, rescaleRange = 1.0;
    int valueShift = 0;
    double spacingX = m_dPixelSpacingX, spacingY = m_dPixelSpacingY;
    if (m_pImage != nullptr) {
        rescaleLow = m_pImage->GetMinimum() * m_pImage->GetRescaleSlope() + m_pImage->GetRescaleIntercept();
        rescaleRange = m_pImage->GetDirection() * m_pImage->GetRescaleSlope();
        valueShift = m_pImage->GetPixelValueShift();
        // A spacing of 0.0 on the tile means none was set there, so the image's own is written.
        if (spacingX == 0.0) spacingX = m_pImage->GetPixelSpacingX();
        if (spacingY == 0.0) spacingY = m_pImage->GetPixelSpacingY();
    }
    const CPSData* state = GetLinkedFigurePS();
    const CPSData* cad = GetCADFigurePS();
    double midX = 0.5, midY = 0.5;
    if (m_sizeDisplayed.cx >= 1 && m_sizeDisplayed.cy >= 1) {
        // The point under the view's centre as a fraction of the displayed image. A view 800 wide
        // with origin -100 and a displayed width of 1000 gives (400 + 100) / 1000 = 0.5. Without a
        // displayed size both stay 0.5.
        midX = (m_sizeView.cx * 0.5 - m_ptOrigin.x) / m_sizeDisplayed.cx;
        midY = (m_sizeView.cy * 0.5 - m_ptOrigin.y) / m_sizeDisplayed.cy;
    }
    int orientationMode = 0;
    std::string row, column;
    if (m_pAnnotations != nullptr) m_pAnnotations->GetPatientOrientation(orientationMode, row, column);
    const int invert = m_bInvert != 0 ? 1 : 0, grey = m_bGreyscale != 0 ? 1 : 0;
    // A double outside int's range must not be cast, so values are clamped to 2e9 either way and
    // those that are not finite become 0.
    auto whole = [](double v) { return static_cast<int>(std::isfinite(v) ? std::clamp(v, -2e9, 2e9) : 0.0); };
    // Each placeholder takes the argument at its own position, so a change to the format needs the
    // same change in the list. Coordinates are cast to int to suit %d.
    out = FormatText(
        "ID %s\nsized %d %d %d %d\noffset %d %d %d %d %d\novlmirror %d\nrescale %f %f %d\npixel %f %f\n"
        "stretch %d\nclip %f %d %d %d %d %f %f %f\nlight %d %d %d %d\ndlight %e %e %d %d\nsetname %s\n"
        "presname %s\nfignr %d\nmammocadmarkers %d\nlastmammocadsr %d %d\nshowpsoverlays %d\n"
        "showallpsoverlays %d\nmidrate %f %f\norigimagepos %d %d %d %d %d\norigviewmark %s\n"
        "roi %c %d %d %d %d\npatient_orientation %d %s %s\n",
        m_pImage != nullptr ? m_pImage->GetObjectName().c_str() : "", sizedX, sizedY, m_nZoomFlags ^ 1,
        m_nOrientation, int(m_ptOrigin.x - m_sizeView.cx / 2), int(m_ptOrigin.y - m_sizeView.cy / 2),
        m_bAltView ? 1 : 0, int(m_ptAltOffset.x), int(m_ptAltOffset.y),
        m_bOverlayMirror != 0 ? 1 : 0, rescaleLow, rescaleRange, valueShift, spacingX, spacingY, m_nStretchMode,
        zx, int(m_ptOrigin.x), int(m_ptOrigin.y), int(m_sizeView.cx), int(m_sizeView.cy), zy, m_dAltZoomX, m_dAltZoomY,
        whole(m_light.width), whole(m_light.centre), invert, grey, m_light.width, m_light.centre, invert, grey,
        m_light.name.c_str(), state != nullptr ? state->label.c_str() : "", 0, m_nCADMarkers, cad != nullptr ? 1 : 0,
        cad != nullptr ? cad->cadVendor : 0, m_nShowPSOverlays, ShowsAllPSOverlays() ? 1 : 0, midX, midY, 0,
        int(m_sizeView.cx), int(m_sizeView.cy), int(m_ptOrigin.x), int(m_ptOrigin.y), "image",
        m_bCropRequested ? 'y' : 'n', int(m_rcCropRequested.left), int(m_rcCropRequested.top),
        int(m_rcCropRequested.right), int(m_rcCropRequested.bottom), orientationMode, UrlEncode(row).c_str(),
        UrlEncode(column).c_str());
    // The linked state's annotations (shown as its group), then the set's own.
    // (A tile bound automatically holds them as its own.)
    if (IPSFigure* linked = GetLinkedFigure(); linked != nullptr && !linked->IsAsDisplayed() && m_nAutoPSMode == 0)
        out += linked->GetFigureAnnotationLines();
    out += GetAnnotationText();
    // The first id is the serial of the figure last applied, by which a state finds the figure to
    // update; the other two are written as zero.
    if (withInternalIds) {
        out += "internal_id001 " + FormatId16Hex(static_cast<uint64_t>(m_nFigureId)) + " \n";
        out += "internal_id002 " + FormatId16Hex(uint64_t{0}) + " \n";
        out += "internal_id003 0 \n";
    }
}

bool CTileImg::ApplyFigureText(const std::string& text) {
    if (m_pImage == nullptr || text.empty()) return false;
    // The parsed figure is owned here and destroyed on return, whether or not it could be applied.
    std::unique_ptr<IImageFigure> made(m_pImage->AddFigureData(text));
    auto* figure = dynamic_cast<IPSFigure*>(made.get());
    if (figure == nullptr) return false;
    int changed = 0;
    ApplyFigure(figure, changed);
    // Still 0 when ApplyFigure refused the figure, which makes the result false.
    return changed != 0;
}

void CTileImg::CopyFromHolder(CFigureHolder& other, int) {
    // A figure is applied directly and a tile by way of a temporary figure; any other holder is
    // ignored.
    if (auto* figure = dynamic_cast<IPSFigure*>(&other)) {
        int changed = 0;
        ApplyFigure(figure, changed);
    } else if (auto* tile = dynamic_cast<CTileImg*>(&other)) {
        CopyStateFrom(*tile);
    }
}

void CTileImg::CopyStateFrom(CTileImg& other) {
    // Nothing to copy from the tile itself, and a state can move only between tiles of the same
    // image.
    if (&other == this || other.GetImage() != m_pImage) return;
    ITileHost* host = GetTileHost();
    std::unique_ptr<IPSFigure> figure(host != nullptr ? host->MakeFigureFromTile(other) : nullptr);
    if (figure == nullptr) return;
    int changed = 0;
    ApplyFigure(figure.get(), changed);
}

// Brings the tile's present state into a presentation state or the report. Returns false only when
// a needed step failed; true also covers a tile that had nothing to send. Outside display state 3
// it does no more than redraw the views of a tile bound automatically.
bool CTileImg::SendPresentationState(int annotationKind) {
    ITileHost* host = GetTileHost();
    const ITileHost::SAutoPresentation automatic =
        host != nullptr ? host->GetAutoPresentation(annotationKind) : ITileHost::SAutoPresentation{};
    if (m_pPanel != nullptr && m_pPanel->m_nDisplayState == 3 && m_pImage != nullptr) {
        bool sent = true;
        IPSFigure* linked = GetLinkedFigure();
        CPSData* state = linked != nullptr ? linked->GetPresentationState() : nullptr;
        // The linked figure is updated in place if its state was made here, or if it is a report
        // figure and the automatic mode is 2. With any other linked state nothing is sent.
        const bool madeHere = state != nullptr && state->kind == CPSData::kMadeHere && !linked->IsAsDisplayed();
        const bool reportFigure = state != nullptr && state->kind == CPSData::kReportKeyImages && automatic.mode == 2;
        if (madeHere || reportFigure) {
            IPSFigure* stored = HandStateTo(*state);
            if (stored == nullptr) return false;
            // A tile bound automatically keeps its annotations as its own;
            // otherwise it shows the figure as the state holds it.
            int changed = 0;
            if (m_nAutoPSMode == 0) ApplyFigure(stored, changed);
            else m_pLinkedFigure = stored;
            // The other tiles that show the figure follow it.
            std::vector<CTileImg*> followers;
            // The tiles are gathered first and changed afterwards, so ApplyFigure does not run
            // while the image walks its list of views.
            m_pImage->ForEachView([&](IImageView* view) {
                auto* tile = dynamic_cast<CTileImg*>(view);
                if (tile != nullptr && tile != this && tile->GetLinkedFigure() == stored) followers.push_back(tile);
            });
            for (CTileImg* tile : followers) {
                int followed = 0;
                tile->ApplyFigure(stored, followed);
            }
        } else if (state == nullptr && automatic.toolOn && (automatic.mode == 1 || automatic.mode == 2)) {
            // Mode 2 stores a figure in the report; mode 1 makes a new presentation state below.
            if (automatic.mode == 2) {
                if (StoreFigure() == nullptr) return false;
            } else {
                CDcvStudy* study = StudyOf(m_pImage);
                if (study == nullptr || host == nullptr) return false;
                // Held by the smart pointer so that the early returns below free it. The study
                // takes it over at the end through release.
                std::unique_ptr<CPSData> made(host->NewPresentationState(study));
                if (made == nullptr) return false;
                IPSFigure* figure = host->MakeFigureFromTile(*this);
                if (figure == nullptr || figure->GetImage() != m_pImage) {
                    delete figure;
                    return false;
                }
                made->AddFigure(figure);
                made->kind = CPSData::kMadeHere;
                made->hasFigures = made->displayContent = true;
                made->sendFlag = automatic.send;
                SFigureDisplayState s;
                // The link is set by hand instead of through ApplyFigure, which would load the
                // annotations as the state's group; here they stay the tile's own.
                figure->GetDisplayState(s);
                m_nFigureId = static_cast<int64_t>(s.serial);
                m_pLinkedFigure = figure;
                study->AddPresentationState(made.release());
            }
        } else {
            sent = false;
        }
        // The state was just written from this tile, so it is marked as matching without a
        // comparison.
        if (sent && m_nModifiedState != 2) {
            m_nModifiedState = 2;
            m_bModified = true;
            if (m_pView != nullptr) m_pView->Invalidate();
        }
    }
    if (m_nAutoPSMode != 0 && m_pImage != nullptr) m_pImage->ForEachView([](IImageView* view) { view->InvalidateWindow(); });
    return true;
}

// Writes the tile into an existing state and returns the figure that took it, or null on failure.
// The caller links to the returned figure.
IPSFigure* CTileImg::HandStateTo(CPSData& state) {
    ITileHost* host = GetTileHost();
    if (host == nullptr || m_pImage == nullptr) return nullptr;
    std::unique_ptr<IPSFigure> figure(host->MakeFigureFromTile(*this));
    if (figure == nullptr || figure->GetImage() != m_pImage) return nullptr;
    // The tile's text carries the linked figure's serial, by which the
    // state finds the figure that takes it.
    std::string text;
    WriteFigureText(text, true);
    figure->SetFigureText(text);
    // Ownership of the temporary figure passes to the state with this call, so it must not be used
    // afterwards.
    return state.ApplyToFigure(figure.release());
}

void CTileImg::OnAnnotationTextUpdated() {
    // A report panel's tile hands the edit to the report's state at once.
    if (m_pPanel != nullptr && m_pPanel->m_nDisplayState == 5)
        if (CDcvStudy* study = StudyOf(m_pImage))
            if (CPSData* report = study->FindReportPresentationState()) HandStateTo(*report);
    // A tile bound automatically shares its annotations through the state, so all views of the
    // image are redrawn.
    if (m_nAutoPSMode != 0 && m_pImage != nullptr)
        m_pImage->ForEachView([](IImageView* view) { view->InvalidateWindow(); });
}

// True also when there is nothing to bind: no host, another kind of panel, automatic mode or tool
// off, or the same mode already bound. False means that sending failed.
bool CTileImg::BindAutomaticPresentation(int annotationKind) {
    ITileHost* host = GetTileHost();
    if (host == nullptr || m_pPanel == nullptr || m_pPanel->m_nDisplayState != 3) return true;
    const ITileHost::SAutoPresentation automatic = host->GetAutoPresentation(annotationKind);
    if (automatic.mode == 0 || !automatic.toolOn || automatic.mode == m_nAutoPSMode) return true;
    // The state shown so far (the archive's, say) is left: its annotations
    // become the tile's own and go into the new one with the rest.
    m_pLinkedFigure = nullptr;
    // Merged before sending too, or the old state's annotations would not be among the tile's own
    // when the new figure is made.
    if (m_pAnnotations != nullptr) m_pAnnotations->MergeFigureGroups();
    if (!SendPresentationState(annotationKind)) {
        // The user is told of a failure once per tile. The mode stays as it was, so the next call
        // tries again.
        if (!m_bAutoPSFailureTold) host->ReportAutoPresentationFailure();
        m_bAutoPSFailureTold = true;
        return false;
    }
    // Set only after success, because from here on the tile's annotations count as handed to its
    // state.
    m_nAutoPSMode = automatic.mode;
    return true;
}

void CTileImg::RefreshAnnotations() {
    // A redraw is asked for only when the recomputation reports a change.
    if (m_pAnnotations != nullptr && m_pAnnotations->RecomputeMeasurements()) InvalidateWindow();
}

void CTileImg::SetPatientOrientationMode(int mode) {
    if (m_pAnnotations == nullptr) return;
    m_pAnnotations->SetPatientOrientationMode(mode);
    ITileOverlayLayers* layers = GetTileOverlayLayers();
    const bool labels = layers != nullptr && (layers->IsLayerSwitchedOn(*this, ETileLayer::kOrientationLabels) ||
                                              layers->IsLayerSwitchedOn(*this, ETileLayer::kOrientationCube));
    // The window is redrawn only if the mode can be seen: through the orientation labels or cube,
    // or on an image that takes localizer lines.
    if (labels || (m_pImage != nullptr && m_pImage->TakesLocalizerLines())) InvalidateWindow();
}
