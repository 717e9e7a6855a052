#pragma once
// What the documents need of the layers above them. The transfer layer
// (pumps, load tasks, the server data read, report locks and uploads) and
// the application around the documents (message boxes, notices to partner
// programs, plug-ins, reports, the patient folder, collaboration) install
// their implementations; tests install recording doubles. Every operation
// has a harmless default so that a layer that is not built yet changes
// nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDcvImage;
class CDcvStudy;
class CPSData;
class CScheduler;
struct SStudyListStudyData;

// The server the studies were requested from, under the session of the open.
struct SServerIdentity {
    std::string scheme, host;
    uint16_t port = 0;
    std::string sessionId, userName;
};

// One study download of a launch text.
struct SStudyPumpRequest {
    int mode = 0;  // 0 open, 2 prefetch, 4 light prefetch
    int documentId = 0;
    std::string url, scheme, host, path;
    uint16_t port = 0;
    std::string cacheName, cacheKey, studyKey;
    int partNumber = 1;
    SStudyListStudyData* record = nullptr;
    bool passive = false;
    int usage = 0;
    int index = 0;
    std::string serverAddress, compression, modality, radiologists, transcriptionists;
    bool local = false;
    bool changed = false;
    bool second = false;       // the second pump of a study with two sources
    std::string partnerKey;    // the other pump's study key
    int priority = 561;        // of the load task: 561 open, 391 prefetch
};

// What the screen keeps of a document while another one is shown: the
// grid's arrangement with what each cell shows (layout text), and the
// layout side's own record of it, which the documents only carry.
struct SKeptLayout {
    std::string layoutText;
    std::shared_ptr<void> gridState;
    bool Empty() const { return layoutText.empty() && !gridState; }
};

// A file on this machine to copy into the cache and load as an image of a
// listed study: the copy goes to `destination` (inside the cache folder),
// from which the image is then loaded.
struct SLocalCopyRecord {
    std::string studyKey, sopInstanceUid, destination, source;
};

// One DICOM object named by the body of a launch text.
struct SObjectPumpRequest {
    int documentId = 0;
    std::string url, scheme, host, path, name;
    uint16_t port = 0;
    int index = 0;
    int priority = 561;
};

// The cached copy of a study as the prefetch sees it.
struct SCachedStudyState {
    int sharePercent = 0;
    std::string url;
    int cycle = -1;
};

class IDocumentTransfers {
public:
    virtual ~IDocumentTransfers() = default;
    // The server's data (sign-in, version); false when the connection failed.
    virtual bool ReadServerData(const SServerIdentity& server, bool local) { (void)server; (void)local; return true; }
    // Makes the study pump(s) and queues the load task; false when nothing started.
    virtual bool QueueStudyLoad(const SStudyPumpRequest& first, const SStudyPumpRequest* second) {
        (void)first; (void)second; return false;
    }
    virtual bool QueueObjectLoad(const SObjectPumpRequest& request) { (void)request; return false; }
    // The pump list: cancel the document's pumps of the kind; how many remain.
    virtual void CancelPumps(int kind, int documentId) { (void)kind; (void)documentId; }
    virtual int CountPumps(int kind, int documentId) { (void)kind; (void)documentId; return 0; }
    virtual void DropFinishedPumps(int documentId) { (void)documentId; }
    // A document that goes refuses new pumps of the kind from now on (what
    // its own clean-up sends, of another kind, still runs); the refusal ends
    // once the document is gone.
    virtual void RefuseNewPumps(int kind, int documentId) { (void)kind; (void)documentId; }
    virtual void AcceptNewPumps(int documentId) { (void)documentId; }
    virtual bool RefusesNewPumps(int documentId) { (void)documentId; return false; }
    // A report lock request; the pump later sets the study's lock state
    // (CDicomDoc::SetReportLockState) to 21 answered or 20 failed. False when
    // no request was started.
    virtual bool StartReportLockPump(int documentId, CDcvStudy* study, const std::string& action,
                                     const SServerIdentity& server) {
        (void)documentId; (void)study; (void)action; (void)server;
        return false;
    }
    // Uploads: the pump calls CDicomDoc::UploadStarted on construction and
    // CDicomDoc::UploadEnded when it is destroyed.
    virtual void StartPresentationStateUpload(int documentId, CPSData* state) { (void)documentId; (void)state; }
    virtual void StartImageUpload(int documentId, CDcvImage* image) { (void)documentId; (void)image; }
    virtual void StartStudyOpenInfo(int documentId, const std::string& list) { (void)documentId; (void)list; }
    // A "file://" pump for the destination (server "local", prefetch) with
    // the images, and a copy task of priority 321 per image from the source
    // on the study download scheduler; each copy that succeeds loads the
    // pump. False when nothing was queued.
    virtual bool QueueLocalCopies(int documentId, const SLocalCopyRecord& record, int runningNumber,
                                  const std::vector<CDcvImage*>& images) {
        (void)documentId; (void)record; (void)runningNumber; (void)images;
        return false;
    }
    // The cache (prefetch). The key is the one the study pump files the
    // study under ("scheme:host:port/study key").
    virtual SCachedStudyState CachedStudy(const std::string& cacheKey) { (void)cacheKey; return {}; }
    // The study is taken by this prefetch cycle, as its `index`-th study.
    virtual void MarkCachedStudy(const std::string& cacheKey, int cycle, int index) {
        (void)cacheKey; (void)cycle; (void)index;
    }
    // Room for 100 MiB more; false when the cache cannot make it.
    virtual bool MakeCacheRoom() { return true; }
    // Whether the prefetch may still fill the cache: the room its request
    // was given is not used up yet.
    virtual bool PrefetchRoomLeft() { return true; }
    // 0 idle, 1 stop (exit, prefetch stopped), 2 the cycle's time ran out.
    virtual int WaitPrefetchIdle() { return 0; }
    // 0, or 5 (free space unreadable) / 6 (below the safety margin).
    virtual int CheckDiskSpace() { return 0; }
    // A download still fills the study.
    virtual bool IsStudyLoading(CDcvStudy* study) { (void)study; return false; }
};

