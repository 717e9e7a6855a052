// The study tabs of a frame's strip against a fake document manager: tabs
// follow the list, a click makes a study view active, "+" asks for a new
// one and leaves the selection, closing a tab closes its study view.

#include "tests/common/MessagePump.h"
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/frames/StudyViewTabs.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowObject.h"

namespace {

// The list is whatever the titles vector holds. Changing it tells nobody; a test must call Changed
// afterwards, which raises the counter that the tabs follow. New and close requests are only
// recorded and leave the titles as they are.
struct CSvDocuments final : IStudyViewList {
    int StudyViewCount() override { return static_cast<int>(titles.size()); }
    // A study view is identified by the address of its key, so identity belongs to the position
    // and not to the title. An index outside the keys throws.
    const void* StudyView(int index) override { return &keys.at(static_cast<size_t>(index)); }
    std::string StudyViewTitle(int index) override { return titles.at(static_cast<size_t>(index)); }
    bool AllowsSeveralStudyViews() override { return several; }
    SInputData<int32_t>& ActiveStudyView() override { return active; }
    SInputData<int32_t>& StudyViewListCounter() override { return counter; }
    void NewStudyView() override { ++newRequests; }
    void CloseStudyView(int index) override { closed.push_back(index); }
    void Changed() { counter.Set(counter.Get() + 1); }

    std::vector<std::string> titles;
    // Sixteen elements from the start and never resized, so the addresses handed out stay valid
    // while the titles change.
    std::vector<int> keys = std::vector<int>(16);
    bool several = true;
    SInputData<int32_t> active{0, 0};
    SInputData<int32_t> counter{1, 0};
    int newRequests = 0;
    std::vector<int> closed;
};

class CSvHost : public CWindowObject {
public:
    CSvHost() {
        EnsureClass("QvSvHost");
        CreateEx(0, "QvSvHost", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, {0, 0, 1200, 40}, nullptr);
    }
    ~CSvHost() override { DestroyWindow(); }
};


std::vector<std::string> TabTexts(const CTabControl& tabs) {
    std::vector<std::string> texts;
    // Walks the strip from its first tab, so the texts come in display order, "+" included.
    for (TabPosition t = tabs.GetFirstTab(); t; t = tabs.GetNextTab(t)) texts.push_back(t->text);
    return texts;
}

class StudyViewTabsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        ASSERT_TRUE(m_tabs.Create(RECT{0, 0, 1000, 32}, m_host.GetSafeHwnd()));
        m_docs.titles = {"山田 太郎 CT", "Ελένη MR"};
    }
    void TearDown() override {
        // The view refers to the strip and the documents, so it goes first; messages still queued
        // are then handled without it.
        m_view.reset();
        DrainThreadMessages();
        ResetInput();
    }
    void ClickTab(TabPosition tab) {
        // Twelve pixels in from the tab's left edge and halfway down the 32-pixel strip. Injected
        // input takes screen coordinates, hence the conversion.
        POINT p{m_tabs.GetTabX(tab) + 12, 16};
        ClientToScreen(m_tabs.GetSafeHwnd(), &p);
        InjectMouseMove(p);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        // The click takes effect only when the queued messages are dispatched, so a check right
        // after ClickTab relies on this drain.
        DrainThreadMessages();
    }

    CSvHost m_host;
    CTabControl m_tabs;
    CSvDocuments m_docs;
    std::unique_ptr<CStudyViewTabs> m_view;
};

}  // namespace

TEST_F(StudyViewTabsTest, TabsFollowTheListAndAClickMakesAStudyViewActive) {
    m_view = std::make_unique<CStudyViewTabs>(m_tabs, m_docs);
    EXPECT_EQ(TabTexts(m_tabs), (std::vector<std::string>{"山田 太郎 CT", "Ελένη MR", "+"}));
    // The active index starts at 0, and the first tab is selected without a click.
    EXPECT_EQ(m_tabs.GetSelectedTab(), m_view->TabOf(0));
    ClickTab(m_view->TabOf(1));
    EXPECT_EQ(m_docs.active.Get(), 1);
    EXPECT_EQ(m_tabs.GetSelectedTab(), m_view->TabOf(1));
    // The manager makes another study view active: the tab follows.
    m_docs.active.Set(0);
    EXPECT_EQ(m_tabs.GetSelectedTab(), m_view->TabOf(0));

    // A third study view arrives before "+"; a renamed one changes only its text.
    TabPosition first = m_view->TabOf(0);
    m_docs.titles = {"山田 太郎 CT (2)", "Ελένη MR", "Kim 김 US"};
    m_docs.Changed();
    EXPECT_EQ(TabTexts(m_tabs), (std::vector<std::string>{"山田 太郎 CT (2)", "Ελένη MR", "Kim 김 US", "+"}));
    EXPECT_EQ(m_view->TabOf(0), first);
    // A shorter list drops the surplus tabs.
    m_docs.titles = {"山田 太郎 CT (2)"};
    m_docs.Changed();
    EXPECT_EQ(TabTexts(m_tabs), (std::vector<std::string>{"山田 太郎 CT (2)", "+"}));
    // Pairs count study views only; "+" is a tab without a pair.
    EXPECT_EQ(m_view->PairCount(), 1u);
    EXPECT_TRUE(m_docs.closed.empty());  // the manager dropped them itself
}

TEST_F(StudyViewTabsTest, ThePlusTabAsksForANewStudyViewAndLeavesTheSelection) {
    m_view = std::make_unique<CStudyViewTabs>(m_tabs, m_docs);
    TabPosition selected = m_tabs.GetSelectedTab();
    ClickTab(m_view->PlusTab());
    EXPECT_EQ(m_docs.newRequests, 1);
    EXPECT_EQ(m_tabs.GetSelectedTab(), selected);
    // A selection that moved to "+" even briefly could have changed the active index, so that is
    // checked as well.
    EXPECT_EQ(m_docs.active.Get(), 0);
}

TEST_F(StudyViewTabsTest, ClosingATabClosesItsStudyViewAndOneViewOnlyHasNoPlusTab) {
    m_view = std::make_unique<CStudyViewTabs>(m_tabs, m_docs);
    // Removal from the strip is reported with the position the tab had, here 1. The fake still
    // lists two titles, yet the pair is dropped at once.
    m_tabs.RemoveTab(m_view->TabOf(1), false);
    EXPECT_EQ(m_docs.closed, std::vector<int>{1});
    EXPECT_EQ(m_view->PairCount(), 1u);
    // The view must be gone before the strip is cleared, otherwise the clearing could be reported
    // as further closes and upset the count checked at the end.
    m_view.reset();
    m_tabs.RemoveAllTabs();

    m_docs.several = false;
    m_docs.titles = {"Only"};
    m_view = std::make_unique<CStudyViewTabs>(m_tabs, m_docs);
    EXPECT_EQ(TabTexts(m_tabs), std::vector<std::string>{"Only"});
    EXPECT_EQ(m_view->PlusTab(), nullptr);
    // Without several study views the tab cannot be closed.
    m_tabs.RemoveTab(m_view->TabOf(0), false);
    // The single entry is the close from the first half of the test; this removal has added none.
    EXPECT_TRUE(m_docs.closed.size() == 1u);
}
