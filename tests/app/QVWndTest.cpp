#include "app/window/QVWnd.h"

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>
#include <thread>

#include "app/shell/AppRecords.h"
#include "imaging/ImageProcessingManager.h"
#include "commands/SystemItem.h"
#include "settings/InputData.h"
#include "tests/commands/CommandTestSupport.h"
#include "settings/AppMessages.h"

namespace {

class CTestHost final : public IMessageWindowHost {
public:
    bool IsStandby() override { return standby; }
    bool IsExitRequested() override { return exitRequested; }
    void SetExitRequested() override { exitRequested = true; }
    bool IsClosing() override { return closing; }
    bool IsModalStateLasting() override {
        ++modalQueries;
        return modal;
    }
    int InteractionMode() override { return mode; }
    void OnRefreshedLaunchText(bool open, const std::string& text) override {
        refreshed.push_back((open ? "open " : "keep ") + text);
    }
    std::vector<std::string> refreshed;
    void ShowAllFrames() override {
        ++shown;
        if (onShow) onShow();
    }
    std::function<void()> onShow;
    bool ToggleStandby() override {
        ++toggles;
        return true;
    }
    void ExitViewer() override { ++exits; }
    void OnReportRead(CReportMessageData* record) override {
        reports.push_back(record->documentId);
        delete record;
    }
    void ProcessPartnerCommands(std::deque<SPartnerText> texts) override {
        for (auto& t : texts) {
            partner.push_back(t.text);
            partnerNumbers.push_back(t.partner);
        }
    }
    void ReloadStudies() override { ++reloads; }
    void OpenListStudy(int direction) override { opened.push_back(direction); }
    std::vector<int> opened;
    bool IsDocumentLoaded(int id) override { return id >= 0; }
    void CreateReportPanel(const SReportPanelRequest& request) override {
        panels.push_back(request.documentId);
        // A request that arrives while a panel is being created (the creation
        // pumps messages) waits for the outer loop.
        if (nestedRequest && panels.size() == 1) {
            auto* inner = new SReportPanelRequest;
            inner->documentId = 99;
            SendMessage(wnd->Handle(), appmsg::kReportPanelRequest, 0, reinterpret_cast<LPARAM>(inner));
            panels.push_back(-1);  // marks the end of the first creation
        }
    }
    void OnImageComplete(CPumpMessageData& record) override { completed.push_back(record.documentId); }
    double LoadShare() override { return share; }
    void TellLoadProgress(int percent) override { told.push_back(percent); }
    std::vector<int> told;
    void SetShortcutTableActive(int table, bool active) override { tables.push_back(active ? table : -table); }
    bool HandleShortcutKey(uint32_t key) override {
        keys.push_back(key);
        return key == ('K' | 0x20000u);
    }
    std::vector<int> tables;
    std::vector<uint32_t> keys;
    std::string TrayTooltip() override { return "Corvane PACS Viewer\nVersion 0.1.0 64-bit"; }

    bool standby = false, exitRequested = false, closing = false, modal = false, nestedRequest = false;
    int mode = 0, modalQueries = 0, shown = 0, toggles = 0, exits = 0, reloads = 0;
    double share = -1.0;
    std::vector<int> reports, panels, completed;
    std::vector<std::string> partner;
    std::vector<int> partnerNumbers;
    CQVWnd* wnd = nullptr;
};

class QVWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_wnd = std::make_unique<CQVWnd>(m_host, m_tray);
        m_host.wnd = m_wnd.get();
        ASSERT_TRUE(m_wnd->Create());
        m_hwnd = m_wnd->Handle();
    }
    void TearDown() override { m_wnd.reset(); }
    // Dispatches what is queued now (timers that have not expired stay).
    void Drain() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    void RunUntil(const std::function<bool()>& done) {
        RunModalLoop([&] { return !done(); });
    }
    void Post(UINT msg, WPARAM w = 0, LPARAM l = 0) { PostMessage(m_hwnd, msg, w, l); }

    CTestHost m_host;
    CHeadlessTrayIcon m_tray;
    std::unique_ptr<CQVWnd> m_wnd;
    HWND m_hwnd = nullptr;
};

