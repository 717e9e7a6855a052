#pragma once
// CDicomDoc: one viewing session. The studies one launch text asked for, the
// maps that find their images, the registrations between their frames of
// reference, the server identity of the open and the uploads running for it.
// The open-document manager owns it; pumps and tasks know it only by its id.
// The import files received objects into it through IDicomDocument.

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dicom/DicomPump.h"
#include "documents/DocumentHost.h"
#include "documents/ImageMap.h"
#include "documents/SpatialRegistration.h"
#include "documents/StudyListContainer.h"
#include "viewport/SpineLabelRegistry.h"

class CMultiDicomDocManager;
class CScheduler;
class CPSData;
struct DicomObjectInfo;

class CDcvImage;

// One study as another viewer of the same document orders it: the image
// naming it and the first images of its groups, in their order.
struct SStudyOrderEntry {
    CDcvImage* image = nullptr;
    std::vector<CDcvImage*> groups;
};

class CDicomDoc : public IDicomDocument {
public:
    enum EState {
        kNoContent = 0,
        kPrefetchDocument = 1,
        kEmptyDocument = 2,
        kLoading = 3,
        kLoadedInactive = 4,
        kFinalized = 5,
        kDestroying = 6,
    };
    // Largest launch file read (a launch text is a few kilobytes).
    static constexpr size_t kMaxLaunchFileSize = 4u << 20;

    // A document of a launch text: its id comes from the manager, which lists it.
    explicit CDicomDoc(CMultiDicomDocManager& manager);
    // The empty (id 0, state 2) and prefetch (id 1, state 1) documents.
    CDicomDoc(CMultiDicomDocManager& manager, int fixedId, int state);
    ~CDicomDoc() override;
    CDicomDoc(const CDicomDoc&) = delete;
    CDicomDoc& operator=(const CDicomDoc&) = delete;

    int Id() const { return m_id; }
    int State() const { return m_state.load(); }
    void SetState(int state) { m_state.store(state); }
    bool IsOpen() const { int s = State(); return s >= kLoading && s <= kFinalized; }
    bool IsReal() const { return m_id > 1; }
    CMultiDicomDocManager& Manager() { return m_manager; }

    // ---- open, save, close
    // Reads a launch file once: a regular file of at most kMaxLaunchFileSize
    // bytes. False with the cause in `error`.
    static bool ReadLaunchFile(const std::string& path, std::string& text, std::string& error);
    // Deletes a used launch file: a regular file, or a link (never what it
    // points to); nothing else. True when it is gone (or never was).
    static bool RemoveLaunchFile(const std::string& path, std::string& error);
    // The open sequence: evaluates the text (or the file's text) into studies
    // and pumps. True when the document is open.
    bool OpenLaunchText(const std::string& textOrFile, bool fromFile);
    bool OnOpenDocument(const std::string& path) { return OpenLaunchText(path, true); }
    // The document writes nothing; an existing file is left as it is.
    bool OnSaveDocument(const std::string& path);
    // Detach, schedule the deletion, remove a left-over launch file. Closed
    // from inside its own OpenLaunchText (a question of the evaluation was
    // up when the viewer ended), the deletion waits until that returns.
    bool OnCloseDocument();
    // Stops the document's work and deletes it on the image scheduler (at
    // once when there is no scheduler). A second call does nothing.
    void ScheduleDelete();
    bool DeletionScheduled() const { return m_deleteScheduled.load(); }
    // A stop of every class of work cancels every queued task, the deletion
    // among them: it is queued again, so that the document still goes.
    void RequeueLostDeletion();
    bool ClosedWhileOpening() const { return m_closedWhileOpening; }
    void Deactivate();
    void Activate();
    void DetachFromUi();
    bool IsDetached() const { return m_detached; }
    // What the screen showed of the document when another one took its place.
    const SKeptLayout& KeptLayout() const { return m_keptLayout; }
    // Waits for the loaders, unlocks the reports, empties the document.
    void DeleteContents();

