/*
 * Keeps one report per study of the loaded documents and takes it through reading, locking,
 * restoring and sending. LoadReport and SendReport start pumps, which answer through ReportSet,
 * ReportRead and ReportSent; these pass the result to the user-interface thread, where
 * HandleAppMessage calls the matching On method. A study may close in the meantime, so the
 * handlers look the report up again with Find and drop results for one no longer in m_reports. The
 * readState of an entry decides whether a read may start and whether the report counts as usable.
 */
#include "app/shell/AppReports.h"

#include <chrono>
#include <memory>
#include <thread>

#include "app/shell/AppRecords.h"
#include "app/shell/AppServices.h"
#include "dicom/DcvStudy.h"
#include "dicom/StudyModelServices.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/ServerConnection.h"
#include "server/UserRights.h"
#include "settings/AppMessages.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/LogWriter.h"

namespace {

// WPARAM of 40978 when a pump thread has the user-interface thread run a call.
constexpr WPARAM kRunCall = 1;

// The record of 40980.
struct SReportSentRecord final : CAppMessageRecord {
    // Held by value, so the result lives as long as the posted record, after ReportSent has
    // returned.
    SReportSentData data;
};

}  // namespace

CQVAppReports::CQVAppReports(CQVWnd& window, IMessageBox& box, CServerConnection& connection, CPumpList& pumps,
                             CMultiDicomDocManager& documents, std::function<CQVCacheManager*()> cache)
    : m_window(window),
      m_box(box),
      m_connection(connection),
      m_pumps(pumps),
      m_documents(documents),
      m_cache(std::move(cache)) {}

CQVAppReports::~CQVAppReports() { ForgetAll(); }

// Asks the connection afresh on each call, so a change of rights shows at the next read or send.
void CQVAppReports::Rights(uint32_t& first, uint32_t& second) const {
    const SUserRights rights = ConnectionRights(m_connection);
    first = rights.word;
    second = rights.extra;
}

void CQVAppReports::OnDocumentLoaded(CDicomDoc& document) {
    uint32_t rights = 0, second = 0;
    Rights(rights, second);
    for (CDcvStudy* study : document.Studies()) {
        // Studies that already have an entry are skipped, so a second call for the same document
        // adds only the new ones and leaves reads under way alone.
        if (!study || m_reports.count(study)) continue;
        SStudyReport& entry = m_reports[study];
        entry.report = CRefPtr<CQVReport>(new CQVReport(study));
        entry.report->rights = rights;
        // The entry and the study's link must exist before LoadReport, which returns at once for a
        // study it can't find in m_reports. The request value 1 matters later: OnReportRead offers
        // a locally saved report only when it is not 0.
        study->SetReport(entry.report.Get());
        // What a study's report panel does when it opens the study.
        LoadReport(study, "Lock", 1, false);
    }
}

void CQVAppReports::ForgetDocument(CDicomDoc& document) {
    for (CDcvStudy* study : document.Studies()) ForgetStudy(study);
}

void CQVAppReports::ForgetStudy(CDcvStudy* study) {
    const auto it = m_reports.find(study);
    if (it == m_reports.end()) return;
    // The study drops its pointer before the entry gives up its reference, which may be the last
    // one. A pump can still hold the report; detaching it makes Study() null, so late results are
    // ignored.
    study->SetReport(nullptr);
    it->second.report->DetachStudy();
    m_reports.erase(it);
}

void CQVAppReports::ForgetAll() {
    // Detaches the reports without calling into the studies, whose pointers serve only as keys
    // here.
    for (auto& [study, entry] : m_reports) {
        (void)study;
        entry.report->DetachStudy();
    }
    m_reports.clear();
}

// Returns a plain pointer without adding a reference; it is null for a study that has no entry.
CQVReport* CQVAppReports::ReportOf(CDcvStudy* study) {
    const auto it = m_reports.find(study);
    return it == m_reports.end() ? nullptr : it->second.report.Get();
}

unsigned CQVAppReports::ReadState(CDcvStudy* study) const {
    const auto it = m_reports.find(study);
    return it == m_reports.end() ? 0 : it->second.readState;
}

void CQVAppReports::SetReadState(CDcvStudy* study, unsigned state) {
    // A study without an entry is ignored rather than given one, since each entry must hold a
    // report.
    if (const auto it = m_reports.find(study); it != m_reports.end()) it->second.readState = state;
}

