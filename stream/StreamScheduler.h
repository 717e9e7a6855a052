#pragma once
// The scheduler of streamed image reads: read tasks of image pumps are not
// run on its worker but moved into a table of at most 32 images being
// streamed; each server's connection (two websockets, control and data) asks
// for them in table order with request messages built here, and the blocks
// that arrive are written into the images' cache objects. Tasks whose study
// has no connection up go to the HTTP scheduler, so an image is always loaded.
//
// Lock order: the scheduler lock (the base's), the queue lock, a connection's
// lock. Work tasks are added to other schedulers after the lock is let go.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/NetSession.h"
#include "settings/ReferenceCounted.h"
#include "settings/Scheduler.h"
#include "settings/WorkTask.h"
#include "stream/StreamImage.h"

namespace Poco::Net {
class HTTPClientSession;
class WebSocket;
}  // namespace Poco::Net

struct SPendingRecords;

class CStreamScheduler : public CScheduler {
public:
    static constexpr int32_t kActiveLimit = 32;
    static constexpr int32_t kRetryLimit = 6;
    static constexpr int32_t kMaxConnections = 6;
    static constexpr size_t kReceiveBuffer = 1 << 20;

    enum EConnectionState : int32_t {
        kIdle = 0,
        kConnectingControl = 1,
        kConnectingData = 2,
        kConnected = 3,
        kDisconnecting = 4,
        kFailed = 5,
        kDeleteWhenStopped = 6,
    };

    struct SConnection;

    struct SStream : public CReferenceCounted {
        std::unique_ptr<Poco::Net::HTTPClientSession> session;
        std::unique_ptr<Poco::Net::WebSocket> websocket;
        std::mutex sendLock;
        ~SStream() override;
        // One text frame (FIN, text opcode); the bytes sent, -1 on failure.
        int SendText(const char* bytes, size_t length);
    };

    struct SThreadData {
        SConnection* connection = nullptr;
        bool control = false;
        CRefPtr<SStream> stream;
        std::atomic<bool> ready{false};
        std::atomic<bool> stop{false};
        // The plain socket while its handshake runs (-1: none), under the
        // connection's lock: a stop shuts it, so a server that never answers
        // the handshake does not hold the exit.
        int handshakeSocket = -1;
        std::mutex endLock;
        std::condition_variable endChanged;
        bool ended = false;
        void WaitEnded();
    };

    struct SConnection {
        SConnection(CStreamScheduler& scheduler, std::string url);
        ~SConnection();

        void StartControlStream(bool retry);
        void StartDataStream(bool retry);
        void Reconnect(bool retry);
        void Disconnect(bool wait, bool deleteWhenStopped);
        void AddStudy(const void* study, const std::string& key);
        void OnStreamReady();
        void OnThreadEnded(const SThreadData* thread);
        // The last thing a stream thread does with its connection; the last
        // thread of a connection that is to go deletes it.
        void ThreadExit();
        void SendTable(const CRefPtr<SStream>& control);
        bool SendOnControlStream(const std::string& text);
        void CloseStream(CRefPtr<SStream>& stream);
        void Signal();
        // Waits until the state is connected (tests and start-up).
        bool WaitConnected(std::chrono::milliseconds limit);
        int32_t State();

        CStreamScheduler& scheduler;
        const std::string url;
        std::recursive_mutex lock;
        bool studyListChanged = false;
        std::map<const void*, int32_t> studies;      // study -> index in the last list sent
        std::map<const void*, std::string> studyKeys;
        std::atomic<bool> urgent{false};
        CAutoResetEvent senderEvent;
        std::condition_variable_any connectedChanged;
        bool connectedEvent = false;
        std::shared_ptr<SThreadData> controlThread, dataThread;
        // Going away: no stream starts again. Threads still running their
        // bodies (the connection waits for them before it goes).
        bool closing = false;
        int32_t running = 0;
        std::condition_variable_any threadsChanged;
        int32_t controlRetries = 0, dataRetries = 0;
        int32_t state = kIdle;
        uint64_t idleSince = 0;
        int32_t requestCounter = 1;
        int32_t lastAnsweredRequest = 1;
        std::atomic<int32_t> completions{0};
        // The send time of the last request step (tests read the pacing).
        std::atomic<uint64_t> lastSend{0};
    };

    struct STableEntry {
        CSchedulableTask* task = nullptr;
        IStreamImage* image = nullptr;
        int64_t held = 0;
        int64_t total = -1;
        int64_t shown = -1;
        int64_t announced = 0;
        bool split = false;
        uint64_t started = 0, lastProgress = 0, lastLevel = 0;
        int64_t nextLevel = -1;
        SConnection* connection = nullptr;
        int32_t firstRequest = -1;
        int32_t lastRequest = -1;
        int32_t position = -1;
    };

    explicit CStreamScheduler(IStreamHost& host);
    ~CStreamScheduler() override;

    // "Settings/ConnectToStream": off, every task goes to HTTP.
    void SetStreaming(bool on) { m_streaming = on; }
    bool Streaming() const { return m_streaming; }
    // "Settings/StreamLogging": each insertion is logged.
    void SetTableLogging(bool on) { m_tableLog = on; }
    // The trust store and proxy of wss connections, as the HTTPS requests
    // have them; set before the first study registers.
    void SetNetOptions(const SNetOptions& options) { m_net = std::make_unique<CNetSession>(options); }
    // The websockets' idle time-out between messages (3 s; tests shorten
    // it): then a keep-alive goes out, or a stream not ready yet ends.
    void SetReceiveTimeout(int32_t milliseconds) { m_receiveTimeoutMs = milliseconds; }
    // How long a message may stop arriving half-way (60 s) before its stream
    // counts as broken and starts again; a busy sender is not idle.
    void SetStallTimeout(int32_t milliseconds) { m_stallTimeoutMs = milliseconds; }

