// The prefetch cycle of the application: its timer on the message window,
// the tick that starts a run on the program's prefetch worker, and stopping.

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/frames/FrameHooks.h"
#include "app/shell/QVApp.h"
#include "app/window/QVWnd.h"
#include "platform/MessageQueue.h"
#include "StringTable.h"
#include "app/shell/WaitWindow.h"
#include "settings/AppMessages.h"
#include "settings/PropertyManager.h"

namespace {

int SettingOf(CPropertyManager& settings, const char* path, int fallback) {
    int value = fallback;
    return settings.GetInt(path, value, false) ? value : fallback;
}

}  // namespace

void CQVApp::StartPrefetchTimer(unsigned seconds) {
    if (!m_wnd) return;
    KillTimer(m_wnd->Handle(), appmsg::kTimerPrefetch);
    m_prefetchFirstTickDone = false;
    m_prefetchStop = false;
    SetTimer(m_wnd->Handle(), appmsg::kTimerPrefetch, seconds * 1000u, nullptr);
    m_prefetchTimerOn = true;
}

void CQVApp::UpdatePrefetchHeld(bool enteringStandby) {
    bool held = true;
    if (m_settings) {
        const bool enabled = SettingOf(*m_settings, "Local/Prefetch/Enable", 0) != 0;
        const bool standbyOnly = SettingOf(*m_settings, "Local/Prefetch/StandBy", 0) != 0;
        held = !enabled || enteringStandby || (standbyOnly && !m_standby);
    }
    m_prefetchHeld = held;
}

void CQVApp::OnPrefetchTimer() {
    m_prefetchStop = false;
    UpdatePrefetchHeld();
    if (!m_settings) return;
    if (!m_prefetchFirstTickDone && m_wnd) {
        // From the first tick on, one per cycle.
        const int minutes = std::clamp(SettingOf(*m_settings, "Local/Prefetch/CycleTime", 5), 1, 999);
        KillTimer(m_wnd->Handle(), appmsg::kTimerPrefetch);
        SetTimer(m_wnd->Handle(), appmsg::kTimerPrefetch, unsigned(minutes) * 60000u, nullptr);
        m_prefetchFirstTickDone = true;
    }
    if (PrefetchActive() || !m_services.prefetch || m_closing || !m_running) return;
    if (SettingOf(*m_settings, "Local/Prefetch/Enable", 0) == 0) return;
    if (SettingOf(*m_settings, "Local/Prefetch/StandBy", 0) != 0 && !m_standby) return;
    SetPrefetchActive(true);
    if (!m_services.prefetch->StartRun()) SetPrefetchActive(false);
}

bool CQVApp::StopPrefetch(bool wait, IWaitWindow* window) {
    const bool wasOn = m_prefetchTimerOn;
    if (m_wnd) KillTimer(m_wnd->Handle(), appmsg::kTimerPrefetch);
    m_prefetchTimerOn = false;
    m_prefetchFirstTickDone = false;
    CancelPrefetchWork(wait, window);
    return wasOn;
}

void CQVApp::CancelPrefetchWork(bool wait, IWaitWindow* window) {
    UpdatePrefetchHeld();
    ++m_prefetchCancels;
    m_prefetchStop = true;
    if (m_services.prefetch) m_services.prefetch->CancelRun();
    if (!wait || !PrefetchActive()) return;
    // The run ends at its next look at the stop request; commands and
    // timers go on meanwhile, under the wait cursor.
    CAppWaitCursor cursor;
    int low = 0, high = 0;
    const bool bar = window && window->GetProgressRange(low, high);
    CBouncingProgress progress(low, high);
    if (window) window->SetWaitText(std::string(LoadStringText(41623)));
    if (bar) window->SetProgressPosition(progress.Position());
    for (unsigned round = 1; PrefetchActive(); ++round) {
        if (IsUserInterfaceThread()) ::PumpMessages(0, 0xFFFFFFFFu);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (m_services.prefetch) m_services.prefetch->CancelRun();
        if (bar && round % 100 == 0) window->SetProgressPosition(progress.Step());
    }
    // What the run queued before it ended.
    if (m_services.prefetch) m_services.prefetch->CancelRun();
}

void CQVApp::ApplyPrefetchStandbySwitch() {
    UpdatePrefetchHeld();
    if (PrefetchActive() && m_prefetchHeld) CancelPrefetchWork(false);
}

void CQVApp::ResumePrefetchAfterStandby() {
    // A run limited to standby ends with it; the cycle starts again a second
    // from now.
    if (m_settings && PrefetchActive() && SettingOf(*m_settings, "Local/Prefetch/StandBy", 0) != 0)
        CancelPrefetchWork(false);
    StartPrefetchTimer(1);
}
