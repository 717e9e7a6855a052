#pragma once
// The waits of the viewer's end: for the last cache-state upload, for the
// schedulers' tasks, for the server session's users. Each watches one state
// and ends when it changes; none waits for ever. After its bound the end goes
// on and what still ran is logged: a viewer that cannot end is worse than
// one whose last upload was cut.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CScheduler;

struct SExitWaits {
    static constexpr uint64_t kBoundMs = 30000;
    std::function<uint64_t()> clock;  // milliseconds; a steady clock when empty
    // One turn of the wait: the thread's queue is pumped. Keyboard and mouse
    // input is dropped before, never dispatched, so the user starts no new
    // work while the old ends. The default sleeps a little and pumps.
    std::function<void()> turn;
    std::function<void(const std::string&)> log;  // the log writer when empty
    uint64_t boundMs = kBoundMs;
};

// Turns while busy() is true. True when it ended within the bound; false
// after it, with "<what>" and status() (when given) logged.
bool WaitWhileBusy(const SExitWaits& waits, const std::string& what, const std::function<bool()>& busy,
                   const std::function<std::string()>& status = {});

// Turns until the named schedulers hold no task, queued or running. False
// after the bound, with each scheduler's count logged.
bool DrainSchedulers(const SExitWaits& waits, const std::vector<std::pair<std::string, CScheduler*>>& schedulers);

// Removes queued keyboard and mouse messages without dispatching them. True
// when a quit request was met among them (it is posted again).
bool DropPendingInput();

// The default turn: queued input removed, then the rest of the queue
// pumped; a quit request ends the turn (it stays queued).
void ExitWaitTurn();
