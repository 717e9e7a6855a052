// The toolbars' cine speed value and the active panel's cine speed follow
// each other; the shared binder lives while any main frame holds it.
#include <gtest/gtest.h>

#include "app/settings/CineSpeedBinder.h"
#include "commands/CommandItems.h"
#include "commands/CommandManager.h"
#include "settings/NumericInputData.h"

namespace {

struct SFakeCineSpeedPanels final : ICineSpeedPanels {
    bool HasActiveImage() override { return activeImage; }
    bool ActiveCineSpeed(int& out) override {
        if (!inPanel) return false;
        out = speed;
        return true;
    }
    void SetActiveCineSpeed(int value) override { applied.push_back(value); }
    bool activeImage = true, inPanel = true;
    int speed = 150;
    std::vector<int> applied;
};

// A holder standing in for the toolbar's value control.
struct SToolbarValue final : IInputDataCallback {
    void OnInputDataChanged(uint32_t) override {}
};

}  // namespace

TEST(CineSpeedBinder, TheValueShowsTheActivePanelsSpeedAndTheToolbarSetsIt) {
    SNumericInputData value(CCineSpeedBinder::kCineSpeedItem, 3.0, 0.5, 60.0, 0.0, 0.5, 5.0);
    SFakeCineSpeedPanels panels;
    CCineSpeedBinder binder(&value, panels);
    struct SCase {
        const char* name;
        bool activeImage, inPanel;
        int speed;
        double expected;
    } cases[] = {
        {"active panel at 15 frames a second", true, true, 150, 15.0},
        {"active panel at 2.5", true, true, 25, 2.5},
        {"no active image", false, false, 0, 1.0},
        {"an active image outside any panel keeps the value", true, false, 90, 1.0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        panels.activeImage = c.activeImage;
        panels.inPanel = c.inPanel;
        panels.speed = c.speed;
        binder.OnActiveImageChanged();
        EXPECT_DOUBLE_EQ(value.GetValue(), c.expected);
    }
    // Showing a panel's speed is not told back to the panel.
    EXPECT_TRUE(panels.applied.empty());

    // The toolbar's control sets the value: the active panel takes it, in
    // frames per ten seconds, truncated.
    SToolbarValue control;
    SDataInputHolder<double> toolbar(&control);
    toolbar.Bind(&value);
    toolbar.Set(7.25);
    toolbar.Set(0.56);
    EXPECT_EQ(panels.applied, (std::vector<int>{72, 5}));
}

TEST(CineSpeedBinder, EveryFrameHoldsTheSharedBinderAndTheLastOneDeletesIt) {
    EXPECT_EQ(CCineSpeedBinder::Acquire(), nullptr);  // no command manager, no value item
    CCommandManager manager;
    auto* item = new SCommandValueItem(CCineSpeedBinder::kCineSpeedItem, "Cine speed", "", 3.0f, 1.0f, 1.0, 0.5,
                                       60.0, 0, 0.5, 5.0, "%.1f", "");
    manager.AddItem(item);
    SetCommandManager(&manager);
    CCineSpeedBinder* first = CCineSpeedBinder::Acquire();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CCineSpeedBinder::Acquire(), first);
    CCineSpeedBinder::Release();
    EXPECT_EQ(CCineSpeedBinder::Current(), first);
    // Without an active panel in the viewport the value shows 1.
    item->m_value.SetValue(9.0, nullptr);
    first->OnActiveImageChanged();
    EXPECT_DOUBLE_EQ(item->m_value.GetValue(), 1.0);
    CCineSpeedBinder::Release();
    EXPECT_EQ(CCineSpeedBinder::Current(), nullptr);
    CCineSpeedBinder::Release();  // one too many changes nothing
    SetCommandManager(nullptr);
}
