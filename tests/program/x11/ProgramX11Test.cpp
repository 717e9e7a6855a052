// The sample study from the fixture archive on the X11 backend: the viewer
// runs in-process with its windows on an Xvfb server (two monitors side by
// side), and the server's own screen shows the CT tile as the imaging layer
// renders it. Skipped with a message where Xvfb cannot start.

#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "tests/documents/TilePixels.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/FixtureServer.h"
#include "viewport/ImagePanel.h"
// Last: Xlib's macros (None, Bool, Status) would clash with the names above.
#include "tests/platform/x11/X11TestSupport.h"

namespace {

using namespace program_test;

TEST(ProgramX11, TheServersScreenShowsTheStudyFromTheArchive) {
    auto& server = qvtest::CXvfbServer::Get();
    if (!server.Ok()) GTEST_SKIP() << "X11 backend not tested: " << server.Error();
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    setenv("QV_VIRTUAL_MONITORS", "1920x1080+0+0*;1920x1080+1920+0", 1);
    ASSERT_STREQ(DisplayBackendName(), "x11");
    Display* dpy = XOpenDisplay(server.Name().c_str());
    ASSERT_NE(dpy, nullptr);

    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    CFixtureServer fixture(options);
    std::string error;
    ASSERT_TRUE(fixture.Start(error)) << error;
    CViewerHome home;
    const std::string launch = (home.Root() / "x11.qvs").string();
    ASSERT_TRUE(fixture.WriteLaunchText(launch, error)) << error;

    int worst = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        CGridCell* cell = nullptr;
        for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
            std::string modality;
            if (series.images.size() == 40 && series.images[0]->GetTagString(0x00080060, modality) && modality == "CT")
                cell = program.Hanging()->FindCell(series.studyId, series.series);
        }
        EXPECT_NE(cell, nullptr);
        if (!cell) return true;
        CTileView& view = *static_cast<CImageCellPanel*>(cell->GetContent())->Panel().GetFirstView();
        CTileImg* tile = view.GetTile();
        // The middle of the image on the server's screen against the reference.
        auto differ = [&] {
            EnumWindows([](HWND hwnd) {
                if (IsWindowVisible(hwnd)) RedrawWindow(hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
                return TRUE;
            });
            const auto px = tile_pixels::CaptureView(view);
            if (!px->rendered) return 256;
            const int w = tile->m_sizeDisplayed.cx, h = tile->m_sizeDisplayed.cy;
            const RECT middle{px->screen.left + tile->m_ptOrigin.x + w / 3, px->screen.top + tile->m_ptOrigin.y + h / 3,
                              px->screen.left + tile->m_ptOrigin.x + 2 * w / 3,
                              px->screen.top + tile->m_ptOrigin.y + 2 * h / 3};
            XSync(dpy, False);
            const std::vector<uint32_t> shown = qvtest::ScreenPixels(dpy, middle);
            if (shown.size() != size_t(middle.Width() * middle.Height())) return 256;
            int d = 0;
            for (int y = 0; y < middle.Height(); ++y)
                for (int x = 0; x < middle.Width(); ++x)
                    d = std::max(d, tile_pixels::MaxChannelDifference(
                                        shown[size_t(y * middle.Width() + x)],
                                        px->Reference(middle.left - px->screen.left + x, middle.top - px->screen.top + y)));
            return d;
        };
        // The pixels reach the server with the next presents.
        EXPECT_TRUE(qvtest::PumpUntil([&] { return (worst = differ()) <= 1; })) << "worst difference " << worst;
        return true;
    };
    const SViewerRun run = RunViewer({launch}, EUntil::Loaded, {}, hooks);
    EXPECT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_LE(worst, 1);
    XCloseDisplay(dpy);
}

}  // namespace
