#pragma once
// The X11 tests' side of the server: a client connection of their own that
// plays the user (XTest input) and other programs (selections, window
// manager requests), and helpers that wait for the viewer's messages or
// the server's events, never for the clock.

// gtest and the layer first: Xlib's macros (None, Bool, Status) would
// clash with their names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 20000) {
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
inline bool WaitXEvent(Display* dpy, const std::function<bool(const XEvent&)>& pred, int timeoutMs = 20000) {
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

// The X window of the viewer window titled so once the server maps it, or 0.
inline Window WaitMapped(Display* dpy, const std::string& title) {
    Window x = 0;
    WaitXEvent(dpy, [&](const XEvent& e) {
        if (e.type == MapNotify && NetName(dpy, e.xmap.window) == title) x = e.xmap.window;
        return x != 0;
    });
    return x;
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

// A test with its own connection to the server (listening for windows
// mapped on the root) and the viewer windows it showed, closed again after.
class X11Fixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto& server = CXvfbServer::Get();
        if (!server.Ok()) GTEST_SKIP() << "X11 backend not tested: " << server.Error();
        ASSERT_STREQ(DisplayBackendName(), "x11");
        m_dpy = XOpenDisplay(server.Name().c_str());
        ASSERT_NE(m_dpy, nullptr);
        m_root = DefaultRootWindow(m_dpy);
        XSelectInput(m_dpy, m_root, SubstructureNotifyMask);
        XSync(m_dpy, False);
        SetVirtualMonitors({});
        Drain();
    }
    void TearDown() override {
        DestroyTestWindows(m_windows);
        SetVirtualMonitors({});
        if (m_dpy) XCloseDisplay(m_dpy);
    }
    // Whether SetUp left the test to go on (not skipped, not failed).
    bool Ready() const { return m_dpy && !IsSkipped() && !HasFatalFailure(); }

    // A shown window and its X window, once the server has mapped it.
    HWND Show(CHandler* h, const std::string& title, RECT r, DWORD style = WS_POPUP, HWND owner = nullptr,
              DWORD ex = 0) {
        HWND w = CreateWindowEx(ex, TestClass(), title.c_str(), style, r.left, r.top, r.Width(), r.Height(), owner, 0, h);
        EXPECT_TRUE(w);
        m_windows.push_back(w);
        ShowWindow(w, SW_SHOW);
        m_x[w] = WaitMapped(m_dpy, title);
        EXPECT_TRUE(m_x[w]) << title;
        return w;
    }

    Display* m_dpy = nullptr;
    Window m_root = 0;
    std::vector<HWND> m_windows;
    std::map<HWND, Window> m_x;
};

// Another program that owns the clipboard and answers requests on a
// connection and thread of its own, as a real one would while the viewer
// waits for it. answer() fills the requested property and returns it, or
// None to refuse the target.
class CSelectionOwner {
public:
    using Answer = std::function<Atom(Display*, const XSelectionRequestEvent&)>;
    CSelectionOwner(const std::string& display, Answer answer) : m_answer(std::move(answer)) {
        m_dpy = XOpenDisplay(display.c_str());
        m_win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_dpy, XInternAtom(m_dpy, "CLIPBOARD", False), m_win, CurrentTime);
        XSync(m_dpy, False);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CSelectionOwner() {
        m_stop = true;
        m_thread.join();
        XCloseDisplay(m_dpy);
    }
    int Answered() const { return m_answered; }

private:
    void Serve() {
        while (!m_stop) {
            while (XPending(m_dpy)) {
                XEvent e;
                XNextEvent(m_dpy, &e);
                if (e.type != SelectionRequest) continue;
                auto& r = e.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = m_answer(m_dpy, r);
                reply.xselection.time = r.time;
                XSendEvent(m_dpy, r.requestor, False, NoEventMask, &reply);
                XFlush(m_dpy);
                ++m_answered;
            }
            pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
            poll(&p, 1, 20);
        }
    }

