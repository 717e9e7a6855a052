/*
 * Keeps a panel's maximized flags and asks its container, when it has one, to move the panel there
 * and back.
 */
#include "viewport/QVPanel.h"

void CQVPanel::Maximize(bool inPage, CTileView*) {
    m_bPanelMaximized = true;
    m_bMaximizedInPage = inPage;
    if (m_pContainer != nullptr) m_pContainer->MaximizePanel(*this, inPage);
}

void CQVPanel::Restore() {
    if (!m_bPanelMaximized) return;
    if (m_pContainer != nullptr) m_pContainer->RestorePanel(*this);
    m_bPanelMaximized = false;
    m_bMaximizedInPage = false;
}