CReportMessageData* Report(int id, int result) {
    auto* r = new CReportMessageData;
    r->documentId = id;
    r->result = result;
    return r;
}

TEST_F(QVWndTest, TitleIsTheFixedContract) {
    EXPECT_EQ(FindWindow(nullptr, "Corvane PACS Standby"), m_hwnd);
    EXPECT_FALSE(IsWindowVisible(m_hwnd));
}

TEST_F(QVWndTest, ReportResultsHeldBackDuringModalStateRunInOrder) {
    m_host.modal = true;
    for (int id : {1, 2, 3}) Post(appmsg::kReportRead, 0, reinterpret_cast<LPARAM>(Report(id, 1)));
    // A result that is not deferrable runs at once, even now.
    Post(appmsg::kReportRead, 0, reinterpret_cast<LPARAM>(Report(7, 0)));
    Drain();
    EXPECT_EQ(m_host.reports, std::vector<int>{7});
    EXPECT_EQ(m_wnd->PendingReportResults(), 3u);
    // While the modal state lasts, the timer puts them back in the queue in order.
    const int queries = m_host.modalQueries;
    RunUntil([&] { return m_host.modalQueries >= queries + 6; });
    EXPECT_EQ(m_host.reports, std::vector<int>{7});
    m_host.modal = false;
    RunUntil([&] { return m_host.reports.size() == 4; });
    EXPECT_EQ(m_host.reports, (std::vector<int>{7, 1, 2, 3}));
    Post(appmsg::kReportRead, 0, 0);  // no record: ignored
    Drain();
}

TEST_F(QVWndTest, PartnerTextsWaitForTheModalStateToEnd) {
    m_host.modal = true;
    const char text[] = "<open studyuids=\"1.2\"/>";
    COPYDATASTRUCT cds;
    cds.lpData = text;
    cds.cbData = sizeof text - 1;
    EXPECT_EQ(SendMessage(m_hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), TRUE);
    m_wnd->QueuePartnerText("second", 3);  // as the local channel does, from any thread
    Drain();
    EXPECT_TRUE(m_host.partner.empty());
    m_host.modal = false;
    RunUntil([&] { return m_host.partner.size() == 2; });
    EXPECT_EQ(m_host.partner[0], text);
    EXPECT_EQ(m_host.partner[1], "second");
    EXPECT_EQ(m_host.partnerNumbers[1], 3) << "the answer goes back to the connection it came on";
}

TEST_F(QVWndTest, ReloadCommandReissuesItselfDuringModalState) {
    m_host.modal = true;
    Post(appmsg::kStudyChangedOnServer);
    const int queries = m_host.modalQueries;
    RunUntil([&] { return m_host.modalQueries >= queries + 3; });
    EXPECT_EQ(m_host.reloads, 0);
    m_host.modal = false;
    RunUntil([&] { return m_host.reloads == 1; });
}

// "Previous study" (32922), "Next study" (32923) and the reload (32926),
// put off to the message window while a nested loop or a message box ran,
// run once that has ended, never inside it.
TEST_F(QVWndTest, DeferredStudyCommandsRunOnceTheModalStateEnds) {
    const struct {
        UINT command;
        std::vector<int> opened;
        int reloads;
    } cases[] = {{32922, {-1}, 0}, {32923, {1}, 0}, {32926, {}, 1}};
    for (const auto& c : cases) {
        m_host.opened.clear();
        m_host.reloads = 0;
        m_host.modal = true;
        Post(0x0111 /* WM_COMMAND */, c.command);
        const int queries = m_host.modalQueries;
        RunUntil([&] { return m_host.modalQueries >= queries + 3; });
        EXPECT_TRUE(m_host.opened.empty()) << c.command;
        EXPECT_EQ(m_host.reloads, 0) << c.command;
        m_host.modal = false;
        RunUntil([&] { return m_host.opened.size() + static_cast<size_t>(m_host.reloads) >= 1; });
        Drain();
        EXPECT_EQ(m_host.opened, c.opened) << c.command;
        EXPECT_EQ(m_host.reloads, c.reloads) << c.command;
    }
}

