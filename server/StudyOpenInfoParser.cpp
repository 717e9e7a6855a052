/*
 * Builds an element tree from SAX events and takes the studies out of it. m_stack holds the path
 * of open elements from m_root down: a start tag adds a child to the top and pushes it, text goes
 * to the top, and an end tag pops it. Elements beyond a bound are counted in m_skippedDepth
 * instead of stored, and m_cut then makes the parse report failure although the tree stays usable.
 */
#include "server/StudyOpenInfoParser.h"

#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/XMLReader.h>

#include <cstring>

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A declaration anywhere before the document element starts a DTD; the
// server's reply never has one.
bool HasDocumentType(const std::string& text) { return text.find("<!DOCTYPE") != std::string::npos; }

}  // namespace

// The root stays at the bottom of the stack, so the document element has a parent like any other
// element.
CStudyOpenInfoParser::CStudyOpenInfoParser() { m_stack.push_back(&m_root); }

bool CStudyOpenInfoParser::ParseStudyOpenInfo(CStudyOpenInfoParser& handler, const std::string& text) {
    // Both checks come before the parser sees a byte, so a refused text leaves the tree empty.
    if (text.size() > kMaxReply || HasDocumentType(text)) return false;
    try {
        Poco::XML::SAXParser parser;
        parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, true);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_GENERAL_ENTITIES, false);
        parser.setFeature(Poco::XML::XMLReader::FEATURE_EXTERNAL_PARAMETER_ENTITIES, false);
        parser.setContentHandler(&handler);
        // The property travels as an untyped pointer. The handler has two bases, so without the
        // cast the parser would get the address of the whole object instead of its LexicalHandler
        // part.
        parser.setProperty(Poco::XML::XMLReader::PROPERTY_LEXICAL_HANDLER,
                           static_cast<Poco::XML::LexicalHandler*>(&handler));
        parser.parseMemoryNP(text.data(), text.size());
    } catch (const Poco::Exception&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
    return !handler.m_cut;
}

void CStudyOpenInfoParser::startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                                        const Poco::XML::XMLString& qname, const Poco::XML::Attributes& attributes) {
    // The stack counts the root too: with 32 elements open its size is 33, so the next one is
    // skipped. Once one is skipped, everything inside it is as well, and each start is counted so
    // that its end tag finds the match.
    if (m_skippedDepth > 0 || m_stack.size() > kMaxDepth || m_elements >= kMaxElements) {
        ++m_skippedDepth;
        m_cut = true;
        return;
    }
    ++m_elements;
    SIPCTagDataSubItem& element = m_stack.back()->AddChildItem(qname);
    for (int i = 0; i < attributes.getLength(); ++i)
        element.AddAttribute(attributes.getLocalName(i), attributes.getValue(i));
    m_stack.push_back(&element);
}

void CStudyOpenInfoParser::endElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                                      const Poco::XML::XMLString&) {
    // The end of a skipped element must not pop the stack, since its start pushed nothing.
    if (m_skippedDepth > 0) {
        --m_skippedDepth;
        return;
    }
    if (m_stack.size() > 1) m_stack.pop_back();
}

void CStudyOpenInfoParser::characters(const Poco::XML::XMLChar ch[], int start, int length) {
    // Text inside a skipped element is dropped; otherwise it would land in the nearest stored
    // ancestor.
    if (m_skippedDepth > 0 || length <= 0) return;
    const char* begin = ch + start;
    const char* end = begin + length;
    while (end > begin && IsSpace(end[-1])) --end;
    while (begin < end && IsSpace(*begin)) ++begin;
    // A run of nothing but white space, such as the indentation between tags, adds no text node.
    if (begin == end) return;
    m_stack.back()->AddText(std::string(begin, end));
}

std::unique_ptr<SIPCTagDataSubItem> BuildStudyOpenInfo(const std::string& reply) {
    CStudyOpenInfoParser parser;
    // What was read before an error still counts.
    CStudyOpenInfoParser::ParseStudyOpenInfo(parser, reply);
    const std::vector<const SIPCTagDataSubItem*> top = parser.Root().Elements();
    if (top.empty() || top.front()->name != "result") return nullptr;
    const SIPCTagDataSubItem* content = top.front()->FindElement("content");
    if (!content) return nullptr;
    auto info = std::make_unique<SIPCTagDataSubItem>("studyopeninfo");
    // The studies are cloned because the parser, and its tree with it, goes when this function
    // returns.
    for (const SIPCTagDataSubItem* child : content->Elements())
        if (child->name == "study") info->children.push_back(child->Clone());
    info->AddAttribute("success", "1");
    return info;
}

std::unique_ptr<SIPCTagDataSubItem> StudyOpenInfoFailure() {
    auto info = std::make_unique<SIPCTagDataSubItem>("studyopeninfo");
    info->AddAttribute("message", "Server error!");
    info->AddAttribute("success", "0");
    return info;
}
