#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "ProcessingTestUtil.h"
#include "imaging/ConvolutionFilter.h"
#include "imaging/ConvolutionVector.h"
#include "settings/Scheduler.h"

namespace {

// The clamped convolution written directly from its definition.
template <class Image>
std::vector<uint8_t> SlowConvolution(CDicomImage& input, int n, const std::vector<double>& w) {
    CPixelPin pin(input);
    const int W = input.GetWidth(), H = input.GetHeight(), bpp = input.GetBytesPerPixel();
    const int ch = bpp == 3 ? 3 : 1, bytes = bpp == 2 ? 2 : 1;
    const uint32_t maxValue = (1u << input.GetStoredDepth()) - 1;
    std::vector<uint8_t> out(input.GetByteSize());
    auto sample = [&](int x, int y, int c) -> double {
        x = std::clamp(x, 0, W - 1);
        y = std::clamp(y, 0, H - 1);
        const uint8_t* p = input.GetData() + (static_cast<size_t>(y) * W + x) * bpp;
        return bytes == 2 ? reinterpret_cast<const uint16_t*>(p)[0] : p[c];
    };
    const int h = n / 2;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < ch; ++c) {
                double sum = 0;
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) sum += sample(x - h + j, y - h + i, c) * w[i * n + j];
                sum += 1e-6;  // a rounding error below an integer does not cost a grey level
                const uint32_t v = sum < 0 ? 0 : sum > maxValue ? maxValue : static_cast<uint32_t>(sum);
                uint8_t* o = out.data() + (static_cast<size_t>(y) * W + x) * bpp;
                if (bytes == 2)
                    reinterpret_cast<uint16_t*>(o)[0] = static_cast<uint16_t>(v);
                else
                    o[c] = static_cast<uint8_t>(v);
            }
    return out;
}

template <class Image>
CRefPtr<SBaseKernelMatrix> MakeKernel(Image& image, int n, const std::vector<double>& w) {
    auto* p = static_cast<SBaseKernelMatrix*>(image.CreateProcessor(kProcessorConvolution, nullptr));
    auto kernel = CRefPtr<SBaseKernelMatrix>::Adopt(p);
    EXPECT_TRUE(kernel->SetKernel(n, w.data()));
    return kernel;
}

bool RunBands(IImageProcessor& p, CDicomImage& in, CDicomImage& out, const std::vector<int>& cuts) {
    std::atomic<int32_t> state{kTaskRunnable};
    bool ok = true;
    for (size_t b = 0; b + 1 < cuts.size(); ++b) {
        int32_t left = 0, top = cuts[b], width = in.GetWidth(), height = cuts[b + 1] - cuts[b];
        ok = p.Process(nullptr, in, out, nullptr, left, top, width, height, state) && ok;
    }
    return ok;
}

std::vector<double> RandomKernel(std::mt19937& rng, int n) {
    // Mixed signs and a positive centre, as edge and sharpening kernels have.
    std::uniform_real_distribution<double> d(-0.3, 0.5);
    std::vector<double> w(static_cast<size_t>(n) * n);
    for (double& v : w) v = d(rng);
    w[w.size() / 2] += 1.0;
    return w;
}

// The kernel made mirror-symmetric, as generators make them; the filter takes
// a faster path for such kernels.
std::vector<double> Symmetric(const std::vector<double>& w, int n) {
    std::vector<double> s(w.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const int mi = std::min(i, n - 1 - i), mj = std::min(j, n - 1 - j);
            s[i * n + j] = w[mi * n + mj];
        }
    return s;
}

// A radial kernel of separable form cut at the circle of radius n / 2 (as the
// filter generators sample theirs), summing to 1: each row is a factor times
// the middle row over a span. With `bent`, one weight inside the circle is
// moved off that form, so the kernel is symmetric but no longer of it.
std::vector<double> DiscKernel(std::mt19937& rng, int n, bool bent) {
    std::uniform_real_distribution<double> d(0.2, 1.0);
    const int h = n / 2;
    std::vector<double> g(static_cast<size_t>(h) + 1);
    for (double& v : g) v = d(rng);
    std::vector<double> w(static_cast<size_t>(n) * n, 0.0);
    double sum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if ((i - h) * (i - h) + (j - h) * (j - h) <= h * h) {
                w[i * n + j] = g[std::abs(i - h)] * g[std::abs(j - h)];
                sum += w[i * n + j];
            }
    for (double& v : w) v /= sum;
    if (bent && h >= 2) {
        const double extra = 0.05;
        for (int i : {h - 1, h + 1})
            for (int j : {h - 2, h + 2}) w[i * n + j] += extra;
    }
    return w;
}

