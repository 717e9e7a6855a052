/*
 * Carries value changes to the thread of one registered window and runs the command bound to the
 * value there. A posted message holds the receiver in wParam and a heap-allocated atomic token in
 * lParam. The receiver lists the same token as pending and sets it to 0 when destroyed, so a late
 * message does not touch a dead object. Once posted, the token belongs to the message and is
 * deleted by whichever function handles or drops it. CUIThreadBridge sends whole functions by the
 * same message.
 */
#include "commands/SystemItem.h"

#include <algorithm>

#include "commands/Command.h"
#include "commands/CommandData.h"
#include "platform/MessageQueue.h"

namespace {
// Read on whichever thread changes a value. While it is null, OnInputDataChanged runs the command
// directly on that thread.
std::atomic<HWND> g_window{nullptr};
}

void SetSystemValueWindow(HWND window) { g_window.store(window); }
HWND GetSystemValueWindow() { return g_window.load(); }

LRESULT HandleSystemValueMessage(WPARAM wParam, LPARAM lParam) {
    auto* token = reinterpret_cast<std::atomic<uint8_t>*>(lParam);
    if (!token) return 0;
    if (token->load() != 0 && wParam) reinterpret_cast<ISystemValueChanged*>(wParam)->OnValueChangedUI(token);
    // Deleted only after the callback has taken the token off the receiver's pending list. In the
    // other order the list would hold a freed pointer, which the receiver's destructor writes to.
    delete token;
    return 0;
}

// For a message that is not to be acted on: the receiver forgets the token, the bridge its task as
// well, and nothing is run.
void DropSystemValueMessage(WPARAM wParam, LPARAM lParam) {
    auto* token = reinterpret_cast<std::atomic<uint8_t>*>(lParam);
    if (!token) return;
    if (token->load() != 0 && wParam) reinterpret_cast<ISystemValueChanged*>(wParam)->OnValueDropped(token);
    delete token;
}

CTQGUIItem::CTQGUIItem(std::unique_ptr<SInputData<int32_t>> source, CTQSystemBaseItem& owner)
    : m_source(std::move(source)), m_owner(owner) {
    m_holder.SetSource(m_source.get());
}

CTQGUIItem::~CTQGUIItem() {
    {
        // Messages still queued only free their tokens.
        std::lock_guard lock(m_lock);
        for (auto* token : m_pending) token->store(0);
        m_pending.clear();
    }
    // m_source is freed only after this body, so the holder lets go while the source still exists.
    m_holder.SetSource(nullptr);
}

size_t CTQGUIItem::PendingCount() {
    std::lock_guard lock(m_lock);
    return m_pending.size();
}

void CTQGUIItem::OnInputDataChanged(uint32_t id) {
    // A change of the enabled state does not run the command.
    if (id & kInputDataEnabledBit) return;
    HWND window = GetSystemValueWindow();
    if (!window) {
        m_owner.RunCommand();
        return;
    }
    // Listed as pending before it is posted, because the window's thread may handle the message
    // before PostMessage returns.
    auto* token = new std::atomic<uint8_t>(1);
    {
        std::lock_guard lock(m_lock);
        m_pending.push_back(token);
    }
    // The cast to ISystemValueChanged* must stay: the handlers cast wParam back to exactly that
    // type, and its address may differ from that of this. After a failed post no handler will see
    // the token, so it is deleted here.
    if (!PostMessage(window, kSystemValueChangedMessage, reinterpret_cast<WPARAM>(static_cast<ISystemValueChanged*>(this)),
                     reinterpret_cast<LPARAM>(token))) {
        std::lock_guard lock(m_lock);
        m_pending.remove(token);
        delete token;
    }
}

void CTQGUIItem::OnValueChangedUI(void* token) {
    {
        std::lock_guard lock(m_lock);
        m_pending.remove(static_cast<std::atomic<uint8_t>*>(token));
    }
    // Run with the lock released, since the command may change the value and so come back to
    // OnInputDataChanged, which takes m_lock.
    m_owner.RunCommand();
}

void CTQGUIItem::OnValueDropped(void* token) {
    std::lock_guard lock(m_lock);
    m_pending.remove(static_cast<std::atomic<uint8_t>*>(token));
}

CTQSystemBaseItem::CTQSystemBaseItem(std::unique_ptr<SInputData<int32_t>> source, Corvane::ICommand* command)
    : m_item(std::move(source), *this), m_command(command) {
    if (command) AttachTo(&command->GetDisableGroup());
}

CTQSystemBaseItem::~CTQSystemBaseItem() { DetachAll(); }

// The disabled state is kept in the value itself as its complement: 5 becomes -6, and OnEnable
// turns it back into 5. The sign test makes a second disable do nothing.
void CTQSystemBaseItem::OnDisable() {
    SInputData<int32_t>* source = m_item.Source();
    const int32_t v = source->GetValue();
    if (v >= 0) source->SetValue(~v, &m_item.Holder());
}

void CTQSystemBaseItem::OnEnable() {
    SInputData<int32_t>* source = m_item.Source();
    const int32_t v = source->GetValue();
    if (v < 0) source->SetValue(~v, &m_item.Holder());
}

void CTQSystemBaseItem::OnGroupDestroyed(CDisableGUI*, bool wasHeld) {
    // The command is being deleted: the value shows as enabled and runs nothing.
    m_command.store(nullptr);
    if (wasHeld) OnEnable();
}

