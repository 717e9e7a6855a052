/*
 * Answers what the card panels ask of the application: the study link command, the signed-in
 * server, and where wheel turns and keys go. The callbacks are looked up at each call, and an
 * unset one counts as no answer, so the panels can work before the viewer is fully wired.
 */
#include "app/program/ProgramCardPanels.h"

#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "platform/Messages.h"
#include "platform/Window.h"
#include "server/ServerConnection.h"
#include "viewport/ImagePanel.h"

Corvane::ICommand* CProgramCardPanels::GetStudyLinkCommand() {
    ITQCom* registry = commands ? commands() : nullptr;
    return registry ? registry->FindById(kCommandParseURL) : nullptr;
}

bool CProgramCardPanels::GetSignedInServer(SSignedInServer& server) {
    // A session the server gave, and not lost since.
    if (m_connection.NotSignedIn() || m_connection.SessionId().empty()) return false;
    const SServerAddress connected = m_connection.Connected();
    if (connected.host.empty()) return false;
    server.scheme = connected.scheme;
    server.host = connected.host;
    server.port = connected.port;
    return true;
}

bool CProgramCardPanels::HandleWheel(int delta, POINT) {
    if (wheelChangesMode && wheelChangesMode(delta)) return true;
    CImagePanel* panel = activePanel ? activePanel() : nullptr;
    // False leaves the turn unhandled, while the true below consumes it without scrolling.
    if (!panel || !panel->GetSafeHwnd()) return false;
    // Another viewer of a shared session keeps control: the turn is used up.
    if (collaborationControl && !collaborationControl()) return true;
    return panel->ScrollByWheel(delta);
}

bool CProgramCardPanels::ForwardKey(UINT msg, WPARAM key, LPARAM flags) {
    CImagePanel* panel = activePanel ? activePanel() : nullptr;
    if (!panel || !panel->GetSafeHwnd() || !panel->GetFirstView()) return false;
    // Sent synchronously; the panel's result is dropped, so true means delivered, not that the key
    // had an effect.
    SendMessage(panel->GetSafeHwnd(), msg, key, flags);
    return true;
}
