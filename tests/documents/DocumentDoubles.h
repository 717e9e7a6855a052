/*
 * Stands in for the application and the transfer layer so that document code can run in a test
 * without dialogs, network or loading threads. Calls are written down in vectors or counters, and
 * their answers come from plain fields that a test sets beforehand. Optional callbacks run inside
 * some calls, which lets a test change state at the moment a document is waiting for an answer.
 * The fixture at the end joins both doubles to a real document manager, and its back pointer lets
 * the transfers deliver a report lock answer to the document that asked.
 */
#pragma once
// Recording doubles of the layers above the documents: the application
// (messages, notices, schedulers) and the transfer layer (pumps, the server
// data read, report locks, uploads).

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "documents/DicomDoc.h"
#include "documents/DocumentHost.h"
#include "documents/MultiDicomDocManager.h"

// ShowMessage, Log, SendIpcNotice and SendOpenResult take the mutex. The other vectors are filled
// without it, so the calls that write them must not overlap.
class CRecordingHost : public IDocumentHost {
public:
    int ShowMessage(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon) override {
        std::lock_guard lock(mutex);
        messages.push_back(text);
        (void)caption;
        (void)icon;
        // Just these two button sets have a settable answer; other sets get IDOK. The defaults
        // accept, so a test of a refusal sets the field before the action.
        if (buttons == kYesNo) return yesNoAnswer;
        if (buttons == kOkCancel) return okCancelAnswer;
        return IDOK;
    }
    void Log(const std::string& line) override {
        std::lock_guard lock(mutex);
        log.push_back(line);
    }
    void SendIpcNotice(const std::string& name, const std::string& success, const std::string& session) override {
        std::lock_guard lock(mutex);
        // Empty parts are left out with their separators: name "closed", success "1" and session
        // "s7" give "closed=1@s7", and the name alone gives "closed".
        notices.push_back(name + (success.empty() ? "" : "=" + success) + (session.empty() ? "" : "@" + session));
        // The same text goes into closeSteps, because notices alone cannot show whether a notice
        // came before or after the hold and the dialogs' close.
        closeSteps.push_back(notices.back());
    }
    void SetModalState(bool leave) override { closeSteps.push_back(leave ? "release" : "hold"); }
    void CloseModalDialogs() override { closeSteps.push_back("dialogs closed"); }
    // Notices, the frames' hold and the dialogs' close, in order.
    std::vector<std::string> closeSteps;
    void SendOpenResult(bool success, const std::string& text) override {
        std::lock_guard lock(mutex);
        openResults.push_back((success ? "ok:" : "failed:") + text);
    }
    void SetDocumentState(int state) override { documentStates.push_back(state); }
    void FinalizeLoading(int documentId) override {
        // The id is recorded before the handler runs, so a handler that looks at this list already
        // finds its own document there.
        finalized.push_back(documentId);
        if (onFinalized) onFinalized(documentId);
    }
    std::vector<int> finalized;
    // Runs as the program's "document loaded" handlers do.
    std::function<void(int)> onFinalized;
    bool IsAppending() override { return appending; }
    bool appending = false;
    bool PluginsCanClose() override { return pluginsCanClose; }
    int ConfirmReportState(const std::string& key) override {
        ++confirmCalls;
        (void)key;
        // Runs before confirmAnswer is read, so the callback can still decide the answer of this
        // very call.
        if (onConfirm) onConfirm();
        return confirmAnswer;
    }
    bool IsUserInterfaceThread() override {
        ++threadChecks;
        // The user-interface thread is the one that constructed this host, unless a test assigns
        // uiThread.
        return std::this_thread::get_id() == uiThread;
    }
    // How often the documents asked which thread they run on.
    std::atomic<int> threadChecks{0};
    void PumpMessages() override {
        ++pumps;
        // A document that waits by pumping gets its way out here: the callback can end the pumps
        // or change the flag it waits for.
        if (onPump) onPump();
    }
    bool DropInput() override { return quitSeen; }
    void SetCurrentModality(const std::string& modality) override { modalities.push_back(modality); }
    void RefreshThumbnails() override { ++thumbnailRefreshes; }
    void BringFramesForward() override {
        // frontManager is set by the test itself; the fixture below does not do it, and without it
        // -1 is recorded.
        CDicomDoc* current = frontManager ? frontManager->CurrentDocument() : nullptr;
        frontDocuments.push_back(current ? current->Id() : -1);
    }
    bool IsExiting() override { return exiting; }
    bool PrepareForRequest() override {
        ++preparations;
        return mayTakeRequests;
    }
    int preparations = 0;
    bool mayTakeRequests = true;
    bool CheckCollaborationControl() override { return hasControl; }
    bool IsReportOnlyMode() override { return reportOnly; }
    // Nothing is merged: a path added twice is listed twice, and RemoveRecentFile then takes out
    // the newer entry.
    void AddRecentFile(const std::string& path) override { recentFiles.insert(recentFiles.begin(), path); }
    void RemoveRecentFile(const std::string& path) override {
        if (auto it = std::find(recentFiles.begin(), recentFiles.end(), path); it != recentFiles.end())
            recentFiles.erase(it);
    }
    bool hasControl = true, reportOnly = false;
    // Newest first.
    std::vector<std::string> recentFiles;
    CScheduler* Scheduler(int id) override {
        // A lookup with find leaves the map as it was; an id the test did not register has no
        // scheduler.
        auto it = schedulers.find(id);
        return it == schedulers.end() ? nullptr : it->second;
    }
    bool IsCollaborationConnected() override { return collaboration; }
    void DropCollaboration() override { collaborationDropped = true; }
    bool IsServerConnectionLocal() override { return connectionLocal; }
    void EnterReportMode(bool transcription) override { reportModes.push_back(transcription); }
    void PostNotification(const std::string& caption, const std::string& text, int id) override {
        (void)id;
        notifications.push_back(caption + ": " + text);
    }
    void CloseMagnifiers() override { ++magnifierCloses; }
    void* PatientFolderPanelFor(const std::string& key) override {
        panels.push_back(key);
        // The handle is the number of panels asked for so far, never an address to follow. The
        // first call gives 1, so it is not null, and the same key asked for twice gets two
        // handles.
        return reinterpret_cast<void*>(panels.size());
    }
    void CallPatientFolderPage(void* panel, const std::string& function, const std::string& argument) override {
        // Turns the handle back into its number: function "show" with argument "a" on the second
        // panel is recorded as "2 show(a)".
        pageCalls.push_back(std::to_string(reinterpret_cast<uintptr_t>(panel)) + " " + function + "(" + argument + ")");
    }
    void* ShowProgressMessage(const std::string& caption, const std::string& text, const std::string&) override {
        progress.push_back("show " + caption + ": " + text);
        // The address of a member serves as a non-null handle. Every progress message shares it,
        // so the update and delete calls ignore which one they are given.
        return &progressToken;
    }
    void UpdateProgressMessage(void*, int percent) override { progress.push_back(std::to_string(percent) + "%"); }
    void DeleteProgressMessage(void*) override { progress.push_back("completed"); }
    // The depth is part of the text: two nested covers read "cover 1", "cover 2", "uncover 1",
    // "uncover 0", so a balanced run ends at 0.
    void BeginModalCover() override { modal.push_back("cover " + std::to_string(++modalDepth)); }
    void EndModalCover() override { modal.push_back("uncover " + std::to_string(--modalDepth)); }
    void LayoutNotificationPanels() override { modal.push_back("layout"); }
    int ShowMessageWithKey(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon,
                           const std::string& key) override {
        keyedMessages.push_back(caption + "|" + text + "|" + key);
        // The text also lands in messages, and the answer comes from the same fields. ShowMessage
        // locks the non-recursive mutex itself, so it must not be held here.
        return ShowMessage(text, caption, buttons, icon);
    }
    // The layout side: each document's grid is a text naming it.
    SKeptLayout KeepLayout(int id) override {
        layoutCalls.push_back("keep " + std::to_string(id));
        return SKeptLayout{"grid of " + std::to_string(id), nullptr};
    }
    bool RestoreLayout(int id, const SKeptLayout& kept) override {
        layoutCalls.push_back("restore " + std::to_string(id) + ": " + kept.layoutText);
        // An empty text stands for a document with no kept layout and fails, while any text from
        // KeepLayout succeeds.
        return !kept.layoutText.empty();
    }
    void ActivateDocument(int id, int state) override {
        layoutCalls.push_back("activate " + std::to_string(id) + " in state " + std::to_string(state));
    }

