#pragma once
// One speech engine's set-up file (a message template, "main/data/..."),
// read from the archive as a small temporary read. The reply is handed to
// the interface thread, which stores it in the engine settings; a read that
// fails is said once: message 41032 to the message window, and a line in the
// speech engines' error log.

#include <functional>
#include <string>

#include "server/TempPump.h"

class CSpeechErrorLog;

// "%s://%s:%d/%s".
std::string SpeechSetupFileAddress(const std::string& scheme, const std::string& host, int port,
                                   const std::string& name);

class CSpeechXmlPump final : public CTempPump {
public:
    static constexpr int32_t kPriority = 550;

    struct SHooks {
        // On a transfer thread: hands the text over (the settings are the
        // interface thread's).
        std::function<void(const std::string& name, const std::string& text)> arrived;
        // On a transfer thread: posts the failure message.
        std::function<void()> failed;
        CSpeechErrorLog* log = nullptr;
    };

    CSpeechXmlPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, std::string name,
                   std::string address, SHooks hooks);

    void OnReply() override;
    void Finish(uint32_t error, uint32_t code) override;

private:
    const std::string m_name, m_address;
    SHooks m_hooks;
    bool m_replied = false;
};