    Answer m_answer;
    Display* m_dpy;
    Window m_win;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

// Another program that drags a text onto a window by the X drag-and-drop
// protocol, on a connection and thread of its own: it owns the drag's
// selection, enters with two text types, moves to one point (`moves`
// times), drops there once the target answered, and serves the target's
// request for the text.
// `done` runs on its thread at the end (to wake a waiting viewer thread).
class CTextDragSource {
public:
    struct SResult {
        bool answered = false, accepted = false;  // the status after the move
        bool finished = false, dropAccepted = false;
        std::string dropAction;
    };
    CTextDragSource(const std::string& display, std::string text, Window target, POINT at,
                    std::function<void()> done = {}, int moves = 1)
        : m_text(std::move(text)), m_target(target), m_at(at), m_onDone(std::move(done)), m_moves(moves) {
        m_dpy = XOpenDisplay(display.c_str());
        if (m_dpy) m_thread = std::thread([this] { Run(); });
    }
    ~CTextDragSource() {
        if (m_thread.joinable()) m_thread.join();
        if (m_dpy) XCloseDisplay(m_dpy);
    }
    bool Done() const { return m_done; }
    // Once Done().
    SResult Result() const { return m_result; }

private:
    Atom A(const char* name) { return XInternAtom(m_dpy, name, False); }
    void Send(const char* message, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = m_target;
        e.xclient.message_type = A(message);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(m_win);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(m_dpy, m_target, False, NoEventMask, &e);
        XFlush(m_dpy);
    }
    // Serves requests until the target sends `message` (or 20 s pass).
    bool Await(const char* message, XClientMessageEvent& got) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(m_dpy)) {
                XEvent e;
                XNextEvent(m_dpy, &e);
                if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent n{};
                    n.xselection.type = SelectionNotify;
                    n.xselection.requestor = r.requestor;
                    n.xselection.selection = r.selection;
                    n.xselection.target = r.target;
                    n.xselection.time = r.time;
                    n.xselection.property = r.property;
                    XChangeProperty(m_dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(m_text.data()), int(m_text.size()));
                    XSendEvent(m_dpy, r.requestor, False, NoEventMask, &n);
                    XFlush(m_dpy);
                } else if (e.type == ClientMessage && e.xclient.message_type == A(message)) {
                    got = e.xclient;
                    return true;
                }
            }
            pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
            poll(&p, 1, 20);
        }
        return false;
    }
    void Run() {
        m_win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_dpy, A("XdndSelection"), m_win, CurrentTime);
        Send("XdndEnter", 5L << 24, static_cast<long>(A("UTF8_STRING")),
             static_cast<long>(A("text/plain;charset=utf-8")), 0);
        // `moves` positions at the point, each after the status of the one
        // before, as a hand that rests there a moment.
        XClientMessageEvent status{};
        for (int i = 0; i < m_moves; ++i) {
            Send("XdndPosition", 0, (long(m_at.x) << 16) | m_at.y, CurrentTime, static_cast<long>(A("XdndActionCopy")));
            m_result.answered = Await("XdndStatus", status);
            if (!m_result.answered) break;
        }
        m_result.accepted = m_result.answered && (status.data.l[1] & 1);
        Send("XdndDrop", 0, CurrentTime, 0, 0);
        XClientMessageEvent finished{};
        m_result.finished = Await("XdndFinished", finished);
        m_result.dropAccepted = m_result.finished && (finished.data.l[1] & 1);
        if (m_result.finished && finished.data.l[2]) {
            char* name = XGetAtomName(m_dpy, static_cast<Atom>(finished.data.l[2]));
            if (name) m_result.dropAction = name;
            if (name) XFree(name);
        }
        XDestroyWindow(m_dpy, m_win);
        XFlush(m_dpy);
        m_done = true;
        if (m_onDone) m_onDone();
    }

    std::string m_text;
    Window m_target;
    POINT m_at;
    std::function<void()> m_onDone;
    int m_moves;
    Display* m_dpy = nullptr;
    Window m_win = 0;
    SResult m_result;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// Another program's window that takes dragged text by the X drag-and-drop
// protocol (version 5), on a connection and thread of its own: it answers
// each position with its status (taking the action asked for, or
// refusing), and at a drop reads the text as UTF8_STRING and says it
// finished. What it saw is read once Dropped() or after the drag;
// `heard` runs on its thread after each message (to wake a waiting viewer
// thread).
class CTextDropTarget {
public:
    struct SSeen {
        int enters = 0, positions = 0, leaves = 0, drops = 0;
        std::vector<std::string> types;  // offered at the enter
        std::string action;              // asked for at the last position
        std::optional<std::string> text;  // read at the drop
    };
    CTextDropTarget(const std::string& display, RECT at, bool takes, std::function<void()> heard = {})
        : m_takes(takes), m_heard(std::move(heard)) {
        m_dpy = XOpenDisplay(display.c_str());
        if (!m_dpy) return;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.event_mask = PropertyChangeMask;
        m_win = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), at.left, at.top, static_cast<unsigned>(at.Width()),
                              static_cast<unsigned>(at.Height()), 0, CopyFromParent, InputOutput, CopyFromParent,
                              CWOverrideRedirect | CWEventMask, &a);
        long version = 5;
        XChangeProperty(m_dpy, m_win, A("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&version), 1);
        XMapRaised(m_dpy, m_win);
        XSync(m_dpy, False);
        m_thread = std::thread([this] { Run(); });
    }
    ~CTextDropTarget() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_dpy) XCloseDisplay(m_dpy);
    }
    bool Ok() const { return m_dpy && m_win; }
    Window XWindow() const { return m_win; }
    bool Dropped() const { return m_dropped; }
    SSeen Seen() {
        std::lock_guard lock(m_lock);
        return m_seen;
    }

