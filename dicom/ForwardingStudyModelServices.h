/*
 * Passes each hook on to another services object with the same arguments and returns that object's
 * answer. Layers can be stacked, a call running down through them until one answers it itself.
 * Calls go downwards only: when an inner object calls one of its own hooks, it does not reach an
 * override in a layer above it.
 */
#pragma once
// Study-model services that answer every hook with the services installed
// before them: a layer overrides only what it adds (the documents' study
// lists, the stream's study registrations) and hands the rest down.

#include "dicom/StudyModelServices.h"

class CForwardingStudyModelServices : public IStudyModelServices {
public:
    // Keeps a reference and takes no ownership, so the inner services must outlive this layer and
    // every layer built on it.
    explicit CForwardingStudyModelServices(IStudyModelServices& inner) : m_inner(inner) {}

    // The reference returned is the inner object's own, with no copy made here; its lifetime is
    // whatever the inner services give it.
    const CDisplayFormats& DisplayFormats() override { return m_inner.DisplayFormats(); }
    int GetModalityId(std::string_view text) override { return m_inner.GetModalityId(text); }
    int GetBodyPartWordCode(std::string_view word) override { return m_inner.GetBodyPartWordCode(word); }
    int GetBodyPartCode(std::string_view text) override { return m_inner.GetBodyPartCode(text); }
    int PerModalityValue(std::string_view name, int index) override { return m_inner.PerModalityValue(name, index); }
    bool WidenValueRange() override { return m_inner.WidenValueRange(); }
    CSeriesDescriptorMatcher* SeriesMatcher() override { return m_inner.SeriesMatcher(); }
    bool IsUserInterfaceThread() override { return m_inner.IsUserInterfaceThread(); }
    void PumpMessages(uint32_t first, uint32_t last) override { m_inner.PumpMessages(first, last); }
    void PostStudyAttached(int32_t generation, CDcvStudy* study) override { m_inner.PostStudyAttached(generation, study); }
    bool IsDocumentClosing() override { return m_inner.IsDocumentClosing(); }
    void BindStudyToList(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid,
                         const std::string& secondKey) override {
        m_inner.BindStudyToList(document, study, studyUid, secondKey);
    }
    std::vector<const SStudyListStudyData*> StudyListRecords(CDicomDoc* document) override {
        return m_inner.StudyListRecords(document);
    }
    int32_t DocumentGeneration(CDicomDoc* document) override { return m_inner.DocumentGeneration(document); }
    void StudyReleased(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid) override {
        m_inner.StudyReleased(document, study, studyUid);
    }
    int ModalStateCount() override { return m_inner.ModalStateCount(); }
    std::string UidRoot() override { return m_inner.UidRoot(); }
    void HoldPumpLists(bool hold) override { m_inner.HoldPumpLists(hold); }
    uint64_t ReleaseWaitClockMs() override { return m_inner.ReleaseWaitClockMs(); }
    void ReleaseWaitPause() override { m_inner.ReleaseWaitPause(); }

protected:
    // Open to derived layers, so that an override can add its part and still call the same hook
    // below. Calling its own hook instead of the one on m_inner would recurse.
    IStudyModelServices& m_inner;
};
