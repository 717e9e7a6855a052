// What the document tells the outside about its studies: the patient
// folder's opened and requested studies, the report locks released when the
// document is cleared, and the uploads of presentation states and images.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "documents/LaunchText.h"
#include "documents/MultiDicomDocManager.h"

// ------------------------------------------------------------------ patient folder

void CDicomDoc::UpdatePatientFolder(void* panel) {
    IDocumentHost& host = m_manager.Host();
    if (!panel) {
        std::unique_lock lock(m_studyList.Lock());
        for (CStudyListContainer::SEntry& entry : m_studyList.Entries())
            if (!entry.records.empty() && entry.folderKinds.front() != CStudyListContainer::kLeftOut &&
                !entry.folderPanel)
                entry.folderPanel = host.PatientFolderPanelFor(entry.records.front()->key);
    }
    host.LayoutPatientFolder();
    struct SCall {
        void* panel;
        std::string opened, requested;
    };
    std::vector<SCall> calls;
    {
        std::shared_lock lock(m_studyList.Lock());
        for (CStudyListContainer::SEntry& entry : m_studyList.Entries()) {
            if (entry.records.empty() || entry.folderKinds.front() == CStudyListContainer::kLeftOut) continue;
            if (panel ? entry.folderPanel != panel : entry.folderPanel == nullptr) continue;
            SCall call{entry.folderPanel, {}, entry.records.front()->key};
            if (entry.folderKinds.front() == CStudyListContainer::kOpened) call.opened = entry.records.front()->key;
            for (size_t i = 1; i < entry.records.size(); ++i)
                if (entry.folderKinds[i] == CStudyListContainer::kOpened) {
                    call.opened += ";" + entry.records[i]->key;
                    call.requested += ";" + entry.records[i]->key;
                }
            for (size_t i = 1; i < entry.records.size(); ++i)
                if (entry.folderKinds[i] == CStudyListContainer::kRequested) call.requested += ";" + entry.records[i]->key;
            calls.push_back(std::move(call));
        }
    }
    // The page calls run outside the list's lock: the frame's thread may
    // need it to answer.
    for (const SCall& call : calls) {
        host.CallPatientFolderPage(call.panel, "setOpenedStudies", call.opened);
        host.CallPatientFolderPage(call.panel, "setRequestedStudies", call.requested);
    }
}

// ------------------------------------------------------------------ report locks

CDicomDoc::SReportLock& CDicomDoc::ReportLockOf(CDcvStudy* study) {
    for (SReportLock& r : m_reportLocks)
        if (r.study == study) return r;
    return m_reportLocks.emplace_back(SReportLock{study, 0, {}, {}, 0});
}

template <class T>
void CDicomDoc::SetReportLockField(CDcvStudy* study, T SReportLock::*field, const T& value) {
    std::lock_guard lock(m_reportLock);
    ReportLockOf(study).*field = value;
    // Whoever waits for a lock request's answer looks again. Told under the
    // lock: the waiter may delete the document as soon as it sees the answer.
    m_reportLockChanged.notify_all();
}

template <class T>
T CDicomDoc::ReportLockField(CDcvStudy* study, T SReportLock::*field) {
    std::lock_guard lock(m_reportLock);
    for (const SReportLock& r : m_reportLocks)
        if (r.study == study) return r.*field;
    return T{};
}

void CDicomDoc::SetReportLockState(CDcvStudy* study, int state) { SetReportLockField(study, &SReportLock::state, state); }
int CDicomDoc::GetReportLockState(CDcvStudy* study) { return ReportLockField(study, &SReportLock::state); }

void CDicomDoc::SetReportLockText(CDcvStudy* study, const std::string& text) {
    SetReportLockField(study, &SReportLock::text, text);
}
std::string CDicomDoc::GetReportLockText(CDcvStudy* study) { return ReportLockField(study, &SReportLock::text); }

void CDicomDoc::SetReportLockId(CDcvStudy* study, const std::string& lockId) {
    SetReportLockField(study, &SReportLock::lockId, lockId);
}
std::string CDicomDoc::GetReportLockId(CDcvStudy* study) { return ReportLockField(study, &SReportLock::lockId); }

void CDicomDoc::SetReportLock(CDcvStudy* study, const std::string& lockId, const std::string& text, int value) {
    std::lock_guard lock(m_reportLock);
    SReportLock& r = ReportLockOf(study);
    r.lockId = lockId;
    r.text = text.empty() ? "locked" : text;
    r.value = value;
}

