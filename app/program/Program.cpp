#include "app/program/Program.h"
#include "app/program/ProgramAudio.h"
#include "reports/dictation/DictationCommands.h"
#include "reports/dictation/DictationServices.h"
#include "app/program/ProgramRecordList.h"
#include "reports/dictation/Microphone.h"
#include "app/program/ProgramReportCommands.h"
#include "app/program/ProgramSeriesCommands.h"
#include "app/frames/PanelFrames.h"
#include "app/program/ProgramViewSettings.h"
#include "app/shell/AppShell.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "app/shell/QVApp.h"
#include "app/frames/DisplayPalette.h"
#include "app/dialogs/AboutBox.h"
#include "app/settings/StartupCommandGroups.h"
#include "app/program/ProgramReportState.h"
#include "collaboration/AppOutlet.h"
#include "collaboration/CursorOutlet.h"
#include "collaboration/MagnifierOutlet.h"
#include "collaboration/MonitorOutlet.h"
#include "collaboration/StudyOutlet.h"
#include "app/program/KeyImageCommands.h"
#include "app/program/AnnotationHosts.h"
#include "app/program/ProgramSpineLabels.h"
#include "app/program/CalibrationHosts.h"
#include "app/program/CornerTextHosts.h"
#include "app/program/OptionsSheet.h"
#include "app/shell/CustomizableData.h"
#include "app/settings/StartupSwitches.h"
#include "app/shell/CustomizeApply.h"
#include "app/shell/SettingsChange.h"
#include "app/program/CommandHosts.h"
#include "app/program/ProgramAppCommands.h"
#include "app/program/CreatedImages.h"
#include "app/program/CustomizeHosts.h"
#include "app/program/DocumentShortcutHost.h"
#include "app/program/ImageMessages.h"
#include "app/program/LocalOpen.h"
#include "app/program/LocalizerHost.h"
#include "app/program/ProgramMagnifiers.h"
#include "app/program/ProgramFigures.h"
#include "app/frames/FrameClient.h"
#include "app/program/ProgramCardPanels.h"
#include "app/program/ProgramGridHost.h"
#include "app/program/ProgramSmartLinks.h"
#include "app/program/ProgramProfile.h"
#include "app/program/ProgramWindow.h"
#include "app/program/ReadingCommandHosts.h"
#include "app/program/ServerHosts.h"
#include "app/program/PacketSizeLines.h"
#include "app/program/ProgramSignIn.h"
#include "app/program/ProgramStream.h"
#include "app/program/ProgramViewerCommands.h"
#include "app/program/ProgramFileDownloads.h"
#include "app/program/ProgramPluginTools.h"
#include "app/program/ProgramPrintConfig.h"
#include "app/shell/AppReports.h"
#include "app/program/ReportOutletHost.h"
#include "app/program/ReportWindowHost.h"
#include "app/shell/CrashRecorder.h"
#include "dicom/DcvStudy.h"
#include "app/program/StatusTickHost.h"
#include "app/program/ProgramPrefetch.h"
#include "app/shell/ExitDrain.h"
#include "app/program/ServerPosts.h"
#include "app/program/ViewerInputs.h"
#include "app/program/PresentationStateCommand.h"
#include "app/program/ViewportHosts.h"
#include "imaging/ProcessedCopyAdapter.h"
#include "layout/GridCell.h"
#include "layout/PanelDescription.h"
#include "viewport/TileFactory.h"
#include "commands/LayoutCommands.h"
#include "commands/CommandManager.h"
#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "commands/ViewerCommands.h"
#include "dicom/DcvImage.h"
#include "dicom/QVPrivateBlock.h"
#include "dicom/QVReport.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "app/program/ProgramHanging.h"
#include "app/program/ProgramLightSettings.h"
#include "documents/DocumentModelServices.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/DesktopOpen.h"
#include "platform/Display.h"
#include "platform/FileSignature.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "platform/SessionEnd.h"
#include "platform/net/NetSession.h"
#include "server/IpcSession.h"
#include "reports/dictation/SpeechEngineService.h"
#include "reports/dictation/SpeechSettingsLink.h"
#include "reports/dictation/SpeechXmlPump.h"
#include "reports/dictation/SpeechStudy.h"
#include "reports/ipc/IPCXMLParser.h"
#include "reports/panels/GridReportPanel.h"
#include "reports/panels/ReportDrops.h"
#include "reports/panels/ReportFrame.h"
#include "reports/panels/KeyImageHost.h"
#include "reports/panels/ReportHooks.h"
#include "reports/panels/ReportPanel.h"
#include "reports/panels/ReportSpelling.h"
#include "reports/web/PatientFolderSite.h"
#include "reports/web/ReportLink.h"
#include "settings/TextCase.h"
#include "server/LoginTask.h"
#include "server/UserRights.h"
#include "stream/cache/MapList.h"
#include "server/AppendStudyCall.h"
#include "server/LaunchTextSink.h"
#include "server/PartnerSessionHost.h"
#include "server/StudyOpenInfoSink.h"
#include "server/UploadResultSink.h"
#include "server/StudyReadTask.h"
#include "server/StudyRequests.h"
#include "server/StudySessionServices.h"
#include "server/StudyPump.h"
#include "app/frames/FrameHooks.h"
#include "app/shell/SeriesOperations.h"
#include "app/settings/ViewerSettings.h"
#include "dicom/DcvGroup.h"
#include "platform/print/Printing.h"
#include "print/DicomPrintBackEnd.h"
#include "print/PrintManager.h"
#include "dicom/DcvStudy.h"
#include "resources/StringTable.h"
#include "settings/AppMessages.h"
#include "settings/ProtectedText.h"
#include "server/DocumentTransfers.h"
#include "server/PumpList.h"
#include "server/RequestEngine.h"
#include "server/ServerConnection.h"
#include "settings/LogWriter.h"
#include "settings/ModalityTable.h"
#include "settings/NotificationMessage.h"
#include "platform/OffscreenBitmap.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "stream/cache/QVCacheManager.h"
#include "viewport/ImagePanelHost.h"
#include "viewport/ImagePanel.h"
#include "widgets/ToolbarMetrics.h"
#include "viewport/SpineLabelRegistry.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"
#include "layout/PanelDescription.h"

namespace fs = std::filesystem;

namespace {

// A settings update script is a few steps of the shipped definition.
constexpr size_t kMaxSettingsScript = 4096;

// The file name of an execute string "[open("FILE")]", or empty.
std::string OpenRequestFile(const std::string& command) {
    static const std::string prefix = "[open(\"";
    if (command.compare(0, prefix.size(), prefix) != 0) return {};
    const size_t end = command.find('"', prefix.size());
    return end == std::string::npos ? std::string() : command.substr(prefix.size(), end - prefix.size());
}

size_t CountImages(CMultiDicomDocManager& manager) {
    size_t images = 0;
    manager.ForEachDocumentImage([&](CDcvImage*) { ++images; });
    return images;
}

}  // namespace

CProgram::CProgram(SProgramOptions options) : m_options(std::move(options)) {
    SAppServices services;
    services.frames = &m_frames;
    services.documents = this;
    services.messageBox = &m_box;
    services.cache = this;
    services.stream = this;
    services.profileUploader = this;
    services.overlayTemplates = &m_overlayTemplates;
    m_protocols = std::make_unique<CProgramHanging>(m_documents.Manager());
    services.hangingProtocols = &m_protocols->Protocols();
    services.seriesMatcher = &m_protocols->Matcher();
    m_mappedViews = std::make_unique<CProgramMappedViews>();
    services.mappedViews = m_mappedViews.get();
    m_crashRecorder = std::make_unique<CCrashRecorder>();
    services.crashRecorder = m_crashRecorder.get();
    m_figures = std::make_unique<CProgramFigures>();
    services.figures = m_figures.get();
    m_plugins = std::make_unique<CPluginList>();
    services.plugins = m_plugins.get();
    m_logUploads = std::make_unique<CProgramLogUploads>();
    services.logUploads = m_logUploads.get();
    m_prefetch = std::make_unique<CProgramPrefetch>();
    services.prefetch = m_prefetch.get();
    m_speech = std::make_unique<CDictationServices>();
    services.speech = m_speech.get();
    m_recordList = std::make_unique<CProgramRecordList>();
    services.recordList = m_recordList.get();
    m_app = std::make_unique<CQVApp>(services);
    InstallRecordList();
    m_speech->programFolder = [this] { return std::filesystem::path(m_app->Folders().GetProgramFolder()); };
    // A wrapper that is there but not trusted is said to the reader, not
    // only to the log.
    m_speech->refused = [this](const std::string& why) {
        SNotificationMsgData note;
        note.title = "Speech Recognition";
        note.text = why;  // stays until the reader closes it
        note.icon = 1;
        m_app->Notifications().PostNotification(note, 0);
        m_app->Notifications().RequestNotificationLayout();
    };
    InstallPluginHost();
    // Messages show in the kit's box; a snapshot run has nobody to answer
    // them, nor has a viewer started unattended (QV_UNATTENDED, a service or
    // a test driving it from outside): they are logged and take their defaults.
    const char* unattended = std::getenv("QV_UNATTENDED");
    const bool attended = m_options.snapshotFolder.empty() && !(unattended && *unattended && std::string(unattended) != "0");
    // Nor are the kit's dialogs: each ends at once with Cancel.
    m_app->KitWindows().SetUnattended(!attended);
    if (attended)
        m_box.SetScreen(
            [this](const std::string& text, const std::string& caption, unsigned style) {
                // The viewer's own messages belong to no frame in particular:
                // they show on the master frame (a worker's box goes to the
                // user-interface thread, which chooses its owner there).
                const HWND owner = m_app->IsUserInterfaceThread() ? m_frames.MasterFrameWindow() : nullptr;
                return m_app->Modal().ShowMessageBox(owner, text, caption, style);
            },
            [this](std::function<void()> task) { return Post(std::move(task)); },
            [this](const std::string& text, const std::string& caption, unsigned style,
                   const std::vector<std::pair<std::string, int>>& buttons, int closed) {
                const HWND owner = m_app->IsUserInterfaceThread() ? m_frames.MasterFrameWindow() : nullptr;
                return m_app->Modal().ShowChoiceBox(owner, text, caption, style, buttons, closed);
            });
    m_frames.SetApp(m_app.get());
    m_frames.SetStudyViews(&m_studyViews);
    m_frames.SetThumbnailSource(&m_thumbnails);
    m_thumbnails.SetApp(m_app.get());
    m_thumbnails.SetFrames(&m_frames);
    m_thumbnails.runningDownloads = [this] { return RunningStudyDownloads(); };
    m_thumbnails.studyHeaderText = [this](CDcvStudy& study) {
        return m_cornerTexts ? m_cornerTexts->StudyHeaderText(study) : std::string();
    };
    m_reportStudies.metrics = [this] {
        CAppShell* shell = m_frames.Shell();
        return shell ? m_frames.MetricsFor(shell->Panels().Report().hwnd) : nullptr;
    };
    m_reportStudies.onCurrentStudy = [this](CDcvStudy*, const std::string& title) { m_frames.ShowReportStudy(title); };
    m_frames.SetReportStudies(&m_reportStudies);
    m_reportWindowHost = std::make_unique<CProgramReportWindowHost>(*m_app, m_frames, m_reportStudies, m_documents.Manager());
    m_reportWindowHost->audio = [this] { return m_audio.get(); };
    m_app->ReportWindow().SetHost(m_reportWindowHost.get());
    m_frames.SetTabFrameOwner(m_reportWindowHost.get());
    InstallReportPanels();
    InstallPatientFolder();
    m_reportStudies.onPicked = [this](CDcvStudy* study) {
        return m_app->ReportWindow().OnReportTabSelected(m_reportWindowHost->ReportFrame(), study, 0) == 1;
    };
    m_documents.Attach(m_app.get(), &m_box, &m_app->Modal(), m_app.get());
    m_serverApp = std::make_unique<CProgramServerApp>(*m_app, m_documents, m_options.transferClock);
    m_serverApp->postBalloons = m_options.trayNotices;
    m_serverApp->showMessage = [this](const std::string& text, const std::string& caption, bool error) {
        m_box.Show(text, caption, IMessageBox::kOk, error ? IMessageBox::kStop : IMessageBox::kInformation);
    };
    // A failed or lost sign-in asks for name and password when somebody is there to answer.
    m_serverApp->canAsk = [this] { return !m_app->KitWindows().IsUnattended(); };
    SEngineConfig config;
    config.timeoutMs = m_options.requestTimeoutMs;
    m_engine = std::make_unique<CRequestEngine>(*m_serverApp, config);
    m_engine->SetProgramVersion(kProgramVersion);
    m_connection = std::make_unique<CServerConnection>(*m_engine, *m_serverApp);
    m_pumps = std::make_unique<CPumpList>(*m_serverApp);
    m_transferHost = std::make_unique<CProgramTransferHost>(*m_app, m_documents);
    m_transferHost->SetUserInterfacePost([this](std::function<void()> work) { return Post(std::move(work)); });
    m_cacheHost = std::make_unique<CProgramCacheHost>(*m_app);
    m_cacheHost->SetEngine(m_engine.get());
    m_serverApp->connectPrefetchServer = [this] {
        CPrefetchServer* server = m_prefetch ? m_prefetch->Server() : nullptr;
        return server && server->Connect();
    };
    m_connection->SetPumpList(m_pumps.get());
    m_connection->SetTransferHost(m_transferHost.get());
    // A failed sign-in or connect that the server layer has explained
    // already is not reported a second time as "Server connection failed".
    m_slot.beforeServerData = [this](const SServerIdentity& server) { EndSessionForAnotherServer(server); };
    m_slot.aroundServerData = [this](const std::function<bool()>& read) {
        const int before = m_serverApp->MessagesShown();
        const bool ok = read();
        if (!ok && m_serverApp->MessagesShown() != before) m_documents.Manager().App().showOpenErrors = false;
        return ok;
    };
    m_documents.onDocumentFinalized = [this](int id) {
        if (CDicomDoc* document = m_documents.Manager().FindDocument(id)) OnDocumentLoaded(*document);
        else SetFinishingProgress(-1);  // gone meanwhile: its progress ends all the same
        if (m_collabSession) m_collabSession->Study().DocumentFinished();
    };
    m_documents.onDocumentState = [this](int state) { OnDocumentState(state); };
    m_documents.isAppending = [this] { return m_ipcSession && m_ipcSession->ViewState() == CIpcSession::kAppending; };
    // The message window's load progress shows on the master frame.
    m_app->loadShare = [this] { return LoadShare(); };
    m_app->showLoadText = [this](const std::string& text) {
        m_frames.ShowLoadText(text);
        // The study headers of the strips show each download's share too:
        // the strips draw again only the headers whose share moved.
        if (m_window) m_window->RunExclusive([this] { m_frames.UpdateThumbnails(); });
        else m_frames.UpdateThumbnails();
    };
    // After a launch request: the frames, then the report frame and the
    // patient folder as the user set them to open (never in standby).
    m_documents.bringFramesForward = [this] {
        m_app->ShowAllFrames();
        if (CAppShell* shell = m_frames.Shell(); shell && !m_app->IsStandby()) shell->Panels().BringForwardAfterRequest();
    };
    // A request that waited behind a dialog comes back the way it came.
    m_documents.runRequest = [this](const std::string& command, DdeReply reply) {
        ExecuteDdeRequest(command, std::move(reply));
    };
    // A peer's open or close, applied here, is the holder's doing.
    m_documents.checkCollaborationControl = [this] {
        return (m_collabSession && m_collabSession->Study().Applying()) ||
               m_app->Confirmations().CheckCollaborationControl(false);
    };
    m_documents.recentFiles = &m_app->RecentFiles();
    // A launch request brings a waiting viewer up: frames made, standby left.
    m_documents.prepareForRequest = [this] {
        if (!m_app->Confirmations().CheckCollaborationControl(false)) return false;
        if (m_frames.MainFrameWindows().empty() && !m_frames.CreateMainFrames()) {
            m_box.Show("Low resources in file qvstation at line 34223", "Fatal error", IMessageBox::kOk,
                       IMessageBox::kStop);
            PostQuitMessage(1);
            return false;
        }
        if (m_app->IsStandby()) m_app->SetStandby(false);
        return true;
    };
    // Standby reads and clears the launch text's report modes and runs an
    // execute string that waited behind a nested loop.
    m_app->standbyHooks.inputModes = [this] {
        const SLaunchAppState& app = m_documents.Manager().App();
        return app.dictationOnly || app.transcription;
    };
    m_app->standbyHooks.clearInputModes = [this] {
        SLaunchAppState& app = m_documents.Manager().App();
        app.dictationOnly = app.transcription = false;
    };
    m_app->standbyHooks.runPendingDde = [this] { return m_documents.Manager().RunQueuedDdeCommand(); };
    // Shift+Insert typed into the current report study's page.
    m_app->pasteIntoReportField = [this] {
        CReportPanel* panel = ReportPanelOf(m_reportStudies.CurrentStudy());
        return panel && panel->PasteIntoFocusedField();
    };
    m_documents.setCurrentModality = [this](const std::string& modality) {
        if (modality.empty()) m_app->SetCurrentModality(0);
        else m_app->SetCurrentModalityByName(modality);
    };
    // The document's study list changed (it became current while loading,
    // or gained images): the strips follow it and draw only what changed.
    m_documents.refreshThumbnails = [this] { m_frames.UpdateThumbnails(); };
    m_documents.dropStudyPanels = [this](CDcvStudy* study) {
        // The thumbnail panels drop the closing study before it goes, and
        // its report lets go of it (a read still under way finds no study).
        m_thumbnails.ForgetStudy(study);
        m_frames.RefreshThumbnails();
        // The print list lets go of the study's images before they go.
        if (m_print)
            m_print->RemoveFiguresIf([study](CDcvImage* image) {
                auto* group = image != nullptr ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr;
                return group == nullptr || group->study == study;
            });
        if (m_reports) m_reports->ForgetStudy(study);
        // Its report panels close: a message posted to one earlier would
        // find the study gone.
        if (CAppShell* shell = m_frames.Shell()) shell->Panels().ReportPanels().CloseStudyPanels(study);
        // So do the report pages in grid cells.
        CGridReportPanel::ForgetStudy(study);
    };
    m_documents.confirmReportState = [this](const std::string& key) {
        CDicomDoc* document = m_documents.Manager().CurrentDocument();
        if (document == nullptr || !m_app || !m_reports) return 1;
        // What the reader typed into the current report's page is part of it.
        if (!m_reports->IsDictationMode())
            if (CReportPanel* panel = ReportPanelOf(m_reportStudies.CurrentStudy())) {
                m_askingBeforeClose = true;
                panel->ReadPageIntoReport(0x9FF);
                m_askingBeforeClose = false;
            }
        HWND owner = m_frames.ActiveFrameWindow();
        if (owner == nullptr) owner = m_frames.MasterFrameWindow();
        auto* metrics = const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(owner));
        const bool* prompts = m_app->Options().changePrompt;
        int32_t warn = 1;
        m_app->Settings().GetInt("Frame/Warnings/EnablePSWarning", warn, false);
        CProgramReportStateHost host(*m_reports, *m_app, m_box, [this] { m_app->PumpAllMessages(); });
        host.thumbnails = &m_thumbnails;
        host.sessionClosing = [this] { return m_studyHost && m_studyHost->ClosingForPeer(); };
        return CheckReportsBeforeClosing(*document, key, host, ReportPromptMask(prompts), warn != 0, metrics, owner,
                                         [this, owner](CReportStateUpdateWnd& window) {
                                             return m_app->Modal().RunModalDialog(window, owner);
                                         });
    };
    m_documents.createSecondaryCapture = [this](CDcvImage* image, std::string& seriesUid, int64_t number,
                                                const std::string& description, int64_t& seriesId) {
        return m_figures->CaptureImage(image, seriesUid, number, description, seriesId);
    };
    m_documents.onIpcNotice = [this](const std::string& name, const std::string& success) {
        if (m_ipcSession) m_ipcSession->OnDocumentNotice(name, success);
    };
    m_documents.onOpenResult = [this](bool success, const std::string& text) {
        if (m_ipcSession) m_ipcSession->ReplyIpcOpen(CIpcSession::kOwnTransaction, success, text);
    };
    m_serverApp->onPartnerSignIn = [this](const SLoginRecord& record) {
        if (m_signIn) m_signIn->SignInDone(record);
    };
    m_documents.isServerConnectionLocal = [this] { return m_connection->IsLocal(); };
    // Switching study views: a document comes back with the grid it had.
    m_documents.keepLayout = [this](int id) {
        if (!m_hanging || !m_hanging->GetDocument() || m_hanging->GetDocument()->Id() != id) return SKeptLayout{};
        return m_hanging->Keep();
    };
    m_documents.restoreLayout = [this](int id, const SKeptLayout& kept) {
        CDicomDoc* document = m_documents.Manager().FindDocument(id);
        if (!m_hanging || !document) return false;
        bool restored = false;
        if (m_window) m_window->RunExclusive([&] { restored = m_hanging->Restore(*document, kept); });
        else restored = m_hanging->Restore(*document, kept);
        return restored;
    };
    // The cells let go of a document's images before it goes.
    m_documents.onDocumentDetached = [this](int id) {
        // A closed document undoes the budget's out-of-memory reductions.
        CProgramMappedViews::ApplyLimits(m_app->MappedViewLimit(), m_app->BigBitmapLimit());
        if (m_hanging && m_hanging->GetDocument() && m_hanging->GetDocument()->Id() == id) {
            m_hanging->Clear();
            m_frames.RefreshThumbnails();
        }
        if (m_panelHost) m_panelHost->ForgetCurrentImage();
        if (m_stream) m_stream->SetShowing(false);
        // Another document is shown: the report frames keep none of this one's studies.
        m_app->ReportWindow().ResetReportFrames();
    };
    // The archive's stream opens with its server data, before any study comes.
    m_slot.onServerRead = [this](const SServerIdentity& server) {
        m_readSession = server.sessionId;
        ApplyServerData();
        if (!m_stream || (server.scheme != "http" && server.scheme != "https")) return;
        const SLaunchAppState& launch = m_documents.Manager().App();
        m_stream->OnServerRead(server, launch.streamPort, launch.streamPortSecure,
                               uint32_t(std::min(m_options.requestTimeoutMs, 5000)));
    };
}

