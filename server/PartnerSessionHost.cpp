/*
 * Carries out a partner session's requests by passing them to other parts of the viewer. Login and
 * study requests are packed into a data object and run as registered commands, closing the current
 * document goes to the document manager, and cache reports go to the cache. The remaining requests
 * go through the installed hooks, each tested before it is called, so the host also works while
 * some hooks are unset.
 */
#include "server/PartnerSessionHost.h"

#include <mutex>
#include <shared_mutex>

#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/ServerConnection.h"
#include "stream/cache/QVCacheManager.h"

CPartnerSessionHost::CPartnerSessionHost(CServerConnection& connection, ITQCom& commands,
                                         CMultiDicomDocManager& documents, CQVCacheManager* cache)
    : m_connection(connection), m_commands(commands), m_documents(documents), m_cache(cache) {}

SIpcServer CPartnerSessionHost::CurrentServer() {
    const SServerAddress a = m_connection.Connected();
    return {a.scheme, a.host, a.port, m_connection.SessionId(), m_connection.UserName()};
}

void CPartnerSessionHost::StartPartnerLogin(const SPartnerLogin& login) {
    Corvane::ICommand* command = m_commands.FindById(kCommandLogin);
    // The lookup comes before the data object is made, so an unregistered command leaves nothing
    // allocated.
    if (!command) return;
    auto* data = new LoginURLData();
    data->scheme = login.scheme;
    data->serverName = login.host;
    // Port 0 is passed on as -1; other ports are narrowed to 16 bits.
    data->serverPort = login.port ? int16_t(login.port) : int16_t(-1);
    data->userName = login.userName;
    data->sessionId = login.sessionId;
    data->password = login.password;
    command->Run(data);
}

void CPartnerSessionHost::SetServerVersion(int32_t number) { m_connection.SetServerVersion(number); }

void CPartnerSessionHost::StartPartnerLogoff(const std::string& transaction, int loginSessionId) {
    if (m_hooks.logoff) m_hooks.logoff(transaction, loginSessionId);
}

// Opening and appending share this path and differ only in the command's name. The result is 0
// when the command is not registered, otherwise whatever Run returned; the callers turn nonzero
// into true.
int CPartnerSessionHost::RunStudyCommand(const char* name, const SStudyRequest& request) {
    Corvane::ICommand* command = m_commands.FindByName(name);
    if (!command) return 0;
    auto* data = new StudyURLData();
    data->scheme = request.scheme;
    data->serverName = request.host;
    data->serverPort = request.port ? int16_t(request.port) : int16_t(-1);
    data->studyUids = request.studyUids;
    data->accessionNumber = request.accessionNumbers;
    data->patientId = request.patientId;
    data->studyContextId = request.studyContextId;
    data->showStudyOpenInfo = request.showStudyInfo;
    return command->Run(data);
}

bool CPartnerSessionHost::OpenStudy(const SStudyRequest& request) { return RunStudyCommand("OpenStudy", request) != 0; }

bool CPartnerSessionHost::AppendStudy(const SStudyRequest& request) {
    return RunStudyCommand("AppendStudy", request) != 0;
}

bool CPartnerSessionHost::CloseStudy(const SStudyRequest& request) {
    Corvane::ICommand* command = m_commands.FindByName("CloseStudy");
    if (!command) return false;
    // Closing takes a different data type with no server fields, so it cannot go through
    // RunStudyCommand.
    auto* data = new StudyListData();
    data->studyUids = request.studyUids;
    data->accessionNumbers = request.accessionNumbers;
    data->patientId = request.patientId;
    return command->Run(data) != 0;
}

void CPartnerSessionHost::CloseCurrentDocument() { m_documents.CloseDicomDoc(false); }

void CPartnerSessionHost::SetShowStudyInfo(bool show) {
    if (m_hooks.showStudyInfo) m_hooks.showStudyInfo(show);
}

bool CPartnerSessionHost::SaveSessionBookmark(std::string& id) {
    // Without the hook the answer is false and id stays as the caller passed it.
    return m_hooks.saveBookmark && m_hooks.saveBookmark(id);
}

void CPartnerSessionHost::OpenSessionBookmark(const std::string& id) {
    if (m_hooks.openBookmark) m_hooks.openBookmark(id);
}

void CPartnerSessionHost::SetStandby() {
    if (m_hooks.standby) m_hooks.standby();
}

bool CPartnerSessionHost::WriteCacheInfo(const std::string& scheme, const std::string* host, uint32_t port,
                                         const std::string& studyFilter, std::string& document) {
    // The cache is optional, unlike the connection, commands and documents, which are held as
    // references. Without it document is left untouched.
    if (!m_cache) return false;
    document = m_cache->WriteCacheInfo(scheme, host, port, studyFilter, 0);
    return true;
}

SIpcDocumentState CPartnerSessionHost::DocumentState() {
    SIpcDocumentState state;
    // The hook values are filled in before the document is looked up, so view state, progress and
    // dialog are reported even when none is open. A missing hook gives -1, 0 and false
    // respectively.
    state.viewState = m_hooks.viewState ? m_hooks.viewState() : -1;
    state.percent = m_hooks.loadPercent ? m_hooks.loadPercent() : 0;
    state.modalDialog = m_hooks.modalDialog && m_hooks.modalDialog();
    CDicomDoc* doc = m_documents.CurrentDocument();
    if (!doc) return state;
    state.open = true;
    // The shared lock is held until the function returns, which covers the whole enumeration. Each
    // record adds one entry to both lists, so the same index in each means the same study.
    std::shared_lock lock(doc->StudyList().Lock());
    doc->StudyList().Enumerate([&](SStudyListStudyData& r) {
        state.studyUids.push_back(r.key);
        state.accessionNumbers.push_back(r.orderNumber);
    });
    return state;
}

void CPartnerSessionHost::DisconnectServer() {
    if (m_hooks.disconnect) m_hooks.disconnect();
}
