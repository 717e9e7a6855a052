// The session's pointers: the ring of records, the replay of a batch in ten
// steps, the records' forms over a headless grid of two pages, the send of
// this viewer's pointer, and the drawing of a peer's pointer in its colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SessionNet.h"
#include "collaboration/CursorOutlet.h"
#include "fuzz/FuzzLayout.h"
#include "layout/GridCell.h"
#include "platform/Display.h"
#include "platform/Gdi.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"

namespace cursor_outlet_test {

using namespace collab_test;

constexpr uint32_t kAnn = 0x7F000002, kBea = 0x7F000003;

// Delivers what the headless windows have queued (the pointer's moves).
void PumpAll() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

TEST(TextRing, AFullRingOverwritesItsOldestAndPopsOldestFirst) {
    struct SCase {
        int capacity;
        int pushed;
        std::vector<std::string> popped;
    };
    const SCase cases[] = {
        {3, 2, {"0", "1"}},
        {3, 3, {"0", "1", "2"}},
        {3, 5, {"2", "3", "4"}},
        {30, 31, {}},  // checked by count below
    };
    for (const SCase& c : cases) {
        CTextRing ring(c.capacity);
        for (int i = 0; i < c.pushed; ++i) ring.Push(std::to_string(i));
        EXPECT_EQ(ring.Count(), std::min(c.pushed, c.capacity));
        if (c.popped.empty()) {
            EXPECT_EQ(ring.Pop(), "1") << "record 0 was overwritten";
            continue;
        }
        std::vector<std::string> popped;
        while (ring.Count() > 0) popped.push_back(ring.Pop());
        EXPECT_EQ(popped, c.popped) << c.capacity << "/" << c.pushed;
        EXPECT_EQ(ring.Pop(), "") << "an empty ring gives nothing";
    }
}

// Two joined viewers whose cursor outlets draw over one headless grid.
class CursorOutletTest : public ::testing::Test {
protected:
    class CHost final : public ICursorOutletHost {
    public:
        CGridCollection* Grid() override { return &ReusedFuzzGrid().collection; }
    };
    void SetUp() override {
        ann.S().Cursor().SetHost(&host);
        bea.S().Cursor().SetHost(&host);
        net.Create(ann, "Reading");
        net.Pump();
        ann.A().InviteUser(bea.name, bea.AddressText());
        net.Pump();
        ASSERT_TRUE(bea.approvalShown);
        bea.A().ApprovalOk();
        net.Pump();
        ASSERT_EQ(ann.A().state, CAppOutlet::kJoined);
        ASSERT_EQ(bea.A().state, CAppOutlet::kJoined);
        page = ReusedFuzzGrid().collection.GetPage(0);
        ASSERT_NE(page, nullptr);
        cell = page->Cells().front().get();
        annId = ann.A().myPeerId;
        ASSERT_NE(bea.S().Peers().FindPeer(annId), nullptr);
    }
    // A "v" record over page 0's first cell at the fraction k/64 across.
    std::string Record(int k) const {
        return "v0 " + std::to_string(cell->GetId()) + " " + std::to_string(k / 64.0) + " 0.5";
    }
    // Where record k puts the pointer, in the page window's client coordinates.
    POINT PointOf(int k) const {
        RECT r{};
        GetClientRect(cell->GetDefaultPanel()->GetSafeHwnd(), &r);
        POINT p{int(r.right * (k / 64.0)), int(r.bottom * 0.5)};
        MapWindowPoints(cell->GetDefaultPanel()->GetSafeHwnd(), page->GetSafeHwnd(), &p, 1);
        return p;
    }
    // The record Bea shows now (-1: hidden or none of them).
    int Shown(int records) {
        const CPeerCursor* cursor = bea.S().Cursor().FindCursor(annId);
        if (!cursor || !cursor->visible) return -1;
        for (int k = 0; k < records; ++k)
            if (PointOf(k).x == cursor->position.x && PointOf(k).y == cursor->position.y) return k;
        return -2;
    }
    std::string Batch(int records) const {
        std::string text;
        for (int k = 0; k < records; ++k) text += CCollabOutlet::FieldText(Record(k));
        return text;
    }

