// The application's message boxes as the user meets them: the kit's box on
// the owner frame's metrics, the frames covered for the run, answered by a
// click, from the user-interface thread and from a worker.

#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/common/UserFolders.h"
#include <gtest/gtest.h>

#include "tests/app/DialogClicks.h"

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "app/shell/QVApp.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Registry.h"
#include "platform/WindowObject.h"
#include "settings/ColorSettings.h"
#include "settings/AppMessages.h"
#include "settings/PropertyManager.h"
#include "widgets/IconManager.h"
#include "widgets/InactiveWnd.h"
#include "widgets/MessageBox.h"
#include "widgets/NotificationPanel.h"
#include "app/dialogs/KitNotificationPanel.h"
#include "widgets/ToolbarMetrics.h"

namespace {

using dialog_test::Centre;
using dialog_test::Click;

using CAmbSteps = CModalSteps;

// A main frame as far as boxes care: a top-level window that the modal
// bracket covers with the kit's overlay.
class CAmbFrame : public CWindowObject, public CTQInactiveWnd {
public:
    // The window class must exist before CreateEx uses it. The frame is visible from the start,
    // because a hidden owner is passed over when a box looks for its frame.
    explicit CAmbFrame(RECT r) {
        SetCoveredWindow(this);
        EnsureClass("QvAmbFrame");
        CreateEx(0, "QvAmbFrame", "", WS_POPUP | WS_VISIBLE, r, nullptr);
    }
    // Covers are counted, so each one is taken off before the window goes, even if a test ended
    // with the frame still covered.
    ~CAmbFrame() override {
        while (GetInactiveCount() > 0) SetInactive(false);
        DestroyWindow();
    }

protected:
    void OnPaint(HDC hdc, const PAINTSTRUCT&) override {
        gfx::CGraphics g(hdc);
        g.Clear(gfx::Color(90, 120, 150));
    }
};

// Two frames, the second active, each with the metrics of its monitor.
struct CAmbFrames : IFrameManager {
    // The fixture creates the frames itself, so there is nothing to do here but report success.
    bool CreateMainFrames() override { return true; }
    void ShowAllFrames() override {}
    void CloseAllFrames() override {}
    // Both main frames are used without a check, so they must be set before the application asks
    // for them; only the report frame may be absent.
    std::vector<HWND> MainFrameWindows() override { return {master->GetSafeHwnd(), slave->GetSafeHwnd()}; }
    // While up is false there is no master frame and there are no metrics, which stands for the
    // time before the frames exist.
    HWND MasterFrameWindow() override { return up ? master->GetSafeHwnd() : nullptr; }
    HWND ActiveFrameWindow() override { return slave->GetSafeHwnd(); }
    std::vector<std::pair<HWND, char>> CardFrameWindows() override {
        if (!report) return {};
        return {{report->GetSafeHwnd(), 'R'}};
    }
    const IToolbarMetrics* MetricsFor(HWND window) override {
        // Counts requests that end in null too, so a test should compare with an earlier count and
        // not with a fixed number.
        ++metricsAsked;
        if (!up) return nullptr;
        // Any window other than the second frame, null included, gets the first frame's metrics.
        return window == slave->GetSafeHwnd() ? slaveMetrics : masterMetrics;
    }
    std::unique_ptr<CAmbFrame> master, slave, report;
    // Not owned: both point to the fixture's metrics, which are declared before the frames and so
    // outlive them.
    const IToolbarMetrics* masterMetrics = nullptr;
    const IToolbarMetrics* slaveMetrics = nullptr;
    int metricsAsked = 0;
    bool up = true;  // the frames exist
};

// The box's button with that label, on the screen.
POINT ButtonCentre(CTQMessageBox& box, const std::string& label) {
    for (const auto& item : box.Controls()) {
        if (item->text != label) continue;
        RECT r{};
        GetWindowRect(dynamic_cast<CWindowObject*>(item->widget)->GetSafeHwnd(), &r);
        return Centre(r);
    }
    // Records the failure without stopping the test, so a point still has to be returned.
    ADD_FAILURE() << "no button " << label;
    return {0, 0};
}

class AppMessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/qvambXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        // Each test has a fresh folder for its user folders and registry file, so nothing stored
        // by one test reaches the next.
        m_folders.emplace(m_dir);
        m_registry = std::make_unique<CRegistryStore>(m_dir / "registry.ini");
        ResetInput();
        // Two monitors side by side, the second starting at x = 1920 with scale 2. The frames
        // below follow them: the second spans 1920 to 4480, which is 1920 + 2560, and gets the
        // 64-pixel metrics.
        ASSERT_TRUE(SetVirtualMonitorsFromText("1920x1080+0+0*;2560x1440+1920+0@2"));
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_frames.master = std::make_unique<CAmbFrame>(RECT{0, 0, 1920, 1040});
        m_frames.slave = std::make_unique<CAmbFrame>(RECT{1920, 0, 4480, 1400});
        m_frames.masterMetrics = &m_unit32;
        m_frames.slaveMetrics = &m_unit64;
    }
    // The windows go first, while the icons and the monitor layout they were made with are still
    // there; the folder is deleted after the user folders are released.
    void TearDown() override {
        m_frames.report.reset();
        m_frames.master.reset();
        m_frames.slave.reset();
        FreeIconManager();
        SetVirtualMonitors({});
        ResetInput();
        m_folders.reset();
        std::filesystem::remove_all(m_dir);
    }
    SAppServices Services() {
        SAppServices s;
        // Only the frame manager is supplied; the other services keep their defaults.
        s.frames = &m_frames;
        return s;
    }

    std::filesystem::path m_dir;
    std::optional<CUserFolders> m_folders;
    std::unique_ptr<CRegistryStore> m_registry;
    ColorSet m_colors;
    CToolbarMetrics m_unit32{&m_colors, 32, 4, 0.75f, 0.48f};
    CToolbarMetrics m_unit64{&m_colors, 64, 4, 0.75f, 0.48f};
    CAmbFrames m_frames;
    CAmbSteps m_steps;
};

}  // namespace

