// The image-enhancement tool window on the headless display, driven by
// injected pointer input where a user would click: its tabs follow the
// tile's filter chain, the generator list adds a preset's filters, closing
// the last filter tab gives the tile its own pixels back, dragging a tab
// reorders the chain, the filter page applies edits (once for quick ones,
// on the driven clock) and restores the previous filter, and the save page
// works out its name state against the container the preset goes into.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "imaging/FilterSet.h"
#include "imaging/GeneratorStore.h"
#include "imaging/GenericCurve.h"
#include "imaging/ImageEnhancementDlgManager.h"
#include "imaging/PresetContainer.h"
#include "imaging/ProcessedImage.h"
#include "platform/Display.h"
#include "platform/MessageQueue.h"
#include "platform/Messages.h"
#include "settings/ColorSettings.h"
#include "settings/ModalityTable.h"
#include "tests/common/ModalSteps.h"
#include "tests/common/ScreenPng.h"
#include "tests/imaging/ProcessingTestUtil.h"
#include "tests/widgets/WidgetTestSupport.h"
#include "viewport/ImageProcessingContainerWnd.h"
#include "viewport/ImageProcessingGeneratorListWnd.h"
#include "viewport/ImageProcessingManagerWnd.h"
#include "viewport/ImageProcessingSaveWnd.h"
#include "widgets/ChoiceMenu.h"
#include "widgets/IconManager.h"
#include "widgets/NumericInput.h"
#include "widgets/NumericInputItem.h"
#include "widgets/TextInputWindow.h"
#include "widgets/ListWnd.h"

using namespace qvtest;

namespace {

// A tile with a processed copy made on demand (no scheduler: runs are only counted).
struct SFakeTile final : IImageProcessingManager {
    SFakeTile(CDicomImage* image, int32_t modality) : image(image), modality(modality) {}
    // The copy keeps this tile as an observer and the tile holds a handle on it, so both ties are
    // undone before the tile goes away.
    ~SFakeTile() { DropCopy(); }
    void RestartProcessing() override { ++restarts; }
    CProcessedDicomImageData* GetProcessedCopy() override { return copy; }
    CProcessedDicomImageData* GetOrCreateProcessedCopy() override {
        if (!copy) {
            copy = new CProcessedDicomImageData(image, SProcessingEnvironment{});
            // The handle is the tile's own claim on the copy, given back in DropCopy. The observer
            // entry is what lets a test count runs through `restarts`. The position is set last,
            // so whoever is bound to it meets a copy that is already held and observed.
            copy->AddHandle();
            copy->AddObserver(this);
            position.Set(copy);
        }
        return copy;
    }
    void RemoveProcessing(int32_t) override {
        // Counted even when there is no copy, so a test that expects 1 also proves that the window
        // asked once and not repeatedly. The argument is ignored.
        ++removals;
        DropCopy();
    }
    int32_t GetImageModality() override { return modality; }
    void ToggleEnhancementWindow() override {}
    void PushFilterSetToPanel() override { ++pushes; }
    void BindCopyPositionHolder(SDataInputHolder<const void*>& holder) override { holder.Bind(&position); }
    int32_t TrackContextMenu(POINT, const std::vector<SContextMenuItem>&) override { return 0; }
    // Lets go of the copy in an order that stands re-entry: `copy` is null before the position
    // changes, so a listener that asks the tile meanwhile gets null, and a nested call returns at
    // the first line.
    void DropCopy() {
        if (!copy) return;
        CProcessedDicomImageData* c = std::exchange(copy, nullptr);
        position.Set(nullptr);
        c->RemoveObserver(this);
        // A count of zero means the tile's handle was the last one, and then the object is
        // released here. With any other count it is left to its remaining holders.
        if (c->ReleaseHandle() == 0) c->Release();
    }
    std::vector<std::string> Chain() const {
        std::vector<std::string> names;
        // Testing `copy` inside the loop condition makes a tile without a copy give an empty
        // chain, so tests can compare chains without a null check of their own.
        for (int32_t i = 0; copy && i < copy->GetFilterCount(); ++i) names.push_back(copy->GetFilter(i)->generator->GetName());
        return names;
    }

