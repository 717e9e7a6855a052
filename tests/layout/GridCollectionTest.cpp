/*
 * Checks a grid collection from the outside: protocols are applied, edited, moved or written as
 * text, and the pages held by each protocol are compared with the pages its views show. Most tests
 * start from the fixture's single protocol with one page per monitor and reach further state
 * through the collection or the protocol itself. Page layouts come from PageText, which lets a
 * real page write its own text, so the tests depend little on the format. Effects outside the
 * collection are read from the recording host in the fixture's scope, from listeners bound to the
 * observables and from the window hierarchy.
 */
#include <gtest/gtest.h>

#include "layout/PanelDescription.h"
#include "tests/layout/CollectionFixture.h"

using namespace qvtest;

namespace {

// A screen page of columns x 1 cells; cell 0 holds an image of the study.
std::string PageText(int columns, const std::string& study = "") {
    CPageFixture f;
    f.page->SetGrid(columns, 1);
    // Without a study the cells stay empty, which suits tests that look at page structure alone.
    if (!study.empty()) f.page->FindCellById(0)->CreateContent("image", ImageState(0x10, study), false);
    std::string text;
    f.page->WriteText(text, 0);
    return text;
}

// Listens to one observable as a toolbar would.
struct SListener final : IInputDataCallback {
    // Binding happens in the constructor body, after told has been set to zero, so a notification
    // caused by the binding itself would be counted too.
    explicit SListener(SInputData<int32_t>& value) { holder.Bind(&value); }
    void OnInputDataChanged(uint32_t) override { ++told; }
    SDataInputHolder<int32_t> holder{this};
    int told = 0;
};

}  // namespace

TEST(GridCollection, ResetLeavesOneProtocolWithASingleCellPagePerMonitor) {
    for (int monitors : {1, 2, 3}) {
        SCOPED_TRACE(monitors);
        CCollectionFixture f(monitors);
        ASSERT_EQ(f.collection.GetVirtualHPCount(), 1);
        EXPECT_EQ(f.Protocol(0).GetName(), "1");
        EXPECT_EQ(f.collection.GetActiveVirtualHP(), 0);
        ASSERT_EQ(f.Protocol(0).GetPageCount(), monitors);
        for (int i = 0; i < monitors; ++i) {
            // Pages are compared by address: the view has to show the protocol's own page, and a
            // copy with equal cells would not do.
            EXPECT_EQ(f.Shown(i), f.Protocol(0).GetPage(i));
            EXPECT_EQ(f.collection.GetPage(i), f.Protocol(0).GetPage(i));
            EXPECT_EQ(f.Shown(i)->Cells().size(), 1u);
            EXPECT_EQ(GetParent(f.Shown(i)->GetSafeHwnd()), f.views[static_cast<size_t>(i)]->GetHwnd());
            EXPECT_EQ(f.Shown(i)->GetWidth(), 1000);
        }
        EXPECT_EQ(f.collection.PageCount().GetValue(), monitors);
        // Page indices run from 0 to monitors - 1, so the first index past the end has to give
        // null.
        EXPECT_EQ(f.collection.GetPage(monitors), nullptr);
    }
}