// Searches by comparing addresses and never dereferences its argument, so it can be asked about a
// pointer whose report may be gone. Null matches no entry.
CQVAppReports::SStudyReport* CQVAppReports::Find(CQVReport* report) {
    for (auto& [study, entry] : m_reports) {
        (void)study;
        if (entry.report.Get() == report) return &entry;
    }
    return nullptr;
}

// ------------------------------------------------------------------ reading

void CQVAppReports::LoadReport(CDcvStudy* study, const std::string& lockName, int32_t requestValue, bool force) {
    (void)force;  // no passive sessions, bookmarks or replays yet
    const auto it = m_reports.find(study);
    // A read starts only from state 0. Any other state, including kReportNoServer set below,
    // blocks further reads until something resets it, as OnReportRead does.
    if (it == m_reports.end() || it->second.readState != 0) return;
    const SServerAddress server = m_connection.Connected();
    CQVCacheManager* cache = m_cache ? m_cache() : nullptr;
    CDicomDoc* document = study->GetDocument();
    if (server.host.empty() || !cache || !document) {
        it->second.readState = kReportNoServer;
        return;
    }
    // Set before the pump starts, so a second call in the meantime finds a state other than 0 and
    // returns.
    it->second.readState = kReportReading;
    // The archive knows the study by its own key, not by the key the cache
    // files it under (its server's key and that key).
    const std::string& key = study->studyInstanceUid;
    // The pump gets the report itself, not the entry, because the entry can be erased while the
    // pump runs.
    CRefPtr<CReportPump> pump(new CReportPump(
        m_pumps, m_connection, *cache, document->Id(), it->second.report, requestValue,
        ReportReadAddress(server.scheme, server.host, server.port, key, lockName,
                          speechEngineKind ? speechEngineKind() : std::string("none")),
        *this));
    pump->Start();
}

void CQVAppReports::ReportSet(SReportSetData data) {
    // The pump waits: its texts are read before it goes on.
    if (m_documents.Host().IsUserInterfaceThread()) OnReportSet(data);
    else SendMessage(m_window.Handle(), appmsg::kReportSet, 0, reinterpret_cast<LPARAM>(&data));
}

void CQVAppReports::OnReportSet(SReportSetData& data) {
    SStudyReport* entry = Find(data.report.Get());
    // A match also proves that the report is not null, which the dereference below depends on.
    if (!entry) return;
    CQVReport& report = *data.report;
    CDcvStudy* study = report.Study();
    if (data.hasLock) {
        // The document is given the state read back from the report, not the raw one from the
        // pump, so both hold the same value.
        report.SetLockState(&data.lockId, data.lockState, data.lockAge);
        // The document releases what it holds when it closes.
        if (CDicomDoc* document = study ? study->GetDocument() : nullptr)
            document->SetReportLock(study, data.lockId, report.LockState(), data.lockAge);
    }
    if (data.hasText) {
        report.ParseRecord(data.text, false, false);
        // The dictations the archive sent become the working files the
        // player and the uploads use.
        report.WriteAllDictations();
    }
    report.RefreshDisplayStates();
    // No report panel shows it yet.
    entry->readState = (entry->readState & ~unsigned(kReportBusy)) | kReportNoPanel;
}

void CQVAppReports::ReportRead(SReportReadData data) {
    auto* record = new CReportMessageData;
    record->documentId = data.documentId;
    record->report = data.report.Get();  // looked up again: it may be gone by then
    record->pumpArgument = data.requestValue;
    record->result = data.error;
    // A posted record belongs to the handler, which deletes it. If posting fails no handler will
    // run, so it is deleted here.
    if (!PostMessage(m_window.Handle(), appmsg::kReportRead, 0, reinterpret_cast<LPARAM>(record))) delete record;
}

