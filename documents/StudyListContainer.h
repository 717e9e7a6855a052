#pragma once
// The study records one launch text names, grouped into main entries (a
// main study and the studies listed with it), in the server's order. The
// document's study list follows this order. A reader/writer lock guards it:
// loaders read while the user-interface thread adds records or closes studies.
//
// Records whose hidden state is not 0 (studies the server announced and the
// document has not loaded) are found by the finds but skipped by every walk.
//
// Locking: the changes expect the caller to hold the write lock, the finds
// and walks a read or the write lock (MergeStudyOpenInfo takes the write
// lock itself). Nothing here takes the read lock on its own: a reader that
// read-locks again while a writer waits would wait for that writer, which
// waits for it.

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include "dicom/StudyListStudyData.h"
#include "settings/DataReadWriteLock.h"

class CDcvGroup;
class CDcvImage;
class CDisplayFormats;

// The patient-folder frame, which shows one panel per group; it lives in a
// later part of the program and installs itself.
class IPatientFolderPanels {
public:
    virtual ~IPatientFolderPanels() = default;
    // Removes the panel from the frame (the group it shows goes away).
    virtual void RemovePanel(void* panel) = 0;
    // The key of the study that heads the panel's group.
    virtual std::string PanelStudyKey(void* panel) = 0;
    virtual void SetPanelStudyKey(void* panel, const std::string& key) = 0;
};

class CStudyListContainer {
public:
    // How the patient folder lists a record: 0 opened, 1 requested, 2 left out.
    enum EFolderKind { kOpened = 0, kRequested = 1, kLeftOut = 2 };

    struct SEntry {
        StudyListMainEntry records;  // the records of the entry, owned below
        std::vector<int> folderKinds;
        void* folderPanel = nullptr;  // the patient-folder panel showing it
    };

    // A place in the list: a group and one of its records; no record means
    // the end of the group, no group the end of the list. Valid under the
    // lock it was made under.
    struct SPosition {
        SEntry* group = nullptr;
        SStudyListStudyData* record = nullptr;
    };

    // The counters: records of hidden state 0, 1 and 2, all records, and the
    // sequence number the next record gets (it keeps counting across Clear).
    enum ECounter { kCountVisible = 0, kCountAnnounced = 1, kCountState2 = 2, kCountRecords = 3, kNextSequence = 4 };

    CStudyListContainer() = default;
    ~CStudyListContainer();
    CStudyListContainer(const CStudyListContainer&) = delete;
    CStudyListContainer& operator=(const CStudyListContainer&) = delete;

    // Readers on any thread, writers waiting for them (the study list's own lock).
    CDataReadWriteLock& Lock() { return m_lock; }
    // The patient-folder frame (not owned); none: panels are not told.
    void SetFolderPanels(IPatientFolderPanels* panels) { m_panels = panels; }

    // A study that the server's studyopeninfo reply names.
    struct SOpenInfoStudy {
        std::string studyUid, mainStudy, patientName, accession;
    };

    // ---- changes (the caller holds the write lock)

    // A copy of the template (key, group key, accession, patient name,
    // position kind, hidden state) joins the end of the group whose first
    // record's key equals the group key byte for byte, or of a new group at
    // the end. Returns the copy.
    SStudyListStudyData* AddStudy(const SStudyListStudyData& record, const std::string& groupKey);
    // A copy of the template goes before the position's record, or to the end
    // of its group when it names no record. Null when the position names no
    // group. A new head of a group renames the group's patient-folder panel.
    SStudyListStudyData* InsertStudy(const SPosition& at, const SStudyListStudyData& record);
    // The launch evaluation's add: a hidden record of that key comes back
    // visible in its place; otherwise as AddStudy, the group found by its
    // head's key without regard to case.
    SStudyListStudyData* AddRecord(const SStudyListStudyData& record, const std::string& mainStudyKey,
                                   int folderKind = kOpened);
    // Removes the position's record. An emptied group leaves the list; while
    // a patient-folder panel shows it, it is kept until ReleaseFolderPanel.
    bool RemoveStudy(const SPosition& at);
    bool RemoveRecord(const SStudyListStudyData* record);
    // Binds a loaded study to the position's record (its list position taken
    // from the record's kind and place), or, with no record, adds a visible
    // record for it that heads a group of its own unless one is headed by it.
    // A null study unbinds the record. The study objects belong to the
    // document, which unbinds them itself: the list never reaches through a
    // record's study pointer when it removes or rebinds the record.
    void AttachStudy(const SPosition& at, CDcvStudy* study);
    // Takes the lock for writing and merges the studies of a studyopeninfo
    // reply: a study whose main study is unknown brings that main study's
    // record in at the insertion point (the head of the group after the last
    // known main study); each study unknown so far joins its main study's
    // group. New records are hidden (state 1, requested in the patient
    // folder) until the document loads the study. Studies without a main
    // study are ignored. Patient names are laid out with the display formats
    // (the study model's when none are given); a known record without a
    // patient's name takes the one the server gives.
    void MergeStudyOpenInfo(const std::vector<SOpenInfoStudy>& studies, const CDisplayFormats* formats = nullptr);
    // The panel let go of its group.
    void ReleaseFolderPanel(void* panel);
    size_t RetiredGroupCount() const { return m_retired.size(); }
    // Empties the container; panels of its groups are removed from the frame first.
    void Clear();

