// The window functions of the exported interface, for plug-ins written in
// C: the window layer's own class registration, creation, default handling
// and client size behind C names, on the user-interface thread.

#include "platform/Window.h"
#include "pluginhost/PluginApiGuard.h"
#include "pluginhost/api/QVPluginApi.h"

int QVWindowRegisterClass(const char* className, QVWindowProcFn procedure) {
    return PluginApiGuarded("QVWindowRegisterClass", 0, [&] {
        if (!className || !*className || !procedure) return 0;
        WNDCLASS existing;
        if (GetClassInfo(className, &existing)) return 0;
        WNDCLASS wc;
        wc.lpfnWndProc = procedure;
        wc.lpszClassName = className;
        return RegisterClass(&wc) != 0 ? 1 : 0;
    });
}

int QVWindowUnregisterClass(const char* className) {
    return PluginApiGuarded("QVWindowUnregisterClass", 0,
                            [&] { return className && UnregisterClass(className) ? 1 : 0; });
}

HWND QVWindowCreate(const char* className, HWND parent, int x, int y, int width, int height, int visible) {
    return PluginApiGuarded("QVWindowCreate", static_cast<HWND>(nullptr), [&]() -> HWND {
        if (!className) return nullptr;
        WNDCLASS known;
        if (!GetClassInfo(className, &known)) return nullptr;
        if (!parent) return CreateWindowEx(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, nullptr);
        if (!IsWindow(parent)) return nullptr;
        const DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | (visible ? WS_VISIBLE : 0);
        return CreateWindowEx(0, className, "", style, x, y, width < 0 ? 0 : width, height < 0 ? 0 : height, parent, 0,
                              nullptr);
    });
}

LRESULT QVWindowDefault(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Called from inside the plug-in's window function: no guard of its own
    // beyond the exception one, so that every message keeps its handling.
    return PluginApiGuardedAnyThread("QVWindowDefault", LRESULT{0},
                                     [&] { return DefWindowProc(window, message, wParam, lParam); });
}

int QVWindowDestroy(HWND window) {
    return PluginApiGuarded("QVWindowDestroy", 0, [&] { return IsWindow(window) && DestroyWindow(window) ? 1 : 0; });
}

int QVWindowClientSize(HWND window, int* width, int* height) {
    return PluginApiGuarded("QVWindowClientSize", 0, [&] {
        RECT r{};
        if (!IsWindow(window) || !GetClientRect(window, &r)) return 0;
        if (width) *width = r.right - r.left;
        if (height) *height = r.bottom - r.top;
        return 1;
    });
}
