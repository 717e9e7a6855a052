// Every kernel against a slow, direct model of what it computes, on random
// sources, sizes, zooms, positions and orientations (the sources are sized
// exactly, so AddressSanitizer sees any read outside them), and the same
// request split into random band counts against the single band.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

// The kernels are also built for the byte-permute AVX-512 unit: loop over it too.
#ifndef HWY_WANT_AVX3_DL
#define HWY_WANT_AVX3_DL
#endif
#include <hwy/targets.h>

#include "dicom/DisplayLUT.h"
#include "imaging/ResampleVector.h"
#include "tests/imaging/ResampleTestUtil.h"

namespace {

using V3 = std::array<uint32_t, 3>;

template <class S>
constexpr int kChannels = sizeof(S) == 3 ? 3 : 1;

template <class S>
uint32_t Channel(const std::vector<S>& src, int w, int x, int y, int c) {
    const S& p = src[static_cast<size_t>(y) * w + x];
    if constexpr (sizeof(S) == 3)
        return c == 0 ? p.r : c == 1 ? p.g : p.b;
    else
        return p.v;
}

// Bilinear: the pair (left, left + 1) and the left weight of zoomed position z,
// sampled half an output pixel back; nullopt near the edges, where the kernel
// holds on the first or last pixel by its own rules (pinned by worked examples).
std::optional<std::pair<int, uint32_t>> BilinearPair(int n, int m, int z) {
    const int64_t num = static_cast<int64_t>(z) * n - m / 2 + static_cast<int64_t>(n / m) * m;  // in 1/m
    const int64_t c = CeilDiv(num, m);
    if (c - 1 < 1 || c > n - 1) return std::nullopt;
    if (n >= m && z == 0) return std::nullopt;  // reducing: the first position reads its left pixel alone
    return std::make_pair(static_cast<int>(c - 1), static_cast<uint32_t>((c * m - num) * 65536 / m));
}

template <class S>
uint32_t Interpolate(uint32_t ul, uint32_t ur, uint32_t ll, uint32_t lr, uint32_t p, uint32_t u) {
    const uint32_t l = 65536 - u;
    if constexpr (sizeof(S) == 2) {
        const uint32_t up = (ul * p + ur * (65536 - p)) >> 16, lo = (ll * p + lr * (65536 - p)) >> 16;
        return (up * u + lo * l + (1u << 15)) >> 16;
    } else {
        const uint32_t up = (ul * p + ur * (65536 - p)) >> 8, lo = (ll * p + lr * (65536 - p)) >> 8;
        return (up * u + lo * l + (1u << 23)) >> 24;
    }
}

// Area: exact overlap-weighted mean of the zoomed pixel (zx, zy).
template <class S>
V3 AreaMean(const std::vector<S>& src, int ws, int hs, int wz, int hz, int zx, int zy) {
    V3 out{};
    for (int c = 0; c < kChannels<S>; ++c) {
        uint64_t sum = 0;
        for (int j = 0; j < hs; ++j) {
            const int64_t oy = std::max<int64_t>(0, std::min<int64_t>((zy + 1) * int64_t{hs}, (j + 1) * int64_t{hz}) -
                                                        std::max<int64_t>(zy * int64_t{hs}, j * int64_t{hz}));
            if (!oy) continue;
            for (int i = 0; i < ws; ++i) {
                const int64_t ox = std::max<int64_t>(0, std::min<int64_t>((zx + 1) * int64_t{ws}, (i + 1) * int64_t{wz}) -
                                                            std::max<int64_t>(zx * int64_t{ws}, i * int64_t{wz}));
                sum += Channel(src, ws, i, j, c) * static_cast<uint64_t>(ox * oy);
            }
        }
        out[c] = static_cast<uint32_t>(sum / (static_cast<uint64_t>(ws) * hs));
    }
    return out;
}

template <class S>
S RandomPixel(std::mt19937& rng) {
    S p;
    if constexpr (sizeof(S) == 3)
        p = {static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng())};
    else
        p.v = static_cast<decltype(p.v)>(rng());
    return p;
}

