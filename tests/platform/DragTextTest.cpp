// The viewer's own text drags between its windows: the source window holds
// the mouse, and the installed receiver hears the drag's steps with screen
// points and the key state, as it does for another program's drag.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "TestWindows.h"
#include "platform/DragDrop.h"
#include "platform/DragTab.h"

namespace {

struct SStep {
    std::string what;
    int keys;
    POINT screen;
    bool operator==(const SStep&) const = default;
};

class CStepsReceiver final : public IDropReceiver {
public:
    int DragEnter(const std::string* text, int keyState, POINT screen) override {
        steps.push_back({"enter " + (text ? *text : std::string("-")), keyState, screen});
        if (onEnter) onEnter();
        return DROPEFFECT_COPY;
    }
    int DragOver(int keyState, POINT screen) override {
        steps.push_back({"over", keyState, screen});
        return DROPEFFECT_COPY;
    }
    int Drop(int allowedEffects, int keyState, POINT screen) override {
        steps.push_back({"drop " + std::to_string(allowedEffects), keyState, screen});
        return DROPEFFECT_COPY;
    }
    void DragLeave() override { steps.push_back({"leave", 0, {}}); }

    std::function<void()> onEnter;  // the hand moving on once the drag runs
    std::vector<SStep> steps;
};

class DragTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        SetDropReceiver(&m_receiver);
        m_source = qvtest::MakeWindow(&m_a, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
        m_other = qvtest::MakeWindow(&m_b, WS_POPUP | WS_VISIBLE, {300, 0, 500, 100});
        ASSERT_TRUE(m_source && m_other);
        // The press the drag starts from.
        InjectMouseMove({50, 50});
        InjectMouseButton(VK_LBUTTON, true);
        qvtest::Drain();
    }
    void TearDown() override {
        SetDropReceiver(nullptr);
        qvtest::DestroyTestWindows({m_source, m_other});
        ResetInput();
    }
    qvtest::CHandler m_a, m_b;
    CStepsReceiver m_receiver;
    HWND m_source = nullptr, m_other = nullptr;
};

TEST_F(DragTextTest, TheTextGoesWhereTheButtonIsLetGoWithTheKeysHeldThen) {
    const int left = static_cast<int>(MK_LBUTTON), ctrl = static_cast<int>(MK_CONTROL);
    m_receiver.onEnter = [] {
        InjectMouseMove({150, 50});
        InjectKey(VK_CONTROL, true);
        InjectMouseMove({350, 60});
        InjectMouseButton(VK_LBUTTON, false);
    };
    const int all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    EXPECT_EQ(DoDragText(m_source, "corvane://study?x", all), DROPEFFECT_COPY);
    InjectKey(VK_CONTROL, false);
    EXPECT_EQ(m_receiver.steps, (std::vector<SStep>{{"enter corvane://study?x", left, {50, 50}},
                                                    {"over", left, {150, 50}},
                                                    {"over", left | ctrl, {350, 60}},
                                                    {"drop " + std::to_string(all), ctrl, {350, 60}}}));
    EXPECT_EQ(GetCapture(), nullptr) << "the source lets the mouse go";
}

