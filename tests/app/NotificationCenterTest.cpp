/*
 * Tests the notification centre with a fake host and fake panels, so no window is opened. Posts
 * and update records only enter a pending queue; a layout then creates panels from them or applies
 * them to panels already shown, and a post without room stays queued. The fakes write what they
 * are told into states that the host keeps by id, which lets a test look at a panel even after the
 * centre has destroyed it. The last test drives the message class, which reaches the centre
 * through a global queue and reads time from a replaceable clock.
 */
#include "app/dialogs/NotificationCenter.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace {

// What a fake panel was last told. `alive` starts true and turns false only in the panel's
// destructor, so an id that never had a panel reads as alive too; `shown` is the field that proves
// one was opened.
struct SPanelState {
    std::string text, title;
    int icon = 0, progress = -1, timer = 0, right = 0, top = 0, progressPaints = 0;
    bool progressShown = false, shown = false, alive = true, active = false;
};

// Holds a reference to state owned by the host, since the centre owns the panel and may destroy it
// at any layout or removal. The host must therefore outlive the centre, which is why each test
// declares it first.
class CFakePanel : public INotificationPanel {
public:
    CFakePanel(uint32_t id, SPanelState& state, int height) : m_id(id), m_s(state), m_height(height) {}
    ~CFakePanel() override { m_s.alive = false; }
    uint32_t Id() const override { return m_id; }
    void SetText(const std::string& text) override { m_s.text = text; }
    void SetTitle(const std::string& title) override { m_s.title = title; }
    void SetIcon(int32_t icon) override { m_s.icon = icon; }
    int32_t Icon() const override { return m_s.icon; }
    void SetCloseFlag(bool) override {}
    void ShowProgress(bool show) override { m_s.progressShown = show; }
    int32_t Progress() const override { return m_s.progress; }
    void SetProgress(int32_t percent) override { m_s.progress = percent, ++m_s.progressPaints; }
    void SetTimer(int32_t ms) override { m_s.timer = ms; }
    void SetCallback(INotificationCallback*) override {}
    int Height() const override { return m_height; }
    void Anchor(int right, int top) override { m_s.right = right, m_s.top = top; }
    void Show() override { m_s.shown = true; }
    void BringUp(bool) override {}
    bool IsActive() const override { return m_s.active; }

private:
    uint32_t m_id;
    SPanelState& m_s;
    int m_height;
};

// Answers the centre's questions from plain fields that a test may change between calls, and
// counts what the centre asks for.
struct CNotificationHostDouble : INotificationHost {
    bool MasterFrameRect(RECT& r) override {
        r = frame;
        return hasFrame;
    }
    POINT FrameInset() override { return {8, 8}; }
    int MetricsUnit() override { return unit; }
    std::unique_ptr<INotificationPanel> CreatePanel(uint32_t id) override {
        // Indexing creates the state on first use. References into a std::map stay valid when
        // other entries are added, so earlier panels keep theirs.
        return std::make_unique<CFakePanel>(id, panels[id], panelHeight);
    }
    // Entering adds one and leaving takes one away, so 1 means entered and not yet left, and a
    // repeated entry would show up as 2.
    void SetModalState(bool leave) override { modal += leave ? -1 : 1; }
    void ActivateMasterFrame() override { ++masterActivations; }
    // The thread that constructs the host counts as the user-interface thread.
    bool IsUserInterfaceThread() override { return std::this_thread::get_id() == ui; }
    // Only counts the request; the test runs the layout itself when it wants one.
    void PostLayoutCommand() override { ++layoutPosts; }

    RECT frame{0, 0, 1920, 1080};
    bool hasFrame = true;
    int unit = 20, panelHeight = 100, modal = 0, masterActivations = 0, layoutPosts = 0;
    std::thread::id ui = std::this_thread::get_id();
    std::map<uint32_t, SPanelState> panels;
};

// Builds a full record for a post. A progress of -1 means no progress bar; 0 or more asks for one.
SNotificationMsgData Record(const std::string& text, int icon = 0, int progress = -1) {
    SNotificationMsgData r;
    r.text = text;
    r.title = "Title";
    r.icon = icon;
    r.progress = progress;
    return r;
}

