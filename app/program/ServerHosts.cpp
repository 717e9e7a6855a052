#include "app/program/ServerHosts.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/dialogs/CertificateError.h"
#include "app/dialogs/LoginDialog.h"
#include "app/shell/AppRecords.h"
#include "app/shell/QVApp.h"
#include "app/program/AppDocuments.h"
#include "platform/Folders.h"
#include "platform/MessageQueue.h"
#include "platform/net/NetSession.h"
#include "server/RequestEngine.h"
#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "settings/PropertyManager.h"
#include "stream/cache/MapList.h"
#include "stream/cache/MappedViewBudget.h"
#include "stream/cache/QVCacheManager.h"

namespace {

// A question dialog made where it runs: on the user-interface thread, over
// the frame that owns dialogs then and on its monitor's metrics, whichever
// thread asked. `fill` sets it up; `take` reads the answer before it goes.
template <class Dialog>
class CQuestionRun final : public IModalDialog {
public:
    CQuestionRun(CQVApp& app, std::function<void(Dialog&)> fill, std::function<void(Dialog&, int)> take)
        : m_app(app), m_fill(std::move(fill)), m_take(std::move(take)) {}
    int DoModal() override {
        // Asked before the viewer was told to end, run after: nobody answers.
        if (m_app.IsExitRequested() || m_app.IsClosing()) return kIdCancel;
        const HWND owner = m_app.ActiveFrameWindow();
        // The dialog only reads its metrics.
        Dialog dialog(const_cast<IToolbarMetrics*>(&m_app.DialogMetrics(owner)), owner);
        m_fill(dialog);
        m_dialog = &dialog;
        const int result = dialog.DoModal();
        m_dialog = nullptr;
        m_take(dialog, result);
        return result;
    }
    HWND Window() override { return m_dialog ? m_dialog->Window() : nullptr; }
    int DialogId() override { return Dialog::kTemplateId; }
    void EndDialog(int result) override {
        if (m_dialog) m_dialog->EndDialog(result);
    }
    void RequestClose() override {
        if (m_dialog) m_dialog->RequestClose();
    }
    HWND ParentFrame() override { return m_dialog ? m_dialog->ParentFrame() : nullptr; }

private:
    CQVApp& m_app;
    std::function<void(Dialog&)> m_fill;
    std::function<void(Dialog&, int)> m_take;
    Dialog* m_dialog = nullptr;
};

}  // namespace

// ---- CProgramServerApp

std::string CProgramServerApp::GetProfileString(const std::string& section, const std::string& name) {
    return m_app.GetProfileString(section, name);
}

// Only a remembered certificate acceptance writes here, from the thread of
// the request that asked; the store keeps its own lock.
void CProgramServerApp::WriteProfileString(const std::string& section, const std::string& name,
                                           const std::string& value) {
    if (!m_app.WriteProfileString(section, name, value)) LogEvent("profile value " + section + "/" + name + " not kept");
}

bool CProgramServerApp::MayAsk(const std::string& what) {
    if (m_app.IsExitRequested() || m_app.IsClosing()) {
        LogEvent(what + " not asked: the viewer ends");
        return false;
    }
    if (!canAsk || !canAsk()) {
        LogEvent(what + " not asked: nobody answers");
        return false;
    }
    return true;
}

SCertificateAnswer CProgramServerApp::AskCertificate(const SCertificateQuestion& question) {
    if (!MayAsk("certificate of " + question.key)) {
        ShowMessage("The server " + question.key + " presented a certificate that cannot be trusted:\n" + question.text,
                    "Security", true);
        return {};
    }
    // Whose certificate it is goes beside what is wrong with it, so the
    // reader sees what "Ignore" would accept.
    std::string text = question.text;
    if (!question.certificate.subject.empty()) text += "\nIssued to " + question.certificate.subject;
    if (!question.certificate.issuer.empty()) text += " by " + question.certificate.issuer;
    SCertificateAnswer answer;
    CQuestionRun<CCertificateError> run(
        m_app,
        [&](CCertificateError& dialog) {
            dialog.SetItemText(CCertificateError::kServerText, question.key);
            dialog.SetError(text);
        },
        [&](CCertificateError& dialog, int result) {
            answer.ignore = result == kIdOk;
            answer.remember = answer.ignore && dialog.DoNotShowAgain();
        });
    m_app.Modal().RunModalDialog(run, nullptr);
    LogEvent("certificate of " + question.key + " (" + question.certificate.fingerprint + "): " +
             (answer.ignore ? (answer.remember ? "ignored and remembered" : "ignored") : "refused by the user"));
    return answer;
}

