// Text dragged onto a viewer window by another program: the test's own
// connection plays the drag source of the X drag-and-drop protocol (it owns
// the drag's selection, sends enter, position, drop or leave and answers the
// viewer's request for the data) and XTest holds the keys, as a user does.
#include "X11TestSupport.h"

#include <algorithm>
#include <optional>

#include <X11/keysym.h>

#include "platform/DragDrop.h"

namespace qvtest {
namespace {

// The program's receiver: what each step brought, and the effect it answers
// for a text (none for no text).
class CRecordingReceiver final : public IDropReceiver {
public:
    int DragEnter(const std::string* text, int keyState, POINT screen) override {
        entered.push_back(text ? std::optional<std::string>(*text) : std::nullopt);
        hasText = text != nullptr;
        keys.push_back(keyState);
        points.push_back(screen);
        return hasText ? answer : DROPEFFECT_NONE;
    }
    int DragOver(int keyState, POINT screen) override {
        keys.push_back(keyState);
        points.push_back(screen);
        return hasText ? answer : DROPEFFECT_NONE;
    }
    int Drop(int allowedEffects, int keyState, POINT screen) override {
        ++drops;
        allowed = allowedEffects;
        keys.push_back(keyState);
        points.push_back(screen);
        return hasText ? answer : DROPEFFECT_NONE;
    }
    void DragLeave() override { ++leaves; }

    int answer = DROPEFFECT_COPY;
    bool hasText = false;
    std::vector<std::optional<std::string>> entered;
    std::vector<int> keys;
    std::vector<POINT> points;
    int drops = 0, leaves = 0, allowed = 0;
};

class X11DragDropTest : public X11Fixture {
protected:
    void SetUp() override {
        X11Fixture::SetUp();
        if (!Ready()) return;
        SetDropReceiver(&m_receiver);
        m_target = Show(&m_handler, "drop target", {100, 100, 400, 300});
        m_source = XCreateSimpleWindow(m_dpy, m_root, 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(m_dpy, Atom_("XdndSelection"), m_source, CurrentTime);
        XSync(m_dpy, False);
    }
    void TearDown() override {
        SetDropReceiver(nullptr);
        if (m_dpy && m_source) XDestroyWindow(m_dpy, m_source);
        X11Fixture::TearDown();
    }
    Atom Atom_(const char* name) { return XInternAtom(m_dpy, name, False); }
    void Send(const char* message, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = m_x[m_target];
        e.xclient.message_type = Atom_(message);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(m_source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(m_dpy, m_x[m_target], False, NoEventMask, &e);
        XFlush(m_dpy);
    }
    void Enter(std::vector<const char*> types) {
        long l[3] = {0, 0, 0};
        for (size_t i = 0; i < types.size() && i < 3; ++i) l[i] = static_cast<long>(Atom_(types[i]));
        Send("XdndEnter", 5L << 24, l[0], l[1], l[2]);
    }
    void Position(POINT screen) {
        Send("XdndPosition", 0, (long(screen.x) << 16) | screen.y, CurrentTime, static_cast<long>(Atom_("XdndActionCopy")));
    }
    // Waits for the viewer's answer to the last step (a status or the
    // finish), serving its requests for the drag's data meanwhile.
    std::optional<XClientMessageEvent> Answer(const char* message) {
        std::optional<XClientMessageEvent> got;
        WaitXEvent(m_dpy, [&](const XEvent& e) {
            if (e.type == SelectionRequest) {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                ++m_requests;
                XEvent n{};
                n.xselection.type = SelectionNotify;
                n.xselection.requestor = r.requestor;
                n.xselection.selection = r.selection;
                n.xselection.target = r.target;
                n.xselection.time = r.time;
                n.xselection.property = None;
                if (r.selection == Atom_("XdndSelection") && r.target != None) {
                    XChangeProperty(m_dpy, r.requestor, r.property, r.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(m_data.data()), int(m_data.size()));
                    n.xselection.property = r.property;
                }
                XSendEvent(m_dpy, r.requestor, False, NoEventMask, &n);
                XFlush(m_dpy);
                return false;
            }
            if (e.type == ClientMessage && e.xclient.window == m_source && e.xclient.message_type == Atom_(message))
                got = e.xclient;
            return got.has_value();
        });
        return got;
    }
    void HoldCtrl(bool down) {
        XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, XK_Control_L), down, CurrentTime);
        XSync(m_dpy, False);
    }