CProgram::~CProgram() { Shutdown(); }

void CProgram::EndSessionForAnotherServer(const SServerIdentity& server) {
    const SServerAddress connected = m_connection->Connected();
    if (connected.host.empty() || server.scheme == "file" || server.host.empty()) return;
    const bool sameServer = EqualNoCase(connected.host, server.host) && connected.port == server.port &&
                            EqualNoCase(connected.scheme, server.scheme);
    // The session a launch text names, against the one the last read was
    // for (the archive may have renewed the connection's own since).
    const bool sameSession =
        server.sessionId.empty() || m_readSession.empty() || server.sessionId == m_readSession;
    if (sameServer && sameSession) return;
    LogPerfEvent(("another archive or session: the session at " + connected.host + " ends").c_str());
    // The studies this launch closed give their reports back as their
    // documents are deleted (on the image scheduler): that must reach the
    // archive while its session holds, so the sign-off waits for them.
    for (const int id : m_documents.Manager().DocumentsBeingDeleted())
        if (!m_documents.Manager().WaitDocumentDestroyed(id, 10000))
            LogPerfEvent("another archive: a closed study's document was not gone within 10 s of the sign-off");
    // The reader's settings go to the archive they came from, before the
    // session there ends; then the archive hears the sign-off.
    if (m_profile) m_profile->PostNow([this] { m_app->SaveSettings(true); });
    CLogoutTask signOff(*m_connection);
    signOff.Run();
}

void CProgram::ApplyServerData() {
    // Signed in: the user's profile from the archive comes into force.
    // Only a signed-in session asks the archive for more: after a
    // cancelled sign-in each request would ask for the password again.
    // The activity signal says the reader worked only while one is signed in.
    m_app->UserActivity().SetSignedOut(m_connection->NotSignedIn());
    if (m_connection->NotSignedIn()) return;
    // The archive's profile in force: the machine's settings it
    // changed reach the running viewer (frames, sizes, units).
    if (m_profile && m_profile->ApplyAfterServerRead())
        if (CAppShell* shell = m_frames.Shell()) shell->MachineSettings().LoadLocalSettings(false);
    // The archive's DICOM printers, and what the cache holds for the archive.
    if (m_printConfig) m_printConfig->RequestDicomPrintConfig();
    // The archive learns where others reach this viewer for collaboration.
    if (m_collabWindow && m_collabListener) m_collabWindow->Register();
    // This user's bookmarks on this archive.
    if (m_bookmarks) m_bookmarks->LoadBookmarkNames();
    if (m_statusHost) m_statusHost->OnServerConnected();
    ApplyIpcLogging();
    // Crash records and net dumps left by earlier runs go to the archive.
    m_app->SendLogFiles();
}

void CProgram::ApplyIpcLogging() {
    if (!m_partnerMessages) return;
    int32_t logging = 0;
    m_app->Settings().GetInt(kIpcLoggingSetting, logging, false);
    m_partnerMessages->SetMode(logging != 0);
}

bool CProgram::Create(const std::string& folder, int64_t size, int64_t safety) {
    m_cache = std::make_unique<CQVCacheManager>(*m_cacheHost, folder, uint64_t(size));
    // The configured size is the limit, down to the start-up check's minimum
    // (a later change of the limits has a floor of its own).
    m_cache->SetSafety(uint64_t(safety));
    m_spaceMaker = std::make_unique<CProgramSpaceMaker>(*m_cache);
    m_app->SetCacheSpaceMaker(m_spaceMaker.get());
    m_transfers = std::make_unique<CDocumentTransfers>(*m_pumps, *m_connection, *m_cache);
    m_transfers->SetManager(&m_documents.Manager());
    // On the pump's thread: the document is finalized on the interface thread.
    m_transfers->onLoadingEnded = [this](int id) { Post([this, id] { OnLoadingEnded(id); }); };
    // A new series is hung at once, not on the next tick; arrivals until the
    // hang runs share one.
    m_transfers->onSeriesStarted = [this](int) {
        if (!m_hangQueued.exchange(true) && !Post([this] {
                m_hangQueued = false;
                HangArrivedSeries();
            }))
            m_hangQueued = false;
    };
    m_transfers->onStudyFailed = [this](int id, const std::string& address, uint32_t code) {
        Post([this, id, address, code] { m_failedStudies[id] = {address, code}; });
    };
    // Frames the archive sends apart from their objects follow the in-use
    // per-modality image class and quality levels (settings changed while a
    // document is open apply from the next one on). Asked on import threads.
    m_transfers->compressionSetting = [this](const std::string& modality) {
        const CViewerSettings& viewer = m_app->Viewer();
        const int32_t value = viewer.InUseCompression(m_app->GetModalityId(modality));
        return value == kViewerKeys[kVkCompression].sentinel ? viewer.InUseCompression(0) : value;
    };
    m_transfers->levelCount = [this](const std::string& modality, bool prefetch) {
        return int32_t(m_app->GetModalityLayoutOption(modality, prefetch));
    };
    m_slot.Install(m_transfers.get());
    return true;
}

void CProgram::LoadIndex() {
    if (m_cache && !m_cache->ReloadIndex()) LogPerfEvent("cache index unreadable: the cache starts empty");
    // What a dead viewer left behind (a download killed half way, the frames
    // of a study it showed) goes now, unless another viewer runs on the cache.
    if (m_cache) m_cache->ReclaimLeftovers();
}

bool CProgram::ChangeFolder(const std::string& folder) { return m_cache && m_cache->ChangeRoot(folder); }

void CProgram::ApplyNetworkSettings() {
    // The engine and the connection were made before the settings were read;
    // nothing has been sent yet.
    const SSpecialSettings& special = m_app->Special();
    SEngineConfig config;
    config.timeoutMs = m_options.requestTimeoutMs;
    config.useProxy = special.useProxy;
    config.caFile = special.caFile;
    SNetOptions net;
    net.timeoutMs = config.timeoutMs;
    net.caFile = config.caFile;
    m_connection->SetNetOptions(net);
    if (!config.caFile.empty() && !m_connection->CaFileError().empty()) {
        m_box.Show("The certificate authorities of " + config.caFile +
                       " cannot be read, so only the system's authorities are trusted: " +
                       m_connection->CaFileError(),
                   "Connection", IMessageBox::kOk, IMessageBox::kWarning);
        config.caFile.clear();
    }
    m_engine->Configure(config);
}

void CProgram::SetLimits(int64_t size, int64_t safety) {
    if (m_cache) m_cache->SetLimits(uint64_t(size), uint64_t(safety));
}

void CProgram::PurgeOldStudies() {
    const SCacheSettings& settings = m_app->CacheSettings();
    if (m_cache && settings.purge && settings.purgeDays > 0) m_cache->PurgeOld(uint32_t(settings.purgeDays));
}

void CProgram::CheckDiskSpace() {
    if (m_cache) m_cache->CheckDiskSpace();
}

void CProgram::ClearForExit() {
    if (m_cache) m_cache->ClearCache();
    DeleteLocalFiles(LocalFilesOfThisRun());
}

SLocalFiles CProgram::LocalFilesOfThisRun() {
    SLocalFiles files;
    files.logsFolder = folders::LogsFolder();
    files.tempFolder = m_app->GetTempFolder();
    files.launchFile = m_documents.Manager().App().lastLaunchFile;
    return files;
}

// How long the clearing waits for the closed document's loaders.
constexpr int kClearedSessionWaitMs = 30000;

void CProgram::EndClearedSession() {
    LogPerfEvent("the archive ended the session: the study closes and the cache and local files are cleared");
    // Taken first: closing the document forgets nothing of it, but the
    // files go only once nothing reads them.
    const SLocalFiles files = LocalFilesOfThisRun();
    CMultiDicomDocManager& manager = m_documents.Manager();
    CDicomDoc* document = manager.CurrentDocument();
    const int id = document ? document->Id() : -1;
    manager.CloseDicomDoc(true);
    // The cache keeps the studies a document holds, and a closed document
    // goes on a worker once its loaders are done: the clearing waits for it.
    for (int waited = 0; id >= 0 && waited < kClearedSessionWaitMs && !manager.WaitDocumentDestroyed(id, 10); waited += 10)
        m_app->PumpAllMessages();
    if (m_cache) ClearCacheAndTell();
    m_app->StatusTick(0);
    const int deleted = DeleteLocalFiles(files);
    m_documents.Manager().App().lastLaunchFile.clear();
    LogPerfEvent("local files deleted", uint64_t(deleted));
}

void CProgram::WriteState() {
    if (m_cache && !m_cache->SaveIndex()) LogPerfEvent("the cache index cannot be written");
}

void CProgram::EmptyQuietly() {
    if (m_cache) ClearCacheAndTell();
}