    CDicomImage* image;
    int32_t modality;
    CProcessedDicomImageData* copy = nullptr;
    // Carries the address of the current copy, or null. GetOrCreateProcessedCopy and DropCopy keep
    // it in step with `copy`; a window reaches it through BindCopyPositionHolder.
    SInputData<const void*> position{kTileCopyPositionId, nullptr};
    int restarts = 0, removals = 0, pushes = 0;
};

class ImageProcessingWindowsTest : public ::testing::Test, public IPresetListListener {
protected:
    // The order matters: colours are loaded before the icon manager gets a pointer to them, and
    // the fixture registers as listener after the store is filled, so Populate cannot raise
    // m_listChanged. From here on time moves when a test advances it.
    void SetUp() override {
        ResetInput();
        SetVirtualMonitors({});
        SetDrivenClock(true);
        LoadDefaultColors(m_colors);
        CreateIconManager(&m_colors);
        m_store.Populate();
        SetPresetListListener(this);
    }
    // The enhancement manager's part: a changed preset list raises its counter.
    void RefreshPresetList() override { m_listChanged.Set(m_listChanged.Get() + 1); }
    // Takes things down in reverse dependence: the fixture stops listening first, the window goes
    // before the tile it is bound to, and the pump handles what both left in the queue while the
    // icon manager still exists.
    void TearDown() override {
        SetPresetListListener(nullptr);
        m_window.reset();
        m_tile.reset();
        PumpMessages();
        FreeIconManager();
        SetDrivenClock(false);
        ResetInput();
    }
    SFakeTile& MakeTile(int32_t modality) {
        // Assigning here destroys the previous tile, so references to it end, and no window may
        // still be bound to it when this is called.
        m_tile = std::make_unique<SFakeTile>(m_image.get(), modality);
        return *m_tile;
    }
    // A CT tile filtered with the "Sharpness" preset "Medium", and the tool
    // open on that filter's page (null page when either failed).
    struct SSharpnessPage {
        SFakeTile* tile = nullptr;
        CProcessedDicomImageData* copy = nullptr;
        CImageProcessingContainerWnd* window = nullptr;
        CImageProcessingManagerWnd* page = nullptr;
    };
    // The filter is added before the window opens, so the window builds its tabs with the chain in
    // place and shows the filter's page. The page is the last member filled in: a caller that
    // asserts it is not null may use the others too.
    SSharpnessPage OpenSharpnessPage() {
        SSharpnessPage opened;
        opened.tile = &MakeTile(kModalityCT);
        opened.copy = opened.tile->GetOrCreateProcessedCopy();
        if (!opened.copy || !opened.copy->AddPresetFilters(Preset("Sharpness", "Medium"))) return opened;
        opened.window = &OpenWindow(opened.tile);
        // The cast gives null when another kind of page shows, for instance the generator list,
        // which callers then see as a failed opening.
        opened.page = dynamic_cast<CImageProcessingManagerWnd*>(opened.window->ShownPage());
        return opened;
    }
    CImageProcessingContainerWnd& OpenWindow(IImageProcessingManager* tile) {
        // The window is given pointers to the fixture's metrics and counter, so it must not
        // outlive them. Assigning also destroys a window left from an earlier call.
        m_window = std::make_unique<CImageProcessingContainerWnd>(&m_metrics, &m_listChanged, [this] { ++m_closes; });
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this function
        // has to return a reference.
        EXPECT_TRUE(m_window->Create(nullptr, POINT{100, 80}, tile));
        PumpMessages();
        return *m_window;
    }
    const SPresetImageProcessingData* Preset(const std::string& container, const std::string& name) {
        IPresetContainer* c = m_store.FindContainer(container);
        // An unknown container starts the walk at a null position, so it gives null just like an
        // unknown name. Names must match exactly. Presets hidden by the user are still found,
        // which the menu test relies on to read their state.
        for (PresetPosition p = c ? c->GetPresetPosition(0) : nullptr; p; p = c->GetNextPosition(p))
            if (c->GetPresetAt(p)->name == name) return c->GetPresetAt(p);
        return nullptr;
    }
    // The queue is emptied after each press and release, so the next click meets the window as the
    // last one left it. The driven clock stands still in between: two clicks on one point, in one
    // call or in two, make a double click unless Advance comes between them.
    void Click(POINT screen, int times = 1) {
        for (int i = 0; i < times; ++i) {
            InjectMouseMove(screen);
            InjectMouseButton(VK_LBUTTON, true);
            InjectMouseButton(VK_LBUTTON, false);
            PumpMessages();
        }
    }
    // The screen point of a tab's middle.
    POINT TabPoint(int index) {
        CTabControl* tabs = m_window->Tabs();
        TabPosition tab = tabs->GetTabAt(index);
        POINT p{tabs->GetTabX(tab) + tab->width / 2, 8};
        ClientToScreen(tabs->GetSafeHwnd(), &p);
        return p;
    }
    // The screen point of a row of the generator list.
    POINT RowPoint(CImageProcessingGeneratorListWnd& page, const std::string& text) {
        CTQListWnd* list = nullptr;
        for (const auto& control : page.Controls())
            if (control->kind == EUIControlKind::List) list = dynamic_cast<CTQListWnd*>(control->widget);
        EXPECT_NE(list, nullptr);
        const std::vector<std::string> rows = page.RowTexts();
        // Takes the first row that contains the text, not an exact match. "Small" and "Large"
        // occur under several generators and give the sharpness row, because that generator is
        // listed first.
        const auto at = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
            return row.find(text) != std::string::npos;
        });
        EXPECT_NE(at, rows.end()) << text;
        const int index = static_cast<int>(at - rows.begin());
        // The middle of the row counted from the top of the list: row 3 lies 3.5 row heights below
        // the border. No scroll offset goes in, so the list has to be at its top with the row in
        // view.
        POINT p{20, list->Border() + index * list->RowHeight() + list->RowHeight() / 2};
        ClientToScreen(list->GetSafeHwnd(), &p);
        return p;
    }
    // A right click on a row whose menu, when it opens, is answered by
    // `inMenu` from inside the menu's loop (the menu is null when none opened).
    void RightClickRow(CImageProcessingGeneratorListWnd& page, const std::string& text,
                       std::function<void(CTQChoiceMenu*)> inMenu) {
        const POINT at = RowPoint(page, text);
        bool answered = false;
        std::function<void()> step;
        int tries = 0;
        // Looks for the open menu and queues itself again while there is none. The 50th look
        // without a menu stops that and hands null to `inMenu`, so a row without a menu ends the
        // wait too. The step refers to locals of this function, so it has to be finished before
        // the function returns.
        step = [&] {
            CTQChoiceMenu* menu = page.OpenMenu();
            if (!menu && ++tries < 50) {
                m_steps.Then(step);
                return;
            }
            answered = true;
            inMenu(menu);
        };
        InjectMouseMove(at);
        InjectMouseButton(VK_RBUTTON, true);
        // Behind the press, which asks for the menu.
        m_steps.Then(step);
        InjectMouseButton(VK_RBUTTON, false);
        // The menu's loop can run inside this pump, with the step answering from within it. The
        // second pump handles what the chosen command left queued.
        PumpMessages();
        PumpMessages();
        EXPECT_TRUE(answered) << text;
    }
    // Modifier keys stay as the caller left them, so a capital letter needs VK_SHIFT injected as
    // down before the call and as up after it.
    void TapKeyHere(UINT vk) {
        InjectKey(vk, true);
        InjectKey(vk, false);
        PumpMessages();
    }
    // Past the tree's double-click time, so that the next press is a single one.
    static constexpr unsigned kDoubleClickWaitMs = CImageProcessingGeneratorListWnd::kDoubleClickMs + 100;
    static POINT Centre(RECT r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // Moving the clock and handling what fell due belong together: the checks after a call see the
    // timers of that moment already served.
    void Advance(unsigned ms) {
        AdvanceDrivenClock(ms);
        PumpMessages();
    }

    // The order of these members is the order of dependence. The metrics point at the colours and
    // the tile at the image, and destruction runs backwards, so the window goes before the tile
    // and the tile before the image.
    ColorSet m_colors;
    CToolbarMetrics m_metrics{&m_colors, 32, 4, 0.75f, 0.48f};
    CIPGeneratorStore m_store;
    ImagePtr<CDicomImageM08> m_image = MakeTestImage<CDicomImageM08>(16, 16);
    SInputData<int32_t> m_listChanged{kEnhancementListChangedId, 0};
    std::unique_ptr<SFakeTile> m_tile;
    std::unique_ptr<CImageProcessingContainerWnd> m_window;
    int m_closes = 0;
    CModalSteps m_steps;
};

