#pragma once
// One study of a viewing document: its series groups (which hold the
// images), its non-image objects, its identity keys and the descriptive texts
// merged from every object and from the launch text, and its place in the
// document's study list. One critical section guards all of it; a caller that
// also needs a group's lock takes the study's first.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Sync.h"

class CDcvGroup;
class CDcvImage;
class CDcvObject;
class CDcvOverlay;
class CLUTInfo;
struct LUTInfo;
struct OverlayInfo;
class CDicomDoc;
class CDicomFileHolder;
class DcmDataset;
class CPSData;
class CReportPS;
class IStudyReport;
struct DicomObjectInfo;
struct SStudyListStudyData;

// The 16 texts of a demographic snapshot.
enum EDemographic {
    kDemoStudyId, kDemoStudyDate, kDemoStudyDateShown, kDemoStudyTime, kDemoStudyTimeShown, kDemoModality,
    kDemoModalityOverride, kDemoStudyDescription, kDemoBodyPart, kDemoAccession, kDemoPatientName,
    kDemoPatientId, kDemoBirthDate, kDemoSex, kDemoInstitution, kDemoReferringPhysician, kDemoCount
};
using DemographicSnapshot = std::array<std::string, kDemoCount>;

struct SListPositionInfo {
    int32_t textColor = 0, color2 = 0, color3 = 0, kindIndex = 0;
};

// "Unrelated" gives kind 2, index -1; "Prior<n>" kind 3 and n; anything else
// kind 0 and false.
bool ParseStudyRelation(const std::string& text, int32_t& kind, int32_t& index);

// A new UID under the organisation's root followed by ".4".
std::string GenerateDerivedUID();

class CDcvStudy {
public:
    // The study lives while the document (or anyone else) holds the pointer.
    static std::shared_ptr<CDcvStudy> Create(CDicomDoc* document);
    virtual ~CDcvStudy();
    CDcvStudy(const CDcvStudy&) = delete;
    CDcvStudy& operator=(const CDcvStudy&) = delete;

    void AttachToDocument(CDicomDoc* document, const std::string& studyUid, const std::string& secondKey);
    virtual void Release();

    // ---- filling from objects and launch texts
    CDcvGroup* FindOrCreateGroup(const DicomObjectInfo& record);
    CDcvObject* AddObject(const char* name, int32_t objectIndex, const DicomObjectInfo& record);
    void StoreDemographics(const DicomObjectInfo& record, bool intoA);
    void ApplyDemographics(bool fromA);
    void TakeLaunchValues(const DicomObjectInfo& record);
    void TakeLaunchDemographics(const DicomObjectInfo& record);
    void AddRadiologists(const std::string& text);
    void AddTranscriptionists(const std::string& text);
    bool AddPatientName(std::string name);
    bool AddStudyDate(const std::string& stored, std::string shown);
    bool AddStudyTime(const std::string& stored, std::string shown);
    // The study's modality is the one the archive's record gives; else that
    // of the series that comes first in the study (not the first to arrive:
    // objects are read in parallel). `from`: the series the text is of.
    bool AddModality(const char* text, const CDcvGroup* from = nullptr);
    void SetStudyModalityText(const std::string& text);
    void ClearModalities();
    bool AddBodyPart(const std::string& text);
    void ClearBodyParts();
    void SetStudyDescription(const std::string& text);
    // The study's table equal to the description (made and kept when new),
    // with one count for the caller; null for an unusable description.
    CLUTInfo* AddSharedLUT(const LUTInfo& lut);
    // Likewise the study's overlay plane equal to the record (any group
    // number), null for a damaged plane.
    CDcvOverlay* AddSharedOverlay(const OverlayInfo& overlay);
    // Moves images into a new group of the same series placed before `group`.
    CDcvGroup* SplitOffImages(CDcvGroup* group, const std::vector<CDcvImage*>& images, bool splitMark);
    void RemoveGroup(CDcvGroup* group);
    void DeleteGroupIfOwned(CDcvGroup* group);

    // ---- series operations the user asks for
    // Splits the first `count` images off into a group of their own.
    void SplitGroup(CDcvGroup* group, int32_t count);
    // Every real group (only those up to "Settings/SplitLength" images when
    // asked) split into groups of one image.
    void SplitAllGroups(bool onlyShort);
    // The group cut into the stacks it holds (CSortedImagesList, with
    // repeated positions dealt out by rank): every stack but the last
    // becomes a group of its own before it, the last stays. The number of
    // groups made.
    int SplitGroupByClusters(CDcvGroup* group);
    // Takes the split-off neighbour of the same series back into the group.
    void MergeWithNeighbour(CDcvGroup* group, bool previous);
    // The groups arranged as another viewer of the same study lists them,
    // each named by its first image. An image inside a group here (that
    // viewer cut the series there) cuts the group before it first. The groups
    // named come first, in the list's order, the others after them in
    // theirs. False when an image is in none of the study's groups; the rest
    // is arranged all the same.
    bool ApplyGroupOrder(const std::vector<CDcvImage*>& namingImages);