class IDocumentHost {
public:
    virtual ~IDocumentHost() = default;
    enum EButtons { kOk, kOkCancel, kYesNo };
    enum EIcon { kError, kWarning, kQuestion, kInformation };
    static constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

    virtual int ShowMessage(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon) {
        (void)text; (void)caption; (void)icon;
        return buttons == kYesNo ? IDYES : IDOK;
    }
    // A question the user may choose not to be asked again; `key` names the
    // stored answer under "Frame/Warnings/".
    virtual int ShowMessageWithKey(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon,
                                   const std::string& key) {
        (void)key;
        return ShowMessage(text, caption, buttons, icon);
    }
    virtual void Log(const std::string& line) { (void)line; }
    // Notices to partner programs: "closing", "close", "viewclosed".
    virtual void SendIpcNotice(const std::string& name, const std::string& success, const std::string& viewSessionId) {
        (void)name; (void)success; (void)viewSessionId;
    }
    virtual void SendOpenResult(bool success, const std::string& text) { (void)success; (void)text; }
    // 0 none, 1 opening, 2 opened and loading, 3 finalizing, 4 open, 5 closing.
    virtual void SetDocumentState(int state) { (void)state; }
    virtual bool PluginsCanClose() { return true; }
    // A close holds the frames as a modal state of the application: entered
    // (false) when it starts, left (true) when it ends or is refused.
    virtual void SetModalState(bool leave) { (void)leave; }
    // Every open modal dialog is told to close (a document closes).
    virtual void CloseModalDialogs() {}
    virtual bool PluginsCanCloseStudy(CDcvStudy* study) { (void)study; return true; }
    // The panels that show images of the study let go of them.
    virtual void DropStudyPanels(CDcvStudy* study) { (void)study; }
    // The loading of the current document ended: layout, first panel (state 4 of the application).
    virtual void FinalizeLoading(int documentId) { (void)documentId; }
    // A partner's study is being added to the shown document (an append):
    // its end finishes the document again, keeping what is shown.
    virtual bool IsAppending() { return false; }
    // 2: the user cancelled.
    virtual int ConfirmReportState(const std::string& studyKey) { (void)studyKey; return 1; }
    virtual bool IsUserInterfaceThread() { return true; }
    // One pass over the application's queued messages.
    virtual void PumpMessages() {}
    // Drops queued keyboard and mouse input; true when a quit request was met
    // (it is queued again for the main loop).
    virtual bool DropInput() { return false; }
    virtual bool IsExiting() { return false; }
    // The schedulers (12 image, 13 HTTP, 14 study download, 15 stream); null when not made.
    virtual CScheduler* Scheduler(int id) { (void)id; return nullptr; }

