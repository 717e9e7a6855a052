/*
 * Serves the image panels and their tiles as the program side they call back into: which panel and
 * image are current, which settings and interaction modes apply, and who must hear of a change.
 * Activating a panel or a plug-in cell runs through one chain: the new state is stored, the
 * current image and its series follow, load priorities are ranked again under a scheduler pause,
 * and then the repaints and callbacks go out. The tile host asks the panel host for the active
 * panel and passes its first tile on to the toolbar inputs. The callback members tested before use
 * are optional, and an unset one gives a neutral answer or skips the step. Panel pointers can
 * outlive their panels, so the set of registered panels decides whether one may be touched.
 */
#include "app/program/ViewportHosts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "app/shell/AppMessageLoop.h"
#include "app/shell/AppServices.h"
#include "app/shell/InteractionModes.h"
#include "app/settings/AutoPSSettings.h"
#include "app/settings/CineSpeedBinder.h"
#include "app/settings/ViewerSettings.h"
#include "annotations/AnnotatedPresentationState.h"
#include "annotations/Annotation.h"
#include "annotations/FigureData.h"
#include "app/program/ProgramMagnifiers.h"
#include "app/program/ViewerInputs.h"
#include "commands/CommandManager.h"
#include "commands/ReadingCommands.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "documents/SpatialRegistration.h"
#include "layout/GridHost.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "settings/SectionHold.h"
#include "dicom/DcvImage.h"
#include "dicom/FullQualitySource.h"
#include "viewport/CollaborationOutlet.h"
#include "viewport/ImagePanel.h"
#include "viewport/SmartLink.h"
#include "overlays/SmartLinks.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "widgets/ChoiceMenu.h"

namespace {

// Waits in the message loop for the release of a scrolling mode's key.
class CScrollingKeyWatch final : public IReleaseKeyCallback {
public:
    // Created with new by WatchKeyRelease and held by no one else there; it lives until OnRelease
    // deletes it, so it must never sit on the stack.
    explicit CScrollingKeyWatch(CScrollingModeCallback* mode) : m_mode(mode) {}
    // Runs once at most, since both the mode and this watch are gone afterwards. No member may be
    // read after the delete.
    void OnRelease() override {
        m_mode->OnKeyReleased();  // ends the mode and deletes it
        delete this;
    }

private:
    CScrollingModeCallback* m_mode;
};

// An exact comparison without tolerance: {0, 0, 1e-9} already counts as an offset.
bool NonZero(const std::array<double, 3>& offset) { return offset[0] != 0.0 || offset[1] != 0.0 || offset[2] != 0.0; }

// Null for a null panel, for a panel without a first tile and for a tile that holds no image; the
// callers take each of these as "no current image".
CDcvImage* FirstImageOf(CImagePanel* panel) {
    CTileImg* tile = panel ? panel->GetFirstViewTile() : nullptr;
    return tile ? tile->GetImage() : nullptr;
}

}  // namespace

// ---- CProgramPanelHost

void CProgramPanelHost::SetActivePanel(CImagePanel* panel) {
    // While a plug-in cell is active m_active is null, so a call with null returns here and leaves
    // the cell active. ActivatePluginContainer(nullptr) is the call that ends it.
    if (panel == m_active) return;
    CImagePanel* old = m_active;
    // A panel that is being taken down has left the registry and is not touched.
    const bool oldListed = old && m_panels.count(old);
    // Noted before m_plugin is cleared below, because the callback is due only if a cell really
    // gave up its place.
    const bool pluginLeaves = m_plugin != nullptr;
    {
        // The old panel's images fall and the new one's rise as one change:
        // no worker takes a load up by a priority half updated.
        const CSchedulerPause pause;
        // Both members change before the image is chosen: SetCurrentImage repaints the localizer
        // lines against m_active and must find the new panel there.
        m_plugin = nullptr;
        m_active = panel;
        // Without a document the current image stays as it is; only the active panel changes.
        if (HasDocument()) {
            // With a null panel the image is null too, so taking the active panel away also clears
            // the current image.
            CDcvImage* image = FirstImageOf(panel);
            // Two panels can show the same image. The selection then stays, but the lines of the
            // other panels now refer to another panel and still need their repaint.
            if (image == GetCurrentImage())
                RefreshLinkedTiles();
            else
                SelectActiveImage(image);
        }
        // Ranked after m_active has changed, so that the old panel is seen as inactive and the new
        // one as active.
        if (oldListed) old->UpdateLoadPriorities();
        if (panel) panel->UpdateLoadPriorities();
    }
    // Called once the new state is complete and the pause above has ended, so the receiver finds
    // the new active panel already set.
    if (pluginLeaves && pluginCellActive) pluginCellActive(false);
    ShowActiveChange(old, oldListed, panel);
}

