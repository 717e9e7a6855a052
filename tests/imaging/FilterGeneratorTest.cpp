/*
 * Follows a filter's parameter values all the way to pixels: a curve takes a data list, samples
 * its radial function into a square kernel of odd size, and wraps that kernel in a processor that
 * filters an image. The first tests pin sizes, sample cells and weights to known numbers. Later
 * ones run processors over small images, where a faulty kernel shows as a shifted line or a lost
 * grey level. The rest covers kernel reuse, parameters that limit each other, and the mouse events
 * of the overlay icon, which are played against a stub that records calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "ProcessingTestUtil.h"
#include "imaging/ConvolutionFilter.h"
#include "imaging/GaussianCurves.h"
#include "imaging/GeneratorStore.h"

namespace {

// Starts from the curve's default data and overwrites from index 0, so parameters not given keep
// their defaults: the sharpening curve has four and the tests pass three. Calling Get() on the
// returned temporary inside an argument list is fine, because the temporary lives until that whole
// expression ends.
CRefPtr<SImageProcessingDataList> Values(CGenericCurve& curve, std::initializer_list<double> numbers) {
    auto data = curve.CreateDefaultData();
    size_t i = 0;
    for (double v : numbers) data->SetDouble(i++, v);
    return data;
}

// Row first, column second: in a kernel of size 5, (1, 2) is weight 7. The index is not checked,
// so tests assert the size before they read weights.
double At(const SFilterKernel& k, int i, int j) { return k.weights[static_cast<size_t>(i) * k.size + j]; }

TEST(FilterGenerator, ZeroSumAmplitudeSearch) {
    int steps = 0;
    double positive = 0;
    // The step count is pinned along with the result, so a change to the search's start or
    // stopping rule can show even when the amplitude stays close.
    EXPECT_DOUBLE_EQ(ZeroSumAmplitude(1.0 / 3, &positive, &steps), 11.793327331542969);
    EXPECT_EQ(steps, 19);
    EXPECT_NEAR(positive, 6765.0836290, 1e-6);
    EXPECT_NEAR(ZeroSumAmplitude(1.0 / 7, nullptr, &steps), 19.2394, 1e-4);
    EXPECT_EQ(steps, 18);
}

TEST(FilterGenerator, KernelGoldenValues) {
    // Values computed independently from the curve definitions.
    CSmoothGaussianCurve smooth;
    auto k = smooth.GetKernel(Values(smooth, {1.0}).Get());
    ASSERT_TRUE(k);
    ASSERT_EQ(k->size, 3);
    // The centre, four edge and four corner weights add up to 1, as the smoothing kernel is
    // normalised.
    EXPECT_NEAR(At(*k, 1, 1), 0.6635800481455458, 1e-12);
    EXPECT_NEAR(At(*k, 0, 1), 0.076823212360646, 1e-12);
    EXPECT_NEAR(At(*k, 0, 0), 0.007281775602967451, 1e-12);

    CSharpeningGaussianCurve sharp;
    k = sharp.GetKernel(Values(sharp, {6.0, 0.5, 3.0}).Get());  // the "Small" preset
    ASSERT_EQ(k->size, 5);
    EXPECT_NEAR(At(*k, 2, 2), 7.7970940541794205, 1e-9);
    EXPECT_NEAR(At(*k, 0, 2), -0.10378731586417586, 1e-9);
    EXPECT_NEAR(At(*k, 1, 2), -0.7671078443404902, 1e-9);
    // Radius 0.5 x 3 = 1.5 gives size 5, and the corner lies about 2.8 cells from the centre. It
    // is outside the circle and must be exactly 0, hence no tolerance.
    EXPECT_EQ(At(*k, 0, 0), 0.0);

    CEdgeDetectionGaussianCurve edge;
    k = edge.GetKernel(Values(edge, {2.0, 1.0, 3.0}).Get());  // "Small"
    ASSERT_EQ(k->size, 7);
    EXPECT_NEAR(At(*k, 3, 3), 0.19562935779906676, 1e-9);
    EXPECT_NEAR(At(*k, 0, 3), -0.004110546782572895, 1e-9);
    EXPECT_NEAR(At(*k, 1, 3), -0.02284050041288072, 1e-9);
    // The edge weights nearly cancel and are not scaled to sum to 1. A flat area of 1000 gives
    // about 0.38, which truncates to 0.
    EXPECT_NEAR(std::accumulate(k->weights.begin(), k->weights.end(), 0.0), 0.00037733386479182375, 1e-9);
}

TEST(FilterGenerator, KernelSizesOfDefaultsPresetsAndLimits) {
    CIPGeneratorStore store;
    store.Populate();
    // One row per generator in store order: the size for the default data, then for the three
    // presets. The loop below indexes the row by preset, so a generator with a fourth preset would
    // need a wider table.
    const int expected[3][4] = {{13, 5, 7, 13}, {9, 5, 9, 15}, {9, 7, 13, 25}};
    for (int g = 0; g < 3; ++g) {
        auto* curve = dynamic_cast<CGenericCurve*>(store.GetGeneratorAt(store.GetGeneratorPosition(g)));
        ASSERT_TRUE(curve);
        EXPECT_EQ(curve->GetKernel(curve->CreateDefaultData().Get())->size, expected[g][0]) << g;
        int i = 1;
        for (PresetPosition p = curve->GetPresetPosition(0); p; p = curve->GetNextPosition(p), ++i)
            EXPECT_EQ(curve->GetKernel(curve->GetPresetAt(p)->filters[0]->data.Get())->size, expected[g][i]) << g << i;
    }
    CSharpeningGaussianCurve sharp;
    EXPECT_EQ(sharp.GetKernel(Values(sharp, {5, 10, 10}).Get())->size, 31);  // radius clamped to 15
    CSmoothGaussianCurve smooth;
    EXPECT_EQ(smooth.GetKernel(Values(smooth, {10}).Get())->size, 21);
    // Out-of-range values are held within the range: a size of 1e9 gives the
    // largest kernel, not an endless allocation.
    EXPECT_EQ(smooth.GetKernel(Values(smooth, {1e9}).Get())->size, 21);
    // The radius is rounded to whole cells on each side of the centre: 0.3 gives 0 and size 1, 2.5
    // gives 3 and size 7, 12 gives 25.
    EXPECT_EQ(KernelSizeForRadius(0.3), 1);
    EXPECT_EQ(KernelSizeForRadius(2.5), 7);
    EXPECT_EQ(KernelSizeForRadius(12), 25);
}

TEST(FilterGenerator, SampleMappingIsMirrorSymmetric) {
    // Radius 2: 40 samples over 5 cells, a 4-sample margin on each side.
    const int cellOfRange[][3] = {{0, 5, 0}, {6, 15, 1}, {16, 24, 2}, {25, 34, 3}, {35, 39, 4}};
    for (const auto& r : cellOfRange)
        for (int t = r[0]; t <= r[1]; ++t) EXPECT_EQ(KernelCellOfSample(t, 2.0), r[2]) << t;
    // Column 8 goes where row 8 goes: no column is moved to the right.
    EXPECT_EQ(KernelCellOfSample(8, 4.0), 1);
    // Radius 4 has 9 cells and 72 samples, so sample 64 mirrors sample 8 and their cells 1 and 7
    // add up to 8.
    EXPECT_EQ(KernelCellOfSample(64, 4.0), 7);
    for (double radius : {1.5, 2.0, 3.0, 6.0, 12.0, 15.0}) {
        const int size = KernelSizeForRadius(radius), n = 8 * size;
        // Sample t mirrors n - t, so sample 0 has no partner and the loop starts at 1. The middle
        // sample is its own mirror and must therefore fall in the centre cell.
        for (int t = 1; t < n; ++t)
            EXPECT_EQ(KernelCellOfSample(t, radius) + KernelCellOfSample(n - t, radius), size - 1) << radius << " " << t;
    }
}

TEST(FilterGenerator, KernelsAreSymmetricAndNormalised) {
    CIPGeneratorStore store;
    store.Populate();
    for (int g = 0; g < 3; ++g) {
        auto* curve = dynamic_cast<CGenericCurve*>(store.GetGeneratorAt(store.GetGeneratorPosition(g)));
        for (PresetPosition p = curve->GetPresetPosition(0); p; p = curve->GetNextPosition(p)) {
            auto k = curve->GetKernel(curve->GetPresetAt(p)->filters[0]->data.Get());
            const int n = k->size;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    // Compared exactly, without a tolerance: mirrored cells must hold the same
                    // double, and the convolution has a faster path for mirror-symmetric kernels.
                    EXPECT_EQ(At(*k, i, j), At(*k, i, n - 1 - j));
                    EXPECT_EQ(At(*k, i, j), At(*k, n - 1 - i, j));
                }
            // The edge curve is not normalised, so only its symmetry is checked.
            if (curve->IsNormalised()) {
                EXPECT_NEAR(std::accumulate(k->weights.begin(), k->weights.end(), 0.0), 1.0, 1e-12);
            }
        }
    }
    // A radius below 0.5 makes a 1 x 1 kernel holding the whole (normalised) sum.
    auto tiny = SampleRadialKernel(0.3, true, [](double x) { return 1 - x; });
    ASSERT_EQ(tiny->size, 1);
    EXPECT_NEAR(tiny->weights[0], 1.0, 1e-12);
    // A normalised curve summing to 0 gives no kernel; edge weight 0 an all-zero one.
    EXPECT_FALSE(SampleRadialKernel(2.0, true, [](double) { return 0.0; }));
    CEdgeDetectionGaussianCurve edge;
    auto zero = edge.GetKernel(Values(edge, {0.0, 1.0, 3.0}).Get());
    ASSERT_TRUE(zero);
    EXPECT_TRUE(std::all_of(zero->weights.begin(), zero->weights.end(), [](double w) { return w == 0.0; }));
}

TEST(FilterGenerator, SharpeningKeepsALineInPlace) {
    // A one-pixel vertical line in the middle: the sharpened image must be
    // mirror-symmetric about it (a kernel with mass moved right shifts it).
    std::vector<uint8_t> bytes(15 * 9, 40);
    // Column 7 is the middle of 15, and samples beyond the border repeat the edge pixel, so the
    // input is mirror-symmetric even where the kernel reaches outside the image.
    for (int y = 0; y < 9; ++y) bytes[y * 15 + 7] = 200;
    auto in = MakeTestImage<CDicomImageM08>(15, 9, bytes);
    auto out = MakeTestImage<CDicomImageM08>(15, 9);
    CSharpeningGaussianCurve sharp;
    auto processor = sharp.CreateFilter(Values(sharp, {6.0, 2.0, 3.0}).Get(), *in);
    ASSERT_TRUE(processor);
    EXPECT_EQ(processor->GetCreator(), &sharp);
    // The cost is the number of weights: radius 2 x 3 = 6 gives a 13 x 13 kernel.
    EXPECT_EQ(processor->Cost(), 13 * 13);
    std::atomic<int32_t> state{0};
    // Process takes the rectangle by reference and may change it, so these must be variables, set
    // anew for each run.
    int32_t left = 0, top = 0, width = 15, height = 9;
    ASSERT_TRUE(processor->Process(nullptr, *in, *out, nullptr, left, top, width, height, state));
    const auto result = BytesOf(*out);
    for (int y = 0; y < 9; ++y)
        for (int d = 1; d <= 7; ++d) EXPECT_EQ(result[y * 15 + 7 - d], result[y * 15 + 7 + d]) << y << " " << d;
    EXPECT_GT(result[4 * 15 + 7], 200);  // the line is sharpened, not lost
}

TEST(FilterGenerator, FlatAreasKeepTheirValue) {
    // Normalised kernels sum to 1 only within rounding: truncating such a sum
    // must not lower a flat area by one grey level.
    CIPGeneratorStore store;
    store.Populate();
    // Stops before the third generator, edge detection, whose kernels turn a flat area to almost
    // nothing instead of keeping its value.
    for (int g = 0; g < 2; ++g) {
        auto* curve = store.GetGeneratorAt(store.GetGeneratorPosition(g));
        for (PresetPosition p = curve->GetPresetPosition(0); p; p = curve->GetNextPosition(p))
            for (int value : {1, 100, 4095, 65535}) {
                auto in = MakeTestImage<CDicomImageM16>(20, 20, std::vector<uint8_t>(800, 0));
                {
                    // The pixel pointer is used only while the pin is held, and the block releases
                    // it before the filter runs.
                    CPixelPin pin(*in);
                    std::fill_n(reinterpret_cast<uint16_t*>(in->GetData()), 400, static_cast<uint16_t>(value));
                }
                auto out = MakeTestImage<CDicomImageM16>(20, 20);
                auto processor = curve->CreateFilter(curve->GetPresetAt(p)->filters[0]->data.Get(), *in);
                std::atomic<int32_t> state{0};
                int32_t left = 0, top = 0, width = 20, height = 20;
                // A sum just below 1 would turn 100 into 99.999..., which truncates to 99. At
                // 65535 a sum just above 1 must clamp and not wrap round to 0.
                ASSERT_TRUE(processor->Process(nullptr, *in, *out, nullptr, left, top, width, height, state));
                EXPECT_EQ(BytesOf(*out), BytesOf(*in)) << curve->GetName() << " " << value;
            }
    }
}

TEST(FilterGenerator, KernelsAreCachedPerParameterValues) {
    CSmoothGaussianCurve smooth;
    auto a = smooth.GetKernel(Values(smooth, {3.5}).Get());
    auto b = smooth.GetKernel(Values(smooth, {3.5}).Get());
    // Each Values call builds a new list, so getting the same kernel object back shows that the
    // cache compares the numbers and not the list's address.
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(smooth.CachedKernelCount(), 1u);
    auto c = smooth.GetKernel(Values(smooth, {7.0}).Get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(c->size, 15);
    EXPECT_EQ(smooth.CachedKernelCount(), 2u);
}

TEST(FilterGenerator, CoupledParametersAndDefaults) {
    CSharpeningGaussianCurve sharp;
    auto data = sharp.CreateDefaultData();
    ASSERT_EQ(data->Count(), 4u);
    EXPECT_EQ(data->GetDouble(0), 5.0);
    // Core times kernel is held to the largest radius, 15. The index names the value just edited,
    // which is kept while the other gives way: 15 / 6 = 2.5 here, and 15 / 10 = 1.5 below. A true
    // result means the other value was changed.
    data->SetDouble(1, 6.0);  // core 6 x kernel 3 = 18
    EXPECT_TRUE(sharp.AdjustParameters(*data, 1));
    EXPECT_DOUBLE_EQ(data->GetDouble(2), 2.5);
    data->SetDouble(1, 2.0);
    data->SetDouble(2, 10.0);  // 20
    EXPECT_TRUE(sharp.AdjustParameters(*data, 2));
    EXPECT_DOUBLE_EQ(data->GetDouble(1), 1.5);
    data->SetDouble(0, 9.0);
    // Parameter 0 is not part of the product, so changing it adjusts nothing.
    EXPECT_FALSE(sharp.AdjustParameters(*data, 0));
    CSmoothGaussianCurve smooth;
    EXPECT_FALSE(smooth.AdjustParameters(*data, 1));
    EXPECT_EQ(sharp.GetName(), "Sharpness");
    EXPECT_EQ(sharp.GetDefaultPreset()->name, "Medium");
}

// Records the calls in order as texts, so a case can compare both which actions ran and their
// sequence. The menu is not displayed: its items are kept for inspection and menuChoice is
// returned as the user's pick, with 0 for a dismissed menu.
struct SIconTile : IImageProcessingManager {
    std::vector<std::string> calls;
    int32_t menuChoice = 0;
    std::vector<SContextMenuItem> shownMenu;
    void RestartProcessing() override { calls.push_back("restart"); }
    CProcessedDicomImageData* GetProcessedCopy() override { return nullptr; }
    CProcessedDicomImageData* GetOrCreateProcessedCopy() override { return nullptr; }
    void RemoveProcessing(int32_t reason) override { calls.push_back("remove " + std::to_string(reason)); }
    int32_t GetImageModality() override { return 0; }
    void ToggleEnhancementWindow() override { calls.push_back("toggle"); }
    void PushFilterSetToPanel() override { calls.push_back("push"); }
    void BindCopyPositionHolder(SDataInputHolder<const void*>&) override {}
    int32_t TrackContextMenu(POINT, const std::vector<SContextMenuItem>& items) override {
        shownMenu = items;
        return menuChoice;
    }
};

TEST(FilterGenerator, EnhancementIconMouseEvents) {
    CSharpeningGaussianCurve sharp;
    SIconTile tile;
    struct Case {
        int32_t phase, button, menuChoice;
        bool result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, 1, 0, true, {}},                      // first phase: nothing
        {1, 3, 0, false, {}},                     // not a button of the icon
        {1, 1, 0, true, {"toggle"}},
        {1, 4, 0, true, {"remove 7", "push"}},
        {1, 2, 0, true, {}},                      // menu dismissed
        {1, 2, 201, true, {"remove 0", "push"}},  // "Delete Filter"
        {1, 2, 301, true, {"toggle"}},            // "Filter Properties"
    };
    for (const Case& c : cases) {
        // Calls are cleared so that each case sees only its own. shownMenu is left alone, as the
        // checks after the loop read the last menu shown.
        tile.calls.clear();
        tile.menuChoice = c.menuChoice;
        // The 7 passed here matches the "remove 7" expected for button 4, while deleting through
        // the menu gives "remove 0".
        EXPECT_EQ(sharp.OnOverlayIconMouseEvent(7, c.phase, c.button, POINT{3, 4}, &tile), c.result);
        EXPECT_EQ(tile.calls, c.calls) << c.phase << " " << c.button << " " << c.menuChoice;
    }
    ASSERT_EQ(tile.shownMenu.size(), 3u);
    EXPECT_EQ(tile.shownMenu[0].text, "Delete Filter");
    EXPECT_EQ(tile.shownMenu[1].id, 0);
    // The middle menu entry has id 0, the same value as a dismissed menu, so command 0 must be
    // refused.
    EXPECT_FALSE(sharp.OnContextMenuCommand(0, &tile));
}

}  // namespace