TEST_F(AppMessageBoxTest, ABoxWithoutOwnerGoesToTheActiveFrameOnItsMetricsAndCoversEveryFrame) {
    CQVApp app(Services());
    CTQMessageBox* box = nullptr;
    HWND boxOwner = nullptr;
    RECT boxRect{};
    int masterCovered = -1, slaveCovered = -1;
    // Queued before the box is asked for, because ShowMessageBox does not return until it is
    // answered. The step copies what it sees into locals, as the box is gone by the time they are
    // checked.
    m_steps.Then([&] {
        box = app.OwnMessageBoxKit().Current();
        ASSERT_NE(box, nullptr);
        boxOwner = GetParent(box->GetSafeHwnd());
        GetWindowRect(box->GetSafeHwnd(), &boxRect);
        masterCovered = m_frames.master->GetInactiveCount();
        slaveCovered = m_frames.slave->GetInactiveCount();
        RedrawWindow(box->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        SaveWindowPng(box->GetSafeHwnd(), "test_app_message_box_scale2.png");
        Click(ButtonCentre(*box, "No"));
    });
    const int answer = app.Modal().ShowMessageBox(nullptr, "Close the study of Ελένη 山田?", "Question", kMbYesNo | kMbIconQuestion);
    EXPECT_EQ(answer, kIdNo);
    EXPECT_EQ(boxOwner, m_frames.slave->GetSafeHwnd());
    // On the scale-2 monitor, centred on its frame, sized in its 64-pixel unit.
    EXPECT_GT(boxRect.left, 1920);
    // The second frame runs from 1920 to 4480, so its middle is 3200; the tolerance leaves room
    // for rounding.
    EXPECT_NEAR(Centre(boxRect).x, 1920 + 1280, 4);
    EXPECT_GE(boxRect.right - boxRect.left, m_unit64.Scale(9.03125f) + m_unit64.Scale(1.0f));
    EXPECT_GT(masterCovered, 0);
    EXPECT_GT(slaveCovered, 0);
    // Everything done for the run is undone: no covers, no modal depth, no current box.
    EXPECT_EQ(m_frames.master->GetInactiveCount(), 0);
    EXPECT_EQ(m_frames.slave->GetInactiveCount(), 0);
    EXPECT_EQ(CModalManager::ModalDepth(), 0);
    EXPECT_EQ(app.OwnMessageBoxKit().Current(), nullptr);
}

TEST_F(AppMessageBoxTest, AHiddenOwnerGivesTheBoxToTheMasterFrame) {
    CQVApp app(Services());
    CAmbFrame hidden({200, 200, 600, 500});
    // CAmbFrame creates itself visible, so it has to be hidden explicitly.
    ShowWindow(hidden.GetSafeHwnd(), SW_HIDE);
    HWND boxOwner = nullptr;
    m_steps.Then([&] {
        CTQMessageBox* box = app.OwnMessageBoxKit().Current();
        ASSERT_NE(box, nullptr);
        boxOwner = GetParent(box->GetSafeHwnd());
        Click(ButtonCentre(*box, "Ok"));
    });
    EXPECT_EQ(app.Modal().ShowMessageBox(hidden.GetSafeHwnd(), "Saved.", "", kMbOk), kIdOk);
    // Unlike a null owner, which leads to the active frame, a hidden one leads to the master
    // frame.
    EXPECT_EQ(boxOwner, m_frames.master->GetSafeHwnd());
}

TEST_F(AppMessageBoxTest, ARememberedAnswerSkipsTheBoxButTheAnswerStillComes) {
    CQVApp app(Services());
    // The section is created before the entry that lies in it, and the entry before its value is
    // set.
    ASSERT_TRUE(app.Settings().Create("Settings", kPropSection));
    ASSERT_TRUE(app.Settings().Create("Settings/AskClose", kPropInt));
    app.Settings().SetInt("Settings/AskClose", kIdYes, false);
    const int before = m_frames.metricsAsked;
    // No step is queued to click anything, so a box that was really shown would wait here for an
    // answer.
    EXPECT_EQ(app.Modal().ShowMessageBox(nullptr, "Close?", "Question", kMbYesNo, "Settings/AskClose", 5), kIdYes);
    EXPECT_GT(m_frames.metricsAsked, before);  // the box was built
    EXPECT_EQ(app.OwnMessageBoxKit().Current(), nullptr);
}

namespace {
// The hidden message window's part: a worker's box request is shown here.
class CAmbMessageWindow : public CWindowObject, public IModalHost {
public:
    // Created without WS_VISIBLE: it only receives messages and never appears.
    CAmbMessageWindow() {
        EnsureClass("QvAmbMessageWindow");
        CreateEx(0, "QvAmbMessageWindow", "", WS_POPUP, {0, 0, 1, 1}, nullptr);
    }
    ~CAmbMessageWindow() override { DestroyWindow(); }
    HWND MessageWindowHandle() override { return GetSafeHwnd(); }
    // Set after construction, since the manager itself needs this window as its host; until then
    // requests fall through to the base class.
    CModalManager* manager = nullptr;

protected:
    // wParam carries a pointer to the request and the return value carries the answer, so the
    // sender has to keep the request alive until this returns.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == appmsg::kMessageBoxRequest && manager)
            return manager->OnMessageBoxCall(*reinterpret_cast<const SMessageBoxCall*>(wParam));
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }
};
}  // namespace

