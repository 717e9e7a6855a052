#pragma once
// The transfer pump as the import sees it: the values it lends to every
// object it received, where the parsed records go (a viewing document's
// studies, series groups and images, or its non-image objects), the study
// information dataset it keeps for merging into later objects, and its
// counters. The transfer layer derives its pumps from this class; the
// defaults file records into the document's study model, which is what a
// pump made for one dataset of the viewer's own needs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dicom/ImportMessages.h"
#include "dicom/DicomObjectInfo.h"
#include "platform/Sync.h"

class CDcvImage;
class CDcvStudy;
class CDicomFileHolder;
class CDicomObjectImport;
class CPSData;
class DcmDataset;
class IPackageStore;

// The viewing document as the import reaches it.
class IDicomDocument {
public:
    virtual ~IDicomDocument() = default;
    // The document's study of the record (made and listed when new); null
    // when none can be made.
    virtual CDcvStudy* InsertStudy(const DicomObjectInfo& record) = 0;
    // The open study of that key, or null.
    virtual CDcvStudy* FindOpenStudy(const std::string& key) = 0;
    // Spatial registrations and references of the record.
    virtual void AddRegistrations(const DicomObjectInfo& record) = 0;
    // An image filed into a series group of the study (the document maps it).
    virtual void OnImageAdded(CDcvStudy* study, CDcvImage* image) { (void)study; (void)image; }
};

class CDicomPump {
public:
    enum KindBits : uint32_t { kNotIntoDocument = 2 };

    CDicomPump();
    virtual ~CDicomPump();
    CDicomPump(const CDicomPump&) = delete;
    CDicomPump& operator=(const CDicomPump&) = delete;

    // Counted: the import holds one while it runs. Virtual, so that a pump
    // that is also a transfer keeps one count for both sides.
    virtual int32_t AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    virtual int32_t Release();

    virtual uint32_t GetKindMask() const { return kindMask; }

    // Under the pump's lock: the pump's study UID into the record's primary
    // key (second key in second-key mode), the record's study texts into the
    // pump's that are still empty.
    virtual void HandOverRecord(DicomObjectInfo& record);
    // The study information object: the study's fields from the record.
    virtual void ApplyStudyRecord(const DicomObjectInfo& record, bool apply);
    // The images of every frame of the record, filed into their study and
    // series group; hidden images stay out of the groups. False when nothing
    // could be filed.
    virtual bool AddImageRecord(DicomObjectInfo& record, CDicomObjectImport& import, bool hidden);
    // The frames' image records of one object, once all are filed (index =
    // frame - 1; null where none could be made). A transfer pump fetches the
    // pixels the object did not carry here.
    virtual void OnImageFrames(DicomObjectInfo& record, CDicomObjectImport& import,
                               const std::vector<CDcvImage*>& images) {
        (void)record;
        (void)import;
        (void)images;
    }
    virtual void AddObjectRecord(DicomObjectInfo& record, CDicomObjectImport& import);
    // Where the frames and documents of one received object are kept; null
    // (the default): on the heap, with the record, and the import makes the
    // frames' pixel objects itself.
    virtual std::shared_ptr<IPackageStore> NewPackageStore() { return {}; }
    // A presentation state the study made from a received object: read now
    // and shown in its virtual group.
    virtual void OnPresentationState(CDcvStudy* study, CPSData* state);

    // Reference data for merging into each object: a private copy of the
    // study information dataset (and of the open study's), from a pool.
    struct SReferencePair {
        DcmDataset* studyInformation = nullptr;
        DcmDataset* openStudyInformation = nullptr;
    };
    SReferencePair AcquireReferencePair();
    void GiveBackReferencePair(SReferencePair pair);
    void DropReferencePairs();
    // Takes over the holder (one count) as the study information dataset.
    void SetStudyInformation(CDicomFileHolder* holder);
    CDicomFileHolder* GetStudyInformation() const { return m_studyInformation; }

    // Values lent to every record (PrepareObjectImport copies them).
    DicomObjectPumpValues values;
    uint32_t kindMask = 0;
    int32_t loadKind = 0;
    bool secondKeyMode = false;
    std::string secondKey;
    std::string studyInstanceUid;
    IDicomDocument* document = nullptr;
    // A study pump counts what it received.
    bool studyPump = true;
    std::atomic<int32_t> attachmentCounter{0};
    std::atomic<int32_t> imageCounter{0};
    // What this pump's imports say of their failures (flushed when a part
    // of the reply is in, and when the pump goes).
    CImportMessageBudget importMessages;

    // What the pump took last and what it kept aside.
    CPSData* LatestPresentationState() const { return m_latestState; }
    void SetLatestPresentationState(CPSData* state);
    CDcvImage* LastImage() const;
    int32_t HiddenImageCount() const;
    int32_t ObjectRecordCount() const;
    std::string PatientName() const;

protected:
    std::atomic<int32_t> m_refs{1};
    mutable CCriticalSection m_lock{4096};
    std::atomic<int32_t> m_objectIndex{0};
    CPSData* m_latestState = nullptr;
    CDcvImage* m_lastImage = nullptr;  // not counted: the group holds it
    int32_t m_hiddenImages = 0;
    int32_t m_objectRecords = 0;
    std::string m_patientName, m_studyDate, m_studyTime, m_modality, m_accessionNumber, m_patientId;
    CDicomFileHolder* m_studyInformation = nullptr;
    std::vector<SReferencePair> m_pool;
};