void CQVAppReports::OnReportRead(const SReportReadData& data) {
    SStudyReport* entry = Find(data.report.Get());
    CQVReport* report = data.report.Get();
    CDcvStudy* study = report ? report->Study() : nullptr;
    if (!entry || !study) return;
    // A value of 0 ends the handling and puts the state back to unread, so LoadReport can try
    // again; any other value goes on to make the report usable.
    if (data.error == 0) {
        entry->readState = 0;
        return;
    }
    int32_t requestValue = data.requestValue;
    bool lockBroken = false;
    CDicomDoc* current = m_documents.CurrentDocument();
    // Questions, notes and resets apply only while the report's document is the current one; for
    // another document the report just becomes usable.
    if (current && current->Id() == data.documentId) {
        report->SetSentChangedBits(0);
        report->SetSavedChangedBits(511);
        report->sendState = 0;
        uint32_t rights = 0, second = 0;
        Rights(rights, second);
        const std::string lock = report->LockState();
        if (lock != "locked" && (second & 1) != 0) {
            // Tests for a prefix: the rest of the state text, together with the lock value, is
            // what DescribeLockHolder turns into the holder's name and the age.
            if (lock.rfind("failed ", 0) == 0) {
                LogPerfEvent("ReportRead Lock Failed");
                std::string user, age;
                DescribeLockHolder(lock, report->LockValue(), user, age);
                std::string name = study->GetPatientName();
                if (name.empty()) name = "[name not available]";
                const std::string text = "The study of " + name + "\nhas been locked by " + user + "\n" + age;
                // Closed without an answer (or with nobody to answer) the
                // report opens for viewing only: another user's lock is
                // broken only on the user's word.
                constexpr int kBreak = 1, kViewOnly = 2;
                if (m_box.Choose(text, "Locked study", IMessageBox::kWarning,
                                 {{"Break Lock", kBreak}, {"Open View Only", kViewOnly}}, kViewOnly) == kBreak) {
                    // LoadReport refuses any state but 0, so the state is reset first.
                    entry->readState = 0;
                    LoadReport(study, "Break", requestValue, false);
                    // Cleared only after the second read has received the original value; this
                    // pass then skips the offer of a local report at the end.
                    requestValue = 0;
                    lockBroken = true;
                }
            } else if (lock == "interrupted") {
                LogPerfEvent("ReportRead interrupted");
                m_box.Show("Master server unavailable", "Lock error", IMessageBox::kOk, IMessageBox::kStop);
            }
        } else {
            LogPerfEvent("ReportRead Ok");
        }
        // The archive's note of a report nobody has written yet, for a
        // reader who may write it (a broken lock reads the report again).
        if (!lockBroken && !report->studyNote.empty() && (!reportNoteShown || reportNoteShown()) &&
            (rights & 0x300) != 0 && report->HasNoTexts())
            PostReportNote(*study, *report);
    }
    entry->readState = (entry->readState & ~unsigned(kReportReading)) | kReportUsable;
    UpdateReportCommandStates();
    if (reportUsable) reportUsable(study);
    // A report saved on this machine and not sent is offered once its lock
    // is held (a read that broke a lock offers it with the second read).
    if (report->LockState() == "locked" && requestValue != 0 && study->HasLocalReportFile())
        OfferLocalReport(*entry, *study);
}

void CQVAppReports::TakeReportFromPeer(CDcvStudy* study) {
    auto it = m_reports.find(study);
    if (it == m_reports.end()) return;
    // Makes the report usable without a read of its own; the busy bit goes, so the state no longer
    // says that an answer is awaited.
    it->second.readState = (it->second.readState & ~unsigned(kReportReading)) | kReportUsable;
    UpdateReportCommandStates();
    if (reportUsable) reportUsable(study);
}

void CQVAppReports::PostReportNote(CDcvStudy& study, const CQVReport& report) {
    INotificationQueue* queue = NotificationQueue();
    // Without a notification queue the note is dropped silently.
    if (!queue) return;
    const std::string modality = ModalityNameOf(study.GetModalityIndex());
    SNotificationMsgData record;
    record.flags = kNotifyCreate | kNotifyText;
    record.text = study.GetPatientName() + " " + study.GetStudyDate() + " " + modality + "\n" + report.studyNote;
    record.title = "Report Note";
    record.icon = 2;
    queue->PostNotification(record, 0);
    queue->RequestNotificationLayout();
}

void CQVAppReports::OfferLocalReport(SStudyReport& entry, CDcvStudy& study) {
    INotificationQueue* queue = NotificationQueue();
    if (!queue) return;
    // Remembered for OnReportSent, which asks before deleting the local file once the user has
    // been told about it.
    entry.offeredLocal = true;
    auto offer = std::make_unique<CLocalReportOffer>(*this, entry.report);
    SNotificationMsgData record;
    record.flags = kNotifyCreate | kNotifyText | kNotifyCallback;
    record.text = study.GetReportFileTitle() + ":\nLocally saved report file found.";
    record.title = "Report";
    record.icon = 1;
    // The notification gets a plain pointer, while m_offers owns the object. Moving the unique_ptr
    // into the vector does not move the offer, so the pointer stays valid.
    record.callback = offer.get();
    offer->notificationId = queue->PostNotification(record, 0);
    m_offers.push_back(std::move(offer));
    queue->RequestNotificationLayout();
}