int CDicomDoc::GetReportLockValue(CDcvStudy* study) { return ReportLockField(study, &SReportLock::value); }

void CDicomDoc::StartReportLockPump(CDcvStudy* study, const std::string& action) {
    if (!hasServer() || !study) return;
    SetReportLockState(study, 19);
    // No request, no answer to wait for: it counts as failed.
    if (!m_manager.Transfers().StartReportLockPump(m_id, study, action, server)) SetReportLockState(study, 20);
}

void CDicomDoc::UnlockStudyReport(CDcvStudy* study) {
    if (!study || study->studyInstanceUid.empty()) return;
    // Only the exact text "locked" is a lock this viewer holds.
    StartReportLockPump(study, GetReportLockText(study) == "locked" ? "Unlock" : "None");
}

void CDicomDoc::WaitForReportLocks(const std::vector<CDcvStudy*>& studies) {
    IDocumentHost& host = m_manager.Host();
    // Under m_reportLock.
    const auto pending = [&] {
        return std::any_of(studies.begin(), studies.end(), [&](CDcvStudy* study) {
            if (!study || study->studyInstanceUid.empty()) return false;
            const auto r = std::find_if(m_reportLocks.begin(), m_reportLocks.end(),
                                        [study](const SReportLock& l) { return l.study == study; });
            return r != m_reportLocks.end() && r->state == 19;
        });
    };
    std::unique_lock lock(m_reportLock);
    // Every request ends in an answer or a failure, its pump's own time-out
    // included, and each sets the state that wakes this wait.
    if (!host.IsUserInterfaceThread()) {
        m_reportLockChanged.wait(lock, [&] { return !pending(); });
        return;
    }
    // On the interface thread an answer may come through the message queue:
    // the queue is served between the waits, and an answer set from another
    // thread ends the wait at once.
    while (pending()) {
        lock.unlock();
        host.PumpMessages();
        lock.lock();
        m_reportLockChanged.wait_for(lock, std::chrono::milliseconds(10), [&] { return !pending(); });
    }
}

void CDicomDoc::OnStudyReportUnlocked(CDcvStudy* study) {
    if (!study || study->studyInstanceUid.empty()) return;
    {
        std::lock_guard lock(m_reportLock);
        SReportLock& r = ReportLockOf(study);
        if (r.state != 21) {
            // A failed request leaves the report's lock as it was.
            Log("Unlock failed");
            return;
        }
        r.lockId.clear();
        r.text = "failed ";
        r.value = 0;
    }
    Log("Unlock succeed");
}

void CDicomDoc::UnlockReports() {
    Log("UnlockReports()");
    if (hasServer()) {
        std::vector<CDcvStudy*> studies;
        {
            std::shared_lock lock(m_studyList.Lock());
            m_studyList.Enumerate([&](SStudyListStudyData& r) {
                if (r.study) studies.push_back(r.study);
            });
        }
        for (CDcvStudy* study : studies) UnlockStudyReport(study);
        WaitForReportLocks(studies);
        for (CDcvStudy* study : studies) OnStudyReportUnlocked(study);
    }
    Log("UnlockReports() finished");
}

// ------------------------------------------------------------------ uploads

void CDicomDoc::UploadStarted() {
    m_pendingUploads.fetch_add(1);
    m_batchTotal.fetch_add(1);
}

void CDicomDoc::UploadEnded() {
    // Whoever brings the pending count to 0 ends the batch.
    int pending = m_pendingUploads.load();
    while (pending > 0 && !m_pendingUploads.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending <= 0) return;  // never below 0
    if (pending == 1) {
        m_batchTotal.exchange(0);
        std::lock_guard lock(m_progressLock);
        if (m_progressMessage) {
            m_manager.Host().DeleteProgressMessage(m_progressMessage);
            m_progressMessage = nullptr;
            m_manager.Host().RefreshPresentationStateMarkers();
        }
    } else {
        UpdateSendProgress();
    }
}

void CDicomDoc::UpdateSendProgress() {
    std::lock_guard lock(m_progressLock);
    if (!m_progressMessage) return;
    IDocumentHost& host = m_manager.Host();
    const int pending = m_pendingUploads.load();
    if (pending != 0) {
        const int total = m_batchTotal.load();
        if (total > 0) host.UpdateProgressMessage(m_progressMessage, 100 - pending * 100 / total);
    } else {
        host.DeleteProgressMessage(m_progressMessage);
        m_progressMessage = nullptr;
    }
    host.RefreshPresentationStateMarkers();
}

