// The close road: notices, refusals, the force flag, the selectors of the
// stop and wait operations, input dropped while a document's threads are
// awaited, and slots.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "DocumentDoubles.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/PSData.h"
#include "app/program/AppDocuments.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "../platform/TestWindows.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "settings/Scheduler.h"

namespace {

const std::string kText = "#FrameRequest: /f\n#SessionID: S\n#Compression: c\n#ViewSessionID: V\n"
                          "#StudyURL: http://h/s?f=K\n#PackedNo: 1\n";

class CloseTest : public ::testing::Test, protected TRecordingDocuments<> {
protected:
    CDicomDoc* Open() {
        CDicomDoc* doc = manager.CreateDocument();
        EXPECT_TRUE(doc->OpenLaunchText(kText, false));
        host.notices.clear();
        return doc;
    }
    std::vector<int> CancelledIds() {
        std::vector<int> ids;
        for (const auto& [kind, id] : transfers.cancels) ids.push_back(id);
        return ids;
    }
};

}  // namespace

TEST_F(CloseTest, RefusalsKeepTheDocumentAndTellTheClients) {
    struct SRefusal {
        const char* name;
        bool plugins;
        int confirm;
        bool force;
        bool closed;
        int confirmCalls;
    };
    const std::vector<SRefusal> cases = {
        {"plug-ins refuse", false, 1, false, false, 0},
        {"the user cancels at the report state", true, 2, false, false, 1},
        {"the force flag never asks", true, 2, true, true, 0},
        {"nothing refuses", true, 1, false, true, 1},
    };
    for (const SRefusal& c : cases) {
        SCOPED_TRACE(c.name);
        TRecordingDocuments<> world;
        CDicomDoc* doc = world.manager.CreateDocument();
        ASSERT_TRUE(doc->OpenLaunchText(kText, false));
        world.host.notices.clear();
        world.host.closeSteps.clear();
        world.host.pluginsCanClose = c.plugins;
        world.host.confirmAnswer = c.confirm;
        bool pumpStarted = false;
        world.manager.pendingLaunchPump = [&] { pumpStarted = true; };
        EXPECT_EQ(world.manager.CloseDicomDoc(c.force), c.closed);
        EXPECT_EQ(world.host.confirmCalls, c.confirmCalls);
        EXPECT_EQ(pumpStarted, c.closed) << "the pending launch pump starts only when the close goes on";
        if (c.closed) {
            EXPECT_EQ(world.host.notices, (std::vector<std::string>{"closing@V", "viewclosed@V", "close@V", "close@V"}));
            // The frames are held from the start to the last notice; dialogs close first.
            EXPECT_EQ(world.host.closeSteps, (std::vector<std::string>{"closing@V", "hold", "dialogs closed", "viewclosed@V",
                                                              "close@V", "release", "close@V"}));
            EXPECT_EQ(world.manager.CurrentDocument(), nullptr);
            EXPECT_EQ(world.manager.DocumentState(), 0);
        } else {
            EXPECT_EQ(world.host.notices, (std::vector<std::string>{"closing@V", "close=0@V"}));
            EXPECT_EQ(world.host.closeSteps, (std::vector<std::string>{"closing@V", "hold", "dialogs closed", "close=0@V", "release"}));
            EXPECT_EQ(world.manager.CurrentDocument(), doc);
            EXPECT_EQ(world.manager.DocumentState(), 2) << "the previous state comes back";
            EXPECT_FALSE(world.manager.IsClosing());
        }
    }
}

TEST_F(CloseTest, ACloseInsideAnotherCloseReturnsFalseAtOnce) {
    CDicomDoc* doc = Open();
    bool nested = true;
    host.onConfirm = [&] { nested = manager.CloseDicomDoc(false); };
    EXPECT_TRUE(manager.CloseDicomDoc(false));
    EXPECT_FALSE(nested);
    EXPECT_EQ(std::count(host.notices.begin(), host.notices.end(), "closing@V"), 1);
    (void)doc;
    EXPECT_TRUE(manager.CloseDicomDoc(false)) << "without a document a close succeeds";
}

