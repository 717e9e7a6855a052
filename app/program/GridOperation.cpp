/*
 * Brackets grid operations with a depth counter: the outermost Begin drops pending draws, and the
 * outermost End refreshes the schedulers and runs the postponed tasks. The batch hooks are called
 * at every level, so they must nest.
 */
#include "app/program/GridOperation.h"

#include <utility>

void CGridOperation::Begin() {
    m_underWay = true;
    if (m_depth == 0 && hooks.dropPendingDraws) hooks.dropPendingDraws();
    ++m_depth;
    if (hooks.beginBatch) hooks.beginBatch();
}

void CGridOperation::End() {
    if (m_depth <= 0) return;
    if (hooks.showActivePages) hooks.showActivePages();
    if (hooks.endBatch) hooks.endBatch();
    // With two nested operations the inner End goes from 2 to 1 and stops here; the outer one
    // reaches 0 and goes on.
    if (--m_depth > 0) return;
    m_underWay = false;
    if (hooks.refreshSchedulers) hooks.refreshSchedulers();
    // A task may begin another operation, which keeps what it asks for.
    std::vector<std::function<void()>> tasks;
    // Swapped out first, so a task that postpones another does not change the list being walked.
    tasks.swap(m_afterwards);
    for (std::function<void()>& task : tasks)
        if (task) task();
}

void CGridOperation::RunWhenEnded(std::function<void()> task) {
    if (!task) return;
    if (m_underWay) m_afterwards.push_back(std::move(task));
    else task();
}