TEST(NotificationCenter, AutomaticIdsWrapAndFixedIdsUpdate) {
    CNotificationHostDouble host;
    CNotificationCenter center(host);
    EXPECT_EQ(center.PostNotification(Record("a"), 0), 0u);
    // 17 lies below the range of fixed ids, so it is not honoured and the counter gives the next
    // number, 1.
    EXPECT_EQ(center.PostNotification(Record("b"), 17), 1u);
    for (uint32_t i = 2; i < 5; ++i) center.PostNotification(Record("x"), 0);
    center.LayoutNotificationPanels();
    EXPECT_EQ(center.PanelCount(), 5u);

    // A fixed id shown already: the second post updates text and timer.
    SNotificationMsgData fixed = Record("first");
    EXPECT_EQ(center.PostNotification(fixed, 0xFF000001u), 0xFF000001u);
    center.LayoutNotificationPanels();
    SNotificationMsgData again = Record("second");
    again.timerMs = 3000;
    center.PostNotification(again, 0xFF000001u);
    center.LayoutNotificationPanels();
    // Five automatic panels and one for the fixed id: its second post changed the panel already
    // there and opened none.
    EXPECT_EQ(center.PanelCount(), 6u);
    EXPECT_EQ(host.panels[0xFF000001u].text, "second");
    EXPECT_EQ(host.panels[0xFF000001u].timer, 3000);
}

// Automatic ids end at 0xFEFFFFFF, just below the fixed ones. The counter then goes on at 1, not
// at 0, which only the very first post receives.
TEST(NotificationCenter, IdCounterWrapsToOne) {
    CNotificationHostDouble host;
    CNotificationCenter center(host);
    center.SetNextIdForTest(0xFEFFFFFEu);
    EXPECT_EQ(center.PostNotification(Record("a"), 0), 0xFEFFFFFEu);
    EXPECT_EQ(center.PostNotification(Record("b"), 0), 0xFEFFFFFFu);
    // Fixed ids leave the counter alone.
    EXPECT_EQ(center.PostNotification(Record("f"), 0xFF000005u), 0xFF000005u);
    EXPECT_EQ(center.PostNotification(Record("c"), 0), 1u);
}

TEST(NotificationCenter, LaterRecordsOfAnIdWinAndProgressIsClamped) {
    CNotificationHostDouble host;
    CNotificationCenter center(host);
    const uint32_t id = center.PostNotification(Record("copying", 0, 0), 0);
    center.LayoutNotificationPanels();
    ASSERT_TRUE(host.panels[id].progressShown);
    struct {
        // Values outside 0 to 100 are held to the nearer limit, -5 to 0 and 120 to 100. Going back
        // from 100 to 0 is allowed.
        int given, shown;
    } steps[] = {{-5, 0}, {50, 50}, {120, 100}, {100, 100}, {0, 0}};
    for (const auto& s : steps) {
        SNotificationMsgData update;
        update.id = id;
        // The flags name the fields that count; the rest of the record, such as its empty text
        // here, must not reach the panel.
        update.flags = kNotifyProgress;
        update.progress = s.given;
        center.QueueNotificationRecord(update);
        // Laid out after each step, or a later record of the same id would replace this one before
        // it was applied.
        center.LayoutNotificationPanels();
        EXPECT_EQ(host.panels[id].progress, s.shown) << s.given;
    }
    // Two pending records of one id: only the later is applied.
    SNotificationMsgData a, b;
    a.id = b.id = id;
    a.flags = b.flags = kNotifyText;
    a.text = "earlier";
    b.text = "later";
    center.QueueNotificationRecord(a);
    center.QueueNotificationRecord(b);
    center.LayoutNotificationPanels();
    EXPECT_EQ(host.panels[id].text, "later");
    EXPECT_EQ(center.PendingCount(), 0u);
}