    std::mutex mutex;
    std::vector<std::string> messages, log, notices, openResults, notifications, panels, pageCalls, progress, modal;
    std::vector<std::string> keyedMessages, layoutCalls;
    int modalDepth = 0;
    std::vector<int> documentStates;
    std::vector<bool> reportModes;
    std::map<int, CScheduler*> schedulers;
    std::thread::id uiThread = std::this_thread::get_id();
    std::function<void()> onPump, onConfirm;
    int yesNoAnswer = IDYES, okCancelAnswer = IDOK, confirmAnswer = 1, confirmCalls = 0, magnifierCloses = 0;
    std::atomic<int> pumps{0};
    bool pluginsCanClose = true, quitSeen = false, exiting = false, collaboration = false,
         collaborationDropped = false, connectionLocal = false;
    int progressToken = 0;
    // The current document each time the frames came forward (-1: none).
    CMultiDicomDocManager* frontManager = nullptr;
    std::vector<int> frontDocuments;
    // Per-modality settings applied (empty: Default), thumbnail refreshes.
    std::vector<std::string> modalities;
    int thumbnailRefreshes = 0;
};

// Requests are recorded but start no work, so a test imports or counts down by itself whatever a
// load should have brought.
class CRecordingTransfers : public IDocumentTransfers {
public:
    bool ReadServerData(const SServerIdentity& server, bool local) override {
        serverReads.push_back(server.scheme + "://" + server.host + ":" + std::to_string(server.port) +
                              (local ? " local" : ""));
        // Runs after the read is recorded and before serverAnswer is returned, so it can change
        // the answer or act on the documents in the middle of the read.
        if (onServerRead) onServerRead();
        return serverAnswer;
    }
    // Runs inside the server read, where the real one may pump messages.
    std::function<void()> onServerRead;
    bool QueueStudyLoad(const SStudyPumpRequest& first, const SStudyPumpRequest* second) override {
        studyLoads.push_back(first);
        // Both requests go into one flat list: a call with two adds two entries, and the callback
        // below gets just the first.
        if (second) studyLoads.push_back(*second);
        if (onStudyLoad) onStudyLoad(first);
        return true;
    }
    bool QueueObjectLoad(const SObjectPumpRequest& request) override {
        objectLoads.push_back(request);
        return true;
    }
    void CancelPumps(int kind, int id) override {
        std::lock_guard lock(mutex);
        cancels.push_back({kind, id});
        // The kind is recorded but not used to choose: the document's whole count goes. With
        // cancelEndsPumps false the count stays, as if the pumps were slow to stop.
        if (cancelEndsPumps) pumps.erase(id);
    }
    int CountPumps(int, int id) override {
        std::lock_guard lock(mutex);
        // One count answers for every kind. Testing for the id first keeps the query from adding
        // an entry.
        return pumps.count(id) ? pumps[id] : 0;
    }
    bool StartReportLockPump(int id, CDcvStudy* study, const std::string& action, const SServerIdentity&) override {
        {
            // The lock ends with this block, since the callback and the document's lock state
            // change below may call back into this object, and locking the mutex twice on one
            // thread would deadlock.
            std::lock_guard lock(mutex);
            lockRequests.push_back(action);
        }
        // Comes before lockAnswer is read, so the callback can set it, or set 0 to hold the answer
        // back. Otherwise the document has its lock state before this call returns; an id the
        // manager does not find is skipped.
        if (onLockPump) onLockPump(study);
        // The server answers at once unless a test holds the answer back.
        if (manager && lockAnswer != 0)
            if (CDicomDoc* doc = manager->FindDocument(id)) doc->SetReportLockState(study, lockAnswer);
        return true;
    }
    // This list and imageUploads keep bare pointers without owning them, so they may be followed
    // only while the document's objects live.
    void StartPresentationStateUpload(int, CPSData* state) override { stateUploads.push_back(state); }
    void StartImageUpload(int, CDcvImage* image) override { imageUploads.push_back(image); }
    SCachedStudyState CachedStudy(const std::string& key) override {
        auto it = cached.find(key);
        // A key the test did not enter gives a default-constructed state.
        return it == cached.end() ? SCachedStudyState{} : it->second;
    }
    bool MakeCacheRoom() override { return cacheRoom; }
    int WaitPrefetchIdle() override { return prefetchWait; }
    int CheckDiskSpace() override { return disk; }
    bool QueueLocalCopies(int id, const SLocalCopyRecord& record, int running,
                          const std::vector<CDcvImage*>& images) override {
        localCopies.push_back({id, record, running, images});
        // A call without images is recorded too, but reports that nothing was queued.
        return !images.empty();
    }
    struct SLocalCopy {
        int documentId;
        SLocalCopyRecord record;
        int running;
        std::vector<CDcvImage*> images;
    };
    std::vector<SLocalCopy> localCopies;

