#pragma once
// The viewer program as one object: the only place that knows every layer.
// It makes the application object with its services (main frames,
// documents, message box, cache), and once the application has read its
// settings, the transfer stack the documents download through: the request
// engine, the archive connection, the pump list, the study cache in the
// application's cache folder, and the study and session services of the
// commands. main.cpp runs it; tests run it in-process.
//
// Every document whose study has come in (from the archive, the cache or
// local files) passes OnDocumentLoaded on the user-interface thread; that is
// where it is shown and where listeners learn of it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/AppServices.h"
#include "app/shell/ExitDrain.h"
#include "app/shell/LocalFiles.h"
#include "app/shell/DictationDevices.h"
#include "app/shell/SpeechCommandLauncher.h"
#include "app/frames/PanelFullscreenHost.h"
#include "app/program/OverlayTemplates.h"
#include "app/program/ProgramLayoutCommands.h"
#include "app/program/CollabHost.h"
#include "collaboration/CollabListener.h"
#include "collaboration/CollabServices.h"
#include "collaboration/CollabWindow.h"
#include "app/program/ModeHost.h"
#include "app/program/ProgramMessageBox.h"
#include "app/program/ProgramThumbnails.h"
#include "app/program/ShellFrames.h"
#include "app/program/CursorOutletHost.h"
#include "app/program/MagnifierOutletHost.h"
#include "app/program/SettingObjectsHost.h"
#include "app/program/MonitorOutletHost.h"
#include "app/program/StudyOutletHost.h"
#include "app/program/BookmarkHost.h"
#include "app/program/TransferSlot.h"
#include "app/program/AppDocuments.h"
#include "app/program/DocumentStudyViews.h"
#include "app/program/DocumentFinishing.h"
#include "app/program/GridOperation.h"
#include "imaging/DicomImagePixels.h"
#include "reports/panels/ReportFrameCommands.h"

class CPrintManager;
namespace spell {
class CSpellingRun;
}
namespace folder {
class CPatientFolderSite;
}
namespace print {
class IPrintSystem;
}
class CKeyImageCommands;
class CDcvGroup;
class CDcvImage;
class CPluginList;
class CDictationServices;
class CDcvStudy;
class CDicomDoc;
class CGridCell;
class IIPCParser;
class CDocumentHanging;
class CProgramHanging;
class CDocumentModelServices;
class CDocumentTransfers;
class CLocalOpen;
class CProgramImageMessages;
class IImagePumpMessages;
class CProgramServerProfile;
class CProgramLogUploads;
class CProgramPrefetch;
class CProgramUserActivity;
class CProgramViewerCommands;
class CProgramLocalizerHost;
class CProgramMagnifiers;
class CProgramAppCommands;
class CProgramAudio;
class CProgramCommandHosts;
class CProgramReadingCommands;
class CProgramSeriesCommands;
class CProgramReportCommands;
class CProgramAnnotationHosts;
class CProgramSpineLabels;
class CProgramCalibration;
class CProgramFigures;
class CProgramCornerTexts;
class CProgramCacheHost;
class CProgramSpaceMaker;
class CProgramMappedViews;
class CProgramServerApp;
class CProgramTransferHost;
class CProgramWindow;
class CPumpList;
class CQVApp;
class CQVCacheManager;
class CRequestEngine;
class CServerConnection;
class CIpcSession;
class CLaunchTextSink;
class CIPCXMLParser;
class ISpeechFileUser;
class CSpeechErrorLog;
class CSpeechMessageWriter;
class CSpeechSettingsLink;
class CPartnerSessionHost;
class CAppendStudyCall;
class CProgramShortcutHost;
class CProgramSignIn;
class CProgramPanelHost;
class CProgramStatusTickHost;
class CProgramPrintConfig;
class CPacketSizeLines;
class CProgramPluginTools;
class CProgramFileDownloads;
class CQVAppReports;
class CQVWnd;
class CProgramStream;
class CProgramTileHost;
class CProgramGridHost;
class CProgramCardPanels;
class CProgramSmartLinks;
class CProcessedCopyFactory;
class CViewerInputs;
class CStreamStudyServices;
class CStudyOpenInfoSink;
class CUploadResultSink;
class CStudyRequests;
class IPeerLaunchTexts;
class CStudySessionServices;
class CReportDropTarget;
class ITransferClock;
struct SReportLinkServer;
class CCustomizeHosts;