TEST(GridCollection, TwoScreensOnThreeMonitorsGiveTwoProtocolsOfThreePages) {
    CCollectionFixture f(3);
    hpElements::CHangingProtocol hp;
    // The first two arguments are screen and monitor. Both screens describe monitor 0 alone, which
    // leaves two of the three pages to be filled up by the collection.
    hp.AddMonitorData(0, 0, PageText(2, "first"));
    hp.AddMonitorData(1, 0, PageText(3, "second"));
    hp.GetScreen(1)->Name = "Priors";
    ASSERT_EQ(f.collection.ApplyProtocol(hp, nullptr), 1);
    ASSERT_EQ(f.collection.GetVirtualHPCount(), 2);
    EXPECT_EQ(f.Protocol(1).GetName(), "Priors");
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(f.Protocol(k).GetPageCount(), 3);
        EXPECT_EQ(f.Protocol(k).GetPage(1)->Cells().size(), 1u);  // filled up with 1 x 1 pages
        EXPECT_EQ(f.Protocol(k).GetPage(2)->Cells().size(), 1u);
    }
    // The described page keeps its two columns, which shows that filling up leaves it alone.
    EXPECT_EQ(f.Protocol(0).GetPage(0)->Cells().size(), 2u);
    EXPECT_EQ(f.collection.GetActiveVirtualHP(), 0);
    EXPECT_EQ(f.Shown(0), f.Protocol(0).GetPage(0));
    // The first screen is active after applying, so its content exists at once, unlike that of the
    // second screen below.
    EXPECT_NE(f.Protocol(0).GetPage(0)->FindCellById(0)->GetContent(), nullptr);

    // The later screen's cells wait until its page is first shown.
    CGridCell* deferred = f.Protocol(1).GetPage(0)->FindCellById(0);
    // A deferred cell has no panel yet but keeps the state text from which the panel is made
    // later. Losing that text would lose the cell's content.
    EXPECT_EQ(deferred->GetContent(), nullptr);
    EXPECT_FALSE(deferred->GetStateText().empty());
    // The modes are set while the screen is still hidden, so the pair expected from the host
    // further down has to come from the switch to this screen.
    f.Protocol(1).SetShowAllModes(1, -1);
    f.collection.SetActiveVirtualHP(1);
    EXPECT_EQ(f.Shown(0), f.Protocol(1).GetPage(0));
    // Each view was handed its page of the new screen through its own ShowPage.
    for (int v = 0; v < 3; ++v) {
        ASSERT_FALSE(f.views[static_cast<size_t>(v)]->shownPages.empty());
        EXPECT_EQ(f.views[static_cast<size_t>(v)]->shownPages.back(), f.Protocol(1).GetPage(v));
    }
    ASSERT_FALSE(f.scope.host.showAll.empty());  // a shown screen re-applies its show-all modes
    EXPECT_EQ(f.scope.host.showAll.back(), (std::pair<int, int>{1, -1}));
    ASSERT_NE(deferred->GetContent(), nullptr);
    // The study ID proves that the panel was made from the stored state of this cell and not from
    // that of the first screen.
    EXPECT_EQ(dynamic_cast<CTestImagePanel*>(deferred->GetContent())->studyId, "second");
    EXPECT_FALSE(f.Protocol(1).GetPage(0)->IsDeferringContent());
}

TEST(GridCollection, LayoutTextsRoundTripOnSeveralMonitorSets) {
    for (int monitors : {1, 2, 3}) {
        for (int mode : {0, 1}) {
            SCOPED_TRACE("monitors " + std::to_string(monitors) + " mode " + std::to_string(mode));
            CCollectionFixture f(monitors);
            hpElements::CHangingProtocol hp;
            hp.Detailed = 1;
            hp.ActiveHP = 1;
            // Each monitor gets one column more than the one before it, for example 1, 2 and 3
            // columns on three monitors, and its own study name. Swapped or repeated pages
            // therefore show up in the comparison of page texts.
            for (int m = 0; m < monitors; ++m) hp.AddMonitorData(0, m, PageText(m + 1, "s" + std::to_string(m)));
            hp.AddMonitorData(1, 0, PageText(2));
            // The name has bytes outside ASCII and a blank, and it has to come back from the
            // layout text byte for byte.
            hp.GetScreen(0)->Name = "\xD0\x9F\xD0\xB5\xD1\x80\xD0\xB2\xD1\x8B\xD0\xB9 \xE4\xB8\x80";
            hp.GetScreen(1)->ShowAllLocalizer = 1;
            hp.GetScreen(1)->ShowAllHasmark = 0;
            ASSERT_EQ(f.collection.ApplyProtocol(hp, nullptr), 1);
            EXPECT_EQ(f.collection.GetActiveVirtualHP(), 1);
            // The last page is chosen so that the value differs from the default 0 whenever there
            // is more than one monitor.
            f.Protocol(0).SetFirstShownPage(monitors - 1);

            std::string text;
            f.collection.GetLayoutText(text, mode);
            EXPECT_EQ(text.find("<Detailed"), mode == 1 ? text.find("<Detailed") : std::string::npos);
            // The pages are recorded after the layout text was written, in protocol order and then
            // page order, so the vectors also compare the order of the pages.
            std::vector<std::string> pagesBefore;
            f.collection.ForEachVirtualHP([&](CVirtualHP& vhp) {
                vhp.ForEachPage([&](CGridPage& page) {
                    std::string t;
                    page.WriteText(t, 0);
                    pagesBefore.push_back(t);
                });
            });

            // A second collection reads the text, so nothing left over in the first one can make
            // the comparison succeed.
            CCollectionFixture g(monitors);
            ASSERT_EQ(g.collection.ApplyLayoutText(text, nullptr), 1);
            ASSERT_EQ(g.collection.GetVirtualHPCount(), 2);
            EXPECT_EQ(g.Protocol(0).GetName(), hp.GetScreen(0)->Name);
            EXPECT_EQ(g.Protocol(1).GetShowAllLocalizer(), 1);
            EXPECT_EQ(g.Protocol(1).GetShowAllHashmark(), 0);
            // Screen 0 never had a show-all mode set, and unset has to come back as -1, distinct
            // from the 0 that screen 1 stores for its other mode.
            EXPECT_EQ(g.Protocol(0).GetShowAllLocalizer(), -1);
            // The active protocol and the first shown page travel in mode 1 only. With three
            // monitors mode 1 restores 1 and 2, while mode 0 starts at 0 and 0.
            EXPECT_EQ(g.collection.GetActiveVirtualHP(), mode == 1 ? 1 : 0);
            EXPECT_EQ(g.Protocol(0).GetFirstShownPage(), mode == 1 ? monitors - 1 : 0);
            std::vector<std::string> pagesAfter;
            g.collection.ForEachVirtualHP([&](CVirtualHP& vhp) {
                vhp.ForEachPage([&](CGridPage& page) {
                    std::string t;
                    page.WriteText(t, 0);
                    pagesAfter.push_back(t);
                });
            });
            EXPECT_EQ(pagesAfter, pagesBefore);
            std::string again;
            g.collection.GetLayoutText(again, mode);
            // Writing what was just read gives the same text. In mode 0 this holds although the
            // active protocols differ, 1 in the first collection and 0 in the second, so that text
            // must not depend on them.
            EXPECT_EQ(again, text);
        }
    }
}

