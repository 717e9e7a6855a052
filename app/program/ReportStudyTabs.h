#pragma once
// The report frame's study strip in the running viewer: the studies of the
// current document, each titled by its description line ("name - date -
// modality"). A pick makes its study the report frame's current study, which
// the frame's caption names; the report panels open that study once reports
// exist.

#include <functional>
#include <string>

#include "widgets/TabSheet.h"

class CDicomDoc;
class CMultiDicomDocManager;

class CReportStudyTabs final : public ITabSheetHost {
public:
    explicit CReportStudyTabs(CMultiDicomDocManager& documents) : m_documents(documents) {}

    // The metrics of the report frame's monitor (null before the frames).
    std::function<const IToolbarMetrics*()> metrics;
    // The current study changed (null: none); its title.
    std::function<void(CDcvStudy* study, const std::string& title)> onCurrentStudy;
    // The user picked a study's tab: the application makes it the report
    // study when it takes the pick (true).
    std::function<bool(CDcvStudy* study)> onPicked;

    // The report study chosen by the application (the first study's report).
    void MakeCurrent(CDcvStudy* study) {
        if (!study) return;
        m_picked = study;
        Tell();
    }
    // The tabs follow the current document's studies.
    void Sync(CTabSheet& sheet);
    // The document's studies go: no pick is kept (a later study may live
    // where the picked one did), the strip is emptied and the caption
    // names no study.
    void Reset(CTabSheet* sheet);
    void ForgetPick() { m_picked = nullptr; }

    // ITabSheetHost
    int StudyCount() override;
    CDcvStudy* StudyAt(int index) override;
    std::string StudyTitle(CDcvStudy* study) override;
    std::string StudyUid(CDcvStudy* study) override;
    CDcvStudy* FindOpenStudy(const std::string& uid) override;
    // The picked study while the current document holds it, else its first.
    CDcvStudy* CurrentStudy() override;
    void OnStudyTabPicked(CTabSheet& sheet, CDcvStudy* study) override;
    const IToolbarMetrics* FrameMetrics() override { return metrics ? metrics() : nullptr; }

private:
    CDicomDoc* Document();
    void Tell();

    CMultiDicomDocManager& m_documents;
    CDcvStudy* m_picked = nullptr;
    CDcvStudy* m_told = nullptr;
    std::string m_toldTitle;
};
