#pragma once
// What a viewer's session asks of the program, on the program's own
// services: questions through the application's message box captioned
// "Collaboration" (a question with a time limit answers itself No when it
// runs out), the monotonic clock, the machine's switch for direct links
// ("Local/Collaboration/AllowDirect", off unless set to 1).

#include <functional>
#include <string>

#include "collaboration/CollabSession.h"

class CModalManager;

class CCollabServices : public ICollabSessionHost {
public:
    // `setting`: reads a machine setting (section, entry); empty when unset.
    CCollabServices(CModalManager& modal, std::function<std::string(const std::string&, const std::string&)> setting)
        : m_modal(modal), m_setting(std::move(setting)) {}
    ~CCollabServices() override;

    bool AskYesNo(const std::string& text, int timeoutMs) override;
    int64_t NowMs() override;
    bool AllowDirect() override;

private:
    static void TimeUp(HWND, UINT, UINT_PTR, DWORD);

    CModalManager& m_modal;
    std::function<std::string(const std::string&, const std::string&)> m_setting;
};
