#pragma once
// The three report-link drop registrations of a grid panel's window: a copy
// (left button with Ctrl), a move and a link (left button), each running
// "PutReportIntoCell" with a window record that names the panel's window.
// The application's drop-target collector, the command and the check of the
// dropped text come from IGridHost; without them the panel takes no drops.
// The registrations go with the panel.
#include "platform/Types.h"

class IDropTargetCollector;
struct SDropData;

class CPanelDropTargets {
public:
    CPanelDropTargets() = default;
    CPanelDropTargets(const CPanelDropTargets&) = delete;
    CPanelDropTargets& operator=(const CPanelDropTargets&) = delete;
    ~CPanelDropTargets() { Clear(); }

    // Registers `window` again (earlier registrations are removed first).
    void Register(HWND window);
    void Clear();
    bool IsRegistered() const { return m_window != nullptr; }

private:
    IDropTargetCollector* m_collector = nullptr;
    HWND m_window = nullptr;
    SDropData* m_slots[3] = {};
};
