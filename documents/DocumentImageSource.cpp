/*
 * Translates between the model's pointers and the positions that name them: a study by kind and
 * number, a series by its index among the groups that are not virtual, an image by its place in
 * its group's list. GetStudies and GetSeriesOf build the orders the other lookups index into,
 * afresh on each call, so a position holds only while the model stays unchanged. GetStudyReference
 * gives the kind and number that FindStudy later matches. Only the document pointer is kept
 * between calls; lookups that go through it come back empty, null or false when it is null.
 */
#include "documents/DocumentImageSource.h"

#include <algorithm>
#include <cstdio>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "settings/SectionHold.h"

namespace {

// The study's real groups in order, read under the study's lock (a group's
// own lock is taken inside it, as the model's lock order asks).
template <typename Visit>
void ForEachRealGroup(CDcvStudy& study, Visit&& visit) {
    // The lock is held for the whole walk, so visit runs under it and should stay short.
    CSectionHold hold(study.Lock());
    int index = 0;
    study.ForEachGroup([&](CDcvGroup* group) {
        if (!group || group->IsVirtual()) return;
        // The index advances only for groups that pass the test above: a real, a virtual and a
        // real group give the indexes 0 and 1, with no gap.
        visit(index++, *group);
    });
}

}  // namespace

std::string CDocumentImageSource::StudyIdOf(CDcvStudy& study) {
    CSectionHold hold(study.Lock());
    // The returned copy is made before the hold is released, so the caller's text does not depend
    // on the lock.
    return study.studyInstanceUid;
}

std::string CDocumentImageSource::StateLineFor(CDcvStudy& study, int series, int stackIndex) {
    int kind = 0, number = 0;
    if (!GetStudyReference(study, kind, number)) return {};
    std::string description;
    ForEachRealGroup(study, [&](int index, CDcvGroup& group) {
        // When no real group has this index the description stays empty and the line is still
        // written.
        if (index == series) description = group.GetSeriesDescription();
    });
    return WritePanelStateHead(1, 1, 0, stackIndex, kind, number, series, description) +
           WritePanelStateTail(-1, ' ', false);
}

std::vector<CDcvStudy*> CDocumentImageSource::GetStudies() {
    std::vector<CDcvStudy*> studies;
    if (!m_document) return studies;
    // Null references are left out, so a study's number counts only the studies that are there.
    for (const std::shared_ptr<CDcvStudy>& ref : m_document->StudyRefs())
        if (ref) studies.push_back(ref.get());
    return studies;
}

bool CDocumentImageSource::GetStudyReference(CDcvStudy& study, int& kind, int& number) {
    const std::vector<CDcvStudy*> studies = GetStudies();
    const auto at = std::find(studies.begin(), studies.end(), &study);
    if (at == studies.end()) return false;
    // The study list's place when it has one; else the document's order.
    const int listed = study.GetListPositionKind();
    // A study listed as kind 2 at index 1 is named (2, 1); an unlisted study that is third in the
    // document is named (0, 2).
    if (listed >= 1 && listed <= 3) {
        kind = listed;
        number = study.GetListPositionIndex();
        if (number < 0) number = 0;
    } else {
        kind = 0;
        number = static_cast<int>(at - studies.begin());
    }
    return true;
}

CDcvStudy* CDocumentImageSource::FindStudy(int kind, int number) {
    const std::vector<CDcvStudy*> studies = GetStudies();
    // Inverts GetStudyReference by asking it for each study, so both directions follow one rule.
    // If two studies share a reference, the first in document order wins.
    for (CDcvStudy* study : studies) {
        int k = 0, n = 0;
        if (GetStudyReference(*study, k, n) && k == kind && n == number) return study;
    }
    return nullptr;
}

std::vector<CDcvGroup*> CDocumentImageSource::GetSeriesOf(CDcvStudy& study) {
    std::vector<CDcvGroup*> groups;
    ForEachRealGroup(study, [&](int, CDcvGroup& group) { groups.push_back(&group); });
    return groups;
}

std::string CDocumentImageSource::GetSeriesDescription(CDcvGroup& series) { return series.GetSeriesDescription(); }

std::vector<CDcvImage*> CDocumentImageSource::GetImagesOf(CDcvGroup& series) { return series.GetImages(); }

CDcvImage* CDocumentImageSource::FindImageByUids(const std::string& study, const std::string& series,
                                                 const std::string& image) {
    if (!m_document || image.empty()) return nullptr;
    CDcvImage* found = m_document->FindImageByKey(image);
    std::string s, g, i;
    // The key lookup knows only the image identifier, so its hit counts only when the study and
    // series agree as well. Otherwise the walk below looks for an image that matches on all three.
    if (found && GetImageUids(*found, s, g, i) && s == study && g == series) return found;
    for (CDcvStudy* each : GetStudies()) {
        if (StudyIdOf(*each) != study) continue;
        for (CDcvGroup* group : GetSeriesOf(*each)) {
            if (group->seriesInstanceUid != series) continue;
            for (CDcvImage* candidate : group->GetImages())
                if (candidate && candidate->GetImageId() == image) return candidate;
        }
    }
    return nullptr;
}

