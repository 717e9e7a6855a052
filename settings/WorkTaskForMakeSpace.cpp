/*
 * Takes over the byte count and low-water mark gathered in the app object under the cache lock,
 * then evicts with the lock released.
 */
#include "settings/WorkTaskForMakeSpace.h"

#include "settings/CorvaneConnectApp.h"

CWorkTaskForMakeSpace::CWorkTaskForMakeSpace(CCorvaneConnectApp& app, bool urgent)
    : CSchedulableTask(urgent ? kUrgentPriority : kNormalPriority, 0), m_app(app) {}

CWorkTaskForMakeSpace::~CWorkTaskForMakeSpace() {
    CCriticalSection* lock = m_app.AcquireNamedLock(kLockCache);
    // Run clears this pointer before it evicts, so by now it may name a newer task, which must
    // stay registered.
    if (m_app.m_makeSpaceTask == this) m_app.m_makeSpaceTask = nullptr;
    if (lock) lock->Unlock();
}

void CWorkTaskForMakeSpace::Run() {
    // Requests arriving from now on queue the next task.
    CCriticalSection* lock = m_app.AcquireNamedLock(kLockCache);
    const int64_t bytes = m_app.m_spaceBytes;
    const uint32_t lowWater = m_app.m_spaceLowWater;
    // Zero and UINT32_MAX are the empty state for the next gathering.
    m_app.m_spaceBytes = 0;
    m_app.m_spaceLowWater = UINT32_MAX;
    if (m_app.m_makeSpaceTask == this) m_app.m_makeSpaceTask = nullptr;
    if (lock) lock->Unlock();
    if (IsCancelled() || bytes <= 0) return;
    if (ICacheSpaceMaker* maker = m_app.m_spaceMaker.load()) maker->MakeSpace(bytes, lowWater, &StateWord());
}