    // ---- studies and images (IDicomDocument for the import)
    CDcvStudy* InsertStudy(const DicomObjectInfo& record) override;
    CDcvStudy* FindOpenStudy(const std::string& key) override;
    void AddRegistrations(const DicomObjectInfo& record) override { ImportSpatialRegistrations(record); }
    void OnImageAdded(CDcvStudy* study, CDcvImage* image) override;
    // Files an image a loader made for document `documentId` into the maps;
    // false for another document.
    bool AddImage(CDcvStudy* study, CDcvImage* image, int documentId);
    // The study's record in the study list (by the second key, else the key)
    // takes the study; a released study leaves its record (state 1).
    void BindStudy(CDcvStudy* study, const std::string& key, const std::string& secondKey);
    void UnbindStudy(CDcvStudy* study, const std::string& key);
    // Every study takes the colours of its place in the study list again
    // (current, prior, unrelated): a place set since they were asked for
    // would otherwise keep the old ones.
    void RecomputeListPositions();
    // Takes the study out of the list and its images out of the maps; the
    // caller releases it.
    std::shared_ptr<CDcvStudy> RemoveStudy(CDcvStudy* study);
    // Takes one image out of the maps and the registrations (an image made
    // here that the reader deletes), before its series lets it go.
    void ForgetImage(CDcvImage* image);
    CDcvStudy* GetStudyAt(int index);
    int StudyCount();
    std::vector<CDcvStudy*> Studies();
    // The studies and their groups arranged as another viewer lists them:
    // each entry's study (the one of its image's study instance UID, in any
    // case) arranges its groups and moves to the end of the list, so the
    // studies named end in the entries' order. False when a study is missing
    // or its groups could not all be arranged; the others are still applied.
    bool ApplyStudyOrder(const std::vector<SStudyOrderEntry>& order);
    // The same list holding each study: a walk that may pump messages
    // (a lock taken on the interface thread) keeps its studies alive even
    // if the document is closed under it.
    std::vector<std::shared_ptr<CDcvStudy>> StudyRefs();
    CDcvImage* FindImageByUid(const char* sopClassUid, const std::string& sopInstanceUid);
    CDcvImage* FindImageByKey(const std::string& key);
    void ForEachImage(const std::function<void(CDcvImage*)>& visit);
    std::string GetDisplayTitle(const std::string& applicationTitle);
    // True when the text named UIDs not seen before.
    bool TrackChangedObjects(const std::string& text);
    // 0 nothing pending, 2 a pending UID is a loaded image, 1 otherwise.
    int ApplyRefreshMode();
    const std::vector<std::string>& PendingChangedObjects() const { return m_changedPending; }
    // Every listed study whose first series lies in that frame of reference
    // takes the point of the cross-reference cursor.
    void SetCrossReferencePoint(const std::string& frameOfReference, const std::array<double, 3>& point);
    // Once loading ended: the images the studies refer to but did not bring,
    // each reference once, with details on request. The number warned of.
    int WarnMissingReferencedImages();
    // DICOM objects received for the document's studies (the bytes of each):
    // each goes to the first listed study of its Study Instance UID (case
    // ignored), which moves to the end of the list. False when an object
    // found no study or its study refused it; the others are still taken.
    bool AttachReceivedObjects(const std::vector<std::string>& objects);
    // Asks the server which studies belong to the session (the reply is
    // merged into the study list on the interface thread).
    void RequestStudyOpenInfo(const std::string& list);

    // ---- local copies: files on this machine copied into the cache and
    // loaded as images of listed studies, drained once per end of loading.
    using SDICOMDIRImages = SLocalCopyRecord;
    void QueueLocalCopy(const SDICOMDIRImages& record);
    // Hands each queued record's images to a copy pump; the number of records drained.
    int CopyQueuedLocalImages();
    size_t QueuedLocalCopies();

    // ---- spatial registrations
    void ImportSpatialRegistrations(const DicomObjectInfo& record);
    // Takes ownership.
    void AddSpatialRegistration(std::unique_ptr<CSpatialRegistration> registration, bool user);
    bool ResolveSpatialRegistrations();
    const CSpatialRegistration* FindSpatialRegistration(const std::string& from, const std::string& to);
    bool HasSpatialRegistration(const std::string& a, const std::string& b, bool acceptUser);
    // The document's spine label groups (null without the program's factory).
    ISpineLabelRegistry* SpineLabels() const { return m_spineLabels.get(); }
    bool FindRegistrationChain(const std::string& from, const std::string& to, bool strict,
                               std::vector<const CSpatialRegistration*>& path);
    // True when the user agreed; every user registration is gone then.
    bool ResetUserRegistrations();
    size_t RegistrationCount();
    std::vector<CSpRegSet> RegistrationSets();

    // ---- patient folder and report locks
    void UpdatePatientFolder(void* panel);
    void UnlockReports();
    void StartReportLockPump(CDcvStudy* study, const std::string& action);
    // The lock state of a study's report: 19 pending, 20 failed, 21 answered.
    void SetReportLockState(CDcvStudy* study, int state);
    int GetReportLockState(CDcvStudy* study);
    // The report's lock state text ("locked" when the viewer holds the lock).
    void SetReportLockText(CDcvStudy* study, const std::string& text);
    std::string GetReportLockText(CDcvStudy* study);
    // The server's id of the report's lock, sent back with each lock request.
    void SetReportLockId(CDcvStudy* study, const std::string& lockId);
    std::string GetReportLockId(CDcvStudy* study);
    // The whole lock as a report read gives it: id, state text and value
    // (the lock's age). An empty text means "locked".
    void SetReportLock(CDcvStudy* study, const std::string& lockId, const std::string& text, int value);
    int GetReportLockValue(CDcvStudy* study);
    // Releases one study's report lock ("Unlock" when the viewer holds it,
    // else "None"); a study without a key is skipped.
    void UnlockStudyReport(CDcvStudy* study);
    // Waits while a lock request of one of the studies is pending (state
    // 19), pumping messages on the interface thread: each pump ends its
    // request, and its answer may come through the message queue.
    void WaitForReportLocks(const std::vector<CDcvStudy*>& studies);
    // After the answer: state 21 leaves the report without a lock (no id,
    // text "failed ", value 0).
    void OnStudyReportUnlocked(CDcvStudy* study);

