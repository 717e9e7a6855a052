// A tile as the image-enhancement windows reach it: its processed copy runs
// on the image scheduler, the finished run is applied when the message window
// hands the completion over, icon 3 shows the progress, and clicks on the
// icon reach the enhancement generator with the tile.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <thread>
#include <memory>
#include <utility>

#include "PanelTestSupport.h"
#include "dicom/DcvImage.h"
#include "imaging/GeneratorStore.h"
#include "imaging/GenericCurve.h"
#include "imaging/ProcessedCopyAdapter.h"
#include "imaging/ProcessedImage.h"
#include "settings/Scheduler.h"
#include "settings/WorkTask.h"

using namespace paneltest;

namespace {

// Runs the processing tasks only when the test says so, on its thread.
class TileProcManualScheduler final : public CScheduler {
public:
    TileProcManualScheduler() : CScheduler(12, 1, 1, 0, false) {}
    ~TileProcManualScheduler() override {
        while (!queue.empty()) {
            CSchedulableTask* t = queue.front();
            queue.pop_front();
            t->Cancel();
            delete t;
        }
    }
    void Add(CSchedulableTask* task) override { queue.push_back(task); }
    bool Cancel(CSchedulableTask* task) override {
        auto it = std::find(queue.begin(), queue.end(), task);
        if (it == queue.end()) return false;
        queue.erase(it);
        task->Cancel();
        delete task;
        return true;
    }
    bool SetTaskPriority(CSchedulableTask* task, int32_t priority) override {
        task->SetPriority(priority);
        return true;
    }
    void RunAll() {
        while (!queue.empty()) {
            CSchedulableTask* t = queue.front();
            queue.pop_front();
            t->Run();
            delete t;
        }
    }
    std::deque<CSchedulableTask*> queue;
};

// Stands in for the application: keeps the completions as the message window
// would receive them, and hands them over when the test "pumps".
struct TileProcCompletionQueue final : IProcessingCompletionSink {
    void PostProcessingDone(SImageProcessingData* record) override {
        posted.push_back(CRefPtr<SImageProcessingData>::Adopt(record));
    }
    int DeliverAll() {
        int n = 0;
        while (!posted.empty()) {
            CRefPtr<SImageProcessingData> record = std::move(posted.front());
            posted.pop_front();
            DeliverImageProcessingDone(record.Get());
            ++n;
        }
        return n;
    }
    std::deque<CRefPtr<SImageProcessingData>> posted;
};

// Left half black, right half 200: smoothing makes greys at the edge.
constexpr int kSide = 16;
uint8_t EdgeValue(int x, int) { return x < kSide / 2 ? 0 : 200; }

struct ProcessingWorld {
    explicit ProcessingWorld(int images = 1, int columns = 1) : world(images) {
        SProcessingEnvironment env;
        env.scheduler = &scheduler;
        env.completion = &completions;
        env.processors = 2;
        factory = std::make_unique<CProcessedCopyFactory>(env);
        SetProcessedCopyFactory(factory.get());
        SetProcessingCompletionSink(&completions);
        store.Populate();
        for (auto& image : world.stack) AttachPattern(*image, kSide, kSide, EdgeValue);
        world.panel->SetTileMode(columns, 1, 0, true, false);
        Drain();
    }
    ~ProcessingWorld() {
        world.panel.reset();
        Drain();
        SetProcessedCopyFactory(nullptr);
        SetProcessingCompletionSink(nullptr);
    }
    CTileImg* Tile(size_t view = 0) const { return world.panel->GetViews()[view]->GetTile(); }
    SPresetImageProcessingData* SmoothingPreset() {
        IImageProcessingGeneratorData* smoothing = store.GetGeneratorAt(store.GetGeneratorPosition(1));
        return smoothing->GetPresetAt(smoothing->GetPresetPosition(2));
    }
    // The screen point at the centre of image pixel (x, y) of a view's tile
    // (orientation 0).
    POINT ScreenOfPixel(size_t view, int x, int y) const {
        RECT r{};
        GetWindowRect(world.panel->GetViews()[view]->GetSafeHwnd(), &r);
        const CTileImg* tile = Tile(view);
        return POINT{r.left + tile->m_ptOrigin.x + static_cast<int>((x + 0.5) * tile->m_dDisplayFactorX),
                     r.top + tile->m_ptOrigin.y + static_cast<int>((y + 0.5) * tile->m_dDisplayFactorY)};
    }
    int Grey(size_t view, int x, int y) const {
        world.panel->GetViews()[view]->Redraw();
        return PanelWorld::ScreenGrey(ScreenOfPixel(view, x, y));
    }
    POINT IconCentre(size_t view, int icon) const {
        RECT r{};
        GetWindowRect(world.panel->GetViews()[view]->GetSafeHwnd(), &r);
        const RECT d = Tile(view)->Icons().Icon(icon).drawn;
        return POINT{r.left + (d.left + d.right) / 2, r.top + (d.top + d.bottom) / 2};
    }
    void Click(POINT at, int button) {
        InjectMouseMove(at);
        Drain();
        InjectMouseButton(button, true);
        Drain();
        InjectMouseButton(button, false);
        Drain();
    }
    // Asks for the smoothing preset on a tile and completes the run.
    void Enhance(CTileImg* tile) {
        CProcessedDicomImageData* copy = tile->GetOrCreateProcessedCopy();
        ASSERT_NE(copy, nullptr);
        copy->AddPresetFilters(SmoothingPreset());
        scheduler.RunAll();
        completions.DeliverAll();
        Drain();
    }