TEST_F(ImageProcessingWindowsTest, TabsFollowTheChainAndAnUnprocessedTileShowsOnlyPlus) {
    SFakeTile& plain = MakeTile(kModalityCT);
    CImageProcessingContainerWnd& window = OpenWindow(&plain);
    EXPECT_EQ(window.TabTexts(), std::vector<std::string>{"+"});
    EXPECT_EQ(window.CurrentPage(), window.GeneratorPage()) << "the generator list shows";
    EXPECT_TRUE(IsWindowVisible(window.ShownPage()->GetSafeHwnd()));
    // A chain of three filters: their tabs, "+", "Save"; the third shows.
    CProcessedDicomImageData* copy = plain.GetOrCreateProcessedCopy();
    // The first pair is spelled out because it fixes the element type for the braces after it. An
    // empty name stands for the container's default preset.
    for (auto [container, name] : {std::pair{"Sharpness", "Small"}, {"Smoothing", "Large"}, {"Edge detection", ""}}) {
        IPresetContainer* c = m_store.FindContainer(container);
        const SPresetImageProcessingData* preset = *name ? Preset(container, name) : c->GetDefaultPreset();
        ASSERT_NE(preset, nullptr) << container;
        ASSERT_TRUE(copy->AddPresetFilters(preset));
    }
    window.SetTileImage(&plain);
    EXPECT_EQ(window.TabTexts(), (std::vector<std::string>{"Sharpness", "Smoothing", "Edge detection", "+", "Save"}));
    auto* third = dynamic_cast<CImageProcessingManagerWnd*>(window.ShownPage());
    ASSERT_NE(third, nullptr);
    // Binding shows the page of the last filter in the chain: index 2 of three, the one added
    // last.
    EXPECT_EQ(third->GetFilterId(), copy->GetFilter(2)->id);
    SaveWindowPng(window.GetSafeHwnd(), "enhancement_tool_three_filters.png");
    // A page index the strip does not have is refused, not used.
    EXPECT_FALSE(window.OnTabSelect(99, nullptr));
    EXPECT_EQ(window.ShownPage(), third);
    // Unbound, the window has no tabs and shrinks to nothing.
    window.SetTileImage(nullptr);
    EXPECT_TRUE(window.TabTexts().empty());
    RECT r{};
    GetWindowRect(window.GetSafeHwnd(), &r);
    // The empty window keeps an outer width of 10 pixels; it does not reach zero.
    EXPECT_EQ(r.right - r.left, 10);
}

TEST_F(ImageProcessingWindowsTest, ADoubleClickedPresetProcessesTheTileAndClosingTheLastTabRestoresIt) {
    SFakeTile& tile = MakeTile(kModalityCT);
    // Opened on a tile without a copy, so the generator list is the page that shows and the double
    // click has to create the copy itself.
    CImageProcessingContainerWnd& window = OpenWindow(&tile);
    auto* list = dynamic_cast<CImageProcessingGeneratorListWnd*>(window.ShownPage());
    ASSERT_NE(list, nullptr);
    // A single click selects and describes; only the second press applies.
    Click(RowPoint(*list, "Large"));
    EXPECT_EQ(tile.copy, nullptr);
    EXPECT_EQ(list->Description(), "Large kernel sized default sharpness filter.");
    Click(RowPoint(*list, "Large"));
    PumpMessages();
    ASSERT_NE(tile.copy, nullptr) << "the double click made the tile's processed copy";
    EXPECT_EQ(tile.Chain(), std::vector<std::string>{"Sharpness"});
    EXPECT_EQ(tile.pushes, 1) << "the other tiles of the panel get the set";
    EXPECT_EQ(window.TabTexts(), (std::vector<std::string>{"Sharpness", "+", "Save"}));
    EXPECT_NE(dynamic_cast<CImageProcessingManagerWnd*>(window.ShownPage()), nullptr) << "the new filter shows";
    // A container row applies nothing.
    Click(TabPoint(1));
    // Fetched again and not reused, since the tabs were rebuilt when the filter came in. "+" stood
    // at index 0 before and stands at 1 now.
    list = dynamic_cast<CImageProcessingGeneratorListWnd*>(window.ShownPage());
    ASSERT_NE(list, nullptr);
    Click(RowPoint(*list, "Smoothing"), 2);
    EXPECT_EQ(tile.Chain(), std::vector<std::string>{"Sharpness"});

    // Closing the last filter tab: its close button sits on the selected tab.
    Click(TabPoint(0));
    CTabControl* tabs = window.Tabs();
    TabPosition first = tabs->GetTabAt(0);
    // The search for the close button starts 8 pixels inside the tab's right edge and goes left a
    // pixel at a time, six tries at most: with the edge at 60 it clicks 52, 51 and so on down to
    // 47. The loop ends as soon as the copy is gone, so no further click lands on the tabs that
    // remain.
    POINT close{tabs->GetTabX(first) + first->width - 8, 11};
    ClientToScreen(tabs->GetSafeHwnd(), &close);
    for (int dx = 0; dx < 6 && tile.copy; ++dx) Click(POINT{close.x - dx, close.y});
    EXPECT_EQ(tile.copy, nullptr) << "the tile shows its own pixels again";
    EXPECT_EQ(tile.removals, 1);
    // One push for the added preset and one for the removal: the rest of the panel has to hear of
    // an emptied chain too.
    EXPECT_EQ(tile.pushes, 2);
    EXPECT_EQ(window.TabTexts(), std::vector<std::string>{"+"});
}

