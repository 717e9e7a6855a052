#include "app/program/ProgramToolbars.h"

#include "commands/CommandManager.h"
#include "commands/ToolbarWidgets.h"
#include "widgets/IconManager.h"
#include "widgets/Toolbar.h"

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
    SetToolbarItemLookup(m_widgets.get());
    SetToolbarRowsBuilder(m_widgets.get());
}

void CProgramToolbars::Uninstall() {
    if (!m_widgets) return;
    if (GetToolbarRowsBuilder() == m_widgets.get()) SetToolbarRowsBuilder(nullptr);
    if (GetToolbarItemLookup() == m_widgets.get()) SetToolbarItemLookup(nullptr);
    m_widgets.reset();
}
