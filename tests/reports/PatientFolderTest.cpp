// The patient folder over pages of the test's own: the busy dots on a
// driven clock, the tab colours, a page that cannot refresh itself reloaded
// with its state, the selection moving between patients, the same key not
// reloading, the close box hiding the folder, and the main thread's calls
// crossing to the folder thread in the order they were made.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "platform/WindowAttention.h"
#include "reports/web/PatientFolder.h"
#include "settings/ColorSettings.h"
#include "widgets/FrameToolbarContainer.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarManager.h"
#include "widgets/ToolbarRow.h"
#include "widgets/ToolbarMetrics.h"
#include "widgets/WidgetServices.h"
#include "tests/widgets/WidgetTestSupport.h"

using namespace folder;
using namespace qvtest;

namespace {

// What every page of a test received, in order: "<key> <call>".
struct SPageLog {
    std::mutex lock;
    std::condition_variable added;
    std::vector<std::string> calls;
    void Add(const std::string& call) {
        {
            std::lock_guard guard(lock);
            calls.push_back(call);
        }
        added.notify_all();
    }
    // Waits (at most 20 s) until a call is there.
    bool WaitFor(const std::string& call) {
        std::unique_lock guard(lock);
        return added.wait_for(guard, std::chrono::seconds(20),
                              [&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
    }
    std::vector<std::string> Take() {
        std::lock_guard guard(lock);
        return std::move(calls);
    }
};

class CTestFolderPage final : public IFolderPage {
public:
    CTestFolderPage(CPatientFolderPanel& panel, SPageLog& log, bool refreshes, std::string state)
        : m_panel(panel), m_log(log), m_refreshes(refreshes), m_state(std::move(state)) {}
    bool Exists() const override { return true; }
    void Navigate(const std::string&, const std::string& relative) override {
        m_log.Add(m_panel.Key() + " navigate " + relative);
    }
    bool CallWithText(const std::string& name, const std::string& text) override {
        m_log.Add(m_panel.Key() + " " + name + "(" + text + ")");
        return true;
    }
    bool Call(const std::string& name, std::string& out) override {
        if (name == "refreshTimeline" && !m_refreshes) return false;
        m_log.Add(m_panel.Key() + " " + name + "()");
        if (name == "getPFState") out = m_state;
        return true;
    }
    bool CallForValue(const std::string& name, const std::string& text, std::string& out) override {
        m_log.Add(m_panel.Key() + " " + name + "(" + text + ")");
        out = "ok";
        return true;
    }

private:
    CPatientFolderPanel& m_panel;
    SPageLog& m_log;
    bool m_refreshes;
    std::string m_state;
};

class CTestFolderHost final : public IPatientFolderHost {
public:
    std::string StudyLabel(const std::string& key) override {
        const auto found = names.find(key);
        return found != names.end() ? found->second : "Patient of " + key;
    }
    std::map<std::string, std::string> names;  // what the document knows by now
    void FolderHidden() override { ++hidden; }
    void FolderMoved() override { ++moved; }
    int hidden = 0, moved = 0;
};

class PatientFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        SetWidgetServices(&m_services);
    }
    void TearDown() override {
        m_frame.reset();
        PumpMessages();
        SetWidgetServices(nullptr);
        FreeIconManager();
        ResetInput();
    }
    FFolderPageMaker Pages(bool refreshes = true) {
        return [this, refreshes](CPatientFolderPanel& panel) {
            return std::make_unique<CTestFolderPage>(panel, m_log, refreshes, m_pageState);
        };
    }
    CPatientFolderFrame& Open(bool refreshes = true) {
        m_frame = std::make_unique<CPatientFolderFrame>(m_host, &m_metrics, Pages(refreshes));
        EXPECT_TRUE(m_frame->Create());
        ShowWindow(m_frame->GetSafeHwnd(), SW_SHOW);
        PumpMessages();
        return *m_frame;
    }
    // The page asked to refresh its timeline, and its load completing
    // (a page that cannot refresh is loaded again).
    void RefreshAndComplete(CPatientFolderPanel& panel) {
        panel.RefreshTimeline();
        PumpMessages();
        panel.OnDocumentComplete("https://archive:8443/cases/patientFolder.jsp?cStudy=1.2.3", true);
        PumpMessages();
    }
    SFolderServer Server() {
        SFolderServer server;
        server.scheme = "https", server.host = "archive", server.port = 8443, server.version = 9000000;
        server.viewSession = "VS1";
        return server;
    }

    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    std::string m_pageState = "zoom=3;scroll=120";  // what the pages answer to getPFState
    IWidgetServices m_services;
    CTestFolderHost m_host;
    SPageLog m_log;
    std::unique_ptr<CPatientFolderFrame> m_frame;
};

}  // namespace

