#pragma once
// CSendLogFilesPump: posts the viewer's own log files, crash records and net
// dumps to the archive ("/cases/putviewerinfo.jsp") as one multipart body.
// Once the archive took them each file is renamed to its name + ".sent", so
// that it never goes twice. The logs folder's rules (the body's part names,
// the renaming) belong to the application, reached through ILogFilesUpload.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "server/UploadPump.h"

// The most of the archive's reply that is read.
inline constexpr size_t kLogReplyLimit = size_t{64} << 10;

class ILogFilesUpload {
public:
    virtual ~ILogFilesUpload() = default;
    // The multipart body of the files, in list order (on a transfer thread).
    virtual std::string BuildBody(const std::vector<std::string>& files) = 0;
    // The archive took the files (on a transfer thread).
    virtual void MarkSent(const std::vector<std::string>& files) = 0;
    // The upload ended, once per pump (on a transfer thread); not told while
    // a new sign-in will repeat the post, nor when the session ends with the
    // cache being cleared.
    virtual void LogFilesPosted(bool sent, bool crashInfo, const std::vector<std::string>& files) = 0;
};

class CSendLogFilesPump final : public CUploadPump {
public:
    // Crash records and net dumps after a connection go at 550, the
    // reader's own request at 302.
    static constexpr int32_t kCrashInfoPriority = 550;
    static constexpr int32_t kSessionLogPriority = 302;

    // crashInfo: the automatic upload after a connection (its refusals are
    // not shown), else the reader's own request.
    CSendLogFilesPump(CPumpList& list, CServerConnection& connection, ILogFilesUpload& upload,
                      std::vector<std::string> files, int32_t priority, bool crashInfo, std::string scheme,
                      std::string host, uint16_t port, std::string cookieSessionId, std::string userName);
    ~CSendLogFilesPump() override;

    int32_t GetKinds() override { return kPumpUpload; }
    int FormatPostData() override;
    std::string GetObjectPath() override { return "/cases/putviewerinfo.jsp"; }
    void OnResult(int result) override;
    bool ProcessResponse(int status, const std::string& headers, const std::string& text) override;
    // The archive answers in a few lines.
    size_t ReplyLimit() const override { return kLogReplyLimit; }
    void DonePumping() override;

    const std::vector<std::string>& Files() const { return m_files; }
    bool CrashInfo() const { return m_crashInfo; }
    // The caption of the pump's messages: "Send crash info" or "Send log files".
    const char* Caption() const;

private:
    // Tells the application once; later calls do nothing.
    void Report(bool sent);

    ILogFilesUpload& m_upload;
    const std::vector<std::string> m_files;
    const bool m_crashInfo;
    std::atomic<bool> m_reported{false};
    std::atomic<bool> m_signInPending{false};
};