TEST_F(ImageProcessingWindowsTest, DraggingATabFirstMovesItsFilterFirst) {
    SFakeTile& tile = MakeTile(kModalityCT);
    CProcessedDicomImageData* copy = tile.GetOrCreateProcessedCopy();
    ASSERT_TRUE(copy->AddPresetFilters(Preset("Sharpness", "Small")));
    ASSERT_TRUE(copy->AddPresetFilters(Preset("Smoothing", "Small")));
    CImageProcessingContainerWnd& window = OpenWindow(&tile);
    ASSERT_EQ(tile.Chain(), (std::vector<std::string>{"Sharpness", "Smoothing"}));
    // Both points are taken before the press, while the tabs still lie in their first order.
    const POINT from = TabPoint(1), to = TabPoint(0);
    InjectMouseMove(from);
    InjectMouseButton(VK_LBUTTON, true);
    PumpMessages();
    for (int step = 1; step <= 8; ++step) {
        // Ends 30 pixels left of the first tab's middle. With from.x 150 and to.x 50 the way is
        // -130: step 1 gives 150 - 16 = 134 and step 8 exactly 20. Multiplying before dividing
        // keeps the rounding out of the last step. The height stays the same, so the pointer stays
        // on the strip.
        InjectMouseMove(POINT{from.x + (to.x - 30 - from.x) * step / 8, from.y});
        Advance(20);
    }
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    // Time passes after the drop before anything is read, and then the tabs and the filter chain
    // must agree on the new order.
    Advance(500);
    EXPECT_EQ(window.TabTexts(), (std::vector<std::string>{"Smoothing", "Sharpness", "+", "Save"}));
    EXPECT_EQ(tile.Chain(), (std::vector<std::string>{"Smoothing", "Sharpness"}));
}

TEST_F(ImageProcessingWindowsTest, TheTreeListsWhatTheModalityOffers) {
    // A user preset for CT only.
    IImageProcessingGeneratorData* smooth = m_store.FindGenerator("Smoothing");
    auto preset = std::make_unique<SPresetImageProcessingData>();
    preset->name = "Lungs";
    // A list of modalities restricts the preset to them. An empty list does not restrict: the
    // "Lungs" of the menu test sets none and is listed for a CT tile.
    preset->modalities = {kModalityCT};
    auto filter = std::make_unique<SPresetIPFilterData>();
    filter->generator = smooth;
    filter->data = smooth->CreateDefaultData();
    preset->filters.push_back(std::move(filter));
    // The filter was moved into the preset, which owns it. The pointer goes in as an lvalue and is
    // not used again after this call.
    ASSERT_TRUE(smooth->AddPreset(preset));
    struct SCase {
        int32_t modality;
        bool lungs;
    };
    for (const SCase c : {SCase{kModalityCT, true}, SCase{30 /* MR */, false}}) {
        SFakeTile& tile = MakeTile(c.modality);
        CImageProcessingContainerWnd& window = OpenWindow(&tile);
        auto* list = dynamic_cast<CImageProcessingGeneratorListWnd*>(window.ShownPage());
        ASSERT_NE(list, nullptr);
        const std::vector<std::string> rows = list->RowTexts();
        // Compares the whole row: four blanks of indent and none after the name, which is how a
        // user's preset differs from a factory row such as "    Small  ".
        EXPECT_EQ(std::count(rows.begin(), rows.end(), "    Lungs"), c.lungs ? 1 : 0) << c.modality;
        // Roots in store order; factory presets carry two blanks.
        std::vector<std::string> roots;
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(roots),
                     [](const std::string& row) { return row.rfind("    ", 0) != 0; });
        EXPECT_EQ(roots, (std::vector<std::string>{"Sharpness", "Smoothing", "Edge detection", "Compound"}));
        EXPECT_NE(std::find(rows.begin(), rows.end(), "    Small  "), rows.end());
        // The window goes before the next round, because MakeTile destroys the tile it is bound
        // to.
        m_window.reset();
    }
}

