// The costs the links and spine labels add to reading:
// - a wheel step on one of four linked 2000-image panels (the link's search
//   for the nearest slice in the other three, their show and the repaint of
//   all four), beside the same four panels each stepped by its own wheel
//   message with no link (the floor: the same showing and painting, no
//   search);
// - a step of the 3D cursor over one of them: the other three find, show
//   and mark their slice nearest the point, beside moving them straight to
//   those slices (both repainted);
// - bringing 24 spine label groups to every image of four 500-image panels
//   (`CSpnLabels::UpdateAll`).
// (Cutting a series into stacks beside the geometric sort is bench_study's.)

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "annotations/AnnSpnLabel.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "bench/ViewportBenchSupport.h"
#include "overlays/SmartLinks.h"
#include "overlays/SpineLabels.h"
#include "viewport/SmartLink.h"
#include "viewport/TileAnnotationFactory.h"
#include "viewport/TileView.h"

namespace {

// An axial CT slice of side x side 0.7 mm pixels in frame "F1" at height z,
// its pixels shared with every other slice of the bench.
CDcvImage* NewAxialSlice(int side, double z, int index, const std::shared_ptr<uint16_t[]>& pixels) {
    DicomObjectInfo info;
    info.columns = info.rows = static_cast<uint16_t>(side);
    info.bitsStored = 12;
    info.sopInstanceUid = "1.2.3." + std::to_string(index);
    info.sopClassUid = "1.2.840.10008.5.1.4.1.1.2";
    info.frameOfReferenceUid = "F1";
    info.frame.validFields |= FrameInfo::kPixelSpacing | FrameInfo::kImagePosition | FrameInfo::kImageOrientation;
    info.frame.pixelSpacingX = info.frame.pixelSpacingY = 0.7;
    info.frame.position = {-0.35 * side, -0.35 * side, z};
    info.frame.orientation = {1, 0, 0, 0, 1, 0};
    auto* image = new CDcvImage();
    image->InitFromObject(nullptr, "obj", info);
    image->SetNumbers("1", std::to_string(index + 1), 0, 1);
    image->InitGeometry(info, 0, 0, false);
    SImportedFrame frame;
    frame.bytes = pixels;
    frame.byteSize = int64_t{side} * side * 2;
    frame.width = frame.height = side;
    frame.bitsStored = 12;
    CImportedPixelsFactory factory;
    IImagePixels* attached = factory.CreateFramePixels(frame);
    image->AttachDicomImage(attached);
    attached->Release();
    return image;
}

std::shared_ptr<uint16_t[]> SharedPixels(int side) {
    std::shared_ptr<uint16_t[]> pixels(new uint16_t[static_cast<size_t>(side) * side]);
    for (int64_t i = 0; i < int64_t{side} * side; ++i) pixels[static_cast<size_t>(i)] = uint16_t((i % side + i / side) & 4095);
    return pixels;
}

struct SSetFactory final : ITileAnnotationFactory {
    std::unique_ptr<ITileAnnotations> MakeAnnotations(CTileImg& tile) override {
        return std::make_unique<CAnnotationSet>(&tile);
    }
};

struct SAnnotationHost final : IAnnotationHost {
    SAnnotationSettings GetSettings() const override { return {}; }
    ISpineLabelRegistry* GetSpineLabels() override { return registry; }
    ISpineLabelRegistry* registry = nullptr;
};

// Four stack panels in a 2 x 2 of a 1920 x 1080 screen, each over `count`
// axial slices covering the same heights with its own slice distance, so
// that a linked step searches for a different slice in each.
struct SFourPanels {
    class CPanelHost final : public IImagePanelHost {
    public:
        ISmartLink* CreateSmartLink(CImagePanel&) override { return list ? list->CreateLink() : nullptr; }
        CSmartLinkList* list = nullptr;
    };