TEST_F(AppMessageBoxTest, AWorkersBoxShowsOnTheUserInterfaceThreadAndItsAnswerReachesTheWorker) {
    CAmbMessageWindow window;
    CMessageBoxKit kit;
    // There is no frame manager in this test, so every window gets the same metrics.
    kit.SetMetricsSource([&](HWND) -> const IToolbarMetrics* { return &m_unit32; });
    CModalManager manager(window, &kit);
    window.manager = &manager;
    // Written by the worker and read on this thread, hence atomic.
    std::atomic<bool> done{false};
    std::atomic<int> answer{0};
    // Starts as a value that is not null, so the null check at the end passes only if the step has
    // read the box's owner.
    HWND owner = reinterpret_cast<HWND>(1);
    // The worker's request arrives while this loop runs; the step waits for
    // the box, then answers it.
    std::function<void()> answerWhenShown = [&] {
        CTQMessageBox* box = kit.Current();
        if (!box) {
            // No box yet: the step queues itself again and waits up to 5 ms, so the loop does not
            // spin while the worker gets going.
            m_steps.Then(answerWhenShown);
            WaitMessageTimeout(5);
            return;
        }
        EXPECT_EQ(box->GetText(), "Import failed: 3 objects");
        owner = box->GetOwner();
        Click(ButtonCentre(*box, "Retry"));
    };
    std::thread worker([&] {
        answer = manager.ShowMessageBox(nullptr, "Import failed: 3 objects", "Import", 0x5);
        // done is set before the post. The empty message only wakes the loop so that it looks at
        // done again; otherwise it could go on waiting with nothing in its queue.
        done = true;
        PostMessage(window.GetSafeHwnd(), WM_NULL, 0, 0);
    });
    m_steps.Then(answerWhenShown);
    RunModalLoop([&] { return !done.load(); });
    // Joined only after the loop: the worker waits for a box that this thread has to show, so
    // joining earlier would block both.
    worker.join();
    EXPECT_EQ(answer.load(), 4);
    EXPECT_EQ(owner, nullptr);  // a worker's box has no owner
}

