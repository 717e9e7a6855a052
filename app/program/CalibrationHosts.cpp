/*
 * Puts the bodies behind the monitor calibration, image calibration and actual size commands, and
 * runs the calibration tools window. Install hands the registry lambdas that hold this object, and
 * Uninstall takes them back. The image commands start from the active panel's first view tile and
 * do their work only on panel kinds that show images. Several of them open modal windows, during
 * which panels and frames can change, so pointers taken before such a run are checked or fetched
 * again after it. m_tools is set only while the tools window runs, which keeps a second one from
 * opening.
 */
#include "app/program/CalibrationHosts.h"

#include "app/dialogs/CalibrationTools.h"
#include "app/dialogs/ImageCalibration.h"
#include "app/dialogs/ModalManager.h"
#include "app/frames/MainFrames.h"
#include "app/shell/AppServices.h"
#include "app/shell/DocumentShortcuts.h"
#include "app/shell/InteractionModes.h"
#include "app/shell/QVApp.h"
#include "commands/CommandsContainer.h"
#include "commands/ViewerCommands.h"
#include "dicom/DcvImage.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/Display.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "resources/StringTable.h"
#include "viewport/ImagePanel.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

constexpr int kNoImageSelected = 40362;
constexpr int kCalibrateMonitorCommand = 33111;
constexpr int kActualSizeCommand = 1242;
constexpr int kUseOldCalibration = 41196;
constexpr int kNotOnMonitor = 41195, kMonitorNotCalibrated = 41197;
// String 41679; caption 40002.
constexpr const char* kNoResolutionText =
    "Cannot set actual size because not all of the images have pixel resolution information provided.";
constexpr const char* kErrorCaption = "Error";

// Gives the top-level window above the tile's view, or null when the tile has no CTileView or the
// view has no window yet. Callers use it as the owner of their dialogs.
HWND FrameOf(CTileImg& tile) {
    auto* view = dynamic_cast<CTileView*>(tile.GetView());
    return view != nullptr && view->GetSafeHwnd() ? GetAncestor(view->GetSafeHwnd(), GA_ROOT) : nullptr;
}

// The panel kinds that show images of their own.
bool ShowsImages(int kind) { return kind == 3 || kind == 5 || kind == 7 || kind == 9; }

}  // namespace

int RunImageCalibrationDialog(CQVApp& app, CTileImg& tile, SImageCalibrationValues& values) {
    HWND owner = FrameOf(tile);
    CImageCalibration dialog(values, const_cast<IToolbarMetrics*>(&app.DialogMetrics(owner)), owner);
    return app.Modal().RunModalDialog(dialog, owner);
}

void RefreshTileCalibrations(CMultiDicomDocManager& documents) {
    // The batch lives through the whole walk, so the tiles' repaints are gathered rather than run
    // one by one.
    CTileHostBatch batch;
    documents.ForEachDocumentImage([](CDcvImage* image) {
        image->ForEachView([](IImageView* view) {
            // An image may also be shown by views that are not image tiles; these are passed over.
            if (auto* tile = dynamic_cast<CTileImg*>(view)) {
                tile->RefreshCalibration(true);
                tile->InvalidateWindow();
            }
        });
    });
}

CProgramCalibration::CProgramCalibration(CQVApp& app, IImagePanelHost& panels, IMessageBox& box)
    : m_app(app), m_panels(panels), m_box(box) {}

// The installed bodies capture this object, so they must leave the registry before it dies. The
// registry therefore has to outlive this object, or Uninstall be called earlier.
CProgramCalibration::~CProgramCalibration() { Uninstall(); }

void CProgramCalibration::Install(ITQCom* registry) {
    // Only the latest registry is remembered, so Uninstall must come before installing into a
    // different one. A null registry installs nothing.
    m_registry = registry;
    if (registry == nullptr) return;
    SetCommandBody(*registry, kCommandMonitorCalibration, [this](Corvane::ICommandData*) {
        RunMonitorCalibration();
        return 0;
    });
    SetCommandBody(*registry, kCommandImageCalibration, [this](Corvane::ICommandData*) {
        RunImageCalibration();
        return 0;
    });
    SetCommandBody(*registry, kActualSizeCommand, [this](Corvane::ICommandData*) {
        // Of the three commands only this one first asks for control of the collaboration. A
        // refusal still returns 0, as a completed run does.
        if (m_app.Confirmations().CheckCollaborationControl(false)) SetActualImageSize();
        return 0;
    });
}

