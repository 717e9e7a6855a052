#include "server/ImagePump.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "server/PumpList.h"
#include "server/PumpedPixels.h"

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
    m_decodePriority = m_args.thumbnail ? 302 : 0;
    if (m_args.image) m_args.image->AddRef();
    if (m_args.pixels) m_args.pixels->AddRef();
    if (m_args.image) {
        if (auto* group = dynamic_cast<CDcvGroup*>(m_args.image->GetGroup())) m_study = group->study;
    }
}

void CImagePump::Register() {
    // A foreground pump is the image's: its views' priorities reach it.
    if (!m_args.image || m_args.prefetch) return;
    m_args.image->SetPump(&m_slot, m_args.thumbnail);
    std::lock_guard<CCriticalSection> lock(m_lock);
    m_registered = true;
}

CImagePump::~CImagePump() {
    LetGoOfImage();
    for (IImagePumpCallback* callback : m_callbacks) callback->Release();
}

int64_t CImagePump::CSlot::GetCacheSize() const {
    CRefPtr<CCacheObject> object = m_pump.m_cacheObject;
    return object ? int64_t(object->Size()) : 0;
}

void CImagePump::LetGoOfImage() {
    CDcvImage* image = nullptr;
    CPumpedPixels* pixels = nullptr;
    CRefPtr<CReferenceCounted> busy;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        image = std::exchange(m_args.image, nullptr);
        pixels = std::exchange(m_args.pixels, nullptr);
        busy = std::move(m_args.busyHolder);
    }
    if (pixels) pixels->Release();
    if (image) image->Release();
}

void CImagePump::DonePumping() {
    CRefPtr<CHttpPump> self(this);
    // The worker that hands the image over and the list that finishes the
    // pump may end it at the same time: the first tells the image, holding a
    // reference of its own while the other may let the image go.
    CDcvImage* image = nullptr;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        if (m_registered && m_args.image) {
            m_registered = false;
            image = m_args.image;
            image->AddRef();
        }
    }
    if (image) {
        image->PumpCompletion(m_completionReported ? 1 : 0);
        // The slot is this pump's only while no other pump took it over.
        if (image->GetPump(m_args.thumbnail) == &m_slot) image->ClearPump(m_args.thumbnail);
        image->Release();
    }
    LetGoOfImage();
    if (State() != kPumpFailed) {
        for (;;) {
            IImagePumpCallback* callback = nullptr;
            {
                std::lock_guard<CCriticalSection> lock(m_callbackLock);
                if (m_callbacks.empty()) break;
                callback = m_callbacks.front();
                m_callbacks.pop_front();
            }
            callback->OnPumpCompleted();
            callback->Release();
        }
    }
    // Last: whoever waits for the list to empty finds the image let go.
    CHttpPump::DonePumping();
}

void CImagePump::Finish(uint32_t error, uint32_t code) {
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        if (error != 0) {
            ReportFailure(error, code);
            m_state = kPumpFailed;
        } else {
            m_state = kPumpDone;
        }
    }
    DonePumping();
}

std::string CImagePump::StreamName() {
    return m_args.objectName + "_" + std::to_string(m_args.frame) + "." +
           (m_args.thumbnail ? "128x128t." + m_fileType : m_fileType);
}

int64_t CImagePump::ShownBytes() { return m_decoded || m_stageShown ? int64_t(m_decodedBytes.load()) : -1; }

bool CImagePump::IsFinished() {
    const int32_t state = State();
    return state == kPumpDone || state == kPumpFailed;
}

void CImagePump::AddCompletedCallback(IImagePumpCallback* callback) {
    if (!callback) return;
    callback->AddRef();
    std::lock_guard<CCriticalSection> lock(m_callbackLock);
    m_callbacks.push_back(callback);
}

void CImagePump::RemoveCompletedCallback(IImagePumpCallback* callback) {
    {
        std::lock_guard<CCriticalSection> lock(m_callbackLock);
        auto found = std::find(m_callbacks.begin(), m_callbacks.end(), callback);
        if (found == m_callbacks.end()) return;
        m_callbacks.erase(found);
    }
    callback->Release();
}

void CImagePump::SetBoost(int32_t boost) {
    CSchedulableTask* read = nullptr;
    CSchedulableTask* load = nullptr;
    int32_t readPriority = 0, loadPriority = 0;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        m_priorityBoost = boost;
        read = m_currentTask;
        load = m_loadTask;
        readPriority = GetPriority();
        loadPriority = GetLoadPriority();
    }
    // The schedulers look the tasks up under their own locks: a task that
    // has ended meanwhile is not found and left alone.
    ITransferHost* host = m_connection.TransferHost();
    if (host) {
        if (read) {
            // The stream scheduler hands a read whose study has no stream
            // connection on to the HTTP scheduler: it is raised there.
            CScheduler* reads = host->ReadScheduler(m_background != 0);
            if (!(reads && reads->SetTaskPriority(read, readPriority)))
                if (CScheduler* http = host->HttpScheduler(); http && http != reads)
                    http->SetTaskPriority(read, readPriority);
        }
        if (load) {
            if (CScheduler* scheduler = host->ImageScheduler()) scheduler->SetTaskPriority(load, loadPriority);
        }
    }
    RefreshDecodePriority();
}

