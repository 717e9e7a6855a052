/*
 * Turns partner texts into commands and commands back into texts. Receive parses a text, checks
 * each command name against the known list and only then passes the commands one by one to the
 * handler; a refusal is answered through the same deliverer that carries Send and Broadcast. Both
 * encoders start from the same root tag, so an answer carries the transaction id it was given.
 */
#include "server/PartnerMessages.h"

#include "server/StudyOpenInfoParser.h"
#include "settings/LogWriter.h"

namespace {

constexpr const char* kRoot = "ipcwindowmessage";

const char* const kCommands[] = {"login",      "logoff", "open",     "append",       "modify",         "prefetch",
                                 "closestudy", "close",  "getstate", "getcacheinfo", "closesavedstudy"};

// The root's start tag; the transaction id is escaped like any value, so a
// partner's id cannot break the message it comes back in.
std::string RootStart(const std::string& transaction) {
    std::string out = "<ipcwindowmessage transactionid=\"";
    AppendIpcEscaped(out, transaction);
    out += "\" >";
    return out;
}

}  // namespace

bool IsPartnerCommand(const std::string& name) {
    for (const char* command : kCommands)
        if (name == command) return true;
    return false;
}

bool ParseIpcMessage(const std::string& text, SIpcMessage& message, std::string& error) {
    message = {};
    // A partner's text ends at its first NUL.
    const std::string body = text.substr(0, text.find('\0'));
    CStudyOpenInfoParser reader;
    if (!CStudyOpenInfoParser::ParseStudyOpenInfo(reader, body)) {
        error = "the text is not well-formed XML";
        return false;
    }
    const std::vector<const SIPCTagDataSubItem*> roots = reader.Root().Elements();
    // Exactly one top element with the expected name is accepted; a second root beside it refuses
    // the text.
    if (roots.size() != 1 || roots[0]->name != kRoot) {
        error = "the message is not an ipcwindowmessage";
        return false;
    }
    const SIPCTagDataSubItem& root = *roots[0];
    // The id is stored before the commands are looked at, so a later refusal can still be answered
    // under it. Refusals above this point go out with an empty id.
    if (const std::string* id = root.Attribute("transactionid")) message.transaction = *id;
    // Every element inside the root is a command, in document order.
    std::vector<const SIPCTagDataSubItem*> stack;
    const auto top = root.Elements();
    // Children are pushed last to first because the stack gives back the newest. For a root
    // holding A and C, with B inside A, the pops give A, B, C.
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
        const SIPCTagDataSubItem* element = stack.back();
        stack.pop_back();
        // The check comes before the insertion: 16 commands pass, and the 17th refuses the whole
        // message. The collected commands are cleared, while the transaction id stays for the
        // reply.
        if (message.commands.size() == kMaxIpcCommands) {
            error = "the message holds more than " + std::to_string(kMaxIpcCommands) + " commands";
            message.commands.clear();
            return false;
        }
        message.commands.push_back({element->name, element->attributes});
        const auto inner = element->Elements();
        for (auto it = inner.rbegin(); it != inner.rend(); ++it) stack.push_back(*it);
    }
    if (message.commands.empty()) {
        error = "the message names no command";
        return false;
    }
    return true;
}

std::string EncodeIpcCommand(const std::string& transaction, const std::string& name,
                             const std::vector<SIPCAttributeData>& attributes) {
    std::string out = RootStart(transaction);
    out += '<';
    AppendIpcEscaped(out, name);
    // The blank after the name, and the one after each closing quote, keep the next attribute or
    // the closing slash apart from what precedes it.
    out += ' ';
    for (const SIPCAttributeData& attribute : attributes) {
        AppendIpcEscaped(out, attribute.name);
        out += "=\"";
        AppendIpcEscaped(out, attribute.value);
        out += "\" ";
    }
    out += "/></ipcwindowmessage>";
    return out;
}

std::string EncodeIpcElement(const std::string& transaction, const SIPCTagDataSubItem& element) {
    std::string out = RootStart(transaction);
    element.Write(out);
    out += "</ipcwindowmessage>";
    return out;
}

CPartnerMessages::CPartnerMessages(Deliver deliver, std::function<bool()> hasPartner)
    : m_deliver(std::move(deliver)), m_hasPartner(std::move(hasPartner)) {}

void CPartnerMessages::Receive(int partner, const std::string& text) {
    SIpcMessage message;
    std::string error;
    if (!ParseIpcMessage(text, message, error)) {
        LogPerfEvent(("partner message refused: " + error).c_str());
        m_deliver(partner, EncodeIpcCommand(message.transaction, "error",
                                            {{"success", "0"}, {"message", "Refused: " + error + "."}}));
        return;
    }
    // Unknown names are refused before any command of the message runs.
    for (const SIpcCommand& command : message.commands) {
        // This loop is separate from the one that runs the commands: with a known command first
        // and an unknown one second, neither runs. The reply bears the unknown name, while the log
        // gets its first 64 characters at most.
        if (IsPartnerCommand(command.name)) continue;
        LogPerfEvent(("partner command refused: unknown " + command.name.substr(0, 64)).c_str());
        m_deliver(partner, EncodeIpcCommand(message.transaction, command.name,
                                            {{"success", "0"}, {"message", "Unknown command!"}}));
        return;
    }
    for (const SIpcCommand& command : message.commands) {
        // Arguments may hold a password: only the command's name is logged.
        LogPerfEvent(("partner command " + command.name).c_str());
        // Without a handler the command is logged and nothing is answered.
        if (m_handler) m_handler(partner, message.transaction, command.name, command.attributes);
    }
}

// A missing query function counts as no partner. The deliverer has no such test and must be set at
// construction, since calling an empty std::function throws.
bool CPartnerMessages::HasPartner() { return m_hasPartner && m_hasPartner(); }

void CPartnerMessages::Send(int partner, const std::string& transaction, const std::string& name,
                            const std::vector<SIPCAttributeData>& attributes) {
    m_deliver(partner, EncodeIpcCommand(transaction, name, attributes));
}

void CPartnerMessages::Broadcast(int partner, const std::string& transaction, const SIPCTagDataSubItem& element) {
    m_deliver(partner, EncodeIpcElement(transaction, element));
}
