/*
 * Carries launch texts from transfer threads to the user-interface thread and into a document. A
 * posted text travels as a heap copy that HandleAppMessage takes over, then OnLaunchTextPosted
 * keeps or opens it; a text to append is sent as a borrowed pointer and evaluated by
 * OnLaunchTextArrived before the send returns. The mutex guards the addresses, the pending text
 * and the chosen document id, which both sides share, and is released before documents or the
 * session are called.
 */
#include "server/LaunchTextSink.h"

#include <cstdlib>
#include <cstring>

#include "documents/DicomDoc.h"
#include "documents/LaunchText.h"
#include "documents/MultiDicomDocManager.h"
#include "settings/AppMessages.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/NotificationMessage.h"

CLaunchTextSink::CLaunchTextSink(CCorvaneConnectApp& app, CMultiDicomDocManager& documents, CIpcSession& session)
    : m_app(app), m_documents(documents), m_session(session) {}

// Copies the addresses under the lock, so that list pumps on other threads read these copies and
// not the document manager's state.
void CLaunchTextSink::UpdateListAddresses() {
    const SLaunchAppState& state = m_documents.App();
    std::lock_guard lock(m_mutex);
    m_next = state.nextUrl;
    m_previous = state.prevUrl;
    m_current = state.thisUrl;
}

void CLaunchTextSink::SetOpenDocument(int documentId) {
    std::lock_guard lock(m_mutex);
    m_openDocument = documentId;
}

std::string CLaunchTextSink::NextListStudy() {
    std::lock_guard lock(m_mutex);
    return m_next;
}
std::string CLaunchTextSink::PreviousListStudy() {
    std::lock_guard lock(m_mutex);
    return m_previous;
}
std::string CLaunchTextSink::CurrentListStudy() {
    std::lock_guard lock(m_mutex);
    return m_current;
}

bool CLaunchTextSink::PostLaunchText(int32_t request, std::string text) {
    // A zero-terminated heap copy; the handler (or the window's teardown) frees it.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (!copy) return false;
    std::memcpy(copy, text.c_str(), text.size() + 1);
    // Ownership passes to the message only when the post succeeds; after a failed post no handler
    // will see the copy, so it is freed here.
    if (!m_app.PostToMessageWindow(appmsg::kRefreshDocument, WPARAM(uint32_t(request)), LPARAM(copy))) {
        std::free(copy);
        return false;
    }
    return true;
}

bool CLaunchTextSink::AppendLaunchText(const std::string& text) {
    // Sent: the text stays the pump's and lives through the call.
    m_app.SendToMessageWindow(appmsg::kLaunchTextForAppend, 0, LPARAM(text.c_str()));
    return true;
}

void CLaunchTextSink::ReplyIpcOpen(const std::string& transaction, bool success, const std::string& message) {
    m_session.ReplyIpcOpen(transaction, success, message);
}

void CLaunchTextSink::TellReader(const std::string& title, const std::string& text) {
    std::string logged = text;
    // Newlines turn into spaces in the logged copy only; the notification keeps them.
    for (char& c : logged)
        if (c == '\n') c = ' ';
    m_app.LogWarning(title, logged);
    INotificationQueue* queue = NotificationQueue();
    // Without a queue the warning ends up in the log alone.
    if (!queue) return;
    SNotificationMsgData record;
    record.flags = kNotifyCreate | kNotifyText;
    record.title = title;
    record.text = text;
    record.icon = 3;
    record.closeFlag = true;
    queue->PostNotification(record, 0);
    queue->RequestNotificationLayout();
}

LRESULT CLaunchTextSink::HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == appmsg::kRefreshDocument) {
        char* text = reinterpret_cast<char*>(lParam);
        if (text) {
            // The text is copied and the heap block freed before any document work starts. The
            // request went out through uint32_t, so -1 travels as 0xFFFFFFFF and comes back as -1.
            const std::string owned(text);
            std::free(text);
            OnLaunchTextPosted(int32_t(uint32_t(wParam)), owned);
        }
        return 0;
    }
    // Not freed here, unlike the posted text: the sender still owns this one.
    if (msg == appmsg::kLaunchTextForAppend && lParam) OnLaunchTextArrived(reinterpret_cast<const char*>(lParam));
    return 0;
}

void CLaunchTextSink::OnLaunchTextPosted(int32_t request, const std::string& text) {
    // A newer pending text replaces the older one, and the chosen document id stays for the next
    // text that opens.
    if (request == 0) {
        std::lock_guard lock(m_mutex);
        m_pending = text;
        return;
    }
    // The id is taken and reset in one step, so it serves a single text. The lock ends here
    // because m_mutex is not recursive: a call back into SetOpenDocument from the opening below
    // would deadlock.
    int documentId;
    {
        std::lock_guard lock(m_mutex);
        documentId = m_openDocument;
        m_openDocument = -1;
    }
    // The text's view goes to the partner that asked for it.
    m_session.KeepIpcTransactionId(m_session.StoredTransaction());
    CDicomDoc* doc = documentId >= 0 ? m_documents.FindDocument(documentId) : nullptr;
    // A document that is gone or already open is not reused; the text then goes to the manager as
    // a command, "abc" as "process:abc".
    if (doc && !doc->IsOpen()) {
        doc->OpenLaunchText(text, false);
        return;
    }
    m_documents.OnExecuteDDECommand("process:" + text, {}, true);
}

void CLaunchTextSink::OnLaunchTextArrived(const std::string& text) {
    m_session.KeepIpcTransactionId(m_session.StoredTransaction());
    CDicomDoc* doc = m_documents.CurrentDocument();
    // Having no current document yields -1 and is answered like a failed evaluation.
    const int result = doc ? EvaluateQVSFile(*doc, text, 0, true, m_documents.App(), m_documents.Host(),
                                             m_documents.Transfers())
                           : -1;
    if (result != kLaunchOk) m_session.ReplyIpcOpen(CIpcSession::kOwnTransaction, false, "");
}

std::string CLaunchTextSink::PendingLaunchText() const {
    std::lock_guard lock(m_mutex);
    return m_pending;
}
