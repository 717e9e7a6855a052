#pragma once
// Which attachment-like objects of a study the viewer hides: the launch
// text's "Attachment Visibility" value, "name:value|name:value", where the
// value HIDDEN hides the name and NO keeps it shown (values in any case;
// names compared as they are written). A name given both ways is shown.
#include <set>
#include <string>
#include <string_view>

class CAttachmentVisibility {
public:
    // The list of a launch-text value (empty: nothing hidden).
    static CAttachmentVisibility Parse(std::string_view text);
    bool IsShown(const std::string& name) const;
    bool IsEmpty() const { return m_no.empty() && m_hidden.empty(); }

private:
    std::set<std::string, std::less<>> m_no;
    std::set<std::string, std::less<>> m_hidden;
};
