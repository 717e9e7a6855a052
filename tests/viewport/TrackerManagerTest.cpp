// The tracker manager: which object's action takes a message, capture and
// hover, and the lazily split spatial tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "viewport/TrackerManager.h"

namespace {

// Points at the log of the living TrackerWorld; while it is null, BoxTracker records nothing.
std::vector<std::string>* g_log = nullptr;

// Plays both the object and its action: HitTest returns the box itself, so the messages that
// follow a hit arrive at the same box and are logged as name:code.
class BoxTracker final : public ITrackerObject, public ITrackerObjectAction {
public:
    BoxTracker(std::string name, RECT box, unsigned priority, int score = 1)
        : m_name(std::move(name)), m_box(box), m_priority(priority), m_score(score) {}
    unsigned GetPriority() const override { return m_priority; }
    int ClassifyRect(const RECT& rect) const override {
        ++classified;
        return ClassifyTrackerRect(m_box, rect);
    }
    // onHit runs before the bounds check, so it is called for points outside the box too. Right
    // and bottom edges are left out: a box from 50 to 100 contains x = 50 but not x = 100, so
    // neighbours sharing an edge are not both hit.
    ITrackerObjectAction* HitTest(int code, POINT p, int64_t, int& score, bool& setCursor) override {
        if (onHit) onHit(code);
        if (p.x < m_box.left || p.x >= m_box.right || p.y < m_box.top || p.y >= m_box.bottom) return nullptr;
        score = m_score;
        setCursor = true;
        return this;
    }
    ITrackerObject* GetTracker() override { return this; }
    int GetCursor() override { return 7; }
    // Returning false is what keeps the mouse: with keepsPress a left press answers false and the
    // manager captures for this box, until the release answers true.
    bool OnMessage(int code, POINT, int64_t) override {
        if (g_log) g_log->push_back(m_name + ":" + std::to_string(code));
        if (onMessage) onMessage(code);
        // Keeps the mouse from a left press to its release.
        return keepsPress ? code == kTrackLeftUp || code == kTrackCaptureEnded || code == kTrackLeave : true;
    }
    std::string m_name;
    RECT m_box;
    unsigned m_priority;
    int m_score;
    bool keepsPress = false;
    // Counts how often the tree has sorted this box into a node; mutable because ClassifyRect is
    // const.
    mutable int classified = 0;
    std::function<void(int)> onMessage;
    std::function<void(int)> onHit;
};

class RecordingHost final : public ITrackerHost {
public:
    void SetCapture() override { ++captures; }
    void ReleaseCapture() override { ++releases; }
    void SetCursor(int c) override { cursor = c; }
    void ActivateForInput() override { ++activations; }
    int captures = 0, releases = 0, cursor = -1, activations = 0;
};

struct TrackerWorld {
    TrackerWorld() {
        g_log = &log;
        manager.SetClientSize(SIZE{100, 100});
    }
    // Runs before the members are destroyed. The log goes before the manager, being declared after
    // it, so a message sent while the manager is destroyed must find g_log null.
    ~TrackerWorld() { g_log = nullptr; }
    RecordingHost host;
    CTrackerManager manager{&host};
    std::vector<std::string> log;
};

TEST(TrackerManager, TheFirstListedOfEqualScoresWinsAndDeeperHitsNeedAHigherScore) {
    struct Case {
        const char* what;
        unsigned pa, pb;
        int sa, sb;
        const char* winner;
    } cases[] = {
        {"higher priority first", 5, 3, 1, 1, "a"},
        {"equal priority: the later added", 3, 3, 1, 1, "b"},
        {"a higher score beats the order", 5, 3, 1, 2, "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The boxes are declared before the world, so they outlive the manager that was given
        // their addresses.
        BoxTracker a("a", RECT{10, 10, 60, 60}, c.pa, c.sa), b("b", RECT{20, 20, 70, 70}, c.pb, c.sb);
        TrackerWorld w;
        w.manager.AddTracker(&a);
        w.manager.AddTracker(&b);
        // (30, 30) lies in both boxes, so score, priority and order of adding alone decide.
        EXPECT_TRUE(w.manager.OnMouseMessage(kTrackMove, POINT{30, 30}, 0));
        ASSERT_NE(w.manager.GetHovered(), nullptr);
        EXPECT_EQ(static_cast<BoxTracker*>(w.manager.GetHovered())->m_name, c.winner);
    }
    // An object covering the whole view is tested at the root; one inside a
    // quadrant only deeper, and replaces it only with a strictly higher score.
    BoxTracker whole("whole", RECT{0, 0, 100, 100}, 1, 2), small("small", RECT{5, 5, 15, 15}, 9, 2),
        other("other", RECT{80, 80, 90, 90}, 9, 2);
    TrackerWorld w;
    w.manager.AddTracker(&whole);
    w.manager.AddTracker(&small);
    w.manager.AddTracker(&other);
    // At (8, 8) whole and small both score 2. The tie leaves whole, found at the root, in place
    // although small has priority 9 against 1.
    w.manager.OnMouseMessage(kTrackMove, POINT{8, 8}, 0);
    EXPECT_EQ(w.manager.GetHovered(), &whole);
    small.m_score = 3;
    w.manager.OnMouseMessage(kTrackMove, POINT{9, 9}, 0);
    EXPECT_EQ(w.manager.GetHovered(), &small);
}

TEST(TrackerManager, LeavingOneObjectForAnotherTellsTheFirstBeforeTheSecondIsAsked) {
    BoxTracker a("a", RECT{0, 0, 50, 100}, 1), b("b", RECT{50, 0, 100, 100}, 1);
    TrackerWorld w;
    w.manager.AddTracker(&a);
    w.manager.AddTracker(&b);
    w.manager.OnMouseMessage(kTrackMove, POINT{10, 10}, 0);
    w.manager.OnMouseMessage(kTrackMove, POINT{60, 10}, 0);
    // 18 is kTrackMove and 21 is kTrackLeave: a hears that it is left before b gets its first
    // move.
    EXPECT_EQ(w.log, (std::vector<std::string>{"a:18", "a:21", "b:18"}));
    EXPECT_EQ(w.host.cursor, 7);
    // Moves do not activate the view; presses do.
    EXPECT_EQ(w.host.activations, 0);
    w.manager.OnMouseMessage(kTrackLeftDown, POINT{60, 10}, 0);
    EXPECT_EQ(w.host.activations, 1);
}

TEST(TrackerManager, ACaptureReleasedOutsideTheWindowLeavesNothingHovered) {
    BoxTracker a("a", RECT{0, 0, 100, 100}, 1);
    a.keepsPress = true;
    TrackerWorld w;
    w.manager.AddTracker(&a);
    EXPECT_TRUE(w.manager.OnMouseMessage(kTrackLeftDown, POINT{10, 10}, 0));
    EXPECT_EQ(w.manager.GetCaptured(), &a);
    EXPECT_EQ(w.host.captures, 1);
    // Moves outside still reach the captured action.
    EXPECT_TRUE(w.manager.OnMouseMessage(kTrackMove, POINT{150, 10}, 0));
    // False because x = 150 lies beyond the 100-pixel client area: the capture ends and no object
    // is there to take a move afterwards.
    EXPECT_FALSE(w.manager.OnMouseMessage(kTrackLeftUp, POINT{150, 10}, 0));
    EXPECT_EQ(w.manager.GetCaptured(), nullptr);
    EXPECT_EQ(w.manager.GetHovered(), nullptr);
    EXPECT_EQ(w.host.releases, 1);
    // Released inside: dispatched again as a move.
    w.manager.OnMouseMessage(kTrackLeftDown, POINT{10, 10}, 0);
    w.log.clear();
    EXPECT_TRUE(w.manager.OnMouseMessage(kTrackLeftUp, POINT{20, 20}, 0));
    // 8 is kTrackLeftUp, and the 18 after it is the move that sets the hover anew once the capture
    // is over.
    EXPECT_EQ(w.log, (std::vector<std::string>{"a:8", "a:18"}));
}

TEST(TrackerManager, RemovingObjectsDuringADispatchDropsTheTreeOnlyAfterIt) {
    BoxTracker a("a", RECT{0, 0, 100, 100}, 1), b("b", RECT{10, 10, 20, 20}, 2, 2), c("c", RECT{70, 70, 80, 80}, 2, 2);
    TrackerWorld w;
    w.manager.AddTracker(&a);
    w.manager.AddTracker(&b);
    w.manager.AddTracker(&c);
    w.manager.OnMouseMessage(kTrackMove, POINT{50, 50}, 0);
    ASSERT_TRUE(w.manager.HasTree());
    // a's hit test removes b and c while the manager walks its tree.
    a.onHit = [&](int code) {
        // Removal takes the boxes off the manager's list at once, but the tree has to stay until
        // the walk is over; dropping it here would free nodes the manager is still going through.
        if (code == kTrackLeftDown) {
            w.manager.RemoveTracker(&c, false);
            w.manager.RemoveTracker(&b, false);
            EXPECT_TRUE(w.manager.HasTree());
        }
    };
    EXPECT_TRUE(w.manager.OnMouseMessage(kTrackLeftDown, POINT{15, 15}, 0));
    EXPECT_FALSE(w.manager.HasTree());
    EXPECT_EQ(w.manager.GetHovered(), nullptr);
    EXPECT_EQ(w.manager.GetTrackers().size(), 1u);
    // The next message builds a new tree that no longer holds them.
    w.manager.OnMouseMessage(kTrackMove, POINT{75, 75}, 0);
    // (75, 75) is inside the removed c, whose score of 2 would beat a's 1 if the new tree still
    // held it.
    EXPECT_EQ(w.manager.GetHovered(), &a);
    // Removing an object the manager does not hold does nothing.
    w.manager.RemoveTracker(&c);
    EXPECT_EQ(w.manager.GetTrackers().size(), 1u);
}

TEST(TrackerManager, ALeafOfANarrowNodeNeverSplitsAndTemporaryObjectsGo) {
    BoxTracker a("a", RECT{0, 10, 3, 20}, 1), b("b", RECT{0, 30, 3, 40}, 1);
    BoxTracker temporary("t", RECT{0, 0, 3, 100}, 600), hovered("h", RECT{0, 0, 3, 100}, 700);
    TrackerWorld w;
    w.manager.SetClientSize(SIZE{3, 100});
    w.manager.AddTracker(&a);
    w.manager.AddTracker(&b);
    w.manager.OnMouseMessage(kTrackMove, POINT{1, 35}, 0);
    EXPECT_EQ(w.manager.GetHovered(), &b);
    // Only the root classified them (no children were made).
    EXPECT_EQ(a.classified, 1);

    w.manager.AddTracker(&temporary);
    w.manager.AddTracker(&hovered);
    // (1, 50) misses a and b and hits both full-height boxes. Their scores are equal, so priority
    // 700 goes before 600.
    w.manager.OnMouseMessage(kTrackMove, POINT{1, 50}, 0);
    ASSERT_EQ(w.manager.GetHovered(), &hovered);
    w.log.clear();
    w.manager.RemoveTemporary();
    // Only the hovered box is told, with a leave (21); the other goes without a message.
    // Priorities 600 and 700 count as temporary, while a and b with priority 1 stay.
    EXPECT_EQ(w.log, std::vector<std::string>{"h:21"});
    EXPECT_EQ(w.manager.GetTrackers().size(), 2u);
}

}  // namespace