enum class EShape { kRandom, kSymmetric, kDisc, kBentDisc };

template <class Image>
void CheckAgainstReference(int bits, EShape shape) {
    std::mt19937 rng(1234 + bits);
    // Sizes include images narrower and lower than the kernel (and 1 x 1).
    struct Case { int w, h, n; };
    const Case cases[] = {{1, 1, 5},    {3, 2, 7},   {2, 9, 5},   {9, 3, 9},   {17, 11, 3},
                          {13, 7, 1},   {23, 19, 5}, {6, 31, 11}, {40, 37, 15}, {29, 12, 31},
                          {260, 40, 19}};  // large kernels go by the transform, here in two tiles across
    for (const Case& c : cases) {
        auto in = MakeRandomImage<Image>(c.w, c.h, rng, bits);
        in->SetStoredDepth(bits);
        auto out = MakeTestImage<Image>(c.w, c.h);
        std::vector<double> w = RandomKernel(rng, c.n);
        if (shape == EShape::kSymmetric) w = Symmetric(w, c.n);
        if (shape == EShape::kDisc || shape == EShape::kBentDisc) w = DiscKernel(rng, c.n, shape == EShape::kBentDisc);
        auto kernel = MakeKernel(*in, c.n, w);
        const auto expected = SlowConvolution<Image>(*in, c.n, w);
        // One band, and bands cut at random rows, give the same pixels.
        std::vector<int> cuts = {0, c.h};
        ASSERT_TRUE(RunBands(*kernel, *in, *out, cuts));
        EXPECT_EQ(BytesOf(*out), expected) << c.w << "x" << c.h << " n=" << c.n;
        auto banded = MakeTestImage<Image>(c.w, c.h);
        cuts = {0};
        for (int y = 1; y < c.h; ++y)
            if (rng() % 3 == 0) cuts.push_back(y);
        cuts.push_back(c.h);
        ASSERT_TRUE(RunBands(*kernel, *in, *banded, cuts));
        EXPECT_EQ(BytesOf(*banded), expected) << "banded " << c.w << "x" << c.h << " n=" << c.n;
    }
}

TEST(ConvolutionFilter, MatchesTheClampedConvolutionForEveryPixelClass) {
    for (EShape shape : {EShape::kRandom, EShape::kSymmetric, EShape::kDisc, EShape::kBentDisc}) {
        SCOPED_TRACE(static_cast<int>(shape));
        CheckAgainstReference<CDicomImageM08>(8, shape);
        CheckAgainstReference<CDicomImageM16>(16, shape);
        CheckAgainstReference<CDicomImageM16>(12, shape);  // clamps at 4095
        CheckAgainstReference<CDicomImageC08>(8, shape);
    }
}

// The vector forms add every sample's products in the same order and with
// the same rounding as the one-lane form: each vector unit gives the very same
// pixels, on rows many vectors wide with a tail.
TEST(ConvolutionFilter, EveryVectorUnitGivesTheSamePixels) {
    // Listed before the one-lane form is chosen: the list holds only the
    // units still allowed.
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    std::mt19937 rng(77);
    for (EShape shape : {EShape::kRandom, EShape::kSymmetric, EShape::kDisc})
        for (int n : {3, 9, 31}) {
            const bool symmetric = shape != EShape::kRandom;
            auto in = MakeRandomImage<CDicomImageM16>(157, 13, rng, 12);
            in->SetStoredDepth(12);
            std::vector<double> w = RandomKernel(rng, n);
            if (shape == EShape::kSymmetric) w = Symmetric(w, n);
            if (shape != EShape::kDisc)
                for (double& v : w) v /= 0.1 * n * n;  // sums about 1: few pixels clamp
            else
                w = DiscKernel(rng, n, false);
            auto kernel = MakeKernel(*in, n, w);
            hwy::SetSupportedTargetsForTest(HWY_SCALAR);
            auto one = MakeTestImage<CDicomImageM16>(157, 13);
            ASSERT_TRUE(RunBands(*kernel, *in, *one, {0, 13}));
            const auto expected = BytesOf(*one);
            EXPECT_EQ(expected, SlowConvolution<CDicomImageM16>(*in, n, w)) << "n=" << n;
            for (int64_t target : targets) {
                hwy::SetSupportedTargetsForTest(target);
                auto out = MakeTestImage<CDicomImageM16>(157, 13);
                ASSERT_TRUE(RunBands(*kernel, *in, *out, {0, 5, 13}));
                EXPECT_EQ(BytesOf(*out), expected) << hwy::TargetName(target) << " n=" << n << " symmetric "
                                                   << symmetric;
            }
            hwy::SetSupportedTargetsForTest(0);
        }
}

