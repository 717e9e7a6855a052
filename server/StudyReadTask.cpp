/*
 * Reads one study reply from the archive on behalf of a study pump, and words the pump's failure
 * codes for the user. A task registers itself with its pump on construction; Run then loops over
 * attempts, each one building a request, judging the status and headers, and passing the body
 * through a read pipe into the pump's OnChunk. What the attempts share is the count of bytes
 * delivered and the current address, which lets a later attempt resume and a redirect start over.
 * The cancel methods reach a running exchange through the shared m_exchange object. Each way out
 * of Run reports to the pump once through OnDataComplete.
 */
#include "server/StudyReadTask.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <vector>

#include "server/HttpPump.h"
#include "server/ObjectCacheKey.h"
#include "server/ReadTask.h"
#include "server/ReplyHeaders.h"
#include "server/RequestEngine.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/StudyPump.h"
#include "server/ThreadReadPipe.h"
#include "server/TransferHost.h"

namespace {

// Counted over the whole run, not per attempt: the 21st redirect fails the read, which ends a
// chain of addresses that point at each other.
constexpr int kMaxRedirects = 20;

// Case does not matter: "TRUE" and "True" count, while "1" or an empty value is false.
bool IsTrue(const std::string& value) { return Poco::icompare(value, "true") == 0; }

}  // namespace

// HTTP statuses travel inside the code as an offset: 81404 minus kStudyStatusBase gives 404 and
// its standard reason text. Only offsets 100 to 599 are read this way, so 90000 and above fall
// through to the switch. An offset outside that range, such as 81000 for status 0, ends in the
// default text.
std::string DescribeStudyFailure(uint32_t code, bool arrived) {
    // Begins with its own semicolon, or is empty, so it can be appended to a finished clause in
    // either case.
    const std::string shown = arrived ? "; the images that arrived are shown" : "";
    const std::string again = ", the rest is fetched when the study is opened again";
    if (code >= kStudyStatusBase + 100 && code < kStudyStatusBase + 600) {
        const int status = int(code - kStudyStatusBase);
        return "The archive answered " + std::to_string(status) + " " +
               Poco::Net::HTTPResponse::getReasonForStatus(Poco::Net::HTTPResponse::HTTPStatus(status)) +
               " for the study" + shown;
    }
    switch (code) {
    case kStudyNotAStream:
        return "The download failed: the archive's reply is not a study stream" + shown;
    case kStudyHeaderless:
    case kSecureInvalidResponse:
    case kPlainInvalidResponse:
        return "The download failed: the archive's reply is not HTTP" + shown;
    case kConnectFailed:
        return "The download failed: the archive cannot be reached" + shown;
    case kStudyFileAddress:
        return "The study file names a file: address for the study; a study is downloaded only from its "
               "archive's http or https address";
    case kStudyNoWebAddress:
        return "The study file's study address is no http or https address; a study is downloaded only from its "
               "archive";
    // These codes all mean a transfer that had begun and stopped, so the text depends only on
    // whether images arrived, not on which side of the exchange failed.
    case kReadShort:
    case kReadFailed:
    case kStudyStreamCut:
    case kStudySkipFailed:
    case kSecureSendFailed:
    case kPlainSendFailed:
        return arrived ? "The download of the study broke off" + shown + again
                       : "The download of the study broke off before any image arrived; it is fetched again when "
                         "the study is opened again";
    default:
        return arrived ? "The download of the study broke off" + shown + again
                       : "The archive sent no images of the study";
    }
}

// The base class is initialised first, while pump still holds its reference; the move into m_pump
// comes after. The body must therefore use m_pump, since pump is empty by then.
CStudyReadTask::CStudyReadTask(CRefPtr<CStudyPump> pump)
    : CSchedulableTask(pump->GetPriority(), pump->OwnerDocument()), m_pump(std::move(pump)) {
    SetKindFlag(m_pump->Background() ? kPumpBackground : kPumpForeground);
    m_pump->m_currentTask = this;
    // One read is counted for the owner as long as the task lives: added here, moved by SetOwner,
    // taken back by the destructor. The host may be null, and then nothing is counted.
    if (ITransferHost* host = m_pump->Connection().TransferHost())
        host->AdjustDocumentCount(GetOwner(), ETransferCount::Read, 1);
}

