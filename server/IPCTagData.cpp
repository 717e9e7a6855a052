/*
 * A small XML tree for the inter-process messages is built, searched, copied and written as text
 * here. Elements own their children, which are either further elements or text, and names, values
 * and text are kept raw. Escaping happens only in Write, through AppendIpcEscaped, which also
 * turns stray bytes into UTF-8. Write and CloneItem walk the tree with a stack of their own
 * instead of recursion.
 */
#include "server/IPCTagData.h"

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
size_t Utf8SequenceAt(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t length = 0;
    // The narrowed ranges refuse overlong forms (after 0xE0 and 0xF0), surrogates (after 0xED) and
    // values above U+10FFFF (after 0xF4). Leads 0xC0 and 0xC1 could only start overlong forms and
    // fall through to 0.
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else
        return 0;
    // Must come before the continuation bytes are read: a sequence cut off by the end of the text
    // counts as malformed.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

}  // namespace

void AppendIpcEscaped(std::string& out, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) {
            // UTF-8 goes on as it is; any other byte is a Latin-1 character
            // (older partners and settings texts), written as its UTF-8 form so
            // that the message stays well-formed.
            if (const size_t length = Utf8SequenceAt(text, i)) {
                out.append(text, i, length);
                // The loop's own increment steps over the last byte of the sequence.
                i += length - 1;
            } else {
                // The two bytes hold the upper two and lower six bits: a lone 0xE9 becomes 0xC3
                // 0xA9. Only this one byte is consumed, so the next is judged afresh.
                out += char(0xC0 | (byte >> 6));
                out += char(0x80 | (byte & 0x3F));
            }
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            // Tab and newline go out as character references because an XML parser would turn them
            // into spaces inside an attribute value.
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            default: out += c;
        }
    }
}


// The text must be stored unescaped; "&amp;" put in here would go out as "&amp;amp;".
void SIPCTagDataText::Write(std::string& out) const { AppendIpcEscaped(out, text); }

std::unique_ptr<SIPCTagData> SIPCTagDataText::Clone() const {
    auto copy = std::make_unique<SIPCTagDataText>();
    copy->text = text;
    return copy;
}

// The child is a separate heap object, so the returned reference stays good while more children
// are added, for as long as this item keeps the child.
SIPCTagDataSubItem& SIPCTagDataSubItem::AddChildItem(std::string tag) {
    auto child = std::make_unique<SIPCTagDataSubItem>(std::move(tag));
    SIPCTagDataSubItem& added = *child;
    children.push_back(std::move(child));
    return added;
}

SIPCTagDataText& SIPCTagDataSubItem::AddText(std::string text) {
    auto child = std::make_unique<SIPCTagDataText>();
    child->text = std::move(text);
    SIPCTagDataText& added = *child;
    children.push_back(std::move(child));
    return added;
}

// Duplicate names are not checked: both are written, while Attribute finds the first. Use the
// returned reference before adding another attribute.
SIPCAttributeData& SIPCTagDataSubItem::AddAttribute(std::string attributeName, std::string value) {
    attributes.push_back({std::move(attributeName), std::move(value)});
    return attributes.back();
}

const std::string* SIPCTagDataSubItem::Attribute(const std::string& attributeName) const {
    for (const auto& attribute : attributes)
        if (attribute.name == attributeName) return &attribute.value;
    return nullptr;
}

// Direct children only, in document order. The pointers are borrowed and end with the children
// they point to.
std::vector<const SIPCTagDataSubItem*> SIPCTagDataSubItem::Elements() const {
    std::vector<const SIPCTagDataSubItem*> elements;
    for (const auto& child : children)
        if (const auto* element = dynamic_cast<const SIPCTagDataSubItem*>(child.get())) elements.push_back(element);
    return elements;
}

const SIPCTagDataSubItem* SIPCTagDataSubItem::FindElement(const std::string& tag) const {
    for (const auto* element : Elements())
        if (element->name == tag) return element;
    return nullptr;
}

// Text inside child elements is left out: for a<b>c</b>d the result is "ad".
std::string SIPCTagDataSubItem::Text() const {
    std::string text;
    for (const auto& child : children)
        if (const auto* part = dynamic_cast<const SIPCTagDataText*>(child.get())) text += part->text;
    return text;
}

void SIPCTagDataSubItem::Write(std::string& out) const {
    // Iterative: a deep tree must not exhaust the stack.
    struct SFrame {
        const SIPCTagDataSubItem* item;
        size_t next;
    };
    auto open = [&out](const SIPCTagDataSubItem& item) {
        out += '<';
        AppendIpcEscaped(out, item.name);
        for (const auto& attribute : item.attributes) {
            out += ' ';
            AppendIpcEscaped(out, attribute.name);
            out += "=\"";
            AppendIpcEscaped(out, attribute.value);
            out += '"';
        }
        // A childless element is closed here and must not be pushed, or it would get a second end
        // tag.
        out += item.children.empty() ? "/>" : ">";
    };
    std::vector<SFrame> stack;
    open(*this);
    if (!children.empty()) stack.push_back({this, 0});
    while (!stack.empty()) {
        SFrame& top = stack.back();
        // All children are out, so the end tag is due. An element a with the text x and an empty
        // child b gives <a>x<b/></a>.
        if (top.next == top.item->children.size()) {
            out += "</";
            AppendIpcEscaped(out, top.item->name);
            out += '>';
            stack.pop_back();
            continue;
        }
        // The index moves on before any push, since push_back may reallocate the stack and leave
        // top dangling.
        const SIPCTagData* child = top.item->children[top.next++].get();
        if (const auto* element = dynamic_cast<const SIPCTagDataSubItem*>(child)) {
            open(*element);
            if (!element->children.empty()) stack.push_back({element, 0});
        } else {
            child->Write(out);
        }
    }
}

std::unique_ptr<SIPCTagData> SIPCTagDataSubItem::Clone() const { return CloneItem(); }

std::unique_ptr<SIPCTagDataSubItem> SIPCTagDataSubItem::CloneItem() const {
    auto copy = std::make_unique<SIPCTagDataSubItem>(name);
    copy->attributes = attributes;
    // Iterative for the same reason as Write.
    std::vector<std::pair<const SIPCTagDataSubItem*, SIPCTagDataSubItem*>> work{{this, copy.get()}};
    while (!work.empty()) {
        // Copied by value, because the entry is popped at once and emplace_back below may move the
        // rest.
        auto [from, to] = work.back();
        work.pop_back();
        for (const auto& child : from->children) {
            if (const auto* element = dynamic_cast<const SIPCTagDataSubItem*>(child.get())) {
                // Siblings are added in their order here, so taking the work from the back changes
                // only when subtrees are filled, not where they stand. The pointer to added stays
                // valid as its parent gains children.
                SIPCTagDataSubItem& added = to->AddChildItem(element->name);
                added.attributes = element->attributes;
                work.emplace_back(element, &added);
            } else {
                // Only non-element children come here, so their Clone does not bring the recursion
                // back.
                to->children.push_back(child->Clone());
            }
        }
    }
    return copy;
}
