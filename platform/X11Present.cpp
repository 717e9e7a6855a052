#ifdef QV_HAVE_X11
#include "platform/X11Present.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<int> g_trapped{0};
std::atomic<bool> g_trapping{false};

int OnXError(Display* dpy, XErrorEvent* e) {
    if (g_trapping) {
        ++g_trapped;
        return 0;
    }
    // Errors caused by other clients (windows gone, atoms that do not
    // exist) are routine; they are logged, sparingly so that a client
    // sending garbage cannot flood the log, and never end the viewer.
    static std::atomic<unsigned> count{0};
    unsigned n = ++count;
    if (n <= 20 || n % 1000 == 0) {
        char text[128] = "";
        XGetErrorText(dpy, e->error_code, text, sizeof text);
        std::fprintf(stderr, "qvstation: X error %d (%s), request %d.%d (%u so far)\n", e->error_code, text,
                     e->request_code, e->minor_code, n);
    }
    return 0;
}
}  // namespace

void X11InstallErrorHandler() { XSetErrorHandler(OnXError); }
void X11TrapBegin() {
    g_trapped = 0;
    g_trapping = true;
}
int X11TrapEnd(Display* dpy) {
    XSync(dpy, False);
    g_trapping = false;
    return g_trapped.exchange(0);
}

CX11Presenter::CX11Presenter(Display* dpy, Drawable target, Visual* visual, int depth, EMode mode)
    : m_dpy(dpy), m_target(target), m_visual(visual), m_depth(depth), m_mode(mode) {
    m_gc = XCreateGC(dpy, target, 0, nullptr);
    if (m_mode == kSharedMemory && !XShmQueryExtension(dpy)) m_mode = kPutImage;
}

CX11Presenter::~CX11Presenter() {
    DropSegment();
    if (m_gc) XFreeGC(m_dpy, m_gc);
}

bool CX11Presenter::SharedMemoryUsable(Display* dpy) {
    if (!XShmQueryExtension(dpy)) return false;
    XShmSegmentInfo info{};
    info.shmid = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    if (info.shmid < 0) return false;
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (info.shmaddr == reinterpret_cast<char*>(-1)) return false;
    info.readOnly = False;
    X11TrapBegin();
    XShmAttach(dpy, &info);
    bool ok = X11TrapEnd(dpy) == 0;
    if (ok) XShmDetach(dpy, &info);
    XSync(dpy, False);
    shmdt(info.shmaddr);
    return ok;
}

void CX11Presenter::DropSegment() {
    if (!m_image) return;
    XShmDetach(m_dpy, &m_shm);
    XSync(m_dpy, False);
    m_image->data = nullptr;
    XDestroyImage(m_image);
    m_image = nullptr;
    shmdt(m_shm.shmaddr);
    m_shm = XShmSegmentInfo{};
}

bool CX11Presenter::EnsureSegment(int width, int height) {
    if (m_image && m_image->width == width && m_image->height == height) return true;
    DropSegment();
    m_image = XShmCreateImage(m_dpy, m_visual, static_cast<unsigned>(m_depth), ZPixmap, nullptr, &m_shm,
                              static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!m_image) return false;
    size_t bytes = static_cast<size_t>(m_image->bytes_per_line) * static_cast<size_t>(height);
    m_shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (m_shm.shmid >= 0) {
        m_shm.shmaddr = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
        // Marked for removal at once: it goes when the last user detaches,
        // even if the viewer dies.
        shmctl(m_shm.shmid, IPC_RMID, nullptr);
    }
    if (m_shm.shmid < 0 || m_shm.shmaddr == reinterpret_cast<char*>(-1)) {
        XDestroyImage(m_image);
        m_image = nullptr;
        m_shm = XShmSegmentInfo{};
        return false;
    }
    m_image->data = m_shm.shmaddr;
    m_shm.readOnly = False;
    X11TrapBegin();
    XShmAttach(m_dpy, &m_shm);
    if (X11TrapEnd(m_dpy) != 0) {
        m_image->data = nullptr;
        XDestroyImage(m_image);
        m_image = nullptr;
        shmdt(m_shm.shmaddr);
        m_shm = XShmSegmentInfo{};
        return false;
    }
    return true;
}

void CX11Presenter::Present(const CPixelSurface& surface, const std::vector<RECT>& rects) {
    std::vector<RECT> clipped;
    for (const RECT& rect : rects) {
        RECT r;
        if (IntersectRect(&r, rect, RECT{0, 0, surface.Width(), surface.Height()}) && !r.IsEmpty()) clipped.push_back(r);
    }
    if (clipped.empty()) return;
    if (m_mode == kSharedMemory && !EnsureSegment(surface.Width(), surface.Height()))
        m_mode = kPutImage;  // the server refused the segment: stream instead
    if (m_mode == kSharedMemory) {
        for (const RECT& r : clipped) {
            for (int y = r.top; y < r.bottom; ++y)
                std::memcpy(m_image->data + static_cast<ptrdiff_t>(y) * m_image->bytes_per_line + r.left * 4,
                            surface.Row(y) + r.left * 4, static_cast<size_t>(r.Width()) * 4);
            XShmPutImage(m_dpy, m_target, m_gc, m_image, r.left, r.top, r.left, r.top,
                         static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()), False);
        }
    } else {
        // The image wraps the surface's own rows; Xlib copies them into the requests.
        XImage* image = XCreateImage(m_dpy, m_visual, static_cast<unsigned>(m_depth), ZPixmap, 0,
                                     reinterpret_cast<char*>(surface.Row(0)), static_cast<unsigned>(surface.Width()),
                                     static_cast<unsigned>(surface.Height()), 32, surface.Stride());
        if (!image) return;
        for (const RECT& r : clipped)
            XPutImage(m_dpy, m_target, m_gc, image, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.Width()),
                      static_cast<unsigned>(r.Height()));
        image->data = nullptr;
        XDestroyImage(image);
    }
    // Done when the server has drawn it; the segment is free again.
    XSync(m_dpy, False);
}
#endif