// Exit codes of the headless snapshot run, after the application's own.
enum EProgramExitCode : int {
    kExitNothingShown = 20,   // the launch or open failed, or nothing could be shown
    kExitSnapshotFailed = 21, // a picture could not be written
};

class CProgram;

// What an edition of the program adds to the common one (the disc edition
// qvdisc): installed at the end of the start, taken down first at shutdown.
class IProgramEdition {
public:
    virtual ~IProgramEdition() = default;
    virtual void Started(CProgram& program, const std::vector<std::string>& args) = 0;
    virtual void Stopping(CProgram& program) { (void)program; }
    // A document was closed (every close, whatever asked for it).
    virtual void DocumentClosed(CProgram& program) { (void)program; }
};

struct SProgramOptions {
    // When set: once the first document is shown, one PNG per monitor is
    // written into this folder, their paths printed, and the viewer ends.
    std::string snapshotFolder;
    // Request timeout of the archive connection.
    int requestTimeoutMs = 30000;
    // How often the series of a loading document that grew are hung again
    // (new series are hung as they arrive).
    unsigned hangTickMs = 25;
    // Where the partner messages go; null: to the log.
    IIPCParser* ipcSender = nullptr;
    // The websocket stream: 1 on, 0 off, -1 as "Settings/ConnectToStream" says.
    int streaming = -1;
    // The tray's balloons (server not found, connecting) also show as a
    // notice at the screen's corner; the viewer's own start sets it. Off,
    // they only go to the log, so that a test's screen shows none.
    bool trayNotices = false;
    // The edition's own pieces; null for qvstation. Not owned.
    IProgramEdition* edition = nullptr;
    // The transfers' tick counts and retry pauses; null: the system's clock.
    // Not owned.
    ITransferClock* transferClock = nullptr;
};