// Tells everything that displays the active panel about the change. If oldListed is false, old may
// belong to a panel on its way out: it is handed to onActiveChanged but not dereferenced here, and
// a receiver should do no more than compare it.
void CProgramPanelHost::ShowActiveChange(CImagePanel* old, bool oldListed, CImagePanel* now) {
    // Both panels' tiles draw their active mark anew.
    if (oldListed) old->InvalidatePanel();
    if (now) {
        now->InvalidatePanel();
        // The localizer lines of every other panel refer to the active one.
        RepaintLocalizerLines(*now);
    }
    if (onActiveChanged) onActiveChanged(old, now);
    // The toolbar inputs show the new active tile.
    if (ITileHost* tiles = GetTileHost()) tiles->RefreshToolbars();
    // The toolbars' cine speed shows the new active panel's.
    if (CCineSpeedBinder* binder = CCineSpeedBinder::Current()) binder->OnActiveImageChanged();
}

// A null image is passed on even if none was current, so the callbacks of SetCurrentImage still
// run; any other image is passed on only if it differs. The pause nests inside the one its callers
// hold.
void CProgramPanelHost::SelectActiveImage(CDcvImage* image) {
    const CSchedulerPause pause;
    if (image == nullptr || image != GetCurrentImage()) SetCurrentImage(image);
}

// Compares addresses and never looks into the series, so it can be asked about a remembered
// pointer whose series may have gone with its document.
bool CProgramPanelHost::IsDocumentSeries(const CDcvGroup* series) const {
    CDicomDoc* document = currentDocument ? currentDocument() : nullptr;
    if (!document || !series) return false;
    for (CDcvStudy* study : document->Studies())
        for (CDcvGroup* group : study->Groups())
            if (group == series) return true;
    return false;
}

// The remembered study is given out only while its series is still found in the current document;
// otherwise the answer is null.
CDcvStudy* CProgramPanelHost::GetSelectedStudy() const {
    return IsDocumentSeries(m_currentSeries) ? m_currentStudy : nullptr;
}

// Makes the image current and derives its series and study from it. A call with the image that is
// already current still repaints the lines, ranks the series again and runs currentImageSet.
void CProgramPanelHost::SetCurrentImage(CDcvImage* image) {
    // The old series is called further down, so it must first prove to be part of the current
    // document. If it is not, the old study counts as none as well.
    CDcvGroup* oldSeries = IsDocumentSeries(m_currentSeries) ? m_currentSeries : nullptr;
    CDcvStudy* oldStudy = oldSeries ? m_currentStudy : nullptr;
    // The three members change together: an image whose group is not a CDcvGroup, or no image,
    // leaves both series and study null.
    if (image != GetCurrentImage()) {
        m_current = image;
        m_currentSeries = image ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
        m_currentStudy = m_currentSeries ? m_currentSeries->study : nullptr;
    }
    // Copies for the rest of the method: the callbacks at its end may select another image and
    // change the members.
    CDcvGroup* newSeries = m_currentSeries;
    CDcvStudy* newStudy = m_currentStudy;
    RefreshLinkedTiles();
    {
        // The current image ranks above the other images of the active
        // panel: both series rank theirs again.
        const CSchedulerPause pause;
        // The series that loses the current image ranks first, then the one that gains it. Moving
        // within one series ranks it once.
        if (oldSeries) oldSeries->UpdateLoadPriorities();
        if (newSeries && newSeries != oldSeries) newSeries->UpdateLoadPriorities();
    }
    // Moving between two series of the same study does not report a study change.
    if (newStudy != oldStudy && selectedStudyChanged) {
        // The folder's records are keyed by the study's UID.
        std::string key;
        // With no study the key stays empty, which tells the receiver that nothing is selected.
        if (newStudy) {
            // The UID is copied under the study's lock, and the hold ends with this block, so the
            // callback below does not run with the lock taken by it.
            CSectionHold hold(newStudy->Lock());
            key = newStudy->studyInstanceUid;
        }
        selectedStudyChanged(key);
    }
    if (currentImageSet) currentImageSet();
}

// Does nothing while a plug-in cell or no panel is active, as there is no panel for the lines to
// refer to.
void CProgramPanelHost::RefreshLinkedTiles() {
    if (m_active && m_panels.count(m_active)) RepaintLocalizerLines(*m_active);
}

