#pragma once
// The report's road to and from the archive: CReportPump reads a study's
// report together with its lock ("/cases/getrep.jsp"), CSendReportPump
// saves it, changes its status or clears its changed flag. Their results go
// to the user-interface thread through IReportPumpHost, which the
// application implements: the read's text synchronously (the pump owns it
// and waits), the read's and the save's ends posted. (The lock's release
// when a document closes is CLockReportPump.)

#include <atomic>
#include <cstdint>
#include <mutex>
#include <memory>
#include <string>

#include "dicom/QVReport.h"
#include "server/TempPump.h"
#include "server/UploadPump.h"

struct SServerIdentity;

struct SReportSetData {
    int32_t documentId = 0;
    CRefPtr<CQVReport> report;
    bool hasText = false;  // false: the read ended without a usable reply
    std::string text;
    bool hasLock = false;  // a lock header came
    std::string lockId, lockState;
    int32_t lockAge = 0;
};

struct SReportReadData {
    int32_t documentId = 0;  // -1 from a finish
    CRefPtr<CQVReport> report;
    int32_t requestValue = 0;
    int32_t error = 0;  // -1 for a completed read
};

struct SReportSentData {
    int32_t documentId = 0;
    CRefPtr<CQVReport> report;
    // The copy the upload worked on, and the archive's reply to a save:
    // both go into the report on the user-interface thread (ApplySentReport).
    std::shared_ptr<CQVReport> snapshot;
    std::string reply;
    bool success = false;
    bool closeAnyway = false;
    bool changedKnown = false;  // the reply said whether the study changed
    int32_t changed = 0;
};

// On the user-interface thread, when an upload ended: what the upload wrote
// into its copy and the identities of the archive's reply go into the report.
void ApplySentReport(const SReportSentData& data);

class IReportPumpHost {
public:
    virtual ~IReportPumpHost() = default;
    // From a pump's thread; returns once the user-interface thread applied it.
    virtual void ReportSet(SReportSetData data) = 0;
    // From a pump's thread; posted.
    virtual void ReportRead(SReportReadData data) = 0;
    virtual void ReportSent(SReportSentData data) = 0;
    // A message box on the user-interface thread: an error (the answer is
    // false), or a Yes/No question (default No when asked); true for Yes.
    enum class EBox { kError, kQuestion, kQuestionDefaultNo };
    virtual bool AskReport(const std::string& text, const std::string& caption, EBox box) = 0;
    // What the multipart body needs of the user-interface thread.
    virtual std::string ReportPageContent(CQVReport& report) = 0;
    virtual bool IsDictationMode() = 0;
    virtual std::string ViewSessionId() = 0;
    // The launch text's "MultiPart" was "Yes".
    virtual bool MultipartReports() = 0;
    // The user name of a lock holder as the lists show it, and the age text.
    virtual void DescribeLockHolder(const std::string& state, int32_t age, std::string& user, std::string& ageText) = 0;
};

// A lock id from a reply goes back out in a header: printable characters
// only, at most 256; anything else gives an empty id.
std::string ReportLockToken(const std::string& id);

// "%s://%s:%d/cases/getrep.jsp?embedded_sound=true&study=%s&lock=%s&speechEngine=%s",
// the values form-encoded.
std::string ReportReadAddress(const std::string& scheme, const std::string& host, uint16_t port,
                              const std::string& studyKey, const std::string& lockName,
                              const std::string& speechEngine);

class CReportPump final : public CTempPump {
public:
    static constexpr int32_t kPriority = 550;
    // Reports beyond this are not ours: the reply is dropped.
    static constexpr uint32_t kMaxReply = 16u << 20;

    CReportPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, int32_t document,
                CRefPtr<CQVReport> report, int32_t requestValue, std::string address, IReportPumpHost& host);

    int32_t GetKinds() override { return kPumpTemp | kPumpForeground; }
    std::string GetExtraHeaders() override;
    void OnReplyHeaders(const std::string& headers) override;
    void OnReply() override;
    void OnResult(int code) override;
    void Finish(uint32_t error, uint32_t code) override;
    void DonePumping() override;
    bool PrepareStorage(uint32_t size) override { return size <= kMaxReply && CTempPump::PrepareStorage(size); }

private:
    void SendSet(bool withText, std::string text, bool withLock);

    CRefPtr<CQVReport> m_report;
    const int32_t m_requestValue;
    IReportPumpHost& m_host;
    std::mutex m_mutex;
    bool m_hasLock = false;
    std::string m_lockId, m_lockState;
    int32_t m_lockAge = 0;
    std::atomic<bool> m_read{false}, m_readPosted{false};
};

// Request kinds.
enum : int32_t { kSendReport = 0, kSendStatus = 1, kSendClearChanged = 2 };
// The report's send states.
enum : int32_t { kReportSending = 22, kReportSendFailed = 23, kReportSent = 24 };

class CSendReportPump final : public CUploadPump {
public:
    static constexpr int32_t kPriority = 550;

    CSendReportPump(CPumpList& list, CServerConnection& connection, int32_t document, CRefPtr<CQVReport> report,
                    bool interactive, int32_t kind, const SServerIdentity& server, IReportPumpHost& host);
    ~CSendReportPump() override;

    int32_t GetKinds() override { return kPumpUpload; }
    void DonePumping() override;
    std::string GetExtraHeaders() override;
    int FormatPostData() override;
    std::string GetObjectPath() override { return m_objectPath; }
    void OnResult(int result) override;
    bool ProcessResponse(int status, const std::string& headers, const std::string& text) override;

private:
    void SetSendState(int32_t state);
    // The keyword's message or question; false when the user answered No.
    bool TellRefusal(const std::string& keyword, int32_t age, bool& closeAnyway);

    CRefPtr<CQVReport> m_report;
    // Made on the user-interface thread with the pump: the worker reads and
    // writes only this copy.
    std::shared_ptr<CQVReport> m_snapshot;
    bool m_withContent = false;
    std::string m_pageContent;
    const bool m_interactive;
    const int32_t m_kind;
    IReportPumpHost& m_host;
    std::mutex m_mutex;
    std::string m_lockId;
    std::string m_objectPath = "/cases/putrep.jsp";
    std::atomic<bool> m_resultSet{false};
};