    // ---- presentation states and the virtual groups that show them
    CPSData* AddPresentationStateData(CDicomFileHolder* holder, int32_t kind);
    void AddPresentationState(CPSData* state);
    CReportPS* GetReportPresentationState();
    CPSData* FindReportPresentationState();
    CPSData* FindPresentationState(const std::string& label);
    CPSData* FindPresentationStateByInstanceUID(const std::string& uid);
    void RemovePresentationStatesByName(const std::string& name);
    void RemoveVirtualGroup(CDcvGroup* group);
    // Reads the states again (only the one of that SOP instance UID when given).
    void ReloadPresentationStates(const char* sopInstanceUid);
    // The states that show a figure of the image (empty when none).
    std::vector<CPSData*> FindPresentationStatesOfImage(CDcvImage* image);
    void UpdatePSGroup(CPSData* state);
    CDcvGroup* CreateVirtualGroup(CDcvImage* image, const std::string& label);
    std::vector<CPSData*> PresentationStates();
    // The Instance Number of a new state of the group's images: one above
    // the highest of the states that show an image of the group.
    int32_t NextPresentationStateNumber(const CDcvGroup* group);

    // ---- the study information dataset (one count taken over)
    void SetInformationDataset(CDicomFileHolder* holder);
    CDicomFileHolder* GetInformationDataset();
    // A copy made under the study's lock (a dataset is not safe to read from
    // two threads: DCMTK moves a cursor inside it); null without one.
    DcmDataset* CopyInformationDataset();

    // ---- local report and dictation files, in the user's private data
    // folder, named from the study instance UID; empty when the UID is not a
    // valid UID (it must never lead out of the folder).
    std::string GetReportFilePath();
    std::string GetDictationFilePath(int32_t interpretation);
    bool HasLocalReportFile();
    bool HasPendingLocalReport();
    std::string GetReportFileTitle();
    // The report of the study (not owned; the report layer sets and clears it).
    void SetReport(IStudyReport* report) { m_report = report; }
    IStudyReport* GetReport() const { return m_report; }
    // The local report and its recordings taken back into the report, then
    // deleted: 1, or 0 when any step failed (the files stay).
    int LoadLocalReport();
    // The report and its recordings written into the local files: 1, or 0.
    // Each file is written beside its final name and moved over it, so a
    // failed save leaves the files of the last good save in place.
    int SaveLocalReport(bool markSaved);
    void DeleteLocalReportFiles();
    // Tells the user who took (or released) the report lock of the study.
    void SetReportLockHolder(const std::string& name);
    const std::string& GetReportLockHolder() const { return m_reportLockHolder; }

    // ---- finding and visiting
    CDcvGroup* GetGroupByIndex(int32_t index, bool skipLocalizers);
    virtual int32_t CountGroups(bool virtualGroups, bool skipLocalizers);
    int32_t MapVisibleGroupIndex(int32_t index);
    void ForEachGroup(const std::function<void(CDcvGroup*)>& action);
    CDcvGroup* FindGroupIf(const std::function<CDcvGroup*(CDcvGroup*)>& predicate);
    int32_t GetImageCount();
    CDcvImage* FindImage(const std::string& sopInstanceUid, int32_t frameNumber);
    CDcvImage* FindImageByFileName(const std::string& name);
    void FindImagesByUID(const std::string& sopInstanceUid, std::vector<CDcvImage*>& images);
    // Appends (once each) the images whose own SOP class and instance UIDs,
    // or one of whose referenced pairs, equal the pair; only images for
    // presentation when asked, only that frame unless it is 0.
    void FindImagesByReference(const std::string& classUid, const std::string& instanceUid, int32_t frameNumber,
                               bool presentationOnly, std::vector<CDcvImage*>& images);
    // Pairs of texts the presentation-state readers keep with the study.
    void AddAttributePair(const std::string& name, const std::string& value);
    std::vector<std::pair<std::string, std::string>> GetAttributePairs();
    CDcvImage* ForEachImage(const std::function<CDcvImage*(CDcvImage*)>& action);
    // Images the study's objects refer to but the study does not hold, as
    // (description, reference) pairs; the user is warned once loading ends.
    void AddMissingReference(const std::string& description, const std::string& reference);
    std::vector<std::pair<std::string, std::string>> GetMissingReferences();
    // The 3D point the cross-reference cursor last set in the study's frame
    // of reference; false while none was set.
    void SetCrossReferencePoint(const std::array<double, 3>& point);
    bool GetCrossReferencePoint(std::array<double, 3>& point);
    double GetCommonAspect(double start);
    int64_t GetNextGroupNumber();
    std::vector<CDcvGroup*> Groups();
    // Each group's description text (trailing white space removed) under
    // its position in the study.
    void GetSeriesDescriptions(std::map<int, std::string>& out);
    std::vector<CDcvObject*> Objects();

    // ---- study-list position
    void UpdateListPosition();
    // The study list fixes the position from its record (kind 1-3, index).
    void SetListPosition(int32_t kind, int32_t index);
    int32_t GetListPositionKind();
    int32_t GetListPositionIndex();
    const SListPositionInfo& GetListPositionInfo(bool recompute);
    bool GetListPositionText(std::string& text);