// A quick hand: the move and the release came before the drag took the
// mouse, so the display addressed them to the window under the pointer
// then. They are the drag's all the same; the Escape queued after them
// ends a drag that lost them, with nothing dropped.
TEST_F(DragTextTest, AMoveAndAReleaseThatCameBeforeTheDragTookTheMouseAreTheDrags) {
    InjectMouseMove({350, 60});
    InjectMouseButton(VK_LBUTTON, false);
    InjectKey(VK_ESCAPE, true);
    InjectKey(VK_ESCAPE, false);
    EXPECT_EQ(DoDragText(m_source, "text", DROPEFFECT_COPY), DROPEFFECT_COPY);
    qvtest::Drain();
    const int left = static_cast<int>(MK_LBUTTON);
    EXPECT_EQ(m_receiver.steps, (std::vector<SStep>{{"enter text", left, {50, 50}},
                                                    {"over", left, {350, 60}},
                                                    {"drop " + std::to_string(DROPEFFECT_COPY), 0, {350, 60}}}));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(DragTextTest, EscapeLeavesTheDragAndNothingIsDropped) {
    m_receiver.onEnter = [] {
        InjectMouseMove({350, 50});
        InjectKey(VK_ESCAPE, true);
        InjectKey(VK_ESCAPE, false);
        InjectMouseButton(VK_LBUTTON, false);
    };
    EXPECT_EQ(DoDragText(m_source, "text", DROPEFFECT_COPY), DROPEFFECT_NONE);
    ASSERT_EQ(m_receiver.steps.size(), 3u);
    EXPECT_EQ(m_receiver.steps[1].what, "over");
    EXPECT_EQ(m_receiver.steps[2].what, "leave");
    EXPECT_EQ(GetCapture(), nullptr);
    // Another thread has no receiver: the installed one is this thread's.
    IDropReceiver* seen = &m_receiver;
    std::thread([&] { seen = GetDropReceiver(); }).join();
    EXPECT_EQ(seen, nullptr);
    // Without a receiver there is no drag at all.
    SetDropReceiver(nullptr);
    m_receiver.steps.clear();
    EXPECT_EQ(DoDragText(m_source, "text", DROPEFFECT_COPY), DROPEFFECT_NONE);
    EXPECT_TRUE(m_receiver.steps.empty());
}

// The drag of a panel's text out of its grid cell: the panel is busy while
// the text is dragged (it refuses its own drop), and only a move that lands
// elsewhere closes it in its old cell. A holder whose panel left its cell
// during the drag (a drop that replaced it there) says so, and the drag's
// end then closes nothing.
TEST_F(DragTextTest, AMovedPanelLeavesItsCellAndACopyOrARefusalKeepsIt) {
    struct CCell final : IDragSourceCell {
        HWND panel = nullptr;
        bool busy = false;
        int takenOut = 0;
        HWND CellPanel() override { return takenOut ? nullptr : panel; }
        void SetPanelBusy(HWND p, bool b) override {
            EXPECT_EQ(p, panel);
            busy = b;
        }
        bool IsPanelBusy(HWND) override { return busy; }
        void TakeOutPanel() override { ++takenOut; }
    };
    struct CDropping final : IDropReceiver {
        std::function<int()> drop;
        int DragEnter(const std::string*, int, POINT) override {
            InjectMouseMove({350, 50});
            InjectMouseButton(VK_LBUTTON, false);
            return DROPEFFECT_COPY | DROPEFFECT_MOVE;
        }
        int DragOver(int, POINT) override { return DROPEFFECT_COPY | DROPEFFECT_MOVE; }
        int Drop(int, int, POINT) override { return drop(); }
        void DragLeave() override {}
    } receiver;
    struct CTab final : CDragTab {};
    struct SCase {
        const char* name;
        int effect;
        bool dropClearsBusy;  // the drop took the text into the panel's own cell
        bool closed;
        bool dropLeavesCell = false;  // the drop replaced the panel in its cell
    };
    for (SCase c : {SCase{"moved elsewhere", DROPEFFECT_MOVE, false, true},
                    SCase{"copied", DROPEFFECT_COPY, false, false},
                    SCase{"refused", DROPEFFECT_NONE, false, false},
                    SCase{"moved within its cell", DROPEFFECT_MOVE, true, false},
                    SCase{"replaced in its cell by the drop", DROPEFFECT_MOVE, false, false, true}}) {
        SCOPED_TRACE(c.name);
        qvtest::CHandler panelHandler;
        panelHandler.only = {WM_CLOSE};
        CCell cell;
        cell.panel = qvtest::MakeWindow(&panelHandler, WS_POPUP | WS_VISIBLE, {600, 0, 700, 100});
        ASSERT_TRUE(cell.panel);
        bool busyAtDrop = false;
        CTab tab;
        receiver.drop = [&] {
            busyAtDrop = cell.busy;
            if (c.dropClearsBusy) cell.busy = false;
            if (c.dropLeavesCell) tab.SetDragCell(nullptr);
            return c.effect;
        };
        SetDropReceiver(&receiver);
        tab.SetDragCell(&cell);
        InjectMouseMove({50, 50});
        InjectMouseButton(VK_LBUTTON, true);
        qvtest::Drain();
        EXPECT_EQ(tab.StartDrag(m_source, "corvane://report?x"), c.effect);
        qvtest::Drain();
        EXPECT_TRUE(busyAtDrop) << "the panel refuses its own text while it is dragged";
        // A panel that left its cell is its holder's to free, mark and all.
        EXPECT_EQ(cell.busy, c.dropLeavesCell);
        EXPECT_FALSE(tab.IsDragging());
        EXPECT_EQ(tab.DragText(), "corvane://report?x");
        EXPECT_EQ(cell.takenOut, c.closed ? 1 : 0);
        EXPECT_EQ(panelHandler.Of(WM_CLOSE).size(), c.closed ? 1u : 0u);
        EXPECT_EQ(IsWindowVisible(cell.panel) != FALSE, !c.closed);
        EXPECT_EQ(IsWindowEnabled(cell.panel) != FALSE, !c.closed);
        EXPECT_EQ(tab.DragCell(), c.closed || c.dropLeavesCell ? nullptr : &cell);
        qvtest::DestroyTestWindows({cell.panel});
    }
    SetDropReceiver(&m_receiver);
}

}  // namespace