// Largest sizes of the random requests: source sides, zoomed sides (of the
// enlarging kernels) and destination sides; the byte the buffer holds before.
struct SSizes {
    int source = 24, zoomed = 60, dest = 50;
    uint8_t initial = 0;
};

// One combination and kernel: `expect` turns the model's channels into the
// destination bytes it checks (its size says how many).
template <class S, class W, class D, class Expect>
void CheckKernel(EResampleKernel kind, const void* lut, uint32_t seed, int cases, Expect expect, SSizes sizes = {}) {
    std::mt19937 rng(seed);
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
    for (int n = 0; n < cases; ++n) {
        const int ws = pick(kind == kResampleArea ? 2 : 1, sizes.source),
                  hs = pick(kind == kResampleArea ? 2 : 1, sizes.source);
        int wz, hz;
        switch (kind) {
            case kResampleDirect: wz = ws, hz = hs; break;
            case kResampleArea:
                wz = pick(1, ws + 8), hz = pick(1, hs + 8);
                if (wz >= ws && hz >= hs) (rng() & 1 ? wz : hz) = 1;  // at least one axis shrinks
                break;
            default:
                wz = pick(1, sizes.zoomed), hz = pick(1, sizes.zoomed);
                if (wz == ws && hz == hs) ++wz;
                break;
        }
        const int code = pick(0, 7);
        const bool transposed = code & 1;
        const SIZE shown = transposed ? SIZE{hz, wz} : SIZE{wz, hz};
        SRequest r;
        r.source = {ws, hs};
        r.shown = shown;
        r.dest = {pick(1, sizes.dest), pick(1, sizes.dest)};
        r.initial = sizes.initial;
        r.position = {pick(-shown.cx, r.dest.cx), pick(-shown.cy, r.dest.cy)};
        r.orientation = code;
        r.lut = lut;
        r.mode = kind == kResampleArea ? 1 : kind == kResampleBilinear ? 2 : 0;
        std::vector<S> src(static_cast<size_t>(ws) * hs);
        for (S& p : src) p = RandomPixel<S>(rng);

        SResampleJob job;
        const auto one = Render<S, W, D>(src.data(), r, &job);
        const RECT image{r.position.x, r.position.y, r.position.x + shown.cx, r.position.y + shown.cy};
        const RECT vis{std::max(image.left, 0), std::max(image.top, 0), std::min(image.right, r.dest.cx),
                       std::min(image.bottom, r.dest.cy)};
        // The visible window's first zoomed column and row, as the model sees them.
        int zx0 = INT32_MAX, zy0 = INT32_MAX;
        for (int y = vis.top; y < vis.bottom; ++y)
            for (int x = vis.left; x < vis.right; ++x) {
                const POINT z = Aligned(code, x - image.left, y - image.top, shown.cx, shown.cy);
                zx0 = std::min<int>(zx0, z.x), zy0 = std::min<int>(zy0, z.y);
            }
        const std::vector<uint8_t> background = [&] {
            std::vector<uint8_t> b(sizeof(D));
            PaintBackground(b.data(), sizeof(D), 0, 1, r.background);
            return b;
        }();
        for (int y = 0; y < r.dest.cy; ++y)
            for (int x = 0; x < r.dest.cx; ++x) {
                const uint8_t* got = At<D>(one, r.dest.cx, r.dest.cy, x, y);
                const std::string where = "kernel " + std::to_string(kind) + " case " + std::to_string(n) + " code " + std::to_string(code) + " " +
                                          std::to_string(ws) + "x" + std::to_string(hs) + "->" + std::to_string(wz) +
                                          "x" + std::to_string(hz) + " at " + std::to_string(x) + "," +
                                          std::to_string(y);
                if (!vis.Contains({x, y})) {
                    ASSERT_TRUE(std::equal(background.begin(), background.end(), got)) << where << " background";
                    continue;
                }
                const POINT z = Aligned(code, x - image.left, y - image.top, shown.cx, shown.cy);
                V3 v{};
                if (kind == kResampleDirect) {
                    for (int c = 0; c < kChannels<S>; ++c) v[c] = Channel(src, ws, z.x, z.y, c);
                } else if (kind == kResampleNearest) {
                    const int sx = NearestIndex(ws, wz, zx0, z.x - zx0), sy = NearestIndex(hs, hz, zy0, z.y - zy0);
                    for (int c = 0; c < kChannels<S>; ++c) v[c] = Channel(src, ws, sx, sy, c);
                } else if (kind == kResampleBilinear) {
                    const auto px = BilinearPair(ws, wz, z.x), py = BilinearPair(hs, hz, z.y);
                    if (!px || !py) continue;
                    const int l = px->first, t = py->first;
                    for (int c = 0; c < kChannels<S>; ++c)
                        v[c] = Interpolate<S>(Channel(src, ws, l, t, c), Channel(src, ws, l + 1, t, c),
                                              Channel(src, ws, l, t + 1, c), Channel(src, ws, l + 1, t + 1, c),
                                              px->second, py->second);
                } else {
                    v = AreaMean(src, ws, hs, wz, hz, z.x, z.y);
                }
                const std::vector<uint8_t> want = expect(v);
                ASSERT_EQ(std::vector<uint8_t>(got, got + want.size()), want) << where;
            }
        // Any band count, more bands than runs included, gives the same bytes.
        r.bands = pick(2, 7);
        ASSERT_EQ((Render<S, W, D>(src.data(), r)), one) << "case " << n << " in " << r.bands << " bands";
    }
}

