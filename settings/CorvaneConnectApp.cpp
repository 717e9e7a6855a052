/*
 * Holds the process-wide pointer to the application object and implements the services that
 * callers reach through it. Named locks and long-lived objects share one index range, and the
 * scheduler, cache-space and read-task calls look up their targets there. State changes that the
 * user interface must see go out as posted messages or virtual hooks. Cache-space requests gather
 * under the cache lock into one pending record served by one queued task, while server protocol
 * calls are forwarded to an installed engine or answered with empty, zero or false results.
 */
#include "settings/CorvaneConnectApp.h"

#include <algorithm>
#include <cctype>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>

#include "settings/AppMessages.h"
#include "settings/LogWriter.h"
#include "settings/NotificationMessage.h"
#include "settings/Scheduler.h"
#include "settings/WorkTaskForMakeSpace.h"

namespace {

// The order must match ENamedLock, because the index is the only link between a name and its lock.
// "Max" sits at index kLockCount and has no lock behind it.
constexpr const char* kLockNames[] = {"CACHEDSTUDYLIST", "UNMANAGEDCOLIST", "PUMPLIST",   "CACHE",
                                      "RTFCONVERTER",    "DOCUPDATE",       "PUMPMESSAGEDATAMUTEX",
                                      "IMAGELIST",       "REPORTDRAWERLIST", "IMAGEPANEL", "CRASH",
                                      "Max"};

// Not owned. The release store pairs with the acquire load, so a thread that gets the pointer also
// sees what the installing thread wrote to the object before storing it.
std::atomic<CCorvaneConnectApp*> g_app{nullptr};

// The steady clock does not jump when the system time is set, so intervals in the transfer
// statistics stay valid.
uint64_t SteadyMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The views need not end in a null character, so the text is assembled in a string before it is
// passed on as a C string.
void LogLine(const char* kind, std::string_view text, std::string_view detail) {
    std::string line = kind;
    line.append(": ").append(text).append(" (").append(detail).append(")");
    LogPerfEvent(line.c_str());
}

}  // namespace

CCorvaneConnectApp* ConnectApp() { return g_app.load(std::memory_order_acquire); }
void SetConnectApp(CCorvaneConnectApp* app) { g_app.store(app, std::memory_order_release); }

CCorvaneConnectApp::CCorvaneConnectApp() : m_transferRate(SteadyMs) {
    // The callback reaches a pure virtual function, so it may run only once the derived object is
    // built.
    m_transferRate.SetAnnounce(
        [this](uint32_t size) { PostToMessageWindow(appmsg::kPacketSizeChanged, WPARAM(size), 0); });
    // The viewer runs once per user (the single-instance channel), so locks
    // within the process guard what the per-session named locks guarded.
    for (int i = 0; i < kLockCount; ++i)
        if (i != kLockPumpList) m_locks[i] = std::make_unique<CCriticalSection>(4096);
}

// Defined here because the header only forward-declares CNotificationMessage, and deleting it
// through the unique_ptr needs the full type.
CCorvaneConnectApp::~CCorvaneConnectApp() = default;

void CCorvaneConnectApp::ShowCacheClearNotification(bool show) {
    if (!show) {
        m_cacheClearMessage.reset();  // closes it with its completion text
        return;
    }
    // A repeated show keeps the existing notification. When none is created, later progress calls
    // do nothing and hiding is harmless.
    if (m_cacheClearMessage || !IsMainWindowVisible() || !NotificationQueue()) return;
    m_cacheClearMessage = std::make_unique<CNotificationMessage>("Cache clear", "Clearing Cache...", "Completed...",
                                                                 CNotificationMessage::kProgressBar, false);
}

void CCorvaneConnectApp::SetCacheClearProgress(int percent) {
    if (m_cacheClearMessage) m_cacheClearMessage->Update(std::clamp(percent, 0, 100));
}

const char* CCorvaneConnectApp::GetLockName(int index) {
    // The upper test lets kLockCount itself through, as the table has one entry more than there
    // are locks: 11 gives "Max", 12 gives an empty string.
    if (index < 0 || index > kLockCount) return "";
    return kLockNames[index];
}

void* CCorvaneConnectApp::GetObject(int index) const {
    if (index >= 0 && index < kLockCount) return m_locks[index].get();
    // Object indexes continue after the locks, so the slot is the index less 11:
    // kObjImageScheduler (13) is slot 2.
    if (index >= kLockCount && index < kObjectTableEnd) return m_objects[index - kLockCount];
    return nullptr;
}