bool CProgram::Start(const std::vector<std::string>& args) {
    m_started = true;
    // A viewer started after another one ended in this process (a restart
    // in-process) sends again and hears the next end of its session: the
    // abort and the session's end were the ended viewer's.
    ResumeNetworkExchanges();
    CSessionEnd::Reset();
    SetImagePixelsFactory(&m_pixels);
    // 8-bit pictures carry the application's grey display palette (also on
    // the clipboard); a failed copy to the screen is told to the log.
    LOGPALETTE palette;
    CreateDisplayPalette(palette, true);
    std::array<RGBQUAD, 256> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = RGBQUAD{palette.palPalEntry[i].peBlue, palette.palPalEntry[i].peGreen, palette.palPalEntry[i].peRed, 0};
    SetOffscreenPalette(table);
    SetOffscreenFailureLog([](const std::string& text) { LogPerfEvent(text.c_str()); });
    // Every glyph of the widget kit, tinted with the application's colours.
    m_frames.Toolbars().CreateIcons(&m_app->Colors());
    // The private block's accessor traces every call; standard output is
    // for the program's own results.
    SetQVPrivateBlockTrace({});
    // Before the frames start: their side panels register for dropped links as they are made.
    m_cardPanels = std::make_unique<CProgramCardPanels>(*m_connection);
    m_cardPanels->commands = [this]() -> ITQCom* { return m_app->Commands(); };
    m_cardPanels->activePanel = [this]() -> CImagePanel* { return m_panelHost ? m_panelHost->GetActivePanel() : nullptr; };
    m_cardPanels->collaborationControl = [this] { return m_app->Confirmations().CheckCollaborationControl(false); };
    m_cardPanels->wheelChangesMode = [this](int delta) { return WheelStepsInteractionMode(m_frames.FrameHost(), delta); };
    SetCardPanelHost(m_cardPanels.get());
    if (!m_app->InitInstance(args)) {
        m_exitCode = m_app->ExitCode();
        return false;
    }
    m_transferHost->ReadSettings();
    ApplyNetworkSettings();
    // A termination signal breaks off the exchanges in progress, so the
    // viewer ends at once instead of when a held reply times out.
    m_app->SetTerminationHook([] { AbortNetworkExchanges(); });
    // A viewer started only for a request ("/dde") is not the user's: a
    // print request closes it again, through its master frame.
    CMultiDicomDocManager& documents = m_documents.Manager();
    documents.userControl = m_app->CommandLine().m_shellCommand != CCmdLineInfo::FileDDE;
    documents.closeMainWindow = [this] {
        HWND main = m_frames.MasterFrameWindow();
        if (!main && m_app->MessageWindow()) main = m_app->MessageWindow()->Handle();
        if (main) PostMessage(main, WM_CLOSE, 0, 0);
    };
    // The study model's document hooks go to the documents.
    m_modelServices = std::make_unique<CDocumentModelServices>(*m_app);
    SetStudyModelServices(m_modelServices.get());
    StartViewerHosts();
    m_hanging = std::make_unique<CDocumentHanging>(m_frames.Collection());
    m_hanging->prepareGrid = [this](int count, double aspect) { PrepareGridForSeries(count, aspect); };
    m_protocols->box = &m_box;
    m_protocols->ownerFrame = [this] {
        HWND active = m_frames.ActiveFrameWindow();
        return active ? active : m_frames.MasterFrameWindow();
    };
    // The settings window's update scripts (they fill the lists their
    // items read next, "UpdateSpeechRecogEngines();" and the others): the
    // shipped definition's own steps, any of the registry's commands, run
    // at once in order. (The layout steps' reader took only grid steps, so
    // the engine and microphone lists stayed empty.)
    m_protocols->runSettingsScript = [this](const std::string& script) {
        ITQCom* registry = m_app->Commands();
        if (!registry || script.size() > kMaxSettingsScript) return;
        Corvane::CMacroData steps;
        steps.ParseText(script, registry);
        for (const Corvane::SCommandData& step : steps.Steps())
            if (step.command) step.command->Run(step.data.Get());
    };
    m_protocols->rereadSettings = [this] {
        m_app->LoadUserProfile(0);
        if (CAppShell* shell = m_frames.Shell()) shell->MachineSettings().LoadLocalSettings(true);
    };
    m_protocols->Install(*m_app, m_frames.Collection());
    m_protocols->openAllStudies = [this](int) { StackSeries(nullptr, 5); };
    m_protocols->applyLayout = [this](const std::string& text) {
        CDicomDoc* document = m_layoutDocument ? m_layoutDocument : m_documents.Manager().CurrentDocument();
        if (!m_hanging || !document) return false;
        m_hanging->ApplyLayout(*document, text);
        return true;
    };
    CommandsContainer* registry = m_app->Commands();
    m_fullscreen = std::make_unique<CPanelFullscreenHost>(registry ? &registry->GetShortcuts() : nullptr);
    SetPanelFullscreenHost(m_fullscreen.get());
    if (registry) {
        m_viewerCommands = std::make_unique<CProgramViewerCommands>(*m_panelHost, *m_tileHost, m_frames.Collection());
        m_viewerCommands->shell = [this] { return m_frames.Shell(); };
        m_viewerCommands->refreshInfoPanel = [this] { m_app->RefreshInfoPanel(); };
        m_viewerCommands->leaveLayout = [this] {
            if (m_gridHost) m_gridHost->ApplyCurrentLayout();
        };
        m_viewerCommands->rights = [this] { return m_connection->Rights(); };
        m_viewerCommands->tell = [this](const std::string& text, const std::string& caption) {
            m_app->Modal().ShowMessageBox(m_frames.ActiveFrameWindow(), text, caption, kMbOk | kMbIconExclamation);
        };
        m_viewerCommands->showReportWindow = [this] { m_app->ReportWindow().ShowReportWindow(true); };
        m_viewerCommands->reportFrameHidden = [this] {
            if (m_reportWindowHost && m_reportWindowHost->HasCollaborationSession()) m_reportWindowHost->SendPanelShow();
        };
        InstallViewerCommands(*registry, m_viewerCommands.get());
        ConnectPluginPresets();
        m_commandHosts = std::make_unique<CProgramCommandHosts>(*m_panelHost);
        m_commandHosts->copyToClipboard = [this](CTileImg& tile) { m_figures->CopyTileToClipboard(tile); };
        m_figures->InstallSaveImage(*registry, {m_app.get(),
                                                [this]() -> CTileImg* {
                                                    CImagePanel* panel =
                                                        m_panelHost ? m_panelHost->GetActivePanel() : nullptr;
                                                    return panel ? panel->GetFirstViewTile() : nullptr;
                                                },
                                                [this] {
                                                    HWND active = m_frames.ActiveFrameWindow();
                                                    return active ? active : m_frames.MasterFrameWindow();
                                                },
                                                [this] {
                                                    CCommandManager* commands = m_app->CommandManager();
                                                    CTQSystemItem* overlays =
                                                        commands ? commands->GetVariable(kPresentationOverlaysList)
                                                                 : nullptr;
                                                    return overlays ? overlays->GetValue() : 2;
                                                },
                                                [this](HWND owner, const std::string& page) {
                                                    m_protocols->OpenSettingsWindow(page, owner);
                                                }});
        m_printSystem = print::CreateCupsPrintSystem();
        {
            CPrintManager::SHost host;
            host.printSystem = m_printSystem.get();
            host.settings = &m_app->Settings();
            host.ownerFrame = [this] {
                HWND active = m_frames.ActiveFrameWindow();
                return active ? active : m_frames.MasterFrameWindow();
            };
            host.metrics = [this](HWND frame) { return const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(frame)); };
            host.runDialog = [this](CQVDialog& dialog, HWND owner) { return m_app->Modal().RunModalDialog(dialog, owner); };
            host.log = [](const std::string& line) { LogPerfEvent(line.c_str()); };
            host.tell = [this](HWND owner, const std::string& text) {
                m_app->Modal().ShowMessageBox(owner, text, "Print", kMbOk | kMbIconExclamation);
            };
            host.messageBox = [this](HWND owner, const std::string& text, const std::string& caption, unsigned style) {
                return m_app->Modal().ShowMessageBox(owner, text, caption, style);
            };
            host.openSettings = [this](HWND owner, const std::string& page) {
                m_protocols->OpenSettingsWindow(page, owner);
            };
            host.studyLabel = [this]() -> std::string {
                CDicomDoc* document = m_documents.Manager().CurrentDocument();
                if (document == nullptr || !m_cornerTexts) return {};
                for (CDcvStudy* study : document->Studies())
                    if (study != nullptr && study->GetListPositionKind() == 1) return m_cornerTexts->StudyLabelText(*study);
                return {};
            };
            // Films go to the printers of the archive's DICOM print
            // configuration, the client's folders and logs in the data folder.
            host.dicom.configPath = [this]() -> std::string {
                const CRefPtr<CQVDprCfg> config = m_printConfig ? m_printConfig->Current() : CRefPtr<CQVDprCfg>();
                return config ? config->File().string() : std::string();
            };
            host.dicom.baseFolder = folders::DataFolder();
            host.dicom.logLimit = [this] {
                int32_t limit = kDefaultDicomLogSize;
                m_app->Settings().GetInt("Special/DicomLogSize", limit, false);
                return static_cast<int>(limit);
            };
            m_print = std::make_unique<CPrintManager>(std::move(host));
        }
        m_figures->InstallPrint(*registry, m_print.get());
        m_commandHosts->collaborationControl = [this] { return m_app->Confirmations().CheckCollaborationControl(false); };
        m_commandHosts->exitViewer = [this] {
            // Layout editing ends before the layout is stored on the way out.
            m_frames.Collection().SetEditMode(false);
            if (CQVWnd* window = m_app->MessageWindow()) PostMessage(window->Handle(), WM_CLOSE, 0, 0);
        };
        m_commandHosts->quit = [this] {
            m_frames.Collection().SetEditMode(false);
            m_app->QuitOrStandby();
        };
        m_commandHosts->ddeRunning = [this] { return m_ddeDepth > 0; };
        m_commandHosts->closeCurrentDocument = [this] { m_documents.Manager().CloseDicomDoc(false); };
        m_commandHosts->bookmarkStudy = [this] {
            if (m_bookmarks) m_bookmarks->SaveSessionBookmark(false, true);
        };
        m_commandHosts->restoreStudy = [this] {
            if (m_bookmarks) m_bookmarks->RestoreSessionBookmark();
        };
        m_commandHosts->emptyCache = [this] {
            if (m_cache && m_box.Show("Delete all files in the cache directory?", "Empty cache", IMessageBox::kYesNo,
                                      IMessageBox::kWarning) == IMessageBox::IDYES)
                ClearCacheAndTell();
        };
        m_commandHosts->settings = &m_app->Settings();
        m_commandHosts->downloadFile = [this](const std::string& path) {
            return m_fileDownloads && m_fileDownloads->Start(path);
        };
        m_commandHosts->modes = &m_modes;
        m_commandHosts->openNeighbourStudy = [this](int direction) { OpenNeighbourStudy(direction); };
        m_commandHosts->askYesNo = [this](int textId, const std::string& key) {
            return m_app->Confirmations().AskYesNoById(textId, 0, key);
        };
        m_commandHosts->collection = &m_frames.Collection();
        m_commandHosts->speechEngines = [this] {
            std::vector<SListedEngine> usable;
            for (const SSpeechEngineEntry& engine : m_app->SpeechSettings().ConfiguredEngines())
                if (engine.enabled && IsEngineListedForSettings(m_speech->Wrapper(), engine.name)) {
                    // The maker's name is shown; the engine's settings key
                    // is the folder its user name and password go into,
                    // where the machine settings read them.
                    const std::string vendor = CSpeechEngineSettings::GetEngineVendorLabel(engine.id);
                    const std::string key = m_app->SpeechSettings().GetEngineKey(engine.name);
                    usable.push_back({engine.id, vendor.empty() ? engine.name : vendor, key.empty() ? engine.name : key});
                }
            return usable;
        };
        m_commandHosts->Install(*registry, m_app->CommandManager());
        // The dictation recorder and its Audio toolbar and menu commands.
        m_audio = std::make_unique<CProgramAudio>(*m_app);
        if (!m_audio->Install(*registry, m_app->CommandManager(), m_dictation)) m_audio.reset();
        // The in-process speech engine: the settings page's reconnection and
        // the main frame's engine menu.
        m_commandHosts->reconnectEngine = [this] {
            if (CSpeechEngineService* engine = m_audio ? m_audio->SpeechEngine() : nullptr)
                engine->Control().ReconnectDragon();
            else if (m_audio)
                m_audio->StartSpeechEngine(&m_box);
        };
        // "Download voice commands": the file chooser over the active window.
        m_commandHosts->exportVoiceCommands = [this] {
            ExportDictationCommandsAsked(GetActiveWindow(), [this](const std::string& path) {
                return m_app->Confirmations().AskYesNo(path + " already exists.\nDo you want to replace it?",
                                                       "Download voice commands", "");
            });
        };
        // The speech engine menu's entries are the master frame's commands.
        for (int32_t id = kCommandSpeechEngineFirst; id <= kCommandSpeechEngineLast; ++id)
            SetCommandBody(*registry, id, [this, id](Corvane::ICommandData*) {
                if (HWND master = m_frames.MasterFrameWindow())
                    SendMessage(master, 0x0111 /* WM_COMMAND */, WPARAM(id), 0);
                return 0;
            });
        m_frames.SetSpeechEngineDialog([this](int dialog, int flag) {
            if (CSpeechEngineService* engine = m_audio ? m_audio->SpeechEngine() : nullptr)
                engine->Control().RunMenuDialog(dialog, flag != 0);
        });
        m_commandHosts->connectedMikeTypes = [this] {
            m_dictation.ProbeDevices();
            return (m_dictation.FirstFamilyConnected() ? 1u : 0u) | (m_dictation.SecondFamilyConnected() ? 2u : 0u);
        };
        // Every WM_COMMAND id the frames do not take ends in the application's map.
        m_appCommands = std::make_unique<CProgramAppCommands>(*m_app, m_frames);
        m_appCommands->ddeRunning = [this] { return m_ddeDepth > 0; };
        m_appCommands->toggleInfoPanel = [this] {
            if (m_viewerCommands) m_viewerCommands->ToggleInfoFrame();
        };
        m_appCommands->newDocument = [this] { m_studyViews.NewStudyView(); };
        m_appCommands->useProxy = [this](bool on) {
            m_app->SetUseProxy(on);
            if (m_engine) m_engine->SetUseProxy(on);
        };
        // Every view of the document's images makes its changeable items
        // (the measurements' texts) again and repaints where one changed: at
        // 32975 and when the machine's settings bring a new "Settings/MeasureCM".
        auto refreshImageViewItems = [this] {
            CTileHostBatch batch;
            ForEachDocumentImage([](CDcvImage* image) {
                image->ForEachView([](IImageView* view) {
                    if (auto* tile = dynamic_cast<CTileImg*>(view)) CProgramAnnotationHosts::Remeasure(*tile);
                });
            });
        };
        m_appCommands->remeasure = refreshImageViewItems;
        m_frames.SetRefreshImageViewItems(refreshImageViewItems);
        m_frames.SetWriteUserProfile([this] { m_app->SaveSettings(true); });
        m_appCommands->calibrationRulersShown = [this] {
            return m_annotationHosts && m_annotationHosts->CalibrationRulersShown();
        };
        m_appCommands->showCalibrationRulers = [this](bool shown) {
            if (m_annotationHosts) m_annotationHosts->ShowCalibrationRulers(shown);
        };
        m_appCommands->repaintActivePages = [this] {
            if (m_panelHost) m_panelHost->RepaintPanels();
        };
        m_appCommands->Install();
        // The report panel of the current study, in the report frame.
        auto currentReportPanel = [this]() -> IReportPanel* {
            CAppShell* shell = m_frames.Shell();
            CDcvStudy* study = m_reportStudies.CurrentStudy();
            return shell && study ? shell->Panels().ReportPanels().FindReportPanel(study) : nullptr;
        };
        m_readingCommands = std::make_unique<CProgramReadingCommands>(*m_panelHost);
        m_readingCommands->refreshReportPanel = [currentReportPanel] {
            if (IReportPanel* panel = currentReportPanel()) panel->Refresh(0, false, false);
        };
        m_readingCommands->autoFindLocalizers = [this](bool on) {
            if (CAppShell* shell = m_frames.Shell(); shell && shell->Switches())
                shell->Switches()->Display().SetLocalizersAutoFind(on ? 1 : 0);
        };
        m_readingCommands->collaborationControl = [this] {
            return m_app->Confirmations().CheckCollaborationControl(false);
        };
        // The snap pop-up opens over the main frame on the cursor's monitor,
        // else the master frame.
        m_readingCommands->frameAt = [this](POINT screen, const IToolbarMetrics*& metrics) -> HWND {
            HWND chosen = nullptr;
            const HMONITOR monitor = MonitorFromPoint(screen, MONITOR_DEFAULTTONULL);
            for (HWND frame : m_frames.MainFrameWindows())
                if (monitor != nullptr && MonitorFromWindow(frame, MONITOR_DEFAULTTONULL) == monitor) chosen = frame;
            if (chosen == nullptr) chosen = m_frames.MasterFrameWindow();
            metrics = chosen != nullptr ? m_frames.MetricsFor(chosen) : nullptr;
            return chosen;
        };
        // Plug-ins that draw their own scouts follow the switch.
        m_readingCommands->scoutOverlayChanged = [this](bool on) {
            m_panelHost->ApplyScoutOverlay();
            m_plugins->BroadcastSwitch(kPluginNotifyScoutOverlay, on ? 1 : 0);
        };
        // The CAD part switches change the mark classes every tile draws.
        m_readingCommands->cadDisplayFlags = [this] { return m_tileHost ? m_tileHost->GetCADMarkerMask() : 0x380; };
        m_readingCommands->storeCadDisplayFlags = [this](int flags) {
            if (!m_tileHost || !m_tileHost->SetCADMarkerMask(flags)) return false;
            SetCadMarkerOptions(m_app->Options(), flags);
            return true;
        };
        InstallReadingCommands(*registry, m_app->CommandManager(), m_readingCommands.get());
        // "ShowAboutBox" over the master frame, on its metrics.
        SetCommandBody(*registry, kCommandShowAboutBox, [this](Corvane::ICommandData*) {
            const HWND frame = m_frames.MasterFrameWindow();
            const IToolbarMetrics* metrics = frame != nullptr ? m_frames.MetricsFor(frame) : nullptr;
            if (metrics == nullptr) return 0;
            // The box only reads its metrics.
            CTQAboutBox box(const_cast<IToolbarMetrics*>(metrics));
            // The upgrade program the archive offered, kept in the plug-ins folder.
            std::string upgradeProgram;
            if (m_pluginTools)
                for (const auto& tool : m_pluginTools->KnownTools())
                    if (tool->installer.find("qvpatch") != std::string::npos ||
                        tool->pluginFile.find("qvpatch") != std::string::npos) {
                        upgradeProgram = tool->localPath.string();
                        box.SetOffer(kProgramVersion, tool->version);
                        break;
                    }
            // The viewer restarts: with a study open the reader agrees first.
            box.onUpdate = [this] {
                const int state = m_app->AppState();
                if (state == 0 || state == 5) return true;
                return m_box.Show(std::string(LoadStringText(42690)), std::string(LoadStringText(42691)),
                                  IMessageBox::kYesNo, IMessageBox::kWarning) == IMessageBox::IDYES;
            };
            if (box.Create(frame, CQVApp::GetProductTitle(), m_app->GetVersionText())) box.DoModal();
            if (box.UpdateChosen()) {
                m_app->SetUpgradeProgram(upgradeProgram);
                m_app->LaunchUpgrade();
            }
            return 0;
        });
        // "ShowHelpContents": the help file the server profile names, opened
        // by the desktop. The value comes from outside: only an existing
        // local PDF, HTML or text file is opened, never a program or an address.
        SetCommandBody(*registry, kCommandShowHelpContents, [this](Corvane::ICommandData*) {
            const std::string help = m_app->Options().helpUrl;
            if (help.empty()) return 0;
            if (!IsOpenableDocument(help)) {
                LogPerfEvent("the help file is not a local PDF, HTML or text file; not opened");
                return 0;
            }
            std::string error;
            if (!OpenWithDesktop(help, error)) LogPerfEvent(error.c_str());
            return 0;
        });
        m_smartLinks->Install(*registry, m_app->CommandManager());
        // The series commands, on the current document's series.
        m_seriesCommands = std::make_unique<CProgramSeriesCommands>(*m_panelHost, m_frames.Collection());
        m_seriesCommands->currentDocument = [this] { return m_documents.Manager().CurrentDocument(); };
        m_seriesCommands->hang = [this](CDicomDoc& document) {
            if (m_hanging) Hang(document);
        };
        m_seriesCommands->collaborationControl = [this] {
            return m_app->Confirmations().CheckCollaborationControl(false);
        };
        m_seriesCommands->seriesChanged = [this] {
            if (m_collabSession) m_collabSession->Study().SendStudyStructureAndActiveImage();
        };
        InstallSeriesCommands(*registry, m_app->CommandManager(), m_seriesCommands.get());
        // The report commands, on the report panel of the current study.
        m_reportCommands = std::make_unique<CProgramReportCommands>();
        m_reportCommands->currentPanel = currentReportPanel;
        InstallReportCommands(*registry, m_reportCommands.get());
        // Frame command 33445: the rest of the active image panel's current
        // image, when it came at a reduced quality level.
        m_frames.SetStreamCurrentImage([this] {
            CImagePanel* panel = m_panelHost ? m_panelHost->GetActivePanel() : nullptr;
            CTileView* view = panel ? panel->GetFirstView() : nullptr;
            CTileImg* tile = view ? view->GetTile() : nullptr;
            if (tile && m_tileHost && m_tileHost->ReloadLossyImage(*tile)) view->Invalidate();
        });
        // "MagicGlass" opens a new magic glass at the pointer.
        m_magnifiers = std::make_unique<CProgramMagnifiers>(m_app->Options());
        m_magnifiers->unit = [this] {
            const IToolbarMetrics* metrics = m_frames.MetricsFor(m_frames.MasterFrameWindow());
            return metrics ? 32.0f * metrics->GetUIScale() : 32.0f;
        };
        m_magnifiers->fallbackCentre = [this](POINT& centre) {
            RECT r{};
            HWND frame = m_frames.MasterFrameWindow();
            if (!frame || !GetWindowRect(frame, &r)) return false;
            centre = POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            return true;
        };
        m_magnifiers->workArea = [] {
            // The largest monitor the viewer shows on.
            RECT largest{0, 0, 0, 0};
            for (const SMonitorInfo& monitor : GetMonitors()) {
                const RECT& r = monitor.rcMonitor;
                if (std::max(r.right - r.left, r.bottom - r.top) > std::max(largest.right, largest.bottom))
                    largest = RECT{0, 0, r.right - r.left, r.bottom - r.top};
            }
            return largest;
        };
        m_magnifiers->post = [this](std::function<void()> task) { Post(std::move(task)); };
        m_magnifiers->panels = [this] {
            return m_panelHost ? m_panelHost->Panels() : std::vector<CImagePanel*>{};
        };
        if (m_panelHost) m_panelHost->magnifiers = m_magnifiers.get();
        SetCommandBody(*registry, kCommandMagicGlass, [this](Corvane::ICommandData*) {
            if (m_magnifiers) m_magnifiers->Open();
            return 0;
        });
        // "SetEnhancedROI" shows the glass in its enhanced mode, or hides it.
        SetCommandBody(*registry, kCommandSetEnhancedRoi, [this](Corvane::ICommandData* data) {
            int32_t argument = -1;
            if (!IntArgument(data, argument)) argument = -1;
            if (!m_magnifiers || !ImagePanelHostOrDefault().CheckCollaborationControl()) return 0;
            m_magnifiers->SwitchEnhanced(argument);
            return 0;
        });
        m_documents.closeMagnifiers = [this] {
            if (m_magnifiers) m_magnifiers->CloseAll();
        };
        // The localizer and hash-mark modes and the grid's fill mode start as the profile says.
        if (CCommandManager* commands = m_app->CommandManager()) LoadListSwitches(*commands, m_app->Settings());
        // The image commands are there while a panel is active; the session's
        // while a view session is open. Nothing opens the archive's view
        // sessions yet: an open document stands for one until then.
        m_panelHost->onActiveChanged = [this](CImagePanel*, CImagePanel* now) {
            SStartupCommandGroups& groups = m_app->CommandGroups();
            if (now) groups.image.EnableAll();
            else groups.image.DisableAll();
            // The obstetric tools while an ultrasound image is active.
            CTileView* view = now != nullptr ? now->GetFirstView() : nullptr;
            CDcvImage* image = view != nullptr && view->GetTile() != nullptr ? view->GetTile()->GetImage() : nullptr;
            if (image != nullptr && image->GetModality() == kModalityUS) groups.obstetric.EnableAll();
            else groups.obstetric.DisableAll();
            // The mammography tools (snaps, view progression) while a
            // mammogram is. The CAD group follows the archive's plug-in list.
            if (image != nullptr && image->GetModality() == kModalityMG) groups.mammography.EnableAll();
            else groups.mammography.DisableAll();
            RefreshSessionGroup();
            if (m_smartLinks) m_smartLinks->ShowActiveState();
            if (m_spineLabels) m_spineLabels->OnActivePanelChanged();
            if (m_readingCommands) ShowSelectedImageMarks(m_app->CommandManager(), *m_readingCommands);
            // The "Series ordering" items show the order of the active series.
            if (auto* series = image != nullptr ? dynamic_cast<CDcvGroup*>(image->GetGroup()) : nullptr)
                FollowSeriesOrder(m_app->CommandManager(), m_seriesCommands.get(), series->orderingMode);
        };
    }
    m_thumbnails.SetHanging(m_hanging.get());
    m_layoutCommands.gridLinesLocked = &m_app->Options().lockedGridLines;
    // "SetGridMode" kinds 3 and 4: the active study's series, or every study's.
    m_layoutCommands.fillSeries = [this](CGridPage& page, bool activeStudy, int first) {
        CDicomDoc* document = m_documents.Manager().CurrentDocument();
        if (!m_hanging || !document) return 0;
        if (m_hanging->GetDocument() != document) m_hanging->Source().SetDocument(document);
        return m_hanging->FillPage(page, activeStudy ? ActiveStudy() : nullptr, first);
    };
    m_layoutCommands.hasActiveStudy = [this] { return ActiveStudy() != nullptr; };
    m_layoutCommands.seriesCount = [this](bool activeStudy) {
        const CDcvStudy* study = activeStudy ? ActiveStudy() : nullptr;
        int count = 0;
        if (m_hanging)
            for (const SDocumentSeries& s : m_hanging->Source().ListSeries()) count += s.study && (!study || s.study == study);
        return count;
    };
    m_layoutCommands.stackSeries = [this](CGridCell* cell, int mode) { StackSeries(cell, mode); };
    m_thumbnails.stackStudyObjects = [this](CDcvStudy& study, int mode, const std::string& page) {
        StackStudyObjects(study, mode, page);
    };
    m_thumbnails.stackStudyObjectsInCell = [this](CDcvStudy& study, int mode, CGridCell& cell) {
        StackStudyObjectsInCell(study, mode, cell);
    };
    // Key images leave the report from the strip under the same rule as the tiles' attach tool.
    m_thumbnails.reportEditable = [this](CDcvStudy& study) {
        return m_reports && m_reports->IsReportReadOnly(&study) == 0 && m_reports->MayAttachToReport(&study);
    };
    m_thumbnails.reportFiguresChanged = [this](CDcvStudy& study) {
        if (m_tileHost) m_tileHost->OnReportFiguresChanged(&study);
    };
    m_thumbnails.deleteCreatedImage = [this](CDcvImage& image) {
        return m_panelHost && DeleteCreatedImage(*m_panelHost, image);
    };
    m_layoutCommands.imagesShownChanged = [this] {
        if (ISpineLabelRegistry* labels = m_spineLabels ? m_spineLabels->Labels() : nullptr) labels->UpdateAll();
    };
    if (registry) InstallLayoutCommands(*registry, m_app->CommandManager(), &m_layoutCommands);
    m_customize = std::make_unique<CCustomizeHosts>(*m_app, [this](std::function<void()> task) { return Post(std::move(task)); });
    m_customize->Install();
    m_window = std::make_unique<CProgramWindow>();
    m_imageMessages = std::make_unique<CProgramImageMessages>(*m_window);
    ConnectPluginImageNotifications();
    if (!m_window->Create()) {
        m_exitCode = kExitMessageWindow;
        return false;
    }
    // Old studies leave the cache at start and then every hour while no
    // document is open, as the purge settings say.
    PurgeOldStudies();
    m_window->StartPeriodic(3600000, [this] {
        if (!m_documents.Manager().CurrentDocument()) PurgeOldStudies();
    });
    // Objects that come without pixels get them from image pumps.
    if (m_transfers) m_transfers->messages = m_imageMessages.get();
    auto post = [this](std::function<void()> task) { Post(std::move(task)); };
    m_localOpen = std::make_unique<CLocalOpen>(m_documents.Manager(), post);
    m_localOpen->showMessage = [this](const std::string& caption, const std::string& text) {
        m_box.Show(text, caption, IMessageBox::kOk, IMessageBox::kWarning);
    };
    InstallSpeechMessages();
    StartStudySessions();
    if (m_options.edition) m_options.edition->Started(*this, args);
    // What was said while the program started shows once its loop runs.
    m_box.ShowPending();
    return true;
}

void CProgram::InstallSpeechMessages() {
    auto user = std::make_unique<CSpeechFileUserCalls>();
    user->show = [this](const std::string& text, const std::string& caption) {
        m_box.Show(text, caption, IMessageBox::kOk, IMessageBox::kWarning);
    };
    user->askYesNo = [this](const std::string& text, const std::string& caption) {
        return m_box.Show(text, caption, IMessageBox::kYesNo, IMessageBox::kWarning) == IMessageBox::IDYES;
    };
    m_speechUser = std::move(user);
    m_speechLog = std::make_unique<CSpeechErrorLog>(folders::LogsFolder());
    const std::string_view name = LoadStringText(1002);
    m_speechMessages = std::make_unique<CSpeechMessageWriter>(m_app->SpeechSettings(), *m_speechUser, *m_speechLog,
                                                              name.empty() ? "Corvane PACS Viewer" : std::string(name));
    // The settings page's engine choice and the engine's user reach the
    // engines; the templates an engine needs are read from the archive.
    m_speechLink = std::make_unique<CSpeechSettingsLink>(*m_app);
    m_speechLink->download = [this](const std::string& name) { return DownloadSpeechSetupFile(name); };
    if (CAppShell* shell = m_frames.Shell())
        shell->MachineSettings().SetSpeechEngines(m_speechLink.get(), protected_text::DefaultKeyFile());
    const auto refresh = [this] {
        // Until a template has arrived its engine gets no message.
        m_speechLink->DownloadSetupFiles();
        // The dictation switch for the loaded microphone type; the server's
        // model lists count from the next classification on.
        if (CDictationMicrophone* microphone = m_audio ? m_audio->Microphone() : nullptr) {
            int32_t type = 0;
            m_app->Settings().GetInt("Settings/Audio/SpeechMikeType", type, false);
            microphone->Switch(type, m_app->IsStandby());
        }
        std::string push, four;
        m_app->Settings().GetString("Server/spmiketypes/PushButton", push, false);
        m_app->Settings().GetString("Server/spmiketypes/FourPosition", four, false);
        m_dictation.LoadFamilies(push, four);
        if (m_audio) m_audio->StartSpeechEngine(&m_box);
        // The wrapper's part of the start-up, with the engine's values.
        const CSpeechEngineValues& values = m_app->EngineValues();
        const char* fluency = "Fluency Direct";
        m_speech->Wrapper().StartUp(
            m_app->SpeechSettings().FindUsableSpeechEngine(m_app->SpeechEngine().id) == kSpeechEngineWrapper,
            values.Get(fluency, "UN"), values.Get(fluency, "PW"), values.Get(fluency, "AC"), values.Get(fluency, "CD"));
    };
    refresh();
    m_app->speechEnginesLoaded = refresh;
    m_app->fileDictationStarted = [this](CDcvStudy* study) { SpeechTrigger(study, 2); };
}

bool CProgram::DownloadSpeechSetupFile(const std::string& name) {
    const SServerAddress server = m_connection->Connected();
    if (server.host.empty() || !m_cache || !m_pumps) return false;
    CSpeechXmlPump::SHooks hooks;
    hooks.arrived = [this](const std::string& file, const std::string& text) {
        Post([this, file, text] {
            if (!SetTemplateText(m_app->SpeechSettings(), file, text))
                LogPerfEvent(("speech template too long: " + file.substr(0, 128)).c_str());
        });
    };
    hooks.failed = [this] {
        if (CQVWnd* window = m_app->MessageWindow()) PostMessage(window->Handle(), appmsg::kSpeechXmlFailed, 0, 0);
    };
    hooks.log = m_speechLog.get();
    CRefPtr<CSpeechXmlPump> pump(new CSpeechXmlPump(*m_pumps, *m_connection, *m_cache, name,
                                                    SpeechSetupFileAddress(server.scheme, server.host, server.port, name),
                                                    std::move(hooks)));
    pump->Start();
    return true;
}

