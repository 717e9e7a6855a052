/*
 * Shows a small window with a moving bar until a ready callback answers true or the reader
 * cancels, and runs it on a thread of its own. Show starts the thread, which makes the dialog,
 * publishes its window under m_lock and stays in Run; the timer's Tick polls the callback and ends
 * the loop. Every cancel, from the button, a close of the window or another thread, ends in
 * Cancel. Two flags carry the state: m_timer says whether ticks still count, m_showing whether a
 * dialog holds the single place.
 */
#include "reports/dictation/WaitingAllReports.h"

#include <pthread.h>
#include <sched.h>

#include "widgets/ToolbarMetrics.h"

namespace {
constexpr float kWidth = 8.0f, kRow = 1.0f / 1.5f, kButtonWidth = 2.5f;
// Rows: the text, the bar, a gap, "Cancel".
constexpr float kTextTop = 0, kBarTop = kRow, kBarHeight = kRow * 0.6f, kButtonTop = 2 * kRow + 0.25f;
// In layout units: the button starts at 2 * 0.667 + 0.25 = 1.583 and is one row high, so the
// content is 2.25 high.
constexpr float kHeight = kButtonTop + kRow;
}  // namespace

void CReportsWaitBar::Step() {
    if (m_rising) {
        // At 99 the step gives 100 and turns the bar round, so the next one gives 99; from 1 it
        // gives 0 and turns again. A full swing takes 200 steps.
        if (++m_position > 99) m_rising = false;
    } else if (--m_position <= 0) {
        m_position = 0;
        m_rising = true;
    }
}

CWaitingAllReports::CWaitingAllReports(IToolbarMetrics* metrics, std::function<bool()> ready, std::string title,
                                       int tickMs)
    : CTQFloatingWindow(metrics), m_ready(std::move(ready)), m_tickMs(tickMs) {
    SetTitle(std::move(title));
}

CWaitingAllReports::~CWaitingAllReports() { KillTick(); }

int CWaitingAllReports::CalcHeight() { return m_metrics->Scale(GetTopOffset() + 2 * GetMargin() + kHeight); }

int CWaitingAllReports::CalcWidth() { return m_metrics->Scale(2 * GetMargin() + kWidth); }

bool CWaitingAllReports::Make() {
    // A second call keeps the existing window, so a caller may Make it first, take its handle and
    // then Run it.
    if (GetSafeHwnd()) return true;
    if (!Create(nullptr, kMovable)) return false;
    AddActionButton("Cancel", -1, (kWidth - kButtonWidth) / 2, kButtonTop, kButtonWidth, kRow,
                    [this](int32_t) { Cancel(); });
    Layout();
    return true;
}

int CWaitingAllReports::Run() {
    if (!Make()) return kCancelled;
    // Already in: nothing to wait for.
    if (m_ready && m_ready()) return kReady;
    m_timer = ::SetTimer(GetSafeHwnd(), kTimerId, UINT(m_tickMs), nullptr) != 0;
    const int result = RunOwnLoop();
    KillTick();
    // A loop ended in some other way than by Tick's kReady counts as cancelled.
    return result == kReady ? kReady : kCancelled;
}

void CWaitingAllReports::Tick() {
    // Killing a timer does not remove a timer message already queued; this check keeps such a late
    // tick from ending the loop a second time.
    if (!m_timer) return;
    if (m_ready && m_ready()) {
        KillTick();
        EndModalLoop(kReady);
        return;
    }
    m_bar.Step();
    if (HWND hwnd = GetSafeHwnd()) InvalidateRect(hwnd, nullptr, FALSE);
}

void CWaitingAllReports::Cancel() {
    KillTick();
    EndModalLoop(kCancelled);
}

// May be called repeatedly: Tick, Cancel, Run and the destructor all do, and the cleared flag
// makes later calls do nothing.
void CWaitingAllReports::KillTick() {
    if (m_timer && GetSafeHwnd()) ::KillTimer(GetSafeHwnd(), kTimerId);
    m_timer = false;
}