// Records of one id that were all still queued when the layout ran: what
// the panel shows, and that none of them stays queued.
TEST(NotificationCenter, RecordsQueuedBeforeTheirPanelFoldIntoItAndLeaveNothingQueued) {
    SNotificationMsgData text, progress, close;
    text.flags = kNotifyText;
    text.text = "second step";
    progress.flags = kNotifyProgress;
    progress.progress = 40;
    // A closing record also carries the final text, a timer and full progress. A panel already on
    // screen takes these and stays for its timer, while one that was never shown is dropped
    // together with its post.
    close.flags = kNotifyText | kNotifyTimer | kNotifyCloseFlag | kNotifyProgress;
    close.text = "done";
    close.timerMs = 5000;
    close.closeFlag = true;
    close.progress = 100;
    struct SCase {
        const char* name;
        bool laidOutFirst;    // a layout ran after the post (the panel is shown)
        bool removedFirst;    // and the panel was closed before the records came
        // Queued in this order. Progress and text may come either way round, because each record
        // changes only the fields it flags and both must survive the folding.
        std::vector<const SNotificationMsgData*> records;
        size_t panels;
        const char* text;     // of the panel, when there is one
        int progress;
    } cases[] = {
        {"shown and closed before a layout ran", false, false, {&close}, 0, "", 0},
        {"updated before a layout ran", false, false, {&progress, &text}, 1, "second step", 40},
        {"updated and closed before a layout ran", false, false, {&text, &progress, &close}, 0, "", 0},
        {"a shown panel updated twice", true, false, {&text, &progress}, 1, "second step", 40},
        {"a shown panel closed", true, false, {&close}, 1, "done", 100},
        {"records of a panel closed by the user", true, true, {&progress, &close}, 0, "", 0},
    };
    for (const SCase& c : cases) {
        CNotificationHostDouble host;
        CNotificationCenter center(host);
        const uint32_t id = center.PostNotification(Record("first step", 0, 0), 0);
        if (c.laidOutFirst) center.LayoutNotificationPanels();
        // With the panel gone, records that still arrive for its id have nowhere to go; they must
        // be discarded, not kept in the queue for good.
        if (c.removedFirst) center.RemoveNotification(id);
        for (const SNotificationMsgData* record : c.records) {
            // Copied because the cases share these records and the id is known only after the
            // post.
            SNotificationMsgData r = *record;
            r.id = id;
            center.QueueNotificationRecord(r);
        }
        center.LayoutNotificationPanels();
        EXPECT_EQ(center.PendingCount(), 0u) << c.name;
        EXPECT_EQ(center.PanelCount(), c.panels) << c.name;
        // Without a panel there is no text or progress to compare, and a wrong count has already
        // been reported above.
        if (c.panels == 0 || center.PanelCount() != c.panels) continue;
        EXPECT_EQ(host.panels[id].text, c.text) << c.name;
        EXPECT_EQ(host.panels[id].progress, c.progress) << c.name;
        EXPECT_TRUE(host.panels[id].shown) << c.name;
    }
}

// A post that waits for room takes the updates that came meanwhile.
TEST(NotificationCenter, APanelWaitingForRoomOpensAsItsLastUpdateLeftIt) {
    // The frame takes two panels of this height, so the third post stays in the queue.
    CNotificationHostDouble host;
    host.frame = {0, 0, 800, 400};
    host.panelHeight = 150;
    CNotificationCenter center(host);
    const uint32_t a = center.PostNotification(Record("a"), 0);
    center.PostNotification(Record("b"), 0);
    const uint32_t c = center.PostNotification(Record("c", 0, 0), 0);
    center.LayoutNotificationPanels();
    ASSERT_EQ(center.PendingCount(), 1u);
    SNotificationMsgData update;
    update.id = c;
    update.flags = kNotifyText | kNotifyProgress;
    update.text = "c, halfway";
    update.progress = 50;
    center.QueueNotificationRecord(update);
    center.LayoutNotificationPanels();
    // One and not two: the update was merged into the waiting post instead of queuing beside it.
    EXPECT_EQ(center.PendingCount(), 1u) << "still no room";
    EXPECT_FALSE(host.panels[c].shown);
    // Removal lays out again by itself, so the waiting post opens without another call, already at
    // its updated text and progress.
    center.RemoveNotification(a);
    EXPECT_TRUE(host.panels[c].shown);
    EXPECT_EQ(host.panels[c].text, "c, halfway");
    EXPECT_EQ(host.panels[c].progress, 50);
    EXPECT_EQ(center.PendingCount(), 0u);
}