    CBenchImagingHost imaging;
    DefaultTileHost host;
    CPanelHost panelHost;
    SSetFactory annotations;
    std::vector<CDcvImage*> images;
    std::array<std::unique_ptr<CImagePanel>, 4> panels;
    std::unique_ptr<CSmartLinkList> links;

    SFourPanels(int count, int side, bool withAnnotations) {
        SetImagingHost(&imaging);
        SetTileHost(&host);
        SetImagePanelHost(&panelHost);
        if (withAnnotations) SetTileAnnotationFactory(&annotations);
        StartBenchRenderPool();
        const auto pixels = SharedPixels(side);
        const double distances[4] = {1.0, 0.75, 1.25, 0.5};
        for (int p = 0; p < 4; ++p) {
            auto& panel = panels[static_cast<size_t>(p)];
            panel = std::make_unique<CImagePanel>();
            panel->m_nDisplayState = 3;
            panel->Create(nullptr, RECT{960 * (p % 2), 540 * (p / 2), 960 * (p % 2 + 1), 540 * (p / 2 + 1)});
            for (int i = 0; i < count; ++i) {
                const double z = distances[p] * (i - count / 2);
                CDcvImage* image = NewAxialSlice(side, z, p * count + i, pixels);
                images.push_back(image);
                auto tile = std::make_unique<CTileImg>();
                tile->AttachImage(image, panel.get());
                panel->AddTile(std::move(tile));
            }
            panel->m_bIsStack = 1;
            panel->SetTileMode(1, 1, 0, true, false);
            panel->ScrollToImage(count / 2, true, 0, false);
        }
        DrainBenchMessages();
    }
    ~SFourPanels() {
        if (links) links->DeleteLinkAt(-1);
        links.reset();
        for (auto& panel : panels) panel.reset();
        DrainBenchMessages();
        for (CDcvImage* image : images) image->Release();
        SetTileAnnotationFactory(nullptr);
        SetImagePanelHost(nullptr);
        SetTileHost(nullptr);
        SetImagingHost(nullptr);
    }
    SFourPanels(const SFourPanels&) = delete;
    SFourPanels& operator=(const SFourPanels&) = delete;

    std::vector<CImagePanel*> Panels() const {
        std::vector<CImagePanel*> out;
        for (const auto& panel : panels) out.push_back(panel.get());
        return out;
    }
    // All four in one link, the first by coordinates and the rest joining it.
    bool Link() {
        SSmartLinkServices services;
        services.pagePanels = [this] { return Panels(); };
        links = std::make_unique<CSmartLinkList>(services);
        panelHost.list = links.get();
        for (int p = 1; p < 4; ++p)
            if (!LinkPanels(*panels[0], *panels[static_cast<size_t>(p)])) return false;
        DrainBenchMessages();
        return true;
    }
    static void Wheel(CImagePanel& panel, int delta) {
        HWND view = panel.GetFirstView()->GetSafeHwnd();
        SendMessage(view, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint16_t>(delta)) << 16, 0);
    }
    void Repaint() {
        for (auto& panel : panels) UpdateWindow(panel->GetSafeHwnd());
    }
};

// Steps back and forth over the middle 200 slices of the first panel.
int NextDelta(const CImagePanel& panel, int count, int delta) {
    if (panel.m_nStackIndex >= count / 2 + 100) return 120;
    if (panel.m_nStackIndex <= count / 2 - 100) return -120;
    return delta;
}

void BM_LinkedWheelStep(benchmark::State& state) {
    constexpr int kCount = 2000;
    SFourPanels world(kCount, 256, false);
    if (!world.Link()) {
        state.SkipWithError("the four panels did not link");
        return;
    }
    int delta = -120;
    const int64_t before = world.panels[1]->m_nStackIndex;
    for (auto _ : state) {
        delta = NextDelta(*world.panels[0], kCount, delta);
        SFourPanels::Wheel(*world.panels[0], delta);
        world.Repaint();
    }
    // The members followed: a link that moved nothing measured nothing.
    if (world.panels[1]->m_nStackIndex == before && state.iterations() > 1)
        state.SkipWithError("the linked panels did not follow");
    state.SetLabel("4 linked panels of 2000");
}