    CSessionNet net;
    CNetViewer& ann = net.AddViewer("Ann", kAnn);
    CNetViewer& bea = net.AddViewer("Bea", kBea);
    CHost host;
    CGridPage* page = nullptr;
    CGridCell* cell = nullptr;
    int annId = -1;
};

TEST_F(CursorOutletTest, ABatchIsReplayedInTenStepsOrAtOnceWithoutTheStepTimer) {
    struct SCase {
        int records;
        bool timer;
        std::vector<int> shown;  // at once, then after each of the following steps
    };
    const SCase cases[] = {
        {30, true, {0, 3, 6, 9, 12, 15, 17, 20, 23, 29, 29}},
        {3, true, {0, 1, 2, 2, 2}},
        {1, true, {0, 0}},
        {30, false, {29}},
        {3, false, {2}},
        {1, false, {0}},
    };
    CCursorOutlet& cursor = bea.S().Cursor();
    for (const SCase& c : cases) {
        if (c.timer) cursor.StartTimers();
        else cursor.StopTimers();
        ASSERT_EQ(cursor.StepTimerRunning(), c.timer);
        cursor.ReceiveBatch(annId, Batch(c.records));
        // Suppression only keeps a pointer from being drawn.
        std::vector<int> shown{Shown(c.records)};
        for (size_t step = 1; step < c.shown.size(); ++step) {
            cursor.Step(annId);
            shown.push_back(Shown(c.records));
        }
        EXPECT_EQ(shown, c.shown) << c.records << " records, step timer " << c.timer;
    }
    cursor.StopTimers();
}

TEST_F(CursorOutletTest, ANewBatchDropsTheRecordsOfTheOldOneNotShownYet) {
    CCursorOutlet& cursor = bea.S().Cursor();
    cursor.StartTimers();
    cursor.ReceiveBatch(annId, Batch(30));
    cursor.Step(annId);
    ASSERT_EQ(Shown(30), 3);
    // One record: its own step, and nothing of the old batch follows.
    cursor.ReceiveBatch(annId, CCollabOutlet::FieldText(Record(40)));
    EXPECT_EQ(Shown(41), 40);
    for (int i = 0; i < 10; ++i) cursor.Step(annId);
    EXPECT_EQ(Shown(41), 40);
    EXPECT_EQ(cursor.FindCursor(annId)->received.Count(), 0);
    cursor.StopTimers();
}

TEST_F(CursorOutletTest, RecordsThatNameNoPlaceLeaveThePointerAndHHidesIt) {
    CCursorOutlet& cursor = bea.S().Cursor();
    const std::string id = std::to_string(cell->GetId());
    struct SCase {
        std::string record;
        int result;
    };
    const SCase cases[] = {
        {"h", 0},
        {"v0 " + id + " 0.25 0.5", 1},
        {"v7 " + id + " 0.25 0.5", -1},  // no such page
        {"v-1 " + id + " 0.25 0.5", -1},
        {"v0 99999 0.25 0.5", -1},  // no such cell
        {"v0 " + id + " 0.25", -1},
        {"v0 " + id + " nan 0.5", -1},
        {"v", -1},
        {"x", -1},
        {"", -1},
        {"i4 none0 0 d1 1 ", -1},  // names no image panel
        {"i", -1},
        {"i999999 x", -1},
    };
    for (const SCase& c : cases) {
        POINT point{};
        CGridPage* where = nullptr;
        EXPECT_EQ(cursor.ParseCursorRecord(c.record, point, where), c.result) << c.record;
        if (c.result == 1) {
            EXPECT_EQ(where, page);
            EXPECT_EQ(point.x, PointOf(16).x);
        }
    }
    // Shown, then a record of no place: it stays; "h": hidden.
    cursor.StopTimers();
    cursor.ReceiveBatch(annId, CCollabOutlet::FieldText(Record(16)));
    ASSERT_EQ(Shown(17), 16);
    cursor.ReceiveBatch(annId, CCollabOutlet::FieldText("v9 " + id + " 0.9 0.9"));
    EXPECT_EQ(Shown(17), 16);
    cursor.ReceiveBatch(annId, CCollabOutlet::FieldText("h"));
    EXPECT_EQ(Shown(17), -1);
}

TEST_F(CursorOutletTest, ThePointerOverAnEmptyCellTravelsAndLeavingTheGridSendsH) {
    CCursorOutlet& annCursor = ann.S().Cursor();
    annCursor.StartTimers();
    bea.S().Cursor().StartTimers();
    // Ann's pointer over the middle of the first page's cell.
    RECT base{};
    GetWindowRect(cell->GetDefaultPanel()->GetSafeHwnd(), &base);
    const POINT middle{(base.left + base.right) / 2, (base.top + base.bottom) / 2};
    SetCursorPos(middle.x, middle.y);
    PumpAll();
    const std::string record = annCursor.DescribePointer();
    ASSERT_EQ(record.substr(0, 3 + std::to_string(cell->GetId()).size()), "v0 " + std::to_string(cell->GetId()));
    // The step tick samples it once; unmoved, not again.
    ann.S().Connection().QueueCursorTick();
    ann.S().Connection().QueueCursorTick();
    EXPECT_EQ(annCursor.Outgoing().Count(), 1);
    // The send tick sends it; Bea shows it at the same place of her page.
    ann.S().Connection().QueueCursorTick2();
    net.Pump();
    EXPECT_EQ(annCursor.Outgoing().Count(), 0);
    const CPeerCursor* seen = bea.S().Cursor().FindCursor(annId);
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->visible);
    POINT expected = middle;
    ScreenToClient(page->GetSafeHwnd(), &expected);
    EXPECT_NEAR(seen->position.x, expected.x, 1);
    EXPECT_NEAR(seen->position.y, expected.y, 1);
    // Ann's pointer leaves the grid: the next send is "h" alone.
    SetCursorPos(5000, 5000);
    PumpAll();
    EXPECT_EQ(annCursor.DescribePointer(), "");
    ann.S().Connection().QueueCursorTick2();
    net.Pump();
    EXPECT_FALSE(seen->visible);
    // Nothing to say: nothing goes.
    const size_t before = bea.S().Cursor().FindCursor(annId)->received.Count();
    ann.S().Connection().QueueCursorTick2();
    net.Pump();
    EXPECT_EQ(bea.S().Cursor().FindCursor(annId)->received.Count(), before);
    annCursor.StopTimers();
    bea.S().Cursor().StopTimers();
}