TEST_F(ImageProcessingWindowsTest, QuickEditsApplyOnceAndPreviousFilterRestores) {
    const SSharpnessPage opened = OpenSharpnessPage();
    ASSERT_NE(opened.page, nullptr);
    SFakeTile& tile = *opened.tile;
    CProcessedDicomImageData* copy = opened.copy;
    CImageProcessingManagerWnd* page = opened.page;
    EXPECT_TRUE(page->IsAutoPreview());
    EXPECT_FALSE(page->IsApplyEnabled()) << "\"Apply\" waits for edits that do not apply themselves";
    EXPECT_EQ(page->PresetNames(), (std::vector<std::string>{"Previous filter", "Small", "Medium", "Large"}));
    // Entry 0 is "Previous filter", so the presets count from 1 and "Medium" is 2.
    EXPECT_EQ(page->SelectedPreset(), 2) << "the chain came from \"Medium\"";
    SNumericInputData* weight = page->NumberAt(0);
    // The number inputs follow the order of the filter's parameters: NumberAt(1) is the value read
    // back below with GetDouble(1).
    SNumericInputData* size = page->NumberAt(1);
    ASSERT_TRUE(weight && size);
    EXPECT_DOUBLE_EQ(size->Get(), 1.0);
    // Five edits 20 ms apart: one apply (the tile restarts its run once),
    // 100 ms after the last.
    const int restarts = tile.restarts;
    for (int i = 1; i <= 5; ++i) {
        size->SetValue(1.0 + 0.5 * i, nullptr);
        Advance(20);
    }
    // The first edit was at 0 ms and the clock now stands at 100, so a delay counted from the
    // first edit would have run out here. Still zero means that an edit starts the wait anew: the
    // last one, at 80, is due at 180, and the next Advance reaches 200.
    EXPECT_EQ(tile.restarts - restarts, 0);
    EXPECT_EQ(page->SelectedPreset(), -1) << "an edit clears the preset";
    Advance(100);
    EXPECT_EQ(tile.restarts - restarts, 1);
    EXPECT_DOUBLE_EQ(copy->FindFilterById(page->GetFilterId())->parameters->GetDouble(1), 3.5);
    // A typed value beyond the range reaches the filter held to it.
    size->SetValue(1e9, nullptr);
    Advance(120);
    // The 1e9 typed above arrives as 10.0, the upper end of the parameter's range. The 120 ms
    // before this check are enough for the 100 ms delay.
    EXPECT_DOUBLE_EQ(copy->FindFilterById(page->GetFilterId())->parameters->GetDouble(1), 10.0);
    // "Previous filter" restores what the page was built with, and applies it.
    page->ChoosePreset(0);
    EXPECT_DOUBLE_EQ(size->Get(), 1.0);
    EXPECT_DOUBLE_EQ(copy->FindFilterById(page->GetFilterId())->parameters->GetDouble(1), 1.0);
    EXPECT_EQ(tile.restarts - restarts, 3);
    // Without auto preview an edit waits for "Apply".
    page->SetAutoPreview(false);
    // Checked before the edit: switching auto preview off is enough to enable "Apply".
    EXPECT_TRUE(page->IsApplyEnabled());
    size->SetValue(2.5, nullptr);
    // Twice the delay of a quick edit, so an apply that still ran by itself would show in the
    // count.
    Advance(200);
    EXPECT_EQ(tile.restarts - restarts, 3);
}

// The same by the keyboard: a click into the size box and five Up keys 20 ms
// apart make one apply, 100 ms after the last key.
TEST_F(ImageProcessingWindowsTest, FiveKeyedStepsApplyOnce) {
    const SSharpnessPage opened = OpenSharpnessPage();
    ASSERT_NE(opened.page, nullptr);
    SFakeTile& tile = *opened.tile;
    CProcessedDicomImageData* copy = opened.copy;
    CImageProcessingManagerWnd* page = opened.page;
    SNumericInputData* size = page->NumberAt(1);
    ASSERT_NE(size, nullptr);
    CNumericInput* box = nullptr;
    // Finds the box by the data object it edits, the same one that NumberAt(1) returned, and not
    // by its place among the controls.
    for (const auto& control : page->Controls())
        if (auto* number = dynamic_cast<CTQToolbarNumericInput*>(control->widget))
            if (number->GetControl() && number->GetControl()->GetData() == size) box = number->GetControl();
    ASSERT_NE(box, nullptr) << "the size box";
    RECT r{};
    GetWindowRect(box->GetSafeHwnd(), &r);
    Click(Centre(r));
    // Anything the click itself set going is over before the baseline is taken.
    Advance(200);
    // Start and step are read from the data, so the expected value holds whatever step the
    // parameter uses.
    const double start = size->Get(), step = size->SmallStep();
    ASSERT_GT(step, 0.0);
    const int restarts = tile.restarts;
    for (int i = 0; i < 5; ++i) {
        TapKeyHere(VK_UP);
        Advance(20);
    }
    EXPECT_DOUBLE_EQ(size->Get(), start + 5 * step) << "each key stepped the value";
    EXPECT_EQ(tile.restarts - restarts, 0) << "nothing applied while the keys come";
    Advance(100);
    EXPECT_EQ(tile.restarts - restarts, 1) << "one apply after the last key";
    EXPECT_DOUBLE_EQ(copy->FindFilterById(page->GetFilterId())->parameters->GetDouble(1), start + 5 * step);
    // Well past the delay once more: a second, late apply would raise the count here.
    Advance(300);
    EXPECT_EQ(tile.restarts - restarts, 1);
}

