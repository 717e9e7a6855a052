#include "server/ReadTask.h"

#include <Poco/Exception.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "server/HttpPump.h"
#include "server/ReplyHeaders.h"
#include "server/RequestEngine.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/TransferHost.h"

namespace {

constexpr int kMaxRedirects = 20;
constexpr uint64_t kObjectLimit = 0xFFFFFFFFull;  // cache objects count in 32 bits
constexpr uint64_t kRangeLimit = 0x3FFFFFFF;
constexpr uint32_t kUnknownLengthStep = 16383;
constexpr size_t kPiece = 65536;
// Try's answer when it stopped for a cancel (never a task's code).
constexpr uint32_t kStopped = 0xFFFFFFFFu;

struct SAddress {
    std::string scheme, host, pathAndQuery;
    uint16_t port = 0;
};

bool SplitAddress(const std::string& address, SAddress& out) {
    try {
        const Poco::URI uri(address);
        out.scheme = Poco::toLower(uri.getScheme());
        out.host = uri.getHost();
        out.port = uri.getPort();
        out.pathAndQuery = uri.getPathEtc();
        if (out.pathAndQuery.empty()) out.pathAndQuery = "/";
    } catch (const Poco::Exception&) {
        return false;
    }
    if (out.scheme == "file") return true;
    return (out.scheme == "http" || out.scheme == "https") && !out.host.empty() && out.port != 0;
}

}  // namespace

CReadTask::CReadTask(CRefPtr<CHttpPump> pump, CServerConnection& connection, uint32_t minBlock, uint32_t maxBlock)
    : CSchedulableTask(pump->GetPriority(), pump->OwnerDocument()),
      m_pump(std::move(pump)),
      m_connection(connection),
      m_minBlock(minBlock),
      m_maxBlock(std::max(minBlock, maxBlock)) {
    const int32_t kinds = m_pump->GetKinds();
    for (int32_t bit : {kPumpForeground, kPumpBackground, kPumpPlugins})
        if (kinds & bit) SetKindFlag(bit);
    m_pump->m_currentTask = this;
    if (ITransferHost* host = m_connection.TransferHost())
        host->AdjustDocumentCount(GetOwner(), ETransferCount::Read, 1);
}

CReadTask::~CReadTask() {
    m_pump->ClearCurrentTask(this);
    // Dropped before it ran (a cancelled sign-in, a closed document): the
    // pump ends instead of waiting for a read that never comes.
    // Dropped after the list marked the pump done (a cancel), it leaves the list.
    if (!m_ran && !m_streamed) {
        if (m_pump->State() == kPumpActive) m_pump->Finish(0, 0);
        else if (m_pump->State() == kPumpDone && !m_pump->Done()) m_pump->DonePumping();
    }
    if (ITransferHost* host = m_connection.TransferHost())
        host->AdjustDocumentCount(GetOwner(), ETransferCount::Read, -1);
}

void CReadTask::SetOwner(int32_t owner) {
    if (ITransferHost* host = m_connection.TransferHost()) {
        host->AdjustDocumentCount(GetOwner(), ETransferCount::Read, -1);
        host->AdjustDocumentCount(owner, ETransferCount::Read, 1);
    }
    CSchedulableTask::SetOwner(owner);
}

void CReadTask::Cancel() {
    CSchedulableTask::Cancel();
    m_exchange->Cancel();
}

IStreamImage* CReadTask::StreamImage() { return dynamic_cast<IStreamImage*>(m_pump.Get()); }

void CReadTask::Run() {
    m_ran = true;
    if (m_connection.IsOffline()) {
        // Nothing is sent while offline; the pump fails, so that whoever
        // waits for its reply (the profile read, a study's open) is told
        // and does not wait on a read that never comes.
        m_result = 7;
        m_code = kReadNotConnected;
        m_pump->m_currentTask = nullptr;
        m_pump->Finish(m_code, m_code);
        return;
    }
    const std::string requestId = CRequestEngine::MakeRequestId();
    int triesLeft = m_pump->Background() ? 1 : 3;
    int failed = 0, redirects = 0;
    std::string address = m_pump->Key();
    while (triesLeft > 0) {
        m_code = Try(address, redirects, requestId);
        if (m_code == 0) return;
        if (m_code == kStopped || IsCancelled()) {
            m_code = 0;
            m_result = 2;
            m_pump->m_currentTask = nullptr;
            // A cancelled read ends its pump: what it holds is partial and
            // must not be taken for a reply, nor another read queued for it.
            if (m_pump->State() == kPumpActive) m_pump->SetState(kPumpDone);
            if (m_pump->m_cacheObject) m_pump->OnDataComplete();
            else m_pump->Finish(0, 0);
            return;
        }
        if (m_code == kReadRedirected && redirects < kMaxRedirects) continue;
        if (m_code == kReadSkipFailed || m_code == kReadRedirected || m_code == kReadBadLocation) break;
        if (--triesLeft > 0) {
            ++failed;
            m_connection.App().Pause(triesLeft == 1 ? 2000 : uint32_t(300 * failed));
        }
    }
    if (m_result == 0) m_result = 1;
    m_pump->m_currentTask = nullptr;
    // A failed read fails its pump: the code is its error as well.
    m_pump->Finish(m_code, m_code);
}

