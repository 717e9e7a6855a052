/*
 * Signs in at an archive and brings studies from it into the viewer. Opening or appending starts a
 * download pump with this object as its text sink; the fetched launch text comes back through
 * PostLaunchText or AppendLaunchText, which queue the document work for the user-interface thread.
 * m_openState spans that round trip: it is set before the pump starts and returns to 0 when the
 * text is handled or a reply is sent. A password sign-in makes a similar loop, from a task through
 * SignInDone back into LoginFromURL with a session id.
 */
#include "app/program/StudySessions.h"

#include <mutex>
#include <shared_mutex>

#include "dicom/DcvStudy.h"
#include "documents/AppDocuments.h"
#include "documents/DicomDoc.h"
#include "documents/LaunchText.h"
#include "documents/MultiDicomDocManager.h"
#include "server/LoginTask.h"
#include "server/PumpList.h"
#include "server/ServerConnection.h"
#include "settings/LogWriter.h"
#include "settings/Scheduler.h"

namespace {
// A colon in the host marks an IPv6 literal, which needs brackets to keep its colons apart from
// the one before the port. The host must come without brackets, or it would get a second pair.
std::string Address(const std::string& scheme, const std::string& host, uint16_t port) {
    const bool v6 = host.find(':') != std::string::npos;
    return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
}  // namespace

CStudySessions::CStudySessions(CAppDocuments& documents, CServerConnection& connection, CPumpList& pumps,
                               CScheduler& http, std::function<void(std::function<void()>)> post)
    : m_documents(documents), m_connection(connection), m_pumps(pumps), m_http(http), m_post(std::move(post)) {}

CStudySessions::~CStudySessions() = default;

// True means the request was taken, not that the sign-in worked: the password task ends later, and
// a failed server data read is only logged.
bool CStudySessions::LoginFromURL(const std::string& scheme, const std::string& serverName, int16_t port,
                                  const std::string& userName, const std::string& sessionId,
                                  const std::string& password) {
    // Ports above 32767 arrive as negative numbers; the cast restores them, so -15536 becomes
    // 50000 again.
    const uint16_t p = uint16_t(port);
    if (sessionId.empty()) {
        // A user-name and password sign-in runs as a task; SignInDone follows.
        SLoginRecord record;
        record.scheme = scheme;
        record.host = serverName;
        record.port = p;
        record.userName = userName;
        record.password = password;
        m_http.Add(new CLoginNewTask(m_connection, std::move(record)));
        return true;
    }
    // When server, session and user are all unchanged, the open document stays and no server data
    // are read again.
    const SServerAddress current = m_connection.Configured();
    if (current.scheme == scheme && current.host == serverName && current.port == p &&
        m_connection.SessionId() == sessionId && m_connection.UserName() == userName)
        return true;
    // Another session: the open document belonged to the previous one.
    if (!current.host.empty()) m_documents.Manager().CloseDicomDoc(false);
    // Address, session and user are all replaced before GetServerData, so that the read runs under
    // the new sign-in.
    m_connection.SetServerUrl(Address(scheme, serverName, p));
    m_connection.SetSessionId(sessionId);
    m_connection.SetUserName(userName);
    if (!m_connection.GetServerData(false)) LogPerfEvent(("sign-in at " + serverName + " failed").c_str());
    return true;
}

void CStudySessions::SignInDone(bool success, const std::string& scheme, const std::string& host, uint16_t port,
                                const std::string& userName, const std::string& sessionId) {
    if (!success) return;
    // The values are copied into the queued function because the caller's references may be gone
    // when it runs. The session id sends LoginFromURL past its password branch, so the empty
    // password is not used.
    m_post([this, scheme, host, port, userName, sessionId] {
        LoginFromURL(scheme, host, int16_t(port), userName, sessionId, {});
    });
}

void CStudySessions::Logout() {
    // Asks for the connected server, not the configured one: an address that was set but never
    // connected has nothing to sign off from.
    if (m_connection.Connected().host.empty()) return;
    m_http.Add(new CLogoutTask(m_connection));
}

bool CStudySessions::OtherServer(const StudyURLData& request) const {
    const SServerAddress current = m_connection.Configured();
    return current.scheme != request.scheme && current.host != request.serverName &&
           current.port != uint16_t(request.serverPort);
}

SLaunchStudy CStudySessions::LaunchStudyOf(const StudyURLData& request) {
    SLaunchStudy study;
    study.studyUid = request.studyUids;
    study.accession = request.accessionNumber;
    study.patientId = request.patientId;
    study.vcid = request.studyContextId;
    study.openManager = request.showStudyOpenInfo;
    return study;
}

bool CStudySessions::OpenStudyFromURL(const StudyURLData& request) {
    if (OtherServer(request)) return false;
    // Set before the pump starts; set afterwards, it could overwrite the 0 of a quick answer and
    // leave the state stuck at 1.
    m_openState = 1;
    const SServerAddress current = m_connection.Configured();
    CRefPtr<CDownloadDocPump> pump(new CDownloadDocPump(m_pumps, m_connection, *this, 0, LaunchStudyOf(request),
                                                        current.scheme, current.host, current.port,
                                                        m_connection.SessionId(), m_connection.UserName()));
    // The reference keeps the pump alive beyond this call and lets go of the previous one.
    m_download = pump;
    m_documents.Manager().CloseDicomDoc(false);
    pump->Start();
    return true;
}

bool CStudySessions::AppendStudyFromURL(const StudyURLData& request) {
    // An append is refused while another open or append is still under way.
    if (m_openState != 0) return false;
    CDicomDoc* current = m_documents.Manager().CurrentDocument();
    // The server matters only when there is a document to append to. With none, the pump gets
    // document id 0, and AppendLaunchText later opens the text as a new document.
    if (current && OtherServer(request)) return false;
    m_openState = 3;
    const SServerAddress server = m_connection.Configured();
    CRefPtr<CDownloadDocPump> pump(new CDownloadAppendDocPump(
        m_pumps, m_connection, *this, current ? current->Id() : 0, LaunchStudyOf(request), server.scheme,
        server.host, server.port, m_connection.SessionId(), m_connection.UserName()));
    m_download = pump;
    pump->Start();
    return true;
}

bool CStudySessions::HasCurrentDocument() { return m_documents.Manager().CurrentDocument() != nullptr; }

CDcvStudy* CStudySessions::FindLoadedStudyByUid(const std::string& studyUid) {
    CDicomDoc* document = m_documents.Manager().CurrentDocument();
    if (!document) return nullptr;
    // The shared lock covers the lookup only; it is already released when the caller gets the
    // study pointer.
    std::shared_lock lock(document->StudyList().Lock());
    const SStudyListStudyData* record = document->StudyList().FindByKey(studyUid);
    return record ? record->study : nullptr;
}

CDcvStudy* CStudySessions::FindLoadedStudyByAccession(const std::string& accessionNumber) {
    CDicomDoc* document = m_documents.Manager().CurrentDocument();
    if (!document) return nullptr;
    std::shared_lock lock(document->StudyList().Lock());
    CDcvStudy* found = nullptr;
    bool matched = false;
    // The first entry in list order whose accession number is equal byte for byte.
    document->StudyList().Enumerate([&](SStudyListStudyData& record) {
        // The enumeration is not stopped at a match, so the flag protects the first hit: with
        // accession numbers A1, A2, A2, a search for A2 returns the second entry. Entries without
        // a study are skipped. An empty search text matches the first study whose number is empty.
        if (matched || !record.study) return;
        if (record.study->accessionNumber == accessionNumber) {
            matched = true;
            found = record.study;
        }
    });
    return found;
}

void CStudySessions::CloseOneStudy(CDcvStudy* study) {
    if (study) m_documents.Manager().CloseStudy(study);
}

int CStudySessions::PlaceReportLink(void*, const std::string&) { return 0; }

std::string CStudySessions::NextListStudy() { return m_documents.Manager().App().nextUrl; }
std::string CStudySessions::PreviousListStudy() { return m_documents.Manager().App().prevUrl; }
std::string CStudySessions::CurrentListStudy() { return m_documents.Manager().App().thisUrl; }

// True means the text was queued, not that it was opened. The queued function uses this object,
// which must therefore outlive it.
bool CStudySessions::PostLaunchText(int32_t request, std::string text) {
    m_post([this, request, text = std::move(text)] {
        m_openState = 0;
        // A request of 0 only stores the text for PendingLaunchText, replacing one stored earlier;
        // other requests run it as a command at once.
        if (request != 0) m_documents.ExecuteDdeCommand("process:" + text);
        else m_pendingLaunchText = text;
    });
    return true;
}

bool CStudySessions::AppendLaunchText(const std::string& text) {
    m_post([this, text] {
        m_openState = 0;
        // The document is looked up when the function runs, not when it is queued, because it may
        // have been closed or replaced in between.
        CDicomDoc* document = m_documents.Manager().CurrentDocument();
        if (!document) {
            m_documents.ExecuteDdeCommand("process:" + text);
            return;
        }
        CMultiDicomDocManager& manager = m_documents.Manager();
        // The text is evaluated into the existing document, and a result other than kLaunchOk is
        // shown to the user, as the caller already got its true.
        const int result = EvaluateQVSFile(*document, text, 0, true, manager.App(), manager.Host(), manager.Transfers());
        if (result != kLaunchOk)
            manager.Host().ShowMessage(LaunchResultMessage(result), "", IDocumentHost::kOk, IDocumentHost::kError);
    });
    return true;
}

void CStudySessions::ReplyIpcOpen(const std::string& transaction, bool success, const std::string& message) {
    // Cleared directly and not through m_post; the member is atomic, so this is valid from
    // whichever thread replies.
    m_openState = 0;
    // Transaction "42" with message "done" sends "42 done"; without a transaction the message goes
    // out alone, with no leading space.
    m_documents.SendOpenResult(success, (transaction.empty() ? "" : transaction + " ") + message);
}