class CProgram final : public IDocumentManager,
                       public ICacheManager,
                       public IStreamSchedulerFactory,
                       public IProfileUploader {
public:
    // The print manager (null before the commands are installed).
    CPrintManager* PrintManager() const { return m_print.get(); }
    explicit CProgram(SProgramOptions options = {});
    ~CProgram() override;
    CProgram(const CProgram&) = delete;
    CProgram& operator=(const CProgram&) = delete;

    // The application's start-up and the transfer stack; false when the
    // process is to end (ExitCode says how).
    bool Start(const std::vector<std::string>& args);
    // The message loop until the viewer is told to exit.
    int Run();
    int ExitCode() const { return m_exitCode; }
    // Stops transfers, frees what Start made; safe to call twice.
    void Shutdown();

    // Runs a function on the user-interface thread (queued; false once the
    // program window is gone). Any thread.
    bool Post(std::function<void()> task);
    // The one place a document whose loading ended is taken up.
    void OnDocumentLoaded(CDicomDoc& document);
    // Listeners, on the user-interface thread for documents; any thread for messages.
    void SetLoadedListener(std::function<void(CDicomDoc&)> listener) { m_loaded = std::move(listener); }
    // The first series of a loading document were hung (before it is loaded).
    void SetFirstShownListener(std::function<void(CDicomDoc&)> listener) { m_firstShown = std::move(listener); }
    // Each hanging of a loading document's series: before it (false) and
    // once it ran and the frames were painted (true).
    void SetHangListener(std::function<void(CDicomDoc&, bool hung)> listener) { m_hangListener = std::move(listener); }
    void SetMessageListener(std::function<void(const std::string& caption, const std::string& text)> listener) {
        m_box.SetListener(std::move(listener));
    }

    // The crash and snapshot records.
    class CCrashRecorder& CrashRecorder() { return *m_crashRecorder; }
    CQVApp& App() { return *m_app; }
    // The plug-in list (pluginhost/), the application's IPluginHost.
    CPluginList& Plugins() { return *m_plugins; }
    CAppDocuments& Documents() { return m_documents; }
    // The finishing of loaded documents (its nesting and count).
    const CDocumentFinishing& Finishing() const { return m_finishing; }
    CShellFrames& Frames() { return m_frames; }
    // The report panel that shows the study (null: none).
    class CReportPanel* ReportPanelOf(CDcvStudy* study);
    IMessageBox& Box() { return m_box; }
    CServerConnection& Connection() { return *m_connection; }
    CDocumentHanging* Hanging() { return m_hanging.get(); }
    CProgramHanging* Protocols() { return m_protocols.get(); }
    CPumpList& Pumps() { return *m_pumps; }
    CQVCacheManager* Cache() { return m_cache.get(); }
    // The study and session services of the commands and the partner session (after Start).
    CStudySessionServices* StudyServices() { return m_studyServices.get(); }
    CIpcSession* IpcSession() { return m_ipcSession.get(); }
    CLaunchTextSink* LaunchTexts() { return m_launchTexts.get(); }
    // The image panels' and tiles' host, and the image stream (after Start).
    CProgramPanelHost* PanelHost() { return m_panelHost.get(); }
    CProgramTileHost* TileHost() { return m_tileHost.get(); }
    CPacketSizeLines* PacketSizeLines() { return m_packetSizeLines.get(); }
    // The pumps' messages to the user-interface thread (any thread sends).
    IImagePumpMessages* ImageMessages();
    // A settings change reaching the views (message 40976 and the
    // application's own changes); the bits of the steps run, 0 outside
    // document state 4.
    uint64_t ApplySettingsChange(uint64_t bits);
    uint64_t LastSettingsChange() const { return m_lastSettingsChange; }
    CProgramMagnifiers* Magnifiers() { return m_magnifiers.get(); }
    CProgramReadingCommands* ReadingCommands() { return m_readingCommands.get(); }
    CProgramGridHost* GridHost() { return m_gridHost.get(); }
    CProgramCardPanels* CardPanels() { return m_cardPanels.get(); }
    CViewerInputs* Inputs() { return m_inputs.get(); }
    CProgramStream* Stream() { return m_stream.get(); }
    CProgramStatusTickHost* StatusTickHost() { return m_statusHost.get(); }
    CProgramLogUploads* LogUploads() { return m_logUploads.get(); }
    CProgramUserActivity* UserActivityPosts() { return m_userActivity.get(); }
    // The waits of the end (tests drive their clock and turn).
    SExitWaits exitWaits;
    // The patient folder's script call and the collaboration's launch texts (after Start).
    CAppendStudyCall* AppendStudyCall() { return m_appendStudyCall.get(); }
    folder::CPatientFolderSite* PatientFolder() { return m_folderSite.get(); }
    IPeerLaunchTexts* PeerLaunchTexts();
    // "Next study" (+1) and "Previous study" (-1): the study list's
    // neighbour opens, at once or after the nested loop or box that runs.
    void OpenNeighbourStudy(int direction);
    // The pictures of the snapshot run, in monitor order.
    const std::vector<std::string>& SnapshotFiles() const { return m_snapshotFiles; }

    // IDocumentManager: DICOM files and folders open locally; launch files
    // and execute strings go to the documents.
    void OpenFile(const std::string& path) override;
    bool CloseAll() override { return m_documents.CloseAll(); }
    int CurrentDocumentId() override { return m_documents.CurrentDocumentId(); }
    void ForEachDocumentImage(const std::function<void(CDcvImage*)>& action) override;
    bool ExecuteDdeCommand(const std::string& command) override { return ExecuteDdeRequest(command, {}); }
    // A waiting sender hears what became of its request.
    bool ExecuteDdeRequest(const std::string& command, DdeReply reply) override;

    // ICacheManager: the study cache in the application's cache folder.
    bool Create(const std::string& folder, int64_t size, int64_t safety) override;
    void LoadIndex() override;
    void EmptyQuietly() override;
    bool ChangeFolder(const std::string& folder) override;
    void SetLimits(int64_t size, int64_t safety) override;
    void CheckDiskSpace() override;
    void ClearForExit() override;
    void WriteState() override;
    // IStreamSchedulerFactory: the stream over the program's server connection.
    CScheduler* CreateStreamScheduler(CScheduler& http, CScheduler& images) override;
    // IProfileUploader: the archive's profile exchange, once the study sessions run.
    void UploadProfile(CPropertyManager& tree, bool exiting) override;
    const CProgramServerProfile* ServerProfile() const { return m_profile.get(); }
    const CProgramSignIn* SignIn() const { return m_signIn.get(); }
    const CProgramPrintConfig* PrintConfig() const { return m_printConfig.get(); }
    CProgramPluginTools* PluginTools() { return m_pluginTools.get(); }
    CDictationServices* Speech() { return m_speech.get(); }
    CProgramFileDownloads* FileDownloads() { return m_fileDownloads.get(); }
    CQVAppReports* Reports() const { return m_reports.get(); }
    // The dictation recorder and its toolbar binding (null when its windows could not be made).
    CProgramAudio* Audio() { return m_audio.get(); }
    // The report frame's study strip: the current report study.
    CReportStudyTabs& ReportStudies() { return m_reportStudies; }
    // The speech engine's end of the dictation wrapper's link.
    CSpeechCommandLauncher* SpeechLauncher() const { return m_speechLauncher.get(); }

private:
    void OnLoadingEnded(int documentId);
    // The modality of the document's first image made current when none is.
    void SelectDocumentModality(CDicomDoc& document);
    // The finishing step's figure on the message window's load progress
    // (above the download's 80 %); -1 ends the progress.
    void SetFinishingProgress(int percent);
    // The crash records name the servers and the current document's studies.
    void UpdateCrashSessionText();
    // The archive connections take the settings: the trusted authorities
    // ("CAFile") and the proxy switch.
    void ApplyNetworkSettings();
    // Removes the cached studies older than the purge days, when purging is on.
    void PurgeOldStudies();
    // The partner session, the study requests and the study commands.
    void StartStudySessions();
    void StopStudySessions();
    // While a document loads: its series are hung as they arrive.
    void OnDocumentState(int state);
    // After a server data read (a launch text's, a partner's sign-in): the
    // signed-in user's profile, printers, cache state and left logs.
    void ApplyServerData();
    // The file-drop engines' message files: made when a study opened, is
    // dictated (2) or closes (3).
    void InstallSpeechMessages();
    void SpeechTrigger(CDcvStudy* study, int trigger);
    // "Frame/Maintain/EnableWMILogging" into the partner exchange.
    void ApplyIpcLogging();
    // Before a server data read for another archive or session: the
    // reader's settings go to the archive in use, and its session ends.
    void EndSessionForAnotherServer(const SServerIdentity& server);
    // The current document's study downloads: objects received of those announced.
    double LoadShare();
    // The study downloads of the current document that still run.
    std::vector<CProgramThumbnails::SStudyDownload> RunningStudyDownloads();
    // The session commands' group follows the open view session or document.
    void RefreshSessionGroup();
    void InstallReportPanels();
    SReportLinkServer ReportLinkServer() const;
    void HangArrivedSeries();
    // Hangs the document's series (or brings them up to date); the cells shown.
    int Hang(CDicomDoc& document);
    // The series and study of the active panel's image; null without one.
    CDcvGroup* ActiveSeries() const;
    CDcvStudy* ActiveStudy() const;
    // "StackSeries": the current document's series the mode gathers,
    // stacked into `cell` or one per cell (ProgramStackSeries.cpp).
    void StackSeries(CGridCell* cell, int mode);
    // Stack modes 13-24: the presentation states or key-image objects of
    // the given, the prior or every study, one per cell or in one panel.
    void StackStates(CGridCell* cell, int mode);
    // A thumbnail section's stacking: its study's states or key images by a
    // stack mode, on a new page of that name first when one is given.
    void StackStudyObjects(CDcvStudy& study, int mode, const std::string& page);
    // A dropped section's stacking into one cell.
    void StackStudyObjectsInCell(CDcvStudy& study, int mode, CGridCell& cell);
    // A layout's recorded script, parsed strictly, run through the command
    // registry once the grid operation under way has ended; a script refused
    // runs nothing (ProgramStackSeries.cpp).
    void RunLayoutScript(const std::string& script);
    // At opening: every series whose modality has "Settings/AutoSplitGroups"
    // on is cut into its stacks; the number of series made.
    int AutoSplitSeries(CDicomDoc& document);
    // At opening: localizers are looked for in every series whose modality
    // has "AutoFindLocalizers" on (a leading localizer among mixed
    // orientations becomes a series of its own); the number of series made.
    int FindLocalizersAtLoad(CDicomDoc& document);
    // The snapshot run: the frames painted, one PNG per monitor; then the end.
    void TakeSnapshot();
    void EndSnapshotRun(int code);
    // The viewport's hosts and the stream, made once the settings are read.
    void StartViewerHosts();
    void StopViewerHosts();
    void OnFirstShown(CDicomDoc& document);

    SProgramOptions m_options;
    CTransferSlot m_slot;
    CProgramMessageBox m_box;
    CTagTextCreatorSetApp m_overlayTemplates;  // the application's, outlives it
    CProgramThumbnails m_thumbnails;  // the frames' thumbnail panes read it
    CDcvStudy* m_givenStudy = nullptr;  // the study a thumbnail section stacks
    CShellFrames m_frames;
    CAppDocuments m_documents{m_slot};
    CDocumentFinishing m_finishing;
    // The frames' study tabs: one a document slot, "+" for another study.
    CDocumentStudyViews m_studyViews{m_documents.Manager(), "Corvane Viewer", true};
    // The report frame's study strip: the current document's studies.
    CReportStudyTabs m_reportStudies{m_documents.Manager()};
    // The report window's side in the running viewer (after the application).
    std::unique_ptr<class CProgramReportWindowHost> m_reportWindowHost;
    // The report frames' panels and what the report record tells them.
    std::unique_ptr<class CReportPanelFactory> m_reportPanelFactory;
    std::unique_ptr<class CReportPanelHooks> m_reportHooks;
    std::unique_ptr<class CKeyImageHost> m_keyImageHost;
    // The patient folder's thread, its frame and the document's calls into it.
    void InstallPatientFolder();
    std::unique_ptr<folder::CPatientFolderSite> m_folderSite;
    // The spelling of the report texts, shared by every panel of the run.
    std::unique_ptr<spell::CSpellingRun> m_spelling;
    CImportedPixelsFactory m_pixels;
    // Before the application: its out-of-memory handler reaches them.
    std::unique_ptr<CProgramMappedViews> m_mappedViews;
    // The crash and snapshot records (the application starts them).
    std::unique_ptr<class CCrashRecorder> m_crashRecorder;
    // The layout list, the rules and the layout chosen for a loaded study
    // (the application reads and writes the layouts until it ends).
    std::unique_ptr<CProgramHanging> m_protocols;
    // Before the application: its images hold figures made here.
    std::unique_ptr<CProgramFigures> m_figures;
    // The machine's printing system and the print list over it.
    std::unique_ptr<print::IPrintSystem> m_printSystem;
    std::unique_ptr<CPrintManager> m_print;
    // The mouse tool and interaction modes; they outlive the application,
    // which asks for them.
    CProgramModeHost m_modeHost;
    CInteractionModes m_modes{m_modeHost};
    // Before the application, which holds it as its plug-in host
    // (ProgramPlugins.cpp connects it).
    std::unique_ptr<CPluginList> m_plugins;
    void InstallPluginHost();
    void UninstallPluginHost();
    // The plug-in cells hear the 3D cursor's point (ProgramPlugins.cpp).
    void ConnectPluginCells();
    // The tiles' plug-in requests restore plug-in cells (the tile host is made later).
    void ConnectPluginTiles();
    // The preset controls and an active plug-in cell (once the inputs and the
    // viewer commands exist).
    void ConnectPluginPresets();
    // The plug-ins hear each complete lossless image of the open document.
    void ConnectPluginImageNotifications();
    // The application's log poster: made before it, attached to the transfers later.
    std::unique_ptr<CProgramLogUploads> m_logUploads;
    std::unique_ptr<CQVApp> m_app;
    std::unique_ptr<CProgramServerApp> m_serverApp;
    std::unique_ptr<CRequestEngine> m_engine;
    std::unique_ptr<CServerConnection> m_connection;
    std::unique_ptr<CPumpList> m_pumps;
    std::unique_ptr<CProgramTransferHost> m_transferHost;
    std::unique_ptr<CProgramCacheHost> m_cacheHost;
    std::unique_ptr<CProgramSpaceMaker> m_spaceMaker;
    std::unique_ptr<CQVCacheManager> m_cache;
    std::unique_ptr<CDocumentTransfers> m_transfers;
    std::unique_ptr<CProgramWindow> m_window;
    std::unique_ptr<CProgramImageMessages> m_imageMessages;  // over m_window
    std::unique_ptr<CLocalOpen> m_localOpen;
    // The partner session and the study requests over it.
    std::unique_ptr<CIPCXMLParser> m_partnerMessages;
    std::unique_ptr<ISpeechFileUser> m_speechUser;
    std::unique_ptr<CSpeechErrorLog> m_speechLog;
    std::unique_ptr<CSpeechSettingsLink> m_speechLink;
    // Starts the archive read of one speech engine set-up file; false without an archive.
    bool DownloadSpeechSetupFile(const std::string& name);
    std::unique_ptr<CSpeechMessageWriter> m_speechMessages;
    std::unique_ptr<CPartnerSessionHost> m_partnerHost;
    std::unique_ptr<CIpcSession> m_ipcSession;
    std::unique_ptr<CLaunchTextSink> m_launchTexts;
    std::unique_ptr<CStudyOpenInfoSink> m_openInfo;
    std::unique_ptr<CUploadResultSink> m_uploadResults;
    std::unique_ptr<CAppendStudyCall> m_appendStudyCall;  // the patient folder's "appendStudy"
    std::unique_ptr<CStudyRequests> m_studyRequests;
    std::unique_ptr<CStudySessionServices> m_studyServices;
    // The check of report links dropped on grid panels.
    std::unique_ptr<CReportDropTarget> m_reportDrop;
    // The report panels' page views register their report-link drops here.
    std::unique_ptr<class CReportDropRegistry> m_reportDropRegistry;
    std::unique_ptr<CProgramSignIn> m_signIn;
    // The session id of the last server data read.
    std::string m_readSession;
    std::unique_ptr<CProgramServerProfile> m_profile;  // the archive's user profile, applied after sign-in
    std::unique_ptr<CProgramPrintConfig> m_printConfig;  // the archive's DICOM printers
    std::unique_ptr<CPacketSizeLines> m_packetSizeLines;  // 40970: the packet-size line of the shown tiles
    std::unique_ptr<CProgramPluginTools> m_pluginTools;  // the archive's plug-in list and downloads
    std::unique_ptr<CProgramFileDownloads> m_fileDownloads;  // the archive's dictation files
    void InstallReports(CQVWnd& window);
    void InstallRecordList();
    std::unique_ptr<CQVAppReports> m_reports;  // the studies' reports with their locks
    bool m_askingBeforeClose = false;  // the closing question reads the report page back
    // The speech engine's link: the report in use and the message window.
    struct SSpeechHost final : ISpeechLauncherHost {
        CProgram* program = nullptr;
        bool PostToMessageWindow(UINT message) override;
        CDcvStudy* ReportStudy() override;
        bool IsReadingReport() override;
        IReportPanel* FindReportPanel(CDcvStudy* study) override;
        bool IsClosing() override;
        bool PageSpeechUsable() override;
        std::string PageSpeechUser() override;
    };
    SSpeechHost m_speechHost;
    // The report frame's commands ("Spell checker") over the current study's panel.
    struct SReportFrameHost final : IReportFrameCommandHost {
        CProgram* program = nullptr;
        CReportPanel* CurrentReportPanel() override;
        bool CheckCollaborationControl() override;
        IToolbarMetrics* ReportFrameMetrics() override;
        bool SendCurrentReport() override;
    };
    SReportFrameHost m_reportFrameHost;
    std::unique_ptr<CReportFrameCommands> m_reportFrameCommands;
    // The dictation microphones and recorder (the dictation subsystem sets them).
    CDictationDevices m_dictation;
    std::unique_ptr<CDictationServices> m_speech;
    std::unique_ptr<CSpeechCommandLauncher> m_speechLauncher;
    std::unique_ptr<CProgramShortcutHost> m_shortcutHost;  // of the application's document shortcuts
    std::unique_ptr<CDocumentModelServices> m_modelServices;
    // The viewport's hosts and the image stream with its study registration.
    std::unique_ptr<CProgramPanelHost> m_panelHost;
    std::unique_ptr<CProgramTileHost> m_tileHost;
    std::unique_ptr<CProgramLocalizerHost> m_localizerHost;
    std::unique_ptr<CProgramMagnifiers> m_magnifiers;  // the open magic glasses
    std::unique_ptr<CProgramGridHost> m_gridHost;
    std::unique_ptr<CProgramCardPanels> m_cardPanels;  // drops, keys and the wheel of the side panels
    std::unique_ptr<CProgramSmartLinks> m_smartLinks;  // the pages' link lists reach it
    // The toolbar inputs over the current tile, and the images' enhanced copies.
    std::unique_ptr<CViewerInputs> m_inputs;
    // "CreatePS" and the annotation layer's presentation states.
    std::unique_ptr<class CPresentationStateCommand> m_presentationStates;
    std::unique_ptr<CProcessedCopyFactory> m_processedCopies;
    std::unique_ptr<CProgramStream> m_stream;
    std::unique_ptr<CStreamStudyServices> m_streamStudies;
    // The periodic cache-state work's host.
    std::unique_ptr<CProgramStatusTickHost> m_statusHost;
    std::unique_ptr<CProgramUserActivity> m_userActivity;  // the minute's activity post
    // The collaboration connection: the link's frames and its up and down
    // reach it through the hidden window.
    std::unique_ptr<CProgramCollabHost> m_collabHost;
    std::unique_ptr<CCollabServices> m_collabServices;
    // Outlives the session, whose study outlet uses it.
    std::unique_ptr<CProgramStudyOutletHost> m_studyHost;
    std::unique_ptr<CProgramFeatureOutletHost> m_featureHost;
    std::unique_ptr<CProgramCursorOutletHost> m_cursorHost;
    std::unique_ptr<CProgramMonitorOutletHost> m_monitorHost;
    std::unique_ptr<CProgramMagnifierOutletHost> m_magnifierHost;
    std::unique_ptr<class CProgramReportOutletHost> m_reportOutletHost;
    std::unique_ptr<CProgramSettingObjectsHost> m_settingObjectsHost;
    std::unique_ptr<CCollabSession> m_collabSession;
    // The session bookmarks record and replay through the session's
    // connection: they go before it.
    std::unique_ptr<CProgramBookmarkHost> m_bookmarkHost;
    std::unique_ptr<CSessionBookmarkList> m_bookmarks;
    // Session > "Collaboration..." and the archive's user list (41009); the
    // collaboration address the relay and direct partners reach.
    std::unique_ptr<CCollabWindow> m_collabWindow;
    std::unique_ptr<CCollabListener> m_collabListener;
    // The default hanging of the loaded document in the frames' grid.
    std::unique_ptr<CDocumentHanging> m_hanging;
    // The document a layout chosen at its loading is applied to.
    CDicomDoc* m_layoutDocument = nullptr;
    // Carries a cell's panel over its whole monitor and back.
    std::unique_ptr<CPanelFullscreenHost> m_fullscreen;
    // The layout toolbar's and menu's commands, over the frames' grid.
    CProgramLayoutCommands m_layoutCommands{m_frames};
    // What the viewer commands (paging, cine, zoom, presets, frames) act on.
    std::unique_ptr<CProgramViewerCommands> m_viewerCommands;
    // The image, mode and output commands' side, and the holds of the unbuilt ones.
    std::unique_ptr<CProgramCommandHosts> m_commandHosts;
    std::unique_ptr<CProgramAudio> m_audio;
    // The studies a dictation may go to ("Select study for recording").
    std::unique_ptr<class CProgramRecordList> m_recordList;
    std::unique_ptr<CProgramReadingCommands> m_readingCommands;
    // The series commands' operations (ProgramSeriesCommands.h).
    std::unique_ptr<CProgramSeriesCommands> m_seriesCommands;
    std::unique_ptr<CProgramReportCommands> m_reportCommands;
    // The application's command map, the frames' last stop (ProgramAppCommands.h).
    std::unique_ptr<CProgramAppCommands> m_appCommands;
    std::function<void(CDicomDoc&)> m_loaded, m_firstShown;
    std::function<void(CDicomDoc&, bool)> m_hangListener;
    int m_shownDocument = -1;  // the document whose first series were hung
    int m_finishedDocument = -1;  // the document whose loading ended last
    // The largest share of the current download shown so far: a study whose
    // download ended leaves the pump list, and the figure must not fall then.
    double m_loadShare = 0.0;
    // Launching programs' commands being carried out now (they may pump messages).
    int m_ddeDepth = 0;
    std::atomic<bool> m_hangQueued{false};  // a hang of arrived series is posted
    // document id -> study address and failure code (interface thread)
    std::map<int, std::pair<std::string, uint32_t>> m_failedStudies;
    std::vector<std::string> m_snapshotFiles;
    int m_exitCode = 0;
    int m_snapshotCode = -1;  // the snapshot run's own code, once decided
    bool m_started = false, m_shutDown = false;
    // The toolbar manager and the macro creator, over the application.
    std::unique_ptr<CCustomizeHosts> m_customize;
    // Every tile's annotation set, the annotation and scale-ruler layers and the show switches.
    std::unique_ptr<CProgramAnnotationHosts> m_annotationHosts;
    std::unique_ptr<CProgramSpineLabels> m_spineLabels;
    // The calibration menu's bodies and the image calibration wizard.
    std::unique_ptr<CProgramCalibration> m_calibration;
    // "SaveWindowLevelDialog" over the tile host's preset lists.
    std::unique_ptr<class CProgramLightSettings> m_lightSettings;
    uint64_t m_lastSettingsChange = 0;

public:
    // Told when the cache was cleared beside another viewer on its folder.
    static constexpr const char* kCacheSharedText =
        "Another viewer uses the cache folder: the studies this viewer lists and does not show were removed, "
        "the files the other viewer may be using were kept.";

private:
    // Clears the cache and says so when another viewer kept its files.
    void ClearCacheAndTell();
    // The viewer's own files of this run that a clearing end removes.
    SLocalFiles LocalFilesOfThisRun();
    // The archive ended the session while the viewer clears at the
    // session's end: the study closes, the cache empties, and the viewer's
    // own files go.
    void EndClearedSession();
    std::unique_ptr<CProgramCornerTexts> m_cornerTexts;

public:
    // The prefetch worker over the prefetch server (after Start).
    CProgramPrefetch* Prefetch() { return m_prefetch.get(); }
    // The documents' transfers (after Create).
    CDocumentTransfers* Transfers() { return m_transfers.get(); }

private:
    std::unique_ptr<CProgramPrefetch> m_prefetch;

public:
    // The key-image menus' commands and those of the images made here (33115-33118, 33131).
    CKeyImageCommands* KeyImageCommands() { return m_keyImages.get(); }

private:
    void InstallKeyImageCommands();
    void UninstallKeyImageCommands();
    std::unique_ptr<CKeyImageCommands> m_keyImages;

public:
    // The bracket of the grid operations: its flag and depth.
    CGridOperation& GridOperation() { return m_gridOperation; }

    // Sizes the grid for `count` series of that aspect: the grid leaves
    // its named layout, the grid mode becomes the series' one (15) and the
    // shown virtual page's pages are cut for them, pages added while series
    // remain (ProgramStackSeries.cpp).
    void PrepareGridForSeries(int count, double aspect);
    // The loaded document shows by the default hanging: the grid names no
    // layout and the grid mode is the series' one.
    void RecordDefaultHanging();
    // The grid leaves its named layout and takes the series' grid mode.
    void RecordSeriesGrid();

private:
    void ConnectGridOperation();
    CGridOperation m_gridOperation;
};
