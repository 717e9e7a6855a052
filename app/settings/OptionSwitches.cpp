/*
 * Keeps the current switch values and passes changes on through optional hooks, skipping those not
 * set. Load visibility works in two stages: a change during a running load only marks a refresh as
 * pending, and OnLoadsEnded carries it out.
 */
#include "app/settings/OptionSwitches.h"

#include <algorithm>

#include "settings/LogWriter.h"

std::set<int> GetIgnoredEngineStates(bool engineStateOverride) {
    return engineStateOverride ? std::set<int>{} : std::set<int>{2};
}

void COptionSwitches::SetLogging(int value) {
    m_logging = value;
    if (m_hooks.macroLogging) m_hooks.macroLogging(value != 0);
    TheLogWriter().SetEnabled(value != 0);
}

void COptionSwitches::SetToolTips(unsigned value) {
    if (value == m_toolTips) return;
    m_toolTips = value;
    if (!m_hooks.toolTipFrames || !m_hooks.setToolTips) return;
    for (HWND frame : m_hooks.toolTipFrames())
        if (frame) m_hooks.setToolTips(frame, value != 0);
}

void COptionSwitches::SetDictationActive(int type) {
    if (type != 0) {
        if (m_hooks.createDictationWindow) m_hooks.createDictationWindow();
        // The window is created even in standby; only the device start is held back. Without an
        // isStandby hook the device counts as not in standby.
        const bool standby = m_hooks.isStandby && m_hooks.isStandby();
        if (!standby && m_hooks.startDictationDevice) m_hooks.startDictationDevice();
    }
    m_dictation = type;
}

void COptionSwitches::SetLoadVisibility(int forProcessing, int documents, int presentationStates, int keyImages) {
    const int next[4] = {forProcessing, documents, presentationStates, keyImages};
    if (std::equal(next, next + 4, m_load)) return;
    std::copy(next, next + 4, m_load);
    if (!m_hooks.runningLoads || m_hooks.runningLoads() <= 0) {
        // Cleared here too, so that OnLoadsEnded does not repeat a refresh still pending from an
        // earlier change.
        m_loadPending = false;
        if (m_hooks.refreshThumbnailPanels) m_hooks.refreshThumbnailPanels();
    } else {
        m_loadPending = true;
    }
}

void COptionSwitches::OnLoadsEnded() {
    if (!m_loadPending) return;
    m_loadPending = false;
    if (m_hooks.refreshThumbnailPanels) m_hooks.refreshThumbnailPanels();
}
