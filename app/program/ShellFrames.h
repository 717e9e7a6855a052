#pragma once
// The main frames, made once the application has read its profile: the
// shell works on the application's settings tree and monitor set, and the
// frames' grid views show the pages of one grid collection.

#include <functional>
#include <memory>

#include "app/shell/AppServices.h"
#include "app/settings/MachineSettings.h"
#include "app/shell/AppShell.h"
#include "app/frames/ContextToolbar.h"
#include "app/frames/FrameHooks.h"
#include "app/frames/FrameToolbars.h"
#include "app/frames/MainFrameFactory.h"
#include "app/program/ProgramToolbars.h"
#include "app/program/ReportStudyTabs.h"
#include "layout/GridCollection.h"

class CQVApp;
class ITabFrameOwner;

class CShellFrames final : public IFrameManager {
public:
    CShellFrames();
    ~CShellFrames() override;
    void SetApp(CQVApp* app) { m_host.app = m_cardHost.app = m_shellHooks.app = m_frameHooks.app = app; }
    // The session bookmarks leaving standby offers (null: none), and the
    // session refresh's save and restore of the open study.
    void SetBookmarkHooks(std::function<bool()> has, std::function<void()> offer, std::function<void()> save,
                          std::function<void()> restoreNewest) {
        m_shellHooks.hasBookmarks = std::move(has);
        m_shellHooks.offerBookmarks = std::move(offer);
        m_shellHooks.saveBookmark = std::move(save);
        m_shellHooks.restoreNewestBookmark = std::move(restoreNewest);
    }
    // The documents' study views, as the tabs of frames made from now on.
    void SetStudyViews(IStudyViewList* views) { m_factory.SetStudyViews(views); }

    bool CreateMainFrames() override;
    void ShowAllFrames() override;
    void CloseAllFrames() override;
    // Through the shell's exit road (its hooks close the document).
    bool CloseFramesForExit(const std::function<bool()>& closeDocument) override;
    void ApplySystemColours() override;
    std::vector<HWND> MainFrameWindows() override;
    HWND MasterFrameWindow() override;
    std::vector<std::pair<HWND, char>> CardFrameWindows() override;
    HWND ActiveFrameWindow() override;
    const IToolbarMetrics* MetricsFor(HWND window) override;
    const IToolbarMetrics* MetricsAtPoint(POINT screen) override;
    HWND ImagePanelAt(POINT screen) override;
    void SaveWindowLayout(int inputTargetKind) override;
    void SavePanelSettings() override;
    void IdleUpdate() override;
    void DisplayChanged() override;
    // The program's application of a settings change (null: nothing).
    std::function<void(uint64_t)> onSettingsChange;
    void ApplySettingsChange(uint64_t bits) override {
        if (onSettingsChange) onSettingsChange(bits);
    }
    void RefreshInfoPanel() override { m_factory.RefreshInfoFramePanel(); }
    void RefreshSession() override {
        if (m_shell) m_shell->RefreshSession();
    }
    void HideFramesForStandby() override {
        if (m_shell) m_shell->HideFramesForStandby();
    }
    void ShowFramesAfterStandby(bool keepHidden) override {
        if (m_shell) m_shell->ShowFramesAfterStandby(keepHidden);
    }
    // Before the application (and its settings tree) goes.
    void Release();

