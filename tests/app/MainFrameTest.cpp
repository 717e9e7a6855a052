// The main frames on the headless display with two virtual monitors, one at
// scale 1 and one at 1.5: placement, border and strip, the stored
// "WindowPos", minimising together, the grid view's page and the splitter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/frames/FrameClient.h"
#include "app/frames/FrameHooks.h"
#include "app/frames/FrameStrip.h"
#include "app/frames/MainFrame.h"
#include "app/frames/MainFrameFactory.h"
#include "app/frames/PanelFullscreenWnd.h"
#include "app/settings/ShortcutTables.h"
#include "commands/Shortcut.h"
#include "app/frames/SplitterWnd.h"
#include "app/frames/WindowPlacement.h"
#include "tests/app/AppShellTestSupport.h"
#include "tests/layout/LayoutTestSupport.h"
#include "app/frames/DisplayBoard.h"
#include "platform/SessionEnd.h"
#include "viewport/ImagePanel.h"
#include "widgets/Scrollbar.h"
#include "layout/DefaultCellPanel.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/common/ScreenPng.h"

using namespace qvshell;

namespace {

constexpr const char* kTwoMonitors = "1920x1080+0+0*;2560x1440+1920+0@1.5";

struct SCountingHost final : IMainFrameHost {
    void QuitApplication() override { ++quits; }
    bool HasCollaborationControl() override { return control; }
    void RaiseSplitterBusy() override { ++busy; ++raised; }
    void LowerSplitterBusy() override { --busy; }
    void ShowReportFrame() override { commands.push_back("show report"); }
    void HideReportFrame() override { commands.push_back("hide report"); }
    void EnterStandby() override { commands.push_back("standby"); }
    void CalibrateMonitor(int index) override { commands.push_back("calibrate " + std::to_string(index)); }
    void ClearPendingRightClick() override {
        commands.push_back("no right click");
        SetPendingRightClick(false);
    }
    bool IsModalOpen() override { return modal; }
    void NoteUserActivity(const MSG& msg) override { activity.push_back(msg.message); }
    void ShowContextMenu(HWND window, POINT screen) override { menus.emplace_back(window, screen); }
    bool modal = false;
    std::vector<UINT> activity;
    std::vector<std::pair<HWND, POINT>> menus;
    HWND ActiveCardFrame() override { return card; }
    void SpeechEngineDialog(int dialog, int flag) override {
        commands.push_back("speech " + std::to_string(dialog) + " " + std::to_string(flag));
    }
    void SetMonitorBoardFlag(int index, int board) override { boards.emplace_back(index, board); }
    bool IsStandby() override { return standby; }
    int InteractionMode() override { return mode; }
    bool WheelChangesMode() override { return wheelOption; }
    bool IsMouseDragging() override { return dragging; }
    bool IsTranscriptionMode() override { return transcribing; }
    void CycleInteractionMode(int steps) override { cycles.push_back(steps); }
    void MarkSessionEnding() override { commands.push_back("session ending"); }
    void MarkDocumentInterrupted() override { commands.push_back("document interrupted"); }
    void CloseSpeechEngine() override { commands.push_back("speech closed"); }
    bool ExitForSessionEnd() override {
        commands.push_back("exit");
        return mayEnd;
    }
    int mode = 0;
    bool wheelOption = true, dragging = false, transcribing = false, mayEnd = true;
    std::vector<int> cycles;
    bool standby = false;
    std::vector<std::string> commands;
    std::vector<std::pair<int, int>> boards;
    HWND card = nullptr;
    int quits = 0, busy = 0, raised = 0;
    bool control = true;
    // The application's shortcut tables, as the program's host reaches them.
    void SetShortcutTableActive(int id, bool active) override {
        if (!shortcuts) return;
        if (active) shortcuts->ActivateTable(id);
        else if (SShortcutTable* table = shortcuts->FindTable(id)) shortcuts->DeactivateTable(table);
    }
    CShortcutManager* shortcuts = nullptr;
};

// Takes a band of the given height at the top of the area, as the toolbar
// manager's containers will.
struct SBandToolbars final : IFrameToolbars {
    explicit SBandToolbars(int h) : height(h) {}
    RECT Layout(const RECT& area) override {
        laidOut = area;
        RECT rest = area;
        rest.top = std::min(area.bottom, area.top + height);
        return rest;
    }
    int height;
    RECT laidOut{};
};
struct SBandToolbarSource final : IFrameToolbarSource {
    std::unique_ptr<IFrameToolbars> MakeToolbars(HWND, const IToolbarMetrics& metrics) override {
        auto bars = std::make_unique<SBandToolbars>(metrics.Scale(1.0f));
        made.push_back(bars.get());
        return bars;
    }
    std::vector<SBandToolbars*> made;
};

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvframesXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_store = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
        m_profile = std::make_unique<CProfileAccess>(*m_store, m_tree);
        ResetInput();
    }
    void TearDown() override {
        m_frames.reset();
        m_factory.reset();
        DrainMessages();
        ResetInput();
        SetVirtualMonitors({});
        std::filesystem::remove_all(m_dir);
    }
    CMainFrames& Start(const std::string& monitors = kTwoMonitors, SMonitorSetup setup = {},
                       CGridCollection* collection = nullptr) {
        EXPECT_TRUE(SetVirtualMonitorsFromText(monitors));
        CQVMainFrm::SContext context;
        context.profile = m_profile.get();
        context.host = &m_host;
        context.toolbars = &m_toolbars;
        context.collection = collection;
        context.panels = &m_panels;
        context.board = m_board;
        context.thumbnails = m_thumbnailSource;
        if (m_panelFactory) context.panels = m_panelFactory;
        m_factory = std::make_unique<CMainFrameFactory>(context);
        m_frames = std::make_unique<CMainFrames>(*m_profile, m_tree, *m_factory);
        m_frames->InitMonitors(setup);
        EXPECT_TRUE(m_frames->CreateMainFrames());
        DrainMessages();
        return *m_frames;
    }
    CQVMainFrm* Frame(int index) { return m_factory->Find(m_frames->GetMainFrameAt(index)); }
    // Two frames whose thumbnail panes show the source's series and whose
    // cells take their panels from `panels`, over empty pages.
    void StartWithThumbnails(IThumbnailSource& source, ICellPanelFactory& panels, CGridCollection& collection) {
        m_thumbnailSource = &source;
        m_panelFactory = &panels;
        Start(kTwoMonitors, {}, &collection);
        collection.Reset();
        DrainMessages();
    }
    // The frames go (saving their placement), the profile is changed, and
    // the frames come again.
    void Restart(const std::function<void()>& between = {}) {
        m_frames.reset();
        m_factory.reset();
        DrainMessages();
        if (between) between();
        Start();
    }
    void Click(POINT screen) {
        InjectMouseMove(screen);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
        DrainMessages();
    }
    static POINT ScreenPoint(HWND window, POINT client) {
        ClientToScreen(window, &client);
        return client;
    }
    static RECT WindowRect(HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return r;
    }
    static std::filesystem::path OutputPath(const std::string& name) {
        std::filesystem::path out = std::filesystem::temp_directory_path() / "qvstation-screens";
        std::filesystem::create_directories(out);
        return out / name;
    }
    static uint32_t Argb(COLORREF c) { return 0xFF000000u | GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c); }

    std::filesystem::path m_dir;
    CPropertyManager m_tree;
    std::unique_ptr<CRegistryStore> m_store;
    std::unique_ptr<CProfileAccess> m_profile;
    SCountingHost m_host;
    SBandToolbarSource m_toolbars;
    qvtest::CTestPanelFactory m_panels;
    IDisplayBoardLibrary* m_board = nullptr;
    IThumbnailSource* m_thumbnailSource = nullptr;
    ICellPanelFactory* m_panelFactory = nullptr;
    std::unique_ptr<CMainFrameFactory> m_factory;
    std::unique_ptr<CMainFrames> m_frames;
};