CStudyReadTask::~CStudyReadTask() {
    m_pump->ClearCurrentTask(this);
    // Dropped before it ran: the pump ends instead of waiting for its reply.
    if (!m_ran && m_pump->State() == kPumpActive) m_pump->Finish(0, 0);
    if (ITransferHost* host = m_pump->Connection().TransferHost())
        host->AdjustDocumentCount(GetOwner(), ETransferCount::Read, -1);
}

// The old owner is discounted before the base class changes what GetOwner returns. Moving from
// document 4 to 7 gives 4 a -1 and 7 a +1, and the destructor later takes the 1 from 7.
void CStudyReadTask::SetOwner(int32_t owner) {
    if (ITransferHost* host = m_pump->Connection().TransferHost()) {
        host->AdjustDocumentCount(GetOwner(), ETransferCount::Read, -1);
        host->AdjustDocumentCount(owner, ETransferCount::Read, 1);
    }
    CSchedulableTask::SetOwner(owner);
}

void CStudyReadTask::Cancel() {
    // The read of a prefetch an open took over: the open's document goes,
    // not the download, which is the prefetch's again and reads on (its
    // pump follows when the document's pumps are cancelled).
    if (m_pump->TakenOver() && WasStarted()) {
        // The kind flags swap back to background, so the scheduler's view of the task matches the
        // prefetch it serves again. SetOwner then carries the read count back to the prefetch's
        // document.
        SetKindFlag(kPumpForeground, false);
        SetKindFlag(kPumpBackground, true);
        SetOwner(m_pump->PrefetchDocument());
        return;
    }
    CancelRead();
}

void CStudyReadTask::CancelAllClasses() {
    if (!m_pump->TakenOver() || !WasStarted()) {
        CancelRead();
        return;
    }
    // Under the scheduler's lock only marks change: the follower's end waits
    // for its imports, which wait for the user-interface thread.
    if (m_pump->State() == kPumpActive) m_pump->SetState(kPumpDone);
    // The base method is called directly, because this class's own Cancel would hand a taken-over
    // read back to its prefetch and let it go on.
    CSchedulableTask::Cancel();
    m_exchange->Cancel();
}

// The pump is detached and finished before the exchange is broken off. The task is also marked
// cancelled before that, so that Run, when its request fails under it, finds IsCancelled() true
// and ends with result 2 instead of reporting a failure.
void CStudyReadTask::CancelRead() {
    m_pump->ClearCurrentTask(this);
    m_pump->Finish(0, 0);
    CSchedulableTask::Cancel();
    m_exchange->Cancel();
}

