/*
 * Fetches a wavelet bitstream into a cache object and decodes what has arrived, stage after stage,
 * until the pump's level is covered. OnDataComplete and ResumeDecode check under m_lock whether
 * there is something to decode and queue a CSphtTask; its Run calls Decode and then DecodeDone or
 * DecodeFailed, which queue the next decode, start over or end the pump. m_decodeQueued keeps
 * decodes from overlapping, and m_resume remembers data that came during one. Decisions are made
 * under m_lock, while queueing and ending follow after it is released.
 */
#include "server/SphtPump.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "imaging/WaveletDecoder.h"
#include "server/PumpedPixels.h"
#include "server/ServerApp.h"
#include "server/ServerConnection.h"
#include "server/TransferHost.h"
#include "stream/cache/QVCacheManager.h"

namespace {

// Stage ends in bitstream bytes for a part size of 1, each four times the one before; StageEnd and
// BuildStages multiply them by m_partSize.
constexpr uint64_t kThresholds[] = {4096, 16384, 65536, 262144, 1048576, 4194304};
constexpr int kStageCount = 6;
// The header word of a full image's decoded object: the bitstream bytes
// decoded, and a bit set once the last refinement is in.
constexpr uint32_t kDecodedCountMask = 0x7FFFFFFFu;
constexpr uint32_t kDecodedFinal = 0x80000000u;

// Scales the stage ends with the frame's byte size, so that large frames do not get many tiny
// stages. A frame of 524288 bytes (0x80000) gets 4, which puts its first stage end at 4 * 4096 =
// 16384; an unknown size (0) is treated the same way.
int PartSizeOf(uint32_t byteSize) {
    if (byteSize == 0) return 4;
    if (byteSize <= 0x1FFFF) return 1;
    if (byteSize <= 0x7FFFF) return 2;
    if (byteSize < 0x200000) return 4;
    return 8;
}

}  // namespace

// ---------------------------------------------------------------- decode task
// One decode runs at a time per pump: the queued flag is set under the
// pump's lock by whoever queues it and cleared when the decode ends.

CSphtTask::CSphtTask(CRefPtr<CSphtPump> pump, int32_t priority)
    : CSchedulableTask(priority, pump->OwnerDocument()), m_pump(std::move(pump)) {
    SetKindFlag(m_pump->Background() ? kPumpBackground : kPumpForeground);
}

CSphtTask::~CSphtTask() {
    // The pump must drop its uncounted pointer before the task's memory goes. m_pump is a counted
    // reference, so the pump is still there for both calls.
    m_pump->ForgetDecodeTask(this);
    if (!m_ran) m_pump->DecodeDropped();
}

void CSphtTask::Run() {
    m_ran = true;
    // The count is fixed before decoding. Bytes that arrive meanwhile are not part of this decode,
    // and DecodeDone compares against this same count to see whether more came.
    const uint64_t count = m_pump->ReceivedBytes();
    bool partial = true;
    m_error = m_pump->Decode(count, partial, IsCancelled());
    if (m_error) {
        m_pump->DecodeFailed(m_error);
        return;
    }
    m_pump->DecodeDone(count, partial);
}

// ---------------------------------------------------------------- pump

CSphtPump::CSphtPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache,
                     IImagePumpMessages& messages, SImagePumpArgs args)
    : CImagePump(list, connection, cache, messages, args, args.compression, 2),
      m_partSize(PartSizeOf(args.byteSize)),
      m_levelCount(args.thumbnail ? 1 : std::max(args.levelCount, 1)) {
    // With 4 levels and 524288 bytes this is 131072. With one level or an unknown byte size it
    // stays 0 until BuildStages takes the size of the cache object.
    m_levelBytes = GetLevelBytes(0);
}

uint64_t CSphtPump::GetLevelBytes(uint64_t bytes) const {
    // One level is the whole bitstream, however it compares with the
    // frame's size; 0 stands for "not known yet".
    if (m_levelCount <= 1 || m_args.byteSize == 0) return bytes;
    // At least 1, because a level of 0 would read as "not known yet".
    const uint64_t level = std::max<uint64_t>(m_args.byteSize / uint32_t(m_levelCount), 1);
    return bytes ? std::min(bytes, level) : level;
}

CSphtPump::~CSphtPump() {
    if (m_stagePixels) m_stagePixels->Release();
}

int64_t CSphtPump::GetStageEnd(int32_t index) { return StageEnd(index); }

