/*
 * Starts launch-text downloads for studies that are to be opened, appended, stepped to in a list
 * or fetched for a peer. Each request is checked first, then gets a document and a pump built from
 * the study and the server's address and session. Opens create the new document before the current
 * one is closed and start the pump last. The id of the newest document made is remembered, so that
 * the next request can remove it if nothing opened into it.
 */
#include "server/StudyRequests.h"


#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/PumpList.h"
#include "server/ServerConnection.h"
#include "commands/StudySessionCommands.h"

// Without a host, m_host points at the member m_noHost, whose methods do nothing, so callers need
// no null check. The other arguments are kept as references and must outlive this object.
CStudyRequests::CStudyRequests(CIpcSession& session, CMultiDicomDocManager& documents, CPumpList& list,
                               CServerConnection& connection, CLaunchTextSink& sink, IStudyRequestHost* host)
    : m_session(session),
      m_documents(documents),
      m_list(list),
      m_connection(connection),
      m_sink(sink),
      m_host(host ? host : &m_noHost) {}

CStudyRequests::~CStudyRequests() = default;

// Fills server with the connected address and session even when the answer is false. Scheme, host
// and port must all match exactly, so the same host on another port is refused.
bool CStudyRequests::IsCurrentServer(const SStudyRequest& request, SIpcServer& server) {
    const SServerAddress connected = m_connection.Connected();
    server.scheme = connected.scheme;
    server.host = connected.host;
    server.port = connected.port;
    server.sessionId = m_connection.SessionId();
    server.userName = m_connection.UserName();
    // Nothing opens while no server is connected.
    return !server.host.empty() && request.scheme == server.scheme && request.host == server.host &&
           request.port == server.port;
}

SLaunchStudy CStudyRequests::StudyOf(const SStudyRequest& request) {
    SLaunchStudy study;
    study.studyUid = request.studyUids;
    study.accession = request.accessionNumbers;
    study.patientId = request.patientId;
    study.vcid = request.studyContextId;
    study.openManager = request.showStudyInfo;
    return study;
}

// Takes -1 for "none made yet". The current document, an open one, or one whose state is no longer
// kNoContent is left alone.
void CStudyRequests::DropUnopenedDocument(int documentId) {
    // A request that failed leaves the document made for it empty: it goes
    // when the next request starts, so unopened documents do not pile up.
    CDicomDoc* doc = documentId >= 0 ? m_documents.FindDocument(documentId) : nullptr;
    if (doc && !doc->IsOpen() && doc != m_documents.CurrentDocument() && doc->State() == CDicomDoc::kNoContent)
        m_documents.DeleteDocument(doc);
}

bool CStudyRequests::OpenStudyFromUrl(const SStudyRequest& request) {
    SIpcServer server;
    // Checked before anything changes, so a refused request leaves the view state and the
    // documents as they were.
    if (!IsCurrentServer(request, server)) return false;
    DropUnopenedDocument(m_requestDocument);
    m_session.SetViewState(CIpcSession::kOpening);
    CDicomDoc* doc = m_documents.CreateDocument();
    m_requestDocument = doc->Id();
    CRefPtr<CDownloadDocPump> pump(new CDownloadDocPump(m_list, m_connection, m_sink, doc->Id(), StudyOf(request),
                                                        server.scheme, server.host, server.port, server.sessionId,
                                                        server.userName));
    {
        // The lock covers only the swap of the pointer, which CurrentDownloadPump reads under the
        // same mutex.
        std::lock_guard lock(m_mutex);
        m_current = pump;  // the previous one is released
    }
    // The sink learns the new document before the current one closes, and the pump starts only
    // after both.
    m_sink.SetOpenDocument(doc->Id());
    m_host->BringFramesForward();
    m_documents.CloseDicomDoc(false);
    pump->Start();
    return true;
}

bool CStudyRequests::AppendStudyFromUrl(const SStudyRequest& request) {
    SIpcServer server;
    CDicomDoc* doc = m_documents.CurrentDocument();
    // Only an idle view may append, so a second request during an open or append is refused
    // without touching it.
    if (m_session.ViewState() != CIpcSession::kIdle || !doc || !IsCurrentServer(request, server)) return false;
    m_host->PrepareAppend();
    m_session.SetViewState(CIpcSession::kAppending);
    // "appending" goes out with the stored transaction as it stands.
    m_session.NotifyIpcViewOpening(CIpcSession::kOwnTransaction);
    // This pump is not stored in m_current: CurrentDownloadPump still returns the one of the last
    // open.
    CRefPtr<CDownloadAppendDocPump> pump(new CDownloadAppendDocPump(m_list, m_connection, m_sink, doc->Id(),
                                                                    StudyOf(request), server.scheme, server.host,
                                                                    server.port, server.sessionId, server.userName));
    pump->Start();
    return true;
}

// There is no address in the request to compare, so the connected server is used as it is;
// direction goes to the pump unchanged.
bool CStudyRequests::OpenListStudy(int direction) {
    const SServerAddress connected = m_connection.Connected();
    if (connected.host.empty()) return false;
    // The addresses go with the current document when it closes: taken first.
    m_sink.UpdateListAddresses();
    DropUnopenedDocument(m_requestDocument);
    CDicomDoc* doc = m_documents.CreateDocument();
    m_requestDocument = doc->Id();
    CRefPtr<CRefreshDocPump> pump(new CRefreshDocPump(m_list, m_connection, m_sink, doc->Id(), direction,
                                                      connected.scheme, connected.host, connected.port,
                                                      m_connection.SessionId(), m_connection.UserName()));
    {
        std::lock_guard lock(m_mutex);
        m_pendingRefresh = pump;  // a pump kept before is released
    }
    m_sink.SetOpenDocument(doc->Id());
    m_documents.CloseDicomDoc(false);
    pump->Start();
    return true;
}

bool CStudyRequests::IsViewerUrlForCurrentServer(const std::string& url) {
    StudyURLData parsed;
    // No command: the URL asks for nothing.
    if (ParseViewerURL(url, parsed).empty()) return false;
    const SServerAddress connected = m_connection.Connected();
    return IsViewerUrlForServer(url, connected.scheme, connected.host, connected.port);
}

// Uses the server and session passed in, not the connected ones. The current document stays open
// and the sink's open document is unchanged, because the caller only wants the text.
bool CStudyRequests::FetchPeerLaunchText(const SIpcServer& server, const std::string& studyUids, std::string& text) {
    if (server.host.empty() || studyUids.empty()) return false;
    DropUnopenedDocument(m_requestDocument);
    CDicomDoc* doc = m_documents.CreateDocument();
    m_requestDocument = doc->Id();
    SLaunchStudy study;
    study.studyUid = studyUids;
    CRefPtr<CDownloadBlockingDocPump> pump(new CDownloadBlockingDocPump(
        m_list, m_connection, m_sink, doc->Id(), study, server.scheme, server.host, server.port, server.sessionId,
        server.userName));
    int32_t request = 0;
    // The text is taken only after RunHere succeeded; the request number that comes with it is
    // dropped.
    return pump->RunHere() && pump->TakeLaunchText(request, text);
}

// The reference is copied under the lock, so the caller's pump stays alive even if another open
// replaces m_current right after. It is null before the first open.
CRefPtr<CDownloadDocPump> CStudyRequests::CurrentDownloadPump() {
    std::lock_guard lock(m_mutex);
    return m_current;
}
