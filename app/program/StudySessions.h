#pragma once
// The study and session services behind the "Login", "OpenStudy",
// "AppendStudy" and "CloseStudy" commands: sign-in at the archive, a study
// asked for by UID or accession number (its launch text is fetched from the
// archive and opened in a new document, or appended to the current one), and
// closing single studies of the current document. Also the launch-text sink
// of those fetches, which hands every text to the user-interface thread.

#include <atomic>
#include <functional>
#include <string>

#include "commands/StudySessionCommands.h"
#include "server/RefreshDocPump.h"

class CAppDocuments;
class CPumpList;
class CServerConnection;
class CScheduler;

class CStudySessions final : public IStudySessionServices, public ILaunchTextSink {
public:
    // post: runs a function on the user-interface thread.
    CStudySessions(CAppDocuments& documents, CServerConnection& connection, CPumpList& pumps, CScheduler& http,
                   std::function<void(std::function<void()>)> post);
    ~CStudySessions() override;

    // IStudySessionServices
    bool LoginFromURL(const std::string& scheme, const std::string& serverName, int16_t port,
                      const std::string& userName, const std::string& sessionId, const std::string& password) override;
    bool OpenStudyFromURL(const StudyURLData& request) override;
    bool AppendStudyFromURL(const StudyURLData& request) override;
    bool HasCurrentDocument() override;
    CDcvStudy* FindLoadedStudyByUid(const std::string& studyUid) override;
    CDcvStudy* FindLoadedStudyByAccession(const std::string& accessionNumber) override;
    void CloseOneStudy(CDcvStudy* study) override;
    // No report panels yet: nothing is placed.
    int PlaceReportLink(void* window, const std::string& text) override;

    // Signs off at the connected archive (a sign-off task on the HTTP scheduler).
    void Logout();
    // A user-name and password sign-in ended (the server layer reports it):
    // the connection takes the new session.
    void SignInDone(bool success, const std::string& scheme, const std::string& host, uint16_t port,
                    const std::string& userName, const std::string& sessionId);
    const std::string& PendingLaunchText() const { return m_pendingLaunchText; }
    // 0 none, 1 an open, 3 an append under way.
    int OpenState() const { return m_openState.load(); }

    // ILaunchTextSink
    std::string NextListStudy() override;
    std::string PreviousListStudy() override;
    std::string CurrentListStudy() override;
    bool PostLaunchText(int32_t request, std::string text) override;
    bool AppendLaunchText(const std::string& text) override;
    void ReplyIpcOpen(const std::string& transaction, bool success, const std::string& message) override;

private:
    // The current archive differs in scheme, name and port alike.
    bool OtherServer(const StudyURLData& request) const;
    static SLaunchStudy LaunchStudyOf(const StudyURLData& request);

    CAppDocuments& m_documents;
    CServerConnection& m_connection;
    CPumpList& m_pumps;
    CScheduler& m_http;
    std::function<void(std::function<void()>)> m_post;
    std::atomic<int> m_openState{0};
    CRefPtr<CDownloadDocPump> m_download;  // the current download pump
    std::string m_pendingLaunchText;       // a fetched text kept for later (user-interface thread)
};