private:
    Atom A(const char* name) { return XInternAtom(m_dpy, name, False); }
    std::string Name(Atom a) {
        char* n = a ? XGetAtomName(m_dpy, a) : nullptr;
        std::string out = n ? n : "";
        if (n) XFree(n);
        return out;
    }
    void Answer(Window source, const char* message, long l1, long l2, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = source;
        e.xclient.message_type = A(message);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(m_win);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[4] = l4;
        XSendEvent(m_dpy, source, False, NoEventMask, &e);
        XFlush(m_dpy);
    }
    // The drag's text as UTF8_STRING, read at the drop's time.
    std::optional<std::string> ReadText(Time time) {
        XConvertSelection(m_dpy, A("XdndSelection"), A("UTF8_STRING"), A("QV_TEST_DROP"), m_win, time);
        XFlush(m_dpy);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            while (XPending(m_dpy)) {
                XEvent e;
                XNextEvent(m_dpy, &e);
                if (e.type != SelectionNotify) continue;
                if (e.xselection.property == None) return std::nullopt;
                Atom type;
                int format;
                unsigned long count = 0, after;
                unsigned char* data = nullptr;
                std::optional<std::string> text;
                if (XGetWindowProperty(m_dpy, m_win, e.xselection.property, 0, 1 << 16, True, AnyPropertyType, &type,
                                       &format, &count, &after, &data) == Success && data)
                    text = std::string(reinterpret_cast<char*>(data), count);
                if (data) XFree(data);
                return text;
            }
            pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
            poll(&p, 1, 20);
        }
        return std::nullopt;
    }
    void Run() {
        while (!m_stop) {
            while (XPending(m_dpy)) {
                XEvent e;
                XNextEvent(m_dpy, &e);
                if (e.type != ClientMessage || e.xclient.window != m_win) continue;
                const auto& c = e.xclient;
                const Window source = static_cast<Window>(c.data.l[0]);
                std::lock_guard lock(m_lock);
                if (c.message_type == A("XdndEnter")) {
                    ++m_seen.enters;
                    m_seen.types.clear();
                    if (c.data.l[1] & 1) {
                        Atom type;
                        int format;
                        unsigned long count = 0, after;
                        unsigned char* data = nullptr;
                        if (XGetWindowProperty(m_dpy, source, A("XdndTypeList"), 0, 64, False, XA_ATOM, &type, &format,
                                               &count, &after, &data) == Success && data)
                            for (unsigned long i = 0; i < count; ++i)
                                m_seen.types.push_back(Name(reinterpret_cast<Atom*>(data)[i]));
                        if (data) XFree(data);
                    } else {
                        for (int i = 2; i < 5; ++i)
                            if (c.data.l[i]) m_seen.types.push_back(Name(static_cast<Atom>(c.data.l[i])));
                    }
                } else if (c.message_type == A("XdndPosition")) {
                    ++m_seen.positions;
                    m_seen.action = Name(static_cast<Atom>(c.data.l[4]));
                    Answer(source, "XdndStatus", m_takes ? 1 : 0, 0, m_takes ? c.data.l[4] : 0);
                } else if (c.message_type == A("XdndLeave")) {
                    ++m_seen.leaves;
                } else if (c.message_type == A("XdndDrop")) {
                    ++m_seen.drops;
                    if (m_takes) m_seen.text = ReadText(static_cast<Time>(c.data.l[2]));
                    const bool took = m_takes && m_seen.text.has_value();
                    Answer(source, "XdndFinished", took ? 1 : 0, took ? static_cast<long>(A(m_seen.action.c_str())) : 0,
                           0);
                    m_dropped = true;
                }
                if (m_heard) m_heard();
            }
            pollfd p{ConnectionNumber(m_dpy), POLLIN, 0};
            poll(&p, 1, 20);
        }
    }

    bool m_takes;
    std::function<void()> m_heard;
    Display* m_dpy = nullptr;
    Window m_win = 0;
    std::mutex m_lock;
    SSeen m_seen;
    std::atomic<bool> m_stop{false}, m_dropped{false};
    std::thread m_thread;
};

}  // namespace qvtest
