/*
 * Keeps study records in ordered groups and binds loaded studies to them. m_owned holds the
 * records, while each group in m_entries holds plain pointers to them in display order, with a
 * parallel vector of folder kinds. Additions run through CreateRecord and Link, which also points
 * the record back at its group's vector so that GroupOf can find the group again. Removal unlinks
 * a record before its owner frees it, and an emptied group that a panel still shows moves to
 * m_retired. The study walks are built on Enumerate, which passes over hidden records and records
 * without a study.
 */
#include "documents/StudyListContainer.h"

#include <algorithm>
#include <optional>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/StudyModelServices.h"
#include "settings/DisplayFormats.h"
#include "settings/LogWriter.h"
#include "settings/TextCase.h"

namespace {

// Any state other than 0 counts as requested. kLeftOut never comes from here; a record gets it
// when a caller of AddRecord passes it as the folder kind.
int FolderKindOf(const SStudyListStudyData& record) {
    return record.state == 0 ? CStudyListContainer::kOpened : CStudyListContainer::kRequested;
}

void LogStudy(const char* what, const std::string& key) { LogPerfEvent((what + key).c_str()); }

}  // namespace

// Clear calls the patient-folder frame for each group that still has a panel, so an installed
// frame must be alive at this point or have been taken back with SetFolderPanels(nullptr).
CStudyListContainer::~CStudyListContainer() { Clear(); }

// ------------------------------------------------------------------ changes

std::unique_ptr<SStudyListStudyData> CStudyListContainer::CreateRecord(const SStudyListStudyData& record) {
    // The template stays the caller's, who may build it on the stack. The sequence number is taken
    // after the copy, starting from 0, so a number in the template does not count.
    auto copy = std::make_unique<SStudyListStudyData>(record);
    copy->MarkInserted(m_running++);
    return copy;
}

// The single place where a record enters a group. It keeps records and folderKinds the same length
// and in the same order, which AddRecord and RemoveStudy rely on when they use one index for both.
SStudyListStudyData* CStudyListContainer::Link(SEntry& group, size_t index,
                                               std::unique_ptr<SStudyListStudyData> record, int folderKind) {
    // An index past the end means append: with 2 records, index 5 becomes 2.
    index = std::min(index, group.records.size());
    SStudyListStudyData* raw = record.get();
    group.records.insert(group.records.begin() + static_cast<std::ptrdiff_t>(index), raw);
    group.folderKinds.insert(group.folderKinds.begin() + static_cast<std::ptrdiff_t>(index), folderKind);
    // GroupOf identifies a group by the address of this vector. That works because a std::list
    // never moves its elements, also when one is spliced to another list; holding the groups in a
    // std::vector would break it.
    raw->mainEntry = &group.records;
    m_owned.push_back(std::move(record));
    return raw;
}

SStudyListStudyData* CStudyListContainer::AddStudy(const SStudyListStudyData& record, const std::string& groupKey) {
    SEntry* group = nullptr;
    // An empty key skips the search, so the record gets a new group. MergeStudyOpenInfo uses this
    // to start a group at the end of the list.
    if (!groupKey.empty())
        for (SEntry& e : m_entries)
            if (!e.records.empty() && e.records.front()->key == groupKey) {
                group = &e;
                break;
            }
    if (!group) group = &m_entries.emplace_back();
    SStudyListStudyData* added = Link(*group, group->records.size(), CreateRecord(record), FolderKindOf(record));
    LogStudy("Added study: ", record.key);
    return added;
}

SStudyListStudyData* CStudyListContainer::InsertStudy(const SPosition& at, const SStudyListStudyData& record) {
    if (!at.group) return nullptr;
    SEntry& group = *at.group;
    // A record that is not in the group yields end(), so the new record then goes to the end of
    // the group.
    auto it = std::find(group.records.begin(), group.records.end(), at.record);
    const size_t index = at.record ? static_cast<size_t>(it - group.records.begin()) : group.records.size();
    SStudyListStudyData* added = Link(group, index, CreateRecord(record), FolderKindOf(record));
    // The panel shows its group under the key of the group's head.
    if (index == 0 && group.folderPanel && m_panels && m_panels->PanelStudyKey(group.folderPanel) != added->key)
        m_panels->SetPanelStudyKey(group.folderPanel, added->key);
    LogStudy("Added study: ", record.key);
    return added;
}

