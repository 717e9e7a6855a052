#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "imaging/RenderPool.h"
#include "imaging/WaveletDecoder.h"
#include "imaging/WaveletPlanes.h"
#include "tools/WaveletEncoder.h"

namespace {

std::vector<uint8_t> Stream(uint8_t mode, uint8_t bitDepth, uint16_t w, uint16_t h, std::vector<uint32_t> words) {
    std::vector<uint8_t> s = {'G', 'W', '1', '0', mode, bitDepth, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)};
    for (uint32_t word : words)
        for (int b = 0; b < 4; ++b) s.push_back(static_cast<uint8_t>(word >> (8 * b)));
    return s;
}

// A smooth image with some noise, `planes` samples per pixel within [0, 2^bits).
std::vector<int32_t> TestImage(int w, int h, int planes, int bits, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-3, 3);
    const int maxValue = (1 << bits) - 1;
    std::vector<int32_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int p = 0; p < planes; ++p) {
                const int v = (x * 37 + y * 23 + p * 50) * maxValue / (w * 37 + h * 23 + 150) + noise(rng);
                out.push_back(std::clamp(v, 0, maxValue));
            }
    return out;
}

std::vector<int32_t> Samples(int mode, const std::vector<uint8_t>& bytes) {
    std::vector<int32_t> out;
    if (mode == 2) {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) out.push_back(bytes[i] | bytes[i + 1] << 8);
    } else {
        out.assign(bytes.begin(), bytes.end());
    }
    return out;
}

double MeanError(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
    return sum / static_cast<double>(a.size());
}

// The bit-plane decoding written from its definition: for each pass the
// refinement of every coefficient significant before it, then the
// run-length coded significance, each a walk of its own; 1 when the payload
// ends, as the decoder reports.
template <typename T>
int PlainCoefficients(PlaneSet<T>& planes, BitReader& reader) {
    const int levels = WaveletLevels(planes.width, planes.height);
    int top;
    try {
        top = static_cast<int>(reader.ReadBits(8));
    } catch (...) {
        return kWaveletEndOfData;
    }
    if (top == 255) top = -1;
    try {
        for (int f = levels + top; f >= 0; --f)
            for (int plane = 0; plane < planes.planeCount; ++plane)
                for (int k = 0; k <= levels; ++k) {
                    if (k > f || f - k > top) continue;
                    const int p = f - k;
                    const int64_t l = int64_t{1} << (p + 1), m = int64_t{1} << (p + 2);
                    const int64_t half = p >= 1 ? int64_t{1} << p : 0;
                    const int64_t keep = ~((int64_t{1} << (p + 2)) - 2);
                    auto at = [&](int x, int y) -> T& { return planes.At(plane, x, y); };
                    ScanBandGroup(
                        planes.width, planes.height, k, levels,
                        [&](int x, int y) {
                            if (at(x, y) >= m) {
                                const int64_t b = reader.ReadBit();
                                at(x, y) = static_cast<T>(half | (at(x, y) & keep) | (b ? l : 0));
                            }
                        },
                        [] {});
                    const int runBits = static_cast<int>(reader.ReadBits(5));
                    int64_t run = 0;
                    bool pending = false;
                    ScanBandGroup(
                        planes.width, planes.height, k, levels,
                        [&](int x, int y) {
                            if (at(x, y) >= m) return;
                            if (run > 0) {
                                --run;
                                return;
                            }
                            bool significant = false;
                            if (pending) {
                                pending = false;
                                significant = true;
                            } else if (reader.ReadBit() == 0) {
                                run = (int64_t{1} << runBits) - 1;
                            } else if (const unsigned n = reader.ReadBits(runBits); n == 0) {
                                significant = true;
                            } else {
                                run = n - 1;
                                pending = true;
                            }
                            if (significant) at(x, y) = static_cast<T>(l + half + reader.ReadBit());
                        },
                        [] {});
                }
    } catch (...) {
        return 1;
    }
    return 0;
}