TEST_F(MainFrameTest, OneMaximisedFramePerMonitorWithItsStripToolbarsAndBorder) {
    CMainFrames& frames = Start();
    ASSERT_EQ(m_factory->Frames().size(), 2u);
    struct SCase {
        int index;
        RECT work;
        int unit;
        const char* name;
    } cases[] = {{0, RECT{0, 0, 1920, 1080}, 32, "MasterFrame"}, {1, RECT{1920, 0, 4480, 1440}, 48, "SlaveFrame1"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CQVMainFrm* frame = Frame(c.index);
        ASSERT_NE(frame, nullptr);
        HWND h = frame->GetSafeHwnd();
        EXPECT_EQ(frame->WindowName(), c.name);
        EXPECT_TRUE(IsWindowVisible(h));
        EXPECT_TRUE(IsZoomed(h));
        EXPECT_EQ(Text(WindowRect(h)), Text(c.work));
        EXPECT_EQ(frame->BorderWidth(), 0);
        // The strip stands in for the caption: one unit high at the top.
        RECT strip{};
        GetWindowRect(frame->Strip()->GetSafeHwnd(), &strip);
        EXPECT_EQ(Text(strip), Text(RECT{c.work.left, c.work.top, c.work.right, c.work.top + c.unit}));
        // The toolbars below it, then the splitter.
        EXPECT_EQ(frame->ToolbarArea().top, c.unit);
        EXPECT_EQ(frame->SplitterArea().top, 2 * c.unit);
        EXPECT_EQ(frame->SplitterArea().bottom, c.work.Height());
        ASSERT_NE(frame->Client(), nullptr);
        EXPECT_EQ(frame->Client()->TabStripHeight(), c.unit * 3 / 4);
        const auto path = OutputPath(std::string("frame-") + c.name + ".png");
        EXPECT_TRUE(GetWindowSurface(h)->SavePng(path.string()));
    }
    EXPECT_EQ(frames.MasterFrame(), Frame(0)->GetSafeHwnd());
    // Titles carry names in any script.
    Frame(0)->SetTitleSuffix("山田 太郎 · Ελένη");
    EXPECT_EQ(GetWindowTextString(Frame(0)->GetSafeHwnd()), "Corvane PACS Viewer - 山田 太郎 · Ελένη");
    Frame(0)->SetTitleSuffix("");
    EXPECT_EQ(GetWindowTextString(Frame(0)->GetSafeHwnd()), "Corvane PACS Viewer");

    // Restored, the frame shows its border in the dark toolbar colour.
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        CQVMainFrm* frame = Frame(index);
        HWND h = frame->GetSafeHwnd();
        ShowWindow(h, SW_RESTORE);
        DrainMessages();
        ASSERT_FALSE(IsZoomed(h));
        const int border = index == 0 ? 8 : 12;
        EXPECT_EQ(frame->BorderWidth(), border);
        UpdateWindow(h);
        auto surface = GetWindowSurface(h);
        const uint32_t dark = Argb(KitColorRef(*frames.GetMonitorInfo(index)->metrics, kToolbarBackgroundDarkColor));
        const int w = surface->Width(), hgt = surface->Height();
        EXPECT_EQ(surface->Pixel(1, hgt / 2), dark);
        EXPECT_EQ(surface->Pixel(w - 2, hgt / 2), dark);
        EXPECT_EQ(surface->Pixel(w / 2, hgt - 2), dark);
        RECT strip{};
        GetWindowRect(frame->Strip()->GetSafeHwnd(), &strip);
        const RECT outer = WindowRect(h);
        EXPECT_EQ(strip.top, outer.top);  // no caption above the strip
        EXPECT_EQ(strip.left, outer.left + border);
        // The restored frame fits the monitor's work area.
        const RECT work = frames.GetMonitorInfo(index)->rcWork;
        EXPECT_GE(outer.left, work.left);
        EXPECT_GE(outer.top, work.top);
        EXPECT_LE(outer.right, work.right);
        EXPECT_LE(outer.bottom, work.bottom);
        EXPECT_TRUE(surface->SavePng(OutputPath("frame-restored-" + std::to_string(index) + ".png").string()));
    }
}

TEST_F(MainFrameTest, WindowPosRoundTripsPerFrameAndOffMonitorRectanglesComeBack) {
    Start();
    HWND slave = Frame(1)->GetSafeHwnd();
    ShowWindow(slave, SW_RESTORE);
    MoveWindow(slave, 2000, 100, 1200, 900, TRUE);
    EXPECT_TRUE(Frame(1)->SavePlacement());
    EXPECT_EQ(m_profile->GetProfileString("SlaveFrame1", "WindowPos", ""), "0, 1, -1, -1, -1, -1, 2000, 100, 3200, 1000");

    // The master's rectangle lies off every monitor; the slave's is kept.
    Restart([&] {
        m_profile->WriteProfileString("MasterFrame", "WindowPos", "0, 1, -1, -1, -1, -1, 50000, 40000, 51000, 40800");
    });
    EXPECT_FALSE(IsZoomed(Frame(1)->GetSafeHwnd()));
    EXPECT_EQ(Text(WindowRect(Frame(1)->GetSafeHwnd())), Text(RECT{2000, 100, 3200, 1000}));
    EXPECT_EQ(Text(WindowRect(Frame(0)->GetSafeHwnd())), Text(RECT{460, 140, 1460, 940}));

    // A text that fails the checks leaves the default: maximised.
    Restart([&] {
        m_profile->WriteProfileString("MasterFrame", "WindowPos", "0, 1, -1, -1, -1, -1, 100, 100, 900");
        m_profile->WriteProfileString("SlaveFrame1", "WindowPos", "0, 1, -1, -1, -1, -1, 3000, 100, 2000, 900");
    });
    EXPECT_TRUE(IsZoomed(Frame(0)->GetSafeHwnd()));
    EXPECT_TRUE(IsZoomed(Frame(1)->GetSafeHwnd()));
}

TEST(WindowPlacementText, OnlyWholeSaneTextsAreTaken) {
    struct SCase {
        const char* text;
        bool taken;
    } cases[] = {
        {"0, 1, -1, -1, -1, -1, 10, 20, 810, 620", true},
        {"2, 3, -1, -1, -1, -1, 10, 20, 810, 620", true},
        {"0,1,-1,-1,-1,-1,10,20,810,620", true},
        {"0, -1, -1, -1, -1, -1, 10, 20, 810, 620", true},  // unset show command, read as normal
        {"0, 1, -1, -1, -1, -1, 10, 20, 810", false},       // nine numbers
        {"", false},
        {"0, 1, -1, -1, -1, -1, 10, 20, 810, 620, 7", false},
        {"0, 1, -1, -1, -1, -1, 10, 20, 810, 620x", false},
        {"0, 12, -1, -1, -1, -1, 10, 20, 810, 620", false},   // no such show command
        {"0, -2, -1, -1, -1, -1, 10, 20, 810, 620", false},
        {"0, 1, -1, -1, -1, -1, 810, 20, 10, 620", false},    // inverted
        {"0, 1, -1, -1, -1, -1, 10, 620, 810, 20", false},
        {"0, 1, -1, -1, -1, -1, 10, 20, 99999999, 620", false},  // beyond the coordinate range
        {"0, 1, -99999999, -1, -1, -1, 10, 20, 810, 620", false},
        {"-1, 1, -1, -1, -1, -1, 10, 20, 810, 620", false},
        {"0, 1, -1, -1, -1, -1, 10, 20, 810, 99999999999999999999", false},
        {"0, 1, a, -1, -1, -1, 10, 20, 810, 620", false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.text);
        WINDOWPLACEMENT p;
        p.showCmd = 77;
        EXPECT_EQ(ParseWindowPlacement(c.text, p), c.taken);
        if (c.taken) {
            EXPECT_EQ(Text(p.rcNormalPosition), Text(RECT{10, 20, 810, 620}));
            // What is written reads back the same.
            WINDOWPLACEMENT again;
            EXPECT_TRUE(ParseWindowPlacement(FormatWindowPlacement(p), again));
            EXPECT_EQ(FormatWindowPlacement(again), FormatWindowPlacement(p));
        } else {
            EXPECT_EQ(p.showCmd, 77u);  // untouched
        }
    }
    // Kept on the work area: a centre outside moves the rectangle to its centre.
    const RECT work{0, 0, 1024, 768};
    EXPECT_EQ(Text(KeepRectOnWorkArea(RECT{100, 130, 820, 630}, work)), Text(RECT{100, 130, 820, 630}));
    EXPECT_EQ(Text(KeepRectOnWorkArea(RECT{5000, 130, 5720, 630}, work)), Text(RECT{152, 134, 872, 634}));
    // A work area lower than the rectangle is first raised to its height.
    EXPECT_EQ(Text(KeepRectOnWorkArea(RECT{0, 5000, 200, 6000}, work)), Text(RECT{412, 0, 612, 1000}));
}