void CProgram::SpeechTrigger(CDcvStudy* study, int trigger) {
    if (!m_speechMessages || !study) return;
    m_speechMessages->BuildSpeechTemplateMessages(SpeechStudyOf(*study), trigger);
}

void CProgram::StartStudySessions() {
    CommandsContainer* commands = m_app->Commands();
    CScheduler* http = m_app->GetHttpScheduler();
    CQVWnd* window = m_app->MessageWindow();
    if (!commands || !http || !window) return;
    CMultiDicomDocManager& manager = m_documents.Manager();
    // Partner programs talk to the session over the local channel; their
    // replies go back on it.
    CLocalChannelServer& channel = m_app->Channel();
    m_partnerMessages = std::make_unique<CIPCXMLParser>(
        [&channel](int partner, const std::string& text) {
            SChannelFrame frame{kFrameCopyData, 1, text};
            if (!channel.SendToPartner(partner, frame)) LogPerfEvent("partner message not delivered; bytes", text.size());
        },
        [&channel] { return channel.HasPartner(); });
    m_partnerHost = std::make_unique<CPartnerSessionHost>(*m_connection, *commands, manager, m_cache.get());
    IIPCParser& sender = m_options.ipcSender ? *m_options.ipcSender : *m_partnerMessages;
    m_ipcSession = std::make_unique<CIpcSession>(sender, *m_partnerHost);
    for (const std::string& command : PartnerCommandNames()) m_partnerMessages->RegisterCommand(command, m_ipcSession.get());
    ApplyIpcLogging();
    m_app->SetPartnerTextHandler(
        [this](int partner, const std::string& text) { m_partnerMessages->Receive(partner, text); });
    m_ipcSession->UseConnection(m_connection.get());
    m_launchTexts = std::make_unique<CLaunchTextSink>(*m_app, manager, *m_ipcSession);
    m_openInfo = std::make_unique<CStudyOpenInfoSink>(*m_app, manager, *m_ipcSession);
    m_studyRequests =
        std::make_unique<CStudyRequests>(*m_ipcSession, manager, *m_pumps, *m_connection, *m_launchTexts);
    m_studyServices = std::make_unique<CStudySessionServices>(*m_studyRequests, manager);
    // A report link dropped on a grid panel puts its archive page into the cell.
    m_studyServices->SetReportLink([this](void* window, const std::string& text) {
        SGridReportContext context;
        context.server = ReportLinkServer();
        context.viewSessionId = m_documents.Manager().App().viewSessionId;
        if (context.viewSessionId.empty()) context.viewSessionId = m_connection->ViewSessionId();
        context.findStudy = [this](const std::string& uid) { return m_reportStudies.FindOpenStudy(uid); };
        context.reportSetup = m_reportPanelFactory ? &m_reportPanelFactory->Setup() : nullptr;
        context.openImagePanel = [this](CGridPage& page, const SReportLinkData& link) -> std::unique_ptr<ICellPanel> {
            if (!m_hanging) return nullptr;
            return m_hanging->MakeImagePanel(page, link.study, link.sopUid, ReadLinkNumber(link.frameNum, kMaxLinkFrameNumber));
        };
        return CGridReportPanel::PutReportIntoCell(static_cast<HWND>(window), text, context);
    });
    m_signIn = std::make_unique<CProgramSignIn>(*m_connection, manager, *http, *m_ipcSession,
                                                [this](std::function<void()> task) { Post(std::move(task)); });
    m_signIn->showBox = [this](const std::string& text, bool stop) {
        m_box.Show(text, "Sign Off", IMessageBox::kOk, stop ? IMessageBox::kStop : IMessageBox::kInformation);
    };
    m_signIn->askYesNo = [this](const std::string& text, const std::string& key) {
        return m_app->Confirmations().AskYesNo(text, "Sign Off", key);
    };
    m_signIn->closeDocument = [&manager] { return manager.CloseDicomDoc(false); };
    m_signIn->serverDataRead = [this] { ApplyServerData(); };
    m_signIn->afterClosedDocuments = [&manager](std::function<void()> then) {
        return manager.WhenClosedDocumentsGone(std::move(then));
    };
    m_signIn->saveSession = [this] {
        // Kept here only: the session an upload needs has just ended, and an
        // upload now would ask the reader to sign in again.
        m_app->SaveWindowLayout();
        m_app->SaveSettings(false);
    };
    m_studyServices->SetLogin([this](const std::string& scheme, const std::string& host, uint16_t port,
                                     const std::string& user, const std::string& session, const std::string& password) {
        return m_signIn->Login(scheme, host, port, user, session, password);
    });
    // Partners ask for the download's progress, and hear it on every fifth tick.
    m_partnerHost->Hooks().loadPercent = [window] { return window->IsLoadProgressActive() ? window->LastPercentage() : 0; };
    m_app->tellLoadProgress = [this](int percent) {
        if (m_ipcSession) m_ipcSession->NotifyIpcOpenProgress(CIpcSession::kOwnTransaction, percent);
    };
    m_partnerHost->Hooks().standby = [this] { m_app->SetStandby(true); };
    m_partnerHost->Hooks().logoff = [this](const std::string& transaction, int loginSessionId) {
        m_signIn->Logout(transaction, loginSessionId);
    };
    // The Session menu's "Sign Off" is the reader's own sign-off (asked, and
    // said good-bye to); the Help menu's uploads send on demand what the
    // sign-in sends by itself.
    if (ITQCom* registry = m_app->Commands()) {
        SetCommandBody(*registry, kCommandSignOff, [this](Corvane::ICommandData*) {
            m_signIn->Logout();
            return 0;
        });
        SetCommandBody(*registry, kCommandSendLogFiles, [this](Corvane::ICommandData*) {
            m_app->SendLogFiles();
            return 0;
        });
        SetCommandBody(*registry, kCommandSendSessionLogs, [this](Corvane::ICommandData*) {
            m_app->SendSessionLogs();
            return 0;
        });
        SetCommandBody(*registry, kCommandCollaboration, [this](Corvane::ICommandData*) {
            if (m_collabWindow) m_collabWindow->Open();
            return 0;
        });
    }
    m_shortcutHost = std::make_unique<CProgramShortcutHost>(manager, *m_connection, *m_pumps, *m_launchTexts);
    m_app->SetDocumentShortcutHost(m_shortcutHost.get());
    // "Add or change calibration rulers" and "Clear" leave the user drawing
    // calibration rulers (annotation mode 14) with no mouse tool.
    // (Choosing mode 14 has already put the mouse tool away.)
    m_shortcutHost->interactionMode = [this](int mode) { m_modes.SetInteractionMode(mode); };
    m_shortcutHost->stopRecording = [this] { m_dictation.StopRecording(); };
    m_shortcutHost->mouseToolMode = [this](int mode) {
        if (m_modes.MouseToolMode() != mode) m_modes.SetMouseToolMode(mode);
    };
    InstallStudySessionCommands(*commands, m_studyServices.get());
    m_app->openListStudy = [this](int direction) { OpenNeighbourStudy(direction); };
    window->SetMessageHandler(appmsg::kRefreshDocument, m_launchTexts.get());
    window->SetMessageHandler(appmsg::kLaunchTextForAppend, m_launchTexts.get());
    window->SetMessageHandler(appmsg::kStudyOpenInfo, m_openInfo.get());
    m_appendStudyCall = std::make_unique<CAppendStudyCall>(*m_app, *m_partnerHost);
    window->SetMessageHandler(appmsg::kAppendStudyRequest, m_appendStudyCall.get());
    m_profile = std::make_unique<CProgramServerProfile>(
        *m_app, *m_connection, *m_pumps, [this] { return m_cache.get(); },
        [this] { return m_documents.IsCollaborationConnected(); });
    window->SetMessageHandler(appmsg::kProfileData, m_profile.get());
    m_printConfig = std::make_unique<CProgramPrintConfig>(*m_app, *m_connection, *m_pumps,
                                                          [this] { return m_cache.get(); });
    window->SetMessageHandler(appmsg::kDprConfig, m_printConfig.get());
    // An open print window offers the printers of the configuration now.
    m_printConfig->SetChanged([this] {
        if (m_print) m_print->RefreshDicomPrinters();
    });
    m_packetSizeLines = std::make_unique<CPacketSizeLines>([this] {
        return m_panelHost && m_panelHost->activePagePanels ? m_panelHost->activePagePanels()
                                                            : std::vector<CImagePanel*>{};
    });
    window->SetMessageHandler(appmsg::kPacketSizeChanged, m_packetSizeLines.get());
    m_pluginTools = std::make_unique<CProgramPluginTools>(*m_app, *m_connection, *m_pumps, *m_plugins, m_box,
                                                          [this] { return m_cache.get(); }, m_engine->GetViewerVersion());
    window->SetMessageHandler(appmsg::kPluginList, m_pluginTools.get());
    window->SetMessageHandler(appmsg::kPluginTool, m_pluginTools.get());
    m_frames.SetPluginListRequest([this] { m_pluginTools->RequestPluginList(); });
    m_app->Settings().SetPluginListReader([this](const std::string& text) { m_pluginTools->ReadSettingsList(text); });
    m_pluginTools->Install(m_app->Commands());
    // The archive's "fd" entry offers the speech wrapper's engine; the
    // engines start again with it known.
    m_pluginTools->speechListTaken = [this](const std::vector<std::string>& shortNames) {
        if (!ApplyServerPluginList(shortNames, m_app->SpeechSettings(), m_speech->Wrapper())) return;
        m_app->SpeechEngine().SetById(m_app->SpeechEngine().id);
        if (m_app->speechEnginesLoaded) m_app->speechEnginesLoaded();
    };
    // The wrapper the archive's list installed is checked and loaded as at
    // a start; one loaded already stays until the next start.
    m_pluginTools->speechWrapperInstalled = [this](const CPluginTool& tool) {
        if (tool.pluginFile != CSpeechWrapperLaunchpad::kLibraryName) {
            LogPerfEvent(("speech wrapper: the archive's entry names " + tool.pluginFile.substr(0, 64) + ", not " +
                          CSpeechWrapperLaunchpad::kLibraryName + ": not loaded")
                             .c_str());
            return;
        }
        if (m_speech->Wrapper().Wrapper()) return;
        m_speech->LoadSpeechWrapper();
        if (m_speech->Wrapper().Wrapper() && m_app->speechEnginesLoaded) m_app->speechEnginesLoaded();
    };
    m_fileDownloads = std::make_unique<CProgramFileDownloads>(*m_app, *m_connection, *m_pumps, m_box,
                                                              [this] { return m_cache.get(); });
    InstallReports(*window);
    m_collabHost = std::make_unique<CProgramCollabHost>(*window, m_box);
    m_collabServices = std::make_unique<CCollabServices>(
        m_app->Modal(),
        [this](const std::string& section, const std::string& entry) {
            return m_app->GetProfileString(section, entry);
        },
        [this] { return const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(m_app->MasterFrame())); });
    // Without a session object collaboration is unavailable; the guard then
    // finds no session.
    m_collabSession = CreateCollabSession(*m_collabHost, *m_collabServices);
    if (m_collabSession) {
        for (UINT msg : {appmsg::kCollabFrame, appmsg::kCollabLinkUp, appmsg::kCollabLinkDown})
            window->SetMessageHandler(msg, &m_collabSession->Connection());
        m_app->SetCollaborationSession(m_collabSession.get());
        m_studyHost = std::make_unique<CProgramStudyOutletHost>(m_documents.Manager(), *m_connection, *m_app,
                                                               m_frames.Collection());
        CStudyOutlet& study = m_collabSession->Study();
        study.SetHost(m_studyHost.get());
        m_studyHost->applyLayout = [this](const std::string& text) {
            return m_protocols && m_protocols->applyLayout && m_protocols->applyLayout(text);
        };
        m_studyHost->hang = [this](CDicomDoc& document) {
            if (m_hanging) Hang(document);
        };
        // Session bookmarks: recorded and played back by the session's
        // connection, listed per archive and user in the registry store.
        m_bookmarkHost = std::make_unique<CProgramBookmarkHost>(m_documents.Manager(), *m_connection, *m_app, m_box);
        m_bookmarkHost->studyOfPeer = [this] { return m_studyHost && m_studyHost->OpenedFromPeer(); };
        CRegistryStore* store = m_app->RegistryStore();
        m_bookmarks = std::make_unique<CSessionBookmarkList>(
            *m_collabSession, *m_bookmarkHost, store ? *store : CRegistryStore::Default(), m_app->UserRegistryKey(),
            folders::DataFolder() / "SaveRestore");

        m_app->standbyHooks.offerBookmarks = [this] {
            if (m_bookmarks && m_bookmarks->HasBookmarks()) m_bookmarks->RestoreSessionBookmark();
        };
        // The shell's standby offers the bookmarks too; the session refresh saves
        // the open study quietly and brings the newest bookmark back.
        // Only what the refresh itself saved comes back.
        auto refreshed = std::make_shared<std::string>();
        m_frames.SetBookmarkHooks([this] { return m_bookmarks && m_bookmarks->HasBookmarks(); },
                                  [this] {
                                      if (m_bookmarks) m_bookmarks->RestoreSessionBookmark();
                                  },
                                  [this, refreshed] {
                                      if (m_bookmarks) *refreshed = m_bookmarks->SaveSessionBookmark(true, true);
                                  },
                                  [this, refreshed] {
                                      if (m_bookmarks && !refreshed->empty()) m_bookmarks->RestoreNamedBookmark(*refreshed);
                                      refreshed->clear();
                                  });
        // The display settings: the reader's own come back when a session
        // ends; a switch the reader changes goes to the peers.
        m_settingObjectsHost = std::make_unique<CProgramSettingObjectsHost>(
            *m_app, m_collabSession->Settings(),
            [this] { return m_frames.Shell() ? m_frames.Shell()->Switches() : nullptr; });
        m_collabSession->Settings().SetHost(m_settingObjectsHost.get());
        m_app->DisplaySwitches().Hooks().changed = [this](int variable) {
            if (m_settingObjectsHost) m_settingObjectsHost->SwitchChanged(variable);
        };
        // Panels travel as the addresses of their cells in the main grid.
        SetDescriptionCollection(&m_frames.Collection());
        if (m_panelHost) {
            m_featureHost = std::make_unique<CProgramFeatureOutletHost>(*m_panelHost, m_frames.Collection());
            m_collabSession->Feature().SetHost(m_featureHost.get());
        }
        // The peers' pointers: over the pages' base panels and tile views;
        // the records name panels by their cells' descriptions (above).
        if (m_gridHost) {
            m_cursorHost = std::make_unique<CProgramCursorOutletHost>(m_frames.Collection(), *m_gridHost);
            CCursorOutlet& cursor = m_collabSession->Cursor();
            cursor.SetHost(m_cursorHost.get());
            m_gridHost->collaborationState = [this] { return m_collabSession ? m_collabSession->App().state : 0; };
            m_gridHost->drawPeerCursors = [this](HWND panel, HDC dc) {
                if (m_collabSession) m_collabSession->Cursor().DrawPeerCursors(dc, panel);
            };
            if (m_panelHost)
                m_panelHost->drawPeerCursors = [this](CTileView& view, HDC dc) {
                    if (m_collabSession) m_collabSession->Cursor().DrawPeerCursors(dc, view.GetSafeHwnd());
                };
        }
        // The holder's active glass on every member.
        if (m_magnifiers && m_panelHost) {
            m_magnifierHost = std::make_unique<CProgramMagnifierOutletHost>(*m_magnifiers);
            m_magnifierHost->monitors = [this] {
                CAppShell* shell = m_frames.Shell();
                return shell ? CardMonitorsOf(shell->Frames()) : SCardMonitors{};
            };
            m_collabSession->Magnifier().SetHost(m_magnifierHost.get());
            m_panelHost->magnifierChanged = [this](IMagnifier& glass, int change) {
                if (!m_collabSession || !m_magnifiers || &glass != m_magnifiers->ActiveWindow()) return;
                CMagnifierOutlet& outlet = m_collabSession->Magnifier();
                switch (change) {
                    case IImagePanelHost::kMagnifierMoved: outlet.SendPosition(); break;
                    case IImagePanelHost::kMagnifierHidden: outlet.SendShow(); break;
                    case IImagePanelHost::kMagnifierSized: outlet.SendSize(); break;
                    case IImagePanelHost::kMagnifierZoomed: outlet.SendZoom(); break;
                    default: break;
                }
            };
        }
        // The holder's report reading on every member: the report and
        // transcription frames, the report records with their locks and
        // change bits, the upload replies (41015) and the dictation places.
        if (m_reports && m_reportWindowHost) {
            m_reportOutletHost =
                std::make_unique<CProgramReportOutletHost>(*m_app, *m_reports, *m_reportWindowHost, *m_connection);
            for (CReportPanelOutlet* outlet : m_collabSession->ReportOutlets()) outlet->SetHost(m_reportOutletHost.get());
            window->SetMessageHandler(appmsg::kCollabReport, &m_collabSession->Report());
            auto joined = [this] { return m_collabSession && m_collabSession->App().state == CAppOutlet::kJoined; };
            m_reportWindowHost->inSession = joined;
            m_reportWindowHost->sendPanelShow = [this] {
                m_collabSession->Report().SendShow();
                m_collabSession->Transcribe().SendShow();
                return 1;
            };
            if (m_reportHooks) {
                m_reportHooks->changedForPeers = [this, joined](CQVReport& report, bool sent) {
                    if (!joined()) return;
                    if (sent) m_collabSession->Report().SendSentChangedStatus(&report);
                    else m_collabSession->Report().SendSavedChangedStatus(&report);
                };
                m_reportHooks->replyForPeers = [this](CQVReport& report, std::string_view reply) {
                    if (m_collabSession) m_collabSession->Report().PostUpdateData(report, reply);
                };
            }
            // A report read from the archive goes to the members.
            auto usable = std::move(m_reports->reportUsable);
            m_reports->reportUsable = [this, usable, joined](CDcvStudy* study) {
                if (usable) usable(study);
                if (joined()) m_collabSession->Report().SendReportData(m_reports->ReportOf(study));
            };
        }
        // The members open and close the main frames the holder does.
        if (CAppShell* shell = m_frames.Shell()) {
            m_monitorHost = std::make_unique<CProgramMonitorOutletHost>(shell->Frames());
            m_collabSession->Monitor().SetHost(m_monitorHost.get());
            m_frames.SetCollaborationMonitorHooks(
                [this] {
                    return m_collabSession && m_collabSession->App().state == CAppOutlet::kJoined
                               ? m_collabSession->Monitor().SharedMonitorCount()
                               : -1;
                },
                [this](int index) {
                    if (m_collabSession) m_collabSession->Monitor().SendOpen(index);
                },
                [this](int index) {
                    if (m_collabSession) m_collabSession->Monitor().SendClose(index);
                });
        }
        m_documents.documentOpenedForPeers = [&study] { study.SendOpen(true); };
        m_documents.documentClosedForPeers = [&study] { study.SendClose(); };
        m_collabServices->SetSession(m_collabSession.get());
        SCollabWindowServices windowServices;
        windowServices.ownAddress = [this] {
            return m_app->GetProfileString("Local/Collaboration", "Address");
        };
        windowServices.caFile = [this] { return m_app->GetProfileString("Special", "CAFile"); };
        windowServices.messageWindow = [this] {
            return m_app->MessageWindow() ? m_app->MessageWindow()->Handle() : nullptr;
        };
        windowServices.metrics = [this] {
            return const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(m_app->MasterFrame()));
        };
        windowServices.shown = [this](HWND dialog) {
            if (CAppShell* shell = m_frames.Shell()) shell->Panels().SetCollaborationDialog(dialog);
        };
        m_collabWindow = std::make_unique<CCollabWindow>(*m_collabSession, *m_connection, m_app->Modal(),
                                                         std::move(windowServices));
        window->SetMessageHandler(appmsg::kCollabUserList, m_collabWindow.get());
        m_collabServices->onSessionChanged = [this] {
            if (CCollabUserListDialog* dialog = m_collabWindow ? m_collabWindow->Running() : nullptr)
                dialog->UpdateControls();
        };
        // Invitations and direct partners arrive on the collaboration
        // address; without one this viewer can only call others.
        const std::string address = m_app->GetProfileString("Local/Collaboration", "Address");
        if (!address.empty()) {
            m_collabListener = std::make_unique<CCollabListener>(*m_collabSession);
            m_collabListener->relaySource = [this] { return m_collabWindow->RelayAddress(0); };
            std::string error;
            if (!m_collabListener->Start(address, CAppOutlet::kDirectPort, error)) {
                LogPerfEvent(("Collaboration: no listener on " + address + ": " + error).c_str());
                m_collabListener.reset();
            }
        }
    }
    // The log files and the minute's activity signal go to the signed-in archive.
    m_logUploads->Attach(*m_app, *m_connection, *m_pumps);
    window->SetMessageHandler(appmsg::kLogFilesSent, m_logUploads.get());
    m_userActivity = std::make_unique<CProgramUserActivity>(*m_app, *m_connection, *m_pumps);
    m_app->UserActivity().SetSender(m_userActivity.get());
    window->SetMessageHandler(kMsgActivityPosted, m_userActivity.get());
    m_userActivity->viewSession = [this] { return m_documents.Manager().App().viewSessionId; };
    m_userActivity->sessionEnded = [this] { EndClearedSession(); };
    // "RefreshPatientFolder:" names the folder key of a patient's page.
    m_userActivity->refreshPatientFolder = [this](const std::string& key) {
        if (folder::CPatientFolderFrame* frame = m_folderSite ? m_folderSite->Frame() : nullptr) frame->RefreshPatient(key);
    };
    m_app->holdsStudy = [this](const std::string& uid) {
        CDicomDoc* document = m_documents.Manager().CurrentDocument();
        if (!document || uid.empty()) return false;
        for (CDcvStudy* study : document->Studies())
            if (study && study->studyInstanceUid == uid) return true;
        return false;
    };
    // Upload replies mark what the archive stored and refresh the thumbnails.
    m_uploadResults = std::make_unique<CUploadResultSink>(*m_app, manager);
    window->SetMessageHandler(appmsg::kImageFileSent, m_uploadResults.get());
    window->SetMessageHandler(appmsg::kStateSent, m_uploadResults.get());
    if (m_transfers) {
        m_transfers->openInfo = m_openInfo.get();
        m_transfers->session = m_ipcSession.get();
        m_transfers->uploadResults = m_uploadResults.get();
    }
    // The prefetch cycle's runs fill the cache from the prefetch server.
    if (m_transfers) {
        m_prefetch->Attach({m_app.get(), m_connection.get(), m_transfers.get(), &manager, [this] { return m_cache.get(); },
                            m_ipcSession.get()});
        m_prefetch->Server()->onConnected = [this](const SPrefetchAddress& server) {
            Post([this, server] {
                if (m_statusHost) m_statusHost->OnPrefetchServerConnected(server.scheme, server.host, server.port);
            });
        };
    }
}

