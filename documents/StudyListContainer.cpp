#include "documents/StudyListContainer.h"

#include <algorithm>

#include "settings/TextCase.h"

CStudyListContainer::~CStudyListContainer() { Clear(); }

SStudyListStudyData* CStudyListContainer::AddRecord(const SStudyListStudyData& record,
                                                    const std::string& mainStudyKey, int folderKind) {
    auto copy = std::make_unique<SStudyListStudyData>(record);
    copy->MarkInserted(m_running++);
    SStudyListStudyData* raw = copy.get();
    SEntry* entry = nullptr;
    if (!mainStudyKey.empty())
        for (SEntry& e : m_entries)
            if (!e.records.empty() && EqualNoCase(e.records.front()->key, mainStudyKey)) entry = &e;
    if (!entry) {
        m_entries.emplace_back();
        entry = &m_entries.back();
    }
    entry->records.push_back(raw);
    entry->folderKinds.push_back(folderKind);
    m_owned.push_back(std::move(copy));
    return raw;
}

SStudyListStudyData* CStudyListContainer::FindByKey(const std::string& key) const {
    if (key.empty()) return nullptr;
    for (const SEntry& e : m_entries)
        for (SStudyListStudyData* r : e.records)
            if (r->state == 0 && (EqualNoCase(r->key, key) || EqualNoCase(r->secondKey, key))) return r;
    return nullptr;
}

bool CStudyListContainer::RemoveRecord(const SStudyListStudyData* record) {
    for (auto e = m_entries.begin(); e != m_entries.end(); ++e) {
        auto it = std::find(e->records.begin(), e->records.end(), record);
        if (it == e->records.end()) continue;
        e->folderKinds.erase(e->folderKinds.begin() + (it - e->records.begin()));
        e->records.erase(it);
        if (e->records.empty()) m_entries.erase(e);
        std::erase_if(m_owned, [&](const auto& owned) { return owned.get() == record; });
        return true;
    }
    return false;
}

void CStudyListContainer::Enumerate(const std::function<void(SStudyListStudyData&)>& visit) const {
    for (const SEntry& e : m_entries)
        for (SStudyListStudyData* r : e.records)
            if (r->state == 0) visit(*r);
}

size_t CStudyListContainer::RecordCount() const {
    size_t n = 0;
    for (const SEntry& e : m_entries) n += e.records.size();
    return n;
}

void CStudyListContainer::Clear() {
    m_entries.clear();
    m_owned.clear();
    m_mainEntries.clear();
}
