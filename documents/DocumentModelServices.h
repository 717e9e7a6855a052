#pragma once
// The study model's document hooks answered by the viewing documents: the
// study list a study binds to, its records in order, the document's
// generation and a study's release. Everything else goes to the services
// that were installed before (the application's).

#include "dicom/StudyModelServices.h"

class CDocumentModelServices final : public IStudyModelServices {
public:
    explicit CDocumentModelServices(IStudyModelServices& inner) : m_inner(inner) {}

    const CDisplayFormats& DisplayFormats() override { return m_inner.DisplayFormats(); }
    int GetModalityId(std::string_view text) override { return m_inner.GetModalityId(text); }
    int GetBodyPartWordCode(std::string_view word) override { return m_inner.GetBodyPartWordCode(word); }
    int GetBodyPartCode(std::string_view text) override { return m_inner.GetBodyPartCode(text); }
    int PerModalityValue(std::string_view name, int index) override { return m_inner.PerModalityValue(name, index); }
    bool WidenValueRange() override { return m_inner.WidenValueRange(); }
    bool MatchSeriesClass(const std::string& description, int classIndex) override {
        return m_inner.MatchSeriesClass(description, classIndex);
    }
    bool IsUserInterfaceThread() override { return m_inner.IsUserInterfaceThread(); }
    void PumpMessages(uint32_t first, uint32_t last) override { m_inner.PumpMessages(first, last); }
    void PostStudyAttached(int32_t generation, CDcvStudy* study) override { m_inner.PostStudyAttached(generation, study); }
    bool IsDocumentClosing() override { return m_inner.IsDocumentClosing(); }
    int ModalStateCount() override { return m_inner.ModalStateCount(); }
    std::string UidRoot() override { return m_inner.UidRoot(); }
    void HoldPumpLists(bool hold) override { m_inner.HoldPumpLists(hold); }

    void BindStudyToList(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid,
                         const std::string& secondKey) override;
    std::vector<const SStudyListStudyData*> StudyListRecords(CDicomDoc* document) override;
    int32_t DocumentGeneration(CDicomDoc* document) override;
    void StudyReleased(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid) override;

private:
    IStudyModelServices& m_inner;
};
