#pragma once
// Dispatches every message queued for the calling thread, so a test sees
// what posted messages did before it checks.
#include "platform/MessageQueue.h"

inline void DrainThreadMessages() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}