// The column sums of large symmetric kernels: every vector unit gives the very
// same doubles as the one-lane form (zero weights in the kernel's corners
// skipped or not), and they are the convolution's sums up to rounding.
TEST(ConvolutionFilter, ColumnSumsAreTheSameDoublesOnEveryVectorUnit) {
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> sample(0, 4095);
    for (int n : {7, 15, 25, 31})
        for (int step : {1, 3})
            for (int width = 197; width < 205; ++width) {  // many vectors and every tail
                std::vector<double> w = Symmetric(RandomKernel(rng, n), n);
                const int h = n / 2;
                for (int i = 0; i < n; ++i)  // every other one a disc: zero in the corners
                    for (int j = 0; j < n; ++j)
                        if (width % 2 == 1 && (i - h) * (i - h) + (j - h) * (j - h) > h * h) w[i * n + j] = 0;
                const int count = width * step;
                const int span = count + (n - 1) * step;
                std::vector<std::vector<double>> data(n, std::vector<double>(span));
                for (auto& row : data)
                    for (double& v : row) v = std::floor(sample(rng));
                std::vector<const double*> rows;
                for (auto& row : data) rows.push_back(row.data());
                std::vector<double> scratch(static_cast<size_t>(span) * (h + 1));
                hwy::SetSupportedTargetsForTest(HWY_SCALAR);
                std::vector<double> one(count);
                SymmetricRowSums(rows.data(), w.data(), n, step, count, scratch.data(), one.data());
                for (int k = 0; k < count; ++k) {
                    double direct = 0;
                    for (int i = 0; i < n; ++i)
                        for (int j = 0; j < n; ++j) direct += data[i][k + j * step] * w[i * n + j];
                    ASSERT_NEAR(one[k], direct, 1e-9 * (1 + std::fabs(direct))) << "n=" << n << " k=" << k;
                }
                for (int64_t target : targets) {
                    hwy::SetSupportedTargetsForTest(target);
                    std::vector<double> sums(count);
                    SymmetricRowSums(rows.data(), w.data(), n, step, count, scratch.data(), sums.data());
                    EXPECT_EQ(0, std::memcmp(sums.data(), one.data(), sizeof(double) * count))
                        << hwy::TargetName(target) << " n=" << n << " step=" << step << " width=" << width;
                }
                hwy::SetSupportedTargetsForTest(0);
            }
}

TEST(ConvolutionFilter, IdentityScaleAndClampCases) {
    auto in = MakeTestImage<CDicomImageM16>(3, 2, {10, 0, 200, 0, 0xFF, 0x0F, 1, 0, 2, 0, 3, 0});
    in->SetStoredDepth(12);
    auto out = MakeTestImage<CDicomImageM16>(3, 2);
    // n = 1: the input times the weight, clamped to 4095 and truncated.
    auto scale = MakeKernel(*in, 1, {2.5});
    ASSERT_TRUE(RunBands(*scale, *in, *out, {0, 2}));
    CPixelPin pin(*out);
    const auto* o = reinterpret_cast<const uint16_t*>(out->GetData());
    EXPECT_EQ((std::vector<uint16_t>(o, o + 6)), (std::vector<uint16_t>{25, 500, 4095, 2, 5, 7}));
    // A centred delta returns the input unchanged, edges included.
    std::vector<double> delta(25, 0.0);
    delta[12] = 1.0;
    auto identity = MakeKernel(*in, 5, delta);
    ASSERT_TRUE(RunBands(*identity, *in, *out, {0, 2}));
    EXPECT_EQ(BytesOf(*out), BytesOf(*in));
    // All-negative sums give 0.
    auto negative = MakeKernel(*in, 3, std::vector<double>(9, -1.0));
    ASSERT_TRUE(RunBands(*negative, *in, *out, {0, 2}));
    EXPECT_EQ(BytesOf(*out), std::vector<uint8_t>(12, 0));
    EXPECT_EQ(negative->Cost(), 9);
    EXPECT_FALSE(negative->NeedsMorePasses());
}

