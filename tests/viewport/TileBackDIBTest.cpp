// Prepared display buffers: a shrunk tile gets its image pre-scaled on the
// image scheduler and paints from it; everything else renders live.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "TileTestSupport.h"
#include "imaging/BackDIBData.h"
#include "imaging/ImagingHost.h"
#include "imaging/RenderState.h"
#include "platform/Gdi.h"
#include "platform/MessageQueue.h"
#include "platform/OffscreenBitmap.h"
#include "platform/WindowObject.h"
#include "settings/Scheduler.h"
#include "tests/imaging/RenderTestSupport.h"
#include "viewport/BackDIBTask.h"

namespace {

using namespace std::chrono_literals;

// A host with a real image scheduler.
class SchedulingHost final : public DefaultTileHost {
public:
    SchedulingHost() { SetTileHost(this); }
    ~SchedulingHost() { SetTileHost(nullptr); }
    CScheduler* GetImageScheduler() override { return &scheduler; }
    bool IsBackDIBDisabled() const override { return dontUseBackDIB; }
    int GetStudyKey(const CTileImg*) const override { return studyKey; }

    CScheduler scheduler{12, 2, 2, 0, false};
    bool dontUseBackDIB = false;
    int studyKey = 0;
};

// The view: counts the repaints that finished buffers ask for.
class RepaintingView final : public ITileViewWindow {
public:
    void Invalidate() override {}
    void UpdatePlacement() override {}
    void RequestRedraw() override {
        std::lock_guard hold(m_lock);
        ++m_redraws;
        m_changed.notify_all();
    }
    bool WaitForRedraws(int count) {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, 20s, [&] { return m_redraws >= count; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_redraws = 0;
};

// Holds the worker inside its render until opened.
class Gate {
public:
    void Enter() {
        std::unique_lock hold(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(hold, [&] { return m_open; });
    }
    void Open() {
        std::lock_guard hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    bool WaitEntered() {
        std::unique_lock hold(m_lock);
        return m_changed.wait_for(hold, 20s, [&] { return m_entered; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false, m_open = false;
};

struct BackDIBWorld {
    BackDIBWorld() : image(MakeImage(SImageShape(256, 128))) {
        SetImagingHost(&imaging);
        AttachPattern(*image, 256, 128, [](int x, int y) { return static_cast<uint8_t>((x * 7 + y * 3) & 0xFF); });
        panel.m_rcClient = RECT{0, 0, 300, 300};
        panel.m_nTileCols = panel.m_nTileRows = 1;
        panel.m_bHasGridCell = true;
        auto owned = std::make_unique<CTileImg>();
        tile = owned.get();
        tile->SetBackgroundPriority(500);
        tile->SetView(&view);
        tile->AttachImage(image.get(), &panel);
        panel.AdoptTile(std::move(owned));
    }
    ~BackDIBWorld() {
        if (tile != nullptr) panel.DeleteTile(tile);
        SetImagingHost(nullptr);
    }
    void Zoom(double factor) {
        int changed = 0;
        tile->SetZoom(CTileImg::kZoomExplicit, factor, factor, changed, true, true, 2);
    }
    SchedulingHost host;
    render_test::CTestHost imaging;
    TestImage image;
    CImagePanel panel;
    RepaintingView view;
    CTileImg* tile = nullptr;
};

// 16-bit grey pixels (of `bitsStored` bits) following the pattern, replacing the image's.
template <class Fn>
void AttachPattern16(CDcvImage& image, int width, int height, int bitsStored, Fn value) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto samples = std::shared_ptr<uint16_t[]>(new uint16_t[count]);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) samples[static_cast<size_t>(y) * width + x] = value(x, y);
    SImportedFrame frame;
    frame.bytes = std::shared_ptr<void>(samples, samples.get());
    frame.byteSize = static_cast<int64_t>(count * sizeof(uint16_t));
    frame.width = width;
    frame.height = height;
    frame.bitsStored = bitsStored;
    CImportedPixelsFactory factory;
    if (IImagePixels* pixels = factory.CreateFramePixels(frame)) {
        image.AttachDicomImage(pixels);
        pixels->Release();
    }
}

TEST(TileBackDIB, AShrunkTileRendersLiveFirstThenPaintsFromItsReadyBuffer) {
    BackDIBWorld w;
    // Constant over 2 x 2 blocks, so that the half-size buffer holds exact
    // source values.
    AttachPattern(*w.image, 256, 128,
                  [](int x, int y) { return static_cast<uint8_t>(((x / 2) * 5 + (y / 2) * 3) & 0xFF); });
    const RECT rect{0, 0, 300, 300};
    w.Zoom(1.0);
    SOffscreenBitmap full;
    ASSERT_TRUE(w.tile->Render(full, rect));
    const POINT fullOrigin = w.tile->m_ptOrigin;
    ASSERT_EQ(w.tile->m_sizeDisplayed, (SIZE{256, 128}));

    w.Zoom(0.5);
    ASSERT_EQ(w.tile->m_sizeDisplayed, (SIZE{128, 64}));
    CBackDIBData* pending = w.tile->GetPendingBackDIB();
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->width, 128);
    EXPECT_EQ(pending->height, 64);
    // Until the buffer is ready the paint renders live.
    ASSERT_TRUE(w.view.WaitForRedraws(1));
    ASSERT_EQ(pending->GetState(), CBackDIBData::kReady);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            ASSERT_EQ(pending->pixels[y * 128 + x], ((x * 5 + y * 3) & 0xFF)) << x << "," << y;

    SOffscreenBitmap bitmap;
    ASSERT_NE(w.tile->Draw(nullptr, rect, &bitmap), 0);
    EXPECT_EQ(w.tile->GetRenderResult(), kRenderStatusFromBuffer);
    // Each drawn pixel shows its block as the full-size render shows it.
    const POINT origin = w.tile->m_ptOrigin;
    const int bpp = bitmap.grey ? 1 : 4;
    auto at = [](const SOffscreenBitmap& b, int x, int y, int bytes) {
        return b.bits[(static_cast<size_t>(b.height - 1 - y) * b.width + x) * bytes];
    };
    int mismatches = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x)
            if (at(bitmap, origin.x + x, origin.y + y, bpp) !=
                    at(full, fullOrigin.x + 2 * x, fullOrigin.y + 2 * y, full.grey ? 1 : 4) &&
                ++mismatches <= 3)
                ADD_FAILURE() << "pixel " << x << "," << y;
}

TEST(TileBackDIB, APictureFromTheBufferMatchesTheLiveRenderOfTheSamePlacement) {
    BackDIBWorld w;
    w.Zoom(0.5);
    ASSERT_TRUE(w.view.WaitForRedraws(1));
    const RECT rect{0, 0, 300, 300};
    SOffscreenBitmap fromBuffer, live;
    ASSERT_NE(w.tile->Draw(nullptr, rect, &fromBuffer), 0);
    ASSERT_EQ(w.tile->GetRenderResult(), kRenderStatusFromBuffer);
    ASSERT_TRUE(w.tile->Render(live, rect));
    ASSERT_EQ(live.width, fromBuffer.width);
    ASSERT_EQ(live.height, fromBuffer.height);
    const int bpp = live.grey ? 1 : 4;
    int worst = 0;
    for (int i = 0; i < live.width * live.height * bpp; ++i)
        worst = std::max(worst, std::abs(int(live.bits[i]) - int(fromBuffer.bits[i])));
    EXPECT_LE(worst, 1);
}

// Shrunk by factors that are no whole fraction, an image with detail along
// both axes: the buffered picture is the live one, pixel for pixel within a
// grey level (a buffer that averaged the wrong rows or columns smears the
// detail across the tile).
TEST(TileBackDIB, ABufferedPictureAtAnyShrinkIsTheLivePicture) {
    struct Case {
        const char* name;
        int width, height, bits;
        double zoom;
    };
    const Case cases[] = {
        {"half", 256, 128, 8, 0.5},
        {"a third of a tall image", 240, 300, 8, 0.36},
        {"a quarter of a wide image", 320, 200, 8, 0.248},
        {"16 bits, half", 256, 128, 16, 0.5},
        {"16 bits, a third of a tall image", 240, 300, 16, 0.36},
        {"16 bits, a quarter of a wide image", 320, 200, 16, 0.248},
        {"16 bits, a large image", 1024, 1280, 16, 0.248},
        {"16 bits, a large square", 1024, 1024, 16, 0.36},
        {"12 of 16 bits, a large image", 1024, 1280, 12, 0.248},
        {"12 of 16 bits, a large square", 1024, 1024, 12, 0.36},
        {"8 bits, a large square", 1024, 1024, 8, 0.36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackDIBWorld w;
        // Rings about an off-centre point, steps along x: nothing repeats by rows.
        const auto value = [&](int x, int y) {
            const int dx = x - c.width / 3, dy = y - c.height / 4;
            return (((dx * dx + dy * dy) / 40) * 9 + (x / 7) * 3 + y) & 0xFF;
        };
        if (c.bits == 8)
            AttachPattern(*w.image, c.width, c.height, [&](int x, int y) { return static_cast<uint8_t>(value(x, y)); });
        else if (c.bits == 16)
            AttachPattern16(*w.image, c.width, c.height, 16,
                            [&](int x, int y) { return static_cast<uint16_t>(value(x, y) * 200 + 3000); });
        else
            AttachPattern16(*w.image, c.width, c.height, 12,
                            [&](int x, int y) { return static_cast<uint16_t>(value(x, y) * 15 + 100); });
        w.Zoom(c.zoom);
        // The new pixels at the fitted size may have asked for a buffer
        // first: the one of this zoom is waited for.
        bool ready = false;
        for (int redraws = 1; redraws <= 3 && !ready; ++redraws) {
            ASSERT_TRUE(w.view.WaitForRedraws(redraws));
            const CBackDIBData* pending = w.tile->GetPendingBackDIB();
            ready = pending != nullptr && pending->GetState() == CBackDIBData::kReady;
        }
        ASSERT_TRUE(ready);
        const RECT rect{0, 0, 300, 300};
        SOffscreenBitmap fromBuffer, live;
        ASSERT_NE(w.tile->Draw(nullptr, rect, &fromBuffer), 0);
        ASSERT_EQ(w.tile->GetRenderResult(), kRenderStatusFromBuffer);
        ASSERT_TRUE(w.tile->Render(live, rect));
        ASSERT_EQ(live.width, fromBuffer.width);
        ASSERT_EQ(live.height, fromBuffer.height);
        const int bpp = live.grey ? 1 : 4;
        int worst = 0, off = 0;
        for (int i = 0; i < live.width * live.height * bpp; ++i) {
            const int d = std::abs(int(live.bits[i]) - int(fromBuffer.bits[i]));
            worst = std::max(worst, d);
            off += d > 1;
        }
        EXPECT_LE(worst, 1) << off << " values differ, at " << w.tile->m_sizeDisplayed.cx << "x"
                            << w.tile->m_sizeDisplayed.cy;
    }
}

// A decode stage writes finer samples into the pixels a tile already shows
// from its buffer: the buffer is made again from them, and the paint shows
// the new picture, not the one prepared from the coarse stage.
TEST(TileBackDIB, NewSamplesInTheShownPixelsPrepareTheBufferAgain) {
    BackDIBWorld w;
    // The coarse stage: 8 x 8 blocks.
    AttachPattern(*w.image, 256, 128, [](int x, int y) { return static_cast<uint8_t>(((x / 8) * 11 + (y / 8) * 7) & 0xFF); });
    w.Zoom(0.36);
    ASSERT_TRUE(w.view.WaitForRedraws(1));
    const RECT rect{0, 0, 300, 300};
    SOffscreenBitmap coarse;
    ASSERT_NE(w.tile->Draw(nullptr, rect, &coarse), 0);
    ASSERT_EQ(w.tile->GetRenderResult(), kRenderStatusFromBuffer);
    // The finer stage lands in the same pixels, and the image tells its views.
    CDicomImage* pixels = w.tile->GetPixelImage();
    ASSERT_NE(pixels, nullptr);
    {
        CPixelPin pin(*pixels);
        uint8_t* samples = pixels->GetData();
        ASSERT_NE(samples, nullptr);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) samples[y * 256 + x] = static_cast<uint8_t>((x * 5 + y * 9) & 0xFF);
    }
    w.image->InvalidateViews(256);
    ASSERT_TRUE(w.view.WaitForRedraws(2)) << "the buffer was prepared again";
    SOffscreenBitmap fine, live;
    ASSERT_NE(w.tile->Draw(nullptr, rect, &fine), 0);
    ASSERT_EQ(w.tile->GetRenderResult(), kRenderStatusFromBuffer);
    ASSERT_TRUE(w.tile->Render(live, rect));
    ASSERT_EQ(live.width, fine.width);
    ASSERT_EQ(live.height, fine.height);
    const int bpp = live.grey ? 1 : 4;
    int worst = 0, changed = 0;
    for (int i = 0; i < live.width * live.height * bpp; ++i) {
        worst = std::max(worst, std::abs(int(live.bits[i]) - int(fine.bits[i])));
        changed += fine.bits[i] != coarse.bits[i];
    }
    EXPECT_LE(worst, 1) << "the paint shows the finer samples";
    EXPECT_GT(changed, 1000);
}

// New samples while the buffer still renders make a second task for the
// same buffer: it waits for the first (cancelled) one instead of writing the
// same bits beside it, and its result is what the tile paints.
TEST(TileBackDIB, ASecondTaskForTheSameBufferWaitsForTheFirstToLeaveIt) {
    // The hook's state outlives the world, whose end waits for the tile's tasks.
    Gate gate;
    std::atomic<int> inside{0}, most{0}, entries{0};
    BackDIBWorld w;
    w.tile->SetBackDIBRenderHookForTest([&] {
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        if (++entries == 1) {
            gate.Enter();
        } else if (now > 1) {
            gate.Open();  // two at once: the first need not wait any longer
        }
        --inside;
    });
    w.Zoom(0.5);
    ASSERT_TRUE(gate.WaitEntered());
    CBackDIBData* buffer = w.tile->GetPendingBackDIB();
    const CBackDIBTask* first = w.tile->GetBackDIBTask();
    // The same pixels tell of new samples: the same size, the same buffer.
    w.image->InvalidateViews(256);
    const CBackDIBTask* second = w.tile->GetBackDIBTask();
    ASSERT_NE(second, first) << "a second task was made";
    ASSERT_EQ(w.tile->GetPendingBackDIB(), buffer) << "for the same buffer";
    // Once the second task waits for the buffer on the other worker (or has
    // entered the render beside the first), the first may go on.
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (buffer->RenderWaiting() == 0 && entries.load() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    gate.Open();
    ASSERT_TRUE(w.view.WaitForRedraws(1));
    EXPECT_EQ(most.load(), 1) << "never two renders into one buffer";
    const RECT rect{0, 0, 300, 300};
    SOffscreenBitmap painted;
    ASSERT_NE(w.tile->Draw(nullptr, rect, &painted), 0);
    EXPECT_EQ(w.tile->GetRenderResult(), kRenderStatusFromBuffer) << "the second task's buffer is ready";
}

TEST(TileBackDIB, NoBufferAtOrNearFullSizeAndNoneWithDontUseBackDIB) {
    BackDIBWorld w;
    w.Zoom(0.5);
    ASSERT_TRUE(w.view.WaitForRedraws(1));
    ASSERT_NE(w.tile->GetPendingBackDIB(), nullptr);
    // 99.5 % in one axis: both scales count as 1, the ready buffer goes and
    // every paint renders live.
    int changed = 0;
    w.tile->SetZoom(CTileImg::kZoomExplicit, 0.995, 0.5, changed, true, true, 2);
    EXPECT_EQ(w.tile->GetPendingBackDIB(), nullptr);
    EXPECT_EQ(w.tile->GetReadyBackDIB(), nullptr);
    SOffscreenBitmap bitmap;
    EXPECT_NE(w.tile->Draw(nullptr, RECT{0, 0, 300, 300}, &bitmap), 0);
    EXPECT_NE(w.tile->GetRenderResult(), kRenderStatusFromBuffer);

    // With "DontUseBackDIB" nothing is requested, so no worker renders.
    w.host.dontUseBackDIB = true;
    std::atomic<int> renders{0};
    w.tile->SetBackDIBRenderHookForTest([&] { ++renders; });
    w.Zoom(0.25);
    EXPECT_EQ(w.tile->GetPendingBackDIB(), nullptr);
    w.panel.DeleteTile(w.tile);  // waits for any task of the tile
    w.tile = nullptr;
    EXPECT_EQ(renders.load(), 0);
}

TEST(TileBackDIB, ASecondZoomStepDropsTheFirstBufferAndWindowChangesReuseTheReadyOne) {
    // The hook's state outlives the world, whose end waits for the tile's
    // tasks: the dropped first task may still be leaving the gate when the
    // second one's redraw ends the test.
    Gate gate;
    std::atomic<int> renders{0};
    BackDIBWorld w;
    w.tile->SetBackDIBRenderHookForTest([&] {
        if (renders.fetch_add(1) == 0) gate.Enter();
    });
    w.Zoom(0.5);
    CBackDIBData* first = w.tile->GetPendingBackDIB();
    ASSERT_NE(first, nullptr);
    first->AddRef();
    ASSERT_TRUE(gate.WaitEntered());
    w.Zoom(0.25);
    CBackDIBData* second = w.tile->GetPendingBackDIB();
    ASSERT_NE(second, first);
    EXPECT_EQ(first->GetState(), CBackDIBData::kDropped);
    gate.Open();
    ASSERT_TRUE(w.view.WaitForRedraws(1));
    EXPECT_EQ(second->GetState(), CBackDIBData::kReady);
    EXPECT_EQ(first->GetState(), CBackDIBData::kDropped);
    first->Release();

    // Window/level works on the ready buffer: no new task.
    const int before = renders.load();
    int changed = 0;
    w.tile->SetWindowLevel(100.0, 60.0, changed, true);
    EXPECT_EQ(w.tile->GetPendingBackDIB(), second);
    EXPECT_EQ(second->GetState(), CBackDIBData::kReady);
    EXPECT_EQ(renders.load(), before);
}

// Opens the gate from the user-interface thread's own message pump, which
// only the tile's teardown runs here.
class GateWindow final : public CWindowObject {
public:
    explicit GateWindow(Gate& gate) : m_gate(gate) {
        EnsureClass("QVTestGateWindow");
        CreateEx(0, "QVTestGateWindow", "", 0, RECT{0, 0, 1, 1}, nullptr);
    }

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_APP + 7) m_gate.Open();
        return CWindowObject::WindowProc(msg, wParam, lParam);
    }

private:
    Gate& m_gate;
};

TEST(TileBackDIB, DestroyingATileWhileItsWorkerRendersWaitsForTheWorker) {
    Gate gate;  // outlives the world, whose end waits for the tile's tasks
    BackDIBWorld w;
    w.tile->SetBackDIBRenderHookForTest([&] { gate.Enter(); });
    w.Zoom(0.5);
    ASSERT_TRUE(gate.WaitEntered());
    GateWindow opener(gate);
    ASSERT_TRUE(opener.IsWindow());
    PostMessage(opener.GetSafeHwnd(), WM_APP + 7, 0, 0);
    // The worker still has to read the tile's pixels and tell it it is done;
    // the teardown pumps (opening the gate) and returns once it has.
    w.panel.DeleteTile(w.tile);
    w.tile = nullptr;
    EXPECT_EQ(w.host.scheduler.Count(kTaskMaskAll, 0), 0);
}

// Closing a study lets go of each image's pixels before its views; a worker
// still rendering a buffer from them keeps them until it is done.
TEST(TileBackDIB, ClosingTheImageWhileItsBufferRendersKeepsThePixelsForTheWorker) {
    // The hook's state outlives the world, whose end waits for the tile's tasks.
    Gate gate;
    std::atomic<bool> freedBeforeRead{false};
    std::atomic<bool> freed{false};
    BackDIBWorld w;
    AttachPattern(
        *w.image, 256, 128, [](int x, int y) { return static_cast<uint8_t>(x ^ y); }, [&] { freed = true; });
    w.tile->SetBackDIBRenderHookForTest([&] {
        gate.Enter();
        freedBeforeRead = freed.load();
    });
    w.Zoom(0.5);
    ASSERT_TRUE(gate.WaitEntered());
    GateWindow opener(gate);
    ASSERT_TRUE(opener.IsWindow());
    PostMessage(opener.GetSafeHwnd(), WM_APP + 7, 0, 0);
    // The record's close: pixels first, then the tile, whose teardown pumps
    // (opening the gate) until its worker has ended.
    w.image->ReleaseContents();
    w.tile = nullptr;
    EXPECT_EQ(w.host.scheduler.Count(kTaskMaskAll, 0), 0);
    EXPECT_FALSE(freedBeforeRead.load()) << "the worker read pixels the close had freed";
    EXPECT_TRUE(freed.load()) << "the pixels went with the last worker";
}

TEST(TileBackDIB, BufferBitsAreFreedOnlyWhenUnused) {
    auto* buffer = new CBackDIBData(0.5, 0.5, 4, 2, 1, 1, 0);
    EXPECT_EQ(buffer->GetState(), CBackDIBData::kRequested);
    EXPECT_EQ(buffer->byteSize, 3 * 1 * 4);
    ASSERT_TRUE(buffer->AllocateBits());
    EXPECT_NE(buffer->pixels, nullptr);
    buffer->SetState(CBackDIBData::kReady);
    EXPECT_FALSE(buffer->FreeBits());
    EXPECT_TRUE(buffer->IsFreeRequested());
    buffer->LeaveCountedLock();
    EXPECT_FALSE(buffer->IsFreeRequested());
    EXPECT_TRUE(buffer->FreeBits());
    EXPECT_EQ(buffer->pixels, nullptr);
    EXPECT_EQ(buffer->GetState(), CBackDIBData::kRequested);
    buffer->Release();

    auto* full = new CBackDIBData(1.0, 1.0, 4, 2, 1, 1, 0);
    EXPECT_EQ(full->GetState(), CBackDIBData::kNotNeeded);
    full->Release();
}

}  // namespace

namespace {

// A buffer task is queued under the key the host gives the tile's study:
// stopping that key's display work (kind 1) takes the queued task and the
// tile hears of it; another key or another kind leaves it queued.
TEST(TileBackDIB, AQueuedBufferTaskGoesWithTheStopOfItsStudysWork) {
    struct SCase {
        const char* name;
        int mask, owner;
        bool cancelled;
    } cases[] = {
        {"its study's display work", kTaskMask1, 7, true},
        {"another study's", kTaskMask1, 8, false},
        {"its study's transfers only", kTaskMask2 | kTaskMask4, 7, false},
        {"everything", kTaskMaskAll, 0, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        BackDIBWorld w;
        w.host.studyKey = 7;
        w.host.scheduler.HoldDispatch(false);
        w.Zoom(0.5);
        const CBackDIBTask* task = w.tile->GetBackDIBTask();
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->GetOwner(), 7);
        EXPECT_EQ(w.host.scheduler.Count(kTaskMask1, 7), 1);
        w.host.scheduler.CancelAll(c.mask, c.owner);
        EXPECT_EQ(w.tile->GetBackDIBTaskCount(), c.cancelled ? 0 : 1);
        EXPECT_EQ(w.tile->GetBackDIBTask() == nullptr, c.cancelled);
        EXPECT_EQ(w.host.scheduler.Count(kTaskMask1, 7), c.cancelled ? 0 : 1);
        w.host.scheduler.HoldDispatch(true);
    }
}

}  // namespace
