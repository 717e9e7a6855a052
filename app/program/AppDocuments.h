#pragma once
// The documents as the application sees them: the open-document manager
// behind the application's IDocumentManager, and the application behind the
// documents' IDocumentHost. The transfers (pumps, the server data read) are
// the program's: it hands them in.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/shell/AppServices.h"
#include "app/shell/ExitDrain.h"
#include "app/shell/RecentFileList.h"
#include "documents/DocumentHost.h"
#include "documents/MultiDicomDocManager.h"

class CCorvaneConnectApp;
class CModalManager;
class IModalHost;

class CAppDocuments final : public IDocumentManager, public IDocumentHost {
public:
    explicit CAppDocuments(IDocumentTransfers& transfers);
    ~CAppDocuments() override;
    // The application, once it exists; the calling thread is its interface
    // thread. With the modal manager, questions a user may silence and the
    // documents' modal levels go through it.
    void Attach(CCorvaneConnectApp* app, IMessageBox* messageBox, CModalManager* modal = nullptr,
                IModalHost* modalHost = nullptr);
    CMultiDicomDocManager& Manager() { return *m_manager; }
    // Before the application frees its schedulers: the documents' work stops
    // and they no longer reach the application.
    void Shutdown();

    // IDocumentManager
    void OpenFile(const std::string& path) override;
    bool CloseAll() override;
    int CurrentDocumentId() override;
    bool ExecuteDdeCommand(const std::string& command) override { return ExecuteDdeRequest(command, {}); }
    bool ExecuteDdeRequest(const std::string& command, DdeReply reply) override;
    // Whether a box, a dialog (a plug-in's too) or a nested loop runs: a
    // request then waits for the main loop.
    bool InNestedLoop() const;
    // A request the program carries out itself (a second start naming DICOM
    // files) waits the same way: `runRequest` gets it back once the main
    // loop runs again. One waits at most: a later one takes its place, and
    // the earlier one is answered as refused.
    void WaitForMainLoop(std::string command, DdeReply reply);
    bool HasWaitingRequest() const { return m_waiting.has_value(); }
    std::function<void(const std::string& command, DdeReply reply)> runRequest;

    // IDocumentHost
    int ShowMessage(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon) override;
    int ShowMessageWithKey(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon,
                           const std::string& key) override;
    void SetModalState(bool leave) override;
    void CloseModalDialogs() override;
    void BeginModalCover() override;
    void EndModalCover() override;
    void LayoutNotificationPanels() override;
    bool IsServerConnectionLocal() override { return isServerConnectionLocal && isServerConnectionLocal(); }
    SKeptLayout KeepLayout(int documentId) override { return keepLayout ? keepLayout(documentId) : SKeptLayout{}; }
    bool RestoreLayout(int documentId, const SKeptLayout& kept) override {
        return restoreLayout && restoreLayout(documentId, kept);
    }
    void Log(const std::string& line) override;
    void SendIpcNotice(const std::string& name, const std::string& success, const std::string& session) override;
    void SendOpenResult(bool success, const std::string& text) override;
    bool IsUserInterfaceThread() override { return std::this_thread::get_id() == m_uiThread; }
    bool PluginsCanClose() override { return !pluginsCanClose || pluginsCanClose(); }
    bool PluginsCanCloseStudy(CDcvStudy* study) override { return !pluginsCanCloseStudy || pluginsCanCloseStudy(study); }
    void PumpMessages() override;
    bool DropInput() override { return DropPendingInput(); }
    CScheduler* Scheduler(int id) override;
    // The patient folder (each does nothing while unset).
    std::function<void*(const std::string& key)> patientFolderPanelFor;
    std::function<void()> layoutPatientFolder;
    std::function<void(void* panel, const std::string& function, const std::string& argument)> callPatientFolderPage;
    void* PatientFolderPanelFor(const std::string& key) override {
        return patientFolderPanelFor ? patientFolderPanelFor(key) : nullptr;
    }
    void LayoutPatientFolder() override {
        if (layoutPatientFolder) layoutPatientFolder();
    }
    void CallPatientFolderPage(void* panel, const std::string& function, const std::string& argument) override {
        if (callPatientFolderPage) callPatientFolderPage(panel, function, argument);
    }
    // A document's loading ended and it was finalized as the current one.
    void FinalizeLoading(int documentId) override {
        if (onDocumentFinalized) onDocumentFinalized(documentId);
    }
    bool IsAppending() override { return isAppending && isAppending(); }