TEST(PatientFolderTexts, BusyTitlesAndPagePaths) {
    EXPECT_EQ(BusyTitle(0), "Patient folder .  ");
    EXPECT_EQ(BusyTitle(1), "Patient folder .. ");
    EXPECT_EQ(BusyTitle(2), "Patient folder ...");
    SFolderServer server;
    server.scheme = "http", server.host = "pacs", server.port = 8080, server.version = 7000000, server.session = "S 1";
    EXPECT_EQ(ServerBase(server), "http://pacs:8080/");
    EXPECT_EQ(FolderPagePath("1.2&3", server), "cases/patientFolder.jsp?cStudy=1.2%263&cIntegrated=true&sessionid=S%201");
    server.version = 8000000;
    EXPECT_EQ(FolderPagePath("1.2", server), "cases/patientFolder.jsp?cStudy=1.2&cIntegrated=true");
}

TEST(PatientFolderTexts, TheFramesFirstRectangleFromTheMonitor) {
    const struct {
        std::optional<RECT> monitor;
        RECT expected;
    } cases[] = {
        {RECT{0, 0, 1920, 1080}, RECT{180, 180, 1740, 900}},
        {RECT{1920, 0, 4480, 1440}, RECT{2100, 180, 4300, 1260}},  // a monitor to the right
        {RECT{0, 0, 1024, 768}, RECT{180, 180, 900, 680}},        // widened and heightened
        {std::nullopt, RECT{180, 180, 900, 680}},                 // no monitor known
    };
    for (const auto& c : cases) {
        const RECT r = FolderFrameRect(c.monitor ? &*c.monitor : nullptr);
        EXPECT_EQ(std::vector<int32_t>({r.left, r.top, r.right, r.bottom}),
                  std::vector<int32_t>({c.expected.left, c.expected.top, c.expected.right, c.expected.bottom}));
    }
}