void CTQSystemBaseItem::SetEnabled(bool enabled) { m_item.Enabled().SetValue(enabled, nullptr); }

void CTQSystemBaseItem::SetValue(int32_t value) {
    SInputData<int32_t>* source = m_item.Source();
    if (source->GetValue() != -1) source->SetValue(value, &m_item.Holder());
}

// The value is read when the command runs, not when the message was posted, so after two quick
// changes both runs may get the later value.
void CTQSystemBaseItem::RunCommand() {
    Corvane::ICommand* command = m_command.load();
    if (!command) return;
    command->Run(new Corvane::CCD_Data<int32_t>(GetInputData()->GetValue()));
}

// An id of -1 becomes 0x7FFFFFFF, the same id the mask in CTQSystemVariable makes of it.
CTQGUIAction::CTQGUIAction(int32_t id, Corvane::ICommand* command, int32_t initial)
    : CTQSystemBaseItem(std::make_unique<SInputData<int32_t>>(id == -1 ? 0x7FFFFFFF : id, initial), command) {}

CTQSystemItem::CTQSystemItem(std::unique_ptr<SInputData<int32_t>> own, std::unique_ptr<SInputData<int32_t>> shared,
                             Corvane::ICommand* command)
    : CTQSystemBaseItem(std::move(shared), command), m_own(std::move(own)) {
    m_ownHolder.SetSource(m_own.get());
}

CTQSystemItem::~CTQSystemItem() { m_ownHolder.SetSource(nullptr); }

void CTQSystemItem::Select() { GetInputData()->SetValue(m_own->GetValue(), &m_item.Holder()); }

// A shared value of -1 marks the item as not selected. SetValue and OnInputDataChanged then leave
// the shared value alone, until Select copies the own value into it.
void CTQSystemItem::Deselect() { GetInputData()->SetValue(-1, &m_item.Holder()); }

void CTQSystemItem::SetValue(int32_t value) {
    m_own->SetValue(value, &m_ownHolder);
    if (GetSharedValue() != -1) GetInputData()->SetValue(value, &m_item.Holder());
}

void CTQSystemItem::OnInputDataChanged(uint32_t id) {
    if (id & kInputDataEnabledBit) return;
    if (GetSharedValue() != -1) GetInputData()->SetValue(m_own->GetValue(), &m_item.Holder());
}

// The command decides the outcome: it gets the shared value as a request, and afterwards the
// shared value is set to whatever m_own holds. If 7 was asked for and the command left m_own at 3,
// the shared value returns to 3. Without a command the request is simply taken over.
void CTQSystemItem::RunCommand() {
    m_own->SetHold(true);
    if (Corvane::ICommand* command = m_command.load()) {
        command->Run(new Corvane::CCD_Data<int32_t>(GetSharedValue()));
        GetInputData()->SetValue(m_own->GetValue(), &m_item.Holder());
    } else {
        m_own->SetValue(GetSharedValue(), &m_ownHolder);
    }
    m_own->SetHold(false);
    m_own->Notify(&m_ownHolder, false);
}

CTQSystemVariable::CTQSystemVariable(Corvane::ICommand* command, int32_t id, int32_t initial)
    : CTQSystemItem(std::make_unique<SInputData<int32_t>>(static_cast<uint32_t>(id) & 0x7FFFFFFF, initial),
                    std::make_unique<SInputData<int32_t>>(static_cast<uint32_t>(id) & 0x7FFFFFFF, initial), command) {}

// Must be constructed on the window's own thread, because the calling thread is remembered as the
// UI thread.
CUIThreadBridge::CUIThreadBridge(HWND window) : m_window(window), m_uiThread(GetCurrentThreadId()) {}

CUIThreadBridge::~CUIThreadBridge() {
    std::lock_guard lock(m_lock);
    for (auto* token : m_pending) token->store(0);
    m_pending.clear();
    m_tasks.clear();
}

bool CUIThreadBridge::IsUIThread() { return GetCurrentThreadId() == m_uiThread; }

void CUIThreadBridge::PostToUIThread(std::function<void()> task) {
    auto* token = new std::atomic<uint8_t>(1);
    {
        // Task and token are queued under one lock, so both lists keep the same order. The message
        // carries only the token, and OnValueChangedUI takes the oldest task.
        std::lock_guard lock(m_lock);
        m_tasks.push_back(std::move(task));
        m_pending.push_back(token);
    }
    if (!PostMessage(m_window, kSystemValueChangedMessage, reinterpret_cast<WPARAM>(static_cast<ISystemValueChanged*>(this)),
                     reinterpret_cast<LPARAM>(token))) {
        // The window is gone: the notice is dropped, as the viewer is closing.
        std::lock_guard lock(m_lock);
        m_pending.remove(token);
        m_tasks.pop_back();
        delete token;
    }
}

void CUIThreadBridge::OnValueChangedUI(void* token) {
    std::function<void()> task;
    {
        std::lock_guard lock(m_lock);
        m_pending.remove(static_cast<std::atomic<uint8_t>*>(token));
        if (m_tasks.empty()) return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
    }
    // Run after the lock is released, so a task may itself call PostToUIThread.
    task();
}

void CUIThreadBridge::OnValueDropped(void* token) {
    // Tokens and tasks are queued in the same order: the dropped token's
    // task is the oldest one left.
    std::lock_guard lock(m_lock);
    m_pending.remove(static_cast<std::atomic<uint8_t>*>(token));
    if (!m_tasks.empty()) m_tasks.pop_front();
}
