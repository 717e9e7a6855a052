/*
 * Answers the shortcut host's questions by forwarding them to the document manager and the server
 * connection; the one thing it holds for itself is the latest refresh pump. A reload runs through
 * StartRefreshPump, which takes a document id such as CreateDocument returns and prepares the
 * launch-text sink before the pump starts. Refreshed launch texts then reach the document manager
 * through RunDdeCommand.
 */
#include "app/program/DocumentShortcutHost.h"

#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/PumpList.h"
#include "server/ServerConnection.h"
#include "viewport/TileImg.h"

CProgramShortcutHost::CProgramShortcutHost(CMultiDicomDocManager& documents, CServerConnection& connection,
                                           CPumpList& pumps, CLaunchTextSink& launchTexts)
    : m_documents(documents), m_connection(connection), m_pumps(pumps), m_launchTexts(launchTexts) {}

// With no current document the list is empty, so callers need no null check.
std::vector<CDcvStudy*> CProgramShortcutHost::CurrentDocumentStudies() {
    CDicomDoc* document = m_documents.CurrentDocument();
    return document ? document->Studies() : std::vector<CDcvStudy*>{};
}

std::u16string CProgramShortcutHost::StudyName(CDcvStudy* study) {
    return study ? study->GetDescriptionLine() : std::u16string();
}

std::string CProgramShortcutHost::StudyUid(CDcvStudy* study) { return study ? study->studyInstanceUid : std::string(); }

SConnectedServer CProgramShortcutHost::ConnectedServer() {
    const SServerAddress connected = m_connection.Connected();
    SConnectedServer server;
    server.scheme = connected.scheme;
    server.host = connected.host;
    server.port = connected.port;
    server.user = m_connection.UserName();
    return server;
}

int CProgramShortcutHost::CreateDocument() { return m_documents.CreateDocument()->Id(); }

void CProgramShortcutHost::StartRefreshPump(int document, bool open, const SConnectedServer& server) {
    // Scheme, host and port come from the caller's server, the port narrowed to 16 bits; session
    // id and user name are read from the connection at this moment.
    CRefPtr<CRefreshDocPump> pump(new CRefreshDocPump(m_pumps, m_connection, m_launchTexts, document, open ? 1 : 0,
                                                      server.scheme, server.host, uint16_t(server.port),
                                                      m_connection.SessionId(), m_connection.UserName()));
    m_refresh = pump;  // the previous one is released
    // The text opens into the document made for it.
    if (open) m_launchTexts.SetOpenDocument(document);
    // Started last, so that the sink knows its target document before the pump can deliver a text.
    pump->Start();
}

void CProgramShortcutHost::CloseCurrentDocument() { m_documents.CloseDicomDoc(false); }

// Only refreshed launch texts come this way.
void CProgramShortcutHost::RunDdeCommand(const std::string& command) {
    m_documents.OnExecuteDDECommand(command, {}, true);
}

// The cast from void* adjusts nothing, so the pointer must have been a CTileImg* when it was
// handed over. A null view gives 0.
int CProgramShortcutHost::RunCalibrationDialog(void* view) {
    return view != nullptr ? static_cast<CTileImg*>(view)->ShowCalibrationDialog(nullptr) : 0;
}
