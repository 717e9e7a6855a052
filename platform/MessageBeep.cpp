/*
 * Counts the beep first, then rings the display backend's bell if a backend exists, whatever the
 * kind.
 */
#include "platform/MessageBeep.h"

#include <atomic>

#include "platform/DisplayBackend.h"

namespace {
std::atomic<uint64_t> g_beeps{0};
}  // namespace

void MessageBeep(UINT kind) {
    (void)kind;
    g_beeps.fetch_add(1);
    if (platform_detail::CDisplayBackend* backend = platform_detail::Backend()) backend->Bell();
}

uint64_t MessageBeepCount() { return g_beeps.load(); }