void CImagePump::SetDecodePriority(int32_t value) {
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        if (value == 0) value = 95;
        if (m_decodePriority.exchange(value) == value) return;
    }
    RefreshDecodePriority();
}

bool CImagePump::Attach(CImagePump& other) {
    CDcvImage* image = other.m_args.image;
    // The image's lock before this pump's.
    std::unique_lock<CCriticalSection> imageLock;
    if (image) imageLock = std::unique_lock<CCriticalSection>(image->GetViewLock());
    std::unique_lock<CCriticalSection> lock(m_lock);
    if (Done() || State() != kPumpActive || other.m_background) return false;
    if (m_args.thumbnail != other.m_args.thumbnail || m_args.frame != other.m_args.frame) return false;
    CSchedulableTask* load = nullptr;
    CSchedulableTask* read = nullptr;
    int32_t owner = 0;
    try {
        if (m_background) {
            m_background = 0;
            m_args.prefetch = false;
            m_priorityBase += 170;
        }
        // The requester's image, pixels and document become this pump's;
        // it keeps none of them.
        CDcvImage* oldImage = std::exchange(m_args.image, std::exchange(other.m_args.image, nullptr));
        CPumpedPixels* oldPixels = std::exchange(m_args.pixels, std::exchange(other.m_args.pixels, nullptr));
        if (other.m_registered && image) {
            // The image held the other's slot: this one takes its place.
            other.m_registered = false;
        }
        m_ownerDocument = other.m_ownerDocument;
        if (m_args.image) {
            m_args.image->SetPump(&m_slot, m_args.thumbnail);
            m_registered = true;
        }
        if (oldPixels) oldPixels->Release();
        if (oldImage) oldImage->Release();
        load = m_loadTask.load();
        read = m_currentTask.load();
        owner = m_ownerDocument;
        PromoteDecode();
        MoveDecodeToDocument(m_ownerDocument);
        m_attached = true;
    } catch (const std::exception&) {
        char text[160];
        std::snprintf(text, sizeof text, "Attach ImagePump %p %p DcvImage(%p)", static_cast<void*>(this),
                      static_cast<void*>(&other), static_cast<void*>(image));
        m_app.LogError(text, "Attach error");
        // The request is not lost: the new pump serves itself.
        return false;
    }
    lock.unlock();
    imageLock = {};
    // The load and read tasks end on their own threads: they are changed
    // where their schedulers hold them, never through the pointers alone.
    MoveTransferTasks(m_connection.TransferHost(), {load, read}, owner, false);
    // Outside the locks: the pixels in place so far reach the record, and
    // the tasks are re-sorted at the raised priorities.
    if (PixelObject() && m_args.image && (m_stageShown || m_decoded)) {
        m_pixelsPosted = false;
        // A stage shown stays until the final object is decoded whole.
        if (m_stageShown) PostPixelsReady();
        else AttachPixels(m_attachedSource ? m_attachedSource : m_decoded, 0);
    }
    SetBoost(m_priorityBoost.load());
    return true;
}

CRefPtr<CPumpedPixels> CImagePump::PixelObject() const {
    std::lock_guard<CCriticalSection> lock(m_lock);
    return CRefPtr<CPumpedPixels>(m_args.pixels);
}

void CImagePump::AttachPixels(const CRefPtr<CCacheObject>& object, uint32_t offset) {
    if (!object) return;
    const CRefPtr<CPumpedPixels> pixels = PixelObject();
    if (pixels && m_attachedSource.Get() != object.Get()) {
        m_attachedSource = object;
        pixels->SetSource(object, offset);
        m_stageShown = false;
    }
    PostPixelsReady();
}

void CImagePump::AttachStagePixels(IPixelSource* source) {
    if (!source) return;
    const CRefPtr<CPumpedPixels> pixels = PixelObject();
    if (!pixels) {
        source->Release();
        return;
    }
    m_attachedSource = nullptr;
    m_stageShown = true;
    pixels->SetSource(source);
    PostPixelsReady();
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
    if (!TakeOverOrJoin()) return;
    if (m_args.thumbnail ? HandOverCachedThumbnail() : HandOverCachedImage()) return;
    CRefPtr<CCacheObject> object;
    const bool found = m_cache.OpenCacheObject(m_args.cacheStudyKey, m_key, m_args.thumbnail ? "thn" : "img", object);
    m_cacheObject = object;
    if (!m_cacheObject) {
        Finish(kReadNoStorage, kReadNoStorage);
        return;
    }
    // A frame the cache holds whole (to this pump's level) is shown without a request.
    if (found && m_cacheObject->Size() != 0 && m_cacheObject->ValidLength() >= GetLevelBytes(m_cacheObject->Size())) {
        OnDataComplete();
        return;
    }
    QueueRead();
}