TEST(PatientFolderTexts, TheStoredPlacementCountsWhileAWorkAreaShowsTheFramesTop) {
    const std::vector<RECT> work = {RECT{0, 0, 1920, 1050}, RECT{1920, 0, 3840, 1050}};
    const struct {
        const char* name;
        const char* windowPos;
        std::optional<RECT> expected;
    } cases[] = {
        {"on the first monitor", "0, 1, -1, -1, -1, -1, 240, 170, 1140, 730", RECT{240, 170, 1140, 730}},
        {"minimised: its normal rectangle", "0, 2, 0, 0, -1, -1, 240, 170, 1140, 730", RECT{240, 170, 1140, 730}},
        {"across both monitors", "0, 1, -1, -1, -1, -1, 1800, 10, 2400, 500", RECT{1800, 10, 2400, 500}},
        {"the top just 32 wide on the second", "0, 1, -1, -1, -1, -1, 3808, 100, 4500, 600",
         RECT{3808, 100, 4500, 600}},
        {"31 wide is out of reach", "0, 1, -1, -1, -1, -1, 3809, 100, 4500, 600", std::nullopt},
        {"above every monitor", "0, 1, -1, -1, -1, -1, 100, -600, 900, -10", std::nullopt},
        {"the top below the work areas", "0, 1, -1, -1, -1, -1, 100, 1050, 900, 1600", std::nullopt},
        {"an empty rectangle", "0, 1, -1, -1, -1, -1, 100, 100, 100, 600", std::nullopt},
        {"nine numbers", "0, 1, -1, -1, -1, -1, 240, 170, 1140", std::nullopt},
        {"no entry", "", std::nullopt},
        {"not numbers", "left, top", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<RECT> r = StoredFolderRect(c.windowPos, work);
        ASSERT_EQ(r.has_value(), c.expected.has_value());
        if (r) {
            EXPECT_EQ(std::vector<int32_t>({r->left, r->top, r->right, r->bottom}),
                      std::vector<int32_t>({c.expected->left, c.expected->top, c.expected->right, c.expected->bottom}));
        }
    }
    EXPECT_FALSE(StoredFolderRect("0, 1, -1, -1, -1, -1, 240, 170, 1140, 730", {})) << "no monitor: the default";
}

TEST(PatientFolderTexts, TabColoursFromTheScheme) {
    const auto colour = [](int id) {
        switch (id) {
            case 1: return gfx::Color(10, 1, 2, 3);
            case 50: return gfx::Color(255, 200, 100, 0);
            case 51: return gfx::Color(255, 0, 50, 255);
            case 52: return gfx::Color(255, 7, 8, 9);
            default: return gfx::Color(255, 40, 41, 42);
        }
    };
    const auto colours = TabColours(colour);
    const auto rgba = [](gfx::Color c) {
        return std::vector<int>{c.A(), c.R(), c.G(), c.B()};
    };
    // (38 × 50 + 218 × 51) / 256 and (50 + 51) / 2, per channel, truncated.
    EXPECT_EQ(rgba(colours[0]), (std::vector<int>{255, 29, 57, 217}));
    EXPECT_EQ(rgba(colours[1]), (std::vector<int>{255, 100, 75, 127}));
    EXPECT_EQ(rgba(colours[2]), (std::vector<int>{255, 1, 2, 3})) << "opaque";
    EXPECT_EQ(rgba(colours[3]), (std::vector<int>{255, 7, 8, 9}));
    EXPECT_EQ(rgba(colours[4]), (std::vector<int>{255, 0, 50, 255}));
    EXPECT_EQ(rgba(colours[5]), (std::vector<int>{255, 200, 100, 0}));
    EXPECT_EQ(rgba(colours[6]), (std::vector<int>{255, 200, 100, 0}));
    EXPECT_EQ(rgba(colours[7]), (std::vector<int>{255, 40, 41, 42}));
}

TEST_F(PatientFolderTest, TheBusyDotsFollowTheTimersTicks) {
    CPatientFolderFrame& frame = Open();
    frame.SetBusy(true);
    std::vector<std::string> titles{GetWindowTextString(frame.GetSafeHwnd())};
    for (int tick = 0; tick < 4; ++tick) {
        frame.BusyTick();
        titles.push_back(GetWindowTextString(frame.GetSafeHwnd()));
    }
    frame.SetBusy(false);
    titles.push_back(GetWindowTextString(frame.GetSafeHwnd()));
    EXPECT_EQ(titles, (std::vector<std::string>{"Patient folder .", "Patient folder .. ", "Patient folder ...",
                                                "Patient folder .  ", "Patient folder .. ", "Patient folder"}));
}

TEST_F(PatientFolderTest, APageWithoutRefreshTimelineIsReloadedWithItsState) {
    CPatientFolderFrame& frame = Open(false);
    CPatientFolderPanel* panel = frame.FindOrAddPanel("1.2.3", Server());
    PumpMessages();
    ASSERT_NE(panel->GetSafeHwnd(), nullptr);
    EXPECT_TRUE(panel->Shown());
    frame.SelectStudy(panel, "1.2.3.1");
    PumpMessages();
    panel->OnDocumentComplete("https://archive:8443/cases/patientFolder.jsp?cStudy=1.2.3", true);
    PumpMessages();
    m_log.Take();

    RefreshAndComplete(*panel);
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{
                                "1.2.3 getPFState()",
                                "1.2.3 navigate cases/patientFolder.jsp?cStudy=1.2.3&cIntegrated=true&ViewSessionID=VS1",
                                "1.2.3 setPFState(zoom=3;scroll=120)", "1.2.3 setSelectedStudies(1.2.3.1)"}));
    // A page that refreshes itself is left loaded.
    EXPECT_FALSE(panel->StatePending());
}

