#pragma once
// The partner programs' messages in both directions: an "ipcwindowmessage"
// root with a "transactionid" attribute and one element named after the
// command, its arguments as attributes. Received texts are outside input
// (any process of the user may send them): a text that is not such a
// message, or a command the viewer does not know, is refused to the partner
// that sent it with a reply that says why; nothing of it reaches the
// session. Replies go out through a deliverer (the local channel), to one
// partner or to all (IIPCParser::kAllPartners).

#include <functional>
#include <string>
#include <vector>

#include "server/IPCParser.h"

// One received message: its transaction id and its command elements in
// document order (nested ones included).
struct SIpcCommand {
    std::string name;
    std::vector<SIPCAttributeData> attributes;
};
struct SIpcMessage {
    std::string transaction;
    std::vector<SIpcCommand> commands;
};

// Commands a message may carry; more are refused.
constexpr size_t kMaxIpcCommands = 16;

// Reads a partner's text (up to its first NUL); false with the reason when
// it is not a message of this form.
bool ParseIpcMessage(const std::string& text, SIpcMessage& message, std::string& error);
// A command message: the root, one element with the attributes, values escaped.
std::string EncodeIpcCommand(const std::string& transaction, const std::string& name,
                             const std::vector<SIPCAttributeData>& attributes);
// An element message: the root around a ready-made element tree.
std::string EncodeIpcElement(const std::string& transaction, const SIPCTagDataSubItem& element);

// The partner commands the session answers.
bool IsPartnerCommand(const std::string& name);

class CPartnerMessages final : public IIPCParser {
public:
    // Hands one message text to a partner (or every partner); any thread.
    using Deliver = std::function<void(int partner, const std::string& text)>;
    using Handler = std::function<void(int partner, const std::string& transaction, const std::string& command,
                                       const std::vector<SIPCAttributeData>& attributes)>;

    CPartnerMessages(Deliver deliver, std::function<bool()> hasPartner);

    // The session's command handler; called on the thread that calls Receive.
    void SetHandler(Handler handler) { m_handler = std::move(handler); }

    // One text a partner sent.
    void Receive(int partner, const std::string& text);

    bool HasPartner() override;
    void Send(int partner, const std::string& transaction, const std::string& name,
              const std::vector<SIPCAttributeData>& attributes) override;
    void Broadcast(int partner, const std::string& transaction, const SIPCTagDataSubItem& element) override;

private:
    Deliver m_deliver;
    std::function<bool()> m_hasPartner;
    Handler m_handler;
};
