#pragma once
// Putting a window surface's pixels on an X drawable. Two ways: plain
// XPutImage, which streams the pixels through the socket, and MIT-SHM, where
// the server reads them from a shared segment (local servers only). Only
// with X11 in the build (QV_HAVE_X11).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/Gdi.h"

class CX11Presenter {
public:
    enum EMode { kPutImage, kSharedMemory };
    // depth 24 (or 32 for an ARGB visual); the surface's pixels are 32-bit
    // native-endian ARGB, the layout of the usual TrueColor visuals. The
    // caller serialises the calls on the connection.
    CX11Presenter(Display* dpy, Drawable target, Visual* visual, int depth, EMode mode);
    ~CX11Presenter();
    CX11Presenter(const CX11Presenter&) = delete;
    CX11Presenter& operator=(const CX11Presenter&) = delete;

    // Whether shared memory works with this server (local, extension
    // present, segment attachable).
    static bool SharedMemoryUsable(Display* dpy);

    EMode Mode() const { return m_mode; }
    // Copies the rectangles (clipped to the surface) to the same place on
    // the target and returns when the server has drawn them (with shared
    // memory the segment may then be reused): one round trip for all.
    void Present(const CPixelSurface& surface, const RECT& rect) { Present(surface, std::vector<RECT>{rect}); }
    void Present(const CPixelSurface& surface, const std::vector<RECT>& rects);

private:
    bool EnsureSegment(int width, int height);
    void DropSegment();

    Display* m_dpy;
    Drawable m_target;
    Visual* m_visual;
    int m_depth;
    EMode m_mode;
    GC m_gc = nullptr;
    XShmSegmentInfo m_shm{};
    XImage* m_image = nullptr;
};

// A window surface whose pixels live in a shared segment that the server
// reads directly, so presenting copies nothing on this side. Null when the
// server cannot attach it (remote, no MIT-SHM). withConnection runs its
// argument holding the caller's connection lock; the surface's deleter
// uses it too, so the last reference must not go while that lock is held.
using X11ConnectionRunner = std::function<void(const std::function<void()>&)>;
std::shared_ptr<CPixelSurface> X11CreateSharedSurface(Display* dpy, int width, int height,
                                                      X11ConnectionRunner withConnection);

// A trap for protocol errors on the caller's connection: errors between
// Begin and End are counted instead of reported (the handler Xlib would
// call ends the process). Not reentrant; callers serialise.
void X11InstallErrorHandler();
void X11TrapBegin();
// Syncs and returns the number of errors since Begin.
int X11TrapEnd(Display* dpy);