const std::vector<uint8_t>& Lut8() {
    static const std::vector<uint8_t> t = [] {
        std::vector<uint8_t> v(65536);
        std::mt19937 rng(7);
        for (auto& x : v) x = static_cast<uint8_t>(rng());
        return v;
    }();
    return t;
}

const std::vector<uint32_t>& Lut32() {
    static const std::vector<uint32_t> t = [] {
        std::vector<uint32_t> v(65536);
        std::mt19937 rng(8);
        for (auto& x : v) x = rng();
        return v;
    }();
    return t;
}

const EResampleKernel kKernels[] = {kResampleDirect, kResampleNearest, kResampleBilinear, kResampleArea};

TEST(ResampleReference, GreyEightBitThroughTable) {
    const auto& t = Lut8();
    for (EResampleKernel k : kKernels)
        CheckKernel<CPixelM08, CPixelDDD, CPixelM08>(k, t.data(), 100 + k, 90,
                                                     [&](V3 v) { return std::vector<uint8_t>{t[v[0]]}; });
}

TEST(ResampleReference, GreySixteenBitIntoColourBuffer) {
    const auto& t = Lut8();
    for (EResampleKernel k : kKernels)
        CheckKernel<CPixelM16, CPixelDDD, CPixelC32>(k, t.data(), 200 + k, 90, [&](V3 v) {
            return std::vector<uint8_t>{t[v[0]], t[v[0]], t[v[0]]};
        });
}