void CQVAppReports::OnLocalReportOfferClicked(CLocalReportOffer& offer) {
    // The question below can let other messages through while it is open; busy keeps a second
    // click from opening it again.
    if (offer.busy || offer.ended) return;
    SStudyReport* entry = Find(offer.report.Get());
    CDcvStudy* study = entry ? offer.report->Study() : nullptr;
    // With the study closed or the file gone there is nothing left to restore, so the offer ends
    // without a question.
    if (!study || !study->HasLocalReportFile()) {
        offer.ended = true;
        return;
    }
    offer.busy = true;
    constexpr int kYes = 6, kNo = 7, kCancel = 2;
    const int answer = m_box.Choose(study->GetReportFileTitle() + ":\nAre you sure you want to overwrite the current report?",
                                    "Restore saved report", IMessageBox::kWarning,
                                    {{"Yes", kYes}, {"No", kNo}, {"Cancel", kCancel}}, kCancel);
    offer.busy = false;
    // The study may have closed while the question was open.
    study = Find(offer.report.Get()) ? offer.report->Study() : nullptr;
    if (answer == kYes && study) RestoreLocalReport(study);
    // Cancel leaves the offer standing for a later click.
    if (answer != kCancel) offer.ended = true;
}

bool CQVAppReports::RestoreLocalReport(CDcvStudy* study) {
    CQVReport* report = ReportOf(study);
    // The tests run from left to right: the file is loaded only if there is a report and a file,
    // and a true result means report is not null below.
    const bool restored = report && study->HasLocalReportFile() && study->LoadLocalReport() != 0;
    if (restored) report->ApproveMarkedInterpretations();
    UpdateReportCommandStates();
    return restored;
}

// Gives each notification id with true while its offer still stands; ended offers are listed with
// false.
std::vector<std::pair<uint32_t, bool>> CQVAppReports::LocalReportOffers() const {
    std::vector<std::pair<uint32_t, bool>> offers;
    for (const auto& offer : m_offers) offers.emplace_back(offer->notificationId, !offer->ended);
    return offers;
}

// ------------------------------------------------------------------ saving

void CQVAppReports::SendReport(CDcvStudy* study, bool interactive, int32_t kind) {
    CQVReport* report = ReportOf(study);
    if (!report) return;
    const SServerAddress server = m_connection.Connected();
    CDicomDoc* document = study->GetDocument();
    if (server.host.empty() || !document) return;
    uint32_t rights = 0, second = 0;
    Rights(rights, second);
    // With -1 the kind follows from the unsent changes: exactly 0x20 sends the status alone, while
    // 0x21 sends the whole report.
    if (kind == -1) kind = report->SentChangedBits() == 0x20 ? kSendStatus : kSendReport;
    // Comes after the choice above so that it covers both a chosen and a given kind: without
    // either bit of 0x300 a full report is reduced to its status.
    if (kind == kSendReport && (rights & 0x300) == 0) kind = kSendStatus;
    // One upload at a time.
    while (report->sendState.load() == kReportSending) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Messages have to keep flowing during the wait: pumps call into this thread with
        // SendMessage, and sleeping alone would block them for as long as the loop lasts.
        m_documents.Host().PumpMessages();
    }
    // Marked before the pump starts, so that another call already waits in the loop above.
    report->sendState = kReportSending;
    SServerIdentity identity = document->server;
    // The document's own server comes first; only a document without one uses the connected server
    // and its session.
    if (identity.host.empty()) {
        identity.scheme = server.scheme;
        identity.host = server.host;
        identity.port = server.port;
        identity.sessionId = m_connection.SessionId();
    }
    CRefPtr<CSendReportPump> pump(new CSendReportPump(m_pumps, m_connection, document->Id(), CRefPtr<CQVReport>(report),
                                                      interactive, kind, identity, *this));
    pump->Start();
}

void CQVAppReports::ReportSent(SReportSentData data) {
    auto* record = new SReportSentRecord;
    record->data = std::move(data);
    // The sender does not wait for this message, unlike the one in ReportSet, so the data travels
    // in a record of its own, deleted here if posting fails.
    if (!PostMessage(m_window.Handle(), appmsg::kReportSent, 0, reinterpret_cast<LPARAM>(record))) delete record;
}