TEST(GridCollection, ScriptedScreenKeepsNoPagesInModeZero) {
    CCollectionFixture f(2);
    hpElements::CHangingProtocol hp;
    hp.Detailed = 0;
    hp.AddMonitorData(0, 0, PageText(2));
    hp.AddMonitorData(1, 0, PageText(3));
    hp.GetScreen(1)->Script = "StackSeries( 5);";
    f.collection.ApplyProtocol(hp, nullptr);
    // Applying a protocol that is not detailed runs the script of its second screen once, even
    // though the first screen is the active one.
    ASSERT_EQ(f.scope.host.scripts, std::vector<std::string>{"StackSeries( 5);"});
    EXPECT_EQ(f.Protocol(1).GetLayoutMacro(), "StackSeries( 5);");

    hpElements::CHangingProtocol out;
    f.collection.BuildHangingProtocol(out, 0);
    ASSERT_EQ(out.screens.size(), 2u);
    // The unscripted screen keeps both pages, the described one and the one filled up for the
    // second monitor.
    EXPECT_EQ(out.screens[0]->monitors.size(), 2u);
    // In mode 0 the script stands in for the pages of its screen. Mode 1 below writes the pages
    // for the same screen.
    EXPECT_TRUE(out.screens[1]->monitors.empty());
    EXPECT_EQ(out.screens[1]->Script, "StackSeries( 5);");
    hpElements::CHangingProtocol detailed;
    f.collection.BuildHangingProtocol(detailed, 1);
    EXPECT_EQ(detailed.screens[1]->monitors.size(), 2u);

    // A detailed layout does not run its scripts again.
    f.scope.host.scripts.clear();
    std::string text;
    f.collection.GetLayoutText(text, 1);
    f.collection.ApplyLayoutText(text, nullptr);
    EXPECT_TRUE(f.scope.host.scripts.empty());
}

