#include "collaboration/CollabServices.h"

#include <chrono>
#include <cstdio>

#include "app/dialogs/ModalManager.h"
#include "app/dialogs/DialogTemplate.h"
#include "app/dialogs/QVDialog.h"
#include "platform/Graphics.h"
#include "collaboration/AppOutlet.h"
#include "platform/MessageQueue.h"
#include "resources/StringTable.h"
#include "settings/AppMessages.h"
#include "widgets/ToolbarMetrics.h"

namespace {
// The question running with a time limit (one at a time: it runs inside a
// received command, and those do not nest).
CCollabServices* s_asking = nullptr;
CModalManager* s_askingModal = nullptr;
UINT_PTR s_timer = 0;
// The services whose windows wait for their turn (one program, one session).
CCollabServices* s_windows = nullptr;

// A set-up window widened to its text as the kit measures it in the run's
// font: the dialog and its full-width labels grow by what the text lacks,
// the buttons keep their places about the middle. A short text never makes
// a window narrower than its template.
class CSetupWindow final : public CQVDialog {
public:
    CSetupWindow(int kind, int textId, std::string text, IToolbarMetrics* metrics)
        : CQVDialog(kind, metrics, nullptr), m_textId(textId), m_text(std::move(text)), m_metrics(metrics) {}

protected:
    std::optional<SDialogTemplate> LoadTemplate() override {
        std::optional<SDialogTemplate> shape = FindDialogTemplate(DialogId());
        if (!shape || m_text.empty() || !m_metrics) return shape;
        const float unit = static_cast<float>(m_metrics->Scale(1.0f));
        if (unit <= 0) return shape;
        const gfx::CFont font(kDefaultFontFamily, kDefaultFontPoints * 96.0f / 72.0f * unit / 32.0f);
        gfx::CBitmap scratch(1, 1);
        gfx::CGraphics graphics(scratch);
        const gfx::RectF room{0, 0, 1.0e6f, 1.0e6f};
        // A little air either side, as a label's own inset needs.
        const float needed = graphics.MeasureString(m_text, font, room, gfx::StringFormat{}).Width / unit + 0.4f;
        const float before = shape->width;
        float labelWidth = 0;
        for (const SDialogControl& control : shape->controls)
            if (control.id == m_textId) labelWidth = control.width;
        if (needed <= labelWidth) return shape;
        const float grow = needed - labelWidth;
        shape->width += grow;
        for (SDialogControl& control : shape->controls) {
            if (control.kind == SDialogControl::kLabel && control.x <= 0 && control.width >= before)
                control.width += grow;
            else if (control.kind == SDialogControl::kButton)
                control.x += grow / 2;
        }
        return shape;
    }

private:
    int m_textId;
    std::string m_text;
    IToolbarMetrics* m_metrics;
};

std::string Formatted(int id, const std::string& value) {
    char text[1024];
    std::snprintf(text, sizeof text, std::string(LoadStringText(id)).c_str(), value.c_str());
    return text;
}
}  // namespace

CCollabServices::CCollabServices(CModalManager& modal,
                                 std::function<std::string(const std::string&, const std::string&)> setting,
                                 std::function<IToolbarMetrics*()> metrics)
    : m_modal(modal), m_setting(std::move(setting)), m_metrics(std::move(metrics)) {}

CCollabServices::~CCollabServices() {
    if (s_asking == this) {
        KillTimer(nullptr, s_timer);
        s_asking = nullptr;
        s_askingModal = nullptr;
        s_timer = 0;
    }
    if (m_timer) KillTimer(nullptr, m_timer);
    if (s_windows == this) s_windows = nullptr;
}

void CCollabServices::TimeUp(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (id != s_timer || !s_askingModal) return;
    s_timer = 0;
    // The box ends as a cancelled dialog does: not Yes.
    if (HWND box = s_askingModal->NewestModalWindow()) PostMessage(box, appmsg::kCancelModalDialog, 0, 0);
}

bool CCollabServices::AskYesNo(const std::string& text, int timeoutMs) {
    const bool timed = timeoutMs > 0 && !s_asking;
    if (timed) {
        s_asking = this;
        s_askingModal = &m_modal;
        s_timer = SetTimer(nullptr, 0, UINT(timeoutMs), &CCollabServices::TimeUp);
    }
    const int answer =
        m_modal.ShowMessageBox(nullptr, text, std::string(LoadStringText(40100)), kMbYesNo | kMbIconQuestion);
    if (timed) {
        if (s_timer) KillTimer(nullptr, s_timer);
        s_timer = 0;
        s_asking = nullptr;
        s_askingModal = nullptr;
    }
    return answer == kIdYes;
}