namespace {

// The window that owns a drag may go while the drag runs (the viewer ends
// with a text dragged): the drag's end then touches nothing of it.
TEST_F(DragTextTest, ADragWhoseSourceGoesWhileItRunsTouchesNothingOfItAfterwards) {
    struct CCell final : IDragSourceCell {
        HWND panel = nullptr;
        HWND CellPanel() override { return panel; }
        void SetPanelBusy(HWND, bool) override {}
        bool IsPanelBusy(HWND) override { return true; }
        void TakeOutPanel() override { ADD_FAILURE() << "a cell of a source that went was closed"; }
    } cell;
    struct CTab final : CDragTab {};
    auto* tab = new CTab;
    struct CDropping final : IDropReceiver {
        CTab** tab = nullptr;
        int DragEnter(const std::string*, int, POINT) override {
            InjectMouseMove({350, 50});
            InjectMouseButton(VK_LBUTTON, false);
            return DROPEFFECT_MOVE;
        }
        int DragOver(int, POINT) override { return DROPEFFECT_MOVE; }
        int Drop(int, int, POINT) override {
            delete *tab;
            *tab = nullptr;
            return DROPEFFECT_MOVE;
        }
        void DragLeave() override {}
    } receiver;
    receiver.tab = &tab;
    qvtest::CHandler panelHandler;
    panelHandler.only = {WM_CLOSE};
    cell.panel = qvtest::MakeWindow(&panelHandler, WS_POPUP | WS_VISIBLE, {600, 0, 700, 100});
    ASSERT_TRUE(cell.panel);
    tab->SetDragCell(&cell);
    SetDropReceiver(&receiver);
    InjectMouseMove({50, 50});
    InjectMouseButton(VK_LBUTTON, true);
    qvtest::Drain();
    CTab* dragging = tab;
    EXPECT_EQ(dragging->StartDrag(m_source, "corvane://report?x"), DROPEFFECT_MOVE);
    qvtest::Drain();
    EXPECT_EQ(tab, nullptr);
    EXPECT_TRUE(panelHandler.Of(WM_CLOSE).empty());
    EXPECT_TRUE(IsWindowVisible(cell.panel));
    qvtest::DestroyTestWindows({cell.panel});
    SetDropReceiver(&m_receiver);
}

}  // namespace
