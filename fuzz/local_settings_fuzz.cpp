// Texts of the machine-local settings that come from the user or a profile
// file: the prefetch server ("Local/Prefetch/Server") and the virtual
// monitor declaration (QV_VIRTUAL_MONITORS). Each is read, and what is
// accepted must hold its promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/settings/PrefetchServer.h"
#include "platform/Display.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int headless = setenv("QV_DISPLAY", "headless", 1);
    (void)headless;
    const std::string text(reinterpret_cast<const char*>(data), size);

    SPrefetchServer server;
    std::string error;
    if (ParsePrefetchServer(text, server, error)) {
        if (server.host.empty() || server.port < 1 || server.port > 65535) __builtin_trap();
        if (server.scheme != "http" && server.scheme != "https") __builtin_trap();
        // The rewritten form reads back as the same server.
        SPrefetchServer again;
        if (!ParsePrefetchServer(FormatPrefetchServer(server), again, error)) __builtin_trap();
        if (FormatPrefetchServer(again) != FormatPrefetchServer(server)) __builtin_trap();
    } else if (error.empty()) {
        __builtin_trap();  // a refusal always says why
    }

    if (SetVirtualMonitorsFromText(text)) {
        for (const SMonitorInfo& m : GetMonitors()) {
            if (m.rcMonitor.IsEmpty() || m.scale < 0.5 || m.scale > 4) __builtin_trap();
            if (GetDpiForMonitor(MonitorFromRect(&m.rcMonitor, MONITOR_DEFAULTTONULL)) == 0) __builtin_trap();
        }
        SetVirtualMonitors({});
    }
    return 0;
}