void CProgramCalibration::Uninstall() {
    if (m_registry == nullptr) return;
    SetCommandBody(*m_registry, kCommandMonitorCalibration, nullptr);
    SetCommandBody(*m_registry, kCommandImageCalibration, nullptr);
    SetCommandBody(*m_registry, kActualSizeCommand, nullptr);
    // Forgetting the registry makes a second call harmless, such as the destructor's after an
    // explicit Uninstall.
    m_registry = nullptr;
}

void CProgramCalibration::RunImageCalibration() {
    CImagePanel* panel = m_panels.GetActivePanel();
    CTileImg* tile = panel != nullptr ? panel->GetFirstViewTile() : nullptr;
    if (tile == nullptr || tile->GetImage() == nullptr || !ShowsImages(tile->GetPanelKind())) {
        m_box.Show(std::string(LoadStringText(kNoImageSelected)), std::string(), IMessageBox::kOk, IMessageBox::kStop);
        return;
    }
    // The dialog is reached through the document shortcuts, which get the tile; without them the
    // command ends silently.
    if (CDocumentShortcuts* shortcuts = m_app.DocumentShortcuts()) shortcuts->RunImageCalibration(tile);
}

void CProgramCalibration::SetActualImageSize() {
    CImagePanel* panel = m_panels.GetActivePanel();
    CTileImg* tile = panel != nullptr ? panel->GetFirstViewTile() : nullptr;
    if (tile == nullptr || !ShowsImages(tile->GetPanelKind())) return;
    // Keeps only the explicit bit of the tile's flags, so passing it on with the tile's own
    // factors drops the calibrated bit and leaves the factors as they are.
    const int byFactor = tile->m_nZoomFlags & CTileImg::kZoomExplicit;
    // A second "Actual size" goes back to the plain zoom at the same factor.
    if (tile->m_nZoomFlags & CTileImg::kZoomCalibrated) {
        panel->SetImgZoomFactor(byFactor, tile->m_dZoomX, tile->m_dZoomY);
        return;
    }
    ITileHost* host = GetTileHost();
    STileMonitor monitor;
    // The panel's monitor index must be known to the tile host before anything is asked of the
    // user, since the true size depends on that monitor.
    if (host == nullptr || !host->GetMonitor(panel->m_nMonitorIndex, monitor)) {
        m_box.Show(std::string(LoadStringText(kNotOnMonitor)), kErrorCaption, IMessageBox::kOk, IMessageBox::kStop);
        return;
    }
    const auto lacksSpacing = [panel] {
        // One image without pixel spacing is enough. Of three tiles, one empty, one with spacing
        // and one without, the last makes this true; null and empty tiles do not count.
        for (CTileImg* each : panel->GetTiles())
            if (each != nullptr && each->GetImage() != nullptr && !each->GetImage()->HasPixelSpacing()) return true;
        return false;
    };
    if (lacksSpacing()) {
        // The user may give the images their pixel size now.
        RunImageCalibration();
        // The calibration dialog may have let the active panel change. The old pointer is only
        // compared here, and used again only if it is still the active one; the spacing is then
        // tested a second time because the user may have cancelled.
        if (panel != m_panels.GetActivePanel()) return;
        if (lacksSpacing()) {
            m_box.Show(kNoResolutionText, std::string(), IMessageBox::kOk, IMessageBox::kStop);
            return;
        }
    }
    if (!monitor.calibrated) {
        m_box.Show(std::string(LoadStringText(kMonitorNotCalibrated)), std::string(), IMessageBox::kOk, IMessageBox::kInformation);
        return;
    }
    // Copied out of the panel so that the record can be looked up again after the message box
    // without touching a panel that may be gone.
    const int monitorIndex = panel->m_nMonitorIndex;
    CMainFrmInfo* record = frameRecord ? frameRecord(monitorIndex) : nullptr;
    // Without a record, or with one whose calibration is not marked old, the question is skipped
    // and the zoom is set at once.
    if (record != nullptr && record->oldCalibration) {
        const int answer =
            m_app.Modal().ShowMessageBox(record->frame, std::string(LoadStringText(kUseOldCalibration)), std::string(), kMbYesNo | kMbIconQuestion);
        // The box may have outlived the panel, or the frames been made anew.
        record = frameRecord(monitorIndex);
        // This test comes before the answer is looked at: when the panel or the record has gone,
        // neither yes nor no changes anything.
        if (panel != m_panels.GetActivePanel() || record == nullptr) return;
        if (answer != kIdYes) {
            // The calibration dialog asks for new rulers when it next opens.
            record->recalibrate = 1;
            return;
        }
        // Accepting the old calibration clears the mark, so later uses on this monitor do not ask
        // again while the mark stays clear.
        record->oldCalibration = 0;
    }
    // The images' physical size on this monitor.
    panel->SetImgZoomFactor(CTileImg::kZoomExplicit | CTileImg::kZoomCalibrated, 1.0, 1.0);
}