TEST_F(QVWndTest, ARefreshedLaunchTextReachesTheHostAndIsFreed) {
    Post(appmsg::kRefreshDocument, 1, reinterpret_cast<LPARAM>(strdup("#studyuid:1.2")));
    Post(appmsg::kRefreshDocument, 0, reinterpret_cast<LPARAM>(strdup("#studyuid:1.3")));
    Post(appmsg::kRefreshDocument, 1, 0);  // no text: nothing to hand over
    Drain();
    EXPECT_EQ(m_host.refreshed, std::vector<std::string>({"open #studyuid:1.2", "keep #studyuid:1.3"}));
}

TEST_F(QVWndTest, EveryRecordIsFreed) {
    // LeakSanitizer fails the test when a handler keeps a record.
    struct CCounted : CReferenceCounted {};
    CRefPtr<CCounted> tool(new CCounted);
    Post(appmsg::kPluginList, 0, reinterpret_cast<LPARAM>(new CPluginListMessageData({tool.Get(), tool.Get()}, 1)));
    auto* toolRecord = new CPluginToolMessageData;
    toolRecord->tool = tool.Get();
    Post(appmsg::kPluginTool, 0, reinterpret_cast<LPARAM>(toolRecord));
    Post(appmsg::kDprConfig, 0, reinterpret_cast<LPARAM>(new CDprCfgMessageData));
    Post(appmsg::kProfileData, 0, reinterpret_cast<LPARAM>(new CProfileMessageData));
    Post(appmsg::kImageFileSent, 0, reinterpret_cast<LPARAM>(new SSentObjectResult));
    Post(appmsg::kStateSent, 0, reinterpret_cast<LPARAM>(new SSentObjectResult));
    for (UINT msg : {appmsg::kCollabUserList, appmsg::kCollabReport, appmsg::kRefreshImage})
        Post(msg, 1, reinterpret_cast<LPARAM>(new SStringHolder));
    Post(appmsg::kRefreshDocument, 1, reinterpret_cast<LPARAM>(strdup("study")));
    // A link frame with no collaboration connection to take it.
    Post(appmsg::kCollabFrame, reinterpret_cast<WPARAM>(std::malloc(12)), 12);
    Post(appmsg::kCollabLinkUp, 1, 0);
    Post(appmsg::kCollabLinkDown, 0, 0);
    // A withdrawn value-change token without its item.
    Post(appmsg::kValueChanged, 0, reinterpret_cast<LPARAM>(new std::atomic<uint8_t>(0)));
    Post(appmsg::kTaskbarBubble, 0, reinterpret_cast<LPARAM>(new CTaskbarBubbleData));
    Post(appmsg::kTransferStatistics, 3, reinterpret_cast<LPARAM>(new CPumpMessageData(1, nullptr, 0)));
    for (UINT msg : {appmsg::kImageProgress, appmsg::kImageComplete, appmsg::kImageUpdate})
        Post(msg, 50, reinterpret_cast<LPARAM>(new CPumpMessageData(4, nullptr, 0)));
    auto* gone = new SReportPanelRequest;
    gone->documentId = -1;  // its document is gone
    Post(appmsg::kReportPanelRequest, 0, reinterpret_cast<LPARAM>(gone));
    m_host.modal = true;
    Post(appmsg::kReportRead, 0, reinterpret_cast<LPARAM>(Report(5, 1)));
    Drain();
    EXPECT_EQ(tool->GetRefCount(), 1);  // only ours is left
    EXPECT_EQ(m_host.completed, std::vector<int>{4});
    // A result still held back when the window goes is freed with it.
    EXPECT_EQ(m_wnd->PendingReportResults(), 1u);
}

