// The archive's sample tool: a small plug-in that the fixture archive hands
// out, signed, so that "Update plugins..." can be seen installing one. It
// adds "Say hello" to the Extensions menu (shown as "Sample tool / Say
// hello"); the item shows a message box through the viewer's exported API.

#include "pluginhost/api/QVPluginApi.h"

#define SAMPLE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const char* const kId = "qvsample";
constexpr int kSayHello = 1;
HWND g_window = nullptr;

void SayHello() {
    QVMessageBox("The archive's sample tool is installed: its signature was checked before it loaded.",
                 "Sample tool", 0);
}

LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kPluginMsgCommand && wParam) {
        auto* request = reinterpret_cast<SPluginCommandRequest*>(wParam);
        if (request->command != kSayHello) return 0;
        if (request->code == -1) request->reply = kPluginReplyEnabled;
        else SayHello();
        return 0;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

SAMPLE_EXPORT const char* QVPluginGetHumanName() { return "Sample tool"; }
SAMPLE_EXPORT const char* QVPluginGetUniquePluginID() { return kId; }

SAMPLE_EXPORT void QVPluginInitialize() {
    WNDCLASS wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = "QVSampleToolMessages";
    RegisterClass(&wc);
    g_window = CreateWindowEx(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, nullptr);
    QVAddMenu(kId, 0, "Plugins\\Say hello", kSayHello, 0);
}

SAMPLE_EXPORT void QVPluginDelete() {
    if (g_window) DestroyWindow(g_window);
    g_window = nullptr;
    // The class names this library's procedure: it goes with the library.
    UnregisterClass("QVSampleToolMessages");
}

SAMPLE_EXPORT HWND QVPluginGetGlobalMessageWindow() { return g_window; }
SAMPLE_EXPORT HWND QVPluginCreatePluginWindow(int, HWND) { return nullptr; }
SAMPLE_EXPORT HWND QVPluginCreatePluginWindowState(const char*, HWND) { return nullptr; }
SAMPLE_EXPORT void QVPluginFree(void*) {}
