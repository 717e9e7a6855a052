#pragma once
// Command-bound observable ints. A CTQSystemBaseItem binds an int value to a
// command: it follows the command's disabled state (a value v is stored as
// ~v while the command is disabled) and runs the command with the value
// whenever somebody else changes it. Its CTQGUIItem carries such changes to
// the user-interface thread through application message 41055 to the window
// the application sets. CTQSystemItem and CTQSystemVariable add an own value
// beside the shared one (radio groups, on/off settings).

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "platform/Messages.h"
#include "settings/DisableGUI.h"
#include "settings/InputData.h"

namespace Corvane {
class ICommand;
}

inline constexpr UINT kSystemValueChangedMessage = 41055;  // 0xA05F

class ISystemValueChanged {
public:
    virtual void OnValueChangedUI(void* token) = 0;
    // The message of the token will never be handled (its window goes):
    // the token leaves the pending list without the change being run.
    virtual void OnValueDropped(void* token) = 0;

protected:
    ~ISystemValueChanged() = default;
};

// The window that receives message 41055 (the application's message window);
// null: changes run their command at once on the changing thread.
void SetSystemValueWindow(HWND window);
HWND GetSystemValueWindow();
// The handler of message 41055: WPARAM the ISystemValueChanged, LPARAM the
// token. A token whose item is gone only frees itself. Returns 0.
LRESULT HandleSystemValueMessage(WPARAM wParam, LPARAM lParam);
// A message 41055 still queued when its window is destroyed: the live item
// forgets the token, which is freed.
void DropSystemValueMessage(WPARAM wParam, LPARAM lParam);

class CTQSystemBaseItem;

class CTQGUIItem final : public IInputDataCallback, public ISystemValueChanged {
public:
    CTQGUIItem(std::unique_ptr<SInputData<int32_t>> source, CTQSystemBaseItem& owner);
    ~CTQGUIItem();
    CTQGUIItem(const CTQGUIItem&) = delete;
    CTQGUIItem& operator=(const CTQGUIItem&) = delete;

    void OnInputDataChanged(uint32_t id) override;
    void OnValueChangedUI(void* token) override;
    void OnValueDropped(void* token) override;

    SInputData<int32_t>* Source() const { return m_source.get(); }
    SDataInputHolder<int32_t>& Holder() { return m_holder; }
    SInputData<bool>& Enabled() { return m_enabled; }
    size_t PendingCount();

private:
    std::unique_ptr<SInputData<int32_t>> m_source;
    SDataInputHolder<int32_t> m_holder{this};
    SInputData<bool> m_enabled{0, true};
    CTQSystemBaseItem& m_owner;
    std::mutex m_lock;
    std::list<std::atomic<uint8_t>*> m_pending;
};

class CTQSystemBaseItem : public IDisableCommandCallback {
public:
    // Owns the source; registers with the command's disable group (a held
    // group disables the value at once).
    CTQSystemBaseItem(std::unique_ptr<SInputData<int32_t>> source, Corvane::ICommand* command);
    ~CTQSystemBaseItem() override;

    void OnEnable() override;
    void OnDisable() override;
    void OnStateChange(bool on) override { SetEnabled(on); }
    void OnGroupDestroyed(CDisableGUI* group, bool wasHeld) override;
    virtual void SetEnabled(bool enabled);
    virtual int32_t GetValue() const { return m_item.Source()->GetValue(); }
    // Ignored while the value is -1; never runs the command.
    virtual void SetValue(int32_t value);
    SInputData<int32_t>* GetInputData() const { return m_item.Source(); }
    // Runs the command with the value of the moment (UI thread).
    virtual void RunCommand();

    Corvane::ICommand* GetCommand() const { return m_command; }
    CTQGUIItem& GuiItem() { return m_item; }

protected:
    CTQGUIItem m_item;
    std::atomic<Corvane::ICommand*> m_command;
};

class CTQGUIAction final : public CTQSystemBaseItem {
public:
    // id -1 becomes 0x7FFFFFFF.
    CTQGUIAction(int32_t id, Corvane::ICommand* command, int32_t initial);
};

class CTQSystemItem : public CTQSystemBaseItem, public IInputDataCallback {
public:
    CTQSystemItem(std::unique_ptr<SInputData<int32_t>> own, std::unique_ptr<SInputData<int32_t>> shared,
                  Corvane::ICommand* command);
    ~CTQSystemItem() override;

    void Select();
    void Deselect();
    int32_t GetValue() const override { return m_own->GetValue(); }
    void SetValue(int32_t value) override;
    SInputData<int32_t>* GetOwnData() const { return m_own.get(); }
    int32_t GetSharedValue() const { return GetInputData()->GetValue(); }
    void Execute() { RunCommand(); }
    void RunCommand() override;
    void OnInputDataChanged(uint32_t id) override;  // the own value changed

private:
    std::unique_ptr<SInputData<int32_t>> m_own;
    SDataInputHolder<int32_t> m_ownHolder{this};
};

class CTQSystemVariable final : public CTQSystemItem {
public:
    CTQSystemVariable(Corvane::ICommand* command, int32_t id, int32_t initial);
};

// Carries notices of values written on other threads to the user-interface
// thread over the same message 41055: the application makes one on that
// thread for its message window and installs it (SetInputDataThreadBridge).
class CUIThreadBridge final : public IInputDataThreadBridge, public ISystemValueChanged {
public:
    explicit CUIThreadBridge(HWND window);
    ~CUIThreadBridge();
    bool IsUIThread() override;
    void PostToUIThread(std::function<void()> task) override;
    void OnValueChangedUI(void* token) override;
    void OnValueDropped(void* token) override;

private:
    HWND m_window;
    DWORD m_uiThread;
    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
    std::list<std::atomic<uint8_t>*> m_pending;
};
