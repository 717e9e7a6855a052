#pragma once
// The application's side of the image panels and their tiles: which panel
// is active (the one keyboard, toolbar and wheel commands act on), which
// panels exist (so that a key typed while the pointer is over another panel
// goes there), the viewer settings tiles read, and the redraw batch that
// repaints every frame once after a multi-window step. Runs on the
// user-interface thread.

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/settings/LightSettingStore.h"
#include "app/shell/LightCharacteristicCache.h"
#include "platform/MessageQueue.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/TileHost.h"

class CAppMessageLoop;
class CInteractionModes;
class CDcvGroup;
class CDcvStudy;
class CDicomDoc;
class CPluginContainer;
class CPropertyManager;
class CScheduler;
class CViewerInputs;
class CViewerSettings;
class IMessageBox;

class CProgramMagnifiers;

class CProgramPanelHost final : public IImagePanelHost {
public:
    // The settings tree is read on each question (it is the interface thread's).
    explicit CProgramPanelHost(CPropertyManager& settings) : m_settings(settings) {}

    // Told after the active panel changed (the old one first; either may be null).
    std::function<void(CImagePanel* old, CImagePanel* now)> onActiveChanged;
    // The open document; null when there is none.
    std::function<CDicomDoc*()> currentDocument;
    // The loop whose modifier releases end scrolling modes (null: a mode
    // ends as soon as it starts).
    void SetMessageLoop(CAppMessageLoop* loop) { m_loop = loop; }

    CImagePanel* GetActivePanel() const override { return m_active; }
    // With a document open the new panel's first image becomes the current
    // image (or, when it already is, only the linked tiles are looked up
    // again); a plug-in cell stops being the active content.
    void SetActivePanel(CImagePanel* panel) override;
    bool IsCyclicStack() const override;

    // ---- the current image
    // Kept by the application, apart from the active panel: the active
    // panel's first image when a panel is activated, the image a plug-in
    // cell names when that cell is, the image a panel shows when its
    // stepping ends. Compared, and read through only while its series is
    // still one of the open document's.
    CDcvImage* GetCurrentImage() const override { return m_current.load(); }
    // The schedulers paused around it: the image becomes current unless it
    // already is (a null image is set again).
    void SelectActiveImage(CDcvImage* image) override;
    // Stores the image, looks the linked tiles up again, has the old and the
    // new image's series recompute their load priorities (schedulers
    // paused), tells `selectedStudyChanged` when the study changed with it,
    // then `currentImageSet`.
    void SetCurrentImage(CDcvImage* image);
    // The study of the current image while it is still open; null otherwise.
    CDcvStudy* GetSelectedStudy() const;
    // The key of the new selected study (empty: none).
    std::function<void(const std::string& studyKey)> selectedStudyChanged;
    std::function<void()> currentImageSet;
    // The shown tiles draw their localizer lines against the active panel anew.
    void RefreshLinkedTiles() override;

    // ---- a plug-in cell as the active content
    // With a document open: the container (null: none) becomes the active
    // content in place of any image panel, the image its plug-in names
    // (`pluginCellImage`) becomes current, and `pluginCellActive` (last)
    // switches the shortcut tables and the commands the cell takes. Without a document only a null container is
    // taken (the record of a container that goes).
    void ActivatePluginContainer(CPluginContainer* container);
    CPluginContainer* GetActivePluginContainer() const { return m_plugin; }
    std::function<CDcvImage*(CPluginContainer&)> pluginCellImage;
    std::function<void(bool active)> pluginCellActive;
    CImagePanel* PanelAtScreenPoint(POINT screen) const override;
    // The grid's main frames.
    bool IsMainFrameWindow(HWND window) const override;
    void RegisterPanel(CImagePanel* panel) override { m_panels.insert(panel); }
    void UnregisterPanel(CImagePanel* panel) override;
    void OnActiveTileChanged(CImagePanel& panel) override;
    // Shift (bit 0) or Alt (bit 16) released: the panel's scrolling mode ends.
    void WatchKeyRelease(CScrollingModeCallback* callback, unsigned keys) override;
    // An image of the open document by its key ("<object name>_<frame>").
    CDcvImage* FindImageById(const std::string& id) override;
    void ForEachDocumentSeries(const std::function<void(CDcvGroup&)>& visit) override;