TEST(GridCollection, UnreadablePageTextsAreDroppedAndTheCollectionStaysUsable) {
    CCollectionFixture f(2);
    hpElements::CHangingProtocol hp;
    hp.AddMonitorData(0, 0, PageText(2));
    // This text opens two parentheses and closes one, so it cannot be read as a page. The valid
    // three-column page after it must not be used either, as the page counts below show.
    hp.AddMonitorData(0, 1, "(0 (7 )");
    hp.AddMonitorData(0, 2, PageText(3));
    hp.ActiveHP = 99;
    hp.Detailed = 1;
    hp.GetScreen(0)->ActiveMonID = -5;
    // An unreadable page does not make the whole call fail: the result is still 1 and the readable
    // first page is kept.
    ASSERT_EQ(f.collection.ApplyProtocol(hp, nullptr), 1);
    ASSERT_EQ(f.collection.GetVirtualHPCount(), 1);
    EXPECT_EQ(f.collection.GetActiveVirtualHP(), 0);  // "ActiveHP" out of range is clamped
    // The negative monitor index of the screen ends up as page 0.
    EXPECT_EQ(f.Protocol(0).GetFirstShownPage(), 0);
    ASSERT_EQ(f.Protocol(0).GetPageCount(), 2);  // the bad page and the rest of the screen skipped, then filled
    EXPECT_EQ(f.Protocol(0).GetPage(0)->Cells().size(), 2u);
    EXPECT_EQ(f.Protocol(0).GetPage(1)->Cells().size(), 1u);

    // Even a text that breaks off inside its elements counts as applied. It leaves one protocol,
    // filled up to the two pages that two monitors need.
    EXPECT_EQ(f.collection.ApplyLayoutText("<HP><Data><VirtualHP><Monitor><MData>garbage", nullptr), 1);
    EXPECT_EQ(f.collection.GetVirtualHPCount(), 1);
    EXPECT_EQ(f.Protocol(0).GetPageCount(), 2);
}

TEST(GridCollection, ActiveIndexWrapsAndFollowsMovesAndRemovals) {
    CCollectionFixture f(1);
    f.collection.AddVirtualHP("");
    f.collection.AddVirtualHP("");
    ASSERT_EQ(f.collection.GetVirtualHPCount(), 3);
    // An empty name is replaced by the protocol's position counted from one, so index 1 is called
    // "2".
    EXPECT_EQ(f.Protocol(1).GetName(), "2");
    EXPECT_EQ(f.Protocol(2).GetName(), "3");
    // A newly added protocol becomes the active one.
    EXPECT_EQ(f.collection.GetActiveVirtualHP(), 2);

    struct SCase {
        int from, index, want;
    };
    // With three protocols the index is taken modulo 3 and made non-negative: 5 gives 2, -4 gives
    // 2 and -3 gives 0. Each start differs from the wanted result, so a call that did nothing
    // would fail the case.
    for (SCase c : {SCase{0, -1, 2}, SCase{0, 5, 2}, SCase{2, -3, 0}, SCase{0, -4, 2}, SCase{1, 3, 0}}) {
        f.collection.SetActiveVirtualHP(c.from);
        f.collection.SetActiveVirtualHP(c.index);
        EXPECT_EQ(f.collection.GetActiveVirtualHP(), c.want) << c.index;
        EXPECT_EQ(f.Shown(0), f.Protocol(c.want).GetPage(0));
    }

    CVirtualHP* first = &f.Protocol(0);
    f.collection.SetActiveVirtualHP(0);
    // The active protocol itself moves from 0 to 2, and the active index follows it rather than
    // staying on the position.
    f.collection.MoveVirtualHP(first, 2);
    EXPECT_EQ(f.collection.GetActiveVirtualHP(), 2);
    EXPECT_EQ(&f.Protocol(2), first);
    EXPECT_EQ(first->GetIndex(), 2);
    f.collection.SetActiveVirtualHP(1);
    // Now a neighbour moves. Taking the protocol at 0 out from in front of the active one at 1
    // shifts the active one down to 0.
    f.collection.MoveVirtualHP(&f.Protocol(0), 2);
    EXPECT_EQ(f.collection.GetActiveVirtualHP(), 0);
    // The reverse case: a protocol inserted in front of the active one pushes it from 0 up to 1.
    f.collection.MoveVirtualHP(&f.Protocol(2), 0);
    EXPECT_EQ(f.collection.GetActiveVirtualHP(), 1);

    f.collection.SetActiveVirtualHP(0);
    CVirtualHP* next = &f.Protocol(1);
    // Removing the active protocol makes its successor active, which takes over index 0. The
    // pointer was taken beforehand because the indices shift.
    f.collection.RemoveVirtualHP(0);
    EXPECT_EQ(f.collection.GetActiveVirtualHP(), 0);
    EXPECT_EQ(&f.Protocol(0), next);
    EXPECT_EQ(f.Shown(0), next->GetPage(0));  // no view keeps a page of the removed protocol
    f.collection.SetActiveVirtualHP(1);
    // Here a protocol before the active one is removed, so the index drops from 1 to 0 while the
    // same protocol stays active.
    f.collection.RemoveVirtualHP(0);
    EXPECT_EQ(f.collection.GetActiveVirtualHP(), 0);
    // An index past the end changes nothing.
    f.collection.RemoveVirtualHP(5);
    EXPECT_EQ(f.collection.GetVirtualHPCount(), 1);
    f.collection.RemoveVirtualHP(0);
    // Without protocols the active index is -1 and the view holds no page. Selecting an index must
    // not wrap here, as there is no count to wrap by.
    EXPECT_EQ(f.collection.GetActiveVirtualHP(), -1);
    EXPECT_EQ(f.Shown(0), nullptr);
    f.collection.SetActiveVirtualHP(1);  // nothing to select
    EXPECT_EQ(f.collection.GetActiveVirtualHP(), -1);
}

