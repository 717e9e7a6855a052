#pragma once
// The user's profile from the archive: the download's record (message
// 40990) leaves its text with the application, and once the viewer has read
// the archive's server data after signing in, that profile replaces the
// user layer of the settings tree and is applied to the running viewer.

#include "app/window/QVWnd.h"

class CQVApp;

class CProgramServerProfile final : public IAppMessageHandler {
public:
    explicit CProgramServerProfile(CQVApp& app) : m_app(app) {}

    // 40990: takes the record; a downloaded profile waits for the sign-in's end.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // After a server data read, on the user-interface thread: the waiting
    // profile is applied (true) or there is none (false).
    bool ApplyAfterServerRead();

private:
    CQVApp& m_app;
    bool m_waiting = false;
};
