#pragma once
// The document side of the studyopeninfo reply: the pump's element travels
// to the user-interface thread (message 41043), where the current document's
// study list takes its studies, the patient folder is refreshed, and a
// partner waiting for it gets the element.

#include <memory>
#include <string>
#include <vector>

#include "documents/StudyListContainer.h"
#include "server/IpcSession.h"
#include "server/StudyOpenInfoPump.h"
#include "settings/AppMessageRecord.h"

class CCorvaneConnectApp;
class CMultiDicomDocManager;

// The studies of a "studyopeninfo" element: per "study" child the first text
// of "SYUI", "mainstudy", "PANM" and "ACCN" (a later element of a name
// replaces an earlier one). At most kMaxStudies are read.
std::vector<CStudyListContainer::SOpenInfoStudy> ReadOpenInfoStudies(const SIPCTagDataSubItem& element);

// The record of message 41043.
class CStudyOpenInfoMessage final : public CAppMessageRecord {
public:
    std::unique_ptr<SIPCTagDataSubItem> element;
    std::string transaction;
};

class CStudyOpenInfoSink final : public IStudyOpenInfoSink, public IAppMessageHandler {
public:
    static constexpr size_t kMaxStudies = 10000;

    CStudyOpenInfoSink(CCorvaneConnectApp& app, CMultiDicomDocManager& documents, CIpcSession& session);

    // From the pump's thread: posted as 41043; dropped when it cannot be posted.
    void PostStudyOpenInfo(std::unique_ptr<SIPCTagDataSubItem> element, std::string transaction) override;
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // On the user-interface thread.
    void OnStudyOpenInfo(const SIPCTagDataSubItem& element, const std::string& transaction);

private:
    CCorvaneConnectApp& m_app;
    CMultiDicomDocManager& m_documents;
    CIpcSession& m_session;
};
