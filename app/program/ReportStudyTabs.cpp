/*
 * Answers a tab strip's questions about the current document's studies and announces a change of
 * the current one. Each answer looks the document up again through Document(). The state kept is
 * the pick and the last announced study with its title; picking, syncing and choosing a study end
 * in Tell(), which stays silent when neither has changed.
 */
#include "app/program/ReportStudyTabs.h"

#include <algorithm>

#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "platform/CodePage.h"

CDicomDoc* CReportStudyTabs::Document() {
    CDicomDoc* document = m_documents.CurrentDocument();
    // A document that is not real counts as none, so callers need a single null test.
    return document && document->IsReal() ? document : nullptr;
}

int CReportStudyTabs::StudyCount() {
    CDicomDoc* document = Document();
    return document ? document->StudyCount() : 0;
}

CDcvStudy* CReportStudyTabs::StudyAt(int index) {
    CDicomDoc* document = Document();
    return document && index >= 0 ? document->GetStudyAt(index) : nullptr;
}

std::string CReportStudyTabs::StudyTitle(CDcvStudy* study) {
    std::string title;
    if (!study) return title;
    // A failed conversion may leave partial text; clearing it lets the fallback below run.
    if (!Utf16ToUtf8(study->GetDescriptionLine(), title)) title.clear();
    if (!title.empty()) return title;
    // A study whose description line is not built yet: what it knows so far.
    for (const std::string& part : {study->GetPatientName(), study->GetStudyDate(), study->GetModalityText()}) {
        // Empty parts take no separator: name "A", no date and modality "CT" give "A - CT".
        if (part.empty()) continue;
        if (!title.empty()) title += " - ";
        title += part;
    }
    return title;
}

std::string CReportStudyTabs::StudyUid(CDcvStudy* study) { return study ? study->studyInstanceUid : std::string(); }

CDcvStudy* CReportStudyTabs::FindOpenStudy(const std::string& uid) {
    CDicomDoc* document = Document();
    return document && !uid.empty() ? document->FindOpenStudy(uid) : nullptr;
}

CDcvStudy* CReportStudyTabs::CurrentStudy() {
    CDicomDoc* document = Document();
    if (!document) return nullptr;
    const std::vector<CDcvStudy*> studies = document->Studies();
    // A study of a closed document is gone: only a held one counts.
    if (m_picked && std::find(studies.begin(), studies.end(), m_picked) != studies.end()) return m_picked;
    return studies.empty() ? nullptr : studies.front();
}

void CReportStudyTabs::OnStudyTabPicked(CTabSheet&, CDcvStudy* study) {
    if (!study) return;
    // The callback may already have come back through MakeCurrent(), which stored and announced
    // the study. If it refused, or left another pick, the study is stored here.
    if (onPicked && onPicked(study) && m_picked == study) return;
    m_picked = study;
    Tell();
}

void CReportStudyTabs::Sync(CTabSheet& sheet) {
    sheet.SyncTabs(StudyCount());
    Tell();
}

void CReportStudyTabs::Reset(CTabSheet* sheet) {
    m_picked = nullptr;
    if (sheet) sheet->SyncTabs(0);
    // Nothing was announced since the last reset, so the callback is not run again.
    if (!m_told && m_toldTitle.empty()) return;
    m_told = nullptr;
    m_toldTitle.clear();
    if (onCurrentStudy) onCurrentStudy(nullptr, std::string());
}

void CReportStudyTabs::Tell() {
    CDcvStudy* current = CurrentStudy();
    std::string title = current ? StudyTitle(current) : std::string();
    if (title.empty() && current) title = StudyUid(current);
    // The title is compared too, since a study's description line can be built after the study was
    // announced.
    if (current == m_told && title == m_toldTitle) return;
    // Stored before the callback, so a nested Tell() finds the pair already announced and does not
    // recurse.
    m_told = current;
    m_toldTitle = title;
    if (onCurrentStudy) onCurrentStudy(current, title);
}