TEST_F(MainFrameTest, MinimisingTheMasterMinimisesAllAndRestoringShowsTheOthersMaximised) {
    Start("1920x1080+0+0*;2560x1440+1920+0@1.5;1280x1024+4480+0");
    ASSERT_EQ(m_factory->Frames().size(), 3u);
    HWND master = Frame(0)->GetSafeHwnd();
    // A slave the user restored comes back maximised with the others.
    ShowWindow(Frame(2)->GetSafeHwnd(), SW_RESTORE);
    SendMessage(master, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    DrainMessages();
    for (CQVMainFrm* f : m_factory->Frames()) EXPECT_TRUE(IsIconic(f->GetSafeHwnd())) << f->WindowName();
    ShowWindow(master, SW_RESTORE);
    DrainMessages();
    for (CQVMainFrm* f : m_factory->Frames()) {
        EXPECT_FALSE(IsIconic(f->GetSafeHwnd())) << f->WindowName();
        EXPECT_TRUE(IsZoomed(f->GetSafeHwnd())) << f->WindowName();
    }
    // Each one on its own monitor.
    EXPECT_EQ(Text(WindowRect(Frame(2)->GetSafeHwnd())), Text(RECT{4480, 0, 5760, 1024}));
}

TEST_F(MainFrameTest, CaptionButtonsOfTheStripMinimiseMaximiseAndClose) {
    Start();
    CQVMainFrm* frame = Frame(1);
    HWND h = frame->GetSafeHwnd();
    HWND strip = frame->Strip()->GetSafeHwnd();
    auto centre = [&](CFrameStrip::EButton b) {
        const RECT r = frame->Strip()->ButtonRect(b);
        return ScreenPoint(strip, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    };
    // One unit square each, at the right end.
    EXPECT_EQ(frame->Strip()->ButtonRect(CFrameStrip::kClose).Width(), 48);
    Click(centre(CFrameStrip::kMaximise));
    EXPECT_FALSE(IsZoomed(h));
    Click(centre(CFrameStrip::kMaximise));
    EXPECT_TRUE(IsZoomed(h));
    Click(centre(CFrameStrip::kClose));
    EXPECT_EQ(m_host.quits, 1);
    EXPECT_TRUE(IsWindow(h));  // the application decides
    Click(centre(CFrameStrip::kMinimise));
    EXPECT_TRUE(IsIconic(h));
    EXPECT_TRUE(IsIconic(Frame(0)->GetSafeHwnd()));
}

TEST_F(MainFrameTest, SplitFramesKeepToTheirCellsAndMaximisingKeepsAFrameOnItsMonitor) {
    SMonitorSetup setup;
    setup.splitColumns = 2;
    CMainFrames& frames = Start("1920x1080+0+0*", setup);
    ASSERT_TRUE(frames.VirtualGridOn());
    ASSERT_EQ(m_factory->Frames().size(), 2u);
    for (CQVMainFrm* f : m_factory->Frames()) {
        SCOPED_TRACE(f->WindowName());
        HWND h = f->GetSafeHwnd();
        EXPECT_TRUE(f->IsSplitMode());
        EXPECT_FALSE(IsZoomed(h));
        EXPECT_EQ(Text(WindowRect(h)), Text(f->WorkRect()));
        MoveWindow(h, f->WorkRect().left + 50, 40, 900, 700, TRUE);
        SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        EXPECT_FALSE(IsZoomed(h));
        EXPECT_EQ(Text(WindowRect(h)), Text(f->WorkRect()));
    }
    EXPECT_EQ(Frame(0)->WorkRect().right, Frame(1)->WorkRect().left);
}

TEST_F(MainFrameTest, MaximisingAFrameDraggedOffItsMonitorBringsItBack) {
    Start();
    HWND h = Frame(0)->GetSafeHwnd();
    ShowWindow(h, SW_RESTORE);
    MoveWindow(h, -3000, 200, 1000, 800, TRUE);
    SendMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_TRUE(IsZoomed(h));
    EXPECT_EQ(Text(WindowRect(h)), Text(RECT{0, 0, 1920, 1080}));
    ShowWindow(h, SW_RESTORE);
    EXPECT_EQ(Text(WindowRect(h)), Text(RECT{460, 140, 1460, 940}));
}

TEST_F(MainFrameTest, GridViewsShowTheirMonitorsPageBelowTheTabStrip) {
    qvtest::CHostScope scope;
    CGridCollection collection;
    Start(kTwoMonitors, {}, &collection);
    collection.Reset();
    DrainMessages();
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        CQVClient* client = Frame(index)->Client();
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->PageNumber(), index);
        EXPECT_EQ(client->Collection(), &collection);
        CGridPage* page = client->GetShownPage();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page, collection.GetPage(index));
        EXPECT_EQ(GetParent(page->GetSafeHwnd()), client->GetSafeHwnd());
        RECT pageRect{}, clientRect{};
        GetWindowRect(page->GetSafeHwnd(), &pageRect);
        GetWindowRect(client->GetSafeHwnd(), &clientRect);
        EXPECT_EQ(pageRect.top, clientRect.top + client->TabStripHeight());
        EXPECT_EQ(pageRect.bottom, clientRect.bottom);
        EXPECT_EQ(pageRect.left, clientRect.left);
        // Showing the page it shows already changes nothing.
        client->ShowPage(page);
        EXPECT_EQ(client->GetShownPage(), page);
        EXPECT_TRUE(IsWindowVisible(page->GetSafeHwnd()));
        // The panel under a point of the page is found through the factory.
        POINT centre{(pageRect.left + pageRect.right) / 2, (pageRect.top + pageRect.bottom) / 2};
        EXPECT_NE(m_factory->PanelAtPoint(Frame(index)->GetSafeHwnd(), centre), nullptr);
        EXPECT_EQ(m_factory->PanelAtPoint(Frame(index)->GetSafeHwnd(), POINT{clientRect.left + 1, clientRect.top + 1}),
                  nullptr);
        UpdateWindow(Frame(index)->GetSafeHwnd());
        EXPECT_TRUE(GetWindowSurface(Frame(index)->GetSafeHwnd())
                        ->SavePng(OutputPath("frame-page-" + std::to_string(index) + ".png").string()));
    }
    EXPECT_TRUE(SaveScreenPng(OutputPath("main_frames_with_pages.png").string()));
    // A frame whose monitor is not enabled: page -1, no page.
    SFrameRequest request;
    request.kind = EFrameKind::kSlaveFrame;
    request.index = 2;
    request.number = -1;
    request.rect = RECT{0, 0, 1000, 800};
    HWND off = m_factory->CreateFrame(request);
    ASSERT_NE(off, nullptr);
    CQVClient* offClient = m_factory->Find(off)->Client();
    EXPECT_EQ(offClient->PageNumber(), -1);
    EXPECT_EQ(offClient->Collection(), nullptr);
    EXPECT_EQ(collection.GetViewCount(), 2);
    collection.Reset();
    EXPECT_EQ(offClient->GetShownPage(), nullptr);
    m_factory->DestroyFrame(off);
    // Frames leave the collection as they go.
    m_frames.reset();
    EXPECT_EQ(collection.GetViewCount(), 0);
    collection.RemoveAllVirtualHPs();
}

