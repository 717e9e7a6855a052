#pragma once
// Command-disable groups. Every command owns a CDisableGUI; a part that wants
// the command off takes a hold (CDisableGUIItem) and releases it later, so
// parts never undo each other's choice. Listeners (buttons, bound values,
// macros) hear only the first hold and the last release. A second, state
// based mechanism lets macro commands report whether any of their steps is
// usable.

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class CDisableGUI;
class CDisableGUIItem;

class IDisableCommandCallback {
public:
    IDisableCommandCallback() = default;
    IDisableCommandCallback(const IDisableCommandCallback&) = delete;
    IDisableCommandCallback& operator=(const IDisableCommandCallback&) = delete;
    // Detaches from every counter it listens to.
    virtual ~IDisableCommandCallback();
    // The last hold of a counter it listens to was released.
    virtual void OnEnable() {}
    // The first hold was set (also at once when attaching to a held counter).
    virtual void OnDisable() {}
    // The state-based result of a counter changed.
    virtual void OnStateChange(bool /*on*/) {}
    // The counter is being destroyed (its command is deleted). The listener
    // has already been taken off it; wasHeld tells whether it was disabled,
    // so that a listener can balance its own count.
    virtual void OnGroupDestroyed(CDisableGUI* /*group*/, bool /*wasHeld*/) {}

    void AttachTo(CDisableGUI* group);
    void DetachFrom(CDisableGUI* group);
    size_t GroupCount() const;

protected:
    // Leaves every counter; a derived listener calls it first in its own
    // destructor, so that no counter tells a half-destroyed listener.
    void DetachAll();

private:
    friend class CDisableGUI;
    mutable std::recursive_mutex m_lock;
    std::vector<CDisableGUI*> m_groups;
};

class CDisableGUI {
public:
    CDisableGUI() = default;
    CDisableGUI(const CDisableGUI&) = delete;
    CDisableGUI& operator=(const CDisableGUI&) = delete;
    // Clears the owner of every item (they outlive the counter harmlessly)
    // and tells every listener that the counter is gone.
    ~CDisableGUI();

    // A new hold on this counter, not holding. The caller owns it.
    std::unique_ptr<CDisableGUIItem> CreateItem();

    // Read without the lock by Run; an int store is atomic enough here.
    int32_t GetHoldCount() const { return m_holdCount.load(std::memory_order_acquire); }
    bool IsHeld() const { return GetHoldCount() > 0; }
    // The state-based result: on unless an item registered and none is on.
    bool GetStateResult() const;
    size_t ListenerCount() const;

private:
    friend class CDisableGUIItem;
    friend class IDisableCommandCallback;
    void Raise();
    void Lower();
    bool ResultLocked() const { return m_registeredCount == 0 || m_onCount > 0; }
    void TellState(bool before);

    mutable std::recursive_mutex m_lock;
    std::atomic<int32_t> m_holdCount{0};
    int32_t m_onCount = 0;
    int32_t m_registeredCount = 0;
    std::list<CDisableGUIItem*> m_items;
    std::vector<IDisableCommandCallback*> m_listeners;
};

class CDisableGUIItem {
public:
    CDisableGUIItem(const CDisableGUIItem&) = delete;
    CDisableGUIItem& operator=(const CDisableGUIItem&) = delete;
    // Releases a set hold, unregisters a registered state.
    ~CDisableGUIItem();

    void Disable();
    void Enable();
    void SetState(bool on);
    bool IsHolding() const { return m_hold; }
    CDisableGUI* GetOwner() const { return m_owner; }

private:
    friend class CDisableGUI;
    explicit CDisableGUIItem(CDisableGUI* owner) : m_owner(owner) {}

    std::mutex m_lock;
    CDisableGUI* m_owner;
    std::list<CDisableGUIItem*>::iterator m_position;
    bool m_hold = false;
    bool m_state = true;
    bool m_registered = false;
};

// A group of holds, one per command, set and released together.
class CDisableGUIItemList {
public:
    CDisableGUIItemList() = default;
    CDisableGUIItemList(const CDisableGUIItemList&) = delete;
    CDisableGUIItemList& operator=(const CDisableGUIItemList&) = delete;
    ~CDisableGUIItemList();

    void Add(CDisableGUI* group);
    void DisableAll();
    void EnableAll();
    size_t Count() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<CDisableGUIItem>> m_items;
};
