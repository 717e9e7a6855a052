/*
 * Turns local report changes into text commands for the session's other members and applies theirs
 * to the study's report and panel. A command is a word field followed by its arguments, and
 * OnReceive picks the handler by that word. The senders bound to a report's lock ask LockAllows,
 * where m_applying stops a peer's change from going out again. An incoming record parks in
 * m_pending while its page loads; the page's callback, the timer or a newer record then runs
 * ContinueReportData, which applies it and lets a held queue go on.
 */
#include "collaboration/ReportOutlet.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/frames/ReportPanels.h"
#include "app/shell/AppRecords.h"
#include "collaboration/CollabSession.h"
#include "dicom/QVReport.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"
#include "settings/AppMessages.h"
#include "settings/ReferenceCounted.h"
#include "settings/TextHelpers.h"
#include "stream/CollabConnection.h"

namespace {

constexpr struct {
    uint32_t bit;
    const char* name;
} kChangeFlags[] = {{1, "txt"}, {2, "imp"}, {4, "note"}, {8, "img"}, {16, "snd"}, {32, "sts"}};

constexpr UINT_PTR kWaitTimer = 1;
constexpr std::string_view kContentKey = "report_content=";

std::string Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// The text after the word; the terminating zero travels with the text.
std::string_view BodyText(const uint8_t* body, uint32_t length) {
    std::string_view text(reinterpret_cast<const char*>(body), length);
    if (const size_t end = text.find('\0'); end != std::string_view::npos) text = text.substr(0, end);
    return text;
}

// Digits behind an optional "-" and followed by one blank.
bool ReadUnsigned(std::string_view& text, uint32_t& value) {
    size_t i = 0;
    uint64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        n = n * 10 + uint64_t(text[i] - '0');
        // The check after each digit keeps n within 32 bits, so the next step cannot overflow 64
        // bits: 4294967295 passes, 4294967296 is refused.
        if (n > UINT32_MAX) return false;
        ++i;
    }
    // The blank must be there, so a number cut off at the end of the text is refused; on refusal
    // neither text nor value has changed.
    if (i == 0 || i >= text.size() || text[i] != ' ') return false;
    value = uint32_t(n);
    text.remove_prefix(i + 1);
    return true;
}

}  // namespace

std::string WriteChangeFlagList(uint32_t bits) {
    std::string list;
    for (const auto& flag : kChangeFlags)
        if (bits & flag.bit) WriteTextField(list, flag.name);
    return CCollabOutlet::FieldText(list);
}

// Reads the outer field first, then name after name out of it until it is empty or a name does not
// parse; the bits found so far count. A repeated name sets the same bit again, and text without a
// readable list gives 0.
uint32_t ReadChangeFlagList(std::string_view text) {
    std::string list, name;
    if (!ReadTextField(text, list)) return 0;
    std::string_view names = list;
    uint32_t bits = 0;
    while (!names.empty() && ReadTextField(names, name))
        for (const auto& flag : kChangeFlags)
            if (name == flag.name) bits |= flag.bit;
    return bits;
}

std::string ReportPagePath(const std::string& studyKey, const std::string& sessionId, const std::string& engine) {
    return "cases/reportview.jsp?cGr=" + UrlEncode(studyKey) + "&cIntegrated=true&cOp=Edit&sessionid=" +
           UrlEncode(sessionId) + "&speechEngine=" + UrlEncode(engine);
}

std::string MaskedReportPagePath(const std::string& studyKey, const std::string& engine) {
    // With an empty id the stars go in right behind the equals sign, and the real id never enters
    // this string.
    std::string path = ReportPagePath(studyKey, "", engine);
    const std::string name = "sessionid=";
    return path.insert(path.find(name) + name.size(), "***");
}

// ------------------------------------------------------------------ the wait

