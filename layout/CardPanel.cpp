/*
 * Gives side panels their shared behaviour: caption, placement, study-link drops, and passing
 * input on. The application is reached through one installed host pointer, looked up at each use
 * and allowed to be null. Drop registration follows the window's life, from OnCreate to OnDestroy.
 * Mouse buttons bring the frame forward and still get default handling, while wheel and keys get
 * it only when the host does not take them.
 */
#include "layout/CardPanel.h"

#include <algorithm>

#include "commands/BuiltInCommands.h"
#include "commands/StudySessionCommands.h"
#include "layout/CardContainer.h"
#include "platform/Messages.h"
#include "settings/TextCase.h"
#include "viewport/ImagePanel.h"

namespace {

// Not owned. Panels register for drops only in OnCreate, so the host has to be installed before a
// panel's window is made for that panel to take links.
ICardPanelHost* g_cardPanelHost = nullptr;

}  // namespace

void SetCardPanelHost(ICardPanelHost* host) { g_cardPanelHost = host; }
ICardPanelHost* GetCardPanelHost() { return g_cardPanelHost; }

bool IsStudyLinkText(std::string_view text, const SSignedInServer* server) {
    if (!server || server->host.empty() || text.size() > kMaxStudyLinkBytes) return false;
    size_t position = 0;
    if (!IsViewerUrlForServer(text, server->scheme, server->host, server->port, &position)) return false;
    // Clamped because substr throws when its start lies past the end; a position of 40 in a
    // 30-byte text gives an empty rest, which is refused.
    const std::string_view rest = text.substr(std::min(position, text.size()));
    // With a rest of "AppendStudy?x=1" the part before the "?" is compared without regard to case
    // and matches. With no "?", find returns npos and the whole rest is compared.
    return EqualNoCase(rest.substr(0, rest.find('?')), "appendStudy");
}

// A base destructor can no longer reach this class's OnDestroy, so the registration is dropped
// here. After an earlier OnDestroy the call finds m_drop null and does nothing.
CCardPanel::~CCardPanel() { UnregisterDrop(); }

bool CCardPanel::SetTitle(const char* text) {
    if (!text) return false;
    if (m_title == text) return true;
    m_title = text;
    // Without a frame the title is only stored; SetFrame does not send it on later.
    if (m_frame) m_frame->SetCaption(m_title);
    return true;
}

bool CCardPanel::CreatePanel(HWND parent, const RECT& rect, UINT id) {
    if (!EnsureClass(kClassName, 0, LoadCursor(nullptr, IDC_ARROW))) return false;
    return CreateEx(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, parent, id);
}

void CCardPanel::FitToParent() {
    HWND parent = GetSafeHwnd() ? GetParent(GetSafeHwnd()) : nullptr;
    if (!parent) return;
    RECT client{};
    ::GetClientRect(parent, &client);
    Place(client);
}

void CCardPanel::Place(const RECT& area) {
    if (!GetSafeHwnd()) return;
    MoveWindow(GetSafeHwnd(), area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
}

int CCardPanel::QueryDrop(POINT, const CWindowObject* dragged) const {
    // Acceptance is -1, so callers compare with 0 rather than test for 1. A null panel fails the
    // cast and is refused.
    return dynamic_cast<const CImagePanel*>(dragged) ? -1 : 0;
}

int CCardPanel::ReleasePanel(CQVPanel*) { return 0; }

int CCardPanel::DropPanel(POINT screen, CQVPanel* panel, CQVPanel** replaced) {
    // All checks come before the first change, so a refused drop leaves the panel in its old
    // container. QueryDrop is virtual, so a derived card's own rule applies here too.
    if (!panel || !m_container || QueryDrop(screen, panel) == 0) return 0;
    panel->SetContainer(m_container);
    if (replaced) *replaced = nullptr;
    return 1;
}

bool CCardPanel::IsAcceptableText(const SDropData&, std::string_view text) const {
    ICardPanelHost* host = GetCardPanelHost();
    SSignedInServer server;
    // Asked for each text, so signing in or out takes effect without registering again.
    const bool signedIn = host && host->GetSignedInServer(server);
    return IsStudyLinkText(text, signedIn ? &server : nullptr);
}

bool CCardPanel::OnCreate(const CREATESTRUCT&) {
    RegisterDrop();
    return true;
}

void CCardPanel::OnDestroy() {
    // Done while the window handle is still there, since the collector needs it to find the
    // registration.
    UnregisterDrop();
    Default();
}

void CCardPanel::RegisterDrop() {
    // Drops an earlier registration first, so a repeated call never leaves two behind.
    UnregisterDrop();
    ICardPanelHost* host = GetCardPanelHost();
    IDropTargetCollector* collector = host ? host->GetDropTargetCollector() : nullptr;
    Corvane::ICommand* command = host ? host->GetStudyLinkCommand() : nullptr;
    if (!collector || !command || !GetSafeHwnd()) return;
    // The collector copies the dropped link into the command's text argument.
    auto* data = new strCommandData();
    m_collector = collector;
    // The collector gets the data block and the address of the text inside it, so the block must
    // live as long as the registration.
    m_drop = collector->Register(GetSafeHwnd(), command, data, &data->text, static_cast<int>(MK_LBUTTON), nullptr, this,
                                 kDropEffectCopy | kDropEffectMove | kDropEffectLink);
}

void CCardPanel::UnregisterDrop() {
    if (!m_drop) return;
    ICardPanelHost* host = GetCardPanelHost();
    // A collector that is gone took its registrations with it.
    if (host && host->GetDropTargetCollector() == m_collector && GetSafeHwnd()) m_collector->Unregister(GetSafeHwnd(), m_drop);
    // Cleared even when the collector was not called, so a second call stops at the first test.
    m_drop = nullptr;
    m_collector = nullptr;
}

void CCardPanel::ActivateFrame() {
    if (m_frame) m_frame->ActivateFromPanel();
}

void CCardPanel::OnLButtonDown(WPARAM, POINT) {
    ActivateFrame();
    Default();
}

void CCardPanel::OnRButtonDown(WPARAM, POINT) {
    ActivateFrame();
    Default();
}

void CCardPanel::OnMButtonDown(WPARAM, POINT) {
    ActivateFrame();
    Default();
}

void CCardPanel::OnMouseWheel(WPARAM, int delta, POINT screen) {
    ICardPanelHost* host = GetCardPanelHost();
    // Default handling is skipped once the host has taken the turn, so one turn is not acted on
    // twice.
    if (host && host->HandleWheel(delta, screen)) return;
    Default();
}

void CCardPanel::OnKeyDown(UINT key, LPARAM flags) {
    ICardPanelHost* host = GetCardPanelHost();
    if (host && host->ForwardKey(WM_KEYDOWN, key, flags)) return;
    Default();
}

void CCardPanel::OnKeyUp(UINT key, LPARAM flags) {
    ICardPanelHost* host = GetCardPanelHost();
    // The release is offered on its own, whether or not the host took the key's press.
    if (host && host->ForwardKey(WM_KEYUP, key, flags)) return;
    Default();
}
