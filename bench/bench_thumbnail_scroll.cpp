// Scrolling a strip of 500 series thumbnails by grab steps: the pointer
// pressed on the strip and moved along it (one step of 8 pixels an
// iteration, back and forth), each step painted at once; beside copying a
// picture of the same visible area onto the same window (the floor: what
// any scroll must at least put on the screen).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "layout/ThumbnailPanelWnd.h"
#include "platform/Gdi.h"
#include "platform/Graphics.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tests/viewport/TileTestSupport.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr RECT kStrip{0, 0, 1240, 300};
constexpr int kStep = 8;

int SeriesCount() {
    const char* given = std::getenv("QV_BENCH_STRIP_SERIES");
    const int n = given != nullptr ? std::atoi(given) : 500;
    return n > 0 && n <= 20000 ? n : 500;
}

// One study of n series of one image each, every picture a colour of its series.
struct SStripWorld final : IThumbnailSource {
    explicit SStripWorld(int n) {
        for (int i = 0; i < n; ++i) {
            const std::string uid = "1.2.826.0.1.3680043.10.1217.55." + std::to_string(i + 1);
            DicomObjectInfo info;
            info.seriesInstanceUid = uid;
            CDcvGroup* group = study->FindOrCreateGroup(info);
            SImageShape shape(8, 8);
            shape.name = uid;
            TestImage image = MakeImage(shape);
            group->AppendImage(image.get());
            image->SetGroup(group);
            images.push_back(std::move(image));
            groups.push_back(group);
        }
        patient.key = &patient;
        SThumbnailStudyEntry entry;
        entry.key = study.get();
        entry.study = study.get();
        entry.title = "QV^Bench";
        patient.studies = {entry};
    }
    std::vector<SThumbnailPatientEntry> Patients() override { return {patient}; }
    bool RenderPicture(CDcvImage& image, gfx::CBitmap& into) override {
        const auto* group = image.GetGroup();
        size_t index = 0;
        while (index < groups.size() && groups[index] != group) ++index;
        gfx::CGraphics g(into);
        gfx::Color c;
        c.argb = 0xFF000000u | static_cast<uint32_t>((index * 2654435761u) & 0xFFFFFFu);
        g.Clear(c);
        return true;
    }
    std::string GroupHeader(CDcvGroup& group, CDcvImage*) override {
        return "Series " + std::to_string(group.GetImageCount());
    }
    bool PlaceGroup(CDcvGroup&, CGridCell*, int) override { return false; }
    bool ShowImageInCell(CDcvImage&, CGridCell*) override { return false; }
    CGridCell* CellAtScreenPoint(POINT) override { return nullptr; }

    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
    std::vector<TestImage> images;
    std::vector<CDcvGroup*> groups;
    SThumbnailPatientEntry patient;
};

void Drain() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

// The strip beside the grid of a frame, on the headless screen.
struct SStripBench {
    SStripBench() : world(SeriesCount()) {
        CWindowObject::EnsureClass("QvBenchStripHost");
        host.CreateEx(0, "QvBenchStripHost", "", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kStrip, nullptr);
        SThumbnailSettings settings;
        settings.horizontalStrip = true;
        panel = std::make_unique<CTHPanelStudy>(&world, &metrics, settings);
        panel->Create(host.GetSafeHwnd(), kStrip);
        panel->Refresh();
        Drain();
        UpdateWindow(panel->GetSafeHwnd());
    }
    ~SStripBench() {
        panel.reset();
        host.DestroyWindow();
    }
    SStripWorld world;
    CToolbarMetrics metrics{nullptr, 32, 3, 0.75f, 0.48f};
    CWindowObject host;
    std::unique_ptr<CTHPanelStudy> panel;
};

LPARAM At(int x, int y) { return MAKELPARAM(x, y); }

void BM_GrabScrollStep(benchmark::State& state) {
    SStripBench b;
    HWND w = b.panel->GetSafeHwnd();
    const int y = kStrip.bottom / 2;
    // Pressed, then moved along the strip past the press threshold on the
    // driven clock: the strip is grabbed.
    SetDrivenClock(true);
    int x = kStrip.right - 40;
    SendMessage(w, WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
    AdvanceDrivenClock(200);
    x -= 20;
    SendMessage(w, WM_MOUSEMOVE, MK_LBUTTON, At(x, y));
    int direction = -1, steps = 0;
    int64_t scrolled = 0, moves = 0;
    const int travel = kStrip.right - 80;
    for (auto _ : state) {
        x += direction * kStep;
        if (++steps * kStep >= travel) {
            steps = 0;
            direction = -direction;
        }
        const int before = b.panel->ScrollOffset();
        SendMessage(w, WM_MOUSEMOVE, MK_LBUTTON, At(x, y));
        UpdateWindow(w);
        scrolled += b.panel->ScrollOffset() != before;
        ++moves;
    }
    // Every step moved the strip (a step that did not would only time a move).
    state.counters["scrolled_share"] = moves > 0 ? static_cast<double>(scrolled) / static_cast<double>(moves) : 0.0;
    SendMessage(w, WM_LBUTTONUP, 0, At(x, y));
    SetDrivenClock(false);
    state.counters["thumbnails"] = static_cast<double>(b.panel->GroupItems().size());
    state.counters["content_px"] = static_cast<double>(b.panel->ContentLength());
}
BENCHMARK(BM_GrabScrollStep)->Unit(benchmark::kMicrosecond);

void BM_BlitVisibleArea(benchmark::State& state) {
    SStripBench b;
    HWND w = b.panel->GetSafeHwnd();
    gfx::CBitmap picture(kStrip.right, kStrip.bottom);
    {
        gfx::CGraphics g(picture);
        g.Clear(gfx::Color::FromCOLORREF(RGB(40, 40, 40)));
    }
    for (auto _ : state) {
        HDC dc = GetDC(w);
        {
            gfx::CGraphics screen(dc);
            screen.DrawImage(picture, 0, 0);
        }
        ReleaseDC(w, dc);
    }
}
BENCHMARK(BM_BlitVisibleArea)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