// A peer's record while the report page loads.
struct CReportPanelOutlet::SPending {
    // Counted reference, so the report outlives the wait; study and panel below are plain pointers
    // that this record does not own.
    CRefPtr<CQVReport> report;
    CDcvStudy* study = nullptr;
    IReportPanel* panel = nullptr;
    std::string record;
    // This wait holds the connection's queue (and lets it go).
    bool holds = false;
};

// Never shown: its timer ends the wait for a report page.
class CReportPanelOutlet::CWaitWindow final : public CWindowObject {
public:
    explicit CWaitWindow(CReportPanelOutlet& outlet) : m_outlet(outlet) {}

protected:
    void OnTimer(UINT_PTR id) override {
        if (id == kWaitTimer) m_outlet.ContinueReportData(false);
    }

private:
    CReportPanelOutlet& m_outlet;
};

CReportPanelOutlet::CReportPanelOutlet(CCollabConnection& connection, CCollabSession& session, uint8_t id)
    : CCollabOutlet(connection), m_session(session), m_id(id) {}

CReportPanelOutlet::~CReportPanelOutlet() {
    // A wait that set the connection holding must undo it here, since no ContinueReportData will
    // follow. Dropping the record also expires the page callback's weak pointer, so a late
    // "loaded" does nothing.
    if (m_pending && m_pending->holds && Connection()) Connection()->ReleaseHeld();
    m_pending.reset();
    if (m_window && m_window->GetSafeHwnd()) DestroyWindow(m_window->GetSafeHwnd());
}

void CReportPanelOutlet::StartWaitTimer() {
    if (!m_window) {
        CWindowObject::EnsureClass("QvReportOutlet");
        m_window = std::make_unique<CWaitWindow>(*this);
        if (!m_window->CreateEx(WS_EX_TOOLWINDOW, "QvReportOutlet", "", WS_POPUP, RECT{0, 0, 10, 10}, nullptr))
            m_window.reset();
    }
    if (m_window) SetTimer(m_window->GetSafeHwnd(), kWaitTimer, kPageWaitMs, nullptr);
}

void CReportPanelOutlet::StopWaitTimer() {
    if (m_window && m_window->GetSafeHwnd()) KillTimer(m_window->GetSafeHwnd(), kWaitTimer);
}

// ------------------------------------------------------------------ helpers

IReportPanel* CReportPanelOutlet::PanelOf(CDcvStudy* study) {
    if (!m_host || !study || m_id == kTemplate) return nullptr;
    return m_host->FindPanel(m_id, study);
}

CQVReport* CReportPanelOutlet::CurrentReport() {
    return m_host ? (PanelOf(m_host->CurrentStudy()) ? m_host->ReportOf(m_host->CurrentStudy()) : nullptr) : nullptr;
}

// The order of the tests matters: a peer's command blocks sending even while capturing, and
// capturing passes before any lock is looked at. The lock tested is that of the current study's
// report, whichever report the caller is about to send; without a current report the answer is
// yes.
bool CReportPanelOutlet::LockAllows() {
    // A command being applied is a peer's: it does not go back out.
    if (m_applying > 0) return false;
    CCollabConnection* connection = Connection();
    if (connection && connection->Capturing()) return true;
    CQVReport* current = CurrentReport();
    return !current || current->LockState() == "locked";
}

// Takes the key field off the front of text, so the caller goes on with the next argument. The
// study is handed out even when it has no report; on an unreadable or empty key studyOut stays
// untouched, so callers start it at null.
CQVReport* CReportPanelOutlet::ReportByKey(std::string_view& text, CDcvStudy** studyOut) {
    std::string key;
    if (!m_host || !ReadTextField(text, key) || key.empty()) return nullptr;
    // Only a study of the open document: a key names nothing else.
    CDcvStudy* study = m_host->FindStudy(key);
    if (studyOut) *studyOut = study;
    return study ? m_host->ReportOf(study) : nullptr;
}

// ------------------------------------------------------------------ senders

