#include "platform/SessionEnd.h"

#include "platform/Messages.h"
#include "platform/Window.h"

namespace {
bool g_queried = false;
bool g_ended = false;
}  // namespace

LRESULT CSessionEnd::Query(const std::function<LRESULT()>& act) {
    if (g_queried) return TRUE;
    // Marked first: the exit path below may send the query to other windows.
    g_queried = true;
    const LRESULT answer = act ? act() : TRUE;
    // Refused: the session goes on, and its next end is asked again.
    if (!answer) g_queried = false;
    return answer;
}

bool CSessionEnd::TakeEnd() {
    if (g_ended) return false;
    g_ended = true;
    return true;
}

bool CSessionEnd::IsEnding() { return g_queried; }

bool CSessionEnd::SendSessionEnd(HWND window) {
    if (!window || !IsWindow(window)) return false;
    const bool agreed = SendMessage(window, WM_QUERYENDSESSION, 0, 0) != 0;
    if (IsWindow(window)) SendMessage(window, WM_ENDSESSION, agreed ? TRUE : FALSE, 0);
    return agreed;
}

void CSessionEnd::Reset() {
    g_queried = false;
    g_ended = false;
}
