/*
 * Turns a partner's XML text into commands for registered handlers, and answers back into XML.
 * Receive parses the whole message, checks that each command name has a handler, and only then
 * runs the commands in document order; a message that fails either check gets one error reply
 * through m_deliver. Send and Broadcast wrap their content in the same root element, which carries
 * the transaction id. Log lines with attributes go through IpcLogLine, which masks the secret
 * values.
 */
#include "reports/ipc/IPCXMLParser.h"

#include <algorithm>
#include <cctype>

#include "server/StudyOpenInfoParser.h"
#include "settings/LogWriter.h"

namespace {

constexpr const char* kRoot = "ipcwindowmessage";


// The root's start tag; the transaction id is escaped like any value, so a
// partner's id cannot break the message it comes back in.
std::string RootStart(const std::string& transaction) {
    std::string out = "<ipcwindowmessage transactionid=\"";
    AppendIpcEscaped(out, transaction);
    out += "\" >";
    return out;
}

}  // namespace

const std::vector<std::string>& PartnerCommandNames() {
    static const std::vector<std::string> names = {"login",      "logoff", "open",     "append",       "modify",
                                                   "prefetch",   "closestudy", "close", "getstate", "getcacheinfo",
                                                   "closesavedstudy"};
    return names;
}

bool IsPartnerCommand(const std::string& name) {
    const auto& names = PartnerCommandNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Matches any part of the name in any case: "UserPassword" becomes "userpassword", which contains
// "password", so its value is masked in the log.
bool IsSecretIpcAttribute(const std::string& name) {
    std::string lower = name;
    // The cast matters: tolower is undefined for negative values, which a plain char can give for
    // bytes above 127.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* secret : {"password", "passwd", "sessionid", "token"})
        if (lower.find(secret) != std::string::npos) return true;
    return false;
}

std::string IpcLogLine(const char* prefix, const std::string& name, const std::string& transaction,
                       const std::vector<SIPCAttributeData>& attributes) {
    std::string line = prefix;
    line += "cmd: \"" + name + "\" trs id: \"" + transaction + "\" attrs:";
    for (const SIPCAttributeData& attribute : attributes)
        line += " " + attribute.name + "=\"" + (IsSecretIpcAttribute(attribute.name) ? "*****" : attribute.value) + "\"";
    return line;
}

// On failure the commands are left empty and error is set. The transaction id is still filled in
// when the root was readable, so the refusal can carry it.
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
    if (roots.size() != 1 || roots[0]->name != kRoot) {
        error = "the message is not an ipcwindowmessage";
        return false;
    }
    const SIPCTagDataSubItem& root = *roots[0];
    // Taken before the commands are gathered, so that the refusals further down keep the id. A
    // root without one leaves it empty.
    if (const std::string* id = root.Attribute("transactionid")) message.transaction = *id;
    // Every element inside the root is a command, in document order.
    std::vector<const SIPCTagDataSubItem*> stack;
    const auto top = root.Elements();
    // Pushed in reverse because the last one pushed is popped first. For A holding B, followed by
    // C, the stack is C, A; A is popped and pushes B, then B and C follow, giving A, B, C.
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
        const SIPCTagDataSubItem* element = stack.back();
        stack.pop_back();
        // Checked before adding, so exactly kMaxIpcCommands pass and one more refuses the whole
        // message. The ones gathered so far are dropped, so none of them can run.
        if (message.commands.size() == kMaxIpcCommands) {
            error = "the message holds more than " + std::to_string(kMaxIpcCommands) + " commands";
            message.commands.clear();
            return false;
        }
        // The nesting is not kept: an inner element becomes a command of its own after its parent.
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

// Names are escaped as well as values, since Receive sends a partner's own unknown command name
// back through here.
std::string EncodeIpcCommand(const std::string& transaction, const std::string& name,
                             const std::vector<SIPCAttributeData>& attributes) {
    std::string out = RootStart(transaction);
    out += '<';
    AppendIpcEscaped(out, name);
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

// Only the transaction id is escaped here; the element's text is whatever its own Write produces.
std::string EncodeIpcElement(const std::string& transaction, const SIPCTagDataSubItem& element) {
    std::string out = RootStart(transaction);
    element.Write(out);
    out += "</ipcwindowmessage>";
    return out;
}

CIPCXMLParser::CIPCXMLParser(Deliver deliver, std::function<bool()> hasPartner)
    : m_deliver(std::move(deliver)), m_hasPartner(std::move(hasPartner)) {}

void CIPCXMLParser::RegisterCommand(const std::string& name, IIPCCallback* handler) {
    // A null handler is dropped here, which lets Receive call each entry unchecked. Registering
    // the same pair twice makes the handler run twice per command.
    if (handler) m_handlers.push_back({name, handler});
}

// Removes the first matching pair only, so a pair registered twice needs two calls. An unknown
// pair changes nothing.
void CIPCXMLParser::UnregisterCommand(IIPCCallback* handler, const std::string& name) {
    const auto it = std::find_if(m_handlers.begin(), m_handlers.end(),
                                 [&](const SIPCData& data) { return data.handler == handler && data.name == name; });
    if (it != m_handlers.end()) m_handlers.erase(it);
}

void CIPCXMLParser::Receive(int partner, const std::string& text) {
    // With no handler registered the text is dropped unparsed, and the partner gets no reply.
    if (m_handlers.empty()) return;
    SIpcMessage message;
    std::string error;
    if (!ParseIpcMessage(text, message, error)) {
        LogPerfEvent(("partner message refused: " + error).c_str());
        m_deliver(partner, EncodeIpcCommand(message.transaction, "error",
                                            {{"success", "0"}, {"message", "Refused: " + error + "."}}));
        return;
    }
    // Names no handler takes are refused before any command of the message runs.
    for (const SIpcCommand& command : message.commands) {
        if (std::any_of(m_handlers.begin(), m_handlers.end(),
                        [&](const SIPCData& data) { return data.name == command.name; }))
            continue;
        // The log takes at most 64 characters of the name, while the reply repeats it in full.
        LogPerfEvent(("partner command refused: unknown " + command.name.substr(0, 64)).c_str());
        m_deliver(partner, EncodeIpcCommand(message.transaction, command.name,
                                            {{"success", "0"}, {"message", "Unknown command!"}}));
        // One unknown name stops the whole message: with "open" followed by an unhandled name,
        // "open" does not run either, and the reply names the unhandled one.
        return;
    }
    // Read once, so all commands of a message are logged the same way: with masked attributes, or
    // by name only.
    const bool logging = GetMode();
    for (const SIpcCommand& command : message.commands) {
        if (logging)
            LogPerfEvent(IpcLogLine("WMI received message: ", command.name, message.transaction, command.attributes).c_str());
        else
            LogPerfEvent(("partner command " + command.name).c_str());
        const CIPCParserElementAttrData attributes(command.attributes);
        // A handler may register no further ones, so the list stands still.
        for (const SIPCData& data : m_handlers)
            if (data.name == command.name) data.handler->OnCommand(partner, message.transaction, data.name, attributes);
    }
}

// Without a callback the answer is no.
bool CIPCXMLParser::HasPartner() { return m_hasPartner && m_hasPartner(); }

void CIPCXMLParser::Send(int partner, const std::string& transaction, const std::string& name,
                         const std::vector<SIPCAttributeData>& attributes) {
    // HasPartner decides only about the log line; the message goes to m_deliver in either case.
    if (GetMode() && HasPartner()) LogPerfEvent(IpcLogLine("Sent WMI message: ", name, transaction, attributes).c_str());
    m_deliver(partner, EncodeIpcCommand(transaction, name, attributes));
}

void CIPCXMLParser::Broadcast(int partner, const std::string& transaction, const SIPCTagDataSubItem& element) {
    m_deliver(partner, EncodeIpcElement(transaction, element));
}