    PanelWorld world;
    TileProcManualScheduler scheduler;
    TileProcCompletionQueue completions;
    CIPGeneratorStore store;
    std::unique_ptr<CProcessedCopyFactory> factory;
};

TEST(TileProcessing, AFinishedRunIsShownAndIconThreeFollowsItsProgress) {
    ProcessingWorld w;
    CTileImg* tile = w.Tile();
    ASSERT_NE(tile, nullptr);
    EXPECT_NEAR(w.Grey(0, 7, 8), 0, 3);
    EXPECT_NEAR(w.Grey(0, 8, 8), 200, 3);
    CDicomImage* own = tile->GetPixelImage();

    CProcessedDicomImageData* copy = tile->GetOrCreateProcessedCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy, tile->GetOrCreateProcessedCopy());  // one copy per tile
    copy->AddPresetFilters(w.SmoothingPreset());
    // The filter change restarted the tile's run: queued, icon 3 pending.
    EXPECT_FALSE(w.scheduler.queue.empty());
    EXPECT_TRUE(tile->Icons().IsVisible(CTileImg::kIconEnhancement));
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconEnhancement).Highlight(), 3);
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconEnhancement).text, "Image enhancement processing...");
    EXPECT_EQ(tile->GetPixelImage(), own);  // nothing shown before it finished

    w.scheduler.RunAll();
    ASSERT_EQ(w.completions.posted.size(), 1u);
    EXPECT_EQ(w.completions.DeliverAll(), 1);
    Drain();
    ASSERT_NE(copy->GetShownResult(), nullptr);
    EXPECT_EQ(tile->GetPixelImage(), copy->GetShownResult());
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconEnhancement).Highlight(), 0);
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconEnhancement).text, "Image enhancement");
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconEnhancement).handler,
              static_cast<IOverlayIconMouseEvent*>(w.store.GetGeneratorAt(w.store.GetGeneratorPosition(0))));
    // The screen shows the smoothed edge: greys where there were none.
    const int left = w.Grey(0, 7, 8), right = w.Grey(0, 8, 8);
    EXPECT_GT(left, 10);
    EXPECT_LT(right, 190);
    EXPECT_LT(left, right);
    EXPECT_NEAR(w.Grey(0, 0, 8), 0, 3);  // far from the edge nothing changes
    {
        // What the screen shows is the run's result.
        CDicomImage* result = copy->GetShownResult();
        CPixelPin pin(*result);
        EXPECT_NEAR(left, static_cast<int>(result->GetPixelValue(POINT{7, 8})), 3);
        EXPECT_NEAR(right, static_cast<int>(result->GetPixelValue(POINT{8, 8})), 3);
    }
    {
        // Icon 3 shows its picture (the wand's yellow star) on the screen.
        auto screen = CaptureScreen();
        RECT view{};
        GetWindowRect(w.world.panel->GetViews()[0]->GetSafeHwnd(), &view);
        const RECT icon = tile->Icons().Icon(CTileImg::kIconEnhancement).drawn;
        ASSERT_GT(icon.right - icon.left, 0);
        int yellow = 0;
        for (int y = icon.top; y < icon.bottom; ++y)
            for (int x = icon.left; x < icon.right; ++x) {
                const uint32_t p = screen->Pixel(view.left + x, view.top + y);
                if ((p >> 16 & 0xFF) > 200 && (p >> 8 & 0xFF) > 170 && (p & 0xFF) < 100) ++yellow;
            }
        EXPECT_GT(yellow, 10);
    }

    // A relayout keeps showing the processed pixels.
    tile->UpdateLayout(true);
    EXPECT_EQ(tile->GetPixelImage(), copy->GetShownResult());
}

