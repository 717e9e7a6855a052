/*
 * Carries a page's append call over to the message window: OnAppendStudyScriptCall copies the
 * current server and the study text into a heap record, and HandleAppMessage later passes its
 * request to the host. The server is thus fixed at the time of the call.
 */
#include "server/AppendStudyCall.h"

#include <memory>

#include "settings/AppMessages.h"
#include "settings/CorvaneConnectApp.h"

CAppendStudyCall::CAppendStudyCall(CCorvaneConnectApp& app, IIpcSessionHost& host) : m_app(app), m_host(host) {}

bool CAppendStudyCall::OnAppendStudyScriptCall(const std::vector<SScriptArgument>& arguments) {
    if (arguments.size() != 1 || arguments[0].kind != SScriptArgument::kText) return false;
    const SIpcServer server = m_host.CurrentServer();
    auto* record = new CAppendStudyMessage;
    record->request.scheme = server.scheme;
    record->request.host = server.host;
    record->request.port = server.port;
    record->request.studyUids = arguments[0].text;
    // Once posted, the record belongs to HandleAppMessage. The cast to the base class must match
    // the type read back from lParam.
    if (m_app.PostToMessageWindow(appmsg::kAppendStudyRequest, 0, LPARAM(static_cast<CAppMessageRecord*>(record))))
        return true;
    delete record;
    return false;
}

LRESULT CAppendStudyCall::HandleAppMessage(UINT msg, WPARAM, LPARAM lParam) {
    if (msg != appmsg::kAppendStudyRequest || !lParam) return 0;
    std::unique_ptr<CAppMessageRecord> owned(reinterpret_cast<CAppMessageRecord*>(lParam));
    if (auto* record = dynamic_cast<CAppendStudyMessage*>(owned.get())) return m_host.AppendStudy(record->request);
    return 0;
}
