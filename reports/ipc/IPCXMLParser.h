#pragma once
// The partner programs' messages in both directions: an "ipcwindowmessage"
// root with a "transactionid" attribute and one element named after the
// command, its arguments as attributes. Received texts are outside input
// (any process of the user may send them): a text that is not such a
// message, or a command the viewer does not know, is refused to the partner
// that sent it with a reply that says why; nothing of it reaches the
// session. Each command element (nested ones too, outer first) goes to the
// handlers registered for its name. Replies go out through a deliverer (the local channel), to one
// partner or to all (IIPCParser::kAllPartners).

#include <atomic>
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

// The switch of the exchange's log lines ("Frame/Maintain/EnableWMILogging").
constexpr const char* kIpcLoggingSetting = "Frame/Maintain/EnableWMILogging";

// Whether an attribute's value is a secret that a log line never shows:
// its name holds "password", "passwd", "sessionid" or "token", in any case.
bool IsSecretIpcAttribute(const std::string& name);
// The log line of one command: "<prefix>cmd: \"name\" trs id: \"id\" attrs:"
// and each attribute as ` name="value"`, secrets as "*****".
std::string IpcLogLine(const char* prefix, const std::string& name, const std::string& transaction,
                       const std::vector<SIPCAttributeData>& attributes);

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
// Their names, in the order the session registers them.
const std::vector<std::string>& PartnerCommandNames();

class CIPCXMLParser final : public IIPCParser {
public:
    // Hands one message text to a partner (or every partner); any thread.
    using Deliver = std::function<void(int partner, const std::string& text)>;
    CIPCXMLParser(Deliver deliver, std::function<bool()> hasPartner);

    // Handlers of a command name, called in the order they were registered
    // on the thread that calls Receive; a name may have several. Filled at
    // start-up, before the first Receive; the handler is not owned.
    void RegisterCommand(const std::string& name, IIPCCallback* handler);
    // Removes the first registration of that handler for exactly that name.
    void UnregisterCommand(IIPCCallback* handler, const std::string& name);

    // Log lines of every message sent and of every command received.
    void SetMode(bool logging) { m_logging.store(logging); }
    bool GetMode() const { return m_logging.load(); }

    // One text a partner sent. A command no handler takes refuses the whole
    // message; with no handler registered at all the text is dropped unread.
    void Receive(int partner, const std::string& text);

    bool HasPartner() override;
    void Send(int partner, const std::string& transaction, const std::string& name,
              const std::vector<SIPCAttributeData>& attributes) override;
    void Broadcast(int partner, const std::string& transaction, const SIPCTagDataSubItem& element) override;

private:
    Deliver m_deliver;
    std::function<bool()> m_hasPartner;
    struct SIPCData {
        std::string name;
        IIPCCallback* handler;
    };
    std::vector<SIPCData> m_handlers;
    std::atomic<bool> m_logging{false};
};