void CReportPanelOutlet::SendShow() {
    if (!m_host || m_id == kTemplate) return;
    std::string text = FieldText("reportpanelshow");
    // One y or n for visibility, then four more characters from the report frame and two from the
    // other: a hidden report frame sends "nnnnn", a hidden transcription frame "nnn". OnShow looks
    // only at the first and fifth characters.
    text += m_host->FrameVisible(m_id) ? 'y' : 'n';
    text += m_id == kReportFrame ? "nnnn" : "nn";
    SendText(text, nullptr, 0);
}

void CReportPanelOutlet::SendReload(CQVReport& report) {
    if (!LockAllows()) return;
    SendTextToSession(FieldText("reportpanelreload") + FieldText(report.StudyKey()) + FieldText("y"));
}

void CReportPanelOutlet::SendReportData(CQVReport* report) {
    if (!report || !LockAllows()) return;
    CCollabConnection* connection = Connection();
    if (IReportPanel* panel = PanelOf(report->Study())) panel->CopyPageToReport(kSentPageFields);
    int statusOnly = 0, identityOnly = 0;
    std::string record = report->FormatRecord(ERecordForm::kLine, connection && connection->Capturing() ? 2 : 0,
                                              statusOnly, identityOnly);
    // The content goes last, as a line of its own; URL-encoding leaves no line break in it, so the
    // receiver can cut at the first one.
    record += std::string(kContentKey) + UrlEncode(report->pageContent) + "\n";
    SendTextToSession(FieldText("reportpanelreportdata") + FieldText(report->StudyKey()) + FieldText(record));
}

void CReportPanelOutlet::SendLockedState(CQVReport& report) {
    if (!LockAllows()) return;
    std::string text = FieldText("reportpanellockedstate") + FieldText(report.StudyKey());
    text += FieldText(report.LockState()) + FieldText(report.LockId());
    // Sent unsigned because ReadUnsigned takes digits only: -1 travels as 4294967295 and the cast
    // in OnLockedState makes it -1 again. The blank behind it is required there.
    text += std::to_string(uint32_t(report.LockValue())) + " ";
    SendTextToSession(text);
}

void CReportPanelOutlet::SendSentChangedStatus(CQVReport* report) {
    if (!report || !LockAllows()) return;
    SendTextToSession(FieldText("reportpanelsentchangedstatus") + FieldText(report->StudyKey()) +
                      WriteChangeFlagList(report->SentChangedBits()));
}

void CReportPanelOutlet::SendSavedChangedStatus(CQVReport* report) {
    if (!report || !LockAllows()) return;
    SendTextToSession(FieldText("reportpanelsavedchangedstatus") + FieldText(report->StudyKey()) +
                      WriteChangeFlagList(report->SavedChangedBits()));
}

void CReportPanelOutlet::SendAudioPosition(CQVReport& report) {
    std::string text = FieldText("reportpanelaudioposition") + FieldText(report.StudyKey());
    // Number and position go in pairs, each value followed by a blank: two interpretations at 2500
    // and 0 give "1 2500 2 0 ".
    for (const auto& item : report.InterpretationList())
        text += std::to_string(item->number) + " " + std::to_string(item->dictationPosition) + " ";
    SendText(text, nullptr, 0);
}

void CReportPanelOutlet::SendSelectTabPage(int index) {
    if (!LockAllows()) return;
    SendText(FieldText("reportpanelselecttabpage") + std::to_string(index) + " ", nullptr, 0);
}

void CReportPanelOutlet::SendSelectSubPage(CDcvStudy* study, int subPage) {
    if (!LockAllows()) return;
    // Without a study or report the key stays empty, and a receiver ignores the command because
    // ReportByKey refuses an empty key.
    std::string key;
    if (CQVReport* report = study && m_host ? m_host->ReportOf(study) : nullptr) key = report->StudyKey();
    SendText(FieldText("reportpanelselectsubpage") + FieldText(key) + std::to_string(subPage) + " ", nullptr, 0);
}

