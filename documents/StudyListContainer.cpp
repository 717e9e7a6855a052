#include "documents/StudyListContainer.h"

#include <algorithm>

#include "dicom/DcvStudy.h"
#include "settings/TextCase.h"

CStudyListContainer::~CStudyListContainer() { Clear(); }

SStudyListStudyData* CStudyListContainer::AddRecord(const SStudyListStudyData& record,
                                                    const std::string& mainStudyKey, int folderKind) {
    // A study the server announced (or one released) comes back in its place.
    if (record.state == 0)
        if (SStudyListStudyData* hidden = FindByPrimaryKey(record.key); hidden && hidden->state != 0) {
            hidden->state = 0;
            if (hidden->orderNumber.empty()) hidden->orderNumber = record.orderNumber;
            if (hidden->patientName.empty()) hidden->patientName = record.patientName;
            for (SEntry& e : m_entries)
                for (size_t i = 0; i < e.records.size(); ++i)
                    if (e.records[i] == hidden) e.folderKinds[i] = folderKind;
            return hidden;
        }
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
    raw->mainEntry = &entry->records;
    m_owned.push_back(std::move(copy));
    return raw;
}

SStudyListStudyData* CStudyListContainer::FindByPrimaryKey(const std::string& key) const {
    if (key.empty()) return nullptr;
    for (const SEntry& e : m_entries)
        for (SStudyListStudyData* r : e.records)
            if (r->key == key) return r;
    return nullptr;
}

void CStudyListContainer::MergeStudyOpenInfo(const std::vector<SOpenInfoStudy>& studies) {
    std::unique_lock lock(m_lock);
    // The insertion point: the head of a group, or the end of the list.
    auto at = m_entries.begin();
    for (const SOpenInfoStudy& study : studies) {
        if (study.studyUid.empty() || study.mainStudy.empty()) continue;
        if (SStudyListStudyData* main = FindByPrimaryKey(study.mainStudy)) {
            at = std::find_if(m_entries.begin(), m_entries.end(),
                              [&](const SEntry& e) { return &e.records == main->mainEntry; });
            if (at != m_entries.end()) ++at;
        } else {
            SStudyListStudyData record;
            record.key = record.secondKey = study.mainStudy;
            record.patientName = study.patientName;
            record.state = 1;
            auto copy = std::make_unique<SStudyListStudyData>(record);
            copy->MarkInserted(m_running++);
            copy->state = 1;
            SStudyListStudyData* raw = copy.get();
            // With no group at the insertion point the main study starts one at the end.
            SEntry& entry = at == m_entries.end() ? m_entries.emplace_back() : *at;
            entry.records.insert(entry.records.begin(), raw);
            entry.folderKinds.insert(entry.folderKinds.begin(), kRequested);
            raw->mainEntry = &entry.records;
            m_owned.push_back(std::move(copy));
        }
        if (!FindByPrimaryKey(study.studyUid)) {
            SStudyListStudyData record;
            record.key = record.secondKey = study.studyUid;
            record.orderNumber = study.accession;
            record.patientName = study.patientName;
            record.state = 1;
            SStudyListStudyData* added = AddRecord(record, study.mainStudy, kRequested);
            added->state = 1;
        }
    }
    // Positions in the list changed: every listed study recomputes its own.
    for (const SEntry& e : m_entries)
        for (SStudyListStudyData* r : e.records)
            if (r->state == 0 && r->study) r->study->GetListPositionInfo(true);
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
        if (e->records.empty()) {
            // The panel may still point at the group: it stays until the panel lets go.
            if (e->folderPanel)
                m_retired.splice(m_retired.end(), m_entries, e);
            else
                m_entries.erase(e);
        }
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

void CStudyListContainer::ReleaseFolderPanel(void* panel) {
    for (SEntry& e : m_entries)
        if (e.folderPanel == panel) e.folderPanel = nullptr;
    m_retired.remove_if([&](const SEntry& e) { return e.folderPanel == panel; });
}

void CStudyListContainer::Clear() {
    m_entries.clear();
    m_retired.clear();
    m_owned.clear();
    m_mainEntries.clear();
}
