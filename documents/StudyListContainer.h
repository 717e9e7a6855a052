#pragma once
// The study records one launch text names, grouped into main entries (a
// main study and the studies listed with it), in the server's order. The
// document's study list follows this order. A reader/writer lock guards it:
// loaders read while the user-interface thread adds records or closes studies.

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dicom/StudyListStudyData.h"

class CStudyListContainer {
public:
    // How the patient folder lists a record: 0 opened, 1 requested, 2 left out.
    enum EFolderKind { kOpened = 0, kRequested = 1, kLeftOut = 2 };

    struct SEntry {
        StudyListMainEntry records;  // the records of the entry, owned below
        std::vector<int> folderKinds;
        void* folderPanel = nullptr;  // the patient-folder panel showing it
    };

    CStudyListContainer() = default;
    ~CStudyListContainer();
    CStudyListContainer(const CStudyListContainer&) = delete;
    CStudyListContainer& operator=(const CStudyListContainer&) = delete;

    std::shared_mutex& Lock() { return m_lock; }

    // A copy of the record joins the entry whose first record has the main
    // study key, or a new entry. The caller holds the write lock. Returns the copy.
    SStudyListStudyData* AddRecord(const SStudyListStudyData& record, const std::string& mainStudyKey,
                                   int folderKind = kOpened);
    // Live record (state 0) with that key or second key (case-insensitive);
    // the caller holds a lock.
    SStudyListStudyData* FindByKey(const std::string& key) const;
    // Removes a record (closing one study); the caller holds the write lock.
    bool RemoveRecord(const SStudyListStudyData* record);
    // Every live record in order; the caller holds a lock.
    void Enumerate(const std::function<void(SStudyListStudyData&)>& visit) const;
    std::vector<SEntry>& Entries() { return m_entries; }
    size_t RecordCount() const;
    // Empties the container; the caller holds the write lock.
    void Clear();

private:
    mutable std::shared_mutex m_lock;
    std::vector<SEntry> m_entries;
    std::vector<std::unique_ptr<SStudyListStudyData>> m_owned;
    std::vector<std::unique_ptr<StudyListMainEntry>> m_mainEntries;
    int64_t m_running = 0;
};