TEST(ResampleReference, GreySixteenBitThroughToneTable) {
    const auto& t = Lut32();
    for (EResampleKernel k : kKernels)
        CheckKernel<CPixelM16, CPixelDDD, CPixelC32Tone>(k, t.data(), 300 + k, 60, [&](V3 v) {
            const uint32_t w = t[v[0]];
            return std::vector<uint8_t>{uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        });
}

TEST(ResampleReference, GreySixteenBitCopiedWithoutTable) {
    for (EResampleKernel k : kKernels)
        CheckKernel<CPixelM16, CPixelDDD, CPixelM16>(k, nullptr, 400 + k, 60, [](V3 v) {
            return std::vector<uint8_t>{uint8_t(v[0]), uint8_t(v[0] >> 8)};
        });
}

TEST(ResampleReference, ColourWithoutTableKeepsItsColours) {
    for (EResampleKernel k : kKernels)
        CheckKernel<CPixelC08, CPixelCCC, CPixelC32>(k, nullptr, 500 + k, 50, [](V3 v) {
            return std::vector<uint8_t>{uint8_t(v[2]), uint8_t(v[1]), uint8_t(v[0])};
        });
}

TEST(ResampleReference, ColourThroughTable) {
    const auto& t = Lut8();
    for (EResampleKernel k : kKernels)
        CheckKernel<CPixelC08, CPixelCCC, CPixelC08>(k, t.data(), 600 + k, 50, [&](V3 v) {
            return std::vector<uint8_t>{t[v[2]], t[v[1]], t[v[0]]};
        });
}

TEST(ResampleReference, ColourAsGreyThroughTable) {
    const auto& t = Lut8();
    for (EResampleKernel k : kKernels)
        CheckKernel<CPixelC08, CPixelCCC, CPixelC08Grey>(k, t.data(), 700 + k, 40, [&](V3 v) {
            const uint8_t g = t[GreyOf(v[0], v[1], v[2])];
            return std::vector<uint8_t>{g, g, g};
        });
}

TEST(ResampleReference, ColourThroughTableIntoFourBytesKeepsAlpha) {
    const auto& t = Lut8();
    SSizes sizes;
    sizes.initial = 0x5A;
    for (EResampleKernel k : kKernels)
        CheckKernel<CPixelC08, CPixelCCC, CPixelC32>(
            k, t.data(), 800 + k, 50, [&](V3 v) { return std::vector<uint8_t>{t[v[2]], t[v[1]], t[v[0]], 0x5A}; },
            sizes);
}

// Long colour rows at zooms where the pixels (or pairs) of a vector's columns
// lie close together or far apart (the widest units pick them out of a loaded
// window in the one case and gather them or leave them to the plain loop in
// the other), with tails: every vector unit gives the plain form's bytes, the
// old alpha kept.
TEST(ResampleReference, ColourRowsGiveThePlainFormsBytesOnEveryTarget) {
    std::vector<uint8_t> table(256);
    std::mt19937 rng(11);
    for (auto& x : table) x = static_cast<uint8_t>(rng());
    const SIZE source{301, 37};
    std::vector<CPixelC08> src(static_cast<size_t>(source.cx) * source.cy);
    for (auto& p : src) p = RandomPixel<CPixelC08>(rng);
    struct SCase {
        int mode;
        SIZE shown;
    };
    const SCase cases[] = {{2, {91, 30}},  {2, {117, 20}}, {2, {181, 50}}, {2, {700, 61}}, {0, {301, 37}},
                           {0, {203, 29}}, {0, {640, 45}}, {0, {90, 20}},  {1, {150, 18}}, {1, {60, 9}}};
    auto renderAll = [&] {
        std::vector<std::vector<uint8_t>> out;
        for (const SCase& c : cases)
            for (int orientation : {0, 1, 6}) {
                SRequest r;
                r.source = source;
                r.shown = orientation & 1 ? SIZE{c.shown.cy, c.shown.cx} : c.shown;
                r.orientation = orientation;
                r.lut = table.data();
                r.mode = c.mode;
                r.initial = 0x5A;
                out.push_back(Render<CPixelC08, CPixelCCC, CPixelC32>(src.data(), r));
            }
        return out;
    };
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();  // before the mock narrows it
    hwy::SetSupportedTargetsForTest(HWY_SCALAR);
    const auto plain = renderAll();
    for (int64_t target : targets) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        const auto got = renderAll();
        for (size_t i = 0; i < got.size(); ++i) {
            const auto differ = std::mismatch(got[i].begin(), got[i].end(), plain[i].begin());
            EXPECT_TRUE(differ.first == got[i].end())
                << "request " << i << " differs from byte " << (differ.first - got[i].begin());
        }
    }
    hwy::SetSupportedTargetsForTest(0);
    for (const auto& buffer : plain)
        for (size_t i = 3; i < buffer.size(); i += 4) ASSERT_EQ(buffer[i], 0x5A);
}