TEST_F(MainFrameTest, TheSplitterBarSizesTheThumbnailPaneByDrag) {
    Start();
    CQVSplitterWnd* splitter = Frame(1)->Splitter();
    HWND s = splitter->GetSafeHwnd();
    const int start = splitter->PaneSize();
    // A line of thumbnails (4 units on this monitor) with their study bands.
    EXPECT_EQ(start, splitter->Thumbnails()->PaneExtent());
    EXPECT_GT(start, 4 * 48);
    EXPECT_EQ(splitter->BarWidth(), 6);
    auto drag = [&](int dx) {
        const RECT bar = splitter->BarRect();
        const POINT from = ScreenPoint(s, POINT{(bar.left + bar.right) / 2, (bar.top + bar.bottom) / 2});
        InjectMouseMove(from);
        InjectMouseButton(VK_LBUTTON, true);
        DrainMessages();
        InjectMouseMove(POINT{from.x + dx, from.y});
        InjectMouseButton(VK_LBUTTON, false);
        DrainMessages();
    };
    // The pane snaps to whole lines of thumbnails, one at most: dragged
    // wider, or narrower by less than a quarter line, it stays one line.
    drag(100);
    EXPECT_EQ(splitter->PaneSize(), start);
    EXPECT_EQ(m_host.raised, 1);
    EXPECT_EQ(m_host.busy, 0);
    drag(-(start / 4 - 2));
    EXPECT_EQ(splitter->PaneSize(), start);
    RECT thumbs{}, client{};
    GetWindowRect(splitter->ThumbnailPane(), &thumbs);
    GetWindowRect(Frame(1)->Client()->GetSafeHwnd(), &client);
    EXPECT_EQ(thumbs.Width(), start);
    EXPECT_EQ(client.left, thumbs.right + 6);

    // Without collaboration control the bar does not move.
    m_host.control = false;
    drag(-(start / 4 + 2));
    EXPECT_EQ(splitter->PaneSize(), start);
    EXPECT_EQ(m_host.raised, 2);
    m_host.control = true;

    // Narrower by more than a quarter line it closes; a negative size is 0.
    drag(-(start / 4 + 2));
    EXPECT_EQ(splitter->PaneSize(), 0);
    splitter->SetPaneCount(start);
    drag(-2000);
    EXPECT_EQ(splitter->PaneSize(), 0);
    splitter->SetPaneCount(120);
    splitter->SetPaneCount(-5);
    EXPECT_EQ(splitter->PaneSize(), 0);
    EXPECT_FALSE(IsWindowVisible(splitter->ThumbnailPane()));
    GetWindowRect(Frame(1)->Client()->GetSafeHwnd(), &client);
    RECT whole{};
    GetWindowRect(s, &whole);
    EXPECT_EQ(Text(client), Text(whole));
    // Stacked, the pane is the top row, as high as a strip of thumbnails.
    splitter->SetPaneCount(150);
    splitter->UpdateOrientation(CQVSplitterWnd::kStacked);
    GetWindowRect(splitter->ThumbnailPane(), &thumbs);
    EXPECT_EQ(thumbs.Height(), 150);
    EXPECT_TRUE(splitter->Thumbnails()->ThumbMetrics().vertical == 0) << "a strip across the frame";
    EXPECT_EQ(thumbs.Width(), whole.Width());
}

}  // namespace

namespace {

LRESULT RedPanelProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        HBRUSH brush = CreateSolidBrush(RGB(200, 30, 30));
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

struct SClickListener final : IFrameNotify {
    void OnFrameClick(CWindowObject*, const POINT*) override { ++clicks; }
    void OnFrameActivate(UINT state, HWND, bool) override { states.push_back(state); }
    int clicks = 0;
    std::vector<UINT> states;
};

TEST_F(MainFrameTest, APanelOnAWholeMonitorFillsItAndGoesBackToItsCell) {
    Start();
    WNDCLASS wc;
    wc.lpfnWndProc = RedPanelProc;
    wc.lpszClassName = "QVTestRedPanel";
    RegisterClass(&wc);
    HWND cell = Frame(1)->Client()->GetSafeHwnd();
    HWND panel = CreateWindowEx(0, "QVTestRedPanel", "", WS_CHILD | WS_VISIBLE, 40, 60, 300, 200, cell, 0, nullptr);
    ASSERT_NE(panel, nullptr);
    const RECT before = WindowRect(panel);

    CShortcutManager shortcuts(nullptr);
    shortcuts.CreateTable(kShortcutTableMainFrame, "MainFrame");  // 7 is not known: skipped
    auto window = std::make_unique<CPanelFullscreenWnd>();
    const RECT monitor{1920, 0, 4480, 1440};
    ASSERT_TRUE(window->Create(monitor, &shortcuts));
    SClickListener listener;
    window->AddFrameNotify(&listener);
    ASSERT_TRUE(window->Carry(panel));
    DrainMessages();
    HWND full = window->GetSafeHwnd();
    EXPECT_EQ(GetParent(panel), full);
    EXPECT_EQ(Text(WindowRect(panel)), Text(monitor));
    UpdateWindow(full);
    auto surface = GetWindowSurface(full);
    ASSERT_EQ(surface->Width(), 2560);
    ASSERT_EQ(surface->Height(), 1440);
    for (POINT p : {POINT{0, 0}, POINT{2559, 1439}, POINT{1280, 720}})
        EXPECT_EQ(surface->Pixel(p.x, p.y), Argb(RGB(200, 30, 30)));

    // The tables come and go with activation, each time.
    for (int round = 0; round < 2; ++round) {
        SetForegroundWindow(full);
        DrainMessages();
        ASSERT_EQ(shortcuts.ActiveTables().size(), 1u);
        EXPECT_EQ(shortcuts.ActiveTables()[0], shortcuts.FindTable(kShortcutTableMainFrame));
        SetForegroundWindow(Frame(0)->GetSafeHwnd());
        DrainMessages();
        EXPECT_TRUE(shortcuts.ActiveTables().empty());
    }
    EXPECT_EQ(std::count(listener.states.begin(), listener.states.end(), WA_INACTIVE), 2);
    // A click on the panel reaches the window's listeners.
    SetForegroundWindow(full);
    Click(POINT{2500, 700});
    EXPECT_EQ(listener.clicks, 1);

    window->Restore();
    EXPECT_FALSE(IsWindow(full));
    EXPECT_EQ(GetParent(panel), cell);
    EXPECT_EQ(Text(WindowRect(panel)), Text(before));
    DestroyWindow(panel);
}

}  // namespace

