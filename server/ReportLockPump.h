#pragma once
// CLockReportPump: releases ("Unlock") or drops ("None") the server's report
// lock of one study of a document when the document is cleared. The study's
// lock state goes from 19 (set by the document) to 21 when the server
// answered, or 20 when it refused, failed or never answered; the first
// result stands.

#include <atomic>
#include <mutex>
#include <string>

#include "server/DocumentHold.h"
#include "server/UploadPump.h"

class CDcvStudy;
struct SServerIdentity;

class CLockReportPump : public CUploadPump {
public:
    static constexpr int32_t kPriority = 550;

    CLockReportPump(CPumpList& list, CServerConnection& connection, CDicomDoc& document, CDcvStudy* study,
                    std::string action, const SServerIdentity& server);
    ~CLockReportPump() override;

    int32_t GetKinds() override { return kPumpUpload; }
    void DonePumping() override;
    std::string GetExtraHeaders() override;
    int FormatPostData() override;
    std::string GetObjectPath() override { return "/cases/lockstudy.jsp"; }
    void OnResult(int result) override;
    bool ProcessResponse(int status, const std::string& headers, const std::string& text) override;

    std::string LockId() const;

private:
    void SetResult(int state, const std::string& lockId);

    CDocumentHold m_hold;
    CDcvStudy* m_study;
    const std::string m_action;
    mutable std::mutex m_mutex;
    std::string m_lockId;
    std::atomic<bool> m_resultSet{false};
    std::atomic<bool> m_signInPending{false};
};
