#pragma once
// The viewer's crash and snapshot records (platform/CrashRecords.h) as the
// application uses them: the records' folder and header texts, the crash
// filter switch, and snapshot requests, each written on a thread of its own
// while the viewer goes on; one at a time.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/shell/AppServices.h"

class CCrashRecorder final : public ICrashRecorder {
public:
    ~CCrashRecorder() override;
    void Start(const std::string& folder, const std::string& applicationText) override;
    void SetCrashFilter(bool on) override;
    void SetSessionText(const std::string& text) override;
    bool RequestSnapshot() override;
    void WriteCrashRecord(const std::string& reason) override;
    // Waits for a snapshot being written.
    void Stop() override;

    // Told on the snapshot's thread when its record was written (path) or
    // not (empty).
    std::function<void(const std::string& path)> onSnapshot;

private:
    std::mutex m_lock;
    std::thread m_thread;
    std::atomic<bool> m_writing{false};
};
