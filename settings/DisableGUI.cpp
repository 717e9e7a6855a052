#include "settings/DisableGUI.h"

#include <algorithm>

// Lock order: item, then counter; group, then item; listener, then counter.
// Listener callbacks run with the counter's lock held.

IDisableCommandCallback::~IDisableCommandCallback() { DetachAll(); }

void IDisableCommandCallback::DetachAll() {
    std::vector<CDisableGUI*> groups;
    {
        std::lock_guard lock(m_lock);
        groups.swap(m_groups);
    }
    for (CDisableGUI* group : groups) {
        std::lock_guard lock(group->m_lock);
        auto& l = group->m_listeners;
        l.erase(std::remove(l.begin(), l.end(), this), l.end());
    }
}

void IDisableCommandCallback::AttachTo(CDisableGUI* group) {
    if (!group) return;
    std::lock_guard lock(m_lock);
    m_groups.push_back(group);
    std::lock_guard groupLock(group->m_lock);
    group->m_listeners.push_back(this);
    if (group->GetHoldCount() > 0) OnDisable();
}

void IDisableCommandCallback::DetachFrom(CDisableGUI* group) {
    if (!group) return;
    std::lock_guard lock(m_lock);
    auto it = std::find(m_groups.begin(), m_groups.end(), group);
    if (it == m_groups.end()) return;
    m_groups.erase(it);
    std::lock_guard groupLock(group->m_lock);
    auto& l = group->m_listeners;
    auto li = std::find(l.begin(), l.end(), this);
    if (li != l.end()) l.erase(li);
}

size_t IDisableCommandCallback::GroupCount() const {
    std::lock_guard lock(m_lock);
    return m_groups.size();
}

CDisableGUI::~CDisableGUI() {
    std::vector<IDisableCommandCallback*> listeners;
    bool held;
    {
        std::lock_guard lock(m_lock);
        for (CDisableGUIItem* item : m_items) item->m_owner = nullptr;
        m_items.clear();
        listeners.swap(m_listeners);
        held = GetHoldCount() > 0;
    }
    // A listener that outlives its command must not keep pointing at it.
    for (IDisableCommandCallback* listener : listeners) {
        {
            std::lock_guard lock(listener->m_lock);
            auto& g = listener->m_groups;
            auto it = std::find(g.begin(), g.end(), this);
            if (it != g.end()) g.erase(it);
        }
        listener->OnGroupDestroyed(this, held);
    }
}

std::unique_ptr<CDisableGUIItem> CDisableGUI::CreateItem() {
    std::unique_ptr<CDisableGUIItem> item(new CDisableGUIItem(this));
    std::lock_guard lock(m_lock);
    m_items.push_back(item.get());
    item->m_position = std::prev(m_items.end());
    return item;
}

bool CDisableGUI::GetStateResult() const {
    std::lock_guard lock(m_lock);
    return ResultLocked();
}

size_t CDisableGUI::ListenerCount() const {
    std::lock_guard lock(m_lock);
    return m_listeners.size();
}

void CDisableGUI::Raise() {
    std::lock_guard lock(m_lock);
    if (m_holdCount.fetch_add(1) != 0) return;
    const auto listeners = m_listeners;  // a listener may detach while told
    for (IDisableCommandCallback* l : listeners) l->OnDisable();
}

void CDisableGUI::Lower() {
    std::lock_guard lock(m_lock);
    if (m_holdCount.fetch_sub(1) != 1) return;
    const auto listeners = m_listeners;
    for (IDisableCommandCallback* l : listeners) l->OnEnable();
}

void CDisableGUI::TellState(bool before) {
    const bool after = ResultLocked();
    if (after == before) return;
    const auto listeners = m_listeners;
    for (IDisableCommandCallback* l : listeners) l->OnStateChange(after);
}

CDisableGUIItem::~CDisableGUIItem() {
    std::lock_guard lock(m_lock);
    if (!m_owner) return;
    CDisableGUI* owner = m_owner;
    if (m_hold) owner->Lower();
    std::lock_guard ownerLock(owner->m_lock);
    if (m_registered) {
        const bool before = owner->ResultLocked();
        if (m_state) --owner->m_onCount;
        --owner->m_registeredCount;
        owner->TellState(before);
    }
    owner->m_items.erase(m_position);
}

void CDisableGUIItem::Disable() {
    std::lock_guard lock(m_lock);
    if (m_hold) return;
    m_hold = true;
    if (m_owner) m_owner->Raise();
}

void CDisableGUIItem::Enable() {
    std::lock_guard lock(m_lock);
    if (!m_hold) return;
    m_hold = false;
    if (m_owner) m_owner->Lower();
}

void CDisableGUIItem::SetState(bool on) {
    std::lock_guard lock(m_lock);
    if (!m_owner) {
        m_state = on;
        return;
    }
    std::lock_guard ownerLock(m_owner->m_lock);
    const bool before = m_owner->ResultLocked();
    if (!m_registered) {
        m_registered = true;
        m_state = on;
        ++m_owner->m_registeredCount;
        if (on) ++m_owner->m_onCount;
    } else if (on != m_state) {
        m_state = on;
        m_owner->m_onCount += on ? 1 : -1;
    }
    m_owner->TellState(before);
}

CDisableGUIItemList::~CDisableGUIItemList() {
    std::lock_guard lock(m_lock);
    m_items.clear();
}

void CDisableGUIItemList::Add(CDisableGUI* group) {
    if (!group) return;
    auto item = group->CreateItem();
    std::lock_guard lock(m_lock);
    m_items.push_back(std::move(item));
}

void CDisableGUIItemList::DisableAll() {
    std::lock_guard lock(m_lock);
    for (auto& item : m_items) item->Disable();
}

void CDisableGUIItemList::EnableAll() {
    std::lock_guard lock(m_lock);
    for (auto& item : m_items) item->Enable();
}

size_t CDisableGUIItemList::Count() const {
    std::lock_guard lock(m_lock);
    return m_items.size();
}
