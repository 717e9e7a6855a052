#pragma once
// The user's profile on the archive: one XML text of every user setting. It
// is downloaded when the viewer signs in ("/cases/viewer/getuserconfig.jsp")
// and uploaded whenever one of the saved sections changed
// ("/cases/viewer/putprofilexml.jsp").

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "server/TempPump.h"
#include "server/UploadPump.h"
#include "settings/ReferenceCounted.h"

// The profile text the application and one pump share.
class CQVProfile final : public CReferenceCounted {
public:
    std::string Text() const;
    // A new text: valid, not yet on the server.
    void SetText(std::string text);
    bool Valid() const { return m_valid.load(); }
    void SetValid(bool valid) { m_valid = valid; }
    bool Uploaded() const { return m_uploaded.load(); }
    void SetUploaded(bool uploaded) { m_uploaded = uploaded; }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    std::atomic<bool> m_valid{false};
    std::atomic<bool> m_uploaded{false};
};

// Where a download's end goes; exactly one of the two is called per
// download, on a transfer thread.
class IProfileDownloadSink {
public:
    virtual ~IProfileDownloadSink() = default;
    virtual void ProfileDownloaded(CRefPtr<CQVProfile> profile) = 0;
    virtual void ProfileDownloadFailed() = 0;
};

// "%s://%s:%d/cases/viewer/getuserconfig.jsp".
std::string ProfileDownloadAddress(const std::string& scheme, const std::string& host, uint16_t port);

// Reads the profile (a lost session signs in again and reads once more).
class CProfilePump final : public CTempPump {
public:
    static constexpr int32_t kPriority = 450;

    CProfilePump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, std::string address,
                 CRefPtr<CQVProfile> profile, IProfileDownloadSink& sink);
    ~CProfilePump() override;

    void OnReply() override;
    void OnResult(int result) override;

private:
    void Report(bool downloaded);

    CRefPtr<CQVProfile> m_profile;
    IProfileDownloadSink& m_sink;
    std::atomic<bool> m_reported{false};
};

// Where an upload's end goes, at most once per post, on the thread that sent
// it. `text` is the profile text the post carried.
class IProfileUploadSink {
public:
    enum EOutcome : int { kSaved = 0, kFailed = 1, kNoRights = 2 };
    virtual ~IProfileUploadSink() = default;
    virtual void ProfileUploadEnded(EOutcome outcome, const std::string& text) = 0;
};

// Posts the profile's text; a post the server took marks the profile uploaded.
class CSendProfilePump final : public CUploadPump {
public:
    static constexpr int32_t kPriority = 450;

    CSendProfilePump(CPumpList& list, CServerConnection& connection, CRefPtr<CQVProfile> profile, std::string scheme,
                     std::string host, uint16_t port, std::string cookieSessionId, std::string userName,
                     IProfileUploadSink* sink = nullptr);

    int32_t GetKinds() override { return kPumpUpload; }
    int FormatPostData() override;
    std::string GetObjectPath() override { return "/cases/viewer/putprofilexml.jsp"; }
    bool ProcessResponse(int status, const std::string& headers, const std::string& text) override;
    // The post did not reach the archive or was refused by it.
    void OnResult(int result) override;

private:
    void Report(IProfileUploadSink::EOutcome outcome);

    CRefPtr<CQVProfile> m_profile;
    IProfileUploadSink* m_sink;
    std::string m_sentText;
    std::atomic<bool> m_reported{false};
};
