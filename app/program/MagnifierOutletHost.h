#pragma once
// The magnifier outlet's view of the program: the active magic glass, a
// glass opened for the holder's, and the glasses of its family.

#include <functional>

#include "app/program/ProgramMagnifiers.h"
#include "collaboration/MagnifierOutlet.h"

class CProgramMagnifierOutletHost final : public IMagnifierOutletHost {
public:
    explicit CProgramMagnifierOutletHost(CProgramMagnifiers& magnifiers) : m_magnifiers(magnifiers) {}
    CMagnifierWindow* ActiveMagnifier() override { return m_magnifiers.ActiveWindow(); }
    CMagnifierWindow* OpenMagnifier() override { return m_magnifiers.OpenGlass(); }
    // The application's monitors (none without its frames).
    std::function<SCardMonitors()> monitors;
    SCardMonitors Monitors() override { return monitors ? monitors() : SCardMonitors{}; }
    // The followers are placed and drawn again after their master changed.
    void SetLinkedMagnifierZoom(double) override {
        if (CMagnifierWindow* active = m_magnifiers.ActiveWindow()) m_magnifiers.SyncFamily(*active);
    }

private:
    CProgramMagnifiers& m_magnifiers;
};