// Display tables as windows make them (a step, rising and falling ramps
// fitting one, two and four register pairs of the widest unit and just past
// them, the whole range, a flat table, and ramps of noise): the direct copy
// of 16-bit samples through them gives each sample's own entry on every
// vector unit, into bytes and into 32-bit pixels (alpha kept).
TEST(ResampleReference, DisplayTablesGiveEachSamplesEntryOnEveryTarget) {
    struct SRamp {
        int low, width;
        bool falling = false, noise = false;
    };
    const SRamp ramps[] = {{30000, 1},        {0, 2},           {65000, 535},     {1000, 255},
                           {1000, 256},       {1000, 257, true}, {20000, 511},     {20000, 512},
                           {20000, 1023},     {20000, 1024},    {33000, 1025},    {100, 5000},
                           {0, 65535},        {40000, 400, true}, {0, 0},         {64500, 1036, false, true},
                           {7, 200, false, true}, {12345, 700, true, true}};
    const SIZE size{263, 9};  // four vectors of the widest unit and a tail per run
    std::mt19937 rng(21);
    const std::vector<int64_t> targets = hwy::SupportedAndGeneratedTargets();
    for (const SRamp& ramp : ramps) {
        std::vector<uint8_t> table(65536);
        for (int x = 0; x < 65536; ++x) {
            int v = ramp.width == 0 ? 77
                    : x < ramp.low  ? 0
                    : x >= ramp.low + ramp.width ? 255
                    : ramp.noise ? static_cast<int>(rng() & 255)
                                 : (x - ramp.low) * 256 / ramp.width;
            table[static_cast<size_t>(x)] = static_cast<uint8_t>(ramp.falling ? 255 - v : v);
        }
        std::vector<uint16_t> src(static_cast<size_t>(size.cx) * size.cy);
        for (auto& p : src) {
            const uint32_t pick = rng() % 16;
            const int64_t near = int64_t{ramp.low} - 3 + static_cast<int64_t>(rng() % (ramp.width + 7u));
            p = static_cast<uint16_t>(pick == 0 ? 0 : pick == 1 ? 65535 : pick == 2 ? rng() : std::clamp<int64_t>(near, 0, 65535));
        }
        SRequest r;
        r.source = size;
        r.shown = size;
        r.lut = table.data();
        r.initial = 0xA5;
        for (int64_t target : targets) {
            hwy::SetSupportedTargetsForTest(target);
            SCOPED_TRACE(std::string(hwy::TargetName(target)) + " ramp at " + std::to_string(ramp.low) + " of " +
                         std::to_string(ramp.width));
            const auto bytes = Render<CPixelM16, CPixelDDD, CPixelM08>(src.data(), r);
            const auto pixels = Render<CPixelM16, CPixelDDD, CPixelC32>(src.data(), r);
            for (int y = 0; y < size.cy; ++y)
                for (int x = 0; x < size.cx; ++x) {
                    const uint8_t want = table[src[static_cast<size_t>(y) * size.cx + x]];
                    ASSERT_EQ(*At<CPixelM08>(bytes, size.cx, size.cy, x, y), want) << x << "," << y;
                    const uint8_t* p = At<CPixelC32>(pixels, size.cx, size.cy, x, y);
                    ASSERT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{want, want, want, 0xA5}))
                        << x << "," << y;
                }
        }
        hwy::SetSupportedTargetsForTest(0);
    }
}

