/*
 * Keeps one program-wide, unowned host pointer in an atomic; while none is installed, the settings
 * fall back to the struct's built-in defaults.
 */
#include "annotations/AnnotationHost.h"

#include <atomic>

namespace {
std::atomic<IAnnotationHost*> g_host{nullptr};
}  // namespace

void SetAnnotationHost(IAnnotationHost* host) { g_host.store(host); }
IAnnotationHost* GetAnnotationHost() { return g_host.load(); }

SAnnotationSettings GetAnnotationSettings() {
    IAnnotationHost* host = GetAnnotationHost();
    return host != nullptr ? host->GetSettings() : SAnnotationSettings{};
}