// The proxy's question on the sign-in dialog: its name and a password, kept
// only for the request that asked.
bool CProgramServerApp::AskProxyCredentials(const std::string& proxy, std::string& user, std::string& password) {
    if (!MayAsk("credentials for the proxy " + proxy)) return false;
    SLoginDialogRequest request;
    request.message = "Proxy authentication required.";
    request.hostLine = proxy;
    request.userName = user;
    SLoginDialogAnswer answer;
    CQuestionRun<CLoginDialog> run(
        m_app, [&](CLoginDialog& dialog) { dialog.SetRequest(request); },
        [&](CLoginDialog& dialog, int result) { answer = dialog.TakeAnswer(result); });
    m_app.Modal().RunModalDialog(run, nullptr);
    LogEvent("credentials for the proxy " + proxy + (answer.signOn ? ": given" : ": cancelled by the user"));
    if (!answer.signOn) return false;
    user = std::move(answer.userName);
    password = std::move(answer.password);
    return true;
}

void CProgramServerApp::LogError(const std::string& detail, const std::string& text) {
    LogEvent("Error: " + detail + " (" + text + ")");
}

void CProgramServerApp::StopDocumentTransfers(bool stopTasks, int32_t documentId) {
    m_documents.Manager().StopPumpsAndTasks(7, stopTasks, documentId);
}

void CProgramServerApp::PumpMessages() {
    if (m_app.IsUserInterfaceThread()) m_app.PumpMessages(0x8000, 0xFFFF);
}

namespace {
int32_t SettingInt(CQVApp& app, const std::string& path, int32_t fallback) {
    int32_t value = fallback;
    return app.Settings().GetInt(path, value, false) ? value : fallback;
}
}  // namespace

// The settings tree is the interface thread's: other threads get the defaults.
bool CProgramServerApp::GetSettingBool(const std::string& path) {
    return m_app.IsUserInterfaceThread() && SettingInt(m_app, path, 0) != 0;
}

std::string CProgramServerApp::GetSettingString(const std::string& path) {
    std::string value;
    return m_app.IsUserInterfaceThread() && m_app.Settings().GetString(path, value, false) ? value : std::string();
}

bool CProgramServerApp::HasMessageWindow() { return m_app.MessageWindow() != nullptr; }

void CProgramServerApp::ShowBalloon(const std::string& title, const std::string& text, uint32_t infoFlags) {
    LogEvent(title + ": " + text);
    if (!postBalloons) return;
    auto* record = new CTaskbarBubbleData();
    record->title = title;
    record->text = text;
    record->infoFlags = int(infoFlags);
    if (!m_app.PostToMessageWindow(appmsg::kTaskbarBubble, 0, reinterpret_cast<LPARAM>(record))) delete record;
}

void CProgramServerApp::ShowTrayState(ETrayState state) {
    // Posted, not sent: the connection may be made on a worker the
    // interface thread waits for.
    const uint32_t message = state == ETrayState::Connecting  ? appmsg::kTrayConnecting
                             : state == ETrayState::Connected ? appmsg::kTrayIcon130
                                                              : appmsg::kTrayNormal;
    m_app.PostToMessageWindow(message, 0, 0);
}

uint32_t CProgramServerApp::TickCount() { return m_clock ? m_clock->TickCount() : GetTickCount(); }


