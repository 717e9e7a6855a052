#pragma once
// Rows of the list windows: what a row is called and how it looks
// (IDescriptionInfo) and its children (IListData). The ready-made rows are
// plain text rows, text rows carrying a data word, a free-standing description
// record, and the rows of the command lists: a command item wrapped as a row
// (with or without an icon of its own) and grouping rows that own children.
// Texts are UTF-8.

#include <cstdint>
#include <list>
#include <utility>
#include <memory>
#include <string>
#include <vector>

class IDescriptionInfo {
public:
    virtual std::string GetName() const = 0;
    virtual std::string GetDescription() const = 0;
    virtual int32_t GetId() const = 0;
    virtual int32_t GetIconId() const = 0;
    virtual float GetWidth() const = 0;
    virtual float GetHeight() const = 0;
    virtual ~IDescriptionInfo() = default;
};

class IListData;
// A list of rows: the top list of a model and every group's child list. The
// rows are owned by whoever holds the list (the model, the group); list
// nodes stay where they are while other nodes come and go, so positions
// (iterators) stay valid.
using ListDataChildren = std::list<IListData*>;

class IListData : public IDescriptionInfo {
public:
    // kBold, kItalic: how a list view writes the row's text.
    enum : int32_t { kOpen = 1, kDisabled = 2, kGroup = 4, kBold = 8, kItalic = 16 };
    // Null for a row without children.
    virtual const ListDataChildren* GetChildren() const = 0;
    ListDataChildren* GetChildren() { return const_cast<ListDataChildren*>(std::as_const(*this).GetChildren()); }
    virtual ListDataChildren::const_iterator ChildrenBegin() const = 0;
    virtual ListDataChildren::const_iterator ChildrenEnd() const = 0;
    virtual int32_t GetChildCount() const = 0;
    // Sorts the children by name, without regard to case, and their subtrees.
    virtual void SortChildren() = 0;

    int32_t m_flags = 0;  // kOpen, kDisabled, kGroup, kBold, kItalic
};

// Whether a comes before b when names are sorted without regard to case.
bool NameLessNoCase(const std::string& a, const std::string& b);
// Sorts a list of rows by name without regard to case, stably, by relinking
// its nodes (positions keep their rows).
void SortRowsByName(ListDataChildren& rows);

// A row without children: the shared answers of the leaf rows.
class CLeafListData : public IListData {
public:
    const ListDataChildren* GetChildren() const override { return nullptr; }
    ListDataChildren::const_iterator ChildrenBegin() const override { return Empty().begin(); }
    ListDataChildren::const_iterator ChildrenEnd() const override { return Empty().end(); }
    int32_t GetChildCount() const override { return 0; }
    void SortChildren() override {}

private:
    static const ListDataChildren& Empty();
};

struct SSimpleStringListData : public CLeafListData {
    explicit SSimpleStringListData(std::string text) : m_text(std::move(text)) {}
    std::string GetName() const override { return m_text; }
    std::string GetDescription() const override { return m_text; }
    int32_t GetId() const override { return -1; }
    int32_t GetIconId() const override { return 0; }
    float GetWidth() const override { return -1.0f; }
    float GetHeight() const override { return 1.0f; }
    std::string m_text;
};

struct SConstListData : public SSimpleStringListData {
    using SSimpleStringListData::SSimpleStringListData;
};

struct SConstListDataWData : public SSimpleStringListData {
    SConstListDataWData(std::string text, uintptr_t data) : SSimpleStringListData(std::move(text)), m_data(data) {}
    uintptr_t m_data;
};

class CDescriptionInfo : public IDescriptionInfo {
public:
    CDescriptionInfo(int32_t id, std::string name, std::string description, float width, float height, int32_t iconId)
        : m_name(std::move(name)), m_description(std::move(description)), m_width(width), m_height(height), m_id(id),
          m_iconId(iconId) {}
    std::string GetName() const override { return m_name; }
    std::string GetDescription() const override { return m_description; }
    int32_t GetId() const override { return m_id; }
    int32_t GetIconId() const override { return m_iconId; }
    float GetWidth() const override { return m_width; }
    float GetHeight() const override { return m_height; }

private:
    std::string m_name;
    std::string m_description;
    float m_width;
    float m_height;
    int32_t m_id;
    int32_t m_iconId;
};

// A command item shown as a row; deletes the item only when it owns it.
struct SCommandListData : public CLeafListData {
    SCommandListData(IDescriptionInfo* item, bool ownsItem) : m_item(item), m_ownsItem(ownsItem) {}
    ~SCommandListData() override;
    SCommandListData(const SCommandListData&) = delete;
    SCommandListData& operator=(const SCommandListData&) = delete;
    std::string GetName() const override { return m_item ? m_item->GetName() : std::string(); }
    std::string GetDescription() const override { return m_item ? m_item->GetDescription() : std::string(); }
    int32_t GetId() const override { return m_item ? m_item->GetId() : -1; }
    int32_t GetIconId() const override { return m_item ? m_item->GetIconId() : 0; }
    float GetWidth() const override { return m_item ? m_item->GetWidth() : -1.0f; }
    float GetHeight() const override { return m_item ? m_item->GetHeight() : 1.0f; }
    IDescriptionInfo* m_item;
    bool m_ownsItem;
};

struct SCommandListDataWImg : public SCommandListData {
    SCommandListDataWImg(IDescriptionInfo* item, bool ownsItem, int32_t iconId)
        : SCommandListData(item, ownsItem), m_iconId(iconId) {}
    int32_t GetIconId() const override { return m_iconId; }
    int32_t m_iconId;
};

struct SCommandGroupListData : public SCommandListData {
    SCommandGroupListData(IDescriptionInfo* item, bool ownsItem) : SCommandListData(item, ownsItem) { m_flags = kGroup; }
    ~SCommandGroupListData() override;
    // Appends a row; the group owns it.
    void AddChild(std::unique_ptr<IListData> row);
    // Makes a row the first child.
    void AddFirstChild(std::unique_ptr<IListData> row);
    const ListDataChildren* GetChildren() const override { return &m_children; }
    ListDataChildren::const_iterator ChildrenBegin() const override { return m_children.begin(); }
    ListDataChildren::const_iterator ChildrenEnd() const override { return m_children.end(); }
    int32_t GetChildCount() const override { return static_cast<int32_t>(m_children.size()); }
    void SortChildren() override;
    ListDataChildren m_children;
};

struct SCommandGroupListDataWImg : public SCommandGroupListData {
    SCommandGroupListDataWImg(IDescriptionInfo* item, bool ownsItem) : SCommandGroupListData(item, ownsItem) {}
    int32_t GetIconId() const override { return m_iconId; }
    int32_t m_iconId = 998;
};

struct SCommandGroupListDataWType : public SCommandGroupListData {
    SCommandGroupListDataWType(IDescriptionInfo* item, bool ownsItem, int32_t type)
        : SCommandGroupListData(item, ownsItem), m_type(type) {}
    int32_t m_type;
};
