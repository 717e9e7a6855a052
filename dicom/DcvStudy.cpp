/*
 * Keeps the state of one study: its ordered groups of images, its other objects, the study-level
 * texts with their display forms, and the LUTs and overlays its images share. Incoming records
 * pass through FindOrCreateGroup or AddObject, which fill in study values and find the sorted
 * place. State is guarded by m_lock, which methods enter again while already holding it, so the
 * lock must be re-enterable by its own thread. Walks over groups run on a copy of the list with
 * the lock released. Release takes everything down once and has to run before the services it
 * calls are gone.
 */
#include "dicom/DcvStudy.h"
#include "dicom/PSData.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

#include "dicom/DcvGroup.h"
#include "dicom/StudyReport.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvOverlay.h"
#include "dicom/LUTInfo.h"
#include "dicom/DcvObject.h"
#include "dicom/DicomObjectInfo.h"
#include "settings/SectionHold.h"
#include "dicom/SeriesNumber.h"
#include "dicom/StudyListStudyData.h"
#include "dicom/StudyModelServices.h"
#include "settings/DisplayFormats.h"
#include "settings/TextCase.h"
#include "settings/TextHelpers.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A text of blanks, tabs and line ends only counts as missing.
std::optional<std::string> Given(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // all_of is true for an empty range, so an empty text counts as missing too.
    if (std::all_of(text->begin(), text->end(), IsBlank)) return std::nullopt;
    return text;
}

// The casts to unsigned char matter: isspace is undefined for negative values, which bytes of
// non-ASCII text can be where char is signed.
std::string TrimWhite(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

std::u16string Wide(const std::string& text) {
    std::u16string out;
    Utf8ToWide(text, out);
    return out;
}

// Appends a distinct value to a list and to its "; "-joined text.
bool AddDistinct(std::vector<std::string>& list, std::string& joined, std::string value) {
    // Searched in the list, not in the joined text, where "HEAD" would also be found inside
    // "FOREHEAD". "CHEST" and then "HEAD" give "CHEST; HEAD"; a second "HEAD" returns false and
    // changes nothing.
    if (std::find(list.begin(), list.end(), value) != list.end()) return false;
    if (!joined.empty()) joined += "; ";
    joined += value;
    list.push_back(std::move(value));
    return true;
}

}  // namespace

// Reads a relation text into the kinds that UpdateListPosition uses: 2 for unrelated, 3 for prior.
// Other texts give kind 0 and false, and leave the index as the caller had it.
bool ParseStudyRelation(const std::string& text, int32_t& kind, int32_t& index) {
    if (text == "Unrelated") {
        kind = 2;
        index = -1;
        return true;
    }
    if (text.compare(0, 5, "Prior") == 0) {
        kind = 3;
        // "Prior 2" and "Prior2" both give 2, since strtol skips blanks; without digits the index
        // is 0.
        index = static_cast<int32_t>(std::strtol(text.c_str() + 5, nullptr, 10));
        return true;
    }
    kind = 0;
    return false;
}

std::string GenerateDerivedUID() {
    char uid[100];
    const std::string root = StudyModelServices().UidRoot() + ".4";
    // DCMTK writes at most 64 characters and the terminator, which the buffer holds with room to
    // spare.
    dcmGenerateUniqueIdentifier(uid, root.c_str());
    return uid;
}

std::shared_ptr<CDcvStudy> CDcvStudy::Create(CDicomDoc* document) {
    return std::shared_ptr<CDcvStudy>(new CDcvStudy(document));
}

CDcvStudy::CDcvStudy(CDicomDoc* document) : m_document(document) {}

CDcvStudy::~CDcvStudy() {
    if (!m_released) Release();
}

// The study's own fields are set before the services are told, so that a service looking at the
// study already finds its document and keys.
void CDcvStudy::AttachToDocument(CDicomDoc* document, const std::string& studyUid, const std::string& key2) {
    m_document = document;
    studyInstanceUid = studyUid;
    secondKey = key2;
    IStudyModelServices& services = StudyModelServices();
    services.BindStudyToList(document, this, studyUid, key2);
    services.PostStudyAttached(services.DocumentGeneration(document), this);
}

void CDcvStudy::Release() {
    if (m_released) return;
    // Set before the teardown begins, so that a call coming back into Release from one of the
    // steps below returns at once.
    m_released = true;
    // The report's key images are figures of this study's images.
    if (m_report) m_report->ReleaseKeyImages();
    IStudyModelServices& services = StudyModelServices();
    // The document and the UID are still needed here; both are cleared further down.
    services.StudyReleased(m_document, this, studyInstanceUid);
    m_listPositionInfo.reset();
    {
        CSectionHold hold(m_lock);
        m_objects.clear();
    }
    ReleaseStudyStates();
    // Each group leaves the list while it is released; take them one by one
    // so that the list is never walked while it changes.
    for (;;) {
        CDcvGroup* group = nullptr;
        {
            // The lock covers only the look at the front of the list and is given up before
            // Destroy, which makes the group leave the list.
            CSectionHold hold(m_lock);
            if (m_groups.empty()) break;
            group = m_groups.front();
        }
        CDcvGroup::Destroy(group);
        CSectionHold hold(m_lock);
        // Removing a pointer that is no longer in the list does nothing. Without this line a group
        // that did not remove itself would stay in front and the loop would destroy it again.
        m_groups.remove(group);  // in case the group had lost its study pointer
    }
    m_document = nullptr;
    CSectionHold hold(m_lock);
    studyInstanceUid.clear();
    secondKey.clear();
    proposedStudyInstanceUid.clear();
    m_patientNames.clear();
    m_attributePairs.clear();
    m_patientName.clear();
    m_studyDates.clear();
    m_studyTimes.clear();
    m_radiologists.clear();
    m_radiologistsShown.clear();
    m_transcriptionists.clear();
    m_transcriptionistsShown.clear();
    m_modalityIndexes.clear();
    m_modalityIndex = 0;
    m_modalityText.clear();
    m_modalityGroup = nullptr;
    m_bodyPartCode = 0;
    m_bodyParts.clear();
    m_bodyPartsShown.clear();
    // Gives back only the study's own reference; a table that an image still holds lives on until
    // that image releases it.
    for (CLUTInfo* lut : m_luts) lut->Release();
    m_luts.clear();
    for (CDcvOverlay* overlay : m_overlays) overlay->Release();
    m_overlays.clear();
}

