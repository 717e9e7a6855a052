#include "platform/InputMethod.h"

#include <map>
#include <mutex>

#include "platform/DisplayBackend.h"
#include "platform/Window.h"

namespace {

std::mutex g_spotLock;
std::map<HWND, POINT> g_spots;  // by top-level window

}  // namespace

BOOL SetInputMethodSpot(HWND hwnd, POINT client) {
    if (!IsWindow(hwnd)) return FALSE;
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (!top) top = hwnd;
    POINT p = client;
    if (top != hwnd) MapWindowPoints(hwnd, top, &p, 1);
    {
        std::lock_guard lock(g_spotLock);
        // Forget windows that are gone, so handles reused later start clean.
        for (auto it = g_spots.begin(); it != g_spots.end();)
            it = IsWindow(it->first) ? std::next(it) : g_spots.erase(it);
        g_spots[top] = p;
    }
    if (auto* backend = platform_detail::Backend()) backend->SetInputSpot(top, p);
    return TRUE;
}

bool GetInputMethodSpot(HWND top, POINT* out) {
    std::lock_guard lock(g_spotLock);
    auto it = g_spots.find(top);
    if (it == g_spots.end() || !IsWindow(top)) return false;
    if (out) *out = it->second;
    return true;
}

void ResetInputMethod(HWND hwnd) {
    if (!IsWindow(hwnd)) return;
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (auto* backend = platform_detail::Backend()) backend->ResetInput(top ? top : hwnd);
}
