#include "settings/ListData.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace {
// Simple case folding for the scripts names are written in here: Latin
// (ASCII and Latin-1 and Latin Extended-A), Greek and Cyrillic.
char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return oddLower ? static_cast<char16_t>(c % 2 == 1 ? c + 1 : c) : static_cast<char16_t>(c | 1);
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    return c;
}

std::u16string Folded(const std::string& text) {
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide)) wide.assign(text.begin(), text.end());  // not UTF-8: compare bytes
    for (char16_t& c : wide) c = Fold(c);
    return wide;
}
}  // namespace

bool NameLessNoCase(const std::string& a, const std::string& b) { return Folded(a) < Folded(b); }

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
    for (auto& child : m_children) keyed.emplace_back(Folded(child->GetName()), std::move(child));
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