// Returns the group of the record's series, making and placing a new one if there is none. On the
// way, the record fills study fields that are still empty; a later record does not overwrite them.
CDcvGroup* CDcvStudy::FindOrCreateGroup(const DicomObjectInfo& record) {
    const std::string numberText = record.seriesNumber.value_or(std::string());
    const int64_t number = ParseSeriesNumber(numberText);
    const std::string seriesUid = record.seriesInstanceUid.value_or(std::string());
    const CDisplayFormats& formats = StudyModelServices().DisplayFormats();

    CSectionHold hold(m_lock);
    auto fill = [](std::string& field, const std::optional<std::string>& text) {
        // The first usable text wins. A blank one is skipped, so that it does not keep a later
        // record from supplying the value.
        if (field.empty()) {
            if (auto given = Given(text)) field = *given;
        }
    };
    fill(patientId, record.patientId);
    if (birthDate.empty() && Given(record.patientBirthDate))
        birthDate = formats.FormatDicomDate(*record.patientBirthDate).value_or(std::string());
    fill(sex, record.patientSex);
    fill(institution, record.institutionName);
    if (referringPhysician.empty() && Given(record.referringPhysicianName))
        referringPhysician = formats.FormatPersonName(*record.referringPhysicianName).value_or(std::string());
    fill(accessionNumber, record.accessionNumber);
    if (m_studyDescription.empty() && Given(record.studyDescription)) SetStudyDescription(*record.studyDescription);
    // The list learns the body part too, so that the group adding it again
    // does not show it twice.
    if (m_bodyPartsShown.empty())
        if (auto part = Given(record.bodyPartExamined)) AddDistinct(m_bodyParts, m_bodyPartsShown, *part);
    fill(studyId, record.studyId);

    // The sortable stamps are made on first use and then kept, because many walks are settled by
    // the series number alone and never need them.
    std::optional<std::string> seriesStamp, contentStamp;
    auto seriesDateTime = [&]() -> const std::string& {
        if (!seriesStamp)
            seriesStamp = MakeSortableStamp(record.seriesDate.value_or(""), record.seriesTime.value_or(""));
        return *seriesStamp;
    };
    auto contentDateTime = [&]() -> const std::string& {
        if (!contentStamp)
            contentStamp = MakeSortableStamp(record.contentDate.value_or(""), record.contentTime.value_or(""));
        return *contentStamp;
    };

    auto place = m_groups.end();
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        CDcvGroup* g = *it;
        // A virtual group is never a match. A real one must agree in number and in series UID, the
        // latter regardless of case.
        if (!g->IsVirtual() && g->GetNumber() == number && EqualNoCase(g->seriesInstanceUid, seriesUid)) return g;
        // The place is fixed at the first group that does not come before the new one, but the
        // walk goes on: the matching group may still follow.
        if (place != m_groups.end()) continue;
        bool before = g->attachmentName.compare(record.attachmentName) < 0;
        // Among groups of the same attachment name, a virtual group does not count as coming
        // before, so a new real group goes in front of it.
        if (!before && !g->IsVirtual()) {
            // Ordered by number, then series stamp, content stamp and UID. With numbers 1, 3 and 5
            // in the list, a new 4 passes 1 and 3 and is placed in front of 5.
            if (g->GetNumber() < number) {
                before = true;
            } else if (g->GetNumber() == number) {
                const int series = CompareNoCase(g->seriesDateTime, seriesDateTime());
                if (series < 0) {
                    before = true;
                } else if (series == 0) {
                    const int content = CompareNoCase(g->contentDateTime, contentDateTime());
                    before = content < 0 || (content == 0 && CompareNoCase(g->seriesInstanceUid, seriesUid) < 0);
                }
            }
        }
        if (!before) place = it;
    }

    auto* group = new CDcvGroup();
    // A record without a series number passes null rather than an empty text, so the group can
    // tell the two apart.
    group->SetNumber(record.seriesNumber ? numberText.c_str() : nullptr, number,
                     static_cast<int32_t>(m_groups.size()));
    group->seriesInstanceUid = seriesUid;
    group->seriesDateTime = seriesDateTime();
    group->contentDateTime = contentDateTime();
    if (record.seriesDescription) group->seriesDescription = *record.seriesDescription;
    group->attachmentName = record.attachmentName;
    group->study = this;
    // If no group stopped the walk, the place is still end() and the group is appended.
    m_groups.insert(place, group);
    return group;
}

