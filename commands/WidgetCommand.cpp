/*
 * Runs a command for a widget; once the command is gone, runs return -1 and the widget reads as
 * disabled.
 */
#include "commands/WidgetCommand.h"

CWidgetCommand::CWidgetCommand(Corvane::ICommand* command) : m_command(command) {
    if (m_command) AttachTo(&m_command->GetDisableGroup());
}

int CWidgetCommand::RunWithInt(int32_t value) {
    if (!m_command) return -1;
    return m_command->Run(new Corvane::CCD_Data<int32_t>(value));
}

bool CWidgetCommand::IsDisabled() const { return !m_command || m_command->GetDisableCount() > 0; }
