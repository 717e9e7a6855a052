/*
 * Draws the changed rectangles of a pixel surface on an X drawable. A surface made by
 * X11CreateSharedSurface is already in memory the server has attached and is drawn from there;
 * others are copied into the presenter's own segment or streamed through the connection. A map
 * from surface to segment tells Present which case it has. Whether the server accepted a segment
 * shows only as an asynchronous X error, so each attach runs between X11TrapBegin and X11TrapEnd,
 * which count errors only once X11InstallErrorHandler has run.
 */
#ifdef QV_HAVE_X11
#include "platform/X11Present.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {
// Both are process-wide because Xlib has one error handler for all connections. Traps do not nest:
// a second begin clears the count of the first.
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
    // Logs errors 1 to 20, then the 1000th, the 2000th and so on.
    if (n <= 20 || n % 1000 == 0) {
        char text[128] = "";
        XGetErrorText(dpy, e->error_code, text, sizeof text);
        std::fprintf(stderr, "qvstation: X error %d (%s), request %d.%d (%u so far)\n", e->error_code, text,
                     e->request_code, e->minor_code, n);
    }
    return 0;
}
}  // namespace

// Xlib's default handler ends the process on a protocol error; this one returns, so the program
// goes on.
void X11InstallErrorHandler() { XSetErrorHandler(OnXError); }
void X11TrapBegin() {
    g_trapped = 0;
    g_trapping = true;
}
int X11TrapEnd(Display* dpy) {
    // Requests are buffered and their errors arrive later. The round trip brings them in while the
    // trap is still on; without it a refused attach would look like a success.
    XSync(dpy, False);
    g_trapping = false;
    return g_trapped.exchange(0);
}

namespace {
// The segments of shared surfaces, by surface.
std::mutex g_sharedMutex;
// Keyed by address, so an entry must go before its surface is freed; otherwise a new surface at
// the same address would be taken for a shared one.
std::map<const CPixelSurface*, XShmSegmentInfo> g_shared;

bool SharedSegmentOf(const CPixelSurface& s, XShmSegmentInfo* out) {
    std::lock_guard lock(g_sharedMutex);
    auto it = g_shared.find(&s);
    if (it == g_shared.end()) return false;
    *out = it->second;
    return true;
}
}  // namespace

std::shared_ptr<CPixelSurface> X11CreateSharedSurface(Display* dpy, int width, int height,
                                                      X11ConnectionRunner withConnection) {
    // X coordinates are signed 16-bit, hence 32767. The limit also keeps the stride within an int:
    // at most 131068 bytes.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
    const size_t stride = static_cast<size_t>(width) * 4;
    XShmSegmentInfo info{};
    // 4 bytes more, as owned surfaces have.
    info.shmid = shmget(IPC_PRIVATE, stride * static_cast<size_t>(height) + 4, IPC_CREAT | 0600);
    if (info.shmid < 0) return nullptr;
    info.shmaddr = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    // Comes before the check so that the segment is also released when shmat failed. Linux still
    // lets the server attach by id as long as this process holds its mapping.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (info.shmaddr == reinterpret_cast<char*>(-1)) return nullptr;
    // The server only reads pixels from this segment, so it attaches without write access.
    info.readOnly = True;
    bool attached = false;
    // The runner must have finished the call before it returns: the lambda writes to locals by
    // reference, and the result is read right after.
    withConnection([&] {
        X11TrapBegin();
        XShmAttach(dpy, &info);
        attached = X11TrapEnd(dpy) == 0;
    });
    if (!attached) {
        shmdt(info.shmaddr);
        return nullptr;
    }
    // Fresh segments are zero-filled, as owned surfaces are.
    auto* surface = new CPixelSurface(reinterpret_cast<uint8_t*>(info.shmaddr), width, height, static_cast<int>(stride));
    {
        std::lock_guard lock(g_sharedMutex);
        // Stored after the attach, so the copy includes the server's segment id that XShmAttach
        // filled in and XShmPutImage needs.
        g_shared[surface] = info;
    }
    // Runs on whichever thread drops the last reference, so the display must outlive every shared
    // surface. The map entry goes first, then the surface object, then the server's attachment,
    // and the mapping last.
    return std::shared_ptr<CPixelSurface>(surface, [dpy, info, withConnection](CPixelSurface* s) {
        {
            std::lock_guard lock(g_sharedMutex);
            g_shared.erase(s);
        }
        delete s;
        // The captured info is const inside the lambda, while XShmDetach takes a non-const
        // pointer.
        XShmSegmentInfo seg = info;
        withConnection([&] {
            XShmDetach(dpy, &seg);
            XSync(dpy, False);
        });
        shmdt(seg.shmaddr);
    });
}