// Inserts an object in order of index, then SOP instance UID, then name. The study keeps
// ownership; the returned pointer lasts until Release clears the list.
CDcvObject* CDcvStudy::AddObject(const char* name, int32_t objectIndex, const DicomObjectInfo& record) {
    // Without a name, the object is called by its index as text.
    auto object = std::make_unique<CDcvObject>(objectIndex, name ? std::string(name) : std::to_string(objectIndex));
    const std::string uid = record.sopInstanceUid.value_or(std::string());
    CSectionHold hold(m_lock);
    auto it = m_objects.begin();
    for (; it != m_objects.end(); ++it) {
        const CDcvObject& o = **it;
        bool before = o.GetObjectIndex() < objectIndex;
        if (!before && o.GetObjectIndex() == objectIndex) {
            const int c = CompareNoCase(o.GetSopInstanceUid(), uid);
            // With <= a new object goes behind those that are equal to it, so equal objects keep
            // the order of their arrival.
            before = c < 0 || (c == 0 && CompareNoCase(o.GetObjectName(), object->GetObjectName()) <= 0);
        }
        if (!before) break;
    }
    // Taken before the move, which leaves the unique_ptr empty.
    CDcvObject* added = object.get();
    m_objects.insert(it, std::move(object));
    // Init calls back into the study to add names, dates and times, and so enters the lock held
    // here a second time.
    added->Init(this, record);
    return added;
}

// Keeps a record's study values in one of two snapshots without showing them yet;
// ApplyDemographics later puts the chosen one into effect.
void CDcvStudy::StoreDemographics(const DicomObjectInfo& record, bool intoA) {
    const CDisplayFormats& formats = StudyModelServices().DisplayFormats();
    auto text = [](const std::optional<std::string>& t) { return Given(t).value_or(std::string()); };
    CSectionHold hold(m_lock);
    DemographicSnapshot& s = m_snapshots[intoA ? 0 : 1];
    s[kDemoStudyId] = text(record.studyId);
    s[kDemoStudyDate] = text(record.studyDate);
    // Stored and shown forms are kept side by side. A date that cannot be formatted has an empty
    // shown form, and ApplyDemographics then leaves the study's date alone.
    s[kDemoStudyDateShown] = Given(record.studyDate) ? formats.FormatDicomDate(*record.studyDate).value_or("") : "";
    s[kDemoStudyTime] = text(record.studyTime);
    s[kDemoStudyTimeShown] = Given(record.studyTime) ? formats.FormatDicomTime(*record.studyTime).value_or("") : "";
    s[kDemoModality] = text(record.modality);
    s[kDemoModalityOverride] = Given(record.modalityOverride).value_or(std::string());
    if (Given(record.studyDescription)) SetStudyDescription(*record.studyDescription);
    s[kDemoBodyPart] = text(record.bodyPartExamined);
    s[kDemoAccession] = text(record.accessionNumber);
    s[kDemoPatientName] =
        Given(record.patientName) ? formats.FormatPersonName(*record.patientName).value_or("") : "";
    s[kDemoPatientId] = text(record.patientId);
    s[kDemoBirthDate] =
        Given(record.patientBirthDate) ? formats.FormatDicomDate(*record.patientBirthDate).value_or("") : "";
    s[kDemoSex] = text(record.patientSex);
    s[kDemoInstitution] = text(record.institutionName);
    s[kDemoReferringPhysician] =
        Given(record.referringPhysicianName) ? formats.FormatPersonName(*record.referringPhysicianName).value_or("")
                                             : "";
}

// Puts a snapshot into effect. Empty snapshot values do not erase what the study has, and images
// are touched only if the name, date or time really changed.
void CDcvStudy::ApplyDemographics(bool fromA) {
    CSectionHold hold(m_lock);
    // A copy, so the values stay fixed while the setters below run.
    const DemographicSnapshot s = m_snapshots[fromA ? 0 : 1];
    if (!s[kDemoStudyId].empty()) studyId = s[kDemoStudyId];
    bool replaced = false;  // a name, date or time: the images follow
    if (!s[kDemoStudyDateShown].empty() && s[kDemoStudyDateShown] != m_studyDatesShown) {
        replaced = true;
        // The list shrinks to this one value: dates collected from earlier records give way to the
        // snapshot's, and the joined text follows.
        m_studyDates = {s[kDemoStudyDateShown]};
        m_firstStudyDate = s[kDemoStudyDate];
        m_studyDate = m_studyDatesShown = s[kDemoStudyDateShown];
    }
    if (!s[kDemoStudyTimeShown].empty() && s[kDemoStudyTimeShown] != m_studyTimesShown) {
        replaced = true;
        m_studyTimes = {s[kDemoStudyTimeShown]};
        m_firstStudyTime = s[kDemoStudyTime];
        m_studyTime = m_studyTimesShown = s[kDemoStudyTimeShown];
    }
    // Only a study without listed modalities takes the snapshot's. Clearing first also resets a
    // main modality set by SetStudyModalityText, which does not enter the list; otherwise
    // AddModality would keep that one as the main one.
    if (!s[kDemoModality].empty() && m_modalityIndexes.empty()) {
        ClearModalities();
        AddModality(s[kDemoModality].c_str());
    }
    if (!s[kDemoModalityOverride].empty()) SetStudyModalityText(s[kDemoModalityOverride]);
    if (!s[kDemoStudyDescription].empty()) SetStudyDescription(s[kDemoStudyDescription]);
    if (!s[kDemoBodyPart].empty() && s[kDemoBodyPart] != m_bodyPartsShown) {
        // Cleared first, since AddBodyPart would append the new part to the old ones.
        ClearBodyParts();
        AddBodyPart(s[kDemoBodyPart]);
    }
    if (!s[kDemoAccession].empty()) accessionNumber = s[kDemoAccession];
    if (!s[kDemoPatientName].empty() && s[kDemoPatientName] != m_patientName) {
        replaced = true;
        m_patientNames = {s[kDemoPatientName]};
        m_patientName = s[kDemoPatientName];
    }
    if (!s[kDemoPatientId].empty()) patientId = s[kDemoPatientId];
    if (!s[kDemoBirthDate].empty()) birthDate = s[kDemoBirthDate];
    if (!s[kDemoSex].empty()) sex = s[kDemoSex];
    if (!s[kDemoInstitution].empty()) institution = s[kDemoInstitution];
    if (!s[kDemoReferringPhysician].empty()) referringPhysician = s[kDemoReferringPhysician];
    if (replaced) {
        // The study's lock is held: the groups' locks come after it.
        for (CDcvGroup* group : m_groups)
            for (CDcvImage* image : group->GetImages())
                image->ApplyDemographics(s[kDemoPatientName], s[kDemoStudyDateShown], s[kDemoStudyTimeShown],
                                         s[kDemoModality]);
    }
    BuildDescriptions();
}