// A timeline the page refreshed makes the caption ask for attention 8
// times, each on for one tick of the 100 ms timer and off for the next; a
// page that cannot refresh itself does not.
TEST_F(PatientFolderTest, ARefreshedTimelineFlashesTheCaptionEightTimes) {
    for (const bool refreshes : {true, false}) {
        SCOPED_TRACE(refreshes ? "the page refreshes" : "the page cannot refresh");
        CPatientFolderFrame& frame = Open(refreshes);
        CPatientFolderPanel* panel = frame.FindOrAddPanel("1.2.3", Server());
        PumpMessages();
        ASSERT_TRUE(panel->Navigated());
        EXPECT_FALSE(IsWindowFlashed(frame.GetSafeHwnd()));
        // The timer's ticks are driven here: no message is pumped meanwhile.
        panel->RefreshTimeline();
        std::string states = IsWindowFlashed(frame.GetSafeHwnd()) ? "1" : "0";
        for (int tick = 0; tick < 20; ++tick) {
            frame.FlashTick();
            states += IsWindowFlashed(frame.GetSafeHwnd()) ? "1" : "0";
        }
        EXPECT_EQ(states, refreshes ? "101010101010101000000" : "000000000000000000000");
        EXPECT_EQ(frame.FlashStepsLeft(), 0);
        m_frame.reset();
        PumpMessages();
    }
}

// A tab made before the patient's name was known takes it at the next
// layout; a panel whose group gets another head shows that study's folder.
TEST_F(PatientFolderTest, TabsTakeTheNameOnceKnownAndARenamedPanelLoadsItsNewKey) {
    CPatientFolderFrame& frame = Open();
    m_host.names["A"] = "";
    CPatientFolderPanel* panel = frame.FindOrAddPanel("A", Server());
    PumpMessages();
    const auto label = [&] { return frame.Tabs()->GetTabData(frame.Tabs()->GetTabAt(0))->text; };
    EXPECT_EQ(label(), "A") << "the key while the name is not known";
    m_host.names["A"] = "DOE^JANE";
    frame.RequestLayout(false);
    EXPECT_EQ(label(), "DOE^JANE");
    m_log.Take();
    frame.RenamePanel(panel, "A2", Server());
    frame.RenamePanel(reinterpret_cast<void*>(0x10), "gone", Server());  // no such panel: nothing
    PumpMessages();
    EXPECT_EQ(panel->Key(), "A2");
    EXPECT_EQ(frame.PanelKey(panel), "A2");
    EXPECT_EQ(label(), "Patient of A2");
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{
                                "A2 navigate cases/patientFolder.jsp?cStudy=A2&cIntegrated=true&ViewSessionID=VS1"}));
}

TEST_F(PatientFolderTest, SelectingAStudyOfAnotherPatientEmptiesThePreviousPage) {
    CPatientFolderFrame& frame = Open();
    CPatientFolderPanel* first = frame.FindOrAddPanel("A", Server());
    CPatientFolderPanel* second = frame.FindOrAddPanel("B", Server());
    PumpMessages();
    ASSERT_EQ(frame.CurrentPanel(), first);
    ASSERT_EQ(frame.Tabs()->GetTabData(frame.Tabs()->GetTabAt(1))->text, "Patient of B");
    first->OnDocumentComplete("https://archive:8443/a", true);
    PumpMessages();
    frame.SelectStudy(first, "A.1");
    PumpMessages();
    m_log.Take();
    frame.SelectStudy(second, "B.7");
    PumpMessages();
    EXPECT_EQ(first->Selected(), "");
    EXPECT_EQ(second->Selected(), "B.7");
    // Only the shown page hears of it now; the other gets it when shown.
    EXPECT_EQ(m_log.Take(), (std::vector<std::string>{"A setSelectedStudies()"}));
    frame.OnTabSelect(1, frame.Tabs()->GetTabAt(1));
    PumpMessages();
    EXPECT_FALSE(first->Shown());
    EXPECT_TRUE(second->Shown());
    second->OnDocumentComplete("https://archive:8443/b", true);
    PumpMessages();
    const auto calls = m_log.Take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "B setSelectedStudies(B.7)"), calls.end());
}

