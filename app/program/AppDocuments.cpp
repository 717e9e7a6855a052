/*
 * Adapts the open-document manager to the application and the application to the documents,
 * passing calls across in both directions. The manager is created with this object as its host, so
 * its questions, log lines and scheduler lookups come back here, and reach the application only
 * between Attach and Shutdown. Requests that arrive while a dialog or nested loop runs are held,
 * either in the manager's own queue or in the single m_waiting slot. One thread timer polls for
 * both and runs them once no nested loop is left.
 */
#include "app/program/AppDocuments.h"

#include "app/dialogs/ModalManager.h"
#include "app/shell/ExitDrain.h"
#include "documents/DicomDoc.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/LogWriter.h"

namespace {
// A timer without a window gives its callback no object pointer, so the owner and the timer id
// live at file scope. A zero id means that no timer runs.
CAppDocuments* g_timerOwner = nullptr;
UINT_PTR g_ddeTimer = 0;
}  // namespace

CAppDocuments::CAppDocuments(IDocumentTransfers& transfers)
    : m_manager(std::make_unique<CMultiDicomDocManager>(*this, transfers)) {}

CAppDocuments::~CAppDocuments() {
    // A tick after destruction would call into a dead object, so the owner takes its timer down
    // first.
    if (g_timerOwner == this) {
        if (g_ddeTimer) KillTimer(nullptr, g_ddeTimer);
        g_ddeTimer = 0;
        g_timerOwner = nullptr;
    }
    // The manager goes while the other members still exist, because it holds a reference to this
    // host.
    m_manager.reset();
}

void CAppDocuments::Attach(CCorvaneConnectApp* app, IMessageBox* messageBox, CModalManager* modal,
                           IModalHost* modalHost) {
    m_app = app;
    m_messageBox = messageBox;
    m_modal = modal;
    m_modalHost = modalHost;
    m_uiThread = std::this_thread::get_id();
}

// Work is stopped before the pointers are cleared, so the manager can still reach the schedulers
// while it winds down. The message box pointer stays: later questions fall back to ShowMessage.
void CAppDocuments::Shutdown() {
    if (m_waiting) {
        SWaitingRequest request = std::move(*m_waiting);
        m_waiting.reset();
        if (request.reply) request.reply(false, "The viewer is closing");
    }
    m_manager->StopPumpsAndTasks(1, true, -1);
    m_app = nullptr;
    m_modal = nullptr;
    m_modalHost = nullptr;
}

void CAppDocuments::OpenFile(const std::string& path) { m_manager->OpenDocumentFile(path); }

// A refused close returns before the pumps are touched, so the document that stays open keeps
// loading.
bool CAppDocuments::CloseAll() {
    if (!m_manager->CloseDicomDoc(false)) return false;
    m_manager->StopPumpsAndTasks(1, true, -1);
    return true;
}

int CAppDocuments::CurrentDocumentId() {
    CDicomDoc* doc = m_manager->CurrentDocument();
    return doc ? doc->Id() : -1;
}

bool CAppDocuments::InNestedLoop() const {
    // A plug-in's dialog runs its own loop, which the queue does not count:
    // the modal runner does.
    return GetMessageLoopDepth() > 0 || (m_modal && (m_modal->Nesting() > 0 || m_modal->IsShowingMessageBox()));
}

bool CAppDocuments::ExecuteDdeRequest(const std::string& command, DdeReply reply) {
    // Inside a modal box, a dialog or a nested loop the command waits for
    // the main loop.
    m_manager->nestingCount = InNestedLoop() ? 1 : 0;
    // The manager reads nestingCount to decide, so it must be set before this call.
    const bool result = m_manager->OnExecuteDDECommand(command, std::move(reply));
    if (m_manager->HasQueuedDdeCommand()) StartWaitTimer();
    return result;
}

void CAppDocuments::WaitForMainLoop(std::string command, DdeReply reply) {
    if (m_waiting && m_waiting->reply) m_waiting->reply(false, "A later request took the place of this one");
    m_waiting = SWaitingRequest{std::move(command), std::move(reply)};
    StartWaitTimer();
}

void CAppDocuments::StartWaitTimer() {
    // Both kinds of held request share one timer; a second one arriving meanwhile just joins it.
    if (g_ddeTimer) return;
    g_timerOwner = this;
    g_ddeTimer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        // Nested loops dispatch timer messages too, so a tick can land inside a dialog. It then
        // leaves the timer running and tries again about 10 ms later.
        if (!g_timerOwner || g_timerOwner->InNestedLoop()) return;
        KillTimer(nullptr, g_ddeTimer);
        // Cleared before the requests run, so that one of them can start a new timer if it has to
        // wait again.
        g_ddeTimer = 0;
        g_timerOwner->RunWaiting();
    });
}