// The first panel starts five units below the inset and the next one follows after a gap of a
// fifth of a unit. For unit 20 the tops are 8 + 100 = 108 and 108 + 100 + 4 = 212; for unit 40
// they are 208 and 316.
TEST(NotificationCenter, PositionsFollowTheMetricsUnit) {
    for (int unit : {20, 40}) {  // monitors of scale 1 and 2
        CNotificationHostDouble host;
        host.unit = unit;
        // Starts at x = 1920, so the expected right edge shows that panels are placed in screen
        // coordinates, not relative to the frame.
        host.frame = {1920, 0, 3840, 1080};
        CNotificationCenter center(host);
        const uint32_t a = center.PostNotification(Record("a"), 0);
        const uint32_t b = center.PostNotification(Record("b"), 0);
        center.LayoutNotificationPanels();
        EXPECT_EQ(host.panels[a].right, 3840 - 8) << unit;
        EXPECT_EQ(host.panels[a].top, 8 + 5 * unit) << unit;
        EXPECT_EQ(host.panels[b].top, 8 + 5 * unit + 100 + unit / 5) << unit;
        // The frame moved: panels follow its outer rectangle.
        host.frame = {0, 100, 1000, 1000};
        // Repositioning leaves out the inset of 8 that the first layout applied: the right edge is
        // the frame's own 1000, and the top is 100 + 5 * 20 = 200 for unit 20.
        center.RepositionNotificationPanels();
        EXPECT_EQ(host.panels[a].right, 1000);
        EXPECT_EQ(host.panels[a].top, 100 + 5 * unit);
    }
}

TEST(NotificationCenter, APanelThatDoesNotFitWaitsForRoom) {
    CNotificationHostDouble host;
    host.frame = {0, 0, 800, 400};  // room for two panels of 100 below 5 units
    host.panelHeight = 150;
    CNotificationCenter center(host);
    const uint32_t a = center.PostNotification(Record("a"), 0);
    center.PostNotification(Record("b"), 0);
    const uint32_t c = center.PostNotification(Record("c"), 0);
    center.LayoutNotificationPanels();
    EXPECT_EQ(center.PanelCount(), 2u);
    EXPECT_EQ(center.PendingCount(), 1u);
    EXPECT_FALSE(host.panels[c].shown);
    center.RemoveNotification(a);
    EXPECT_EQ(center.PanelCount(), 2u);
    EXPECT_TRUE(host.panels[c].shown);
    // The removed panel was really destroyed, not merely hidden to make room.
    EXPECT_FALSE(host.panels[a].alive);
}

// Icons 2, 3 and 4 hold the modal state and icon 0 does not. It is entered once however many such
// panels are open, and left only when the last of them goes.
TEST(NotificationCenter, WarningsHoldTheModalState) {
    CNotificationHostDouble host;
    CNotificationCenter center(host);
    const uint32_t info = center.PostNotification(Record("info"), 0);
    center.LayoutNotificationPanels();
    EXPECT_EQ(host.modal, 0);
    const uint32_t warning = center.PostNotification(Record("warning", 2), 0);
    const uint32_t error = center.PostNotification(Record("error", 4), 0);
    center.LayoutNotificationPanels();
    EXPECT_EQ(host.modal, 1);  // entered once for both
    EXPECT_TRUE(center.IsHolding());
    center.RemoveNotification(warning);
    EXPECT_EQ(host.modal, 1);
    // Marks the panel as the active window, so that its removal has to hand activation back to the
    // master frame. The warning removed before was not active and caused no such call.
    host.panels[error].active = true;
    center.RemoveNotification(error);
    EXPECT_EQ(host.modal, 0);
    EXPECT_FALSE(center.IsHolding());
    EXPECT_EQ(host.masterActivations, 1);  // the removed panel was active
    center.RemoveNotification(info);
    EXPECT_EQ(center.PanelCount(), 0u);

    center.PostNotification(Record("w", 3), 0);
    center.LayoutNotificationPanels();
    EXPECT_EQ(host.modal, 1);
    // Clearing everything at once must leave the modal state too, just as single removals do.
    center.ClearNotifications();
    EXPECT_EQ(host.modal, 0);
    EXPECT_EQ(center.PanelCount(), 0u);
}

