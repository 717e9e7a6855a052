/*
 * Keeps a session's studies in a vector of shared pointers and finds them by UID without regard to
 * case. The lock guards the vector and the counter, while callers get plain pointers that do not
 * keep a study alive, so none should be used once Clear has run.
 */
#include "dicom/StudySet.h"

#include "dicom/DcvStudy.h"
#include "settings/SectionHold.h"
#include "settings/TextCase.h"

CStudySet::~CStudySet() { Clear(); }

CDcvStudy* CStudySet::InsertStudy(const DicomObjectInfo& record) {
    // Records are keyed by the pump's key when it gave one, else their own UID.
    const std::string& uid = !record.primaryKey.empty() ? record.primaryKey : record.studyInstanceUid;
    if (uid.empty()) return nullptr;
    // Search and insertion share one hold of the lock, so two threads bringing the same UID get
    // the same study.
    CSectionHold hold(m_lock);
    for (const auto& study : m_studies)
        if (EqualNoCase(study->studyInstanceUid, uid)) return study.get();
    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
    study->cacheKey = record.cacheKey;
    study->AttachToDocument(nullptr, uid, record.secondKey);
    m_studies.push_back(study);
    return study.get();
}

CDcvStudy* CStudySet::FindOpenStudy(const std::string& key) {
    CSectionHold hold(m_lock);
    for (const auto& study : m_studies)
        if (EqualNoCase(study->studyInstanceUid, key)) return study.get();
    return nullptr;
}

void CStudySet::AddRegistrations(const DicomObjectInfo&) {
    CSectionHold hold(m_lock);
    ++m_registrations;
}

std::vector<CDcvStudy*> CStudySet::Studies() const {
    CSectionHold hold(m_lock);
    std::vector<CDcvStudy*> studies;
    for (const auto& study : m_studies) studies.push_back(study.get());
    return studies;
}

int32_t CStudySet::RegistrationCount() const {
    CSectionHold hold(m_lock);
    return m_registrations;
}

void CStudySet::Clear() {
    std::vector<std::shared_ptr<CDcvStudy>> studies;
    {
        CSectionHold hold(m_lock);
        // Taking the list out under the lock lets Release run without it, so its wait does not
        // block other callers.
        studies.swap(m_studies);
    }
    for (const auto& study : studies) study->Release();
}