CCriticalSection* CCorvaneConnectApp::GetLock(int index) const {
    if (index < 0 || index >= kLockCount) return nullptr;
    return m_locks[index].get();
}

// Scheduler() casts the stored void pointer straight back to CScheduler, so a scheduler must be
// passed as a CScheduler pointer, not as a pointer to a derived class. Lock indexes,
// kObjAuxScheduler and anything out of range are silently ignored.
void CCorvaneConnectApp::SetObject(int index, void* object) {
    if (index >= kLockCount && index < kObjectTableEnd && index != kObjAuxScheduler)
        m_objects[index - kLockCount] = object;
}

// The hold is counted per scheduler, so nested pauses work; schedulers that are not installed are
// skipped.
void CCorvaneConnectApp::PauseSchedulers(bool resume) {
    for (int index : {kObjDownloadScheduler, kObjImageScheduler, kObjHttpScheduler, kObjStreamScheduler})
        if (CScheduler* s = Scheduler(index)) s->HoldDispatch(resume);
}

std::string CCorvaneConnectApp::GetFrameUrlPrefix(bool second) const {
    const std::string& p = m_framePrefix[second ? 1 : 0];
    return p.empty() ? "/cases/frame.jsp?f=" : p;
}

std::string CCorvaneConnectApp::GetDocumentUrlPrefix(bool second) const {
    const std::string& p = m_documentPrefix[second ? 1 : 0];
    return p.empty() ? "/cases/document.jsp?f=" : p;
}

// Setting an empty prefix brings the built-in one back, since the getters treat empty as not set.
void CCorvaneConnectApp::SetUrlPrefixes(bool second, std::string frame, std::string document) {
    m_framePrefix[second ? 1 : 0] = std::move(frame);
    m_documentPrefix[second ? 1 : 0] = std::move(document);
}

void CCorvaneConnectApp::LogError(std::string_view text, std::string_view detail) { LogLine("Error", text, detail); }
void CCorvaneConnectApp::LogWarning(std::string_view text, std::string_view detail) {
    LogLine("Warning", text, detail);
}
void CCorvaneConnectApp::LogMessage(std::string_view text, std::string_view detail) {
    LogLine("Message", text, detail);
}

// Two raises return 1 and 2, and only the first calls OnModalStateBegins. The two lowers return 1
// and 0, and only the second calls OnModalStateEnds. The begin or end hook runs before
// OnModalStateChanged.
int CCorvaneConnectApp::NotifyModalState(bool leaving) {
    if (!leaving) {
        const int now = ++m_modalStates;
        if (now == 1) OnModalStateBegins();
        OnModalStateChanged();
        return now;
    }
    // Never below 0: an unbalanced lower must not make the state look modal.
    int current = m_modalStates.load();
    // A failed exchange reloads `current`, so the test against 0 is repeated on the fresh value.
    // After success `current` still holds the count before the decrement.
    while (current > 0 && !m_modalStates.compare_exchange_weak(current, current - 1)) {
    }
    const int now = current > 0 ? current - 1 : 0;
    // `current` is the old count, so 1 means this call took it to 0. A lower at 0 calls no hook
    // and returns 0.
    if (current == 1) OnModalStateEnds();
    if (current > 0) OnModalStateChanged();
    return now;
}

void CCorvaneConnectApp::RestartAutoConnectSoon() { PostToMessageWindow(appmsg::kRestartAutoConnect, 15, 0); }

std::string CCorvaneConnectApp::GetServerKey(std::string_view scheme, std::string_view host, uint32_t port) {
    char number[16];
    // The port is cut to 16 bits, so 65537 would be written as 1.
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(static_cast<uint16_t>(port)));
    std::string key(scheme);
    key.append(":").append(host).append(":").append(number);
    return key;
}

std::string CCorvaneConnectApp::JoinPath(std::string_view first, std::string_view second) {
    std::string path(first);
    path.append("/").append(second);
    return path;
}

void CCorvaneConnectApp::SetMachineCacheSafety(int32_t megabytes, int32_t percent) {
    m_safetyMB = std::max(0, megabytes);
    m_safetyPercent = std::clamp(percent, 0, 10);
}

int CCorvaneConnectApp::SessionBusyCount() const {
    return m_sessionTasks[0].load() + m_sessionTasks[1].load() + m_sessionTasks[2].load() + m_signInTasks.load();
}