    // The application's two mouse states (null: neither is ever set).
    CInteractionModes* modes = nullptr;
    int GetMouseToolMode() const override;
    int GetAnnotationMode() const override;
    int GetCalibrationSubState() const override;
    // Choosing a mouse tool (or putting it away) drops the annotation tool.
    void SetMouseToolMode(int mode) override;
    // "Settings/MiddleButtonStep": the wheel steps a drawing tool.
    bool TakeWheelForInteractionMode(int notches) override;
    void SetWheelCyclingAllowed(bool allowed) override;
    bool IsKeepCursor() const override;
    // The main frames' pending right click and their context menu.
    std::function<void()> clearPendingRightClick;
    std::function<void(HWND, POINT)> showContextMenu;
    void ClearPendingRightClick() override {
        if (clearPendingRightClick) clearPendingRightClick();
    }
    void ShowViewContextMenu(HWND view, POINT screen) override {
        if (showContextMenu) showContextMenu(view, screen);
    }
    // The metrics of the frame a window lies in.
    std::function<IToolbarMetrics*(HWND)> frameMetrics;
    IToolbarMetrics* GetFrameMetrics(HWND window) override { return frameMetrics ? frameMetrics(window) : nullptr; }
    // The metrics of the monitor under a screen point.
    std::function<const IToolbarMetrics*(POINT)> pointMetrics;
    const IToolbarMetrics* GetMetricsAtPoint(POINT screen) override {
        return pointMetrics ? pointMetrics(screen) : nullptr;
    }
    // The spine labelling window ("Spine tool") near a screen point.
    std::function<void(POINT)> showSpineTool;
    void ShowSpineTool(POINT screen) override {
        if (showSpineTool) showSpineTool(screen);
    }
    // A double click or the close icon: the panel goes to full screen, or
    // back to its cell.
    void ToggleFullScreenPanel(CImagePanel& panel) override { ToggleFullScreenView(panel, nullptr); }
    void ToggleFullScreenView(CImagePanel& panel, CTileView* view) override;
    int GetCineAreaPercent() const override;
    int GetDragAreaPercent() const override;
    // The layout grid is being edited (null: never).
    std::function<bool()> gridEditMode;
    bool IsGridEditMode() const override { return gridEditMode && gridEditMode(); }
    // "SetLockedGridLines" (null: never locked).
    std::function<bool()> gridLinesLocked;
    bool AreGridLinesLocked() const override { return gridLinesLocked && gridLinesLocked(); }
    // The image panels of the grid pages on show (unset: every visible
    // registered panel).
    std::function<std::vector<CImagePanel*>()> activePagePanels;
    // Every other image panel of the active pages scrolls to its image
    // nearest the point and marks the point there.
    void NavigateToPoint(CImagePanel& from, const std::string& frame, const std::array<double, 3>& point) override;
    void EndNavigation(CImagePanel& from) override;
    // Then the cells that show no image panel hear of the point (null: none do).
    std::function<void(CImagePanel& from, const std::array<double, 3>& point)> pointShown;
    // The shared reading session's outlet (null: no session). The panels'
    // own recorded lines go to its peers; a peer's line played here is not
    // sent back.
    ICollaborationOutlet* collaboration = nullptr;
    ICollaborationOutlet* GetCollaborationOutlet() override { return collaboration; }
    // False when another viewer of the session keeps control (its reader may
    // be asked to take it): the wheel then pages nothing.
    std::function<bool()> collaborationControl;
    bool CheckCollaborationControl() override { return !collaborationControl || collaborationControl(); }
    bool HasCollaboration() const override { return collaboration != nullptr; }
    // The session's pointers over a tile view (null: no session).
    std::function<void(CTileView&, HDC)> drawPeerCursors;
    void DrawPeerCursors(CTileView& view, HDC dc) override {
        if (drawPeerCursors) drawPeerCursors(view, dc);
    }
    void OnActionLine(CImagePanel& panel, const std::string& line, bool replayLinked, int kind, bool ownLine) override;
    // A panel's own recorded step changed what it shows (a key image's
    // panel then gives the report its new state).
    std::function<void(CImagePanel&)> panelChanged;
    // The magic glasses' families (null: no glasses).
    CProgramMagnifiers* magnifiers = nullptr;
    IMagnifier* CreateMagnifierFollower(IMagnifier& master) override;
    void DestroyMagnifier(IMagnifier& magnifier) override;
    void MakeMagnifierMaster(IMagnifier& magnifier) override;
    void SyncMagnifierFamily(IMagnifier& magnifier) override;
    void CloseMagnifierFamily(IMagnifier& master) override;
    void MagnifierDestroyed(IMagnifier& magnifier) override;
    void SetActiveMagnifier(IMagnifier& magnifier) override;
    // The session's magnifier outlet (null: no session).
    std::function<void(IMagnifier&, int)> magnifierChanged;
    void MagnifierChanged(IMagnifier& magnifier, int change) override {
        if (magnifierChanged) magnifierChanged(magnifier, change);
    }
    void ResizeMagnifierFamily(double width, double height, IMagnifier& resized) override;
    void SaveMagnifierSize(double width, double height) override;
    bool GetEnhancedMagnifierZoom(int id, double& zoom) override;
    // Every registered panel (the glasses' families are kept over them).
    std::vector<CImagePanel*> Panels() const { return {m_panels.begin(), m_panels.end()}; }
    // The link tool's new link, on the page of the panel (null: none).
    std::function<ISmartLink*(CImagePanel&)> createSmartLink;
    ISmartLink* CreateSmartLink(CImagePanel& first) override { return createSmartLink ? createSmartLink(first) : nullptr; }
    // The two-point registration: the first point lives only in mouse tool
    // mode 4; the user's registrations go into the open document.
    const SRegistrationPick* GetRegistrationPick() const override;
    void SetRegistrationPick(const SRegistrationPick& pick) override { m_pick = pick; }
    // The first point's tile loses its mark.
    void ClearRegistrationPick() override;
    bool HasSpatialRegistration(const std::string& a, const std::string& b) override;
    bool AddRegistrationTranslation(CImagePanel& first, CImagePanel& second, const std::string& from,
                                    const std::string& to, const std::array<double, 3>& shift) override;
    // After a new registration: true when the links of the second panel's
    // page were rebuilt (links made on load); otherwise the panels are linked.
    std::function<bool(CImagePanel&)> rebuildPageLinks;
    // The user added registrations to the open document.
    std::function<void()> registrationsChanged;
    // The open document's spine label groups.
    ISpineLabelRegistry* GetSpineLabels() override;

