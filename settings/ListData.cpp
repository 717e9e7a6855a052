#include "settings/ListData.h"

#include <algorithm>

#include "settings/TextCase.h"

bool NameLessNoCase(const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; }

const ListDataChildren& CLeafListData::Empty() {
    static const ListDataChildren empty;
    return empty;
}

SCommandListData::~SCommandListData() {
    if (m_ownsItem) delete m_item;
}

void SCommandGroupListData::AddChild(std::unique_ptr<IListData> row) {
    if (row) m_children.push_back(std::move(row));
}

void SCommandGroupListData::SortChildren() {
    // Fold each name once; equal names keep their order.
    std::vector<std::pair<std::u16string, std::unique_ptr<IListData>>> keyed;
    keyed.reserve(m_children.size());
    for (auto& child : m_children) keyed.emplace_back(FoldCase(child->GetName()), std::move(child));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_children.clear();
    for (auto& [key, child] : keyed) m_children.push_back(std::move(child));
    for (auto& child : m_children) child->SortChildren();
}

void CTQListDataContainer::NotifyValueHolders(bool notify) {
    for (SInputData* value : {m_data, m_selection}) {
        if (value == nullptr) continue;
        value->changed = false;
        if (!notify) continue;
        for (IInputValueHolder* holder : value->holders)
            if (holder != nullptr && holder != m_ownHolder) holder->OnValueChanged(value->id);
    }
}
