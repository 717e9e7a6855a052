#pragma once
// Reference pictures of the running viewer: a clip of the screen compared
// with tests/data/screens/<name>.png within a per-channel tolerance. A
// missing reference is written there and the comparison fails, so a person
// looks at the picture before it becomes the reference; a differing clip is
// written beside the test as <name>.actual.png.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/Display.h"
#include "platform/Gdi.h"

namespace program_test {

inline std::filesystem::path ScreensFolder() { return QV_SCREENS_DIR; }

// A picture compared with tests/data/screens/<name>.png within a per-channel
// tolerance (for anti-aliased edges).
inline ::testing::AssertionResult MatchesReferencePicture(const CPixelSurface& actual, const std::string& name,
                                                          int tolerance) {
    const int w = actual.Width(), h = actual.Height();
    const std::filesystem::path reference = ScreensFolder() / (name + ".png");
    std::error_code ec;
    if (!std::filesystem::exists(reference, ec)) {
        std::filesystem::create_directories(ScreensFolder(), ec);
        actual.SavePng(reference.string());
        return ::testing::AssertionFailure() << "no reference yet: written " << reference.string()
                                             << "; look at it and commit it";
    }
    cairo_surface_t* png = cairo_image_surface_create_from_png(reference.c_str());
    const bool readable = cairo_surface_status(png) == CAIRO_STATUS_SUCCESS;
    const int rw = readable ? cairo_image_surface_get_width(png) : 0, rh = readable ? cairo_image_surface_get_height(png) : 0;
    int worst = 0, off = 0;
    if (readable && rw == w && rh == h) {
        cairo_surface_flush(png);
        const unsigned char* data = cairo_image_surface_get_data(png);
        const int stride = cairo_image_surface_get_stride(png);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t want = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
                const uint32_t got = actual.Pixel(x, y);
                int d = 0;
                for (int shift : {0, 8, 16})
                    d = std::max(d, std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF)));
                worst = std::max(worst, d);
                if (d > tolerance) ++off;
            }
    }
    cairo_surface_destroy(png);
    if (readable && rw == w && rh == h && off == 0) return ::testing::AssertionSuccess();
    const std::string written = name + ".actual.png";
    actual.SavePng(written);
    if (!readable) return ::testing::AssertionFailure() << reference.string() << " is not a readable PNG";
    if (rw != w || rh != h)
        return ::testing::AssertionFailure() << name << ": the clip is " << w << "x" << h << ", the reference " << rw
                                             << "x" << rh << "; written " << written;
    return ::testing::AssertionFailure() << name << ": " << off << " pixels differ by more than " << tolerance
                                         << " (worst " << worst << "); written " << written;
}

// `clip` in screen coordinates; `tolerance` per channel, for anti-aliased edges.
inline ::testing::AssertionResult MatchesScreenReference(const RECT& clip, const std::string& name, int tolerance) {
    const std::shared_ptr<CPixelSurface> screen = CaptureScreen();
    if (!screen) return ::testing::AssertionFailure() << "no screen to capture";
    const int x0 = GetSystemMetrics(SM_XVIRTUALSCREEN), y0 = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int w = clip.right - clip.left, h = clip.bottom - clip.top;
    if (w <= 0 || h <= 0) return ::testing::AssertionFailure() << "empty clip for " << name;
    CPixelSurface actual(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            actual.SetPixelValue(x, y, screen->Pixel(clip.left - x0 + x, clip.top - y0 + y) | 0xFF000000u);
    return MatchesReferencePicture(actual, name, tolerance);
}

}  // namespace program_test
