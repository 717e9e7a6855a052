#include "X11TestSupport.h"

#include <atomic>
#include <random>
#include <thread>

#include "platform/Clipboard.h"
#include "platform/Display.h"
#include "platform/Window.h"

#include <X11/keysym.h>

using namespace qvtest;

namespace {

// Another program that owns the clipboard and answers with garbage: atoms
// that do not exist, an incremental transfer that never comes, random bytes
// as PNG, a BMP whose header claims a giant image.
CSelectionOwner::Answer HostileProgram() {
    return [rng = std::mt19937(3)](Display* dpy, const XSelectionRequestEvent& r) mutable -> Atom {
        auto atom = [&](const char* n) { return XInternAtom(dpy, n, False); };
        if (r.target == atom("TARGETS")) {
            std::vector<long> list;
            for (int i = 0; i < 400; ++i) list.push_back(static_cast<long>(0x00F00000u + (rng() & 0xFFFFu)));
            for (const char* n : {"UTF8_STRING", "image/png", "image/bmp"}) list.push_back(static_cast<long>(atom(n)));
            XChangeProperty(dpy, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
        } else if (r.target == atom("UTF8_STRING")) {
            long size = 1 << 20;  // promised in pieces that never come
            XChangeProperty(dpy, r.requestor, r.property, atom("INCR"), 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&size), 1);
        } else if (r.target == atom("image/png")) {
            std::vector<uint8_t> junk(100000);
            for (auto& b : junk) b = static_cast<uint8_t>(rng());
            const uint8_t sig[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
            std::copy(std::begin(sig), std::end(sig), junk.begin());
            XChangeProperty(dpy, r.requestor, r.property, r.target, 8, PropModeReplace, junk.data(),
                            static_cast<int>(junk.size()));
        } else if (r.target == atom("image/bmp")) {
            std::vector<uint8_t> bmp(54, 0);
            bmp[0] = 'B';
            bmp[1] = 'M';
            bmp[10] = 54;
            bmp[14] = 40;
            for (int i : {18, 19, 20, 22, 23, 24}) bmp[static_cast<size_t>(i)] = 0xFF;  // 16M x 16M
            bmp[28] = 32;
            XChangeProperty(dpy, r.requestor, r.property, r.target, 8, PropModeReplace, bmp.data(),
                            static_cast<int>(bmp.size()));
        }
        return r.property;
    };
}

// What other clients send cannot crash the viewer or make it hang: garbage
// clipboard data is refused, forged requests and messages are answered or
// ignored, and the windows keep taking input.
class X11HostileClientTest : public X11Fixture {};

TEST_F(X11HostileClientTest, GarbageFromOtherClientsIsRefusedAndTheViewerCarriesOn) {
    auto& server = CXvfbServer::Get();
    Display* dpy = m_dpy;
    CHandler h;
    h.only = {WM_CHAR, WM_CLIPBOARDUPDATE, WM_CLOSE};
    h.fn = [](HWND, UINT msg, WPARAM, LPARAM, LRESULT& r) { return msg == WM_CLOSE && (r = 0, true); };
    HWND w = Show(&h, "hostile", {50, 50, 250, 150});
    Window x = m_x[w];
    ASSERT_NE(x, 0u);
    AddClipboardFormatListener(w);
    {
        CSelectionOwner owner(server.Name(), HostileProgram());
        ASSERT_TRUE(PumpUntil([&] { return !h.Of(WM_CLIPBOARDUPDATE).empty(); }));
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));  // it says so, at least
        std::string text;
        EXPECT_FALSE(GetClipboardText(&text));  // the pieces never come: given up
        ASSERT_TRUE(OpenClipboard(w));
        std::vector<uint8_t> data;
        EXPECT_FALSE(GetClipboardData(CF_DIB, &data));  // random PNG, giant BMP: refused
        EXPECT_FALSE(GetClipboardData(ClipboardFormatPng(), &data));
        CloseClipboard();
        EXPECT_GT(owner.Answered(), 3);
    }
    // Forged requests to the viewer's clipboard window and odd messages to
    // its windows.
    ASSERT_TRUE(SetClipboardText(w, "ours"));
    XSync(dpy, False);
    Window ours = XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False));
    ASSERT_NE(ours, 0u);
    std::mt19937 rng(11);
    for (int i = 0; i < 200; ++i) {
        XEvent e{};
        e.xselectionrequest.type = SelectionRequest;
        e.xselectionrequest.owner = ours;
        e.xselectionrequest.requestor = i % 3 ? static_cast<Window>(rng() & 0x3FFFFFFu) : x;
        e.xselectionrequest.selection = XInternAtom(dpy, "CLIPBOARD", False);
        e.xselectionrequest.target = i % 2 ? static_cast<Atom>(rng() & 0xFFFFu) : XInternAtom(dpy, "UTF8_STRING", False);
        e.xselectionrequest.property = i % 5 ? static_cast<Atom>(rng() & 0xFFFu) : None;
        XSendEvent(dpy, ours, False, NoEventMask, &e);
        XEvent c{};
        c.xclient.type = ClientMessage;
        c.xclient.window = x;
        c.xclient.message_type = i % 2 ? XInternAtom(dpy, "WM_PROTOCOLS", False) : static_cast<Atom>(rng() & 0xFFFFu);
        c.xclient.format = 32;
        for (long& l : c.xclient.data.l) l = static_cast<long>(rng());
        if (i % 7 == 0) c.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "_NET_WM_PING", False));
        XSendEvent(dpy, x, False, NoEventMask, &c);
    }
    XSync(dpy, False);
    // Still alive and listening: a key typed now arrives.
    SetFocus(w);
    XTestFakeMotionEvent(dpy, -1, 100, 100, 0);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_q), True, 0);
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_q), False, 0);
    XSync(dpy, False);
    EXPECT_TRUE(PumpUntil([&] { return !h.Of(WM_CHAR).empty(); }));
    EXPECT_TRUE(h.Of(WM_CLOSE).empty());  // no random message passed for the close button
    std::string text;
    EXPECT_TRUE(GetClipboardText(&text));
    EXPECT_EQ(text, "ours");
}

}  // namespace