TEST(TileProcessing, ClicksOnIconThreeReachTheGeneratorWithTheTile) {
    ProcessingWorld w;
    CTileImg* tile = w.Tile();
    w.Enhance(tile);
    ASSERT_EQ(tile->GetProcessingHandle() != 0, true);
    ASSERT_TRUE(tile->Icons().IsVisible(CTileImg::kIconEnhancement));
    CDcvImage* image = tile->GetImage();
    const POINT icon = w.IconCentre(0, CTileImg::kIconEnhancement);

    // Left click: the enhancement window of this tile toggles.
    w.Click(icon, VK_LBUTTON);
    EXPECT_EQ(w.world.tileHost.enhancementToggles, (std::vector<const CTileImg*>{tile}));
    EXPECT_NE(tile->GetProcessingHandle(), 0);

    // Right click: the generator's menu; dismissing it changes nothing.
    w.Click(icon, VK_RBUTTON);
    ASSERT_EQ(w.world.tileHost.menus.size(), 1u);
    EXPECT_EQ(w.world.tileHost.menus[0].front().text, "Delete Filter");
    EXPECT_NE(tile->GetProcessingHandle(), 0);
    // Choosing "Delete Filter" drops the processing: own pixels, no icon.
    w.world.tileHost.menuChoice = kCmdDeleteFilter;
    w.Click(icon, VK_RBUTTON);
    EXPECT_EQ(tile->GetProcessingHandle(), 0);
    EXPECT_EQ(image->GetProcessedCopyCount(), 0u);
    EXPECT_FALSE(tile->Icons().IsVisible(CTileImg::kIconEnhancement));
    EXPECT_NEAR(w.Grey(0, 7, 8), 0, 3);
    EXPECT_NEAR(w.Grey(0, 8, 8), 200, 3);

    // Middle click removes it too.
    w.Enhance(tile);
    ASSERT_NE(tile->GetProcessingHandle(), 0);
    EXPECT_GT(w.Grey(0, 7, 8), 10);
    w.Click(w.IconCentre(0, CTileImg::kIconEnhancement), VK_MBUTTON);
    EXPECT_EQ(tile->GetProcessingHandle(), 0);
    EXPECT_NEAR(w.Grey(0, 7, 8), 0, 3);
}

