#pragma once
// CSendUserActivityPump: the minute's activity signal to the archive
// ("/cases/activitysign.jsp"). It keeps the view session alive and says
// whether the reader worked ("r_refresh") or not ("r_no_refresh"); the reply
// carries notices back: the open study changed on the server, a patient
// folder panel to refresh, a report lock lost.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "server/UploadPump.h"

// The notices of one reply. The reply is outside input: each text is cut at
// kActivityNoticeLength characters and at most kActivityNoticeCount notices of
// a kind are kept.
inline constexpr size_t kActivityNoticeLength = 256;
inline constexpr size_t kActivityNoticeCount = 64;
// The most of an activity or log upload reply that is read.
inline constexpr size_t kNoticeReplyLimit = size_t{64} << 10;

struct SLostLockNotice {
    std::string study;   // the study's key, as the server named it
    std::string holder;  // who holds the lock now
};

struct SActivityNotices {
    std::string changedStudy;                // "Changed:", empty when none
    std::vector<std::string> refreshPanels;  // "RefreshPatientFolder:", in order
    std::vector<SLostLockNotice> lostLocks;  // "LostLock:" reply headers, in order
};

// The notices of a reply whose body names this viewer's view session
// ("#ViewSessionID:"); false (and nothing read) for a reply of another
// session or one that names none.
bool ParseActivityNotices(std::string_view headers, std::string_view body, std::string_view viewSessionId,
                          SActivityNotices& notices);

// The body of the post: the form-encoded view session and activity text and
// the local date and time.
std::string BuildActivityBody(const std::string& viewSessionId, const std::string& activity, const std::tm& local);

class IUserActivityReplies {
public:
    virtual ~IUserActivityReplies() = default;
    // The post ended, once per pump (on a transfer thread): answered with the
    // notices of a reply for this viewer (empty otherwise), or failed.
    virtual void ActivityPosted(bool answered, SActivityNotices notices) = 0;
    // While the cache is cleared at the session's end (mode 2), the server
    // ended the session: the viewer ends it too (on a transfer thread).
    virtual void ServerEndedSession() = 0;
};

class CSendUserActivityPump final : public CUploadPump {
public:
    static constexpr int32_t kPriority = 550;

    // viewSessionId: the application's view session, which the post names
    // and a reply must name to be read.
    CSendUserActivityPump(CPumpList& list, CServerConnection& connection, IUserActivityReplies& replies,
                          std::string activity, std::string viewSessionId, std::string scheme, std::string host,
                          uint16_t port, std::string cookieSessionId, std::string userName);
    ~CSendUserActivityPump() override;

    int32_t GetKinds() override { return kPumpUserActivity; }
    int FormatPostData() override;
    std::string GetObjectPath() override { return "/cases/activitysign.jsp"; }
    void OnResult(int result) override;
    bool ProcessResponse(int status, const std::string& headers, const std::string& text) override;
    // The archive answers in a few lines.
    size_t ReplyLimit() const override { return kNoticeReplyLimit; }

    const std::string& Activity() const { return m_activity; }

private:
    void Report(bool answered, SActivityNotices notices = {});

    IUserActivityReplies& m_replies;
    const std::string m_activity;
    const std::string m_viewSessionId;
    std::atomic<bool> m_reported{false};
};
