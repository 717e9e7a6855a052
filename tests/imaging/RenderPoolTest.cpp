/*
 * Drives a render pool with bands that count their runs and note their thread, then checks that
 * RunBands returns only after each band has run once, away from the calling thread. The cases vary
 * the band count against the worker count, restart the pool and call it from several threads at
 * once. The last test installs a pool in the global RenderPool and compares banded ResampleImage
 * output with a plain Render of the same request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "imaging/RenderPool.h"
#include "tests/imaging/ResampleTestUtil.h"

namespace {

// The counter is held by pointer so that the copies a vector makes of one prototype all add to the
// same total. A band that never ran keeps the default thread id, which differs from every running
// thread's, so the id check means something only after the count has been checked.
struct CRecordingBand final : IThreadRun {
    std::atomic<int>* runs;
    std::thread::id ranOn;
    explicit CRecordingBand(std::atomic<int>* r) : runs(r) {}
    void Run() override {
        // Stored before the atomic increment, so a caller that has read the full count also sees
        // this plain field.
        ranOn = std::this_thread::get_id();
        runs->fetch_add(1);
    }
};

TEST(RenderPool, EveryBandRunsOnceOnAWorker) {
    CRenderPool pool;
    pool.Start(4);
    EXPECT_EQ(pool.GetWorkerCount(), 4u);
    // Six bands on four workers force at least one worker to take a second band; zero bands must
    // return without running anything.
    for (uint32_t count : {0u, 1u, 3u, 4u, 6u}) {  // fewer, as many and more bands than workers
        for (int pass = 0; pass < 20; ++pass) {
            std::atomic<int> runs{0};
            std::vector<CRecordingBand> bands(count, CRecordingBand(&runs));
            std::vector<IThreadRun*> list;
            for (auto& b : bands) list.push_back(&b);
            pool.RunBands(list.data(), count);
            ASSERT_EQ(runs.load(), static_cast<int>(count));
            for (const auto& b : bands) EXPECT_NE(b.ranOn, std::this_thread::get_id());
        }
    }
    pool.Stop();
    pool.Stop();  // a second stop does nothing
    EXPECT_EQ(pool.GetWorkerCount(), 0u);
}

// Passes straight after a start, and after a stop and a new start, reach the
// workers however soon they run; so do passes far fewer bands than workers,
// where most workers come late to a pass already done.
TEST(RenderPool, PassesRightAfterStartAndRestart) {
    CRenderPool pool;
    for (int start = 0; start < 3; ++start) {
        pool.Start(6);
        for (int pass = 0; pass < 200; ++pass) {
            std::atomic<int> runs{0};
            CRecordingBand band(&runs);
            IThreadRun* list[1] = {&band};
            pool.RunBands(list, 1);
            ASSERT_EQ(runs.load(), 1) << "start " << start << " pass " << pass;
            EXPECT_NE(band.ranOn, std::this_thread::get_id());
        }
        pool.Stop();
        EXPECT_EQ(pool.GetWorkerCount(), 0u);
    }
}

TEST(RenderPool, ConcurrentRequestsAreSerialised) {
    CRenderPool pool;
    pool.Start(3);
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int pass = 0; pass < 50; ++pass) {
                // A counter per pass and caller: a band credited to another caller's pass, or
                // still pending when RunBands returns, makes this count differ from 3.
                std::atomic<int> runs{0};
                std::vector<CRecordingBand> bands(3, CRecordingBand(&runs));
                IThreadRun* list[3] = {&bands[0], &bands[1], &bands[2]};
                pool.RunBands(list, 3);
                EXPECT_EQ(runs.load(), 3);
                total += runs.load();
            }
        });
    for (auto& c : callers) c.join();
    EXPECT_EQ(total.load(), 4 * 50 * 3);
}

// Through ResampleImage with the process pool: every kernel gives the bytes of
// the single-band render.
TEST(RenderPool, BandedResamplingEqualsInline) {
    CRenderPool pool;
    pool.Start(5);
    RenderPool = &pool;
    std::mt19937 rng(11);
    std::vector<uint8_t> lut(65536);
    for (auto& v : lut) v = static_cast<uint8_t>(rng());
    for (int n = 0; n < 40; ++n) {
        const int ws = 2 + static_cast<int>(rng() % 40), hs = 2 + static_cast<int>(rng() % 40);
        std::vector<uint16_t> src(static_cast<size_t>(ws) * hs);
        for (auto& p : src) p = static_cast<uint16_t>(rng());
        for (int mode = 0; mode < 3; ++mode) {
            SRequest r;
            r.source = {ws, hs};
            r.shown = n % 5 == 0 ? SIZE{ws, hs} : SIZE{1 + static_cast<int>(rng() % 70), 1 + static_cast<int>(rng() % 70)};
            r.orientation = static_cast<int>(rng() % 8);
            // Odd orientations are quarter turns, so the shown sides swap: a 10 x 20 source at its
            // own size is shown as 20 x 10.
            if (r.orientation & 1) std::swap(r.shown.cx, r.shown.cy);
            r.lut = lut.data();
            r.mode = mode;
            const auto inline1 = Render<CPixelM16, CPixelDDD, CPixelC32>(src.data(), r);
            SResampleJob job;
            Render<CPixelM16, CPixelDDD, CPixelC32>(src.data(), r, &job);
            std::vector<uint8_t> banded(inline1.size());
            // Same request again, this time through the pool.
            SIZE zoomed = r.shown;
            // SetupImagePlacement swaps the sides of `zoomed` for a quarter turn, hence the copy
            // of r.shown and the assignment to job.zoomedSize only after the call.
            int visible = 0;
            SetupImagePlacement(4, r.source, banded.data(), r.shown, {0, 0}, zoomed, {0, 0}, r.orientation,
                                r.background, job, visible);
            job.zoomedSize = zoomed;
            job.sourcePixels = reinterpret_cast<const uint8_t*>(src.data());
            job.lut = lut.data();
            job.bandCount = static_cast<int>(pool.GetWorkerCount());
            job.minBandPixels = 0;  // small as they are, these go through the pool
            ASSERT_EQ(visible, 1);
            EXPECT_EQ((ResampleImage<CPixelM16, CPixelDDD, CPixelC32>(job, mode)), 1);
            ASSERT_EQ(banded, inline1) << "case " << n << " mode " << mode;
        }
    }
    // The global must not outlive the local pool it points to.
    RenderPool = nullptr;
}

}  // namespace
