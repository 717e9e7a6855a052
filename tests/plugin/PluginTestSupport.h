#pragma once
// What the plug-in tests share: a marker file the test plug-in writes into,
// the log lines of a run, and the plug-in's own report, host command
// numbers, dialog and busy answer, read through the module the host loaded.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pluginhost/PluginDll.h"

namespace plugin_test {

namespace fs = std::filesystem;

// A private folder; the test plug-in's marker file inside it.
class CPluginFolder {
public:
    CPluginFolder() {
        char dir[] = "/tmp/qvpluginXXXXXX";
        if (::mkdtemp(dir)) m_root = dir;
        setenv("QV_TEST_PLUGIN_MARKER", Marker().c_str(), 1);
    }
    ~CPluginFolder() {
        unsetenv("QV_TEST_PLUGIN_MARKER");
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }
    const fs::path& Root() const { return m_root; }
    fs::path Marker() const { return m_root / "marker.txt"; }
    // What the plug-ins wrote: "constructed <id>", "deleted <id>" lines.
    std::string MarkerText() const {
        std::ifstream in(Marker());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    fs::path m_root;
};

inline std::string Report(const CPluginDll& plugin) {
    using ReportFn = const char* (*)();
    auto report = reinterpret_cast<ReportFn>(dlsym(plugin.Module(), "QVPluginTestReport"));
    return report ? report() : "(no report)";
}

inline int Initialized(const CPluginDll& plugin) {
    using CountFn = int (*)();
    auto count = reinterpret_cast<CountFn>(dlsym(plugin.Module(), "QVPluginTestInitialized"));
    return count ? count() : -1;
}

// The host command number of the plug-in's command; -1 when it has none.
inline int32_t HostOf(const CPluginDll& plugin, int32_t pluginCommand) {
    for (const SPluginMenuPair& pair : plugin.m_menuPairs)
        if (pair.pluginCommand == pluginCommand) return pair.hostCommand;
    return -1;
}

// The window of its running dialog, or null.
inline HWND DialogWindowOf(const CPluginDll& plugin) {
    using WindowFn = HWND (*)();
    auto window = reinterpret_cast<WindowFn>(dlsym(plugin.Module(), "QVPluginTestDialogWindow"));
    return window ? window() : nullptr;
}

inline void SetBusy(const CPluginDll& plugin, int busy) {
    using BusyFn = void (*)(int);
    if (auto set = reinterpret_cast<BusyFn>(dlsym(plugin.Module(), "QVPluginTestSetBusy"))) set(busy);
}

}  // namespace plugin_test
