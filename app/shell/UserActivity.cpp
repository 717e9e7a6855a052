#include "app/shell/UserActivity.h"

void CUserActivity::NoteInput() {
    const bool resumed = !m_active && m_idleSent && !m_signedOut;
    m_active = true;
    if (resumed) Signal();
}

void CUserActivity::Signal() {
    if (m_sending) return;
    const char* text = m_active && !m_signedOut ? "r_refresh" : "r_no_refresh";
    // Decided even when nothing goes out: input while nobody is signed in
    // is used up without a signal.
    m_idleSent = !m_active;
    m_active = false;
    if (!m_sender || !m_sender->CanSendActivity()) return;
    m_sending = true;
    m_sender->SendActivity(text);
}