    // Launch evaluation.
    virtual bool IsCollaborationConnected() { return false; }
    virtual void DropCollaboration() {}
    // A launch text was evaluated and opened as the current document, or the
    // current document closed: the members of a shared session follow.
    virtual void DocumentOpenedForPeers() {}
    virtual void DocumentClosedForPeers() {}
    // The local flag of the server connection in use (a collaboration
    // server's launch text defers to it).
    virtual bool IsServerConnectionLocal() { return false; }
    virtual bool IsPassiveSession() { return false; }
    virtual void EnterReportMode(bool transcription) { (void)transcription; }
    virtual void SetCurrentModality(const std::string& modality) { (void)modality; }
    virtual void PostNotification(const std::string& caption, const std::string& text, int documentId) {
        (void)caption; (void)text; (void)documentId;
    }
    // The user interface lets go of a document, or takes one up.
    virtual void DetachDocument(int documentId) { (void)documentId; }
    virtual void ActivateDocument(int documentId, int state) { (void)documentId; (void)state; }
    // Before the current document is detached for another one: what the
    // grid shows of it. Empty when nothing is worth keeping.
    virtual SKeptLayout KeepLayout(int documentId) { (void)documentId; return {}; }
    // A document loaded before shows again as it was left; when the kept
    // layout is empty or cannot be applied the layout side hangs the
    // document anew and returns false.
    virtual bool RestoreLayout(int documentId, const SKeptLayout& kept) { (void)documentId; (void)kept; return false; }
    virtual void CloseMagnifiers() {}
    // The current document is closing: what the labelling kept for its
    // frames of reference goes.
    virtual void OnDocumentClosing() {}
    // After a launch request: the main frames come back (their saved show
    // states) and to the front, the master frame activated, the report and
    // patient-folder windows shown as configured. Nothing while the viewer
    // stands by, only dictates or transcribes.
    virtual void BringFramesForward() {}
    // Before a launch request opens anything: false when the viewer may not
    // take it now (another viewer of a shared session keeps control);
    // otherwise the main frames exist (made when there are none) and standby
    // is left, so that what opens is seen.
    virtual bool PrepareForRequest() { return true; }
    // Whether the viewer may open a file now: false while another viewer of a
    // shared session keeps control (the user may be asked to take it).
    virtual bool CheckCollaborationControl() { return true; }
    // Dictation-only or transcription mode: the viewer serves reports only,
    // its frames stay where they are.
    virtual bool IsReportOnlyMode() { return false; }
    // The framework's list of recently opened files.
    virtual void AddRecentFile(const std::string& path) { (void)path; }
    virtual void RemoveRecentFile(const std::string& path) { (void)path; }

    // The patient folder.
    virtual void* PatientFolderPanelFor(const std::string& key) { (void)key; return nullptr; }
    virtual void LayoutPatientFolder() {}
    virtual void CallPatientFolderPage(void* panel, const std::string& function, const std::string& argument) {
        (void)panel; (void)function; (void)argument;
    }

    // The upload progress message.
    virtual void* ShowProgressMessage(const std::string& caption, const std::string& text,
                                      const std::string& completion) {
        (void)caption; (void)text; (void)completion; return nullptr;
    }
    virtual void UpdateProgressMessage(void* message, int percent) { (void)message; (void)percent; }
    virtual void DeleteProgressMessage(void* message) { (void)message; }
    virtual void RefreshPresentationStateMarkers() {}
    // A modal level without a dialog while presentation states are handed to
    // their pumps: the first level covers the frames, the last uncovers them.
    virtual void BeginModalCover() {}
    virtual void EndModalCover() {}
    virtual void LayoutNotificationPanels() {}
    // A secondary-capture image rendered from a figure of a presentation
    // state, in the series of that UID (an empty UID: a new one, written
    // back) and number (0: the study's next group number). Null when none
    // could be made; `seriesIdValue` is the study model's number of its series.
    virtual CDcvImage* CreateSecondaryCaptureImage(CDcvImage* figure, std::string& seriesUid, int64_t seriesNumber,
                                                   const std::string& description, int64_t& seriesIdValue) {
        (void)figure; (void)seriesUid; (void)seriesNumber; (void)description; (void)seriesIdValue;
        return nullptr;
    }
    // Thumbnail panels show the new images (only for the current document).
    virtual void RefreshThumbnails() {}
};