TEST_F(ImageProcessingWindowsTest, TheSavePageComparesNamesWithTheContainerItSavesInto) {
    SFakeTile& tile = MakeTile(kModalityCT);
    CProcessedDicomImageData* copy = tile.GetOrCreateProcessedCopy();
    ASSERT_TRUE(copy->AddPresetFilters(Preset("Smoothing", "Small")));
    CImageProcessingContainerWnd& window = OpenWindow(&tile);
    CImageProcessingSaveWnd* save = nullptr;
    // Looks at the first eight indexes even where a page is missing, since a gap need not be the
    // end, and goes on beyond them as long as pages are found.
    for (int i = 0; window.PageAt(i) || i < 8; ++i)
        if (auto* page = dynamic_cast<CImageProcessingSaveWnd*>(window.PageAt(i))) save = page;
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->TargetContainer(), m_store.FindContainer("Smoothing"));
    EXPECT_EQ(save->ModalityToggle(kModalityCT)->Get(), 1) << "the image's own modality is ticked";
    EXPECT_FALSE(save->ModalityToggle(kModalityCT)->IsEnabled()) << "until the restriction is asked for";
    struct SCase {
        const char* typed;
        // Left empty where the resulting text is not compared, as for the overlong name, which is
        // checked by its length alone.
        const char* kept;
        int state;
        const char* button;
    };
    // The table keeps the pointer from c_str(), so this string is declared before it and has to
    // stay unchanged while the cases run.
    const std::string longName(100, 'x');
    // The cases show how a name is trimmed: a leading '#' goes while one inside stays, and a
    // trailing '*' goes. "Larger" beside "Large" shows that whole names are compared and not their
    // beginnings.
    const SCase cases[] = {
        {"", "", CImageProcessingSaveWnd::kNoName, "Save"},
        {"#Lungs", "Lungs", CImageProcessingSaveWnd::kNewName, "Save"},
        {"Lu#ngs*", "Lu#ngs", CImageProcessingSaveWnd::kNewName, "Save"},
        // Taken in the smoothing presets, where the save goes.
        {"Large", "Large", CImageProcessingSaveWnd::kNameTaken, "Overwrite"},
        {"Larger", "Larger", CImageProcessingSaveWnd::kNewName, "Save"},
        {longName.c_str(), "", CImageProcessingSaveWnd::kNewName, "Save"},
    };
    for (const SCase& c : cases) {
        save->NameData().SetValue(c.typed, nullptr);
        if (*c.kept) {
            EXPECT_EQ(save->NameData().Get(), c.kept) << c.typed;
        }
        EXPECT_LE(save->NameData().Get().size(), kMaxPresetNameLength);
        EXPECT_EQ(save->GetNameState(), c.state) << c.typed;
        EXPECT_EQ(save->ButtonText(), c.button) << c.typed;
        // A taken name does not block saving, it turns the button into "Overwrite". Having no name
        // is what disables it.
        EXPECT_EQ(save->IsSaveEnabled(), c.state != CImageProcessingSaveWnd::kNoName) << c.typed;
    }
    // Saving for CT and MR only.
    save->NameData().SetValue("Lungs", nullptr);
    // The restriction has to be switched on first, as it enables the toggles for the modalities.
    // CT was ticked from the start, so ticking 30 gives the two entries expected below.
    save->SpecificToggle()->SetValue(1, nullptr);
    EXPECT_TRUE(save->ModalityToggle(30)->IsEnabled());
    save->ModalityToggle(30)->SetValue(1, nullptr);
    EXPECT_TRUE(save->Save());
    const SPresetImageProcessingData* saved = Preset("Smoothing", "Lungs");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->modalities, (std::vector<int32_t>{kModalityCT, 30}));
    // With two filters the chain goes to the compound presets, and "Large"
    // is a new name there.
    ASSERT_TRUE(copy->AddPresetFilters(Preset("Sharpness", "Small")));
    // Two different values in turn, so the last one is a real change whatever the save left in the
    // name box, and the state is worked out again with the longer chain.
    save->NameData().SetValue("Larg", nullptr);
    save->NameData().SetValue("Large", nullptr);
    EXPECT_EQ(save->TargetContainer(), m_store.FindContainer("Compound"));
    EXPECT_EQ(save->GetNameState(), CImageProcessingSaveWnd::kNewName);
}