    std::mutex mutex;
    bool serverAnswer = true, cacheRoom = true, cancelEndsPumps = true;
    int prefetchWait = 0, disk = 0;
    std::vector<std::string> serverReads, lockRequests;
    std::vector<SStudyPumpRequest> studyLoads;
    std::vector<SObjectPumpRequest> objectLoads;
    std::vector<std::pair<int, int>> cancels;
    // Running pumps by document id. The test fills this in; the queue methods above do not raise
    // it.
    std::map<int, int> pumps;
    std::map<std::string, SCachedStudyState> cached;
    std::vector<CPSData*> stateUploads;
    std::vector<CDcvImage*> imageUploads;
    std::function<void(const SStudyPumpRequest&)> onStudyLoad;
    std::function<void(CDcvStudy*)> onLockPump;
    CMultiDicomDocManager* manager = nullptr;
    // Handed to SetReportLockState unchanged, except that 0 means no answer is given.
    int lockAnswer = 21;
};

// An open-document manager over the recording doubles, its transfers told
// of it: the base of the document test fixtures (`TTransfers` may be a
// test's own kind of recording transfers).
template <class TTransfers = CRecordingTransfers>
struct TRecordingDocuments {
    // The members are complete when this body runs, so the address is that of a finished manager.
    // A type given as TTransfers needs this manager field too.
    TRecordingDocuments() { transfers.manager = &manager; }
    CRecordingHost host;
    TTransfers transfers;
    // Declared last because it is built from the two doubles; it is also destroyed first, so they
    // still exist while its documents close.
    CMultiDicomDocManager manager{host, transfers};
};