IPeerLaunchTexts* CProgram::PeerLaunchTexts() { return m_studyRequests.get(); }

void CProgram::OpenNeighbourStudy(int direction) {
    if (!m_studyRequests || !m_launchTexts) return;
    const std::string study = direction > 0 ? m_launchTexts->NextListStudy() : m_launchTexts->PreviousListStudy();
    if (study.empty()) {
        m_box.Show(std::string(LoadStringText(direction > 0 ? 40366 : 40365)), std::string(), IMessageBox::kOk,
                   IMessageBox::kInformation);
        return;
    }
    // Nothing opens inside a nested loop or a message box: the message
    // window runs it once that has ended.
    if (m_app->IsModalStateLasting()) {
        const UINT command = direction > 0 ? appmsg::kCmdNextStudy : appmsg::kCmdPreviousStudy;
        m_app->PostToMessageWindow(0x0111 /* WM_COMMAND */, command, 0);
        return;
    }
    m_studyRequests->OpenListStudy(direction);
}

void CProgram::StopStudySessions() {
    if (!m_studyServices) return;
    if (m_app->Commands()) InstallStudySessionCommands(*m_app->Commands(), nullptr);
    m_app->openListStudy = nullptr;
    // Nothing more is posted once the schedulers stopped.
    m_app->UserActivity().SetSender(nullptr);
    m_app->holdsStudy = nullptr;
    if (m_logUploads) m_logUploads->Detach();
    m_app->SetPartnerTextHandler(nullptr);
    m_app->SetDocumentShortcutHost(nullptr);
    if (CQVWnd* window = m_app->MessageWindow()) {
        window->SetMessageHandler(appmsg::kRefreshDocument, nullptr);
        window->SetMessageHandler(appmsg::kLaunchTextForAppend, nullptr);
        window->SetMessageHandler(appmsg::kStudyOpenInfo, nullptr);
        window->SetMessageHandler(appmsg::kAppendStudyRequest, nullptr);
        window->SetMessageHandler(appmsg::kProfileData, nullptr);
        window->SetMessageHandler(appmsg::kDprConfig, nullptr);
        window->SetMessageHandler(appmsg::kPluginList, nullptr);
        window->SetMessageHandler(appmsg::kPluginTool, nullptr);
        window->SetMessageHandler(appmsg::kLogFilesSent, nullptr);
        window->SetMessageHandler(kMsgActivityPosted, nullptr);
        window->SetMessageHandler(appmsg::kImageFileSent, nullptr);
        window->SetMessageHandler(appmsg::kStateSent, nullptr);
        window->SetMessageHandler(appmsg::kPacketSizeChanged, nullptr);
        for (UINT msg : {appmsg::kCollabFrame, appmsg::kCollabLinkUp, appmsg::kCollabLinkDown, appmsg::kCollabReport})
            window->SetMessageHandler(msg, nullptr);
    }
    if (m_reportHooks) {
        m_reportHooks->changedForPeers = nullptr;
        m_reportHooks->replyForPeers = nullptr;
    }
    if (m_reportWindowHost) {
        m_reportWindowHost->inSession = nullptr;
        m_reportWindowHost->sendPanelShow = nullptr;
    }
    // Its link's threads end here; what they posted is freed with the window.
    if (m_app && m_app->Collaboration() == m_collabSession.get()) m_app->SetCollaborationSession(nullptr);
    if (m_collabServices) {
        m_collabServices->SetSession(nullptr);
        m_collabServices->onSessionChanged = nullptr;
    }
    if (CQVWnd* window = m_app ? m_app->MessageWindow() : nullptr)
        window->SetMessageHandler(appmsg::kCollabUserList, nullptr);
    m_collabListener.reset();
    m_collabWindow.reset();
    m_frames.SetCollaborationMonitorHooks(nullptr, nullptr, nullptr);
    if (m_panelHost) m_panelHost->magnifierChanged = nullptr;
    if (m_commandHosts) m_commandHosts->bookmarkStudy = m_commandHosts->restoreStudy = nullptr;
    m_frames.SetBookmarkHooks(nullptr, nullptr, nullptr, nullptr);
    if (m_app) m_app->standbyHooks.offerBookmarks = nullptr;
    m_bookmarks.reset();
    m_bookmarkHost.reset();
    if (m_app) m_app->DisplaySwitches().Hooks().changed = nullptr;
    m_collabSession.reset();
    m_settingObjectsHost.reset();
    m_cursorHost.reset();
    m_magnifierHost.reset();
    m_monitorHost.reset();
    m_reportOutletHost.reset();
    if (GetDescriptionCollection() == &m_frames.Collection()) SetDescriptionCollection(nullptr);
    m_collabServices.reset();
    m_frames.SetPluginListRequest(nullptr);
    if (m_pluginTools) m_pluginTools->Uninstall();
    m_app->Settings().SetPluginListReader(nullptr);
    if (m_transfers) {
        m_transfers->openInfo = nullptr;
        m_transfers->session = nullptr;
        m_transfers->uploadResults = nullptr;
    }
}

int CProgram::Run() {
    const int code = m_app->Run();
    return m_snapshotCode >= 0 ? m_snapshotCode : code;
}

void CProgram::InstallReportPanels() {
    SReportPanelSetup setup;
    setup.server = [this] { return m_connection ? ReportLinkServer() : SReportLinkServer(); };
    setup.viewSessionId = [this] {
        std::string session = m_documents.Manager().App().viewSessionId;
        return session.empty() && m_connection ? m_connection->ViewSessionId() : session;
    };
    // The document's states stop at 2 once it is built here: the page is
    // read back while a document is open and not being closed.
    setup.documentLoaded = [this] {
        CDicomDoc* document = m_documents.Manager().CurrentDocument();
        // The question before a close reads the page while the close waits for it.
        return document && (m_askingBeforeClose || m_reportWindowHost->IsDocumentOpen(document->Id()));
    };
    setup.closingDocument = [this] { return m_documents.Manager().IsClosing(); };
    setup.frameActive = [](HWND frame) { return frame && GetActiveWindow() == frame; };
    setup.uiScale = [this](HWND frame) {
        const IToolbarMetrics* metrics = m_frames.MetricsFor(frame ? frame : m_frames.MasterFrameWindow());
        return metrics ? double(metrics->GetScaleFactor()) : 1.0;
    };
    setup.log = [](const std::string& text) { LogPerfEvent(text.c_str()); };
    setup.rights = [this] { return m_connection ? ConnectionRights(*m_connection).word : 0u; };
    setup.askYesNo = [this](const std::string& text, const std::string& caption) {
        return m_box.Show(text, caption, IMessageBox::kYesNo, IMessageBox::kWarning) == IMessageBox::IDYES;
    };
    setup.reloadReport = [this](CDcvStudy* study, const std::string& lockName) {
        if (!m_reports || (m_reports->ReadState(study) & (kReportReading | kReportBusy)) != 0) return;
        m_reports->SetReadState(study, 0);
        m_reports->LoadReport(study, lockName, 0, false);
    };
    setup.restoreReport = [this](CDcvStudy* study) { return m_reports && m_reports->RestoreLocalReport(study); };
    // The spelling module lives below the user's data folder; its files are
    // taken only with signatures the plug-in tools' trust store verifies.
    m_spelling = std::make_unique<spell::CSpellingRun>(
        spell::CSpellingRun::SPlaces{folders::DataFolder(), signature::SiteTrust(m_app->Folders().GetProgramFolder())});
    m_spelling->log = [](const std::string& text) { LogPerfEvent(text.c_str()); };
    m_spelling->showNotice = [this](const std::string& caption, const std::string& text) {
        m_box.Show(text, caption, IMessageBox::kOk, IMessageBox::kInformation);
    };
    m_spelling->showModuleMessage = [this](int id) {
        m_box.Show(spell::SpellModuleMessageText(id), spell::kUpgradeErrorCaption, IMessageBox::kOk,
                   IMessageBox::kWarning);
    };
    setup.spelling = m_spelling.get();
    m_reportPanelFactory = std::make_unique<CReportPanelFactory>(std::move(setup));
    m_reportPanelFactory->loadReport = [this](CDcvStudy* study, const std::string& lockName) {
        if (m_reports && study) m_reports->LoadReport(study, lockName, 1, false);
    };
    m_frames.SetReportPanels(m_reportPanelFactory.get(), m_reportWindowHost.get());
    m_frames.SetReportFrameMaker(MakeReportCardFrame);
    m_reportHooks = std::make_unique<CReportPanelHooks>();
    m_reportHooks->currentStudy = [this] { return m_reportStudies.CurrentStudy(); };
    m_reportHooks->panelOf = [this](CDcvStudy* study) { return ReportPanelOf(study); };
    m_reportHooks->recorder = [this] { return m_audio ? m_audio->Control() : nullptr; };
    m_reportHooks->reportOnlyStation = [this] {
        const SLaunchAppState& app = m_documents.Manager().App();
        return app.dictationOnly || app.transcription;
    };
    SetReportHooks(m_reportHooks.get());
    m_keyImageHost = std::make_unique<CKeyImageHost>();
    m_keyImageHost->showMessage = [this](const std::string& text, const std::string& caption, EKeyImageMessage kind) {
        m_box.Show(text, caption, IMessageBox::kOk,
                   kind == EKeyImageMessage::kWarning ? IMessageBox::kWarning : IMessageBox::kStop);
    };
    m_keyImageHost->documentLoadedOrLoading = [this] {
        return m_documents.Manager().CurrentDocument() != nullptr && !m_documents.Manager().IsClosing();
    };
    m_keyImageHost->refreshThumbnails = [this] { m_frames.RefreshThumbnails(); };
    // The monitor of the main frame the reader works in.
    m_keyImageHost->monitorScale = [this] {
        return m_app ? double(m_app->DialogMetrics(m_app->MasterFrame()).GetUIScale()) : 1.0;
    };
    m_keyImageHost->applySettingsChange = [this](uint64_t bits) {
        if (m_app) m_app->ApplySettingsChange(bits);
    };
    SetKeyImageHost(m_keyImageHost.get());
}

void CProgram::InstallPatientFolder() {
    folder::SFolderSiteSetup setup;
    setup.server = [this] {
        folder::SFolderServer server;
        if (!m_connection) return server;
        const SReportLinkServer link = ReportLinkServer();
        server.scheme = link.scheme;
        server.host = link.host;
        server.port = link.port;
        server.version = long(link.version);
        server.session = link.sessionId;
        server.viewSession = m_documents.Manager().App().viewSessionId;
        if (server.viewSession.empty()) server.viewSession = m_connection->ViewSessionId();
        return server;
    };
    setup.document = [this] { return m_documents.Manager().CurrentDocument(); };
    setup.post = [this](std::function<void()> work) { Post(std::move(work)); };
    setup.appendStudy = [this](const std::string& study) {
        SScriptArgument argument;
        argument.kind = SScriptArgument::kText;
        argument.text = study;
        return m_appendStudyCall && m_appendStudyCall->OnAppendStudyScriptCall({argument});
    };
    setup.viewerVersion = [this] { return m_engine ? m_engine->GetViewerVersion() : std::string(); };
    setup.metrics = [this] {
        return const_cast<IToolbarMetrics*>(m_frames.MetricsFor(m_frames.MasterFrameWindow()));
    };
    setup.metricsFor = [this](HWND window) { return const_cast<IToolbarMetrics*>(m_frames.MetricsFor(window)); };
    setup.showContextMenu = [this](HWND window) { m_frames.ShowFolderContextMenu(window); };
    setup.readProfile = [this](const std::string& entry) {
        return m_app ? m_app->GetProfileString(folder::kProfileSection, entry) : std::string();
    };
    setup.writeProfile = [this](const std::string& entry, const std::string& text) {
        if (m_app) m_app->WriteProfileString(folder::kProfileSection, entry, text);
    };
    m_folderSite = std::make_unique<folder::CPatientFolderSite>(std::move(setup));
    m_frames.SetPatientFolder([this](std::function<void(HWND)> ready) { m_folderSite->RunThread(ready); },
                              [this](HWND) { return m_folderSite->End(); }, m_folderSite.get());
    m_frames.SetPatientFolderVisibility(
        [this] { return m_app && std::atoi(m_app->GetProfileString("PatientFolder", "Visible").c_str()) != 0; },
        [this](bool visible) {
            if (m_app) m_app->WriteProfileString("PatientFolder", "Visible", visible ? "1" : "0");
        });
    m_documents.patientFolderPanelFor = [this](const std::string& key) {
        return m_folderSite->PanelFor(m_documents.Manager().CurrentDocument(), key);
    };
    m_documents.layoutPatientFolder = [this] { m_folderSite->Layout(); };
    m_documents.callPatientFolderPage = [this](void* panel, const std::string& function, const std::string& argument) {
        m_folderSite->CallPage(panel, function, argument);
    };
}

CReportPanel* CProgram::ReportPanelOf(CDcvStudy* study) {
    CAppShell* shell = m_frames.Shell();
    return shell && study ? dynamic_cast<CReportPanel*>(shell->Panels().ReportPanels().FindReportPanel(study)) : nullptr;
}

void CProgram::Shutdown() {
    if (m_shutDown) return;
    m_shutDown = true;
    // Panels a drop replaced go now, not at the process's end after the
    // window system's thread state.
    CGridReportPanel::ReleaseReplacedPanels();
    // The report record tells nothing more to the panels and the recorder.
    if (m_reportHooks) SetReportHooks(nullptr);
    if (m_keyImageHost) SetKeyImageHost(nullptr);
    // What is said while the program ends goes to the log and standard error only.
    m_box.SetScreen({}, {});
    if (m_started && m_options.edition) m_options.edition->Stopping(*this);
    if (m_started) {
        // Settings first, while every service that writes into them lives;
        // then the transfers end before anything they reach goes.
        m_app->BeginExit();
        m_app->EndTransfers(exitWaits, [this](int selector) {
            m_documents.Manager().StopPumpsAndTasks(7, true, selector);
        });
        // A prefetch run evaluates into the documents: it ends before they go
        // (EndTransfers told it to stop), within the end's bounded wait.
        WaitWhileBusy(exitWaits, "prefetch run", [this] { return m_app->PrefetchActive(); });
        if (m_prefetch) m_prefetch->Detach();
        StopStudySessions();
        if (m_app->Commands()) InstallLayoutCommands(*m_app->Commands(), nullptr, nullptr);
        m_audio.reset();
        if (m_customize) m_customize->Uninstall();
        if (m_transfers) m_transfers->messages = nullptr;
        if (m_imageMessages) m_imageMessages->Close();
        if (m_hanging) m_hanging->Clear();
        m_thumbnails.SetHanging(nullptr);
        // The panels let go of the studies before they go.
        m_frames.RefreshThumbnails();
        m_hanging.reset();
        m_protocols->Uninstall();
        if (m_viewerCommands && m_app->Commands()) InstallViewerCommands(*m_app->Commands(), nullptr);
        if (m_commandHosts && m_app->Commands()) m_commandHosts->Uninstall(*m_app->Commands());
        if (m_appCommands) m_appCommands->Uninstall();
        if (m_figures && m_app->Commands()) m_figures->UninstallSaveImage(*m_app->Commands());
        if (m_figures && m_app->Commands()) m_figures->InstallPrint(*m_app->Commands(), nullptr);
        if (m_readingCommands && m_app->Commands()) {
            InstallReadingCommands(*m_app->Commands(), nullptr, nullptr);
            SetCommandBody(*m_app->Commands(), kCommandShowAboutBox, nullptr);
            InstallSeriesCommands(*m_app->Commands(), nullptr, nullptr);
            InstallReportCommands(*m_app->Commands(), nullptr);
            m_reportFrameCommands.reset();
            m_frames.SetStreamCurrentImage(nullptr);
        }
        if (m_app->Commands()) {
            for (int32_t id : {kCommandSignOff, kCommandSendLogFiles, kCommandSendSessionLogs, kCommandCollaboration})
                SetCommandBody(*m_app->Commands(), id, nullptr);
            for (int32_t id = kCommandSpeechEngineFirst; id <= kCommandSpeechEngineLast; ++id)
                SetCommandBody(*m_app->Commands(), id, nullptr);
        }
        if (m_smartLinks && m_app->Commands()) m_smartLinks->Uninstall(*m_app->Commands());
        // The speech messages go with the program.
        m_app->speechEnginesLoaded = nullptr;
        m_app->fileDictationStarted = nullptr;
        if (m_spineLabels) {
            m_spineLabels->Uninstall();
            m_documents.documentClosing = nullptr;
            m_modeHost.spineLabelling = nullptr;
            if (m_panelHost) m_panelHost->showSpineTool = nullptr;
            if (m_annotationHosts) {
                m_annotationHosts->spineManager = nullptr;
                m_annotationHosts->spineLabels = nullptr;
                m_annotationHosts->spineReset = nullptr;
            }
        }
        if (m_annotationHosts) m_annotationHosts->Uninstall();
        if (m_calibration) m_calibration->Uninstall();
        m_modeHost.calibrationModeEntered = nullptr;
        if (m_lightSettings) m_lightSettings->Uninstall();
        m_frames.onSettingsChange = nullptr;
        if (m_cornerTexts) m_cornerTexts->Uninstall();
        m_app->DisplaySwitches().Hooks().refreshAllCells = nullptr;
        m_overlayTemplates.changed = nullptr;
        m_commandHosts.reset();
        m_readingCommands.reset();
        m_viewerCommands.reset();
        // A panel still on its whole monitor goes back to its page first.
        SetPanelFullscreenHost(nullptr);
        m_fullscreen.reset();
        // The documents' transfers stop before the schedulers they run on go.
        m_documents.Shutdown();
        if (m_window) m_window->Destroy();
        if (m_modelServices) SetStudyModelServices(m_app.get());
        // The glasses look at the panels: they go first.
        if (m_panelHost) m_panelHost->magnifiers = nullptr;
        m_magnifiers.reset();
        StopViewerHosts();
        // Before the command items they show.
        if (m_tileHost) m_tileHost->SetInputs(nullptr);
        m_presentationStates.reset();
        m_frames.SetActiveTileSource(nullptr);
        m_thumbnails.SetSelectedTile(nullptr);
        m_frames.Toolbars().itemsMade = nullptr;
        m_inputs.reset();
        UninstallPluginHost();
        m_app->EndServerSession(
            exitWaits,
            [this] {
                m_connection->DisconnectServer();
                if (m_prefetch && m_prefetch->Server()) m_prefetch->Server()->Disconnect();
            },
            // The transfers of both sessions.
            [this] { return m_connection->SessionUsers(0) + m_connection->SessionUsers(1); });
        m_app->ExitInstance();
        // No worker deletes a document any more.
        m_streamStudies.reset();
        m_frames.Release();
        // The patient folder has ended with the frames: the documents' study
        // lists no longer tell it of their groups (it goes before they do).
        m_documents.Manager().ForEachDocument([](CDicomDoc* document) {
            std::unique_lock lock(document->StudyList().Lock());
            document->StudyList().SetFolderPanels(nullptr);
        });
        m_frames.Toolbars().FreeIcons();
        // The panels the frames held have unregistered.
        SetGridHost(nullptr);
        SetCardPanelHost(nullptr);
        SetImagePanelHost(nullptr);
        SetTileHost(nullptr);
        SetLocalizerHost(nullptr);
        m_app->AppImageHost().SetLineModes(nullptr);
        m_app->AppImageHost().SetRegistrations(nullptr);
        m_app->AppImageHost().SetCurrentImageQuery(nullptr);
        m_app->SetCursorTable(nullptr);
        m_app->KitWindows().SetBatchQuery(nullptr);
        SetImagePixelsFactory(nullptr);
        SetProcessedCopyFactory(nullptr);
        SetProcessingCompletionSink(nullptr);
        SetImageViewFactory(nullptr);
    }
    m_slot.Install(nullptr);
    // Also when the start failed: the side panels' host goes with the program.
    if (GetCardPanelHost() == m_cardPanels.get()) SetCardPanelHost(nullptr);
    // The pumps that reached these stopped with the schedulers; one still
    // listed (its request waited on a question when the viewer ended) ends
    // here, while what it reports to is still there.
    if (m_pumps) m_pumps->EndAll();
    m_studyServices.reset();
    m_studyRequests.reset();
    m_signIn.reset();
    m_shortcutHost.reset();
    m_profile.reset();
    m_printConfig.reset();
    SetStudyReportHost(nullptr);
    if (m_app) m_app->SetSpeechLauncher(nullptr);
    m_speechLauncher.reset();
    m_reports.reset();
    m_openInfo.reset();
    m_uploadResults.reset();
    m_launchTexts.reset();
    m_ipcSession.reset();
    m_partnerHost.reset();
    m_partnerMessages.reset();
    m_localOpen.reset();
    m_transfers.reset();
    // The next start finds what was downloaded.
    if (m_cache && !m_cache->SaveIndex()) LogPerfEvent("cache index not written");
    if (m_spaceMaker) m_app->SetCacheSpaceMaker(nullptr);
    m_spaceMaker.reset();
    m_cache.reset();
    m_modelServices.reset();
    m_processedCopies.reset();
    m_imageMessages.reset();
    m_window.reset();
}

