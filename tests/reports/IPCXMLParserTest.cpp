/*
 * Checks partner messages in both directions: commands are encoded as XML and parsed back,
 * received texts are validated and handed to registered handlers, and replies leave through a
 * delivery function. The parser gets that function at construction, so the tests collect outgoing
 * texts in one vector while CHandlerRecorder collects incoming commands in another; comparing the
 * two shows what ran and what was answered. Handlers have to be registered before a text is
 * received, because a parser without any drops its input. The masking of secret attributes in log
 * lines is checked on the formatted line alone.
 */
#include "reports/ipc/IPCXMLParser.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct SDelivered {
    int partner;
    std::string text;
};

// One handler call with its attributes copied out, so a test can inspect them after the callback
// has returned.
struct SHandled {
    int partner;
    std::string transaction, command;
    std::vector<SIPCAttributeData> attributes;
};

// Records what it is handed, under a label of its own.
class CHandlerRecorder final : public IIPCCallback {
public:
    // Holds the vector by reference: several recorders can write into one list, which makes the
    // order of calls between them visible. The vector has to outlive the recorder.
    CHandlerRecorder(std::vector<SHandled>& handled, std::string label) : m_handled(handled), m_label(std::move(label)) {}
    void OnCommand(int partner, const std::string& transaction, const std::string& command,
                   const IIPCParserElementAttrData& attributes) override {
        SHandled seen{partner, transaction, command, {}};
        for (size_t i = 0; i < attributes.GetCount(); ++i) {
            SIPCAttributeData attribute;
            EXPECT_TRUE(attributes.GetName(i, attribute.name));
            EXPECT_TRUE(attributes.GetValueAt(i, attribute.value));
            seen.attributes.push_back(attribute);
        }
        // Each handled command also checks the lookup rules: an unknown name answers false and
        // leaves the output string as it was, and an index equal to the count answers false too.
        std::string unused = "kept";
        EXPECT_FALSE(attributes.GetValue("no such attribute", unused));
        EXPECT_EQ(unused, "kept");
        EXPECT_FALSE(attributes.GetName(attributes.GetCount(), unused));
        if (!m_label.empty()) seen.command = m_label + ":" + command;
        m_handled.push_back(std::move(seen));
    }

private:
    std::vector<SHandled>& m_handled;
    std::string m_label;
};

class PartnerMessagesTest : public ::testing::Test {
protected:
    PartnerMessagesTest()
        : m_messages([this](int partner, const std::string& text) { m_delivered.push_back({partner, text}); },
                     [] { return true; }) {
        // Runs in the constructor body, when all members exist, and gives every partner command
        // the same handler, so only names outside that list count as unknown in these tests.
        for (const std::string& command : PartnerCommandNames()) m_messages.RegisterCommand(command, &m_session);
    }

    std::vector<SDelivered> m_delivered;
    std::vector<SHandled> m_handled;
    CHandlerRecorder m_session{m_handled, ""};
    // Declared last and therefore destroyed first, while the session and the vectors its delivery
    // function writes to still exist.
    CIPCXMLParser m_messages;
};

