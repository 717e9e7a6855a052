#pragma once
// The launch-text pumps: they ask the archive server for the launch text of
// a study (the next, previous or current one of the study list, or one named
// by a partner program or a collaboration peer), recognise its error replies,
// and hand the text to the document side. Every request ends with exactly one
// of: the text handed over, or a failure answer to the partner program. A
// lost session signs in again and repeats the request.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "server/UploadPump.h"

// What the pumps need of the application and its documents.
class ILaunchTextSink {
public:
    virtual ~ILaunchTextSink() = default;
    // The study list addresses of the launch text ("NextURL", "PrevURL",
    // "ThisURL"); empty when it gave none.
    virtual std::string NextListStudy() = 0;
    virtual std::string PreviousListStudy() = 0;
    virtual std::string CurrentListStudy() = 0;
    // Posted to the user-interface thread: a request value other than 0 runs
    // the text ("process:" and the text), 0 keeps it as the pending launch
    // text. False when it could not be posted.
    virtual bool PostLaunchText(int32_t request, std::string text) = 0;
    // Run synchronously on the user-interface thread: the text is evaluated
    // in the current document as an appended study and the partner answered.
    virtual bool AppendLaunchText(const std::string& text) = 0;
    // The answer to a partner program's "open".
    virtual void ReplyIpcOpen(const std::string& transaction, bool success, const std::string& message) = 0;
    // A notice for the reader (any thread): a request the reader will wait
    // for came to nothing.
    virtual void TellReader(const std::string& title, const std::string& text) { (void)title, (void)text; }
};

// The reader's notice of an append the archive did not answer with a launch
// text: the archive's reason (its error text, control characters as blanks,
// at most 300 bytes) after a sentence that says nothing was added.
std::string AppendFailureNotice(const std::string& reason);

class CRefreshDocPump : public CUploadPump {
public:
    static constexpr int32_t kPriority = 590;
    // Result states.
    enum : int32_t { kResultNone = 0, kResultSignIn = 1, kResultHandedOver = 2, kResultFailed = 3 };

    // request: +1 next study, -1 previous, 0 current.
    CRefreshDocPump(CPumpList& list, CServerConnection& connection, ILaunchTextSink& sink, int32_t ownerDocument,
                    int32_t request, std::string scheme, std::string host, uint16_t port, std::string cookieSessionId,
                    std::string userName);
    ~CRefreshDocPump() override;

    int32_t GetKinds() override { return kPumpUpload; }
    void DonePumping() override;
    int FormatPostData() override;
    std::string GetObjectPath() override;
    void OnResult(int result) override;
    bool ProcessResponse(int status, const std::string& headers, const std::string& text) override;
    // True when the text reached the document side.
    virtual bool HandOverLaunchText(const std::string& text);

    int32_t Request() const { return m_request; }
    int32_t ResultState() const { return m_result.load(); }
    std::string ErrorText() const;

protected:
    ILaunchTextSink& m_sink;
    // Set by a request the reader waits for: a failure is told to the reader
    // under this title besides the partner's answer.
    std::string m_readerTitle;

private:
    void SetErrorText(std::string text);
    // The failure answer, sent at most once per pump.
    void AnswerFailure();

    const int32_t m_request;
    std::atomic<int32_t> m_result{kResultNone};
    std::atomic<bool> m_answered{false};
    mutable std::mutex m_textMutex;
    std::string m_errorText = "Unknown server error!";
};

// The study a partner program names: "/iface/getqvs.jsp" with the given
// identifiers, form-encoded.
struct SLaunchStudy {
    std::string studyUid;
    std::string accession;
    std::string patientId;
    std::string vcid;
    bool openManager = false;
};

class CDownloadDocPump : public CRefreshDocPump {
public:
    CDownloadDocPump(CPumpList& list, CServerConnection& connection, ILaunchTextSink& sink, int32_t ownerDocument,
                     SLaunchStudy study, std::string scheme, std::string host, uint16_t port,
                     std::string cookieSessionId, std::string userName);

    std::string GetObjectPath() override;
    const SLaunchStudy& Study() const { return m_study; }

private:
    SLaunchStudy m_study;
};

// Appends the study to the current document; a failure is told to the
// reader ("Append study"), the open studies stay as they are.
class CDownloadAppendDocPump : public CDownloadDocPump {
public:
    static constexpr const char* kReaderTitle = "Append study";
    template <typename... A>
    explicit CDownloadAppendDocPump(A&&... arguments) : CDownloadDocPump(std::forward<A>(arguments)...) {
        m_readerTitle = kReaderTitle;
    }

    std::string GetObjectPath() override;
    bool HandOverLaunchText(const std::string& text) override;
};

// Fetches the text on the caller's thread and keeps it for the caller.
class CDownloadBlockingDocPump : public CDownloadDocPump {
public:
    using CDownloadDocPump::CDownloadDocPump;

    // Joins the pump list and runs the request here; true when a text
    // arrived (a request repeated after a new sign-in ends later).
    bool RunHere();
    bool HandOverLaunchText(const std::string& text) override;
    // The request value and the text, once handed over.
    bool TakeLaunchText(int32_t& request, std::string& text);

private:
    std::mutex m_mutex;
    bool m_hasText = false;
    std::string m_text;
};
