#pragma once
// The X11 tests' side of the server: a client connection of their own that
// plays the user (XTest input) and other programs (selections, window
// manager requests), and helpers that wait for the viewer's messages or
// the server's events, never for the clock.

// gtest and the layer first: Xlib's macros (None, Bool, Status) would
// clash with their names.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>

#include "../TestWindows.h"
#include "XvfbServer.h"
#include "platform/MessageQueue.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

namespace qvtest {

// Dispatches the viewer's messages until done() or the time is up; waits
// on the message queue in between.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Drain();
        if (done()) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        WaitMessageTimeout(static_cast<unsigned>(left.count()));
    }
}

// Waits for an event on the test's connection that pred accepts, pumping
// the viewer's messages meanwhile (its windows may have to paint first).
inline bool WaitXEvent(Display* dpy, const std::function<bool(const XEvent&)>& pred, int timeoutMs = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        while (XPending(dpy)) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (pred(e)) return true;
        }
        Drain();
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Either side may have something new: the server's socket is polled
        // briefly, then the viewer's queue.
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 5))) == 0)
            WaitMessageTimeout(static_cast<unsigned>(std::min<long>(left.count(), 5)));
    }
}

inline std::string NetName(Display* dpy, Window w) {
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &n, &after, &data) == Success && data) {
        out.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
    }
    return out;
}

// The X window that shows a viewer window of this title, or 0.
inline Window FindByTitle(Display* dpy, const std::string& title) {
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !found; ++i)
            if (NetName(dpy, children[i]) == title) found = children[i];
        if (children) XFree(children);
    }
    return found;
}

inline RECT ServerRect(Display* dpy, Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return RECT{x, y, x + a.width, y + a.height};
}

// The screen's pixels in a rectangle, 0x00RRGGBB.
inline std::vector<uint32_t> ScreenPixels(Display* dpy, const RECT& r) {
    std::vector<uint32_t> out;
    XImage* img = XGetImage(dpy, DefaultRootWindow(dpy), r.left, r.top, static_cast<unsigned>(r.Width()),
                            static_cast<unsigned>(r.Height()), AllPlanes, ZPixmap);
    if (!img) return out;
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x) out.push_back(static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFFu);
    XDestroyImage(img);
    return out;
}

}  // namespace qvtest