namespace {

TEST_F(MainFrameTest, DraggingTheStripMovesTheFrameAndRestoresAMaximisedOneUnderThePointer) {
    Start();
    CQVMainFrm* frame = Frame(0);
    HWND h = frame->GetSafeHwnd();
    HWND strip = frame->Strip()->GetSafeHwnd();
    ShowWindow(h, SW_RESTORE);
    MoveWindow(h, 100, 50, 1000, 700, TRUE);
    ShowWindow(h, SW_SHOWMAXIMIZED);
    WINDOWPLACEMENT placement;
    GetWindowPlacement(h, &placement);
    ASSERT_EQ(placement.rcNormalPosition.Width(), 1000);
    auto drag = [&](POINT from, POINT to) {
        InjectMouseMove(from);
        InjectMouseButton(VK_LBUTTON, true);
        DrainMessages();
        InjectMouseMove(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
        DrainMessages();
        InjectMouseMove(to);
        DrainMessages();
        InjectMouseButton(VK_LBUTTON, false);
        DrainMessages();
    };
    // Grabbed near the left end: restored at the first step (pointer at
    // 200, 110) with that point 100 from its left edge and its top where the
    // maximised frame began, then moved with the pointer.
    drag(POINT{100, 10}, POINT{300, 210});
    EXPECT_FALSE(IsZoomed(h));
    EXPECT_FALSE(frame->Strip()->IsDragging());
    EXPECT_EQ(Text(WindowRect(h)), Text(RECT{200, 100, 1200, 800}));
    // A normal frame follows the pointer.
    const RECT before = WindowRect(h);
    drag(POINT{before.left + 500, before.top + 10}, POINT{before.left + 560, before.top + 40});
    EXPECT_EQ(Text(WindowRect(h)), Text(RECT{before.left + 60, before.top + 30, before.right + 60, before.bottom + 30}));
    // Grabbed in the middle of the wide strip: centred under the pointer
    // (970, 15) at the first step, then moved by (10, 5).
    ShowWindow(h, SW_SHOWMAXIMIZED);
    drag(POINT{960, 10}, POINT{980, 20});
    EXPECT_EQ(Text(WindowRect(h)), Text(RECT{480, 5, 1480, 705}));
    // Near the right end of a strip: the point keeps its distance from the right edge.
    ShowWindow(h, SW_SHOWMAXIMIZED);
    const RECT close = frame->Strip()->ButtonRect(CFrameStrip::kMinimise);
    POINT grab{close.left - 50, 10};
    ClientToScreen(strip, &grab);
    drag(grab, POINT{grab.x - 20, grab.y});
    EXPECT_EQ(WindowRect(h).right - (grab.x - 20), 1920 - grab.x);
    EXPECT_EQ(WindowRect(h).Width(), 1000);
}

// A click sent in one go (press and release queued before either is handled,
// as `xdotool click 1` does) on the strip's background starts no drag: the
// frame stays where it is when the pointer moves on. A press whose release
// goes astray ends the drag at the next move without the button.
TEST_F(MainFrameTest, AQuickClickOnTheStripLeavesTheFrameWhereItIs) {
    Start();
    CQVMainFrm* frame = Frame(0);
    HWND h = frame->GetSafeHwnd();
    ShowWindow(h, SW_RESTORE);
    MoveWindow(h, 100, 50, 1000, 700, TRUE);
    DrainMessages();
    const RECT before = WindowRect(h);
    // Beside the tabs: the tab strip's background.
    Click(ScreenPoint(frame->Strip()->GetSafeHwnd(), POINT{400, 10}));
    EXPECT_FALSE(frame->Strip()->IsDragging());
    InjectMouseMove(POINT{before.left + 600, before.top + 300});
    DrainMessages();
    EXPECT_EQ(Text(WindowRect(h)), Text(before));
    EXPECT_EQ(GetCapture(), nullptr);
    // The release is lost (it went to another window): the next move
    // without the button ends the drag.
    InjectMouseMove(ScreenPoint(frame->Strip()->GetSafeHwnd(), POINT{400, 10}));
    InjectMouseButton(VK_LBUTTON, true);
    DrainMessages();
    ASSERT_TRUE(frame->Strip()->IsDragging());
    PostMessage(frame->Strip()->GetSafeHwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(420, 12));
    DrainMessages();
    EXPECT_FALSE(frame->Strip()->IsDragging());
    InjectMouseButton(VK_LBUTTON, false);
    DrainMessages();
    EXPECT_EQ(Text(WindowRect(h)), Text(before));
}

// The border bands of a restored frame size it by the mouse (the platform
// tracks the drag), never below the minimum frame size; pop-ups hear of a
// click on the border; a maximised frame or one on a cell has no bands.
TEST_F(MainFrameTest, TheBorderBandsSizeARestoredFrame) {
    Start();
    CQVMainFrm* frame = Frame(0);
    HWND h = frame->GetSafeHwnd();
    struct SBorderClicks final : IFrameNotify {
        void OnFrameClick(CWindowObject* window, const POINT*) override { windows.push_back(window); }
        std::vector<CWindowObject*> windows;
    } clicks;
    frame->AddFrameNotify(&clicks);
    EXPECT_EQ(frame->HitTest(POINT{960, 1075}), HTCLIENT);  // maximised
    ShowWindow(h, SW_RESTORE);
    MoveWindow(h, 100, 50, 1000, 700, TRUE);
    DrainMessages();
    const int band = frame->BorderWidth();
    ASSERT_EQ(band, 8);
    struct SHit {
        POINT at;
        LRESULT hit;
    } hits[] = {{{101, 400}, HTLEFT},       {{1099, 400}, HTRIGHT},         {{600, 749}, HTBOTTOM},
                {{105, 745}, HTBOTTOMLEFT}, {{1095, 745}, HTBOTTOMRIGHT},   {{600, 51}, HTCLIENT},
                {{600, 400}, HTCLIENT},     {{1200, 400}, HTNOWHERE}};
    for (const SHit& c : hits) EXPECT_EQ(frame->HitTest(c.at), c.hit) << c.at.x << "," << c.at.y;
    auto drag = [&](POINT from, POINT to) {
        InjectMouseMove(from);
        InjectMouseButton(VK_LBUTTON, true);
        DrainMessages();
        InjectMouseMove(to);
        InjectMouseButton(VK_LBUTTON, false);
        DrainMessages();
    };
    drag(POINT{1095, 745}, POINT{1195, 795});
    EXPECT_EQ(Text(WindowRect(h)), Text(RECT{100, 50, 1200, 800}));
    ASSERT_EQ(clicks.windows.size(), 1u);
    EXPECT_EQ(clicks.windows[0], frame);
    // The layout follows: the strip spans the new width inside the bands.
    RECT strip{};
    GetWindowRect(frame->Strip()->GetSafeHwnd(), &strip);
    EXPECT_EQ(strip.right, 1200 - band);
    // The left band, held at 800 pixels wide.
    drag(POINT{102, 300}, POINT{602, 300});
    EXPECT_EQ(Text(WindowRect(h)), Text(RECT{400, 50, 1200, 800}));
    drag(POINT{800, 798}, POINT{800, 500});
    EXPECT_EQ(Text(WindowRect(h)), Text(RECT{400, 50, 1200, 650}));
    EXPECT_EQ(GetCapture(), nullptr);
    frame->RemoveFrameNotify(&clicks);
}

}  // namespace

namespace {

// The frame's pre-translation: held keys that must not repeat, the pending
// right click and its context menu, middle press out of layout edit mode,
// activity; nothing of it while a modal window is open.
TEST_F(MainFrameTest, PreTranslationStopsRepeatsAndOpensTheContextMenuOnRightRelease) {
    qvtest::CHostScope scope;
    CGridCollection collection;
    Start(kTwoMonitors, {}, &collection);
    collection.Reset();
    DrainMessages();
    CQVMainFrm* frame = Frame(0);
    HWND inside = frame->Client()->GetSafeHwnd();
    // The keys go to the frame, so the thread sees Ctrl with them.
    SetActiveWindow(frame->GetSafeHwnd());
    SetFocus(inside);
    auto message = [&](UINT m, WPARAM w, LPARAM l) {
        MSG msg{};
        msg.hwnd = inside;
        msg.message = m;
        msg.wParam = w;
        msg.lParam = l;
        msg.pt = POINT{300, 400};
        return msg;
    };
    constexpr LPARAM kRepeat = LPARAM{1} << 30, kAlt = LPARAM{1} << 29;
    struct SKey {
        const char* name;
        UINT message;
        WPARAM vk;
        LPARAM bits;
        bool ctrl;
        bool swallowed;
    } keys[] = {
        {"held F5", WM_KEYDOWN, VK_F5, kRepeat, false, true},
        {"held F24", WM_KEYDOWN, 0x87, kRepeat, false, true},
        {"first F5", WM_KEYDOWN, VK_F5, 0, false, false},
        {"held A", WM_KEYDOWN, 'A', kRepeat, false, false},
        {"held Ctrl+A", WM_KEYDOWN, 'A', kRepeat, true, true},
        {"held Alt+7", WM_SYSKEYDOWN, '7', kRepeat | kAlt, false, true},
        {"held Ctrl+numpad 5", WM_KEYDOWN, 0x65, kRepeat, true, true},
        {"first Ctrl+A", WM_KEYDOWN, 'A', 0, true, false},
        {"held Ctrl+Up", WM_KEYDOWN, VK_UP, kRepeat, true, false},
    };
    for (const SKey& k : keys) {
        SCOPED_TRACE(k.name);
        // Ctrl as the thread saw it with its last input message.
        InjectKey(VK_CONTROL, k.ctrl);
        DrainMessages();
        MSG msg = message(k.message, k.vk, k.bits);
        EXPECT_EQ(CQVMainFrm::PreTranslateFrameMessage(msg), k.swallowed);
    }
    InjectKey(VK_CONTROL, false);
    DrainMessages();
    // A right press and release: the menu of the window under it, at the message's point.
    m_host.activity.clear();
    MSG down = message(WM_RBUTTONDOWN, 0, 0), up = message(WM_RBUTTONUP, 0, 0);
    EXPECT_FALSE(CQVMainFrm::PreTranslateFrameMessage(down));
    EXPECT_FALSE(CQVMainFrm::PreTranslateFrameMessage(up));
    ASSERT_EQ(m_host.menus.size(), 1u);
    EXPECT_EQ(m_host.menus[0].first, inside);
    EXPECT_EQ(m_host.menus[0].second, (POINT{300, 400}));
    EXPECT_EQ(m_host.activity, (std::vector<UINT>{WM_RBUTTONDOWN, WM_RBUTTONUP}));
    // A mouse action used the press (command 32990 clears it the same way): no menu.
    EXPECT_FALSE(CQVMainFrm::PreTranslateFrameMessage(down));
    SendMessage(frame->GetSafeHwnd(), 0x0111 /* WM_COMMAND */, 32990, 0);
    EXPECT_FALSE(CQVMainFrm::PreTranslateFrameMessage(up));
    EXPECT_EQ(m_host.menus.size(), 1u);
    // A middle press leaves layout edit mode.
    collection.SetEditMode(true);
    MSG middle = message(WM_MBUTTONDOWN, 0, 0);
    CQVMainFrm::PreTranslateFrameMessage(middle);
    EXPECT_FALSE(collection.IsEditMode());
    // A wheel turn of no distance is no activity.
    m_host.activity.clear();
    MSG still = message(WM_MOUSEWHEEL, 0, 0), turned = message(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    CQVMainFrm::PreTranslateFrameMessage(still);
    CQVMainFrm::PreTranslateFrameMessage(turned);
    EXPECT_EQ(m_host.activity, (std::vector<UINT>{WM_MOUSEWHEEL}));
    // While a modal window is open nothing happens; outside every frame neither.
    m_host.modal = true;
    MSG held = message(WM_KEYDOWN, VK_F5, kRepeat);
    EXPECT_FALSE(CQVMainFrm::PreTranslateFrameMessage(held));
    EXPECT_FALSE(CQVMainFrm::PreTranslateFrameMessage(down));
    EXPECT_FALSE(CQVMainFrm::PreTranslateFrameMessage(up));
    EXPECT_EQ(m_host.menus.size(), 1u);
    m_host.modal = false;
    held.hwnd = nullptr;
    EXPECT_FALSE(CQVMainFrm::PreTranslateFrameMessage(held));
    m_frames.reset();
    collection.RemoveAllVirtualHPs();
}

// The frame owns one extra window: a new one destroys the one before, and the
// frame takes the last with it. Dialogs belong to the zoomed cell's panel
// when the page has one, else to the frame.
TEST_F(MainFrameTest, AnAttachedWindowIsReplacedAndGoesWithTheFrame) {
    qvtest::CHostScope scope;
    CGridCollection collection;
    Start(kTwoMonitors, {}, &collection);
    collection.Reset();
    DrainMessages();
    CQVMainFrm* frame = Frame(0);
    EXPECT_EQ(frame->GetDialogOwnerWindow(), frame->GetSafeHwnd());
    CGridPage* page = frame->Client()->GetShownPage();
    ASSERT_NE(page, nullptr);
    CGridCell* cell = page->Cells().front().get();
    ASSERT_NE(cell->GetShownPanel(), nullptr);
    page->SetMaximizedCell(cell);
    EXPECT_EQ(frame->GetDialogOwnerWindow(), cell->GetShownPanel()->GetHwnd());
    page->SetMaximizedCell(nullptr);

    auto make = [&] {
        auto w = std::make_unique<CWindowObject>();
        CWindowObject::EnsureClass("QvAttachedTestWindow");
        EXPECT_TRUE(w->CreateEx(0, "QvAttachedTestWindow", "", WS_POPUP, RECT{0, 0, 50, 50}, frame->GetSafeHwnd()));
        return w;
    };
    auto first = make(), second = make();
    HWND a = first->GetSafeHwnd(), b = second->GetSafeHwnd();
    frame->SetAttachedWindow(std::move(first));
    frame->SetAttachedWindow(std::move(second));
    EXPECT_FALSE(IsWindow(a));
    EXPECT_TRUE(IsWindow(b));
    m_frames.reset();
    m_factory.reset();
    EXPECT_FALSE(IsWindow(b));
    collection.RemoveAllVirtualHPs();
}

TEST_F(MainFrameTest, AFrameWithThumbnailsSwitchedOffStartsWithoutThePane) {
    m_profile->WriteProfileInt("Frames", "Frame2Thumbnails", 0);
    Start();
    EXPECT_EQ(Frame(0)->Splitter()->PaneSize(), Frame(0)->Splitter()->Thumbnails()->PaneExtent());
    EXPECT_GT(Frame(0)->Splitter()->PaneSize(), 4 * 32);
    EXPECT_EQ(Frame(1)->Splitter()->PaneSize(), 0);
    EXPECT_FALSE(IsWindowVisible(Frame(1)->Splitter()->ThumbnailPane()));
    // Nothing smaller than the application's minimum frame size.
    MINMAXINFO info;
    SendMessage(Frame(1)->GetSafeHwnd(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 800);
    EXPECT_EQ(info.ptMinTrackSize.y, 600);
}

}  // namespace

TEST_F(MainFrameTest, AModalWindowCoversTheFrameWithTheOverlayThatFollowsIt) {
    Start();
    CQVMainFrm* frame = Frame(0);
    ASSERT_NE(frame, nullptr);
    HWND h = frame->GetSafeHwnd();
    frame->SetInactive(true);
    DrainMessages();
    ASSERT_NE(frame->GetOverlay(), nullptr);
    HWND overlay = frame->GetOverlay()->GetSafeHwnd();
    EXPECT_EQ(WindowFromPoint({960, 540}), overlay);
    EXPECT_EQ(Text(WindowRect(overlay)), Text(WindowRect(h)));
    // Restored to a smaller rectangle, the overlay follows.
    ShowWindow(h, SW_RESTORE);
    MoveWindow(h, 100, 100, 1200, 800, TRUE);
    DrainMessages();
    EXPECT_EQ(Text(WindowRect(overlay)), Text(WindowRect(h)));
    frame->SetInactive(false);
    DrainMessages();
    EXPECT_EQ(frame->GetOverlay(), nullptr);
    EXPECT_NE(WindowFromPoint({960, 540}), overlay);
}

namespace {
// A card frame's stand-in: records the commands it is sent.
class CCommandSink : public CWindowObject {
public:
    CCommandSink() {
        EnsureClass("QvCommandSink");
        CreateEx(0, "QvCommandSink", "", WS_POPUP, {0, 0, 10, 10}, nullptr);
    }
    ~CCommandSink() override { DestroyWindow(); }
    std::vector<UINT> ids;

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == 0x0111) ids.push_back(static_cast<UINT>(wParam & 0xFFFF));
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }
};
}  // namespace

TEST_F(MainFrameTest, FrameCommandsReachTheApplicationAndTheActiveCardFrame) {
    Start();
    HWND slave = Frame(1)->GetSafeHwnd();
    CCommandSink card;
    m_host.card = card.GetSafeHwnd();
    for (UINT id : {3391u, 3394u, 3393u, 33000u, 33010u, 32990u, 33111u, 33442u, 33413u, 33414u, 33415u, 33409u})
        SendMessage(slave, 0x0111, id, 0);
    EXPECT_EQ(m_host.commands,
              (std::vector<std::string>{"show report", "show report", "hide report", "no right click", "calibrate 1",
                                        "standby", "speech 7 1", "speech -1 0", "speech 32 0"}));
    EXPECT_EQ(card.ids, (std::vector<UINT>{33000u, 33010u}));
    // Without an active card frame the card commands go nowhere.
    m_host.card = nullptr;
    SendMessage(slave, 0x0111, 33000, 0);
    EXPECT_EQ(card.ids.size(), 2u);

    // 41004 carries a heap text that becomes the title suffix.
    SendMessage(slave, kFrameTitleSuffixMessage, 0, reinterpret_cast<LPARAM>(new std::string("Loaded 40 %")));
    EXPECT_EQ(GetWindowTextString(slave), "Corvane PACS Viewer - Loaded 40 %");
    // Brought to the top without activation, restored from minimised.
    ShowWindow(slave, SW_MINIMIZE);
    Frame(1)->BringToTop();
    EXPECT_FALSE(IsIconic(slave));
}

namespace {
// One board screen over the second monitor.
class CFrameBoard final : public IDisplayBoardLibrary {
public:
    bool Load() override { return true; }
    int GetLibraryVersion(uint32_t*) override { return 0; }
    int GetDriverVersion(HDC, uint32_t*) override { return 0; }
    int GetBoardType(HDC, uint32_t*) override { return 0; }
    int GetNumBoards(HDC, uint32_t*) override { return 0; }
    int GetNumScreens(HDC, uint16_t* count) override { return *count = 1, 0; }
    int GetScreenDimensions(HDC, uint16_t, int32_t* w, int32_t* h) override { return *w = 2560, *h = 1440, 0; }
    int GetScreenPlacement(HDC, uint16_t, int32_t* x, int32_t* y) override { return *x = 1920, *y = 0, 0; }
};
}  // namespace

TEST_F(MainFrameTest, EachFrameTellsWhetherADisplayBoardDrivesItsMonitor) {
    CFrameBoard board;
    m_board = &board;
    Start();
    std::sort(m_host.boards.begin(), m_host.boards.end());
    EXPECT_EQ(m_host.boards, (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}}));
    m_frames.reset();
    m_factory.reset();
    m_host.boards.clear();
    m_board = nullptr;  // the platform's own answer: no board anywhere
    Start();
    std::sort(m_host.boards.begin(), m_host.boards.end());
    EXPECT_EQ(m_host.boards, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
}