// Every prefix of the payload decodes to the very coefficients the plain
// two-walk decoding gives: reading every pass's significance first and
// applying the refinements afterwards, band of rows by band, changes no bit,
// also where the payload ends inside the refinement or the significance bits.
template <typename T>
void CheckEveryPrefix(int mode, int bits, int w, int h, int runBits, size_t every = 1) {
    const int planeCount = mode == 3 ? 3 : 1;
    const auto image = TestImage(w, h, planeCount, bits, static_cast<unsigned>(w * 7 + h));
    const auto stream = wavelet_test::EncodeStream(mode, bits, w, h, image, runBits);
    const size_t words = (stream.size() - 10) / 4;
    Filter4_2<T> filter;
    PlaneDecoder<T> decoder(filter);
    for (size_t count = 0; count <= words; count = count == words ? words + 1 : std::min(words, count + every)) {
        PlaneSet<T> fast, plain;
        fast.Allocate(planeCount, w, h);
        plain.Allocate(planeCount, w, h);
        BitReader a(stream.data() + 10, count), b(stream.data() + 10, count);
        const int r = decoder.DecodeCoefficients(fast, a);
        const int expected = PlainCoefficients(plain, b);
        if (expected != kWaveletEndOfData) decoder.ToSigned(plain, 0);
        ASSERT_EQ(r, expected) << mode << " " << w << "x" << h << " words " << count;
        for (int i = 0; i < planeCount; ++i)
            ASSERT_EQ(fast.planes[i], plain.planes[i]) << mode << " " << w << "x" << h << " words " << count;
    }
}

}  // namespace

// On every vector unit, rows many vectors wide and with tails among them.
TEST(WaveletStream, EveryPrefixGivesThePlainDecodingsCoefficients) {
    for (int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(hwy::TargetName(target));
        CheckEveryPrefix<int16_t>(1, 8, 48, 40, 3);
        CheckEveryPrefix<int16_t>(1, 8, 37, 29, 1);
        CheckEveryPrefix<int32_t>(2, 12, 45, 33, 4);
        CheckEveryPrefix<int32_t>(2, 16, 20, 70, 0);
        CheckEveryPrefix<int16_t>(3, 8, 24, 19, 2);
        CheckEveryPrefix<int16_t>(1, 8, 203, 24, 5, 13);
        CheckEveryPrefix<int32_t>(2, 12, 150, 30, 2, 17);
        // Several bands of rows, each starting inside every pass's bits.
        CheckEveryPrefix<int16_t>(1, 8, 40, 100, 3, 7);
        CheckEveryPrefix<int16_t>(3, 8, 30, 70, 2, 11);
        // Five levels (every 64th position on the coarsest grid), and runs
        // long enough to reach over many 64-position chunks and rows.
        CheckEveryPrefix<int32_t>(2, 12, 140, 72, 6, 41);
        CheckEveryPrefix<int16_t>(1, 8, 130, 66, 9, 37);
    }
    hwy::SetSupportedTargetsForTest(0);
}

// The bands of rows may take the passes read so far while the reading goes
// on, the pass being read among them once the reading is past a band's rows:
// however the work is split between the reading and the bands, and wherever
// the payload ends, the coefficients are those of the whole reading first.
// Here the reading thread itself takes a changing number of bands at each
// report of its progress, so that every split is met in a known order.
template <typename T>
void CheckBandsTakingPassesWhileReading(int mode, int bits, int w, int h, size_t every) {
    const int planeCount = mode == 3 ? 3 : 1;
    const auto image = TestImage(w, h, planeCount, bits, static_cast<unsigned>(w * 5 + h));
    const auto stream = wavelet_test::EncodeStream(mode, bits, w, h, image);
    const size_t words = (stream.size() - 10) / 4;
    Filter4_2<T> filter;
    PlaneDecoder<T> decoder(filter);
    size_t partialTaken = 0;
    for (size_t count = 1; count <= words; count = count == words ? words + 1 : std::min(words, count + every)) {
        PlaneSet<T> beside, after;
        beside.Allocate(planeCount, w, h);
        after.Allocate(planeCount, w, h);
        BitReader a(stream.data() + 10, count), b(stream.data() + 10, count);
        SRefinementPlan plan;
        plan.words = stream.data() + 10;
        plan.wordCount = count;
        decoder.PrepareBands(beside, plan);
        size_t reports = 0;
        plan.progress = [&](uint64_t progress) {
            // 0, 1, 2, ... 5 bands at the reports in turn, then none again.
            for (size_t n = 0; n < reports % 6 && decoder.ApplyReadPasses(beside, plan, progress); ++n)
                if (SRefinementPlan::SProgress::Of(progress).rows > 0) ++partialTaken;
            ++reports;
        };
        const int r = decoder.ReadSignificance(beside, a, plan);
        ASSERT_EQ(r, decoder.DecodeCoefficients(after, b)) << mode << " " << w << "x" << h << " words " << count;
        if (r != 0 && r != 1) continue;
        std::vector<SWaveletPhase> phases;
        decoder.AddRefinementPhases(beside, plan, true, phases);
        for (const SWaveletPhase& phase : phases) phase.run(0, phase.items);
        for (int i = 0; i < planeCount; ++i)
            ASSERT_EQ(beside.planes[i], after.planes[i]) << mode << " " << w << "x" << h << " words " << count;
    }
    // Bands took a pass before it was read whole.
    EXPECT_GT(partialTaken, 0u) << mode << " " << w << "x" << h;
}

