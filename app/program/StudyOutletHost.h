#pragma once
// The study outlet's view of the program: the current document's launch
// text, the archive and session this viewer reads with, opening and closing
// the document.

#include <string>

#include "collaboration/StudyOutlet.h"

class CMultiDicomDocManager;
class CServerConnection;
class CQVApp;

class CProgramStudyOutletHost final : public IStudyOutletHost {
public:
    CProgramStudyOutletHost(CMultiDicomDocManager& documents, CServerConnection& connection, CQVApp& app)
        : m_documents(documents), m_connection(connection), m_app(app) {}
    bool CurrentLaunchText(std::string& text) override;
    std::string SessionId() override;
    std::string UserName() override;
    SStudyArchive Archive() override;
    std::string TempFolder() override;
    bool OpenLaunchFile(const std::string& path) override;
    bool CloseDocument() override;
    bool DocumentShown() override;
    void MarkOpenedFromPeer(bool fromPeer) override;
    bool OpenedFromPeer() override;
    void Log(const std::string& line) override;

private:
    CMultiDicomDocManager& m_documents;
    CServerConnection& m_connection;
    CQVApp& m_app;
    // The document a peer's open brought (-1 none).
    int m_fromPeer = -1;
};
