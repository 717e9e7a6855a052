#pragma once
// How pop-ups learn of clicks anywhere in their frame, to close themselves: a
// frame keeps listeners and tells them of every button press in its child
// windows and in its non-client area, newest listener first. A pop-up finds
// its frame's notifier by walking up its parent (owner) chain.

#include <cstddef>
#include <vector>

#include "platform/Types.h"

class CWindowObject;

class IFrameNotify {
public:
    // window: the window object under the click (null when it has none).
    virtual void OnFrameClick(CWindowObject* window, const POINT* screen) = 0;
    virtual void OnFrameActivate(UINT /*state*/, HWND /*other*/, bool /*minimized*/) {}

protected:
    ~IFrameNotify() = default;
};

class IFrameNotifier {
public:
    virtual void AddFrameNotify(IFrameNotify* listener) = 0;
    virtual void RemoveFrameNotify(IFrameNotify* listener) = 0;
    virtual size_t GetHeadPosition() const = 0;
    // The listener at the position; the position moves on (past the end: null).
    virtual IFrameNotify* GetNext(size_t& position) const = 0;
    virtual HWND GetFrameWnd() = 0;

protected:
    ~IFrameNotifier() = default;
};

class CFrameNotifier : public IFrameNotifier {
public:
    // Appended at the end; a listener may be added twice.
    void AddFrameNotify(IFrameNotify* listener) override { m_listeners.push_back(listener); }
    // The first entry equal to it; nothing when absent.
    void RemoveFrameNotify(IFrameNotify* listener) override;
    size_t GetHeadPosition() const override { return 0; }
    IFrameNotify* GetNext(size_t& position) const override;
    size_t ListenerCount() const { return m_listeners.size(); }

    // From the frame's WM_PARENTNOTIFY (point in the frame's client
    // coordinates): button presses only.
    void NotifyParentClick(UINT event, LPARAM packedPoint);
    // From the frame's non-client button-down handlers.
    void NotifyNcClick(UINT hitTest, POINT screen);
    void NotifyNcXClick(UINT flags, UINT hitTest, POINT screen);

private:
    void TellAll(CWindowObject* window, POINT screen);
    std::vector<IFrameNotify*> m_listeners;  // not owned
};

// For a pop-up's own WM_PARENTNOTIFY (point in the client coordinates of
// `popup`): a button press inside the pop-up is told to the other listeners
// of its frame's notifier, so that the frame's other pop-ups close; `self`
// is not told.
void TellOtherPopupsOfClick(IFrameNotifier* notifier, IFrameNotify* self, HWND popup, WPARAM event,
                            LPARAM packedPoint);

// The notifier of the nearest window above `hwnd` (not hwnd itself) whose
// window object is a frame notifier; null when there is none.
IFrameNotifier* FindFrameNotifier(HWND hwnd);