    // ---- reporting properties
    int32_t GetImageObjectCount() const { return imageObjectCount; }
    int32_t GetAttachmentCount() const { return attachmentCount; }
    // A copy under the study's lock: the import sets it on a worker while
    // the interface thread titles the study's tab.
    std::string GetModalityText() const;
    std::string GetModalitiesText();

    // ---- read access (texts are copied under the lock)
    std::string GetPatientName();
    std::string GetStudyDates();
    std::string GetStudyTimes();
    std::string GetStudyDate();
    std::string GetFirstStudyDate();
    std::string GetBodyParts();
    std::string GetStudyDescription();
    // Atomic: groups read them under their own locks.
    int32_t GetBodyPartCode() const { return m_bodyPartCode.load(); }
    int32_t GetModalityIndex() const { return m_modalityIndex.load(); }
    std::vector<int32_t> GetModalityIndexes();
    std::u16string GetDescriptionLine();
    std::u16string GetDescriptionTwoLines();
    std::u16string GetDescriptionFourLines();
    const std::vector<std::string>& GetRadiologistsShown() const { return m_radiologistsShown; }
    const std::vector<std::string>& GetTranscriptionistsShown() const { return m_transcriptionistsShown; }
    CDicomDoc* GetDocument() const { return m_document; }
    CCriticalSection& Lock() { return m_lock; }

    std::string cacheKey;
    SStudyListStudyData* studyListRecord = nullptr;
    std::string patientId, birthDate, sex, institution, referringPhysician, accessionNumber, studyId;
    std::string studyInstanceUid, proposedStudyInstanceUid, secondKey;
    bool changed = false;
    // Raised once for every created image whose upload pump has ended.
    std::atomic<int32_t> changeCounter{0};
    bool deferred = false;
    bool localReportPending = false;
    // Announced by a collaboration peer before any of its objects arrived.
    bool placeholder = false;
    int32_t imageObjectCount = 0;
    int32_t attachmentCount = 0;
    // Modality names handed over by the study download.
    std::vector<std::string> otherModalities;

private:
    explicit CDcvStudy(CDicomDoc* document);
    void BuildDescriptions();
    void ReleaseStudyStates();
    void AddPeople(const std::string& text, std::vector<std::string>& given, std::vector<std::string>& shown);
    // SplitOffImages with the split mark, then both groups' descriptions,
    // report counts and numbers brought up to date.
    CDcvGroup* SplitOffMarked(CDcvGroup* group, const std::vector<CDcvImage*>& images);

    std::array<DemographicSnapshot, 2> m_snapshots;
    std::u16string m_descriptionLine, m_descriptionTwoLines, m_descriptionFourLines;
    std::vector<std::string> m_patientNames;
    std::string m_patientName;
    std::string m_studyDescription;
    std::atomic<int32_t> m_bodyPartCode{0};
    std::vector<std::string> m_radiologists, m_radiologistsShown, m_transcriptionists, m_transcriptionistsShown;
    std::vector<std::string> m_studyDates;
    std::string m_firstStudyDate, m_studyDate, m_studyDatesShown;
    std::vector<std::string> m_studyTimes;
    std::string m_firstStudyTime, m_studyTime, m_studyTimesShown;
    std::atomic<int32_t> m_modalityIndex{0};
    std::vector<int32_t> m_modalityIndexes;
    std::string m_modalityText;
    // The series the study's modality was taken from; none once it was given.
    const CDcvGroup* m_modalityGroup = nullptr;
    std::vector<std::string> m_bodyParts;
    std::string m_bodyPartsShown;
    CDicomDoc* m_document = nullptr;
    std::list<CDcvGroup*> m_groups;
    std::list<std::unique_ptr<CDcvObject>> m_objects;
    std::vector<CLUTInfo*> m_luts;  // one count each
    std::vector<CDcvOverlay*> m_overlays;  // one count each
    std::unique_ptr<SListPositionInfo> m_listPositionInfo;
    int32_t m_listPositionKind = 0;
    int32_t m_listPositionIndex = -1;
    int32_t m_modalitiesTextVersion = -1;
    std::string m_modalitiesText;
    bool m_released = false;
    std::vector<std::unique_ptr<CPSData>> m_presentationStates;
    std::vector<std::pair<std::string, std::string>> m_attributePairs;
    std::vector<std::pair<std::string, std::string>> m_missingReferences;
    std::array<double, 3> m_crossReferencePoint{};
    bool m_hasCrossReferencePoint = false;
    CDicomFileHolder* m_informationDataset = nullptr;
    IStudyReport* m_report = nullptr;
    std::string m_reportLockHolder;
    mutable CCriticalSection m_lock{4096};
};

// Digits and dots, 1 to 64 characters, no empty component: safe as a file name.
bool IsValidUid(const std::string& uid);
// The folder of local report and dictation files (ends with '/').
std::string GetReportFolder();
