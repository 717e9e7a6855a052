#include "app/program/CollabHost.h"

#include "app/shell/AppServices.h"
#include "app/window/QVWnd.h"
#include "settings/LogWriter.h"

HWND CProgramCollabHost::CollabMessageWindow() { return m_window.Handle(); }

void CProgramCollabHost::ShowCollabMessage(const std::string& text, const std::string& caption, int, bool) {
    // The program's boxes have no owner window of their own; the session's
    // messages are information with OK.
    m_box.Show(text, caption, IMessageBox::kOk, IMessageBox::kInformation);
}

void CProgramCollabHost::LogCollabLine(const std::string& text) { LogPerfEvent(text.c_str()); }