// Builds the one-, two- and four-line captions with placeholders for missing parts, such as
// "[Patients name] - [Date] - [Modality]". It takes no lock itself: ApplyDemographics calls it
// with the lock held, and a new caller has to do the same.
void CDcvStudy::BuildDescriptions() {
    const std::string name = m_patientName.empty() ? "[Patients name]" : m_patientName;
    const std::string date = m_studyDate.empty() ? "[Date]" : m_studyDate;
    std::string modality = ModalityNameOf(m_modalityIndex);
    if (modality.empty()) modality = "[Modality]";
    m_descriptionLine = Wide(name + " - " + date + " - " + modality);
    m_descriptionTwoLines = Wide(name + "\n" + date + " - " + modality);
    // The body parts have no placeholder, so without one the text ends in a line break.
    m_descriptionFourLines = Wide(name + "\n" + date + "\n" + modality + "\n" + m_bodyPartsShown);
}

// Adds the launch record's name, date, time and modality to the distinct lists, while the proposed
// UID and the two marks are replaced. The Add methods lock for themselves.
void CDcvStudy::TakeLaunchValues(const DicomObjectInfo& record) {
    const CDisplayFormats& formats = StudyModelServices().DisplayFormats();
    proposedStudyInstanceUid = record.proposedStudyInstanceUid.value_or(std::string());
    if (record.patientName)
        if (auto name = formats.FormatPersonName(*record.patientName)) AddPatientName(*name);
    if (record.studyDate)
        if (auto date = formats.FormatDicomDate(*record.studyDate)) AddStudyDate(*record.studyDate, *date);
    if (record.studyTime)
        if (auto time = formats.FormatDicomTime(*record.studyTime)) AddStudyTime(*record.studyTime, *time);
    if (record.modality) AddModality(record.modality->c_str());
    changed = record.changed != 0;
    deferred = record.deferred != 0;
}

// Unlike FindOrCreateGroup, which fills gaps, this replaces the patient fields and the
// description: a value missing from the record empties the field.
void CDcvStudy::TakeLaunchDemographics(const DicomObjectInfo& record) {
    TakeLaunchValues(record);
    const CDisplayFormats& formats = StudyModelServices().DisplayFormats();
    auto text = [](const std::optional<std::string>& t) { return Given(t).value_or(std::string()); };
    CSectionHold hold(m_lock);
    patientId = text(record.patientId);
    birthDate = Given(record.patientBirthDate) ? formats.FormatDicomDate(*record.patientBirthDate).value_or("") : "";
    sex = text(record.patientSex);
    institution = text(record.institutionName);
    referringPhysician = Given(record.referringPhysicianName)
                             ? formats.FormatPersonName(*record.referringPhysicianName).value_or("")
                             : "";
    SetStudyDescription(text(record.studyDescription));
    changed = record.changed != 0;
    deferred = record.deferred != 0;
}

// Splits the text at '|' and appends each name twice, as given and as shown, so the two lists stay
// parallel by index. The callers hold the lock.
void CDcvStudy::AddPeople(const std::string& text, std::vector<std::string>& given, std::vector<std::string>& shown) {
    const CDisplayFormats& formats = StudyModelServices().DisplayFormats();
    size_t start = 0;
    // <= lets the last piece through, and an empty text makes one pass that adds nothing. "A | |B"
    // gives A and B, as the blank piece in between is dropped.
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        const std::string piece = TrimWhite(text.substr(start, end - start));
        if (!piece.empty()) {
            given.push_back(piece);
            // A name that cannot be formatted is shown as given, which keeps the lists equally
            // long.
            shown.push_back(formats.FormatPersonName(piece).value_or(piece));
        }
        // After the last piece this is one past the size, which ends the loop.
        start = end + 1;
    }
}

void CDcvStudy::AddRadiologists(const std::string& text) {
    CSectionHold hold(m_lock);
    AddPeople(text, m_radiologists, m_radiologistsShown);
}

void CDcvStudy::AddTranscriptionists(const std::string& text) {
    CSectionHold hold(m_lock);
    AddPeople(text, m_transcriptionists, m_transcriptionistsShown);
}

// Trailing blanks are cut before the comparison, so a name padded to an even length is not listed
// again beside its unpadded form.
bool CDcvStudy::AddPatientName(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    CSectionHold hold(m_lock);
    return AddDistinct(m_patientNames, m_patientName, std::move(name));
}

bool CDcvStudy::AddStudyDate(const std::string& stored, std::string shown) {
    CSectionHold hold(m_lock);
    // The first date stays the study's own; later ones only join the list of distinct dates. An
    // empty stored text leaves the slot open for the next call.
    if (m_firstStudyDate.empty()) {
        m_firstStudyDate = stored;
        m_studyDate = shown;
    }
    // Told apart by the shown form, so two stored texts that display alike are listed once.
    return AddDistinct(m_studyDates, m_studyDatesShown, std::move(shown));
}

