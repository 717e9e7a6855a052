// The kit's modal runner as the application implements it: a kit window
// that runs modally is one of the application's open dialogs, bracketed
// once, ended by 41028 and by exit, and run on the user-interface thread
// when a worker asks for it.

#include "tests/common/ModalSteps.h"
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "app/dialogs/ModalManager.h"
#include "app/shell/AppWidgetServices.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/AppMessages.h"
#include "settings/ColorSettings.h"
#include "widgets/FloatingWindow.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"
#include "tests/platform/TestWindows.h"

using namespace qvtest;

namespace {

struct CRunHost : IModalHost {
    std::vector<HWND> MainFrames() override { return {frame}; }
    HWND ActiveFrameWindow() override { return frame; }
    HWND MessageWindowHandle() override { return messageWindow; }
    void NotifyModalDialogOpened(int id) override {
        notices.push_back(id);
        if (onOpened) onOpened();
    }
    void NotifyModalDialogClosed(int id) override { notices.push_back(-1000 - id); }
    HWND frame = nullptr, messageWindow = nullptr;
    std::vector<int> notices;
    std::function<void()> onOpened;
};

// A kit window that is also a dialog of the application, its window made
// before its run or (as the template dialogs do) inside it.
class CDialogWindow : public CTQFloatingWindow, public IModalDialog {
public:
    CDialogWindow(IToolbarMetrics* metrics, HWND parent, bool createInRun)
        : CTQFloatingWindow(metrics), m_parent(parent), m_createInRun(createInRun) {
        SetWindowId(44);
        if (!createInRun) Create(parent, kMovable);
    }
    int DoModal() override {
        if (m_createInRun && !Create(m_parent, kMovable)) return -1;
        return CTQFloatingWindow::DoModal();
    }
    HWND Window() override { return GetSafeHwnd(); }
    int DialogId() override { return GetWindowId(); }
    void EndDialog(int result) override { EndModalLoop(result); }

private:
    HWND m_parent;
    bool m_createInRun;
};

class KitModalRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_messages.fn = [this](HWND, UINT msg, WPARAM, LPARAM l, LRESULT& r) {
            if (msg != appmsg::kModalDialogRequest) return false;
            r = m_modal.OnModalDialogCall(*reinterpret_cast<const SModalDialogCall*>(l));
            return true;
        };
        m_host.messageWindow = MakeWindow(&m_messages, WS_POPUP);
        m_host.frame = MakeWindow(&m_frameHandler, WS_POPUP | WS_VISIBLE, {0, 0, 1200, 900});
        SetWidgetServices(&m_services);
    }
    void TearDown() override {
        SetWidgetServices(nullptr);
        DestroyTestWindows({m_host.frame, m_host.messageWindow});
        FreeIconManager();
        ResetInput();
    }
    // What the application knows while the run is up.
    struct SDuring {
        size_t stack = 0;
        int depth = 0;
        HWND top = nullptr;
        bool frameEnabled = true;
    };
    SDuring Observe() {
        IModalDialog* top = m_modal.GetTopModalDialog();
        return {m_modal.ModalStackSize(), CModalManager::ModalDepth(), top ? top->Window() : nullptr,
                IsWindowEnabled(m_host.frame) != FALSE};
    }
    void ExpectAllPutBack() {
        EXPECT_EQ(m_modal.ModalStackSize(), 0u);
        EXPECT_EQ(CModalManager::ModalDepth(), 0);
        EXPECT_EQ(m_modal.GetTopModalDialog(), nullptr);
        EXPECT_TRUE(IsWindowEnabled(m_host.frame));
    }

    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CHandler m_messages, m_frameHandler;
    CRunHost m_host;
    CModalManager m_modal{m_host, nullptr};
    CAppWidgetServices m_services{m_modal};
    CModalSteps m_steps;
};

TEST_F(KitModalRunTest, AKitWindowIsOneListedDialogEndedFromOutside) {
    struct SCase {
        const char* name;
        std::function<void(CTQFloatingWindow&, CModalManager&)> end;
        int result;
    };
    const SCase cases[] = {
        {"41028 sent to the window",
         [](CTQFloatingWindow& w, CModalManager&) { SendMessage(w.GetSafeHwnd(), appmsg::kCancelModalDialog, 0, 0); },
         kIdCancel},
        {"exit closes every dialog", [](CTQFloatingWindow&, CModalManager& m) { m.CloseAllModalDialogs(); }, kIdCancel},
        {"the application ends the newest dialog", [](CTQFloatingWindow&, CModalManager& m) { m.EndTopModalDialog(kIdOk); },
         kIdOk},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CTQFloatingWindow window(&m_metrics);
        window.SetWindowId(31);
        ASSERT_TRUE(window.Create(m_host.frame, CTQFloatingWindow::kMovable));
        m_host.notices.clear();
        SDuring during;
        m_steps.Then([&] {
            during = Observe();
            c.end(window, m_modal);
        });
        EXPECT_EQ(window.DoModal(), c.result);
        EXPECT_EQ(during.stack, 1u);
        EXPECT_EQ(during.depth, 1);
        EXPECT_EQ(during.top, window.GetSafeHwnd());
        EXPECT_FALSE(during.frameEnabled);  // the owner is blocked while it runs
        EXPECT_EQ(m_host.notices, (std::vector<int>{31, -1031}));
        EXPECT_FALSE(IsWindowVisible(window.GetSafeHwnd()));
        ExpectAllPutBack();
    }
}

// A kit window that is itself a dialog of the application: running it
// through the manager and its own DoModal bracket it once, whether its
// window exists before the run or is made inside it.
TEST_F(KitModalRunTest, ADialogWindowRunThroughTheManagerHasOneModalRecord) {
    for (const bool createInRun : {false, true}) {
        SCOPED_TRACE(createInRun ? "window made in the run" : "window made before the run");
        CDialogWindow dialog(&m_metrics, m_host.frame, createInRun);
        m_host.notices.clear();
        SDuring during;
        m_steps.Then([&] {
            during = Observe();
            m_modal.CloseAllModalDialogs();
        });
        EXPECT_EQ(m_modal.RunModalDialog(dialog, m_host.frame), kIdCancel);
        EXPECT_EQ(during.stack, 1u);
        EXPECT_EQ(during.depth, 1);
        EXPECT_EQ(during.top, dialog.GetSafeHwnd());
        EXPECT_EQ(m_host.notices, (std::vector<int>{44, -1044}));
        ExpectAllPutBack();
    }
}

TEST_F(KitModalRunTest, AWorkersKitWindowRunsOnTheUserInterfaceThread) {
    CTQFloatingWindow window(&m_metrics);
    window.SetWindowId(32);
    ASSERT_TRUE(window.Create(m_host.frame, CTQFloatingWindow::kMovable));
    std::thread::id ranOn;
    size_t stack = 0;
    // Once the run is up (the application is told of it), end it.
    m_host.onOpened = [&] {
        m_steps.Then([&] {
            ranOn = std::this_thread::get_id();
            stack = m_modal.ModalStackSize();
            m_modal.EndTopModalDialog(kIdOk);
        });
    };
    std::atomic<bool> done{false};
    int result = 0;
    std::thread worker([&] {
        result = window.DoModal();
        done = true;
        PostMessage(m_host.messageWindow, WM_NULL, 0, 0);
    });
    RunModalLoop([&] { return !done.load(); });
    worker.join();
    EXPECT_EQ(result, kIdOk);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(stack, 1u);
    ExpectAllPutBack();
}

}  // namespace
