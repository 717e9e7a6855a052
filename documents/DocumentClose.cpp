// Closing the current document after its transfers and tasks have stopped,
// and the stop and wait operations that serve the close, a new open,
// standby and exit.
#include <chrono>
#include <thread>

#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "settings/Scheduler.h"

namespace {
// The schedulers in the order their tasks are cancelled: study download,
// stream, HTTP, image.
constexpr int kCancelOrder[] = {14, 15, 13, 12};
}  // namespace

bool CMultiDicomDocManager::CloseDicomDoc(bool force) {
    m_host.Log("CloseDicomDoc");
    if (m_closing.fetch_add(1) + 1 > 1) return false;  // a close is under way (nested loop)
    const int previousState = m_documentState;
    SetDocumentState(5);
    CDicomDoc* doc = m_current;
    if (!doc) {
        if (pendingLaunchPump) pendingLaunchPump();
        pendingLaunchPump = nullptr;
        documentClosed = true;
    } else {
        const std::string viewSession = doc->viewSessionId;
        m_host.SendIpcNotice("closing", "", viewSession);
        // The frames hold still while the document goes; no dialog outlives it.
        m_host.SetModalState(false);
        m_host.CloseModalDialogs();
        // Refusal: plug-ins, or the user at the report-state question.
        bool refused = !m_host.PluginsCanClose();
        // One decision over every study of the document (an empty key).
        if (!refused && !force && m_host.ConfirmReportState(std::string()) == 2) refused = true;
        if (refused) {
            m_host.SendIpcNotice("close", "0", viewSession);
            m_closing = 0;
            SetDocumentState(previousState);
            m_host.SetModalState(true);
            pendingLaunchPump = nullptr;
            return false;
        }
        if (pendingLaunchPump) pendingLaunchPump();
        pendingLaunchPump = nullptr;
        doc->WaitForPendingSends();
        m_host.SendIpcNotice("viewclosed", "", viewSession);
        documentClosed = true;
        m_host.DocumentClosedForPeers();
        m_host.Log("CloseDicomDoc StopPumpsAndTasks");
        StopPumpsAndTasks(1, false, doc->Id());
        m_host.Log("CloseDicomDoc StopPumpsAndTasks finished");
        m_host.CloseMagnifiers();
        m_host.OnDocumentClosing();
        for (CDicomDoc*& slot : m_slots)
            if (slot == doc) slot = m_empty;
        doc->OnCloseDocument();  // detaches and schedules the deletion
        RemoveSlot(m_activeSlotData.Get());
        m_host.SendIpcNotice("close", "", viewSession);
        for (std::string& main : m_app.mainStudy) main.clear();
        m_host.SetModalState(true);
        m_host.SendIpcNotice("close", "", viewSession);
    }
    m_closing = 0;
    SetDocumentState(0);
    m_host.Log("CloseDicomDoc finshed");
    return true;
}

void CMultiDicomDocManager::StopPumpsAndTasks(int kind, bool wait, int selector) {
    if (selector == -2) {
        if (m_current) StopPumpsAndTasks(kind, wait, m_current->Id());
        return;
    }
    if (selector == -1 || selector == -3) {
        for (int id : DocumentIds())
            if (selector == -1 || id > 1) StopPumpsAndTasks(kind, wait, id);
        return;
    }
    for (int schedulerId : kCancelOrder)
        if (CScheduler* scheduler = m_host.Scheduler(schedulerId)) scheduler->CancelAll(kind, selector);
    // A running download task notices its cancellation at its next step.
    if (CScheduler* downloads = m_host.Scheduler(14))
        while (downloads->Count(kind, selector) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (m_host.IsUserInterfaceThread()) m_host.PumpMessages();
        }
    m_transfers.CancelPumps(kind, selector);
    if (wait) WaitForDocumentThreads(kind, selector);
}

void CMultiDicomDocManager::StopAllTransfers() {
    // Whether the document is going (or gone): its refusal then stays.
    const auto going = [&](int id) {
        std::lock_guard lock(m_lock);
        for (CDicomDoc* d : m_documents)
            if (d->Id() == id) return d->DeletionScheduled();
        return true;
    };
    for (int id : DocumentIds()) {
        // A cancel of every class records the document as closing in the
        // pump list, as a close needs; here the document stays, and a
        // record left behind would refuse each of its later transfers (and
        // the cache-state posts of documents 0 and 1) for good.
        const bool refusedBefore = m_transfers.RefusesNewPumps(id);
        StopPumpsAndTasks(kTaskMaskAll, false, id);
        if (!refusedBefore && !going(id)) m_transfers.AcceptNewPumps(id);
    }
    // The stop of every class cancelled every queued task, whatever its
    // document: a closed document's deletion among them.
    std::lock_guard lock(m_lock);
    for (CDicomDoc* d : m_documents) d->RequeueLostDeletion();
}