SLoginDialogAnswer CProgramServerApp::RunLoginDialog(const SLoginDialogRequest& request) {
    const auto tell = [&](const std::string& why) {
        ShowMessage("The archive " + request.hostLine + " asks for a sign-in (" + request.message + ")" + why +
                        "\nOpen the study again from the study list.",
                    "Sign-in", true);
    };
    // A viewer that ends asks nothing and tells nothing.
    if (m_app.IsExitRequested() || m_app.IsClosing()) {
        LogEvent("sign-in at " + request.hostLine + " not asked: the viewer ends");
        return {};
    }
    if (!canAsk || !canAsk()) {
        LogEvent("sign-in at " + request.hostLine + " needs the sign-in dialog (" + request.message + "): cancelled");
        tell("");
        return {};
    }
    SLoginDialogAnswer answer;
    CQuestionRun<CLoginDialog> run(
        m_app, [&](CLoginDialog& dialog) { dialog.SetRequest(request); },
        [&](CLoginDialog& dialog, int result) { answer = dialog.TakeAnswer(result); });
    m_app.Modal().RunModalDialog(run, nullptr);
    // The password is the caller's to send and wipe; it is never logged.
    LogEvent("sign-in at " + request.hostLine + (answer.signOn ? ": signing on" : ": cancelled by the user"));
    if (!answer.signOn) tell(", which was cancelled.");
    return answer;
}

void CProgramServerApp::ShowMessage(const std::string& text, const std::string& caption, bool error) {
    ++m_shown;
    // While the program ends, the exchanges it broke off are no news to the user.
    if (NetworkExchangesAborted() || m_app.IsExitRequested() || m_app.IsClosing()) {
        LogEvent("while ending, not shown: " + caption + ": " + text);
        return;
    }
    if (showMessage) showMessage(text, caption, error);
}

void CProgramServerApp::PartnerSignInDone(const SLoginRecord& record) {
    LogEvent("partner sign-in ended");
    if (onPartnerSignIn) onPartnerSignIn(record);
}