    // Every registered panel draws again, in one repaint.
    void RepaintPanels();
    // The "SetScoutOverlay" switch (on without its item).
    bool IsScoutOverlayOn() const override;
    // The switch changed: each panel's scout inset shows or hides.
    void ApplyScoutOverlay();
    // The current image's document went away: nothing is current (nobody
    // is told: the document's frames go with it).
    void ForgetCurrentImage() {
        m_current = nullptr;
        m_currentSeries = nullptr;
        m_currentStudy = nullptr;
    }
    size_t PanelCount() const { return m_panels.size(); }

private:
    void RepaintLocalizerLines(CImagePanel& active);
    bool HasDocument() const { return currentDocument && currentDocument() != nullptr; }
    // The series is still one of the open document's.
    bool IsDocumentSeries(const CDcvGroup* series) const;
    // Marks, localizer lines, groups and toolbars after the active panel changed.
    void ShowActiveChange(CImagePanel* old, bool oldListed, CImagePanel* now);
    CPropertyManager& m_settings;
    CAppMessageLoop* m_loop = nullptr;
    CImagePanel* m_active = nullptr;
    CPluginContainer* m_plugin = nullptr;  // compared, never read through
    // The image is read by the load priorities of any thread.
    std::atomic<CDcvImage*> m_current{nullptr};
    CDcvGroup* m_currentSeries = nullptr;
    CDcvStudy* m_currentStudy = nullptr;
    std::set<CImagePanel*> m_panels;
    mutable SRegistrationPick m_pick;
};

struct SAutoPSSettings;

class CProgramTileHost final : public ITileHost {
public:
    CProgramTileHost(CPropertyManager& settings, const CViewerSettings& viewer, const CProgramPanelHost& panels,
                     IMessageBox& box)
        : m_settings(settings), m_viewer(viewer), m_panels(panels), m_box(box), m_presets(settings) {}
    CProgramTileHost(const CProgramTileHost&) = delete;
    CProgramTileHost& operator=(const CProgramTileHost&) = delete;