TEST_F(MainFrameTest, InStandbyTheStoredPlacementKeepsTheFrameHiddenAndRemembersItWasMaximised) {
    Start();
    CQVMainFrm* frame = Frame(0);
    m_host.standby = true;
    frame->RestoreSavedPlacement();
    EXPECT_EQ(frame->StoredPlacement().showCmd, static_cast<UINT>(SW_HIDE));
    EXPECT_EQ(frame->StoredPlacement().flags, static_cast<UINT>(WPF_RESTORETOMAXIMIZED));
    // Leaving standby shows it maximised again.
    m_host.standby = false;
    frame->ApplyPlacement(false);
    DrainMessages();
    EXPECT_TRUE(IsWindowVisible(frame->GetSafeHwnd()));
    EXPECT_TRUE(IsZoomed(frame->GetSafeHwnd()));
}

// The wheel over a grid view outside its page steps the interaction mode by
// the notches turned (down is forward), but only in a mode other than none
// and calibration, with the option on, and not while a panel drags the mouse
// or the viewer transcribes.
TEST_F(MainFrameTest, TheWheelOverTheGridViewStepsTheInteractionMode) {
    Start();
    CQVClient* client = Frame(0)->Client();
    ASSERT_NE(client, nullptr);
    struct SCase {
        const char* name;
        int mode;
        bool option, dragging, transcribing;
        int delta;
        std::vector<int> steps;
    } cases[] = {
        {"one notch down", 2, true, false, false, -120, {1}},
        {"two notches up", 9, true, false, false, 240, {-2}},
        {"no mode", 0, true, false, false, -120, {}},
        {"calibration", 14, true, false, false, -120, {}},
        {"option off", 2, false, false, false, -120, {}},
        {"a panel drags", 2, true, true, false, -120, {}},
        {"transcribing", 2, true, false, true, -120, {}},
    };
    RECT r{};
    GetWindowRect(client->GetSafeHwnd(), &r);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.mode = c.mode;
        m_host.wheelOption = c.option;
        m_host.dragging = c.dragging;
        m_host.transcribing = c.transcribing;
        m_host.cycles.clear();
        SetFocus(client->GetSafeHwnd());
        InjectMouseMove(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        InjectMouseWheel(c.delta);
        DrainMessages();
        EXPECT_EQ(m_host.cycles, c.steps);
    }
}

