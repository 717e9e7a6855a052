/*
 * Connects four report commands in the registry to the report panel of the current study, which
 * the host is asked for at each use and which is not kept here. Each command gets a disable item
 * that starts disabled; UpdateStates and OnMenuOpening then switch these items. States that need
 * no question to the page follow every state update, while the others wait until a menu that holds
 * them opens. The command bodies test their conditions again, since a state can be out of date
 * when its command runs.
 */
#include "reports/panels/ReportFrameCommands.h"

#include <algorithm>

#include "commands/BuiltInCommands.h"
#include "commands/CommandsContainer.h"
#include "commands/ReportCommands.h"
#include "commands/ViewerCommands.h"
#include "dicom/QVReport.h"
#include "reports/panels/ReportPanel.h"
#include "settings/DisableGUI.h"
#include "widgets/Menu.h"

namespace {

// A hold is null when the registry does not know its command; a state for it is then dropped.
void SetHeld(CDisableGUIItem* hold, bool enabled) {
    if (!hold) return;
    if (enabled) hold->Enable();
    else hold->Disable();
}

// The report's changes not sent yet that "Send and print" would send: the
// page's, the status and a dictation.
constexpr uint32_t kUnsentBits = 0x19;

}  // namespace

CReportFrameCommands::CReportFrameCommands(ITQCom& registry, IReportFrameCommandHost& host)
    : m_registry(registry), m_host(host) {
    Hold(kCommandReportSpellCheck, m_spellHold);
    Hold(kCommandReportSelectAll, m_selectAllHold);
    Hold(kCommandReportPrint, m_printHold);
    Hold(kCommandReportSendAndPrint, m_sendPrintHold);
    SetCommandBody(registry, kCommandReportSpellCheck, [this](Corvane::ICommandData*) {
        SpellCheck();
        return 0;
    });
    SetCommandBody(registry, kCommandReportSelectAll, [this](Corvane::ICommandData*) {
        SelectAll();
        return 0;
    });
    SetCommandBody(registry, kCommandReportPrint, [this](Corvane::ICommandData*) {
        Print(false);
        return 0;
    });
    SetCommandBody(registry, kCommandReportSendAndPrint, [this](Corvane::ICommandData*) {
        Print(true);
        return 0;
    });
    // The listener and the four bodies capture this object, so the destructor has to clear them
    // all before the object goes.
    CTQMenu::SetOpeningListener([this](const std::vector<int32_t>& ids) { OnMenuOpening(ids); });
}

CReportFrameCommands::~CReportFrameCommands() {
    CTQMenu::SetOpeningListener(nullptr);
    for (int32_t id : kReportFrameCommandIds) SetCommandBody(m_registry, id, nullptr);
}

void CReportFrameCommands::Hold(int32_t id, std::unique_ptr<CDisableGUIItem>& hold) {
    if (Corvane::ICommand* command = m_registry.FindById(id)) {
        hold = command->GetDisableGroup().CreateItem();
        hold->Disable();
    }
}

void CReportFrameCommands::UpdateStates() {
    CReportPanel* panel = m_host.CurrentReportPanel();
    UpdatePrintStates(panel, false);
    if (!panel) {
        // Select all is switched on only by OnMenuOpening, after the page was asked about its
        // selection.
        SetHeld(m_selectAllHold.get(), false);
        return;
    }
    SetHeld(m_spellHold.get(), panel->HasSpellChecker() && panel->IsReportLocked());
}

void CReportFrameCommands::UpdatePrintStates(CReportPanel* panel, bool pageRead) {
    const bool print = panel && panel->CanPrint();
    SetHeld(m_printHold.get(), print);
    bool send = print && panel->IsReportLocked();
    if (send) {
        CQVReport* report = panel->Report();
        // The page's edits count once it was read; its content is taken,
        // the other changed-since-sent bits stay as they are.
        if (pageRead) CapturePageContent(panel->Page(), *report);
        // One of the masked bits is enough: 0x10 & 0x19 is 0x10 and enables the command, 0x06 &
        // 0x19 is 0 and leaves it greyed.
        send = (report->SentChangedBits() & kUnsentBits) != 0;
    }
    SetHeld(m_sendPrintHold.get(), send);
}

void CReportFrameCommands::OnMenuOpening(const std::vector<int32_t>& ids) {
    const auto holds = [&ids](int32_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    const bool print = holds(kCommandReportPrint) || holds(kCommandReportSendAndPrint);
    const bool selectAll = holds(kCommandReportSelectAll);
    // A menu with none of these entries costs no question to the page.
    if (!print && !selectAll) return;
    CReportPanel* panel = m_host.CurrentReportPanel();
    if (print) UpdatePrintStates(panel, true);
    if (selectAll) SetHeld(m_selectAllHold.get(), panel && panel->CanSelectAll());
}

bool CReportFrameCommands::SpellCheck() {
    if (!m_host.CheckCollaborationControl()) return false;
    CReportPanel* panel = m_host.CurrentReportPanel();
    // The state may be behind a lock that was let go since.
    if (!panel || !panel->IsReportLocked()) return false;
    return panel->CheckSpelling(m_host.ReportFrameMetrics());
}

bool CReportFrameCommands::Print(bool sendFirst) {
    CReportPanel* panel = m_host.CurrentReportPanel();
    if (!panel || !panel->CanPrint()) return false;
    if (sendFirst) {
        if (!m_host.CheckCollaborationControl() || !panel->IsReportLocked()) return false;
        // A send that fails ends here, so no dialog opens over a report that was not sent.
        if (!m_host.SendCurrentReport()) return false;
    }
    const bool opened = panel->PrintPage();
    // PrintPage marks the panel as printing, so this greys both print commands while the dialog is
    // open.
    UpdatePrintStates(panel, false);
    return opened;
}

bool CReportFrameCommands::SelectAll() {
    CReportPanel* panel = m_host.CurrentReportPanel();
    return panel && panel->SelectAllInFocusedField();
}
