/*
 * Parses the visibility text into two name sets and answers from them whether a name is shown;
 * names in neither set are shown.
 */
#include "dicom/AttachmentVisibility.h"

#include <cctype>
#include <vector>

CAttachmentVisibility CAttachmentVisibility::Parse(std::string_view text) {
    std::vector<std::string_view> tokens;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find_first_of(":|", start);
        const size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start) tokens.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    CAttachmentVisibility list;
    // Both separators split alike, so names and values pair by position: "A:HIDDEN|B:no" gives A,
    // HIDDEN, B, no. Values other than NO and HIDDEN are ignored.
    for (size_t i = 0; i < tokens.size(); i += 2) {
        std::string value(i + 1 < tokens.size() ? tokens[i + 1] : std::string_view());
        for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (value == "NO")
            list.m_no.emplace(tokens[i]);
        else if (value == "HIDDEN")
            list.m_hidden.emplace(tokens[i]);
    }
    return list;
}

bool CAttachmentVisibility::IsShown(const std::string& name) const {
    return m_hidden.find(name) == m_hidden.end() || m_no.find(name) != m_no.end();
}