void CDicomDoc::SendPresentationStates(const std::vector<CPSData*>& states) {
    IDocumentHost& host = m_manager.Host();
    // The user waits for the hand-over as for a dialog (the pumps then run on).
    host.BeginModalCover();
    host.LayoutNotificationPanels();
    {
        std::lock_guard lock(m_progressLock);
        if (!m_progressMessage)
            m_progressMessage = host.ShowProgressMessage("Image sending", "Presentation state is being sent. Please wait.",
                                                         "Completed.");
    }
    // A count of its own keeps the batch open while the states are handed over.
    UploadStarted();
    for (CPSData* state : states)
        if (state && state->sendFlag) SendPresentationState(state);
    UploadEnded();
    UpdateSendProgress();
    host.EndModalCover();
}

void CDicomDoc::SendPresentationState(CPSData* state) {
    if (!state) return;
    // The file is built here, on the user-interface thread that changes the
    // figures; the pump's worker then only reads its bytes. Not under the
    // state's lock: the build waits for the study and serves messages.
    state->GetDicomFile(true);
    state->uploadState = 16;
    m_manager.Transfers().StartPresentationStateUpload(m_id, state);
    if (state->renderedImagesFlag) CreatePresentationStateImages(state);
}

void CDicomDoc::SendImage(CDcvImage* image) {
    if (!image) return;
    SetImageUploadState(image, 16);
    m_manager.Transfers().StartImageUpload(m_id, image);
}

void CDicomDoc::WaitForPendingSends() {
    IDocumentHost& host = m_manager.Host();
    while (m_pendingUploads.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (host.IsUserInterfaceThread()) host.PumpMessages();
    }
}

void CDicomDoc::SetImageUploadState(CDcvImage* image, int state) {
    std::lock_guard lock(m_reportLock);
    for (auto& entry : m_imageUploads)
        if (entry.first == image) {
            entry.second = state;
            return;
        }
    m_imageUploads.emplace_back(image, state);
}

int CDicomDoc::GetImageUploadState(CDcvImage* image) {
    std::lock_guard lock(m_reportLock);
    for (const auto& entry : m_imageUploads)
        if (entry.first == image) return entry.second;
    return 0;
}

std::vector<CPSData*> CDicomDoc::CollectPresentationStatesOfKind(int kind) {
    std::vector<CDcvStudy*> studies;
    {
        std::shared_lock lock(m_studyList.Lock());
        m_studyList.Enumerate([&](SStudyListStudyData& r) {
            if (r.study) studies.push_back(r.study);
        });
    }
    std::vector<CPSData*> states;
    for (CDcvStudy* study : studies)
        for (CPSData* state : study->PresentationStates())
            if (state && state->IsComplete() && state->kind == kind) states.push_back(state);
    return states;
}

std::vector<CDcvImage*> CDicomDoc::CreatePresentationStateImages(CPSData* state) {
    std::vector<CDcvImage*> created;
    if (!state) return created;
    IDocumentHost& host = m_manager.Host();
    const std::string description = "PS " + state->label;
    std::string seriesUid;
    int64_t seriesNumber = 0;
    int failed = 0;
    for (const SPSItem& item : state->items)
        for (CDcvImage* figure : item.figures) {
            if (!figure) continue;
            int64_t seriesId = 0;
            CDcvImage* image = host.CreateSecondaryCaptureImage(figure, seriesUid, seriesNumber, description, seriesId);
            if (!image) {
                ++failed;
                continue;
            }
            created.push_back(image);
            // The later images join the first one's series, by its number.
            if (seriesId > 0) seriesNumber = seriesId;
        }
    if (failed > 0) {
        // Each failure was logged where it happened; the user hears once.
        host.Log("presentation state \"" + state->label + "\": " + std::to_string(failed) +
                 " secondary capture image(s) could not be made");
        host.ShowMessage("Some images of the presentation state could not be made as secondary captures.", "Error",
                         IDocumentHost::kOk, IDocumentHost::kWarning);
    }
    if (created.empty()) return created;
    if (m_manager.CurrentDocument() == this) host.RefreshThumbnails();
    if (hasServer())
        for (CDcvImage* image : created) SendImage(image);
    return created;
}
