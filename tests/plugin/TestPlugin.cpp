// The test plug-in: a small library that binds the viewer's API as a real
// plug-in does. Built hidden, it exports only its QVPlugin… names. Its
// constructor and its end write to the marker file named by
// QV_TEST_PLUGIN_MARKER, so that a test can tell whether anything of it ran;
// QVPluginTestReport says what the viewer asked of it. Built as the debug
// plug-in (QV_TEST_PLUGIN_DEBUG), the listed one, and one lacking a required
// entry point (QV_TEST_PLUGIN_NO_FREE).

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pluginhost/api/QVPluginApi.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#ifdef QV_TEST_PLUGIN_DEBUG
const char* const kId = "qvtest (Debug)";
const char* const kName = "Test plug-in (Debug)";
#else
const char* const kId = "qvtest";
const char* const kName = "Test plug-in";
#endif

std::string g_report;
HWND g_window = nullptr;
int g_busy = 0;
int g_initialized = 0;

void Mark(const char* what) {
    const char* path = std::getenv("QV_TEST_PLUGIN_MARKER");
    if (!path || !*path) return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s %s\n", what, kId);
        std::fclose(file);
    }
}

__attribute__((constructor)) void Constructed() { Mark("constructed"); }

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kPluginMsgCommand && wParam) {
        auto* request = reinterpret_cast<SPluginCommandRequest*>(wParam);
        auto* target = reinterpret_cast<SPluginCommandTarget*>(lParam);
        if (request->code == -1) {
            g_report += "update " + std::to_string(request->command) + ";";
            // Command 2 is enabled and indeterminate, command 3 enables itself.
            if (request->command == 2) request->reply = kPluginReplyEnabled | kPluginReplyIndeterminate;
            if (request->command == 3 && target) {
                QVEnableCmdUI(target->commandUI, 1);
                request->reply = kPluginReplyHandled;
            }
        } else {
            g_report += "command " + std::to_string(request->command) + ";";
        }
        return 1;
    }
    if (msg == kPluginMsgNotify) {
        const auto* record = reinterpret_cast<const SPluginSwitchRecord*>(lParam);
        if (record && record->size >= int32_t(sizeof *record))
            g_report += "notify " + std::to_string(wParam) + "=" + std::to_string(record->value) + ";";
        return 1;
    }
    if (msg == kPluginMsgBusy) return g_busy;
    if (msg == kPluginMsgIdle) {
        g_report += "tick;";
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

PLUGIN_EXPORT const char* QVPluginGetHumanName() { return kName; }
PLUGIN_EXPORT const char* QVPluginGetUniquePluginID() { return kId; }

PLUGIN_EXPORT void QVPluginInitialize() {
    ++g_initialized;
    g_report += "initialize;";
    WNDCLASS wc;
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "QVTestPluginMessages";
    RegisterClass(&wc);
    g_window = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, nullptr);
    QVAddMenu(kId, 0, "Plugins\\Show test state", 1, 0);
    QVAddMenu(kId, 0, "Plugins\\Test tools\\&Count\tCtrl+K", 2, 0);
    QVAddMenu(kId, 0, "Plugins\\Test tools\\", 0, 1);
    QVAddMenu(kId, 0, "Plugins\\Test tools\\Enable itself", 3, 0);
    static int bitmap = 0;
    QVAddButtonToPluginToolbar(kId, 1, 9, &bitmap);
}

PLUGIN_EXPORT void QVPluginDelete() {
    if (g_window) DestroyWindow(g_window);
    g_window = nullptr;
    // Its class names this library's procedure: it goes with the library.
    UnregisterClass("QVTestPluginMessages");
    Mark("deleted");
}

PLUGIN_EXPORT HWND QVPluginGetGlobalMessageWindow() { return g_window; }
PLUGIN_EXPORT HWND QVPluginCreatePluginWindow(int, HWND) { return nullptr; }
PLUGIN_EXPORT HWND QVPluginCreatePluginWindowState(const char*, HWND) { return nullptr; }
#ifndef QV_TEST_PLUGIN_NO_FREE
PLUGIN_EXPORT void QVPluginFree(void* block) { std::free(block); }
#endif
PLUGIN_EXPORT int QVPluginHasImageGroup(const char* imageId) {
    g_report += std::string("has ") + (imageId ? imageId : "") + ";";
    return 1;
}

PLUGIN_EXPORT int QVPluginNewViewSession(const char* viewSessionId) {
    g_report += std::string("session ") + (viewSessionId ? viewSessionId : "(null)") + ";";
    return 0;
}

PLUGIN_EXPORT int QVPluginCloseViewSession(const char* viewSessionId) {
    g_report += std::string("end ") + (viewSessionId ? viewSessionId : "(null)") + ";";
    return 0;
}

// What the viewer asked of the plug-in so far, and its busy answer.
PLUGIN_EXPORT const char* QVPluginTestReport() { return g_report.c_str(); }
PLUGIN_EXPORT int QVPluginTestInitialized() { return g_initialized; }
PLUGIN_EXPORT void QVPluginTestSetBusy(int busy) { g_busy = busy; }
