// The light settings manager: the toolbar's setting list and the window and
// level inputs follow the current tile, and choices become commands.
#include <gtest/gtest.h>

#include <cmath>

#include "TileTestSupport.h"
#include "viewport/LightSettingsManager.h"

namespace {

class RecordingLightHost final : public ILightSettingsHost {
public:
    SInputData<CTileImg*>* GetCurrentTileData() override { return &tile; }
    SNumericInputData* GetWindowValueData() override { return &window; }
    SNumericInputData* GetLevelValueData() override { return &level; }
    void RunCommand(const std::string& name, const std::string& argument) override {
        commands.push_back(name + " " + argument);
    }
    void RunCommand(const std::string& name, double argument) override {
        commands.push_back(name + " " + std::to_string(static_cast<int>(argument)));
    }
    void UseLightSetting(CImagePanel&, const std::string& name) override { used.push_back(name); }
    void SetUnifyWindowLevelState(int state) override { unify = state; }

    SInputData<CTileImg*> tile{101, nullptr};
    SNumericInputData window{20001, 0, 0, 100000, 0, 1, 10};
    SNumericInputData level{20002, 0, -100000, 100000, 0, 1, 10};
    std::vector<std::string> commands, used;
    int unify = 99;
};

// A toolbar input: another holder of a value.
class ToolbarInput final : public IInputDataHolderCallback {
public:
    explicit ToolbarInput(SInputData<double>& value) : m_value(value) { value.AddHolder(this); }
    ~ToolbarInput() { m_value.RemoveHolder(this); }
    void OnInputDataChanged(uint32_t) override { ++told; }
    void OnInputDataRemoved(uint32_t) override {}
    void Type(double v) { m_value.SetValue(v, this); }
    int told = 0;

private:
    SInputData<double>& m_value;
};

STilePreset Preset(const std::string& name, double width, double centre) {
    STilePreset preset;
    preset.setting.name = name;
    preset.setting.width = width;
    preset.setting.centre = centre;
    return preset;
}

std::vector<std::string> Names(CLightSettingsManager& manager) {
    std::vector<std::string> names;
    manager.GetListData().ForEach([&](const IListData* item) { names.push_back(item->GetName()); });
    return names;
}

struct LightWorld {
    LightWorld() : world(SImageShape(64, 64, 0, 0)) {
        host.presets[ITileHost::kDefaultPresets] = {Preset("Soft", 400, 40), Preset("Bone", 2000, 500)};
        manager.BindInputs();
    }
    FakeTileHost host;
    TileWorld world;
    RecordingLightHost lights;
    CLightSettingsManager manager{lights};
};

TEST(LightSettingsManager, TheListAndInputsFollowTheCurrentTile) {
    LightWorld w;
    ToolbarInput windowInput(w.lights.window), levelInput(w.lights.level);
    int unchanged = 0;
    w.world.tile->SetWindowLevel(200, 60, unchanged, false);
    w.lights.tile.SetValue(w.world.tile, nullptr);
    // The image's modality code is 0: the Default list comes twice.
    EXPECT_EQ(Names(w.manager), (std::vector<std::string>{"Soft", "Bone", "Soft", "Bone", "Actual Range", "Auto Range",
                                                          "Initial"}));
    EXPECT_EQ(w.manager.GetSelectedName(), "Initial");
    EXPECT_DOUBLE_EQ(w.lights.window.Ref(), 200);
    // The inputs take the image's range: 8-bit samples.
    EXPECT_DOUBLE_EQ(w.lights.window.Maximum(), 255);
    EXPECT_DOUBLE_EQ(w.lights.level.Minimum(), 0);
    EXPECT_DOUBLE_EQ(w.lights.level.Ref(), 60);
    // The toolbar inputs hear the values once; no command runs for them.
    EXPECT_EQ(windowInput.told, 1);
    EXPECT_EQ(levelInput.told, 1);
    EXPECT_TRUE(w.lights.commands.empty());
    EXPECT_EQ(w.lights.unify, 0);

    // Of two entries of one name the later is selected.
    int changed = 0;
    ASSERT_TRUE(w.world.tile->SetLightPreset("Soft", 0, 0, changed, false));
    w.lights.tile.Notify();
    w.lights.commands.clear();
    STQListItemPtr selected(w.manager.GetListData().SelectionRef());
    EXPECT_EQ(selected.InnermostIndex(), 2);

    // No tile: no values, no list, no toggle state.
    w.lights.tile.SetValue(nullptr, nullptr);
    EXPECT_TRUE(std::isnan(w.lights.window.Ref()));
    EXPECT_TRUE(std::isnan(w.lights.level.Ref()));
    EXPECT_TRUE(Names(w.manager).empty());
    EXPECT_EQ(w.lights.unify, -1);
}

// A window outside the image's values (a wide preset on 8-bit samples, a
// level below them) shows as it is: the inputs' range grows to hold it,
// and a value inside it leaves the range alone.
TEST(LightSettingsManager, TheInputsShowAWindowWiderThanTheImagesValues) {
    struct SCase {
        double width, centre, windowMaximum, levelMinimum, levelMaximum;
    };
    const SCase cases[] = {
        {200, 60, 255, 0, 255},
        {4000, -500, 4000, -500, 255},
        {256, 300, 256, 0, 300},
    };
    for (const SCase& c : cases) {
        LightWorld w;
        ToolbarInput windowInput(w.lights.window), levelInput(w.lights.level);
        int unchanged = 0;
        w.world.tile->SetWindowLevel(c.width, c.centre, unchanged, false);
        w.lights.tile.SetValue(w.world.tile, nullptr);
        EXPECT_DOUBLE_EQ(w.lights.window.Ref(), c.width);
        EXPECT_DOUBLE_EQ(w.lights.level.Ref(), c.centre);
        EXPECT_DOUBLE_EQ(w.lights.window.Maximum(), c.windowMaximum) << c.width;
        EXPECT_DOUBLE_EQ(w.lights.level.Minimum(), c.levelMinimum) << c.centre;
        EXPECT_DOUBLE_EQ(w.lights.level.Maximum(), c.levelMaximum) << c.centre;
        // A drag past the range later shows as well.
        w.manager.SetWindowValue(c.windowMaximum + 10);
        EXPECT_DOUBLE_EQ(w.lights.window.Ref(), c.windowMaximum + 10);
        EXPECT_TRUE(w.lights.commands.empty());
    }
}

TEST(LightSettingsManager, ChoicesAndTypedValuesBecomeCommands) {
    LightWorld w;
    ToolbarInput windowInput(w.lights.window), levelInput(w.lights.level);
    w.lights.tile.SetValue(w.world.tile, nullptr);
    ASSERT_EQ(w.manager.GetSelectedName(), "Initial");
    // A choice in the list.
    STQListItemPtr bone(&w.manager.GetListData(), STQListItemPtr::At::First);
    bone.MoveNext(false);
    w.manager.GetListData().Select(bone);
    EXPECT_EQ(w.lights.commands, std::vector<std::string>{"SetWindowLevelToSelImage Bone"});
    // A typed window deselects the list before its command runs.
    w.lights.commands.clear();
    windowInput.Type(123);
    EXPECT_EQ(w.manager.GetSelectedName(), "");
    EXPECT_EQ(w.lights.commands, std::vector<std::string>{"SetWindowToSelImage 123"});
    levelInput.Type(40);
    EXPECT_EQ(w.lights.commands.back(), "SetLevelToSelImage 40");
    // Selecting by name from outside: the command and the panel's use of it.
    w.lights.commands.clear();
    w.manager.SelectSetting("Soft");
    EXPECT_EQ(w.manager.GetSelectedName(), "Soft");
    EXPECT_EQ(w.lights.commands, std::vector<std::string>{"SetWindowLevelToSelImage Soft"});
    EXPECT_EQ(w.lights.used, std::vector<std::string>{"Soft"});
    // An unknown name clears the selection and runs nothing.
    w.lights.commands.clear();
    w.manager.SelectSetting("Lung");
    EXPECT_EQ(w.manager.GetSelectedName(), "");
    EXPECT_TRUE(w.lights.commands.empty());
    // Showing values from the panels tells only the toolbar inputs.
    const int told = windowInput.told;
    w.manager.SetWindowValue(99);
    EXPECT_EQ(windowInput.told, told + 1);
    EXPECT_TRUE(w.lights.commands.empty());
    // Rebuilding keeps the named entry selected without a command.
    w.manager.RebuildList("Bone");
    EXPECT_EQ(w.manager.GetSelectedName(), "Bone");
    EXPECT_TRUE(w.lights.commands.empty());
    EXPECT_EQ(w.lights.used.back(), "Bone");
}

// "Show window/level window" from a shortcut or a menu (no toolbar button
// pressed) never opens the histogram pop-up.
TEST(LightSettingsManagerToggle, WithoutAToolbarButtonNoPopupOpens) {
    class ToggleHost final : public ILightSettingsHost {
    public:
        SInputData<CTileImg*>* GetCurrentTileData() override { return &tile; }
        SNumericInputData* GetWindowValueData() override { return &window; }
        SNumericInputData* GetLevelValueData() override { return &level; }
        void RunCommand(const std::string&, const std::string&) override {}
        void RunCommand(const std::string&, double) override {}
        void UseLightSetting(CImagePanel&, const std::string&) override {}
        void SetUnifyWindowLevelState(int) override {}
        SInputData<int32_t>* GetToggleValueData() override { return &toggle; }
        SInputData<CTileImg*> tile{101, nullptr};
        SNumericInputData window{20001, 0, 0, 1000, 0, 1, 10};
        SNumericInputData level{20002, 0, -1000, 1000, 0, 1, 10};
        SInputData<int32_t> toggle{999, 0};
    } host;
    CLightSettingsManager manager(host);
    manager.BindInputs();
    for (int press = 1; press <= 2; ++press) {
        host.toggle.SetValue(press % 2, nullptr);
        EXPECT_EQ(manager.GetPopup(), nullptr) << "press " << press;
        EXPECT_EQ(manager.GetAnchorToolbar(), nullptr);
    }
}

}  // namespace