// Goes by the fixed table rather than m_stages: with a part size of 4 and 20000 bytes decoded,
// 16384 is passed and 65536 is the answer. -1 once all six ends are decoded.
int64_t CSphtPump::GetNextStageEnd() {
    const uint64_t decoded = m_decodedMaximum.load();
    for (int i = 0; i < kStageCount; ++i)
        if (uint64_t(StageEnd(i)) > decoded) return StageEnd(i);
    return -1;
}

void CSphtPump::ResumeDecode() {
    bool decode = false, leave = false;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        // A decode is queued or running, so a second one must not start; DecodeDone sees m_resume
        // and continues with the bytes received by then.
        if (m_decodeQueued) {
            m_resume = true;
            return;
        }
        const int32_t state = State();
        leave = !m_cacheObject || state == kPumpDone || state == kPumpFailed;
        if (!leave) {
            BuildStages();
            decode = !m_stages.empty() && ReceivedBytes() > 10;
            if (decode) {
                m_decodeQueued = true;
                m_resume = false;
            }
        }
    }
    // Ending tells the image, whose lock comes before the pump's.
    if (leave) LeaveIfEnded();
    if (decode) QueueDecode();
}

int64_t CSphtPump::StageEnd(int index) const {
    if (index < 0 || index >= kStageCount) return -1;
    return int64_t(kThresholds[index]) * m_partSize;
}

int32_t CSphtPump::GetLoadStageOffset() const {
    int32_t offset = 0;
    for (uint64_t threshold : kThresholds)
        if (m_decodedMaximum.load() >= threshold * uint64_t(m_partSize)) ++offset;
    return offset;
}

uint64_t CSphtPump::ReceivedBytes() const { return m_cacheObject ? m_cacheObject->ValidLength() : 0; }

// Continues at the end of the valid bytes. For a load priority above 399 the end is pulled back to
// the stage's end: with a first stage ending at 16384, a chunk of 65536 from 0 ends at 16384. The
// final stage is left out of that search, so it is read in full chunks.
bool CSphtPump::GetNextRange(uint32_t chunk, uint64_t& start, uint64_t& end, uint64_t& total) {
    if (!m_cacheObject) return false;
    std::lock_guard<CCriticalSection> lock(m_lock);
    total = m_levelBytes ? m_levelBytes : m_cacheObject->Size();
    start = m_cacheObject->ValidLength();
    end = start + chunk;
    // A frame the user looks at comes stage by stage, so that it shows early.
    if (GetLoadPriority() > 399) {
        if (m_stages.empty()) {
            // The object's size is not known to BuildStages yet, so the first read is kept short:
            // 32768 bytes, or a quarter of a chunk larger than 0x20003.
            end = start + (chunk > 0x20003 ? chunk / 4 : 32768);
        } else {
            for (size_t i = 0; i + 1 < m_stages.size(); ++i)
                if (m_stages[i].last >= start) {
                    end = std::min(end, m_stages[i].last);
                    break;
                }
        }
    }
    return true;
}

// Called under m_lock; does nothing until the cache object has a size, and then runs once until
// Restart sets m_rebuild. For a part size of 1 and 100000 bytes the stages are 0-4096, 4097-16384
// and 16385-99999: 65536 is dropped since 2 * 65536 + 1 is not below 100000. `last` is inclusive,
// so a stage counts as reached at last + 1 bytes.
void CSphtPump::BuildStages() {
    if (!m_rebuild || !m_cacheObject || m_cacheObject->Size() == 0) return;
    m_rebuild = false;
    const uint64_t size = m_cacheObject->Size();
    // A bitstream shorter than the estimated level would never reach it, so the level shrinks to
    // the real size.
    if (m_levelBytes == 0 || size < m_levelBytes) m_levelBytes = size;
    const uint64_t c = m_levelBytes;
    m_stages.clear();
    uint64_t e = 0;
    if (!m_background) {
        for (int i = 0; i < kStageCount; ++i) {
            const uint64_t f = uint64_t(m_partSize) * kThresholds[i];
            if (2 * f + 1 >= c) break;
            m_stages.push_back({e, f, 249 - i});
            e = f + 1;
        }
    }
    // The final stage takes whatever the loop left over. A background pump skips the loop and has
    // this stage alone.
    m_stages.push_back({e, c ? c - 1 : 0, 243});
    m_currentStage = 0;
}

