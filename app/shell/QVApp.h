#pragma once
// CQVApp: the viewer's application object. It starts the viewer in a fixed
// order, owns the long-lived services, offers them through the service
// interface, and runs the message loop until the viewer is told to exit.
// Subsystems that are not built yet sit behind the interfaces of
// AppServices.h; start-up skips a missing one with a log line.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/AppFolders.h"
#include "app/shell/AppImageHost.h"
#include "app/shell/AppMessageLoop.h"
#include "app/shell/AppServices.h"
#include "app/shell/ExitDrain.h"
#include "app/dialogs/Confirmations.h"
#include "app/shell/FocusKeys.h"
#include "app/shell/InteractionModes.h"
#include "app/shell/AppWidgetServices.h"
#include "app/dialogs/MessageBoxKit.h"
#include "app/dialogs/ModalManager.h"
#include "app/settings/AutoPSSettings.h"
#include "app/settings/PrefetchCacheSettings.h"
#include "app/dialogs/NotificationCenter.h"
#include "app/shell/CmdLineInfo.h"
#include "app/settings/ProfileLoader.h"
#include "app/shell/RecentFileList.h"
#include "app/shell/UserActivity.h"
#include "app/shell/ReportWindow.h"
#include "commands/ExternalCommand.h"
#include "app/shell/SpeechCommandLauncher.h"
#include "app/shell/DisplaySwitches.h"
#include "app/dialogs/RecordListDialog.h"
#include "app/settings/SettingsCatalogue.h"
#include "app/settings/ShortcutTables.h"
#include "app/shell/DocumentShortcuts.h"
#include "app/settings/StartupCommandGroups.h"
#include "app/settings/ViewerSettings.h"
#include "app/window/QVWnd.h"
#include "dicom/CoercionApply.h"
#include "dicom/ImportMessages.h"
#include "dicom/StudyModelServices.h"
#include "imaging/GeneratorStore.h"
#include "imaging/ImagingHost.h"
#include "imaging/ProcessedImage.h"
#include "platform/FileSignature.h"
#include "platform/LocalChannel.h"
#include "platform/LockFile.h"
#include "platform/MessageQueue.h"
#include "platform/SyncObjects.h"
#include "settings/AppMessages.h"
#include "settings/ColorSettings.h"
#include "settings/DisplayFormats.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/ExternalEngineData.h"
#include "settings/SpeechEngineSettings.h"
#include "server/BodyPartList.h"
#include "annotations/SpineManager.h"
#include "settings/SpineLabelSets.h"
#include "settings/PropertyManager.h"

class IWaitWindow;
class CPropertyManager;
class CProfileAccess;
class CCommandManager;
class CommandsContainer;
class CRegistryStore;
class CThumbnailPanelManager;
class CScheduler;
class CUIThreadBridge;

// The program's version, as the log, --version and the about texts show it.
inline constexpr const char* kProgramVersion = "0.1.0";

// Process exit codes of the viewer (listed in the README).
enum EExitCode : int {
    kExitOk = 0,
    kExitCheckFailed = 1,        // --check: a file could not be read or decoded
    kExitUsage = 2,              // an unknown option, --check without files, --profile with an unreadable file
    kExitRuntimeFolder = 10,     // the per-user runtime folder or its lock file is unusable
    kExitHandOverFailed = 11,    // another viewer holds the lock but did not take the request
    kExitChannel = 12,           // the local channel cannot be opened
    kExitMessageWindow = 13,     // the hidden message window cannot be created
    kExitDefaults = 14,          // the built-in default profile is damaged
    kExitCacheFolder = 15,       // the cache folder cannot be created
    kExitCacheSize = 16,         // the cache is below the minimum and the user kept it
    kExitSchedulers = 17,        // a scheduler cannot be created
    kExitServices = 18,          // audio control, cache, plug-in list or frames failed
    kExitOutOfMemory = 19,       // an allocation failed and no mapped view could be given up
    kExitLaunchRefused = 20,     // the running viewer took the launch file but could not open it
    kExitViewerMissing = 30,     // the launcher found no viewer program beside it to start
};

// The minimum cache size: the check, the size it grows to and the text agree.
constexpr int64_t kMinimumCacheSize = int64_t{128} << 20;
extern const char* const kMinimumCacheText;  // string 41175

