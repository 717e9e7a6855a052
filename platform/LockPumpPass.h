#pragma once
// Inside the platform layer: the message loops' view of the lock pump's pass
// depth (see InLockPumpPass in platform/Sync.h).

// A modal loop run from inside a pass (a dialog that a worker's sent request
// opens) is a loop of its own: what it dispatches is not deferred, or the
// dialog would never get the work that answers or ends it. Held for the
// loop's length; the pass depth comes back after it.
class CModalLoopScope {
public:
    CModalLoopScope();
    ~CModalLoopScope();
    CModalLoopScope(const CModalLoopScope&) = delete;
    CModalLoopScope& operator=(const CModalLoopScope&) = delete;

private:
    int m_outerDepth;
};
