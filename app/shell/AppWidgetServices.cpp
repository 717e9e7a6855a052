#include "app/shell/AppWidgetServices.h"

#include "app/dialogs/ModalManager.h"
#include "platform/MessageQueue.h"
#include "settings/AppMessages.h"

namespace {

// A kit window as the modal manager runs its dialogs; closing from outside
// sends it 41028, as the viewer's own dialogs get it.
class CKitWindowDialog final : public IModalDialog {
public:
    CKitWindowDialog(IKitModalWindow& window, const std::function<void(IKitModalWindow&)>& onRun)
        : m_window(window), m_onRun(onRun) {}
    // On the user-interface thread: the watcher hears of the run just before its loop.
    int DoModal() override {
        if (m_onRun) m_onRun(m_window);
        return m_window.RunOwnLoop();
    }
    HWND Window() override { return m_window.ModalWindow(); }
    int DialogId() override { return m_window.ModalWindowId(); }
    void EndDialog(int result) override { m_window.EndModalLoop(result); }
    void RequestClose() override {
        if (HWND hwnd = Window()) SendMessage(hwnd, appmsg::kCancelModalDialog, 0, 0);
    }
    HWND ParentFrame() override { return m_window.ModalOwner(); }

private:
    IKitModalWindow& m_window;
    const std::function<void(IKitModalWindow&)>& m_onRun;
};

}  // namespace

void CAppWidgetServices::BeginModalWindow(HWND window, HWND owner, int dialogId) {
    m_modal.BeginModalWindow(window, owner, dialogId);
}

void CAppWidgetServices::EndModalWindow(HWND window) { m_modal.EndModalWindow(window); }

int CAppWidgetServices::RunModalWindow(IKitModalWindow& window) {
    if (m_unattended) return kIdCancel;
    CKitWindowDialog dialog(window, onRun);
    return m_modal.RunKitWindow(dialog, window.ModalOwner());
}

int CAppWidgetServices::RunFloatingPopup(IKitModalWindow& window) {
    if (m_unattended) return kIdCancel;
    if (onRun) onRun(window);
    return window.RunOwnLoop();
}
