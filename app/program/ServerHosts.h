#pragma once
// What the server and cache layers need of the application, answered by the
// program over the application object: profile and setting values, its
// schedulers, the message box, the log. The sign-in, certificate and proxy
// questions run their dialogs over the active frame while somebody answers
// (`canAsk`); otherwise they answer "Cancel" and say so in the log, so that a
// transfer that needs one fails with its own message.

#include <atomic>
#include <functional>
#include <string>

#include "app/shell/AppServices.h"
#include "platform/Sync.h"
#include "settings/CacheSpaceMaker.h"
#include "server/NetworkDump.h"
#include "server/ServerApp.h"
#include "server/TransferHost.h"
#include "stream/cache/CacheHost.h"

class CQVApp;
class CAppDocuments;
class CQVCacheManager;
class CRequestEngine;

// The clock of the transfers: their tick counts and the pauses between a
// failed attempt and the next (and a background read's throttle). The
// viewer's is the system's, where a pause is slept; a test drives its own.
class ITransferClock {
public:
    virtual ~ITransferClock() = default;
    virtual uint32_t TickCount() = 0;
    // From a transfer's thread.
    virtual void Pause(uint32_t milliseconds) = 0;
};

class CProgramServerApp final : public IServerApp {
public:
    // `clock`: null for the system's; not owned.
    CProgramServerApp(CQVApp& app, CAppDocuments& documents, ITransferClock* clock = nullptr)
        : m_app(app), m_documents(documents), m_clock(clock) {}
    // Every message meant for the user goes here (from any thread).
    std::function<void(const std::string& text, const std::string& caption, bool error)> showMessage;
    // Whether the sign-in dialog may run (somebody answers it); unset: the
    // viewer signs in only with the session its launch text names.
    std::function<bool()> canAsk;
    // A partner's user-name and password sign-in ended (on the task's thread).
    std::function<void(const SLoginRecord& record)> onPartnerSignIn;
    // How many messages the server layer has shown so far.
    int MessagesShown() const { return m_shown.load(); }

    std::string GetProfileString(const std::string& section, const std::string& name) override;
    void WriteProfileString(const std::string& section, const std::string& name, const std::string& value) override;
    SCertificateAnswer AskCertificate(const SCertificateQuestion& question) override;
    bool AskProxyCredentials(const std::string& proxy, std::string& user, std::string& password) override;
    void LogError(const std::string& detail, const std::string& text) override;
    void StopDocumentTransfers(bool stopTasks, int32_t documentId) override;
    void PumpMessages() override;
    // The prefetch server record connects again (the program's prefetch).
    std::function<bool()> connectPrefetchServer;
    bool ConnectPrefetchServer() override { return connectPrefetchServer && connectPrefetchServer(); }
    bool GetSettingBool(const std::string& path) override;
    std::string GetSettingString(const std::string& path) override;
    // A prefetch limited to standby checks its server only in standby.
    bool PrefetchCheckAllowed() override;
    bool HasMessageWindow() override;
    // Logged, and with `postBalloons` posted to the message window, which
    // shows it (any thread).
    void ShowBalloon(const std::string& title, const std::string& text, uint32_t infoFlags) override;
    void ShowTrayState(ETrayState state) override;
    bool postBalloons = false;
    uint32_t TickCount() override;
    SLoginDialogAnswer RunLoginDialog(const SLoginDialogRequest& request) override;
    void ShowMessage(const std::string& text, const std::string& caption, bool error) override;
    void PartnerSignInDone(const SLoginRecord& record) override;
    void Pause(uint32_t milliseconds) override;
    void LogEvent(const std::string& line) override;

private:
    // Whether a question may be shown now; logs why not.
    bool MayAsk(const std::string& what);

    CQVApp& m_app;
    CAppDocuments& m_documents;
    ITransferClock* m_clock;
    std::atomic<int> m_shown{0};
};

