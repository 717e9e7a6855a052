/*
 * Drives the enhancement list manager through the values it is connected to, with a fake tile and
 * a fake pop-up host that only record what is asked of them. A test sets the active tile, then
 * picks an entry by writing its index into the manager's selection value. The pick comes back as a
 * command through the callback given at connection, and that callback applies the preset to the
 * tile at once. The tests can therefore check list, selection, filters, restarts and pop-up
 * binding straight after each step, without pumping messages.
 */
#include <gtest/gtest.h>

#include "ProcessingTestUtil.h"
#include "imaging/ImageEnhancementDlgManager.h"
#include "imaging/ProcessedImage.h"

namespace {

// A tile with a processed copy made on demand (no scheduler: runs are only counted).
struct SFakeTile : IImageProcessingManager {
    explicit SFakeTile(CDicomImage* image, int32_t modality) : image(image), modality(modality) {}
    ~SFakeTile() { DropCopy(); }
    void RestartProcessing() override { ++restarts; }
    CProcessedDicomImageData* GetProcessedCopy() override { return copy; }
    // The handle and the observer are in place before the position is published, so whoever is
    // bound to the position sees a copy that is ready to use. Later calls return the same copy
    // until it is dropped.
    CProcessedDicomImageData* GetOrCreateProcessedCopy() override {
        if (!copy) {
            copy = new CProcessedDicomImageData(image, SProcessingEnvironment{});
            copy->AddHandle();
            copy->AddObserver(this);
            position.Set(copy);
        }
        return copy;
    }
    void RemoveProcessing(int32_t) override {
        ++removals;
        DropCopy();
    }
    int32_t GetImageModality() override { return modality; }
    void ToggleEnhancementWindow() override {}
    void PushFilterSetToPanel() override { ++pushes; }
    void BindCopyPositionHolder(SDataInputHolder<const void*>& holder) override { holder.Bind(&position); }
    int32_t TrackContextMenu(POINT, const std::vector<SContextMenuItem>&) override { return 0; }
    // Clears the pointer before publishing null, so code reacting to the position change already
    // gets null from GetProcessedCopy. The local pointer keeps the object reachable for the
    // remaining steps. The object itself is released only when no other handle is left; without a
    // copy the call does nothing.
    void DropCopy() {
        if (!copy) return;
        CProcessedDicomImageData* c = std::exchange(copy, nullptr);
        position.Set(nullptr);
        c->RemoveObserver(this);
        if (c->ReleaseHandle() == 0) c->Release();
    }

    CDicomImage* image;
    int32_t modality;
    CProcessedDicomImageData* copy = nullptr;
    // Holders bound through BindCopyPositionHolder follow this value: the copy's address while one
    // exists, null otherwise.
    SInputData<const void*> position{kTileCopyPositionId, nullptr};
    int restarts = 0, removals = 0, pushes = 0;
};

struct SPopups : IEnhancementPopupHost {
    bool shown = false;
    IImageProcessingManager* boundTo = nullptr;
    bool IsPopupShown() override { return shown; }
    void ShowPopupFor(IImageProcessingManager* tile) override {
        shown = true;
        boundTo = tile;
    }
    void BindPopupToTile(IImageProcessingManager* tile) override { boundTo = tile; }
    void HidePopup() override {
        shown = false;
        boundTo = nullptr;
    }
};

class EnhancementManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.Populate();
        // Stands in for the program's command dispatch: the command is logged as "name argument",
        // then the preset is applied before the callback returns.
        manager.Connect(&activeTile, &showState, &popups,
                        [this](const std::string& command, const std::string& argument) {
                            commands.push_back(command + " " + argument);
                            manager.ApplyPresetByText(argument);
                        });
        pickHolder.Bind(&manager.GetSelectionData());
    }
    // Gives the first entry with exactly this text, or -1 when the list has none, which the tests
    // use to prove an entry is hidden.
    int32_t IndexOf(const std::string& text) {
        const auto& items = manager.GetItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].text == text) return static_cast<int32_t>(i);
        return -1;
    }
    // What the drop-down list does when the user picks an entry.
    void Pick(const std::string& text) { pickHolder.Set(IndexOf(text)); }
    IImageProcessingGeneratorData* Generator(int i) { return store.GetGeneratorAt(store.GetGeneratorPosition(i)); }

    // Declared before the manager and so destroyed after it.
    CIPGeneratorStore store;
    CImageEnhancementDlgManager manager;
    SInputData<IImageProcessingManager*> activeTile{kActiveTileId, nullptr};
    SInputData<int32_t> showState{kShowEnhancementWindowStateId, 0};
    SPopups popups;
    std::vector<std::string> commands;
    SDataInputHolder<int32_t> pickHolder;
    ImagePtr<CDicomImageM08> image = MakeTestImage<CDicomImageM08>(16, 16);
};