    // The windows the last lowering of the batch redraws (the main frames).
    std::function<std::vector<HWND>()> frames;
    // The scheduler that prepares the tiles' display buffers (null: none).
    std::function<CScheduler*()> imageScheduler;
    // Shows a slot of the application's cursor table.
    std::function<void(int slot)> showCursor;
    // The application's automatic presentation-state settings (null: none made).
    const SAutoPSSettings* autoPS = nullptr;
    // The pixel readout switches ("ShowMousePosition", "ShowMousePositionLight").
    std::function<SMouseBoxSettings()> mouseBox;
    SMouseBoxSettings GetMouseBoxSettings() const override { return mouseBox ? mouseBox() : SMouseBoxSettings{}; }
    // The image calibration wizard over a tile's frame.
    std::function<int(CTileImg&, SImageCalibrationValues&)> runImageCalibration;
    // A monitor's pitch as its frame's calibration record holds it; false
    // when no record stands on that screen rectangle.
    std::function<bool(const RECT& screen, STileMonitor&)> monitorCalibration;
    // The toolbar inputs and the current tile (null: none).
    void SetInputs(CViewerInputs* inputs) { m_inputs = inputs; }
    // The active tile's window and level as the toolbar inputs would show them.
    double ActiveWindow() const { return m_window; }
    double ActiveLevel() const { return m_level; }
    int BatchDepth() const { return m_batch; }
    // The display look-ups shared now.
    size_t SharedLightCount() { return m_lights.Count(); }
    CLightCharacteristicCache& SharedLights() { return m_lights; }
    // The per-modality window/level presets.
    CLightSettingStore& Presets() { return m_presets; }
    bool IsZoomDragging() const override { return m_zoomDragging; }
    void SetZoomDragging(bool on) override { m_zoomDragging = on; }
    // Whether the archive's plug-in list names the mammography module (null:
    // never): the CAD findings show only then.
    std::function<bool()> mammographyListed;
    // The application's grid-operation flag (null: never set).
    std::function<bool()> gridOperation;
    bool IsGridOperation() const override { return gridOperation && gridOperation(); }

