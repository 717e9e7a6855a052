#pragma once
// The program's side of the collaboration connection: the hidden message
// window its link posts to and the message box its user messages use.

#include <string>

#include "stream/CollabConnection.h"

class CQVWnd;
class IMessageBox;

class CProgramCollabHost final : public ICollabHost {
public:
    CProgramCollabHost(CQVWnd& window, IMessageBox& box) : m_window(window), m_box(box) {}
    HWND CollabMessageWindow() override;
    void ShowCollabMessage(const std::string& text, const std::string& caption, int style, bool noParent) override;
    void LogCollabLine(const std::string& text) override;

private:
    CQVWnd& m_window;
    IMessageBox& m_box;
};