TEST_F(QVWndTest, RecordsStillQueuedGoWithTheWindow) {
    // LeakSanitizer fails the test when one stays behind.
    Post(appmsg::kImageComplete, 0, reinterpret_cast<LPARAM>(new CPumpMessageData(1, nullptr, 0)));
    Post(appmsg::kReportRead, 0, reinterpret_cast<LPARAM>(Report(2, 1)));
    Post(appmsg::kReportPanelRequest, 0, reinterpret_cast<LPARAM>(new SReportPanelRequest));
    Post(appmsg::kMessageBoxRequest, 0, reinterpret_cast<LPARAM>(new SMessageBoxRequest));
    auto* holder = new SProcessingHolder;
    Post(appmsg::kImageProcessingDone, reinterpret_cast<WPARAM>(holder), 0);
    Post(appmsg::kRefreshDocument, 0, reinterpret_cast<LPARAM>(strdup("text")));
    Post(appmsg::kCollabFrame, reinterpret_cast<WPARAM>(std::malloc(40)), 40);
    // The profile message carries either the download's record or another
    // record of the profile (an upload's outcome): both are freed through
    // their common base (UBSan's vptr check fails a delete as the wrong type).
    struct SOtherProfileRecord : CAppMessageRecord {
        std::string text = std::string(64, 'x');
    };
    Post(appmsg::kProfileData, 0, reinterpret_cast<LPARAM>(new CProfileMessageData));
    Post(appmsg::kProfileData, 1, reinterpret_cast<LPARAM>(new SOtherProfileRecord));
    m_wnd.reset();
    EXPECT_TRUE(m_host.reports.empty());  // freed, not handled
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_APP, 0xBFFF, PM_NOREMOVE));
}

TEST_F(QVWndTest, TheLinkMessagesReachTheirHandler) {
    struct CLinkHandler : IAppMessageHandler {
        LRESULT HandleAppMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
            seen.push_back({msg, lParam});
            if (msg == appmsg::kCollabFrame) std::free(reinterpret_cast<void*>(wParam));
            return 0;
        }
        std::vector<std::pair<UINT, LPARAM>> seen;
    } handler;
    for (UINT msg : {appmsg::kCollabFrame, appmsg::kCollabLinkUp, appmsg::kCollabLinkDown})
        m_wnd->SetMessageHandler(msg, &handler);
    Post(appmsg::kCollabLinkUp, 1, 0);
    Post(appmsg::kCollabFrame, reinterpret_cast<WPARAM>(std::malloc(9)), 9);
    Post(appmsg::kCollabLinkDown, 0, 0);
    Drain();
    EXPECT_EQ(handler.seen, (std::vector<std::pair<UINT, LPARAM>>{
                                {appmsg::kCollabLinkUp, 0}, {appmsg::kCollabFrame, 9}, {appmsg::kCollabLinkDown, 0}}));
    for (UINT msg : {appmsg::kCollabFrame, appmsg::kCollabLinkUp, appmsg::kCollabLinkDown})
        m_wnd->SetMessageHandler(msg, nullptr);
}

TEST_F(QVWndTest, ReportPanelRequestsRunInOrderByTheOuterLoop) {
    m_host.nestedRequest = true;
    auto* first = new SReportPanelRequest;
    first->documentId = 1;
    SendMessage(m_hwnd, appmsg::kReportPanelRequest, 0, reinterpret_cast<LPARAM>(first));
    EXPECT_EQ(m_host.panels, (std::vector<int>{1, -1, 99}));
}

