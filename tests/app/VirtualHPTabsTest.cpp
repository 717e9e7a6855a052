// The virtual screens' tabs against a real grid collection: "+" adds a
// screen and selects its tab, a click activates a screen, renames and
// reorders follow the collection, closing a tab deletes its screen.

#include "tests/common/MessagePump.h"
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/frames/VirtualHPTabs.h"
#include "layout/GridCollection.h"
#include "layout/VirtualHP.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"
#include "settings/ColorSettings.h"
#include "tests/layout/LayoutTestSupport.h"
#include "widgets/ToolbarMetrics.h"

namespace {

class CVhTabHost : public CWindowObject {
public:
    CVhTabHost() {
        EnsureClass("QvVhTabHost");
        CreateEx(0, "QvVhTabHost", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 1200, 40}, nullptr);
    }
    ~CVhTabHost() override { DestroyWindow(); }
};

std::vector<std::string> VhTabTexts(const CTabControl& tabs) {
    std::vector<std::string> texts;
    for (TabPosition t = tabs.GetFirstTab(); t; t = tabs.GetNextTab(t)) texts.push_back(t->text);
    return texts;
}

class VirtualHPTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
    }
    void TearDown() override {
        m_collection.RemoveAllVirtualHPs();
        DrainThreadMessages();
        ResetInput();
    }
    void ClickTab(CVritualHPManager& manager, TabPosition tab) {
        POINT p{manager.Tabs().GetTabX(tab) + 8, 12};
        ClientToScreen(manager.Tabs().GetSafeHwnd(), &p);
        InjectMouseMove(p);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        DrainThreadMessages();
    }

    qvtest::CHostScope m_scope;
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CVhTabHost m_host;
    CGridCollection m_collection;
};

}  // namespace

TEST_F(VirtualHPTabsTest, ThePlusTabAddsAScreenWhoseTabIsSelectedAndAClickActivatesOne) {
    m_collection.AddVirtualHP("Current");
    CVritualHPManager manager;
    ASSERT_TRUE(manager.Create(m_host.GetSafeHwnd(), RECT{0, 0, 1000, 24}, &m_metrics, m_collection));
    EXPECT_EQ(VhTabTexts(manager.Tabs()), (std::vector<std::string>{"Current", "+"}));
    EXPECT_EQ(manager.Tabs().GetSelectedTab(), manager.TabOf(m_collection.GetVirtualHP(0)));
    ClickTab(manager, manager.PlusTab());
    ASSERT_EQ(m_collection.GetVirtualHPCount(), 2);
    EXPECT_EQ(VhTabTexts(manager.Tabs()), (std::vector<std::string>{"Current", "1", "+"}));
    EXPECT_EQ(m_collection.GetActiveVirtualHP(), 1);
    EXPECT_EQ(manager.Tabs().GetSelectedTab(), manager.TabOf(m_collection.GetVirtualHP(1)));
    EXPECT_NE(manager.Tabs().GetSelectedTab(), manager.PlusTab());
    // A click on the first tab makes its screen active.
    ClickTab(manager, manager.TabOf(m_collection.GetVirtualHP(0)));
    EXPECT_EQ(m_collection.GetActiveVirtualHP(), 0);
    EXPECT_EQ(manager.Tabs().GetSelectedTab(), manager.TabOf(m_collection.GetVirtualHP(0)));
    // The collection chooses another screen: the tab follows.
    m_collection.SetActiveVirtualHP(1);
    EXPECT_EQ(manager.Tabs().GetSelectedTab(), manager.TabOf(m_collection.GetVirtualHP(1)));
}

TEST_F(VirtualHPTabsTest, RenamesAndNewOrdersFollowTheCollectionAndClosingDeletesTheScreen) {
    for (const char* name : {"A", "B", "C"}) m_collection.AddVirtualHP(name);
    CVritualHPManager manager;
    ASSERT_TRUE(manager.Create(m_host.GetSafeHwnd(), RECT{0, 0, 1000, 24}, &m_metrics, m_collection));
    CVirtualHP* a = m_collection.GetVirtualHP(0);
    TabPosition tabA = manager.TabOf(a), tabB = manager.TabOf(m_collection.GetVirtualHP(1));
    // A renamed screen changes its tab's text only (the list change tells).
    m_collection.GetVirtualHP(1)->SetName("Priors Σ");
    m_collection.MoveVirtualHP(a, 0);
    EXPECT_EQ(VhTabTexts(manager.Tabs()), (std::vector<std::string>{"A", "Priors Σ", "C", "+"}));
    EXPECT_EQ(manager.TabOf(m_collection.GetVirtualHP(1)), tabB);
    // A new order moves the tabs, keeping them.
    m_collection.MoveVirtualHP(a, 2);
    EXPECT_EQ(VhTabTexts(manager.Tabs()), (std::vector<std::string>{"Priors Σ", "C", "A", "+"}));
    EXPECT_EQ(manager.TabOf(a), tabA);
    EXPECT_EQ(manager.TabRecordCount(), 3u);
    // Closing the active screen's tab deletes the screen; the collection's
    // new active screen has its tab selected.
    m_collection.SetActiveVirtualHP(2);
    manager.Tabs().RemoveTab(tabA, false);
    ASSERT_EQ(m_collection.GetVirtualHPCount(), 2);
    EXPECT_EQ(VhTabTexts(manager.Tabs()), (std::vector<std::string>{"Priors Σ", "C", "+"}));
    EXPECT_EQ(manager.Tabs().GetSelectedTab(), manager.TabOf(m_collection.GetActiveVirtualHPObject()));
    // A screen the collection removes takes its tab along.
    m_collection.RemoveVirtualHP(0);
    EXPECT_EQ(VhTabTexts(manager.Tabs()), (std::vector<std::string>{"C", "+"}));
    EXPECT_EQ(manager.TabRecordCount(), 1u);
    // The "+" tab cannot be closed by the user.
    manager.Tabs().RemoveTab(manager.PlusTab(), false);
    EXPECT_EQ(VhTabTexts(manager.Tabs()), (std::vector<std::string>{"C", "+"}));
}