void CReportPanelOutlet::PostUpdateData(CQVReport& report, std::string_view reply) {
    HWND window = m_host ? m_host->MessageWindow() : nullptr;
    if (!window) return;
    auto record = std::make_unique<SStringHolder>();
    record->text = FieldText(report.StudyKey()) + FieldText(std::string(reply));
    // The posted message owns the record only once PostMessage has succeeded; on failure the
    // unique_ptr still has it and frees it.
    if (PostMessage(window, appmsg::kCollabReport, 0, reinterpret_cast<LPARAM>(record.get()))) record.release();
}

void CReportPanelOutlet::SendUpdateData(const std::string& text) {
    if (!LockAllows()) return;
    SendTextToSession(FieldText("reportpanelupdatedata") + text);
}

LRESULT CReportPanelOutlet::HandleAppMessage(UINT msg, WPARAM, LPARAM lParam) {
    if (msg != appmsg::kCollabReport) return 0;
    // Takes back the pointer PostUpdateData released, so the text is freed even when the lock rule
    // then refuses to send it.
    std::unique_ptr<SStringHolder> record(reinterpret_cast<SStringHolder*>(lParam));
    if (record) SendUpdateData(record->text);
    return 0;
}

// Each study with a report gets either the full set of commands or, when its report has not
// arrived here, a reload that makes the receiver read it itself. The early return stands before
// BeginBatch, so a begun batch is always ended.
void CReportPanelOutlet::SendReportsState() {
    CCollabConnection* connection = Connection();
    if (!m_host || !connection) return;
    connection->BeginBatch();
    for (CDcvStudy* study : m_host->Studies()) {
        CQVReport* report = m_host->ReportOf(study);
        if (!report) continue;
        if (connection->Capturing()) SendLockedState(*report);
        if (m_host->ReportArrived(study)) {
            SendReportData(report);
            SendSentChangedStatus(report);
            SendSavedChangedStatus(report);
            SendAudioPosition(*report);
        } else {
            SendReload(*report);
        }
    }
    const int tab = m_host->SelectedTab(m_id);
    CDcvStudy* study = nullptr;
    int subPage = 0;
    if (tab >= 0) {
        const std::vector<CDcvStudy*> studies = m_host->Studies();
        // The tab number serves as an index into Studies(); one past the end gives no study, so
        // sub page 0 goes out with an empty key.
        study = size_t(tab) < studies.size() ? studies[size_t(tab)] : nullptr;
        if (IReportPanel* panel = PanelOf(study)) subPage = panel->SubPageIndex();
    }
    SendSelectTabPage(std::max(tab, 0));
    SendSelectSubPage(study, subPage);
    connection->EndBatch(nullptr);
}

void CReportPanelOutlet::SendFullState() {
    CCollabConnection* connection = Connection();
    if (!connection) return;
    connection->BeginBatch();
    SendShow();
    connection->EndBatch(nullptr);
}

// ------------------------------------------------------------------ receivers

void CReportPanelOutlet::OnReceive(const uint8_t* body, uint32_t length, int) {
    if (!body || length == 0 || !m_host) return;
    std::string_view text = BodyText(body, length);
    std::string word;
    if (!ReadTextField(text, word)) return;
    // A counter and not a flag, because ContinueReportData can run inside OnReportData and counts
    // too: 0, 1, 2, 1, 0. A flag cleared by the inner call would let the rest of the command send.
    ++m_applying;
    if (word == "reportpanelshow") OnShow(text);
    else if (word == "reportpanelreload") OnReload(text);
    else if (word == "reportpanelreportdata") OnReportData(text);
    else if (word == "reportpanelselecttabpage") OnSelectTabPage(text);
    else if (word == "reportpanelselectsubpage") OnSelectSubPage(text);
    else if (word == "reportpanellockedstate") OnLockedState(text);
    else if (word == "reportpanelsentchangedstatus") OnChangedStatus(text, true);
    else if (word == "reportpanelsavedchangedstatus") OnChangedStatus(text, false);
    else if (word == "reportpanelaudioposition") OnAudioPosition(text);
    else if (word == "reportpanelupdatedata") OnUpdateData(text);
    --m_applying;
}