bool CProgram::Post(std::function<void()> task) { return m_window && m_window->Post(std::move(task)); }

void CProgram::OpenFile(const std::string& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        m_box.Show("The file " + path + " cannot be found.", "Open", IMessageBox::kOk, IMessageBox::kStop);
        EndSnapshotRun(kExitNothingShown);
        return;
    }
    if (IsLocalDicomPath(path)) {
        CScheduler* images = m_app->GetImageScheduler();
        if (!images || !m_localOpen->Open(path, *images)) EndSnapshotRun(kExitNothingShown);
        return;
    }
    if (!m_documents.Manager().OpenDocumentFile(path)) EndSnapshotRun(kExitNothingShown);
}

bool CProgram::ExecuteDdeRequest(const std::string& command, DdeReply reply) {
    struct SDepth {
        int& depth;
        explicit SDepth(int& d) : depth(d) { ++depth; }
        ~SDepth() { --depth; }
    } running(m_ddeDepth);
    // A second start that names DICOM files opens them here as it would at start.
    const std::string file = OpenRequestFile(command);
    if (!file.empty() && IsLocalDicomPath(file)) {
        // Behind a box or a dialog the files wait for the main loop, as a
        // launch file does: the study under the dialog stays open.
        if (m_documents.InNestedLoop()) {
            m_documents.WaitForMainLoop(command, std::move(reply));
            return true;
        }
        OpenFile(file);
        // As after a launch file: the user who asked sees the viewer.
        if (!m_documents.IsReportOnlyMode()) m_documents.BringFramesForward();
        if (reply) reply(true, std::string());
        return true;
    }
    return m_documents.ExecuteDdeRequest(command, std::move(reply));
}

void CProgram::ForEachDocumentImage(const std::function<void(CDcvImage*)>& action) {
    m_documents.Manager().ForEachDocumentImage(action);
}

SReportLinkServer CProgram::ReportLinkServer() const {
    SReportLinkServer server;
    const SServerAddress connected = m_connection->Connected();
    server.scheme = connected.scheme;
    server.host = connected.host;
    server.port = connected.port;
    server.version = m_connection->ServerVersion();
    server.sessionId = m_connection->SessionId();
    server.speechEngineKind = m_app->GetSpeechEngineKind();
    return server;
}

void CProgram::RefreshSessionGroup() {
    // The session's commands (layouts, tools, cine ...) are there while a view
    // session is open. Nothing opens the archive's view sessions yet: an open
    // document stands for one until then.
    std::string session = m_documents.Manager().App().viewSessionId;
    if (session.empty()) session = m_connection->ViewSessionId();
    if (session.empty() && m_documents.Manager().CurrentDocument()) session = "document";
    UpdateSessionGroup(m_app->CommandGroups(), session);
}

void CProgram::OnLoadingEnded(int documentId) {
    // A study queued after the others had ended is still on its way: its
    // own end finishes the document.
    if (m_transfers && m_transfers->RunningStudyLoads(documentId) > 0) return;
    m_documents.Manager().OnLoadingEnded(documentId);
}

void CProgram::UpdateCrashSessionText() {
    if (!m_engine || !m_crashRecorder) return;
    std::vector<std::string> studies;
    CDicomDoc* document = m_documents.Manager().CurrentDocument();
    if (document && document->IsReal())
        for (CDcvStudy* study : document->Studies()) studies.push_back(study->studyInstanceUid);
    m_crashRecorder->SetSessionText(m_engine->BuildConnectionReport(studies));
}

void CProgram::OnDocumentState(int state) {
    if (state == 0 && m_options.edition) m_options.edition->DocumentClosed(*this);
    // Idle work and the image records follow the application state.
    m_app->SetAppState(state);
    UpdateCrashSessionText();
    // The launch text may have named which attachments the import shows.
    if (state == 2) m_app->SetAttachmentVisibility(m_documents.Manager().App().attachmentVisibility);
    // So may the rights of its user, when that is the user signed in.
    if (state == 2 && m_signIn) {
        const SLaunchAppState& launch = m_documents.Manager().App();
        m_signIn->ApplyLaunchRights(launch.viewing.userName, launch.userRights, launch.accessFilter,
                                    launch.userRightsVersion);
    }
    // The studies are loaded anew: their first report opens once more.
    if (state == 2) {
        m_app->ReportWindow().ResetFirstReport();
        m_finishedDocument = -1;
    }
    RefreshSessionGroup();
    // The download's progress shows from the open until the study is finalized.
    if (CQVWnd* window = m_app->MessageWindow()) {
        if (state == 2) {
            m_loadShare = 0.0;
            window->StartLoadProgress();
        } else if (state == 4 && window->IsLoadProgressActive()) {
            // Every object is in: the finishing step that follows gives the
            // last figures and ends the progress.
            window->SetLoadProgress(85);
        } else if (state == 0 || state == 5) {
            window->EndLoadProgress();
            m_frames.ShowLoadText({});
        }
    }
    if (!m_window) return;
    // As in the download-progress tick of the message window: the first
    // images show while the rest of the study still comes in.
    if (state == 2 && m_ipcSession) m_ipcSession->NotifyIpcViewOpening(CIpcSession::kOwnTransaction);
    // The tick brings up to date the series that grow; new ones hang as they come.
    if (state == 2) {
        m_window->StartTicks(m_options.hangTickMs, [this] { HangArrivedSeries(); });
        Post([this] { HangArrivedSeries(); });
    }
    else if (state != 3) m_window->StopTicks();
}

int CProgram::Hang(CDicomDoc& document) {
    // The hanging and the thumbnails walk the document's series: nothing
    // queued may close it meanwhile, nor hang again from inside a lock's
    // pump pass while the thumbnails wait on a study.
    int hung = 0;
    if (m_hangListener) m_hangListener(document, false);
    auto work = [&] {
        // One repaint when the series are in their cells and the strip
        // follows: each tile's zoom, each cell's content and the strip's
        // selection would otherwise repaint the frames on their own, the
        // first image's tile many times over before it is shown.
        if (m_tileHost) m_tileHost->BeginBatchUpdate();
        hung = m_hanging->Hang(document);
        // Most ticks of a loading study bring nothing the strip shows: it
        // draws only what changed.
        m_frames.UpdateThumbnails();
        if (m_tileHost) m_tileHost->EndBatchUpdate();
    };
    if (m_window) m_window->RunExclusive(work);
    else work();
    if (m_hangListener) m_hangListener(document, true);
    return hung;
}

void CProgram::HangArrivedSeries() {
    CDicomDoc* document = m_documents.Manager().CurrentDocument();
    if (!m_hanging || !document) return;
    if (document->State() == CDicomDoc::kFinalized) {
        // A study appended to the open document: its series join the
        // thumbnails; the grid stays as the reader arranged it.
        if (m_window) m_window->RunExclusive([this] { m_frames.RefreshThumbnails(); });
        else m_frames.RefreshThumbnails();
        return;
    }
    if (document->State() != CDicomDoc::kLoading) return;
    if (Hang(*document) > 0 && m_shownDocument != document->Id()) OnFirstShown(*document);
}

std::vector<CProgramThumbnails::SStudyDownload> CProgram::RunningStudyDownloads() {
    std::vector<CProgramThumbnails::SStudyDownload> out;
    CDicomDoc* document = m_documents.Manager().CurrentDocument();
    if (!document || !m_pumps) return out;
    m_pumps->ForEachDocument([&](int32_t id, const CPumpList::Entries& entries) {
        if (id != document->Id()) return;
        for (const CPumpListData& entry : entries) {
            auto* pump = dynamic_cast<CStudyPump*>(entry.pump.Get());
            if (!pump || pump->State() == kPumpDone) continue;
            float total = 0, stored = 0;
            pump->GetProgress(total, stored);
            // Every announced object in: the study is there, whatever the
            // pump still has to close.
            if (total > 0 && stored >= total) continue;
            // Before the archive announced the objects both read -1.
            out.push_back({pump->StudyKey(), total > 0 ? int64_t(total) : 0, stored > 0 ? int64_t(stored) : 0});
        }
    });
    return out;
}

double CProgram::LoadShare() {
    CDicomDoc* document = m_documents.Manager().CurrentDocument();
    if (!document || !m_pumps) return -1.0;
    double sum = 0.0;
    int studies = 0;
    m_pumps->ForEachDocument([&](int32_t id, const CPumpList::Entries& entries) {
        if (id != document->Id()) return;
        for (const CPumpListData& entry : entries) {
            if (!entry.pump || !(entry.pump->GetKinds() & kPumpStudy)) continue;
            float total = 0, stored = 0;
            entry.pump->GetProgress(total, stored);
            if (total <= 0) continue;
            sum += std::min(1.0, double(stored) / total);
            ++studies;
        }
    });
    if (studies > 0) m_loadShare = std::max(m_loadShare, sum / studies);
    return m_loadShare;
}

void CProgram::OnFirstShown(CDicomDoc& document) {
    m_shownDocument = document.Id();
    // The study tabs take the patient's name from the first object, instead
    // of the study's key the launch named.
    m_documents.Manager().NotifyChanged();
    // The stream asks for images once there is a layout to show them in.
    if (m_stream) m_stream->SetShowing(true);
    if (m_firstShown) m_firstShown(document);
}

