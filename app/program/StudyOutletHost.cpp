/*
 * Answers the study outlet from the document manager, the server connection and the application,
 * and the feature outlet from the panel host. Nothing is cached: each question about the document
 * looks up the current one again. What a peer did is remembered as a document id, so a mark stops
 * applying by itself once another document is current.
 */
#include "app/program/StudyOutletHost.h"

#include "app/program/ViewportHosts.h"
#include "app/shell/QVApp.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "server/ServerConnection.h"
#include "settings/LogWriter.h"

bool CProgramStudyOutletHost::CurrentLaunchText(std::string& text) {
    CDicomDoc* document = m_documents.CurrentDocument();
    if (!document || document->launchText.empty()) return false;
    text = document->launchText;
    return true;
}

std::string CProgramStudyOutletHost::SessionId() { return m_connection.SessionId(); }
std::string CProgramStudyOutletHost::UserName() { return m_connection.UserName(); }

SStudyArchive CProgramStudyOutletHost::Archive() {
    const SServerAddress address = m_connection.Connected();
    return {address.scheme, address.host, address.port};
}

std::string CProgramStudyOutletHost::TempFolder() { return m_app.GetTempFolder(); }

// The manager may hand back a document that did not open, so a non-null pointer alone is not
// success.
bool CProgramStudyOutletHost::OpenLaunchFile(const std::string& path) {
    CDicomDoc* document = m_documents.OpenDocumentFile(path);
    return document && document->IsOpen();
}

// A peer's close has to be marked before this call, since the mark is dropped on return whether or
// not the document closed.
bool CProgramStudyOutletHost::CloseDocument() {
    const bool closed = m_documents.CloseDicomDoc(true);
    // A document that stays open is the reader's again.
    m_closedByPeer = -1;
    return closed;
}

void CProgramStudyOutletHost::MarkClosedByPeer() {
    CDicomDoc* document = m_documents.CurrentDocument();
    // With no current document the mark becomes -1, the value for none.
    m_closedByPeer = document ? document->Id() : -1;
}

bool CProgramStudyOutletHost::ClosingForPeer() {
    CDicomDoc* document = m_documents.CurrentDocument();
    return document && document->Id() == m_closedByPeer;
}

bool CProgramStudyOutletHost::DocumentShown() {
    CDicomDoc* document = m_documents.CurrentDocument();
    return document && document->IsOpen();
}

void CProgramStudyOutletHost::MarkOpenedFromPeer(bool fromPeer) {
    CDicomDoc* document = m_documents.CurrentDocument();
    // The condition groups as (fromPeer && document): document 7 opened by a peer stores 7, and a
    // false flag or no document stores -1. When document 8 becomes current, OpenedFromPeer answers
    // false without a reset.
    m_fromPeer = fromPeer && document ? document->Id() : -1;
}

bool CProgramStudyOutletHost::OpenedFromPeer() {
    CDicomDoc* document = m_documents.CurrentDocument();
    return document && document->Id() == m_fromPeer;
}

void CProgramStudyOutletHost::Log(const std::string& line) { LogPerfEvent(line.c_str()); }

CDicomDoc* CProgramStudyOutletHost::CurrentDocument() {
    CDicomDoc* document = m_documents.CurrentDocument();
    // A current document that is not open is reported as none, so callers need no check of their
    // own.
    return document && document->IsOpen() ? document : nullptr;
}

CImagePanel* CProgramFeatureOutletHost::ActiveImagePanel() { return m_panels.GetActivePanel(); }

void CProgramFeatureOutletHost::SetActiveImagePanel(CImagePanel* panel) {
    // Null is ignored, so the active panel cannot be cleared through this outlet.
    if (panel) m_panels.SetActivePanel(panel);
}
