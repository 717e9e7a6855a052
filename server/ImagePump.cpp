#include "server/ImagePump.h"

#include <cstdio>
#include <mutex>

#include "server/ReadTask.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/SessionLoss.h"
#include "server/TransferHost.h"
#include "server/UploadPump.h"
#include "settings/TextHelpers.h"
#include "stream/cache/QVCacheManager.h"

CImagePump::CImagePump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                       IImagePumpMessages& messages, SImagePumpArgs args, std::string fileType,
                       int32_t compressionKind)
    : CHttpPump(list, connection.App(), args.document, 0),
      m_connection(connection),
      m_cache(cache),
      m_messages(messages),
      m_args(std::move(args)),
      m_fileType(std::move(fileType)),
      m_compressionKind(compressionKind) {
    m_background = m_args.prefetch ? 2 : 0;
    m_priorityBoost = m_args.boost;
}

int32_t CImagePump::GetLoadPriority() const {
    const int32_t base = m_args.thumbnail ? 331 : 321;
    return base + m_priorityBoost - GetLoadStageOffset() - (m_background ? m_background + 167 : 0);
}

std::string CImagePump::MakeAddress() const {
    const std::string file = m_args.objectName + "_" + std::to_string(m_args.frame) + "." +
                             (m_args.thumbnail ? "128x128t." + m_fileType : m_fileType);
    return m_args.serverBase + m_args.framePrefix + UrlEncode(file);
}

std::string CImagePump::MakeDecodedName() const {
    return "decomp:\\" + m_args.objectName + "?ext=" + (m_args.thumbnail ? "thn_s" : "cw1") +
           "&frame=" + std::to_string(m_args.frame);
}

void CImagePump::Start() {
    m_priorityBase = m_args.thumbnail ? (m_background ? 100 : 270) : (m_background ? 80 : 250);
    m_key = MakeAddress();
    if (!JoinList()) return;
    CRefPtr<CCacheObject> object;
    const bool found = m_cache.OpenCacheObject(m_args.cacheStudyKey, m_key, m_args.thumbnail ? "thn" : "img", object);
    m_cacheObject = object;
    if (!m_cacheObject) {
        Finish(kReadNoStorage, kReadNoStorage);
        return;
    }
    // A frame the cache holds whole is shown without a request.
    if (found && m_cacheObject->Size() != 0 && m_cacheObject->ValidLength() >= m_cacheObject->Size()) {
        OnDataComplete();
        return;
    }
    QueueRead();
}

void CImagePump::QueueRead() {
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->HttpScheduler() : nullptr;
    auto* task = new CReadTask(CRefPtr<CHttpPump>(this), m_connection, 4096, 16u << 20);
    if (scheduler) {
        scheduler->Add(task);
    } else {
        task->Run();
        delete task;
    }
}

bool CImagePump::HandleKeyword() {
    ITransferHost* host = m_connection.TransferHost();
    return HandleReplyKeyword(
        *this, m_connection,
        [this] { return new CReadTask(CRefPtr<CHttpPump>(this), m_connection, 4096, 16u << 20); },
        host ? host->HttpScheduler() : nullptr);
}

SPumpMessageData CImagePump::Message(bool partial) const {
    SPumpMessageData data;
    data.document = m_ownerDocument;
    data.objectName = m_args.objectName;
    data.frame = m_args.frame;
    data.thumbnail = m_args.thumbnail;
    data.compressionKind = m_compressionKind;
    if (m_cacheObject) {
        data.received = m_cacheObject->ValidLength();
        data.originalSize = m_cacheObject->Size();
    }
    data.decodedBytes = m_decodedBytes.load();
    data.partial = partial;
    data.pixels = m_decoded;
    return data;
}

void CImagePump::ReportProgress() {
    if (!m_cacheObject || m_args.thumbnail) return;
    SPumpMessageData data = Message(true);
    data.percent = data.originalSize ? int32_t(uint64_t(data.received) * 100 / data.originalSize) : 0;
    m_messages.SendImageMessage(kMsgPumpProgress, data);
}

void CImagePump::PostPixelsReady() {
    if (m_pixelsPosted.exchange(true)) return;
    m_messages.SendImageMessage(m_args.thumbnail ? kMsgThumbnailReady : kMsgFullImageReady, Message(true));
}

void CImagePump::PostCompletionInfo(bool partial) {
    if (!partial) m_completionReported = true;
    m_messages.SendImageMessage(kMsgPumpCompletion, Message(partial));
}

// ---------------------------------------------------------------- raw frames

CRawPump::CRawPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                   IImagePumpMessages& messages, SImagePumpArgs args)
    : CImagePump(list, connection, cache, messages, std::move(args), "raw", 0) {}

void CRawPump::OnDataComplete() {
    if (HandleKeyword()) return;
    const int32_t state = State();
    if (state == kPumpDone || state == kPumpFailed || !m_cacheObject) {
        DonePumping();
        return;
    }
    if (m_cacheObject->Size() == 0 || m_cacheObject->ValidLength() < m_cacheObject->Size()) {
        ReportProgress();
        QueueRead();
        return;
    }
    // The transfer object is the pixel buffer.
    m_decoded = m_cacheObject;
    m_decodedBytes = m_cacheObject->ValidLength();
    PostPixelsReady();
    PostCompletionInfo(false);
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        SetState(kPumpDone);
    }
    DonePumping();
}
