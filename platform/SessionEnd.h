#pragma once
// The end of the desktop session. The session manager here ends a program
// with SIGTERM rather than by asking its windows, so the program turns that
// into WM_QUERYENDSESSION and WM_ENDSESSION for a window of its own
// (SendSessionEnd). Every top-level window of the program may hear the
// query; only the first one acts on it, the others agree at once, and only
// the first one to hear WM_ENDSESSION passes it on. User-interface thread.

#include <functional>

#include "platform/Types.h"

class CSessionEnd {
public:
    // WM_QUERYENDSESSION: the first call marks the session as ending and
    // answers with `act` (TRUE: the program may end); later calls answer TRUE.
    // A refusal leaves the session running: the next query acts again.
    static LRESULT Query(const std::function<LRESULT()>& act);
    // WM_ENDSESSION: true for the first window that hears it.
    static bool TakeEnd();
    static bool IsEnding();
    // The query, then WM_ENDSESSION with its answer, sent to `window`;
    // returns the answer.
    static bool SendSessionEnd(HWND window);
    // A new session (a program that keeps running after a refused end, and tests).
    static void Reset();
};
