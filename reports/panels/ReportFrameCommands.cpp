#include "reports/panels/ReportFrameCommands.h"

#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "commands/ReportCommands.h"
#include "commands/ViewerCommands.h"
#include "reports/panels/ReportPanel.h"
#include "settings/DisableGUI.h"

CReportFrameCommands::CReportFrameCommands(ITQCom& registry, IReportFrameCommandHost& host)
    : m_registry(registry), m_host(host) {
    if (Corvane::ICommand* spell = registry.FindById(kCommandReportSpellCheck)) {
        m_spellHold = spell->GetDisableGroup().CreateItem();
        m_spellHold->Disable();
    }
    SetCommandBody(registry, kCommandReportSpellCheck, [this](Corvane::ICommandData*) {
        SpellCheck();
        return 0;
    });
}

CReportFrameCommands::~CReportFrameCommands() { SetCommandBody(m_registry, kCommandReportSpellCheck, nullptr); }

void CReportFrameCommands::UpdateStates() {
    CReportPanel* panel = m_host.CurrentReportPanel();
    if (!panel || !m_spellHold) return;
    if (panel->HasSpellChecker() && panel->IsReportLocked()) m_spellHold->Enable();
    else m_spellHold->Disable();
}

bool CReportFrameCommands::SpellCheck() {
    if (!m_host.CheckCollaborationControl()) return false;
    CReportPanel* panel = m_host.CurrentReportPanel();
    // The state may be behind a lock that was let go since.
    if (!panel || !panel->IsReportLocked()) return false;
    return panel->CheckSpelling(m_host.ReportFrameMetrics());
}
