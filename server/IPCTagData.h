#pragma once
// The element tree of the inter-process XML messages: elements with
// name/value attributes and children, and text children. Replies from the
// server (studyopeninfo) are read into it and handed on as it is.

#include <memory>
#include <string>
#include <vector>

// Appends text escaped for an XML attribute value or text: the markup
// characters, tab and line feed as references; UTF-8 unchanged, and a byte
// that is no part of UTF-8 taken as Latin-1 and written as UTF-8.
void AppendIpcEscaped(std::string& out, const std::string& text);

struct SIPCTagData {
    virtual ~SIPCTagData() = default;
    // Appends the node as XML text (names and values escaped).
    virtual void Write(std::string& out) const = 0;
    virtual std::unique_ptr<SIPCTagData> Clone() const = 0;
};

struct SIPCAttributeData {
    std::string name;
    std::string value;
};

struct SIPCTagDataText : SIPCTagData {
    std::string text;

    void Write(std::string& out) const override;
    std::unique_ptr<SIPCTagData> Clone() const override;
};

struct SIPCTagDataSubItem : SIPCTagData {
    std::string name;
    std::vector<SIPCAttributeData> attributes;
    std::vector<std::unique_ptr<SIPCTagData>> children;

    SIPCTagDataSubItem() = default;
    explicit SIPCTagDataSubItem(std::string tag) : name(std::move(tag)) {}

    // New children and attributes, appended and returned for filling.
    SIPCTagDataSubItem& AddChildItem(std::string tag = {});
    SIPCTagDataText& AddText(std::string text = {});
    SIPCAttributeData& AddAttribute(std::string attributeName = {}, std::string value = {});

    // The value of the first attribute of that name; null when there is none.
    const std::string* Attribute(const std::string& attributeName) const;
    // The child elements, in order (text children left out).
    std::vector<const SIPCTagDataSubItem*> Elements() const;
    // The first child element of that name; null when there is none.
    const SIPCTagDataSubItem* FindElement(const std::string& tag) const;
    // The text children joined.
    std::string Text() const;

    void Write(std::string& out) const override;
    std::unique_ptr<SIPCTagData> Clone() const override;
    std::unique_ptr<SIPCTagDataSubItem> CloneItem() const;
    std::string ToString() const {
        std::string out;
        Write(out);
        return out;
    }
};
