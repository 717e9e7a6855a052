/*
 * Carries a studyopeninfo element from the transfer thread to the user-interface thread and
 * applies it there. PostStudyOpenInfo packs the element and its transaction into a heap record and
 * posts the pointer; HandleAppMessage takes the record back and passes its content to
 * OnStudyOpenInfo, which updates the current document and then the partner session. The record has
 * one owner at a time: the poster until the post succeeds, the message handler after that.
 */
#include "server/StudyOpenInfoSink.h"

#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "settings/AppMessages.h"
#include "settings/CorvaneConnectApp.h"

std::vector<CStudyListContainer::SOpenInfoStudy> ReadOpenInfoStudies(const SIPCTagDataSubItem& element) {
    std::vector<CStudyListContainer::SOpenInfoStudy> studies;
    for (const SIPCTagDataSubItem* study : element.Elements()) {
        if (study->name != "study") continue;
        // Checked before a study is read, so the studies up to the limit are kept and the rest of
        // the element is ignored.
        if (studies.size() >= CStudyOpenInfoSink::kMaxStudies) break;
        CStudyListContainer::SOpenInfoStudy s;
        for (const SIPCTagDataSubItem* value : study->Elements()) {
            std::string* target = value->name == "SYUI"        ? &s.studyUid
                                  : value->name == "mainstudy" ? &s.mainStudy
                                  : value->name == "PANM"      ? &s.patientName
                                  : value->name == "ACCN"      ? &s.accession
                                                               : nullptr;
            // Elements of other names are passed over, so additional fields in the reply do no
            // harm.
            if (!target) continue;
            // The first text child; an element without content leaves the value as it was.
            for (const auto& child : value->children)
                if (const auto* text = dynamic_cast<const SIPCTagDataText*>(child.get())) {
                    *target = text->text;
                    break;
                }
        }
        studies.push_back(std::move(s));
    }
    return studies;
}

CStudyOpenInfoSink::CStudyOpenInfoSink(CCorvaneConnectApp& app, CMultiDicomDocManager& documents,
                                       CIpcSession& session)
    : m_app(app), m_documents(documents), m_session(session) {}

void CStudyOpenInfoSink::PostStudyOpenInfo(std::unique_ptr<SIPCTagDataSubItem> element, std::string transaction) {
    if (!element) return;
    auto* record = new CStudyOpenInfoMessage;
    record->element = std::move(element);
    record->transaction = std::move(transaction);
    // The cast to the base comes before the conversion to a number because HandleAppMessage turns
    // the number back into a CAppMessageRecord pointer; both ends must use the same type. After a
    // failed post nobody else has the record, so it is deleted here.
    if (!m_app.PostToMessageWindow(appmsg::kStudyOpenInfo, 0, LPARAM(static_cast<CAppMessageRecord*>(record))))
        delete record;
}

LRESULT CStudyOpenInfoSink::HandleAppMessage(UINT msg, WPARAM, LPARAM lParam) {
    if (msg != appmsg::kStudyOpenInfo || !lParam) return 0;
    // Ownership is taken before the type is checked, so a record of another type is freed too.
    std::unique_ptr<CAppMessageRecord> owned(reinterpret_cast<CAppMessageRecord*>(lParam));
    if (auto* record = dynamic_cast<CStudyOpenInfoMessage*>(owned.get()); record && record->element)
        OnStudyOpenInfo(*record->element, record->transaction);
    return 0;
}

void CStudyOpenInfoSink::OnStudyOpenInfo(const SIPCTagDataSubItem& element, const std::string& transaction) {
    // The document is looked up when the message arrives, so the studies go to whichever one is
    // current then. With none open they are merged nowhere, but the folder is laid out and the
    // partner still gets the element.
    if (CDicomDoc* doc = m_documents.CurrentDocument()) {
        doc->StudyList().MergeStudyOpenInfo(ReadOpenInfoStudies(element));
        doc->UpdatePatientFolder(nullptr);
    } else {
        m_documents.Host().LayoutPatientFolder();
    }
    m_session.ForwardStudyOpenInfo(element, transaction);
}