// Posting is allowed from any thread, but panels belong to the user-interface thread. A request
// from a worker therefore only posts a command to the host, while the same request on the
// user-interface thread lays out at once.
TEST(NotificationCenter, WorkersPostAndAskForALayout) {
    CNotificationHostDouble host;
    CNotificationCenter center(host);
    std::thread worker([&] {
        center.PostNotification(Record("from a worker"), 0);
        center.RequestNotificationLayout();
    });
    // Joined before the counters are read, since they are plain integers without a lock.
    worker.join();
    EXPECT_EQ(host.layoutPosts, 1);
    EXPECT_EQ(center.PanelCount(), 0u);
    center.RequestNotificationLayout();  // on the user-interface thread: at once
    EXPECT_EQ(center.PanelCount(), 1u);
    // Without a master frame nothing is laid out.
    host.hasFrame = false;
    center.PostNotification(Record("later"), 0);
    center.LayoutNotificationPanels();
    // The post is kept, not lost, while there is no frame to place it against.
    EXPECT_EQ(center.PendingCount(), 1u);
}

// The time handed to the message class; the test moves it by hand, so the throttling is checked
// without waiting.
uint64_t g_now = 0;
uint64_t TestNow() { return g_now; }

TEST(NotificationMessage, DotsProgressAndBlocking) {
    CNotificationHostDouble host;
    CNotificationCenter center(host);
    // The queue and the clock are global, while the centre is local to this test. Both are reset
    // at the end, before the centre goes out of scope, so that nothing is left pointing at it.
    SetNotificationQueue(&center);
    CNotificationMessage::SetClock(&TestNow);
    g_now = 10000;
    {
        CNotificationMessage dots("Printing", "Printing in progress", "Done", CNotificationMessage::kDots, false);
        center.LayoutNotificationPanels();
        const uint32_t id = dots.Id();
        EXPECT_EQ(host.panels[id].text, "Printing in progress");
        std::vector<std::string> texts;
        // The first update passes at once. 10200 is only 200 ms later and is ignored; 10600, 11200
        // and 11800 each come at least 600 ms after the last one accepted and move the dots on by
        // one stage.
        for (uint64_t t : {10000u, 10200u, 10600u, 11200u, 11800u}) {
            g_now = t;
            dots.Update(0);
            center.LayoutNotificationPanels();
            texts.push_back(host.panels[id].text);
        }
        // Throttled to one update per 500 ms: one, two and no dots.
        EXPECT_EQ(texts, (std::vector<std::string>{"Printing in progress.", "Printing in progress.",
                                                   "Printing in progress..", "Printing in progress",
                                                   "Printing in progress."}));
        // Closing twice must have the effect of closing once: the final text stays for 5000 ms and
        // the message reads as closed.
        dots.Close();
        dots.Close();
        center.LayoutNotificationPanels();
        EXPECT_EQ(host.panels[id].text, "Done");
        EXPECT_EQ(host.panels[id].timer, 5000);
        EXPECT_FALSE(dots.IsOpen());
    }
    {
        CNotificationMessage a("Export", "Saving", "Saved", CNotificationMessage::kProgressBar, true);
        CNotificationMessage b("Export", "Saving", "Saved", CNotificationMessage::kProgressBar, true);
        EXPECT_EQ(CNotificationMessage::BlockingCount(), 2);
        // An explicit close lowers the count at once. At the end of the scope the destructor
        // counts down for `b` only, as `a` is already closed, so the total ends at 0 and not
        // below.
        a.Close();
        EXPECT_EQ(CNotificationMessage::BlockingCount(), 1);
    }
    EXPECT_EQ(CNotificationMessage::BlockingCount(), 0);
    CNotificationMessage::SetClock(nullptr);
    SetNotificationQueue(nullptr);
}

}  // namespace