void CReportPanelOutlet::OnShow(std::string_view text) {
    if (m_id == kTemplate || text.empty()) return;
    if (text[0] == 'y') {
        m_host->ShowFrame(m_id, true);
        return;
    }
    // "n" hides, unless the fifth character (of four after the first) says "y".
    if (text.size() >= 5 && text[4] == 'y') return;
    m_host->ShowFrame(m_id, false);
}

void CReportPanelOutlet::OnReload(std::string_view text) {
    CDcvStudy* study = nullptr;
    std::string flag;
    // Only the study matters here, so one without a report object can be reloaded too. The flag
    // has to be present, but its value changes nothing.
    ReportByKey(text, &study);
    if (!study || !ReadTextField(text, flag)) return;
    m_host->ReloadReport(study);
}

// First step of a peer's record: it is stored in m_pending and its page opened. Where there is no
// server, panel or connection, or the page does not start loading, the second step follows at once
// without the page.
void CReportPanelOutlet::OnReportData(std::string_view text) {
    CDcvStudy* study = nullptr;
    CQVReport* report = ReportByKey(text, &study);
    std::string record;
    if (!report || !ReadTextField(text, record)) return;
    auto pending = std::make_shared<SPending>();
    pending->report = report;
    pending->study = study;
    pending->record = std::move(record);
    pending->panel = PanelOf(study);
    // A record that came while the last one waits for its page: that one
    // goes on without its page first.
    if (m_pending) ContinueReportData(false);
    // Set before the navigation starts, since the callback compares against m_pending and could
    // run before NavigateWithSession returns.
    m_pending = pending;
    const std::string base = m_host->ServerBase();
    CCollabConnection* connection = Connection();
    if (!base.empty() && pending->panel && connection) {
        const std::string key = report->StudyKey();
        const std::string engine = m_host->SpeechEngineKind();
        std::weak_ptr<SPending> waiting = pending;
        const bool navigating = pending->panel->NavigateWithSession(
            base, ReportPagePath(key, m_host->SessionId(), engine), [this, waiting] {
                // The callback belongs to this one record: a page that reports after the timeout
                // or after a newer record finds another m_pending, or none. expired() is tested
                // first, so once the record is gone no member is read through this.
                if (!waiting.expired() && waiting.lock() == m_pending) ContinueReportData(true);
            });
        // If the callback already finished the record inside the call, m_pending has moved on and
        // the connection must not be put on hold, as nothing would be left to release it.
        if (navigating && m_pending == pending) {
            // The session id stays out of the log.
            connection->LogLinkLine("report page for a peer's record: " + base + MaskedReportPagePath(key, engine));
            connection->SetHolding(true);
            pending->holds = true;
            StartWaitTimer();
            return;
        }
    }
    if (m_pending == pending) ContinueReportData(false);
}

void CReportPanelOutlet::ContinueReportData(bool loaded) {
    // Moving the record out makes the second step run once per record: a late tick or callback
    // finds null and returns.
    std::shared_ptr<SPending> pending = std::move(m_pending);
    if (!pending) return;
    StopWaitTimer();
    CCollabConnection* connection = Connection();
    const bool held = connection && pending->holds;
    CQVReport& report = *pending->report;
    IReportPanel* panel = loaded ? pending->panel : nullptr;
    if (panel) {
        report.pageContent = report.baselineContent = panel->GetReportPageContent();
    } else if (held && connection) {
        connection->LogLinkLine("report page for a peer's record did not load in time: the record goes in without it");
    }
    // Needed here as well, because the timer and the page's callback can come from outside
    // OnReceive.
    ++m_applying;
    report.ParseRecord(pending->record, false, true);
    if (const size_t at = pending->record.find(kContentKey); at != std::string::npos) {
        std::string_view content = std::string_view(pending->record).substr(at + kContentKey.size());
        content = content.substr(0, content.find_first_of("\r\n"));
        report.pageContent = UrlDecode(content);
        // The content is data for the page, handed over as its argument.
        if (panel) {
            const std::string values = Trimmed(report.pageContent);
            if (!values.empty()) panel->ApplyPageContent(values);
        }
    }
    report.shown = 1;
    if (m_host) m_host->CompleteReportRead(pending->study, report);
    --m_applying;
    // Comes last, after the record is in and the read completed, so the commands held back
    // meanwhile meet the finished report.
    if (held && connection) {
        connection->ReleaseHeld();
        connection->ProcessQueue();
    }
}