TEST_F(PatientFolderTest, TheSameKeyDoesNotReloadAndTheCloseBoxHides) {
    CPatientFolderFrame& frame = Open();
    bool created = false;
    CPatientFolderPanel* panel = frame.FindOrAddPanel("K", Server(), &created);
    EXPECT_TRUE(created);
    PumpMessages();
    EXPECT_EQ(frame.FindOrAddPanel("K", Server(), &created), panel);
    EXPECT_FALSE(created);
    panel->SetPatient("K", Server());
    PumpMessages();
    const auto calls = m_log.Take();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.find("navigate") != std::string::npos; }),
              1);
    SendMessage(frame.GetSafeHwnd(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindowVisible(frame.GetSafeHwnd()));
    EXPECT_TRUE(IsWindow(frame.GetSafeHwnd()));
    EXPECT_EQ(m_host.hidden, 1);
    EXPECT_EQ(frame.PanelCount(), 1u) << "the pages stay";
}

// The frame on its own thread while this thread adds panels and posts page
// calls: the calls of each panel run on the folder thread in the order
// posted, a call for a removed panel is dropped, records still queued when
// the frame ends are freed, and the thread ends.
TEST_F(PatientFolderTest, MainThreadCallsCrossToTheFolderThreadInOrder) {
    CPatientFolderThread thread([this] {
        return std::make_unique<CPatientFolderFrame>(m_host, &m_metrics, Pages());
    });
    CPatientFolderFrame* frame = thread.Start();
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(frame->ThreadId(), GetCurrentThreadId());
    std::vector<CPatientFolderPanel*> panels;
    for (int i = 0; i < 20; ++i) {
        panels.push_back(frame->FindOrAddPanel("P" + std::to_string(i), Server()));
        frame->CallPageFunction(panels.back(), "setOpenedStudies", "o" + std::to_string(i));
        frame->CallPageFunction(panels.back(), "setRequestedStudies", "r" + std::to_string(i));
        frame->SelectStudy(panels.back(), "S" + std::to_string(i));
    }
    ASSERT_TRUE(m_log.WaitFor("P19 setRequestedStudies(r19)"));
    frame->RemovePanel(panels[3]);  // sent: waits for the folder thread
    EXPECT_EQ(frame->PanelCount(), 19u);
    EXPECT_FALSE(frame->HasPanel(panels[3]));
    frame->CallPageFunction(panels[3], "setOpenedStudies", "late");
    frame->CallPageFunction(panels[5], "setOpenedStudies", "after");
    ASSERT_TRUE(m_log.WaitFor("P5 setOpenedStudies(after)"));
    // Calls still queued when the frame ends go with it.
    for (int i = 0; i < 50; ++i) frame->CallPageFunction(nullptr, "setOpenedStudies", "end");
    EXPECT_TRUE(thread.Stop());
    std::vector<std::string> calls;
    for (const std::string& call : m_log.Take())
        if (call.find("Studies(o") != std::string::npos || call.find("Studies(r") != std::string::npos ||
            call.find("late") != std::string::npos || call.find("after") != std::string::npos)
            calls.push_back(call);
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back("P" + std::to_string(i) + " setOpenedStudies(o" + std::to_string(i) + ")");
        expected.push_back("P" + std::to_string(i) + " setRequestedStudies(r" + std::to_string(i) + ")");
    }
    expected.push_back("P5 setOpenedStudies(after)");
    EXPECT_EQ(calls, expected);
}

// The command layer's part for the folder's toolbars: the top container
// holds one toolbar with the button 985; what each container asked for, and
// on which thread.
struct SFolderCommands final : CTestItemLookup<CTestButtonItem>, IToolbarRowsBuilder {
    void BuildToolbarRows(int containerId, ITQToolbarContainer& container) override {
        asked.push_back(containerId);
        threads.push_back(GetCurrentThreadId());
        if (containerId != kToolbarIds[0]) return;
        auto* toolbar = new CTQToolbar(&container);
        toolbar->Create(nullptr, {985});
        container.AddToolbar(toolbar, 0, -1);
    }
    std::vector<int> asked;
    std::vector<DWORD> threads;
};

