// A declared dialog of 40 controls (ten rows of a label and three buttons
// over proportional columns) resized by one step: the grid measured, every
// control moved and sized, the window drawn anew into its back buffer and
// shown. Beside it, the grid arithmetic of the same 40 cells alone (the
// floor: what laying out costs without windows and painting).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "settings/ColorSettings.h"
#include "widgets/FloatingWindow.h"
#include "widgets/IconManager.h"
#include "widgets/ToolbarMetrics.h"

namespace {

constexpr int kRows = 10, kColumns = 4;

void FillGrid(SUILayoutGrid& grid) {
    grid.AddColumn(3, 0, 0);
    for (int c = 1; c < kColumns; ++c) grid.AddColumn(2, 1, 1.5f);
    for (int r = 0; r < kRows; ++r) grid.AddRow(1, 0, 0);
}

class CFortyControls final : public CTQFloatingWindow {
public:
    explicit CFortyControls(IToolbarMetrics* metrics) : CTQFloatingWindow(metrics) {
        FillGrid(Grid());
        for (int r = 0; r < kRows; ++r) {
            AddStaticLabelText("Setting " + std::to_string(r), SLabelStyle{}, Grid().GetCellPath(0, r));
            for (int c = 1; c < kColumns; ++c)
                AddCommandButton("Choice " + std::to_string(c), -1, Grid().GetCellPath(c, r), {});
        }
    }
    int CalcWidth() override { return GetMetrics()->Scale(14.0f); }
    int CalcHeight() override { return GetMetrics()->Scale(12.5f); }
};

void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

void BM_FortyControlDialogResizeStep(benchmark::State& state) {
    ColorSet colors;
    LoadDefaultColors(colors);
    CreateIconManager(&colors);
    CToolbarMetrics metrics(&colors, 32, 4, 0.75f, 0.48f);
    {
        CFortyControls dialog(&metrics);
        dialog.Create(nullptr, CTQFloatingWindow::kMovable | CTQFloatingWindow::kResizable);
        dialog.Layout();
        ShowWindow(dialog.GetSafeHwnd(), SW_SHOWNA);
        Pump();
        RECT r{};
        GetWindowRect(dialog.GetSafeHwnd(), &r);
        int step = 0;
        for (auto _ : state) {
            // One step of a border drag: 8 pixels wider or back, then drawn.
            const int width = r.right - r.left + ((step++ & 1) ? 0 : 8);
            SetWindowPos(dialog.GetSafeHwnd(), nullptr, 0, 0, width, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            UpdateWindow(dialog.GetSafeHwnd());
            Pump();
        }
        state.counters["controls"] = static_cast<double>(dialog.Controls().size());
        state.counters["back buffer builds"] = dialog.BackBufferBuilds();
    }
    FreeIconManager();
}
BENCHMARK(BM_FortyControlDialogResizeStep)->Unit(benchmark::kMicrosecond);

void BM_FortyCellGridArithmetic(benchmark::State& state) {
    SUILayoutGrid grid;
    FillGrid(grid);
    std::unique_ptr<SUICellPath> paths[kRows * kColumns];
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c) paths[r * kColumns + c] = grid.GetCellPath(c, r);
    SUILayoutGrid::SCursor root;
    root.grid = &grid;
    root.x = 0.5f, root.y = 1.45f, root.height = 11.0f;
    int step = 0;
    for (auto _ : state) {
        root.width = 13.0f + ((step++ & 1) ? 0.0f : 0.25f);
        grid.Measure(false);
        float sum = 0;
        for (const auto& path : paths) sum += SUILayoutGrid::FollowPath(root, path.get()).width;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_FortyCellGridArithmetic)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