// Odd sizes, tall enough for reports inside the passes, and the last band short.
TEST(WaveletStream, BandsTakingPassesWhileTheReadingGoesOnGiveTheSameCoefficients) {
    CheckBandsTakingPassesWhileReading<int16_t>(1, 8, 37, 1041, 211);
    CheckBandsTakingPassesWhileReading<int32_t>(2, 12, 29, 1300, 397);
    CheckBandsTakingPassesWhileReading<int32_t>(2, 16, 66, 545, 503);
    CheckBandsTakingPassesWhileReading<int16_t>(3, 8, 21, 777, 331);
}

TEST(WaveletStream, BitReaderSkipsAsReadingWould) {
    std::mt19937 rng(3);
    std::vector<uint8_t> bytes(64);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    for (size_t first = 0; first <= 40; ++first)
        for (size_t n = 0; first + n <= 16 * 32; n += 1 + n / 7) {
            BitReader read(bytes.data(), 16), skip(bytes.data(), 16);
            for (size_t i = 0; i < first; ++i) read.ReadBit(), skip.ReadBit();
            for (size_t i = 0; i < n; ++i) read.ReadBit();
            skip.Skip(n);
            ASSERT_EQ(read.BitsLeft(), 16 * 32 - first - n);
            ASSERT_EQ(skip.BitsLeft(), read.BitsLeft()) << first << " " << n;
            for (size_t i = 0; i < read.BitsLeft(); ++i) ASSERT_EQ(skip.ReadBit(), read.ReadBit()) << first << " " << n;
        }
}

TEST(WaveletStream, RecognisesTheMagic) {
    const auto ok = Stream(1, 8, 2, 2, {});
    EXPECT_TRUE(IsWaveletStream(ok.data(), ok.size()));
    EXPECT_FALSE(IsWaveletStream(ok.data(), 9));
    auto bad = ok;
    bad[3] = '1';
    EXPECT_FALSE(IsWaveletStream(bad.data(), bad.size()));
    EXPECT_FALSE(IsWaveletStream(nullptr, 10));
}

TEST(WaveletStream, TwoByTwoWorkedPayload) {
    // top 0, runBits 0, then: significant +, zero, significant -, zero.
    const auto s = Stream(1, 8, 2, 2, {0x00032000});
    WaveletDecoder decoder(s.data(), s.size());
    ASSERT_TRUE(decoder.IsValid());
    std::vector<uint8_t> out(4, 0xAA);
    EXPECT_EQ(decoder.Decode(out.data(), out.size()), kWaveletComplete);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 0xFF, 0}));
}

TEST(WaveletStream, NoBitPlanesGivesABlackCompleteImage) {
    const auto s = Stream(2, 12, 8, 8, {0x000000FF});
    WaveletDecoder decoder(s.data(), s.size());
    std::vector<uint8_t> out(decoder.OutputSize(), 0x55);
    EXPECT_EQ(decoder.Decode(out.data(), out.size()), kWaveletComplete);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
}

TEST(WaveletStream, HeaderOnlyStreamReportsNoDataAndLeavesTheDestination) {
    for (size_t extra : {0, 1, 3}) {
        auto s = Stream(1, 8, 4, 4, {});
        s.resize(s.size() + extra, 0xFF);
        WaveletDecoder decoder(s.data(), s.size());
        std::vector<uint8_t> out(16, 0x77);
        EXPECT_EQ(decoder.Decode(out.data(), out.size()), kWaveletNoData) << extra;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x77; }));
    }
}