TEST(TileProcessing, ALateCompletionOfADroppedRunReachesNobody) {
    ProcessingWorld w;
    CTileImg* tile = w.Tile();
    CProcessedDicomImageData* copy = tile->GetOrCreateProcessedCopy();
    copy->AddPresetFilters(w.SmoothingPreset());
    w.scheduler.RunAll();
    ASSERT_EQ(w.completions.posted.size(), 1u);
    // Removed while its completion is still in the queue (ASan: the copy is gone).
    tile->RemoveProcessing(0);
    EXPECT_EQ(w.completions.DeliverAll(), 1);
    EXPECT_EQ(tile->GetProcessingHandle(), 0);
    EXPECT_NEAR(w.Grey(0, 7, 8), 0, 3);

    // A restarted run drops the first one's request: only the second applies.
    copy = tile->GetOrCreateProcessedCopy();
    copy->AddPresetFilters(w.SmoothingPreset());
    CRefPtr<SImageProcessingData> first;
    w.scheduler.RunAll();
    ASSERT_EQ(w.completions.posted.size(), 1u);
    first = w.completions.posted.front();
    tile->RequestEnhancement();
    EXPECT_EQ(first->owner.load(), nullptr);
    w.scheduler.RunAll();
    EXPECT_EQ(w.completions.DeliverAll(), 2);
    EXPECT_EQ(tile->GetPixelImage(), copy->GetShownResult());
}

// The pixels of an image still downloading: none until the test says so.
class TileProcSlowSource final : public IPixelSource {
public:
    explicit TileProcSlowSource(IPixelSource* real) : m_real(real) { m_real->AddRef(); }
    void AddRef() override { m_refs.fetch_add(1); }
    void Release() override {
        if (m_refs.fetch_sub(1) == 1) delete this;
    }
    uint8_t* Map() override { return m_real->Map(); }
    void Unmap() override { m_real->Unmap(); }
    int64_t GetDataSize() const override { return complete.load() ? m_real->GetDataSize() : 0; }
    std::atomic<bool> complete{false};

private:
    ~TileProcSlowSource() { m_real->Release(); }
    std::atomic<int> m_refs{1};
    IPixelSource* m_real;
};

TEST(TileProcessing, ARunAskedForWhileThePixelsDownloadStartsWhenTheyHaveArrived) {
    ProcessingWorld w;
    CTileImg* tile = w.Tile();
    CDicomImage* pixels = tile->GetPixelImage();
    ASSERT_NE(pixels, nullptr);
    auto* slow = new TileProcSlowSource(pixels->GetPixelSource());
    pixels->SetPixelSource(slow);
    ASSERT_FALSE(tile->IsImageComplete());

    CProcessedDicomImageData* copy = tile->GetOrCreateProcessedCopy();
    ASSERT_NE(copy, nullptr);
    copy->AddPresetFilters(w.SmoothingPreset());
    EXPECT_TRUE(w.scheduler.queue.empty());
    EXPECT_TRUE(tile->HasProcessingRequest());
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconEnhancement).Highlight(), 3);
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconEnhancement).text, "Image enhancement processing...");
    // Data that arrive before the end change nothing.
    std::thread([&] { w.world.stack[0]->InvalidateViewWindows(); }).join();
    Drain();
    EXPECT_TRUE(w.scheduler.queue.empty());

    // The last data arrive on the decoding thread: on the user-interface
    // thread the waiting request completes (message 41041), and its
    // application starts the run without a further request; it is shown.
    slow->complete = true;
    std::thread([&] { w.world.stack[0]->InvalidateViewWindows(); }).join();
    EXPECT_TRUE(w.scheduler.queue.empty());  // not on the decoding thread
    Drain();
    EXPECT_TRUE(w.scheduler.queue.empty());
    EXPECT_EQ(w.completions.DeliverAll(), 1);
    ASSERT_FALSE(w.scheduler.queue.empty());
    w.scheduler.RunAll();
    EXPECT_EQ(w.completions.DeliverAll(), 1);
    EXPECT_EQ(tile->GetPixelImage(), copy->GetShownResult());
    EXPECT_GT(w.Grey(0, 7, 8), 10);
}

// The image's download pump as the transfer engine runs it: it holds a
// count on each callback, and when it finishes calls and lets go of each on
// its own worker thread.
class TileProcPump final : public IImagePump {
public:
    void AddRef() override {}
    void Release() override {}
    void AddCompletedCallback(IImagePumpCallback* callback) override {
        callback->AddRef();
        callbacks.push_back(callback);
    }
    void RemoveCompletedCallback(IImagePumpCallback* callback) override {
        auto it = std::find(callbacks.begin(), callbacks.end(), callback);
        if (it == callbacks.end()) return;
        callbacks.erase(it);
        callback->Release();
    }
    int64_t GetCacheSize() const override { return 0; }
    void SetPriority(int) override {}
    void SetDecodePriority(int) override {}
    void Finish() {
        std::thread([this] {
            for (IImagePumpCallback* callback : std::exchange(callbacks, {})) {
                callback->OnPumpCompleted();
                callback->Release();
            }
        }).join();
    }
    std::vector<IImagePumpCallback*> callbacks;
};