void CMultiDicomDocManager::WaitForDocumentThreads(int kind, int selector) {
    if (selector == -2) {
        if (m_current) WaitForDocumentThreads(kind, m_current->Id());
        return;
    }
    if (selector == -1 || selector == -3) {
        for (int id : DocumentIds())
            if (selector == -1 || id > 1) WaitForDocumentThreads(kind, id);
        return;
    }
    const auto waitPumps = [&] {
        m_transfers.CancelPumps(kind, selector);
        while (m_transfers.CountPumps(kind, selector) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (m_host.IsUserInterfaceThread()) m_host.PumpMessages();
        }
    };
    // The document may be deleted on the image scheduler meanwhile: its
    // counters are read only while the list (which it leaves first) holds it.
    const auto workCount = [&]() -> int {
        std::lock_guard lock(m_lock);
        for (CDicomDoc* d : m_documents)
            if (d->Id() == selector) return d->WorkCount();
        return -1;
    };
    if (workCount() < 0) {
        waitPumps();
        return;
    }
    const bool ui = m_host.IsUserInterfaceThread();
    while (workCount() > 0) {
        if (ui) {
            m_host.PumpMessages();
            // No new work may start on a closing document: input is dropped.
            if (m_host.DropInput()) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waitPumps();
}

bool CMultiDicomDocManager::CloseStudy(CDcvStudy* study) {
    CDicomDoc* doc = m_current;
    if (!study || !doc) return false;
    if (!m_host.PluginsCanCloseStudy(study) || m_host.ConfirmReportState(study->studyInstanceUid) == 2) {
        m_closing = 0;
        return false;
    }
    while (m_transfers.IsStudyLoading(study)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        m_host.PumpMessages();
    }
    // The report lock goes back to the server first.
    doc->UnlockStudyReport(study);
    doc->WaitForReportLocks({study});
    doc->OnStudyReportUnlocked(study);
    m_host.DropStudyPanels(study);
    std::shared_ptr<CDcvStudy> kept = doc->RemoveStudy(study);
    {
        std::unique_lock lock(doc->StudyList().Lock());
        if (SStudyListStudyData* record = doc->StudyList().FindByKey(study->studyInstanceUid))
            doc->StudyList().RemoveRecord(record);
    }
    study->studyListRecord = nullptr;
    doc->UpdatePatientFolder(nullptr);
    if (kept) kept->Release();
    NotifyChanged();
    return true;
}

void CMultiDicomDocManager::OnLoadingEnded(int documentId) {
    CDicomDoc* doc = FindDocument(documentId);
    // A closed document that goes is not finished.
    if (!doc || doc->DeletionScheduled()) return;
    // The studies a partner added to the shown document are in: it is
    // finished again (states, reply), keeping its layout.
    if (doc->State() == CDicomDoc::kFinalized && doc == m_current && m_host.IsAppending()) {
        doc->CopyQueuedLocalImages();
        FinalizeLoading(doc);
        return;
    }
    if (doc->State() != CDicomDoc::kLoading) return;
    doc->CopyQueuedLocalImages();
    if (doc == m_current) FinalizeLoading(doc);
    else doc->SetState(CDicomDoc::kLoadedInactive);
}

void CMultiDicomDocManager::FinalizeLoading(CDicomDoc* doc) {
    doc->SetState(CDicomDoc::kFinalized);
    doc->ResolveSpatialRegistrations();
    // Every state is read again now that all objects are in: one that came
    // before its images finds them and gets their group. The numbering
    // starts afresh, so that the labels follow the order of the studies;
    // an append goes on counting, as the states made here since took
    // numbers above those read (a fresh count would give theirs again).
    if (!m_host.IsAppending()) PresentationStateCounter().store(0);
    for (CDcvStudy* study : doc->Studies()) study->ReloadPresentationStates(nullptr);
    SetDocumentState(4);
    const int id = doc->Id();
    m_host.FinalizeLoading(id);
    // What the host ran may have closed the document (a pumped message:
    // the archive ending the session); then it is gone.
    if (FindDocument(id) != doc) return;
    doc->WarnMissingReferencedImages();
}