    bool RegisterStudy(const SStreamStudy& study);
    // Opens the stream of a study's server (the study itself is not needed)
    // before its studies register, so that their first images do not go by
    // HTTP while the stream connects; the connection counts as one without
    // studies until they come. False when streaming is off.
    bool PrepareServer(const SStreamStudy& server);
    // The state of the connection to that server's stream; -1 when there is none.
    int32_t ServerState(const SStreamStudy& server);
    void UnregisterStudy(const void* study);
    void Refresh();
    void StopAllConnections();
    void RemoveConnection(SConnection* connection);
    // A stream of the connection came up again: what it carried is asked for
    // again from the bytes held.
    void AskAgain(SConnection& connection);
    // The connection failed for good: its images go back to the queue and
    // from there to HTTP, instead of waiting for a stream that will not come.
    void OnConnectionFailed(SConnection& connection);

    // Under the scheduler lock.
    std::string BuildRequest(SConnection& connection);
    void AddData(SConnection& connection, int32_t request, int32_t slot, uint64_t offset, const uint8_t* bytes,
                 uint32_t length, uint64_t total);

    void Dispatch() override;
    void UpdateWorkerPriorities(bool sort) override;   // the rebalance
    bool IsRunning(const CSchedulableTask* task) override;
    void CancelRunning(int32_t mask, int32_t owner) override;
    void CancelAll(int32_t mask, int32_t owner) override;   // remove tasks
    int32_t Count(int32_t mask, int32_t owner) override;

    // Test only: a connection of the study taken as connected, without
    // threads or sockets, so that requests and data can be driven directly.
    SConnection* AttachConnectionForTest(const SStreamStudy& study);

    // ---- what tests look at
    SConnection* ConnectionOfStudy(const void* study);
    size_t ConnectionCount();
    std::vector<int32_t> ActiveSlots();
    STableEntry Entry(int32_t slot);
    IStreamHost& Host() { return m_host; }

    // The thread bodies and the connect (public for the connection).
    CRefPtr<SStream> Connect(SConnection& connection, SThreadData* thread = nullptr);
    void ReadMessages(const std::shared_ptr<SThreadData>& thread);
    static void ControlStreamThread(std::shared_ptr<SThreadData> thread);
    static void DataStreamThread(std::shared_ptr<SThreadData> thread);
    static void SenderThread(std::shared_ptr<SThreadData> thread);
    void Log(const std::string& line) { m_host.Log(line); }

private:
    // The base's scheduler lock, taken so that the user-interface thread
    // keeps pumping while it waits.
    class CHold {
    public:
        explicit CHold(CCriticalSection& section) : m_section(section) { LockSectionPumping(section); }
        ~CHold() { m_section.Unlock(); }
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

    private:
        CCriticalSection& m_section;
    };
    // A connection to start and idle ones to let go, once the lock is let go.
    struct SOpening {
        SConnection* start = nullptr;
        std::vector<SConnection*> evicted;
    };
    static std::string StreamUrl(const SStreamStudy& study);
    // Under the scheduler lock: the connection of the study's server, made
    // when there is none.
    SConnection* OpenConnection(const SStreamStudy& study, SOpening& opening);
    void FinishOpening(SOpening& opening);
    struct SWake {
        std::set<SConnection*> wake, urgent;
    };
    void CollectConnections(SWake& wake);
    void Rebalance(bool sort);
    void Wake(const SWake& wake);
    void ClearSlot(int32_t slot);
    void DropActive(size_t index, SWake& wake);
    void ReleaseEntry(int32_t slot);
    void RemoveFromActive(int32_t slot);
    void QueueBack(int32_t slot);
    void InsertActive(size_t at, int32_t slot);
    int32_t TaskPriority(int32_t slot) const;
    static IStreamImage* ImageOf(CSchedulableTask* task);
    void FinishTask(IStreamImage* image, int kind);
    void HandleTextMessage(const std::shared_ptr<SThreadData>& thread, char* text, size_t length,
                           SPendingRecords& pending, bool& stop);

    IStreamHost& m_host;
    std::unique_ptr<CNetSession> m_net = std::make_unique<CNetSession>();   // the TLS context of wss streams
    std::vector<STableEntry> m_table;
    std::vector<int32_t> m_active;
    int32_t m_ring = 0;
    std::map<std::string, SConnection*> m_urls;
    std::map<const void*, SConnection*> m_studies;
    // Connections evicted while idle: freed with the others.
    std::vector<SConnection*> m_retired;
    std::atomic<bool> m_streaming{false};
    bool m_tableLog = false;
    std::atomic<int32_t> m_receiveTimeoutMs{3000};
    std::atomic<int32_t> m_stallTimeoutMs{60000};
};

// A small work task that tells an image pump what arrived: its progress, a
// newly complete decode stage, or completion. Holds the pump.
class CWorkTaskForFinishImagePump : public CWorkTask {
public:
    enum ECallback { kShowProgress, kShowQualityLevel, kFinishPump };
    // Priority: the pump's; owner: its document.
    CWorkTaskForFinishImagePump(IStreamImage* image, ECallback callback, int32_t owner);

    static void ShowProgressCallback(CWorkTaskForFinishImagePump* task);
    static void ShowQualityLevelCallback(CWorkTaskForFinishImagePump* task);
    static void FinishPumpCallback(CWorkTaskForFinishImagePump* task);

private:
    static bool Call(void* data, const std::atomic<bool>* cancelFlag);
    IStreamImage* m_image;
    CRefPtr<CReferenceCounted> m_hold;
    ECallback m_callback;
};
