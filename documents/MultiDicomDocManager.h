#pragma once
// CMultiDicomDocManager: owns the viewer documents, knows the current one and
// maps the document slots of the tab bar to documents. It always holds the
// empty document (id 0) and the prefetch document (id 1). Pumps, tasks and
// messages that carry only a document id find their document here.
//
// The launch and close road lives here too: DDE execute strings and launch
// files become documents (DdeRequests.cpp), and the current document is
// closed after its transfers and tasks have stopped (DocumentClose.cpp).

#include <atomic>
#include <condition_variable>
#include <set>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "documents/DdeCommand.h"
#include "documents/DocumentHost.h"
#include "documents/LaunchText.h"
#include "settings/InputData.h"

class CDcvImage;
class CDcvStudy;
class CDicomDoc;
class IDiscLaunchBranch;

class CMultiDicomDocManager final : public IInputDataCallback {
public:
    CMultiDicomDocManager(IDocumentHost& host, IDocumentTransfers& transfers);
    // Deletes every document still listed (shutdown).
    ~CMultiDicomDocManager();
    CMultiDicomDocManager(const CMultiDicomDocManager&) = delete;
    CMultiDicomDocManager& operator=(const CMultiDicomDocManager&) = delete;

    IDocumentHost& Host() { return m_host; }
    IDocumentTransfers& Transfers() { return m_transfers; }
    SLaunchAppState& App() { return m_app; }
    // The disc edition's branch of the evaluation: when installed, a
    // document opened from a text (not a launch file) is opened from a
    // study-information text. Not owned.
    void SetDiscBranch(IDiscLaunchBranch* branch) { m_discBranch = branch; }
    IDiscLaunchBranch* DiscBranch() const { return m_discBranch; }

    // ---- documents
    // The next free id: 2-65535, skipping ids of live documents.
    int TakeDocumentId();
    // A new document of a launch text, listed (the manager owns it).
    CDicomDoc* CreateDocument();
    CDicomDoc* FindDocument(int id);
    void AddDocument(CDicomDoc* document);
    void RemoveDocument(CDicomDoc* document);
    // Takes the document out of the list and deletes it (a DDE command that
    // opened nothing).
    void DeleteDocument(CDicomDoc* document);
    // The caller holds DocumentLock().
    void ForEachDocument(const std::function<void(CDicomDoc*)>& visit);
    std::recursive_mutex& DocumentLock() { return m_lock; }
    std::vector<int> DocumentIds();
    CDicomDoc* NewestDocument();
    CDicomDoc* CurrentDocument() const { return m_current; }
    CDicomDoc* EmptyDocument() const { return m_empty; }
    CDicomDoc* PrefetchDocument() const { return m_prefetch; }
    // Closes the current document (detach, scheduled deletion), puts the new
    // one into the active slot and makes it current.
    void SetCurrentDocument(CDicomDoc* document);
    // Only clears the pointer (the document detaches itself).
    void ClearCurrent(CDicomDoc* document);
    void SetCurrentPointer(CDicomDoc* document) { m_current = document; }
    // Called at the end of a document's destructor.
    void OnDocumentDestroyed(int id);
    // Waits until the document of that id was destroyed (its deletion runs on
    // the image scheduler); false after the timeout.
    bool WaitDocumentDestroyed(int id, int timeoutMs);
    // The documents closed whose deletion has not ended yet.
    std::vector<int> DocumentsBeingDeleted();
    // The closed documents still going (deletion scheduled, or due once their
    // opening ends) send their last requests as they go: the report unlocks.
    // `then` runs once every one of them is destroyed, on the thread that
    // destroyed the last, outside the manager's locks (the manager may be
    // gone by then: `then` must not use it). False when none is going: `then`
    // is neither kept nor run, and the caller goes on at once.
    bool WhenClosedDocumentsGone(std::function<void()> then);
    // The document hooks of the image host: the current document's registrations and images.
    bool HasSpatialRegistration(const std::string& a, const std::string& b);
    void ForEachDocumentImage(const std::function<void(CDcvImage*)>& visit);
    void NotifyChanged() { m_changeData.Set(++m_changeCounter); }
    // The application's document state (0 none ... 5 closing), told to the host.
    void SetDocumentState(int state) {
        m_documentState = state;
        m_host.SetDocumentState(state);
    }
    int DocumentState() const { return m_documentState; }
    int ChangeCounter() const { return m_changeCounter.load(); }