namespace {
// An image panel stand-in that counts the stop-cine requests it gets.
class CStopCineCountingPanel final : public CDefaultCellPanel {
public:
    CStopCineCountingPanel(int* stops, bool image) : CDefaultCellPanel(RGB(40, 40, 40)), m_stops(stops), m_image(image) {}
    bool IsImagePanel() const override { return m_image; }
    std::string GetKindName() const override { return m_image ? "image" : "base"; }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == CImagePanel::kStopCineMessage) ++*m_stops;
        return CDefaultCellPanel::WindowProc(msg, wParam, lParam);
    }

private:
    int* m_stops;
    bool m_image;
};
}  // namespace

// Before a frame goes, every image panel of its page stops its cine; other
// panels are not asked.
TEST_F(MainFrameTest, StopCineReachesTheImagePanelsOfTheShownPage) {
    qvtest::CHostScope scope;
    CGridCollection collection;
    Start(kTwoMonitors, {}, &collection);
    collection.Reset();
    DrainMessages();
    int imageStops = 0, otherStops = 0;
    for (int index : {0, 1}) {
        CGridPage* page = Frame(index)->Client()->GetShownPage();
        ASSERT_NE(page, nullptr);
        auto panel = std::make_unique<CStopCineCountingPanel>(index == 0 ? &imageStops : &otherStops, index == 0);
        ASSERT_TRUE(panel->Create(page->GetSafeHwnd(), page->GetClientRect(), false));
        page->Cells().front()->SetPanel(std::move(panel));
    }
    Frame(0)->Client()->StopCine();
    Frame(1)->Client()->StopCine();
    EXPECT_EQ(imageStops, 1);
    EXPECT_EQ(otherStops, 0);
    m_frames.reset();
    m_factory.reset();
    EXPECT_EQ(imageStops, 2);
    EXPECT_EQ(otherStops, 0);
    collection.RemoveAllVirtualHPs();
}

