/*
 * Adapts requests arriving as URL data to two collaborators held by reference: opening and
 * appending are converted to the study request record and passed to the study requests, while
 * look-ups and closing go through the document manager. Look-ups read the current document's study
 * list under its shared lock and yield null without a document. Sign-in and the report link run
 * through installed functions, and calls made before installation return false or 0.
 */
#include "server/StudySessionServices.h"

#include <mutex>
#include <shared_mutex>

#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"

CStudySessionServices::CStudySessionServices(CStudyRequests& requests, CMultiDicomDocManager& documents)
    : m_requests(requests), m_documents(documents) {}

SStudyRequest CStudySessionServices::RequestOf(const StudyURLData& request) {
    SStudyRequest r;
    r.scheme = request.scheme;
    r.host = request.serverName;
    // The record keeps the port in 16 bits, 0xFFFF meaning none.
    const uint16_t port = uint16_t(request.serverPort);
    // A serverPort of -1 becomes 0xFFFF in 16 bits and is stored as 0, while 8080 passes
    // unchanged.
    r.port = port == 0xFFFF ? 0 : port;
    r.studyUids = request.studyUids;
    r.accessionNumbers = request.accessionNumber;
    r.patientId = request.patientId;
    r.studyContextId = request.studyContextId;
    r.showStudyInfo = request.showStudyOpenInfo;
    return r;
}

bool CStudySessionServices::LoginFromURL(const std::string& scheme, const std::string& serverName, int16_t port,
                                         const std::string& userName, const std::string& sessionId,
                                         const std::string& password) {
    // Both spellings of "no port" are refused before the installed function is called, so it only
    // sees a real port number.
    if (!m_login || port == 0 || port == -1) return false;
    return m_login(scheme, serverName, uint16_t(port), userName, sessionId, password);  // 16 bits as sent
}

bool CStudySessionServices::OpenStudyFromURL(const StudyURLData& request) {
    return m_requests.OpenStudyFromUrl(RequestOf(request));
}

bool CStudySessionServices::AppendStudyFromURL(const StudyURLData& request) {
    return m_requests.AppendStudyFromUrl(RequestOf(request));
}

bool CStudySessionServices::HasCurrentDocument() { return m_documents.CurrentDocument() != nullptr; }

CDcvStudy* CStudySessionServices::FindLoadedStudyByUid(const std::string& studyUid) {
    CDicomDoc* doc = m_documents.CurrentDocument();
    if (!doc) return nullptr;
    std::shared_lock lock(doc->StudyList().Lock());
    // The record is followed while the lock is held; only the study pointer leaves the function.
    SStudyListStudyData* record = doc->StudyList().FindByKey(studyUid);
    return record ? record->study : nullptr;
}

CDcvStudy* CStudySessionServices::FindLoadedStudyByAccession(const std::string& accessionNumber) {
    CDicomDoc* doc = m_documents.CurrentDocument();
    // An empty number is refused up front, otherwise it would match the first entry that has no
    // order number.
    if (!doc || accessionNumber.empty()) return nullptr;
    std::shared_lock lock(doc->StudyList().Lock());
    CDcvStudy* found = nullptr;
    bool seen = false;
    doc->StudyList().Enumerate([&](SStudyListStudyData& r) {
        // The callback cannot end the enumeration, so later entries are skipped by the flag.
        // Testing found instead would let a later duplicate win when the first match has a null
        // study.
        if (seen || r.orderNumber != accessionNumber) return;
        seen = true;  // the first entry in list order decides
        found = r.study;
    });
    return found;
}

void CStudySessionServices::CloseOneStudy(CDcvStudy* study) {
    if (study) m_documents.CloseStudy(study);
}

int CStudySessionServices::PlaceReportLink(void* window, const std::string& text) {
    return m_reportLink ? m_reportLink(window, text) : 0;
}