// This thread as the user-interface thread of the values: what another
// thread posts to it waits in a queue this thread runs.
struct SQueuedBridge final : IInputDataThreadBridge {
    bool IsUIThread() override { return GetCurrentThreadId() == main; }
    void PostToUIThread(std::function<void()> task) override {
        std::lock_guard lock(mutex);
        tasks.push_back(std::move(task));
        posted.notify_all();
    }
    // Runs what came until `done` holds or two seconds pass.
    bool RunUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (;;) {
            std::vector<std::function<void()>> now;
            {
                std::unique_lock lock(mutex);
                if (tasks.empty() && !done()) posted.wait_until(lock, end, [this] { return !tasks.empty(); });
                now.swap(tasks);
            }
            for (auto& task : now) task();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
        }
    }
    const DWORD main = GetCurrentThreadId();
    std::mutex mutex;
    std::condition_variable posted;
    std::vector<std::function<void()>> tasks;
};

// Who was told of the value's changes, on which thread.
struct SToldOn final : IInputDataCallback {
    void OnInputDataChanged(uint32_t id) override {
        if (id & kInputDataEnabledBit) return;
        std::lock_guard lock(mutex);
        threads.push_back(GetCurrentThreadId());
    }
    std::vector<DWORD> Threads() {
        std::lock_guard lock(mutex);
        return threads;
    }
    std::mutex mutex;
    std::vector<DWORD> threads;
};