SStudyListStudyData* CStudyListContainer::AddRecord(const SStudyListStudyData& record,
                                                    const std::string& mainStudyKey, int folderKind) {
    // A study the server announced (or one released) comes back in its place.
    if (record.state == 0)
        if (SStudyListStudyData* hidden = FindByPrimaryKey(record.key); hidden && hidden->state != 0) {
            hidden->state = 0;
            if (hidden->orderNumber.empty()) hidden->orderNumber = record.orderNumber;
            if (hidden->patientName.empty()) hidden->patientName = record.patientName;
            // The folder kind lives in the group and not in the record, so it has to be changed at
            // the record's own index there.
            if (SEntry* group = GroupOf(hidden))
                for (size_t i = 0; i < group->records.size(); ++i)
                    if (group->records[i] == hidden) group->folderKinds[i] = folderKind;
            return hidden;
        }
    SEntry* entry = nullptr;
    if (!mainStudyKey.empty())
        for (SEntry& e : m_entries)
            if (!e.records.empty() && EqualNoCase(e.records.front()->key, mainStudyKey)) entry = &e;
    if (!entry) entry = &m_entries.emplace_back();
    SStudyListStudyData* added = Link(*entry, entry->records.size(), CreateRecord(record), folderKind);
    LogStudy("Added study: ", record.key);
    return added;
}

bool CStudyListContainer::RemoveStudy(const SPosition& at) {
    if (!at.group || !at.record) return false;
    // The group is looked up by address before it is used, so a position whose group is no longer
    // listed gives false. The same holds for a record that is not in the group.
    auto e = std::find_if(m_entries.begin(), m_entries.end(), [&](const SEntry& g) { return &g == at.group; });
    if (e == m_entries.end()) return false;
    auto it = std::find(e->records.begin(), e->records.end(), at.record);
    if (it == e->records.end()) return false;
    // The index comes from `it`, which erasing from records invalidates, so folderKinds has to go
    // first.
    e->folderKinds.erase(e->folderKinds.begin() + (it - e->records.begin()));
    e->records.erase(it);
    // Logged before the owner is erased below, since that frees the record and its key.
    LogStudy("Removed study: ", at.record->key);
    if (e->records.empty()) {
        // The panel may still point at the group: it stays until the panel lets go.
        if (e->folderPanel)
            m_retired.splice(m_retired.end(), m_entries, e);
        else
            m_entries.erase(e);
    }
    // Last step: from here on at.record dangles, and so does any other copy of that pointer a
    // caller holds.
    std::erase_if(m_owned, [&](const auto& owned) { return owned.get() == at.record; });
    return true;
}

bool CStudyListContainer::RemoveRecord(const SStudyListStudyData* record) {
    // GroupOf reads the record's mainEntry, so the pointer must be null or name a record that
    // still exists.
    SEntry* group = GroupOf(record);
    return group && RemoveStudy({group, const_cast<SStudyListStudyData*>(record)});
}

void CStudyListContainer::AttachStudy(const SPosition& at, CDcvStudy* study) {
    if (!at.record) {
        if (!study) return;
        // A study the list did not name starts a group of its own, unless one
        // is headed by it.
        SStudyListStudyData record;
        record.key = study->studyInstanceUid;
        // The second key falls back to the instance UID, so FindBySecondaryKey and FindByKey can
        // match the study by it when it has no second key of its own.
        record.secondKey = !study->secondKey.empty() ? study->secondKey : study->studyInstanceUid;
        record.orderNumber = study->accessionNumber;
        record.state = 0;
        SStudyListStudyData* added = AddStudy(record, record.key);
        // The position now names a record, so this inner call takes the binding path below and
        // does not come back here.
        AttachStudy({GroupOf(added), added}, study);
        study->UpdateListPosition();  // nothing when the attach fixed it
        return;
    }
    SStudyListStudyData* record = at.record;
    if (record->study == study) return;
    // The old document is taken out of the lock block before the study changes. On an unbind it
    // stays null; otherwise the last line of this method sets the new one.
    if (record->lockBlock) record->lockBlock->document = nullptr;
    record->study = study;
    if (!study) return;
    // Kind 0 means the record has no position kind yet, so it takes the study's. Any other kind
    // was fixed by the list and is imposed on the study, with an index worked out below.
    if (record->kind == 0) {
        record->kind = study->GetListPositionKind();
    } else {
        int32_t index = 0;
        if (record->kind == 2) {
            // Counted over the visible records after the first one: those
            // of another group than the first, this one included, less one.
            SPosition walk;
            const SStudyListStudyData* first = FirstStudy(walk);
            if (first && first != record) {
                int32_t others = 0;
                // Example: the first group holds A, the second B and C, the third D, all visible.
                // For D the walk counts B, C and D, so others is 3 and the index 2. A record in
                // the first group counts nothing, and max keeps its index at 0.
                for (SStudyListStudyData* r = NextStudy(walk); r; r = NextStudy(walk)) {
                    if (r->mainEntry != first->mainEntry) ++others;
                    if (r == record) break;
                }
                index = std::max(others - 1, 0);
            }
        } else if (const SEntry* group = GroupOf(record)) {
            // The index is the number of records of the same kind before this one in its group,
            // hidden ones included. With kinds 1, 3, 3 the last record gets index 1.
            for (const SStudyListStudyData* r : group->records) {
                if (r == record) break;
                if (r->kind == record->kind) ++index;
            }
        }
        study->SetListPosition(record->kind, index);
    }
    // The back pointer lets CountKindInGroup get from a study to its group.
    study->studyListRecord = record;
    if (record->lockBlock) record->lockBlock->document = study->GetDocument();
}