void CProgram::StartViewerHosts() {
    // The mapped views' budget follows the "MapLimit" setting read by now.
    CProgramMappedViews::ApplyLimits(m_app->MappedViewLimit(), m_app->BigBitmapLimit());
    m_panelHost = std::make_unique<CProgramPanelHost>(m_app->Settings());
    m_panelHost->collaborationControl = [this] { return m_app->Confirmations().CheckCollaborationControl(false); };
    m_panelHost->currentDocument = [this] { return m_documents.Manager().CurrentDocument(); };
    m_panelHost->magnifiers = m_magnifiers.get();
    // The patient folder follows the current image's study; the fourth card
    // frame makes way for it.
    m_panelHost->selectedStudyChanged = [this](const std::string& key) {
        if (CAppShell* shell = m_frames.Shell()) shell->Panels().SelectFolderStudy(key);
    };
    m_panelHost->currentImageSet = [this] {
        if (CAppShell* shell = m_frames.Shell()) shell->Panels().HideFourthFrame();
    };
    // The current image loads first among the active panel's.
    m_app->AppImageHost().SetCurrentImageQuery(
        [host = m_panelHost.get()](const CDcvImage* image) { return image && image == host->GetCurrentImage(); });
    ConnectPluginCells();
    m_modeHost.variables = [this] { return m_app->CommandManager(); };
    m_modeHost.blocked = [this] { return m_app->Focus().IsDictationOnly() || m_app->Focus().IsTranscriptionMode(); };
    m_modeHost.panels = m_panelHost.get();
    m_modeHost.calibrationShown = [this] { return m_annotationHosts && m_annotationHosts->CalibrationRulersShown(); };
    m_panelHost->modes = &m_modes;
    m_app->SetInteractionModes(&m_modes);
    m_panelHost->clearPendingRightClick = [this] { m_frames.FrameHost().SetPendingRightClick(false); };
    m_panelHost->showContextMenu = [this](HWND view, POINT screen) { m_frames.FrameHost().ShowContextMenu(view, screen); };
    m_panelHost->frameMetrics = [this](HWND window) {
        return const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(window));
    };
    m_panelHost->pointMetrics = [this](POINT screen) { return m_frames.MetricsAtPoint(screen); };
    m_panelHost->gridEditMode = [this] { return m_frames.Collection().IsEditMode(); };
    m_panelHost->activePagePanels = [this] {
        std::vector<CImagePanel*> panels;
        m_frames.Collection().ForEachShownCell([&](CGridCell& cell) {
            ICellPanel* content = cell.GetContent();
            auto* panel = content != nullptr && content->IsImagePanel()
                              ? dynamic_cast<CImagePanel*>(CWindowObject::FromHandle(content->GetHwnd()))
                              : nullptr;
            if (panel != nullptr) panels.push_back(panel);
        });
        return panels;
    };
    m_tileHost = std::make_unique<CProgramTileHost>(m_app->Settings(), m_app->Viewer(), *m_panelHost, m_box);
    m_tileHost->autoPS = &m_app->AutoPS();
    m_tileHost->frames = [this] { return m_frames.MainFrameWindows(); };
    ConnectPluginTiles();
    ConnectGridOperation();
    // The kit's windows ask the one batch count whether to repaint now.
    m_app->KitWindows().SetBatchQuery(
        [host = m_tileHost.get()](HWND window) { return host->IsWindowInBatchUpdate(window); });
    m_tileHost->mouseBox = [this] {
        SMouseBoxSettings box;
        CCommandManager* manager = m_app->CommandManager();
        auto on = [manager](int32_t id) {
            CTQSystemItem* variable = manager != nullptr ? manager->GetVariable(id) : nullptr;
            return variable != nullptr && variable->GetValue() != 0;
        };
        box.showPosition = on(kMousePositionItem);
        box.showLight = on(kMousePositionLightItem);
        return box;
    };
    m_panelHost->SetMessageLoop(&m_app->MessageLoop());
    m_tileHost->imageScheduler = [this] { return m_app->GetImageScheduler(); };
    m_finishing.onOutermostEnd = [this] {
        if (CScheduler* images = m_app->GetImageScheduler()) images->Refresh();
    };
    // One cursor table for the tiles' tools, the kit's widgets and the grid's lines.
    auto showCursor = [this](int slot) {
        if (CAppShell* shell = m_frames.Shell()) shell->Images().ShowCursor(slot);
    };
    m_tileHost->showCursor = showCursor;
    m_tileHost->mammographyListed = [this] { return m_app->CommandGroups().features.mammography; };
    m_app->SetCursorTable(showCursor);
    m_panelHost->panelChanged = [](CImagePanel& panel) { RenewKeyImageShownIn(panel); };
    SetImagePanelHost(m_panelHost.get());
    SetTileHost(m_tileHost.get());
    m_localizerHost = std::make_unique<CProgramLocalizerHost>(
        m_app->Settings(), m_app->Colors(), [this] { return m_documents.Manager().CurrentDocument(); });
    SetLocalizerHost(m_localizerHost.get());
    // "AllLocalizerShow" and its radio group keep the modes the images ask for.
    m_app->AppImageHost().SetLineModes([this](bool hashMarks) {
        CCommandManager* commands = m_app->CommandManager();
        CTQSystemItem* mode = commands ? commands->GetVariable(hashMarks ? kAllHashmarkList : kAllLocalizerList) : nullptr;
        return mode ? int(mode->GetValue()) : 0;
    });
    m_app->AppImageHost().SetRegistrations([this](const std::string& a, const std::string& b) {
        CDicomDoc* document = m_documents.Manager().CurrentDocument();
        return document && document->HasSpatialRegistration(a, b, true);
    });
    InstallTileFactory();
    m_annotationHosts = std::make_unique<CProgramAnnotationHosts>(m_app->Settings(), m_app->Colors(), m_app->CommandManager());
    m_annotationHosts->Install(m_app->Commands());
    m_cornerTexts = std::make_unique<CProgramCornerTexts>(m_overlayTemplates, m_app->Settings(), m_app->Colors(),
                                                          m_app->CommandManager());
    m_cornerTexts->Install(m_app->Commands());
    m_cornerTexts->switches = &m_app->DisplaySwitches();
    // A switch that changed: every cell of the shown frames again.
    m_app->DisplaySwitches().Hooks().refreshAllCells = [this] {
        if (m_cornerTexts) m_cornerTexts->RepaintAll();
    };
    m_cornerTexts->repaint = [this] {
        for (HWND frame : m_frames.MainFrameWindows())
            if (IsWindowVisible(frame))
                RedrawWindow(frame, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_NOERASE);
    };
    m_overlayTemplates.changed = [this] {
        if (m_cornerTexts) m_cornerTexts->RepaintAll();
    };
    m_cornerTexts->showTemplateEditor = [this] {
        // The sheet's pages work on a copy of the settings; OK takes it back
        // section by section, saves and uploads the profile.
        SCustomizeTargets targets;
        targets.viewer = &m_app->Viewer();
        targets.tree = &m_app->Settings();
        targets.hasDocument = [this] {
            CDicomDoc* document = m_documents.Manager().CurrentDocument();
            return document != nullptr && document->IsReal();
        };
        if (CStartupSwitches* switches = m_frames.Shell() ? m_frames.Shell()->Switches() : nullptr) {
            targets.setEnableBiRads = [switches](int value) { switches->Display().SetEnableBiRads(value); };
            targets.setLocalizersAutoFind = [switches](int value) { switches->Display().SetLocalizersAutoFind(value); };
        }
        targets.applySettingsChange = [this](uint64_t bits) { ApplySettingsChange(bits); };
        if (m_appCommands) targets.recomputeAnnotationTexts = m_appCommands->remeasure;
        targets.refreshLayouts = [this] { ApplySettingsChange(kChangeViews | kChangeCells); };
        targets.localizerCosine = &m_app->Options().localizerCosine;
        targets.useProxy = [this] { return m_app->Special().useProxy; };
        targets.setUseProxy = [this](bool on) { m_app->SetUseProxy(on); };
        targets.readMemory = [this](SCustomizeCopy& copy) {
            const CQVApp::SMemorySettings m = m_app->MemorySettings();
            copy.mapLimitOverride = m.mapOverride, copy.mapLimit = m.mapLimit, copy.computedMapLimit = m.mapDefault;
            copy.bigLimitOverride = m.bigOverride, copy.bigLimit = m.bigLimit, copy.computedBigLimit = m.bigDefault;
        };
        targets.storeMemory = [this](const SCustomizeCopy& copy) {
            m_app->SetMemorySettings({copy.mapLimitOverride, copy.bigLimitOverride, copy.mapLimit,
                                      copy.computedMapLimit, copy.bigLimit, copy.computedBigLimit});
        };
        targets.setMapLimit = [this](int64_t bytes) {
            // The mapped views shrink to the new budget at once.
            CProgramMappedViews::ApplyLimits(bytes >> 20, m_app->BigBitmapLimit());
            CMapList::Instance().TrimMappedViews();
        };
        // The cache page: purge and clear mode are stored with the folder.
        bool purge = m_app->CacheSettings().purge;
        int purgeDays = m_app->CacheSettings().purgeDays;
        targets.purge = &purge;
        targets.purgeDays = &purgeDays;
        targets.startPurgeTimer = [this, &purgeDays] {
            if (m_cache) m_cache->PurgeOld(static_cast<uint32_t>(std::max(1, purgeDays)));
        };
        SCustomizeCacheFolder cacheBefore;
        targets.readCacheFolder = [this, &cacheBefore](SCustomizeCacheFolder& out) {
            const SCacheSettings& cache = m_app->CacheSettings();
            out.folder = m_app->CacheFolder();
            out.sizeGiB = m_app->CacheSize() >> 30;
            out.safetyMB = static_cast<int64_t>(cache.safetyBytes >> 20);
            out.baseSafetyMB = cache.safetyMB;
            out.safetyPercent = cache.safetyPercent;
            out.clearMode = cache.clearMode;
            cacheBefore = out;
        };
        targets.applyCacheFolder = [this, &cacheBefore](const SCustomizeCacheFolder& cache, bool on, int days) {
            const SCacheSettings& kept = m_app->CacheSettings();
            if (kept.purge != on || kept.purgeDays != days || kept.clearMode != cache.clearMode)
                m_app->SetCacheOptions(on, days, cache.clearMode);
            // A cache smaller than a GB shows as 1 GB: only a change on the page reaches the cache.
            const bool sizeKept = cache.sizeGiB == cacheBefore.sizeGiB || (cacheBefore.sizeGiB < 1 && cache.sizeGiB == 1);
            const auto slashed = [](std::string folder) {
                if (!folder.empty() && folder.back() != '/') folder += '/';
                return folder;
            };
            if (slashed(cache.folder) != slashed(cacheBefore.folder) || !sizeKept)
                m_app->ApplyCacheSettings(cache.folder, cache.sizeGiB, cache.safetyMB);
        };
        // The prefetch page: the viewer's settings replaced, the cycle started or stopped.
        SPrefetchSettings prefetchNow = m_app->Prefetch();
        targets.prefetch = &prefetchNow;
        targets.storePrefetch = [this](const SPrefetchSettings& settings) {
            const SPrefetchSettings& kept = m_app->Prefetch();
            if (kept.cycleMinutes != settings.cycleMinutes || kept.intensity != settings.intensity ||
                kept.scheme != settings.scheme || kept.host != settings.host || kept.port != settings.port ||
                kept.standbyOnly != settings.standbyOnly || kept.enabled != settings.enabled)
                m_app->SetPrefetch(settings);
        };
        targets.startPrefetchTimer = [this](unsigned seconds) { m_app->StartPrefetchTimer(seconds); };
        targets.stopPrefetch = [this] { m_app->StopPrefetch(false); };
        targets.cancelPrefetchWork = [this] { m_app->CancelPrefetchWork(false); };
        targets.readImageNumbers = [this](SCustomizeImages& out) {
            out.magicZoom = m_app->Options().magicZoomFactor;
            out.enhancedZoom = m_app->Options().enhancedRoiZoomFactor;
            out.snapZoom = m_app->Options().defaultSnapZoomFactor;
            out.progression = m_app->Options().progressionOverlapped;
        };
        targets.applyImageNumbers = [this](const SCustomizeImages& numbers) {
            SAppOptions& options = m_app->Options();
            // The magnifiers open take the new zoom; those opened later start with it.
            options.magicZoomFactor = numbers.magicZoom;
            if (m_magnifiers) m_magnifiers->SetZoomOfAll(options.magicZoomFactor);
            options.enhancedRoiZoomFactor = numbers.enhancedZoom;
            options.defaultSnapZoomFactor = numbers.snapZoom;
            options.progressionOverlapped = numbers.progression;
            // The tiles read the snap zoom and the overlap from the tree.
            m_app->Settings().SetFloatIfDifferent("Settings/DefaultSnapZoomFactor", numbers.snapZoom, false);
            m_app->Settings().SetIntIfDifferent("Settings/ProgressionOverlapped", numbers.progression, false);
        };
        targets.readMonitors = [this](SCustomizeMonitors& out) { ReadViewSettings(*m_app, m_frames, out); };
        targets.applyMonitors = [this](const SCustomizeMonitors& values) { ApplyViewSettings(*m_app, m_frames, values); };
        targets.colors = &m_app->Colors();
        targets.setColors = [this](const ColorSet& colors) { m_app->SetColors(colors); };
        targets.autoPS = &m_app->AutoPS();
        targets.setAutoPS = [this](const SAutoPSSettings& automatic) { m_app->SetAutoPS(automatic); };
        targets.packetSize = [this] { return int(m_app->Special().packetSize); };
        targets.setPacketSize = [this](int bytes) { m_app->SetPacketSize(bytes); };
        targets.setDicomLogSize = [this](int count) {
            m_app->Settings().SetInt("Special/DicomLogSize", count, false);
            TrimDicomPrintLogs(DicomPrintFolders(folders::DataFolder()), count);
        };
        targets.readPriorities = [this](SCustomizeCopy& copy) {
            const auto read = [](const CScheduler* s, std::array<int32_t, 8>& to) {
                if (s == nullptr) return;
                for (int i = 0; i < 6; ++i) to[size_t(i)] = s->GetLevel(i);
                to[6] = s->GetThreshold();
                to[7] = s->GetBound();
            };
            read(m_app->GetHttpScheduler(), copy.priorityA);
            read(m_app->GetImageScheduler(), copy.priorityB);
        };
        targets.setPriorities = [this](const SCustomizeCopy& copy) {
            const std::array<int32_t, 8>& a = copy.priorityA;
            if (CScheduler* http = m_app->GetHttpScheduler())
                http->SetPriorityLevels(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
            m_app->SetSchedulerPriorityBounds(copy.priorityB.data(), copy.priorityB[6], copy.priorityB[7]);
        };
        if (m_spineLabels) {
            targets.spineSets = m_spineLabels->Manager() ? &m_spineLabels->Manager()->GetSets() : &m_app->SpineLabelSets();
            targets.spineShown = [this] { return m_spineLabels->ActiveSetName(); };
            targets.setSpineSets = [this](const SpineLabelSetList& sets) { m_spineLabels->TakeSets(sets); };
        }
        targets.speechEngineKind = [this] { return m_app->SpeechSettings().FindUsableSpeechEngine(m_app->SpeechEngine().id); };
        targets.setMicrophoneType = [this](int type) {
            m_app->SetSpeechMikeType(type);
            if (CDictationMicrophone* microphone = m_audio ? m_audio->Microphone() : nullptr)
                microphone->Switch(type, m_app->IsStandby());
        };
        targets.readSpeech = [this](SCustomizeSpeech& out) {
            CSpeechEngineSettings& settings = m_app->SpeechSettings();
            out.values = settings.values;
            for (const SSpeechEngineEntry& engine : settings.ConfiguredEngines())
                out.engines.push_back({engine.name, engine.ShownName(), engine.filePath, engine.id});
            out.activeEngine = m_app->SpeechEngine().name;
            out.signedInUser = Connection().UserName();
        };
        targets.setSpeechValues = [this](const CSpeechEngineValues& values) {
            CSpeechEngineValues& kept = m_app->SpeechSettings().values;
            const bool sent = kept.messageSent;
            kept = values;
            kept.messageSent = sent;
        };
        SCustomizeRun run;
        run.runSheet = [this](CCustomizableData& record, uint32_t bits, bool full) {
            const SUserRights rights = ConnectionRights(Connection());
            const bool memoryRight = (rights.extra & 0x8) != 0, captureRight = (rights.word & 0x300) != 0;
            const bool transferRight = (rights.extra & 0x10) != 0;
            SOptionsSheetActions actions;
            actions.syncCache = [this] {
                if (m_cache) m_cache->RemoveEmptyFolders();
            };
            actions.emptyCache = [this] {
                if (m_commandHosts && m_commandHosts->emptyCache) m_commandHosts->emptyCache();
            };
            actions.prefetchRight = (rights.extra & 0x4) != 0;
            actions.checkPrefetchServer = [this](const std::string& scheme, const std::string& host, uint16_t port) {
                return m_engine ? m_engine->ProbePrefetchServer(scheme, host, port) : uint32_t(12029);
            };
            actions.documentModalities = [this] {
                std::vector<int> modalities;
                if (CDicomDoc* document = m_documents.Manager().CurrentDocument())
                    for (CDcvStudy* study : document->Studies())
                        if (study)
                            for (int32_t m : study->GetModalityIndexes()) modalities.push_back(m);
                return modalities;
            };
            actions.layoutNames = [this] {
                std::vector<std::string> names;
                if (m_protocols)
                    for (const SLayoutEntry& entry : m_protocols->Protocols().Layouts())
                        if (!entry.hidden && !entry.temporary) names.push_back(entry.name);
                return names;
            };
            actions.resetRules = [this](int modality) { return m_protocols ? m_protocols->ResetLearnedRules(modality) : -1; };
            actions.connectedMikeTypes = m_commandHosts ? m_commandHosts->connectedMikeTypes : nullptr;
            actions.downloadMikeControl = [this](void* owner) {
                return m_fileDownloads && m_fileDownloads->Start(kDownloadMikeControl, owner);
            };
            actions.downloadEngineFile = [this](int kind, void* owner) {
                return m_fileDownloads &&
                       m_fileDownloads->Start(kind == kSpeechEngineFluency ? kDownloadRecogniser : kDownloadCommandFile, owner);
            };
            actions.openSettings = [this](HWND owner, const std::string& page) {
                if (m_protocols) m_protocols->OpenSettingsWindow(page, owner);
            };
            // A shared reading sends what the sheet changed, once it is confirmed.
            if (m_collabSession) m_collabSession->Settings().TakeSnapshot();
            return RunOptionsSheet(*m_app, m_frames.MasterFrameWindow(), m_overlayTemplates, m_box,
                                   m_panelHost ? m_panelHost->GetActivePanel() : nullptr, record, bits, full,
                                   memoryRight, captureRight, transferRight, actions);
        };
        run.saveAndUpload = [this] {
            m_app->SaveSettings(true);
            if (m_collabSession) m_collabSession->Settings().SendChangedSettings();
        };
        run.askRefresh = [this] {
            return m_box.Show(std::string(LoadStringText(40021)), "Warning", IMessageBox::kYesNo,
                              IMessageBox::kWarning) == IMessageBox::IDYES;
        };
        run.refresh = [this] {
            if (CQVWnd* window = m_app->MessageWindow())
                PostMessage(window->Handle(), 0x0111 /* WM_COMMAND */, appmsg::kCmdReloadStudies, 0);
        };
        const bool full = !Connection().UserName().empty();
        const uint32_t notHere = m_protocols && m_protocols->discEdition ? kSectionsNotOnDisc : 0;
        // The DICOM fields page has no block: its templates go to the
        // application at its own OK.
        ShowCustomizeDialog(targets, run, full,
                            (kSectionGeneral | kSectionMonitors | kSectionModalityLayout | kSectionModalityImage |
                             kSectionDicomFields | kSectionLocalizers | kSectionPrefetch | kSectionCache | kSectionMemory |
                             kSectionColors | kSectionAdvanced | kSectionSpine | kSectionDictation | kSectionSpeech | kSectionAutoState) &
                                ~notHere);
    };
    m_annotationHosts->SetApp(m_app.get());
    m_spineLabels = std::make_unique<CProgramSpineLabels>(*m_app, *m_panelHost,
                                                          [this] { return m_documents.Manager().CurrentDocument(); });
    m_spineLabels->frame = [this] {
        HWND active = m_frames.ActiveFrameWindow();
        return active ? active : m_frames.MasterFrameWindow();
    };
    m_spineLabels->metricsOf = [this](HWND f) { return const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(f)); };
    m_spineLabels->Install();
    m_annotationHosts->spineManager = [this] { return m_spineLabels->Manager(); };
    m_annotationHosts->spineLabels = [this] { return m_spineLabels->Labels(); };
    m_annotationHosts->spineReset = m_spineLabels.get();
    m_panelHost->showSpineTool = [this](POINT screen) { m_spineLabels->ShowTool(screen); };
    m_modeHost.spineLabelling = [this](bool on) { m_spineLabels->OnModeChanged(on); };
    m_documents.documentClosing = [this] {
        CDicomDoc* closing = m_documents.Manager().CurrentDocument();
        // The print list's figures point to the closing document's images.
        if (m_print) m_print->ClearPrintList();
        // File-drop engines hear of the study closed.
        if (closing)
            if (const std::vector<CDcvStudy*> studies = closing->Studies(); !studies.empty())
                SpeechTrigger(studies.front(), 3);
        if (closing && m_reports) m_reports->ForgetDocument(*closing);
        // The closing document's studies go: the report frames and the
        // report pages in grid cells keep none of them, and the report
        // commands find no report.
        m_app->ReportWindow().ResetReportFrames();
        if (closing)
            for (CDcvStudy* study : closing->Studies()) CGridReportPanel::ForgetStudy(study);
        if (ISpineManager* manager = m_spineLabels ? m_spineLabels->Manager() : nullptr) manager->ForgetFrameSets();
        // A layout kept on screen until the document closes is learned now.
        if (m_protocols) m_protocols->LearnPending();
    };
    m_calibration = std::make_unique<CProgramCalibration>(*m_app, *m_panelHost, m_box);
    m_calibration->menuFrame = [this] {
        HWND active = m_frames.ActiveFrameWindow();
        return active ? active : m_frames.MasterFrameWindow();
    };
    m_calibration->Install(m_app->Commands());
    m_calibration->refreshCursor = [this] { m_modeHost.RefreshCursor(); };
    m_calibration->frameRecord = [this](int monitor) -> CMainFrmInfo* {
        const std::vector<SMonitorInfo> monitors = GetMonitors();
        if (monitor < 0 || size_t(monitor) >= monitors.size()) return nullptr;
        return m_frames.RecordOnScreen(monitors[size_t(monitor)].rcMonitor);
    };
    m_modeHost.calibrationModeEntered = [this] { m_calibration->RunCalibrationTools(); };
    if (m_protocols) m_protocols->closeOverGrid = [this] {
        if (m_calibration) m_calibration->CloseCalibrationTools();
    };
    m_tileHost->runImageCalibration = [this](CTileImg& tile, SImageCalibrationValues& values) {
        return RunImageCalibrationDialog(*m_app, tile, values);
    };
    // The report's figures: its lock, the question and the report window.
    m_tileHost->reportReadOnly = [this](CDcvStudy* study) { return m_reports ? m_reports->IsReportReadOnly(study) : 0; };
    m_tileHost->showReportLock = [this](int code) {
        if (m_reports) m_reports->ShowReportLockMessage(code);
    };
    m_tileHost->reportAttachable = [this](CDcvStudy* study) { return !m_reports || m_reports->MayAttachToReport(study); };
    m_tileHost->askYesNo = [this](int textId, int captionId, const std::string& key) {
        return m_app->Confirmations().AskYesNoById(textId, captionId, key);
    };
    m_tileHost->showReportWindow = [this] { m_app->ReportWindow().ShowReportWindow(true); };
    m_tileHost->monitorCalibration = [this](const RECT& screen, STileMonitor& monitor) {
        double x = 0, y = 0;
        if (!m_frames.MonitorPitch(screen, x, y)) return false;
        monitor.calibrated = true;
        monitor.pitchX = x;
        monitor.pitchY = y;
        return true;
    };
    m_frames.SetMonitorCalibrated([this] { RefreshTileCalibrations(m_documents.Manager()); });
    SProcessingEnvironment processing;
    processing.scheduler = m_app->GetImageScheduler();
    processing.completion = m_app.get();
    m_processedCopies = std::make_unique<CProcessedCopyFactory>(processing);
    SetProcessedCopyFactory(m_processedCopies.get());
    SetProcessingCompletionSink(m_app.get());
    if (CommandsContainer* commands = m_app->Commands()) {
        m_inputs = std::make_unique<CViewerInputs>(*commands, m_app->CommandManager(), m_app->GeneratorStore());
        m_tileHost->SetInputs(m_inputs.get());
        // The Window/Level toolbar's preset lists, in the toolbars made
        // before the lists were bound and in those of every layout loaded.
        m_frames.Toolbars().itemsMade = [this] {
            if (m_inputs) m_inputs->BindPresetLists(true);
        };
        m_frames.Toolbars().ReloadFrameToolbars();
        // The information panel lists the current tile's image.
        m_frames.SetActiveTileSource(m_inputs->GetCurrentTileData());
        // The strips' series thumbnails follow the current tile.
        m_thumbnails.SetSelectedTile(m_inputs->GetCurrentTileData());
        // The enhancement tool windows are sized like the frame's dialogs.
        m_inputs->Popups().SetMetricsOf(
            [this](HWND frame) { return const_cast<IToolbarMetrics*>(&m_app->DialogMetrics(frame)); });
        m_presentationStates = std::make_unique<CPresentationStateCommand>(
            *m_app, CPresentationStateCommand::SHost{
                        [this] { return m_inputs ? m_inputs->CurrentTile() : nullptr; },
                        [this] { return m_frames.MasterFrameWindow(); },
                        [this] {
                            std::vector<CImagePanel*> panels;
                            m_frames.Collection().ForEachShownCell([&](CGridCell& cell) {
                                if (auto* content = dynamic_cast<CImageCellPanel*>(cell.GetContent()))
                                    panels.push_back(&content->Panel());
                            });
                            return panels;
                        },
                        [this](const std::vector<SPresentationStateMade>& made) {
                            // The strips show the new states at once.
                            for (const SPresentationStateMade& state : made)
                                LogPerfEvent(("presentation state made: " + state.sopInstanceUid + ", number " +
                                              std::to_string(state.instanceNumber) + ", " +
                                              std::to_string(state.figures) + " figures")
                                                 .c_str());
                            m_frames.UpdateThumbnails();
                        }});
    }
    m_lightSettings = std::make_unique<CProgramLightSettings>(*m_app, m_tileHost->Presets(), m_box);
    m_lightSettings->activePanel = [this] { return m_panelHost->GetActivePanel(); };
    m_lightSettings->lights = [this] { return m_inputs ? &m_inputs->Lights() : nullptr; };
    m_lightSettings->ownerFrame = [this] {
        HWND active = m_frames.ActiveFrameWindow();
        return active ? active : m_frames.MasterFrameWindow();
    };
    m_lightSettings->Install(m_app->Commands());
    m_frames.onSettingsChange = [this](uint64_t bits) { ApplySettingsChange(bits); };
    m_gridHost = std::make_unique<CProgramGridHost>(*m_tileHost);
    m_gridHost->gridLocked = [this] { return m_app->Options().lockedGridLines != 0; };
    m_gridHost->collaborationControl = [this] { return m_app->Confirmations().CheckCollaborationControl(false); };
    m_gridHost->mainFrames = [this] { return m_frames.MainFrameWindows(); };
    m_gridHost->metricsOf = [this](HWND window) {
        return m_frames.MetricsFor(window ? window : m_frames.MasterFrameWindow());
    };
    m_gridHost->activeImagePanel = [this](CImagePanel* panel) {
        if (panel) m_panelHost->SetActivePanel(panel);
    };
    m_gridHost->forgetLayoutName = [this] { m_protocols->ForgetLayoutName(); };
    m_gridHost->leavePageGridLayout = [this] { m_protocols->LeaveLayoutForPageGrid(m_frames.Collection().GetViewCount() < 2); };
    m_gridHost->layoutHold = [this] { return m_frames.Collection().GetLayoutHoldCount(); };
    m_gridHost->fatalError = [this](const std::string& text) {
        m_box.Show(text, "Fatal error", IMessageBox::kOk, IMessageBox::kStop);
        PostQuitMessage(1);
    };
    // A panel carried out of its cell shows as a thumbnail of the strips.
    m_gridHost->thumbnailSource = &m_thumbnails;
    // A report link dropped on a grid panel puts its archive page into the cell.
    m_reportDrop = std::make_unique<CReportDropTarget>([this] { return ReportLinkServer(); });
    m_gridHost->dropCollector = &m_cardPanels->Collector();
    m_gridHost->findCommand = [this](int32_t id) -> Corvane::ICommand* {
        ITQCom* registry = m_app->Commands();
        return registry ? registry->FindById(id) : nullptr;
    };
    m_gridHost->dropFormat = m_reportDrop.get();
    m_reportDropRegistry = std::make_unique<CReportDropRegistry>(
        m_cardPanels->Collector(),
        [this]() -> Corvane::ICommand* {
            ITQCom* registry = m_app->Commands();
            return registry ? registry->FindById(kCommandPutReportIntoCell) : nullptr;
        },
        m_reportDrop.get());
    if (m_reportPanelFactory) m_reportPanelFactory->Setup().drops = m_reportDropRegistry.get();
    m_smartLinks = std::make_unique<CProgramSmartLinks>(m_frames.Collection(),
                                                        [this] { return m_documents.Manager().CurrentDocument(); });
    m_smartLinks->beginBatch = [this] { m_tileHost->BeginBatchUpdate(); };
    m_smartLinks->endBatch = [this] { m_tileHost->EndBatchUpdate(); };
    m_smartLinks->activePanel = [this] { return m_panelHost->GetActivePanel(); };
    m_smartLinks->enableLinkCommands = [this](bool on) {
        if (on) m_app->CommandGroups().link.EnableAll();
        else m_app->CommandGroups().link.DisableAll();
    };
    m_smartLinks->holdResetRegistrations = [this](bool hold) {
        if (const auto& item = m_app->CommandGroups().resetSpatRegs) hold ? item->Disable() : item->Enable();
    };
    m_smartLinks->collaborationControl = [this] { return m_app->Confirmations().CheckCollaborationControl(false); };
    m_smartLinks->collaboration = [this] {
        return m_panelHost->HasCollaboration() ? m_panelHost->GetCollaborationOutlet() : nullptr;
    };
    m_panelHost->registrationsChanged = [this] { m_smartLinks->ShowActiveState(); };
    m_gridHost->pageLinks = [this](CVirtualHP& page) { return m_smartLinks->MakePageLinks(page); };
    m_gridHost->autoLinkOnLoad = [this] { return m_app->Options().autoSmartLink != 0; };
    m_gridHost->runScript = [this](const std::string& script) { RunLayoutScript(script); };
    // A page whose layout text failed: every page becomes columns x rows, as the command does.
    m_gridHost->gridMode = [this](int columns, int rows) {
        RunLayoutScript(GridModeCommandText(columns, rows, kGridFillEmpty));
    };
    m_panelHost->createSmartLink = [this](CImagePanel& first) { return m_smartLinks->CreateLinkFor(first); };
    m_panelHost->gridLinesLocked = [this] { return m_app->Options().lockedGridLines != 0; };
    m_panelHost->rebuildPageLinks = [this](CImagePanel& panel) {
        return m_app->Options().autoSmartLink != 0 && m_smartLinks->RebuildPageOf(panel);
    };
    SetGridHost(m_gridHost.get());
    InstallKeyImageCommands();
    m_statusHost =
        std::make_unique<CProgramStatusTickHost>(*m_app, *m_connection, *m_pumps, [this] { return m_cache.get(); });
    m_app->StatusWork().SetHost(m_statusHost.get());
    if (!m_stream) return;
    int32_t streaming = 0, logging = 0;
    m_app->Settings().GetInt("Settings/ConnectToStream", streaming, false);
    m_app->Settings().GetInt("Settings/StreamLogging", logging, false);
    if (m_options.streaming >= 0) streaming = m_options.streaming;
    m_stream->SetSwitches(streaming != 0, logging != 0);
    m_transferHost->SetStreamScheduler(&m_stream->Scheduler());
    // Studies join the stream as the documents insert them.
    m_streamStudies = std::make_unique<CStreamStudyServices>(*m_modelServices, *m_stream);
    SetStudyModelServices(m_streamStudies.get());
}

