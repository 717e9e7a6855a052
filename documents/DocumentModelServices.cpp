/*
 * Answers the study model's hooks from the document's own study list and id, and hands a call
 * without a document to the inner services. The methods hold no state of their own.
 */
#include "documents/DocumentModelServices.h"

#include "documents/DicomDoc.h"

void CDocumentModelServices::BindStudyToList(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid,
                                             const std::string& secondKey) {
    if (!document) return m_inner.BindStudyToList(document, study, studyUid, secondKey);
    document->BindStudy(study, studyUid, secondKey);
}

std::vector<const SStudyListStudyData*> CDocumentModelServices::StudyListRecords(CDicomDoc* document) {
    if (!document) return m_inner.StudyListRecords(document);
    std::vector<const SStudyListStudyData*> records;
    // The shared lock covers the enumeration. The result holds pointers to the enumerated records,
    // not copies, so it follows later changes to them.
    std::shared_lock lock(document->StudyList().Lock());
    document->StudyList().Enumerate([&](SStudyListStudyData& r) { records.push_back(&r); });
    return records;
}

int32_t CDocumentModelServices::DocumentGeneration(CDicomDoc* document) {
    return document ? document->Id() : m_inner.DocumentGeneration(document);
}

void CDocumentModelServices::StudyReleased(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid) {
    if (!document) return m_inner.StudyReleased(document, study, studyUid);
    document->UnbindStudy(study, studyUid);
}