TEST(GridCollection, ObservablesTellListenersAndTakeOutsideChanges) {
    CCollectionFixture f(2);
    SListener active(f.collection.ActiveVirtualHP());
    SListener serial(f.collection.LayoutSerial());
    SListener firstShown(f.collection.FirstShownPage());
    SDataInputHolder<int32_t> strip;  // the monitor strip sets values through its own holder
    f.collection.AddVirtualHP("two");
    // Exactly one notification is expected for the change of the active index, while the layout
    // serial may be raised more than once by the same step.
    EXPECT_EQ(active.told, 1);
    EXPECT_GT(serial.told, 0);

    // The strip adds pages: each copies the page before it.
    CVirtualHP& vhp = f.Protocol(1);
    // Page 1 is the last page of the new protocol. Its four cells tell a copy apart from a fresh
    // page with a single cell.
    vhp.GetPage(1)->SetGrid(2, 2);
    strip.Bind(&f.collection.PageCount());
    strip.Set(3);
    ASSERT_EQ(vhp.GetPageCount(), 3);
    EXPECT_EQ(vhp.GetPage(2)->Cells().size(), 4u);
    for (int n = 4; n <= 8; ++n) strip.Set(n);
    EXPECT_EQ(vhp.GetPageCount(), 8);
    strip.Set(9);  // a ninth page is refused and the count shows the truth again
    EXPECT_EQ(vhp.GetPageCount(), 8);
    // The strip had already asked for 9, so the collection has to write 8 back into the observable
    // or the strip would show a page that does not exist.
    EXPECT_EQ(f.collection.PageCount().GetValue(), 8);

    // Scrolling the pages.
    strip.Bind(&f.collection.FirstShownPage());
    strip.Set(3);
    EXPECT_EQ(vhp.GetFirstShownPage(), 3);
    // View v shows page first + v, here pages 3 and 4.
    EXPECT_EQ(f.Shown(0), vhp.GetPage(3));
    EXPECT_EQ(f.Shown(1), vhp.GetPage(4));
    strip.Set(42);
    // 42 is limited to the last page, 7. The second view would then need page 8, so it shows
    // nothing.
    EXPECT_EQ(vhp.GetFirstShownPage(), 7);
    EXPECT_EQ(f.Shown(1), nullptr);
    EXPECT_GT(firstShown.told, 0);
}