// Reads m_stages and m_currentStage, so the callers hold m_lock. A decode priority of 95 gives 95
// in the first stage (value 249) and 95 - 6 = 89 in the final one (243); the result never falls
// below 1.
int32_t CSphtPump::DecodeTaskPriority() const {
    if (m_background) return 95;
    const int32_t value = m_stages.empty() ? 243 : m_stages[std::min(m_currentStage, m_stages.size() - 1)].value;
    const int32_t decode = m_decodePriority.load() ? m_decodePriority.load() : 95;
    return std::max(decode - (249 - value), 1);
}

std::string CSphtPump::GetExtraHeaders() { return m_retries.load() > 0 ? "QVReprocess: true\r\n" : std::string(); }

void CSphtPump::ForgetDecodeTask(CSphtTask* task) {
    std::lock_guard<CCriticalSection> lock(m_lock);
    // The comparison matters because DecodeDone can queue a follow-up decode while the old task
    // still exists; its destructor must not wipe out the pointer to the new one.
    if (m_decodeTask == task) m_decodeTask = nullptr;
}

void CSphtPump::DecodeDropped() {
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        m_decodeQueued = false;
    }
    // Finish is called after the lock is released, and only for a pump that has not ended by
    // another way.
    if (!Done()) Finish(0, 0);
}

void CSphtPump::RefreshDecodePriority() {
    CSphtTask* task = nullptr;
    int32_t priority = 0;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        task = m_decodeTask;
        // Computed under the lock together with the task pointer, since a finished decode moves
        // m_currentStage.
        priority = DecodeTaskPriority();
    }
    ITransferHost* host = m_connection.TransferHost();
    if (CScheduler* scheduler = host ? host->ImageScheduler() : nullptr; scheduler && task)
        scheduler->SetTaskPriority(task, priority);
}

void CSphtPump::PromoteDecode() {
    // Under the pump's lock (Attach): the task runs as foreground work now.
    if (m_decodeTask) {
        m_decodeTask->SetKindFlag(kPumpBackground, false);
        m_decodeTask->SetKindFlag(kPumpForeground, true);
    }
}

void CSphtPump::MoveDecodeToDocument(int32_t document) {
    if (m_decodeTask) m_decodeTask->SetOwner(document);
}

// The caller has set m_decodeQueued under m_lock and released the lock again. The task's counted
// reference keeps the pump alive until the task is gone.
void CSphtPump::QueueDecode() {
    ITransferHost* host = m_connection.TransferHost();
    CScheduler* scheduler = host ? host->ImageScheduler() : nullptr;
    CSphtTask* task = nullptr;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        // An image the views look at decodes at their priority.
        if (m_args.image && m_decodePriority.load() < 95) m_decodePriority = 95;
        task = new CSphtTask(CRefPtr<CSphtPump>(this), DecodeTaskPriority());
        m_decodeTask = task;
    }
    if (scheduler) {
        scheduler->Add(task);
    } else {
        // Without a scheduler the decode runs right here on the calling thread, including
        // DecodeDone and possibly a nested QueueDecode or the end of the pump. That is one more
        // reason why callers must not hold m_lock; only this path deletes the task itself.
        task->Run();
        delete task;
    }
}

void CSphtPump::OnDataComplete() {
    // A reply with the session keyword brought no image data; it has been dealt with once this
    // returns true, so no stage may be judged by it.
    if (HandleKeyword()) return;
    bool decode = false, read = false, leave = false;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        const int32_t state = State();
        if (!m_cacheObject || state == kPumpDone || state == kPumpFailed) {
            // A decode still queued ends the pump when it is through.
            leave = !m_decodeQueued;
        } else {
            BuildStages();
            const uint64_t received = m_cacheObject->ValidLength();
            // A thumbnail has no use for coarse stages and waits for its last one; other pumps
            // wait for the stage after those already decoded.
            const size_t n = m_args.thumbnail ? m_stages.size() - 1 : m_currentStage;
            if (received >= m_stages[n].last + 1 || received >= m_levelBytes) {
                // One reply can cross several stages, so the read priority follows the furthest
                // one reached. m_currentStage stays put here, as it counts decoded stages and
                // DecodeDone advances it.
                size_t reached = n;
                for (size_t i = n; i < m_stages.size(); ++i)
                    if (received >= m_stages[i].last + 1) reached = i;
                m_priorityBase = m_stages[reached].value - (m_background ? 170 : 0);
                // Background work skips coarse decodes: it starts only when all stages before the
                // final one are in, which is trivially so when there is just one.
                const bool allBeforeFinal = m_stages.size() == 1 || received >= m_stages[m_stages.size() - 2].last + 1;
                if (m_decodeQueued) {
                    m_resume = true;
                } else if ((!m_background || allBeforeFinal) && received > 10) {
                    decode = true;
                    m_decodeQueued = true;
                    m_resume = false;
                }
            }
            // A pump of fewer levels stops at its level.
            read = received < std::min<uint64_t>(m_cacheObject->Size(), m_levelBytes);
        }
    }
    if (leave) LeaveIfEnded();
    if (decode) QueueDecode();
    if (read) {
        ReportProgress();
        // The stream brings the rest itself; its task is re-sorted by the
        // stage reached.
        if (!m_streamServed) QueueRead();
        else RefreshTaskPriority();
    }
}