// Gives the active place to a plug-in cell, or takes it away again with null. In both cases no
// image panel is active afterwards; a panel becomes active again through SetActivePanel.
void CProgramPanelHost::ActivatePluginContainer(CPluginContainer* container) {
    if (!HasDocument()) {
        // A cell that goes after its document: the keys and commands go back all the same.
        if (!container && m_plugin) {
            m_plugin = nullptr;
            if (pluginCellActive) pluginCellActive(false);
        }
        // A cell that asks to become active without a document is ignored.
        return;
    }
    CImagePanel* old = m_active;
    const bool oldListed = old && m_panels.count(old);
    {
        const CSchedulerPause pause;
        // The cell names its own current image; a null container or an unset callback gives none,
        // and the selection is cleared.
        CDcvImage* image = container && pluginCellImage ? pluginCellImage(*container) : nullptr;
        // Set before the image is selected, so that the repaint inside SetCurrentImage finds no
        // active panel and draws no lines against the old one.
        m_plugin = container;
        m_active = nullptr;
        if (image == GetCurrentImage())
            RefreshLinkedTiles();
        else
            SelectActiveImage(image);
        // The panel that was active ranks its images as an inactive one.
        if (oldListed) old->UpdateLoadPriorities();
    }
    // No panel is active and no tile is the active one.
    if (old) ShowActiveChange(old, oldListed, nullptr);
    // Runs on every call that gets this far, so going from one cell to another reports true again.
    if (pluginCellActive) pluginCellActive(container != nullptr);
}

// A setting that cannot be read counts as off.
bool CProgramPanelHost::IsCyclicStack() const {
    int32_t value = 0;
    return m_settings.GetInt("Settings/CyclicStack", value, false) && value != 0;
}

int CProgramPanelHost::GetMouseToolMode() const { return modes ? modes->MouseToolMode() : 0; }

int CProgramPanelHost::GetAnnotationMode() const { return modes ? modes->InteractionMode() : 0; }

int CProgramPanelHost::GetCalibrationSubState() const { return modes ? modes->CalibrationSubState() : 0; }

void CProgramPanelHost::SetMouseToolMode(int mode) {
    if (modes) modes->SetMouseToolMode(mode);
}

// True means the wheel was used up to change the interaction mode; on false the caller handles it
// as usual.
bool CProgramPanelHost::TakeWheelForInteractionMode(int notches) {
    const int mode = GetAnnotationMode();
    // With no mode chosen (0) or during calibration the wheel is left alone.
    if (!modes || mode == 0 || mode == CInteractionModes::kCalibration) return false;
    int32_t step = 1;
    // Only a stored 0 turns the cycling off. A missing setting or any other number leaves it on,
    // and the number does not scale the step: the notches are passed on unchanged.
    if (m_settings.GetInt("Settings/MiddleButtonStep", step, false) && step == 0) return false;
    modes->CycleInteractionMode(notches);
    return true;
}

void CProgramPanelHost::SetWheelCyclingAllowed(bool allowed) {
    if (modes) modes->SetWheelCyclingAllowed(allowed);
}

bool CProgramPanelHost::IsKeepCursor() const {
    int32_t value = 0;
    return m_settings.GetInt("Settings/KeepCursor", value, false) && value != 0;
}

// Kept within 0 to 50 percent: a stored 80 gives 50, a stored -5 gives 0, and an unreadable
// setting gives 16.
int CProgramPanelHost::GetCineAreaPercent() const {
    int32_t value = 16;
    if (!m_settings.GetInt("Frame/CineAreaSize", value, false)) return 16;
    return std::clamp(value, 0, 50);
}

void CProgramPanelHost::NavigateToPoint(CImagePanel& from, const std::string& frame,
                                        const std::array<double, 3>& point) {
    // The panels of the pages on show, gathered first: a panel that scrolls
    // never joins or leaves a page, but the walk should not depend on it.
    std::vector<CImagePanel*> panels;
    if (activePagePanels) {
        // This list comes from outside, so each entry is checked against the registered panels
        // before ShowPoint is called on it.
        panels = activePagePanels();
    } else {
        for (CImagePanel* panel : m_panels)
            if (panel->GetSafeHwnd() != nullptr && IsWindowVisible(panel->GetSafeHwnd())) panels.push_back(panel);
    }
    CTileHostBatch batch;
    for (CImagePanel* panel : panels)
        if (panel != &from && m_panels.count(panel) != 0) panel->ShowPoint(frame, point);
    // The batch is still open here and ends when the method returns, after this callback.
    if (pointShown) pointShown(from, point);
}

void CProgramPanelHost::EndNavigation(CImagePanel& from) {
    (void)from;
    // The cross leaves every panel of every page, shown or not.
    CTileHostBatch batch;
    // The panel the navigation came from is cleared like the others.
    for (CImagePanel* panel : m_panels) panel->ClearLinkMarks(nullptr);
}

IMagnifier* CProgramPanelHost::CreateMagnifierFollower(IMagnifier& master) {
    return magnifiers ? magnifiers->CreateFollower(master) : nullptr;
}

void CProgramPanelHost::DestroyMagnifier(IMagnifier& magnifier) {
    if (magnifiers) magnifiers->DestroyMagnifier(magnifier);
}

