#include "settings/ReferencedObject.h"

#include <algorithm>
#include <thread>

bool CReferencedObject::AddReleaser(ISmartReleaser* releaser) {
    if (!releaser) return false;
    std::lock_guard lock(m_lock);
    if (m_closing) return false;
    m_releasers.push_back(releaser);
    return true;
}

void CReferencedObject::RemoveReleaser(ISmartReleaser* releaser) {
    std::lock_guard lock(m_lock);
    if (m_closing) return;
    const auto it = std::find(m_releasers.begin(), m_releasers.end(), releaser);
    if (it == m_releasers.end()) return;
    m_releasers.erase(it);
    releaser->OnTargetReleased();
}

void CReferencedObject::ReleaseAll() {
    {
        std::lock_guard lock(m_lock);
        m_closing = true;
        while (!m_releasers.empty()) {
            ISmartReleaser* releaser = m_releasers.front();
            m_releasers.pop_front();
            releaser->OnTargetReleased();
        }
    }
    // Releasers that announced a call before the walk passed them are let
    // through (their removal is ignored now) before the object may go.
    while (m_calls.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

bool CReferencedObject::IsClosing() {
    std::lock_guard lock(m_lock);
    return m_closing;
}
