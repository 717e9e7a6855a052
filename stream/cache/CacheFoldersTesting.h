#pragma once
// Test seam of the atomic file write: a hook called at each of its steps
// (1 old ".new" removed, 2 part of the text written, 3 written, 4 synced and
// closed, 5 renamed), so that a test can end a writer process at any of them.

void SetAtomicWriteStepHook(void (*hook)(int step));
