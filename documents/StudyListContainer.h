#pragma once
// The study records one launch text names, grouped into main entries (a
// main study and the studies listed with it), in the server's order. The
// document's study list follows this order. A reader/writer lock guards it:
// loaders read while the user-interface thread adds records or closes studies.

#include <functional>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dicom/StudyListStudyData.h"
#include "settings/DataReadWriteLock.h"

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

    // Readers on any thread, writers waiting for them (the study list's own lock).
    CDataReadWriteLock& Lock() { return m_lock; }

    // A study that the server's studyopeninfo reply names.
    struct SOpenInfoStudy {
        std::string studyUid, mainStudy, patientName, accession;
    };

    // A copy of the record joins the entry whose first record has the main
    // study key, or a new entry. The caller holds the write lock. Returns the copy.
    SStudyListStudyData* AddRecord(const SStudyListStudyData& record, const std::string& mainStudyKey,
                                   int folderKind = kOpened);
    // Live record (state 0) with that key or second key (case-insensitive);
    // the caller holds a lock.
    SStudyListStudyData* FindByKey(const std::string& key) const;
    // The first record, hidden or not, whose key equals the text byte for
    // byte; none for an empty text. The caller holds a lock.
    SStudyListStudyData* FindByPrimaryKey(const std::string& key) const;
    // Takes the lock for writing and merges the studies of a studyopeninfo
    // reply: a study whose main study is unknown brings that main study's
    // record in at the insertion point (the head of the group after the last
    // known main study); each study unknown so far joins its main study's
    // group. New records are hidden (state 1, requested in the patient
    // folder) until the document loads the study. Studies without a main
    // study are ignored.
    void MergeStudyOpenInfo(const std::vector<SOpenInfoStudy>& studies);
    // Removes a record (closing one study); the caller holds the write lock.
    // An emptied group leaves the list; while a patient-folder panel shows
    // it, it is kept until ReleaseFolderPanel.
    bool RemoveRecord(const SStudyListStudyData* record);
    // The panel let go of its group; the caller holds the write lock.
    void ReleaseFolderPanel(void* panel);
    size_t RetiredGroupCount() const { return m_retired.size(); }
    // Every live record in order; the caller holds a lock.
    void Enumerate(const std::function<void(SStudyListStudyData&)>& visit) const;
    // The groups in display order; their addresses stay valid while they are listed.
    std::list<SEntry>& Entries() { return m_entries; }
    size_t RecordCount() const;
    // Empties the container; the caller holds the write lock.
    void Clear();

private:
    mutable CDataReadWriteLock m_lock;
    std::list<SEntry> m_entries;
    std::list<SEntry> m_retired;  // emptied groups a panel still shows
    std::vector<std::unique_ptr<SStudyListStudyData>> m_owned;
    std::vector<std::unique_ptr<StudyListMainEntry>> m_mainEntries;
    int64_t m_running = 0;
};