bool CDcvStudy::AddStudyTime(const std::string& stored, std::string shown) {
    CSectionHold hold(m_lock);
    if (m_firstStudyTime.empty()) {
        m_firstStudyTime = stored;
        m_studyTime = shown;
    }
    return AddDistinct(m_studyTimes, m_studyTimesShown, std::move(shown));
}

// Adds the modalities of a text that may hold several, parted by backslashes as in DICOM, and
// decides whether the text becomes the study's main one. Returns false only for a null text, not
// for an unknown modality.
bool CDcvStudy::AddModality(const char* text, const CDcvGroup* from) {
    if (!text) return false;
    IStudyModelServices& services = StudyModelServices();
    CSectionHold hold(m_lock);
    // Whichever of the two groups the walk meets first decides: true if the giving group stands in
    // front of the one whose modality is the main one now.
    auto comesFirst = [this, from] {
        for (const CDcvGroup* group : m_groups) {
            if (group == from) return true;
            if (group == m_modalityGroup) return false;
        }
        return false;
    };
    // While the main index is 0, the text given takes its place. Later, only a group standing
    // earlier in the list can replace it: if group 3 gave MR and group 1 then brings CT, CT
    // becomes the main text and MR stays in the list.
    if (m_modalityIndex == 0 || (from != nullptr && m_modalityGroup != nullptr && from != m_modalityGroup &&
                                 *text != '\0' && comesFirst())) {
        SetStudyModalityText(text);
        // Must follow SetStudyModalityText, which resets the giving group to null.
        m_modalityGroup = from;
    }
    const std::string_view all(text);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\\', start);
        if (end == std::string_view::npos) end = all.size();
        const int index = services.GetModalityId(all.substr(start, end - start));
        // Index 0 stands for a modality the services do not know; it is left out, as is one
        // already listed.
        if (index != 0 && std::find(m_modalityIndexes.begin(), m_modalityIndexes.end(), index) == m_modalityIndexes.end())
            m_modalityIndexes.push_back(index);
        start = end + 1;
    }
    return true;
}

std::string CDcvStudy::GetModalityText() const {
    CSectionHold hold(m_lock);
    return m_modalityText;
}

void CDcvStudy::SetStudyModalityText(const std::string& text) {
    const int index = StudyModelServices().GetModalityId(text);
    CSectionHold hold(m_lock);
    m_modalityText = text;
    m_modalityIndex = index;
    // Without a giving group, a text set from outside is not replaced by a group's modality as
    // long as its index is not 0.
    m_modalityGroup = nullptr;
}

void CDcvStudy::ClearModalities() {
    CSectionHold hold(m_lock);
    if (m_modalityIndex != 0) {
        m_modalityIndex = 0;
        m_modalityText.clear();
    }
    m_modalityGroup = nullptr;
    m_modalityIndexes.clear();
}

bool CDcvStudy::AddBodyPart(const std::string& text) {
    if (text.empty()) return false;
    CSectionHold hold(m_lock);
    return AddDistinct(m_bodyParts, m_bodyPartsShown, text);
}

void CDcvStudy::ClearBodyParts() {
    CSectionHold hold(m_lock);
    m_bodyParts.clear();
    m_bodyPartsShown.clear();
}

// Stores the description and derives a body part code from its words. Words with a code above 1
// must agree: two with code 5 and one with 0 give 5, whereas codes 5 and 7 give 0.
void CDcvStudy::SetStudyDescription(const std::string& text) {
    CSectionHold hold(m_lock);
    // An unchanged text keeps its code, which spares the word lookups for each further record of
    // the study.
    if (text == m_studyDescription) return;
    m_studyDescription = text;
    IStudyModelServices& services = StudyModelServices();
    int result = 0;
    size_t start = 0;
    while (start < text.size()) {
        while (start < text.size() && IsBlank(text[start])) ++start;
        size_t end = start;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        if (end > start) {
            const int code = services.GetBodyPartWordCode(std::string_view(text).substr(start, end - start));
            if (code > 1) {
                if (result == 0) {
                    result = code;
                } else if (code != result) {
                    // Two different parts make the description ambiguous. The scan stops here,
                    // since a later word would otherwise fill the 0 again.
                    result = 0;
                    break;
                }
            }
        }
        start = end;
    }
    m_bodyPartCode = result;
}

// Takes the group out of the list without destroying it and cuts the links both ways. The
// modality's group pointer has to go as well, because AddModality compares the list against it.
void CDcvStudy::RemoveGroup(CDcvGroup* group) {
    CSectionHold hold(m_lock);
    m_groups.remove(group);
    // The modality it gave stays.
    if (m_modalityGroup == group) m_modalityGroup = nullptr;
    group->study = nullptr;
}

void CDcvStudy::DeleteGroupIfOwned(CDcvGroup* group) {
    {
        CSectionHold hold(m_lock);
        // The pointer is only compared here and not followed, so one that is not in this study's
        // list has no effect.
        if (std::find(m_groups.begin(), m_groups.end(), group) == m_groups.end()) return;
    }
    CDcvGroup::Destroy(group);
}

namespace {
// A group counts as a localizer by its description or because all its images are marked as such;
// either is enough.
bool IsLocalizerGroup(const CDcvGroup* g) { return g->localizerDescription || g->allLocalizers; }
}  // namespace

CDcvGroup* CDcvStudy::GetGroupByIndex(int32_t index, bool skipLocalizers) {
    CSectionHold hold(m_lock);
    if (index < 0) return nullptr;
    int32_t real = 0;
    for (CDcvGroup* g : m_groups)
        if (!g->IsVirtual() && !(skipLocalizers && IsLocalizerGroup(g))) ++real;
    if (index >= real) return nullptr;
    int32_t i = 0;
    for (CDcvGroup* g : m_groups) {
        if (skipLocalizers && IsLocalizerGroup(g)) continue;
        if (i++ == index) return g;
    }
    return nullptr;
}