bool CImagePump::TakeOverOrJoin() {
    LockSectionPumping(m_list.Lock());
    // A prefetch asks for nothing another pump is loading; a foreground
    // request is served by a prefetch of the same frame when it can take
    // the request over.
    CRefPtr<CHttpPump> other = m_list.Take(m_key, m_background ? -3 : 1);
    bool served = false;
    if (other) {
        auto* running = dynamic_cast<CImagePump*>(other.Get());
        served = m_background != 0 || (running && running->Attach(*this));
        m_list.Insert(other);
    }
    bool joined = false;
    if (!served) joined = m_list.Join(CRefPtr<CHttpPump>(this));
    m_list.Lock().Unlock();
    if (served) {
        m_key.clear();
        SetState(kPumpDone);
        DonePumping();
        return false;
    }
    if (!joined) DonePumping();
    return joined;
}

void CImagePump::MakeThumbnailPixels(int32_t width, int32_t height, int32_t bytesPerPixel) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    if (m_args.pixels || !m_args.image || m_background) return;
    m_args.pixels = CPumpedPixels::Create(width, height, bytesPerPixel == 3 ? 3 : 1, bytesPerPixel == 2 ? 16 : 8, 0);
}

bool CImagePump::HandOverCachedThumbnail() {
    CRefPtr<CCacheObject> object;
    if (!m_cache.OpenCacheObject(m_args.cacheStudyKey, MakeDecodedName(), "thn", object) || !object) return false;
    // Decoded (state 2) and whole; its size field says width and height.
    uint32_t dimensions = 0, state = 0;
    if (object->Size() == 0 || object->ValidLength() < object->Size() || !object->ReadHeaderField(4, dimensions) ||
        !object->ReadHeaderField(8, state) || state != 2)
        return false;
    const uint32_t width = (dimensions >> 16) & 0x7FFF, height = dimensions & 0xFFFF;
    if (width == 0 || height == 0 || object->Size() % (uint64_t(width) * height) != 0) return false;
    const uint64_t bytesPerPixel = object->Size() / (uint64_t(width) * height);
    if (bytesPerPixel < 1 || bytesPerPixel > 3) return false;
    MakeThumbnailPixels(int32_t(width), int32_t(height), int32_t(bytesPerPixel));
    if (const CRefPtr<CPumpedPixels> pixels = PixelObject()) pixels->SetSizes(object->Size(), object->ValidLength());
    {
        std::lock_guard<CCriticalSection> hold(m_lock);
        m_decoded = object;
    }
    m_decodedBytes = object->ValidLength();
    AttachPixels(m_decoded, 0);
    PostCompletionInfo(false);
    SetState(kPumpDone);
    DonePumping();
    return true;
}

void CImagePump::HandOverWhole(const CRefPtr<CCacheObject>& object, uint64_t decodedBytes, bool partial) {
    {
        std::lock_guard<CCriticalSection> hold(m_lock);
        m_decoded = object;
    }
    m_decodedBytes = decodedBytes;
    if (const CRefPtr<CPumpedPixels> pixels = PixelObject()) {
        pixels->SetSizes(object->Size(), object->ValidLength());
        if (m_attachedSource.Get() != object.Get()) {
            m_attachedSource = object;
            pixels->SetSource(object, 0);
            m_stageShown = false;
        }
    }
    // Pixels, compression and completion in one record: the decoded bytes
    // are both what arrived and the original size.
    m_pixelsPosted = true;
    m_completionReported = true;
    SPumpMessageData data = Message(partial);
    data.received = decodedBytes;
    data.originalSize = decodedBytes;
    data.percent = 100;
    m_messages.SendImageMessage(kMsgImageComplete, data);
    SetState(kPumpDone);
    DonePumping();
}

void CImagePump::QueueRead() {
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->ReadScheduler(m_background != 0) : nullptr;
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
        host ? host->ReadScheduler(m_background != 0) : nullptr);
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
    {
        // Set by the decoding thread; the image and pixels are let go when
        // the pump ends, on whichever thread ends it.
        std::lock_guard<CCriticalSection> hold(m_lock);
        data.pixels = m_decoded;
        data.image = m_args.image;
        data.pixelObject = m_args.pixels;
    }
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
        // The stream brings the rest itself.
        if (!m_streamServed) QueueRead();
        return;
    }
    // The transfer object is the pixel buffer; 8 bytes longer than the
    // frame, it carries a header in front of the pixels.
    {
        std::lock_guard<CCriticalSection> hold(m_lock);
        m_decoded = m_cacheObject;
    }
    m_decodedBytes = m_cacheObject->ValidLength();
    const uint32_t offset = m_args.byteSize && m_cacheObject->Size() == uint64_t(m_args.byteSize) + 8 ? 8 : 0;
    if (const CRefPtr<CPumpedPixels> pixels = PixelObject())
        pixels->SetSizes(m_cacheObject->Size() - offset, m_cacheObject->ValidLength() - offset);
    AttachPixels(m_decoded, offset);
    if (!m_background) {
        SPumpMessageData info = Message(true);
        info.percent = 100;
        m_messages.SendImageMessage(kMsgCompressionInfo, info);
    }
    PostCompletionInfo(false);
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        SetState(kPumpDone);
    }
    DonePumping();
}
