// Activating cells: the viewer program runs in-process on two headless
// monitors with a 500-slice CT from the fixture archive stacked into each
// of 16 cells (4 x 2 on each monitor). One step makes the next cell active
// as a click does (the cell through its page, the active panel with its
// load priorities, the command groups, the toolbars) and then paints what
// that invalidated. Beside it the floor: the same two panels invalidated
// and painted alone, with no activation. Goal: one 60 Hz frame a step.

#include <benchmark/benchmark.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program/Program.h"
#include "app/program/ViewportHosts.h"
#include "app/shell/QVApp.h"
#include "bench/BenchSlices.h"
#include "commands/Macro.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHanging.h"
#include "layout/GridCell.h"
#include "layout/GridCollection.h"
#include "layout/GridPage.h"
#include "layout/ImageCellPanel.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "tools/FixtureServer.h"
#include "tools/SampleStudy.h"
#include "viewport/ImagePanel.h"

namespace fs = std::filesystem;

namespace {


struct SBenchStudy {
    fs::path root;
    std::unique_ptr<CFixtureServer> fixture;
};

SBenchStudy& Study() {
    static SBenchStudy study = [] {
        SBenchStudy s;
        char dir[] = "/tmp/qvbenchactiveXXXXXX";
        s.root = mkdtemp(dir) ? dir : "/tmp/qvbenchactive";
        const SSampleStudy written = WriteSampleCT((s.root / "study").string(), BenchSliceCount());
        if (!written.error.empty() || written.files.empty()) std::abort();
        SFixtureOptions options;
        options.folder = (s.root / "study").string();
        s.fixture = std::make_unique<CFixtureServer>(options);
        std::string error;
        if (!s.fixture->Start(error)) std::abort();
        setenv("QV_DISPLAY", "headless", 1);
        if (!SetVirtualMonitorsFromText("1280x1024+0+0*;1280x1024+1280+0")) std::abort();
        for (const char* var : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            const fs::path sub = s.root / var;
            fs::create_directories(sub);
            setenv(var, sub.c_str(), 1);
        }
        return s;
    }();
    return study;
}

void RunText(CProgram& program, const std::string& text) {
    Corvane::CMacroData macro;
    macro.ParseText(text, program.App().Commands());
    for (const Corvane::SCommandData& step : macro.Steps())
        if (step.command) step.command->Run(step.data.Get());
}

void Drain() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Paints what is invalid in the main frames, as their next frame would.
void PaintInvalid(CProgram& program) {
    for (HWND frame : program.Frames().MainFrameWindows())
        RedrawWindow(frame, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Loads the study, cuts both pages 4 x 2 with the CT in every cell, then
// runs `measure` over the 16 cells (their panels in page order).
void WithSixteenCells(benchmark::State& state,
                      const std::function<void(CProgram&, const std::vector<CGridCell*>&)>& measure) {
    SBenchStudy& study = Study();
    const std::string launch = (study.root / "bench.qvs").string();
    std::string error;
    if (!study.fixture->WriteLaunchText(launch, error)) {
        state.SkipWithError("no launch file");
        return;
    }
    CProgram program;
    bool ran = false;
    program.SetLoadedListener([&](CDicomDoc&) {
        program.Post([&] {
            RunText(program, "SetGridMode( 4, 2, 0);");
            Drain();
            const std::vector<SDocumentSeries> series = program.Hanging()->Source().ListSeries();
            std::vector<CGridCell*> cells;
            program.Frames().Collection().ForEachShownPage([&](CGridPage& page) {
                for (const auto& cell : page.Cells()) cells.push_back(cell.get());
            });
            for (CGridCell* cell : cells)
                if (!series.empty()) program.Hanging()->StackInCell(*cell, {series.front()}, 0);
            Drain();
            PaintInvalid(program);
            if (cells.size() == 16) {
                measure(program, cells);
                ran = true;
            }
            PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
        });
    });
    program.SetMessageListener([&](const std::string&, const std::string&) {
        PostMessage(program.App().MessageWindow()->Handle(), WM_CLOSE, 0, 0);
    });
    if (!program.Start({"qvstation"})) {
        state.SkipWithError("the viewer did not start");
        return;
    }
    program.Post([&] { program.OpenFile(launch); });
    program.Run();
    program.Shutdown();
    if (!ran) state.SkipWithError("the 16 cells were not made");
}

CImagePanel* PanelOf(CGridCell* cell) {
    auto* content = cell ? dynamic_cast<CImageCellPanel*>(cell->GetContent()) : nullptr;
    return content ? &content->Panel() : nullptr;
}

void BM_ActivateEachOfSixteenCells(benchmark::State& state) {
    WithSixteenCells(state, [&](CProgram& program, const std::vector<CGridCell*>& cells) {
        size_t next = 0;
        for (auto _ : state) {
            cells[next % cells.size()]->Activate(true);
            PaintInvalid(program);
            ++next;
        }
        // Every activation reached the panel host.
        if (program.PanelHost()->GetActivePanel() != PanelOf(cells[(next - 1) % cells.size()]))
            state.SkipWithError("the last cell's panel is not the active one");
    });
}

void BM_RepaintTheTwoPanelsAlone(benchmark::State& state) {
    WithSixteenCells(state, [&](CProgram& program, const std::vector<CGridCell*>& cells) {
        size_t next = 1;
        for (auto _ : state) {
            CImagePanel* was = PanelOf(cells[(next - 1) % cells.size()]);
            CImagePanel* now = PanelOf(cells[next % cells.size()]);
            if (was) was->InvalidatePanel();
            if (now) now->InvalidatePanel();
            PaintInvalid(program);
            ++next;
        }
    });
}

}  // namespace

BENCHMARK(BM_ActivateEachOfSixteenCells)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(160);
BENCHMARK(BM_RepaintTheTwoPanelsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(160);

int main(int argc, char** argv) {
    OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