// The narrowed form of a table claims the same entry as the table for every
// sample value, whether it reads the table or computes a ramp: for the
// display builder's windows (narrow and wide, rising and falling, sigmoid)
// and plain ramps, which must come out as arithmetic.
TEST(ResampleReference, NarrowedTablesGiveEveryEntry) {
    auto check = [](const uint8_t* t, const std::string& name) {
        const SNarrowTable n = NarrowSampleTable(t);
        for (uint32_t x = 0; x < 65536; ++x) {
            const uint32_t d = std::min(std::max(x, n.low), n.low + n.span) - n.low;
            const uint32_t got = n.linear ? ((d * n.m + n.b) >> 23) ^ n.flip : t[n.low + d];
            if (got != t[x]) {
                ADD_FAILURE() << name << ": entry " << x << " is " << int(t[x]) << ", the narrowed form gives " << got;
                return n;
            }
        }
        return n;
    };
    int linear = 0, tables = 0;
    for (const char* function : {"LINEAR", "LINEAR_EXACT", "SIGMOID"})
        for (double width : {1.0, 2.0, 7.0, 255.0, 256.0, 400.0, 1000.0, 2000.0, 4095.0, 30000.0, 65536.0})
            for (double centre : {-1000.0, 40.0, 1000.5, 30000.0})
                for (int invert : {0, 1}) {
                    SDisplayLUTInputs in;
                    in.intercept = -32768 - 1024;
                    in.windowWidth = width;
                    in.windowCentre = centre;
                    in.voiFunction = function;
                    in.invert = invert;
                    in.inputBits = 16;
                    const auto table = BuildDisplayLUT(in);
                    ASSERT_TRUE(table);
                    const SNarrowTable n =
                        check(table->bytes.data(), std::string(function) + " " + std::to_string(width) + " at " +
                                                       std::to_string(centre) + (invert ? " inverted" : ""));
                    linear += n.linear, ++tables;
                }
    // Integer ramps (a 12-bit range shown whole, an inverted one): always arithmetic.
    for (int step : {1, 3, 16, 257}) {
        std::vector<uint8_t> rising(65536), falling(65536);
        for (int x = 0; x < 65536; ++x) {
            rising[x] = static_cast<uint8_t>(std::min(255, std::max(0, (x - 5000) / step)));
            falling[x] = static_cast<uint8_t>(255 - rising[x]);
        }
        EXPECT_TRUE(check(rising.data(), "rising by " + std::to_string(step)).linear) << step;
        EXPECT_TRUE(check(falling.data(), "falling by " + std::to_string(step)).linear) << step;
    }
    EXPECT_GT(linear, 0) << "of " << tables << " display tables";
    check(Lut8().data(), "noise");
}

