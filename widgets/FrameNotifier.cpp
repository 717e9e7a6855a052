/*
 * Turns button presses reported to a frame into OnFrameClick calls on its registered listeners.
 * The Notify methods bring a press to one form, a window object and a screen point, and hand it to
 * TellAll. A press inside a pop-up goes through TellOtherPopupsOfClick instead, which reads the
 * list through the IFrameNotifier interface and leaves the sender out. Both paths walk a copy of
 * the list, since a listener may remove itself during the call.
 */
#include "widgets/FrameNotifier.h"

#include <algorithm>

#include "platform/WindowObject.h"

void CFrameNotifier::RemoveFrameNotify(IFrameNotify* listener) {
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it != m_listeners.end()) m_listeners.erase(it);
}

IFrameNotify* CFrameNotifier::GetNext(size_t& position) const {
    if (position >= m_listeners.size()) return nullptr;
    return m_listeners[position++];
}

void CFrameNotifier::TellAll(CWindowObject* window, POINT screen) {
    // A listener may leave (close itself) while it is told: work on a copy and
    // skip those already gone.
    const std::vector<IFrameNotify*> listeners = m_listeners;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) {
        // An entry counts as present while an equal pointer is left, so a listener added twice and
        // removed once during the round is still told for both copies.
        if (std::find(m_listeners.begin(), m_listeners.end(), *it) == m_listeners.end()) continue;
        (*it)->OnFrameClick(window, &screen);
    }
}

void CFrameNotifier::NotifyParentClick(UINT event, LPARAM packed) {
    if (m_listeners.empty()) return;
    // Only the low word is the message code; for an X button the high word tells which one, so the
    // whole value would not match.
    const UINT code = LOWORD(static_cast<uintptr_t>(event));
    if (code != WM_LBUTTONDOWN && code != WM_RBUTTONDOWN && code != WM_MBUTTONDOWN && code != WM_XBUTTONDOWN) return;
    // The halves are signed 16-bit values: 0xFFF6 must become -10, not 65526, for a point left of
    // or above the client origin.
    POINT p{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(packed))),
            static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(packed)))};
    // The message carries the frame's client coordinates; the window lookup
    // and the listeners work on the screen.
    if (HWND frame = GetFrameWnd()) ClientToScreen(frame, &p);
    TellAll(CWindowObject::FromHandle(WindowFromPoint(p)), p);
}

void CFrameNotifier::NotifyNcClick(UINT, POINT screen) {
    if (m_listeners.empty()) return;
    // A non-client press already comes in screen coordinates and belongs to the frame itself, so
    // no lookup by point is made.
    TellAll(CWindowObject::FromHandle(GetFrameWnd()), screen);
}

void CFrameNotifier::NotifyNcXClick(UINT, UINT, POINT screen) {
    if (m_listeners.empty()) return;
    TellAll(CWindowObject::FromHandle(GetFrameWnd()), screen);
}

void TellOtherPopupsOfClick(IFrameNotifier* notifier, IFrameNotify* self, HWND popup, WPARAM event,
                            LPARAM packed) {
    const UINT code = LOWORD(static_cast<uintptr_t>(event));
    if (!notifier || (code != WM_LBUTTONDOWN && code != WM_RBUTTONDOWN && code != WM_MBUTTONDOWN &&
                      code != WM_XBUTTONDOWN))
        return;
    POINT p{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)};
    ClientToScreen(popup, &p);
    CWindowObject* under = CWindowObject::FromHandle(WindowFromPoint(p));
    // Collected first: a listener told may close and leave the list.
    std::vector<IFrameNotify*> others;
    size_t at = notifier->GetHeadPosition();
    while (IFrameNotify* listener = notifier->GetNext(at))
        if (listener != self) others.push_back(listener);
    for (IFrameNotify* listener : others) listener->OnFrameClick(under, &p);
}

IFrameNotifier* FindFrameNotifier(HWND hwnd) {
    if (!hwnd) return nullptr;
    // dynamic_cast of a null pointer gives null, so windows without a window object are passed
    // over and the walk goes on upwards.
    for (HWND h = GetParent(hwnd); h; h = GetParent(h))
        if (auto* notifier = dynamic_cast<IFrameNotifier*>(CWindowObject::FromHandle(h))) return notifier;
    return nullptr;
}