// Both kinds asked for while the pixels download: each waits on the pump
// once, however often it is asked; the finished download completes both, and
// two messages apply them one each, in the order they were asked for.
TEST(TileProcessing, RequestsWaitOnTheDownloadAndApplyOnceEachInListOrder) {
    ProcessingWorld w;
    CTileImg* tile = w.Tile();
    CDcvImage& image = *w.world.stack[0];
    CDicomImage* pixels = tile->GetPixelImage();
    auto* slow = new TileProcSlowSource(pixels->GetPixelSource());
    pixels->SetPixelSource(slow);
    TileProcPump pump;
    image.SetPump(&pump, false);
    ASSERT_FALSE(tile->IsImageComplete());

    CProcessedDicomImageData* copy = tile->GetOrCreateProcessedCopy();
    ASSERT_NE(copy, nullptr);
    copy->AddPresetFilters(w.SmoothingPreset());
    EXPECT_FALSE(tile->RequestSkinLine(true));
    EXPECT_FALSE(tile->RequestSkinLine(true));
    EXPECT_TRUE(tile->RequestPluginProcessing("plug", "view 1", "(EXST 0 1 0 2)"));
    EXPECT_TRUE(tile->RequestPluginProcessing("plug", "view 2", ""));
    const struct {
        int kind, icon;
        const char* text;
    } kinds[] = {{SImageProcessingData::kPostProcessing, CTileImg::kIconEnhancement, "Image enhancement processing..."},
                 {SImageProcessingData::kSkinLine, CTileImg::kIconSkinLine, "Skin line processing pending"},
                 {SImageProcessingData::kPlugin, CTileImg::kIconPlugin, "Plugin pending"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.text);
        EXPECT_TRUE(tile->HasProcessingRequest(k.kind));
        EXPECT_TRUE(tile->Icons().IsVisible(k.icon));
        EXPECT_EQ(tile->Icons().Icon(k.icon).Highlight(), 3);
        EXPECT_EQ(tile->Icons().Icon(k.icon).text, k.text);
    }
    EXPECT_EQ(pump.callbacks.size(), 3u) << "one request of each kind";
    EXPECT_TRUE(w.world.tileHost.pluginRestores.empty()) << "nothing restored before the pixels";
    EXPECT_TRUE(w.scheduler.queue.empty());
    EXPECT_TRUE(w.completions.posted.empty());

    slow->complete = true;
    pump.Finish();
    image.ClearPump(false);
    ASSERT_EQ(w.completions.posted.size(), 3u);
    EXPECT_TRUE(w.scheduler.queue.empty()) << "nothing applied on the pump's thread";

    // The first message applies the enhancement (its run starts), the
    // skin line still waits.
    CRefPtr<SImageProcessingData> first = std::move(w.completions.posted.front());
    w.completions.posted.pop_front();
    DeliverImageProcessingDone(first.Get());
    EXPECT_FALSE(w.scheduler.queue.empty());
    EXPECT_TRUE(tile->HasProcessingRequest(SImageProcessingData::kSkinLine));
    // The second applies the skin line: this image is no mammogram.
    CRefPtr<SImageProcessingData> second = std::move(w.completions.posted.front());
    w.completions.posted.pop_front();
    DeliverImageProcessingDone(second.Get());
    EXPECT_FALSE(tile->HasProcessingRequest(SImageProcessingData::kSkinLine));
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconSkinLine).Highlight(), 1);
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconSkinLine).text, "Skin line processing failed");
    EXPECT_TRUE(w.world.tileHost.pluginRestores.empty());
    // The third restores the plug-in's cell from the first request's texts;
    // a host that cannot shows it failed on icon 5.
    w.world.tileHost.restoreAnswer = false;
    CRefPtr<SImageProcessingData> third = std::move(w.completions.posted.front());
    w.completions.posted.pop_front();
    DeliverImageProcessingDone(third.Get());
    ASSERT_EQ(w.world.tileHost.pluginRestores.size(), 1u);
    EXPECT_EQ(w.world.tileHost.pluginRestores[0].tile, tile);
    EXPECT_EQ(w.world.tileHost.pluginRestores[0].pluginId, "plug");
    EXPECT_EQ(w.world.tileHost.pluginRestores[0].state, "view 1");
    EXPECT_EQ(w.world.tileHost.pluginRestores[0].extended, "(EXST 0 1 0 2)");
    EXPECT_FALSE(tile->HasProcessingRequest(SImageProcessingData::kPlugin));
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconPlugin).Highlight(), 1);
    EXPECT_EQ(tile->Icons().Icon(CTileImg::kIconPlugin).text, "Plugin failed");
    // What else was posted (the first message's hand-on) applies nothing more.
    w.completions.DeliverAll();
    w.scheduler.RunAll();
    EXPECT_EQ(w.completions.DeliverAll(), 1) << "the run's own completion";
    EXPECT_EQ(tile->GetPixelImage(), copy->GetShownResult());
    EXPECT_FALSE(tile->HasProcessingRequest());
    EXPECT_EQ(w.world.tileHost.pluginRestores.size(), 1u) << "applied once";
    // With the pixels there, the request goes to the host at once.
    w.world.tileHost.restoreAnswer = true;
    EXPECT_TRUE(tile->RequestPluginProcessing("plug", "view 3", ""));
    ASSERT_EQ(w.world.tileHost.pluginRestores.size(), 2u);
    EXPECT_EQ(w.world.tileHost.pluginRestores[1].state, "view 3");
    EXPECT_FALSE(tile->HasProcessingRequest(SImageProcessingData::kPlugin));
}

