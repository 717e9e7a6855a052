#pragma once
// The switches the profile sets, put in force once at start-up when the
// main frames exist, in the order the profile is applied: tool tips, what
// the thumbnails show while loading, logging, the all-localizer and
// all-hash-mark modes of the current modality, the dictation device; then
// the machine-local settings. It keeps the switch objects, which the
// options and commands use afterwards.

#include <memory>

#include "app/settings/ModalityDisplaySwitches.h"
#include "app/settings/OptionSwitches.h"

class CMachineSettings;
class IPropertyManager;

class CStartupSwitches {
public:
    CStartupSwitches(IPropertyManager& tree, CViewerSettings& viewer, CMachineSettings& machine,
                     SOptionSwitchHooks optionHooks = {}, SModalitySwitchVariables variables = {},
                     SModalitySwitchHooks displayHooks = {});

    // Runs once; a second call does nothing.
    void Install();

    COptionSwitches& Options() { return m_options; }
    CModalityDisplaySwitches& Display() { return m_display; }

private:
    IPropertyManager& m_tree;
    CMachineSettings& m_machine;
    COptionSwitches m_options;
    CModalityDisplaySwitches m_display;
    bool m_installed = false;
};
