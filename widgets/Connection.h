#pragma once
// Weak references: an object that derives from CConnectionRegiser<T> clears
// every CConnectionItem<T> that points to it when it is destroyed, so a holder
// (a tipping host, say) never calls into a deleted object.

#include <algorithm>
#include <vector>

template <class T>
class CConnectionItem;

template <class T>
class CConnectionRegiser {
public:
    CConnectionRegiser() = default;
    CConnectionRegiser(const CConnectionRegiser&) = delete;
    CConnectionRegiser& operator=(const CConnectionRegiser&) = delete;
    ~CConnectionRegiser() {
        for (CConnectionItem<T>* item : m_items) item->m_target = nullptr;
        m_items.clear();
    }
    size_t ConnectionCount() const { return m_items.size(); }

private:
    friend class CConnectionItem<T>;
    std::vector<CConnectionItem<T>*> m_items;
};

template <class T>
class CConnectionItem {
public:
    CConnectionItem() = default;
    CConnectionItem(const CConnectionItem&) = delete;
    CConnectionItem& operator=(const CConnectionItem&) = delete;
    ~CConnectionItem() { Connect(nullptr); }

    // Leaves the previous target and joins the new one (null: none).
    void Connect(T* target) {
        if (m_target) {
            auto& items = Registrar(m_target)->m_items;
            items.erase(std::remove(items.begin(), items.end(), this), items.end());
        }
        m_target = target;
        if (m_target) Registrar(m_target)->m_items.push_back(this);
    }
    T* Get() const { return m_target; }

private:
    friend class CConnectionRegiser<T>;
    static CConnectionRegiser<T>* Registrar(T* t) { return static_cast<CConnectionRegiser<T>*>(t); }
    T* m_target = nullptr;
};
