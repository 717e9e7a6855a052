#include "documents/DocumentImageSource.h"

#include "dicom/DcvGroup.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "settings/SectionHold.h"

namespace {

// The study's real groups in order, read under the study's lock (a group's
// own lock is taken inside it, as the model's lock order asks).
template <typename Visit>
void ForEachRealGroup(CDcvStudy& study, Visit&& visit) {
    CSectionHold hold(study.Lock());
    int index = 0;
    study.ForEachGroup([&](CDcvGroup* group) {
        if (!group || group->IsVirtual()) return;
        visit(index++, *group);
    });
}

}  // namespace

std::string CDocumentImageSource::StudyIdOf(CDcvStudy& study) {
    CSectionHold hold(study.Lock());
    return study.studyInstanceUid;
}

bool CDocumentImageSource::FindSeries(std::string_view studyId, int series, SCellImages& out) {
    if (!m_document || series < 0) return false;
    for (const std::shared_ptr<CDcvStudy>& ref : m_document->StudyRefs()) {
        CDcvStudy* study = ref.get();
        if (!study || StudyIdOf(*study) != studyId) continue;
        bool found = false;
        ForEachRealGroup(*study, [&](int index, CDcvGroup& group) {
            if (index != series || found) return;
            out.study = study;
            out.images = group.GetImages();
            found = !out.images.empty();
        });
        return found;
    }
    return false;
}

std::vector<SDocumentSeries> CDocumentImageSource::ListSeries() const {
    std::vector<SDocumentSeries> list;
    if (!m_document) return list;
    for (const std::shared_ptr<CDcvStudy>& ref : m_document->StudyRefs()) {
        CDcvStudy* study = ref.get();
        if (!study) continue;
        const std::string id = StudyIdOf(*study);
        if (id.empty()) continue;
        ForEachRealGroup(*study, [&](int index, CDcvGroup& group) {
            SDocumentSeries entry;
            entry.images = group.GetImages();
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