void CProgramPanelHost::MakeMagnifierMaster(IMagnifier& magnifier) {
    if (magnifiers) magnifiers->MakeMaster(magnifier);
}

void CProgramPanelHost::SyncMagnifierFamily(IMagnifier& magnifier) {
    if (magnifiers) magnifiers->SyncFamily(magnifier);
}

void CProgramPanelHost::CloseMagnifierFamily(IMagnifier& master) {
    if (magnifiers) magnifiers->CloseFamily(master);
}

void CProgramPanelHost::MagnifierDestroyed(IMagnifier& magnifier) {
    if (magnifiers) magnifiers->Destroyed(magnifier);
}

void CProgramPanelHost::SetActiveMagnifier(IMagnifier& magnifier) {
    if (magnifiers) magnifiers->SetActive(magnifier);
}

void CProgramPanelHost::ResizeMagnifierFamily(double width, double height, IMagnifier& resized) {
    if (magnifiers) magnifiers->ResizeFamily(width, height, resized);
}

void CProgramPanelHost::SaveMagnifierSize(double width, double height) {
    if (magnifiers) magnifiers->SaveSize(width, height);
}

// Without the magnifiers the answer is false and zoom keeps the caller's value.
bool CProgramPanelHost::GetEnhancedMagnifierZoom(int id, double& zoom) {
    return magnifiers != nullptr && magnifiers->EnhancedZoom(id, zoom);
}

// Unlike the cine area this may exceed 100 percent: a stored 1500 gives 1000, and an unreadable
// setting gives 100.
int CProgramPanelHost::GetDragAreaPercent() const {
    int32_t value = 100;
    if (!m_settings.GetInt("Frame/DragAreaSize", value, false)) return 100;
    return std::clamp(value, 0, 1000);
}

void CProgramPanelHost::ToggleFullScreenView(CImagePanel& panel, CTileView* view) {
    // Full screen is the panel on its frame's whole monitor.
    if (panel.IsPanelMaximized())
        panel.Restore();
    else
        panel.Maximize(false, view);
}

void CProgramPanelHost::OnActionLine(CImagePanel& panel, const std::string& line, bool, int, bool ownLine) {
    // The linked cells replay the line in the panel itself; the peers get
    // the user's own steps only, so that a played line never goes round.
    if (ownLine && collaboration) collaboration->SendPanelChanged(panel, line);
    // A replayed line is not reported, for the same reason that it is not sent to the peers.
    if (ownLine && panelChanged) panelChanged(panel);
}

CImagePanel* CProgramPanelHost::PanelAtScreenPoint(POINT screen) const {
    // The window under the point decides (another window on top hides the
    // panels); a tile view is a child of its panel.
    for (HWND hwnd = WindowFromPoint(screen); hwnd; hwnd = GetParent(hwnd)) {
        // A window that is no CImagePanel gives null here and the search goes on with its parent.
        // Being registered and visible is required as well.
        auto* panel = dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(hwnd));
        if (panel && m_panels.count(panel) && IsWindowVisible(hwnd)) return panel;
    }
    return nullptr;
}

// Asking can change the state although the method is const: a pick left over from another tool is
// dropped on the way. The result points at the member itself, so it must not be kept past the next
// clearing.
const IImagePanelHost::SRegistrationPick* CProgramPanelHost::GetRegistrationPick() const {
    // Another tool chosen since the first click drops the point.
    if (m_pick.panel != nullptr && GetMouseToolMode() != CInteractionModes::kRegistrationTool) {
        // The pick is emptied before its tile is told, because the tile asks for the pick while it
        // removes its mark.
        CTileImg* tile = std::exchange(m_pick, SRegistrationPick{}).tile;
        if (tile != nullptr) tile->ClearRegistrationMark();
    }
    return m_pick.panel != nullptr ? &m_pick : nullptr;
}

void CProgramPanelHost::ClearRegistrationPick() {
    // Emptied first: the tile asks whether the pick is its own.
    CTileImg* tile = std::exchange(m_pick, SRegistrationPick{}).tile;
    if (tile != nullptr) tile->ClearRegistrationMark();
}

bool CProgramPanelHost::HasSpatialRegistration(const std::string& a, const std::string& b) {
    CDicomDoc* document = currentDocument ? currentDocument() : nullptr;
    return document != nullptr && document->HasSpatialRegistration(a, b, true);
}