void CStudyListContainer::MergeStudyOpenInfo(const std::vector<SOpenInfoStudy>& studies,
                                             const CDisplayFormats* formats) {
    if (!formats) formats = &StudyModelServices().DisplayFormats();
    // The server's person name in the configured display form; as it came
    // when no form is configured.
    auto nameOf = [formats](const std::string& panm) {
        std::optional<std::string> shown = formats->FormatPersonName(panm);
        // An empty display form counts as none, so a name the server sent is not replaced by a
        // blank.
        return shown && !shown->empty() ? *shown : panm;
    };
    std::unique_lock lock(m_lock);
    // The insertion point: the head of a group, or the end of the list.
    SPosition at;
    Begin(at);
    for (const SOpenInfoStudy& study : studies) {
        // Both UIDs are needed: the finds return null for an empty key, so such a study would be
        // added again with each reply.
        if (study.studyUid.empty() || study.mainStudy.empty()) continue;
        // A record known before the archive's data (from a launch text
        // without the patient's name) takes the name it gives; a name the
        // record has stays.
        const auto nameKnown = [&](SStudyListStudyData* record) {
            if (record && record->patientName.empty() && !study.patientName.empty())
                record->patientName = nameOf(study.patientName);
        };
        SPosition found;
        // The main study is found wherever it stands, also when it does not head its group;
        // found.group is then the group that contains it.
        if (SStudyListStudyData* head = FindByPrimaryKey(study.mainStudy, &found)) {
            nameKnown(head);
            // The position holds a pointer, so the list is searched for the matching iterator to
            // reach the next group. With groups A, B, C, a main study in A puts the insertion
            // point at B's head; one in C leaves an empty position, the end of the list.
            auto next = std::find_if(m_entries.begin(), m_entries.end(), [&](const SEntry& e) { return &e == found.group; });
            if (next != m_entries.end()) ++next;
            at = next == m_entries.end() ? SPosition{} : SPosition{&*next, next->records.front()};
        } else {
            SStudyListStudyData record;
            record.key = record.secondKey = study.mainStudy;
            record.patientName = nameOf(study.patientName);
            record.state = 1;
            // With no group at the insertion point the main study starts one at the end.
            if (!InsertStudy(at, record)) AddStudy(record, std::string());
        }
        // Searched after the main study's record has been added. When a study is its own main
        // study, this finds that record and no second one is made.
        if (SStudyListStudyData* known = FindByPrimaryKey(study.studyUid)) {
            nameKnown(known);
        } else {
            SStudyListStudyData record;
            record.key = record.secondKey = study.studyUid;
            record.orderNumber = study.accession;
            record.patientName = nameOf(study.patientName);
            // State 1 hides the record from FirstStudy, NextStudy and Enumerate until AddRecord is
            // called with a visible record of the same key.
            record.state = 1;
            AddStudy(record, study.mainStudy);
        }
    }
    // Positions in the list changed: every listed study recomputes its own.
    Enumerate([](CDcvStudy* s) -> CDcvStudy* {
        s->GetListPositionInfo(true);
        return nullptr;
    });
}

void CStudyListContainer::RemovePanelOf(SEntry& group) {
    if (group.folderPanel && m_panels) m_panels->RemovePanel(group.folderPanel);
    // Cleared also when no frame is installed, so the group never keeps a pointer to a panel it
    // has given up.
    group.folderPanel = nullptr;
}