TEST_F(EnhancementManagerTest, ListsThePresetsOfTheActiveModality) {
    auto preset = std::make_unique<SPresetImageProcessingData>();
    preset->name = "Chest";
    // Limits the preset to modality 6: the tile of modality 8 must not list it, while the one of
    // modality 0 lists it as well.
    preset->modalities = {6};
    auto filter = std::make_unique<SPresetIPFilterData>();
    filter->generator = Generator(1);
    filter->data = Generator(1)->CreateDefaultData();
    preset->filters.push_back(std::move(filter));
    ASSERT_TRUE(Generator(1)->AddPreset(preset));
    Generator(2)->RemovePreset(Generator(2)->GetPresetPosition(0));  // hide "Edge detection : Small"

    SFakeTile ct(image.get(), 8), cr(image.get(), 6), any(image.get(), 0);
    // The counter is compared with its earlier value, not a fixed number, since only the fact that
    // it grew matters.
    const int32_t before = manager.GetListChangedData().Get();
    activeTile.Set(&ct);
    EXPECT_GT(manager.GetListChangedData().Get(), before);
    ASSERT_EQ(manager.GetItems().size(), 9u);  // "No Enhancement" and 8 shown factory presets
    EXPECT_EQ(manager.GetItems()[0].text, "No Enhancement");
    EXPECT_EQ(manager.GetItems()[1].text, "Sharpness : Small");
    EXPECT_EQ(IndexOf("Edge detection : Small"), -1);
    EXPECT_EQ(IndexOf("Smoothing : Chest"), -1);
    EXPECT_EQ(manager.GetSelectionData().Get(), 0);  // no copy: "No Enhancement"
    activeTile.Set(&cr);
    EXPECT_NE(IndexOf("Smoothing : Chest"), -1);
    activeTile.Set(&any);
    EXPECT_NE(IndexOf("Smoothing : Chest"), -1);
    EXPECT_EQ(manager.FindPresetByText("No Enhancement"), nullptr);
    activeTile.Set(nullptr);
    EXPECT_TRUE(manager.GetItems().empty());
    EXPECT_EQ(manager.GetListModality(), -1);
    // Changing the active tile also moves the selection, but that must not be taken for a pick and
    // send a command.
    EXPECT_TRUE(commands.empty());
}

TEST_F(EnhancementManagerTest, PickingPresetsAppliesAndSelectsThem) {
    SFakeTile tile(image.get(), 30);
    activeTile.Set(&tile);
    Pick("Sharpness : Medium");
    ASSERT_EQ(commands, std::vector<std::string>{"SetImageEnhancement Sharpness : Medium"});
    ASSERT_TRUE(tile.copy);
    EXPECT_EQ(tile.copy->GetFilterCount(), 1);
    EXPECT_EQ(tile.copy->GetFilterSet()->preset.Get(), manager.FindPresetByText("Sharpness : Medium"));
    EXPECT_EQ(tile.restarts, 1);  // one run
    EXPECT_EQ(tile.pushes, 1);
    EXPECT_EQ(manager.GetSelectionData().Get(), IndexOf("Sharpness : Medium"));

    // Another preset replaces the filters, still one run.
    Pick("Smoothing : Large");
    EXPECT_EQ(tile.copy->GetFilterCount(), 1);
    // The count runs over the whole test: one restart for each of the two picks.
    EXPECT_EQ(tile.restarts, 2);
    EXPECT_EQ(manager.GetSelectionData().Get(), IndexOf("Smoothing : Large"));

    // Removing the only filter by hand: preset none and an empty set.
    tile.copy->RemoveFilter(tile.copy->GetFilter(0)->id);
    // The copy still exists here, but with no filters left it is shown as entry 0, just like a
    // tile without a copy.
    EXPECT_EQ(manager.GetSelectionData().Get(), 0);
    tile.copy->AddPresetFilters(manager.FindPresetByText("Smoothing : Small"));
    tile.copy->AddPresetFilters(manager.FindPresetByText("Sharpness : Small"));  // by hand now: no preset
    // -1 means that filters are present but match no single preset, unlike 0, which stands for "No
    // Enhancement".
    EXPECT_EQ(manager.GetSelectionData().Get(), -1);

    // "No Enhancement" removes the processing; on an unprocessed tile nothing.
    Pick("No Enhancement");
    EXPECT_FALSE(tile.copy);
    EXPECT_EQ(tile.removals, 1);
    EXPECT_EQ(manager.GetSelectionData().Get(), 0);
    manager.ApplyPresetByText("No Enhancement");
    EXPECT_EQ(tile.removals, 1);
}

TEST_F(EnhancementManagerTest, PopupFollowsTheActiveTile) {
    SFakeTile a(image.get(), 0), b(image.get(), 0);
    activeTile.Set(&a);
    // Activating a tile does not open the pop-up by itself; from ShowDialog on it follows the
    // active tile.
    EXPECT_FALSE(popups.shown);
    manager.ShowDialog();
    EXPECT_TRUE(popups.shown);
    EXPECT_EQ(showState.Get(), 1);
    activeTile.Set(&b);
    EXPECT_EQ(popups.boundTo, &b);
    Pick("Smoothing : Small");
    // The pick creates a copy on the second tile, and the pop-up must stay bound to that tile
    // through it.
    EXPECT_EQ(popups.boundTo, &b);
    activeTile.Set(nullptr);
    EXPECT_FALSE(popups.shown);
}

}  // namespace