TEST_F(CloseTest, SelectorsChooseWhoseWorkStops) {
    CDicomDoc* a = manager.CreateDocument();
    CDicomDoc* b = manager.CreateDocument();
    manager.StopPumpsAndTasks(1, false, -3);
    EXPECT_EQ(CancelledIds(), (std::vector<int>{a->Id(), b->Id()})) << "-3 leaves the empty and prefetch documents";
    transfers.cancels.clear();
    manager.StopPumpsAndTasks(1, false, -1);
    EXPECT_EQ(CancelledIds(), (std::vector<int>{0, 1, a->Id(), b->Id()}));
    transfers.cancels.clear();
    manager.StopPumpsAndTasks(1, false, -2);
    EXPECT_TRUE(transfers.cancels.empty()) << "no current document";
    ASSERT_TRUE(b->OpenLaunchText(kText, false));
    transfers.cancels.clear();
    manager.StopPumpsAndTasks(1, false, -2);
    EXPECT_EQ(CancelledIds(), std::vector<int>{b->Id()});
}

TEST_F(CloseTest, WaitingForAGoneDocumentStillWaitsForItsPumps) {
    transfers.cancelEndsPumps = false;
    transfers.pumps[77] = 3;
    host.onPump = [&] {
        std::lock_guard lock(transfers.mutex);
        if (transfers.pumps[77] > 0) --transfers.pumps[77];
    };
    manager.WaitForDocumentThreads(1, 77);
    EXPECT_EQ(transfers.CountPumps(1, 77), 0);
    EXPECT_GE(host.pumps.load(), 3);
}

TEST_F(CloseTest, WaitingForLoadersDropsInputAndEndsOnQuit) {
    CDicomDoc* doc = manager.CreateDocument();
    doc->workCounters[2] = 2;
    host.onPump = [&] { --doc->workCounters[2]; };
    manager.WaitForDocumentThreads(1, doc->Id());
    EXPECT_EQ(doc->WorkCount(), 0);

    // A quit request ends the wait at once, loaders or not.
    doc->workCounters[0] = 1;
    host.onPump = nullptr;
    host.quitSeen = true;
    manager.WaitForDocumentThreads(1, doc->Id());
    EXPECT_EQ(doc->WorkCount(), 1);
    doc->workCounters[0] = 0;
}

TEST(InputDrop, KeysAndClicksQueuedDuringAWaitNeverArriveAndQuitIsPostedAgain) {
    const DWORD thread = GetCurrentThreadId();
    PostThreadMessage(thread, WM_KEYDOWN, 'A', 0);
    PostThreadMessage(thread, WM_LBUTTONDOWN, 0, 0);
    PostThreadMessage(thread, WM_MOUSEMOVE, 0, 0);
    PostThreadMessage(thread, 0x8001, 0, 0);  // an application message stays
    EXPECT_FALSE(DropPendingInput());
    MSG msg{};
    std::vector<UINT> left;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) left.push_back(msg.message);
    EXPECT_EQ(left, std::vector<UINT>{0x8001});

    PostThreadMessage(thread, WM_KEYDOWN, 'B', 0);
    PostQuitMessage(7);
    EXPECT_TRUE(DropPendingInput());
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT) << "the quit request is queued again";
    EXPECT_EQ(msg.wParam, 7u);
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) EXPECT_NE(msg.message, WM_KEYDOWN);
}

TEST_F(CloseTest, SlotsActivateRemoveAndKeepTheLastOne) {
    CDicomDoc* first = Open();
    manager.AddSlot();
    EXPECT_EQ(manager.SlotCount(), 2);
    EXPECT_EQ(manager.ActiveSlot(), 1);
    EXPECT_EQ(manager.CurrentDocument(), nullptr) << "the new slot shows nothing";
    ASSERT_TRUE(first->IsDetached());
    manager.ActivateSlot(0);
    EXPECT_EQ(manager.CurrentDocument(), first);
    manager.OnInputData(0x80000000u, 1);  // the top bit counts as the active slot value
    EXPECT_EQ(manager.ActiveSlot(), 1);
    EXPECT_EQ(manager.CurrentDocument(), nullptr);
    manager.ActivateSlot(7);
    EXPECT_EQ(manager.ActiveSlot(), 1) << "outside the slots: ignored";

    // Removing an inactive slot schedules its document's deletion (at once without a scheduler).
    const int id = first->Id();
    manager.RemoveSlot(0);
    EXPECT_EQ(manager.FindDocument(id), nullptr);
    EXPECT_EQ(manager.SlotCount(), 1);
    manager.RemoveSlot(0);
    EXPECT_EQ(manager.SlotCount(), 1) << "the last slot stays";

    // Removing the active slot closes its document.
    const int secondId = Open()->Id();
    manager.RemoveSlot(manager.ActiveSlot());
    EXPECT_EQ(manager.CurrentDocument(), nullptr);
    EXPECT_EQ(manager.FindDocument(secondId), nullptr);
    EXPECT_EQ(manager.SlotCount(), 1);
}

