// Launch requests: DDE execute strings (over the local channel here) and
// the open override of the command line.
#include "dicom/DcvStudy.h"
#include "documents/DdeCommand.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"

#include <utility>

bool CMultiDicomDocManager::OnExecuteDDECommand(std::string command, DdeAnswer answer, bool refreshed) {
    if (nestingCount.load() > 0) {
        // A nested loop or modal box runs: the command waits for the next pump step.
        if (m_queuedAnswer) m_queuedAnswer(false, "A later request took the place of this one");
        m_queuedDde = std::move(command);
        m_queuedAnswer = std::move(answer);
        m_queuedRefreshed = refreshed;
        return true;
    }
    m_host.Log("OnExecuteDDECommand begin");
    CDicomDoc* doc = CreateDocument();
    const int id = doc->Id();
    if (m_ddeBusy) {
        // Another command runs: nothing opens, and the new document must not stay listed.
        DeleteDocument(doc);
        if (answer) answer(false, "The viewer is busy with another request");
        return false;
    }
    m_ddeBusy = true;
    bool result = false;
    m_app.lastOpenError.clear();
    m_ddeRefusal = "The viewer is closing";
    if (!m_host.IsExiting() && !IsClosing()) {
        if (m_host.PrepareForRequest()) result = ExecuteDdeOpenPrint(command);
        else m_ddeRefusal = "Another viewer of the shared session has control";
    }
    // A command that opened nothing leaves no document behind.
    // (A refused open has already deleted it.)
    if (CDicomDoc* left = FindDocument(id); left && left != m_current && !left->IsOpen()) DeleteDocument(left);
    // A report-only session and a refreshed study keep no launch file.
    if (m_current && (refreshed || IsReportOnlyMode())) ForgetLaunchFile(*m_current);
    // The user who asked sees the viewer, whether or not the command opened
    // anything; a viewer that only takes reports leaves its frames alone.
    if (!IsReportOnlyMode()) m_host.BringFramesForward();
    m_ddeBusy = false;
    if (answer) {
        // The command was taken, but its launch file may still have failed to open.
        if (!result) answer(false, m_ddeRefusal);
        else answer(m_app.lastOpenError.empty(), m_app.lastOpenError);
    }
    return result;
}

bool CMultiDicomDocManager::RunQueuedDdeCommand() {
    if (m_queuedDde.empty() || nestingCount.load() > 0) return false;
    std::string command;
    command.swap(m_queuedDde);
    DdeAnswer answer = std::move(m_queuedAnswer);
    m_queuedAnswer = nullptr;
    const bool refreshed = std::exchange(m_queuedRefreshed, false);
    return OnExecuteDDECommand(std::move(command), std::move(answer), refreshed);
}

void CMultiDicomDocManager::ForgetLaunchFile(CDicomDoc& document) {
    // Only the document's own launch file: the path it was opened from.
    const std::string path = document.pathName;
    if (path.empty()) return;
    m_host.RemoveRecentFile(path);
    std::string error;
    if (!CDicomDoc::RemoveLaunchFile(path, error)) {
        m_host.Log("launch file not deleted: " + error);
        return;
    }
    if (document.undeletedLaunchFile == path) document.undeletedLaunchFile.clear();
}

bool CMultiDicomDocManager::ExecuteDdeOpenPrint(const std::string& text) {
    const SDdeCommand command = ParseDdeCommand(text);
    switch (command.kind) {
        case SDdeCommand::kInvalid:
            m_host.Log("DDE command refused: " + command.error);
            m_ddeRefusal = "The request was refused: " + command.error;
            return false;
        case SDdeCommand::kOpen: {
            CDicomDoc* doc = NewestDocument();
            if (!doc) return false;
            if (!CloseDicomDoc(false)) {
                DeleteDocument(doc);
                m_ddeRefusal = "The open study was not closed";
                return false;
            }
            doc->OpenLaunchText(command.fileName, true);
            userControl = true;
            return true;
        }
        case SDdeCommand::kPrint:
        case SDdeCommand::kPrintTo:
            // Nothing is printed; a viewer the request started closes again.
            if (!userControl && closeMainWindow) closeMainWindow();
            return true;
        case SDdeCommand::kProcess: {
            CDicomDoc* doc = NewestDocument();
            if (!doc) return false;
            doc->OpenLaunchText(command.launchText, false);
            userControl = true;
            return true;
        }
    }
    return false;
}

CDicomDoc* CMultiDicomDocManager::OpenDocumentText(const std::string& text) {
    if (!m_host.CheckCollaborationControl()) return m_current;
    if (!CloseDicomDoc(false) || restartPending) return m_current;
    CDicomDoc* doc = CreateDocument();
    const int id = doc->Id();
    if (!doc->OpenLaunchText(text, false)) {
        if (CDicomDoc* left = FindDocument(id); left && left != m_current && !left->DeletionScheduled())
            DeleteDocument(left);
        return nullptr;
    }
    return m_current;
}

CDicomDoc* CMultiDicomDocManager::OpenDocumentFile(const std::string& path) {
    // Another viewer of a shared session keeps control: nothing opens.
    if (!m_host.CheckCollaborationControl()) return m_current;
    launchFileAfterRestart = path;
    if (!CloseDicomDoc(false) || restartPending) return m_current;
    launchFileAfterRestart.clear();
    CDicomDoc* doc = CreateDocument();
    const int id = doc->Id();
    if (!doc->OpenLaunchText(path, true)) {
        if (CDicomDoc* left = FindDocument(id); left && left != m_current && !left->DeletionScheduled())
            DeleteDocument(left);
        return nullptr;
    }
    return m_current;
}