class CQVApp final : public CCorvaneConnectApp, public IMessageWindowHost, public IImportMessages,
                     public IProcessingCompletionSink, public IImagingHost, public IStudyModelServices,
                     public IAppLoopHost, public IModalHost, public INotificationHost,
                     public IConfirmationHost, public IFocusFrames {
public:
    explicit CQVApp(SAppServices services = {});
    ~CQVApp() override;

    // The start-up sequence. True when the loop is to run; otherwise
    // ExitCode() says how the process ends.
    bool InitInstance(const std::vector<std::string>& args);
    // The message loop until WM_QUIT; SIGINT and SIGHUP post WM_CLOSE to
    // the message window, SIGTERM (the session's end) WM_QUERYENDSESSION.
    int Run();
    // The end, in one order. First what the user would lose: the open
    // dialogs closed, the window layout and the settings saved (once).
    void BeginExit();
    // Then the transfers: stopDocuments(selector) stops the documents'
    // pumps and tasks (-3 the hidden ones, -1 all); a last forced status tick
    // posts the cache state; its upload and the schedulers' tasks are waited
    // for with input dropped. False when a wait ran out (logged).
    bool EndTransfers(const SExitWaits& waits, const std::function<void(int selector)>& stopDocuments);
    // Last before the services go, the server session: a prefetch run still
    // going is waited for, then `disconnect` runs and the requests still
    // using the session (`users`) are waited for, so that none outlives the
    // connection. False when a wait ran out (logged).
    bool EndServerSession(const SExitWaits& waits, const std::function<void()>& disconnect,
                          const std::function<int()>& users);
    // A prefetch run is going (the prefetch cycle sets it, and clears it
    // when its run returns); the end waits for it.
    void SetPrefetchActive(bool on) { m_prefetchActive = on; }
    bool PrefetchActive() const { return m_prefetchActive.load(); }
    // The prefetch cycle (timer 1005): the first tick `seconds` from now,
    // then one every "Local/Prefetch/CycleTime" minutes. A tick starts a run
    // when prefetching is on (in standby only, when so set) and none is going.
    void StartPrefetchTimer(unsigned seconds) override;
    void OnPrefetchTimer() override;
    // Kills the timer and cancels the work; whether the timer was running.
    bool StopPrefetch(bool wait, IWaitWindow* window = nullptr);
    // Raises the stop request and cancels the prefetch's downloads; with
    // `wait`, until the run has ended (messages are pumped meanwhile), the
    // window (when given) showing "Stop Prefetching" and its bar bouncing.
    void CancelPrefetchWork(bool wait, IWaitWindow* window = nullptr);
    // Standby has ended: a run limited to standby is cancelled, and the
    // cycle starts again a second from now.
    void ResumePrefetchAfterStandby();
    // The standby-only switch changed: a run going while the reader works
    // stops at once when the switch now keeps prefetching to standby.
    void ApplyPrefetchStandbySwitch();
    // Read by the run between its studies (any thread).
    bool PrefetchStopRequested() const { return m_prefetchStop.load(); }
    // Counts the cancellations of prefetch work: a run that began before the
    // last one stops, though the next tick clears the stop request.
    uint32_t PrefetchCancels() const { return m_prefetchCancels.load(); }
    // Whether a waiting run stops at its next look (any thread): the viewer
    // ends or is entering standby, prefetching is off, or it is limited to
    // standby while the reader works. The interface thread keeps the answer
    // current (UpdatePrefetchHeld) at every tick, standby change and change
    // of the machine's prefetch values.
    bool PrefetchMustStop() const { return m_exitRequested.load() || m_closing.load() || m_prefetchHeld.load(); }
    void UpdatePrefetchHeld(bool enteringStandby = false);
    // Raised by every prefetch run; the cache ranks prefetched studies of
    // older cycles as opened ones.
    int32_t GetPrefetchCycle() const { return m_prefetchCycle.load(); }
    int32_t NextPrefetchCycle() { return ++m_prefetchCycle; }
    // Frees what start-up created; safe after any early end.
    void ExitInstance();
    int ExitCode() const { return m_exitCode; }
    // The registry store to read and write (the process's store by default).
    void SetRegistryStore(CRegistryStore* store) { m_registry = store; }
    // After start-up: that store, and the viewer's key of this user in it.
    CRegistryStore* RegistryStore() { return m_registry; }
    const std::string& UserRegistryKey() const;
    // Which step ended start-up, and why (empty after a normal start).
    const std::string& FailureText() const { return m_failure; }

    CQVWnd* MessageWindow() { return m_wnd.get(); }
    // The stream scheduler (id 15) is made above the application, by the
    // program that knows the stream; null takes it out again.
    void SetStreamScheduler(CScheduler* scheduler) { SetObject(kObjStreamScheduler, scheduler); }
    CPropertyManager& Settings() { return *m_settings; }
    SAppOptions& Options() { return m_options; }
    const SSpecialSettings& Special() const { return m_special; }
    // The split of the screen into virtual monitors, which the next save
    // writes into "Special" ("SplitMonitors", "SplitMonitorsV").
    void SetSplitMonitors(int columns, int rows) {
        m_special.splitMonitors = columns;
        m_special.splitMonitorsV = rows;
    }
    // The proxy switch ("Special"/"UseProxy"): the member, the connection's
    // copy and the profile, which a later save reads it back from.
    void SetUseProxy(bool on);
    // The dictation microphone's type: the option, the "Special" copy and
    // the setting (the microphone itself is switched by its owner).
    void SetSpeechMikeType(int type);
    // The monitors' forced colour classes (bit masks) and the resolution
    // size with its big-monitor threshold (megapixels), which the next save
    // writes into "Special".
    void SetMonitorClasses(uint32_t greyscale, uint32_t colour, uint32_t bigMonitors, float bigPixel);
    const CCmdLineInfo& CommandLine() const { return m_cmdLine; }
    bool StartsInStandby() const { return m_startInStandby; }
    bool TrayIconAdded() const { return m_trayIconAdded; }
    int64_t CacheSize() const { return m_cacheSize; }
    const std::string& CacheFolder() const { return m_cacheFolder; }
    int64_t MappedViewLimit() const { return m_mapLimit; }
    int64_t BigBitmapLimit() const { return m_bigBitmapLimit; }
    // The two memory budgets as the options sheet edits them (MB): each
    // override switch and stored limit of the machine's section "Special",
    // and the default computed at start.
    struct SMemorySettings {
        bool mapOverride = false, bigOverride = false;
        int64_t mapLimit = 0, mapDefault = 0, bigLimit = 0, bigDefault = 0;
    };
    SMemorySettings MemorySettings();
    // Stores both switches, each limit only when its switch is on, and
    // makes the budgets in effect follow.
    void SetMemorySettings(const SMemorySettings& values);
    // The six priority levels, the low-priority threshold and the second
    // limit of the image and study download schedulers (the start-up
    // settings and the priorities page).
    void SetSchedulerPriorityBounds(const int32_t levels[6], int32_t threshold, int32_t limit);
    // Start-up steps skipped because their service is missing, in order.
    const std::vector<std::string>& SkippedSteps() const { return m_skipped; }
    std::string GetVersionText() const;
    // The product's name, as the title bars and the about box show it.
    static std::string GetProductTitle();

    // A failed allocation of `size` bytes (any thread): 1 when mapped views
    // were given up and the allocation may be retried; otherwise every view
    // is unmapped, the crash record written and the process ended.
    int OnOutOfMemory(size_t size);
    // How the process ends after an unrecoverable allocation failure (tests
    // replace it; the default is _exit with kExitOutOfMemory).
    void SetProcessEnd(void (*end)(int code)) { m_processEnd = end; }
    // The viewer's temporary folder (one per user, ending with "/"), whose
    // first computation takes its lock file; the writers of new objects use it.
    std::string GetTempFolder() { return m_folders.GetTempFolder(); }
    CAppFolders& Folders() { return m_folders; }
    // The logs folder (session logs, crash records, net dumps) and the data
    // folder (local report drafts, dictations), each ending with "/".
    static std::string GetLogsFolder();
    static std::string GetDataFolder();
    // True when the logs folder exists afterwards; otherwise an error box
    // (41090) names the system's error code. The data folder is made by the
    // study that writes a draft into it.
    bool CreateLogsFolder();
    // At exit: the expired files of the logs folder go (the limits of
    // "Frame/Maintain"). Returns how many went.
    size_t RotateLogs();
    // The crash records (and with "Frame/Maintain/SendNetDumps" the net
    // dumps), each with the session logs before it, to the current server.
    void SendLogFiles() override;
    // 41053 reaches the speech engine's launcher (null: none).
    void RunSpeechCommand() override {
        if (m_speechLauncher) m_speechLauncher->RunNextEntry();
    }
    void SetSpeechLauncher(CSpeechCommandLauncher* launcher) { m_speechLauncher = launcher; }
    void StartSpeechEngines() override {
        if (speechEnginesLoaded) speechEnginesLoaded();
    }
    void ApplyGlobalSpeech() override;
    void SpeechSetupFileFailed() override;
    // Every unsent session log to the current server.
    void SendSessionLogs();
    // The user-activity signal (its sender is the request engine's).
    static constexpr UINT kActivityPeriodMs = 60000;
    CUserActivity& UserActivity() { return m_userActivity; }
    // Keyboard or mouse input in a main frame.
    void NoteUserActivity() { m_userActivity.NoteInput(); }
    void OnActivityTimer() override;
    void DisplayChanged() override {
        if (m_services.frames) m_services.frames->DisplayChanged();
    }
    void ApplySystemColours() override {
        if (m_services.frames) m_services.frames->ApplySystemColours();
    }
    void ApplySettingsChange(uint64_t bits) override {
        if (m_services.frames) m_services.frames->ApplySettingsChange(bits);
    }

    // The one-shot word of args[1], when there is one: runs it and answers
    // true (the process then ends with code 0).
    bool RunOneShotWord(const std::vector<std::string>& args);
    // The default profile as the "-defaultprofile" word writes it.
    static std::string DefaultProfileText();

    // CCorvaneConnectApp
    int GetCurrentDocumentId() override;
    LRESULT SendToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) override;
    BOOL PostToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) override;
    std::string GetProductVersionText() override;
    bool UsePackedThumbnails() override;

    // IMessageWindowHost
    bool IsStandby() override { return m_standby; }
    bool IsExitRequested() override { return m_exitRequested; }
    void SetExitRequested() override { m_exitRequested = true; }
    bool IsClosing() override { return m_closing; }
    bool IsModalStateLasting() override { return !IsModalStateFree() || GetMessageLoopDepth() > 0; }
    void ShowAllFrames() override;
    bool ToggleStandby() override;
    // "Yes" to a study changed on the archive (40972): the session refresh.
    void ReloadStudies() override {
        if (m_services.frames) m_services.frames->RefreshSession();
    }
    // The single standby switch. Entering closes the documents (false, and
    // nothing changes, when one refuses), saves the settings and hides the
    // frames, keeping the tray icon; leaving brings the frames back. True
    // when the viewer is in the requested state afterwards. UI thread only.
    bool SetStandby(bool on);
    // "Quit" and a main frame's close: with "Frame/StandbyEnable" off (as
    // taken at start-up and when the options are applied) the viewer ends;
    // on, once a shared reading session may be left, it goes to standby
    // (not from the calibration mode, whose frames stay).
    void QuitOrStandby();
    // Leaving standby then places the frames without showing them.
    void SetKeepFramesHidden(bool keep) { m_keepFramesHidden = keep; }
    // What standby needs of the parts the program owns; each unset one is
    // a viewer without that part.
    struct SStandbyHooks {
        std::function<bool()> inputModes;       // dictation-only or transcription mode is on
        std::function<void()> clearInputModes;  // both off
        std::function<bool()> runPendingDde;    // a queued execute string was run
        std::function<void(bool show)> enhancementDialog;  // hidden, or shown again by its cell
        std::function<void()> offerBookmarks;   // left: the saved sessions are offered
    } standbyHooks;
    void ExitViewer() override;
    // The exit road's document step: the closing flag is set; false (flags
    // cleared) when the document refuses to close.
    bool CloseDocumentForExit();
    // The clear-cache-on-exit mode's step: the cache is emptied.
    void ClearCacheForExit();
    void ProcessPartnerCommands(std::deque<SPartnerText> texts) override;
    // Who reads the partners' texts (the partner-message reader of the
    // program), on the user-interface thread; none: they are dropped.
    using PartnerTextHandler = std::function<void(int partner, const std::string& text)>;
    void SetPartnerTextHandler(PartnerTextHandler handler) { m_partnerTexts = std::move(handler); }
    // Runs on the signal thread when a termination signal arrives, before the
    // loop hears of it (the program breaks off its network exchanges there).
    void SetTerminationHook(std::function<void()> hook) { m_terminationHook = std::move(hook); }
    // The local channel: the partners' replies go out on it.
    CLocalChannelServer& Channel() { return m_channel; }
    // Timer 1002 of the message window.
    void StatusTick(int argument) override { CCorvaneConnectApp::StatusTick(argument); }
    void OpenCommandLineFiles() override;
    void ExecuteDdeRequest(const std::string& command, const DdeReply& reply) override {
        if (m_services.documents) m_services.documents->ExecuteDdeRequest(command, reply);
        else if (reply) reply(false, "The viewer has no documents");
    }
    // The microphone driver's topics ("control", "setupstop") are answered
    // by the dictation subsystem the program installs; without it nothing
    // is taken.
    void ExecuteMicrophoneRequest(uint32_t topic, const std::string& payload, const DdeReply& reply) override;
    using MicrophoneTopicHandler =
        std::function<void(uint32_t topic, const std::string& payload, const DdeReply& reply)>;
    void SetMicrophoneTopics(MicrophoneTopicHandler handler) { m_microphoneTopics = std::move(handler); }
    std::string TrayTooltip() override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    // The message window's load progress: the share of the current
    // document's download (negative: not known) and where its text shows.
    double LoadShare() override { return loadShare ? loadShare() : -1.0; }
    void ShowLoadText(const std::string& text) override {
        if (showLoadText) showLoadText(text);
    }
    void TellLoadProgress(int percent) override {
        if (tellLoadProgress) tellLoadProgress(percent);
    }
    std::function<double()> loadShare;
    std::function<void(const std::string& text)> showLoadText;
    std::function<void(int percent)> tellLoadProgress;
    // A deferred "Next study" or "Previous study" (null: nothing opens).
    void OpenListStudy(int direction) override {
        if (openListStudy) openListStudy(direction);
    }
    std::function<void(int direction)> openListStudy;
    // The message window's other commands: the application's command map.
    bool RunMappedCommand(UINT id) override { return mappedCommand && mappedCommand(id); }
    std::function<bool(UINT id)> mappedCommand;
    // "Changed:" of the activity reply: the current document holds the study
    // of that UID (the program's documents answer); Yes refreshes (40972).
    bool HasCurrentDocument() override {
        return m_services.documents && m_services.documents->CurrentDocumentId() > 0;
    }
    bool StudyChangedOnServer(const std::string& uid) override { return holdsStudy && holdsStudy(uid); }
    void RefreshChangedStudy() override { PostToMessageWindow(appmsg::kStudyChangedOnServer, 0, 0); }
    std::function<bool(const std::string& uid)> holdsStudy;
    // The tray icon's menu at its anchor point (not while exit is under way).
    void ShowTrayMenu(int x, int y, bool standby) override;
    void SetShortcutTableActive(int tableId, bool active) override {
        if (m_services.shortcuts) m_services.shortcuts->SetTableActive(tableId, active);
    }
    // Shift+Insert into the current report study's page while it holds the
    // keyboard (the program's report panels answer it; unset: never).
    std::function<bool()> pasteIntoReportField;
    bool PasteIntoReportField() override { return pasteIntoReportField && pasteIntoReportField(); }
    // Also the message loop's shortcut step.
    bool HandleShortcutKey(uint32_t keyValue) override {
        return m_services.shortcuts && m_services.shortcuts->HandleKey(keyValue);
    }

    // IImportMessages: from any thread, shown on the user-interface thread.
    void PostImportMessage(const std::string& caption, const std::string& text) override;
    // IProcessingCompletionSink: takes over the record's reference.
    void PostProcessingDone(SImageProcessingData* record) override;
    CIPGeneratorStore* GeneratorStore() { return m_generators.get(); }
    CommandsContainer* Commands() { return m_commands.get(); }
    // The menus' and toolbars' command items with their stored layout; the
    // process's command manager while this application runs.
    CCommandManager* CommandManager() { return m_commandManager.get(); }
    // The user-interface colours (the profile's, once it is loaded).
    const ColorSet& Colors() const { return m_colors; }
    // Replaces the colours (the options sheet's OK); the corner texts take
    // them, and every frame repaints.
    void SetColors(const ColorSet& colors);
    // The automatic presentation-state settings the tiles follow (loaded
    // with the profile, saved with the settings).
    const SAutoPSSettings& AutoPS() const { return m_autoPS; }
    void SetAutoPS(const SAutoPSSettings& settings) { m_autoPS = settings; }
    // The transfers' packet size (bytes, 0 adapts), saved as "PacketSize".
    void SetPacketSize(int32_t bytes);
    // The overlay text template set the program installed (null: none).
    IOverlayTemplateSet* OverlayTemplates() { return m_services.overlayTemplates; }
    SStartupCommandGroups& CommandGroups() { return m_groups; }

    // IImagingHost: profile texts, backlight, the user-interface thread;
    // tints and work images as the built-in host has them.
    std::string GetProfileString(std::string_view section, std::string_view entry) override;
    // A user profile value written from any thread (the store locks itself).
    bool WriteProfileString(std::string_view section, std::string_view entry, std::string_view text);
    bool IsBacklightProcessing() override { return m_backlight.load(std::memory_order_relaxed); }
    COLORREF GetBacklightColour(int32_t modalityIndex) override { return m_builtInImaging->GetBacklightColour(modalityIndex); }
    bool IsUserInterfaceThread() override { return std::this_thread::get_id() == m_uiThread; }
    IWorkImageStore& GetWorkImageStore() override { return m_builtInImaging->GetWorkImageStore(); }

    // IStudyModelServices: the application's thread, pump, message window and
    // modal state; the tables and the document's study list answer as the
    // built-in services do until the documents exist.
    // The server profile's name, date and time formats (built at every profile load).
    const CDisplayFormats& DisplayFormats() override { return m_displayFormats.Current(); }
    int GetModalityId(std::string_view text) override { return Defaults().GetModalityId(text); }
    // The profile's body-part list (import threads ask while a load may run).
    int GetBodyPartWordCode(std::string_view word) override { return m_bodyParts.BodyPartFromDescription(word); }
    int GetBodyPartCode(std::string_view text) override { return m_bodyParts.BodyPartFromText(text); }
    int PerModalityValue(std::string_view name, int index) override { return m_viewer.ValueByName(name, index); }
    bool WidenValueRange() override { return Defaults().WidenValueRange(); }
    // The matcher the program installed with the hanging protocols.
    CSeriesDescriptorMatcher* SeriesMatcher() override { return m_services.seriesMatcher; }
    void PumpMessages(uint32_t first, uint32_t last) override;
    // 40977 with {document generation, study}: the report-panel queue.
    void PostStudyAttached(int32_t documentGeneration, CDcvStudy* study) override;
    // The message window's report panel requests: the study's panel is made
    // while its document is open.
    bool IsDocumentLoaded(int documentId) override;
    void CreateReportPanel(const SReportPanelRequest& request) override;
    bool IsDocumentClosing() override { return m_closing.load(); }
    void BindStudyToList(CDicomDoc* d, CDcvStudy* s, const std::string& uid, const std::string& key) override {
        Defaults().BindStudyToList(d, s, uid, key);
    }
    std::vector<const SStudyListStudyData*> StudyListRecords(CDicomDoc* d) override { return Defaults().StudyListRecords(d); }
    int32_t DocumentGeneration(CDicomDoc* d) override { return Defaults().DocumentGeneration(d); }
    void StudyReleased(CDicomDoc* d, CDcvStudy* s, const std::string& uid) override { Defaults().StudyReleased(d, s, uid); }
    int ModalStateCount() override { return CCorvaneConnectApp::ModalStateCount(); }
    std::string UidRoot() override { return Defaults().UidRoot(); }

    // Viewer switches per modality and the current modality.
    CViewerSettings& Viewer() { return m_viewer; }
    // The current document's small services, once their host is set (null before).
    void SetDocumentShortcutHost(IDocumentShortcutHost* host) {
        m_documentShortcuts = host ? std::make_unique<CDocumentShortcuts>(*host) : nullptr;
    }
    CDocumentShortcuts* DocumentShortcuts() { return m_documentShortcuts.get(); }
    // Message 40973 when no handler took it: the refreshed launch text.
    void OnRefreshedLaunchText(bool open, const std::string& text) override {
        if (m_documentShortcuts) m_documentShortcuts->OnRefreshedLaunchText(open, text);
    }
    IImageHost& ImageHost() { return m_imageHost; }
    CAppImageHost& AppImageHost() { return m_imageHost; }
    // Makes a modality current: nothing while closing or while studies are
    // being appended; otherwise the current-modality values, the BI-RADS and
    // localizer switches and the document's split-length index follow it.
    void SetCurrentModality(int modalityIndex);
    // Applies a stored or built-in layout by its name; true when applied.
    bool SetHangingProtocol(const std::string& name);
    void SetCurrentModalityByName(std::string_view modalityList);
    void SetAppendPending(bool pending) { m_appendPending = pending; }
    bool IsBiRadsEnabled() const { return m_enableBiRads; }
    bool AutoFindLocalizers() const { return m_autoFindLocalizers; }
    // The current modality first, then those of the current document's
    // studies, each once; empty without a current document.
    void CollectDocumentModalities();
    const std::vector<int>& DocumentModalities() const { return m_documentModalities; }
    const std::vector<int>& OverlayPositionMap() const { return m_overlayPositionMap; }
    const std::vector<int>& LegacyModalityMap() const { return m_legacyModalityMap; }
    // Fills the settings tree from one source (EProfileSource) and applies
    // it to the application and to the services that keep their own copy
    // (commands, colours, overlay templates, toolbars, shortcuts, viewer
    // switches). Returns the reader's error code of the source.
    int32_t LoadUserProfile(int source);
    // "ShowHelpContents" is enabled while the profile names a help file.
    void ApplyHelpCommands();
    // Adds the profile's "Config/BodyParts" to the body-part tables.
    void LoadBodyParts();
    // The attachment visibility a launch text named ("name:value|..."); the
    // import follows it from its next object on.
    void SetAttachmentVisibility(const std::string& text);
    // The text of the profile the server sent (source kProfileServer).
    void SetServerProfileText(std::string text) { m_serverProfileText = std::move(text); }
    // Writes every setting the application holds back to the tree and the
    // registry profile; with `upload`, the profile is uploaded when one of its
    // saved containers changed.
    void SaveSettings(bool upload);

    // The message loop: pump step, idle, pre-translation and key capture.
    CAppMessageLoop& MessageLoop() { return m_loop; }
    // 0 no document, 1 opening, 2 studies loaded, 3 finalizing, 4 shown.
    void SetAppState(int state) { m_appState = state; }
    // Where the widget kit's cursor entries are shown from.
    void SetCursorTable(std::function<void(int)> show) { m_widgetServices.SetCursorTable(std::move(show)); }
    int AppState() override { return m_appState; }
    // The first idle pass brings the frames' toolbars up to date and asks for
    // one more, in which the plug-ins get their idle time.
    bool FrameworkIdle(long count) override;
    void PluginsIdle() override {
        if (m_services.plugins) m_services.plugins->IdleAll();
    }
    bool PluginsPreTranslate(MSG& msg) override { return m_services.plugins && m_services.plugins->PreTranslateAll(msg); }
    bool PluginTakesKey(HWND focus, uint32_t key, bool ctrl, bool alt, bool shift) override {
        return m_services.plugins && m_services.plugins->WindowTakesKey(focus, key, ctrl, alt, shift);
    }
    // The main frame holding the message's window pre-translates it.
    bool FrameworkPreTranslate(MSG& msg) override;
    // The wheel's targets: the image panel under the pointer (activated by
    // the first turn) and the frames' thumbnail panes.
    bool ImagePanelAt(POINT screen, bool& active) override;
    void ActivateImagePanelAt(POINT screen) override;
    bool IsThumbnailPanel(HWND window) override;
    // The thumbnail panel under the pointer: its item takes the wheel, or the panel scrolls.
    void ThumbnailWheel(HWND panel, POINT client, int delta) override;
    // Tab in a dialog: the focus moves to the next control in tab order
    // (Shift: the previous one), round the end.
    bool DialogMessage(HWND dialog, MSG& msg) override;
    // Takes a lock shared with workers: a plain wait on other threads; on the
    // user-interface thread 1 ms tries that serve the application's and
    // registered messages meanwhile. Critical sections are pumped for too.
    static void LockPumping(CSyncObject& object) { ::LockPumping(object); }
    static void LockPumping(CCriticalSection& section) { ::LockPumping(section); }

    // Message boxes and modal dialogs, from any thread.
    CModalManager& Modal() { return m_modal; }
    // The metrics a dialog over `owner` is drawn with (the fallback before the frames exist).
    const IToolbarMetrics& DialogMetrics(HWND owner) {
        const IToolbarMetrics* metrics = m_services.frames ? m_services.frames->MetricsFor(owner) : nullptr;
        return metrics ? *metrics : m_ownKit.FallbackMetrics();
    }
    LRESULT RunMessageBoxCall(const SMessageBoxCall& call) override { return m_modal.OnMessageBoxCall(call); }
    LRESULT RunModalDialogCall(const SModalDialogCall& call) override { return m_modal.OnModalDialogCall(call); }
    bool EndLastModalDialog(int result) override { return m_modal.EndTopModalDialog(result); }
    bool IsStandbyOrSwitching() override { return m_standby || m_standbySwitching; }
    HWND MessageWindowHandle() override { return m_wnd ? m_wnd->Handle() : nullptr; }
    // The frames as the boxes and dialogs see them (IModalHost; the main
    // frames also serve the message loop).
    std::vector<HWND> MainFrames() override;
    HWND MasterFrame() override { return m_services.frames ? m_services.frames->MasterFrameWindow() : nullptr; }
    std::vector<SCardFrame> CardFrames() override;
    HWND ActiveFrameWindow() override { return GetActiveFrameWindow(); }
    void SetOwner(HWND window, HWND owner) override { SetWindowOwner(window, owner); }
    bool HasOverlay(HWND window) override;
    bool IsCovered(HWND window) override;
    void SetCovered(HWND window, bool covered) override;
    // The frame that owns dialogs now: the owner recorded when the modal
    // state was entered, else the frames' choice.
    HWND GetActiveFrameWindow();
    // Every window records its placement; nothing while the input target is
    // of kind 7, only the transcription frame for kind 6.
    void SaveWindowLayout();
    // The kit's box this application runs when the program gave it none.
    CMessageBoxKit& OwnMessageBoxKit() { return m_ownKit; }
    // How the widget kit's modal windows run (unattended, who watches them).
    CAppWidgetServices& KitWindows() { return m_widgetServices; }

    // The options' cache folder, size (GiB) and safety (MiB) for the running
    // cache. A new folder is checked (and may fall back); with a document
    // open the user is asked first and the document closes. A folder on
    // another file system limits the size to what that one holds. What was
    // applied is stored for the next start. True when something changed.
    bool ApplyCacheSettings(const std::string& folder, int64_t sizeGiB, int64_t safetyMB);
    // The machine's "clearcache" mode (0 keep; 1 or 2 emptied on exit);
    // any thread.
    int ClearCacheMode() const { return m_clearCacheMode.load(std::memory_order_relaxed); }
    // The machine's cache values as start-up read them; the folder may
    // differ from CacheFolder() when it was unusable.
    const SCacheSettings& CacheSettings() const { return m_cache; }
    // The purge switch and age and the clear mode (0 never, 1 at exit, 2 at
    // sign-off) into the settings tree and the machine's store; the exit and
    // the sign-off read the mode from then on.
    void SetCacheOptions(bool purge, int purgeDays, int clearMode);
    // Where the cache goes when its folder cannot be used: "Cache/" in the
    // viewer's cache folder (XDG).
    static std::string CacheFallbackFolder();
    // The machine's prefetch settings (read at start-up, written by SaveSettings).
    const SPrefetchSettings& Prefetch() const { return m_prefetch; }
    // New prefetch settings: the member, the settings tree's "Local/Prefetch"
    // values (which the save stores) and the machine's store.
    void SetPrefetch(const SPrefetchSettings& settings);

    // The focus order of the windows and the input target.
    CFocusKeys& Focus() { return m_focus; }
    // The mouse tool and interaction modes the program keeps (null: none).
    void SetInteractionModes(CInteractionModes* modes) { m_modes = modes; }
    CInteractionModes* InteractionModes() { return m_modes; }
    int InteractionMode() override { return m_modes ? m_modes->InteractionMode() : 0; }
    // IFocusFrames: the frames the focus keys bring forward.
    int MainFrameCount() override;
    void ActivateMainFrame(int n) override;
    void ActivateCardFrame(char key) override;
    std::string FocusText() override { return m_focus.Order().empty() ? std::string("0") : m_focus.Order(); }
    // The dictation engines: the server's list and the two selections.
    // The engine chosen for dictation, among the engine settings' engines.
    SSpeechEngineChoice& SpeechEngine() { return m_speechEngine; }
    // The user's values per reporting engine, kept in the profile.
    CSpeechEngineValues& EngineValues() { return m_speechSettings.values; }
    // The engines known and configured ("Server/speech_recognition"), their
    // templates and the message files written.
    CSpeechEngineSettings& SpeechSettings() { return m_speechSettings; }
    // Told each time the engines and their values were read from the profile
    // (the file-drop templates are made again).
    std::function<void()> speechEnginesLoaded;
    // A dictation starts for a study: the file-drop engines of trigger "R" hear of it.
    std::function<void(CDcvStudy* study)> fileDictationStarted;
    // A dictation microphone's button ("{speechmike n}"): the recorder's
    // device command, once the program installed its recorder.
    std::function<void(uint32_t code)> microphoneEvent;
    void StartFileDictation(CDcvStudy* study) {
        if (fileDictationStarted) fileDictationStarted(study);
    }
    // The spine label sets the profile holds, and the plane mask the
    // records without plane flags take.
    SpineLabelSetList& SpineLabelSets() { return m_spineSets; }
    const CBodyPartLists& BodyParts() const { return m_bodyParts; }
    int SpinePlaneMask() const { return m_spinePlaneMask; }
    // The one spine labelling manager, made by the factory the program
    // installs and given the profile's sets (null without a factory).
    void SetSpineManagerFactory(std::function<std::unique_ptr<ISpineManager>()> factory) {
        m_spineFactory = std::move(factory);
    }
    ISpineManager* SpineManager();
    void DropSpineManager() { m_spineManager.reset(); }
    // The short key sent with report requests ("dns", "fd" ...).
    std::string GetSpeechEngineKind() const { return ::GetSpeechEngineKind(m_speechEngine.name); }

    // A partner's command text (the microphone driver, the report pages):
    // a microphone event, a command posted to one of the viewer's windows,
    // or macro steps; an unknown text is shown.
    EExternalResult HandleExternalCommand(const std::string& text);
    // The display switches' setters (their refresh hooks: the program's).
    CDisplaySwitches& DisplaySwitches() { return m_displaySwitches; }
    // The one way the information panel hears that the active view changed
    // (the active image moved, or its frame is about to show): its list is
    // emptied and filled again for the active image. Nothing without frames.
    void RefreshInfoPanel() {
        if (m_services.frames) m_services.frames->RefreshInfoPanel();
    }
    // The report display mode: the display mode word (the input target)
    // less one, kept for ReportDisplayMode(); a word outside 1-3 is first
    // offered to the transcription and information frames.
    int GetReportDisplayMode();
    int ReportDisplayMode() const { return m_reportDisplayMode; }
    // The hand-over to the upgrade program, which installs a newer viewer
    // and starts it again. Before LaunchUpgrade: the program (an absolute
    // path in the plug-ins folder) and the launch file to open afterwards
    // (empty: none).
    void SetUpgradeProgram(std::string path) { m_upgradeProgram = std::move(path); }
    void SetPendingLaunchFile(std::string path) { m_pendingLaunchFile = std::move(path); }
    // The trust the program is checked against (the installation's unless set).
    void SetUpgradeTrust(signature::STrust trust) { m_upgradeTrust = std::move(trust); m_ownUpgradeTrust = true; }
    // Leaves "NoRestart" ("y" when the viewer was closing already, else "n")
    // and "QVSFileToOpen" (the pending launch file, or "NONE") in the user's
    // key, checks the program's signature and starts the checked bytes with
    // the argument "NULL" in the plug-ins folder; then, unless the viewer is
    // closing already, it exits (message 41002). A program that is not
    // there, lies outside the plug-ins folder, is not trusted or cannot be
    // started is not run: the reader is told, and the viewer stays.
    // True when the program was started.
    bool LaunchUpgrade();
    bool UpgradeStarted() const { return m_upgradeStarted; }
    // The report window and the dictation operations (host: the program's).
    CReportWindow& ReportWindow() { return m_reportWindow; }
    // The recurring questions and the collaboration guard.
    CConfirmations& Confirmations() { return m_confirm; }
    // The shared reading the collaboration guard asks; none until a session
    // is joined (the session's owner keeps it alive while set).
    void SetCollaborationSession(ICollaborationSession* session) { m_collaborationSession = session; }
    ICollaborationSession* Collaboration() override { return m_collaborationSession; }
    // The files opened last (launch files, newest first).
    CRecentFileList& RecentFiles() { return m_recentFiles; }
    // Before a dictation starts: -1 to go on with the current report study,
    // 0 to stop (also without a record list), 1 or 2 when the reader chose
    // a study in "Select study for recording" (with OK, from the microphone).
    int ChooseRecordingStudy();
    CKitRecordChoice& RecordChoice() { return m_recordChoice; }
    void PumpAllMessages() override { ::PumpMessages(0, 0); }
    void WaitForMessages(unsigned milliseconds) override { WaitMessageTimeout(milliseconds); }

    // Notification panels; they appear once the master frame and the kit's
    // panels exist.
    CNotificationCenter& Notifications() { return m_notifications; }
    void LayoutNotificationPanels() override { m_notifications.LayoutNotificationPanels(); }
    // The tray balloon's notice: the master frame's metrics, or the kit's own before the frames.
    const IToolbarMetrics* NoticeMetrics() override { return &DialogMetrics(MasterFrame()); }
    // The panels stand on the master frame, in its monitor's metrics.
    bool MasterFrameRect(RECT& rect) override;
    int MetricsUnit() override;
    std::unique_ptr<INotificationPanel> CreatePanel(uint32_t id) override;
    void SetModalState(bool leave) override { NotifyModalState(leave); }
    void PostLayoutCommand() override;

    // CCorvaneConnectApp: the option tables answer from the viewer switches.
    int GetModalityOption(int modalityIndex, bool bypass, bool fallback) override {
        return m_viewer.ModalityOption(modalityIndex, bypass, fallback);
    }
    int GetModalitySwitch(int modalityIndex, int selector) override {
        return m_viewer.ModalitySwitch(modalityIndex, selector);
    }
    int GetModalityLayoutOption(std::string_view modality, bool flag) override {
        return m_viewer.ModalityLayoutOption(GetModalityId(modality), flag);
    }

