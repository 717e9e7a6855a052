/*
 * Builds toolbars from rows kept by container id and checks where they end up, both in the strips
 * around a hosted window and in a context pop-up. CCommands answers two lookups at once, items by
 * id and rows by container id, and is registered globally in SetUp, so toolbars find it without
 * being passed it. A manager asks it for the rows of its containers, while the pop-up test adds
 * its toolbars by hand. Expected sizes come from the metrics and from the toolbars' own preferred
 * widths, and clicks are injected input that takes effect when the messages are pumped.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "widgets/ContextToolbarContainer.h"
#include "widgets/FrameToolbarContainer.h"
#include "widgets/IconManager.h"
#include "widgets/Menu.h"
#include "widgets/ToolbarManager.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/ToolbarRow.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "tests/common/ScreenPng.h"

using namespace qvtest;

namespace {

// The command layer's part, doubled: items by id, groups, and the toolbar
// rows stored for a container id.
struct CCommands : CTestItemLookup<CTestButtonItem>, IToolbarRowsBuilder {
    // The call is counted before the lookup, so a container whose id has no rows still counts as
    // built. Each stored pair is a row flag and the item ids of one toolbar: 1 starts a new row, 0
    // continues the current one. The toolbar is handed to the container and not deleted here.
    void BuildToolbarRows(int containerId, ITQToolbarContainer& container) override {
        ++builds;
        auto it = rows.find(containerId);
        if (it == rows.end()) return;
        for (const auto& [rowStart, ids] : it->second) {
            auto* toolbar = new CTQToolbar(&container);
            toolbar->Create(nullptr, ids);
            container.AddToolbar(toolbar, rowStart, -1);
        }
    }
    std::map<int, std::vector<std::pair<int, std::vector<int32_t>>>> rows;
    int builds = 0;
};

class ContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        // Items 1 to 11 are plain buttons. Item 12 alone gets the flag and a group, items 1 and 2,
        // which makes it the menu button of the pop-up test.
        for (int i = 1; i <= 12; ++i)
            m_commands.items[i] = std::make_unique<CTestButtonItem>("Item " + std::to_string(i), i, i == 12);
        m_commands.groups[12] = {1, 2};
        SetToolbarItemLookup(&m_commands);
        SetToolbarRowsBuilder(&m_commands);
    }
    void TearDown() override {
        PumpMessages();
        // The lookups hold raw pointers to m_commands, a member of this fixture, so they must be
        // cleared before it is destroyed.
        SetToolbarRowsBuilder(nullptr);
        SetToolbarItemLookup(nullptr);
        FreeIconManager();
        ResetInput();
        SetVirtualMonitors({});
    }
    void ClickAt(POINT p) {
        // Takes a screen point. The move and both button events are queued first and handled in
        // one pump, so the window clicked may already be gone when this returns.
        InjectMouseMove(p);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }
    static POINT Centre(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    static RECT WindowRect(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }

    ColorSet m_colors;
    CCommands m_commands;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
};

}  // namespace

TEST_F(ContainerTest, AManagerWithoutToolbarsGivesTheHostedWindowEverything) {
    // The frame is 800 by 600, and the view starts at 10 by 10, so its final size can only come
    // from being attached.
    CTestHost frame({100, 100, 900, 700}, gfx::Color(0, 0, 0));
    CToolbarManager manager(&m_metrics);
    ASSERT_TRUE(manager.Create(frame.GetSafeHwnd(), -1, -1, -1, -1));
    CTestHost view({0, 0, 10, 10}, gfx::Color(0, 0, 0));
    manager.AttachWindow(view.GetSafeHwnd());
    for (auto* c : {manager.Top(), manager.Left(), manager.Right(), manager.Bottom()}) EXPECT_EQ(c->GetThickness(), 0);
    RECT r{};
    GetClientRect(view.GetSafeHwnd(), &r);
    EXPECT_EQ(r.right, 800);
    EXPECT_EQ(r.bottom, 600);
    // An id of -1 means the container has no definition, and the rows builder is not even asked.
    EXPECT_EQ(m_commands.builds, 0);
    // Without height the colour query answers the dark end (no division by 0).
    EXPECT_EQ(manager.Top()->GetBackgroundColor({}, {0, 5}).G(), KitColor(m_metrics, kToolbarBackgroundDarkColor).G());
}

TEST_F(ContainerTest, FrameStripsDockTheirRowsAndShareTheLengthRightmostFirst) {
    // The first two toolbars share a row, since the second has flag 0, and the third starts
    // another: two rows for three toolbars.
    m_commands.rows[101000] = {{1, {1, 2, 3, 4}}, {0, {5, 6, 7, 8}}, {1, {9, 10}}};
    m_commands.rows[101001] = {{1, {11}}};
    CTestHost frame({0, 0, 1200, 700}, gfx::Color(0, 0, 0));
    CToolbarManager manager(&m_metrics);
    // The ids go to the top, left, right and bottom strips in that order. The two side ids have no
    // rows, but they are still asked for, which is why a rebuild adds 4 to the count.
    ASSERT_TRUE(manager.Create(frame.GetSafeHwnd(), 101000, 101002, 101003, 101001));
    CTestHost view({0, 0, 10, 10}, gfx::Color(0, 0, 0));
    manager.AttachWindow(view.GetSafeHwnd());
    PumpMessages();
    CTQFrameToolbarContainer* top = manager.Top();
    ASSERT_EQ(top->ToolbarCount(), 3u);
    ITQToolbar* first = top->ToolbarAt(0);
    ITQToolbar* second = top->ToolbarAt(1);
    const int rowHeight = first->GetHeight();
    EXPECT_EQ(top->GetThickness(), 2 * rowHeight);
    EXPECT_EQ(second->m_x, first->m_x + first->GetWidth());
    EXPECT_EQ(top->ToolbarAt(2)->m_y, rowHeight);
    RECT v = WindowRect(view.GetSafeHwnd());
    EXPECT_EQ(v.top, 2 * rowHeight);
    EXPECT_EQ(v.bottom, 700 - manager.Bottom()->GetThickness());
    // The faint logo sits at the right end of the strip.
    ASSERT_NE(top->GetLogo(), nullptr);
    EXPECT_EQ(top->GetLogo()->Height(), 2 * rowHeight);
    EXPECT_TRUE(SaveWindowPng(frame.GetSafeHwnd(), "frame_toolbars.png"));

    const int natural1 = first->GetPreferredWidth(), natural2 = second->GetPreferredWidth();
    // The row ends where the logo's clear space begins.
    const int rowEnd = second->m_x + natural2 + top->GetLogo()->Width() + m_metrics.Scale(1.0f);
    struct Step {
        const char* what;
        int width;
        int first, second;  // expected widths; -1: natural
    } steps[] = {
        {"a little narrower: the rightmost gives way", rowEnd - 20, -1, natural2 - 20},
        {"wider again: length goes back", rowEnd + 50, -1, -1},
    };
    for (const Step& s : steps) {
        SetWindowPos(frame.GetSafeHwnd(), nullptr, 0, 0, s.width, 700, SWP_NOMOVE | SWP_NOZORDER);
        manager.Relayout();
        SetWindowPos(manager.GetSafeHwnd(), nullptr, 0, 0, s.width, 700, SWP_NOMOVE | SWP_NOZORDER);
        PumpMessages();
        EXPECT_EQ(first->GetWidth(), s.first < 0 ? natural1 : s.first) << s.what;
        if (s.second < 0) {
            EXPECT_EQ(second->GetWidth(), natural2) << s.what;
        } else {
            EXPECT_LE(second->GetWidth(), s.second) << s.what;  // the overflow button may round it down
            EXPECT_LT(second->GetWidth(), natural2) << s.what;
        }
    }
    // Narrow enough to need the first toolbar too: it shrinks only after the second is at its minimum.
    SetWindowPos(manager.GetSafeHwnd(), nullptr, 0, 0, first->m_x + natural1 / 2, 700, SWP_NOMOVE | SWP_NOZORDER);
    // The strip now ends halfway along the first toolbar's natural width, so shrinking the second
    // alone cannot be enough.
    EXPECT_LT(first->GetWidth(), natural1);
    EXPECT_LT(second->GetWidth(), natural2 / 2);

    // Rebuilding fills every container again from its definition.
    const int builds = m_commands.builds;
    manager.RebuildToolbars();
    EXPECT_EQ(m_commands.builds, builds + 4);  // every container with an id
    // Still 3 and not 6: a rebuild replaces the old toolbars and does not add to them.
    EXPECT_EQ(manager.Top()->ToolbarCount(), 3u);
}

TEST_F(ContainerTest, TheLogoFollowsTheBackgroundAtTheNextUpdate) {
    m_commands.rows[101000] = {{1, {1, 2}}};
    CTestHost frame({0, 0, 800, 600}, gfx::Color(0, 0, 0));
    for (auto [light, logo] : {std::pair{RGB(64, 58, 56), CTQFrameToolbarContainer::kLogoOnDark},
                               std::pair{RGB(230, 230, 230), CTQFrameToolbarContainer::kLogoOnLight}}) {
        // The metrics read their colours from m_colors, so the colour must change before the
        // manager builds its strip. Each pass makes a new manager: 64, 58, 56 counts as dark and
        // 230, 230, 230 as light.
        m_colors.At(0, kToolbarBackgroundLightColor) = static_cast<int32_t>(light);
        CToolbarManager manager(&m_metrics);
        ASSERT_TRUE(manager.Create(frame.GetSafeHwnd(), 101000, -1, -1, -1));
        EXPECT_EQ(manager.Top()->GetLogoId(), logo);
    }
}

TEST_F(ContainerTest, AContextPopupStaysInTheWorkAreaAndClosesOnAPlainItem) {
    // The second monitor starts at x = 1920 and has a scale of 1.5. Its work area ends at y =
    // 1400, 40 pixels above its bottom edge, and the limits checked in the loop are that work
    // area's.
    ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0/work=0,0,1920,1040*;2560x1440+1920+0@1.5/work=1920,0,4480,1400"));
    // The point lies on the second monitor, so these metrics use its scale: a unit is 32 * 1.5 =
    // 48 pixels, the 48 in the toolbar height expected below.
    auto metrics = CToolbarMetrics::ForMonitor(MonitorFromPoint({3000, 500}, 0), &m_colors);
    CTestFrame frame({1920, 0, 4480, 1400});
    CWindowObject panel;
    panel.EnsureClass("QvTestPanel");
    panel.CreateEx(0, "QvTestPanel", "", WS_CHILD | WS_VISIBLE, {100, 600, 900, 1300}, frame.GetSafeHwnd());
    IToolbarTipping tipping;
    struct Case {
        const char* what;
        POINT anchor;
    } cases[] = {
        {"near the bottom-right corner", {4470, 1395}},
        {"near the top-left corner", {1925, 5}},
        {"in the middle", {3000, 700}},
    };
    for (const Case& c : cases) {
        auto* popup = new CTQContextToolbarContainer(&tipping, metrics.get());
        const std::vector<int32_t> menu{1, 2};
        ASSERT_TRUE(popup->Create(frame.GetSafeHwnd(), c.anchor, &menu));
        auto* toolbar = new CTQToolbar(popup);
        toolbar->Create(nullptr, {3, 4, 12});
        popup->AddToolbar(toolbar, 1, -1);
        // Shown only after its toolbar is in, so that the position is found for the pop-up's full
        // size. The anchor at 4470, 1395 leaves just 10 by 5 pixels of work area, so the pop-up
        // has to move away from it.
        popup->ShowAt();
        PumpMessages();
        const RECT r = WindowRect(popup->GetSafeHwnd());
        EXPECT_GE(r.left, 1920) << c.what;
        EXPECT_LE(r.right, 4480) << c.what;
        EXPECT_GE(r.top, 0) << c.what;
        EXPECT_LE(r.bottom, 1400) << c.what;
        const RECT m = WindowRect(popup->GetMenuBody()->GetSafeHwnd());
        EXPECT_LE(m.right, 4480) << c.what;
        EXPECT_LE(m.bottom, 1400) << c.what;
        EXPECT_EQ(toolbar->GetHeight(), 48 + 2 * metrics->Scale(0.03125f)) << c.what;
        // The handle is kept because the pop-up cannot be asked for it once it has closed.
        HWND h = popup->GetSafeHwnd();
        // The menu button keeps it open; a plain button closes it.
        ClickAt(Centre(dynamic_cast<CWindowObject*>(toolbar->Items()[2])->GetSafeHwnd()));
        ASSERT_TRUE(IsWindow(h)) << c.what;
        ClickAt({r.left + 2, r.top + 10});  // the pop-up's own margin: no item, it stays
        ASSERT_TRUE(IsWindow(h)) << c.what;
        ClickAt(Centre(dynamic_cast<CWindowObject*>(toolbar->Items()[0])->GetSafeHwnd()));
        EXPECT_FALSE(IsWindow(h)) << c.what;
        EXPECT_EQ(m_commands.items[3]->value.Get(), 1) << c.what;
        // The items are shared by the three cases, so the value is set back for the next click to
        // be seen.
        m_commands.items[3]->value.Set(0);
        // The pop-up listens to the frame while it is open; a listener left behind would be called
        // after the pop-up has gone.
        EXPECT_EQ(frame.ListenerCount(), 0u) << c.what;
    }
    // A press elsewhere in the frame closes it.
    auto* popup = new CTQContextToolbarContainer(&tipping, metrics.get());
    // No menu this time: a null list gives a pop-up with toolbars only.
    ASSERT_TRUE(popup->Create(frame.GetSafeHwnd(), {3000, 300}, nullptr));
    auto* toolbar = new CTQToolbar(popup);
    toolbar->Create(nullptr, {3});
    popup->AddToolbar(toolbar, 1, -1);
    popup->ShowAt();
    HWND h = popup->GetSafeHwnd();
    // Inside the frame, but well away from the pop-up anchored at 3000, 300.
    ClickAt({2500, 1000});
    EXPECT_FALSE(IsWindow(h));
}
