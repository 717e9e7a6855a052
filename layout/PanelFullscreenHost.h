#pragma once
// What a grid-cell panel needs to be shown on its whole monitor: a window
// of the frames that carries the panel over the monitor of its page and
// gives it back. The application installs its implementation; without one
// panels maximise only within their page.
#include "platform/Types.h"

class IPanelFullscreenHost {
public:
    // Moves `panel` into a window over the whole monitor that shows `page`;
    // false when it cannot (the panel stays where it was).
    virtual bool CarryPanel(HWND panel, HWND page) = 0;
    // Gives the panel back to its page on its former rectangle.
    virtual void ReleasePanel(HWND panel) = 0;

protected:
    ~IPanelFullscreenHost() = default;
};

void SetPanelFullscreenHost(IPanelFullscreenHost* host);
IPanelFullscreenHost* GetPanelFullscreenHost();
