/*
 * Ties a command to an integer value and tests the link from both ends: a write from a widget's
 * holder runs the command, while a write through the item changes the value without a run. A
 * CRegistryFixture comes first in each test, ahead of the commands. The worker-thread tests write
 * from a std::thread, join it and then call DrainMessages, because runs and notices wait as window
 * messages for the test's own thread. Those tests end by clearing the value window with null
 * before they destroy it.
 */
#include <gtest/gtest.h>

#include <thread>

#include "commands/SystemItem.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

struct CRecorder : IInputDataCallback {
    std::vector<uint32_t> ids;
    void OnInputDataChanged(uint32_t id) override { ids.push_back(id); }
};

// The test's message window: hands 41055 to the handler.
LRESULT TestWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Other messages have to reach DefWindowProc, the creation messages included: a zero answer to
    // WM_NCCREATE would make CreateWindowEx fail.
    if (msg == kSystemValueChangedMessage) return HandleSystemValueMessage(wParam, lParam);
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

HWND MakeMessageWindow() {
    WNDCLASS wc;
    wc.lpfnWndProc = TestWindowProc;
    wc.lpszClassName = "QvCommandsTestMessageWindow";
    WNDCLASS existing;
    // Two tests make this window in one process, and a class name registers once. The later call
    // finds the class and goes straight to creating the window.
    if (!GetClassInfo(wc.lpszClassName, &existing)) RegisterClass(&wc);
    return CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 1, 1, nullptr, 0, nullptr);
}

// Notes the thread and the value of each run.
struct CThreadCommand final : ICommand {
    explicit CThreadCommand(uint32_t id) : ICommand("T", id, 3) {}
    // The cast is unchecked, so this command may be run with int32_t data and nothing else. The
    // value is read here, at the run, which lets a test tell a late read from a value captured
    // when the run was queued.
    int Execute(ICommandData* d) override {
        threads.push_back(std::this_thread::get_id());
        values.push_back(static_cast<CCD_Data<int32_t>*>(d)->value);
        return 0;
    }
    std::vector<std::thread::id> threads;
    std::vector<int32_t> values;
};

// PeekMessage with a null window takes the calling thread's messages, so this must run on the
// thread that made the window. It returns as soon as the queue is empty instead of waiting, hence
// the join of the worker before each call.
void DrainMessages() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

}  // namespace

TEST(SystemItem, DisablingTurnsTheValueIntoItsComplementWithoutRunning) {
    CRegistryFixture f(false);
    CCountingCommand command("C", 100);
    CTQGUIAction action(100, &command, 3);
    CRecorder widget;
    SDataInputHolder<int32_t> holder(&widget);
    holder.SetSource(action.GetInputData());
    auto hold = command.GetDisableGroup().CreateItem();
    hold->Disable();
    // The disabled form is ~value, here ~3 = -4. Applying it again gives 3 back, so no second copy
    // of the value is needed to undo it.
    EXPECT_EQ(action.GetValue(), -4);
    hold->Enable();
    EXPECT_EQ(action.GetValue(), 3);
    EXPECT_EQ(command.runs, 0);
    // One notice for the disable and one for the enable; the complement counts as a change for the
    // widget.
    EXPECT_EQ(widget.ids.size(), 2u);
    action.SetValue(0);
    hold->Disable();
    // Zero shows why a complement is used and not a minus sign: ~0 is -1, which differs from 0,
    // while -0 would look enabled.
    EXPECT_EQ(action.GetValue(), -1);
    action.SetValue(5);  // ignored while -1
    EXPECT_EQ(action.GetValue(), -1);
    hold->Enable();
    EXPECT_EQ(action.GetValue(), 0);
    CTQGUIAction unnamed(-1, nullptr, 0);
    // An item without a command still gets an id. -1 with its top bit cleared is 0x7FFFFFFF.
    EXPECT_EQ(unnamed.GetInputData()->GetId(), 0x7FFFFFFFu);
}

TEST(SystemItem, WidgetChangeRunsTheCommandWithTheValue) {
    CRegistryFixture f(false);
    CCountingCommand command("C", 100);
    CTQGUIAction action(100, &command, 0);
    SDataInputHolder<int32_t> widget;
    widget.SetSource(action.GetInputData());
    widget.Set(2);
    EXPECT_EQ(command.runs, 1);
    EXPECT_EQ(command.last, 2);
    action.SetValue(4);  // through the item: no run
    EXPECT_EQ(command.runs, 1);
    action.GetInputData()->SetEnabled(false);  // enabled-flag notices run nothing
    EXPECT_EQ(command.runs, 1);
}

TEST(SystemItem, WorkerChangeRunsOnTheUserInterfaceThreadWithTheValueThen) {
    CRegistryFixture f(false);
    HWND window = MakeMessageWindow();
    ASSERT_NE(window, nullptr);
    // Has to be set before the worker writes, as this is the window that brings the runs back to
    // the test's thread.
    SetSystemValueWindow(window);
    CThreadCommand command(101);
    // Held by pointer so that the test can destroy the item while a token is still queued.
    auto action = std::make_unique<CTQGUIAction>(101, &command, 0);
    std::thread worker([&] {
        action->GetInputData()->SetValue(1, nullptr);
        action->GetInputData()->SetValue(2, nullptr);
    });
    worker.join();
    // The worker has ended and nothing has run yet, so its writes were queued and not executed in
    // place.
    EXPECT_TRUE(command.threads.empty());
    DrainMessages();
    ASSERT_EQ(command.values.size(), 2u);
    // The writes of 1 and 2 are not merged: two tokens give two runs, and both read 2 because the
    // second write came before the first run.
    EXPECT_EQ(command.values, (std::vector<int32_t>{2, 2}));  // the value current at the run
    for (auto id : command.threads) EXPECT_EQ(id, std::this_thread::get_id());
    // A destroyed item runs nothing; its queued tokens are only freed.
    std::thread late([&] { action->GetInputData()->SetValue(9, nullptr); });
    late.join();
    // The count is 1, not 3: the two tokens handled by DrainMessages have left it.
    EXPECT_EQ(action->GuiItem().PendingCount(), 1u);
    action.reset();
    DrainMessages();
    EXPECT_EQ(command.values.size(), 2u);
    SetSystemValueWindow(nullptr);
    DestroyWindow(window);
}

