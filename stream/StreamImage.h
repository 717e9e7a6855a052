#pragma once
// What the websocket image stream needs of the rest of the viewer, declared
// here so that it is tested alone: the image pump behind a read task, and the
// application's side (session id, request gate, log, clock, schedulers).

#include <cstdint>
#include <string>

class CCacheObject;
class CReferenceCounted;
class CScheduler;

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
};

class IStreamHost {
public:
    virtual ~IStreamHost() = default;
    virtual std::string GetSessionId() = 0;
    // Requests go out only in application mode 4 or with a current layout.
    virtual bool RequestGateOpen() = 0;
    virtual void Log(const std::string& line) = 0;
    // Milliseconds, monotonic.
    virtual uint64_t TickCount() = 0;
    // The sender's 1 ms poll.
    virtual void Sleep(uint32_t milliseconds) = 0;
    // Read tasks that are not streamed (id 13) and the finishing work (id 12).
    virtual CScheduler& HttpScheduler() = 0;
    virtual CScheduler& ImageScheduler() = 0;
    // A certificate problem the user accepted for "host:port" (wss), as for
    // the HTTPS requests.
    virtual void AcceptedCertificate(const std::string& hostPort, uint32_t& problems, std::string& fingerprint) {
        (void)hostPort;
        problems = 0;
        fingerprint.clear();
    }
};

// A study as the stream registers it.
struct SStreamStudy {
    const void* study = nullptr;    // the CDcvStudy
    std::string streamKey;          // second key text when set, else the study key
    std::string scheme;             // of the study's server: "http" or "https"
    std::string host;
    uint16_t serverPort = 0;
    uint16_t jettyPort = 0;         // launch text "Jetty port"
    uint16_t jettyPortSecure = 0;   // launch text "Jetty port secure"
};