void CProgram::UploadProfile(CPropertyManager& tree, bool exiting) {
    if (m_profile) m_profile->UploadProfile(tree, exiting);
}

CScheduler* CProgram::CreateStreamScheduler(CScheduler& http, CScheduler& images) {
    m_stream = std::make_unique<CProgramStream>(*m_connection, http, images);
    return &m_stream->Scheduler();
}

void CProgram::StopViewerHosts() {
    UninstallKeyImageCommands();
    m_app->StatusWork().SetHost(nullptr);
    if (!m_stream) return;
    // Before the HTTP and image schedulers it hands work to.
    m_transferHost->SetStreamScheduler(nullptr);
    m_app->SetStreamScheduler(nullptr);
    if (m_modelServices) SetStudyModelServices(m_app.get());
    // The services stay until the application's workers have ended.
    if (m_streamStudies) m_streamStudies->DetachStream();
    m_stream.reset();
}

void CProgram::OnDocumentLoaded(CDicomDoc& document) {
    // A document finished from a message pumped inside this step nests; the
    // image scheduler is refreshed once, when the outermost step ends.
    CDocumentFinishing::CScope finishing(m_finishing);
    const size_t images = CountImages(m_documents.Manager());
    LogPerfEvent(("Finalizing document " + std::to_string(document.Id()) + " (documents opened in this run: " +
                  std::to_string(m_finishing.OpenedDocuments()) + "): " + std::to_string(document.StudyCount()) +
                  " studies, " + std::to_string(images) + " images")
                     .c_str());
    SetFinishingProgress(86);
    // The document's presentation states are read again with all objects in
    // (the document manager did so); layouts made for the states of the last
    // document ("#" names) go, unless this one appends to the shown view.
    const bool appending = m_ipcSession && m_ipcSession->ViewState() == CIpcSession::kAppending;
    SetFinishingProgress(87);
    if (!appending)
        if (const size_t removed = m_protocols->Protocols().Manager().RemoveTemporaryLayouts())
            LogPerfEvent(("temporary layouts removed: " + std::to_string(removed)).c_str());
    SetFinishingProgress(88);
    // The strips follow the states just read. No settings change is applied
    // here: the views take the settings once the document is open.
    m_frames.UpdateThumbnails();
    SetFinishingProgress(89);
    // What the document brought into the cache is in its index from now on.
    if (m_cache) m_cache->SaveIndex();
    SetFinishingProgress(90);
    // The study view tabs take the patient's name, known now.
    m_documents.Manager().NotifyChanged();
    // File-drop engines hear of the study opened.
    if (const std::vector<CDcvStudy*> studies = document.Studies(); !studies.empty()) SpeechTrigger(studies.front(), 1);
    m_plugins->NewViewSession(document.viewSessionId);
    // A download that failed is told once, with what it means for the user.
    bool told = false;
    if (auto failed = m_failedStudies.find(document.Id()); failed != m_failedStudies.end()) {
        const std::string text = DescribeStudyFailure(failed->second.second, images != 0) + ":\n" + failed->second.first;
        m_failedStudies.erase(failed);
        m_box.Show(text, "Download", IMessageBox::kOk, IMessageBox::kWarning);
        told = true;
    }
    // A leading localizer goes into a series of its own where the modality
    // asks, then series that hold several stacks are cut where it asks.
    if (const int found = FindLocalizersAtLoad(document))
        LogPerfEvent(("localizer series found: " + std::to_string(found)).c_str());
    AutoSplitSeries(document);
    // Each study's report is read with its lock.
    if (m_reports) m_reports->OnDocumentLoaded(document);
    // Each series is ordered as its modality wants before it is hung.
    {
        CAppWaitCursor wait;
        std::vector<CDcvGroup*> series;
        for (CDcvStudy* study : document.Studies())
            for (CDcvGroup* group : study->Groups()) series.push_back(group);
        OrderAllSeries(series,
                       [this](int modality) { return m_app->Viewer().Effective(kVkAutoOrderGroups, modality) != 0; });
    }
    // Stored windows give way to the viewer's own where the modality says.
    if (const int overridden = ApplyOverrideWL(
            document.Studies(), [this](int modality) { return m_app->Viewer().Effective(kVkOverrideWL, modality); }))
        LogPerfEvent(("images given the automatic window: " + std::to_string(overridden)).c_str());
    // A launch that named no modality: the per-modality settings, the
    // modality's default layout and what learning records follow the
    // modality of the document's first image.
    SelectDocumentModality(document);
    // Each study's place in the list (current, prior, unrelated) is taken
    // again with every study in.
    document.RecomputeListPositions();
    // Its series go into the frames' grid cells: as the layout rules or the
    // modality's default layout say, else by the default hanging.
    SetFinishingProgress(92);
    int hung = 0;
    // An append keeps the layout the reader looks at.
    if (!appending) {
        // The list chooses nothing for this document yet: a layout picked for
        // the one before would otherwise stay chosen under the default
        // hanging, and its first grid change list an edited copy of it.
        m_protocols->Protocols().Manager().SelectLayoutByName("");
        m_layoutDocument = &document;
        const bool chosen = m_protocols->ChooseAndApply();
        m_layoutDocument = nullptr;
        if (chosen) m_frames.Collection().ForEachShownCell([&](CGridCell&) { ++hung; });
        else if (m_hanging) {
            hung = Hang(document);
            // Opened one series a cell, as stack mode 5 opens a study.
            RecordDefaultHanging();
        }
    }
    LogPerfEvent(("series hung: " + std::to_string(hung)).c_str());
    // A mammogram's CAD report that came after its panel was hung shows now.
    if (m_panelHost->activePagePanels)
        for (CImagePanel* panel : m_panelHost->activePagePanels())
            if (!panel->GetTiles().empty()) panel->AutoApplyCAD(panel->GetTiles().front());
    if (hung > 0 && m_shownDocument != document.Id()) OnFirstShown(document);
    // Every image loads as its views ask now: one the series showed while it
    // arrived, and this hanging put elsewhere or nowhere, would keep the rank
    // of a shown image ahead of those the reader sees.
    for (CDcvStudy* study : document.Studies())
        for (CDcvGroup* group : study->Groups()) group->UpdateLoadPriorities();
    // The end of opening (the application's state 4 opens the stream's
    // requests even when nothing could be hung): what is still wanted is asked for.
    if (m_stream) {
        m_stream->SetShowing(true);
        m_stream->Scheduler().Refresh();
    }
    SetFinishingProgress(95);
    // The report study's report comes forward once all reports are there.
    m_app->ReportWindow().OpenFirstStudyReport();
    m_finishedDocument = document.Id();
    SetFinishingProgress(100);
    // The partner that asked for the view hears that it is open.
    if (m_ipcSession) m_ipcSession->ReplyIpcOpen(CIpcSession::kOwnTransaction, true, "");
    // The document is open: the report display mode follows the input target.
    m_app->GetReportDisplayMode();
    // The listener hears of a document's first finishing only.
    if (m_loaded && !appending) m_loaded(document);
    SetFinishingProgress(-1);
    // An open print window offers the layouts of the document as it is now
    // and a header the user left alone names the study now active.
    if (m_print) m_print->RefreshPrintWindow();
    LogPerfEvent("Finalizing finished");
    if (!m_options.snapshotFolder.empty() && m_snapshotCode < 0) {
        if (images == 0) {
            if (!told) m_box.Show("Nothing to show: the study holds no image.", "Snapshot", IMessageBox::kOk, IMessageBox::kStop);
            EndSnapshotRun(kExitNothingShown);
        } else {
            // After the messages the finalizing queued (layout, first paints).
            Post([this] { TakeSnapshot(); });
        }
    }
}

void CProgram::SetFinishingProgress(int percent) {
    CQVWnd* window = m_app->MessageWindow();
    if (!window || !window->IsLoadProgressActive()) return;
    if (percent < 0) window->EndLoadProgress();
    else window->SetLoadProgress(percent);
}

void CProgram::SelectDocumentModality(CDicomDoc& document) {
    if (m_app->Viewer().CurrentModality() != 0) return;
    const std::vector<CDcvStudy*> studies = document.Studies();
    if (studies.empty()) return;
    const std::vector<CDcvGroup*> series = studies.front()->Groups();
    CDcvImage* image = series.empty() || series.front()->GetImageCount() <= 0 ? nullptr : series.front()->GetImage(0);
    std::string code;
    if (!image || !image->GetTagString(0x00080060, code)) return;
    code.erase(code.find_last_not_of(' ') + 1);
    code.erase(0, std::min(code.find_first_not_of(' '), code.size()));
    // A first image without a modality leaves the selection as it was.
    if (code.empty()) return;
    m_app->SetCurrentModalityByName(code);
    // The document shows the same settings when it is made current again.
    if (document.modality.empty() && m_app->Viewer().CurrentModality() != 0) document.modality = code;
}

void CProgram::TakeSnapshot() {
    // Paint every frame now, so the pictures show what the user would see.
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
    std::error_code ec;
    fs::create_directories(m_options.snapshotFolder, ec);
    const std::shared_ptr<CPixelSurface> screen = CaptureScreen();
    const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const std::vector<SMonitorInfo> monitors = GetMonitors();
    int code = screen && !monitors.empty() ? int(kExitOk) : int(kExitSnapshotFailed);
    for (size_t i = 0; i < monitors.size() && code == kExitOk; ++i) {
        const RECT& r = monitors[i].rcMonitor;
        CPixelSurface picture(r.right - r.left, r.bottom - r.top);
        for (int y = 0; y < picture.Height(); ++y)
            for (int x = 0; x < picture.Width(); ++x)
                picture.SetPixelValue(x, y, screen->Pixel(r.left - x0 + x, r.top - y0 + y));
        const std::string path =
            (fs::absolute(m_options.snapshotFolder, ec) / ("monitor-" + std::to_string(i + 1) + ".png")).string();
        if (!picture.SavePng(path)) {
            m_box.Show("The picture " + path + " cannot be written.", "Snapshot", IMessageBox::kOk,
                       IMessageBox::kStop);
            code = kExitSnapshotFailed;
            break;
        }
        m_snapshotFiles.push_back(path);
        std::printf("%s\n", path.c_str());
    }
    std::fflush(stdout);
    EndSnapshotRun(code);
}

void CProgram::EndSnapshotRun(int code) {
    if (m_options.snapshotFolder.empty() || m_snapshotCode >= 0) return;
    m_snapshotCode = code;
    if (m_app->MessageWindow()) PostMessage(m_app->MessageWindow()->Handle(), WM_CLOSE, 0, 0);
}

void CProgram::ClearCacheAndTell() {
    if (!m_cache) return;
    // The prefetch fills nothing while the cache empties: its timer stops and
    // a run going is waited for; its cycle starts again afterwards.
    const bool prefetchTimerOn = m_app->StopPrefetch(true);
    const bool cleared = m_cache->ClearCache();
    if (prefetchTimerOn) m_app->PostToMessageWindow(appmsg::kRestartAutoConnect, 15, 0);
    if (!cleared) m_box.Show(kCacheSharedText, "Empty cache", IMessageBox::kOk, IMessageBox::kInformation);
}

// The studies' reports: read with their locks when a document has loaded,
// saved by the report commands, written to the local files when they cannot
// be sent. The command groups follow the report frame's current study.
void CProgram::InstallReports(CQVWnd& window) {
    m_reports = std::make_unique<CQVAppReports>(window, m_box, *m_connection, *m_pumps, m_documents.Manager(),
                                                [this] { return m_cache.get(); });
    m_reports->currentStudy = [this] { return m_reportStudies.CurrentStudy(); };
    // A report has arrived once it is read (or there is no archive to read it from).
    m_reportWindowHost->reportArrived = [this](CDcvStudy* study) {
        const unsigned state = m_reports->ReadState(study);
        return (state & kReportUsable) != 0 || state == kReportNoServer;
    };
    m_reports->speechEngineKind = [this] { return m_app->GetSpeechEngineKind(); };
    // A report read after its document finished loading: the report
    // study's report comes forward now, since the end of loading found it
    // missing and nothing else opens it (the reports-ready flag).
    m_reports->reportUsable = [this](CDcvStudy*) {
        CDicomDoc* current = m_documents.Manager().CurrentDocument();
        if (current && current->Id() == m_finishedDocument) m_app->ReportWindow().OpenFirstStudyReport();
    };
    m_reports->reportNoteShown = [this] {
        int32_t shown = 1;
        m_app->Settings().GetInt("Frame/Warnings/EnableReportWarning", shown, false);
        return shown != 0;
    };
    // The speech engine's entries (the dictation wrapper calls back) reach
    // the report in use through 41053.
    m_speechHost.program = this;
    m_speechLauncher = std::make_unique<CSpeechCommandLauncher>(m_speechHost);
    // The wrapper's events, from whichever thread it calls on.
    m_speech->Wrapper().onEvent = [this](int code, const std::u16string& text) {
        m_speechLauncher->OnSpeechCallback(&code, text);
    };
    m_reportWindowHost->wrapper = [this] { return &m_speech->Wrapper(); };
    m_app->SetSpeechLauncher(m_speechLauncher.get());
    m_reportWindowHost->reportStudyCleared = [this] { m_reports->UpdateReportCommandStates(); };
    m_reports->updateCommandStates = [this] {
        CDcvStudy* study = m_reportStudies.CurrentStudy();
        CQVReport* report = m_reports->ReportOf(study);
        const bool read = report && (m_reports->ReadState(study) & kReportUsable) != 0;
        SStartupCommandGroups& groups = m_app->CommandGroups();
        if (read) groups.reportTransfer.EnableAll();
        else groups.reportTransfer.DisableAll();
        if (read && m_reports->IsReportReadOnly(study) == 0) groups.reportEdit.EnableAll();
        else groups.reportEdit.DisableAll();
        if (study && study->HasLocalReportFile()) groups.reportRestore.EnableAll();
        else groups.reportRestore.DisableAll();
        if (m_reportFrameCommands) m_reportFrameCommands->UpdateStates();
    };
    for (UINT message : {appmsg::kReportSet, appmsg::kReportRead, appmsg::kReportSent})
        window.SetMessageHandler(message, m_reports.get());
    SetStudyReportHost(m_reports.get());
    m_reportFrameHost.program = this;
    m_reportFrameCommands = std::make_unique<CReportFrameCommands>(*m_app->Commands(), m_reportFrameHost);
    // "UploadCurrentReport", "DownloadCurrentReport", "SaveCurrentReport", "RestoreCurrentReport".
    constexpr int32_t kUpload = 1648, kDownload = 1649, kSave = 1650, kRestore = 1651;
    ITQCom& registry = *m_app->Commands();
    SetCommandBody(registry, kUpload, [this](Corvane::ICommandData*) {
        m_reportFrameHost.SendCurrentReport();
        return 0;
    });
    SetCommandBody(registry, kDownload, [this](Corvane::ICommandData*) {
        CDcvStudy* study = m_reportStudies.CurrentStudy();
        // The panel asks first when its page has what was not sent yet.
        if (CReportPanel* panel = ReportPanelOf(study)) {
            panel->ReloadReport();
            return 0;
        }
        if ((m_reports->ReadState(study) & (kReportReading | kReportBusy)) != 0) return 0;
        m_reports->SetReadState(study, 0);
        m_reports->LoadReport(study, "Lock", 0, false);
        return 0;
    });
    SetCommandBody(registry, kSave, [this](Corvane::ICommandData*) {
        if (CDcvStudy* study = m_reportStudies.CurrentStudy(); study && m_reports->ReportOf(study))
            study->SaveLocalReport(true);
        return 0;
    });
    SetCommandBody(registry, kRestore, [this](Corvane::ICommandData*) {
        CDcvStudy* study = m_reportStudies.CurrentStudy();
        // The panel asks only when its page or report has what was not sent.
        if (CReportPanel* panel = ReportPanelOf(study); panel && study->HasLocalReportFile()) {
            panel->RestoreSavedReport();
            m_reports->UpdateReportCommandStates();
            return 0;
        }
        if (study && m_reports->ReportOf(study) && study->HasLocalReportFile() &&
            m_box.Show(study->GetReportFileTitle() + ":\nAre you sure you want to overwrite the current report?",
                       "Restore saved report", IMessageBox::kYesNo, IMessageBox::kWarning) == IMessageBox::IDYES)
            m_reports->RestoreLocalReport(study);
        else m_reports->UpdateReportCommandStates();
        return 0;
    });
}

IImagePumpMessages* CProgram::ImageMessages() { return m_imageMessages.get(); }

bool CProgram::SSpeechHost::PostToMessageWindow(UINT message) {
    CQVWnd* window = program->m_app ? program->m_app->MessageWindow() : nullptr;
    return window && PostMessage(window->Handle(), message, 0, 0);
}

CDcvStudy* CProgram::SSpeechHost::ReportStudy() { return program->m_reportStudies.CurrentStudy(); }

bool CProgram::SSpeechHost::IsReadingReport() {
    CDcvStudy* study = ReportStudy();
    return program->m_reports && study && (program->m_reports->ReadState(study) & kReportReading) != 0;
}

CReportPanel* CProgram::SReportFrameHost::CurrentReportPanel() {
    return program->ReportPanelOf(program->m_reportStudies.CurrentStudy());
}

bool CProgram::SReportFrameHost::SendCurrentReport() {
    CDcvStudy* study = program->m_reportStudies.CurrentStudy();
    CQVReport* report = program->m_reports->ReportOf(study);
    if (!report || report->sendState.load() == kReportSending) return false;
    // What the reader typed into the page goes up with the report.
    if (CReportPanel* panel = program->ReportPanelOf(study)) panel->ReadPageIntoReport(0x9FF);
    program->m_reports->SendReport(study, false, -1);
    return true;
}

bool CProgram::SReportFrameHost::CheckCollaborationControl() {
    return program->m_app->Confirmations().CheckCollaborationControl(false);
}

IToolbarMetrics* CProgram::SReportFrameHost::ReportFrameMetrics() {
    return const_cast<IToolbarMetrics*>(program->m_reportStudies.FrameMetrics());
}

bool CProgram::SSpeechHost::IsClosing() { return program->m_app->IsClosing(); }

bool CProgram::SSpeechHost::PageSpeechUsable() {
    CQVApp& app = *program->m_app;
    return app.SpeechSettings().FindUsableSpeechEngine(app.SpeechEngine().id) == kSpeechEngineSpeechMagic;
}

std::string CProgram::SSpeechHost::PageSpeechUser() { return program->m_app->EngineValues().Get("SpeechMagic", "UN"); }

IReportPanel* CProgram::SSpeechHost::FindReportPanel(CDcvStudy* study) {
    CAppShell* shell = program->m_frames.Shell();
    return shell ? shell->Panels().ReportPanels().FindReportPanel(study) : nullptr;
}

// The dictation's studies: the current document's, each with its report's
// lock; a study chosen for recording becomes the report frame's study, its
// report's current interpretation bound to the recorder.
void CProgram::InstallRecordList() {
    m_recordList->currentDocument = [this] { return m_documents.Manager().CurrentDocument(); };
    m_recordList->reportOf = [this](CDcvStudy* study) { return m_reports ? m_reports->ReportOf(study) : nullptr; };
    m_recordList->reportStudy = [this] { return m_reportStudies.CurrentStudy(); };
    m_recordList->activeStudy = [this] { return ActiveStudy(); };
    m_recordList->makeCurrent = [this](CDcvStudy* study) {
        m_app->ReportWindow().OnReportTabSelected(m_reportWindowHost ? m_reportWindowHost->ReportFrame() : nullptr,
                                                  study, 0);
        // Without a report frame the study still becomes the report study.
        if (m_reportStudies.CurrentStudy() != study && m_reportWindowHost) m_reportWindowHost->SetReportStudy(study);
        if (m_reports) m_reports->UpdateReportCommandStates();
    };
    m_recordList->selectToDictate = [this](CDcvStudy* study) {
        CQVReport* report = m_reports ? m_reports->ReportOf(study) : nullptr;
        if (!report || m_reportStudies.CurrentStudy() != study) return false;
        m_app->ReportWindow().SetDictatedStudy(study);
        // The recorder follows the report's current interpretation.
        report->SelectInterpretation(report->CurrentInterpretation());
        return true;
    };
}