void CReportPanelOutlet::OnSelectTabPage(std::string_view text) {
    int32_t index = 0;
    if (m_id == kTemplate || !ParseDecimalInt(text, index)) return;
    if (m_host->SelectedTab(m_id) < 0) return;
    m_host->SelectTab(m_id, index);
}

void CReportPanelOutlet::OnSelectSubPage(std::string_view text) {
    CDcvStudy* study = nullptr;
    ReportByKey(text, &study);
    int32_t index = 0;
    if (!study || !ParseDecimalInt(text, index)) return;
    if (IReportPanel* panel = PanelOf(study)) panel->SelectSubPage(index);
}

void CReportPanelOutlet::OnLockedState(std::string_view text) {
    CQVReport* report = ReportByKey(text);
    std::string state, id;
    uint32_t value = 0;
    if (!report || !ReadTextField(text, state) || !ReadTextField(text, id) || !ReadUnsigned(text, value)) return;
    report->SetLockState(&id, state, int(value));
}

void CReportPanelOutlet::OnChangedStatus(std::string_view text, bool sent) {
    CQVReport* report = ReportByKey(text);
    if (!report) return;
    // The bits are passed on as the complete new value, not merged with the old one: an empty list
    // passes 0.
    const uint32_t bits = ReadChangeFlagList(text);
    if (sent) report->SetSentChangedBits(bits);
    else report->SetSavedChangedBits(bits);
}

void CReportPanelOutlet::OnAudioPosition(std::string_view text) {
    CDcvStudy* study = nullptr;
    CQVReport* report = ReportByKey(text, &study);
    if (!report) return;
    int32_t number = 0, position = 0;
    while (ParseDecimalInt(text, number) && ParseDecimalInt(text, position)) {
        CReportInterpretation* item = nullptr;
        for (const auto& candidate : report->InterpretationList()) {
            // Relies on the list being in ascending order of number, so the search can stop at the
            // first larger one.
            if (candidate->number > number) break;
            if (candidate->number == number) item = candidate.get();
        }
        // A position past the dictation's end leaves it where it is.
        if (!item || item->dictationLength < position) continue;
        // When the player is on this interpretation it takes the move, and the stored position is
        // not written here.
        if (study == m_host->CurrentStudy() && m_host->MovePlayer(*report, number, position)) continue;
        if (number >= 0) item->dictationPosition = position;
    }
}

void CReportPanelOutlet::OnUpdateData(std::string_view text) {
    CDcvStudy* study = nullptr;
    CQVReport* report = ReportByKey(text, &study);
    std::string reply;
    // Replies for a study that is not current, or has no panel in this frame, are dropped whole.
    if (!report || study != m_host->CurrentStudy() || !PanelOf(study) || !ReadTextField(text, reply)) return;
    report->MergeInterpretationReply(reply, false);
    m_host->RefreshPanel(study);
}

// ------------------------------------------------------------------ print and dictation

void CPanelWordsOutlet::OnReceive(const uint8_t* body, uint32_t length, int) {
    if (!body || length == 0) return;
    std::string_view text = BodyText(body, length);
    std::string word;
    if (!ReadTextField(text, word)) return;
    ++taken;
    if (m_id == kPrint && (word == "printpanelimage" || word == "printpaneldprsettings" ||
                           word == "printpanelnondprsettings"))
        ++known;
}