void CProgramServerApp::Pause(uint32_t milliseconds) {
    // A retry's pause is not waited out while the program ends.
    if (NetworkExchangesAborted()) return;
    if (m_clock) m_clock->Pause(milliseconds);
    else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CProgramServerApp::LogEvent(const std::string& line) { LogPerfEvent(line.c_str()); }

// ---- CProgramTransferHost

CProgramTransferHost::CProgramTransferHost(CQVApp& app, CAppDocuments& documents)
    : m_app(app), m_documents(documents), m_dump(folders::LogsFolder()) {}

CScheduler* CProgramTransferHost::HttpScheduler() { return m_app.GetHttpScheduler(); }
CScheduler* CProgramTransferHost::StudyScheduler() { return m_app.GetDownloadScheduler(); }
CScheduler* CProgramTransferHost::ImageScheduler() { return m_app.GetImageScheduler(); }
CScheduler* CProgramTransferHost::ReadScheduler(bool background) {
    CScheduler* stream = m_stream.load();
    return !background && stream ? stream : HttpScheduler();
}

uint32_t CProgramTransferHost::GetTransferBlockSize(uint32_t minimum, uint32_t maximum, bool) {
    return m_app.UpdatePacketSize(minimum, maximum, false);
}

void CProgramTransferHost::RecordTransferRate(uint64_t bytes, uint32_t milliseconds) {
    m_app.AddTransferSample(int64_t(bytes), int64_t(milliseconds));
}

void CProgramTransferHost::NetworkDump(const SNetDumpEntry& entry) { m_dump.Write(entry); }

void CProgramTransferHost::StopAllTransfers() {
    if (!m_post || m_stopQueued.exchange(true)) return;
    const bool queued = m_post([this] {
        m_stopQueued = false;
        // Once the exit began the documents go: their transfers stay refused.
        if (m_app.IsExitRequested() || m_app.IsClosing()) m_documents.Manager().StopPumpsAndTasks(7, false, -1);
        else m_documents.Manager().StopAllTransfers();
    });
    // The window is gone: the program ends, and its end stops every transfer.
    if (!queued) m_stopQueued = false;
}

int CProgramTransferHost::ClearCacheMode() { return m_app.ClearCacheMode(); }

void CProgramTransferHost::ReadSettings() {
    m_rangesDisabled = SettingInt(m_app, "Special/DisableRangeHeader", 0) != 0;
    m_intensity = SettingInt(m_app, "Local/Prefetch/Intensity", 5);
}

void CProgramTransferHost::AdjustDocumentCount(int32_t, ETransferCount, int) {
    // The documents count their loaders through the pumps' holds.
}

// ---- CProgramCacheHost

bool CProgramServerApp::PrefetchCheckAllowed() { return m_app.IsStandby(); }

int32_t CProgramCacheHost::GetPrefetchCycle() { return m_app.GetPrefetchCycle(); }

std::string CProgramCacheHost::GetWorkstationId() {
    const std::string address = m_engine ? m_engine->GetLocalIPv4() : std::string();
    return address.empty() ? "127.0.0.1" : address;
}

void CProgramCacheHost::RequestCacheSpace(int64_t bytes, uint32_t rank, bool urgent) {
    m_app.RequestCacheSpace(bytes, rank, urgent);
}

uint64_t CProgramCacheHost::GetSafetySize(uint64_t maximum) { return uint64_t(m_app.GetCacheSafetyForSize(int64_t(maximum))); }
uint64_t CProgramCacheHost::GetSafetyFloor() { return uint64_t(m_app.GetCacheSafetyBytes()); }
uint64_t CProgramCacheHost::GetSafetyCeiling(uint64_t maximum) {
    return uint64_t(m_app.GetCacheSafetyWithTenPercent(int64_t(maximum)));
}
void CProgramCacheHost::SetSafetySize(uint64_t safety) { m_app.SetCacheSafetyBytes(int64_t(safety)); }

void CProgramCacheHost::ReportCacheError(uint32_t message, const std::string& text) {
    LogPerfEvent(("cache message " + std::to_string(message) + ": " + text).c_str());
}

// The cache clears on the user-interface thread (the clear command, a
// folder change from the options); the notification belongs to that thread.
void CProgramCacheHost::SetProgressPercent(int percent) {
    if (m_app.IsUserInterfaceThread()) m_app.SetCacheClearProgress(percent);
}

void CProgramCacheHost::BeginCacheClear() {
    if (m_app.IsUserInterfaceThread()) m_app.ShowCacheClearNotification(true);
}

void CProgramCacheHost::EndCacheClear() {
    if (m_app.IsUserInterfaceThread()) m_app.ShowCacheClearNotification(false);
}

// ---- CProgramSpaceMaker

void CProgramSpaceMaker::MakeSpace(int64_t bytes, uint32_t lowWater, const std::atomic<int32_t>* state) {
    if (bytes <= 0) return;
    // No rank asked for: any unused study may go.
    const int32_t rankLimit = lowWater == UINT32_MAX || lowWater > uint32_t(INT32_MAX) ? 0 : int32_t(lowWater);
    bool evicted = false;
    while (!(state && state->load() == 2)) {
        if (uint64_t(std::max<int64_t>(0, m_cache.UsedBytes())) + uint64_t(bytes) < m_cache.MaximumSize()) break;
        const int64_t before = m_cache.UsedBytes();
        const bool more = m_cache.MakeSpace(uint64_t(bytes), 0, rankLimit, true);
        evicted = evicted || m_cache.UsedBytes() < before;
        if (!more) break;
    }
    // The studies evicted step by step leave the index once.
    if (evicted && !m_cache.SaveIndex()) LogPerfEvent("cache index not written after eviction");
}

// ---- CProgramMappedViews

bool CProgramMappedViews::AdjustToMemory(uint64_t minimumBytes) { return AdjustMappedViewLimitToMemory(minimumBytes); }

void CProgramMappedViews::UnmapAll() {
    CMapList::Instance().SetBudget(0);
    CMapList::Instance().TrimMappedViews();
}

void CProgramMappedViews::ApplyLimits(int64_t mapLimitMiB, int64_t bitmapLimitMiB) {
    SetMemoryLimits(uint64_t(std::max<int64_t>(0, mapLimitMiB)), uint64_t(std::max<int64_t>(0, bitmapLimitMiB)));
    SetMappedViewLimit(uint64_t(std::max<int64_t>(0, mapLimitMiB)));
}
