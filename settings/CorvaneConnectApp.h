#pragma once
// CCorvaneConnectApp: the service interface through which every part of the
// viewer reaches the application object without knowing its class: the named
// locks, the schedulers and other long-lived services, the hidden message
// window, the session-use and busy counters, logging and nested pumping.
// It lives here, below every folder that calls it; the application derives
// from it and installs itself with SetConnectApp at start-up.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/Sync.h"
#include "platform/Types.h"
#include "settings/CacheSpaceMaker.h"
#include "settings/DisplayFormats.h"
#include "settings/ServerRequests.h"
#include "settings/StatusTick.h"
#include "settings/TransferRate.h"

class CScheduler;
class CSchedulableTask;
class CNotificationMessage;
class CWorkTaskForMakeSpace;

// Indexes of the named locks and of the object table (GetObject).
enum ENamedLock : int {
    kLockCachedStudyList = 0,
    kLockUnmanagedCoList = 1,
    kLockPumpList = 2,  // a name only: no lock object
    kLockCache = 3,
    kLockRtfConverter = 4,
    kLockDocUpdate = 5,
    kLockPumpMessageData = 6,
    kLockImageList = 7,
    kLockReportDrawerList = 8,
    kLockImagePanel = 9,
    kLockCrash = 10,
    kLockCount = 11,
};
enum EAppObject : int {
    kObjHttpScheduler = 11,
    kObjDownloadScheduler = 12,
    kObjImageScheduler = 13,
    kObjAuxScheduler = 14,  // no part fills it
    kObjStreamScheduler = 15,
    kObjCacheManager = 16,
    kObjPumpList = 17,
    kObjectTableEnd = 18,
};

class CCorvaneConnectApp {
public:
    CCorvaneConnectApp();
    // Deletes the lock objects.
    virtual ~CCorvaneConnectApp();
    CCorvaneConnectApp(const CCorvaneConnectApp&) = delete;
    CCorvaneConnectApp& operator=(const CCorvaneConnectApp&) = delete;

    // The short name of a lock (0-10), "Max" for 11, empty outside.
    static const char* GetLockName(int index);

    // Locks 0-10 (index 2 always null) and objects 11-17; null outside.
    void* GetObject(int index) const;
    CCriticalSection* GetLock(int index) const;
    CScheduler* GetHttpScheduler() const { return Scheduler(kObjHttpScheduler); }
    CScheduler* GetDownloadScheduler() const { return Scheduler(kObjDownloadScheduler); }
    CScheduler* GetImageScheduler() const { return Scheduler(kObjImageScheduler); }
    CScheduler* GetAuxiliaryScheduler() const { return Scheduler(kObjAuxScheduler); }
    CScheduler* GetStreamScheduler() const { return Scheduler(kObjStreamScheduler); }
    void* GetCacheManager() const { return GetObject(kObjCacheManager); }
    void* GetPumpList() const { return GetObject(kObjPumpList); }

    // The current document: -1 when none.
    virtual int GetCurrentDocumentId() = 0;
    bool IsCurrentDocument(int id) { return id == GetCurrentDocumentId(); }
    void SetDocumentMode(int mode) { m_documentMode.store(mode); }
    int GetDocumentMode() const { return m_documentMode.load(); }