void CSphtPump::RefreshTaskPriority() {
    CSchedulableTask* task = nullptr;
    int32_t priority = 0;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        task = m_currentTask;
        priority = GetPriority();
    }
    ITransferHost* host = m_connection.TransferHost();
    if (CScheduler* scheduler = host ? host->ReadScheduler(m_background != 0) : nullptr; scheduler && task)
        scheduler->SetTaskPriority(task, priority);
}

// Looks for an earlier decode of the same frame and answers false whenever it does not fit, so
// that the bitstream is fetched instead. The object must be fully valid and carry a header word at
// offset 4.
bool CSphtPump::HandOverCachedImage() {
    CRefPtr<CCacheObject> object;
    if (!m_cache.OpenCacheObject(m_args.cacheStudyKey, MakeDecodedName(), "dcd", object) || !object) return false;
    uint32_t word = 0;
    if (object->Size() == 0 || object->ValidLength() < object->Size() || !object->ReadHeaderField(4, word))
        return false;
    // The last refinement, or this pump's level, was decoded into it.
    const bool final = (word & kDecodedFinal) != 0;
    // Without the final bit the object holds a lower level's result. It will do for a pump of
    // several levels whose own level is covered: a word of 131072 serves a level of 131072 but not
    // one of 262144.
    if (!final && (m_levelCount <= 1 || (word & kDecodedCountMask) < GetLevelBytes(0))) return false;
    // Sized for this frame, or it is not this frame's result.
    if (const CRefPtr<CPumpedPixels> pixels = PixelObject();
        pixels && uint64_t(std::max<int64_t>(pixels->ByteSize(), 0)) > object->Size())
        return false;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        // Stage offset and next stage end are computed from this, so they answer as if this pump
        // had decoded those bytes itself.
        m_decodedMaximum = word & kDecodedCountMask;
    }
    HandOverWhole(object, word & kDecodedCountMask, !final);
    return true;
}

// Makes m_decoded hold at least `size` bytes and keeps an object that is already large enough.
// Sizes beyond 32 bits are refused because the allocation calls below would cut them off. An
// object that came with a size from an earlier use is resized rather than allocated.
bool CSphtPump::OpenDecoded(uint64_t size) {
    if (m_decoded && m_decoded->Size() >= size) return true;
    if (size > 0xFFFFFFFFull) return false;
    if (!m_decoded) {
        CRefPtr<CCacheObject> object;
        m_cache.OpenCacheObject(m_args.cacheStudyKey, MakeDecodedName(), m_args.thumbnail ? "thn" : "dcd", object);
        if (!object) return false;
        // The progress messages read it on the data thread.
        std::lock_guard<CCriticalSection> hold(m_lock);
        m_decoded = object;
    }
    if (m_decoded->Size() == 0) return m_decoded->AllocateMapping(uint32_t(size), !m_background);
    return m_decoded->Resize(uint32_t(size));
}

