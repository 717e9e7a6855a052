/*
 * Holds the exit until the schedulers have no tasks left or a time bound passes, while messages
 * keep being handled. DrainSchedulers supplies a busy test and a status text to WaitWhileBusy,
 * which alternates that test with turns. The default turn discards keyboard and mouse input and
 * pumps the rest, so that work finishing through messages can complete without the user starting
 * more.
 */
#include "app/shell/ExitDrain.h"

#include <chrono>
#include <thread>

#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "settings/LogWriter.h"
#include "settings/Scheduler.h"

namespace {
// The steady clock does not jump when the system time is set, so the bound measures real waiting.
uint64_t SteadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}
}  // namespace

bool DropPendingInput() {
    MSG msg{};
    bool quit = false;
    int quitCode = 0;
    for (const auto& [first, last] : {std::pair<UINT, UINT>{WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST}}) {
        while (PeekMessage(&msg, nullptr, first, last, PM_REMOVE)) {
            // A quit message can arrive whatever range is asked for, and PM_REMOVE has then
            // already taken it from the queue. The break ends only this range's loop.
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = static_cast<int>(msg.wParam);
                break;
            }
        }
    }
    // Put back after both ranges, since the mouse pass could otherwise remove it again; the outer
    // message loop still has to see it.
    if (quit) PostQuitMessage(quitCode);
    return quit;
}

void ExitWaitTurn() {
    // The pause keeps the wait from occupying a processor core.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (DropPendingInput()) return;
    // Everything but input: results, timers, paints. Input that arrives
    // while these run stays queued for the next turn's drop.
    for (const auto& [first, last] : {std::pair<UINT, UINT>{0, WM_KEYFIRST - 1},
                                      {WM_KEYLAST + 1, WM_MOUSEFIRST - 1},
                                      {WM_MOUSELAST + 1, 0xFFFF}})
        if (!PumpMessages(first, last)) return;
}

bool WaitWhileBusy(const SExitWaits& waits, const std::string& what, const std::function<bool()>& busy,
                   const std::function<std::string()>& status) {
    const auto now = [&] { return waits.clock ? waits.clock() : SteadyMs(); };
    const uint64_t start = now();
    while (busy()) {
        // Tested after busy(), so an idle start succeeds even with a bound of 0. The bound is
        // looked at only between turns, so a long turn can overrun it.
        if (now() - start >= waits.boundMs) {
            // Whole seconds only: a bound of 2500 ms is logged as 2 s.
            std::string line = "exit: " + what + " still busy after " + std::to_string(waits.boundMs / 1000) + " s";
            if (status) line += ": " + status();
            if (waits.log) waits.log(line);
            else LogPerfEvent(line.c_str());
            return false;
        }
        if (waits.turn) waits.turn();
        else ExitWaitTurn();
    }
    return true;
}

bool DrainSchedulers(const SExitWaits& waits, const std::vector<std::pair<std::string, CScheduler*>>& schedulers) {
    // Counted anew on each call, so tasks queued during the wait extend it.
    const auto total = [&] {
        int64_t sum = 0;
        for (const auto& [name, scheduler] : schedulers)
            if (scheduler) sum += scheduler->Count(kTaskMaskAll, -1);
        return sum;
    };
    const auto status = [&] {
        std::string text;
        for (const auto& [name, scheduler] : schedulers) {
            if (!scheduler) continue;
            if (!text.empty()) text += ", ";
            text += name + " " + std::to_string(scheduler->Count(kTaskMaskAll, -1));
        }
        return text;
    };
    return WaitWhileBusy(waits, "scheduler tasks", [&] { return total() > 0; }, status);
}
