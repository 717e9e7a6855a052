// The plug-in API's tasks: a plug-in's function runs once on the viewer's
// image scheduler (the application's one, unless the list names another),
// by priority, handed its stop flag or its task's state word. The scheduler
// owns the task and frees it once it ran or was taken out; the plug-in's
// handle is an entry of a handle table that the task's end removes, so a
// stop on a finished or unknown handle does nothing. The plug-ins' tasks
// end before the plug-ins go: queued ones are taken out, running ones are
// stopped and waited for.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/HandleTable.h"
#include "platform/MessageQueue.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/PluginList.h"
#include "pluginhost/api/QVPluginApi.h"
#include "settings/CorvaneConnectApp.h"
#include "settings/Scheduler.h"
#include "settings/WorkTask.h"

namespace {

class CPluginTask;

struct STaskEntry {
    CPluginTask* task = nullptr;  // valid only while the scheduler holds it
    CScheduler* scheduler = nullptr;
};

CHandleTable<STaskEntry>& Entries() {
    static CHandleTable<STaskEntry> table(0x54410001);
    return table;
}

// How many plug-in tasks exist (queued, parked or running), for the wait
// before the plug-ins go.
std::mutex g_liveMutex;
std::condition_variable g_liveEnded;
size_t g_live = 0;

class CPluginTask final : public CWorkTask {
public:
    CPluginTask(int32_t priority, int32_t owner, QVTaskFn function, void* data)
        : CWorkTask(priority, owner, function, data) {
        Count(+1);
    }
    CPluginTask(int32_t priority, int32_t owner, QVTaskExFn function, void* data)
        : CWorkTask(priority, owner, &CPluginTask::RunEx, this, false), m_ex(function), m_exData(data) {
        Count(+1);
    }
    ~CPluginTask() override {
        Entries().Remove(m_handle);
        Count(-1);
    }
    void SetHandle(uintptr_t handle) { m_handle = handle; }
    uintptr_t Handle() const { return m_handle; }

private:
    static bool RunEx(void* self, const std::atomic<int32_t>* state) {
        auto* task = static_cast<CPluginTask*>(self);
        return task->m_ex(task->m_exData, *state);
    }
    static void Count(int step) {
        std::lock_guard hold(g_liveMutex);
        g_live = static_cast<size_t>(static_cast<long long>(g_live) + step);
        if (g_live == 0) g_liveEnded.notify_all();
    }

    QVTaskExFn m_ex = nullptr;
    void* m_exData = nullptr;
    uintptr_t m_handle = 0;
};

CScheduler* TaskScheduler() {
    CPluginList* list = CPluginList::Current();
    if (list && list->taskScheduler) return list->taskScheduler();
    CCorvaneConnectApp* app = ConnectApp();
    return app ? app->GetImageScheduler() : nullptr;
}

int32_t CurrentDocumentIndex() {
    CCorvaneConnectApp* app = ConnectApp();
    return app ? app->GetCurrentDocumentId() : -1;
}

template <class Fn>
void* Start(Fn function, int priority, void* data) {
    CScheduler* scheduler = function ? TaskScheduler() : nullptr;
    if (!scheduler) return nullptr;
    auto* task = new CPluginTask(priority, CurrentDocumentIndex(), function, data);
    auto entry = std::make_shared<STaskEntry>();
    entry->task = task;
    entry->scheduler = scheduler;
    const uintptr_t handle = Entries().Add(entry);
    task->SetHandle(handle);
    scheduler->Add(task);  // from here the scheduler owns it
    return reinterpret_cast<void*>(handle);
}

// Takes the task out while it waits (it is freed unrun) or stops it while it
// runs; the scheduler confirms it still holds that very task first.
class CStopVisit final : public CScheduler::ITaskVisit {
public:
    CStopVisit(CScheduler& scheduler, uintptr_t handle) : m_scheduler(scheduler), m_handle(handle) {}
    void Visit(CSchedulableTask& task) override {
        auto* own = dynamic_cast<CPluginTask*>(&task);
        if (own && own->Handle() == m_handle) m_scheduler.Cancel(own);
    }

private:
    CScheduler& m_scheduler;
    uintptr_t m_handle;
};

void Stop(uintptr_t handle) {
    std::shared_ptr<STaskEntry> entry = Entries().Get(handle);
    if (!entry || !entry->scheduler) return;
    CStopVisit visit(*entry->scheduler, handle);
    entry->scheduler->WithTask(entry->task, visit);
}

}  // namespace

size_t PluginTaskCount() {
    std::lock_guard hold(g_liveMutex);
    return g_live;
}

void EndPluginTasks() {
    for (uintptr_t handle : Entries().Select([](const STaskEntry&) { return true; })) Stop(handle);
    // A stopped task may still send to a window of this thread before it
    // returns: the wait serves such sends meanwhile.
    std::unique_lock hold(g_liveMutex);
    while (g_live != 0) {
        if (g_liveEnded.wait_for(hold, std::chrono::milliseconds(5), [] { return g_live == 0; })) break;
        hold.unlock();
        MSG sent;
        PeekMessage(&sent, nullptr, 0, 0, PM_NOREMOVE);
        hold.lock();
    }
}

extern "C" {

void* QVStartTask(QVTaskFn function, int priority, void* data) {
    return PluginApiGuardedAnyThread("QVStartTask", static_cast<void*>(nullptr),
                                     [&] { return Start(function, priority, data); });
}

int QVStopTask(void* task) {
    return PluginApiGuardedAnyThread("QVStopTask", 0, [&] {
        if (!task) return 0;
        Stop(reinterpret_cast<uintptr_t>(task));
        return 1;
    });
}
}

void* QVStartTaskEx(QVTaskExFn function, int priority, void* data) {
    return PluginApiGuardedAnyThread("QVStartTaskEx", static_cast<void*>(nullptr),
                                     [&] { return Start(function, priority, data); });
}