TEST(WaveletStream, MalformedHeadersAreRejected) {
    struct Case {
        const char* fault;
        std::vector<uint8_t> stream;
        size_t destSize;
    } cases[] = {
        {"too short", {'G', 'W', '1', '0', 1, 8, 1, 0, 1}, 1},
        {"wrong magic", {'G', 'W', '2', '0', 1, 8, 1, 0, 1, 0, 0, 0, 0, 0}, 1},
        {"mode 0", Stream(0, 8, 4, 4, {0}), 64},
        {"mode 4", Stream(4, 8, 4, 4, {0}), 64},
        {"zero width", Stream(1, 8, 0, 4, {0}), 64},
        {"zero height", Stream(1, 8, 4, 0, {0}), 64},
        {"zero bit depth", Stream(1, 0, 4, 4, {0}), 64},
        {"bit depth past the samples", Stream(2, 17, 4, 4, {0}), 64},
        {"planes past the memory limit", Stream(3, 8, 65535, 65535, {0}), 64},
        {"destination too small", Stream(2, 12, 4, 4, {0}), 31},
        {"field top past 16-bit coefficients", Stream(1, 8, 4, 4, {14}), 16},
        {"field top past 32-bit coefficients", Stream(2, 16, 4, 4, {30}), 32},
    };
    for (const auto& c : cases) {
        WaveletDecoder decoder(c.stream.data(), c.stream.size());
        std::vector<uint8_t> out(c.destSize, 0x11);
        EXPECT_EQ(decoder.Decode(out.data(), out.size()), kWaveletInvalid) << c.fault;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x11; })) << c.fault;
    }
}

TEST(WaveletStream, CompleteStreamsDecodeLosslessly) {
    struct Case {
        int mode, bits, w, h, runBits;
    } cases[] = {
        {1, 8, 2, 2, 0},   {1, 8, 3, 5, 2},   {1, 8, 17, 9, 3},  {1, 8, 64, 64, 4},
        {2, 12, 16, 16, 3}, {2, 16, 100, 37, 5}, {2, 12, 6, 129, 1}, {3, 8, 8, 8, 3},   {3, 8, 33, 20, 2},
        {1, 8, 200, 3, 3},  {1, 8, 530, 520, 3},  // tall enough for the blocked column path
    };
    for (const auto& c : cases) {
        const int planes = c.mode == 3 ? 3 : 1;
        const auto image = TestImage(c.w, c.h, planes, c.bits, static_cast<unsigned>(c.w * 31 + c.h));
        const auto stream = wavelet_test::EncodeStream(c.mode, c.bits, c.w, c.h, image, c.runBits);
        WaveletDecoder decoder(stream.data(), stream.size());
        ASSERT_TRUE(decoder.IsValid());
        std::vector<uint8_t> out(decoder.OutputSize());
        EXPECT_EQ(decoder.Decode(out.data(), out.size()), kWaveletComplete) << c.mode << " " << c.w << "x" << c.h;
        EXPECT_EQ(Samples(c.mode, out), image) << c.mode << " " << c.w << "x" << c.h;
    }
}

TEST(WaveletStream, ImagesWithASideOfOneCarryNoCoefficients) {
    // Such images have no transform level and no band group: only the field
    // top is coded, and every sample decodes as 0.
    for (auto [w, h] : {std::pair{1, 50}, std::pair{40, 1}, std::pair{1, 1}}) {
        const auto image = TestImage(w, h, 1, 12, 3);
        const auto stream = wavelet_test::EncodeStream(2, 12, w, h, image);
        WaveletDecoder decoder(stream.data(), stream.size());
        std::vector<uint8_t> out(decoder.OutputSize(), 0x5A);
        EXPECT_EQ(decoder.Decode(out.data(), out.size()), kWaveletComplete);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST(WaveletStream, LongerPrefixesGiveFinerImagesAndOnlyTheWholeStreamIsComplete) {
    for (int mode : {1, 2, 3}) {
        const int bits = mode == 2 ? 12 : 8, w = 48, h = 40, planes = mode == 3 ? 3 : 1;
        const auto image = TestImage(w, h, planes, bits, 99);
        const auto stream = wavelet_test::EncodeStream(mode, bits, w, h, image);
        WaveletDecoder decoder(stream.data(), stream.size());
        std::vector<uint8_t> out(decoder.OutputSize());
        const size_t words = (stream.size() - 10) / 4;
        double previous = 1e9;
        for (size_t k : {words / 16, words / 4, words / 2, words - 1}) {
            const int r = decoder.Decode(out.data(), out.size(), 10 + 4 * std::max<size_t>(k, 1));
            EXPECT_EQ(r, kWaveletIncomplete) << mode << " " << k;
            const auto samples = Samples(mode, out);
            // An incomplete image is clamped to the sample range.
            EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [&](int v) { return v >= 0 && v < (1 << bits); }));
            const double error = MeanError(samples, image);
            EXPECT_LE(error, previous + 0.5) << mode << " " << k;
            previous = error;
        }
        EXPECT_EQ(decoder.Decode(out.data(), out.size()), kWaveletComplete);
        EXPECT_EQ(Samples(mode, out), image);
    }
}