// A request whose download finishes after its tile went: the completion is
// posted, and delivering it reaches nobody (ASan: the tile is gone).
TEST(TileProcessing, ALateDownloadCompletionOfAGoneTileReachesNobody) {
    ProcessingWorld w;
    CDcvImage& image = *w.world.stack[0];
    CDicomImage* pixels = w.Tile()->GetPixelImage();
    auto* slow = new TileProcSlowSource(pixels->GetPixelSource());
    pixels->SetPixelSource(slow);
    TileProcPump pump;
    image.SetPump(&pump, false);
    EXPECT_FALSE(w.Tile()->RequestSkinLine(false));
    ASSERT_EQ(pump.callbacks.size(), 1u);
    // Finished and posted, then the tile goes before the message is handled.
    slow->complete = true;
    pump.Finish();
    ASSERT_EQ(w.completions.posted.size(), 1u);
    w.world.panel.reset();
    EXPECT_EQ(w.completions.DeliverAll(), 1);
    image.ClearPump(false);
}

TEST(TileProcessing, TheFilterSetGoesToEveryTileOfThePanelAndOtherHostsIgnoreRequests) {
    ProcessingWorld w(2, 2);
    CTileImg* first = w.Tile(0);
    CTileImg* second = w.Tile(1);
    w.Enhance(first);
    EXPECT_EQ(second->GetProcessingHandle(), 0);
    first->PushFilterSetToPanel();
    ASSERT_NE(second->GetProcessedCopy(), nullptr);
    EXPECT_EQ(second->GetProcessedCopy()->GetFilterSet().Get(), first->GetProcessedCopy()->GetFilterSet().Get());
    w.scheduler.RunAll();
    w.completions.DeliverAll();
    Drain();
    EXPECT_GT(w.Grey(1, 7, 8), 10);
    // Without filters the push removes the others' processing.
    first->RemoveProcessing(0);
    first->PushFilterSetToPanel();
    EXPECT_EQ(second->GetProcessingHandle(), 0);
    EXPECT_NEAR(w.Grey(1, 7, 8), 0, 3);

    // An image that makes no processed copies: the icon tells it failed.
    w.Enhance(first);
    SetProcessedCopyFactory(nullptr);
    first->PushFilterSetToPanel();
    EXPECT_EQ(second->GetProcessingHandle(), 0);
    EXPECT_TRUE(second->Icons().IsVisible(CTileImg::kIconEnhancement));
    EXPECT_EQ(second->Icons().Icon(CTileImg::kIconEnhancement).Highlight(), 1);
    EXPECT_EQ(second->Icons().Icon(CTileImg::kIconEnhancement).text, "Image enhancement processing failed");
    SetProcessedCopyFactory(w.factory.get());
    first->RemoveProcessing(0);

    // A panel of another host kind runs nothing.
    w.world.panel->m_nDisplayState = 5;
    first->GetOrCreateProcessedCopy()->AddPresetFilters(w.SmoothingPreset());
    EXPECT_TRUE(w.scheduler.queue.empty());
    EXPECT_FALSE(first->Icons().IsVisible(CTileImg::kIconEnhancement));
    EXPECT_TRUE(first->RequestPluginProcessing("plug", "view 1", ""));
    EXPECT_FALSE(first->RequestSkinLine(true));
    EXPECT_TRUE(w.world.tileHost.pluginRestores.empty());
    EXPECT_FALSE(first->HasProcessingRequest());
    EXPECT_FALSE(first->Icons().IsVisible(CTileImg::kIconPlugin));
    EXPECT_FALSE(first->Icons().IsVisible(CTileImg::kIconSkinLine));
}

}  // namespace

