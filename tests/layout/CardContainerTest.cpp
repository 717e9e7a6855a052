// The card container and its panels on the headless display: study links
// dropped on a side panel (only links of the signed-in server, with the
// command "appendStudy", open a study), the container answering for its one
// panel and keeping it over its area, and keys and wheel turns over a side
// panel passed on to the application.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "commands/BuiltInCommands.h"
#include "commands/DropTargetCollector.h"
#include "layout/CardContainer.h"
#include "layout/CardPanel.h"
#include "layout/StudyPanel.h"
#include "layout/ThumbnailPanelWnd.h"
#include "viewport/ImagePanel.h"
#include "viewport/QVPanel.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "tests/layout/ThumbnailWorld.h"
#include "viewport/ThumbnailPanelManager.h"
#include "widgets/Scrollbar.h"
#include "widgets/ToolbarMetrics.h"

namespace {

class CStudyLinkCommand final : public Corvane::ICommand {
public:
    CStudyLinkCommand() : ICommand("ParseCorvaneURLCommand", kCommandParseURL, 3) {}
    int Execute(Corvane::ICommandData* data) override {
        auto* text = dynamic_cast<strCommandData*>(data);
        if (!text) return 0;
        links.push_back(text->text);
        return 1;
    }
    std::vector<std::string> links;
};

struct SCardHost final : ICardPanelHost {
    IDropTargetCollector* GetDropTargetCollector() override { return &collector; }
    Corvane::ICommand* GetStudyLinkCommand() override { return &command; }
    bool GetSignedInServer(SSignedInServer& out) override {
        if (!signedIn) return false;
        out = server;
        return true;
    }
    bool HandleWheel(int delta, POINT) override {
        wheels.push_back(delta);
        return takesWheel;
    }
    bool ForwardKey(UINT msg, WPARAM key, LPARAM) override {
        keys.push_back({msg, key});
        return true;
    }
    CDropTargetCollector collector;
    CStudyLinkCommand command;
    bool signedIn = true;
    SSignedInServer server{"https", "pacs.example", 443};
    bool takesWheel = true;
    std::vector<int> wheels;
    std::vector<std::pair<UINT, WPARAM>> keys;
};

struct SCardHostScope {
    SCardHostScope() { SetCardPanelHost(&host); }
    ~SCardHostScope() { SetCardPanelHost(nullptr); }
    SCardHost host;
};

void PumpCards() {
    MSG m;
    for (int i = 0; i < 10000 && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessage(&m);
}

// A thumbnail strip as a main frame holds it: a top-level window with the
// strip's card container filling it.
struct SStrip {
    explicit SStrip(RECT place = RECT{0, 0, 900, 260}) : world({2, 3}), source(world) {
        CWindowObject::EnsureClass("QvCardHost");
        frame.CreateEx(0, "QvCardHost", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, place, nullptr);
        SThumbnailSettings settings;
        settings.horizontalStrip = true;
        container = std::make_unique<CThumbContainer>(&source, &metrics, settings);
        created = container->Create(frame.GetSafeHwnd(), RECT{0, 0, place.Width(), place.Height()});
        PumpCards();
    }
    ~SStrip() {
        container.reset();
        frame.DestroyWindow();
    }
    int Drop(POINT screen, const std::string& text) {
        CDropTarget* target = host().collector.TargetAt(screen);
        if (!target) return -1;
        POINT client = screen;
        ScreenToClient(target->GetWindow(), &client);
        target->DragEnter(&text, static_cast<int>(MK_LBUTTON), client);
        target->DragOver(true, static_cast<int>(MK_LBUTTON), client);
        const int effect = target->Drop(&text, kDropEffectCopy | kDropEffectMove | kDropEffectLink, client);
        target->DragLeave();
        return effect;
    }
    SCardHost& host() { return scope.host; }
    SCardHostScope scope;
    qvtest::SThumbWorld world;
    qvtest::STestSource source;
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    CWindowObject frame;
    std::unique_ptr<CThumbContainer> container;
    bool created = false;
};

POINT ScreenCentreOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

TEST(StudyLinks, OnlyAppendStudyLinksOfTheSignedInServerAreTaken) {
    const SSignedInServer https{"https", "pacs.example", 443};
    const SSignedInServer http8080{"http", "pacs.example", 8080};
    const std::string longLink = "corvanes://pacs.example/appendStudy?cStudy=" + std::string(kMaxStudyLinkBytes, '1');
    struct SCase {
        std::string text;
        const SSignedInServer* server;
        bool taken;
    } cases[] = {
        {"corvanes://pacs.example/appendStudy?cStudy=1.2.3", &https, true},
        {"CORVANES://pacs.example/APPENDSTUDY?cStudy=1.2.3", &https, true},  // scheme and command in any case
        {"corvanes://pacs.example/appendStudy", &https, true},                 // no query
        {"corvanes://pacs.example:443/appendStudy?cStudy=1", &https, true},    // the port written out
        {"corvanes://other.example/appendStudy?cStudy=1", &https, false},      // another server
        {"corvane://pacs.example/appendStudy?cStudy=1", &https, false},        // http on 80, not https
        {"corvanes://pacs.example:444/appendStudy?cStudy=1", &https, false},   // another port
        {"corvane://pacs.example:8080/appendStudy?cStudy=1", &http8080, true},
        {"corvanes://pacs.example/openStudy?cStudy=1", &https, false},         // another command
        {"corvanes://pacs.example/appendStudyX?cStudy=1", &https, false},
        {"pacs.example/appendStudy?cStudy=1", &https, false},                  // plain text, no "://"
        {"http://pacs.example/appendStudy?cStudy=1", &https, false},           // not a viewer link
        {"corvanes://pacs.example/appendStudy?cStudy=1", nullptr, false},      // signed in to no server
        {longLink, &https, false},                                             // over 8 KiB
        {"", &https, false},
    };
    for (const SCase& c : cases) EXPECT_EQ(IsStudyLinkText(c.text, c.server), c.taken) << c.text.substr(0, 80);
}

TEST(CardContainer, AStudyLinkDroppedOnTheStripRunsTheLinkCommandOnlyWhileSignedIn) {
    SStrip s;
    ASSERT_TRUE(s.created);
    CThumbPanel* panel = s.container->Panel();
    ASSERT_TRUE(panel && panel->Thumbnails());
    ASSERT_NE(panel->DropRegistration(), nullptr) << "the panel registered for dropped text";
    EXPECT_EQ(panel->DropRegistration()->effect, kDropEffectCopy | kDropEffectMove | kDropEffectLink);
    // Dropped over the thumbnails: the panel beneath them takes the link.
    const POINT over = ScreenCentreOf(panel->Thumbnails()->GetSafeHwnd());
    const std::string link = "corvanes://pacs.example/appendStudy?cStudy=1.2.3";
    EXPECT_NE(s.Drop(over, link), kDropEffectNone);
    ASSERT_EQ(s.host().command.links.size(), 1u);
    EXPECT_EQ(s.host().command.links[0], link) << "the whole link is the command's text";
    // Another server's link, and any link while signed out: nothing runs.
    EXPECT_EQ(s.Drop(over, "corvanes://elsewhere.example/appendStudy?cStudy=9"), kDropEffectNone);
    s.host().signedIn = false;
    EXPECT_EQ(s.Drop(over, link), kDropEffectNone);
    EXPECT_EQ(s.host().command.links.size(), 1u);
    // The registration goes with the panel.
    s.container.reset();
    EXPECT_EQ(s.host().collector.TargetCount(), 0u);
}

TEST(CardContainer, TheContainerAnswersForItsPanelAndKeepsItOverItsArea) {
    SStrip s;
    ASSERT_TRUE(s.created);
    CThumbPanel* panel = s.container->Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(s.container->HostedPanel(), panel);
    EXPECT_EQ(panel->Container(), s.container.get());
    EXPECT_FALSE(panel->IsBusy()) << "set up";
    panel->SetKind(7);
    EXPECT_EQ(s.container->GetKind(), 7);
    // The studies take any dragged window; a plain card panel only image panels.
    CWindowObject other;
    EXPECT_EQ(s.container->QueryDrop(POINT{}, &other), -1);
    EXPECT_EQ(s.container->QueryDrop(POINT{}, nullptr), 0);
    CCardContainer empty;
    EXPECT_EQ(empty.GetKind(), -1) << "no hosted panel";
    EXPECT_EQ(empty.QueryDrop(POINT{}, &other), 0);

    // Sized, the panel and its thumbnails follow; sized to nothing, they keep their size.
    MoveWindow(s.container->GetSafeHwnd(), 0, 0, 700, 240, TRUE);
    PumpCards();
    RECT r = panel->GetClientRect();
    EXPECT_EQ(r.Width(), 700);
    EXPECT_EQ(r.Height(), 240);
    EXPECT_EQ(panel->Thumbnails()->GetClientRect().Width(), 700);
    MoveWindow(s.container->GetSafeHwnd(), 0, 0, 0, 240, TRUE);
    PumpCards();
    EXPECT_EQ(panel->GetClientRect().Width(), 700);
}

TEST(CardContainer, KeysAndTheWheelOverASidePanelGoToTheApplication) {
    SStrip s;
    ASSERT_TRUE(s.created);
    CThumbPanel* panel = s.container->Panel();
    ASSERT_TRUE(panel && panel->Thumbnails());
    HWND thumbnails = panel->Thumbnails()->GetSafeHwnd();
    // Keys reach the thumbnails once they were clicked; they go on through the panel.
    SendMessage(thumbnails, WM_KEYDOWN, VK_NEXT, 0);
    SendMessage(thumbnails, WM_KEYUP, VK_NEXT, 0);
    SendMessage(panel->GetSafeHwnd(), WM_KEYDOWN, VK_DOWN, 0);
    const std::vector<std::pair<UINT, WPARAM>> keys = {{WM_KEYDOWN, VK_NEXT}, {WM_KEYUP, VK_NEXT}, {WM_KEYDOWN, VK_DOWN}};
    EXPECT_EQ(s.host().keys, keys);
    // The application takes the panel's wheel turn first.
    const POINT at = ScreenCentreOf(panel->GetSafeHwnd());
    SendMessage(panel->GetSafeHwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), MAKEPOINTLPARAM(at.x, at.y));
    EXPECT_EQ(s.host().wheels, std::vector<int>{-120});
}

namespace {

// A panel of a grid cell that shows no images.
struct CPlainPanel final : CQVPanel {
    std::string GetKindName() const override { return "plain"; }
};

// Where a panel stood before it was dropped (a grid page, as far as the
// panel can tell).
struct SOtherContainer final : IPanelContainer {
    bool IsGridPage() const override { return true; }
};

// A card that holds image panels of its own and lets them go when asked.
struct CHoldingCard final : CCardPanel {
    int ReleasePanel(CQVPanel* panel) override {
        released.push_back(panel);
        return 1;
    }
    std::vector<CQVPanel*> released;
};

}  // namespace

// A side card takes a dragged image panel into its container without
// putting any other panel out; the container lets an image panel leave only
// when it holds it, as its card answers.
TEST(CardContainer, AnImagePanelDroppedOnACardJoinsItsContainerAndLeavesOnlyFromThere) {
    SOtherContainer page;
    CCardContainer container;
    CCardPanel card;
    card.SetKind(4);
    container.SetHostedPanel(&card);
    card.SetContainer(&container);

    CImagePanel image;
    image.SetContainer(&page);
    CPlainPanel plain;
    plain.SetContainer(&page);
    CQVPanel* const untouched = &plain;

    struct SCase {
        const char* what;
        CQVPanel* panel;
        int dropped;
        IPanelContainer* after;
    } cases[] = {
        {"a panel without images", &plain, 0, &page},
        {"nothing", nullptr, 0, nullptr},
        {"an image panel", &image, 1, &container},
    };
    for (const SCase& c : cases) {
        CQVPanel* replaced = untouched;
        EXPECT_EQ(container.DropPanel(POINT{10, 10}, c.panel, &replaced, 1), c.dropped) << c.what;
        EXPECT_EQ(replaced, c.dropped ? nullptr : untouched) << c.what << ": no panel is put out";
        if (c.panel) {
            EXPECT_EQ(c.panel->GetContainer(), c.after) << c.what;
        }
    }
    // The panel takes the card's kind as its host's.
    EXPECT_EQ(image.GetContainer()->GetDisplayKind(), 4);
    // Without an answer to fill, the drop is the same.
    CImagePanel second;
    EXPECT_EQ(card.DropPanel(POINT{}, &second, nullptr), 1);
    EXPECT_EQ(second.GetContainer(), &container);

    // A plain card keeps nothing to let go of.
    EXPECT_EQ(container.ReleasePanel(&image), 0);

    // A card that holds panels is asked only about image panels of its container.
    CCardContainer holder;
    CHoldingCard holding;
    holder.SetHostedPanel(&holding);
    holding.SetContainer(&holder);
    CImagePanel held;
    ASSERT_EQ(holder.DropPanel(POINT{}, &held, nullptr, 0), 1);
    CImagePanel elsewhere;
    elsewhere.SetContainer(&page);
    plain.SetContainer(&holder);
    EXPECT_EQ(holder.ReleasePanel(&elsewhere), 0) << "not its panel";
    EXPECT_EQ(holder.ReleasePanel(&plain), 0) << "no image panel";
    EXPECT_EQ(holder.ReleasePanel(nullptr), 0);
    EXPECT_EQ(holder.ReleasePanel(&held), 1);
    EXPECT_EQ(holding.released, std::vector<CQVPanel*>{&held});

    // A container with no card, and a card in no container, take nothing.
    CCardContainer empty;
    CImagePanel stray;
    stray.SetContainer(&page);
    EXPECT_EQ(empty.DropPanel(POINT{}, &stray, nullptr, 0), 0);
    EXPECT_EQ(empty.ReleasePanel(&stray), 0);
    CCardPanel loose;
    EXPECT_EQ(loose.DropPanel(POINT{}, &stray, nullptr), 0);
    EXPECT_EQ(stray.GetContainer(), &page) << "a refused panel keeps its place";
}

// The studies' card takes any dragged panel, an image panel or not.
TEST(CardContainer, TheStudiesCardTakesAnyDroppedPanel) {
    SStrip s;
    ASSERT_TRUE(s.created);
    SOtherContainer page;
    CPlainPanel plain;
    plain.SetContainer(&page);
    CImagePanel image;
    for (CQVPanel* panel : std::initializer_list<CQVPanel*>{&plain, &image}) {
        CQVPanel* replaced = &plain;
        EXPECT_EQ(s.container->DropPanel(ScreenCentreOf(s.container->GetSafeHwnd()), panel, &replaced, 1), 1);
        EXPECT_EQ(replaced, nullptr);
        EXPECT_EQ(panel->GetContainer(), s.container.get());
    }
    EXPECT_EQ(s.container->DropPanel(POINT{}, nullptr, nullptr, 1), 0);
    EXPECT_EQ(s.container->ReleasePanel(&image), 0) << "the studies hold no panels";
}

namespace {

struct SManagerScope {
    SManagerScope() { SetThumbnailPanelManager(&manager); }
    ~SManagerScope() { SetThumbnailPanelManager(nullptr); }
    CThumbnailPanelManager manager;
};

bool BarShown(const CThumbPanel& panel) {
    return panel.Scrollbar() && (GetWindowLongPtr(panel.Scrollbar()->GetSafeHwnd(), GWL_STYLE) & WS_VISIBLE) != 0;
}

}  // namespace

TEST(ThumbPanel, ADragOfTheStripsEdgeSnapsToWholeLinesOfThumbnails) {
    SManagerScope scope;
    SStrip s;
    ASSERT_TRUE(s.created);
    CThumbPanel& panel = *s.container->Panel();
    panel.SetActive(true);
    const int L = panel.Thumbnails()->PaneExtent();
    ASSERT_GT(L, 40);
    const int one = panel.GetPreferredThickness();
    struct SCase {
        int from, to, size;
    } cases[] = {
        {L, L / 4 * 3 - 2, 0},     // narrower by more than a quarter line: closed
        {L, L - L / 4 + 2, one},   // by less: one line still
        {L / 6, L / 6 + L / 4 + 3, one},  // both ends round to no line, but the drag is over a quarter
        {L / 6, L / 6 + L / 4 - 3, 0},
        {L, L + L / 4 + 5, one},   // one line at most
        {L, 3 * L, one},
        {L, -50, 0},
    };
    for (const SCase& c : cases) EXPECT_EQ(panel.DragResize(c.from, c.to, false), c.size) << c.from << " -> " << c.to;
    EXPECT_TRUE(scope.manager.IsVisible()) << "no count handed over without apply";
    // Applied, a closing drag hides every strip (the manager's mode 0) and a
    // one-line drag shows them again.
    EXPECT_EQ(panel.DragResize(L, L / 2, true), 0);
    EXPECT_FALSE(scope.manager.IsVisible());
    EXPECT_EQ(scope.manager.GetMode(), 0);
    EXPECT_EQ(panel.DragResize(L / 6, L, true), one);
    EXPECT_TRUE(scope.manager.IsVisible());
    // While the application applies settings, a drag keeps the stored count:
    // one line while the thumbnails are on, none while they are off.
    scope.manager.RaiseSettingsCounter();
    for (const SCase& c : cases) EXPECT_EQ(panel.DragResize(c.from, c.to, true), one) << c.from << " -> " << c.to;
    EXPECT_TRUE(scope.manager.IsVisible()) << "no closing drag is taken";
    scope.manager.SetMode(0, true);
    EXPECT_EQ(panel.DragResize(L / 6, L, false), 0) << "thumbnails off: no line";
    scope.manager.SetMode(2, true);
    scope.manager.LowerSettingsCounter();
    scope.manager.LowerSettingsCounter();  // never below 0
    EXPECT_EQ(scope.manager.SettingsCounter(), 0);
    EXPECT_EQ(panel.DragResize(L, L / 2, false), 0) << "the drag counts again";
    // An inactive strip gives no size, and its frame's pane closes.
    int closed = 0;
    panel.onDeactivated = [&] { ++closed; };
    panel.SetActive(false);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(panel.DragResize(L / 6, L, true), 0);
    EXPECT_EQ(panel.OnMetricsChanged(true), 0);
}

TEST(ThumbPanel, TheScrollBarShowsOnlyWhenTheContentRunsPastTheStripAndScrollsWithIt) {
    SManagerScope scope;
    // Wide enough for every thumbnail: no bar, a line's thickness.
    {
        SStrip wide(RECT{0, 0, 1900, 260});
        ASSERT_TRUE(wide.created);
        CThumbPanel& panel = *wide.container->Panel();
        panel.SetActive(true);
        PumpCards();
        ASSERT_LE(panel.Thumbnails()->ContentLength(), panel.Thumbnails()->VisibleLength());
        EXPECT_FALSE(BarShown(panel));
        EXPECT_EQ(panel.GetPreferredThickness(), panel.Thumbnails()->PaneExtent());
        panel.SetActive(false);
    }
    SStrip s(RECT{0, 0, 300, 260});
    ASSERT_TRUE(s.created);
    CThumbPanel& panel = *s.container->Panel();
    panel.SetActive(true);
    PumpCards();
    CTHPanelStudy& thumbs = *panel.Thumbnails();
    ASSERT_GT(thumbs.ContentLength(), thumbs.VisibleLength());
    ASSERT_TRUE(BarShown(panel)) << "the content runs past the strip";
    const int bar = panel.ScrollbarThickness();
    EXPECT_EQ(bar, s.metrics.Scale(0.5f)) << "half a unit";
    EXPECT_EQ(panel.GetPreferredThickness(), thumbs.PaneExtent() + bar);
    // Across the frame the bar lies under the thumbnails, as long as the strip.
    RECT b{}, t{};
    GetWindowRect(panel.Scrollbar()->GetSafeHwnd(), &b);
    GetWindowRect(thumbs.GetSafeHwnd(), &t);
    EXPECT_EQ(b.top, t.bottom);
    EXPECT_EQ(b.Height(), bar);
    EXPECT_EQ(b.Width(), 300);
    EXPECT_EQ(t.Height(), 260 - bar);
    // The bar and the window share the manager's scroll value: moving the
    // bar's thumb scrolls the thumbnails, scrolling them moves the thumb.
    panel.Scrollbar()->SetThumbPos(40, true);
    EXPECT_GT(thumbs.ScrollOffset(), 0);
    EXPECT_EQ(scope.manager.scrollValue.Get(), thumbs.ScrollValueFor(thumbs.ScrollOffset()));
    thumbs.SetScrollOffset(0);
    EXPECT_EQ(panel.Scrollbar()->GetThumbPos(), 0);
    thumbs.SetScrollOffset(thumbs.MaxScrollOffset());
    EXPECT_EQ(panel.Scrollbar()->GetThumbPos(),
              panel.Scrollbar()->GetTrackLength() - panel.Scrollbar()->GetThumbLength() - 1);
    // The studies show on the bar as segments (an empty first one, then one each).
    EXPECT_EQ(panel.Scrollbar()->Segments().size(), thumbs.StudyItems().size() + 1);

    // Beside the grid the flow turns, and the bar with it: upright at the right.
    SThumbnailSettings upright;
    upright.horizontalStrip = false;
    MoveWindow(s.container->GetSafeHwnd(), 0, 0, 300, 200, TRUE);
    panel.SetSettings(upright);
    PumpCards();
    ASSERT_NE(panel.Scrollbar(), nullptr);
    GetWindowRect(panel.Scrollbar()->GetSafeHwnd(), &b);
    GetWindowRect(thumbs.GetSafeHwnd(), &t);
    if (BarShown(panel)) {
        EXPECT_EQ(b.left, t.right);
        EXPECT_EQ(b.Width(), bar);
        EXPECT_EQ(b.Height(), 200);
    }
    EXPECT_EQ(b.Width(), bar) << "an upright bar";
    panel.SetActive(false);
}

TEST(ThumbPanel, DetachedThumbnailsShowNoStudiesUntilAttachedAgain) {
    SStrip s;
    ASSERT_TRUE(s.created);
    CThumbPanel& panel = *s.container->Panel();
    CTHPanelStudy& thumbs = *panel.Thumbnails();
    ASSERT_EQ(thumbs.StudyItems().size(), 2u);
    panel.DetachThumbnails();
    EXPECT_TRUE(thumbs.IsDetached());
    EXPECT_TRUE(thumbs.StudyItems().empty());
    EXPECT_EQ(panel.Scrollbar()->Segments().size(), 1u) << "no study segments";
    // A refresh while detached keeps the panel empty; attaching brings them back.
    thumbs.Refresh();
    EXPECT_TRUE(thumbs.StudyItems().empty());
    panel.AttachThumbnails();
    EXPECT_FALSE(thumbs.IsDetached());
    EXPECT_EQ(thumbs.StudyItems().size(), 2u);
    // The lock is free between the two (re-entrant on this thread anyway).
    EXPECT_TRUE(panel.Lock().TryLock());
    panel.Lock().Unlock();
}