TEST_F(QVWndTest, ShowRequestAndExit) {
    struct SCase {
        bool standby, exitRequested, closing;
        int shown;
    } cases[] = {{false, false, false, 1}, {true, false, false, 0}, {false, true, false, 0}, {false, false, true, 0}};
    for (const auto& c : cases) {
        m_host.standby = c.standby;
        m_host.exitRequested = c.exitRequested;
        m_host.closing = c.closing;
        m_host.shown = 0;
        SendMessage(m_hwnd, appmsg::kShowViewer, 0, 0);
        EXPECT_EQ(m_host.shown, c.shown);
    }
    m_host = CTestHost{};
    m_host.wnd = m_wnd.get();
    // Mode 14 refuses the exit request; otherwise 41002 runs the exit path.
    m_host.mode = 14;
    m_wnd->RequestExit();
    EXPECT_FALSE(m_host.exitRequested);
    m_host.mode = 0;
    m_wnd->RequestExit();
    EXPECT_TRUE(m_host.exitRequested);
    RunUntil([&] { return m_host.exits == 1; });
    SendMessage(m_hwnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(m_host.exits, 2);
}

// An exit dispatched by the pump pass of a lock the interface thread waits
// for would tear the frames down under the code that waits: it runs from the
// outer loop once the wait is over.
TEST_F(QVWndTest, AnExitOrReloadAskedForWhileALockIsAwaitedRunsFromTheOuterLoop) {
    InstallLockPump();
    CCriticalSection section;
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        section.Lock();
        held = true;
        while (!release) std::this_thread::yield();
        section.Unlock();
    });
    while (!held) std::this_thread::yield();
    int exitsDuringThePass = -1, reloadsDuringThePass = -1;
    // Handled after the exit in the same pass: the holder lets go then.
    m_host.onShow = [&] {
        exitsDuringThePass = m_host.exits;
        reloadsDuringThePass = m_host.reloads;
        release = true;
    };
    Post(appmsg::kExitViewer);
    Post(appmsg::kStudyChangedOnServer);
    Post(appmsg::kShowViewer);
    LockSectionPumping(section);
    section.Unlock();
    holder.join();
    UninstallLockPump();
    EXPECT_EQ(exitsDuringThePass, 0);
    EXPECT_EQ(reloadsDuringThePass, 0);
    EXPECT_EQ(m_host.exits, 0);
    RunUntil([&] { return m_host.exits > 0 && m_host.reloads > 0; });
    EXPECT_EQ(m_host.exits, 1);
    EXPECT_EQ(m_host.reloads, 1);
    // Outside a pass the exit runs at once.
    SendMessage(m_hwnd, appmsg::kExitViewer, 0, 0);
    EXPECT_EQ(m_host.exits, 2);
}

// The owner of image work as the window hands the finished work to it.
class CFinishedWorkOwner final : public IImageProcessingManager {
public:
    void RestartProcessing() override {}
    CProcessedDicomImageData* GetProcessedCopy() override { return nullptr; }
    CProcessedDicomImageData* GetOrCreateProcessedCopy() override { return nullptr; }
    void RemoveProcessing(int32_t) override {}
    int32_t GetImageModality() override { return 0; }
    void ToggleEnhancementWindow() override {}
    void PushFilterSetToPanel() override {}
    void BindCopyPositionHolder(SDataInputHolder<const void*>&) override {}
    int32_t TrackContextMenu(POINT, const std::vector<SContextMenuItem>&) override { return 0; }
    void OnProcessingFinished(SImageProcessingData* record) override {
        delivered.push_back(record->key);
        if (InLockPumpPass()) ++insidePass;
    }
    std::vector<int32_t> delivered;
    int insidePass = 0;
};

// Finished image work that arrives while a lock is awaited is handed over
// from the outer loop, in order with what comes after it: handing it over
// may tear down the tile (a plug-in's view taking its cell) whose own work
// up the stack still waits for the lock, and the tile's end would wait for
// that work for ever. Outside a pass it is handed over at once.
TEST_F(QVWndTest, FinishedImageWorkArrivingWhileALockIsAwaitedIsHandedOverFromTheOuterLoopInOrder) {
    CFinishedWorkOwner owner;
    auto post = [&](int32_t key) {
        auto* data = new SImageProcessingData(SImageProcessingData::kPlugin);
        data->key = key;
        data->owner = &owner;
        auto* holder = new SProcessingHolder;
        holder->completion = CRefPtr<CReferenceCounted>(data);
        Post(appmsg::kImageProcessingDone, reinterpret_cast<WPARAM>(holder), 0);
    };
    InstallLockPump();
    CCriticalSection section;
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        section.Lock();
        held = true;
        while (!release) std::this_thread::yield();
        section.Unlock();
    });
    while (!held) std::this_thread::yield();
    size_t deliveredDuringThePass = 99;
    m_host.onShow = [&] {
        deliveredDuringThePass = owner.delivered.size();
        release = true;
    };
    post(1);
    post(2);
    Post(appmsg::kShowViewer);
    LockSectionPumping(section);
    section.Unlock();
    holder.join();
    UninstallLockPump();
    EXPECT_EQ(deliveredDuringThePass, 0u);
    // Arrived after the pass, behind the two that wait.
    post(3);
    RunUntil([&] { return owner.delivered.size() == 3; });
    EXPECT_EQ(owner.delivered, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(owner.insidePass, 0);
    // Nothing waits: handed over at once.
    auto* data = new SImageProcessingData(SImageProcessingData::kPlugin);
    data->key = 4;
    data->owner = &owner;
    auto* now = new SProcessingHolder;
    now->completion = CRefPtr<CReferenceCounted>(data);
    SendMessage(m_hwnd, appmsg::kImageProcessingDone, reinterpret_cast<WPARAM>(now), 0);
    EXPECT_EQ(owner.delivered.size(), 4u);
}

