/*
 * Keeps the current host in one atomic pointer, so it can be exchanged while other threads read
 * it, and falls back to a static object while that pointer is null.
 */
#include "imaging/ImagingHost.h"

#include <atomic>

#include "imaging/WorkImageStore.h"

namespace {

class CBuiltInHost final : public IImagingHost {
public:
    std::string GetProfileString(std::string_view, std::string_view) override { return {}; }
    bool IsBacklightProcessing() override { return false; }
    COLORREF GetBacklightColour(int32_t) override { return 0x808080; }
    bool IsUserInterfaceThread() override { return false; }
    IWorkImageStore& GetWorkImageStore() override {
        // Built on the first call, so a program with its own host need not create it.
        static CTempWorkImageStore store;
        return store;
    }
};

CBuiltInHost g_builtIn;
std::atomic<IImagingHost*> g_host{nullptr};

}  // namespace

IImagingHost& ImagingHost() {
    IImagingHost* host = g_host.load(std::memory_order_acquire);
    return host ? *host : g_builtIn;
}

void SetImagingHost(IImagingHost* host) { g_host.store(host, std::memory_order_release); }
