#pragma once
// The image pump of frames the archive sends wavelet-coded ("GW10"): the
// bitstream is progressive, so it is fetched in stages of growing size and
// after each stage a decode task on the image scheduler decodes everything
// received so far. The views show a coarse image early and the exact one at
// the end. A coarse stage is decoded into memory of its own and then swapped
// in, never into the buffer the views are reading; the last one goes into
// the decoded cache object that a later open hands over whole.

#include <atomic>
#include <cstdint>
#include <vector>

#include "server/ImagePump.h"
#include "settings/Scheduler.h"

class CSphtPump;
class IPixelSource;
class WaveletDecoder;

class CSphtTask : public CSchedulableTask {
public:
    explicit CSphtTask(CRefPtr<CSphtPump> pump, int32_t priority);
    ~CSphtTask() override;
    void Run() override;
    uint32_t Error() const { return m_error; }

private:
    CRefPtr<CSphtPump> m_pump;
    uint32_t m_error = 0;
    bool m_ran = false;
};

class CSphtPump : public CImagePump {
public:
    CSphtPump(CPumpList& list, CServerConnection& connection, CQVCacheManager& cache, IImagePumpMessages& messages,
              SImagePumpArgs args);
    ~CSphtPump() override;

    int32_t GetKinds() override { return kPumpWavelet | (m_args.prefetch ? kPumpBackground : kPumpForeground); }
    void OnDataComplete() override;
    // A stage the stream brought is decoded (or after the running decode).
    void ResumeDecode() override;
    bool IsProgressive() override { return true; }
    int64_t GetStageEnd(int32_t index) override;
    int64_t GetNextStageEnd() override;
    bool GetNextRange(uint32_t chunk, uint64_t& start, uint64_t& end, uint64_t& total) override;
    int32_t GetLoadStageOffset() const override;
    // The smaller of `bytes` and byte size / level count.
    uint64_t GetLevelBytes(uint64_t bytes) const override;
    int32_t LevelCount() const { return m_levelCount; }
    // "QVReprocess: true" once a decode failed and the bitstream is fetched again.
    std::string GetExtraHeaders() override;
    // The decode task's priority: 95 for a prefetch, else the decode
    // priority less the stages decoded (coarse stages of other frames first).
    int32_t DecodeTaskPriority() const;
    int32_t Retries() const { return m_retries.load(); }
    // The read task's priority follows the pump's (the stream re-sorts by it).
    void RefreshTaskPriority();

    // Bitstream bytes that end stage `index` (0-5), -1 beyond.
    int64_t StageEnd(int index) const;
    int PartSize() const { return m_partSize; }

    // ---- for the decode task
    // Decodes the first `count` bytes of the bitstream into the pixel buffer;
    // 0, or an error number.
    uint32_t Decode(uint64_t count, bool& partial, bool aborted);
    void DecodeDone(uint64_t count, bool partial);
    // Retries while the retry limit allows, else ends the pump with the error.
    void DecodeFailed(uint32_t error);
    // The task is going: the pump forgets it.
    void ForgetDecodeTask(CSphtTask* task);
    // A queued decode was dropped unrun (its document closes): nothing else
    // would end the pump, which waits for it.
    void DecodeDropped();
    uint64_t ReceivedBytes() const;

protected:
    bool HandOverCachedImage() override;
    void RefreshDecodePriority() override;
    void PromoteDecode() override;
    void MoveDecodeToDocument(int32_t document) override;

private:
    // Fetches the whole bitstream again from its start.
    void Restart();
    struct SStage {
        uint64_t first = 0, last = 0;
        int32_t value = 243;
    };
    void BuildStages();
    void QueueDecode();
    bool OpenDecoded(uint64_t size);
    // The pump has ended (cancelled, or its cache object gone): it leaves
    // the pump list now unless it already did; nothing else would make it.
    // Called without the pump's lock.
    void LeaveIfEnded();
    std::atomic<bool> m_leaving{false};
    // Decodes a coarse stage into memory of its own (m_stagePixels); 0, or
    // an error number.
    uint32_t DecodeStage(WaveletDecoder& decoder, uint64_t count, bool& partial);

    int m_partSize;
    int32_t m_levelCount;
    std::vector<SStage> m_stages;  // the stages before the final one, then the final one
    size_t m_currentStage = 0;
    bool m_rebuild = true;
    bool m_decodeQueued = false;
    bool m_resume = false;
    uint64_t m_levelBytes = 0;
    std::atomic<uint64_t> m_decodedMaximum{0};
    CSphtTask* m_decodeTask = nullptr;  // not counted: the task clears it
    // A coarse stage from Decode for DecodeDone (the decode task's own).
    IPixelSource* m_stagePixels = nullptr;
    uint64_t m_stageBytes = 0;
    std::atomic<int32_t> m_retries{0};
};