TEST_F(QVWndTest, TrayIconRetriesAndEvents) {
    m_tray.FailAdds(2, false);  // the first add and the one after the delete fail
    m_wnd->AddTaskbarIcon();
    auto state = m_tray.State();
    EXPECT_EQ(state.calls, (std::vector<std::string>{"add", "delete", "add", "add", "version"}));
    EXPECT_TRUE(state.shown);
    EXPECT_EQ(state.data.flags & NIF_GUID, 0u);  // the last try goes without the GUID
    EXPECT_EQ(state.version, 4);
    EXPECT_EQ(state.data.tip, "Corvane PACS Viewer\nVersion 0.1.0 64-bit");
    EXPECT_EQ(state.data.icon, CQVWnd::kTrayIconResource);

    SendMessage(m_hwnd, appmsg::kTrayConnecting, 0, 0);
    EXPECT_EQ(m_tray.State().data.icon, 204);
    auto* bubble = new CTaskbarBubbleData;
    bubble->title = "Cache";
    bubble->text = "Clearing";
    bubble->infoFlags = NIIF_INFO;
    SendMessage(m_hwnd, appmsg::kTaskbarBubble, 0, reinterpret_cast<LPARAM>(bubble));
    EXPECT_EQ(m_tray.State().data.info, "Clearing");
    EXPECT_EQ(m_tray.State().data.infoFlags, NIIF_INFO | NIIF_USER | NIIF_LARGE_ICON);

    InjectTrayEvent(m_hwnd, appmsg::kTrayCallback, CQVWnd::kTrayIconId, WM_LBUTTONDBLCLK, -5, 10);
    InjectTrayEvent(m_hwnd, appmsg::kTrayCallback, CQVWnd::kTrayIconId + 1, WM_LBUTTONDBLCLK, 0, 0);  // not ours
    Drain();
    EXPECT_EQ(m_host.toggles, 1);
    m_host.exitRequested = true;  // no tray action while exiting
    InjectTrayEvent(m_hwnd, appmsg::kTrayCallback, CQVWnd::kTrayIconId, WM_LBUTTONDBLCLK, 0, 0);
    Drain();
    EXPECT_EQ(m_host.toggles, 1);
    m_wnd->RemoveTaskbarIcon();
    EXPECT_FALSE(m_tray.State().shown);
}

TEST_F(QVWndTest, LoadProgressStaysAtMost80UntilFinalised) {
    m_wnd->StartLoadProgress();
    EXPECT_TRUE(m_wnd->IsLoadProgressActive());
    EXPECT_EQ(m_wnd->LoadingCount(), 1);
    for (double share : {0.25, 0.5, 1.0, 3.0}) {
        m_host.share = share;
        m_wnd->UpdateLoadProgress();
        EXPECT_LE(m_wnd->LastPercentage(), 80);
    }
    EXPECT_EQ(m_wnd->LastPercentage(), 80);
    EXPECT_TRUE(m_host.told.empty()) << "partners hear of it on the fifth tick";
    m_wnd->UpdateLoadProgress();
    EXPECT_EQ(m_host.told, std::vector<int>{80});
    EXPECT_EQ(m_tray.State().maxProgressValue, 80);
    EXPECT_EQ(m_tray.State().progressState, kProgressNormal);
    m_wnd->SetLoadProgress(100);  // finalising shows 100 %
    m_wnd->EndLoadProgress();
    EXPECT_FALSE(m_wnd->IsLoadProgressActive());
    EXPECT_EQ(m_wnd->LoadingCount(), 0);
    EXPECT_EQ(m_tray.State().progressState, kProgressNone);
}

