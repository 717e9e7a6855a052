// Prepared display buffers: a shrunk tile gets its image pre-scaled on the
// image scheduler and paints from it; everything else renders live.
#include <gtest/gtest.h>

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

namespace {

using namespace std::chrono_literals;

// A host with a real image scheduler.
class SchedulingHost final : public DefaultTileHost {
public:
    SchedulingHost() { SetTileHost(this); }
    ~SchedulingHost() { SetTileHost(nullptr); }
    CScheduler* GetImageScheduler() override { return &scheduler; }
    bool IsBackDIBDisabled() const override { return dontUseBackDIB; }

    CScheduler scheduler{12, 2, 2, 0, false};
    bool dontUseBackDIB = false;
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
    BackDIBWorld w;
    Gate gate;
    std::atomic<int> renders{0};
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
    BackDIBWorld w;
    Gate gate;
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
    BackDIBWorld w;
    std::atomic<bool> freed{false};
    AttachPattern(
        *w.image, 256, 128, [](int x, int y) { return static_cast<uint8_t>(x ^ y); }, [&] { freed = true; });
    Gate gate;
    std::atomic<bool> freedBeforeRead{false};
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