    // ---- finds (the caller holds a lock; hidden records are found)

    // The first record whose key equals the text byte for byte; none for an
    // empty text.
    SStudyListStudyData* FindByPrimaryKey(const std::string& key, SPosition* at = nullptr) const;
    // The first record whose group key equals the text byte for byte.
    SStudyListStudyData* FindBySecondaryKey(const std::string& groupKey, SPosition* at = nullptr) const;
    // Live record (state 0) with that key or second key (case-insensitive).
    SStudyListStudyData* FindByKey(const std::string& key) const;

    // ---- walks (the caller holds a lock; hidden records are skipped unless said)

    // The first record of the first group, hidden or not.
    SStudyListStudyData* Begin(SPosition& at);
    SEntry* FirstGroup();
    // The first visible record in group order, and the next one after the
    // position; null at the end.
    SStudyListStudyData* FirstStudy(SPosition& at);
    SStudyListStudyData* NextStudy(SPosition& at);
    // The study of every visible record that has one, in order, until the
    // action returns a study, which is returned.
    CDcvStudy* Enumerate(const std::function<CDcvStudy*(CDcvStudy*)>& action) const;
    CDcvStudy* ForEachStudyUntil(const std::function<CDcvStudy*(CDcvStudy*)>& action) const;
    // Every series group of those studies.
    void ForEachSeriesGroup(const std::function<void(CDcvGroup*)>& action) const;
    // Every visible record in order (Enumerate over records is the same walk).
    void ForEachRecord(const std::function<void(SStudyListStudyData&)>& visit) const;
    void Enumerate(const std::function<void(SStudyListStudyData&)>& visit) const { ForEachRecord(visit); }
    // Every group in order, emptied ones kept for a panel excluded.
    void ForEachListGroup(const std::function<void(SEntry&)>& action);
    // The first study for which the predicate returns a study (FindStudy) or
    // holds (FindIf).
    CDcvStudy* FindStudy(const std::function<CDcvStudy*(CDcvStudy*)>& predicate) const;
    CDcvStudy* FindIf(std::function<bool(CDcvStudy&)> predicate) const;
    // The first image of the visible studies, in order, for which the predicate holds.
    CDcvImage* FindImage(const std::function<bool(CDcvImage*)>& predicate) const;
    // Every record of the group, hidden ones too, whose position kind is the given one.
    void ForEachWithId(const SEntry& group, int32_t kind, const std::function<void(SStudyListStudyData&)>& action) const;
    // The records of kind 3 (priors) in the study's group.
    int CountKindInGroup(const CDcvStudy* study) const;
    // The n-th (from 0) study of the list position kind; with a filter of
    // modality codes, a study that has codes counts only when it shares one.
    CDcvStudy* FindNthOfKind(int32_t kind, const std::vector<int32_t>* filter, int n) const;

    // The groups in display order; their addresses stay valid while they are listed.
    std::list<SEntry>& Entries() { return m_entries; }
    size_t RecordCount() const;
    std::array<int32_t, 5> Counters() const;

private:
    // A record made from the template: sequence number, lock block, group key.
    std::unique_ptr<SStudyListStudyData> CreateRecord(const SStudyListStudyData& record);
    // Links a new record into the group before `index` and takes ownership.
    SStudyListStudyData* Link(SEntry& group, size_t index, std::unique_ptr<SStudyListStudyData> record,
                              int folderKind);
    SEntry* GroupOf(const SStudyListStudyData* record);
    void RemovePanelOf(SEntry& group);

    mutable CDataReadWriteLock m_lock;
    std::list<SEntry> m_entries;
    std::list<SEntry> m_retired;  // emptied groups a panel still shows
    std::vector<std::unique_ptr<SStudyListStudyData>> m_owned;
    int64_t m_running = 0;
    IPatientFolderPanels* m_panels = nullptr;
};