    CGridCollection& Collection() { return m_collection; }
    // The current-tile value the information panel follows.
    void SetActiveTileSource(SInputData<CTileImg*>* tile) { m_factory.SetActiveTileSource(tile); }
    void SetReportFrameMaker(ReportFrameMaker maker) { m_factory.SetReportFrameMaker(std::move(maker)); }
    // The series the frames' thumbnail panes show; before the frames are made.
    void SetThumbnailSource(IThumbnailSource* source) { m_factory.SetThumbnailSource(source); }
    // The documents' studies changed: the thumbnail panes and the report
    // frame's study strip follow.
    void RefreshThumbnails();
    // The same while a study loads: the panes draw only what changed.
    void UpdateThumbnails();
    // The studies the report frame's strip lists; before the frames are made.
    void SetReportStudies(CReportStudyTabs* studies) { m_reportStudies = studies; }
    void SetTabFrameOwner(ITabFrameOwner* owner) { m_tabOwner = owner; }
    // Who makes the report frames' panels, and what they follow; before the
    // frames are made.
    void SetReportPanels(IReportPanelFactory* factory, IReportPanelHooks* hooks) {
        m_reportPanelFactory = factory;
        m_reportPanelHooks = hooks;
    }
    // The patient folder: the body of its thread, the end of its frame
    // (from the main thread) and its pages; before the frames are made.
    void SetPatientFolder(std::function<void(std::function<void(HWND)> ready)> body, std::function<bool(HWND)> end,
                          IPatientFolderPages* pages) {
        m_panelHooks.folderBody = std::move(body);
        m_panelHooks.folderEnd = std::move(end);
        m_folderPages = pages;
    }
    // The folder's "Visible" profile value, read when its frame is made and
    // written when the frames end.
    void SetPatientFolderVisibility(std::function<bool()> read, std::function<void(bool)> write) {
        m_panelHooks.folderWasVisible = std::move(read);
        m_panelHooks.keepFolderVisible = std::move(write);
    }
    // The patient folder's context toolbar (100002, 100502) at the cursor
    // over one of its windows (the folder's thread asks for it).
    void ShowFolderContextMenu(HWND window);
    // The input target follows the report panel of a card frame.
    void SelectInputTargetFromPanel(HWND frame) { m_cardHost.SelectInputTargetFromPanel(frame); }
    // The report frame's caption names its current study.
    void ShowReportStudy(const std::string& title);
    // The download's progress on the master frame: its title and its strip
    // (empty: none).
    void ShowLoadText(const std::string& text);
    CAppShell* Shell() { return m_shell.get(); }
    // The session's monitor outlet follows the main frames (null: none).
    void SetCollaborationMonitorHooks(std::function<int()> count, std::function<void(int)> shown,
                                      std::function<void(int)> gone) {
        m_frameHooks.collaborationMonitorCount = std::move(count);
        m_frameHooks.collaborationMonitorShown = std::move(shown);
        m_frameHooks.collaborationMonitorGone = std::move(gone);
    }
    // The icons and the toolbar builder the frames' toolbars are made with.
    CProgramToolbars& Toolbars() { return m_toolbars; }
    // The main frames' link to the application (pending right click, menus).
    IMainFrameHost& FrameHost() { return m_host; }
    // The views re-evaluate their measurements' texts ("Settings/MeasureCM"
    // changed with the machine's settings).
    void SetRefreshImageViewItems(std::function<void()> refresh) { m_localHooks.refreshImageViewItems = std::move(refresh); }
    // After the settings window: the user's profile is written (and uploaded) before the changes are marked seen.
    void SetWriteUserProfile(std::function<void()> write) { m_localHooks.writeUserProfile = std::move(write); }
    // A monitor was calibrated: true-size images follow its new pitch.
    void SetMonitorCalibrated(std::function<void()> calibrated) { m_host.monitorCalibrated = std::move(calibrated); }
    // 33120, "Update plug-ins".
    void SetPluginListRequest(std::function<void()> request) { m_host.requestPluginList = std::move(request); }
    // The engine menu's dialogs (dialog number, marked open; -1 closes the speaker).
    void SetSpeechEngineDialog(std::function<void(int, int)> show) { m_host.speechDialog = std::move(show); }
    // 33115-33118 and 33131.
    void SetKeyImageCommands(std::function<void(int)> run) { m_host.keyImageCommand = std::move(run); }
    // 33445, "stream current image".
    void SetStreamCurrentImage(std::function<void()> stream) { m_host.streamCurrentImage = std::move(stream); }
    // The application's command map, where the frames' own commands end.
    void SetAppCommandMap(std::function<bool(UINT)> run) { m_host.mappedCommand = std::move(run); }
    // The pitch of the monitor on that screen rectangle as its record holds
    // it (only a calibrated record answers).
    bool MonitorPitch(const RECT& screen, double& pitchX, double& pitchY);
    // The frame record of the monitor on that screen rectangle (null: none).
    CMainFrmInfo* RecordOnScreen(const RECT& screen);

private:
    CQVMainFrm::SContext Context();
    // A closed frame ends the viewer through the message window, after the
    // frame's own message has returned.
    struct SFrameHost final : IMainFrameHost {
        CQVApp* app = nullptr;
        CAppShell* shell = nullptr;
        void QuitApplication() override;
        void FrameActivated(HWND frame) override;
        bool IsModalOpen() override;
        bool IsStandby() override;
        void EnterStandby() override;
        bool ExitForSessionEnd() override;
        // A right click in a frame: its context toolbar at the cursor.
        void SetPendingRightClick(bool pending) override;
        void ShowContextMenu(HWND window, POINT screen) override;
        void SetShortcutTableActive(int tableId, bool active) override;
        // 33111: the calibration dialog of the frame's monitor record.
        void CalibrateMonitor(int frameIndex) override;
        void SendLogFiles(bool sessionLogs) override;
        void RequestPluginList() override {
            if (requestPluginList) requestPluginList();
        }
        std::function<void()> requestPluginList;
        void SpeechEngineDialog(int dialog, int flag) override {
            if (speechDialog) speechDialog(dialog, flag);
        }
        std::function<void(int, int)> speechDialog;
        void RunKeyImageCommand(int id) override {
            if (keyImageCommand) keyImageCommand(id);
        }
        std::function<void(int)> keyImageCommand;
        void StreamCurrentImage() override {
            if (streamCurrentImage) streamCurrentImage();
        }
        std::function<void()> streamCurrentImage;
        bool RunMappedCommand(UINT id) override { return mappedCommand && mappedCommand(id); }
        std::function<bool(UINT)> mappedCommand;
        // The wheel outside the pages steps the application's drawing tool.
        int InteractionMode() override;
        bool WheelChangesMode() override;
        bool IsTranscriptionMode() override;
        void CycleInteractionMode(int steps) override;
        void NoteUserActivity(const MSG& msg) override;
        CContextToolbars contextToolbars;
        std::function<void()> monitorCalibrated;
    };
    // The card frames' link to the application: its messages, focus keys
    // and exit state (no collaboration session exists yet).
    struct SCardHost final : ICardFrameHost {
        CQVApp* app = nullptr;
        CAppShell* shell = nullptr;
        void ShowMessage(int captionId, const std::string& text) override;
        void FocusKey(char letter) override;
        // The input target follows the report panel of the activated frame.
        void SelectInputTargetFromPanel(HWND frame) override;
        bool IsExiting() override;
        // Shown: the one refresh of the application.
        bool RefreshInfoPanel() override;
        bool CheckCollaborationControl() override;
        bool EnterStandby() override;
        // The metrics of the monitor that holds the frame.
        const IToolbarMetrics* MetricsFor(HWND frame) override;
        // The main frames' context toolbars (one pop-up and its tips at a time).
        bool ShowContextToolbar(HWND view, const IToolbarMetrics* metrics, int definition, int popup) override;
        CContextToolbars* contextToolbars = nullptr;
    };
    // The card frames' shows and hides as the application answers them: a
    // hidden frame hands the focus on, a shown one picks the input target,
    // and a frame that cannot be made ends the viewer.
    struct SPanelHooks final : IPanelFrameHooks {
        explicit SPanelHooks(SCardHost& cards) : cards(cards) {}
        SCardHost& cards;
        bool IsMessageBoxBusy() override;
        void FocusKey(char letter) override { cards.FocusKey(letter); }
        void SelectInputTargetFromPanel(HWND frame) override { cards.SelectInputTargetFromPanel(frame); }
        void FatalError(const std::string& text) override;
        int InputTarget() override;
        void SetInputTarget(int target, bool show) override;
        void SetDictationModes(bool dictationOnly, bool transcription) override;
        void SaveWindowLayout() override;
        std::function<void(std::function<void(HWND)> ready)> PatientFolderThread() override { return folderBody; }
        bool EndPatientFolder(HWND frame) override { return folderEnd && folderEnd(frame); }
        bool PatientFolderWasVisible() override { return folderWasVisible && folderWasVisible(); }
        void KeepPatientFolderVisible(bool visible) override {
            if (keepFolderVisible) keepFolderVisible(visible);
        }
        std::function<void(std::function<void(HWND)> ready)> folderBody;
        std::function<bool(HWND)> folderEnd;
        std::function<bool()> folderWasVisible;
        std::function<void(bool)> keepFolderVisible;
    };
    // The shell's requests as the application answers them.
    struct SShellHooks final : IAppShellHooks {
        CQVApp* app = nullptr;
        bool ConfirmExit() override;
        int MouseToolMode() override;
        void LeaveMouseToolMode() override;
        bool IsSessionEnding() override;
        bool IsStandby() override;
        void SaveWindowLayout() override;
        bool CloseDocument() override;
        void ResetSpeechEngine() override;
        bool ClearCacheOnExit() override;
        void ClearCacheAndTempFiles() override;
        bool SetStandby(bool on) override;
        bool PostToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) override;
        std::function<bool()> hasBookmarks;
        std::function<void()> offerBookmarks, saveBookmark, restoreNewestBookmark;
        bool HasSessionBookmarks() override { return hasBookmarks && hasBookmarks(); }
        void OfferSessionBookmarks() override {
            if (offerBookmarks) offerBookmarks();
        }
        void SaveSessionBookmark() override {
            if (saveBookmark) saveBookmark();
        }
        void RestoreNewestBookmark() override {
            if (restoreNewestBookmark) restoreNewestBookmark();
        }
    };
    // The machine-local settings' changes reach the views as every other's.
    struct SLocalSettingsHooks final : ILocalSettingsHooks {
        explicit SLocalSettingsHooks(CShellFrames* owner) : frames(owner) {}
        CShellFrames* frames;
        std::function<void()> refreshImageViewItems;
        std::function<void()> writeUserProfile;
        void WriteUserProfile() override {
            if (writeUserProfile) writeUserProfile();
        }
        void ApplySettingsChange(unsigned long long bits) override { frames->ApplySettingsChange(bits); }
        // "Settings/MeasureCM" changed: the views make their measurements' texts again.
        void RefreshImageViewItems() override {
            if (refreshImageViewItems) refreshImageViewItems();
        }
        // "Local/Prefetch/Enable" switched: the cycle starts in 5 s, or stops.
        void StartPrefetch() override;
        void CancelPrefetch() override;
        void PrefetchStandbyChanged() override;
    };
    // What the frames ask of the application: a frame that goes closes the
    // dialogs it owns first; when frames were enabled or switched off, every
    // frame's view takes its page number and the monitors in use, and the
    // active pages show again.
    struct SMainFrameHooks final : IMainFrameHooks {
        explicit SMainFrameHooks(CShellFrames* owner) : frames(owner) {}
        CShellFrames* frames;
        CQVApp* app = nullptr;
        void CloseModalDialogsOfFrame(HWND frame) override;
        void FramesChanged() override { frames->FramesChanged(); }
        // A main frame went: the window focused before it comes forward.
        void FocusKey(char letter) override;
        void MainFramesMoved(int from, int by) override;
        // The shared reading session's monitors (the monitor outlet).
        std::function<int()> collaborationMonitorCount;
        std::function<void(int)> collaborationMonitorShown, collaborationMonitorGone;
        int CollaborationMonitorCount() override {
            return collaborationMonitorCount ? collaborationMonitorCount() : -1;
        }
        void CollaborationMonitorShown(int index) override {
            if (collaborationMonitorShown) collaborationMonitorShown(index);
        }
        void CollaborationMonitorGone(int index) override {
            if (collaborationMonitorGone) collaborationMonitorGone(index);
        }
    };
    void FramesChanged();
    SFrameHost m_host;
    SCardHost m_cardHost;
    SPanelHooks m_panelHooks{m_cardHost};
    SMainFrameHooks m_frameHooks{this};
    SShellHooks m_shellHooks;
    SLocalSettingsHooks m_localHooks{this};
    // The pages the frames' grid views show; it outlives the frames.
    CGridCollection m_collection;
    // Each frame's toolbars; made before the factory that hands it out.
    CFrameToolbarSource m_toolbarSource;
    // Installed before the first frame, uninstalled after the last.
    CProgramToolbars m_toolbars;
    CMainFrameFactory m_factory;
    std::unique_ptr<CAppShell> m_shell;
    CReportStudyTabs* m_reportStudies = nullptr;
    ITabFrameOwner* m_tabOwner = nullptr;
    IReportPanelFactory* m_reportPanelFactory = nullptr;
    IPatientFolderPages* m_folderPages = nullptr;
    IReportPanelHooks* m_reportPanelHooks = nullptr;
};
