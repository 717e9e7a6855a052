/*
 * Answers the layout grid's questions about studies, modalities and series from the manager's
 * current document, which Current fetches anew on each call. Questions by kind and number go
 * through FindNth to the study list, and questions by series index go through SeriesOf to the
 * study's group list. GetSeries and GetNthStudySeriesViews count the same list, so an index from
 * one can be used with the other. Without a document the answers are empty, zero, null or false.
 */
#include "documents/DocumentLayout.h"

#include <algorithm>
#include <map>
#include <set>

#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "dicom/ModalityTable.h"
#include "dicom/SeriesDescriptorMatcher.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"

namespace {

// Names without a positive id are dropped, so the result can be shorter than the input or empty.
std::vector<int32_t> Codes(const std::vector<std::string>& names) {
    std::vector<int32_t> codes;
    for (const std::string& name : names)
        if (const int id = GetModalityId(name); id > 0) codes.push_back(id);
    return codes;
}

std::vector<CDcvGroup*> SeriesOf(const CDcvStudy* study) {
    return study ? const_cast<CDcvStudy*>(study)->Groups() : std::vector<CDcvGroup*>{};
}

}  // namespace

CDicomDoc* CDocumentLayout::Current() const {
    CDicomDoc* document = m_documents.CurrentDocument();
    // The manager's empty document counts as no document, so callers need only one null test.
    return document && document != m_documents.EmptyDocument() ? document : nullptr;
}

bool CDocumentLayout::HasDocument() const { return Current() != nullptr; }

std::vector<std::string> CDocumentLayout::GetDocumentModalities() const {
    std::vector<std::string> names;
    CDicomDoc* document = Current();
    if (!document) return names;
    // Names keep the order in which they are first met, and a modality shared by several studies
    // is listed once.
    for (CDcvStudy* study : document->Studies())
        for (const std::string& name : GetStudyModalities(study))
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    return names;
}

CDcvStudy* CDocumentLayout::FindNth(int kind, int n, const std::vector<std::string>* filter) const {
    CDicomDoc* document = Current();
    if (!document || n < 0) return nullptr;
    const std::vector<int32_t> codes = filter ? Codes(*filter) : std::vector<int32_t>{};
    // A null filter and an empty one stay distinct: a filter whose names are all unknown reaches
    // the list as an empty set of codes, not as no filter.
    return document->StudyList().FindNthOfKind(kind, filter ? &codes : nullptr, n);
}

int CDocumentLayout::CountPriorStudies(const std::vector<std::string>* filter) const {
    // Asks for prior 0, 1, 2 and so on until there is none: with two matching priors, n = 2 gives
    // null and the count is 2.
    int count = 0;
    while (FindNth(3, count, filter)) ++count;
    return count;
}

bool CDocumentLayout::GetNthStudySeriesDescriptions(int kind, int n, const std::vector<std::string>* filter,
                                                    std::vector<std::string>& out) const {
    CDcvStudy* study = FindNth(kind, n, filter);
    if (!study) return false;
    // Cleared only once the study is found, so a false return leaves the caller's list as it was.
    out.clear();
    // The groups' description texts, calculated words included, as the
    // matcher compares them with what a layout stored.
    std::map<int, std::string> descriptions;
    study->GetSeriesDescriptions(descriptions);
    // The map yields its texts in ascending key order. The keys are not passed on, so a gap in
    // them does not show in the result.
    for (auto& entry : descriptions) out.push_back(std::move(entry.second));
    return true;
}

void CDocumentLayout::GetNthStudySeriesViews(int kind, int n, const std::vector<std::string>* filter,
                                             std::vector<SLayoutSeriesView>& out) const {
    out.clear();
    CDcvStudy* study = FindNth(kind, n, filter);
    if (!study) return;
    const std::vector<CDcvGroup*> groups = SeriesOf(study);
    for (size_t i = 0; i < groups.size(); ++i) {
        // An empty slot is skipped but still counted, so the index stored with each view remains
        // the group's place in the list.
        if (!groups[i]) continue;
        for (CDcvGroup::SView& view : groups[i]->GetViewDescriptionTexts()) {
            std::string text = std::move(view.description);
            // For a text of nothing but white space the search gives npos, and npos + 1 wraps to
            // 0, so the whole text is erased.
            text.erase(text.find_last_not_of(" \t\n\r\f\v") + 1);
            out.push_back(SLayoutSeriesView{static_cast<int>(i), std::move(view.properties), std::move(text)});
        }
    }
}

std::vector<CDcvStudy*> CDocumentLayout::GetStudiesFromCurrent() const {
    std::vector<CDcvStudy*> studies;
    CDicomDoc* document = Current();
    if (!document) return studies;
    studies = document->Studies();
    // The current study stands first in the first group of the study list.
    const auto current = std::find(studies.begin(), studies.end(), document->StudyList().FindNthOfKind(1, nullptr, 0));
    // Rotating keeps the cyclic order: A B C D with C current becomes C D A B. Without a current
    // study the document's order stands.
    if (current != studies.end()) std::rotate(studies.begin(), current, studies.end());
    return studies;
}

std::vector<std::string> CDocumentLayout::GetStudyModalities(const CDcvStudy* study) const {
    std::vector<std::string> names;
    if (!study) return names;
    for (int32_t code : const_cast<CDcvStudy*>(study)->GetModalityIndexes()) names.push_back(GetModalityName(code));
    return names;
}

int CDocumentLayout::GetSeriesCount(const CDcvStudy* study) const { return static_cast<int>(SeriesOf(study).size()); }

CDcvGroup* CDocumentLayout::GetSeries(const CDcvStudy* study, int index) const {
    const std::vector<CDcvGroup*> series = SeriesOf(study);
    return index >= 0 && index < static_cast<int>(series.size()) ? series[static_cast<size_t>(index)] : nullptr;
}

std::string CDocumentLayout::GetSeriesDescription(const CDcvStudy* study, int index) const {
    CDcvGroup* group = GetSeries(study, index);
    return group ? group->GetDescriptionText() : std::string();
}

std::vector<int> CDocumentLayout::MatchDescriptions(const std::vector<std::string>& wanted,
                                                    const std::vector<std::string>& candidates) const {
    // One slot for each wanted text; -1 means that no candidate was paired with it.
    std::vector<int> out(wanted.size(), -1);
    if (!matcher) return out;
    NumberedTexts hp, study;
    // The texts are numbered by position, so the numbers in a match can be read back as indexes
    // into the two input lists.
    for (size_t i = 0; i < wanted.size(); ++i) hp.emplace(static_cast<int32_t>(i), wanted[i]);
    for (size_t i = 0; i < candidates.size(); ++i) study.emplace(static_cast<int32_t>(i), candidates[i]);
    std::set<SeriesMatch> matches;
    matcher->MatchSeries(hp, study, matches, true);
    // If the matcher pairs one wanted text more than once, the last match in the set's order
    // stays.
    for (const SeriesMatch& m : matches)
        if (m.hpNumber >= 0 && m.hpNumber < static_cast<int32_t>(out.size())) out[static_cast<size_t>(m.hpNumber)] = m.studyNumber;
    return out;
}
