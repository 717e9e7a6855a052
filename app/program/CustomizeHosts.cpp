#include "app/program/CustomizeHosts.h"

#include "app/dialogs/QVDialog.h"
#include "app/shell/QVApp.h"
#include "commands/CommandManager.h"
#include "platform/MessageQueue.h"
#include "settingsui/ShortcutManagerWnd.h"

void CCustomizeHosts::Install() {
    CommandsContainer* registry = m_app.Commands();
    if (!registry || !m_app.CommandManager()) return;
    InstallCustomizeCommands(*registry, m_app.CommandManager(), this);
    InstallShortcutManagerCommand(*registry, m_app.CommandManager(), this);
    m_installed = true;
}

void CCustomizeHosts::Uninstall() {
    if (!m_installed) return;
    m_installed = false;
    if (CommandsContainer* registry = m_app.Commands()) {
        InstallCustomizeCommands(*registry, nullptr, nullptr);
        InstallShortcutManagerCommand(*registry, nullptr, nullptr);
    }
}

HWND CCustomizeHosts::ActiveFrame() {
    HWND frame = m_app.GetActiveFrameWindow();
    return frame ? frame : m_app.MasterFrame();
}

IToolbarMetrics* CCustomizeHosts::MetricsFor(HWND frame) {
    return const_cast<IToolbarMetrics*>(&m_app.DialogMetrics(frame));
}

void CCustomizeHosts::Post(std::function<void()> task) {
    if (m_post) m_post(std::move(task));
}

int CCustomizeHosts::Ask(const std::string& text, const std::string& caption, unsigned style) {
    // Over the window that asks: the newest modal window.
    HWND owner = m_app.Modal().NewestModalWindow();
    return m_app.Modal().ShowMessageBox(owner ? owner : ActiveFrame(), text, caption, style);
}

ICustomizeHost::SKey CCustomizeHosts::CaptureKey() {
    HWND owner = m_app.Modal().NewestModalWindow();
    if (!owner) owner = ActiveFrame();
    CQVDialog dialog(kKeyBindingDialog, MetricsFor(owner), owner);
    CAppMessageLoop& loop = m_app.MessageLoop();
    loop.StartKeyCapture();
    // The dialog's own loop does not pre-translate: the thread's key hook
    // hands each key press to the capture, which ends the dialog.
    const UINT_PTR hook = SetThreadKeyHook([&loop](UINT vk, LPARAM flags) {
        if (!loop.IsCapturingKey()) return;
        MSG msg{};
        msg.message = WM_KEYDOWN;
        msg.wParam = vk;
        msg.lParam = flags;
        loop.PreTranslateMessage(msg);
    });
    m_app.Modal().RunModalDialog(dialog, owner);
    UnhookThreadKey(hook);
    const bool captured = !loop.IsCapturingKey();
    // Closed without a key: the capture ends with the dialog.
    loop.StopKeyCapture();
    const CAppMessageLoop::SCapturedKey& key = loop.CapturedKey();
    SKey out;
    if (captured) {
        out.key = static_cast<uint16_t>(key.key);
        out.shift = key.shift, out.ctrl = key.ctrl, out.alt = key.alt;
    }
    return out;
}

IPropertyManager& CCustomizeHosts::Settings() { return m_app.Settings(); }

void CCustomizeHosts::WriteUserProfile() { m_app.SaveSettings(true); }