    CHandler m_handler;
    CRecordingReceiver m_receiver;
    HWND m_target = nullptr;
    Window m_source = 0;
    std::string m_data = "corvane://study?cGr=7";
    int m_requests = 0;
};

TEST_F(X11DragDropTest, AnotherProgramsTextLandsWithTheKeysHeldAndTheSourceHearsTheEffect) {
    if (!Ready()) return;
    // The window says it takes drags, in version 5 of the protocol.
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(m_dpy, m_x[m_target], Atom_("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                                 &after, &data), Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(*reinterpret_cast<long*>(data), 5);
    XFree(data);

    // Ctrl held: the receiver sees it at each step and the drop is a copy.
    HoldCtrl(true);
    Enter({"text/uri-list", "UTF8_STRING", "text/plain;charset=utf-8"});
    Position({150, 160});
    auto status = Answer("XdndStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->data.l[0], long(m_x[m_target]));
    EXPECT_EQ(status->data.l[1] & 1, 1) << "accepted";
    EXPECT_EQ(Atom(status->data.l[4]), Atom_("XdndActionCopy"));
    ASSERT_EQ(m_receiver.entered.size(), 1u);
    EXPECT_EQ(m_receiver.entered[0], m_data) << "the best offered type was read";
    EXPECT_EQ(m_requests, 1);
    Position({170, 180});
    ASSERT_TRUE(Answer("XdndStatus"));
    EXPECT_EQ(m_requests, 1) << "the text is read once a drag";
    Send("XdndDrop", 0, CurrentTime, 0, 0);
    auto finished = Answer("XdndFinished");
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->data.l[1] & 1, 1);
    EXPECT_EQ(Atom(finished->data.l[2]), Atom_("XdndActionCopy"));
    HoldCtrl(false);
    EXPECT_EQ(m_receiver.drops, 1);
    EXPECT_EQ(m_receiver.allowed, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
    ASSERT_EQ(m_receiver.keys.size(), 3u);
    for (int keys : m_receiver.keys) EXPECT_TRUE(keys & int(MK_CONTROL));
    EXPECT_EQ(m_receiver.points.back(), (POINT{170, 180})) << "the drop is where the last position was";

    // Without Ctrl, a move; the receiver's answer goes back to the source.
    m_receiver.answer = DROPEFFECT_MOVE;
    Enter({"UTF8_STRING"});
    Position({200, 200});
    status = Answer("XdndStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(Atom(status->data.l[4]), Atom_("XdndActionMove"));
    EXPECT_FALSE(m_receiver.keys.back() & int(MK_CONTROL));
    // A drag that leaves is told so, and finishes nothing.
    Send("XdndLeave", 0, 0, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return m_receiver.leaves == 1; }));
    EXPECT_EQ(m_receiver.drops, 1);
}

TEST_F(X11DragDropTest, ATextThatIsNotUtf8OrNoTextAtAllArmsNothing) {
    if (!Ready()) return;
    struct SCase {
        const char* type;
        std::string data;
        int requests;
    };
    for (const SCase& c : {SCase{"UTF8_STRING", "corvane://\xFF\xFE", 1},
                           SCase{"text/plain;charset=utf-8", std::string(9000, 'a'), 2},
                           // Only types that carry no text: nothing is asked for.
                           SCase{"image/png", "\x89PNG", 2}}) {
        SCOPED_TRACE(c.type);
        m_data = c.data;
        const size_t before = m_receiver.entered.size();
        Enter({c.type});
        Position({150, 150});
        auto status = Answer("XdndStatus");
        ASSERT_TRUE(status);
        EXPECT_EQ(status->data.l[1] & 1, 0) << "refused";
        EXPECT_EQ(Atom(status->data.l[4]), Atom(None));
        ASSERT_EQ(m_receiver.entered.size(), before + 1);
        EXPECT_FALSE(m_receiver.entered.back().has_value());
        EXPECT_EQ(m_requests, c.requests);
        Send("XdndDrop", 0, CurrentTime, 0, 0);
        auto finished = Answer("XdndFinished");
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->data.l[1] & 1, 0);
        EXPECT_EQ(Atom(finished->data.l[2]), Atom(None));
    }
}

// A source that never hands over its text holds up nothing else: a key typed
// meanwhile reaches its window before the read of the text has given up.
TEST_F(X11DragDropTest, ASourceThatNeverAnswersHoldsUpNoInput) {
    if (!Ready()) return;
    m_handler.only = {WM_KEYDOWN};
    SetForegroundWindow(m_target);
    ASSERT_TRUE(PumpUntil([&] {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(m_dpy, &focus, &revert);
        return focus == m_x[m_target];
    }));
    Enter({"UTF8_STRING"});
    Position({150, 150});
    // The viewer asks for the text; the source keeps silent.
    ASSERT_TRUE(WaitXEvent(m_dpy, [&](const XEvent& e) { return e.type == SelectionRequest; }));
    XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, XK_F5), True, CurrentTime);
    XTestFakeKeyEvent(m_dpy, XKeysymToKeycode(m_dpy, XK_F5), False, CurrentTime);
    XFlush(m_dpy);
    ASSERT_TRUE(PumpUntil([&] { return !m_handler.Of(WM_KEYDOWN).empty(); }));
    EXPECT_TRUE(m_receiver.entered.empty()) << "the key came while the text was still awaited";
    // The read gives up; the drag goes on without a text.
    auto status = Answer("XdndStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->data.l[1] & 1, 0);
    ASSERT_EQ(m_receiver.entered.size(), 1u);
    EXPECT_FALSE(m_receiver.entered[0].has_value());
}

// The viewer's own drag from one of its windows to another, by the server's
// pointer: pressed in the first, moved with Ctrl held, let go over the second.
TEST_F(X11DragDropTest, AViewerDragGoesByTheServersPointerFromOneWindowToTheNext) {
    if (!Ready()) return;
    CHandler other;
    HWND second = Show(&other, "drop second", {500, 100, 700, 300});
    ASSERT_TRUE(second);
    std::optional<int> effect;
    m_handler.fn = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT& r) {
        if (msg != WM_LBUTTONDOWN) return false;
        effect = DoDragText(h, "corvane://study?cGr=9", DROPEFFECT_COPY | DROPEFFECT_MOVE);
        r = 0;
        return true;
    };
    struct CHand final : IDropReceiver {
        std::function<void()> onEnter;
        std::vector<std::pair<int, POINT>> over;
        std::optional<std::pair<int, POINT>> drop;
        std::string text;
        int DragEnter(const std::string* t, int, POINT) override {
            text = t ? *t : "-";
            onEnter();
            return DROPEFFECT_COPY;
        }
        int DragOver(int keys, POINT p) override {
            over.emplace_back(keys, p);
            return DROPEFFECT_COPY;
        }
        int Drop(int, int keys, POINT p) override {
            drop = std::pair{keys, p};
            return (keys & int(MK_CONTROL)) ? DROPEFFECT_COPY : DROPEFFECT_MOVE;
        }
        void DragLeave() override {}
    } hand;
    hand.onEnter = [&] {
        XTestFakeMotionEvent(m_dpy, -1, 580, 200, CurrentTime);
        HoldCtrl(true);
        XTestFakeMotionEvent(m_dpy, -1, 600, 210, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
        XFlush(m_dpy);
    };
    SetDropReceiver(&hand);
    XTestFakeMotionEvent(m_dpy, -1, 200, 200, CurrentTime);
    XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
    XFlush(m_dpy);
    ASSERT_TRUE(PumpUntil([&] { return effect.has_value(); }));
    HoldCtrl(false);
    EXPECT_EQ(*effect, DROPEFFECT_COPY);
    EXPECT_EQ(hand.text, "corvane://study?cGr=9");
    ASSERT_TRUE(hand.drop);
    EXPECT_TRUE(hand.drop->first & int(MK_CONTROL));
    EXPECT_EQ(hand.drop->second, (POINT{600, 210})) << "let go over the second window";
    ASSERT_FALSE(hand.over.empty());
    EXPECT_TRUE(hand.over.back().first & int(MK_CONTROL));
    EXPECT_EQ(GetCapture(), nullptr);
    SetDropReceiver(&m_receiver);
}

// The viewer's own drag leaving its windows: another program's window (the
// test's second client) is offered the text by the protocol, with the
// action the keys ask for, and its answer is the drag's effect; one that
// refuses gets no drop.
TEST_F(X11DragDropTest, AViewerDragGoesOutToAnotherProgramsWindowWhichSaysWhatItTook) {
    if (!Ready()) return;
    struct SCase {
        const char* name;
        bool ctrl, takes;
        const char* action;
        int effect;
    };
    const SCase cases[] = {
        {"plain move", false, true, "XdndActionMove", DROPEFFECT_MOVE},
        {"Ctrl copy", true, true, "XdndActionCopy", DROPEFFECT_COPY},
        {"refused", false, false, "XdndActionMove", DROPEFFECT_NONE},
    };
    const std::string link = "corvane://study?cGr=11&cStudyUID=1.2.3";
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTextDropTarget other(CXvfbServer::Get().Name(), {520, 120, 720, 320}, c.takes,
                              [this] { PostMessage(m_target, WM_NULL, 0, 0); });
        ASSERT_TRUE(other.Ok());
        std::optional<int> effect;
        m_handler.fn = [&](HWND h, UINT msg, WPARAM, LPARAM, LRESULT& r) {
            // The cases follow each other fast enough to make double clicks.
            if (msg != WM_LBUTTONDOWN && msg != WM_LBUTTONDBLCLK) return false;
            effect = DoDragText(h, link, DROPEFFECT_COPY | DROPEFFECT_MOVE);
            r = 0;
            return true;
        };
        struct CInside final : IDropReceiver {
            std::function<void()> onEnter;
            int enters = 0, leaves = 0, drops = 0;
            int DragEnter(const std::string*, int, POINT) override {
                if (enters++ == 0) onEnter();
                return DROPEFFECT_COPY;
            }
            int DragOver(int, POINT) override { return DROPEFFECT_COPY; }
            int Drop(int, int, POINT) override {
                ++drops;
                return DROPEFFECT_COPY;
            }
            void DragLeave() override { ++leaves; }
        } inside;
        inside.onEnter = [&] {
            if (c.ctrl) HoldCtrl(true);
            XTestFakeMotionEvent(m_dpy, -1, 600, 200, CurrentTime);
            XTestFakeMotionEvent(m_dpy, -1, 610, 210, CurrentTime);
            XTestFakeButtonEvent(m_dpy, 1, False, CurrentTime);
            XFlush(m_dpy);
        };
        SetDropReceiver(&inside);
        XTestFakeMotionEvent(m_dpy, -1, 200, 200, CurrentTime);
        XTestFakeButtonEvent(m_dpy, 1, True, CurrentTime);
        XFlush(m_dpy);
        ASSERT_TRUE(PumpUntil([&] { return effect.has_value(); }));
        if (c.ctrl) HoldCtrl(false);
        SetDropReceiver(&m_receiver);
        m_handler.fn = nullptr;
        EXPECT_EQ(*effect, c.effect);
        // What the other program heard last: the drop, or that the drag left it.
        ASSERT_TRUE(PumpUntil([&] { return c.takes ? other.Dropped() : other.Seen().leaves > 0; }));
        const auto seen = other.Seen();
        EXPECT_EQ(seen.enters, 1);
        EXPECT_GE(seen.positions, 1);
        EXPECT_EQ(seen.action, c.action);
        EXPECT_NE(std::find(seen.types.begin(), seen.types.end(), "UTF8_STRING"), seen.types.end());
        EXPECT_NE(std::find(seen.types.begin(), seen.types.end(), "text/uri-list"), seen.types.end());
        if (c.takes) {
            EXPECT_EQ(seen.drops, 1);
            EXPECT_EQ(seen.text, link);
            EXPECT_EQ(seen.leaves, 0);
        } else {
            EXPECT_EQ(seen.drops, 0) << "a window that refused the text got a drop";
            EXPECT_EQ(seen.leaves, 1);
        }
        // The viewer's own windows had the drag until it left them, and no drop.
        EXPECT_EQ(inside.enters, 1);
        EXPECT_EQ(inside.leaves, 1);
        EXPECT_EQ(inside.drops, 0);
        EXPECT_EQ(GetCapture(), nullptr);
    }
}

TEST_F(X11DragDropTest, WithoutAReceiverEveryDragIsRefused) {
    if (!Ready()) return;
    SetDropReceiver(nullptr);
    Enter({"UTF8_STRING"});
    Position({150, 150});
    auto status = Answer("XdndStatus");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->data.l[1] & 1, 0);
    Send("XdndDrop", 0, CurrentTime, 0, 0);
    auto finished = Answer("XdndFinished");
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->data.l[1] & 1, 0);
    EXPECT_TRUE(m_receiver.entered.empty());
}

}  // namespace
}  // namespace qvtest