TEST(VirtualHP, PagesUpToEightAndIndexArithmetic) {
    CCollectionFixture f(1);
    CVirtualHP& vhp = f.Protocol(0);
    // Reset already made one page for the single monitor, so seven more reach the limit of eight.
    for (int i = 1; i < 8; ++i) EXPECT_TRUE(vhp.AddNewPage(1, 1));
    EXPECT_EQ(vhp.GetPageCount(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(vhp.GetPage(i)->GetIndex(), i);
    EXPECT_FALSE(vhp.AddNewPage(2, 2));
    EXPECT_EQ(vhp.GetPageCount(), 8);

    vhp.SetFirstShownPage(2);
    vhp.RemovePage(0, false);
    // Removing a page before the first shown one lowers the index from 2 to 1, so the same page
    // stays in view. The removal of page 2 below lies behind it and changes nothing.
    EXPECT_EQ(vhp.GetFirstShownPage(), 1);
    vhp.RemovePage(2, false);
    EXPECT_EQ(vhp.GetFirstShownPage(), 1);
    // Removing the first shown page when it is the last one keeps the index on a page.
    vhp.SetFirstShownPage(vhp.GetPageCount() - 1);
    // Six pages are left at this point, so the first shown page is 5. Once it is removed, the
    // index has to fall back to 4.
    vhp.RemovePage(vhp.GetPageCount() - 1, false);
    EXPECT_EQ(vhp.GetFirstShownPage(), vhp.GetPageCount() - 1);
    EXPECT_EQ(f.Shown(0), vhp.GetPage(vhp.GetFirstShownPage()));
    vhp.RemoveAllPages();
    EXPECT_EQ(vhp.GetPageCount(), 0);
    vhp.RemovePage(0, false);  // empty: nothing
}

TEST(VirtualHP, LayoutMacroRunsOnlyWhenArmed) {
    CCollectionFixture f(1);
    CVirtualHP& vhp = f.Protocol(0);
    vhp.SetLayoutMacro("Cine();");
    // A macro that is set but not armed does not run, even when it is called for directly.
    vhp.RunLayoutMacro(1);
    EXPECT_TRUE(f.scope.host.scripts.empty());
    vhp.SetMacroArmed(1);
    f.collection.RunVirtualHPScripts();
    EXPECT_EQ(f.scope.host.scripts.size(), 1u);
    // A split clears and disarms the macro: it was made for the old layout.
    vhp.GetPage(0)->Cells()[0]->Split(kSideLeft, 0.5);
    EXPECT_EQ(vhp.GetLayoutMacro(), "");
    EXPECT_EQ(vhp.GetMacroArmed(), 0);
    vhp.SetLayoutMacro("");
    vhp.SetMacroArmed(1);
    // An armed but empty macro gives the host nothing to run, so the count stays at the one
    // earlier script.
    vhp.RunLayoutMacro(1);
    EXPECT_EQ(f.scope.host.scripts.size(), 1u);
}

TEST(VirtualHP, ActiveCellMovesTheActiveRing) {
    CCollectionFixture f(1);
    CGridPage* page = f.Protocol(0).GetPage(0);
    page->SetGrid(2, 1);
    CGridCell* a = page->FindCellById(0);
    CGridCell* b = page->FindCellById(1);
    a->Activate(true);
    // Activating a cell also registers it with its protocol, which is how the protocol can later
    // take the ring away from it.
    EXPECT_EQ(f.Protocol(0).GetActiveCell(), a);
    EXPECT_TRUE(a->IsActive());
    EXPECT_EQ(a->GetOuterFrameColor(), GridColor("ImageSelCol"));
    f.Protocol(0).SetActiveCell(b);
    EXPECT_FALSE(a->IsActive());
    EXPECT_TRUE(b->IsActive());
    const COLORREF split = GridColor("SplitLineCol");
    // An inactive cell is framed in the split line colour with each channel halved.
    EXPECT_EQ(a->GetOuterFrameColor(), RGB(GetRValue(split) / 2, GetGValue(split) / 2, GetBValue(split) / 2));
    f.Protocol(0).SetActiveCell(nullptr);
    EXPECT_FALSE(b->IsActive());
    EXPECT_EQ(f.Protocol(0).GetActiveCell(), nullptr);
    // Deleting the active cell leaves no dangling active cell.
    f.Protocol(0).SetActiveCell(b);
    // Going back to one cell deletes cell 1, the active one, and the protocol has to forget it at
    // that moment.
    page->SetGrid(1, 1);
    EXPECT_EQ(f.Protocol(0).GetActiveCell(), nullptr);
}

TEST(CellAddress, MaincollDescriptionsFindTheirPanelAlsoWhenPagesAreScrolled) {
    CCollectionFixture f(2);
    SetDescriptionCollection(&f.collection);
    CVirtualHP& vhp = f.Protocol(0);
    // With a third page both views still have a page to show after scrolling to page 1.
    ASSERT_TRUE(vhp.AddNewPage(1, 1));
    CGridPage* page = vhp.GetPage(1);
    page->SetGrid(2, 2);
    ASSERT_TRUE(page->FindCellById(3)->CreateContent("image", ImageState(1, "s"), false));
    ICellPanel* panel = page->FindCellById(3)->GetContent();

    std::string expected;
    WriteTextField(expected, "maincoll");
    // The text field carries its length in front, so the whole description reads "8 maincoll1 3 ":
    // page 1, cell 3, each number closed by a blank.
    expected += "1 3 ";
    EXPECT_EQ(DescribePanel(panel), expected);
    EXPECT_EQ(FindPanelFromDescription(expected), panel);
    // Scrolled so that page 1 shows first: the description still names it.
    vhp.SetFirstShownPage(1);
    f.collection.ShowActivePages(nullptr);
    // The number is the page's index in its protocol, not the position of the view showing it.
    // Otherwise page 1 would turn into 0 after scrolling.
    EXPECT_EQ(FindPanelFromDescription(DescribePanel(panel)), panel);

    std::string thumb, none;
    WriteTextField(thumb, "thumbpanel");
    WriteTextField(none, "none");
    EXPECT_EQ(DescribePanel(nullptr), none);
    EXPECT_EQ(FindPanelFromDescription(thumb), nullptr);
    EXPECT_EQ(FindPanelFromDescription("8 maincoll1 3"), nullptr);  // no blank after the cell ID
    // Well formed, but there is no page 9. The next text announces 99 characters and has far
    // fewer. Both have to give null.
    EXPECT_EQ(FindPanelFromDescription("8 maincoll9 3 "), nullptr);
    EXPECT_EQ(FindPanelFromDescription("99 maincoll"), nullptr);
    // The registration refers to this test's collection, so it is withdrawn before the fixture is
    // destroyed.
    SetDescriptionCollection(nullptr);
}

TEST(GridCollection, RemovedViewHandsItsPagesToTheFirstView) {
    CCollectionFixture f(2);
    CGridPage* second = f.Protocol(0).GetPage(1);
    ASSERT_EQ(f.Shown(1), second);
    f.collection.RemoveGridView(f.views[1].get());
    EXPECT_EQ(f.collection.GetViewCount(), 1);
    EXPECT_EQ(second->GetView(), nullptr);
    // The page still belongs to its protocol, so its window needs a living parent: Windows
    // destroys child windows together with their parent. It is parked hidden under the first view,
    // whose own page stays shown.
    EXPECT_EQ(GetParent(second->GetSafeHwnd()), f.views[0]->GetHwnd());
    EXPECT_FALSE(IsWindowVisible(second->GetSafeHwnd()));
    EXPECT_EQ(f.Shown(0), f.Protocol(0).GetPage(0));
    f.collection.RemoveGridView(f.views[1].get());  // unknown now: nothing
    EXPECT_EQ(f.collection.GetViewCount(), 1);
}

TEST(GridCollection, ViewsAreOrderedByMonitorIndex) {
    CHostScope scope;
    CTestPanelFactory factory;
    CTestGridView a(RECT{0, 0, 100, 100}), b(RECT{0, 0, 100, 100}), c(RECT{0, 0, 100, 100});
    // Declared last and therefore destroyed first, while the views and the factory it points to
    // still exist.
    CGridCollection collection;
    collection.AddGridView(2, &a, RECT{0, 0, 100, 100}, &factory);
    collection.AddGridView(0, &b, RECT{0, 0, 100, 100}, &factory);
    collection.AddGridView(2, &c, RECT{0, 0, 100, 100}, &factory);
    ASSERT_EQ(collection.GetViewCount(), 3);
    EXPECT_EQ(collection.GetViewRecord(0).view, &b);
    EXPECT_EQ(collection.GetViewRecord(1).view, &c);  // an equal index goes before the older view
    EXPECT_EQ(collection.GetViewRecord(2).view, &a);
    // These are the values a view gets when the caller names none.
    EXPECT_EQ(collection.GetViewRecord(0).minPanelSize, 180);
    EXPECT_EQ(collection.GetViewRecord(0).spacing, 2);
}

TEST(GridCollection, EmptyCellsLinksAndImageMarksOfShownPages) {
    CCollectionFixture f(2);
    f.Protocol(0).GetPage(0)->SetGrid(2, 1);
    f.Protocol(0).GetPage(1)->SetGrid(2, 1);
    // Empty cells are searched page by page, so page 0 comes first. Once its two cells are filled,
    // the search moves on to cell 0 of page 1.
    EXPECT_EQ(f.collection.FindEmptyCell(true), f.Protocol(0).GetPage(0)->FindCellById(0));
    for (int i = 0; i < 2; ++i)
        f.Protocol(0).GetPage(0)->FindCellById(i)->CreateContent("image", ImageState(1, "s"), false);
    EXPECT_EQ(f.collection.FindEmptyCell(true), f.Protocol(0).GetPage(1)->FindCellById(0));
    EXPECT_EQ(f.collection.FindEmptyCell(false), f.Protocol(0).GetPage(1)->FindCellById(0));
    // The text has one character for each of the two image panels, and it is empty for a page
    // without any.
    EXPECT_EQ(f.Protocol(0).GetPage(0)->GetImagePanelMarks(), "00");
    EXPECT_EQ(f.Protocol(0).GetPage(1)->GetImagePanelMarks(), "");

    CGridPage* page = f.Protocol(0).GetPage(1);
    page->FindCellById(0)->LinkTo(page->FindCellById(1));
    EXPECT_EQ(page->GetLinkText(), "1 1 1 0 ");
}

TEST(GridCollection, HangingTheCurrentProtocolTakesTheLayoutsModalities) {
    // Only the modality lists and the count of cleared names matter here. The remaining answers
    // are empty or zero because the interface demands them.
    struct SDoc final : ILayoutDocument {
        bool HasDocument() const override { return true; }
        void ClearCurrentProtocolName() override { ++cleared; }
        std::vector<std::string> GetSelectedLayoutModalities() const override { return selected; }
        std::vector<std::string> GetDocumentModalities() const override { return {"MR", "CT"}; }
        int CountPriorStudies(const std::vector<std::string>*) const override { return 0; }
        bool GetNthStudySeriesDescriptions(int, int, const std::vector<std::string>*,
                                           std::vector<std::string>&) const override {
            return false;
        }
        std::vector<CDcvStudy*> GetStudiesFromCurrent() const override { return {}; }
        bool IsExcluded(const CDcvStudy*) const override { return false; }
        std::vector<std::string> GetStudyModalities(const CDcvStudy*) const override { return {}; }
        int GetSeriesCount(const CDcvStudy*) const override { return 0; }
        CDcvGroup* GetSeries(const CDcvStudy*, int) const override { return nullptr; }
        std::string GetSeriesDescription(const CDcvStudy*, int) const override { return {}; }
        std::vector<int> MatchDescriptions(const std::vector<std::string>&,
                                           const std::vector<std::string>&) const override {
            return {};
        }
        bool RestrictsToModalities() const override { return false; }
        std::vector<std::string> selected;
        int cleared = 0;
    } doc;
    // The document is declared before the fixture, so it outlives the collection that refers to
    // it.
    CCollectionFixture f(1);
    f.collection.SetDocument(&doc);
    f.collection.SetCurrentProtocol("", "<HP><Data><VirtualHP><Monitor><MData>(0 (0 )(1 2 5000 )(2 0 0 2 0 1 v1 2 1 0 "
                                        "1 v)0 )</MData></Monitor></VirtualHP></Data></HP>");
    f.collection.HangCurrentProtocol();
    // No modalities are selected for the layout yet, so the filter falls back to those of the
    // document. A selection, as with "MG" below, takes precedence over them.
    EXPECT_EQ(f.collection.GetItemMap().modalityFilter, (std::vector<std::string>{"MR", "CT"}));
    EXPECT_TRUE(f.collection.GetItemMap().filterOn);
    EXPECT_EQ(f.Shown(0)->Cells().size(), 2u);
    doc.selected = {"MG"};
    f.collection.HangCurrentProtocol();
    EXPECT_EQ(f.collection.GetItemMap().modalityFilter, (std::vector<std::string>{"MG"}));
    f.collection.Reset();
    EXPECT_GT(doc.cleared, 0);
    f.collection.SetDocument(nullptr);
}

TEST(GridPage, DropTestsFollowTheImagePanelsCircleAndQuadrants) {
    CHostScope scope;
    CPageFixture f(400, 200, 0, 10);
    f.page->SetGrid(2, 1);
    ASSERT_TRUE(f.page->FindCellById(0)->CreateContent("image", ImageState(1, "s"), false));
    struct SCase {
        POINT at;
        int want;
    };
    // Cell 0 spans 0..200 x 0..200: circle of radius 100 around (100, 100).
    for (SCase c : {SCase{{100, 100}, -1}, SCase{{5, 5}, 1}, SCase{{195, 5}, 2}, SCase{{5, 195}, 3},
                    SCase{{195, 195}, 4}, SCase{{300, 100}, -1}, SCase{{900, 100}, 0}})
        EXPECT_EQ(f.page->QueryDrop(c.at, nullptr), c.want) << c.at.x << "," << c.at.y;
    EXPECT_EQ(f.page->GetTotalSize(), (SIZE{16, 16}));  // the container's initial scroll size
}