// Records that two frames of reference differ by a pure shift, derives what follows from it and
// links the panels. False means nothing was added.
bool CProgramPanelHost::AddRegistrationTranslation(CImagePanel& first, CImagePanel& second, const std::string& from,
                                                   const std::string& to, const std::array<double, 3>& shift) {
    CDicomDoc* document = currentDocument ? currentDocument() : nullptr;
    // A frame needs a name to be registered, and a shift of a frame against itself is refused.
    if (document == nullptr || from.empty() || to.empty() || from == to) return false;
    for (double v : shift)
        if (!std::isfinite(v)) return false;
    // Builds one direction. The shift goes into the last column of a matrix stored row by row: {5,
    // 0, -2} sets values[3] = 5, values[7] = 0 and values[11] = -2.
    const auto translation = [](const std::string& a, const std::string& b, const std::array<double, 3>& d) {
        auto registration = std::make_unique<CSpatialRegistration>();
        registration->sourceFrame = registration->imagesFrame = a;
        registration->targetFrame = b;
        registration->kind = CSpatialRegistration::kMatrices;
        registration->user = true;
        CTransformationMatrix matrix;
        matrix.values[3] = d[0];
        matrix.values[7] = d[1];
        matrix.values[11] = d[2];
        registration->matrices.push_back(matrix);
        return registration;
    };
    // Both directions are stored, the way back with the opposite signs, so {5, 0, -2} returns as
    // {-5, 0, 2}.
    document->AddSpatialRegistration(translation(from, to, shift), true);
    document->AddSpatialRegistration(translation(to, from, {-shift[0], -shift[1], -shift[2]}), true);
    // Each pass joins what the last one made; one that adds nothing ends it.
    for (size_t before = 0, passes = 0; passes < 16 && !document->ResolveSpatialRegistrations(); ++passes) {
        // The count after each pass is compared with the one before. With counts of 2, 3 and 3 the
        // third pass ends the loop; 16 passes are the limit in any case.
        const size_t now = document->RegistrationCount();
        if (now == before) break;
        before = now;
    }
    // The page's own link rules come first. Only if they are unset or report false are the two
    // panels linked directly, and not if they are the same panel or the first has been
    // unregistered meanwhile.
    if (!(rebuildPageLinks && rebuildPageLinks(second)) && &first != &second && m_panels.count(&first) != 0)
        LinkPanels(first, second);
    if (registrationsChanged) registrationsChanged();
    return true;
}

// The order matters: the panel leaves the registry first, so SetActivePanel finds it unlisted and
// calls nothing on it while it is being taken down.
void CProgramPanelHost::UnregisterPanel(CImagePanel* panel) {
    // The pick is dropped without asking its tile to clear the mark, since that tile goes away
    // with the panel.
    if (panel == m_pick.panel) m_pick = {};
    m_panels.erase(panel);
    if (panel == m_active) SetActivePanel(nullptr);
}

void CProgramPanelHost::OnActiveTileChanged(CImagePanel& panel) {
    // The toolbars follow the active panel's first tile after a scroll.
    if (ITileHost* tiles = GetTileHost(); tiles && &panel == m_active) tiles->RefreshToolbars();
    // A scroll in an inactive panel changes no reference for the lines, so the other panels stay
    // as they are.
    if (&panel == m_active) RepaintLocalizerLines(panel);
}

void CProgramPanelHost::RepaintPanels() {
    CTileHostBatch batch;
    for (CImagePanel* panel : m_panels)
        if (panel->GetSafeHwnd() != nullptr) panel->InvalidatePanel();
}

// Shown unless switched off: a missing command manager or variable counts as on.
bool CProgramPanelHost::IsScoutOverlayOn() const {
    CCommandManager* commands = GetCommandManager();
    CTQSystemItem* variable = commands ? commands->GetVariable(kScoutOverlayItem) : nullptr;
    return variable == nullptr || variable->GetValue() != 0;
}

void CProgramPanelHost::ApplyScoutOverlay() {
    CTileHostBatch batch;
    for (CImagePanel* panel : m_panels)
        if (panel->GetSafeHwnd() != nullptr && panel->GetPipView() != nullptr) {
            // The views are laid out before the repaint is asked for, so that it covers their new
            // places.
            panel->LayoutViews();
            panel->InvalidatePanel();
        }
}

void CProgramPanelHost::RepaintLocalizerLines(CImagePanel& active) {
    // Every other shown tile repaints the bands of its old lines and of the
    // lines against the active panel's new images.
    for (CImagePanel* panel : m_panels) {
        // The active panel is the reference and gets no lines against itself; hidden panels are
        // passed over.
        if (panel == &active || panel->GetSafeHwnd() == nullptr || !IsWindowVisible(panel->GetSafeHwnd())) continue;
        for (CTileView* view : panel->GetViews()) {
            CTileImg* tile = view->GetTile();
            if (tile == nullptr) continue;
            // The old bands must be marked before the update replaces the lines, or their traces
            // would stay on screen. The new bands are marked only if the update reports a change.
            tile->InvalidateLocalizerLines();
            if (tile->UpdateLocalizerLines(&active, false)) tile->InvalidateLocalizerLines();
        }
    }
}