TEST(WaveletStream, InverseColourTransformWorkedPixels) {
    PlaneSet<int16_t> planes;
    planes.Allocate(3, 2, 1);
    planes.At(0, 0, 0) = 100, planes.At(1, 0, 0) = 0, planes.At(2, 0, 0) = 0;
    planes.At(0, 1, 0) = 100, planes.At(1, 1, 0) = 20, planes.At(2, 1, 0) = -20;
    planes.InverseColourTransformRange(0, planes.Samples());
    std::vector<uint8_t> out(6);
    planes.WriteRows(out.data(), 0, 0, planes.height);
    EXPECT_EQ(out, (std::vector<uint8_t>{100, 100, 100, 120, 100, 80}));
}

TEST(WaveletStream, IncompleteDecodesAreClampedToTheBitDepth) {
    PlaneSet<int32_t> planes;
    planes.Allocate(1, 4, 1);
    planes.At(0, 0, 0) = -7, planes.At(0, 1, 0) = 4095, planes.At(0, 2, 0) = 4096, planes.At(0, 3, 0) = 70000;
    std::vector<uint8_t> out(8);
    planes.WriteRows(out.data(), 1 << 12, 0, planes.height);
    EXPECT_EQ(Samples(2, out), (std::vector<int32_t>{0, 4095, 4095, 4095}));
    PlaneSet<int16_t> bytes;
    bytes.Allocate(1, 3, 1);
    bytes.At(0, 0, 0) = -1, bytes.At(0, 1, 0) = 255, bytes.At(0, 2, 0) = 300;
    std::vector<uint8_t> out8(3);
    bytes.WriteRows(out8.data(), 256, 0, bytes.height);
    EXPECT_EQ(out8, (std::vector<uint8_t>{0, 255, 255}));
    // The output pass clears what it wrote, for the next decode.
    EXPECT_EQ(planes.planes[0], std::vector<int32_t>(4, 0));
    EXPECT_EQ(bytes.planes[0], std::vector<int16_t>(3, 0));
}

TEST(WaveletStream, CancelIsFinalAndWritesNothing) {
    const auto image = TestImage(64, 64, 1, 8, 5);
    const auto stream = wavelet_test::EncodeStream(1, 8, 64, 64, image);
    WaveletDecoder decoder(stream.data(), stream.size());
    decoder.Cancel();
    std::vector<uint8_t> out(decoder.OutputSize(), 0x33);
    decoder.Decode(out.data(), out.size());
    EXPECT_TRUE(decoder.IsCancelled());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x33; }));
    decoder.Decode(out.data(), out.size());  // still nothing
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x33; }));
}

TEST(WaveletStream, CancelFromAnotherThreadWhileDecoding) {
    const auto image = TestImage(512, 512, 1, 12, 6);
    const auto stream = wavelet_test::EncodeStream(2, 12, 512, 512, image);
    WaveletDecoder decoder(stream.data(), stream.size());
    std::vector<uint8_t> out(decoder.OutputSize(), 0);
    std::thread canceller([&] { decoder.Cancel(); });
    const int r = decoder.Decode(out.data(), out.size());
    canceller.join();
    EXPECT_TRUE(r == kWaveletComplete || r == kWaveletIncomplete);
    EXPECT_TRUE(decoder.IsCancelled());
}

