/*
 * Creates the process's icon manager and a toolbar builder over the command manager, and puts that
 * builder into the widget kit's two global hooks. As the manager's layout listener, it takes
 * toolbars down before a layout goes and makes them again once the next has loaded. Install pairs
 * with Uninstall and CreateIcons with FreeIcons; a repeated call changes nothing.
 */
#include "app/program/ProgramToolbars.h"

#include "app/frames/FrameHooks.h"
#include "commands/CommandManager.h"
#include "commands/ToolbarWidgets.h"
#include "platform/Window.h"
#include "widgets/ContextToolbarContainer.h"
#include "widgets/IconManager.h"
#include "widgets/Toolbar.h"

namespace {

// The open context toolbars close as a press elsewhere closes them.
void CloseContextToolbars() {
    // Handles are gathered first and closed afterwards, so the enumeration doesn't run over
    // windows that are going away. Each is looked up again because closing one popup may take
    // another with it.
    std::vector<HWND> open;
    EnumWindows([&](HWND hwnd) {
        if (dynamic_cast<CTQContextToolbarContainer*>(CWindowObject::FromHandle(hwnd))) open.push_back(hwnd);
        return TRUE;
    });
    for (HWND hwnd : open)
        if (auto* popup = dynamic_cast<CTQContextToolbarContainer*>(CWindowObject::FromHandle(hwnd)))
            popup->CloseMenu();
}

}  // namespace

CProgramToolbars::CProgramToolbars() = default;

CProgramToolbars::~CProgramToolbars() {
    Uninstall();
    FreeIcons();
}

void CProgramToolbars::CreateIcons(const ColorSet* colors) {
    // One icon manager per process: an embedding that made its own keeps it.
    if (GetIconManager()) return;
    CreateIconManager(colors);
    m_ownsIcons = true;
}

void CProgramToolbars::FreeIcons() {
    if (!m_ownsIcons) return;
    FreeIconManager();
    m_ownsIcons = false;
}

void CProgramToolbars::Install(CCommandManager& manager) {
    if (m_widgets) return;
    m_widgets = std::make_unique<CToolbarWidgets>(manager);
    m_manager = &manager;
    SetToolbarItemLookup(m_widgets.get());
    SetToolbarRowsBuilder(m_widgets.get());
    manager.SetLayoutListener(this);
}

void CProgramToolbars::OnLayoutUnloading() {
    CloseContextToolbars();
    if (m_frames)
        for (IFrameToolbars* toolbars : m_frames())
            if (toolbars) toolbars->Unload();
    // The builders hold the items that go now.
    if (m_widgets) m_widgets->Reset();
}

void CProgramToolbars::OnLayoutLoaded() {
    if (itemsMade) itemsMade();
    ReloadFrameToolbars();
}

void CProgramToolbars::ReloadFrameToolbars() {
    if (!m_frames) return;
    for (IFrameToolbars* toolbars : m_frames())
        if (toolbars) toolbars->Reload();
}

void CProgramToolbars::Uninstall() {
    // The stored pointer is compared with the global manager before it is dereferenced, since it
    // may outlive its object.
    if (!m_widgets) return;
    // The application may have ended its command manager already.
    if (m_manager && GetCommandManager() == m_manager && m_manager->GetLayoutListener() == this)
        m_manager->SetLayoutListener(nullptr);
    m_manager = nullptr;
    // A hook that now holds another builder is left alone. Both must let go of this one before it
    // is destroyed.
    if (GetToolbarRowsBuilder() == m_widgets.get()) SetToolbarRowsBuilder(nullptr);
    if (GetToolbarItemLookup() == m_widgets.get()) SetToolbarItemLookup(nullptr);
    m_widgets.reset();
}
