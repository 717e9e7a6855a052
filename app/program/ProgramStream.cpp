/*
 * Connects the stream scheduler to the application: server addresses, ports and studies go in, and
 * the scheduler's calls for session, log, clock and sleep are answered. OnServerRead stores the
 * ports under m_serverLock and RegisterStudy reads them back under it, so a study registered
 * earlier carries the previous server's ports, or zero. CStreamStudyServices stands in front of
 * the inner study services and passes every bind and release on, telling the stream as well while
 * one is attached.
 */
#include "app/program/ProgramStream.h"

#include <chrono>
#include <thread>

#include "documents/DicomDoc.h"
#include "platform/MessageQueue.h"
#include "server/ServerConnection.h"
#include "settings/LogWriter.h"

// m_scheduler is the last member declared, so the references, the gate flag and the lock it can
// reach through *this are built before it and destroyed after it.
CProgramStream::CProgramStream(CServerConnection& connection, CScheduler& http, CScheduler& images)
    : m_connection(connection), m_http(http), m_images(images), m_scheduler(std::make_unique<CStreamScheduler>(*this)) {
    pumpOnce = PumpWhileWaiting;
}

void CProgramStream::PumpWhileWaiting() {
    ::PumpMessages(0x8000, 0xFFFF);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool CProgramStream::WaitUntilUp(const std::function<int32_t()>& state, uint32_t limitMs,
                                 const std::function<void()>& pump) {
    // A steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const int32_t now = state();
        if (now == CStreamScheduler::kConnected) return true;
        if (now != CStreamScheduler::kConnectingControl && now != CStreamScheduler::kConnectingData) return false;
        // The deadline comes after the look at the state: with limitMs 0 a connected stream still
        // gives true, and a connecting one gives false without a pump.
        if (std::chrono::steady_clock::now() >= end) return false;
        pump();
    }
}

CProgramStream::~CProgramStream() { Stop(); }

void CProgramStream::SetSwitches(bool streaming, bool logging) {
    m_scheduler->SetStreaming(streaming);
    m_scheduler->SetTableLogging(logging);
}

void CProgramStream::OnServerRead(const SServerIdentity& server, uint16_t port, uint16_t securePort, uint32_t limitMs) {
    SStreamStudy target;
    target.scheme = server.scheme;
    target.host = server.host;
    target.serverPort = server.port;
    target.jettyPort = port;
    target.jettyPortSecure = securePort;
    {
        // The lock ends with this block, before the wait: a message handled by the pump may
        // register a study, which takes the same non-recursive mutex.
        std::lock_guard guard(m_serverLock);
        m_port = port;
        m_securePort = securePort;
    }
    if (!m_scheduler->PrepareServer(target)) return;
    // The study's first images would go by HTTP while the stream connects.
    if (WaitUntilUp([&] { return m_scheduler->ServerState(target); }, limitMs, pumpOnce)) return;
    LogPerfEvent("Stream: not up for the study's first images; they come by HTTP");
}

void CProgramStream::SetShowing(bool showing) {
    // Only the change from false to true goes on. The flag is already set when Refresh runs, so
    // RequestGateOpen then answers true.
    if (m_showing.exchange(showing) == showing || !showing) return;
    // The wanted images waited for something to be shown.
    m_scheduler->Refresh();
}

void CProgramStream::RegisterStudy(const void* study, const SServerIdentity& server, const std::string& streamKey) {
    // Local files have no stream.
    if (server.host.empty() || (server.scheme != "http" && server.scheme != "https")) return;
    SStreamStudy registration;
    registration.scheme = server.scheme;
    registration.host = server.host;
    registration.serverPort = server.port;
    {
        std::lock_guard guard(m_serverLock);
        registration.jettyPort = m_port;
        registration.jettyPortSecure = m_securePort;
    }
    registration.study = study;
    registration.streamKey = streamKey;
    m_scheduler->RegisterStudy(registration);
}

void CProgramStream::UnregisterStudy(const void* study) { m_scheduler->UnregisterStudy(study); }

void CProgramStream::Stop() { m_scheduler->StopAllConnections(); }

std::string CProgramStream::GetSessionId() { return m_connection.SessionId(); }

void CProgramStream::Log(const std::string& line) { LogPerfEvent(line.c_str()); }

uint64_t CProgramStream::TickCount() {
    // Milliseconds from the steady clock's own starting point: only the difference of two values
    // means anything.
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void CProgramStream::Sleep(uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// ---- CStreamStudyServices

void CStreamStudyServices::BindStudyToList(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid,
                                           const std::string& secondKey) {
    // The inner services bind first and, in StudyReleased, release last, so the stream knows a
    // study only while they hold it.
    m_inner.BindStudyToList(document, study, studyUid, secondKey);
    // The document's server was set before its studies' download started.
    if (!document || !study) return;
    // Held over the whole call, not just the pointer test, so that DetachStream cannot return
    // while the stream is in use here.
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (m_stream) m_stream->RegisterStudy(study, document->server, secondKey.empty() ? studyUid : secondKey);
}

void CStreamStudyServices::StudyReleased(CDicomDoc* document, CDcvStudy* study, const std::string& studyUid) {
    if (study) {
        std::lock_guard<std::mutex> lock(m_streamLock);
        if (m_stream) m_stream->UnregisterStudy(study);
    }
    m_inner.StudyReleased(document, study, studyUid);
}

void CStreamStudyServices::DetachStream() {
    std::lock_guard<std::mutex> lock(m_streamLock);
    m_stream = nullptr;
}
