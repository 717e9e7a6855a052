/*
 * Reads one set-up file and reports the outcome through the hooks: a reply's text goes to arrived,
 * an error with no reply goes to failed and the log. The m_replied flag, shared by OnReply and
 * Finish, keeps to one outcome per read.
 */
#include "reports/dictation/SpeechXmlPump.h"

#include "reports/dictation/SpeechTemplates.h"

std::string SpeechSetupFileAddress(const std::string& scheme, const std::string& host, int port,
                                   const std::string& name) {
    return scheme + "://" + host + ":" + std::to_string(port) + "/" + name;
}

CSpeechXmlPump::CSpeechXmlPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                               std::string name, std::string address, SHooks hooks)
    : CTempPump(list, connection, cache, 0, address, kPriority),
      m_name(std::move(name)),
      m_address(std::move(address)),
      m_hooks(std::move(hooks)) {
    m_transient = true;
}

void CSpeechXmlPump::OnReply() {
    m_replied = true;
    if (m_hooks.arrived) m_hooks.arrived(m_name, ReplyText());
}

// An error after a reply goes unreported, as the text was already handed over. The base Finish
// runs either way.
void CSpeechXmlPump::Finish(uint32_t error, uint32_t code) {
    if (error != 0 && !m_replied) {
        m_replied = true;  // said once
        if (m_hooks.failed) m_hooks.failed();
        if (m_hooks.log) m_hooks.log->Write("\n Failed to download speech engine setup file : " + m_address + " \n   ");
    }
    CTempPump::Finish(error, code);
}
