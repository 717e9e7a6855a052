#pragma once
// Worker thread priorities. The scheduler speaks in the priority steps of its
// design (idle -15, lowest -2, below normal -1, normal 0, above normal 1,
// highest 2, time critical 15); on Linux they become nice values of the thread
// under the ordinary time-sharing policy.
//
// An unprivileged thread may raise its nice value but not lower it again below
// the floor its RLIMIT_NICE allows (20 - limit; -20 with CAP_SYS_NICE). A
// worker that was parked at "idle" must come back to "normal" for its next
// task, so every step is clamped to that floor, and when even the process's
// own nice value lies below the floor (the default limit of 0) priorities are
// left alone entirely rather than applied one way only.

#include <cstdint>

enum EThreadPriority : int32_t {
    kThreadPriorityIdle = -15,
    kThreadPriorityLowest = -2,
    kThreadPriorityBelowNormal = -1,
    kThreadPriorityNormal = 0,
    kThreadPriorityAboveNormal = 1,
    kThreadPriorityHighest = 2,
    kThreadPriorityTimeCritical = 15,
};

// The nice value a step maps to, for a process running at baseNice whose
// threads may not go below floorNice; kNoNiceChange when nothing may be set.
constexpr int kNoNiceChange = 100;
int NiceForThreadPriority(int32_t priority, int baseNice, int floorNice);

// The calling thread's kernel id, for SetThreadPriorityOf.
int32_t CurrentThreadTid();

// Applies a step to a thread (by kernel id). Returns false when the kernel
// refused or adjustment is off for this process.
bool SetThreadPriorityOf(int32_t tid, int32_t priority);

// Whether this process can move worker priorities both ways (see above).
bool ThreadPrioritiesAdjustable();
