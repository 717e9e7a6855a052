/*
 * Checks two users of the tab strip: CTabSheet, which shows one tab for each study of a document,
 * and CSubSheet, which shows one for each version of a report. Fake hosts stand in for the
 * document and the report; they supply the data and log what the sheets report back. Studies flow
 * from the host through SyncTabs into the strip, and a click flows back as a picked study or
 * report entry. The fixture's host outlives the sheets made on it, so its logs carry over and
 * tests clear them between steps.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "settings/ColorSettings.h"
#include "widgets/TabSheet.h"
#include "widgets/ToolbarMetrics.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace qvtest;

namespace {

// The parent window's corner on the screen; window rectangles are compared against it.
constexpr POINT kSheetOrigin{40, 50};

// A document's studies: only their addresses matter to the sheet.
struct STsStudy {
    std::string title, uid;
};

// Plays the document: answers questions about its studies and logs picks and sync notices. Tests
// change `studies` and `current` directly and then sync the sheet.
struct CTsDocumentHost : ITabSheetHost {
    std::vector<STsStudy> studies;
    // Each study borrows the address of one byte as its identity, so a document here can hold at
    // most 16.
    std::array<char, 16> slots{};
    int current = -1;
    const IToolbarMetrics* metrics = nullptr;
    std::vector<bool> told;  // `changed` of each report-tab notice
    CTabSheet* sheet = nullptr;
    std::vector<int> picked;  // the document index of the study a pick made current

    // The pointer is only a key to compare and is never dereferenced. It stands for a place in the
    // list, so a study keeps its key when its title changes.
    CDcvStudy* Key(int i) { return reinterpret_cast<CDcvStudy*>(&slots[static_cast<size_t>(i)]); }
    // Returns -1 for null or for a key that belongs to no study in the list.
    int IndexOf(CDcvStudy* study) {
        for (int i = 0; i < static_cast<int>(studies.size()); ++i)
            if (Key(i) == study) return i;
        return -1;
    }
    int StudyCount() override { return static_cast<int>(studies.size()); }
    // Null past the end lets a sheet ask for more studies than the document holds.
    CDcvStudy* StudyAt(int i) override { return i >= 0 && i < StudyCount() ? Key(i) : nullptr; }
    // The index is used unchecked, so the study must be one that StudyAt would return now; the
    // same goes for StudyUid.
    std::string StudyTitle(CDcvStudy* s) override { return studies[static_cast<size_t>(IndexOf(s))].title; }
    std::string StudyUid(CDcvStudy* s) override { return studies[static_cast<size_t>(IndexOf(s))].uid; }
    CDcvStudy* FindOpenStudy(const std::string& uid) override {
        // An empty UID matches nothing; otherwise a study without a UID would be found by an empty
        // search.
        for (int i = 0; i < StudyCount(); ++i)
            if (!uid.empty() && studies[static_cast<size_t>(i)].uid == uid) return Key(i);
        return nullptr;
    }
    CDcvStudy* CurrentStudy() override { return current >= 0 ? Key(current) : nullptr; }
    void OnStudyTabPicked(CTabSheet&, CDcvStudy* study) override {
        // As the application does: the picked tab's study becomes current.
        current = IndexOf(study);
        picked.push_back(current);
    }
    void OnStudyTabsSynced(CTabSheet&, bool changed) override { told.push_back(changed); }
    const IToolbarMetrics* FrameMetrics() override { return metrics; }
};

// Logs the tab indices that the sheet sends out.
struct CTsOutlet : IReportTabOutlet {
    void SendReportTab(int index) override { sent.push_back(index); }
    std::vector<int> sent;
};

class TabSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        // Filled before any test builds metrics, since those point to this set.
        LoadDefaultColors(m_colors);
        m_parent = std::make_unique<CTestHost>(RECT{kSheetOrigin.x, kSheetOrigin.y, kSheetOrigin.x + 700, kSheetOrigin.y + 300},
                                               gfx::Color(0, 0, 0));
    }
    void TearDown() override {
        // The sheet's window is a child of the parent's, so the sheet goes first.
        m_sheet.reset();
        m_parent.reset();
        PumpMessages();
        ResetInput();
    }
    // Each call gives a new sheet on the same host and parent, and the previous sheet is
    // destroyed, so references to it end here.
    CTabSheet& Make() {
        m_sheet = std::make_unique<CTabSheet>(m_host);
        m_host.sheet = m_sheet.get();
        EXPECT_TRUE(m_sheet->Create(m_parent->GetSafeHwnd()));
        PumpMessages();
        return *m_sheet;
    }
    std::vector<std::string> Labels() const {
        std::vector<std::string> labels;
        CTabControl* strip = m_sheet->Strip();
        for (TabPosition t = strip->GetFirstTab(); t; t = strip->GetNextTab(t)) labels.push_back(t->text);
        return labels;
    }
    // Asks the strip itself, so that tests can compare it with the sheet's own CurrentTab. The
    // result is -1 when nothing is selected.
    int Highlighted() const { return m_sheet->Strip()->IndexOf(m_sheet->Strip()->GetSelectedTab()); }
    // Clicks the middle of the tab at that index, as the user does.
    void ClickTab(int index) {
        CTabControl* strip = m_sheet->Strip();
        TabPosition tab = strip->GetTabAt(index);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_NE(tab, nullptr);
        POINT p{strip->GetTabX(tab) + tab->width / 2, 10};
        // Converts the point in place from strip to screen coordinates, which the injected input
        // needs.
        ClientToScreen(strip->GetSafeHwnd(), &p);
        InjectMouseMove(p);
        PumpMessages();
        InjectMouseButton(VK_LBUTTON, true);
        PumpMessages();
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
    }

    ColorSet m_colors;
    CTsDocumentHost m_host;
    std::unique_ptr<CTestHost> m_parent;
    std::unique_ptr<CTabSheet> m_sheet;
};

}  // namespace

TEST_F(TabSheetTest, SyncTabsLabelsTheDocumentsStudiesAndSkipsThoseWithNothingToShow) {
    struct SCase {
        const char* name;
        std::vector<STsStudy> studies;
        int n;  // as the caller counts them
        int current;
        std::vector<std::string> labels;
        int highlighted;
    };
    // `current` counts document studies and `highlighted` counts tabs. In the third case study 1
    // gets no tab, so current study 2 is tab 1. When the current study has no tab, the first tab
    // is highlighted, and with no tabs the index is -1.
    const SCase cases[] = {
        {"titles", {{"CT Chest", "1.1"}, {"MR Knee", "1.2"}, {"XR Hand", "1.3"}}, 3, 1, {"CT Chest", "MR Knee", "XR Hand"}, 1},
        {"no title: the UID", {{"CT Chest", "1.1"}, {"", "1.2"}}, 2, 0, {"CT Chest", "1.2"}, 0},
        {"neither title nor UID: no tab", {{"CT", "1.1"}, {"", ""}, {"MR", "1.3"}}, 3, 2, {"CT", "MR"}, 1},
        {"fewer asked for than held", {{"CT", "1.1"}, {"MR", "1.2"}, {"XR", "1.3"}}, 2, 0, {"CT", "MR"}, 0},
        {"more asked for than held", {{"CT", "1.1"}}, 4, 0, {"CT"}, 0},
        {"none asked for", {{"CT", "1.1"}}, 0, 0, {}, -1},
        {"current study without a tab", {{"CT", "1.1"}, {"", ""}}, 2, 1, {"CT"}, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.studies = c.studies;
        m_host.current = c.current;
        CTabSheet& sheet = Make();
        sheet.SyncTabs(c.n);
        EXPECT_EQ(Labels(), c.labels);
        EXPECT_EQ(sheet.Studies().size(), c.labels.size());
        EXPECT_EQ(Highlighted(), c.highlighted);
        EXPECT_EQ(sheet.CurrentTab(), c.highlighted);
        // back() on an empty vector is undefined, so the test stops here if no notice came.
        ASSERT_FALSE(m_host.told.empty());
        EXPECT_TRUE(m_host.told.back()) << "a rebuild is told as a change";
        m_host.told.clear();
    }
}

TEST_F(TabSheetTest, APickMakesTheTabsStudyCurrentThroughTheSheetsListNotTheDocumentIndex) {
    // The second study has nothing to show: tab 1 is document study 2.
    m_host.studies = {{"CT Chest", "1.1"}, {"", ""}, {"MR Knee", "1.3"}, {"XR Hand", "1.4"}};
    m_host.current = 0;
    CTsOutlet outlet;
    CTabSheet& sheet = Make();
    sheet.SetOutlet(&outlet);
    sheet.SyncTabs(4);
    // Filling the strip may already have sent an index; only what the clicks cause is to be
    // counted.
    outlet.sent.clear();
    m_host.told.clear();
    ClickTab(1);
    // The host gets document study 2, while the outlet below gets tab index 1. Mixing up the two
    // numberings would show here.
    EXPECT_EQ(m_host.picked, std::vector<int>{2});
    EXPECT_TRUE(m_host.told.empty());
    EXPECT_EQ(outlet.sent, std::vector<int>{1}) << "a shared reading's peers hear of the pick";
    EXPECT_EQ(Highlighted(), 1);
    ClickTab(2);
    EXPECT_EQ(m_host.picked, (std::vector<int>{2, 3}));
    // Tab 2 leads to document study 3 by way of the sheet's list.
    EXPECT_EQ(sheet.StudyOfTab(sheet.CurrentTab()), m_host.Key(3));
}

TEST_F(TabSheetTest, SyncWithTheSameStudiesKeepsTheTabsButSelectsTheCurrentStudyAgain) {
    m_host.studies = {{"CT", "1.1"}, {"MR", "1.2"}, {"XR", "1.3"}};
    m_host.current = 0;
    CTabSheet& sheet = Make();
    sheet.SyncTabs(3);
    ASSERT_EQ(sheet.Rebuilds(), 1);
    // Kept to compare identity later: a rebuild would make new tabs, even with equal labels.
    const TabPosition first = sheet.Strip()->GetTabAt(0);
    // Another part of the viewer made the third study current.
    m_host.current = 2;
    m_host.told.clear();
    sheet.SyncTabs(3);
    EXPECT_EQ(sheet.Rebuilds(), 1);
    EXPECT_EQ(sheet.Strip()->GetTabAt(0), first) << "the strip was not rebuilt";
    EXPECT_EQ(Highlighted(), 2);
    EXPECT_EQ(sheet.CurrentTab(), 2);
    // The host is told even when no tab changed, once and with false.
    EXPECT_EQ(m_host.told, std::vector<bool>{false});
    EXPECT_TRUE(m_host.picked.empty()) << "selecting the current study's tab is no pick";
    // A title that arrived later, and a study added, each rebuild.
    m_host.studies[1].title = "MR Knee";
    sheet.SyncTabs(3);
    EXPECT_EQ(sheet.Rebuilds(), 2);
    EXPECT_EQ(Labels(), (std::vector<std::string>{"CT", "MR Knee", "XR"}));
    // The highlight survives the rebuild, because it follows the current study.
    EXPECT_EQ(Highlighted(), 2);
    m_host.studies.push_back({"US", "1.4"});
    sheet.SyncTabs(4);
    EXPECT_EQ(sheet.Rebuilds(), 3);
    EXPECT_EQ(Labels().size(), 4u);
}

TEST_F(TabSheetTest, AddStudyTabTakesOnlyAnOpenStudyOfTheDocument) {
    m_host.studies = {{"CT", "1.1"}, {"", "1.2"}};
    CTabSheet& sheet = Make();
    // This study has no title, so its UID becomes the label.
    EXPECT_TRUE(sheet.AddStudyTab("1.2"));
    EXPECT_FALSE(sheet.AddStudyTab("9.9"));
    EXPECT_FALSE(sheet.AddStudyTab(""));
    EXPECT_TRUE(sheet.AddStudyTab("1.1"));
    // Tabs stand in the order of the calls, not of the document, and the two refused calls left
    // none. Tab 1 is therefore document study 0.
    EXPECT_EQ(Labels(), (std::vector<std::string>{"1.2", "CT"}));
    EXPECT_EQ(sheet.StudyOfTab(1), m_host.Key(0));
    EXPECT_TRUE(m_host.picked.empty()) << "filling the strip picks nothing";
}

TEST_F(TabSheetTest, TheStripSpansTheTopAtSevenEighthsOfAUnitOr28PixelsWithoutMetrics) {
    struct SCase {
        float unit;  // 0: the frame gives no metrics
        int height;
    };
    for (const SCase& c : {SCase{0, 28}, SCase{32, 28}, SCase{48, 42}}) {
        SCOPED_TRACE(c.unit);
        // The height is 7/8 of the unit: 32 gives 28 and 48 gives 42. For unit 0 the object is
        // built with 32 but not handed out, as the host returns null.
        CToolbarMetrics metrics{&m_colors, c.unit > 0 ? c.unit : 32.0f, 4, 0.75f, 0.48f};
        m_host.metrics = c.unit > 0 ? &metrics : nullptr;
        CTabSheet& sheet = Make();
        RECT strip{};
        // GetWindowRect gives screen coordinates, while PageRect is relative to the parent.
        GetWindowRect(sheet.StripWindow(), &strip);
        EXPECT_EQ(strip.left, kSheetOrigin.x);
        EXPECT_EQ(strip.top, kSheetOrigin.y);
        EXPECT_EQ(strip.right - strip.left, 700);
        EXPECT_EQ(strip.bottom - strip.top, c.height);
        EXPECT_TRUE(IsWindowVisible(sheet.StripWindow()));
        EXPECT_EQ(sheet.PageRect().top, c.height);
        EXPECT_EQ(sheet.PageRect().bottom, 300);
        // Below a caption band: the area the frame gives.
        const RECT area{0, 20, 500, 250};
        // The strip moves to the top of the given area and takes its width, and the page starts
        // below it: for a height of 42 at 20 + 42 = 62.
        sheet.RecalcLayout(&area);
        GetWindowRect(sheet.StripWindow(), &strip);
        EXPECT_EQ(strip.top, kSheetOrigin.y + 20);
        EXPECT_EQ(strip.right - strip.left, 500);
        EXPECT_EQ(sheet.PageRect().top, 20 + c.height);
        // The metrics live only for this pass of the loop, so the sheet goes before they do. The
        // host's pointer is replaced at the next pass and cleared after the last.
        m_sheet.reset();
    }
    m_host.metrics = nullptr;
}

TEST_F(TabSheetTest, TheStripsColoursComeFromTheKitsColours) {
    CToolbarMetrics metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    // Both strips draw on the same colour set but differ in background, fill and selected fill;
    // the other five entries are equal.
    const STabSheetColors study = StudyStripColors(metrics), version = VersionStripColors(metrics);
    struct SCase {
        int index;
        std::array<int, 3> study, version;
    };
    // Default colours: text (216, 216, 216), light (56, 58, 64), dark (11, 13, 16),
    // hot (224, 43, 48), image background (0, 0, 0).
    const SCase cases[] = {
        {CTabControl::kBorder, {79, 81, 86}, {79, 81, 86}},
        {CTabControl::kSelectedBorder, {136, 137, 140}, {136, 137, 140}},
        {CTabControl::kBackground, {0, 0, 0}, {33, 35, 40}},
        {CTabControl::kFill, {11, 13, 16}, {33, 35, 40}},
        {CTabControl::kSelectedFill, {33, 35, 40}, {56, 58, 64}},
        {CTabControl::kText, {216, 216, 216}, {216, 216, 216}},
        {CTabControl::kSelectedText, {216, 216, 216}, {216, 216, 216}},
        {CTabControl::kHover, {224, 43, 48}, {224, 43, 48}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.index);
        const gfx::Color s = study.colors[c.index], v = version.colors[c.index];
        EXPECT_EQ((std::array<int, 3>{s.R(), s.G(), s.B()}), c.study);
        EXPECT_EQ((std::array<int, 3>{v.R(), v.G(), v.B()}), c.version);
        EXPECT_EQ(s.A(), 255);
        EXPECT_EQ(v.A(), 255);
    }
}

namespace {

// Plays the report: the flags and the count are set by each case, and the two vectors log which
// entries and pages the sheet asked for.
struct CTsReport : IReportEntries {
    bool hasReport = true;
    int count = 5;
    bool webReady = true;
    std::vector<int> entries, pages;
    bool HasReport() override { return hasReport; }
    int EntryCount() override { return count; }
    void SetCurrentEntry(int entry) override { entries.push_back(entry); }
    bool WebPageReady() override { return webReady; }
    void ShowTabPage(int tab) override { pages.push_back(tab); }
};

}  // namespace

// Entries are stored oldest first and tabs run newest first, so the entry is the count minus 1
// minus the tab. With five entries, tab 2 gives 5 - 1 - 2 = 2 and tab 4 gives 0.
TEST_F(TabSheetTest, AVersionTabPicksItsReportEntryNewestFirst) {
    struct SCase {
        const char* name;
        bool hasReport, webReady;
        int count, click;
        std::vector<int> entries, pages;
    };
    const SCase cases[] = {
        // Shown on the first (newest) tab, entry 4; then the click.
        {"third of five", true, true, 5, 2, {4, 2}, {}},
        {"the last tab is the oldest entry", true, true, 5, 4, {4, 0}, {}},
        {"no web page: the panel shows the tab's page", true, false, 5, 1, {4, 3}, {1}},
        {"the current tab again changes nothing", true, false, 5, 0, {4}, {}},
        {"no report: nothing to select", false, true, 5, 3, {}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTsReport report;
        report.hasReport = c.hasReport;
        report.webReady = c.webReady;
        report.count = c.count;
        CSubSheet sub(report);
        ASSERT_TRUE(sub.Create(m_parent->GetSafeHwnd(), {0, 0, 700, 28}));
        // The labels run from "Version 5" down to "Version 1", newest on the left.
        for (int i = 0; i < c.count; ++i) sub.AddTab("Version " + std::to_string(c.count - i));
        sub.SelectTab(0);
        // Selecting and showing together apply the selection once, which is the leading 4 in the
        // expected entries.
        sub.Show();
        EXPECT_TRUE(IsWindowVisible(sub.Strip()->GetSafeHwnd()));
        PumpMessages();
        CTabControl* strip = sub.Strip();
        TabPosition tab = strip->GetTabAt(c.click);
        POINT p{strip->GetTabX(tab) + tab->width / 2, 10};
        ClientToScreen(strip->GetSafeHwnd(), &p);
        InjectMouseMove(p);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        PumpMessages();
        EXPECT_EQ(report.entries, c.entries);
        // A page is logged only after a click to another tab, with the tab's index and not the
        // entry's: tab 1 shows page 1 while entry 3 is set. The first display logs none, even
        // without a web page.
        EXPECT_EQ(report.pages, c.pages);
        // The tab changes even when there is no report to select from.
        EXPECT_EQ(sub.CurrentTab(), c.click);
    }
}

TEST_F(TabSheetTest, AnEmptyVersionTabIsHighlightedAndTheSelectionApplied) {
    CTsReport report;
    report.count = 1;
    CSubSheet sub(report);
    ASSERT_TRUE(sub.Create(m_parent->GetSafeHwnd(), {0, 0, 700, 28}));
    // Adds the placeholder, highlights it and applies the selection in one call: with one entry,
    // tab 0 gives entry 1 - 1 - 0 = 0.
    sub.AddEmptyTab();
    EXPECT_EQ(sub.Labels(), std::vector<std::string>{"<empty>"});
    EXPECT_EQ(sub.Strip()->IndexOf(sub.Strip()->GetSelectedTab()), 0);
    EXPECT_EQ(report.entries, std::vector<int>{0});
    // A tab index past the report's entries selects none.
    sub.SelectTab(3);
    sub.ApplySelection();
    EXPECT_EQ(report.entries, std::vector<int>{0});
}
