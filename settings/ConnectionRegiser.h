#pragma once
// Weak links to objects that others point to without owning them (figures,
// presentation states, toolbars). The target derives from CConnectionRegiser;
// a holder keeps a CConnectionItem instead of a bare pointer. When the target
// goes, its register disconnects every item, so holders read null instead of
// a dangling pointer. When an item goes first, it leaves its register's list,
// so the register never walks a dead item.
//
// No lock: registers and items live on the thread that owns the target (or
// under the target's own lock).

#include <list>

template <class T>
class CConnectionItem;

template <class T>
class CConnectionRegiser {
public:
    CConnectionRegiser() = default;
    CConnectionRegiser(const CConnectionRegiser&) = delete;
    CConnectionRegiser& operator=(const CConnectionRegiser&) = delete;

    virtual ~CConnectionRegiser() {
        while (!m_items.empty()) {
            CConnectionItem<T>* item = m_items.front();
            m_items.pop_front();
            item->m_register = nullptr;
        }
    }

    size_t ConnectedCount() const { return m_items.size(); }

private:
    friend class CConnectionItem<T>;
    std::list<CConnectionItem<T>*> m_items;
};

template <class T>
class CConnectionItem {
public:
    CConnectionItem() = default;
    explicit CConnectionItem(CConnectionRegiser<T>* target) { Connect(target); }
    CConnectionItem(const CConnectionItem&) = delete;
    CConnectionItem& operator=(const CConnectionItem&) = delete;
    virtual ~CConnectionItem() { Connect(nullptr); }

    // Nothing when already connected there; otherwise leaves the old register
    // and, for a non-null one, joins the new register's list at its end.
    void Connect(CConnectionRegiser<T>* target) {
        if (target == m_register) return;
        if (m_register) m_register->m_items.erase(m_position);
        m_register = target;
        if (m_register) m_position = m_register->m_items.insert(m_register->m_items.end(), this);
    }

    T* Get() const { return m_register ? static_cast<T*>(m_register) : nullptr; }
    CConnectionRegiser<T>* Register() const { return m_register; }

private:
    friend class CConnectionRegiser<T>;
    CConnectionRegiser<T>* m_register = nullptr;
    typename std::list<CConnectionItem<T>*>::iterator m_position{};
};
