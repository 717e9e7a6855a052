/*
 * Checks how partner messages are written as text and how received ones are sorted. Encoded text
 * is read back through ParseIpcMessage, so writing and reading are held to the same form. The
 * fixture gives CPartnerMessages recording callbacks: one keeps what would go out to a partner,
 * the other what reaches the command handler. A test calls Receive or Send and reads those records
 * straight after, so both callbacks have to run before the call returns.
 */
#include "server/PartnerMessages.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct SDelivered {
    int partner;
    std::string text;
};

struct SHandled {
    int partner;
    std::string transaction, command;
    std::vector<SIPCAttributeData> attributes;
};

class PartnerMessagesTest : public ::testing::Test {
protected:
    PartnerMessagesTest()
        : m_messages([this](int partner, const std::string& text) { m_delivered.push_back({partner, text}); },
                     [] { return true; }) {
        m_messages.SetHandler([this](int partner, const std::string& transaction, const std::string& command,
                                     const std::vector<SIPCAttributeData>& attributes) {
            m_handled.push_back({partner, transaction, command, attributes});
        });
    }

    // Both vectors stand before m_messages, so they are built before it and destroyed after it.
    // The callbacks given to m_messages push into them through the captured this.
    std::vector<SDelivered> m_delivered;
    std::vector<SHandled> m_handled;
    CPartnerMessages m_messages;
};

TEST(PartnerMessageText, CommandsAreWrittenInTheirFixedFormAndReadBack) {
    EXPECT_EQ(EncodeIpcCommand("7", "getstate", {}), "<ipcwindowmessage transactionid=\"7\" ><getstate /></ipcwindowmessage>");
    EXPECT_EQ(EncodeIpcCommand("7", "login", {{"logged", "1"}, {"loginsessionid", "43"}}),
              "<ipcwindowmessage transactionid=\"7\" ><login logged=\"1\" loginsessionid=\"43\" /></ipcwindowmessage>");
    // Markup in a value (or in the partner's own transaction id) cannot break the message.
    const std::string awkward = "a\"b&c'd<e>f\tg\nh\xC3\xA9";
    // Copied raw, this transaction id would close its attribute and add an element x to the
    // message.
    const std::string text = EncodeIpcCommand("id\"><x/>", "open", {{"message", awkward}});
    // Tab and newline must be written as character references: an XML reader turns raw ones inside
    // an attribute into spaces, and the value read back would differ. The two UTF-8 bytes at the
    // end pass unchanged.
    EXPECT_NE(text.find("a&quot;b&amp;c&apos;d&lt;e&gt;f&#9;g&#10;h\xC3\xA9"), std::string::npos) << text;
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
    // Text is escaped as character data, so "<cache/>" stays the content of getcacheinfo and is
    // not read as a further command.
    element.AddText("<cache/>");
    EXPECT_EQ(EncodeIpcElement("9", element),
              "<ipcwindowmessage transactionid=\"9\" ><getcacheinfo success=\"1\">&lt;cache/&gt;</getcacheinfo>"
              "</ipcwindowmessage>");
}

// Every element inside the root is a command, nested ones after their
// parent; the transport's NUL ends the text.
TEST_F(PartnerMessagesTest, KnownCommandsReachTheSessionInDocumentOrder) {
    // The explicit length 6 takes the NUL and the five characters after it; without it the string
    // would end at the NUL and add nothing. Read as part of the message, "<junk" would make it
    // malformed.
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
    EXPECT_TRUE(m_delivered.empty());
    // A send to all partners is one delivery carrying kAllPartners, not one for each partner.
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
    // The "<=" makes one command more than the limit: 17 where 16 are allowed.
    for (size_t i = 0; i <= kMaxIpcCommands; ++i) many += "<getstate/>";
    many += "</ipcwindowmessage>";
    struct SCase {
        const char* name;
        std::string text;
        // "error" when the message as a whole is refused, otherwise the unknown command's own name
        // as it was spelled.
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
        // The cases share one fixture. Replies are cleared for each case, but m_handled is not: a
        // command run by an earlier case would fail the later ones too.
        m_delivered.clear();
        m_messages.Receive(6, c.text);
        // In the "unknown command" case a known getstate comes before format, so the names have to
        // be checked for the whole message before the first command is handed on.
        EXPECT_TRUE(m_handled.empty());
        ASSERT_EQ(m_delivered.size(), 1u);
        EXPECT_EQ(m_delivered[0].partner, 6);
        SIpcMessage reply;
        std::string error;
        ASSERT_TRUE(ParseIpcMessage(m_delivered[0].text, reply, error)) << error;
        ASSERT_EQ(reply.commands.size(), 1u);
        EXPECT_EQ(reply.commands[0].name, c.replyName);
        const auto& a = reply.commands[0].attributes;
        ASSERT_EQ(a.size(), 2u);
        EXPECT_EQ(a[0].name + "=" + a[0].value, "success=0");
        EXPECT_EQ(a[1].value, c.message);
    }
}

}  // namespace
