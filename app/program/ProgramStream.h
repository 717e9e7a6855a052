#pragma once
// The websocket image stream of the viewer: the stream scheduler (id 15)
// that takes the read tasks of image pumps and asks the archive for their
// frames over "/ws/", and what it needs of the application (the session, the
// log, the clock, the HTTP and image schedulers). Studies register as the
// documents insert them and leave when they are released, through the study
// model's document hooks; tasks of a study without a stream that is up go
// to the HTTP scheduler, so every image is loaded, streamed or not.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "dicom/ForwardingStudyModelServices.h"
#include "documents/DocumentHost.h"
#include "stream/StreamScheduler.h"

class CServerConnection;

class CProgramStream final : public IStreamHost {
public:
    // The schedulers outlive this object.
    CProgramStream(CServerConnection& connection, CScheduler& http, CScheduler& images);
    ~CProgramStream() override;
    CProgramStream(const CProgramStream&) = delete;
    CProgramStream& operator=(const CProgramStream&) = delete;

    CStreamScheduler& Scheduler() { return *m_scheduler; }
    // "Settings/ConnectToStream" and "Settings/StreamLogging".
    void SetSwitches(bool streaming, bool logging);
    // The archive's server data was read (interface thread): its stream is
    // opened now, and the caller waits, pumping messages, until it is up,
    // has failed or `limitMs` passed. The launch text's stream ports come
    // with it.
    void OnServerRead(const SServerIdentity& server, uint16_t port, uint16_t securePort, uint32_t limitMs);
    // Requests go out once something is shown (set from the interface thread).
    void SetShowing(bool showing);
    // Any thread: a study of a document on that server joins its stream
    // (the stream ports are the last launch text's), or leaves it.
    void RegisterStudy(const void* study, const SServerIdentity& server, const std::string& streamKey);
    void UnregisterStudy(const void* study);
    // Every connection goes (the server is left, or the viewer ends).
    void Stop();

    // How the wait for the stream is run on the interface thread (tests replace it).
    std::function<void()> pumpOnce;
    // One round of that wait: the application's messages (0x8000-0xFFFF)
    // are handled, then the thread sleeps a millisecond. Other messages stay
    // queued for after the wait; they do not cut the sleep short, so the
    // wait never spins on them.
    static void PumpWhileWaiting();
    // Looks at `state` until it is the stream's connected state (true), no
    // longer a connecting one, or `limitMs` passed (false); `pump` runs
    // between looks.
    static bool WaitUntilUp(const std::function<int32_t()>& state, uint32_t limitMs,
                            const std::function<void()>& pump);

    // IStreamHost
    std::string GetSessionId() override;
    bool RequestGateOpen() override { return m_showing.load(); }
    void Log(const std::string& line) override;
    uint64_t TickCount() override;
    void Sleep(uint32_t milliseconds) override;
    CScheduler& HttpScheduler() override { return m_http; }
    CScheduler& ImageScheduler() override { return m_images; }

private:
    CServerConnection& m_connection;
    CScheduler& m_http;
    CScheduler& m_images;
    std::atomic<bool> m_showing{false};
    std::mutex m_serverLock;
    uint16_t m_port = 0, m_securePort = 0;  // of the last server read
    std::unique_ptr<CStreamScheduler> m_scheduler;
};

// The study model's document hooks as the documents answer them, and the
// stream told of every study a document inserts or releases.
class CStreamStudyServices final : public CForwardingStudyModelServices {
public:
    CStreamStudyServices(IStudyModelServices& inner, CProgramStream& stream)
        : CForwardingStudyModelServices(inner), m_stream(&stream) {}

    // The stream goes before the schedulers do, but documents still being
    // deleted on worker threads may release studies after it: from now on
    // they only reach the documents. Waits for a call in progress.
    void DetachStream();

    // A document's study registers under its second key, else its UID.
    void BindStudyToList(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid,
                         const std::string& secondKey) override;
    void StudyReleased(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid) override;

private:
    std::mutex m_streamLock;
    CProgramStream* m_stream;
};