// The first argument selects the kind instead of adding to it: true counts only virtual groups,
// false only real ones.
int32_t CDcvStudy::CountGroups(bool virtualGroups, bool skipLocalizers) {
    CSectionHold hold(m_lock);
    int32_t n = 0;
    for (CDcvGroup* g : m_groups)
        if (g->IsVirtual() == virtualGroups && !(skipLocalizers && IsLocalizerGroup(g))) ++n;
    return n;
}

int32_t CDcvStudy::MapVisibleGroupIndex(int32_t index) {
    CSectionHold hold(m_lock);
    int32_t real = 0;
    for (CDcvGroup* g : m_groups)
        if (!g->IsVirtual()) ++real;
    if (index < 0 || index >= real) return index;
    int32_t mapped = index, i = 0;
    for (CDcvGroup* g : m_groups) {
        if (i++ > index) break;
        if (IsLocalizerGroup(g)) ++mapped;
    }
    return mapped;
}

// Walks a copy of the list with the lock released, so the action may add or remove groups. It must
// not destroy a group still to come, as the copy holds plain pointers.
void CDcvStudy::ForEachGroup(const std::function<void(CDcvGroup*)>& action) {
    for (CDcvGroup* g : Groups()) action(g);
}

// The predicate returns the group to report, not a yes or no; the first result that is not null
// ends the walk.
CDcvGroup* CDcvStudy::FindGroupIf(const std::function<CDcvGroup*(CDcvGroup*)>& predicate) {
    for (CDcvGroup* g : Groups())
        if (CDcvGroup* found = predicate(g)) return found;
    return nullptr;
}

// Copies pointers only: the list may change afterwards, and the groups still belong to the study.
std::vector<CDcvGroup*> CDcvStudy::Groups() {
    CSectionHold hold(m_lock);
    return {m_groups.begin(), m_groups.end()};
}

void CDcvStudy::GetSeriesDescriptions(std::map<int, std::string>& out) {
    out.clear();
    int position = 0;
    for (CDcvGroup* group : Groups()) {
        std::string text = group->GetDescriptionText();
        // For a text of white space only, find_last_not_of gives npos; adding 1 wraps to 0 and the
        // whole text is erased. "Axial  " has its last letter at 4 and is cut from 5.
        text.erase(text.find_last_not_of(" \t\n\r\f\v") + 1);
        out.emplace(position++, std::move(text));
    }
}

// The pointers stay owned by the study and end with it or with its Release.
std::vector<CDcvObject*> CDcvStudy::Objects() {
    CSectionHold hold(m_lock);
    std::vector<CDcvObject*> out;
    for (auto& o : m_objects) out.push_back(o.get());
    return out;
}

int32_t CDcvStudy::GetImageCount() {
    int32_t n = 0;
    for (CDcvGroup* g : Groups()) n += g->GetImageCount();
    return n;
}

int64_t CDcvStudy::GetNextGroupNumber() {
    // Starts at 0, so negative series numbers do not count and a study without groups asks for the
    // number that follows 0.
    int64_t highest = 0;
    for (CDcvGroup* g : Groups()) highest = std::max(highest, g->GetNumber());
    return NextSeriesNumber(highest);
}

// Works out the study's place among the document's list records. Records with a state other than 0
// are passed over without being counted; if the study is not found, the kind stays 0 and the next
// query tries again.
void CDcvStudy::UpdateListPosition() {
    // A known position is kept, including one set by SetListPosition; only kind 0 asks for a new
    // search.
    if (m_listPositionKind != 0) return;
    const auto records = StudyModelServices().StudyListRecords(m_document);
    int32_t index = 0, mains = 0;
    const void* currentMain = nullptr;
    bool started = false;
    for (const SStudyListStudyData* r : records) {
        if (!r || r->state != 0) continue;
        // Consecutive records with the same main entry form one run. The flag is needed for the
        // first record, whose main entry may itself be null.
        if (!started || r->mainEntry != currentMain) {
            started = true;
            currentMain = r->mainEntry;
            ++mains;
            // Counting restarts for the first and second run only, so the runs from the second on
            // are numbered through. Runs of 3, 2 and 1 records read Current 1, Prior 1, Prior 2,
            // then Unrelated 1, 2 and 3.
            if (mains <= 2) index = 0;
        }
        if (r == studyListRecord || r->study == this) {
            if (mains == 1) {
                m_listPositionKind = index == 0 ? 1 : 3;
                // Priors count from 0 after the current study, hence one less than the place in
                // the run.
                m_listPositionIndex = index == 0 ? 0 : index - 1;
            } else {
                m_listPositionKind = 2;
                m_listPositionIndex = index;
            }
            return;
        }
        ++index;
    }
}

void CDcvStudy::SetListPosition(int32_t kind, int32_t index) {
    m_listPositionKind = kind;
    m_listPositionIndex = index;
}

int32_t CDcvStudy::GetListPositionKind() {
    if (m_listPositionKind == 0) UpdateListPosition();
    return m_listPositionKind;
}

int32_t CDcvStudy::GetListPositionIndex() {
    if (m_listPositionKind == 0) UpdateListPosition();
    return m_listPositionIndex;
}