// The work beside the reading and after it is shared among threads; no count
// of them changes a sample, for whole streams and prefixes, grey and colour,
// and for images tall enough for the blocked column path and for bands that
// take a pass before it is read whole.
TEST(WaveletStream, EveryWorkerCountGivesTheSameImage) {
    struct Case {
        int mode, bits, w, h;
    } cases[] = {{1, 8, 37, 29}, {2, 12, 530, 520}, {3, 8, 96, 70}, {2, 16, 64, 1030}, {1, 8, 3, 5},
                 {2, 12, 131, 1601}, {3, 8, 45, 613}};
    for (const auto& c : cases) {
        const int planes = c.mode == 3 ? 3 : 1;
        const auto image = TestImage(c.w, c.h, planes, c.bits, static_cast<unsigned>(c.w + c.h));
        const auto stream = wavelet_test::EncodeStream(c.mode, c.bits, c.w, c.h, image);
        WaveletDecoder decoder(stream.data(), stream.size(), 1);
        std::vector<uint8_t> alone(decoder.OutputSize()), shared(decoder.OutputSize());
        for (size_t size : {10 + (stream.size() - 10) / 8, 10 + (stream.size() - 10) / 2, stream.size()}) {
            std::fill(alone.begin(), alone.end(), uint8_t{0xA5});
            const int expected = decoder.Decode(alone.data(), alone.size(), size);
            // (The tiny image's shortest prefix holds no whole word: no data.)
            ASSERT_NE(expected, kWaveletInvalid);
            if (size == stream.size()) {
                ASSERT_EQ(expected, kWaveletComplete);
            }
            for (int workers : {2, 3, 4, 7}) {
                WaveletDecoder team(stream.data(), stream.size(), workers);
                ASSERT_EQ(team.Workers(), workers);
                std::fill(shared.begin(), shared.end(), uint8_t{0xA5});
                EXPECT_EQ(team.Decode(shared.data(), shared.size(), size), expected);
                EXPECT_EQ(shared, alone) << c.mode << " " << c.w << "x" << c.h << " bytes " << size << " workers "
                                         << workers;
            }
        }
        EXPECT_EQ(Samples(c.mode, alone), image);
    }
}

// Coefficient memory goes from one decode to the next: a decode stopped with
// coefficients in it, and decodes of other sizes on other threads at the same
// time, leave nothing behind for the decodes that follow.
TEST(WaveletStream, DecodesThatShareCoefficientMemoryStayExact) {
    // A decode stopped after its first row leaves the bright top's largest
    // coefficients behind; the next image of that size is dark there.
    auto bright = TestImage(256, 200, 1, 12, 11);
    for (int32_t& v : bright) v = 4095 - v;
    const auto brightStream = wavelet_test::EncodeStream(2, 12, 256, 200, bright);
    {
        WaveletDecoder stopped(brightStream.data(), brightStream.size());
        stopped.Cancel();
        std::vector<uint8_t> out(stopped.OutputSize());
        stopped.Decode(out.data(), out.size());
    }
    const auto image = TestImage(256, 200, 1, 12, 11);
    const auto stream = wavelet_test::EncodeStream(2, 12, 256, 200, image);
    WaveletDecoder next(stream.data(), stream.size());
    std::vector<uint8_t> out(next.OutputSize());
    ASSERT_EQ(next.Decode(out.data(), out.size()), kWaveletComplete);
    EXPECT_EQ(Samples(2, out), image);

    struct Job {
        int mode, w, h;
    } jobs[] = {{1, 64, 48}, {2, 256, 200}, {3, 40, 40}, {2, 31, 17}};
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (const Job& job : jobs) {
        threads.emplace_back([&wrong, job] {
            const int planes = job.mode == 3 ? 3 : 1, bits = job.mode == 2 ? 12 : 8;
            const auto picture = TestImage(job.w, job.h, planes, bits, static_cast<unsigned>(job.w));
            const auto coded = wavelet_test::EncodeStream(job.mode, bits, job.w, job.h, picture);
            for (int round = 0; round < 6; ++round) {
                WaveletDecoder decoder(coded.data(), coded.size(), 1 + round % 3);
                std::vector<uint8_t> pixels(decoder.OutputSize());
                // Every other round stops halfway, leaving coefficients behind.
                const size_t size = round % 2 ? 10 + (coded.size() - 10) / 2 : coded.size();
                const int r = decoder.Decode(pixels.data(), pixels.size(), size);
                if (round % 2 == 0 && (r != kWaveletComplete || Samples(job.mode, pixels) != picture)) ++wrong;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Unless asked for a count, a decode takes a thread per 512 x 512 pixels, up
// to the processors the process may run on and at most 16.
TEST(WaveletStream, TheDecoderPicksItsThreadsByTheImagesSize) {
    const int processors = RunnableProcessors();
    struct Case {
        uint16_t w, h;
        int asked, expected;
    } cases[] = {
        {64, 64, 0, 1},
        {512, 512, 0, 1},
        {1024, 1024, 0, std::min(4, processors)},
        {4096, 4096, 0, std::min(16, processors)},
        {4096, 4096, 3, 3},
        {64, 64, 5, 5},
    };
    for (const Case& c : cases) {
        const auto header = Stream(2, 12, c.w, c.h, {});
        EXPECT_EQ(WaveletDecoder(header.data(), header.size(), c.asked).Workers(), c.expected) << c.w << "x" << c.h;
    }
}