TEST_F(ImageProcessingWindowsTest, TheTreesMenuAndDeleteRemoveHideAndRestorePresets) {
    // A user preset of the sharpness generator beside its factory presets.
    IImageProcessingGeneratorData* smooth = m_store.FindGenerator("Sharpness");
    auto preset = std::make_unique<SPresetImageProcessingData>();
    preset->name = "Lungs";
    auto filter = std::make_unique<SPresetIPFilterData>();
    filter->generator = smooth;
    filter->data = smooth->CreateDefaultData();
    preset->filters.push_back(std::move(filter));
    ASSERT_TRUE(smooth->AddPreset(preset));
    SFakeTile& tile = MakeTile(kModalityCT);
    CImageProcessingContainerWnd& window = OpenWindow(&tile);
    auto* list = dynamic_cast<CImageProcessingGeneratorListWnd*>(window.ShownPage());
    ASSERT_NE(list, nullptr);
    // Factory presets in bold, the user's in the plain font.
    EXPECT_EQ(list->RowFlags("Small"), IListData::kBold);
    EXPECT_EQ(list->RowFlags("Lungs"), 0);
    SaveWindowPng(window.GetSafeHwnd(), "enhancement_tool_tree.png");
    // Counts the rows that contain a text. "Small" occurs under more than one generator, so the
    // checks compare with the count taken before and not with a fixed number.
    const auto listed = [&](const std::string& row) {
        const std::vector<std::string> rows = list->RowTexts();
        return std::count_if(rows.begin(), rows.end(), [&](const std::string& r) {
            return r.find(row) != std::string::npos;
        });
    };
    const auto smallRows = listed("Small");
    // The user preset is deleted.
    RightClickRow(*list, "Lungs", [&](CTQChoiceMenu* menu) {
        // A failed ASSERT leaves just this lambda, and the test goes on behind the right click.
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->Texts(), std::vector<std::string>{"Delete Filter"});
        const POINT entry = Centre(menu->EntryRect(CImageProcessingGeneratorListWnd::kMenuCommand));
        // Nothing is pumped here, because this runs inside the menu's own loop, which takes up the
        // move, press and release once the lambda returns.
        InjectMouseMove(entry);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
    });
    EXPECT_EQ(listed("Lungs"), 0) << "the tree was rebuilt without it";
    EXPECT_EQ(Preset("Sharpness", "Lungs"), nullptr) << "and it is gone from its container";
    // A container with nothing hidden has no menu; a press elsewhere closes
    // a menu without its command.
    RightClickRow(*list, "Sharpness", [&](CTQChoiceMenu* menu) { EXPECT_EQ(menu, nullptr); });
    // The same row is right-clicked twice: this time the menu is dismissed and the count must not
    // change, the next time its command is chosen and one row goes.
    RightClickRow(*list, "Small", [&](CTQChoiceMenu* menu) {
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->Texts(), std::vector<std::string>{"Hide Factory Filter"});
        // On the text below the tree.
        RECT page{};
        GetWindowRect(list->GetSafeHwnd(), &page);
        InjectMouseMove(POINT{page.left + 20, page.bottom - 10});
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
    });
    EXPECT_EQ(listed("Small"), smallRows) << "nothing was hidden";
    // Every sharpness preset hidden: by the menu, then by the Delete key.
    RightClickRow(*list, "Small", [&](CTQChoiceMenu* menu) {
        ASSERT_NE(menu, nullptr);
        const POINT entry = Centre(menu->EntryRect(CImageProcessingGeneratorListWnd::kMenuCommand));
        InjectMouseMove(entry);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
    });
    EXPECT_EQ(listed("Small"), smallRows - 1) << "the first \"Small\", the sharpness one, is hidden";
    for (const char* name : {"Medium", "Large"}) {
        Click(RowPoint(*list, name));
        // Without this wait the two rounds would make a double click. "Medium" is the first row
        // under "Sharpness", and once it is hidden "Large" moves up into its place, so the second
        // press hits the very same point and would apply the preset instead of selecting it.
        Advance(kDoubleClickWaitMs);
        TapKeyHere(VK_DELETE);
    }
    // A hidden factory preset stays in its container with a changed state, unlike the user's
    // preset above, which is gone from it.
    EXPECT_EQ(Preset("Sharpness", "Medium")->factoryState, kFactoryPresetHidden);
    EXPECT_EQ(Preset("Sharpness", "Large")->factoryState, kFactoryPresetHidden);
    // The generator now offers "New", in italics, right under its name.
    std::vector<std::string> rows = list->RowTexts();
    // Guards the two indexed reads that follow.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "Sharpness");
    EXPECT_EQ(rows[1], "    New");
    EXPECT_EQ(list->RowFlags("New"), IListData::kItalic);
    SaveWindowPng(window.GetSafeHwnd(), "enhancement_tool_tree_hidden.png");
    // "Restore Factory Filters" on the generator brings them back.
    RightClickRow(*list, "Sharpness", [&](CTQChoiceMenu* menu) {
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->Texts(), std::vector<std::string>{"Restore Factory Filters"});
        const POINT entry = Centre(menu->EntryRect(CImageProcessingGeneratorListWnd::kMenuCommand));
        InjectMouseMove(entry);
        InjectMouseButton(VK_LBUTTON, true);
        InjectMouseButton(VK_LBUTTON, false);
    });
    rows = list->RowTexts();
    // The generator's row and the three rows under it: one command brings back all three presets
    // in their first order, and "New" has given way to them.
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4),
              (std::vector<std::string>{"Sharpness", "    Small  ", "    Medium  ", "    Large  "}));
}

TEST_F(ImageProcessingWindowsTest, AParametersInputShowsItsHelpWhileFocusedAndTheWindowMovesByItsStrip) {
    const SSharpnessPage opened = OpenSharpnessPage();
    ASSERT_NE(opened.page, nullptr);
    SFakeTile& tile = *opened.tile;
    CImageProcessingContainerWnd& window = *opened.window;
    CImageProcessingManagerWnd* page = opened.page;
    auto* sharpness = dynamic_cast<CGenericCurve*>(m_store.FindGenerator("Sharpness"));
    ASSERT_NE(sharpness, nullptr);
    const std::string generatorText = sharpness->GetDescription();
    EXPECT_EQ(page->Description(), generatorText);
    // A press on the second number input: its parameter's help.
    std::vector<HWND> inputs;
    const SUIItemData* toggle = nullptr;
    for (const auto& control : page->Controls()) {
        // Collected in the order of the controls, which is also the order of the parameters:
        // inputs[1] goes with descriptions[1].
        if (auto* number = dynamic_cast<CTQToolbarNumericInput*>(control->widget))
            inputs.push_back(number->GetControl()->GetSafeHwnd());
        // The control with this id is the toggle clicked further down as "Auto preview".
        if (control->id == 2004) toggle = control.get();
    }
    ASSERT_GE(inputs.size(), 2u);
    ASSERT_NE(toggle, nullptr);
    RECT r{};
    GetWindowRect(inputs[1], &r);
    // The second input comes first, so that the later click on the first one has to replace a help
    // text and not just the generator's description.
    Click(Centre(r));
    const auto& descriptions = sharpness->GetParameterDescriptions();
    EXPECT_EQ(page->Description(), descriptions[1]->description);
    EXPECT_FALSE(descriptions[1]->description.empty());
    GetWindowRect(inputs[0], &r);
    Click(Centre(r));
    EXPECT_EQ(page->Description(), descriptions[0]->description);
    SaveWindowPng(window.GetSafeHwnd(), "enhancement_tool_help_text.png");
    // "Auto preview" clicked: no parameter's help, and "Apply" for the edits.
    GetWindowRect(toggle->widget ? dynamic_cast<CWindowObject*>(toggle->widget)->GetSafeHwnd() : nullptr, &r);
    Click(Centre(r));
    EXPECT_FALSE(page->IsAutoPreview());
    EXPECT_TRUE(page->IsApplyEnabled());
    // The text becomes empty; it does not fall back to the generator's description that the page
    // opened with.
    EXPECT_EQ(page->Description(), "");

    // A drag that starts beside the tabs moves the window with the pointer.
    RECT before{};
    GetWindowRect(window.GetSafeHwnd(), &before);
    CTabControl* tabs = window.Tabs();
    TabPosition last = tabs->GetTabAt(tabs->GetTabCount() - 1);
    // Starts 30 pixels to the right of the last tab's edge, on the free part of the strip, so the
    // press takes hold of the window and not of a tab.
    POINT from{tabs->GetTabX(last) + last->width + 30, 8};
    ClientToScreen(tabs->GetSafeHwnd(), &from);
    InjectMouseMove(from);
    InjectMouseButton(VK_LBUTTON, true);
    PumpMessages();
    EXPECT_TRUE(window.IsDragging());
    for (int step = 1; step <= 4; ++step) {
        // The points are absolute screen positions counted from the start, so the window moving
        // along does not add to them. Four steps of 10 and 7 pixels end at 40 and 28, the offsets
        // expected below.
        InjectMouseMove(POINT{from.x + 10 * step, from.y + 7 * step});
        PumpMessages();
    }
    InjectMouseButton(VK_LBUTTON, false);
    PumpMessages();
    EXPECT_FALSE(window.IsDragging());
    RECT after{};
    GetWindowRect(window.GetSafeHwnd(), &after);
    EXPECT_EQ(after.left - before.left, 40);
    EXPECT_EQ(after.top - before.top, 28);
    EXPECT_EQ(after.right - after.left, before.right - before.left) << "moved, not sized";
    EXPECT_EQ(tile.Chain(), std::vector<std::string>{"Sharpness"}) << "no tab was dragged";
}

