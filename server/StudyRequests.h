#pragma once
// Opening and appending studies on request (a partner's "open" and
// "append", viewer URLs dropped on the viewer): the bodies of the commands
// "OpenStudy" and "AppendStudy", which start the launch-text download for a
// new or for the current document, and the check that a viewer URL belongs
// to the current server.

#include <cstdint>
#include <mutex>
#include <string>

#include "server/IpcSession.h"
#include "server/LaunchTextSink.h"
#include "server/RefreshDocPump.h"
#include "settings/ReferenceCounted.h"

class CMultiDicomDocManager;
class CPumpList;
class CServerConnection;

// What the open and append need of the user interface; the defaults do nothing.
class IStudyRequestHost {
public:
    virtual ~IStudyRequestHost() = default;
    virtual void BringFramesForward() {}
    // Before an append: the report panels are refilled and the pending report cleared.
    virtual void PrepareAppend() {}
};

// The launch text of the studies a collaboration peer opens, asked of the
// archive server with the peer's recorded server and session. The
// collaboration session takes this interface.
class IPeerLaunchTexts {
public:
    virtual ~IPeerLaunchTexts() = default;
    // Fetched on the calling thread (it waits for the server); false when no
    // text came (an error reply, a failed transfer, or a new sign-in that
    // repeats the request later).
    virtual bool FetchPeerLaunchText(const SIpcServer& server, const std::string& studyUids, std::string& text) = 0;
};

class CStudyRequests final : public IPeerLaunchTexts {
public:
    CStudyRequests(CIpcSession& session, CMultiDicomDocManager& documents, CPumpList& list,
                   CServerConnection& connection, CLaunchTextSink& sink, IStudyRequestHost* host = nullptr);
    ~CStudyRequests() override;

    // True when the open started: a new document, its download pump (the
    // current one from now on), and the current document closed. Refused
    // while no server is connected or for another server.
    bool OpenStudyFromUrl(const SStudyRequest& request);
    // True when the append started; refused while a partner request runs,
    // without an open document, or for another server.
    bool AppendStudyFromUrl(const SStudyRequest& request);
    // The next (+1), previous (-1) or current (0) study of the launch text's
    // study list opens into a new document; its pump is the pending one and
    // the current document closes. False while no server is connected.
    bool OpenListStudy(int direction);
    // True when the viewer URL (a command of "corvane://" or "corvanes://",
    // read as the commands read it) names the current server, or no server
    // is connected.
    bool IsViewerUrlForCurrentServer(const std::string& url);
    // A new document stands for the request while it runs (its transfers
    // belong to it); it goes with the next request when nothing opened into it.
    bool FetchPeerLaunchText(const SIpcServer& server, const std::string& studyUids, std::string& text) override;

    CRefPtr<CDownloadDocPump> CurrentDownloadPump();

private:
    bool IsCurrentServer(const SStudyRequest& request, SIpcServer& server);
    static SLaunchStudy StudyOf(const SStudyRequest& request);
    void DropUnopenedDocument(int documentId);

    CIpcSession& m_session;
    CMultiDicomDocManager& m_documents;
    CPumpList& m_list;
    CServerConnection& m_connection;
    CLaunchTextSink& m_sink;
    IStudyRequestHost* m_host;
    IStudyRequestHost m_noHost;
    std::mutex m_mutex;
    CRefPtr<CDownloadDocPump> m_current;
    CRefPtr<CRefreshDocPump> m_pendingRefresh;
    int m_requestDocument = -1;  // the document made for the last open
};