void CWaitingAllReports::OnTimer(UINT_PTR id) {
    if (id == kTimerId) {
        Tick();
        return;
    }
    CTQFloatingWindow::OnTimer(id);
}

LRESULT CWaitingAllReports::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Closing the window is cancelling the wait.
    if (msg == WM_CLOSE) {
        Cancel();
        return 0;
    }
    return CTQFloatingWindow::WindowProc(msg, wParam, lParam);
}

void CWaitingAllReports::PaintOverlay(gfx::CGraphics& g) {
    const float unit = static_cast<float>(m_metrics->Scale(1.0f));
    const float left = GetMargin() * unit, top = (GetMargin() + GetTopOffset()) * unit;
    gfx::StringFormat format;
    format.lineAlign = gfx::StringAlignment::Center;
    g.DrawString(kText, m_metrics->GetFont(), {left, top + kTextTop * unit, kWidth * unit, kRow * unit}, format,
                 KitColor(*m_metrics, kToolbarTextColor));
    // The bar is 0.6 of a row high, so half of the remaining 0.4 goes above it to centre it in its
    // row.
    const gfx::RectF bar{left, top + (kBarTop + (kRow - kBarHeight) / 2) * unit, kWidth * unit, kBarHeight * unit};
    g.FillRectangle(KitColor(*m_metrics, kToolbarBackgroundDarkColor), bar);
    g.FillRectangle(KitColor(*m_metrics, kToolbarHotColor),
                    {bar.X, bar.Y, bar.Width * static_cast<float>(m_bar.Shown()) / 100.0f, bar.Height});
    g.DrawRectangle(KitColor(*m_metrics, kToolbarTextColor, 0x80), 1.0f, bar);
}

// ------------------------------------------------------------------ thread

CReportsWaitThread::~CReportsWaitThread() {
    CancelShowing();
    Join();
}

void CReportsWaitThread::Join() {
    if (m_thread.joinable()) m_thread.join();
}

bool CReportsWaitThread::Show() {
    // Test and claim are one atomic step, so two presses at once cannot both start a dialog.
    if (m_showing.exchange(true)) return false;
    // Must come before m_thread is assigned below: assigning to a std::thread that is still
    // joinable terminates the program.
    Join();  // the thread of an earlier dialog, ended
    IToolbarMetrics* metrics = m_metrics ? m_metrics() : nullptr;
    const std::string title = m_title ? m_title() : std::string();
    if (!metrics) {
        // Gives the place back, or later presses would be turned away with no dialog showing.
        m_showing = false;
        return false;
    }
    m_thread = std::thread([this, metrics, title] {
        // The lowest priority: the wait must not slow the loading it waits for.
        sched_param param{};
        param.sched_priority = 0;
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
        int answer = CWaitingAllReports::kCancelled;
        {
            CWaitingAllReports dialog(metrics, m_ready, title);
            if (dialog.Make()) {
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    // From here on CancelShowing can reach the dialog.
                    m_window = dialog.GetSafeHwnd();
                }
                if (shown) shown(dialog);
                answer = dialog.Run();
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    // Cleared before DestroyWindow, so that CancelShowing cannot post to a window
                    // that is gone.
                    m_window = nullptr;
                }
                dialog.DestroyWindow();
            }
        }
        m_lastAnswer = answer;
        // A press from here on may show it again (its Show joins this thread).
        m_showing = false;
        if (ended) ended(answer);
    });
    return true;
}

void CReportsWaitThread::CancelShowing() {
    std::lock_guard<std::mutex> guard(m_lock);
    // Posted, not called, because the dialog belongs to the waiting thread; WindowProc there turns
    // the message into Cancel.
    if (m_window) PostMessage(m_window, WM_CLOSE, 0, 0);
}
