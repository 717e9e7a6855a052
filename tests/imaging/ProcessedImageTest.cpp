#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

#include "ProcessingTestUtil.h"
#include "imaging/GeneratorStore.h"
#include "imaging/ProcessedImage.h"
#include "imaging/ProcessingRun.h"
#include "settings/Scheduler.h"
#include "settings/WorkTask.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

// A scheduler whose tasks run only when the test says so, one at a time, on
// the test's thread.
class CManualScheduler final : public CScheduler {
public:
    CManualScheduler() : CScheduler(12, 1, 1, 0, false) {}
    ~CManualScheduler() override {
        while (!queue.empty()) {
            CSchedulableTask* t = queue.front();
            queue.pop_front();
            t->Cancel();
            delete t;
        }
    }
    void Add(CSchedulableTask* task) override { queue.push_back(task); }
    bool Cancel(CSchedulableTask* task) override {
        if (task == running) {
            task->Cancel();
            return true;
        }
        auto it = std::find(queue.begin(), queue.end(), task);
        if (it == queue.end()) return false;
        queue.erase(it);
        task->Cancel();
        delete task;
        ++cancelled;
        return true;
    }
    bool SetTaskPriority(CSchedulableTask* task, int32_t priority) override {
        task->SetPriority(priority);
        return true;
    }

    // Runs the first queued task; yield asks it to yield before it starts.
    bool RunNext(bool yield = false) {
        if (queue.empty()) return false;
        running = queue.front();
        queue.pop_front();
        if (yield) static_cast<CWorkTask*>(running)->RequestYieldForTest();
        running->Run();
        delete std::exchange(running, nullptr);
        return true;
    }
    int RunAll() {
        int n = 0;
        while (RunNext()) ++n;
        return n;
    }

    std::deque<CSchedulableTask*> queue;
    CSchedulableTask* running = nullptr;
    int cancelled = 0;
};

// The real image scheduler, telling the test how many tasks runs have handed
// it, so that a run can be cancelled at each of its steps in turn.
class CCountingScheduler final : public CScheduler {
public:
    CCountingScheduler() : CScheduler(12, 4, 4, 0, true) {}
    void Add(CSchedulableTask* task) override {
        CScheduler::Add(task);
        {
            std::lock_guard guard(m_lock);
            ++m_added;
        }
        m_changed.notify_all();
    }
    int Added() {
        std::lock_guard guard(m_lock);
        return m_added;
    }
    // Until `count` tasks were handed over, or `ended` says the run is over.
    void WaitForAdded(int count, const std::function<bool()>& ended) {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [&] { return m_added >= count || ended(); });
    }
    // Wakes the waiter to look at `ended` again.
    void Poke() {
        { std::lock_guard guard(m_lock); }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_added = 0;
};

struct SSink : IProcessingCompletionSink {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<CRefPtr<SImageProcessingData>> records;
    void PostProcessingDone(SImageProcessingData* record) override {
        {
            std::lock_guard guard(lock);
            records.push_back(CRefPtr<SImageProcessingData>::Adopt(record));
            cv.notify_all();
        }
        if (posted) posted();  // outside the lock: it may take other locks
    }
    size_t Count() {
        std::lock_guard guard(lock);
        return records.size();
    }
    std::function<void()> posted;
};

struct STile : IImageProcessingManager {
    int restarts = 0;
    int removals = 0;
    void RestartProcessing() override { ++restarts; }
    CProcessedDicomImageData* GetProcessedCopy() override { return nullptr; }
    CProcessedDicomImageData* GetOrCreateProcessedCopy() override { return nullptr; }
    void RemoveProcessing(int32_t) override { ++removals; }
    int32_t GetImageModality() override { return 0; }
    void ToggleEnhancementWindow() override {}
    void PushFilterSetToPanel() override {}
    void BindCopyPositionHolder(SDataInputHolder<const void*>&) override {}
    int32_t TrackContextMenu(POINT, const std::vector<SContextMenuItem>&) override { return 0; }
};

// A generator whose normalised curve sums to 0: it makes no kernel.
class CFlatCurve final : public CGenericCurve {
public:
    CFlatCurve() : CGenericCurve("Flat", "Flat", "") {}
    std::unique_ptr<SCurveParameters> ComputeCurveParameters(double& radius,
                                                             const SImageProcessingDataList&) const override {
        radius = 2;
        return nullptr;
    }
    double EvaluateCurve(double, const SCurveParameters*, double) const override { return 0.0; }
    bool AdjustParameters(SImageProcessingDataList&, int32_t) override { return false; }
};

class ProcessedImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.Populate();
        std::mt19937 rng(5);
        source = MakeRandomImage<CDicomImageM16>(128, 96, rng, 12);
        source->SetStoredDepth(12);
    }
    IImageProcessingGeneratorData* Generator(int i) { return store.GetGeneratorAt(store.GetGeneratorPosition(i)); }
    SPresetImageProcessingData* Preset(int generator, int index) {
        auto* g = Generator(generator);
        return g->GetPresetAt(g->GetPresetPosition(index));
    }
    SProcessingEnvironment Environment(CScheduler* scheduler = nullptr) {
        SProcessingEnvironment env;
        env.scheduler = scheduler ? scheduler : &manual;
        env.completion = &sink;
        env.documentId = 77;
        env.processors = 4;
        return env;
    }
    CProcessedDicomImageData* MakeCopy(CScheduler* scheduler = nullptr) {
        auto* copy = new CProcessedDicomImageData(source.get(), Environment(scheduler));
        copy->AddHandle();
        copy->AddObserver(&tile);
        return copy;
    }
    void Start(CProcessedDicomImageData& copy) {
        copy.SetCompletionRecord(CRefPtr<SImageProcessingData>(new SImageProcessingData).Get());
        copy.StartProcessing();
    }
    // The filters applied one after the other in one band each.
    std::vector<uint8_t> Expected(const SIPFilterSetData& set) {
        ImagePtr<> input(source->CreateTempImage());
        {
            CPixelPin a(*input), b(*source);
            std::memcpy(input->GetData(), source->GetData(), source->GetByteSize());
        }
        input->SetStoredDepth(source->GetStoredDepth());
        for (const auto& f : set.filters) {
            ImagePtr<> output(source->CreateTempImage());
            output->SetStoredDepth(source->GetStoredDepth());
            auto p = f->generator->CreateFilter(f->parameters.Get(), *input);
            std::atomic<int32_t> state{0};
            int32_t l = 0, t = 0, w = input->GetWidth(), h = input->GetHeight();
            EXPECT_TRUE(p->Process(nullptr, *input, *output, f.Get(), l, t, w, h, state));
            input = std::move(output);
        }
        return BytesOf(*input);
    }

    CIPGeneratorStore store;
    CManualScheduler manual;
    SSink sink;
    STile tile;
    ImagePtr<CDicomImageM16> source;
};

