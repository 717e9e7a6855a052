#include "reports/panels/ReportDrops.h"

#include "commands/BuiltInCommands.h"
#include "commands/DropTargetCollector.h"

void* CReportDropRegistry::RegisterReportDrop(HWND window, web::EReportDrop kind, int keyState, int effect) {
    (void)kind;
    Corvane::ICommand* command = m_command ? m_command() : nullptr;
    if (!window || !command) return nullptr;
    // The record names the panel by its window; the command checks what it is.
    auto* data = new WindowCommandData();
    data->window = window;
    return m_collector.Register(window, command, data, &data->text, keyState, nullptr, m_format, effect);
}

void CReportDropRegistry::UnregisterReportDrop(HWND window, void* handle) {
    if (window && handle) m_collector.Unregister(window, static_cast<SDropData*>(handle));
}
