/*
 * Runs the page-load poll's timer on the panel's window; a zero m_pollTimer stands for no poll
 * running.
 */
#include "reports/panels/TabPanel.h"

#include "platform/MessageQueue.h"

CTabPanel::~CTabPanel() { CTabPanel::StopPagePoll(); }

void CTabPanel::StopPagePoll() {
    if (m_pollTimer && GetSafeHwnd()) KillTimer(GetSafeHwnd(), m_pollTimer);
    m_pollTimer = 0;
}

void CTabPanel::StartPagePollTimer(unsigned ms) {
    if (GetSafeHwnd()) m_pollTimer = SetTimer(GetSafeHwnd(), kPollTimer, ms, nullptr);
}
