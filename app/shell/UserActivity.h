#pragma once
// The user-activity signal: every minute the archive hears whether the
// reader worked since the last signal ("r_refresh") or not
// ("r_no_refresh"), and an idle reader who resumes is reported at once.

#include <string>

// The sending side (the request engine's activity post). Null: the signal
// is decided and its flags move on, but nothing goes out.
class IUserActivitySender {
public:
    virtual ~IUserActivitySender() = default;
    // A main server and a user name are known and the document state lets
    // the signal go.
    virtual bool CanSendActivity() = 0;
    // Starts the post; the sender calls CUserActivity::SendEnded when it is done.
    virtual void SendActivity(const std::string& text) = 0;
};

class CUserActivity {
public:
    void SetSender(IUserActivitySender* sender) { m_sender = sender; }
    // Keyboard or mouse input in a main frame.
    void NoteInput();
    // The 60-second timer: the signal for the minute gone by.
    void Signal();
    // No reader is signed in (a failed sign-in or a sign-off); cleared by a
    // successful sign-in. While set, every signal says "r_no_refresh".
    void SetSignedOut(bool signedOut) { m_signedOut = signedOut; }
    void SendEnded() { m_sending = false; }

    bool Active() const { return m_active; }
    bool IdleSent() const { return m_idleSent; }
    bool Sending() const { return m_sending; }

private:
    IUserActivitySender* m_sender = nullptr;
    bool m_active = false, m_idleSent = false, m_signedOut = false, m_sending = false;
};
