#pragma once
// Objects that others point to without owning them (a tile image, a pop-up
// window) derive from CReferencedObject. Every holder registers a releaser;
// when the object dies it tells each releaser once, in registration order,
// so the holder drops its pointer instead of keeping a dangling one. A
// holder that goes first unregisters.
//
// The release walk runs under the object's lock, so a releaser destroyed on
// another thread meanwhile waits in RemoveReleaser until the walk is past and
// is never called after it is gone; the object in turn waits for such calls
// to leave before it is freed. CSmartReleaser never holds its own lock while
// it calls the target, so the two locks cannot be taken in opposite orders.

#include <atomic>
#include <list>
#include <mutex>

#include "platform/Sync.h"

class ISmartReleaser {
public:
    // The target is gone (or this releaser was removed from it).
    virtual void OnTargetReleased() = 0;
    virtual ~ISmartReleaser() = default;
};

class CReferencedObject {
public:
    CReferencedObject() = default;
    CReferencedObject(const CReferencedObject&) = delete;
    CReferencedObject& operator=(const CReferencedObject&) = delete;
    virtual ~CReferencedObject() { ReleaseAll(); }

    // Registers a releaser; false (nothing registered) once releasing began.
    bool AddReleaser(ISmartReleaser* releaser);
    // Unregisters it and tells it so; ignored once releasing began.
    void RemoveReleaser(ISmartReleaser* releaser);
    // Tells every releaser, in registration order; later calls do nothing.
    void ReleaseAll();
    bool IsClosing();

    // A releaser that may call the object from another thread announces the
    // call while the object is certainly alive; the object is not freed
    // before every announced call has left.
    void EnterCall() { m_calls.fetch_add(1, std::memory_order_acq_rel); }
    void LeaveCall() { m_calls.fetch_sub(1, std::memory_order_acq_rel); }

private:
    std::atomic<int> m_calls{0};
    CCriticalSection m_lock;
    std::list<ISmartReleaser*> m_releasers;
    bool m_closing = false;
};

class ISmartReleaserCallback {
public:
    virtual void OnSmartReleased(ISmartReleaser* releaser) = 0;

protected:
    ~ISmartReleaserCallback() = default;
};

// A holder's pointer to a referenced object that clears itself when the
// object dies.
template <class T>
class CSmartReleaser final : public ISmartReleaser {
public:
    explicit CSmartReleaser(ISmartReleaserCallback* callback = nullptr) : m_callback(callback) {}
    CSmartReleaser(const CSmartReleaser&) = delete;
    CSmartReleaser& operator=(const CSmartReleaser&) = delete;
    ~CSmartReleaser() override {
        std::unique_lock lock(m_mutex);
        m_callback = nullptr;  // a holder on its way out is not called back
        Detach(lock);
    }

    // Points at `target` (may be null); false when it is already dying.
    bool Set(T* target) {
        {
            std::unique_lock lock(m_mutex);
            Detach(lock);
        }
        if (!target || !target->AddReleaser(this)) return false;
        std::lock_guard lock(m_mutex);
        m_target = target;
        return true;
    }
    T* Get() {
        std::lock_guard lock(m_mutex);
        return m_target;
    }

    void OnTargetReleased() override {
        ISmartReleaserCallback* callback = nullptr;
        {
            std::lock_guard lock(m_mutex);
            m_target = nullptr;
            callback = m_callback;
        }
        if (callback) callback->OnSmartReleased(this);
    }

private:
    // While this releaser still points at its target, the target's release
    // walk has not passed it (the walk clears the pointer under this lock),
    // so the target is alive when the call is announced.
    void Detach(std::unique_lock<std::recursive_mutex>& lock) {
        T* target = m_target;
        if (!target) return;
        target->EnterCall();
        lock.unlock();
        target->RemoveReleaser(this);
        target->LeaveCall();
        lock.lock();
        m_target = nullptr;
    }

    std::recursive_mutex m_mutex;
    T* m_target = nullptr;
    ISmartReleaserCallback* m_callback = nullptr;
};