// The frame's four containers are filled on the folder thread while this
// thread waits for the frame; a click on a button there changes its value
// and the holders, the command's among them, are told on the values'
// user-interface thread, never on the folder's.
TEST_F(PatientFolderTest, AClickOnTheFoldersToolbarIsToldOnTheMainThread) {
    SFolderCommands commands;
    commands.items[985] = std::make_unique<CTestButtonItem>("Report", 985, false);
    SetToolbarItemLookup(&commands);
    SetToolbarRowsBuilder(&commands);
    SQueuedBridge bridge;
    SetInputDataThreadBridge(&bridge);
    SToldOn told;
    SDataInputHolderReader<int32_t> holder(&told);
    holder.Bind(&commands.items[985]->value);
    {
        CPatientFolderThread thread([this] {
            return std::make_unique<CPatientFolderFrame>(m_host, &m_metrics, Pages());
        });
        CPatientFolderFrame* frame = thread.Start();
        ASSERT_NE(frame, nullptr);
        const DWORD folderThread = frame->ThreadId();
        EXPECT_EQ(commands.asked, std::vector<int>({103000, 103003, 103002, 103001})) << "top, left, right, bottom";
        for (const DWORD thread : commands.threads) EXPECT_EQ(thread, folderThread);
        ASSERT_NE(frame->Toolbars(), nullptr);
        EXPECT_EQ(frame->Toolbars()->Top()->ToolbarCount(), 1u);
        CTQButton* button = nullptr;
        EnumChildWindows(frame->GetSafeHwnd(), [&](HWND child) {
            auto* found = dynamic_cast<CTQButton*>(CWindowObject::FromHandle(child));
            if (found && found->GetItem() && found->GetItem()->GetId() == 985) button = found;
            return button ? FALSE : TRUE;
        });
        ASSERT_NE(button, nullptr);
        // The press and the release, as the display hands them to the button's thread.
        PostMessage(button->GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
        PostMessage(button->GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
        EXPECT_TRUE(bridge.RunUntil([&] { return !told.Threads().empty(); })) << "the click was told";
        EXPECT_EQ(commands.items[985]->value.GetValue(), 1);
        for (const DWORD thread : told.Threads())
            EXPECT_EQ(thread, GetCurrentThreadId()) << "told on the folder's thread " << folderThread;
        // The stored layout reloads: the folder thread builds the rows again
        // while this thread waits.
        commands.asked.clear();
        frame->ToolbarWork(EToolbarWork::kUnload);
        EXPECT_EQ(frame->Toolbars()->Top()->ToolbarCount(), 0u);
        frame->ToolbarWork(EToolbarWork::kReload);
        EXPECT_EQ(frame->Toolbars()->Top()->ToolbarCount(), 1u);
        EXPECT_EQ(commands.asked.size(), 4u);
        EXPECT_TRUE(thread.Stop());
    }
    holder.Unbind();
    SetInputDataThreadBridge(nullptr);
    SetToolbarRowsBuilder(nullptr);
    SetToolbarItemLookup(nullptr);
}

// A move of the frame is told to its host (the program then looks up the
// monitor the frame stands on); given that monitor's toolbar metrics, the
// frame's toolbars, tab strip and layout follow them, as after a change of
// the metrics themselves. The same metrics again change nothing.
TEST_F(PatientFolderTest, GivenTheMetricsOfTheMonitorItMovedToTheFrameLaysItselfOutByThem) {
    SFolderCommands commands;
    commands.items[985] = std::make_unique<CTestButtonItem>("Report", 985, false);
    SetToolbarItemLookup(&commands);
    SetToolbarRowsBuilder(&commands);
    CPatientFolderFrame& frame = Open();
    ASSERT_NE(frame.Toolbars(), nullptr);
    ASSERT_EQ(frame.Toolbars()->Top()->ToolbarCount(), 1u);
    auto tabStripHeight = [&] {
        RECT r{};
        GetWindowRect(frame.Tabs()->GetSafeHwnd(), &r);
        return int(r.bottom - r.top);
    };
    const int topBefore = frame.Toolbars()->Top()->GetThickness();
    EXPECT_EQ(tabStripHeight(), frame.TabHeight());
    const int movesBefore = m_host.moved;
    SetWindowPos(frame.GetSafeHwnd(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpMessages();
    EXPECT_GT(m_host.moved, movesBefore) << "the move is told";

    // A monitor at one and a half times the scale.
    CToolbarMetrics larger{&m_colors, 48, 4, 0.75f, 0.48f};
    frame.UseMetrics(&larger);
    PumpMessages();
    EXPECT_EQ(frame.Metrics(), &larger);
    EXPECT_EQ(frame.Toolbars()->GetMetrics(), &larger);
    EXPECT_EQ(frame.TabHeight(), int(0.875f * 48 + 0.5f));
    EXPECT_EQ(tabStripHeight(), frame.TabHeight()) << "laid out by the new metrics";
    EXPECT_GT(frame.Toolbars()->Top()->GetThickness(), topBefore) << "the toolbars too";
    const int topLarger = frame.Toolbars()->Top()->GetThickness();
    frame.UseMetrics(&larger);
    frame.UseMetrics(nullptr);
    PumpMessages();
    EXPECT_EQ(frame.Toolbars()->Top()->GetThickness(), topLarger);
    // Back on the first monitor.
    frame.UseMetrics(&m_metrics);
    PumpMessages();
    EXPECT_EQ(frame.Toolbars()->Top()->GetThickness(), topBefore);
    EXPECT_EQ(tabStripHeight(), int(0.875f * 32 + 0.5f));
    m_frame.reset();
    SetToolbarRowsBuilder(nullptr);
    SetToolbarItemLookup(nullptr);
}

// Page texts are bounded at 1 MiB: a state the page gives above that is not
// given back to it after its reload, and a call's argument above it reaches
// the page empty; at the bound both pass whole.
TEST_F(PatientFolderTest, PageTextsAboveOneMebibyteAreNotPassedOn) {
    for (const size_t size : {kMaxPageText, kMaxPageText + 1}) {
        const bool fits = size <= kMaxPageText;
        SCOPED_TRACE(size);
        m_pageState = std::string(size, 's');
        CPatientFolderFrame& frame = Open(false);
        CPatientFolderPanel* panel = frame.FindOrAddPanel("1.2.3", Server());
        PumpMessages();
        ASSERT_NE(panel->GetSafeHwnd(), nullptr);
        panel->OnDocumentComplete("https://archive:8443/cases/patientFolder.jsp?cStudy=1.2.3", true);
        PumpMessages();
        m_log.Take();
        RefreshAndComplete(*panel);
        const std::string argument(size, 'o');
        frame.CallPageFunction(panel, "setOpenedStudies", argument);
        PumpMessages();
        const std::vector<std::string> calls = m_log.Take();
        const auto has = [&](const std::string& call) {
            return std::find(calls.begin(), calls.end(), call) != calls.end();
        };
        EXPECT_TRUE(has("1.2.3 getPFState()"));
        EXPECT_TRUE(has("1.2.3 setPFState(" + (fits ? m_pageState : std::string()) + ")"));
        EXPECT_TRUE(has("1.2.3 setOpenedStudies(" + (fits ? argument : std::string()) + ")"));
        m_frame.reset();
    }
}
