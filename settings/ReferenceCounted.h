#pragma once
// Intrusive reference counts of shared objects: the count starts at 0, every
// holder adds one, and the release that brings it back to 0 destroys the
// object through its Destroy operation. CRefPtr holds one counted reference.

#include <atomic>
#include <cstdint>
#include <utility>

class CReferenceCounted {
public:
    CReferenceCounted() = default;
    CReferenceCounted(const CReferenceCounted&) = delete;
    CReferenceCounted& operator=(const CReferenceCounted&) = delete;
    virtual ~CReferenceCounted() = default;

    int32_t AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() {
        const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) Destroy();
        return left;
    }
    virtual void Destroy() { delete this; }
    int32_t GetRefCount() const { return m_refs.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_refs{0};
};

template <class T>
class CRefPtr {
public:
    CRefPtr() = default;
    // Takes a new reference.
    CRefPtr(T* object) : m_p(object) {  // NOLINT(google-explicit-constructor)
        if (m_p) m_p->AddRef();
    }
    CRefPtr(const CRefPtr& other) : CRefPtr(other.m_p) {}
    CRefPtr(CRefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
    CRefPtr(const CRefPtr<U>& other) : CRefPtr(other.Get()) {}  // NOLINT(google-explicit-constructor)
    ~CRefPtr() { Reset(); }
    CRefPtr& operator=(CRefPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    // Takes over a reference the caller already holds.
    static CRefPtr Adopt(T* object) {
        CRefPtr p;
        p.m_p = object;
        return p;
    }
    // Hands the reference over to the caller.
    T* Detach() { return std::exchange(m_p, nullptr); }
    void Reset() {
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    friend bool operator==(const CRefPtr& a, const CRefPtr& b) { return a.m_p == b.m_p; }

private:
    T* m_p = nullptr;
};
