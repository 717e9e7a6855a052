#pragma once
// Lists of name/value pairs, kept in insertion order. Their text form, as
// session bookmarks store it, is one length-prefixed text field whose content
// is, for each pair, a text field of the name and one of the value:
// (Mode, 2), (User, ab) -> "19 4 Mode1 24 User2 ab".

#include <list>
#include <string>
#include <string_view>

struct CPropertyNameValue {
    std::string name;
    std::string value;
};
// The attribute of the inter-process messages: the same two texts.
using SIPCAttributeData = CPropertyNameValue;

class CPropertyNameValueList {
public:
    // Clears the list, reads the outer field and the complete pairs inside it
    // (an incomplete last pair is dropped). True once the outer field was read.
    bool ParseAttributeList(std::string_view& cursor);
    std::string FormatAttributeList() const;
    // Names compare without regard to case.
    CPropertyNameValue* FindAttribute(std::string_view name);
    std::string GetAttribute(std::string_view name) const;
    // Replaces name and value of the entry found, or appends a new one.
    void SetAttribute(std::string_view name, std::string_view value);
    void AddAttribute(std::string_view name, std::string_view value);
    void Clear() { m_entries.clear(); }

    const std::list<CPropertyNameValue>& Entries() const { return m_entries; }

private:
    std::list<CPropertyNameValue> m_entries;
};
