/*
 * Serves requests about the current document by asking the host each time, so no study pointer is
 * kept between calls. The only state held is the last launch text that was not opened at once,
 * with its pending flag.
 */
#include "app/shell/DocumentShortcuts.h"

#include "StringTable.h"
#include "platform/CodePage.h"

CDcvStudy* CDocumentShortcuts::GetCurrentDocStudy(int index) {
    const std::vector<CDcvStudy*> studies = m_host.CurrentDocumentStudies();
    // The sign is tested before the cast, which would turn a negative index into a huge one.
    return index >= 0 && static_cast<size_t>(index) < studies.size() ? studies[static_cast<size_t>(index)] : nullptr;
}

std::u16string CDocumentShortcuts::GetCurrentDocStudyName(int index) {
    if (CDcvStudy* study = GetCurrentDocStudy(index)) return m_host.StudyName(study);
    std::u16string empty;
    Utf8ToUtf16(LoadStringText(41243), empty);
    return empty;
}

void CDocumentShortcuts::SetLockedReportText(const std::string& uid, const std::string& text) {
    // Studies with the same UID but another lock state are passed over, and the search goes on.
    for (CDcvStudy* study : m_host.CurrentDocumentStudies())
        if (study && m_host.StudyUid(study) == uid && m_host.ReportLockState(study) == "locked") {
            m_host.SetReportLockOwnerText(study, text);
            return;
        }
}

bool CDocumentShortcuts::ReloadCurrentStudy(bool open) {
    const SConnectedServer server = m_host.ConnectedServer();
    if (server.host.empty()) return false;
    m_host.StopRecording();
    const int document = m_host.CreateDocument();
    // The pump needs the new document's id, so creation comes first; the current document is
    // closed only after the pump has started.
    m_host.StartRefreshPump(document, open, server);
    m_host.CloseCurrentDocument();
    return true;
}

void CDocumentShortcuts::OnRefreshedLaunchText(bool open, const std::string& text) {
    m_host.StopRecording();
    // A text opened at once leaves the kept text and its pending flag untouched.
    if (open) {
        m_host.RunDdeCommand("process:" + text);
        return;
    }
    m_refreshedText = text;
    m_refreshedPending = false;
}

void CDocumentShortcuts::RunImageCalibration(void* view) {
    const int result = m_host.RunCalibrationDialog(view);
    if (result != kCalibrationAddOrChange && result != kCalibrationClear) return;
    m_host.SetInteractionMode(kInteractionCalibration);
    m_host.SetMouseToolMode(0);
}
