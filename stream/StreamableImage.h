#pragma once
// The image pump as the websocket image stream sees it, and the read task
// that may be streamed instead of run: declared by the stream, so that the
// image pumps and their read tasks above it implement them.

#include <cstdint>
#include <string>

class CCacheObject;
class CReferenceCounted;

// The image pump of a read task, as the stream scheduler streams it.
class IStreamImage {
public:
    virtual ~IStreamImage() = default;
    // The object that keeps the pump alive while work tasks hold it.
    virtual CReferenceCounted* Holder() = 0;
    // The cache object the frames are written into (null: none).
    virtual CCacheObject* StreamCacheObject() = 0;
    // The image's study (its CDcvStudy), null for a pump without an image.
    virtual const void* Study() = 0;
    // "%s_%d.%s": object key behind its first "/", frame number, file type.
    virtual std::string StreamName() = 0;
    // Key text and number, for log lines.
    virtual std::string KeyText() = 0;
    virtual int32_t Number() = 0;
    virtual bool IsThumbnail() = 0;
    // CHttpPump::GetPriority.
    virtual int32_t PumpPriority() = 0;
    // Wavelet pumps decode in stages.
    virtual bool IsProgressive() { return false; }
    virtual int64_t GetStageEnd(int32_t) { return -1; }
    virtual int64_t GetNextStageEnd() { return -1; }
    // Bytes the shown decoded object was made from; -1 when there is none.
    virtual int64_t ShownBytes() = 0;
    // Pump state 5 or 6.
    virtual bool IsFinished() = 0;
    virtual void SetStreamServed(bool served) = 0;
    virtual void SetReceived(uint64_t bytes) = 0;
    virtual void ReportProgress() = 0;
    virtual void ResumeDecode() = 0;
    virtual void OnDataComplete() = 0;
};

// A read task whose pump may be streamed.
class IStreamableTask {
public:
    virtual ~IStreamableTask() = default;
    virtual IStreamImage* StreamImage() = 0;
    // The stream served the task (whole from the cache, or all its bytes
    // arrived): it goes without having run, and its pump is not ended.
    virtual void MarkStreamed() {}
};