void CStudyListContainer::ReleaseFolderPanel(void* panel) {
    for (SEntry& e : m_entries)
        if (e.folderPanel == panel) e.folderPanel = nullptr;
    // A retired group was kept just for its panel, so it is destroyed here. A listed group merely
    // forgets the panel and stays.
    m_retired.remove_if([&](const SEntry& e) { return e.folderPanel == panel; });
}

void CStudyListContainer::Clear() {
    // Panels go first, while the groups they show still exist. The records are freed last because
    // the groups point to them.
    for (SEntry& e : m_entries) RemovePanelOf(e);
    for (SEntry& e : m_retired) RemovePanelOf(e);
    m_entries.clear();
    m_retired.clear();
    m_owned.clear();
}

// ------------------------------------------------------------------ finds

SStudyListStudyData* CStudyListContainer::FindByPrimaryKey(const std::string& key, SPosition* at) const {
    if (key.empty()) return nullptr;
    for (const SEntry& e : m_entries)
        for (SStudyListStudyData* r : e.records)
            if (r->key == key) {
                // Written on a match alone: after a miss the caller's position is unchanged. The
                // const_cast lets a const find hand out a position that InsertStudy and
                // RemoveStudy can use.
                if (at) *at = {const_cast<SEntry*>(&e), r};
                return r;
            }
    return nullptr;
}

SStudyListStudyData* CStudyListContainer::FindBySecondaryKey(const std::string& groupKey, SPosition* at) const {
    if (groupKey.empty()) return nullptr;
    for (const SEntry& e : m_entries)
        for (SStudyListStudyData* r : e.records)
            if (r->secondKey == groupKey) {
                if (at) *at = {const_cast<SEntry*>(&e), r};
                return r;
            }
    return nullptr;
}

SStudyListStudyData* CStudyListContainer::FindByKey(const std::string& key) const {
    if (key.empty()) return nullptr;
    // Unlike the two finds above, this one passes over hidden records, and a match on either key
    // will do. The first record in list order wins, even if a later one matches on its primary
    // key.
    for (const SEntry& e : m_entries)
        for (SStudyListStudyData* r : e.records)
            if (r->state == 0 && (EqualNoCase(r->key, key) || EqualNoCase(r->secondKey, key))) return r;
    return nullptr;
}

CStudyListContainer::SEntry* CStudyListContainer::GroupOf(const SStudyListStudyData* record) {
    if (!record) return nullptr;
    // Compares addresses, not contents. Retired groups are not searched; they hold no records.
    for (SEntry& e : m_entries)
        if (&e.records == record->mainEntry) return &e;
    return nullptr;
}

// ------------------------------------------------------------------ walks

SStudyListStudyData* CStudyListContainer::Begin(SPosition& at) {
    at = {};
    if (m_entries.empty()) return nullptr;
    SEntry& first = m_entries.front();
    at = {&first, first.records.empty() ? nullptr : first.records.front()};
    return at.record;
}

CStudyListContainer::SEntry* CStudyListContainer::FirstGroup() {
    return m_entries.empty() ? nullptr : &m_entries.front();
}

// Fills the position that NextStudy continues from. When no record is visible, the position is
// left empty.
SStudyListStudyData* CStudyListContainer::FirstStudy(SPosition& at) {
    at = {};
    for (SEntry& e : m_entries)
        for (SStudyListStudyData* r : e.records)
            if (r->state == 0) {
                at = {&e, r};
                return r;
            }
    return nullptr;
}

SStudyListStudyData* CStudyListContainer::NextStudy(SPosition& at) {
    bool passed = false;
    for (SEntry& e : m_entries) {
        // Groups before the position's are skipped whole. An empty position matches no group, so
        // the walk ends at once with null.
        if (!passed && &e != at.group) continue;
        for (SStudyListStudyData* r : e.records) {
            if (!passed) {
                // The position's own record may be hidden; it is just the point after which
                // visible records count.
                passed = r == at.record;
                continue;
            }
            if (r->state == 0) {
                at = {&e, r};
                return r;
            }
        }
        // Reached with passed still false when the position names no record or one not in this
        // group; the walk then goes on with the next group.
        passed = true;
    }
    at = {};
    return nullptr;
}

CDcvStudy* CStudyListContainer::Enumerate(const std::function<CDcvStudy*(CDcvStudy*)>& action) const {
    for (const SEntry& e : m_entries)
        for (SStudyListStudyData* r : e.records)
            if (r->state == 0 && r->study)
                if (CDcvStudy* result = action(r->study)) return result;
    return nullptr;
}

CDcvStudy* CStudyListContainer::ForEachStudyUntil(const std::function<CDcvStudy*(CDcvStudy*)>& action) const {
    return Enumerate(action);
}