int64_t CCollabServices::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CCollabServices::AllowDirect() { return m_setting && m_setting("Local/Collaboration", "AllowDirect") == "1"; }

// ------------------------------------------------------------------ windows

void CCollabServices::ShowCalling(const std::string& user) { Show(kCalling, Formatted(41693, user), -1); }

void CCollabServices::ShowJoinRequest(const std::string& user, int asker) {
    const bool nameless = user.empty() || user == LoadStringText(41692);
    Show(kJoinRequest, nameless ? std::string(LoadStringText(41695)) : Formatted(41694, user), asker);
}

bool CCollabServices::Shown(int kind, int asker) const {
    if (m_running && m_runningKind == kind && !m_runningHidden && (asker == -1 || m_runningAsker == asker)) return true;
    for (const SWindow& window : m_waiting)
        if (window.kind == kind && (asker == -1 || window.asker == asker)) return true;
    return false;
}

void CCollabServices::Show(int kind, const std::string& text, int asker) {
    // One window of a kind (one a join request's asker) at a time.
    if (kind != kJoinRequest && Shown(kind, -1)) {
        for (SWindow& window : m_waiting)
            if (window.kind == kind) window.text = text;
        return;
    }
    m_waiting.push_back({kind, text, asker});
    Arm();
}

void CCollabServices::Hide(int kind, int asker) {
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it->kind == kind && (asker == kAnyAsker || asker == -1 || it->asker == asker))
            it = m_waiting.erase(it);
        else
            ++it;
    }
    if (m_running && m_runningKind == kind && (asker == kAnyAsker || asker == -1 || m_runningAsker == asker)) {
        m_runningHidden = true;
        m_running->EndDialog(kIdCancel);
    }
}

void CCollabServices::Arm() {
    if (m_running || m_timer || m_waiting.empty()) return;
    // Started from the message loop, never inside the command that asked.
    s_windows = this;
    m_timer = SetTimer(nullptr, 0, 1, &CCollabServices::RunTimer);
}

void CCollabServices::RunTimer(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    if (!s_windows || s_windows->m_timer != id) return;
    s_windows->m_timer = 0;
    s_windows->RunNext();
}

void CCollabServices::RunNext() {
    if (m_running || m_waiting.empty()) return;
    const SWindow window = m_waiting.front();
    m_waiting.pop_front();
    IToolbarMetrics* metrics = m_metrics ? m_metrics() : nullptr;
    // Without the kit's metrics no window can be drawn; it waits.
    if (!metrics) {
        m_waiting.push_front(window);
        return;
    }
    const int textId = window.kind == kApproval      ? kApprovalText
                       : window.kind == kCalling     ? kCallingText
                       : window.kind == kJoinRequest ? kJoinRequestText
                                                     : 0;
    CSetupWindow dialog(window.kind, textId, textId ? window.text : std::string(), metrics);
    if (textId) dialog.SetItemText(textId, window.text);
    for (int label : {kCallingText, kJoinRequestText, 3668}) dialog.CentreLabel(label);
    m_running = &dialog;
    m_runningKind = window.kind;
    m_runningAsker = window.asker;
    m_runningHidden = false;
    if (onWindowRun) onWindowRun(dialog);
    const int result = m_modal.RunModalDialog(dialog, nullptr);
    const bool hidden = m_runningHidden;
    m_running = nullptr;
    if (!hidden) Answer(window, result == kIdOk);
    Arm();
}

void CCollabServices::Answer(const SWindow& window, bool ok) {
    if (!m_session) return;
    CAppOutlet& app = m_session->App();
    switch (window.kind) {
    case kApproval:
        if (ok)
            app.ApprovalOk();
        else
            app.ApprovalCancel();
        break;
    case kCalling: m_session->Connection().QueueCancelCall(); break;
    case kJoinWait: app.CancelJoinWait(); break;
    case kJoinRequest: app.AnswerJoinApproval(ok, window.asker); break;
    default: break;
    }
}