void CQVAppReports::OnReportSent(const SReportSentData& data) {
    SStudyReport* entry = Find(data.report.Get());
    CQVReport* report = data.report.Get();
    CDcvStudy* study = report ? report->Study() : nullptr;
    if (!entry || !study) return;
    ApplySentReport(data);
    // This local name hides the member title, which is why the captions below are written as
    // this->title.
    const std::string title = study->GetReportFileTitle() + ":\n";
    if (data.success) {
        // Without changedKnown the study keeps its own changed mark.
        if (data.changedKnown) study->changed = data.changed != 0;
        report->SetSentChangedBits(0);
        if (study->HasLocalReportFile()) {
            // A local file the user was never told about is deleted without a question; one that
            // was offered needs a Yes.
            if (!entry->offeredLocal ||
                Ask(title + "The report is sent to the server.\nLocally saved report file found on your hard disk.\n"
                            "Delete it?",
                    this->title))
                study->DeleteLocalReportFiles();
        }
    } else {
        CDicomDoc* current = m_documents.CurrentDocument();
        if (current && current->Id() == data.documentId && data.closeAnyway &&
            Ask(title + "The report couldn't be sent to the server.\nDo you want to save it locally to the hard disk?",
                this->title)) {
            study->SaveLocalReport(true);
        }
        // No: what is saved on the disk stays; nothing is deleted.
    }
    UpdateReportCommandStates();
}

bool CQVAppReports::Ask(const std::string& text, const std::string& caption) {
    // Any answer other than Yes, such as a closed box, counts as No.
    return m_box.Show(text, caption, IMessageBox::kYesNo, IMessageBox::kWarning) == IMessageBox::IDYES;
}

// ------------------------------------------------------------------ states

int CQVAppReports::IsReportReadOnly(CDcvStudy* study) {
    CQVReport* report = ReportOf(study);
    // A report not yet usable gives 0, the same answer as an editable one; callers that need the
    // difference have to look at ReadState.
    if (!report || (ReadState(study) & kReportUsable) == 0) return 0;
    const std::string lock = report->LockState();
    // Holding the lock is not enough: code 1 results when the current interpretation itself can't
    // be edited.
    if (lock == "locked" || lock == "timeout") return report->CanEditInterpretation(report->CurrentInterpretation()) ? 0 : 1;
    if (lock == "uneditable") return 3;
    if (lock == "norights") return 4;
    if (lock == "interrupted") return 5;
    // Remaining states end up here, among them those starting with "failed ", where someone else
    // holds the lock.
    return 2;
}

bool CQVAppReports::MayAttachToReport(CDcvStudy* study) {
    if (study == nullptr) return false;
    // Until the report is usable its lock is unknown and attaching is allowed. After that only
    // "locked" will do; "timeout", which IsReportReadOnly treats like it, is refused.
    if ((ReadState(study) & kReportUsable) == 0) return true;
    CQVReport* report = ReportOf(study);
    return report != nullptr && report->LockState() == "locked";
}

void CQVAppReports::ShowReportLockMessage(int code) {
    // The codes are the results of IsReportReadOnly; 0 and unknown codes have no text and show
    // nothing.
    const char* text = code == 1   ? "Cannot change an approved report"
                       : code == 2 ? "You do not have permission to edit this report at this time."
                       : code == 3 ? "Cannot change an archived report"
                       : code == 4 ? "You have no right to change the report\n(or this report may have been archived)"
                       : code == 5 ? "Master server unavailable"
                                   : nullptr;
    if (text) m_box.Show(text, code == 5 ? "Lock error" : "Error", IMessageBox::kOk, IMessageBox::kStop);
}

void CQVAppReports::UpdateReportCommandStates() {
    if (updateCommandStates) updateCommandStates();
}

// ------------------------------------------------------------------ the pumps' questions

LRESULT CQVAppReports::HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case appmsg::kReportSet:
            // One message serves two uses: kRunCall brings a function to run, 0 a report result.
            // Both live on the waiting sender's stack, so neither is deleted here.
            if (wParam == kRunCall) (*reinterpret_cast<std::function<void()>*>(lParam))();
            else if (lParam) OnReportSet(*reinterpret_cast<SReportSetData*>(lParam));
            return 0;
        case appmsg::kReportRead: {
            // Takes ownership at once, so the record is freed on every way out of the case.
            std::unique_ptr<CReportMessageData> record(reinterpret_cast<CReportMessageData*>(lParam));
            if (!record) return 0;
            // The record names the report without holding it: only a report
            // still kept here is handled.
            SStudyReport* entry = Find(static_cast<CQVReport*>(record->report));
            if (!entry) return 0;
            SReportReadData data;
            data.documentId = record->documentId;
            // Takes a counted reference from the entry, so the report outlives the handling even
            // if its entry is erased meanwhile.
            data.report = entry->report;
            data.requestValue = record->pumpArgument;
            data.error = record->result;
            OnReportRead(data);
            return 0;
        }
        case appmsg::kReportSent: {
            std::unique_ptr<SReportSentRecord> record(reinterpret_cast<SReportSentRecord*>(lParam));
            if (record) OnReportSent(record->data);
            // Counts each message taken, including one without a record or for a forgotten report.
            ++m_sentResultsTaken;
            return 0;
        }
        default: return 0;
    }
}

