#pragma once
// What the websocket image stream needs of the rest of the viewer, declared
// here so that it is tested alone: the application's side (session id,
// request gate, log, clock, schedulers). The image pump behind a read task is
// declared beside it (stream/StreamableImage.h).

#include <cstdint>
#include <string>

#include "stream/StreamableImage.h"

class CScheduler;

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