    // The current modality's "Settings/ZoomFit" (bit 0 inverted) and "Settings/Stretch".
    int GetDefaultZoomMode() const override;
    int GetStackRulerSetting(int modality) const override;
    int GetDefaultStretchMode() const override;
    double GetDefaultSnapZoomFactor() const override;
    int GetProgressionOverlap() const override;
    // A tile's small menu (its icons' menus) runs modally over its view.
    int32_t TrackContextMenu(CTileImg& tile, POINT client, const std::vector<SContextMenuItem>& items) override;
    bool GetMonitor(int index, STileMonitor& monitor) const override;
    // The presets of the modality's list ("Settings/Light/<modality code>"):
    // the default layer's, with the user's of the same name in their place.
    std::vector<STilePreset> GetPresets(int modality) const override;
    bool IsActiveTile(const CTileImg* tile) const override;
    void OnActiveWindowChanged(double window) override;
    void OnActiveLevelChanged(double level) override;
    // Tiles with equal light values share one display look-up, built once;
    // it goes when its last user releases it.
    CLightCharacteristic* AcquireLightCharacteristic(const CLightCharacteristic::SValues& values) override;
    void ReleaseLightCharacteristic(CLightCharacteristic* light) override;
    // The batch is the window thread's: a worker (a study reader that gave an
    // image its pixels while holding the image's lock) neither counts nor
    // repaints, since a repaint now is a send to the window thread, which may
    // be waiting for that very lock. Its invalidations are painted by the
    // window thread's own loop.
    void BeginBatchUpdate() override {
        if (OnWindowThread()) ++m_batch;
    }
    void EndBatchUpdate() override;
    // While a batch is open the main frames (and what they hold) wait for
    // its end to repaint; any other window paints as usual.
    bool IsWindowInBatchUpdate(HWND window) const override;
    void RefreshToolbars() override;
    CScheduler* GetImageScheduler() override { return imageScheduler ? imageScheduler() : nullptr; }
    // The lossy mark of the image, the offsets of its series and the list
    // position of its study.
    void GetTileStatus(const CTileImg& tile, STileStatus& status) const override;
    void ShowMessage(int stringId, const char* text) override;
    void ShowCursor(int slot) override {
        if (showCursor) showCursor(slot);
    }
    void OnTileDestroyed(const CTileImg* tile) override;
    // The id of the document that holds the tile's study (0: none), so that
    // the stop of that document's work cancels the tile's buffer tasks too.
    int GetStudyKey(const CTileImg* tile) const override;
    int RunImageCalibrationDialog(CTileImg& tile, SImageCalibrationValues& values) override {
        return runImageCalibration ? runImageCalibration(tile, values) : 2;
    }
    // The report's figures: made by the annotation layer; the lock of the
    // study's report (its read-only code, 0 editable, and its message), the
    // question and the report window through the application.
    std::function<int(CDcvStudy*)> reportReadOnly;
    std::function<void(int code)> showReportLock;
    std::function<bool(int textId, int captionId, const std::string& key)> askYesNo;
    std::function<void()> showReportWindow;
    // A plug-in cell made again from its saved state over the tile's cell
    // (the plug-in host's; unset: none).
    std::function<bool(CTileImg&, const std::string&, const std::string&, const std::string&)> restorePluginCell;
    bool RestorePluginCell(CTileImg& tile, const std::string& pluginId, const std::string& state,
                           const std::string& extended) override {
        return restorePluginCell && restorePluginCell(tile, pluginId, state, extended);
    }
    // The plug-in that made an image, and its opening of it (the plug-in
    // host's; unset: no plug-in made anything).
    std::function<bool(const CTileImg&, std::string&)> imagePlugin;
    std::function<void(CTileImg&)> openPluginImage;
    bool GetImagePlugin(const CTileImg& tile, std::string& text) const override {
        return imagePlugin && imagePlugin(tile, text);
    }
    void OpenPluginImage(CTileImg& tile) override {
        if (openPluginImage) openPluginImage(tile);
    }
    // The image fetches the rest of its pixels when it can (dicom/DcvImage.h).
    bool ReloadLossyImage(CTileImg& tile) override;
    IPSFigure* MakeFigureFromTile(CTileImg& tile) override;
    // Automatic presentation states: the settings of "Settings/PresentationState"
    // (the mode, the tool of the kind, the send switches); a new state is the
    // annotation layer's, named "TQ ANNOTATIONS"; a failed binding is logged once.
    SAutoPresentation GetAutoPresentation(int annotationKind) const override;
    // "Settings/ShowMammoCADMarkers": the CAD mark classes tiles show by default.
    int GetCADMarkerMask() const override;
    // New mark classes for every tile (bits 7-9 kept); false when unchanged.
    bool SetCADMarkerMask(int mask);
    // The session's "Show all PS overlays" default (not stored; off at start).
    // Nothing in the program sets it yet: the preferences page that holds
    // its box is not built.
    bool showAllPSOverlays = false;
    bool GetShowAllPSOverlays() const override { return showAllPSOverlays; }
    bool IsMammoCadShown() const override;
    CPSData* NewPresentationState(CDcvStudy* study) override;
    void ReportAutoPresentationFailure() override;
    bool RefuseReportChange(CTileImg& tile) override;
    // A study whose report was read from the server takes key images only
    // while this station holds the report's lock (null: always).
    std::function<bool(CDcvStudy*)> reportAttachable;
    bool RefuseReportAttachment(CTileImg& tile) override;
    bool AskYesNo(int textId, int captionId, const std::string& key) override {
        return !askYesNo || askYesNo(textId, captionId, key);
    }
    void OnReportFiguresChanged(CDcvStudy* study) override;
    void ShowReportWindow(CTileImg&) override {
        if (showReportWindow) showReportWindow();
    }

private:
    CPropertyManager& m_settings;
    const CViewerSettings& m_viewer;
    const CProgramPanelHost& m_panels;
    IMessageBox& m_box;
    bool OnWindowThread() const { return GetCurrentThreadId() == m_windowThread; }

    CViewerInputs* m_inputs = nullptr;
    // The host is made on the window thread.
    const DWORD m_windowThread = GetCurrentThreadId();
    int m_batch = 0;
    double m_window = 0.0, m_level = 0.0;
    mutable CLightSettingStore m_presets;
    bool m_zoomDragging = false;
    CLightCharacteristicCache m_lights;
};
