#pragma once
// Helpers for the window tests: a window class whose procedure forwards to
// a handler object, and a message log.

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/Window.h"

namespace qvtest {

struct SLogged {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// A handler for one window; unhandled messages go to DefWindowProc.
struct CHandler {
    std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> fn;
    std::vector<SLogged> log;
    std::vector<UINT> only;  // messages to log; empty: all
    std::mutex m;

    void Record(HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (!only.empty() && std::find(only.begin(), only.end(), msg) == only.end()) return;
        std::lock_guard lock(m);
        log.push_back({h, msg, w, l});
    }
    std::vector<UINT> Messages() {
        std::lock_guard lock(m);
        std::vector<UINT> out;
        for (auto& e : log) out.push_back(e.msg);
        return out;
    }
    std::vector<SLogged> Of(UINT msg) {
        std::lock_guard lock(m);
        std::vector<SLogged> out;
        for (auto& e : log)
            if (e.msg == msg) out.push_back(e);
        return out;
    }
    void Clear() {
        std::lock_guard lock(m);
        log.clear();
    }
};

inline LRESULT TestProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(l);
        SetWindowLongPtr(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* handler = reinterpret_cast<CHandler*>(GetWindowLongPtr(h, GWLP_USERDATA));
    if (handler) {
        handler->Record(h, msg, w, l);
        LRESULT r = 0;
        if (handler->fn && handler->fn(h, msg, w, l, r)) return r;
    }
    return DefWindowProc(h, msg, w, l);
}

inline const char* TestClass() {
    static const char* name = [] {
        WNDCLASS wc;
        wc.lpfnWndProc = TestProc;
        wc.lpszClassName = "QvTestWindow";
        wc.style = CS_DBLCLKS;
        RegisterClass(&wc);
        return "QvTestWindow";
    }();
    return name;
}

inline HWND MakeWindow(CHandler* handler, DWORD style = WS_POPUP | WS_VISIBLE, RECT r = {0, 0, 200, 100},
                       HWND parent = nullptr, UINT_PTR id = 0, DWORD ex = 0) {
    return CreateWindowEx(ex, TestClass(), "test", style, r.left, r.top, r.Width(), r.Height(), parent, id, handler);
}

// Dispatches everything waiting (paint and due timers included).
inline void Drain() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(m.wParam));
            return;
        }
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Destroys the windows a test showed. Their handlers were locals of the test
// body and are gone by now, so they are detached first, children included.
inline void DestroyTestWindows(const std::vector<HWND>& windows) {
    for (HWND h : windows) {
        if (!IsWindow(h)) continue;
        SetWindowLongPtr(h, GWLP_USERDATA, 0);
        EnumChildWindows(h, [](HWND c) { return SetWindowLongPtr(c, GWLP_USERDATA, 0), TRUE; });
    }
    for (HWND h : windows)
        if (IsWindow(h)) DestroyWindow(h);
    Drain();
}

inline COLORREF SurfaceColor(const CPixelSurface& s, int x, int y) {
    uint32_t v = s.Pixel(x, y);
    return RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
}

}  // namespace qvtest