// Takes over the callback: OnKeyReleased ends and deletes it, perhaps before this method returns,
// so the caller must not use it afterwards.
void CProgramPanelHost::WatchKeyRelease(CScrollingModeCallback* callback, unsigned keys) {
    if (!callback) return;
    // Bit 0 stands for Shift and bit 16 for Alt: 0x10001 watches both, 1 only Shift.
    const bool shift = (keys & 1u) != 0, alt = (keys & 0x10000u) != 0;
    // With no loop to wait in, or no key to wait for, no release would ever arrive and the mode
    // would never end, so it ends at once.
    if (!m_loop || (!shift && !alt)) {
        callback->OnKeyReleased();
        return;
    }
    m_loop->AddReleaseKeyCallback(new CScrollingKeyWatch(callback), shift, false, alt);
}

CDcvImage* CProgramPanelHost::FindImageById(const std::string& id) {
    CDicomDoc* document = currentDocument ? currentDocument() : nullptr;
    return document && !id.empty() ? document->FindImageByKey(id) : nullptr;
}

// Visits the series study by study in the document's order and skips empty entries; without a
// document nothing is visited.
void CProgramPanelHost::ForEachDocumentSeries(const std::function<void(CDcvGroup&)>& visit) {
    CDicomDoc* document = currentDocument ? currentDocument() : nullptr;
    if (!document) return;
    for (CDcvStudy* study : document->Studies())
        for (CDcvGroup* group : study->Groups())
            if (group) visit(*group);
}

// ---- CProgramTileHost

int CProgramTileHost::GetDefaultZoomMode() const { return m_viewer.CurrentZoomFit(); }

// A negative modality, meaning none is known, reads the entry of modality 0, as GetPresets does.
int CProgramTileHost::GetStackRulerSetting(int modality) const {
    return m_viewer.Effective(kVkStackRuler, modality < 0 ? 0 : modality);
}
int CProgramTileHost::GetDefaultStretchMode() const { return m_viewer.CurrentStretch(); }

double CProgramTileHost::GetDefaultSnapZoomFactor() const {
    double value = 1.0;
    return m_settings.GetFloat("Settings/DefaultSnapZoomFactor", value, false) ? value : 1.0;
}

int CProgramTileHost::GetProgressionOverlap() const {
    int32_t value = 10;
    return m_settings.GetInt("Settings/ProgressionOverlapped", value, false) ? value : 10;
}

// Returns what the menu's Run gives, or 0 if the tile has no window or panel to open it on.
int32_t CProgramTileHost::TrackContextMenu(CTileImg& tile, POINT client, const std::vector<SContextMenuItem>& items) {
    ITileViewWindow* view = tile.GetView();
    IOverlayIconView* icons = view != nullptr ? view->GetIconView() : nullptr;
    HWND window = icons != nullptr ? icons->GetViewWindow() : nullptr;
    if (window == nullptr || tile.GetPanel() == nullptr) return 0;
    POINT screen = client;
    ClientToScreen(window, &screen);
    std::vector<CTQChoiceMenu::SEntry> entries;
    // An item with an id of 0 or less is no entry of its own; it marks the next real one. Ids 5,
    // 0, 0, 7 make two entries with a single separator before 7, and a separator at the end
    // disappears.
    bool separator = false;
    for (const SContextMenuItem& item : items) {
        if (item.id <= 0) {
            separator = true;
            continue;
        }
        entries.push_back(CTQChoiceMenu::SEntry{item.id, item.text, -1, separator});
        separator = false;
    }
    CTQChoiceMenu menu(tile.GetPanel()->PopupMetrics(window));
    return menu.Run(window, screen, entries);
}

bool CProgramTileHost::GetMonitor(int index, STileMonitor& monitor) const {
    const std::vector<SMonitorInfo> monitors = GetMonitors();
    if (index < 0 || size_t(index) >= monitors.size()) return false;
    // Cleared first so that nothing from an earlier query remains when the monitor reports no
    // resolution.
    monitor = STileMonitor{};
    // The pitch the panel reports, unless the user calibrated the monitor.
    if (const unsigned dpi = monitors[size_t(index)].rawDpi; dpi > 0) monitor.pitchX = monitor.pitchY = 25.4 / dpi;
    // Runs after the reported pitch is set, so a calibration replaces it. Uncalibrated, 96 dpi
    // gives 25.4 / 96, about 0.265 mm per pixel.
    if (monitorCalibration) monitorCalibration(monitors[size_t(index)].rcMonitor, monitor);
    return true;
}

std::vector<STilePreset> CProgramTileHost::GetPresets(int modality) const {
    std::vector<STilePreset> presets;
    for (const CLightSettingStore::SEntry& entry : m_presets.List(modality < 0 ? 0 : modality))
        presets.push_back(STilePreset{entry.setting, false});
    return presets;
}