    // ---- slots
    void AddSlot();
    void RemoveSlot(int index);
    void ActivateSlot(int index);
    // The tab bar changed the active slot value; ids with the top bit set count as 0.
    void OnInputData(uint32_t dataId, int value);
    void OnInputDataChanged(uint32_t dataId) override { OnInputData(dataId, m_activeSlotData.Get()); }
    // The observables of the tab bar: the active slot (id 0), which the tab
    // bar writes, and the change counter of the documents and slots (id 1).
    SInputData<int32_t>& ActiveSlotValue() { return m_activeSlotData; }
    SInputData<int32_t>& ChangeValue() { return m_changeData; }
    int SlotCount() const { return static_cast<int>(m_slots.size()); }
    CDicomDoc* SlotDocument(int index) const;
    int ActiveSlot() const { return m_activeIndex; }

    // ---- closing (DocumentClose.cpp)
    // Selectors: a document id, -1 every document, -2 the current one, -3 every real one.
    bool CloseDicomDoc(bool force);
    void StopPumpsAndTasks(int kind, bool wait, int selector);
    // Stops every document's transfers and tasks (all classes) while the
    // documents stay: a full disk stops them all, and the studies load again
    // later. Unlike the stop that serves a close or the exit, it leaves no
    // document refusing new transfers that did not refuse them before.
    void StopAllTransfers();
    void WaitForDocumentThreads(int kind, int selector);
    bool IsClosing() const { return m_closing.load() > 0; }
    // Closes one study of the current document; false when refused.
    bool CloseStudy(CDcvStudy* study);
    // The transfer layer says the document's loading ended: the current
    // document is finalized at once, another one when it is activated.
    void OnLoadingEnded(int documentId);
    void FinalizeLoading(CDicomDoc* document);
    bool documentClosed = false;
    // A launch-text pump prepared by the caller; started when the close is confirmed.
    std::function<void()> pendingLaunchPump;

    // ---- launch requests (DdeRequests.cpp)
    // The application's DDE entry: queued while a nested loop runs. `answer`,
    // when set, is called once with what became of the command: success, or
    // the message of the failed open or the refusal (a queued command answers
    // when it has run, or when a later one takes its place).
    // `refreshed`: the command carries a launch text the server sent back for
    // a refresh of the current study (its launch file is not kept).
    bool OnExecuteDDECommand(std::string command, DdeAnswer answer = {}, bool refreshed = false);
    bool ExecuteDdeOpenPrint(const std::string& command);
    CDicomDoc* OpenDocumentFile(const std::string& path);
    // The same for a text handed over instead of a file (the disc edition's
    // study-information text goes to its branch of the evaluation).
    CDicomDoc* OpenDocumentText(const std::string& text);
    // The queued command of a nested loop, run by the next pump step.
    bool RunQueuedDdeCommand();
    bool HasQueuedDdeCommand() const { return !m_queuedDde.empty(); }
    // Dictation-only or transcription mode (the host's answer).
    bool IsReportOnlyMode() { return m_host.IsReportOnlyMode(); }
    // Nested message loops or modal boxes running (DDE commands queue then).
    std::atomic<int> nestingCount{0};
    bool userControl = false;
    bool restartPending = false;
    std::string launchFileAfterRestart;
    // Print requests close a viewer the request started.
    std::function<void()> closeMainWindow;

private:
    IDocumentHost& m_host;
    IDocumentTransfers& m_transfers;
    IDiscLaunchBranch* m_discBranch = nullptr;
    SLaunchAppState m_app;

    std::recursive_mutex m_lock;
    std::vector<CDicomDoc*> m_documents;
    CDicomDoc* m_current = nullptr;
    CDicomDoc* m_empty = nullptr;
    CDicomDoc* m_prefetch = nullptr;
    std::vector<CDicomDoc*> m_slots;
    int m_activeIndex = 0;
    uint32_t m_idCounter = 2;
    std::atomic<int> m_changeCounter{0};
    SInputData<int32_t> m_changeData{1, 0};
    SInputData<int32_t> m_activeSlotData{0, 0};
    // Writes of the manager itself are not told back to it.
    SDataInputHolder<int32_t> m_activeHolder{this};
    std::atomic<int> m_closing{0};
    int m_switchNesting = 0;
    int m_documentState = 0;

    std::mutex m_destroyedLock;
    std::condition_variable m_destroyedSignal;
    std::set<int> m_destroyed;
    // Under m_destroyedLock: who waits for which closed documents to go.
    struct SGoneWait {
        std::set<int> ids;
        std::function<void()> then;
    };
    std::vector<SGoneWait> m_goneWaits;

    bool m_ddeBusy = false;
    std::string m_queuedDde;
    DdeAnswer m_queuedAnswer;
    bool m_queuedRefreshed = false;
    // Why ExecuteDdeOpenPrint refused its command.
    std::string m_ddeRefusal;
    // The current document's launch file leaves the recent files and the disk.
    void ForgetLaunchFile(CDicomDoc& document);
};