TEST_F(QVWndTest, PatientFolderKeysCarryTheirModifiers) {
    ResetInput();
    SendMessage(m_hwnd, appmsg::kPatientFolderActive, 1, 0);
    SendMessage(m_hwnd, appmsg::kPatientFolderActive, 0, 0);
    EXPECT_EQ(m_host.tables, (std::vector<int>{5, -5}));
    struct SCase {
        std::vector<UINT> held;
        uint32_t value;
        LRESULT ran;
    } cases[] = {
        {{}, 'K', 0},
        {{VK_SHIFT}, 'K' | 0x10000u, 0},  // Shift is 0x10000, Ctrl 0x20000: never swapped
        {{VK_CONTROL}, 'K' | 0x20000u, 1},
        {{VK_MENU}, 'K' | 0x40000u, 0},
        {{VK_SHIFT, VK_CONTROL, VK_MENU}, 'K' | 0x70000u, 0},
    };
    for (const auto& c : cases) {
        for (UINT vk : c.held) InjectKey(vk, true);
        Drain();
        EXPECT_EQ(SendMessage(m_hwnd, appmsg::kPatientFolderKey, 'K', 0), c.ran);
        EXPECT_EQ(m_host.keys.back(), c.value);
        ResetInput();
        Drain();
    }
}

// A value changed on a worker thread reaches its item on this thread through
// the window: the command runs with the value, and the item's pending list
// is empty afterwards. The same for a notice carried by the thread bridge.
TEST_F(QVWndTest, ValueChangesFromOtherThreadsRunOnThisThreadAndLeaveNothingPending) {
    CRegistryFixture registry(false);
    CCountingCommand command("C", 100);
    CTQGUIAction action(100, &command, 0);
    SetSystemValueWindow(m_hwnd);
    std::thread([&] { action.GetInputData()->SetValue(3, nullptr); }).join();
    EXPECT_EQ(command.runs, 0) << "a worker's change ran off the user-interface thread";
    EXPECT_EQ(action.GuiItem().PendingCount(), 1u);
    Drain();
    EXPECT_EQ(command.runs, 1);
    EXPECT_EQ(command.last, 3);
    EXPECT_EQ(action.GuiItem().PendingCount(), 0u) << "the handled token stayed on the item's pending list";
    // With the bridge the worker's notice itself comes over first.
    CUIThreadBridge bridge(m_hwnd);
    SetInputDataThreadBridge(&bridge);
    std::thread([&] { action.GetInputData()->SetValue(4, nullptr); }).join();
    EXPECT_EQ(command.runs, 1);
    Drain();
    SetInputDataThreadBridge(nullptr);
    SetSystemValueWindow(nullptr);
    EXPECT_EQ(command.runs, 2);
    EXPECT_EQ(command.last, 4);
    EXPECT_EQ(action.GuiItem().PendingCount(), 0u);
}

// A change still queued when the window goes runs nothing, and its item
// forgets the token (the item outlives the window here).
TEST_F(QVWndTest, AValueChangeQueuedWhenTheWindowGoesIsDroppedFromItsItem) {
    CRegistryFixture registry(false);
    CCountingCommand command("C", 100);
    CTQGUIAction action(100, &command, 0);
    SetSystemValueWindow(m_hwnd);
    std::thread worker([&] { action.GetInputData()->SetValue(5, nullptr); });
    worker.join();
    SetSystemValueWindow(nullptr);
    ASSERT_EQ(action.GuiItem().PendingCount(), 1u);
    m_wnd.reset();
    EXPECT_EQ(command.runs, 0);
    EXPECT_EQ(action.GuiItem().PendingCount(), 0u);
}

}  // namespace