// Only the first shown tile of the active panel qualifies, not its other tiles; while a plug-in
// cell is active no tile does.
bool CProgramTileHost::IsActiveTile(const CTileImg* tile) const {
    const CImagePanel* active = m_panels.GetActivePanel();
    return tile && active && active->GetFirstViewTile() == tile;
}

CLightCharacteristic* CProgramTileHost::AcquireLightCharacteristic(const CLightCharacteristic::SValues& values) {
    return m_lights.Acquire(values);
}

void CProgramTileHost::ReleaseLightCharacteristic(CLightCharacteristic* light) { m_lights.Release(light); }

void CProgramTileHost::EndBatchUpdate() {
    // Calls from another thread return before the count is touched. Of nested batches only the
    // outermost goes on: 2 becomes 1 and returns, 1 becomes 0 and repaints.
    if (!OnWindowThread() || --m_batch > 0) return;
    m_batch = 0;
    // The step's windows appear in one repaint.
    if (!frames) return;
    // RDW_UPDATENOW without RDW_INVALIDATE paints what is already marked and adds nothing to it.
    for (HWND frame : frames())
        if (IsWindowVisible(frame)) RedrawWindow(frame, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_NOERASE);
}

bool CProgramTileHost::IsWindowInBatchUpdate(HWND window) const {
    if (m_batch <= 0 || !window || !frames) return false;
    // The frames are top-level windows, so a tile's window is first traced up to its own.
    const HWND root = GetAncestor(window, GA_ROOT);
    for (HWND frame : frames())
        if (frame == root) return true;
    return false;
}

void CProgramTileHost::RefreshToolbars() {
    // The toolbar inputs show the active tile's values.
    const CImagePanel* active = m_panels.GetActivePanel();
    CTileImg* tile = active ? active->GetFirstViewTile() : nullptr;
    // Without an active tile the last window and level are kept, while the inputs are told below
    // that there is none.
    if (tile) {
        m_window = tile->GetLight().width;
        m_level = tile->GetLight().centre;
    }
    if (m_inputs) m_inputs->SetCurrentTile(tile);
}

void CProgramTileHost::OnActiveWindowChanged(double window) {
    m_window = window;
    if (m_inputs) m_inputs->ShowWindow(window);
}

void CProgramTileHost::OnActiveLevelChanged(double level) {
    m_level = level;
    if (m_inputs) m_inputs->ShowLevel(level);
}

void CProgramTileHost::OnTileDestroyed(const CTileImg* tile) {
    if (m_inputs) m_inputs->ForgetTile(tile);
}

// The key is the id of the document, not of the study: tiles showing different studies of one
// document get the same key. 0 means no document was found.
int CProgramTileHost::GetStudyKey(const CTileImg* tile) const {
    const CDcvImage* image = tile ? tile->GetImage() : nullptr;
    const auto* series = image ? dynamic_cast<const CDcvGroup*>(image->GetGroup()) : nullptr;
    const CDicomDoc* document = series && series->study ? series->study->GetDocument() : nullptr;
    return document ? document->Id() : 0;
}

// Fills in only what applies and leaves the other fields as the caller set them. A tile without an
// image still gets its link fields.
void CProgramTileHost::GetTileStatus(const CTileImg& tile, STileStatus& status) const {
    // The link icon: the panel's smart link, its number and the panel's mirror state.
    if (const CImagePanel* panel = tile.GetPanel())
        if (const ISmartLink* link = panel->GetSmartLink()) {
            status.smartLink = true;
            status.mirrorLink = panel->m_nMirrorLink != 0;
            // Only a CSmartLink has a number to show; another kind of link leaves the field alone.
            if (const auto* smart = dynamic_cast<const CSmartLink*>(link)) status.linkNumber = smart->GetId();
        }
    const CDcvImage* image = tile.GetImage();
    if (!image) return;
    status.lossy = image->IsLossy();
    if (const CImagePanel* panel = tile.GetPanel())
        if (const ISmartLink* link = panel->GetSmartLink()) status.linkOffset = link->IsRealigned();
    if (const auto* series = dynamic_cast<const CDcvGroup*>(image->GetGroup())) {
        status.seriesOffset = NonZero(series->registrationOffsets[CImagePanel::kSeriesOffset]);
        status.frameOfReferenceOffset = NonZero(series->registrationOffsets[CImagePanel::kFrameOfReferenceOffset]);
        // The study marker's label: current, unrelated or prior, and its place.
        if (CDcvStudy* study = series->study) {
            status.studyListKind = study->GetListPositionKind();
            // The index counts from 0 and the label from 1, so index 0 shows as 1.
            status.studyListPosition = study->GetListPositionIndex() + 1;
        }
    }
}

IPSFigure* CProgramTileHost::MakeFigureFromTile(CTileImg& tile) { return CFigureData::FromTile(tile); }

