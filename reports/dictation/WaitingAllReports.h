#pragma once
// "Waiting to load all reports": a microphone button pressed before the open
// document's reports are all in is not acted on; this small window shows
// instead, its bar bouncing between 0 and 100 on a 10 ms timer, until the
// reports are there (answer 1) or the reader cancels (2). It runs on a
// user-interface thread of its own at the lowest priority, so a busy
// loading thread is not slowed by it; one at a time.

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "widgets/FloatingWindow.h"

class IToolbarMetrics;

// The bar's position: rising by 1 until it passes 99, then falling by 1
// until it reaches 0, then rising again.
class CReportsWaitBar {
public:
    void Step();
    int Position() const { return m_position; }
    int Shown() const { return m_position < 100 ? m_position : 100; }
    bool Rising() const { return m_rising; }

private:
    int m_position = 0;
    bool m_rising = true;
};

class CWaitingAllReports final : public CTQFloatingWindow {
public:
    static constexpr const char* kText = "Waiting to load all reports";
    static constexpr UINT_PTR kTimerId = 778;
    static constexpr int kTickMs = 10;
    static constexpr int kReady = 1, kCancelled = 2;

    // `ready` is read once a tick, from the window's thread; `tickMs` is the
    // timer's period (a test drives the ticks itself with a long one).
    CWaitingAllReports(IToolbarMetrics* metrics, std::function<bool()> ready, std::string title,
                       int tickMs = kTickMs);
    ~CWaitingAllReports() override;

    // The window, hidden, with its "Cancel" (centred on the monitor's work area).
    bool Make();
    // Made when it is not, shown and run until the reports are
    // in or the reader cancels: 1 or 2.
    int Run();
    // One tick of the timer (also a test's clock): closes with 1 once the
    // reports are in, else moves the bar a step.
    void Tick();
    void Cancel();
    const CReportsWaitBar& Bar() const { return m_bar; }
    bool TimerSet() const { return m_timer; }

    int CalcHeight() override;
    int CalcWidth() override;
    void PaintOverlay(gfx::CGraphics& graphics) override;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;

private:
    void KillTick();

    std::function<bool()> m_ready;
    int m_tickMs;
    CReportsWaitBar m_bar;
    bool m_timer = false;
};

// The waiting thread: at most one dialog at a time; a later press shows it
// again when the reports are still not in.
class CReportsWaitThread {
public:
    using MetricsSource = std::function<IToolbarMetrics*()>;
    CReportsWaitThread(MetricsSource metrics, std::function<bool()> ready, std::function<std::string()> title)
        : m_metrics(std::move(metrics)), m_ready(std::move(ready)), m_title(std::move(title)) {}
    // Cancels a dialog still showing and waits for its thread.
    ~CReportsWaitThread();
    // Starts the thread with its dialog; false when one shows already.
    bool Show();
    bool Showing() const { return m_showing.load(); }
    // Told on the waiting thread: the dialog shows (its window), it ended (its answer).
    std::function<void(CWaitingAllReports&)> shown;
    std::function<void(int)> ended;
    // The answer of the last dialog (0 while none ended).
    int LastAnswer() const { return m_lastAnswer.load(); }
    // Ends a showing dialog with 2, as its Cancel does.
    void CancelShowing();

private:
    void Join();

    MetricsSource m_metrics;
    std::function<bool()> m_ready;
    std::function<std::string()> m_title;
    std::thread m_thread;
    std::atomic<bool> m_showing{false};
    std::atomic<int> m_lastAnswer{0};
    std::mutex m_lock;
    HWND m_window = nullptr;  // under m_lock
};
