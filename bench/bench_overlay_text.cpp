// Corner texts of a 4 x 4 panel at 1920 x 1080: drawn per frame from cached
// layouts, beside Pango drawing the same strings directly with the same
// outline (the floor); and a 60-step window/level drag that lays out only
// the slots showing window or level, beside one that lays out every slot.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "overlays/TileTextLayout.h"
#include "platform/Graphics.h"

namespace {

constexpr int kCells = 16, kWidth = 1920 / 4, kHeight = 1080 / 4, kSteps = 60;

// The built-in corners with the study's values as fixed texts, so that every
// line has text to measure and draw without an image behind it; the
// Bottom-Right corner shows window and level, as the built-in one does.
void SetLines(CTagTextCreator& t, std::initializer_list<const char*> lines, bool live) {
    std::vector<std::unique_ptr<CTagString>> tags;
    for (const char* line : lines) {
        if (!tags.empty()) tags.push_back(std::make_unique<CTagString>(kTagEOL));
        tags.push_back(std::make_unique<CConstTag>(line));
    }
    if (live) {
        tags.push_back(std::make_unique<CTagString>(kTagWindow));
        tags.push_back(std::make_unique<CTagString>(kTagLevel));
    }
    t.SetTags(std::move(tags));
}

void LoadPanelTemplates(CTagTextCreatorSet& set) {
    set.LoadDefaults();
    SetLines(*set.GetTemplate(0, 0),
             {"QV^Sample", "ACC: QVS0001", "MRN: QV-SAMPLE-0001", "DOB: 19700101", "Series: 1", "Im: 1/40"}, false);
    SetLines(*set.GetTemplate(0, 1), {"Synthetic phantoms", "Current 1"}, false);
    SetLines(*set.GetTemplate(0, 2), {"mA:", "kVp: 120", "FOV:", "100%"}, false);
    SetLines(*set.GetTemplate(0, 3), {"W: 450", "L: 56", "Zoom: 1.30 : 1", "Chest phantom, axial 5 mm"}, true);
}

struct SPanel {
    CTagTextCreatorSet set;
    std::vector<std::unique_ptr<CTileTextLayout>> layouts;
    gfx::CBitmap bitmap{1920, 1080};
    SOverlayMetrics metrics;

    SPanel() {
        LoadPanelTemplates(set);
        for (int i = 0; i < kCells; ++i) layouts.push_back(CTileTextLayout::Create(set, 0));
    }
    void DrawAll(gfx::CGraphics& g) {
        CPangoTextGraphics surface(&g);
        for (int i = 0; i < kCells; ++i) {
            const int x = (i % 4) * kWidth, y = (i / 4) * kHeight;
            const STextRectangle rect{x + 8, y + 20, x + kWidth - 8, y + 20, x + 8, y + kHeight - 10};
            layouts[static_cast<size_t>(i)]->Draw(STagTextContext{}, surface, rect, 0, metrics, 0, 1);
        }
    }
    int Layouts() const {
        int n = 0;
        for (const auto& l : layouts) n += l->LayoutCount();
        return n;
    }
};

void BM_CornerTextsCached(benchmark::State& state) {
    SPanel panel;
    gfx::CGraphics g(panel.bitmap);
    panel.DrawAll(g);
    const int laidOut = panel.Layouts();
    for (auto _ : state) panel.DrawAll(g);
    state.counters["layouts"] = panel.Layouts() - laidOut;
}
BENCHMARK(BM_CornerTextsCached)->Unit(benchmark::kMillisecond);

// The same strings at the same places, each drawn by Pango directly with the
// same four-way outline: what a frame costs at the least.
void BM_CornerTextsPangoFloor(benchmark::State& state) {
    SPanel panel;
    gfx::CGraphics g(panel.bitmap);
    panel.DrawAll(g);
    struct SString {
        std::string text;
        float x, y;
    };
    std::vector<SString> strings;
    for (int i = 0; i < kCells; ++i)
        for (int slot = 0; slot < 4; ++slot) {
            const SDrawingBlock& block = panel.layouts[static_cast<size_t>(i)]->Slot(slot).block;
            for (const SDrawingStringLine& line : block.lines)
                for (const SDrawingString& s : line.strings)
                    if (s.width > 0)
                        strings.push_back({s.text, static_cast<float>(block.anchorX + s.x),
                                           static_cast<float>(block.anchorY + s.y - 12)});
        }
    const gfx::CFont font("Microsoft Sans Serif", panel.metrics.fontSize);
    for (auto _ : state)
        for (const SString& s : strings) {
            const gfx::CTextLine line(s.text, font);
            for (float d : {1.0f, -1.0f}) {
                line.Draw(g, gfx::PointF{s.x, s.y + d}, gfx::Color(0x80, 0, 0, 0));
                line.Draw(g, gfx::PointF{s.x + d, s.y}, gfx::Color(0x80, 0, 0, 0));
            }
            line.Draw(g, gfx::PointF{s.x, s.y}, gfx::Color(255, 255, 255));
        }
    state.counters["strings"] = static_cast<double>(strings.size());
}
BENCHMARK(BM_CornerTextsPangoFloor)->Unit(benchmark::kMillisecond);

// A window/level drag of 60 steps over every cell (the panel's tiles follow
// the dragged one): each step tells the window and level changed.
void BM_WindowLevelDrag(benchmark::State& state) {
    const bool everySlot = state.range(0) != 0;
    SPanel panel;
    gfx::CGraphics g(panel.bitmap);
    panel.DrawAll(g);
    int laidOut = 0;
    for (auto _ : state) {
        const int before = panel.Layouts();
        for (int step = 0; step < kSteps; ++step) {
            for (auto& layout : panel.layouts) {
                if (everySlot) {
                    layout->InvalidateAll();
                } else {
                    layout->InvalidateLine(kDependencyWindow);
                    layout->InvalidateLine(kDependencyLevel);
                }
            }
            panel.DrawAll(g);
        }
        laidOut = panel.Layouts() - before;
    }
    state.counters["relayouts"] = laidOut;
}
BENCHMARK(BM_WindowLevelDrag)->Arg(0)->Arg(1)->ArgName("everySlot")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