TEST(ProcessingRun, BandCounts) {
    struct Case { int cost, w, h, processors, bands; };
    const Case cases[] = {{25, 512, 512, 4, 16}, {25, 512, 7, 4, 1},  {1, 100, 100, 4, 1},
                          {961, 2048, 2048, 8, 32}, {961, 2048, 20, 8, 2}, {0, 0, 0, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(ProcessingBandCount(c.cost, c.w, c.h, c.processors), c.bands) << c.cost << " " << c.h;
}

TEST_F(ProcessedImageTest, RunsEveryFilterInBandsAndShowsTheResult) {
    CProcessedDicomImageData* copy = MakeCopy();
    ASSERT_TRUE(copy->AddPresetFilters(Preset(1, 1)));  // smoothing "Medium"
    ASSERT_TRUE(copy->AddPresetFilters(Preset(0, 2)));  // sharpening "Large"
    EXPECT_EQ(tile.restarts, 2);
    Start(*copy);
    EXPECT_EQ(copy->GetState(), CProcessedDicomImageData::kProcessing);
    ASSERT_EQ(manual.queue.size(), 1u);
    EXPECT_EQ(manual.queue.front()->GetOwner(), 77);
    EXPECT_TRUE(manual.RunNext());  // sets the first stage up and queues its other bands
    EXPECT_GT(manual.queue.size(), 0u);
    manual.RunAll();
    EXPECT_EQ(copy->GetState(), CProcessedDicomImageData::kFinished);
    ASSERT_EQ(sink.Count(), 1u);
    EXPECT_TRUE(sink.records[0]->completed);
    EXPECT_EQ(copy->GetSpareCount(), 1u);  // the first stage's output, no longer needed
    EXPECT_EQ(copy->GetImageToDraw(), source.get());
    copy->MakeResultCurrent();
    EXPECT_EQ(copy->GetState(), CProcessedDicomImageData::kShown);
    ASSERT_TRUE(copy->GetShownResult());
    EXPECT_EQ(copy->GetImageToDraw(), copy->GetShownResult());
    EXPECT_EQ(BytesOf(*copy->GetShownResult()), Expected(*copy->GetFilterSet()));
    copy->MakeResultCurrent();  // not in state 3: nothing
    EXPECT_EQ(copy->GetState(), CProcessedDicomImageData::kShown);

    // A second run reuses the spares; the previously shown image ends in the
    // pool, which never holds more than two.
    Start(*copy);
    manual.RunAll();
    copy->MakeResultCurrent();
    EXPECT_LE(copy->GetSpareCount(), 2u);
    EXPECT_EQ(copy->GetTasksAlive(), 0);
    copy->Release();
    EXPECT_EQ(tile.removals, 1);
}

TEST_F(ProcessedImageTest, YieldingBandsContinueFromTheirFirstUnfinishedRow) {
    CProcessedDicomImageData* copy = MakeCopy();
    copy->AddPresetFilters(Preset(0, 1));
    Start(*copy);
    manual.RunNext();
    const size_t bands = manual.queue.size() + 1;
    ASSERT_GT(bands, 1u);
    // Every band is asked to yield once: each does one row and re-queues.
    for (size_t i = 0; i + 1 < bands; ++i) manual.RunNext(true);
    EXPECT_EQ(manual.queue.size(), bands - 1);
    EXPECT_EQ(sink.Count(), 0u);
    manual.RunAll();
    EXPECT_EQ(sink.Count(), 1u);  // the stage ended exactly once
    copy->MakeResultCurrent();
    EXPECT_EQ(BytesOf(*copy->GetShownResult()), Expected(*copy->GetFilterSet()));
    // A stage set-up asked to yield re-queues without work.
    Start(*copy);
    manual.RunNext(true);
    ASSERT_EQ(manual.queue.size(), 1u);
    manual.RunAll();
    EXPECT_EQ(sink.Count(), 2u);
    copy->Release();
}

TEST_F(ProcessedImageTest, CancelStopsTheRunAndKeepsTheShownResult) {
    CProcessedDicomImageData* copy = MakeCopy();
    // Without a completion record nothing starts; with an empty set neither.
    copy->StartProcessing();
    EXPECT_TRUE(manual.queue.empty());
    Start(*copy);
    EXPECT_TRUE(manual.queue.empty());
    EXPECT_EQ(copy->GetState(), CProcessedDicomImageData::kNew);

    copy->AddPresetFilters(Preset(2, 1));
    copy->AddPresetFilters(Preset(1, 0));
    Start(*copy);
    manual.RunNext();  // stage 1 set up, its bands queued
    ASSERT_FALSE(manual.queue.empty());
    copy->CancelProcessing();
    EXPECT_TRUE(manual.queue.empty());
    EXPECT_EQ(copy->GetTasksAlive(), 0);
    EXPECT_EQ(copy->GetState(), CProcessedDicomImageData::kProcessing);
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(copy->GetSpareCount(), 1u);  // the stage's output went back to the pool

    // Cancelled between the stages: the intermediate image goes back too.
    Start(*copy);
    manual.RunAll();
    EXPECT_EQ(sink.Count(), 1u);
    copy->MakeResultCurrent();
    CDicomImage* shown = copy->GetShownResult();
    Start(*copy);
    while (manual.queue.size() > 1) manual.RunNext();
    manual.RunNext();  // the last band of stage 1 hands over and sets stage 2 up
    copy->CancelProcessing();
    EXPECT_EQ(copy->GetTasksAlive(), 0);
    EXPECT_EQ(copy->GetShownResult(), shown);
    EXPECT_LE(copy->GetSpareCount(), 2u);
    // Removing the last observer cancels too.
    Start(*copy);
    manual.RunNext();
    copy->RemoveObserver(&tile);
    EXPECT_TRUE(manual.queue.empty());
    EXPECT_EQ(sink.Count(), 1u);
    copy->Release();
}

TEST_F(ProcessedImageTest, ReleasingDuringARunPostsNothing) {
    CProcessedDicomImageData* copy = MakeCopy();
    copy->AddPresetFilters(Preset(0, 2));
    Start(*copy);
    manual.RunNext();
    ASSERT_FALSE(manual.queue.empty());
    copy->Release();
    EXPECT_TRUE(manual.queue.empty());
    EXPECT_EQ(sink.Count(), 0u);
    EXPECT_EQ(tile.removals, 1);
}

TEST_F(ProcessedImageTest, UnusableWorkImagesAndFiltersFailTheRunCleanly) {
    // A temporary image without storage.
    SProcessingEnvironment env = Environment();
    env.createTempImage = [](CDicomImage& s) -> CDicomImage* {
        auto* image = new CDicomImageM16;
        image->SetSize(s.GetWidth(), s.GetHeight());
        return image;
    };
    auto* bare = new CProcessedDicomImageData(source.get(), env);
    bare->AddPresetFilters(Preset(1, 0));
    Start(*bare);
    manual.RunAll();
    EXPECT_EQ(bare->GetState(), CProcessedDicomImageData::kProcessing);
    EXPECT_EQ(bare->GetTasksAlive(), 0);
    bare->Release();

    // A filter whose normalised curve sums to 0.
    CFlatCurve flat;
    CProcessedDicomImageData* copy = MakeCopy();
    copy->AddPresetFilters(Preset(1, 0));
    copy->ReplaceFilter(&flat, flat.CreateDefaultData(), copy->GetFilter(0)->id);
    Start(*copy);
    manual.RunAll();
    EXPECT_EQ(copy->GetState(), CProcessedDicomImageData::kProcessing);
    EXPECT_EQ(sink.Count(), 0u);
    copy->Release();
}

TEST_F(ProcessedImageTest, FilterSetEditsAndNotifications) {
    CProcessedDicomImageData* copy = MakeCopy();
    SPresetImageProcessingData* medium = Preset(0, 1);
    copy->AddPresetFilters(medium);
    EXPECT_EQ(copy->GetFilterSet()->preset.Get(), medium);
    copy->AddPresetFilters(Preset(1, 1));
    EXPECT_EQ(copy->GetFilterSet()->preset.Get(), nullptr);
    ASSERT_EQ(copy->GetFilterCount(), 2);
    const int32_t first = copy->GetFilter(0)->id, second = copy->GetFilter(1)->id;
    EXPECT_EQ(first, 2);

    struct Batch { int edits, notifications; };
    for (const Batch& b : {Batch{3, 1}, Batch{1, 1}, Batch{0, 0}}) {
        tile.restarts = 0;
        copy->BeginNotificationBatch();
        for (int i = 0; i < b.edits; ++i) copy->MoveFilter(i % 2 ? first : second, 0);
        copy->EndNotificationBatch();
        EXPECT_EQ(tile.restarts, b.notifications) << b.edits;
    }
    tile.restarts = 0;
    copy->MoveFilter(12345, 0);
    copy->RemoveFilter(12345);
    EXPECT_EQ(tile.restarts, 0);
    EXPECT_FALSE(copy->FindFilterById(12345));
    copy->RemoveFilter(first);
    EXPECT_EQ(tile.restarts, 1);
    EXPECT_EQ(copy->GetFilterCount(), 1);

    // Replacing keeps the id and makes a new object.
    CRefPtr<SIPFilterData> before = copy->GetFilter(0);
    auto params = Generator(1)->CreateDefaultData();
    params->SetDouble(0, 2.0);
    copy->ReplaceFilter(Generator(1), params, second);
    EXPECT_NE(copy->GetFilter(0).Get(), before.Get());
    EXPECT_EQ(copy->GetFilter(0)->id, second);
    EXPECT_EQ(copy->GetFilter(0)->parameters->GetDouble(0), 2.0);

    // Clearing leaves the preset value and tells nobody.
    copy->GetFilterSet()->preset.Set(medium);
    tile.restarts = 0;
    copy->ClearFilters();
    EXPECT_EQ(copy->GetFilterCount(), 0);
    EXPECT_EQ(copy->GetFilterSet()->preset.Get(), medium);
    EXPECT_EQ(tile.restarts, 0);
    EXPECT_FALSE(copy->AddPresetFilters(nullptr));
    copy->Release();
}

TEST_F(ProcessedImageTest, SharedFilterSets) {
    CProcessedDicomImageData* a = MakeCopy();
    STile other;
    auto* b = new CProcessedDicomImageData(source.get(), Environment());
    b->AddObserver(&other);
    b->SetFilterSet(a->GetFilterSet().Get());
    a->AddPresetFilters(Preset(0, 0));
    // The first copy's tiles directly, the second's through the counter; once each.
    EXPECT_EQ(tile.restarts, 1);
    EXPECT_EQ(other.restarts, 1);
    // Destroying one copy leaves the set to the other.
    a->Release();
    EXPECT_EQ(b->GetFilterCount(), 1);
    b->Release();
}

TEST_F(ProcessedImageTest, SparePoolAndPresetsSavedFromTheSet) {
    CProcessedDicomImageData* copy = MakeCopy();
    for (int i = 0; i < 3; ++i) copy->ReturnSpare(source->CreateTempImage());
    EXPECT_EQ(copy->GetSpareCount(), 2u);  // the third is released at once
    copy->SetKeepSpares(false);  // state 0: kept
    EXPECT_EQ(copy->GetSpareCount(), 2u);

    EXPECT_FALSE(copy->SaveAsPreset("None", "", true, {}));
    copy->AddPresetFilters(Preset(1, 2));
    ASSERT_TRUE(copy->SaveAsPreset("Mine", "one filter", false, {30}));
    SPresetImageProcessingData* mine = Generator(1)->GetPresetAt(Generator(1)->GetPresetPosition(3));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->name, "Mine");
    EXPECT_EQ(mine->modalities, std::vector<int32_t>{30});
    EXPECT_EQ(copy->GetFilterSet()->preset.Get(), mine);
    copy->AddPresetFilters(Preset(0, 0));
    ASSERT_TRUE(copy->SaveAsPreset("Pair", "two filters", true, {30}));
    IPresetContainer* compound = store.GetContainerAt(store.GetContainerPosition(3));
    ASSERT_EQ(compound->GetPresetCount(), 1);
    EXPECT_TRUE(compound->GetPresetAt(compound->GetPresetPosition(0))->modalities.empty());

    Start(*copy);
    manual.RunAll();
    copy->MakeResultCurrent();
    copy->SetKeepSpares(true);
    copy->SetKeepSpares(false);  // state 4: released
    EXPECT_EQ(copy->GetSpareCount(), 0u);
    copy->Release();
}

TEST_F(ProcessedImageTest, FilterSetGoesIntoThePanelStateAndBack) {
    CProcessedDicomImageData* copy = MakeCopy();
    copy->AddPresetFilters(Preset(1, 2));
    CXMLDataWriter writer;
    writer.WriteObject(*copy);
    const std::string xml = writer.GetText();
    EXPECT_EQ(xml.rfind("<ImageProcessing><FilterSet><Preset><Owner>Smoothing</Owner><Name>Large</Name></Preset>", 0),
              0u)
        << xml;
    CProcessedDicomImageData* other = MakeCopy();
    CXMLDataReader reader(xml);
    reader.ReadElement(other);
    EXPECT_EQ(other->GetFilterSet()->preset.Get(), Preset(1, 2));
    ASSERT_EQ(other->GetFilterCount(), 1);
    EXPECT_EQ(other->GetFilter(0)->generator, Generator(1));
    copy->Release();
    other->Release();
}

TEST_F(ProcessedImageTest, RunsOnTheImageScheduler) {
    CCountingScheduler scheduler;
    CProcessedDicomImageData* copy = MakeCopy(&scheduler);
    copy->AddPresetFilters(Preset(1, 0));
    copy->AddPresetFilters(Preset(2, 2));
    copy->SetPriority(300);
    auto waitForResult = [&] {
        std::unique_lock lock(sink.lock);
        sink.cv.wait(lock, [&] { return !sink.records.empty(); });
    };
    // A whole run: its result is the filters applied one after the other.
    int before = scheduler.Added();
    Start(*copy);
    waitForResult();
    const int tasksPerRun = scheduler.Added() - before;
    ASSERT_GE(tasksPerRun, 2) << "a band task per stage at least";
    copy->CancelProcessing();  // waits until the last task is gone
    copy->MakeResultCurrent();
    ASSERT_TRUE(copy->GetShownResult());
    const std::vector<uint8_t> expected = Expected(*copy->GetFilterSet());
    EXPECT_EQ(BytesOf(*copy->GetShownResult()), expected);

    // Runs cancelled once each of their tasks is handed over end cleanly,
    // with no task left and the spare images back in the pool. (A run that
    // ends before its step is reached is cancelled when it has ended.)
    sink.posted = [&] { scheduler.Poke(); };
    for (int step = 1; step <= tasksPerRun; ++step) {
        {
            std::lock_guard guard(sink.lock);
            sink.records.clear();
        }
        before = scheduler.Added();
        Start(*copy);
        scheduler.WaitForAdded(before + step, [&] { return sink.Count() > 0; });
        copy->CancelProcessing();
        EXPECT_EQ(copy->GetTasksAlive(), 0) << "cancelled after task " << step;
        EXPECT_LE(copy->GetSpareCount(), 2u) << "cancelled after task " << step;
    }
    sink.posted = nullptr;
    // And the next run still gives the whole result.
    {
        std::lock_guard guard(sink.lock);
        sink.records.clear();
    }
    Start(*copy);
    waitForResult();
    copy->CancelProcessing();
    copy->MakeResultCurrent();
    ASSERT_TRUE(copy->GetShownResult());
    EXPECT_EQ(BytesOf(*copy->GetShownResult()), expected);
    copy->Release();
}

}  // namespace