void CStudyListContainer::ForEachSeriesGroup(const std::function<void(CDcvGroup*)>& action) const {
    // Returning null for each study keeps Enumerate going to the end. The lambda's CDcvStudy*
    // parameter is also what selects this overload over the one that visits records.
    Enumerate([&](CDcvStudy* study) -> CDcvStudy* {
        study->ForEachGroup(action);
        return nullptr;
    });
}

void CStudyListContainer::ForEachRecord(const std::function<void(SStudyListStudyData&)>& visit) const {
    for (const SEntry& e : m_entries)
        for (SStudyListStudyData* r : e.records)
            if (r->state == 0) visit(*r);
}

void CStudyListContainer::ForEachListGroup(const std::function<void(SEntry&)>& action) {
    for (SEntry& e : m_entries) action(e);
}

CDcvStudy* CStudyListContainer::FindStudy(const std::function<CDcvStudy*(CDcvStudy*)>& predicate) const {
    return Enumerate(predicate);
}

CDcvStudy* CStudyListContainer::FindIf(std::function<bool(CDcvStudy&)> predicate) const {
    // The lambda is mutable so that a predicate with changing state can be called through it.
    return FindStudy([predicate = std::move(predicate)](CDcvStudy* s) mutable { return predicate(*s) ? s : nullptr; });
}

CDcvImage* CStudyListContainer::FindImage(const std::function<bool(CDcvImage*)>& predicate) const {
    CDcvImage* found = nullptr;
    Enumerate([&](CDcvStudy* study) -> CDcvStudy* {
        // The image is kept in found, because Enumerate can return just a study; returning that
        // study ends the walk at the first hit.
        found = study->ForEachImage([&](CDcvImage* image) { return predicate(image) ? image : nullptr; });
        return found ? study : nullptr;
    });
    return found;
}

void CStudyListContainer::ForEachWithId(const SEntry& group, int32_t kind,
                                        const std::function<void(SStudyListStudyData&)>& action) const {
    for (SStudyListStudyData* r : group.records)
        if (r->kind == kind) action(*r);
}

int CStudyListContainer::CountKindInGroup(const CDcvStudy* study) const {
    if (!study || !study->studyListRecord) return 0;
    int count = 0;
    // The group is found by comparing addresses with the record's mainEntry. Hidden records count
    // too, so priors that were announced but not yet loaded are included.
    for (const SEntry& e : m_entries)
        if (&e.records == study->studyListRecord->mainEntry)
            ForEachWithId(e, 3, [&](SStudyListStudyData&) { ++count; });
    return count;
}

CDcvStudy* CStudyListContainer::FindNthOfKind(int32_t kind, const std::vector<int32_t>* filter, int n) const {
    // n is captured by reference, so the copies of the predicate made inside std::function all
    // count down the same variable.
    return FindIf([&](CDcvStudy& study) {
        if (study.GetListPositionKind() != kind) return false;  // computed first when not known
        if (filter && !filter->empty()) {
            const std::vector<int32_t> codes = study.GetModalityIndexes();
            // With filter {5}, a study with codes {2, 7} is rejected and one with {2, 5} counts; a
            // study without codes passes.
            if (!codes.empty() && std::none_of(codes.begin(), codes.end(), [&](int32_t c) {
                    return std::find(filter->begin(), filter->end(), c) != filter->end();
                }))
                return false;
        }
        // Comes last, so n drops just for studies that passed the tests above. With n = 1 the
        // first match sees 1 and lowers it to 0, and the second sees 0 and is returned. A negative
        // n finds nothing.
        return n-- == 0;
    });
}

size_t CStudyListContainer::RecordCount() const {
    size_t n = 0;
    // Hidden records are counted as well, so this can be larger than the number of records the
    // walks visit.
    for (const SEntry& e : m_entries) n += e.records.size();
    return n;
}

std::array<int32_t, 5> CStudyListContainer::Counters() const {
    // Counted as they stand: the document changes hidden states itself.
    std::array<int32_t, 5> counters{};
    for (const SEntry& e : m_entries)
        for (const SStudyListStudyData* r : e.records) {
            // The state serves as the index, so it is checked against the three state counters
            // first. A record in some other state adds to the total alone: states 0, 0, 1 and 5
            // give 2, 1, 0 and a total of 4.
            if (r->state >= 0 && r->state <= 2) ++counters[static_cast<size_t>(r->state)];
            ++counters[kCountRecords];
        }
    counters[kNextSequence] = static_cast<int32_t>(m_running);
    return counters;
}