// The row of values is kept in the study and returned by reference, so a later recomputation
// changes what the caller sees and Release ends it. With a kind that is not 0, recompute refills
// the row for that kind but does not search the list again.
const SListPositionInfo& CDcvStudy::GetListPositionInfo(bool recompute) {
    if (m_listPositionInfo && !recompute && m_listPositionKind != 0) return *m_listPositionInfo;
    UpdateListPosition();
    if (!m_listPositionInfo) m_listPositionInfo = std::make_unique<SListPositionInfo>();
    switch (m_listPositionKind) {
        case 1: *m_listPositionInfo = {42, 45, 60, 0}; break;
        case 3: *m_listPositionInfo = {43, 46, 61, 1}; break;
        default: *m_listPositionInfo = {44, 47, 62, 2}; break;
    }
    return *m_listPositionInfo;
}

bool CDcvStudy::GetListPositionText(std::string& text) {
    const int32_t kind = GetListPositionKind();
    const char* word = kind == 1 ? "Current " : kind == 2 ? "Unrelated " : kind == 3 ? "Prior " : nullptr;
    if (!word) return false;
    // Positions are stored from 0 and shown from 1.
    text = word + std::to_string(m_listPositionIndex + 1);
    return true;
}

std::string CDcvStudy::GetModalitiesText() {
    CSectionHold hold(m_lock);
    // The joined text is reused as long as the number of image objects is the one it was made for.
    // An empty text is never taken from the cache.
    if (!m_modalitiesText.empty() && m_modalitiesTextVersion == imageObjectCount) return m_modalitiesText;
    std::set<std::string> names(otherModalities.begin(), otherModalities.end());
    for (int32_t index : m_modalityIndexes) names.insert(ModalityNameOf(index));
    // The main text leads the result, so it is taken out of the sorted set to keep it from
    // appearing twice: CT as main text with CT, PT and SR as names gives "CT\PT\SR".
    names.erase(m_modalityText);
    std::string text = m_modalityText;
    for (const std::string& name : names) text += "\\" + name;
    m_modalitiesText = text;
    m_modalitiesTextVersion = imageObjectCount;
    return text;
}

// This and the getters below return copies made under the lock, as a reference could be read while
// another thread changes the text.
std::string CDcvStudy::GetPatientName() {
    CSectionHold hold(m_lock);
    return m_patientName;
}
std::string CDcvStudy::GetStudyDates() {
    CSectionHold hold(m_lock);
    return m_studyDatesShown;
}
std::string CDcvStudy::GetStudyTimes() {
    CSectionHold hold(m_lock);
    return m_studyTimesShown;
}
std::string CDcvStudy::GetStudyDate() {
    CSectionHold hold(m_lock);
    return m_studyDate;
}
std::string CDcvStudy::GetFirstStudyDate() {
    CSectionHold hold(m_lock);
    return m_firstStudyDate;
}
std::string CDcvStudy::GetBodyParts() {
    CSectionHold hold(m_lock);
    return m_bodyPartsShown;
}
std::string CDcvStudy::GetStudyDescription() {
    CSectionHold hold(m_lock);
    return m_studyDescription;
}
std::vector<int32_t> CDcvStudy::GetModalityIndexes() {
    CSectionHold hold(m_lock);
    return m_modalityIndexes;
}
std::u16string CDcvStudy::GetDescriptionLine() {
    CSectionHold hold(m_lock);
    return m_descriptionLine;
}
std::u16string CDcvStudy::GetDescriptionTwoLines() {
    CSectionHold hold(m_lock);
    return m_descriptionTwoLines;
}
std::u16string CDcvStudy::GetDescriptionFourLines() {
    CSectionHold hold(m_lock);
    return m_descriptionFourLines;
}

CLUTInfo* CDcvStudy::AddSharedLUT(const LUTInfo& lut) {
    // Made before the lock is taken, because the comparison below needs a finished table; a
    // duplicate is released again.
    CLUTInfo* made = CLUTInfo::Create(lut.entryCount, lut.firstMapped, lut.bitsPerEntry, lut.data.data(),
                                      lut.data.size(), lut.explanation.value_or(""), lut.lutType.value_or(""));
    if (!made) return nullptr;
    CSectionHold hold(m_lock);
    for (CLUTInfo* shared : m_luts) {
        if (shared->IsEqual(*made)) {
            made->Release();
            // This reference belongs to the caller, who releases it as with a newly made table.
            shared->AddRef();
            return shared;
        }
    }
    made->AddRef();  // one for the study, one for the caller
    m_luts.push_back(made);
    return made;
}

CDcvOverlay* CDcvStudy::AddSharedOverlay(const OverlayInfo& overlay) {
    CSectionHold hold(m_lock);
    // Compared with the raw data, so a repeated overlay builds no second plane. IsEqual ignores
    // the group number: a shared plane keeps the group it was first made with.
    for (CDcvOverlay* shared : m_overlays)
        if (shared->IsEqual(overlay)) {
            shared->AddRef();
            return shared;
        }
    CDcvOverlay* made = CDcvOverlay::Create(overlay);
    if (made == nullptr) return nullptr;
    made->AddRef();  // one for the study, one for the caller
    m_overlays.push_back(made);
    return made;
}