uint32_t CReadTask::Try(std::string& address, int& redirects, const std::string& requestId) {
    CRequestEngine& engine = m_connection.Engine();
    ITransferHost* host = m_connection.TransferHost();
    m_result = 0;  // what an earlier try met does not describe this one
    const uint32_t block =
        host ? host->GetTransferBlockSize(m_minBlock, m_maxBlock, m_pump->Background()) : m_maxBlock;
    uint64_t start = 0, end = 0, total = 0;
    m_pump->GetNextRange(block, start, end, total);
    if (total && total < end + 512) end = total;
    if (IsCancelled()) return kStopped;

    SAddress target;
    if (!SplitAddress(address, target)) return redirects ? kReadBadLocation : kReadNotConnected;
    if (target.scheme == "file") {
        m_pump->OnDataComplete();
        return 0;
    }
    const int selector = m_pump->Background() ? 1 : 0;
    // A background read holds the prefetch session for the whole try, so
    // that a disconnect meanwhile is finished by the last read to end and
    // the viewer's end waits for it. (A foreground read takes no hold: the
    // main session's last hold disconnects, which waits for the plug-in
    // downloads, and one of those may be this read's own pump.)
    std::optional<CSessionUse> use;
    if (selector == 1) use.emplace(m_connection, 1);
    if (redirects == 0 && m_pump->m_redirectHost.empty()) {
        if (!engine.IsConnectedTo(target.scheme, target.host, target.port, selector)) return kReadNotConnected;
    } else if (redirects > 0) {
        m_pump->m_redirectScheme = target.scheme;
        m_pump->m_redirectHost = target.host;
        m_pump->m_redirectPort = target.port;
        m_pump->m_redirectPath = target.pathAndQuery;
    }

    bool ranged = m_pump->AcceptsRanges() && end <= kRangeLimit && !(host && host->RangesDisabled());
    SRequestResult reply;
    uint64_t first = 0, length = 0, expectedTotal = 0;
    bool lengthKnown = false;
    for (;;) {
        std::string headers = engine.BuildRequestHeaders(m_connection.ViewSessionId(),
                                                         engine.GetServerSessionId(selector), requestId, false);
        if (ranged && end != 0)
            headers += "Range: bytes=" + std::to_string(start) + "-" + std::to_string(end) + "\r\n";
        else if (ranged && start != 0)
            headers += "Range: bytes=" + std::to_string(start) + "-\r\n";
        headers += m_pump->GetExtraHeaders();
        SRequestArgs args;
        args.path = target.pathAndQuery;
        args.headers = headers;
        args.retries = 2;
        args.selector = selector;
        args.cancel = m_exchange;
        m_pump->FillRequestArgs(args);
        reply = engine.SendRequest(args);
        if (reply.code) return reply.code;
        CNetRequest& request = *reply.request;
        int status = request.Status();
        const std::string& raw = request.RawHeaders();
        if (status == 200 && raw.empty()) {
            status = 666;
            m_result = 5;
        }
        if (HasReplyHeader(raw, "BMAuthentication")) {
            m_pump->m_replyKeyword = request.Header("BMAuthentication");
            m_result = 4;
        }
        const int64_t announced = request.ContentLength();
        if (status == 200) {
            lengthKnown = announced >= 0;
            if (lengthKnown && uint64_t(announced) > kObjectLimit) return kReadBadSizes;
            length = lengthKnown ? uint64_t(announced) : 0;
            first = 0;
            expectedTotal = length;
            break;
        }
        if (status == 206) {
            uint64_t last = 0;
            if (!ranged || !ParseContentRange(request.Header("Content-Range"), first, last, expectedTotal))
                return kReadBadSizes;
            length = last - first + 1;
            // The announced length, the range the server names and the range asked for must agree.
            if ((announced >= 0 && uint64_t(announced) != length) || (end != 0 && last > end))
                return kReadBadSizes;
            lengthKnown = true;
            break;
        }
        if (status == 301 || status == 302) {
            std::string location = request.Header("Location");
            try {
                Poco::URI resolved(Poco::URI(address), location);
                location = resolved.toString();
            } catch (const Poco::Exception&) {
                return kReadBadLocation;
            }
            SAddress next;
            if (!SplitAddress(location, next) || next.scheme == "file") return kReadBadLocation;
            address = location;
            ++redirects;
            return kReadRedirected;
        }
        if (host) host->NetworkDump({address, headers, "GET query, not applicable", raw, {}, target.host, 0});
        if (ranged) {
            // Once more in the same try, without a range.
            ranged = false;
            continue;
        }
        return kReadStatusBase + uint32_t(status);
    }
    CNetRequest& request = *reply.request;
    m_pump->OnReplyHeaders(request.RawHeaders());

    // Storage: the object holds the whole reply; a ranged reply fills it at its place.
    const uint64_t wanted = lengthKnown ? std::max<uint64_t>(expectedTotal, first + length) : kUnknownLengthStep;
    if (wanted > kObjectLimit) return kReadBadSizes;
    // The pump makes its object here when it has none yet (temporary replies).
    if (!m_pump->m_cacheObject || m_pump->m_cacheObject->Size() == 0 || !m_pump->m_cacheObject->IsMapped()) {
        if (!m_pump->PrepareStorage(uint32_t(wanted ? wanted : kUnknownLengthStep)) || !m_pump->m_cacheObject) {
            // A full disk stops every transfer: none of them can be stored.
            ITransferHost* diskHost = m_connection.TransferHost();
            if (diskHost && m_pump->m_cacheObject && m_pump->m_cacheObject->LastError() == kErrorDiskFull)
                diskHost->StopAllTransfers();
            return kReadNoStorage;
        }
    } else if (m_pump->m_cacheObject->Size() != wanted && wanted != 0) {
        if (!m_pump->m_cacheObject->Resize(uint32_t(wanted))) return kReadNoStorage;
    }
    CCacheObject& object = *m_pump->m_cacheObject;
    if (first > start) return kReadStartsLate;
    const uint64_t stored = object.ValidLength();
    if (first < start) {
        // Bytes before the start are dropped.
        std::vector<char> scratch(30000);
        uint64_t skip = start - first;
        while (skip > 0) {
            const int64_t n = request.Read(scratch.data(), size_t(std::min<uint64_t>(skip, scratch.size())));
            if (n < 0) return kReadFailed;
            if (n == 0) return kReadSkipFailed;
            skip -= uint64_t(n);
        }
    }
    if (stored != std::max(first, start)) object.SetValidLength(uint32_t(std::max(first, start)));

    const size_t piece = std::max<size_t>(kPiece, block / 10);
    const int throttle = m_pump->Background() && host ? 5 - host->PrefetchIntensity() : 0;
    IServerApp& app = m_connection.App();
    const uint32_t began = app.TickCount();
    uint32_t slept = 0, lastProgress = began;
    const uint64_t before = object.ValidLength();
    for (;;) {
        if (IsCancelled()) return kStopped;
        if (throttle > 0) {
            // Background reads leave the bandwidth to what the user looks at.
            app.Pause(uint32_t(throttle) * 100);
            slept += uint32_t(throttle) * 100;
        }
        if (!lengthKnown && object.Size() - object.ValidLength() < kPiece) {
            if (uint64_t(object.Size()) + kUnknownLengthStep > kObjectLimit) return kReadBadSizes;
            object.Resize(object.Size() + std::max<uint32_t>(kUnknownLengthStep, uint32_t(kPiece)));
        }
        const uint32_t valid = object.ValidLength();
        // A body longer than announced is cut at the announced end.
        const uint64_t limit = lengthKnown ? first + length : object.Size();
        if (valid >= limit) break;
        uint8_t* view = object.MapView();
        if (!view) return kReadNoStorage;
        const int64_t n = request.Read(view + valid, size_t(std::min<uint64_t>(piece, limit - valid)));
        if (n > 0) object.Extend(uint32_t(n));
        object.ReleaseView();
        if (n < 0) return kReadFailed;
        if (n == 0) break;
        if (app.TickCount() - lastProgress >= 1000) {
            lastProgress = app.TickCount();
            m_pump->OnProgress(0);
        }
    }
    m_pump->OnProgress(0);
    if (!lengthKnown) object.Resize(object.ValidLength());
    const uint64_t received = object.ValidLength() - before;
    const uint32_t elapsed = app.TickCount() - began;
    if (host && received >= m_minBlock) host->RecordTransferRate(received, elapsed > slept ? elapsed - slept : 0);
    // Every announced byte must arrive: a body one byte short is as broken as any other.
    if (lengthKnown && object.ValidLength() < first + length) return kReadShort;
    m_pump->OnDataComplete();
    return 0;
}
