#pragma once
// Work that must not run inside the mouse handling that asks for it (a
// modal dialog there could destroy the view, the tile and the annotation
// the handler is still using): it runs from the message loop afterwards.
#include <functional>

// Queues a task for the user-interface thread's message loop.
void PostAnnotationTask(std::function<void()> task);
// Runs what is queued now (tests; the loop does it by itself).
void RunAnnotationTasks();