    // 0 none, 1 opening, 2 opened and loading, 3 finalizing, 4 open, 5 closing.
    void SetDocumentState(int state) override {
        if (onDocumentState) onDocumentState(state);
    }
    // The user interface lets go of a document (it closes or another is shown).
    void DetachDocument(int documentId) override {
        if (onDocumentDetached) onDocumentDetached(documentId);
    }
    void SetCurrentModality(const std::string& modality) override {
        if (setCurrentModality) setCurrentModality(modality);
    }
    void RefreshThumbnails() override {
        if (refreshThumbnails) refreshThumbnails();
    }
    // A study is about to close: what shows it lets go of it.
    void DropStudyPanels(CDcvStudy* study) override {
        if (dropStudyPanels) dropStudyPanels(study);
    }
    CDcvImage* CreateSecondaryCaptureImage(CDcvImage* figure, std::string& seriesUid, int64_t seriesNumber,
                                           const std::string& description, int64_t& seriesIdValue) override {
        return createSecondaryCapture ? createSecondaryCapture(figure, seriesUid, seriesNumber, description, seriesIdValue)
                                      : nullptr;
    }
    void BringFramesForward() override {
        if (bringFramesForward) bringFramesForward();
    }
    void CloseMagnifiers() override {
        if (closeMagnifiers) closeMagnifiers();
    }
    void OnDocumentClosing() override {
        if (documentClosing) documentClosing();
        if (pluginsSessionClosing) pluginsSessionClosing();
    }
    bool PrepareForRequest() override { return !prepareForRequest || prepareForRequest(); }
    bool CheckCollaborationControl() override { return !checkCollaborationControl || checkCollaborationControl(); }
    void DocumentOpenedForPeers() override {
        if (documentOpenedForPeers) documentOpenedForPeers();
    }
    void DocumentClosedForPeers() override {
        if (documentClosedForPeers) documentClosedForPeers();
    }
    // The modes as the launch texts set them.
    bool IsReportOnlyMode() override { return m_manager->App().dictationOnly || m_manager->App().transcription; }
    void AddRecentFile(const std::string& path) override {
        if (recentFiles) recentFiles->Add(path);
    }
    void RemoveRecentFile(const std::string& path) override {
        if (recentFiles) recentFiles->Remove(path);
    }

    // The user's decision before a study (key) or, with an empty key, the
    // document closes: 2 stops the close.
    int ConfirmReportState(const std::string& studyKey) override {
        return confirmReportState ? confirmReportState(studyKey) : 1;
    }

    // Set by the program before documents open; run on the interface thread.
    std::function<void(int documentId)> onDocumentFinalized;
    std::function<bool()> isAppending;
    std::function<void(int documentId)> onDocumentDetached;
    std::function<void(int state)> onDocumentState;
    // The frames come forward after a launch request (the application knows
    // its modes and frames).
    std::function<void()> bringFramesForward;
    std::function<void()> closeMagnifiers;
    std::function<void()> documentClosing;
    // Makes the frames and leaves standby before a launch request opens;
    // false when the request may not be taken.
    std::function<bool()> prepareForRequest;
    // False when another viewer of a shared session keeps control.
    std::function<bool()> checkCollaborationControl;
    // The members of a shared session open and close what this viewer does.
    std::function<void()> documentOpenedForPeers, documentClosedForPeers;
    // The application's recent-file list (none: nothing is kept).
    CRecentFileList* recentFiles = nullptr;
    // The per-modality settings of a modality name (empty: Default), and the
    // thumbnail panes showing the current document's series again.
    std::function<void(const std::string& modality)> setCurrentModality;
    std::function<void()> refreshThumbnails;
    // The plug-ins' busy answers before the document or one study closes.
    std::function<bool()> pluginsCanClose;
    std::function<bool(CDcvStudy*)> pluginsCanCloseStudy;
    // The closing document's view session ends for the plug-ins.
    std::function<void()> pluginsSessionClosing;
    std::function<void(CDcvStudy*)> dropStudyPanels;
    std::function<int(const std::string& studyKey)> confirmReportState;
    // A figure of the image burnt into a new secondary-capture image.
    std::function<CDcvImage*(CDcvImage*, std::string&, int64_t, const std::string&, int64_t&)> createSecondaryCapture;
    // The partner session hears of the documents' notices and open results.
    std::function<void(const std::string& name, const std::string& success)> onIpcNotice;
    std::function<void(bool success, const std::string& text)> onOpenResult;
    // The local flag of the server connection in use.
    std::function<bool()> isServerConnectionLocal;
    // The layout side: what the grid shows of a document that another one
    // replaces, and showing it again.
    std::function<SKeptLayout(int documentId)> keepLayout;
    std::function<bool(int documentId, const SKeptLayout& kept)> restoreLayout;

private:
    struct SWaitingRequest {
        std::string command;
        DdeReply reply;
    };
    // The retry timer: the waiting requests run once no nested loop runs.
    void StartWaitTimer();
    void RunWaiting();

    std::optional<SWaitingRequest> m_waiting;
    std::unique_ptr<CMultiDicomDocManager> m_manager;
    CCorvaneConnectApp* m_app = nullptr;
    IMessageBox* m_messageBox = nullptr;
    CModalManager* m_modal = nullptr;
    IModalHost* m_modalHost = nullptr;
    std::thread::id m_uiThread = std::this_thread::get_id();
};