// Only the step from idle posts: with one session task already counted, a sign-in makes the sum 2
// and no message goes out. Each call needs a matching PostBusyStateEnd.
void CCorvaneConnectApp::PostBusyStateChange() {
    ++m_signInTasks;
    if (SessionBusyCount() == 1) PostToMessageWindow(appmsg::kBusyStateChanged, 0, 0);
}

void CCorvaneConnectApp::PostBusyStateEnd() {
    --m_signInTasks;
    if (SessionBusyCount() == 0) PostToMessageWindow(appmsg::kBusyStateChanged, 0, 0);
}

// The caller must unlock a non-null result itself on each path out. On the user-interface thread
// messages may be handled during the wait, so state read before the call may have changed after
// it.
CCriticalSection* CCorvaneConnectApp::AcquireNamedLock(int index) {
    CCriticalSection* lock = GetLock(index);
    if (lock) LockSectionPumping(*lock);
    return lock;
}

std::string CCorvaneConnectApp::GetLocalIp() {
    std::lock_guard lock(m_ipMutex);
    if (!m_localIp.empty()) return m_localIp;
    // Set first, so it stands when the query fails or finds no match. Not being empty, it is then
    // kept like a real address, and the interfaces are not queried again.
    m_localIp = "127.0.0.1";
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* a = list; a; a = a->ifa_next) {
            // An interface may have no address at all, so the pointer is tested before the family
            // is read.
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            const uint32_t ip = ntohl(in->sin_addr.s_addr);
            if ((ip >> 24) == 127) continue;
            char text[16];
            std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
            m_localIp = text;
            break;
        }
        ::freeifaddrs(list);
    }
    return m_localIp;
}

void CCorvaneConnectApp::SetTransferClock(int64_t (*nowMs)()) {
    if (nowMs)
        m_transferRate.SetClock([nowMs] { return uint64_t(nowMs()); });
    else
        m_transferRate.SetClock(SteadyMs);
}

void CCorvaneConnectApp::AddTransferSample(int64_t bytes, int64_t milliseconds) {
    if (bytes <= 0) {
        m_transferRate.Advance();
        return;
    }
    // Clamped before the cast to unsigned, where a negative duration would turn into a huge one.
    const int64_t ms = std::clamp<int64_t>(milliseconds, 0, INT32_MAX);
    m_transferRate.AddTransferredBytes(uint64_t(bytes), uint32_t(ms));
}

// A non-null task is given up in both outcomes, so the caller must not use or delete it
// afterwards.
bool CCorvaneConnectApp::QueueReadTask(CSchedulableTask* task, bool transport) {
    if (!task) return false;
    CScheduler* scheduler = Scheduler(transport ? kObjHttpScheduler : kObjStreamScheduler);
    if (!scheduler) {
        delete task;
        return false;
    }
    scheduler->Add(task);
    return true;
}

// With nothing pending, a request for 5 MiB records the 20 MiB minimum; one for 30 MiB raises it
// to 30 MiB, and another for 5 MiB leaves it there. The lock is released by hand at the end, so an
// early return in between would keep it held.
void CCorvaneConnectApp::RequestCacheSpace(int64_t bytes, uint32_t lowWater, bool urgent) {
    CCriticalSection* lock = AcquireNamedLock(kLockCache);
    if (lowWater < m_spaceLowWater) m_spaceLowWater = lowWater;
    // A later, smaller request must not shrink one that is still pending.
    m_spaceBytes = std::max({m_spaceBytes, bytes, kMinimumSpaceRequest});
    // The pointer marks the task as pending and stops a second one from being queued. Without an
    // image scheduler the amounts stay recorded, and a later request can queue the task.
    if (m_makeSpaceTask) {
        if (urgent) m_makeSpaceTask->SetPriority(CWorkTaskForMakeSpace::kUrgentPriority);
    } else if (CScheduler* scheduler = Scheduler(kObjImageScheduler)) {
        m_makeSpaceTask = new CWorkTaskForMakeSpace(*this, urgent);
        scheduler->Add(m_makeSpaceTask);
    }
    if (lock) lock->Unlock();
}