TEST_F(AppMessageBoxTest, ANotificationQueuedBeforeTheFramesShowsOnTheMasterFrameOnceTheyExist) {
    CQVApp app(Services());
    // From here on the frame manager reports neither a master frame nor metrics.
    m_frames.up = false;
    SNotificationMsgData record;
    record.text = "Study of Ελένη downloaded";
    record.title = "Download";
    record.closeFlag = true;
    const uint32_t id = app.Notifications().PostNotification(record, 0);
    app.Notifications().RequestNotificationLayout();
    // Without a frame the layout makes no panel, but the record stays pending and is not lost.
    EXPECT_EQ(app.Notifications().PanelCount(), 0u);
    EXPECT_EQ(app.Notifications().PendingCount(), 1u);

    m_frames.up = true;
    // The test asks for the layout again, and the record that was waiting now gets its panel.
    app.Notifications().RequestNotificationLayout();
    ASSERT_EQ(app.Notifications().PanelCount(), 1u);
    auto* shown = dynamic_cast<CKitNotificationPanel*>(app.Notifications().Panel(0));
    ASSERT_NE(shown, nullptr);
    CTQNotificationPanel& panel = shown->Panel();
    HWND hwnd = panel.GetSafeHwnd();
    ASSERT_TRUE(hwnd);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(panel.NotificationId(), id);
    EXPECT_EQ(GetParent(hwnd), m_frames.master->GetSafeHwnd());
    // At the master frame's top right, on its monitor.
    RECT r{};
    GetWindowRect(hwnd, &r);
    EXPECT_LE(r.right, 1920);
    // With the line above, the right edge lies between 1857 and 1920: close to the master frame's
    // right edge and not on the second monitor.
    EXPECT_GT(r.right, 1920 - 64);
    EXPECT_GE(r.top, 0);
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    SaveWindowPng(hwnd, "test_app_notification.png");
    // A click closes it, and the application drops it.
    InjectMouseMove({(r.left + r.right) / 2, r.bottom - 4});
    // Pressed 4 pixels above the panel's lower edge, at its middle.
    InjectMouseButton(VK_LBUTTON, true);
    InjectMouseButton(VK_LBUTTON, false);
    // No modal loop runs here, so the test empties the queue itself to let the click take effect.
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    EXPECT_EQ(app.Notifications().PanelCount(), 0u);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(AppMessageBoxTest, ATopmostCardFrameTakesTheBoxOwnerAndStepsBackForTheRunThenComesBack) {
    CQVApp app(Services());
    m_frames.report = std::make_unique<CAmbFrame>(RECT{300, 300, 900, 700});
    HWND report = m_frames.report->GetSafeHwnd();
    // Changes only the topmost state; place, size and activation stay as they are.
    SetWindowPos(report, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    auto topmost = [](HWND h) { return (GetWindowLongPtr(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    // These start with values that would fail the checks below, so the checks also show that the
    // step ran.
    HWND ownerDuring = nullptr;
    bool topmostDuring = true;
    int coveredDuring = 0;
    m_steps.Then([&] {
        // Read while the box is up: the report then belongs to the frame that owns the box, is no
        // longer topmost and is covered like the main frames.
        ownerDuring = GetWindow(report, GW_OWNER);
        topmostDuring = topmost(report);
        coveredDuring = m_frames.report->GetInactiveCount();
        Click(ButtonCentre(*app.OwnMessageBoxKit().Current(), "Yes"));
    });
    EXPECT_EQ(app.Modal().ShowMessageBox(nullptr, "Send the report?", "Report", kMbYesNo), kIdYes);
    EXPECT_EQ(ownerDuring, m_frames.slave->GetSafeHwnd());
    EXPECT_FALSE(topmostDuring);
    EXPECT_GT(coveredDuring, 0);
    // After the answer the report has its former state again: no owner, topmost and uncovered.
    EXPECT_EQ(GetWindow(report, GW_OWNER), nullptr);
    EXPECT_TRUE(topmost(report));
    EXPECT_EQ(m_frames.report->GetInactiveCount(), 0);
}