TEST_F(CloseTest, ClosingOneStudyReleasesItsReportLockAndItsRecord) {
    CDicomDoc* doc = Open();
    DicomObjectInfo record;
    record.studyInstanceUid = "K";
    CDcvStudy* study = doc->InsertStudy(record);
    ASSERT_NE(study, nullptr);
    ASSERT_EQ(doc->StudyList().FindByKey("K")->study, study);

    host.confirmAnswer = 2;
    EXPECT_FALSE(manager.CloseStudy(study)) << "the user keeps it";
    EXPECT_EQ(doc->StudyCount(), 1);

    host.confirmAnswer = 1;
    doc->SetReportLock(study, "L-1", "locked", 5);
    transfers.lockAnswer = 21;
    EXPECT_TRUE(manager.CloseStudy(study));
    EXPECT_EQ(transfers.lockRequests, std::vector<std::string>{"Unlock"});
    // The answered unlock leaves the report without its lock.
    EXPECT_EQ(doc->GetReportLockText(study), "failed ");
    EXPECT_EQ(doc->GetReportLockId(study), "");
    EXPECT_EQ(doc->GetReportLockValue(study), 0);
    EXPECT_EQ(doc->StudyCount(), 0);
    EXPECT_EQ(doc->StudyList().FindByKey("K"), nullptr);
    EXPECT_FALSE(manager.CloseStudy(nullptr));
}

// A wait for report lock answers ends with the last answer. Off the
// interface thread it sleeps until an answer is set and looks at nothing
// meanwhile; on it, the messages are served until one of them, or another
// thread, brings the answers.
TEST_F(CloseTest, AWaitForReportLockAnswersEndsWithTheLastAnswerAndDoesNotPoll) {
    CDicomDoc* doc = Open();
    DicomObjectInfo a, b;
    a.studyInstanceUid = "K1";
    b.studyInstanceUid = "K2";
    CDcvStudy* first = doc->InsertStudy(a);
    CDcvStudy* second = doc->InsertStudy(b);
    ASSERT_TRUE(first && second);
    transfers.lockAnswer = 0;  // the archive holds its answers
    const auto ask = [&] {
        for (CDcvStudy* study : {first, second}) {
            doc->StartReportLockPump(study, "Unlock");
            ASSERT_EQ(doc->GetReportLockState(study), 19);
        }
        host.threadChecks = 0;
        host.pumps = 0;
    };
    const auto answerLater = [&](int firstAnswer, int secondAnswer) {
        return std::thread([=] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            doc->SetReportLockState(first, firstAnswer);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            doc->SetReportLockState(second, secondAnswer);
        });
    };
    {
        SCOPED_TRACE("off the interface thread");
        host.uiThread = std::thread::id();
        ask();
        std::thread answers = answerLater(21, 20);
        doc->WaitForReportLocks({first, nullptr, second});
        EXPECT_EQ(doc->GetReportLockState(first), 21);
        EXPECT_EQ(doc->GetReportLockState(second), 20) << "the wait ends with the last answer";
        answers.join();
        EXPECT_LE(host.threadChecks.load(), 1) << "a wait that looks again and again asks each time";
        EXPECT_EQ(host.pumps.load(), 0);
    }
    host.uiThread = std::this_thread::get_id();
    {
        SCOPED_TRACE("on the interface thread, the answers come through its messages");
        ask();
        host.onPump = [&] {
            if (host.pumps.load() == 3)
                for (CDcvStudy* study : {first, second}) doc->SetReportLockState(study, 21);
        };
        doc->WaitForReportLocks({first, second});
        host.onPump = nullptr;
        EXPECT_EQ(host.pumps.load(), 3) << "no pass after the one that brought the answers";
        EXPECT_EQ(doc->GetReportLockState(second), 21);
    }
    {
        SCOPED_TRACE("on the interface thread, another thread answers");
        ask();
        std::thread answers = answerLater(20, 21);
        doc->WaitForReportLocks({first, second});
        EXPECT_EQ(doc->GetReportLockState(second), 21);
        answers.join();
        EXPECT_GE(host.pumps.load(), 1) << "the messages were served meanwhile";
    }
}