// Numbering the frames again (a monitor switched off, then on) moves a grid
// view to its new page: -1 leaves the collection and shows nothing.
TEST_F(MainFrameTest, ARenumberedFrameShowsItsNewPageOrNone) {
    qvtest::CHostScope scope;
    CGridCollection collection;
    CMainFrames& frames = Start(kTwoMonitors, {}, &collection);
    collection.Reset();
    DrainMessages();
    CQVClient* client = Frame(1)->Client();
    ASSERT_NE(client->GetShownPage(), nullptr);
    CMonitorInfo* monitor = frames.Records()[1]->monitor;
    ASSERT_NE(monitor, nullptr);
    monitor->disabled = 1;
    frames.Renumber();
    EXPECT_EQ(Frame(1)->PageNumber(), -1);
    EXPECT_EQ(client->PageNumber(), -1);
    EXPECT_EQ(client->Collection(), nullptr);
    EXPECT_EQ(client->GetShownPage(), nullptr);
    EXPECT_EQ(collection.GetViewCount(), 1);
    monitor->disabled = 0;
    frames.Renumber();
    EXPECT_EQ(client->PageNumber(), 1);
    EXPECT_EQ(client->Collection(), &collection);
    EXPECT_EQ(collection.GetViewCount(), 2);
    EXPECT_EQ(client->GetShownPage(), collection.GetPage(1));
    m_frames.reset();
    collection.RemoveAllVirtualHPs();
}

// While a lengthy operation holds the wait count, the frames leave the wait
// cursor alone over their whole surface; afterwards the cursor before it
// comes back and the frames choose again.
TEST_F(MainFrameTest, TheWaitCursorStaysOverTheFramesWhileWorkIsCounted) {
    Start();
    HWND frame = Frame(0)->GetSafeHwnd();
    HWND client = Frame(0)->Client()->GetSafeHwnd();
    const HWND card = m_factory->CreateFrame(SFrameRequest{EFrameKind::kReportFrame, -1, 139, 0, 0,
                                                           RECT{100, 100, 700, 600}, 96, 32, nullptr, 'R'});
    ASSERT_NE(card, nullptr);
    const LPARAM clientHit = MAKELPARAM(HTCLIENT, WM_MOUSEMOVE);
    const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW), wait = LoadCursor(nullptr, IDC_WAIT);
    SetCursor(arrow);
    {
        CAppWaitCursor busy;
        EXPECT_EQ(GetCursor(), wait);
        {
            CAppWaitCursor nested;
            EXPECT_EQ(CAppWaitCursor::Count(), 2);
        }
        EXPECT_EQ(GetCursor(), wait);
        for (HWND h : {frame, client, card}) {
            EXPECT_EQ(SendMessage(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), clientHit), TRUE);
            EXPECT_EQ(GetCursor(), wait);
        }
    }
    EXPECT_EQ(CAppWaitCursor::Count(), 0);
    EXPECT_EQ(GetCursor(), arrow);
    // No work counted: the frame does not claim the cursor.
    EXPECT_EQ(SendMessage(frame, WM_SETCURSOR, reinterpret_cast<WPARAM>(frame), clientHit), FALSE);
    m_factory->DestroyFrame(card);
}

// The session's end: the first window to hear the query (a main frame or a
// card frame) has the viewer end and answers for it; every later window
// agrees at once. A refusal is the answer and leaves the session running, so
// the next end is acted on again.
TEST_F(MainFrameTest, OnlyTheFirstWindowToHearTheSessionEndActsOnIt) {
    Start();
    const HWND card = m_factory->CreateFrame(SFrameRequest{EFrameKind::kReportFrame, -1, 139, 0, 0,
                                                           RECT{100, 100, 700, 600}, 96, 32, nullptr, 'R'});
    ASSERT_NE(card, nullptr);
    const std::vector<std::string> firstOnly{"session ending", "document interrupted", "speech closed", "exit"};
    for (HWND first : {Frame(0)->GetSafeHwnd(), card}) {
        CSessionEnd::Reset();
        m_host.commands.clear();
        EXPECT_TRUE(CSessionEnd::SendSessionEnd(first));
        EXPECT_TRUE(CSessionEnd::IsEnding());
        EXPECT_EQ(m_host.commands, firstOnly);
        // Later windows answer TRUE without asking again.
        for (HWND later : {Frame(0)->GetSafeHwnd(), Frame(1)->GetSafeHwnd(), card})
            EXPECT_EQ(SendMessage(later, WM_QUERYENDSESSION, 0, 0), TRUE);
        EXPECT_EQ(m_host.commands, firstOnly);
        EXPECT_FALSE(CSessionEnd::TakeEnd());
    }
    // A document refuses to close: the answer is FALSE and the session goes on.
    CSessionEnd::Reset();
    m_host.commands.clear();
    m_host.mayEnd = false;
    EXPECT_FALSE(CSessionEnd::SendSessionEnd(Frame(1)->GetSafeHwnd()));
    EXPECT_FALSE(CSessionEnd::IsEnding());
    EXPECT_EQ(m_host.commands, firstOnly);
    // The next end, posted as the termination signal posts it, is acted on.
    m_host.mayEnd = true;
    m_host.commands.clear();
    PostMessage(Frame(1)->GetSafeHwnd(), WM_QUERYENDSESSION, 0, 0);
    DrainMessages();
    EXPECT_EQ(m_host.commands, firstOnly);
    EXPECT_TRUE(CSessionEnd::IsEnding());
    CSessionEnd::Reset();
    m_factory->DestroyFrame(card);
}

// A key of the main frames' table works in whichever main frame is active,
// not only over a panel carried over its monitor; elsewhere it rests.
TEST_F(MainFrameTest, TheMainFramesShortcutTableIsActiveWhileAnyMainFrameIs) {
    CShortcutManager shortcuts(nullptr);
    SShortcutTable* frames = shortcuts.CreateTable(kShortcutTableMainFrame, "MainFrame");
    shortcuts.CreateTable(kShortcutTableDefault, "Default");
    shortcuts.ActivateTable(kShortcutTableDefault);
    m_host.shortcuts = &shortcuts;
    Start();
    const std::vector<SShortcutTable*> base = {shortcuts.FindTable(kShortcutTableDefault)};
    std::vector<SShortcutTable*> withFrames = base;
    withFrames.push_back(frames);
    for (int index : {0, 1, 0, 0}) {
        SetForegroundWindow(Frame(index)->GetSafeHwnd());
        DrainMessages();
        EXPECT_EQ(shortcuts.ActiveTables(), withFrames) << "frame " << index;
    }
    WNDCLASS wc;
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "QVTestOtherWindow";
    RegisterClass(&wc);
    HWND other = CreateWindowEx(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, nullptr, 0, nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    DrainMessages();
    EXPECT_EQ(shortcuts.ActiveTables(), base) << "another window is active";
    DestroyWindow(other);
    m_frames.reset();
    m_factory.reset();
    m_host.shortcuts = nullptr;
}
