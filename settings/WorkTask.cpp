#include "settings/WorkTask.h"

#include <mutex>

CWorkTask::CWorkTask(int32_t priority, int32_t owner, PlainFunction function, void* data)
    : CSchedulableTask(priority, owner), m_plain(function), m_data(data) {}

CWorkTask::CWorkTask(int32_t priority, int32_t owner, ObjectFunction function, void* object, bool keep)
    : CSchedulableTask(priority, owner), m_function(function), m_data(object), m_keep(keep) {}

void CWorkTask::Cancel() {
    m_cancelFlag.store(true, std::memory_order_release);
    CSchedulableTask::Cancel();
}

void CWorkTask::Run() {
    std::lock_guard guard(m_taskLock);
    if (m_plain)
        m_result = m_plain(m_data, &m_cancelFlag);
    else if (m_function)
        m_result = m_function(m_data, &StateWord());
}