void CProgramCalibration::RunMonitorCalibration() {
    HWND frame = menuFrame ? menuFrame() : nullptr;
    // SendMessage returns only after the frame has handled the command. Without a frame nothing is
    // sent.
    if (frame != nullptr) SendMessage(frame, 0x0111 /* WM_COMMAND */, kCalibrateMonitorCommand, 0);
}

void CProgramCalibration::CloseCalibrationTools() {
    // Only ends the modal loop. RunCalibrationTools is still on the stack at this point and clears
    // m_tools, destroys the window and restores the focus itself.
    if (m_tools != nullptr) m_tools->EndModalLoop(2);  // IDCANCEL
}

void CProgramCalibration::RunCalibrationTools() {
    CInteractionModes* modes = m_app.InteractionModes();
    CImagePanel* panel = m_panels.GetActivePanel();
    CTileImg* tile = panel != nullptr ? panel->GetFirstViewTile() : nullptr;
    // Only over a tile that shows an image in a view, and one window at a time.
    if (m_tools != nullptr || modes == nullptr || tile == nullptr || tile->GetImage() == nullptr ||
        !ShowsImages(tile->GetPanelKind()))
        return;
    HWND frame = FrameOf(*tile);
    if (frame == nullptr) return;
    SMonitorInfo info{};
    HMONITOR monitor = MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST);
    if (!GetMonitorInfo(monitor, &info)) return;
    int index = 0;
    const std::vector<SMonitorInfo> monitors = GetMonitors();
    // The index is the display's position in GetMonitors, matched by its full rectangle: a match
    // with the third entry gives 2. With no match it stays 0, and with equal rectangles the last
    // one wins.
    for (size_t i = 0; i < monitors.size(); ++i)
        if (monitors[i].rcMonitor == info.rcMonitor) index = static_cast<int>(i);
    CCalibrationTools::SHost host;
    // The callbacks hold the modes object by plain pointer, so it must outlive the modal run.
    host.interactionMode = [modes] { return modes->InteractionMode(); };
    host.subState = [modes] { return modes->CalibrationSubState(); };
    host.setSubState = [modes](int state) { modes->SetCalibrationSubState(state); };
    host.refreshCursor = refreshCursor;
    CCalibrationTools tools(*tile, info.rcWork, index, std::move(host),
                            const_cast<IToolbarMetrics*>(&m_app.DialogMetrics(frame)), frame);
    // Points at a local object, so it must be null again before this method returns. While it is
    // set, CloseCalibrationTools can reach the window and a nested call of this method turns back.
    m_tools = &tools;
    // The keys go back where they were once the window is gone.
    HWND focus = GetFocus();
    m_app.Modal().RunModalDialog(tools, frame);
    m_tools = nullptr;
    // The reader goes back to the image calibrated, as a click on it would
    // (the wheel pages it at once); without it, where the keys were.
    CTileImg* source = tools.SourceTile();
    // The window goes first: its going hands the activation (and the keys)
    // to the frame.
    if (tools.GetSafeHwnd() != nullptr) tools.DestroyWindow();
    auto* sourceView = source != nullptr ? dynamic_cast<CTileView*>(source->GetView()) : nullptr;
    // Both the old focus window and the frame may have been destroyed during the modal run, so
    // their handles are tested with IsWindow before use.
    if (sourceView != nullptr && sourceView->GetSafeHwnd() != nullptr) sourceView->ActivateForInput();
    else if (focus != nullptr && IsWindow(focus)) SetFocus(focus);
    else if (IsWindow(frame)) SetFocus(frame);
    // The calibration mode lasts as long as its window.
    if (modes->InteractionMode() == CInteractionModes::kCalibration) modes->SetMouseToolMode(0);
}