CX11Presenter::CX11Presenter(Display* dpy, Drawable target, Visual* visual, int depth, EMode mode)
    : m_dpy(dpy), m_target(target), m_visual(visual), m_depth(depth), m_mode(mode) {
    m_gc = XCreateGC(dpy, target, 0, nullptr);
    // The mode only ever steps down to kPutImage, here or in Present.
    if (m_mode == kSharedMemory && !XShmQueryExtension(dpy)) m_mode = kPutImage;
}

CX11Presenter::~CX11Presenter() {
    DropSegment();
    if (m_gc) XFreeGC(m_dpy, m_gc);
}

// Tries a real attach, since a server can offer the extension and still be unable to reach this
// process's memory, as over a forwarded connection.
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

// A non-null m_image means that a segment is mapped here and attached by the server, so it alone
// decides whether there is anything to release.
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

// Keeps the segment while the size is unchanged and builds a new one otherwise. Each failure
// undoes the steps taken so far and leaves m_image null.
bool CX11Presenter::EnsureSegment(int width, int height) {
    if (m_image && m_image->width == width && m_image->height == height) return true;
    DropSegment();
    // The image keeps the pointer to m_shm and later puts read the segment id through it, so it
    // must be a member and not a local.
    m_image = XShmCreateImage(m_dpy, m_visual, static_cast<unsigned>(m_depth), ZPixmap, nullptr, &m_shm,
                              static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!m_image) return false;
    // Uses the row length Xlib chose, which may include padding.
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
        // Clipping keeps the row copies below inside the surface. On a 100 by 50 surface, {90, 40,
        // 120, 60} becomes {90, 40, 100, 50}.
        if (IntersectRect(&r, rect, RECT{0, 0, surface.Width(), surface.Height()}) && !r.IsEmpty()) clipped.push_back(r);
    }
    if (clipped.empty()) return;
    XShmSegmentInfo shared{};
    if (m_depth == 24 && SharedSegmentOf(surface, &shared)) {
        // The surface is the segment: the server reads the painted pixels.
        XImage* image = XShmCreateImage(m_dpy, m_visual, static_cast<unsigned>(m_depth), ZPixmap, shared.shmaddr,
                                        &shared, static_cast<unsigned>(surface.Width()),
                                        static_cast<unsigned>(surface.Height()));
        // The server steps through rows by the image's own row length, so a different stride would
        // skew the picture; such a surface takes the copying path below.
        if (image && image->bytes_per_line == surface.Stride()) {
            for (const RECT& r : clipped)
                XShmPutImage(m_dpy, m_target, m_gc, image, r.left, r.top, r.left, r.top,
                             static_cast<unsigned>(r.Width()), static_cast<unsigned>(r.Height()), False);
            image->data = nullptr;
            XDestroyImage(image);
            // Done when drawn: the window's thread may paint into it again.
            XSync(m_dpy, False);
            return;
        }
        if (image) {
            image->data = nullptr;
            XDestroyImage(image);
        }
    }
    if (m_mode == kSharedMemory && !EnsureSegment(surface.Width(), surface.Height()))
        m_mode = kPutImage;  // the server refused the segment: stream instead
    if (m_mode == kSharedMemory) {
        for (const RECT& r : clipped) {
            // Copies just the changed columns, at 4 bytes a pixel: left 10 and width 20 copy 80
            // bytes from offset 40 of each row.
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
        // XDestroyImage would free the data, which belongs to the surface.
        image->data = nullptr;
        XDestroyImage(image);
    }
    // Done when the server has drawn it; the segment is free again.
    XSync(m_dpy, False);
}
#endif