void CAppDocuments::RunWaiting() {
    m_manager->nestingCount = 0;
    m_manager->RunQueuedDdeCommand();
    if (!m_waiting) return;
    // Emptying the slot first lets runRequest store a new waiting request without it being wiped
    // afterwards.
    SWaitingRequest request = std::move(*m_waiting);
    m_waiting.reset();
    if (runRequest) runRequest(request.command, std::move(request.reply));
    else if (request.reply) request.reply(false, "The viewer is closing");
}

int CAppDocuments::ShowMessage(const std::string& text, const std::string& caption, EButtons buttons, EIcon icon) {
    Log("QVMessageBox: \"" + caption + "\", \"" + text + "\"");
    // With no box to show, the answer is the agreeing one: a kOkCancel question yields IDOK, never
    // a cancel.
    if (!m_messageBox) return buttons == kYesNo ? IDYES : IDOK;
    const IMessageBox::EButtons b = buttons == kYesNo ? IMessageBox::kYesNo
                                    : buttons == kOkCancel ? IMessageBox::kOkCancel
                                                           : IMessageBox::kOk;
    const IMessageBox::EIcon i = icon == kError ? IMessageBox::kStop
                                 : icon == kWarning ? IMessageBox::kWarning
                                                    : IMessageBox::kInformation;
    return m_messageBox->Show(text, caption, b, i);
}

int CAppDocuments::ShowMessageWithKey(const std::string& text, const std::string& caption, EButtons buttons,
                                      EIcon icon, const std::string& key) {
    // The fallback comes before the log line because ShowMessage writes its own; otherwise the
    // question would be logged twice.
    if (!m_modal) return ShowMessage(text, caption, buttons, icon);
    Log("QVMessageBox: \"" + caption + "\", \"" + text + "\"");
    // Buttons and icon are combined as bits: kOkCancel with kWarning gives 0x1 | 0x30 = 0x31.
    UINT style = buttons == kYesNo ? kMbYesNo : buttons == kOkCancel ? 0x1u : kMbOk;
    style |= icon == kError ? kMbIconHand : icon == kQuestion ? kMbIconQuestion : icon == kWarning ? 0x30u : 0x40u;
    return m_modal->ShowMessageBox(nullptr, text, caption, style, key);
}

void CAppDocuments::SetModalState(bool leave) {
    if (m_app) m_app->NotifyModalState(leave);
}

void CAppDocuments::CloseModalDialogs() {
    if (m_modal) m_modal->CloseAllModalDialogs();
}

void CAppDocuments::BeginModalCover() {
    if (m_modal) m_modal->BeginModalCover();
}

void CAppDocuments::EndModalCover() {
    if (m_modal) m_modal->EndModalCover();
}

void CAppDocuments::LayoutNotificationPanels() {
    if (m_modalHost) m_modalHost->LayoutNotificationPanels();
}

void CAppDocuments::Log(const std::string& line) { LogPerfEvent(line.c_str()); }

// Empty parts are left out of the log line. The session appears only there; onIpcNotice receives
// just the name and success text.
void CAppDocuments::SendIpcNotice(const std::string& name, const std::string& success, const std::string& session) {
    Log("IPC notice " + name + (success.empty() ? "" : " success " + success) +
        (session.empty() ? "" : " viewsessionid " + session));
    if (onIpcNotice) onIpcNotice(name, success);
}

void CAppDocuments::SendOpenResult(bool success, const std::string& text) {
    Log(std::string("IPC open result ") + (success ? "1" : "0") + (text.empty() ? "" : " " + text));
    if (onOpenResult) onOpenResult(success, text);
}

void CAppDocuments::PumpMessages() {
    if (m_app) m_app->PumpMessages(0x8000, 0xFFFF);
}

// Callers must expect null: before Attach, after Shutdown and for ids outside 12 to 15.
CScheduler* CAppDocuments::Scheduler(int id) {
    if (!m_app) return nullptr;
    switch (id) {
        case 12: return m_app->GetImageScheduler();
        case 13: return m_app->GetHttpScheduler();
        case 14: return m_app->GetDownloadScheduler();
        case 15: return m_app->GetStreamScheduler();
        default: return nullptr;
    }
}