// A document whose deletion is scheduled twice is queued for deletion once,
// and goes once.
TEST_F(CloseTest, ASecondScheduledDeletionOfADocumentDoesNothing) {
    CScheduler images(12, 2, 2, 0, false);
    host.schedulers[12] = &images;
    images.HoldDispatch(false);
    CDicomDoc* going = Open();
    const int id = going->Id();
    Open();
    ASSERT_EQ(manager.FindDocument(id), going) << "its deletion waits on the held scheduler";
    // (A document the next one replaced is closed already.)
    if (!going->DeletionScheduled()) going->ScheduleDelete();
    const int queued = images.Count(7, id);
    EXPECT_EQ(queued, 1);
    going->ScheduleDelete();
    EXPECT_EQ(images.Count(7, id), queued) << "the second call queues nothing";
    EXPECT_TRUE(going->DeletionScheduled());
    images.HoldDispatch(true);
    EXPECT_TRUE(manager.WaitDocumentDestroyed(id, 60000));
    EXPECT_EQ(manager.FindDocument(id), nullptr);
    host.schedulers.erase(12);
}

// Whoever must wait for the closed documents' last requests (a sign-off)
// hears once all of them were destroyed, and not before; a document still
// open is not waited for, and with none going nothing is kept.
TEST_F(CloseTest, AWaitForTheClosedDocumentsEndsWhenTheLastOfThemIsGone) {
    CScheduler images(12, 2, 2, 0, false);
    host.schedulers[12] = &images;
    images.HoldDispatch(false);
    CDicomDoc* first = Open();
    CDicomDoc* second = Open();
    CDicomDoc* kept = Open();
    const int firstId = first->Id(), secondId = second->Id(), keptId = kept->Id();
    // (A document the next one replaced is closed already.)
    for (CDicomDoc* closed : {first, second})
        if (!closed->DeletionScheduled()) closed->ScheduleDelete();
    ASSERT_FALSE(kept->DeletionScheduled());
    ASSERT_NE(manager.FindDocument(firstId), nullptr) << "its deletion waits on the held scheduler";
    std::promise<void> gone;
    std::atomic<int> runs{0};
    EXPECT_TRUE(manager.WhenClosedDocumentsGone([&] {
        ++runs;
        gone.set_value();
    }));
    EXPECT_EQ(runs.load(), 0) << "both closed documents are still there";
    images.HoldDispatch(true);
    ASSERT_EQ(gone.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(manager.FindDocument(firstId), nullptr);
    EXPECT_EQ(manager.FindDocument(secondId), nullptr);
    EXPECT_EQ(manager.FindDocument(keptId), kept) << "an open document is not waited for";
    EXPECT_FALSE(manager.WhenClosedDocumentsGone([&] { ++runs; })) << "nothing closed is going";
    EXPECT_EQ(runs.load(), 1);
    host.schedulers.erase(12);
}

// A shown document's loading ends again only for a study a partner appends:
// that end finishes it once more, and its states go on with the numbering
// (states made here since hold the numbers after those read). Without an
// append, a second end finishes nothing.
TEST_F(CloseTest, AnAppendsEndFinishesTheShownDocumentAgainWithTheStateNumberingGoingOn) {
    CDicomDoc* doc = Open();
    manager.OnLoadingEnded(doc->Id());
    ASSERT_EQ(host.finalized, std::vector<int>{doc->Id()});
    PresentationStateCounter().store(7);
    manager.OnLoadingEnded(doc->Id());
    EXPECT_EQ(host.finalized.size(), 1u) << "no append: the document stays as it is";
    host.appending = true;
    manager.OnLoadingEnded(doc->Id());
    EXPECT_EQ(host.finalized, (std::vector<int>{doc->Id(), doc->Id()}));
    EXPECT_EQ(doc->State(), CDicomDoc::kFinalized);
    EXPECT_EQ(PresentationStateCounter().load(), 7) << "the numbering goes on";
    host.appending = false;
    PresentationStateCounter().store(0);
}

TEST_F(CloseTest, TheEndOfLoadingFinalizesTheCurrentDocumentOrWaitsForItsActivation) {
    CDicomDoc* first = Open();
    manager.OnLoadingEnded(first->Id());
    EXPECT_EQ(first->State(), CDicomDoc::kFinalized);
    EXPECT_EQ(manager.DocumentState(), 4);

    manager.AddSlot();
    CDicomDoc* second = Open();
    manager.ActivateSlot(0);
    EXPECT_EQ(manager.CurrentDocument(), first);
    manager.OnLoadingEnded(second->Id());
    EXPECT_EQ(second->State(), CDicomDoc::kLoadedInactive);
    manager.ActivateSlot(1);
    EXPECT_EQ(manager.CurrentDocument(), second);
    EXPECT_EQ(second->State(), CDicomDoc::kFinalized) << "activation finishes its loading";
}

TEST(InputDrop, KeysAndClicksInjectedIntoTheDisplayDuringAWaitNeverReachTheWindow) {
    qvtest::CHandler handler;
    handler.only = {WM_KEYDOWN, WM_KEYUP, WM_CHAR, WM_LBUTTONDOWN, WM_LBUTTONUP};
    HWND window = qvtest::MakeWindow(&handler, WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
    ASSERT_TRUE(window);
    SetForegroundWindow(window);
    SetFocus(window);
    qvtest::Drain();
    handler.Clear();

    // The loaders end on the third pass; the user types and clicks meanwhile.
    class CInputHost : public CRecordingHost {
    public:
        bool DropInput() override { return DropPendingInput(); }
    } host;
    CRecordingTransfers transfers;
    CMultiDicomDocManager manager(host, transfers);
    CDicomDoc* doc = manager.CreateDocument();
    doc->workCounters[1] = 1;
    int passes = 0;
    host.onPump = [&] {
        if (++passes == 1) {
            InjectKey('A', true);
            InjectKey('A', false);
            InjectMouseMove({50, 50});
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
        }
        if (passes == 3) doc->workCounters[1] = 0;
    };
    manager.WaitForDocumentThreads(1, doc->Id());
    qvtest::Drain();
    EXPECT_TRUE(handler.Messages().empty()) << handler.Messages().size() << " input messages arrived";

    // Without a wait the same input does arrive (the window takes input at all).
    InjectKey('B', true);
    qvtest::Drain();
    EXPECT_FALSE(handler.Of(WM_KEYDOWN).empty());
    SetWindowLongPtr(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
    qvtest::Drain();
}

// Two tabs, the second one's document current and closed: by the tab bar
// (its tab goes and the first tab's document is shown again) or by an open
// (the close that comes first). Either way the next open never takes the
// first tab's slot from its live document.
TEST_F(CloseTest, ClosingTheSecondTabsDocumentLeavesTheFirstTabItsDocument) {
    struct SCase {
        const char* name;
        bool byTabBar;
    };
    for (const SCase& c : {SCase{"the tab bar closes the tab", true}, SCase{"an open closes the document", false}}) {
        SCOPED_TRACE(c.name);
        TRecordingDocuments<> world;
        auto open = [&] {
            CDicomDoc* doc = world.manager.CreateDocument();
            EXPECT_TRUE(doc->OpenLaunchText(kText, false));
            return doc;
        };
        CDicomDoc* first = open();
        const int firstId = first->Id();
        world.manager.AddSlot();
        CDicomDoc* second = open();
        const int secondId = second->Id();
        ASSERT_EQ(world.manager.SlotCount(), 2);
        ASSERT_EQ(world.manager.SlotDocument(1), second);

        if (c.byTabBar) {
            world.manager.RemoveSlot(1);
            EXPECT_EQ(world.manager.CurrentDocument(), first) << "the remaining tab shows its document";
        } else {
            ASSERT_TRUE(world.manager.CloseDicomDoc(false));
        }
        EXPECT_EQ(world.manager.FindDocument(secondId), nullptr);
        ASSERT_EQ(world.manager.SlotCount(), 1);
        ASSERT_EQ(world.manager.SlotDocument(0), first);

        // What an open does: close the current document, then open the new one.
        ASSERT_TRUE(world.manager.CloseDicomDoc(false));
        CDicomDoc* third = open();
        std::vector<CDicomDoc*> slots;
        for (int i = 0; i < world.manager.SlotCount(); ++i) slots.push_back(world.manager.SlotDocument(i));
        EXPECT_EQ(world.manager.CurrentDocument(), third);
        EXPECT_EQ(world.manager.SlotDocument(world.manager.ActiveSlot()), third);
        if (c.byTabBar) {
            // The shown document was the one the open replaced.
            EXPECT_EQ(world.manager.FindDocument(firstId), nullptr);
            EXPECT_EQ(slots, std::vector<CDicomDoc*>{third});
        } else {
            // Not shown, not closed: it keeps its tab beside the new one.
            EXPECT_EQ(world.manager.FindDocument(firstId), first);
            EXPECT_EQ(slots, (std::vector<CDicomDoc*>{first, third}));
            EXPECT_TRUE(first->IsDetached());
        }
    }
}
