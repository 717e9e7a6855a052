/*
 * Registers one window with the host's drop collector, three times for the same command, and takes
 * those registrations back. The window and collector kept by Register are what Clear needs to undo
 * it; a null window means nothing is registered.
 */
#include "layout/PanelDropTargets.h"

#include "commands/BuiltInCommands.h"
#include "commands/DropTargetCollector.h"
#include "layout/GridHost.h"
#include "platform/Messages.h"

void CPanelDropTargets::Register(HWND window) {
    Clear();
    IGridHost* host = GetGridHost();
    IDropTargetCollector* collector = host ? host->GetDropTargetCollector() : nullptr;
    Corvane::ICommand* command = host ? host->FindCommand(kCommandPutReportIntoCell) : nullptr;
    // No member is set before this test, so a missing part leaves the object as empty as Clear
    // made it. A collector also implies a host, which the next line relies on.
    if (!window || !collector || !command) return;
    const IDropDataFormat* format = host->GetDropDataFormat();
    struct SSlot {
        int keys, effect;
    };
    // Move and link share the same keys and differ only in effect; copy needs Ctrl as well.
    static constexpr SSlot kSlots[3] = {{static_cast<int>(MK_LBUTTON | MK_CONTROL), kDropEffectCopy},
                                        {static_cast<int>(MK_LBUTTON), kDropEffectMove},
                                        {static_cast<int>(MK_LBUTTON), kDropEffectLink}};
    m_collector = collector;
    m_window = window;
    for (int i = 0; i < 3; ++i) {
        // The record names the panel by its window, which the command can
        // check is still a panel.
        auto* data = new WindowCommandData();
        data->window = window;
        m_slots[i] = collector->Register(window, command, data, &data->text, kSlots[i].keys, nullptr, format,
                                         kSlots[i].effect);
    }
}

void CPanelDropTargets::Clear() {
    if (!m_window) return;
    IGridHost* host = GetGridHost();
    // A collector that is gone took its registrations with it.
    if (host && host->GetDropTargetCollector() == m_collector)
        for (SDropData*& slot : m_slots)
            if (slot) m_collector->Unregister(m_window, slot);
    // Forgotten even when not unregistered, so a later Clear cannot pass on stale slots.
    for (SDropData*& slot : m_slots) slot = nullptr;
    m_collector = nullptr;
    m_window = nullptr;
}