TEST(ConvolutionFilter, CornerReadsOnlyClampedCoordinates) {
    // A kernel that picks one input pixel per position shows which pixel the
    // corner reads: weight (i, j) = 1 picks input (j - 2, i - 2) clamped.
    std::vector<uint8_t> bytes(25);
    for (int i = 0; i < 25; ++i) bytes[i] = static_cast<uint8_t>(i * 10);
    auto in = MakeTestImage<CDicomImageM08>(5, 5, bytes);
    auto out = MakeTestImage<CDicomImageM08>(5, 5);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            std::vector<double> w(25, 0.0);
            w[i * 5 + j] = 1.0;
            auto k = MakeKernel(*in, 5, w);
            ASSERT_TRUE(RunBands(*k, *in, *out, {0, 5}));
            const int x = std::max(j - 2, 0), y = std::max(i - 2, 0);
            EXPECT_EQ(BytesOf(*out)[0], bytes[y * 5 + x]) << i << "," << j;
        }
}

TEST(ConvolutionFilter, YieldsAtARowAndCancelsWithinARow) {
    std::mt19937 rng(7);
    auto in = MakeRandomImage<CDicomImageM08>(12, 10, rng, 8);
    const std::vector<double> w = RandomKernel(rng, 5);
    auto kernel = MakeKernel(*in, 5, w);
    const auto expected = SlowConvolution<CDicomImageM08>(*in, 5, w);

    auto out = MakeTestImage<CDicomImageM08>(12, 10);
    std::atomic<int32_t> state{kTaskYieldRequested};
    int32_t left = 0, top = 2, width = 12, height = 6;
    EXPECT_FALSE(kernel->Process(nullptr, *in, *out, nullptr, left, top, width, height, state));
    // One row done, the rest written back; left and width unchanged.
    EXPECT_EQ(top, 3);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(width, 12);
    auto bytes = BytesOf(*out);
    EXPECT_TRUE(std::equal(bytes.begin() + 24, bytes.begin() + 36, expected.begin() + 24));
    EXPECT_TRUE(std::all_of(bytes.begin() + 36, bytes.end(), [](uint8_t b) { return b == 0; }));
    state = kTaskRunnable;
    EXPECT_TRUE(kernel->Process(nullptr, *in, *out, nullptr, left, top, width, height, state));
    bytes = BytesOf(*out);
    EXPECT_TRUE(std::equal(bytes.begin() + 24, bytes.begin() + 96, expected.begin() + 24));

    state = kTaskCancelled;
    top = 0, height = 10;
    EXPECT_FALSE(kernel->Process(nullptr, *in, *out, nullptr, left, top, width, height, state));
    EXPECT_EQ(top, 0);

    // Images it cannot work on: a different size, or no storage.
    state = kTaskRunnable;
    auto small = MakeTestImage<CDicomImageM08>(4, 4);
    top = 0, height = 10;
    EXPECT_FALSE(kernel->Process(nullptr, *in, *small, nullptr, left, top, width, height, state));
    EXPECT_EQ(height, 0);
    ImagePtr<CDicomImageM08> bare(new CDicomImageM08);
    bare->SetSize(12, 10);
    top = 0, width = 12, height = 10;
    EXPECT_FALSE(kernel->Process(nullptr, *in, *bare, nullptr, left, top, width, height, state));
}