    // Send blocks until the user-interface thread handled the message; it
    // must not be called by a thread that thread waits for.
    virtual LRESULT SendToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual BOOL PostToMessageWindow(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

    // false pauses the study-download, image, HTTP and stream schedulers (in
    // this order): each one's hold count goes up, and none starts a task
    // until it is back at 0; true resumes them. Counted, so calls must pair;
    // any thread (each scheduler locks its own state).
    void PauseSchedulers(bool resume);

    int QueryReservedA() const { return 0; }
    int QueryReservedB() const { return 2; }
    int QueryReservedC() const { return 2; }

    std::string GetFrameUrlPrefix(bool second) const;
    std::string GetDocumentUrlPrefix(bool second) const;
    void SetUrlPrefixes(bool second, std::string frame, std::string document);

    // "Error: %s (%s)", "Warning: %s (%s)", "Message: %s (%s)" into the log.
    void LogError(std::string_view text, std::string_view detail);
    void LogWarning(std::string_view text, std::string_view detail);
    void LogMessage(std::string_view text, std::string_view detail);

    // false raises, true lowers the modal-state count; returns the new count.
    // The first raise and the last lower tell the frames (OnModalStateBegins /
    // OnModalStateEnds).
    int NotifyModalState(bool leaving);
    bool IsModalStateFree() const { return m_modalStates.load() == 0; }
    int ModalStateCount() const { return m_modalStates.load(); }

    void SetAppStateBits(int bits) { m_stateBits.fetch_or(bits); }
    void ClearAppStateBits(int bits) { m_stateBits.fetch_and(~bits); }
    int GetAppStateBits() const { return m_stateBits.load(); }

    // The automatic connection restarts in 15 s (message 41025 with 15).
    void RestartAutoConnectSoon();
    // Dispatches queued messages of [first, last] on the user-interface thread.
    virtual void PumpMessages(UINT first, UINT last) = 0;

    virtual std::string GetProductVersionText() = 0;

    // "%s:%s:%u" with the port as a 16-bit value.
    static std::string GetServerKey(std::string_view scheme, std::string_view host, uint32_t port);
    static std::string JoinPath(std::string_view first, std::string_view second);

    // The cache's safety reserve: the machine-wide "safetyMB" (100 when
    // absent) in bytes, plus a share of a size.
    int64_t GetCacheSafetyBytes() const { return static_cast<int64_t>(m_safetyMB) << 20; }
    int64_t GetCacheSafetyWithTenPercent(int64_t bytes) const { return GetCacheSafetyBytes() + bytes / 10; }
    int64_t GetCacheSafetyForSize(int64_t cacheSize) const {
        return GetCacheSafetyBytes() + cacheSize * m_safetyPercent / 100;
    }
    void SetCacheSafetyBytes(int64_t bytes) { m_cacheSafetyBytes.store(bytes); }
    int64_t GetCacheSafetySize() const { return m_cacheSafetyBytes.load(); }
    // The machine-wide values; the percentage is kept within 0-10.
    void SetMachineCacheSafety(int32_t megabytes, int32_t percent);

    // Profile value "PackedThumbnails" of section "Special" (default 1) is not 0.
    virtual bool UsePackedThumbnails() = 0;
    // The local host's first IPv4 address that is not the loopback, as
    // "%d.%d.%d.%d", resolved once ("127.0.0.1" when there is none).
    std::string GetLocalIp();

    // Reads are permitted while the read-block flag is clear.
    bool IsReadPermitted() const { return !m_readBlocked.load(); }
    void SetReadBlocked(bool blocked) { m_readBlocked.store(blocked); }
    int GetReadOption() const { return m_readOption.load(); }
    void SetReadOption(int option) { m_readOption.store(option); }
    // Raised by each prefetch request, read by the cache.
    int GetRefreshGeneration() const { return m_refreshGeneration.load(); }
    int RaiseRefreshGeneration() { return ++m_refreshGeneration; }

    // The transfer statistics: 128 buckets of 100 ms. A sample's bytes are
    // spread evenly over milliseconds/100 + 1 buckets (at most 128), ending
    // with the current one.
    static constexpr int kTransferBuckets = 128;
    static constexpr int64_t kBucketMs = 100;
    void AdvanceTransferBuckets() { m_transferRate.Advance(); }
    void AddTransferSample(int64_t bytes, int64_t milliseconds);
    // The packet size of the next transfer (stream or request) from the
    // recent throughput, within [minimum, maximum]; a changed request size
    // is announced to the message window (40970) at most once a second.
    uint32_t UpdatePacketSize(uint32_t minimum, uint32_t maximum, bool stream) {
        return m_transferRate.GetPacketSize(minimum, maximum, stream);
    }
    // The profile's "PacketSize" (0: adapt) and the fallback of each kind
    // while the rate is unknown (a local server: 256 KiB, else 32 KiB).
    void SetFixedPacketSize(uint32_t size) { m_transferRate.SetFixedPacketSize(size); }
    void SetFastConnection(bool stream, bool fast) { m_transferRate.SetFastConnection(stream, fast); }
    // The last request or stream packet size computed; 0 before the first.
    uint32_t CurrentPacketSize(bool stream) { return m_transferRate.CurrentPacketSize(stream); }
    // Bytes in the ring (the last 12.8 s).
    int64_t TransferBytesInWindow() { return int64_t(m_transferRate.BytesInWindow()); }
    // The clock of the statistics in milliseconds (tests drive their own).
    void SetTransferClock(int64_t (*nowMs)());

    // The periodic status work (cache-state uploads); not 0 forces them.
    void StatusTick(int force) { m_statusTick.Tick(force != 0); }
    CStatusTick& StatusWork() { return m_statusTick; }

    // The busy counters that select the wait cursor: the sign-in and
    // sign-out tasks count here; a change from 0 to busy or back posts 41046.
    void PostBusyStateChange();
    void PostBusyStateEnd();
    int SessionBusyCount() const;
    // The three further session task counters of the request engine.
    std::atomic<int> m_sessionTasks[3]{};
    // Work the request engine still has running: the sum of those three.
    int GetPendingWorkCount() const {
        return m_sessionTasks[0].load() + m_sessionTasks[1].load() + m_sessionTasks[2].load();
    }

    // Takes a named lock: a pumping wait on the user-interface thread, a
    // blocking one elsewhere. Null (nothing held) for an index without a lock.
    CCriticalSection* AcquireNamedLock(int index);

    // Adds a read task to the HTTP-pump scheduler (transport flag set) or the
    // stream scheduler, which takes it over. False, with the task deleted,
    // when that scheduler does not exist.
    bool QueueReadTask(CSchedulableTask* task, bool transport);

    // The cache asks for space: under the cache lock the request is recorded
    // (at least kMinimumSpaceRequest, the larger of what is pending and what
    // is asked), the low-water rank lowered to `lowWater` when smaller, and
    // one make-space task queued on the image scheduler (700 when urgent,
    // else 100), or the pending one raised to 700 by an urgent request.
    static constexpr int64_t kMinimumSpaceRequest = 0x1400000;
    void RequestCacheSpace(int64_t bytes, uint32_t lowWater, bool urgent);
    // The cache that evicts; null stops further eviction tasks from running work.
    void SetCacheSpaceMaker(ICacheSpaceMaker* maker) { m_spaceMaker.store(maker); }
    struct SCacheSpaceRequest {
        int64_t bytes = 0;                 // 0: nothing pending
        uint32_t lowWater = UINT32_MAX;    // UINT32_MAX: no limit recorded
        int32_t taskPriority = -1;         // -1: no make-space task queued
    };
    SCacheSpaceRequest PendingCacheSpace();

    // Per-modality answers of the application's option tables; the defaults
    // are those of a viewer without per-modality settings.
    // GetModalityOption: the value of the in-use compression table at the
    // index (3: the Default entry applies); 128 or a bypass gives 0 with the
    // fallback flag and 2 without.
    virtual int GetModalityOption(int modalityIndex, bool bypass, bool fallback) {
        (void)modalityIndex, (void)bypass;
        return fallback ? 0 : 2;
    }
    // Selector 0: the study table; otherwise the modality's flag chooses the
    // study table or the prefetch table. -1 falls back to the Default entry.
    virtual int GetModalitySwitch(int modalityIndex, int selector) {
        (void)modalityIndex, (void)selector;
        return 2;
    }
    int GetModalitySwitchByName(std::string_view modality, int selector) {
        return GetModalitySwitch(ModalityIdOf(modality), selector);
    }
    virtual int GetModalityLayoutOption(std::string_view modality, bool flag) {
        (void)modality, (void)flag;
        return 1;
    }

    // The request operations of the server protocol, through the request
    // engine once it is installed (not owned).
    void SetServerRequests(IServerRequests* requests) { m_requests.store(requests); }
    std::string GetSessionId(bool second);
    std::string MakeRequestId();
    std::string BuildRequestHeaders();
    bool SplitUrl(const std::string& address, std::string& scheme, std::string& host, uint16_t& port,
                  std::string& path);
    bool ReportCertificateError(const std::string& host, uint16_t port, uint32_t error);
    std::string GetViewerClientId();
    std::string GetViewerAgent();
    bool AutoConnect();
    void StopServerTasks(int32_t documentId, int32_t flags);
    void GetInternetHandleCounts(uint32_t& sessions, uint32_t& connections, uint32_t& requests);
    // Values the application keeps for the request engine and the transfers.
    std::string GetServerPagePath(bool second) const;
    void SetServerPagePath(bool second, std::string path);
    bool UseSystemProxy() const { return m_useSystemProxy.load(); }
    void SetUseSystemProxy(bool use) { m_useSystemProxy.store(use); }
    int GetConnectionOption() const { return m_connectionOption.load(); }
    void SetConnectionOption(int option) { m_connectionOption.store(option); }
    int GetStreamState() const { return m_streamState.load(); }
    void SetStreamState(int state) { m_streamState.store(state); }

    // The progress notification of a cache clear: shown (when the viewer's
    // main window is) and closed; the progress updates it while it shows.
    void ShowCacheClearNotification(bool show);
    void SetCacheClearProgress(int percent);
    bool IsCacheClearNotificationShown() const { return m_cacheClearMessage != nullptr; }

    // A server's key and a path on it: "scheme:host:port/path".
    struct SServerAddress {
        std::string scheme, host;
        uint32_t port = 0;
    };
    static std::string GetServerKeyOf(const SServerAddress& server) {
        return GetServerKey(server.scheme, server.host, server.port);
    }
    static std::string BuildServerPath(const SServerAddress& server, std::string_view path) {
        return JoinPath(GetServerKeyOf(server), path);
    }

    // Reply header readers. The header block is outside input: a name is
    // matched at a line start without regard to case; the value runs to the
    // line end or a semicolon and is trimmed. False when the header is absent.
    static bool FindReplyHeaderValue(std::string_view headers, std::string_view name, std::string& value);
    static bool GetAuthenticationHeader(std::string_view headers, std::string& value) {
        return FindReplyHeaderValue(headers, "BMAuthentication:", value);
    }
    static bool GetAuthenticationInfoHeader(std::string_view headers, std::string& value) {
        return FindReplyHeaderValue(headers, "BMAuthenticationInfo:", value);
    }
    // The report lock's answer: "BMReport: MODIFIED" gives "modified" (another
    // "BMReport:" leaves `state` as it was); else by "BMLock:": "OK" gives
    // "locked" with the "BMLockID:" value as `lockId`, "UNEDITABLE",
    // "NORIGHT" and "INTERRUPTED" give "uneditable", "norights" and
    // "interrupted", and anything else "failed " and the "BMLockOwner:" value
    // (capped at kLockOwnerLimit bytes, whole characters) with the
    // "BMLockAge:" milliseconds as `ageMs` (0 unless a plain decimal number;
    // saturated at the 32-bit limit). `lockId` is emptied first. False, the
    // state and age untouched, without a "BMLock:" header.
    static constexpr size_t kLockOwnerLimit = 256;
    static bool ParseReportLockReply(std::string_view headers, std::string& lockId, std::string& state,
                                     int32_t& ageMs);
    // "BMChanged:" true, new or changed (any case) give 1, every other value
    // 0. False without the header.
    static bool ParseChangedReply(std::string_view headers, int32_t& changed);
    // Who holds a lock and for how long, from a "failed <owner>" state and the
    // age: the owner as a person name in `formats` with "_" as blanks
    // (string 42596 "another user" when that is empty), the age as string
    // 40450 with days, hours and minutes rounded to the nearest minute, at
    // least one (empty for an age of 0 or less).
    static void FormatLockedByText(std::string_view state, int32_t ageMs, const CDisplayFormats& formats,
                                   std::string& user, std::string& ageText);

protected:
    // Whether the viewer's main window shows (the cache-clear notification needs it).
    virtual bool IsMainWindowVisible() { return false; }
    // The modality index of a text for GetModalitySwitchByName; the
    // application answers from its modality table.
    virtual int ModalityIdOf(std::string_view modality) { (void)modality; return 0; }
    // Hooks of the implementation.
    virtual void OnModalStateBegins() {}
    virtual void OnModalStateEnds() {}
    virtual void OnModalStateChanged() {}
    void SetObject(int index, void* object);

private:
    friend class CWorkTaskForMakeSpace;
    CScheduler* Scheduler(int index) const { return static_cast<CScheduler*>(GetObject(index)); }

    // Guarded by the cache lock (kLockCache).
    int64_t m_spaceBytes = 0;
    uint32_t m_spaceLowWater = UINT32_MAX;
    CWorkTaskForMakeSpace* m_makeSpaceTask = nullptr;
    std::atomic<ICacheSpaceMaker*> m_spaceMaker{nullptr};
    std::atomic<IServerRequests*> m_requests{nullptr};
    mutable std::mutex m_pagePathMutex;
    std::string m_serverPagePath[2];
    std::atomic<bool> m_useSystemProxy{true};
    std::atomic<int> m_connectionOption{0};
    std::atomic<int> m_streamState{0};
    std::unique_ptr<CNotificationMessage> m_cacheClearMessage;

    std::unique_ptr<CCriticalSection> m_locks[kLockCount];
    void* m_objects[static_cast<int>(kObjectTableEnd) - static_cast<int>(kLockCount)] = {};
    std::atomic<int> m_documentMode{0};
    std::atomic<int> m_modalStates{0};
    std::atomic<int> m_stateBits{0};
    std::atomic<int> m_signInTasks{0};
    std::atomic<int64_t> m_cacheSafetyBytes{0};
    int32_t m_safetyMB = 100;
    int32_t m_safetyPercent = 1;
    std::string m_framePrefix[2];
    std::atomic<bool> m_readBlocked{false};
    std::atomic<int> m_readOption{1};
    std::atomic<int> m_refreshGeneration{1};
    std::mutex m_ipMutex;
    std::string m_localIp;
    CTransferRateHistory m_transferRate;
    CStatusTick m_statusTick;
    std::string m_documentPrefix[2];
};

// The installed application; null before start-up and in tests without one.
CCorvaneConnectApp* ConnectApp();
void SetConnectApp(CCorvaneConnectApp* app);

// Pauses the application's schedulers for its lifetime (by default the
// installed one; none: nothing), so that no task starts while a window
// finishes setting itself up or while load priorities change together.
class CSchedulerPause {
public:
    explicit CSchedulerPause(CCorvaneConnectApp* app = ConnectApp()) : m_app(app) {
        if (m_app) m_app->PauseSchedulers(false);
    }
    ~CSchedulerPause() {
        if (m_app) m_app->PauseSchedulers(true);
    }
    CSchedulerPause(const CSchedulerPause&) = delete;
    CSchedulerPause& operator=(const CSchedulerPause&) = delete;

private:
    CCorvaneConnectApp* m_app;
};
