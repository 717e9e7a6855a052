#pragma once
// The running viewer on an Xvfb server of the test program's own: the
// fixture that starts the server, the archive and the launch file, the
// user's hand through XTest and the loops that wait on the viewer's queue.
// Include it last: Xlib's macros (None, Bool, Status) would clash with the
// names of the headers before it.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/Display.h"
#include "tests/program/ProgramTestSupport.h"
#include "tests/program/ToolbarsWalk.h"
#include "tools/FixtureServer.h"
#include "viewport/ImagePanel.h"
#include "tests/platform/x11/X11TestSupport.h"
#include <X11/keysym.h>

namespace x11_program {

// The server's pixels of a screen rectangle (0x00RRGGBB), once the server
// has drawn what this connection asked for.
inline std::vector<uint32_t> SyncedScreenPixels(Display* dpy, const RECT& r) {
    XSync(dpy, False);
    return qvtest::ScreenPixels(dpy, r);
}

// Pixels as ScreenPixels gives them, written as a PNG to look at.
inline void SavePixelsPng(const std::vector<uint32_t>& pixels, int width, int height, const std::string& path) {
    if (pixels.size() != size_t(width) * size_t(height)) return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i)
            *reinterpret_cast<uint32_t*>(data + j * stride + i * 4) = pixels[size_t(j * width + i)];
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

using namespace program_test;

// The Xvfb server with two monitors, a connection of the test's own that
// plays the user, and the fixture archive with a launch file of the sample.
inline constexpr const char* kMonitors = "1920x1080+0+0*;1920x1080+1920+0";

class X11ProgramTest : public ::testing::Test {
public:
    void SetUp() override {
        auto& server = qvtest::CXvfbServer::Get();
        if (!server.Ok()) GTEST_SKIP() << "X11 backend not tested: " << server.Error();
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        setenv("QV_VIRTUAL_MONITORS", kMonitors, 1);
        ASSERT_STREQ(DisplayBackendName(), "x11");
        dpy = XOpenDisplay(server.Name().c_str());
        ASSERT_NE(dpy, nullptr);
        SFixtureOptions options;
        options.folder = QV_BUILT_SAMPLES;
        Serve(options);
        fixture = std::make_unique<CFixtureServer>(options);
        std::string error;
        ASSERT_TRUE(fixture->Start(error)) << error;
        launch = (home.Root() / "x11.qvs").string();
        ASSERT_TRUE(fixture->WriteLaunchText(launch, error)) << error;
    }
    // What a suite serves beside the sample, set before the archive starts.
    virtual void Serve(SFixtureOptions&) {}
    // A copy of the bundled samples below the test's home, for an archive
    // that keeps or adds objects of its own; empty when it cannot be made.
    std::filesystem::path CopyOfTheSamples(const char* name) {
        const std::filesystem::path study = home.Root() / name;
        std::error_code ec;
        std::filesystem::copy(QV_BUILT_SAMPLES, study, std::filesystem::copy_options::recursive, ec);
        EXPECT_FALSE(ec) << ec.message();
        return ec ? std::filesystem::path() : study;
    }
    void TearDown() override {
        fixture.reset();
        if (dpy) XCloseDisplay(dpy);
    }

    Display* dpy = nullptr;
    std::unique_ptr<CFixtureServer> fixture;
    CViewerHome home;
    std::string launch;
};

// The sample study as it is served.
class ProgramX11 : public X11ProgramTest {};

// The user's pointer through the X server: XTest input, which the viewer
// reads from its connection; each step waits until the viewer has seen it.
class CXTestHand final : public IUserHand {
public:
    CXTestHand(Display* dpy, CProgram& program) : m_dpy(dpy), m_program(program) {}
    void Move(POINT screen) override {
        XTestFakeMotionEvent(m_dpy, -1, screen.x, screen.y, 0);
        XSync(m_dpy, False);
        EXPECT_TRUE(Until([&] {
            POINT at{};
            GetCursorPos(&at);
            return at.x == screen.x && at.y == screen.y;
        })) << "the pointer reaches " << screen.x << "," << screen.y;
    }
    void Button(UINT button, bool down) override {
        XTestFakeButtonEvent(m_dpy, button == VK_RBUTTON ? 3 : 1, down ? True : False, 0);
        XSync(m_dpy, False);
        EXPECT_TRUE(Until([&] { return ((GetKeyState(int(button)) & 0x8000) != 0) == down; }))
            << "the button " << (down ? "press" : "release") << " arrives";
    }
    // Waits on the viewer's queue between dispatches, as its own loop does.
    bool Until(const std::function<bool()>& done) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            PumpAsProgram(m_program);
            if (done()) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            WaitMessageTimeout(static_cast<unsigned>(std::min<long>(left.count(), 50)));
        }
    }

private:
    Display* m_dpy;
    CProgram& m_program;
};

// Dispatches the viewer's messages through the application's loop (key
// releases reach the callbacks waiting for them there) until done() or the
// time is up; waits on the message queue in between.
inline bool X11LoopUntil(CProgram& program, const std::function<bool()>& done, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (PutBackQuit(m)) return done();
            if (program.App().MessageLoop().PreTranslateMessage(m)) continue;
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (done()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        WaitMessageTimeout(static_cast<unsigned>(left.count()));
    }
}

// A key pressed and released on the server's keyboard.
inline void PressKey(Display* dpy, KeySym sym) {
    const KeyCode code = XKeysymToKeycode(dpy, sym);
    XTestFakeKeyEvent(dpy, code, True, 0);
    XTestFakeKeyEvent(dpy, code, False, 0);
    XSync(dpy, False);
}

// The sample's CT panel (40 slices) of the running viewer.
inline CImagePanel* X11CtPanel(CProgram& program) {
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        std::string modality;
        if (series.images.size() != 40 || !series.images[0]->GetTagString(0x00080060, modality) || modality != "CT")
            continue;
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        return cell ? &static_cast<CImageCellPanel*>(cell->GetContent())->Panel() : nullptr;
    }
    return nullptr;
}

// A pixel of the server's screen, as the pixel readers of the shared
// test helpers take it (0 off the screen).
inline std::function<uint32_t(int, int)> ServerPixel(Display* dpy) {
    return [dpy](int x, int y) {
        const std::vector<uint32_t> px = qvtest::ScreenPixels(dpy, RECT{x, y, x + 1, y + 1});
        return px.empty() ? 0u : px[0];
    };
}

// Every visible window paints what it has to now, without taking anything
// from the queue (the X11 steps dispatch through the viewer's own loop).
inline void PaintNow() {
    EnumWindows([](HWND hwnd) {
        if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return TRUE;
    });
}

}  // namespace x11_program