// The vector forms on every vector unit this processor has (and the plain
// form), on runs from shorter than one vector to many vectors with a tail.
TEST(ResampleReference, VectorFormsOnEveryTargetMatchTheModel) {
    const auto& t = Lut8();
    std::vector<uint8_t> small(256);
    std::mt19937 fill(9);
    for (auto& x : small) x = static_cast<uint8_t>(fill());
    SSizes wide;
    wide.source = 70;
    wide.zoomed = 170;
    wide.dest = 150;
    wide.initial = 0xA5;
    // Mostly shrinking, with rows wide enough for whole vectors of gathered
    // samples (the nearest kernel's shrinking form).
    SSizes shrink;
    shrink.source = 160;
    shrink.zoomed = 60;
    shrink.dest = 60;
    shrink.initial = 0xA5;
    SSizes area;
    area.source = 40;
    area.dest = 60;
    area.initial = 0xA5;
    // A ramp over most of the 16-bit range and its inverse: the arithmetic form.
    std::vector<uint8_t> ramp(65536), inverse(65536);
    for (int x = 0; x < 65536; ++x) {
        ramp[x] = static_cast<uint8_t>(std::clamp((x - 9000) / 200, 0, 255));
        inverse[x] = static_cast<uint8_t>(255 - ramp[x]);
    }
    ASSERT_TRUE(NarrowSampleTable(ramp.data()).linear && NarrowSampleTable(inverse.data()).linear);
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        for (EResampleKernel k : kKernels) {
            const SSizes& sizes = k == kResampleArea ? area : wide;  // the area model is slow
            CheckKernel<CPixelM16, CPixelDDD, CPixelM08>(k, ramp.data(), 960 + k, 8,
                                                         [&](V3 v) { return std::vector<uint8_t>{ramp[v[0]]}; }, sizes);
            CheckKernel<CPixelM16, CPixelDDD, CPixelC32>(k, inverse.data(), 970 + k, 8, [&](V3 v) {
                return std::vector<uint8_t>{inverse[v[0]], inverse[v[0]], inverse[v[0]], 0xA5};
            }, sizes);
            CheckKernel<CPixelM08, CPixelDDD, CPixelM08>(k, small.data(), 900 + k, 12,
                                                         [&](V3 v) { return std::vector<uint8_t>{small[v[0]]}; }, sizes);
            CheckKernel<CPixelM16, CPixelDDD, CPixelM08>(k, t.data(), 910 + k, 12,
                                                         [&](V3 v) { return std::vector<uint8_t>{t[v[0]]}; }, sizes);
            CheckKernel<CPixelM08, CPixelDDD, CPixelC32>(k, small.data(), 920 + k, 12, [&](V3 v) {
                return std::vector<uint8_t>{small[v[0]], small[v[0]], small[v[0]], 0xA5};
            }, sizes);
            CheckKernel<CPixelM16, CPixelDDD, CPixelC32>(k, t.data(), 930 + k, 12, [&](V3 v) {
                return std::vector<uint8_t>{t[v[0]], t[v[0]], t[v[0]], 0xA5};
            }, sizes);
            CheckKernel<CPixelC08, CPixelCCC, CPixelC32>(k, small.data(), 940 + k, 12, [&](V3 v) {
                return std::vector<uint8_t>{small[v[2]], small[v[1]], small[v[0]], 0xA5};
            }, sizes);
            CheckKernel<CPixelC08, CPixelCCC, CPixelC08>(k, small.data(), 950 + k, 12, [&](V3 v) {
                return std::vector<uint8_t>{small[v[2]], small[v[1]], small[v[0]]};
            }, sizes);
        }
        for (const std::vector<uint8_t>* table : std::array<const std::vector<uint8_t>*, 2>{&ramp, &t}) {
            const auto& e = *table;
            CheckKernel<CPixelM16, CPixelDDD, CPixelM08>(kResampleNearest, e.data(), 980, 40,
                                                         [&](V3 v) { return std::vector<uint8_t>{e[v[0]]}; }, shrink);
            CheckKernel<CPixelM16, CPixelDDD, CPixelC32>(kResampleNearest, e.data(), 990, 40, [&](V3 v) {
                return std::vector<uint8_t>{e[v[0]], e[v[0]], e[v[0]], 0xA5};
            }, shrink);
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The horizontal blend of one 16-bit row, on every vector unit, against the
// plain sum, for rows that end where their allocation ends: the columns
// step by less than one (an enlargement), by about one, by two and more, and
// backwards (a mirrored row), so that both the loaded and the gathered
// pairs are met at the row's end. A read past the row's last sample is an
// AddressSanitizer report.
TEST(ResampleReference, ARowsBilinearPairsMatchThePlainSumAndReadNothingPastTheRow) {
    std::mt19937 rng(17);
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        for (int width : {2, 3, 9, 17, 18, 19, 33, 64, 97}) {
            for (double step : {0.3, 0.94, 1.0, 2.0, 2.6, -0.8}) {
                SCOPED_TRACE("width " + std::to_string(width) + ", step " + std::to_string(step));
                const std::unique_ptr<uint16_t[]> row(new uint16_t[size_t(width)]);
                for (int x = 0; x < width; ++x) row[size_t(x)] = static_cast<uint16_t>(rng());
                // Every column's pair lies inside the row: columns 0 to width - 2.
                std::vector<int32_t> lc;
                std::vector<uint32_t> lw;
                for (double at = step > 0 ? 0.0 : width - 2.0; at >= 0.0 && at <= width - 2.0; at += step) {
                    lc.push_back(static_cast<int32_t>(at));
                    lw.push_back(rng() % 65537u);
                }
                std::vector<uint32_t> out(lc.size(), 0xDEADBEEFu);
                const int32_t count = static_cast<int32_t>(lc.size());
                const int32_t done = BlendRowM16(row.get(), lc.data(), lw.data(), count, out.data());
                ASSERT_LE(done, count);
                for (int32_t i = 0; i < done; ++i) {
                    const uint32_t w = lw[size_t(i)];
                    const uint32_t left = row[size_t(lc[size_t(i)])], right = row[size_t(lc[size_t(i)]) + 1];
                    ASSERT_EQ(out[size_t(i)], (left * w + right * (65536u - w)) >> 16) << "column " << i;
                }
            }
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

}  // namespace
