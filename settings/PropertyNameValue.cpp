/*
 * Converts a list of name/value pairs to and from nested length-prefixed text and looks entries up
 * by name with a linear search.
 */
#include "settings/PropertyNameValue.h"

#include "settings/TextCase.h"
#include "settings/TextHelpers.h"

bool CPropertyNameValueList::ParseAttributeList(std::string_view& cursor) {
    // Cleared before reading, so a failed outer field leaves an empty list, not the old entries.
    m_entries.clear();
    std::string body;
    if (!ReadTextField(cursor, body)) return false;
    std::string_view inner(body);
    for (;;) {
        CPropertyNameValue pair;
        // A pair is stored only after both reads succeed; running out of text ends the loop
        // normally.
        if (!ReadTextField(inner, pair.name) || !ReadTextField(inner, pair.value)) break;
        m_entries.push_back(std::move(pair));
    }
    return true;
}

std::string CPropertyNameValueList::FormatAttributeList() const {
    std::string body;
    for (const CPropertyNameValue& pair : m_entries) {
        WriteTextField(body, pair.name);
        WriteTextField(body, pair.value);
    }
    // The second wrapping gives the body its own length, which lets the parser find where the list
    // ends.
    std::string text;
    WriteTextField(text, body);
    return text;
}

CPropertyNameValue* CPropertyNameValueList::FindAttribute(std::string_view name) {
    for (CPropertyNameValue& pair : m_entries)
        if (EqualNoCase(pair.name, name)) return &pair;
    return nullptr;
}

std::string CPropertyNameValueList::GetAttribute(std::string_view name) const {
    for (const CPropertyNameValue& pair : m_entries)
        if (EqualNoCase(pair.name, name)) return pair.value;
    return {};
}

void CPropertyNameValueList::SetAttribute(std::string_view name, std::string_view value) {
    if (CPropertyNameValue* found = FindAttribute(name)) {
        // The name is replaced too, so its letter case follows the latest call.
        found->name = name;
        found->value = value;
        return;
    }
    AddAttribute(name, value);
}

// Does not look for duplicates; lookups then return the earliest entry.
void CPropertyNameValueList::AddAttribute(std::string_view name, std::string_view value) {
    m_entries.push_back(CPropertyNameValue{std::string(name), std::string(value)});
}
