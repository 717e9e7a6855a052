#pragma once
// Pictures of what a test drew, to look at: a top-level window's surface or
// the whole virtual screen, written as PNG files.

#include <string>

#include "platform/Display.h"
#include "platform/Window.h"

inline bool SaveWindowPng(HWND hwnd, const std::string& path) {
    auto surface = GetWindowSurface(hwnd);
    return surface && surface->SavePng(path);
}

inline bool SaveScreenPng(const std::string& path) {
    auto surface = CaptureScreen();
    return surface && surface->SavePng(path);
}