// Reads all three values under the cache lock, so they belong to the same moment.
CCorvaneConnectApp::SCacheSpaceRequest CCorvaneConnectApp::PendingCacheSpace() {
    CCriticalSection* lock = AcquireNamedLock(kLockCache);
    SCacheSpaceRequest request;
    request.bytes = m_spaceBytes;
    request.lowWater = m_spaceLowWater;
    if (m_makeSpaceTask) request.taskPriority = m_makeSpaceTask->GetPriority();
    if (lock) lock->Unlock();
    return request;
}

std::string CCorvaneConnectApp::GetSessionId(bool second) {
    // Loaded once, here and in the calls below, so the pointer tested is the pointer used even if
    // the engine is replaced meanwhile. The engine is not owned and must outlive calls in
    // progress.
    IServerRequests* r = m_requests.load();
    return r ? r->GetSessionId(second) : std::string();
}
std::string CCorvaneConnectApp::MakeRequestId() {
    IServerRequests* r = m_requests.load();
    return r ? r->MakeRequestId() : std::string();
}
std::string CCorvaneConnectApp::BuildRequestHeaders() {
    IServerRequests* r = m_requests.load();
    return r ? r->BuildRequestHeaders() : std::string();
}
bool CCorvaneConnectApp::SplitUrl(const std::string& address, std::string& scheme, std::string& host, uint16_t& port,
                                  std::string& path) {
    IServerRequests* r = m_requests.load();
    return r && r->SplitUrl(address, scheme, host, port, path);
}
bool CCorvaneConnectApp::ReportCertificateError(const std::string& host, uint16_t port, uint32_t error) {
    // Without the engine nobody can ask: the request does not go on.
    IServerRequests* r = m_requests.load();
    return r && r->ReportCertificateError(host, port, error);
}
std::string CCorvaneConnectApp::GetViewerClientId() {
    IServerRequests* r = m_requests.load();
    return r ? r->GetViewerClientId() : std::string();
}
std::string CCorvaneConnectApp::GetViewerAgent() {
    IServerRequests* r = m_requests.load();
    return r ? r->GetViewerAgent() : std::string();
}
bool CCorvaneConnectApp::AutoConnect() {
    IServerRequests* r = m_requests.load();
    return r && r->AutoConnect();
}
void CCorvaneConnectApp::StopServerTasks(int32_t documentId, int32_t flags) {
    if (IServerRequests* r = m_requests.load()) r->StopServerTasks(documentId, flags);
}
void CCorvaneConnectApp::GetInternetHandleCounts(uint32_t& sessions, uint32_t& connections, uint32_t& requests) {
    // Cleared first, so callers read zeros when no engine is installed.
    sessions = connections = requests = 0;
    if (IServerRequests* r = m_requests.load()) r->GetInternetHandleCounts(sessions, connections, requests);
}

// Returns a copy made under the mutex, as another thread may replace the string.
std::string CCorvaneConnectApp::GetServerPagePath(bool second) const {
    std::lock_guard lock(m_pagePathMutex);
    return m_serverPagePath[second ? 1 : 0];
}
void CCorvaneConnectApp::SetServerPagePath(bool second, std::string path) {
    std::lock_guard lock(m_pagePathMutex);
    m_serverPagePath[second ? 1 : 0] = std::move(path);
}

namespace {
// Carriage return counts as blank because lines are split at the line feed alone.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // The casts matter: tolower is undefined for negative char values other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
}  // namespace

// The first matching line wins. `name` should include its colon: "BMAuthentication:" then does not
// match a "BMAuthenticationInfo:" line. `value` stays untouched when nothing is found.
bool CCorvaneConnectApp::FindReplyHeaderValue(std::string_view headers, std::string_view name, std::string& value) {
    // An empty name would match at the first line.
    if (name.empty()) return false;
    size_t lineStart = 0;
    while (lineStart < headers.size()) {
        size_t lineEnd = headers.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) lineEnd = headers.size();
        const std::string_view line = headers.substr(lineStart, lineEnd - lineStart);
        if (line.size() >= name.size() && SameNoCase(line.substr(0, name.size()), name)) {
            std::string_view rest = line.substr(name.size());
            // Without a semicolon find gives npos, which min turns into the full length. "BMLock:
            // OK; x" leaves " OK", trimmed to "OK".
            rest = rest.substr(0, std::min(rest.find(';'), rest.size()));
            while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
            while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);
            value.assign(rest);
            return true;
        }
        // For a last line without a line feed this goes past the end, which stops the loop.
        lineStart = lineEnd + 1;
    }
    return false;
}