// Moves the given images into a new group that takes over the series' number, UID, texts and
// stamps. Returns null for an empty selection or a group of another study.
CDcvGroup* CDcvStudy::SplitOffImages(CDcvGroup* group, const std::vector<CDcvImage*>& images, bool splitMark) {
    if (!group || images.empty()) return nullptr;
    CSectionHold hold(m_lock);
    auto place = std::find(m_groups.begin(), m_groups.end(), group);
    if (place == m_groups.end()) return nullptr;
    auto* part = new CDcvGroup();
    part->SetNumber(group->GetNumberText().c_str(), group->GetNumber(), static_cast<int32_t>(m_groups.size()));
    part->seriesInstanceUid = group->seriesInstanceUid;
    part->seriesDescription = group->seriesDescription;
    part->attachmentName = group->attachmentName;
    part->seriesDateTime = group->seriesDateTime;
    part->contentDateTime = group->contentDateTime;
    part->flags = group->flags;
    part->splitMark = splitMark;
    part->study = this;
    // Placed directly in front of the group it came from. Its sort values are the same, so the
    // list keeps its order.
    m_groups.insert(place, part);
    group->MoveImagesTo(images, part);
    // Both groups are refreshed after the move, since the flags copied from the old group were set
    // for the undivided images.
    part->RefreshFlags();
    group->RefreshFlags();
    return part;
}

// Runs through the images in group order until the action returns one, which becomes the result.
// Actions that only collect return null to see them all.
CDcvImage* CDcvStudy::ForEachImage(const std::function<CDcvImage*(CDcvImage*)>& action) {
    for (CDcvGroup* g : Groups())
        for (CDcvImage* image : g->GetImages())
            if (CDcvImage* found = action(image)) return found;
    return nullptr;
}

CDcvImage* CDcvStudy::FindImage(const std::string& uid, int32_t frameNumber) {
    return ForEachImage([&](CDcvImage* image) -> CDcvImage* {
        if (image->GetSopInstanceUid() != uid) return nullptr;
        // Frame 0 accepts any frame, so the first image of a multi-frame object is found.
        return frameNumber == 0 || image->GetFrameNumber() == frameNumber ? image : nullptr;
    });
}

CDcvImage* CDcvStudy::FindImageByFileName(const std::string& name) {
    return ForEachImage([&](CDcvImage* image) -> CDcvImage* {
        const std::string& objectName = image->GetObjectName();
        const size_t slash = objectName.find('/');
        // Compares what follows the first slash: "a/b/c" is matched by "b/c", and a name without a
        // slash as a whole.
        return (slash == std::string::npos ? objectName : objectName.substr(slash + 1)) == name ? image : nullptr;
    });
}

// Appends the images that are the referenced object or refer to it themselves. The list is not
// cleared, so several references can be gathered in one.
void CDcvStudy::FindImagesByReference(const std::string& classUid, const std::string& instanceUid,
                                      int32_t frameNumber, bool presentationOnly, std::vector<CDcvImage*>& images) {
    ForEachImage([&](CDcvImage* image) -> CDcvImage* {
        if (presentationOnly && image->GetIntent() != 1) return nullptr;
        if (frameNumber != 0 && image->GetFrameNumber() != frameNumber) return nullptr;
        // Images already in the list are passed over, which keeps it free of duplicates across
        // calls.
        if (std::find(images.begin(), images.end(), image) != images.end()) return nullptr;
        bool match = image->GetSopClassUid() == classUid && image->GetSopInstanceUid() == instanceUid;
        const std::vector<std::string>& classes = image->GetReferencedClassUids();
        const std::vector<std::string>& instances = image->GetReferencedInstanceUids();
        // Class and instance UIDs belong together by index; entries without a partner in the other
        // list are not considered.
        for (size_t i = 0; !match && i < classes.size() && i < instances.size(); ++i)
            match = classes[i] == classUid && instances[i] == instanceUid;
        if (match) images.push_back(image);
        return nullptr;
    });
}

void CDcvStudy::AddAttributePair(const std::string& name, const std::string& value) {
    CSectionHold hold(m_lock);
    m_attributePairs.emplace_back(name, value);
}

std::vector<std::pair<std::string, std::string>> CDcvStudy::GetAttributePairs() {
    CSectionHold hold(m_lock);
    return m_attributePairs;
}

void CDcvStudy::AddMissingReference(const std::string& description, const std::string& reference) {
    CSectionHold hold(m_lock);
    m_missingReferences.emplace_back(description, reference);
}

std::vector<std::pair<std::string, std::string>> CDcvStudy::GetMissingReferences() {
    CSectionHold hold(m_lock);
    return m_missingReferences;
}

void CDcvStudy::SetCrossReferencePoint(const std::array<double, 3>& point) {
    CSectionHold hold(m_lock);
    m_crossReferencePoint = point;
    m_hasCrossReferencePoint = true;
}

bool CDcvStudy::GetCrossReferencePoint(std::array<double, 3>& point) {
    CSectionHold hold(m_lock);
    // Without a stored point the caller's value stays untouched and the result is false.
    if (m_hasCrossReferencePoint) point = m_crossReferencePoint;
    return m_hasCrossReferencePoint;
}

// Appends each image with this UID, so the frames of a multi-frame object are all found. Unlike
// FindImagesByReference, it does not look for images already in the list.
void CDcvStudy::FindImagesByUID(const std::string& uid, std::vector<CDcvImage*>& images) {
    ForEachImage([&](CDcvImage* image) -> CDcvImage* {
        if (image->GetSopInstanceUid() == uid) images.push_back(image);
        return nullptr;
    });
}

// Combines the groups' aspects with the start value into the one nearest to 1: 0.5 and 0.8 give
// 0.8, 1.5 and 1.2 give 1.2, and values on both sides of 1, such as 0.8 and 1.5, give 1.
double CDcvStudy::GetCommonAspect(double value) {
    for (CDcvGroup* g : Groups()) {
        const double c = g->GetAspect();
        // -1 means that there is no value yet, so the first group's aspect is taken as it is; a
        // study without groups returns the start value.
        if (value == -1)
            value = c;
        else if ((c < 1 && value >= 1) || (c >= 1 && value <= 1))
            value = 1;
        else
            value = c < 1 ? std::max(value, c) : std::min(value, c);
    }
    return value;
}