class CProgramTransferHost final : public ITransferHost {
public:
    CProgramTransferHost(CQVApp& app, CAppDocuments& documents);
    // Takes the transfer settings from the tree (interface thread); the
    // transfer threads read the copies.
    void ReadSettings();
    CScheduler* HttpScheduler() override;
    CScheduler* StudyScheduler() override;
    CScheduler* ImageScheduler() override;
    // A prefetch's reads go by HTTP, the others to the stream scheduler when there is one.
    CScheduler* ReadScheduler(bool background) override;
    void SetStreamScheduler(CScheduler* stream) { m_stream.store(stream); }
    uint32_t GetTransferBlockSize(uint32_t minimum, uint32_t maximum, bool background) override;
    void RecordTransferRate(uint64_t bytes, uint32_t milliseconds) override;
    void NetworkDump(const SNetDumpEntry& entry) override;
    // Queues the stop for the user-interface thread and returns at once: the
    // caller is a transfer thread, and the stop waits for transfer tasks.
    void StopAllTransfers() override;
    // How work reaches the user-interface thread (false: it was not queued).
    void SetUserInterfacePost(std::function<bool(std::function<void()>)> post) { m_post = std::move(post); }
    int ClearCacheMode() override;
    bool RangesDisabled() override { return m_rangesDisabled.load(); }
    int PrefetchIntensity() override { return m_intensity.load(); }
    void AdjustDocumentCount(int32_t document, ETransferCount count, int delta) override;

private:
    CQVApp& m_app;
    CAppDocuments& m_documents;
    std::atomic<bool> m_rangesDisabled{false};
    std::atomic<int> m_intensity{5};
    std::atomic<CScheduler*> m_stream{nullptr};
    CNetworkDump m_dump;  // the logs folder's dump files
    std::function<bool(std::function<void()>)> m_post;
    // One queued stop serves every thread that meets the full disk meanwhile.
    std::atomic<bool> m_stopQueued{false};
};

class CProgramCacheHost final : public ICacheHost {
public:
    explicit CProgramCacheHost(CQVApp& app) : m_app(app) {}
    int32_t GetPrefetchCycle() override;
    int32_t GetUseGeneration() override { return 1; }
    // No per-modality image classes yet: every modality counts alike.
    int32_t GetPixelClass(const std::string& modality, bool local) override { (void)modality, (void)local; return 0; }
    int32_t GetLevelCountOfModality(const std::string& modality) override { (void)modality; return 1; }
    // Gathered by the application into its one make-space task.
    void RequestCacheSpace(int64_t bytes, uint32_t rank, bool urgent) override;
    uint64_t GetSafetySize(uint64_t maximum) override;
    uint64_t GetSafetyFloor() override;
    uint64_t GetSafetyCeiling(uint64_t maximum) override;
    void SetSafetySize(uint64_t safety) override;
    // A clear's progress reaches the application's clearing notification.
    void SetProgressPercent(int percent) override;
    // The workstation's address as the archive sees it (the engine's IPv4 text).
    void SetEngine(CRequestEngine* engine) { m_engine = engine; }
    std::string GetWorkstationId() override;
    void ReportCacheError(uint32_t message, const std::string& text) override;
    CCriticalSection& CacheMutex() override { return m_cacheMutex; }
    CCriticalSection& UnmanagedObjectsLock() override { return m_unmanaged; }
    // The clearing notification opens and closes around a clear.
    void BeginCacheClear() override;
    void EndCacheClear() override;

private:
    CQVApp& m_app;
    CRequestEngine* m_engine = nullptr;
    CCriticalSection m_cacheMutex, m_unmanaged;
};

// The eviction the application's make-space task runs: one study at a time,
// by rank, until the bytes asked for fit under the maximum, nothing more can
// go, or the task is cancelled. Studies in use are not on the eviction list,
// so a view held by an open document is never evicted.
class CProgramSpaceMaker final : public ICacheSpaceMaker {
public:
    explicit CProgramSpaceMaker(CQVCacheManager& cache) : m_cache(cache) {}
    void MakeSpace(int64_t bytes, uint32_t lowWater, const std::atomic<int32_t>* state) override;

private:
    CQVCacheManager& m_cache;
};

// The mapped views of the cache as the application's out-of-memory handler
// reaches them: the budget lowered to what memory allows, or every view let go.
class CProgramMappedViews final : public IMappedViewList {
public:
    bool AdjustToMemory(uint64_t minimumBytes) override;
    void UnmapAll() override;
    // The budget of the "MapLimit" setting in force (at start and after each
    // document closes, which undoes the out-of-memory reductions).
    static void ApplyLimits(int64_t mapLimitMiB, int64_t bitmapLimitMiB);
};
