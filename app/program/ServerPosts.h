#pragma once
// The program's posts to the archive it is signed in to: the log files (the
// reader's command, and crash records after each sign-in) and the minute's
// activity signal with the notices its reply carries. The posts run on the
// HTTP scheduler; what they end with reaches the user-interface thread
// through the message window.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell/AppServices.h"
#include "app/shell/UserActivity.h"
#include "app/window/QVWnd.h"
#include "server/LogFilesPump.h"
#include "server/UserActivityPump.h"

class CQVApp;
class CPumpList;
class CServerConnection;

// The message of the activity post's end; the results wait in the sender's queue.
inline constexpr uint32_t kMsgActivityPosted = 41201;

// Made before the application (which holds it as its log poster); sends
// nothing until the transfer stack is attached.
class CProgramLogUploads final : public ILogUploadPoster, public ILogFilesUpload, public IAppMessageHandler {
public:
    void Attach(CQVApp& app, CServerConnection& connection, CPumpList& pumps);
    void Detach() { m_connection = nullptr; }

    bool HasServer() override;
    void PostLogFiles(std::vector<std::string> files, int priority, bool automatic) override;

    std::string BuildBody(const std::vector<std::string>& files) override;
    void MarkSent(const std::vector<std::string>& files) override;
    void LogFilesPosted(bool sent, bool crashInfo, const std::vector<std::string>& files) override;

    // 40983: the upload ended (wParam 1 sent); the reader hears of a sent upload.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Uploads ended on the interface thread so far, and how many were sent.
    uint32_t Ended() const { return m_ended; }
    uint32_t Sent() const { return m_sent; }

private:
    CQVApp* m_app = nullptr;
    CServerConnection* m_connection = nullptr;
    CPumpList* m_pumps = nullptr;
    uint32_t m_ended = 0, m_sent = 0;
};

class CProgramUserActivity final : public IUserActivitySender, public IUserActivityReplies, public IAppMessageHandler {
public:
    CProgramUserActivity(CQVApp& app, CServerConnection& connection, CPumpList& pumps);

    bool CanSendActivity() override;
    void SendActivity(const std::string& text) override;

    void ActivityPosted(bool answered, SActivityNotices notices) override;
    void ServerEndedSession() override;

    // kMsgActivityPosted: the post ended; its notices go to their owners.
    LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Where the notices go without an owner built here: a patient folder's
    // panel to refresh, a report lock the server took away, the server's end
    // of the session while the cache is cleared. Unset: a log line.
    std::function<void(const std::string& panel)> refreshPatientFolder;
    std::function<void(const SLostLockNotice& lost)> lostLock;
    std::function<void()> sessionEnded;
    // The application's view session (the launch text's), read at each post.
    std::function<std::string()> viewSession;

    // Posts ended on the interface thread so far, and how many were answered.
    uint32_t Ended() const { return m_ended; }
    uint32_t Answered() const { return m_answered; }

private:
    struct SResult {
        bool answered = false;
        bool sessionEnded = false;
        SActivityNotices notices;
    };
    void Queue(SResult result);

    CQVApp& m_app;
    CServerConnection& m_connection;
    CPumpList& m_pumps;
    std::mutex m_lock;
    std::deque<SResult> m_results;  // under m_lock
    uint32_t m_ended = 0, m_answered = 0;
};