namespace {

// The strip as a user sees it at 100 % and 150 %: pictures at the icon size
// with their badges, saved for a look.
TEST(TileIconStrip, PicturesAndBadgesShowAtBothScales) {
    for (const float unit : {32.0f, 48.0f}) {
        PanelWorld w(1, RECT{40, 40, 540, 440}, unit);
        w.panel->SetTileMode(1, 1, 0, true, false);
        CTileImg* tile = w.panel->GetViews()[0]->GetTile();
        ASSERT_NE(tile, nullptr);
        tile->UpdateStatusIcons();
        const int highlights[] = {3, 1, 0, 4};
        for (int i = 0; i < 4; ++i) {
            tile->Icons().SetIconState(CTileImg::kIconEnhancement + i, 0);
            tile->Icons().SetHighlight(CTileImg::kIconEnhancement + i, highlights[i]);
        }
        w.panel->GetViews()[0]->Redraw();
        auto screen = CaptureScreen();
        RECT view{};
        GetWindowRect(w.panel->GetViews()[0]->GetSafeHwnd(), &view);
        const int cell = w.metrics.GetOverlayIconSize();
        for (int i = 0; i < 4; ++i) {
            const RECT r = tile->Icons().Icon(CTileImg::kIconEnhancement + i).drawn;
            EXPECT_EQ(r.right - r.left, cell) << unit;
            int drawn = 0;  // pixels that are neither the black image nor the panel colour
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    const uint32_t p = screen->Pixel(view.left + x, view.top + y) & 0xFFFFFF;
                    if (p != 0 && p != 0x000060) ++drawn;
                }
            EXPECT_GT(drawn, cell * cell / 6) << "icon " << CTileImg::kIconEnhancement + i << " at unit " << unit;
        }
        // The failed badge (red) over icon 4.
        const RECT skin = tile->Icons().Icon(CTileImg::kIconSkinLine).drawn;
        int red = 0;
        for (int y = skin.top - cell / 4; y < skin.bottom; ++y)
            for (int x = skin.left; x < skin.right + cell / 2; ++x) {
                const uint32_t p = screen->Pixel(view.left + x, view.top + y);
                if ((p >> 16 & 0xFF) > 180 && (p >> 8 & 0xFF) < 80 && (p & 0xFF) < 80) ++red;
            }
        EXPECT_GT(red, 4) << unit;
        screen->SavePng(unit == 32.0f ? "tile_icon_strip_unit32.png" : "tile_icon_strip_unit48.png");
    }
}

}  // namespace