TEST_F(ImageProcessingWindowsTest, TheSavePageMarksATakenNameAndTakesADescriptionOfLines) {
    SFakeTile& tile = MakeTile(kModalityCT);
    CProcessedDicomImageData* copy = tile.GetOrCreateProcessedCopy();
    ASSERT_TRUE(copy->AddPresetFilters(Preset("Smoothing", "Small")));
    CImageProcessingContainerWnd& window = OpenWindow(&tile);
    // With one filter in the chain the tabs are "Smoothing", "+" and "Save", so index 2 is the
    // save page.
    Click(TabPoint(2));
    auto* save = dynamic_cast<CImageProcessingSaveWnd*>(window.ShownPage());
    ASSERT_NE(save, nullptr) << "the \"Save\" tab shows the save page";
    CTextInput* name = save->NameInput();
    CTextInput* description = save->DescriptionInput();
    ASSERT_TRUE(name && description);
    EXPECT_TRUE(description->IsMultiLine());
    EXPECT_FALSE(name->IsMultiLine());
    RECT r{};
    GetWindowRect(name->GetSafeHwnd(), &r);
    Click(Centre(r));
    // Shift is down for the first letter only. The other letters are virtual key codes, which look
    // like capitals here but type small letters, and so the box reads "Large".
    InjectKey(VK_SHIFT, true);
    TapKeyHere('L');
    InjectKey(VK_SHIFT, false);
    for (UINT key : {'A', 'R', 'G', 'E'}) TapKeyHere(key);
    EXPECT_EQ(save->NameData().Get(), "Large");
    EXPECT_EQ(save->ButtonText(), "Overwrite");
    EXPECT_TRUE(save->IsNameMarked());
    // Light yellow behind the taken name.
    RedrawWindow(name->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    PumpMessages();
    RECT frame{};
    GetWindowRect(window.GetSafeHwnd(), &frame);
    // `r` still holds the name input's screen rectangle. The point lies 6 pixels inside its right
    // edge, clear of the short text, and is made relative to the window: a right edge of 300 and a
    // window at 100 give x = 194.
    const gfx::Color yellow = HostPixel(window.GetSafeHwnd(), r.right - 6 - frame.left, (r.top + r.bottom) / 2 - frame.top);
    EXPECT_EQ(yellow.R(), 0xFF);
    EXPECT_EQ(yellow.G(), 0xFF);
    EXPECT_EQ(yellow.B(), 0x80);
    SaveWindowPng(window.GetSafeHwnd(), "enhancement_tool_save_taken.png");
    // One more letter makes "Larger", which is free, so both the button and the mark have to
    // change back.
    TapKeyHere('R');
    EXPECT_EQ(save->ButtonText(), "Save") << save->NameData().Get();
    EXPECT_FALSE(save->IsNameMarked());
    // The description takes lines.
    GetWindowRect(description->GetSafeHwnd(), &r);
    Click(Centre(r));
    for (UINT key : {'O', 'N', 'E'}) TapKeyHere(key);
    // In the input of several lines Return adds a line break, stored as a single '\n', and does
    // not end the typing.
    TapKeyHere(VK_RETURN);
    for (UINT key : {'T', 'W', 'O'}) TapKeyHere(key);
    EXPECT_EQ(save->DescriptionData().Get(), "one\ntwo");
    EXPECT_EQ(description->Lines().size(), 2u);
    SaveWindowPng(window.GetSafeHwnd(), "enhancement_tool_save_lines.png");
    EXPECT_TRUE(save->Save());
    const SPresetImageProcessingData* saved = Preset("Smoothing", "Larger");
    // The name box keeps its text after the save.
    EXPECT_EQ(save->NameData().Get(), "Larger");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->description, "one\ntwo");
}

}  // namespace