// A kernel large enough for the Fourier transform works in strips of tiles:
// a yield comes after a whole strip, and the rest then gives the same pixels.
TEST(ConvolutionFilter, LargeKernelsYieldAfterAStripOfTiles) {
    std::mt19937 rng(8);
    auto in = MakeRandomImage<CDicomImageM16>(120, 300, rng, 12);
    in->SetStoredDepth(12);
    const int n = 19;
    const std::vector<double> w = DiscKernel(rng, n, false);
    auto kernel = MakeKernel(*in, n, w);
    const auto expected = SlowConvolution<CDicomImageM16>(*in, n, w);
    auto out = MakeTestImage<CDicomImageM16>(120, 300);
    std::atomic<int32_t> state{kTaskYieldRequested};
    int32_t left = 0, top = 0, width = 120, height = 300;
    EXPECT_FALSE(kernel->Process(nullptr, *in, *out, nullptr, left, top, width, height, state));
    ASSERT_GT(top, 0);
    ASSERT_LT(top, 300);
    EXPECT_EQ(top + height, 300);
    const size_t done = static_cast<size_t>(top) * 120 * 2;
    auto bytes = BytesOf(*out);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + done, expected.begin()));
    EXPECT_TRUE(std::all_of(bytes.begin() + done, bytes.end(), [](uint8_t b) { return b == 0; }));
    state = kTaskRunnable;
    EXPECT_TRUE(kernel->Process(nullptr, *in, *out, nullptr, left, top, width, height, state));
    EXPECT_EQ(BytesOf(*out), expected);
}

// Bands filtered at once on threads of their own, as the image scheduler's
// workers run them: thin bands take tiles of their own shape, made once for
// the kernel whichever band asks first, and every band gives the same pixels.
TEST(ConvolutionFilter, LargeKernelsOnBandsAtOnceGiveTheSamePixels) {
    std::mt19937 rng(9);
    auto in = MakeRandomImage<CDicomImageM16>(90, 300, rng, 12);
    in->SetStoredDepth(12);
    const int n = 21;
    const std::vector<double> w = DiscKernel(rng, n, false);
    const auto expected = SlowConvolution<CDicomImageM16>(*in, n, w);
    for (const int bands : {3, 7}) {
        auto kernel = MakeKernel(*in, n, w);
        auto out = MakeTestImage<CDicomImageM16>(90, 300);
        std::vector<std::thread> threads;
        std::atomic<int> failed{0};
        for (int b = 0; b < bands; ++b)
            threads.emplace_back([&, b] {
                if (!RunBands(*kernel, *in, *out, {300 * b / bands, 300 * (b + 1) / bands})) ++failed;
            });
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(failed.load(), 0);
        EXPECT_EQ(BytesOf(*out), expected) << bands << " bands";
    }
}

TEST(WindowLevelProcessor, OnePassUnlessCollectingThenTwo) {
    auto in = MakeTestImage<CDicomImageM08>(4, 2, {1, 1, 2, 3, 3, 3, 3, 200});
    auto out = MakeTestImage<CDicomImageM08>(4, 2);
    auto plain = CRefPtr<IImageProcessor>::Adopt(in->CreateProcessor(kProcessorWindowLevel, nullptr));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Cost(), 64);
    EXPECT_TRUE(RunBands(*plain, *in, *out, {0, 1, 2}));
    plain->FinishPass();
    EXPECT_FALSE(plain->NeedsMorePasses());
    EXPECT_EQ(BytesOf(*out), std::vector<uint8_t>(8, 0));
    auto* wl = static_cast<SWindowLevelProcessor<CPixelM08>*>(plain.Get());
    EXPECT_TRUE(wl->GetHistogram().empty());

    auto collecting = CRefPtr<IImageProcessor>::Adopt(in->CreateProcessor(kProcessorWindowLevel, nullptr));
    auto* c = static_cast<SWindowLevelProcessor<CPixelM08>*>(collecting.Get());
    c->FinishPass();  // state 0: nothing changes
    EXPECT_EQ(c->GetState(), 0);
    c->collectHistogram = true;
    EXPECT_TRUE(RunBands(*c, *in, *out, {0, 1, 2}));
    ASSERT_EQ(c->GetHistogram().size(), 65536u);
    EXPECT_EQ(c->GetHistogram()[3], 4u);
    EXPECT_EQ(c->GetHistogram()[200], 1u);
    c->FinishPass();
    EXPECT_TRUE(c->NeedsMorePasses());
    EXPECT_TRUE(RunBands(*c, *in, *out, {0, 2}));
    c->FinishPass();
    EXPECT_FALSE(c->NeedsMorePasses());
    EXPECT_EQ(c->GetState(), 3);
    EXPECT_EQ(in->CreateProcessor(3, nullptr), nullptr);
}

}  // namespace
