/*
 * Reads the start-up switches from the property tree and passes them to the option and display
 * switches, which this object owns. The constructor applies no profile value; Install does so,
 * once, and ends with the machine-local settings. The tree and the machine settings are held by
 * reference and must outlive this object.
 */
#include "app/settings/StartupSwitches.h"

#include "app/settings/MachineSettings.h"
#include "settings/PropertyManager.h"

CStartupSwitches::CStartupSwitches(IPropertyManager& tree, CViewerSettings& viewer, CMachineSettings& machine,
                                   SOptionSwitchHooks optionHooks, SModalitySwitchVariables variables,
                                   SModalitySwitchHooks displayHooks)
    : m_tree(tree),
      m_machine(machine),
      m_options(std::move(optionHooks)),
      m_display(viewer, variables, std::move(displayHooks)) {}

void CStartupSwitches::Install() {
    if (m_installed) return;
    // Set before the work starts, so a nested call during it returns at once.
    m_installed = true;
    // A failed read gives the fallback, whatever it left in the variable.
    auto read = [this](const char* path, int fallback) {
        int32_t v = fallback;
        return m_tree.GetInt(path, v, false) ? v : fallback;
    };
    m_options.SetToolTips(static_cast<unsigned>(read("Frame/ToolTips", 1)));
    m_options.SetLoadVisibility(read("Settings/Load/ShowForProc", 0), read("Settings/Load/ShowDoc", 1),
                                read("Settings/Load/ShowPS", 1), read("Settings/Load/ShowKI", 1));
    // Logging only when the profile says; otherwise the log writer keeps its state.
    if (int32_t logging = 0; m_tree.GetInt("Frame/Maintain/EnableLogging", logging, false))
        m_options.SetLogging(logging);
    m_display.SetShowAllLocalizer(read("Settings/ShowLocalizers", 1));
    m_display.SetShowAllHashmark(read("Settings/ShowHashMarks", 0));
    m_options.SetDictationActive(read("Settings/Audio/SpeechMikeType", 0));
    // After the frames exist, as on every later change of the local settings.
    m_machine.LoadLocalSettings(false);
}