void CStudyReadTask::Run() {
    // Set before anything else: the destructor finishes a still active pump only when the task
    // never ran.
    m_ran = true;
    CServerConnection& connection = m_pump->Connection();
    if (connection.IsOffline()) {
        // Nothing is sent while offline: the pump fails now, so that its
        // document is told and can close.
        m_result = 7;
        m_pump->SetFailure(kReadNotConnected);
        m_pump->OnDataComplete();
        return;
    }
    CRequestEngine& engine = connection.Engine();
    ITransferHost* host = connection.TransferHost();
    IServerApp& app = connection.App();
    const std::string requestId = CRequestEngine::MakeRequestId();
    // A foreground read gets three attempts, a background one a single attempt. Both this and the
    // selector are read once, so a change of the pump's kind during the run alters neither.
    const int attempts = m_pump->Background() ? 1 : 3;
    const int selector = m_pump->Background() ? 1 : 0;
    // A redirect the pump already knows is used at once, which saves asking the old address again.
    std::string address = m_pump->RedirectAddress().empty() ? m_pump->Key() : m_pump->RedirectAddress();
    // Bytes of the reply handed to the pipe so far, counted from the start of the reply and kept
    // across attempts.
    uint64_t delivered = 0;
    int redirects = 0;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const bool lastAttempt = attempt == attempts;
        m_code = 0;
        m_result = 0;
        bool cancelled = false, redirected = false;
        // Paired with ReleaseSessionUse after the request; there is no return between the two, and
        // a new one would leave the session counted as in use.
        connection.AddSessionUse(selector);
        const std::string url = address + m_pump->GetPartModeParameter();
        std::string path, server;
        try {
            const Poco::URI uri(url);
            const std::string scheme = Poco::toLower(uri.getScheme());
            if (scheme != "http" && scheme != "https") {
                // No archive to ask: said as such, and not asked again.
                m_code = scheme == "file" ? kStudyFileAddress : kStudyNoWebAddress;
                m_result = 3;
                // Raising the counter makes the check at the end of the loop body treat this
                // attempt as the last.
                attempt = attempts;
            } else {
                path = uri.getPathEtc();
                server = uri.getHost();
            }
        } catch (const Poco::Exception&) {
            m_code = kStudyNoWebAddress;
            m_result = 3;
            attempt = attempts;
        }
        if (IsCancelled()) cancelled = true;
        if (m_result == 0 && !cancelled) {
            const std::string headers = engine.BuildRequestHeaders(connection.ViewSessionId(),
                                                                   engine.GetServerSessionId(selector), requestId, false);
            SRequestArgs args;
            args.path = path;
            args.headers = headers;
            args.selector = selector;
            args.retries = 2;
            // The same cancel object serves every attempt, so a Cancel from another thread breaks
            // off whichever request is under way.
            args.cancel = m_exchange;
            m_pump->FillRequestArgs(args);
            SRequestResult reply = engine.SendRequest(args);
            if (reply.code) {
                m_code = reply.code;
                m_result = 3;
            } else {
                CNetRequest& request = *reply.request;
                const int status = request.Status();
                const std::string raw = request.RawHeaders();
                if (status != 200 && status != 206 && status != 301 && status != 302 && host)
                    host->NetworkDump({url, headers, "GET query, not applicable", raw, {}, server, 0});
                if (status != 200 && status != 301 && status != 302) {
                    m_code = kStudyStatusBase + uint32_t(status);
                    m_result = 3;
                } else if (status == 200 && raw.empty()) {
                    m_code = kStudyHeaderless;
                    m_result = 3;
                } else if (HasReplyHeader(raw, "BMAuthentication")) {
                    m_pump->m_replyKeyword = request.Header("BMAuthentication");
                    m_result = 4;
                } else if (status == 200) {
                    // These flags are set before the first byte enters the pipe, so they are in
                    // place when OnChunk sees data.
                    m_pump->SetLocal(IsTrue(request.Header("Local")));
                    m_pump->SetCompressed(IsTrue(request.Header("X-compr")));
                    m_pump->SetDownloaded(true);
                    // A resumed attempt skips what the consumer already has.
                    std::vector<char> scratch(4096);
                    // With 10000 bytes delivered, the reads ask for at most 4096, 4096 and 1808
                    // bytes. A reply that ends or fails earlier cannot be resumed at the right
                    // place, so the attempt fails.
                    for (uint64_t skip = delivered; skip > 0 && m_result == 0;) {
                        const int64_t n = request.Read(scratch.data(), size_t(std::min<uint64_t>(skip, scratch.size())));
                        if (n <= 0) {
                            m_code = kStudySkipFailed;
                            m_result = 3;
                        } else {
                            skip -= uint64_t(n);
                        }
                    }
                    const int64_t announced = request.ContentLength();
                    bool ended = false;
                    if (m_result == 0) {
                        // The raw pointer is enough here: the task's own m_pump reference outlives
                        // the pipe, which is local to this block.
                        CThreadReadPipe pipe([pump = m_pump.Get()](const uint8_t* bytes, size_t count) {
                            return pump->OnChunk(bytes, count);
                        });
                        while (!ended && m_result == 0) {
                            if (IsCancelled()) {
                                cancelled = true;
                                break;
                            }
                            if (m_pump->IsStopped()) break;
                            // A refused stream is not read on.
                            if (pipe.Refused()) break;
                            CThreadReadPipe::SBuffer buffer = pipe.TakeBuffer();
                            // Small reads are gathered into one buffer. An error or the end of the
                            // reply leaves this loop, but what was read before it is still counted
                            // and handed on, so delivered stays true for the next attempt.
                            while (buffer.used < buffer.capacity) {
                                const int64_t n = request.Read(buffer.data.get() + buffer.used,
                                                               buffer.capacity - buffer.used);
                                if (n < 0) {
                                    m_code = kReadFailed;
                                    m_result = 3;
                                    break;
                                }
                                if (n == 0) {
                                    ended = true;
                                    break;
                                }
                                buffer.used += size_t(n);
                                // The consumer waits: hand over what there is.
                                if (pipe.ConsumerIdle()) break;
                            }
                            delivered += buffer.used;
                            pipe.Hand(std::move(buffer));
                        }
                        pipe.Stop();
                        // Junk is junk again on the next attempt: none is made.
                        if (m_result == 0 && !m_pump->IsStopped() && pipe.Refused()) {
                            // Refused() is asked again after the pipe has stopped, so a refusal
                            // that came after the loop's last check still counts.
                            m_code = kStudyNotAStream;
                            m_result = 3;
                            attempt = attempts;
                        }
                    }
                    // A reply shorter than announced, or one that stopped inside
                    // the stream's format, is cut, not complete: the next
                    // attempt resumes it.
                    if (ended && m_result == 0 && announced >= 0 && delivered < uint64_t(announced)) {
                        m_code = kReadShort;
                        m_result = 3;
                    } else if (ended && m_result == 0 && !m_pump->StreamWhole()) {
                        m_code = kStudyStreamCut;
                        m_result = 3;
                    }
                } else {
                    std::string location = request.Header("Location");
                    try {
                        // Location may be relative, so it is resolved against the address just
                        // asked.
                        location = Poco::URI(Poco::URI(url), location).toString();
                    } catch (const Poco::Exception&) {
                        location.clear();
                    }
                    const bool web = location.compare(0, 7, "http://") == 0 || location.compare(0, 8, "https://") == 0;
                    if (!web) {
                        m_code = kReadBadLocation;
                        m_result = 3;
                    } else if (++redirects > kMaxRedirects) {
                        m_code = kReadRedirected;
                        m_result = 3;
                        attempt = attempts;  // no further attempt
                    } else {
                        // The pump's part mode parameter is appended anew on each attempt; left
                        // in, it would stand in the address twice.
                        address = RemoveQueryParameter(RemoveQueryParameter(location, "nPartMode=1"), "nPartMode=2");
                        redirected = true;
                        // True from Redirected means there is nothing left to read, and the run
                        // ends as complete; otherwise result 6 starts over at the new address.
                        m_result = m_pump->Redirected(address) ? 0 : 6;
                    }
                }
                request.Close();
            }
        }
        connection.ReleaseSessionUse(selector);
        // An exchange the cancel broke off is no failure of the archive.
        if (m_result != 0 && IsCancelled()) cancelled = true;
        if (cancelled) {
            m_result = 2;
            m_pump->OnDataComplete();
            return;
        }
        if (m_result == 0 || m_result == 4) {
            // Result 4 skips SetComplete, as no study data was read.
            if (m_result == 0) m_pump->SetComplete();
            m_pump->OnDataComplete();
            return;
        }
        if (m_result == 6 && redirected) {
            // The study moved: the new address gets the full count of attempts.
            attempt = 0;
            delivered = 0;
            continue;
        }
        if (lastAttempt || attempt >= attempts) {
            m_pump->SetFailure(m_code ? m_code : kStudyNoCode);
            m_pump->OnDataComplete();
            return;
        }
        // With three attempts the waits are 300 after the first and 2000 before the last; a
        // background read never gets here.
        app.Pause(attempt + 1 == attempts ? 2000 : 300);
    }
}