void BM_FourUnlinkedWheelSteps(benchmark::State& state) {
    constexpr int kCount = 2000;
    SFourPanels world(kCount, 256, false);
    int delta = -120;
    for (auto _ : state) {
        delta = NextDelta(*world.panels[0], kCount, delta);
        for (auto& panel : world.panels) SFourPanels::Wheel(*panel, delta);
        world.Repaint();
    }
    state.SetLabel("floor: each panel stepped alone");
}

// The 3D cursor dragged over the first panel: each step every other panel
// finds its slice nearest the point (`ShowPoint`, what the program's
// navigation runs on the panels on show), marks it and repaints; beside the
// same panels moved straight to those slices and repainted (the floor).
// The goal is a 60 Hz frame (16.7 ms) a step.
void BM_MagicCrossStep(benchmark::State& state) {
    constexpr int kCount = 2000;
    SFourPanels world(kCount, 256, false);
    const bool search = state.range(0) != 0;
    const double distances[4] = {1.0, 0.75, 1.25, 0.5};
    double z = 0.0, dz = -1.0;
    int shown = 0;
    for (auto _ : state) {
        if (z <= -100.0) dz = 1.0;
        if (z >= 100.0) dz = -1.0;
        z += dz;
        for (size_t p = 1; p < 4; ++p) {
            CImagePanel& panel = *world.panels[p];
            if (search) {
                shown += panel.ShowPoint("F1", {0.0, 0.0, z}) ? 1 : 0;
            } else {
                panel.ScrollToImage(int64_t(std::lround(z / distances[p])) + kCount / 2, true, 0, false);
                ++shown;
            }
        }
        world.Repaint();
    }
    if (shown != 3 * int(state.iterations())) state.SkipWithError("a panel found no slice for the point");
    state.SetLabel(search ? "ShowPoint on 3 panels of 2000" : "floor: moved straight there");
}

// 24 labels, one per vertebra from C1, placed 20 mm apart on the first
// panel; each iteration brings every group to the 4 x 500 slices again.
void BM_SpineUpdateAll(benchmark::State& state) {
    constexpr int kCount = 500;
    SFourPanels world(kCount, 64, true);
    CSpnLabels registry(CSpnLabels::SServices{[&world] { return world.Panels(); }, {}, {}});
    SAnnotationHost host;
    host.registry = &registry;
    SetAnnotationHost(&host);
    CImagePanel& first = *world.panels[0];
    for (int v = 0; v < 24; ++v) {
        const int slice = 10 + v * 20;  // 1 mm apart: z = slice - 250
        auto* set = dynamic_cast<CAnnotationSet*>(first.GetTileAt(slice)->GetAnnotations());
        if (set == nullptr) {
            state.SkipWithError("the tiles have no annotation sets");
            SetAnnotationHost(nullptr);
            return;
        }
        ISpineLabel* label = set->AddSpineLabel(POINT{32, 32});
        label->SetLook(SSpineLabelLook{v < 7 ? "C" + std::to_string(v + 1) : v < 19 ? "T" + std::to_string(v - 6)
                                                                                   : "L" + std::to_string(v - 18),
                                       19, 0, 60, 45, RGB(255, 255, 0)});
        registry.UpdateLabel({0.0, 0.0, double(slice - kCount / 2)}, *label);
    }
    size_t labels = 0;
    for (const auto& group : registry.Groups()) labels += group->labels.size();
    for (auto _ : state) registry.UpdateAll();
    state.SetLabel(std::to_string(registry.GroupCount()) + " groups, " + std::to_string(labels) + " labels");
    registry.RemoveAll(true);
    SetAnnotationHost(nullptr);
}

BENCHMARK(BM_LinkedWheelStep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FourUnlinkedWheelSteps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MagicCrossStep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SpineUpdateAll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
