#pragma once
// Driving the mouse areas of a preview panel without its window: the
// buttons are held as the platform's key state and the codes the panel
// routes go straight to its tracker manager, on the driven clock.
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "viewport/TrackerManager.h"

namespace previewtest {

struct PreviewClock {
    PreviewClock() {
        ResetInput();
        SetDrivenClock(true);
    }
    ~PreviewClock() {
        ResetInput();
        SetDrivenClock(false);
    }
};

// Holds the buttons as the platform's key state and sends the codes the
// preview panel routes to its tracker manager.
struct PreviewDriver {
    CTrackerManager& trackers;
    void Down(UINT button, POINT at) {
        InjectMouseButton(button, true);
        trackers.OnMouseMessage(Code(button, true), at, 0);
    }
    void Up(UINT button, POINT at) {
        InjectMouseButton(button, false);
        trackers.OnMouseMessage(Code(button, false), at, 0);
    }
    void Move(POINT at) { trackers.OnMouseMessage(kTrackMove, at, 0); }
    // A press, then moves to `to` in steps (after the 100 ms wait), the release.
    void Drag(UINT button, POINT from, POINT to, int steps = 4) {
        Down(button, from);
        AdvanceDrivenClock(150);
        Move(from);
        for (int i = 1; i <= steps; ++i)
            Move(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
        Up(button, to);
    }
    static int Code(UINT button, bool down) {
        const int base = button == VK_LBUTTON ? 0 : button == VK_RBUTTON ? 1 : 2;
        return down ? base : base + 8;
    }
};

}  // namespace previewtest