bool CQVAppReports::AskReport(const std::string& text, const std::string& caption, EBox box) {
    bool yes = false;
    std::function<void()> call = [&] {
        // An error box has only OK, and the last test makes its answer false whatever the box
        // returns.
        yes = m_box.Show(text, caption, box == EBox::kError ? IMessageBox::kOk : IMessageBox::kYesNo,
                         box == EBox::kError ? IMessageBox::kStop : IMessageBox::kWarning) == IMessageBox::IDYES &&
              box != EBox::kError;
    };
    if (m_documents.Host().IsUserInterfaceThread()) call();
    else SendMessage(m_window.Handle(), appmsg::kReportSet, kRunCall, reinterpret_cast<LPARAM>(&call));
    return yes;
}

std::string CQVAppReports::ReportPageContent(CQVReport& report) {
    std::string content;
    std::function<void()> call = [&] {
        // The text is copied on the user-interface thread, and only if the report is still kept;
        // otherwise the result is empty.
        if (Find(&report)) content = report.pageContent;
    };
    if (m_documents.Host().IsUserInterfaceThread()) call();
    else SendMessage(m_window.Handle(), appmsg::kReportSet, kRunCall, reinterpret_cast<LPARAM>(&call));
    return content;
}

bool CQVAppReports::IsDictationMode() {
    bool on = false;
    // The application's settings are read on the user-interface thread, so a pump doesn't read
    // them while that thread may be changing them.
    std::function<void()> call = [&] { on = m_documents.App().dictationOnly; };
    if (m_documents.Host().IsUserInterfaceThread()) call();
    else SendMessage(m_window.Handle(), appmsg::kReportSet, kRunCall, reinterpret_cast<LPARAM>(&call));
    return on;
}

std::string CQVAppReports::ViewSessionId() {
    std::string id;
    // A string above all must not be copied while another thread assigns to it, so this copy is
    // made on the user-interface thread too.
    std::function<void()> call = [&] { id = m_documents.App().viewSessionId; };
    if (m_documents.Host().IsUserInterfaceThread()) call();
    else SendMessage(m_window.Handle(), appmsg::kReportSet, kRunCall, reinterpret_cast<LPARAM>(&call));
    return id;
}

bool CQVAppReports::MultipartReports() {
    bool on = false;
    // Takes the same detour as the other settings; false is the answer if the call doesn't run.
    std::function<void()> call = [&] { on = m_documents.App().viewing.multiPart; };
    if (m_documents.Host().IsUserInterfaceThread()) call();
    else SendMessage(m_window.Handle(), appmsg::kReportSet, kRunCall, reinterpret_cast<LPARAM>(&call));
    return on;
}

void CQVAppReports::DescribeLockHolder(const std::string& state, int32_t age, std::string& user, std::string& ageText) {
    // Both results come back through the last two parameters, with the age written in the display
    // formats of the study model services.
    CCorvaneConnectApp::FormatLockedByText(state, age, StudyModelServices().DisplayFormats(), user, ageText);
}

// ------------------------------------------------------------------ the study's messages

void CQVAppReports::ShowMessage(const std::string& text, const std::string& caption) {
    // Opens the box on the calling thread, without the switch to the user-interface thread that
    // AskReport makes; the two methods below do the same.
    m_box.Show(text, caption, IMessageBox::kOk, IMessageBox::kStop);
}

bool CQVAppReports::AskLoadOtherStudy() {
    // Only Yes loads the foreign report; closing the box refuses it.
    return m_box.Show("This report belongs to another study.\nLoad it anyway?", "Load report", IMessageBox::kYesNo,
                      IMessageBox::kWarning) == IMessageBox::IDYES;
}

void CQVAppReports::ShowObsoleteLocalReport() {
    m_box.Show("The locally saved report is obsolete", title, IMessageBox::kOk, IMessageBox::kStop);
}