// Runs in the decode task without m_lock, which is taken just to copy the level. Answers 0 on
// success, 600 when cancelled, 699 when an object or memory cannot be had, 1 for a bad header and
// 1700 for a bad bitstream. DecodeFailed tells these apart by range.
uint32_t CSphtPump::Decode(uint64_t count, bool& partial, bool aborted) {
    if (!m_cacheObject) return 699;
    const uint8_t* source = m_cacheObject->MapView();
    if (!source) return 699;
    count = std::min<uint64_t>(count, m_cacheObject->ValidLength());
    uint64_t levelBytes = 0;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        levelBytes = m_levelBytes;
    }
    // Short of the pump's level, this is a coarse stage of a frame the views
    // may be drawing right now.
    const bool stage = !m_args.thumbnail && PixelObject() && count < levelBytes;
    uint32_t error = 0;
    WaveletDecoder decoder(source, size_t(count));
    if (!decoder.IsValid()) {
        m_app.LogError("Invalid wavelet header", "Decompression error");
        error = 1;
    } else if (aborted) {
        error = 600;
    } else if (stage) {
        // `count` is short of the level, so m_decoded stays untouched and the result goes to
        // m_stagePixels.
        error = DecodeStage(decoder, count, partial);
    } else if (!OpenDecoded(m_args.thumbnail ? decoder.OutputSize()
                                             : std::max<uint64_t>(decoder.OutputSize(), m_args.byteSize))) {
        error = 699;
    } else if (uint8_t* output = m_decoded->MapView()) {
        const int result = decoder.Decode(output, m_decoded->Size(), size_t(count));
        if (result == kWaveletInvalid) error = 1000 + 700;
        partial = result != kWaveletComplete;
        // Every decode fills the whole image, however coarse, so the full output size is valid
        // even when `partial` is true.
        if (!error) m_decoded->SetValidLength(uint32_t(decoder.OutputSize()));
        if (!error && m_args.thumbnail) {
            // Sized by its header; the next open finds it decoded.
            const SWaveletHeader header = decoder.Header();
            MakeThumbnailPixels(header.width, header.height, header.mode);
            // Width in the upper and height in the lower 16 bits: 128 x 96 becomes 0x00800060.
            m_decoded->WriteHeaderField(4, (uint32_t(header.width) << 16) | header.height);
            m_decoded->WriteHeaderField(8, 2);
        }
        m_decoded->ReleaseView();
    } else {
        error = 699;
    }
    // Pairs with the MapView at the top; every path after that mapping comes through here.
    m_cacheObject->ReleaseView();
    return error;
}

// Each call decodes into a new buffer, which is at least as large as the frame even if the
// decoder's header announces less. The buffer is released on every failure; on success
// m_stagePixels keeps it until DecodeDone takes it or the pump is destroyed.
uint32_t CSphtPump::DecodeStage(WaveletDecoder& decoder, uint64_t count, bool& partial) {
    const uint64_t size = std::max<uint64_t>(decoder.OutputSize(), m_args.byteSize);
    if (size == 0 || size > 0xFFFFFFFFull) return 699;
    auto* buffer = new CMemoryPixelSource(int64_t(size));
    uint8_t* output = buffer->Map();
    if (!output) {
        buffer->Release();
        return 699;
    }
    const int result = decoder.Decode(output, size_t(size), size_t(count));
    if (result == kWaveletInvalid) {
        buffer->Release();
        return 1000 + 700;
    }
    partial = result != kWaveletComplete;
    // A stage that was never handed on is replaced by the newer one.
    if (m_stagePixels) m_stagePixels->Release();
    m_stagePixels = buffer;
    m_stageBytes = decoder.OutputSize();
    return 0;
}

void CSphtPump::DecodeFailed(uint32_t error) {
    bool retry = false;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        m_decodeQueued = false;
        // An aborted decode neither retries nor logs.
        const bool aborted = error >= 600 && error < 699;
        // 699 lies outside the aborted range and is retried. With a retry limit of 2 the bitstream
        // is fetched up to two more times before the pump ends with the error.
        retry = !aborted && State() == kPumpActive && m_retries.load() < m_args.retryLimit;
    }
    if (retry) {
        Restart();
        return;
    }
    if (error < 600 || error >= 699) {
        char text[64], caption[32];
        std::snprintf(text, sizeof text, "Wavelet decompression error\nError code : %u", unsigned(error));
        std::snprintf(caption, sizeof caption, "Wavelet Error [%u]", unsigned(error));
        if (!m_background) m_app.LogError(text, caption);
    }
    Finish(error, error);
}