TEST(SystemItem, SystemVariableFollowsOwnAndSharedValues) {
    CRegistryFixture f(false);
    CCountingCommand command("C", 200);
    CTQSystemVariable variable(&command, 0x800000C8, 1);
    // 0x800000C8 with its top bit cleared is 0xC8 = 200, the id of the command.
    EXPECT_EQ(variable.GetInputData()->GetId(), 200u);
    variable.Deselect();
    variable.SetValue(4);
    EXPECT_EQ(variable.GetValue(), 4);
    // While deselected, a write reaches the own value alone, so the shared one stays at -1 until
    // Select publishes the 4.
    EXPECT_EQ(variable.GetSharedValue(), -1);
    variable.Select();
    EXPECT_EQ(variable.GetSharedValue(), 4);
    // A held command: Execute puts the shared value back without running.
    auto hold = command.GetDisableGroup().CreateItem();
    hold->Disable();
    variable.Execute();
    EXPECT_EQ(command.runs, 0);
    hold->Enable();
    // A click: the widget writes the shared value, the command runs with it and
    // the shared value returns to the own value unless the command set it.
    SDataInputHolder<int32_t> widget;
    widget.SetSource(variable.GetInputData());
    widget.Set(7);
    EXPECT_EQ(command.runs, 1);
    EXPECT_EQ(command.last, 7);
    EXPECT_EQ(variable.GetSharedValue(), 4);
}

TEST(SystemItem, DeletedCommandLeavesTheItemHarmless) {
    CRegistryFixture f(false);
    auto* command = new CCountingCommand("C", 300);
    CTQGUIAction action(300, command, 2);
    auto hold = command->GetDisableGroup().CreateItem();
    hold->Disable();
    EXPECT_EQ(action.GetValue(), ~2);
    delete command;
    // The hold still exists and was not enabled again, yet the value returns from ~2 = -3 to 2: a
    // command that is gone no longer disables its item.
    EXPECT_EQ(action.GetValue(), 2);
    EXPECT_EQ(action.GetCommand(), nullptr);
    SDataInputHolder<int32_t> widget;
    widget.SetSource(action.GetInputData());
    widget.Set(1);  // runs nothing, touches nothing freed
}

#include "commands/WidgetCommand.h"

TEST(WidgetCommand, RunsThroughTheCommandAndOutlivesIt) {
    CRegistryFixture f(false);
    auto* command = new CCountingCommand("Enter", 400);
    CWidgetCommand adapter(command);
    IWidgetCommand& widget = adapter;
    EXPECT_EQ(widget.RunWithInt(1), 7);
    EXPECT_EQ(command->last, 1);
    auto hold = command->GetDisableGroup().CreateItem();
    hold->Disable();
    EXPECT_TRUE(widget.IsDisabled());
    // -1 is the answer when nothing ran. A held command and a deleted one give the same result,
    // both here and from IsDisabled.
    EXPECT_EQ(widget.RunWithInt(1), -1);
    hold->Enable();
    delete command;
    EXPECT_TRUE(widget.IsDisabled());
    EXPECT_EQ(widget.RunWithInt(1), -1);
}

TEST(SystemItem, BridgeTellsHoldersOfWorkerWritesOnTheUserInterfaceThread) {
    CRegistryFixture f(false);
    HWND window = MakeMessageWindow();
    SetSystemValueWindow(window);
    auto bridge = std::make_unique<CUIThreadBridge>(window);
    // The bridge carries the holder's notices, while the value window carries the command's runs.
    // One worker write uses both ways, so both are set up before the thread starts.
    SetInputDataThreadBridge(bridge.get());
    CThreadCommand command(102);
    CTQGUIAction action(102, &command, 0);
    struct CWidget : IInputDataCallback {
        std::vector<std::thread::id> threads;
        void OnInputDataChanged(uint32_t) override { threads.push_back(std::this_thread::get_id()); }
    } widget;
    SDataInputHolder<int32_t> holder(&widget);
    holder.SetSource(action.GetInputData());
    std::thread worker([&] { action.GetInputData()->SetValue(5, nullptr); });
    worker.join();
    EXPECT_TRUE(widget.threads.empty());
    DrainMessages();
    ASSERT_EQ(widget.threads.size(), 1u);
    EXPECT_EQ(widget.threads[0], std::this_thread::get_id());
    EXPECT_EQ(command.values, std::vector<int32_t>{5});
    EXPECT_EQ(command.threads[0], std::this_thread::get_id());
    // A bridge that goes first leaves its queued notices harmless.
    std::thread late([&] { action.GetInputData()->SetValue(6, nullptr); });
    late.join();
    // Unregistered before it is freed, so a later write can't reach a dead bridge. The notice for
    // 6 is already queued at this point and must be dropped, which keeps the count at 1.
    SetInputDataThreadBridge(nullptr);
    bridge.reset();
    DrainMessages();
    EXPECT_EQ(widget.threads.size(), 1u);
    SetSystemValueWindow(nullptr);
    DestroyWindow(window);
}
