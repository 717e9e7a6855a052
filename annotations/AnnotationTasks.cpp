#include "annotations/AnnotationTasks.h"

#include <deque>

#include "platform/MessageQueue.h"

namespace {

std::deque<std::function<void()>>& Queue() {
    // Never destroyed: queued tasks must not run (or go) after the program.
    static auto* queue = new std::deque<std::function<void()>>();
    return *queue;
}

void RunQueued(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    RunAnnotationTasks();
}

}  // namespace

void PostAnnotationTask(std::function<void()> task) {
    if (!task) return;
    Queue().push_back(std::move(task));
    SetTimer(nullptr, 0, 0, &RunQueued);
}

void RunAnnotationTasks() {
    // A task may queue more; those run in this turn too.
    while (!Queue().empty()) {
        std::function<void()> task = std::move(Queue().front());
        Queue().pop_front();
        task();
    }
}
