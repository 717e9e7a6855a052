// The program's own hosts of the viewport and its image stream, end to end
// on the headless display against a fixture archive of its own: a press
// makes a panel the active one (its first tile is the active tile whose
// window the toolbars follow), a key typed while the pointer is over another
// panel pages that panel, and a study whose objects come without pixels gets
// its frames over the archive's websocket stream, by HTTP when the stream is
// off or the archive refuses it.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/program/ProgramStream.h"
#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "app/program/StatusTickHost.h"
#include "app/program/ViewportHosts.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/ImageCellPanel.h"
#include "platform/Window.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/FixtureServer.h"
#include "tools/FixtureWebSocket.h"
#include "viewport/ImagePanel.h"
#include "viewport/TileHost.h"
#include "viewport/TileImg.h"
#include "viewport/TileView.h"

namespace {

using namespace program_test;

class ProgramHostsTest : public ArchiveProgramTest {
public:
    std::string Launch(const std::string& name) { return LaunchFile(name); }
    uint64_t HttpFrames() { return Archive().Count(EFixtureKind::Frame) + Archive().Count(EFixtureKind::Wavelet); }
};

void HostsDrain() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (PutBackQuit(m)) return;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

POINT HostsCentreOf(CTileView& view) {
    RECT r{};
    GetWindowRect(view.GetSafeHwnd(), &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void HostsClick(POINT at, UINT button) {
    InjectMouseMove(at);
    InjectMouseButton(button, true);
    InjectMouseButton(button, false);
    HostsDrain();
}

void HostsKey(UINT vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
    HostsDrain();
}

// The hung panels whose series hold more than one image, longest first.
std::vector<CImagePanel*> HostsStackPanels(CProgram& program) {
    std::vector<std::pair<size_t, CImagePanel*>> found;
    for (const SDocumentSeries& series : program.Hanging()->Source().ListSeries()) {
        CGridCell* cell = program.Hanging()->FindCell(series.studyId, series.series);
        auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
        if (content && series.images.size() > 1 && content->Panel().GetFirstView())
            found.emplace_back(series.images.size(), &content->Panel());
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<CImagePanel*> panels;
    for (const auto& [size, panel] : found) panels.push_back(panel);
    return panels;
}

// A press activates a panel and its first tile; keys typed while the
// pointer is over another panel page that one and leave the active panel
// alone; the toolbars' window follows a right drag on the active tile.
TEST_F(ProgramHostsTest, PressActivatesAPanelAndKeysGoToThePanelUnderThePointer) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
        ResetInput();
        CProgramPanelHost* panels = program.PanelHost();
        CProgramTileHost* tiles = program.TileHost();
        EXPECT_EQ(GetImagePanelHost(), panels);
        EXPECT_EQ(GetTileHost(), tiles);
        if (!panels || !tiles) return true;
        const std::vector<CImagePanel*> stacks = HostsStackPanels(program);
        EXPECT_GE(stacks.size(), 2u) << "two series of several images are hung";
        if (stacks.size() < 2) return true;
        CImagePanel& first = *stacks[0];
        CImagePanel& second = *stacks[1];
        EXPECT_GE(panels->PanelCount(), 2u);
        EXPECT_EQ(panels->PanelAtScreenPoint(HostsCentreOf(*first.GetFirstView())), &first);
        EXPECT_EQ(panels->PanelAtScreenPoint(HostsCentreOf(*second.GetFirstView())), &second);
        EXPECT_EQ(panels->PanelAtScreenPoint(POINT{-5000, -5000}), nullptr);
        // The document's images by key and its series, as peers and offsets find them.
        CDcvImage* shown = second.GetFirstViewTile()->GetImage();
        EXPECT_EQ(panels->FindImageById(shown->GetObjectName() + "_" + std::to_string(shown->GetFrameNumber())),
                  shown);
        EXPECT_EQ(panels->FindImageById("no such object_1"), nullptr);
        size_t series = 0, seriesOfShown = 0;
        panels->ForEachDocumentSeries([&](CDcvGroup& group) {
            ++series;
            seriesOfShown += &group == shown->GetGroup();
        });
        EXPECT_GE(series, stacks.size());
        EXPECT_EQ(seriesOfShown, 1u);

        HostsClick(HostsCentreOf(*first.GetFirstView()), VK_LBUTTON);
        EXPECT_EQ(panels->GetActivePanel(), &first);
        EXPECT_TRUE(tiles->IsActiveTile(first.GetFirstViewTile()));
        EXPECT_FALSE(tiles->IsActiveTile(second.GetFirstViewTile()));
        EXPECT_FALSE(tiles->IsActiveTile(nullptr));

        // The focused view is the first panel's; the pointer is over the second.
        const int firstIndex = first.m_nStackIndex;
        InjectMouseMove(HostsCentreOf(*second.GetFirstView()));
        HostsDrain();
        HostsKey(VK_END);
        EXPECT_GT(second.m_nStackIndex, 0) << "End pages the panel under the pointer";
        EXPECT_EQ(first.m_nStackIndex, firstIndex) << "the focused panel keeps its image";
        EXPECT_EQ(panels->GetActivePanel(), &first) << "a key does not move the active panel";
        HostsKey(VK_HOME);
        EXPECT_EQ(second.m_nStackIndex, 0);

        // A press on the second panel moves the activity and the active tile.
        HostsClick(HostsCentreOf(*second.GetFirstView()), VK_LBUTTON);
        EXPECT_EQ(panels->GetActivePanel(), &second);
        EXPECT_TRUE(tiles->IsActiveTile(second.GetFirstViewTile()));
        EXPECT_FALSE(tiles->IsActiveTile(first.GetFirstViewTile()));

        // The toolbars follow the active tile's window.
        const POINT centre = HostsCentreOf(*second.GetFirstView());
        InjectMouseMove(centre);
        InjectMouseButton(VK_RBUTTON, true);
        HostsDrain();
        for (int i = 1; i <= 3; ++i) {
            InjectMouseMove(POINT{centre.x + 30 * i, centre.y - 20 * i});
            HostsDrain();
        }
        InjectMouseButton(VK_RBUTTON, false);
        HostsDrain();
        CTileImg* tile = second.GetFirstViewTile();
        EXPECT_EQ(tiles->ActiveWindow(), tile->GetLight().width);
        EXPECT_EQ(tiles->ActiveLevel(), tile->GetLight().centre);
        EXPECT_EQ(tiles->BatchDepth(), 0) << "every redraw batch was closed";
        // Equal light values share one look-up; it goes with its last user.
        CLightCharacteristic::SValues values, other;
        const bool made =
            tile->MakeLightValues(values, tile->GetLight().width, tile->GetLight().centre, tile->GetLight().GetCurve()) &&
            tile->MakeLightValues(other, tile->GetLight().width + 50, tile->GetLight().centre, tile->GetLight().GetCurve());
        EXPECT_TRUE(made);
        if (!made) return true;
        EXPECT_EQ(tile->GetLightCharacteristic(), tiles->AcquireLightCharacteristic(values))
            << "the tile's own look-up is the shared one";
        const size_t before = tiles->SharedLightCount();
        CLightCharacteristic* wider = tiles->AcquireLightCharacteristic(other);
        CLightCharacteristic* again = tiles->AcquireLightCharacteristic(other);
        EXPECT_EQ(wider, again);
        EXPECT_NE(wider, tile->GetLightCharacteristic());
        EXPECT_NE(wider->GetTable(), nullptr) << "built once, when first asked for";
        EXPECT_EQ(tiles->SharedLightCount(), before + 1);
        tiles->ReleaseLightCharacteristic(again);
        EXPECT_EQ(tiles->SharedLightCount(), before + 1);
        tiles->ReleaseLightCharacteristic(wider);
        EXPECT_EQ(tiles->SharedLightCount(), before);
        tiles->ReleaseLightCharacteristic(tile->GetLightCharacteristic());
        EXPECT_EQ(tiles->SharedLightCount(), before) << "the tile still uses its look-up";
        // The screen as the user sees it: the second cell active, its window changed.
        if (const std::shared_ptr<CPixelSurface> screen = CaptureScreen()) screen->SavePng("program_hosts_active.png");
        ResetInput();
        checked = true;
        return true;
    };
    const SViewerRun run = RunViewer({Launch("hosts.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(checked);
}

// The status tick runs on the program's cache and timer 1002 of its message
// window: a tick that finds the main server not due yet arms the timer, and
// the timer brings the next tick. The main server is also the prefetch
// server here (whose posts cover it), so a due tick starts nothing and
// counts from the tick.
TEST_F(ProgramHostsTest, StatusTickRunsOnTheCacheAndTheMessageWindowTimer) {
    bool checked = false;
    SViewerHooks hooks;
    hooks.atStart = [&](CProgram& program) {
        CProgramStatusTickHost* host = program.StatusTickHost();
        EXPECT_NE(host, nullptr);
        if (!host) return;
        EXPECT_TRUE(host->HasCacheManager());
        EXPECT_FALSE(host->StartCacheInfoUpload(CStatusTick::kMainServer, SStatusServer{}));
        CStatusTick& work = program.App().StatusWork();
        work.SetServer(CStatusTick::kMainServer, SStatusServer{"http", "127.0.0.1", Archive().Port(), "reader", ""});
        work.SetServer(CStatusTick::kPrefetchServer,
                       SStatusServer{"http", "127.0.0.1", Archive().Port(), "reader", ""});
        work.EnableCacheInfo(CStatusTick::kMainServer, true, 0);
        work.Tick(false);
        const uint64_t first = work.LastSent(CStatusTick::kMainServer);
        EXPECT_GT(first, 0u) << "the due upload was looked at";
        EXPECT_EQ(work.SendState(CStatusTick::kMainServer), 0) << "nothing is left running";
        work.Tick(false);  // not due within the same millisecond: the timer is armed
        MSG m;
        while (work.LastSent(CStatusTick::kMainServer) == first && !TimedOut() && GetMessage(&m, nullptr, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        EXPECT_GT(work.LastSent(CStatusTick::kMainServer), first) << "timer 1002 brought the next tick";
        work.EnableCacheInfo(CStatusTick::kMainServer, false);
        work.SetServer(CStatusTick::kPrefetchServer, SStatusServer{});
        host->KillStatusTimer();
        checked = true;
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    };
    // No study is needed: the viewer starts with its cache and ends.
    const SViewerRun run = RunViewer({}, EUntil::ProgramEnds, {}, hooks);
    EXPECT_FALSE(run.timedOut) << run.AllMessages();
    EXPECT_TRUE(checked);
}

struct SHostsStreamCase {
    const char* name;
    int streaming;        // the program's switch
    bool archiveRefuses;  // the archive drops every stream upgrade
    bool overStream;      // the frames come over the stream, none by HTTP
};

// The archive sends the study's objects without pixels: every frame is
// loaded, over the websocket stream when it is on and up, else by HTTP (with
// the stream switched off: ProgramTest's HeadersOnlyStudyGetsItsPixelsFromImagePumps).
TEST_F(ProgramHostsTest, HeadersOnlyStudyGetsItsFramesOverTheStreamOrByHttp) {
    const SHostsStreamCase cases[] = {
        {"stream on", 1, false, true},
        {"stream refused by the archive", 1, true, false},
    };
    for (const SHostsStreamCase& c : cases) {
        SCOPED_TRACE(c.name);
        CViewerHome fresh;  // an empty cache each time
        Archive().SetHeadersOnly(true);
        Archive().WebSocket().DropNextConnections(c.archiveRefuses ? 1000 : 0);
        // The archive reads what the last viewer sent until its streams end.
        ASSERT_TRUE(Archive().WebSocket().WaitFor([&] { return Archive().WebSocket().OpenStreams() == 0; },
                                                  std::chrono::seconds(60)));
        const uint64_t httpFrames = HttpFrames();
        const size_t streamRequests = Archive().WebSocket().Requests().size();
        bool allPixels = false;
        SViewerHooks hooks;
        hooks.onLoaded = [&](CProgram& program, CDicomDoc&) {
            MSG m;
            while (!TimedOut() && !(allPixels = AllImagesFinal(program)) && GetMessage(&m, nullptr, 0, 0)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
            return true;
        };
        SProgramOptions options;
        options.streaming = c.streaming;
        const SViewerRun run = RunViewer({Launch("stream.qvs")}, EUntil::Loaded, options, hooks);
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        EXPECT_GT(run.images, 0u);
        EXPECT_TRUE(allPixels) << "every image got its pixels";
        if (c.overStream) {
            EXPECT_EQ(HttpFrames(), httpFrames) << "no frame was asked for by HTTP";
            EXPECT_GT(Archive().WebSocket().Requests().size(), streamRequests);
        } else {
            EXPECT_GT(HttpFrames(), httpFrames);
            EXPECT_EQ(Archive().WebSocket().Requests().size(), streamRequests);
        }
    }
}

}  // namespace