    // ---- uploads
    void SendPresentationStates(const std::vector<CPSData*>& states);
    void SendPresentationState(CPSData* state);
    void SendImage(CDcvImage* image);
    // Secondary captures of every figure of the state, in one new series,
    // uploaded after the state when the document has a server. Returns them.
    std::vector<CDcvImage*> CreatePresentationStateImages(CPSData* state);
    void WaitForPendingSends();
    void UpdateSendProgress();
    // Counted by every upload pump: started on construction, ended when destroyed.
    void UploadStarted();
    void UploadEnded();
    int PendingUploads() const { return m_pendingUploads.load(); }
    int BatchTotal() const { return m_batchTotal.load(); }
    bool HasProgressMessage() const { return m_progressMessage != nullptr; }
    // The complete presentation states of that kind of every listed study, in
    // the study list's order (what a collaboration peer is sent).
    std::vector<CPSData*> CollectPresentationStatesOfKind(int kind);
    // An image's upload state: 16 while its upload runs; the pump sets the later values.
    void SetImageUploadState(CDcvImage* image, int state);
    int GetImageUploadState(CDcvImage* image);
    // An upload reply said the object was stored. Only while the document is
    // open (states 3-5): the object counts as sent (the state is marked sent
    // when the document still holds it) and its SOP instance UID joins the
    // sent list. False when the document is not open.
    bool ImageSent(CDcvImage* image);
    bool PresentationStateSent(const std::string& sopInstanceUid);
    // The SOP instance UIDs of the objects sent, in the order they were.
    std::vector<std::string> SentObjects();

    // ---- members the launch evaluation and the loaders use
    CStudyListContainer& StudyList() { return m_studyList; }
    // Loader threads of five kinds; the contents go only when all are 0.
    std::array<std::atomic<int>, 5> workCounters{};
    int WorkCount() const;
    SServerIdentity server;
    std::string launchText, launchFolder, undeletedLaunchFile, viewSessionId, pathName;
    std::vector<std::string> requestedSources;
    bool passive = false;
    // The per-modality settings the launch text chose (a modality name; empty:
    // Default), applied whenever the document becomes current.
    std::string modality;
    bool collaborationHold = false;
    bool hasServer() const { return !server.host.empty(); }

private:
    void Log(const std::string& line);
    // After a step of the open sequence: a document closed during it is
    // deleted now (true; `this` may be gone).
    bool GoIfClosedWhileOpening();
    CSpRegSet* FindOrCreateRegistrationSet(const CSpatialRegistration& registration, bool user);
    void AddRegistrationLocked(std::unique_ptr<CSpatialRegistration> registration, bool user);

    CMultiDicomDocManager& m_manager;
    const int m_id;
    std::atomic<int> m_state{kNoContent};
    bool m_detached = false;
    int m_opening = 0;  // OpenLaunchText runs (it may pump messages)
    bool m_closedWhileOpening = false;
    std::atomic<bool> m_deleteScheduled{false};
    std::atomic<bool> m_deletionQueued{false};  // its deletion task waits on the image scheduler
    friend class CDocumentDeletionTask;
    void QueueDeletion(CScheduler& images);

    // Guards the study list, the image maps and the registrations.
    std::shared_mutex m_studyLock;
    std::list<std::shared_ptr<CDcvStudy>> m_studies;
    CImageMap m_instanceMap, m_keyMap;
    std::vector<std::unique_ptr<CSpatialRegistration>> m_registrations;
    std::vector<std::unique_ptr<CSpRegSet>> m_registrationSets;

    CStudyListContainer m_studyList;
    SKeptLayout m_keptLayout;
    std::unique_ptr<ISpineLabelRegistry> m_spineLabels = MakeSpineLabelRegistry();
    std::mutex m_localCopyLock;
    std::list<SDICOMDIRImages> m_localCopies;
    std::string m_changedText;
    std::vector<std::string> m_changedKnown, m_changedPending;

    struct SReportLock {
        CDcvStudy* study;
        int state;
        std::string text;
        std::string lockId;
        int value = 0;
    };
    // The study's entry, made when missing; under m_reportLock.
    SReportLock& ReportLockOf(CDcvStudy* study);
    // One field of the study's entry under m_reportLock; reading a study
    // without an entry gives the field's empty value.
    template <class T>
    void SetReportLockField(CDcvStudy* study, T SReportLock::*field, const T& value);
    template <class T>
    T ReportLockField(CDcvStudy* study, T SReportLock::*field);
    std::mutex m_reportLock;
    // Told of every change of an entry: the wait for lock answers.
    std::condition_variable m_reportLockChanged;
    std::vector<SReportLock> m_reportLocks;

    std::atomic<int> m_pendingUploads{0}, m_batchTotal{0};
    std::vector<std::pair<CDcvImage*, int>> m_imageUploads;  // under m_reportLock
    // The pumps end on worker threads: the progress message is changed under its lock.
    std::recursive_mutex m_progressLock;
    void* m_progressMessage = nullptr;
    std::mutex m_sentLock;
    std::vector<std::string> m_sentObjects;  // under m_sentLock
};