// Puts the stages, the level and the valid lengths back to their start before QueueRead, because
// GetNextRange begins at the valid length. m_decodedMaximum is kept, so the stage offset reported
// to others does not drop during the retry.
void CSphtPump::Restart() {
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        m_stages.clear();
        m_rebuild = true;
        m_currentStage = 0;
        m_levelBytes = GetLevelBytes(0);
        m_resume = false;
        ++m_retries;
        if (!m_args.thumbnail) m_decodedBytes = 0;
        if (m_decoded) m_decoded->SetValidLength(0);
        if (m_args.pixels) m_args.pixels->SetSizes(m_args.pixels->ExpectedSize(), 0);
        // The bitstream is fetched again from byte 0.
        if (m_cacheObject) m_cacheObject->SetValidLength(0);
    }
    QueueRead();
}

void CSphtPump::DecodeDone(uint64_t count, bool partial) {
    bool again = false, final = false;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        m_decodeQueued = false;
        m_decodedBytes = m_stagePixels ? m_stageBytes : m_decoded ? m_decoded->ValidLength() : 0;
        // The loop that follows passes each stage the decode covered: with stages ending at 4096
        // and 16384 and a final one, a count of 20000 moves m_currentStage to 2, the final stage,
        // where it stops.
        m_decodedMaximum = std::max(m_decodedMaximum.load(), count);
        while (m_currentStage + 1 < m_stages.size() && m_stages[m_currentStage].last + 1 <= count) ++m_currentStage;
        if (count >= m_levelBytes) {
            // Covering the level ends the pump even if the decoder could still refine. A partial
            // decode of 131072 bytes at one of several levels writes 0x00020000 without the final
            // bit, and HandOverCachedImage then accepts it for that level or a smaller one.
            final = true;
            // The decoded object tells the next open how much of the
            // bitstream it holds, and (bit 31) that nothing finer follows.
            if (m_decoded && !m_args.thumbnail)
                m_decoded->WriteHeaderField(4, uint32_t(std::min<uint64_t>(count, kDecodedCountMask)) |
                                                   (partial && m_levelCount > 1 ? 0 : kDecodedFinal));
        } else if (m_resume || ReceivedBytes() >= m_levelBytes) {
            m_priorityBase = m_stages[m_currentStage].value - (m_background ? 170 : 0);
            // Only bytes beyond this decode justify another; otherwise the same data would be
            // decoded over and over.
            again = ReceivedBytes() > count && ReceivedBytes() > 10;
            if (again) {
                // Set again under the same lock that cleared it, so OnDataComplete cannot slip in
                // a second decode in between.
                m_decodeQueued = true;
                m_resume = false;
            }
        }
    }
    // The pixels are in place from the first stage on; each stage refines them.
    if (IPixelSource* stagePixels = std::exchange(m_stagePixels, nullptr)) {
        if (const CRefPtr<CPumpedPixels> pixels = PixelObject()) pixels->SetSizes(m_levelBytes, m_stageBytes);
        // std::exchange has emptied m_stagePixels, so neither the next stage nor the destructor
        // releases this buffer again.
        AttachStagePixels(stagePixels);
    } else {
        if (const CRefPtr<CPumpedPixels> pixels = PixelObject(); pixels && m_decoded)
            pixels->SetSizes(m_levelBytes, m_decoded->ValidLength());
        AttachPixels(m_decoded, 0);
    }
    if (!m_background) {
        SPumpMessageData info = Message(partial);
        // The message reports the bytes this image was decoded from, not those that have arrived
        // since.
        info.received = count;
        m_messages.SendImageMessage(kMsgCompressionInfo, info);
    }
    if (final) {
        PostCompletionInfo(partial);
        {
            std::lock_guard<CCriticalSection> lock(m_lock);
            // The state changes under the lock, so a reply arriving now sees an ended pump;
            // DonePumping has to wait until the lock is free.
            SetState(kPumpDone);
        }
        DonePumping();
        return;
    }
    if (again) {
        QueueDecode();
        return;
    }
    // Cancelled meanwhile (its document closes): no read or decode follows.
    bool leave = false;
    {
        std::lock_guard<CCriticalSection> lock(m_lock);
        // If another thread has queued a decode since the lock was released, that decode ends the
        // pump instead.
        leave = State() != kPumpActive && !m_decodeQueued;
    }
    if (leave) LeaveIfEnded();
}

void CSphtPump::LeaveIfEnded() {
    // Never under the pump's lock: leaving tells the image, whose lock comes
    // before the pump's. A pump the list marked done (a cancel) has not left
    // it yet; one that ended has. Of two threads that find it ended, one
    // leaves.
    if (!Done() && !m_leaving.exchange(true)) DonePumping();
}
