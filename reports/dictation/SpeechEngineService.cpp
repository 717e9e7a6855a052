/*
 * Runs the speech engine behind a small tool window that is created without being shown. The
 * constructor builds the engine's objects with hooks into the application, then the control over
 * them; the control calls back through the host methods for settings, questions, the report page
 * and time. Work the objects post goes through RunOnWindowThread. One callback slot and one window
 * timer serve StartTimer, KillTimer and OnTimer.
 */
#include "reports/dictation/SpeechEngineService.h"

#include <chrono>
#include <thread>

#include "app/shell/AppServices.h"
#include "app/shell/QVApp.h"
#include "app/shell/ReportWindow.h"
#include "reports/panels/ReportPanel.h"
#include "settings/LogWriter.h"

namespace {
constexpr const char* kEngineName = "Dragon NaturallySpeaking";
constexpr UINT_PTR kPrepareTimer = 1;
}  // namespace

// The dictated report page's focused field through the page bridge.
class CSpeechEngineService::CPage final : public IDictatedPage {
public:
    // Set by DictationPage before the page is handed out; the methods below use it unchecked.
    web::CJavaPanel* bridge = nullptr;
    std::string FocusedFieldName() override { return bridge->GetFocusedFieldName(); }
    int SelectionStart(const std::string& field) override { return bridge->GetSelectionStart(field); }
    int SelectionEnd(const std::string& field) override { return bridge->GetSelectionEnd(field); }
    std::string FieldContent(const std::string& field) override { return bridge->GetInputFieldContent(field); }
    bool UpdateSelection(const std::string& field, int start, int count, const std::string& text, int selectionStart,
                         int selectionLength) override {
        return bridge->DragonUpdateSelection(field, start, count, text, selectionStart, selectionLength);
    }
    void SetSelection(const std::string& field, int start, int end) override { bridge->SetSelection(field, start, end); }
    void ReplaceSelection(const std::string& field, const std::string& text) override {
        bridge->ReplaceSelection(field, text);
    }
};

CSpeechEngineService::CSpeechEngineService(CQVApp& app, IMessageBox* box)
    : m_app(app), m_box(box), m_page(std::make_unique<CPage>()) {
    // The window comes first because posted tasks and the timer both go through it.
    if (EnsureClass("QvSpeechEngineClass"))
        CreateEx(WS_EX_TOOLWINDOW, "QvSpeechEngineClass", "", WS_POPUP, RECT{0, 0, 10, 10}, nullptr);
    CLocalEngineObjects::SHooks hooks;
    hooks.post = [this](std::function<void()> task) { RunOnWindowThread(std::move(task)); };
    hooks.captureDevice = [this] {
        std::string device;
        m_app.Settings().GetString("Local/SpeechRecog/CaptureDevice", device, false);
        return device;
    };
    // Heard on the engine's thread: the text goes to the viewer as the
    // engine's own client, not as a call into the viewer.
    hooks.heard = [](const SVoiceCommand& command) {
        if (!SendToControlTopic(command.text)) LogPerfEvent(("voice command not taken: " + command.phrase).c_str());
    };
    hooks.log = [](const std::string& line) { LogPerfEvent(line.c_str()); };
    // The objects must exist before the control, which takes a reference to them.
    m_objects = std::make_unique<CLocalEngineObjects>(std::move(hooks));
    m_control = std::make_unique<CSpeechEngineControl>(*m_objects, *this);
}

// The order matters: the microphone goes off and the engine closes while everything still exists,
// then the control goes before the objects it was built on. Left to the compiler, m_timer and
// m_page would be destroyed before the control. The window goes last, since the timer and posted
// tasks use it.
CSpeechEngineService::~CSpeechEngineService() {
    m_control->SetSpeechEngineMicrophone(false);
    m_control->CloseSpeechEngine();
    m_control.reset();
    m_objects.reset();
    DestroyWindow();
}

// Another engine being usable is not enough: the lookup for the selected id must give
// kSpeechEngineControl.
bool CSpeechEngineService::EngineUsable() {
    return m_app.SpeechSettings().FindUsableSpeechEngine(m_app.SpeechEngine().id) == kSpeechEngineControl;
}