TEST_F(CursorOutletTest, APeersPointerIsDrawnInItsColourOnlyOnceAgreedAndNotAfterLinkDown) {
    CCursorOutlet& cursor = bea.S().Cursor();
    CCollabPeer* annPeer = bea.S().Peers().FindPeer(annId);
    cursor.StartTimers();
    cursor.ReceiveBatch(annId, CCollabOutlet::FieldText(Record(8)));
    const HWND base = cell->GetDefaultPanel()->GetSafeHwnd();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    RECT r{};
    GetClientRect(base, &r);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, r.right, r.bottom);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const CPeerCursor& shown = *cursor.FindCursor(annId);
    POINT corner{shown.area.left, shown.area.top};
    MapWindowPoints(page->GetSafeHwnd(), base, &corner, 1);
    // The arrow's body lies a few pixels right of and below its tip.
    const POINT inside{corner.x + 3, corner.y + 8};
    struct SCase {
        int colour;
        int hasControl;
        int drawn;
        COLORREF expected;
    };
    const SCase cases[] = {
        {-1, 0, 0, 0},  // no colour agreed yet
        {0, 0, 1, RGB(0, 200, 0)},
        {1, 0, 1, RGB(230, 0, 0)},
        {3, 1, 1, RGB(0, 90, 255)},
    };
    for (const SCase& c : cases) {
        annPeer->colour = c.colour;
        annPeer->hasControl = c.hasControl;
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(dc, &r, black);
        DeleteObject(black);
        EXPECT_EQ(cursor.DrawPeerCursors(dc, base), c.drawn) << c.colour;
        const COLORREF pixel = GetPixel(dc, inside.x, inside.y);
        if (c.drawn) {
            EXPECT_NEAR(GetRValue(pixel), GetRValue(c.expected), 40) << c.colour;
            EXPECT_NEAR(GetGValue(pixel), GetGValue(c.expected), 40) << c.colour;
            EXPECT_NEAR(GetBValue(pixel), GetBValue(c.expected), 40) << c.colour;
        } else {
            EXPECT_EQ(pixel, RGB(0, 0, 0));
        }
    }
    EXPECT_EQ(CCursorOutlet::PeerCursorIcon(3, true), 91);
    EXPECT_EQ(CCursorOutlet::PeerCursorIcon(3, false), 83);
    EXPECT_EQ(CCursorOutlet::PeerCursorIcon(12, false), 87);
    // The link goes down: suppressed until the next link-up.
    cursor.StopTimers();
    EXPECT_EQ(cursor.DrawPeerCursors(dc, base), 0);
    cursor.StartTimers();
    EXPECT_EQ(cursor.DrawPeerCursors(dc, base), 1);
    // A window of no shown page draws nothing.
    EXPECT_EQ(cursor.DrawPeerCursors(dc, bea.S().Cursor().TimerWindow()), 0);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    cursor.StopTimers();
}

TEST_F(CursorOutletTest, OnlyASendOfAKnownPeerIsTaken) {
    CCursorOutlet& cursor = bea.S().Cursor();
    auto deliver = [&](const std::string& text, int sender) {
        std::vector<uint8_t> body(text.begin(), text.end());
        body.push_back(0);
        cursor.OnReceive(body.data(), uint32_t(body.size()), sender);
    };
    deliver(CCollabOutlet::FieldText("send") + CCollabOutlet::FieldText(Record(4)), 77);
    EXPECT_EQ(cursor.FindCursor(77), nullptr);
    deliver(CCollabOutlet::FieldText("sent") + CCollabOutlet::FieldText(Record(4)), annId);
    EXPECT_EQ(cursor.FindCursor(annId), nullptr);
    cursor.OnReceive(nullptr, 0, annId);
    deliver(CCollabOutlet::FieldText("send") + CCollabOutlet::FieldText(Record(4)), annId);
    ASSERT_NE(cursor.FindCursor(annId), nullptr);
    EXPECT_EQ(Shown(5), 4);
}

}  // namespace cursor_outlet_test