TEST(PartnerMessageText, CommandsAreWrittenInTheirFixedFormAndReadBack) {
    EXPECT_EQ(EncodeIpcCommand("7", "getstate", {}), "<ipcwindowmessage transactionid=\"7\" ><getstate /></ipcwindowmessage>");
    EXPECT_EQ(EncodeIpcCommand("7", "login", {{"logged", "1"}, {"loginsessionid", "43"}}),
              "<ipcwindowmessage transactionid=\"7\" ><login logged=\"1\" loginsessionid=\"43\" /></ipcwindowmessage>");
    // Markup in a value (or in the partner's own transaction id) cannot break the message.
    const std::string awkward = "a\"b&c'd<e>f\tg\nh\xC3\xA9";
    const std::string text = EncodeIpcCommand("id\"><x/>", "open", {{"message", awkward}});
    // Tab and line feed are written as character references because an XML reader turns the raw
    // characters inside an attribute value into blanks. Without that, the value read back below
    // would not equal the one sent.
    EXPECT_NE(text.find("a&quot;b&amp;c&apos;d&lt;e&gt;f&#9;g&#10;h\xC3\xA9"), std::string::npos) << text;
    // A byte that is no part of UTF-8 is a Latin-1 character: 0xE9 goes as
    // C3 A9, so the message stays well-formed. Cut or overlong sequences too.
    struct SByteCase {
        std::string value, written;
    } bytes[] = {{"\"&\xE9", "&quot;&amp;\xC3\xA9"},
                 {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
                 {"\xC3", "\xC3\x83"},
                 {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
                 {"\xE2\x82\xAC", "\xE2\x82\xAC"},
                 {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"}};
    // A complete UTF-8 sequence passes unchanged, while each byte of a broken one is converted by
    // itself: C0 AF goes out as C3 80 C2 AF. Reading the result back proves that it is
    // well-formed.
    for (const SByteCase& c : bytes) {
        const std::string sent = EncodeIpcCommand("7", "open", {{"v", c.value}});
        EXPECT_EQ(sent, "<ipcwindowmessage transactionid=\"7\" ><open v=\"" + c.written + "\" /></ipcwindowmessage>");
        SIpcMessage back;
        std::string why;
        EXPECT_TRUE(ParseIpcMessage(sent, back, why)) << why;
    }
    SIpcMessage message;
    std::string error;
    ASSERT_TRUE(ParseIpcMessage(text, message, error)) << error;
    EXPECT_EQ(message.transaction, "id\"><x/>");
    ASSERT_EQ(message.commands.size(), 1u);
    EXPECT_EQ(message.commands[0].name, "open");
    ASSERT_EQ(message.commands[0].attributes.size(), 1u);
    EXPECT_EQ(message.commands[0].attributes[0].value, awkward);

    SIPCTagDataSubItem element("getcacheinfo");
    element.AddAttribute("success", "1");
    // Text content is escaped like a value, so the markup in it arrives as characters and not as a
    // nested element, which the receiver would take for a command.
    element.AddText("<cache/>");
    EXPECT_EQ(EncodeIpcElement("9", element),
              "<ipcwindowmessage transactionid=\"9\" ><getcacheinfo success=\"1\">&lt;cache/&gt;</getcacheinfo>"
              "</ipcwindowmessage>");
}

// Every element inside the root is a command, nested ones after their
// parent; the transport's NUL ends the text.
TEST_F(PartnerMessagesTest, KnownCommandsReachTheSessionInDocumentOrder) {
    // The length 6 covers the NUL and the five characters after it; without it the string would
    // end at the NUL and the junk would not be sent at all.
    m_messages.Receive(4, std::string("<ipcwindowmessage transactionid=\"T1\"><open loginsessionid=\"3\">"
                                      "<prefetch expire=\"5\"/></open><getstate/></ipcwindowmessage>") +
                              std::string("\0<junk", 6));
    ASSERT_EQ(m_handled.size(), 3u);
    EXPECT_EQ(m_handled[0].command, "open");
    EXPECT_EQ(m_handled[0].partner, 4);
    EXPECT_EQ(m_handled[0].transaction, "T1");
    ASSERT_EQ(m_handled[0].attributes.size(), 1u);
    EXPECT_EQ(m_handled[0].attributes[0].name, "loginsessionid");
    EXPECT_EQ(m_handled[1].command, "prefetch");
    EXPECT_EQ(m_handled[2].command, "getstate");
    // A handled command gets no automatic reply; whatever the partner is to receive has to be sent
    // explicitly, as below.
    EXPECT_TRUE(m_delivered.empty());
    m_messages.Send(IIPCParser::kAllPartners, "T1", "state", {{"viewstate", "closedView"}});
    ASSERT_EQ(m_delivered.size(), 1u);
    EXPECT_EQ(m_delivered[0].partner, IIPCParser::kAllPartners);
    EXPECT_EQ(m_delivered[0].text,
              "<ipcwindowmessage transactionid=\"T1\" ><state viewstate=\"closedView\" /></ipcwindowmessage>");
}

// What is not a partner message is answered to its sender alone with the
// reason, and nothing of it runs.
TEST_F(PartnerMessagesTest, WhatIsNotACommandIsRefusedToItsSender) {
    std::string many = "<ipcwindowmessage transactionid=\"M\">";
    // The comparison includes the limit, so the message holds one command too many: 17 where 16
    // are allowed.
    for (size_t i = 0; i <= kMaxIpcCommands; ++i) many += "<getstate/>";
    many += "</ipcwindowmessage>";
    struct SCase {
        const char* name;
        std::string text;
        // A message refused as a whole is answered with an element named error; an unknown command
        // is answered under its own name, in the spelling the partner used.
        const char* replyName;
        const char* message;
    } cases[] = {
        {"not XML", "open the study please", "error", "Refused: the text is not well-formed XML."},
        {"cut", "<ipcwindowmessage transactionid=\"C\"><open", "error", "Refused: the text is not well-formed XML."},
        {"entity declaration", "<!DOCTYPE m [<!ENTITY x \"y\">]><ipcwindowmessage>&x;</ipcwindowmessage>", "error",
         "Refused: the text is not well-formed XML."},
        {"other root", "<message><open/></message>", "error", "Refused: the message is not an ipcwindowmessage."},
        {"no command", "<ipcwindowmessage transactionid=\"E\"/>", "error", "Refused: the message names no command."},
        {"too many", many, "error", "Refused: the message holds more than 16 commands."},
        {"unknown command", "<ipcwindowmessage transactionid=\"U\"><getstate/><format disk=\"c\"/></ipcwindowmessage>",
         "format", "Unknown command!"},
        {"command names are exact", "<ipcwindowmessage transactionid=\"U\"><GetState/></ipcwindowmessage>", "GetState",
         "Unknown command!"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_delivered.clear();
        m_messages.Receive(6, c.text);
        // The unknown command case puts the known getstate in front. It must not run either, so
        // all names have to be looked up before the first handler is called.
        EXPECT_TRUE(m_handled.empty());
        ASSERT_EQ(m_delivered.size(), 1u);
        EXPECT_EQ(m_delivered[0].partner, 6);
        SIpcMessage reply;
        std::string error;
        ASSERT_TRUE(ParseIpcMessage(m_delivered[0].text, reply, error)) << error;
        ASSERT_EQ(reply.commands.size(), 1u);
        EXPECT_EQ(reply.commands[0].name, c.replyName);
        const auto& a = reply.commands[0].attributes;
        // Replies have a fixed shape: success=0 comes first and the reason second. The second
        // attribute is compared by value only.
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0].name + "=" + a[0].value, "success=0");
        EXPECT_EQ(a[1].value, c.message);
    }
}

// Several handlers may take one name; each is called in the order of
// registration, for nested commands after the outer one; removing one
// registration leaves the others.
TEST(IPCXMLParserHandlers, EveryHandlerOfANameIsCalledInRegistrationOrderOuterCommandsFirst) {
    std::vector<SDelivered> delivered;
    std::vector<SHandled> handled;
    CIPCXMLParser parser([&](int partner, const std::string& text) { delivered.push_back({partner, text}); },
                         [] { return true; });
    // Without a handler a text is dropped unread: not even refused.
    parser.Receive(2, "not a message");
    EXPECT_TRUE(delivered.empty());

    CHandlerRecorder first(handled, "first"), second(handled, "second");
    parser.RegisterCommand("open", &first);
    parser.RegisterCommand("prefetch", &second);
    parser.RegisterCommand("open", &second);
    parser.Receive(3, "<ipcwindowmessage transactionid=\"N\"><open uid=\"1.2\"><prefetch/></open></ipcwindowmessage>");
    // Two calls for open and one for prefetch. The second handler registered prefetch before open,
    // yet its open call comes first, because document order ranks above the order of registration.
    ASSERT_EQ(handled.size(), 3u);
    EXPECT_EQ(handled[0].command, "first:open");
    EXPECT_EQ(handled[1].command, "second:open");
    EXPECT_EQ(handled[2].command, "second:prefetch");
    EXPECT_EQ(handled[0].transaction, "N");
    ASSERT_EQ(handled[0].attributes.size(), 1u);
    EXPECT_EQ(handled[0].attributes[0].value, "1.2");
    EXPECT_TRUE(delivered.empty());

    handled.clear();
    // A registration is the pair of handler and name, so the second handler loses open but still
    // receives prefetch.
    parser.UnregisterCommand(&second, "open");
    parser.UnregisterCommand(&first, "prefetch");  // not registered so: nothing changes
    parser.Receive(3, "<ipcwindowmessage transactionid=\"O\"><open/><prefetch/></ipcwindowmessage>");
    ASSERT_EQ(handled.size(), 2u);
    EXPECT_EQ(handled[0].command, "first:open");
    EXPECT_EQ(handled[1].command, "second:prefetch");

    // A name with no handler left refuses the message.
    handled.clear();
    // Prefetch still has its handler, so the parser goes on reading texts. The message is
    // therefore refused with a reply, not dropped unread as at the start of this test.
    parser.UnregisterCommand(&first, "open");
    parser.Receive(3, "<ipcwindowmessage transactionid=\"P\"><open/></ipcwindowmessage>");
    EXPECT_TRUE(handled.empty());
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_NE(delivered[0].text.find("Unknown command!"), std::string::npos);
}

// Secrets never reach a log line, in either direction and in any case.
TEST(IPCXMLParserLogging, SecretAttributesAreMaskedInEveryCase) {
    // Names are matched regardless of case and also inside longer ones, as in userPASSWD or
    // loginSessionId. The entry pass shows that a mere part of a secret word is not enough to mask
    // a value.
    const std::vector<SIPCAttributeData> attributes = {
        {"password", "p1"}, {"Password", "p2"}, {"userPASSWD", "p3"}, {"sessionid", "s1"}, {"loginSessionId", "s2"},
        {"accessToken", "t1"}, {"TOKEN", "t2"}, {"user", "reader"}, {"pass", "visible"}};
    const std::string line = IpcLogLine("Sent WMI message: ", "login", "7", attributes);
    EXPECT_EQ(line,
              "Sent WMI message: cmd: \"login\" trs id: \"7\" attrs: password=\"*****\" Password=\"*****\" "
              "userPASSWD=\"*****\" sessionid=\"*****\" loginSessionId=\"*****\" accessToken=\"*****\" "
              "TOKEN=\"*****\" user=\"reader\" pass=\"visible\"");
    // Searching with the quotes around it finds a secret only as a whole attribute value, so the
    // same letters inside another word would not count.
    for (const char* secret : {"p1", "p2", "p3", "s1", "s2", "t1", "t2"})
        EXPECT_EQ(line.find(std::string("\"") + secret + "\""), std::string::npos) << secret;

    std::vector<SDelivered> delivered;
    CIPCXMLParser parser([&](int partner, const std::string& text) { delivered.push_back({partner, text}); },
                         [] { return true; });
    // The mode is off in a new parser until it is set.
    EXPECT_FALSE(parser.GetMode());
    parser.SetMode(true);
    EXPECT_TRUE(parser.GetMode());
}

}  // namespace