protected:
    int ModalityIdOf(std::string_view modality) override { return GetModalityId(modality); }
    // The cache clear's notification shows on the master frame, not in standby.
    bool IsMainWindowVisible() override { return MasterFrame() != nullptr && !m_standby; }
    // Every change of the modal state lays the notification panels out again.
    void OnModalStateChanged() override { m_notifications.LayoutNotificationPanels(); }
    void OnModalStateBegins() override;
    void OnModalStateEnds() override { m_dialogOwner = nullptr; }

private:
    static IStudyModelServices& Defaults() { return StudyModelServicesDefaults(); }
    bool Fail(int code, int step, const std::string& what);
    void Skipped(int step, const char* what);
    // On the channel's thread; `reply` is set when the sender waits for the answer.
    void OnChannelFrame(const SChannelFrame& frame, const std::shared_ptr<CChannelReply>& reply);
    // How long a second start waits for the running viewer to open its launch
    // file (a modal box there holds the open back).
    static constexpr int kHandOverAnswerMs = 120000;
    bool CheckCache();
    // What the import reads of the settings: the load and note switches, the
    // profile's coercion rules, the attachment visibility.
    void ApplyImportSettings();
    void ComputeMemoryLimits();
    bool CreateSchedulers();
    void ApplyPriorityBounds();

    SAppServices m_services;
    CAppFolders m_folders;
    CUserActivity m_userActivity;
    CRegistryStore* m_registry = nullptr;
    std::unique_ptr<CPropertyManager> m_settings;
    std::unique_ptr<CProfileAccess> m_profile;
    // The thumbnail strips of every frame; loaded after the command table.
    std::unique_ptr<CThumbnailPanelManager> m_thumbnailManager;
    std::unique_ptr<CQVWnd> m_wnd;
    std::unique_ptr<CUIThreadBridge> m_valueBridge;  // over m_wnd
    std::unique_ptr<CIPGeneratorStore> m_generators;
    std::unique_ptr<CommandsContainer> m_commands;
    std::unique_ptr<CShortcutService> m_shortcutService;  // over m_commands
    std::unique_ptr<CCommandManager> m_commandManager;    // over m_commands
    std::unique_ptr<CDocumentShortcuts> m_documentShortcuts;
    SStartupCommandGroups m_groups;
    IImagingHost* m_builtInImaging = nullptr;
    std::thread::id m_uiThread;
    std::atomic<bool> m_backlight{false};
    std::unique_ptr<CScheduler> m_imageScheduler, m_httpScheduler, m_downloadScheduler;
    CLocalChannelServer m_channel;
    PartnerTextHandler m_partnerTexts;
    std::function<void()> m_terminationHook;
    MicrophoneTopicHandler m_microphoneTopics;
    CLockFile m_lockFile;
    ColorSet m_colors;
    SAutoPSSettings m_autoPS;
    SSpecialSettings m_special;
    SAppOptions m_options;
    CDisplayFormatsStore m_displayFormats;
    CCmdLineInfo m_cmdLine;
    std::vector<std::string> m_args;
    std::vector<std::string> m_skipped;
    std::filesystem::path m_runtimeFolder;
    std::string m_programPath, m_programName, m_versionText = kProgramVersion;
    std::string m_cacheFolder;
    int64_t m_cacheSize = 0;
    int64_t m_mapLimit = 0, m_bigBitmapLimit = 0;
    int64_t m_mapDefault = 0, m_bigBitmapDefault = 0;
    int m_serverVersion = 7200000;
    bool m_admin = false;
    bool m_standby = false, m_startInStandby = false, m_trayIconAdded = false;
    bool m_standbySwitching = false, m_keepFramesHidden = false;
    std::atomic<bool> m_exitRequested{false}, m_closing{false};
    std::atomic<bool> m_prefetchActive{false};
    std::atomic<bool> m_prefetchStop{false};
    std::atomic<uint32_t> m_prefetchCancels{0};
    std::atomic<bool> m_prefetchHeld{true};
    std::atomic<int32_t> m_prefetchCycle{0};
    bool m_prefetchTimerOn = false, m_prefetchFirstTickDone = false;
    bool m_logStarted = false, m_codecsRegistered = false;
    bool m_running = false;  // start-up completed; ExitInstance saves the settings once
    int m_exitCode = kExitOk;
    std::string m_failure;
    void (*m_processEnd)(int code) = nullptr;
    CViewerSettings m_viewer;
    SPrefetchSettings m_prefetch;
    SCacheSettings m_cache;
    std::atomic<int> m_clearCacheMode{0};
    std::string m_serverProfileText;
    CCoercionRuleSet m_coercion;
    std::string m_attachmentVisibility;
    CAppImageHost m_imageHost{m_viewer, m_options};
    CFocusKeys m_focus{*this};
    CInteractionModes* m_modes = nullptr;
    CSpeechEngineSettings m_speechSettings;
    SSpeechEngineChoice m_speechEngine{kSpeechEngineNone, "None", &m_speechSettings, false};
    SpineLabelSetList m_spineSets;
    CSpeechCommandLauncher* m_speechLauncher = nullptr;
    std::function<std::unique_ptr<ISpineManager>()> m_spineFactory;
    std::unique_ptr<ISpineManager> m_spineManager;
    CBodyPartLists m_bodyParts;
    int m_spinePlaneMask = 7;
    CAppMessageLoop m_loop{*this};
    CMessageBoxKit m_ownKit;
    IMessageBoxKit* m_boxKit = m_services.messageBoxKit ? m_services.messageBoxKit : &m_ownKit;
    CModalManager m_modal{*this, m_boxKit};
    CAppWidgetServices m_widgetServices{m_modal};
    HWND m_dialogOwner = nullptr;  // recorded when the modal state was entered
    CNotificationCenter m_notifications{*this};
    CConfirmations m_confirm{m_modal, m_boxKit, *m_settings, *this};
    ICollaborationSession* m_collaborationSession = nullptr;
    CRecentFileList m_recentFiles;
    CReportWindow m_reportWindow;
    CDisplaySwitches m_displaySwitches;
    CKitRecordChoice m_recordChoice{[this](HWND owner) -> const IToolbarMetrics& {
        const IToolbarMetrics* metrics = m_services.frames ? m_services.frames->MetricsFor(owner) : nullptr;
        return metrics ? *metrics : m_ownKit.FallbackMetrics();
    }};
    std::atomic<int> m_appState{0};  // image records read it on any thread
    int m_reportDisplayMode = -1;
    std::string m_upgradeProgram, m_pendingLaunchFile;
    signature::STrust m_upgradeTrust;
    bool m_ownUpgradeTrust = false, m_upgradeStarted = false;
    bool m_enableBiRads = false, m_autoFindLocalizers = true, m_appendPending = false;
    std::vector<int> m_documentModalities;
    std::vector<int> m_overlayPositionMap, m_legacyModalityMap;
    bool m_newHandlerInstalled = false;
};

// Blocks the termination signals in the calling thread and the threads it
// starts later, so that only Run's signal thread takes them.
void BlockTerminationSignals();
// The default mapped-view limit (MiB) and big-bitmap limit for the physical memory.
void ComputeMemoryDefaults(uint64_t physicalBytes, int64_t& mapLimitMB, int64_t& bigBitmapLimit);

// The socket and lock file of the single-instance channel.
std::filesystem::path ViewerSocketPath();
std::filesystem::path ViewerLockPath();
