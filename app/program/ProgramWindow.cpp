#include "app/program/ProgramWindow.h"

#include "platform/MessageQueue.h"

namespace {
const char kClassName[] = "QVProgramWnd";
UINT TaskMessage() {
    static const UINT message = RegisterWindowMessage("QVProgramTask");
    return message;
}
}  // namespace

bool CProgramWindow::Create() {
    if (!EnsureClass(kClassName)) return false;
    if (!CreateEx(0, kClassName, "qvstation", WS_POPUP, RECT{0, 0, 1, 1}, nullptr)) return false;
    std::lock_guard lock(m_lock);
    m_handle = GetSafeHwnd();
    return true;
}

void CProgramWindow::Destroy() {
    {
        std::lock_guard lock(m_lock);
        m_handle = nullptr;
        m_queue.clear();
    }
    DestroyWindow();
}

bool CProgramWindow::Post(std::function<void()> task) {
    std::lock_guard lock(m_lock);
    if (!m_handle) return false;
    m_queue.push_back(std::move(task));
    return PostMessage(m_handle, TaskMessage(), 0, 0) != 0;
}

LRESULT CProgramWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != TaskMessage()) return CWindowObject::WindowProc(msg, wParam, lParam);
    // One task per message: a task that runs a nested loop lets the next in.
    std::function<void()> task;
    {
        std::lock_guard lock(m_lock);
        if (m_queue.empty()) return 0;
        task = std::move(m_queue.front());
        m_queue.pop_front();
    }
    task();
    return 0;
}
