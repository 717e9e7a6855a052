#pragma once
// Reads the server's studyopeninfo reply (XML) into an element tree with
// Poco's SAX parser. The reply is outside input: external entities are not
// loaded, a document type declaration is refused (so no entity can blow the
// text up), and the size, the nesting and the number of elements are bounded.
// Text stays UTF-8 as the parser delivers it.

#include <Poco/SAX/ContentHandler.h>
#include <Poco/SAX/LexicalHandler.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "server/IPCTagData.h"

class CStudyOpenInfoParser : public Poco::XML::ContentHandler, public Poco::XML::LexicalHandler {
public:
    static constexpr size_t kMaxReply = 8u << 20;
    static constexpr size_t kMaxDepth = 32;  // elements below the root
    static constexpr size_t kMaxElements = 200000;

    CStudyOpenInfoParser();

    // Parses `text` with `handler`; false on a malformed or refused text or
    // when a bound cut the tree. The tree keeps what was read until then.
    static bool ParseStudyOpenInfo(CStudyOpenInfoParser& handler, const std::string& text);

    // The unnamed root that holds the document element.
    const SIPCTagDataSubItem& Root() const { return m_root; }

    // Content handler.
    void setDocumentLocator(const Poco::XML::Locator*) override {}
    void startDocument() override {}
    void endDocument() override {}
    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) override;
    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override;
    void characters(const Poco::XML::XMLChar ch[], int start, int length) override;
    void ignorableWhitespace(const Poco::XML::XMLChar[], int, int) override {}
    void processingInstruction(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {}
    void startPrefixMapping(const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {}
    void endPrefixMapping(const Poco::XML::XMLString&) override {}
    void skippedEntity(const Poco::XML::XMLString&) override {}
    // Lexical handler: comments, CDATA marks and DTDs change nothing.
    void startDTD(const Poco::XML::XMLString&, const Poco::XML::XMLString&, const Poco::XML::XMLString&) override {}
    void endDTD() override {}
    void startEntity(const Poco::XML::XMLString&) override {}
    void endEntity(const Poco::XML::XMLString&) override {}
    void startCDATA() override {}
    void endCDATA() override {}
    void comment(const Poco::XML::XMLChar[], int, int) override {}

private:
    SIPCTagDataSubItem m_root;
    std::vector<SIPCTagDataSubItem*> m_stack;
    size_t m_skippedDepth = 0;  // open elements below the depth bound
    size_t m_elements = 0;
    bool m_cut = false;
};

// The "studyopeninfo" element for a reply: copies of the "study" elements of
// the first "content" of a "result" root, and "success" = "1". Null when the
// reply has no such root or content.
std::unique_ptr<SIPCTagDataSubItem> BuildStudyOpenInfo(const std::string& reply);
// The element a failed request posts.
std::unique_ptr<SIPCTagDataSubItem> StudyOpenInfoFailure();
