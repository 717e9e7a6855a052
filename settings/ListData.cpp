#include "settings/ListData.h"

#include <algorithm>
#include <unordered_map>

#include "settings/TextCase.h"

bool NameLessNoCase(const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; }

const ListDataChildren& CLeafListData::Empty() {
    static const ListDataChildren empty;
    return empty;
}

SCommandListData::~SCommandListData() {
    if (m_ownsItem) delete m_item;
}

SCommandGroupListData::~SCommandGroupListData() {
    for (IListData* child : m_children) delete child;
}

void SCommandGroupListData::AddChild(std::unique_ptr<IListData> row) {
    if (row) m_children.push_back(row.release());
}

void SCommandGroupListData::AddFirstChild(std::unique_ptr<IListData> row) {
    if (row) m_children.push_front(row.release());
}

void SortRowsByName(ListDataChildren& rows) {
    // Fold each name once; std::list::sort is stable and only relinks nodes.
    std::unordered_map<const IListData*, std::u16string> keys;
    keys.reserve(rows.size());
    for (IListData* row : rows) keys.emplace(row, FoldCase(row->GetName()));
    rows.sort([&keys](const IListData* a, const IListData* b) { return keys.at(a) < keys.at(b); });
}

void SCommandGroupListData::SortChildren() {
    SortRowsByName(m_children);
    for (IListData* child : m_children) child->SortChildren();
}