ITileHost::SAutoPresentation CProgramTileHost::GetAutoPresentation(int annotationKind) const {
    SAutoPresentation out;
    if (autoPS == nullptr) return out;
    // Returns the fallback itself if the read fails, whatever the call may have left in value.
    auto read = [this](const char* path, int32_t fallback) {
        int32_t value = fallback;
        return m_settings.GetInt(path, value, false) ? value : fallback;
    };
    out.mode = autoPS->mode;
    out.toolOn = autoPS->ToolOn(annotationKind);
    // Either of the two settings is enough to have the state sent.
    out.send = read("Settings/PresentationState/PS_Send", 0) != 0 || read("Settings/PresentationState/PS_SendAuto", 0) != 0;
    return out;
}

// Only the three bits of 0x380 (0x80, 0x100 and 0x200) count. An unreadable setting means all
// three, a stored 0 means none.
int CProgramTileHost::GetCADMarkerMask() const {
    int32_t mask = 0x380;
    if (!m_settings.GetInt("Settings/ShowMammoCADMarkers", mask, false)) mask = 0x380;
    return mask & 0x380;
}

// Other bits are dropped before comparing: 0x1FF becomes 0x180. False means the mask was already
// in effect and nothing was written.
bool CProgramTileHost::SetCADMarkerMask(int mask) {
    mask &= 0x380;
    if (mask == GetCADMarkerMask()) return false;
    m_settings.SetInt("Settings/ShowMammoCADMarkers", mask, false);
    return true;
}

// Unlike the scout overlay, a missing variable counts as off here, and without listed mammography
// the switch is not even looked up.
bool CProgramTileHost::IsMammoCadShown() const {
    if (!mammographyListed || !mammographyListed()) return false;
    CCommandManager* commands = GetCommandManager();
    CTQSystemItem* variable = commands ? commands->GetVariable(kMammoCadItem) : nullptr;
    return variable != nullptr && variable->GetValue() != 0;
}

CPSData* CProgramTileHost::NewPresentationState(CDcvStudy* study) {
    return study != nullptr ? new CAnnotatedPSData(study, "TQ ANNOTATIONS") : nullptr;
}

void CProgramTileHost::ReportAutoPresentationFailure() {
    // Static, so the message is logged once per program run, not once per tile or host.
    static bool told = false;
    if (told) return;
    told = true;
    LogPerfEvent("Automatic presentation state: none could be made of the annotated tile", kNoLogValue, false);
}

// True means the change is refused and the user has been told. Code 0 stands for "may be changed",
// which is also the answer for a tile without a series or an unset callback.
bool CProgramTileHost::RefuseReportChange(CTileImg& tile) {
    const CDcvImage* image = tile.GetImage();
    const auto* series = image != nullptr ? dynamic_cast<const CDcvGroup*>(image->GetGroup()) : nullptr;
    const int code = series != nullptr && reportReadOnly ? reportReadOnly(series->study) : 0;
    if (code == 0) return false;
    if (showReportLock) showReportLock(code);
    return true;
}

bool CProgramTileHost::RefuseReportAttachment(CTileImg& tile) {
    CDcvStudy* study = tile.GetStudy();
    // A tile without a study is refused, but an unset reportAttachable lets any study pass.
    if (study != nullptr && (!reportAttachable || reportAttachable(study))) return false;
    if (showReportLock) showReportLock(study != nullptr && reportReadOnly ? reportReadOnly(study) : 0);
    return true;
}

void CProgramTileHost::OnReportFiguresChanged(CDcvStudy*) {
    // The report icons of every frame's tiles and the thumbnails' marks.
    if (!frames) return;
    // The windows are only marked here and paint when their messages are handled, so several
    // changes in a row can share one repaint.
    for (HWND frame : frames()) RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_NOERASE);
}

// The text is shown as passed; the string id plays no part, and a null text gives an empty
// message.
void CProgramTileHost::ShowMessage(int stringId, const char* text) {
    (void)stringId;
    m_box.Show(text ? text : "", "qvstation", IMessageBox::kOk, IMessageBox::kWarning);
}

// The labels belong to the document, so the pointer should be asked for anew rather than kept
// across a change of document.
ISpineLabelRegistry* CProgramPanelHost::GetSpineLabels() {
    CDicomDoc* document = currentDocument ? currentDocument() : nullptr;
    return document != nullptr ? document->SpineLabels() : nullptr;
}

bool CProgramTileHost::ReloadLossyImage(CTileImg& tile) {
    CDcvImage* image = tile.GetImage();
    return image != nullptr && RequestFullQuality(*image);
}

bool CProgramPanelHost::IsMainFrameWindow(HWND window) const {
    const IGridHost* grid = GetGridHost();
    return grid != nullptr && grid->IsMainFrame(window);
}
