#pragma once
// The study model's document hooks answered by the viewing documents: the
// study list a study binds to, its records in order, the document's
// generation and a study's release. Everything else goes to the services
// that were installed before (the application's).

#include "dicom/ForwardingStudyModelServices.h"

class CDocumentModelServices final : public CForwardingStudyModelServices {
public:
    using CForwardingStudyModelServices::CForwardingStudyModelServices;

    void BindStudyToList(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid,
                         const std::string& secondKey) override;
    std::vector<const SStudyListStudyData*> StudyListRecords(CDicomDoc* document) override;
    int32_t DocumentGeneration(CDicomDoc* document) override;
    void StudyReleased(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid) override;
};