CDcvImage* CDocumentImageSource::FindImageById(const std::string& id) {
    return m_document && !id.empty() ? m_document->FindImageByKey(id) : nullptr;
}

CDcvImage* CDocumentImageSource::FindImageAt(int study, int series, int number) {
    const std::vector<CDcvStudy*> studies = GetStudies();
    // The signs are tested before the casts: a negative int turned into size_t would become a huge
    // index.
    if (study < 0 || static_cast<size_t>(study) >= studies.size() || series < 0 || number < 0) return nullptr;
    const std::vector<CDcvGroup*> groups = GetSeriesOf(*studies[static_cast<size_t>(study)]);
    if (static_cast<size_t>(series) >= groups.size()) return nullptr;
    const std::vector<CDcvImage*> images = groups[static_cast<size_t>(series)]->GetImages();
    return static_cast<size_t>(number) < images.size() ? images[static_cast<size_t>(number)] : nullptr;
}

namespace {

// The cast gives null both for an image without a group and for a group of another type; the
// callers test for it.
CDcvGroup* GroupOf(const CDcvImage& image) { return dynamic_cast<CDcvGroup*>(image.GetGroup()); }

}  // namespace

bool CDocumentImageSource::NameSeriesOf(const CDcvImage& image, SSourceEntry& out) {
    CDcvGroup* group = GroupOf(image);
    CDcvStudy* study = group ? group->study : nullptr;
    if (!study || !GetStudyReference(*study, out.kind, out.number)) return false;
    const std::vector<CDcvGroup*> groups = GetSeriesOf(*study);
    const auto at = std::find(groups.begin(), groups.end(), group);
    // A group that is not among the real ones, such as a virtual one, is still named, with index
    // -1; LocateImage refuses it instead.
    out.index = at == groups.end() ? -1 : static_cast<int>(at - groups.begin());
    out.series = group;
    out.study = study;
    out.description = group->GetSeriesDescription();
    return true;
}

bool CDocumentImageSource::LocateImage(const CDcvImage& image, int& study, int& series, int& number) {
    CDcvGroup* group = GroupOf(image);
    if (!group || !group->study) return false;
    const std::vector<CDcvStudy*> studies = GetStudies();
    const auto s = std::find(studies.begin(), studies.end(), group->study);
    if (s == studies.end()) return false;
    const std::vector<CDcvGroup*> groups = GetSeriesOf(*group->study);
    const auto g = std::find(groups.begin(), groups.end(), group);
    if (g == groups.end()) return false;
    const std::vector<CDcvImage*> images = group->GetImages();
    const auto i = std::find(images.begin(), images.end(), &image);
    if (i == images.end()) return false;
    // The results are written only after all three positions are found, so a false return leaves
    // the caller's values as they were.
    study = static_cast<int>(s - studies.begin());
    series = static_cast<int>(g - groups.begin());
    number = static_cast<int>(i - images.begin());
    return true;
}

bool CDocumentImageSource::GetImageUids(const CDcvImage& image, std::string& study, std::string& series,
                                        std::string& id) {
    CDcvGroup* group = GroupOf(image);
    if (!group || !group->study) return false;
    // StudyIdOf has released the study's lock before the group's lock is taken below, so the two
    // are not held together here.
    study = StudyIdOf(*group->study);
    {
        CSectionHold hold(group->Lock());
        series = group->seriesInstanceUid;
    }
    id = image.GetImageId();
    return true;
}

std::vector<CDcvImage*> CDocumentImageSource::GetSeriesImages(const CDcvImage& image) {
    CDcvGroup* group = GroupOf(image);
    return group ? group->GetImages() : std::vector<CDcvImage*>{};
}

std::vector<SDocumentSeries> CDocumentImageSource::ListSeries() const {
    std::vector<SDocumentSeries> list;
    if (!m_document) return list;
    for (const std::shared_ptr<CDcvStudy>& ref : m_document->StudyRefs()) {
        CDcvStudy* study = ref.get();
        if (!study) continue;
        const std::string id = StudyIdOf(*study);
        // A study without an identifier could not be named by an image state, so none of its
        // series are listed.
        if (id.empty()) continue;
        ForEachRealGroup(*study, [&](int index, CDcvGroup& group) {
            SDocumentSeries entry;
            entry.images = group.GetImages();
            // The index has already counted this group. Series holding 3, 0 and 5 images are
            // listed as 0 and 2, which still fit the order of GetSeriesOf.
            if (entry.images.empty()) return;
            entry.study = study;
            entry.studyId = id;
            entry.series = index;
            entry.group = &group;
            list.push_back(std::move(entry));
        });
    }
    return list;
}
