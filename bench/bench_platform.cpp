// Window-layer hot paths, each measured beside a memcpy of the same bytes:
// posted messages between two threads, and a full-screen 1920x1080 blit and
// stretched blit of a 32-bit DIB section.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Gdi.h"
#include "platform/MessageQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Times a memcpy of `bytes` bytes (the comparison figure of each benchmark).
double MemcpySeconds(std::vector<uint8_t>& dst, const std::vector<uint8_t>& src) {
    // The caller must size dst to at least src.size(). DoNotOptimize and ClobberMemory make the
    // compiler treat the copied bytes as used, so it cannot drop the memcpy.
    auto t0 = Clock::now();
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    return Seconds(Clock::now() - t0);
}

// Both times are sums over the whole run, while bytes is the amount for one iteration. With 1000
// iterations, 0.006 s of operation and 0.002 s of copying give memcpy_us 2 and x_memcpy 3; a copy
// time of zero gives the ratio 0 instead of a division by zero.
void Report(benchmark::State& state, double opSeconds, double copySeconds, int64_t bytes) {
    state.counters["memcpy_us"] = benchmark::Counter(copySeconds * 1e6 / static_cast<double>(state.iterations()));
    state.counters["x_memcpy"] = benchmark::Counter(copySeconds > 0 ? opSeconds / copySeconds : 0);
    state.SetBytesProcessed(bytes * state.iterations());
}

// A worker posts a batch of messages to this thread, which takes them with
// GetMessage; time from the start signal to the last message taken.
void BM_PostedMessagesBetweenThreads(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    const DWORD consumer = GetCurrentThreadId();
    std::mutex m;
    std::condition_variable cv;
    int rounds = 0;
    bool stop = false;
    // The worker posts one batch whenever the shared count differs from its own. The consumer
    // takes a batch's worth of messages before it raises the count again.
    std::thread producer([&] {
        int seen = 0;
        for (;;) {
            {
                std::unique_lock lock(m);
                cv.wait(lock, [&] { return stop || rounds != seen; });
                if (stop) return;
                seen = rounds;
            }
            for (int i = 0; i < batch; ++i) PostThreadMessage(consumer, WM_APP + 1, static_cast<WPARAM>(i), 0);
        }
    });
    // One MSG's worth of bytes per message, so the memcpy moves what the batch would fill as an
    // array.
    std::vector<uint8_t> src(sizeof(MSG) * static_cast<size_t>(batch), 1), dst(src.size());
    double op = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            // Changing the count under the mutex keeps the worker from testing its predicate,
            // missing the change and sleeping through the notify.
            std::lock_guard lock(m);
            ++rounds;
        }
        cv.notify_one();
        MSG msg;
        for (int i = 0; i < batch; ++i) {
            GetMessage(&msg, nullptr, 0, 0);
            benchmark::DoNotOptimize(msg.wParam);
        }
        double s = Seconds(Clock::now() - t0);
        op += s;
        // Under UseManualTime only this time is reported, so the memcpy after it stays out of the
        // figure.
        state.SetIterationTime(s);
        copy += MemcpySeconds(dst, src);
    }
    {
        std::lock_guard lock(m);
        stop = true;
    }
    cv.notify_one();
    // The worker holds m, cv and the counters by reference, so it must have ended before they go
    // out of scope.
    producer.join();
    state.SetItemsProcessed(state.iterations() * batch);
    Report(state, op, copy, static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_PostedMessagesBetweenThreads)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A 32-bit DIB section that stays selected into its own memory DC for the object's lifetime. bits
// points into the bitmap's memory and is valid until DeleteObject.
struct SDib {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bmp;
    HGDIOBJ old;
    uint32_t* bits = nullptr;
    SDib(int w, int h) {
        BITMAPINFO bi;
        bi.bmiHeader.biWidth = w;
        // A negative height asks for top-down rows: pixel (x, y) is bits[y * w + x].
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        // Varied colours under an opaque top byte: pixel 0 becomes 0xFF000000, pixel 1 becomes
        // 0xFF9E3779.
        for (size_t i = 0; i < static_cast<size_t>(w) * static_cast<size_t>(h); ++i)
            bits[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
        old = SelectObject(dc, bmp);
    }
    ~SDib() {
        // A bitmap cannot be deleted while a DC has it selected, so the DC's first bitmap goes
        // back in before.
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

constexpr int kW = 1920, kH = 1080;

void BM_BlitFullScreen(benchmark::State& state) {
    SDib src(kW, kH), dst(kW, kH);
    std::vector<uint8_t> a(static_cast<size_t>(kW) * kH * 4, 1), b(a.size());
    double op = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        BitBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, SRCCOPY);
        benchmark::DoNotOptimize(dst.bits[12345]);
        double s = Seconds(Clock::now() - t0);
        op += s;
        state.SetIterationTime(s);
        copy += MemcpySeconds(b, a);
    }
    Report(state, op, copy, static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_BlitFullScreen)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Stretches a 1280x720 source over the full screen; the memcpy moves the
// destination's bytes. Arg: 0 nearest pixel (COLORONCOLOR), 1 bilinear (HALFTONE).
void BM_StretchBlitFullScreen(benchmark::State& state) {
    SDib src(1280, 720), dst(kW, kH);
    // StretchBlt takes its mode from the destination DC. The picture grows by 1.5 in both
    // directions.
    SetStretchBltMode(dst.dc, state.range(0) ? HALFTONE : COLORONCOLOR);
    std::vector<uint8_t> a(static_cast<size_t>(kW) * kH * 4, 1), b(a.size());
    double op = 0, copy = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        StretchBlt(dst.dc, 0, 0, kW, kH, src.dc, 0, 0, 1280, 720, SRCCOPY);
        benchmark::DoNotOptimize(dst.bits[12345]);
        double s = Seconds(Clock::now() - t0);
        op += s;
        state.SetIterationTime(s);
        copy += MemcpySeconds(b, a);
    }
    Report(state, op, copy, static_cast<int64_t>(a.size()));
}
BENCHMARK(BM_StretchBlitFullScreen)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