std::string CSpeechEngineService::ConfiguredUser() {
    const std::string user = m_app.EngineValues().Get(kEngineName, "UN");
    return user.empty() ? CLocalEngineObjects::AccountSpeaker() : user;
}

void CSpeechEngineService::StoreConfiguredUser(const std::string& name) {
    m_app.EngineValues().Set(kEngineName, "UN", name);
    const std::string key = m_app.SpeechSettings().GetEngineKey(kEngineName);
    // Without a key there is no settings path to write, so the name stays in the engine values
    // alone.
    if (key.empty()) return;
    const std::string path = "Local/SpeechRecog/" + key + "/Username";
    std::string stored;
    // An unchanged name is not written again.
    if (m_app.Settings().GetString(path.c_str(), stored, false) && stored == name) return;
    m_app.Settings().SetString(path.c_str(), name, false);
}

int CSpeechEngineService::ListenCommand() {
    int32_t mode = kListenWhileDictating;
    m_app.Settings().GetInt("Settings/SpeechRecog/ListenCommand", mode, false);
    return mode;
}

void CSpeechEngineService::ShowMessage(const std::string& text, const std::string& caption) {
    LogPerfEvent(("speech engine: " + text).c_str());
    if (m_box) m_box->Show(text, caption, IMessageBox::kOk, IMessageBox::kWarning);
}

// Only OK or Yes counts as true; without a message box the answer is no.
bool CSpeechEngineService::Ask(const std::string& text, const std::string& caption, EAsk kind) {
    if (!m_box) return false;
    if (kind == EAsk::OkCancel)
        return m_box->Show(text, caption, IMessageBox::kOkCancel, IMessageBox::kWarning) == IMessageBox::IDOK;
    return m_box->Show(text, caption, IMessageBox::kYesNo, IMessageBox::kInformation) == IMessageBox::IDYES;
}

// Looked up anew on each call, null when the host, study or panel is missing. The service owns the
// one page object and points it at the panel found last, so a pointer from an earlier call follows
// along.
IDictatedPage* CSpeechEngineService::DictationPage() {
    CReportWindow& window = m_app.ReportWindow();
    IReportWindowHost* host = window.Host();
    if (!host) return nullptr;
    // The study under dictation wins over the one the host shows.
    CDcvStudy* study = window.DictatedStudy() ? window.DictatedStudy() : host->ReportStudy();
    if (!study) return nullptr;
    auto* panel = dynamic_cast<CReportPanel*>(host->FindPanel(window.DictationFrame(), study));
    if (!panel) return nullptr;
    m_page->bridge = &panel->Bridge();
    return m_page.get();
}

bool CSpeechEngineService::Closing() { return m_app.IsClosing(); }

// Only one wait can be pending: a second call replaces the callback and restarts the timer, as the
// id is the same.
void CSpeechEngineService::StartTimer(int milliseconds, std::function<void()> done) {
    m_timer = std::move(done);
    ::SetTimer(GetSafeHwnd(), kPrepareTimer, UINT(milliseconds), nullptr);
}

void CSpeechEngineService::KillTimer() {
    ::KillTimer(GetSafeHwnd(), kPrepareTimer);
    m_timer = nullptr;
}

// A window timer repeats until killed, so it is killed before the callback runs, which makes each
// start fire once.
void CSpeechEngineService::OnTimer(UINT_PTR id) {
    if (id != kPrepareTimer) return;
    ::KillTimer(GetSafeHwnd(), kPrepareTimer);
    // The callback is moved out first, so it may call StartTimer itself without its new callback
    // being cleared afterwards.
    if (auto done = std::move(m_timer)) {
        m_timer = nullptr;
        done();
    }
}

// A steady clock ignores changes of the system time; only differences between two values mean
// anything.
int64_t CSpeechEngineService::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Messages are handled once, then the thread sleeps; those arriving meanwhile wait for the next
// call. Handlers run inside this call, so state may have changed when it returns.
void CSpeechEngineService::PumpFor(int milliseconds) {
    m_app.PumpAllMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void CSpeechEngineService::Log(const std::string& line) { LogPerfEvent(line.c_str()); }
