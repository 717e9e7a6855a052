// Presenting a window's pixels to an X server (an Xvfb of its own; a real
// one through QV_BENCH_DISPLAY=:0): a full 1920x1080 frame and a damaged rectangle of 10 %
// of it: from a window surface that is itself a shared segment (the way
// the backend takes on a local server), by copying into a shared segment,
// by plain XPutImage (the fallback for remote servers) and by Cairo's Xlib
// surface (the alternative), each beside a memcpy of the same bytes. Frames per second
// are the items per second of wall time (the server does most of the work);
// every present waits until the server has drawn.
#include <benchmark/benchmark.h>

#include <cairo-xlib.h>
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Gdi.h"
#include "platform/X11Present.h"
#include "tests/platform/x11/XvfbServer.h"

namespace {

constexpr int kW = 1920, kH = 1080;
// 608 x 341 = 10.0 % of the frame.
constexpr RECT kDamage{400, 300, 400 + 608, 300 + 341};

struct SServer {
    Display* dpy = nullptr;
    Window win = 0;
    CPixelSurface surface{kW, kH};
    SServer() {
        const char* given = std::getenv("QV_BENCH_DISPLAY");
        std::string name = given && *given ? given : qvtest::CXvfbServer::Get().Name();
        dpy = XOpenDisplay(name.c_str());
        if (!dpy) return;
        X11InstallErrorHandler();
        XSetWindowAttributes a{};
        a.override_redirect = True;
        win = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, kW, kH, 0, DefaultDepth(dpy, 0), InputOutput,
                            DefaultVisual(dpy, 0), CWOverrideRedirect, &a);
        XMapRaised(dpy, win);
        XSync(dpy, False);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                reinterpret_cast<uint32_t*>(surface.Row(y))[x] = 0xFF000000u | static_cast<uint32_t>(x * y);
        surface.MarkDirty();
    }
};
SServer& Server() {
    static SServer s;
    return s;
}

int64_t Bytes(const RECT& r) { return static_cast<int64_t>(r.Width()) * r.Height() * 4; }

void Memcpy(benchmark::State& state, RECT r) {
    auto& s = Server();
    std::vector<uint8_t> dst(static_cast<size_t>(kW) * kH * 4);
    for (auto _ : state) {
        for (int y = r.top; y < r.bottom; ++y)
            std::memcpy(dst.data() + (static_cast<size_t>(y) * kW + static_cast<size_t>(r.left)) * 4,
                        s.surface.Row(y) + r.left * 4, static_cast<size_t>(r.Width()) * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * Bytes(r));
}

void Present(benchmark::State& state, RECT r, CX11Presenter::EMode mode) {
    auto& s = Server();
    if (!s.dpy) {
        state.SkipWithError("no X server");
        return;
    }
    if (mode == CX11Presenter::kSharedMemory && !CX11Presenter::SharedMemoryUsable(s.dpy)) {
        state.SkipWithError("MIT-SHM not usable");
        return;
    }
    CX11Presenter p(s.dpy, s.win, DefaultVisual(s.dpy, 0), DefaultDepth(s.dpy, 0), mode);
    for (auto _ : state) p.Present(s.surface, r);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * Bytes(r));
}

// The way the backend presents on a local server: the window's surface is
// itself the shared segment, so nothing is copied on this side.
void PresentShared(benchmark::State& state, RECT r) {
    auto& s = Server();
    if (!s.dpy) {
        state.SkipWithError("no X server");
        return;
    }
    std::mutex connection;
    auto shared = X11CreateSharedSurface(s.dpy, kW, kH, [&](const std::function<void()>& f) {
        std::lock_guard lock(connection);
        f();
    });
    if (!shared) {
        state.SkipWithError("MIT-SHM not usable");
        return;
    }
    for (int y = 0; y < kH; ++y) std::memcpy(shared->Row(y), s.surface.Row(y), static_cast<size_t>(kW) * 4);
    CX11Presenter p(s.dpy, s.win, DefaultVisual(s.dpy, 0), DefaultDepth(s.dpy, 0), CX11Presenter::kSharedMemory);
    for (auto _ : state) p.Present(*shared, r);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * Bytes(r));
}

void CairoXlib(benchmark::State& state, RECT r) {
    auto& s = Server();
    if (!s.dpy) {
        state.SkipWithError("no X server");
        return;
    }
    cairo_surface_t* target = cairo_xlib_surface_create(s.dpy, s.win, DefaultVisual(s.dpy, 0), kW, kH);
    auto* source = static_cast<cairo_surface_t*>(s.surface.CairoSurface());
    for (auto _ : state) {
        cairo_t* cr = cairo_create(target);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        XSync(s.dpy, False);
    }
    cairo_surface_destroy(target);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * Bytes(r));
}

const RECT kFull{0, 0, kW, kH};
BENCHMARK_CAPTURE(Memcpy, full_1080p, kFull)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(PresentShared, full_1080p_shm_surface, kFull)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Present, full_1080p_shm_copy, kFull, CX11Presenter::kSharedMemory)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Present, full_1080p_putimage, kFull, CX11Presenter::kPutImage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(CairoXlib, full_1080p_cairo_xlib, kFull)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Memcpy, damaged_10pct, kDamage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(PresentShared, damaged_10pct_shm_surface, kDamage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Present, damaged_10pct_shm_copy, kDamage, CX11Presenter::kSharedMemory)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(Present, damaged_10pct_putimage, kDamage, CX11Presenter::kPutImage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(CairoXlib, damaged_10pct_cairo_xlib, kDamage)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
