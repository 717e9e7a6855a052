/*
 * Drives a tile's window, curve, invert and greyscale state through its setters and presets, and
 * checks what is reported, redrawn and passed to the host. The setters share an in/out `changed`
 * argument: a 1 on entry forces the step, so a test zeroes it before a call whose own effect it
 * wants to learn. The FakeTileHost supplies the preset lists and records toolbar, acquire and
 * release calls. It is declared before the TileWorld and so outlives it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "TileTestSupport.h"
#include "dicom/LUTInfo.h"

namespace {

SImageShape CtShape() {
    SImageShape shape(64, 64);
    // Each pair is centre first, then width, the reverse of the argument order in LightPreset;
    // -600 can only be a centre.
    shape.windows = {{40.0, 400.0}, {-600.0, 1500.0}};
    return shape;
}

// A ramp over 256 entries; `steep` changes its content.
CLUTInfoRef Curve(int steep) {
    std::vector<int32_t> values;
    // The clamp makes the content depend on `steep`: with 2, entry 127 is 254 and entries from 128
    // on are 255; with 3, the ramp already reaches 255 at entry 85.
    for (int i = 0; i < 256; ++i) values.push_back(std::min(255, i * steep));
    return CLUTInfoRef(CLUTInfo::FromValues(0, 8, values));
}

STilePreset LightPreset(const char* name, double width, double centre, bool hidden = false) {
    STilePreset preset;
    preset.setting = CLightSetting(name, width, centre);
    preset.hidden = hidden;
    return preset;
}

TEST(TileLight, ANewTileShowsTheInitialSetting) {
    FakeTileHost host;
    TileWorld world(CtShape());
    const CLightSetting* initial = world.image->FindLightSetting("Initial");
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(world.tile->GetLight().name, "Initial");
    EXPECT_TRUE(world.tile->LightEquals(*initial));
    EXPECT_TRUE(world.tile->IsLightPresetCurrent());
}

TEST(TileLight, UnchangedStepsReportNoChangeAndDoNotRedraw) {
    FakeTileHost host;
    TileWorld world(CtShape());
    CTileImg& tile = *world.tile;
    struct Step {
        const char* what;
        // The steps are held as plain function pointers, which works only while the lambdas
        // capture nothing; tile and flag therefore come in as arguments.
        void (*run)(CTileImg&, int&);
    } steps[] = {
        {"level", [](CTileImg& t, int& c) { t.SetWindowCentre(77.0, c, true); }},
        {"window", [](CTileImg& t, int& c) { t.SetWindowWidth(333.0, c, true); }},
        {"window and level", [](CTileImg& t, int& c) { t.SetWindowLevel(500.0, 50.0, c, true); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        int changed = 0;
        step.run(tile, changed);
        EXPECT_EQ(changed, 1);
        // Taken after the first run has drawn. The repeat with `changed` at 0 must leave this
        // count alone, and the forced repeat must raise it.
        const int requests = tile.GetBackDIBRequests();
        changed = 0;
        step.run(tile, changed);
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(tile.GetBackDIBRequests(), requests);
        // A caller's 1 forces the step.
        changed = 1;
        step.run(tile, changed);
        EXPECT_EQ(changed, 1);
        EXPECT_GT(tile.GetBackDIBRequests(), requests);
    }
}

TEST(TileLight, WindowChangesTellTheTextLinesAndTheActiveTilesToolbar) {
    FakeTileHost host;
    TileWorld world(CtShape());
    CTileImg& tile = *world.tile;
    // Drops the lines recorded while the tile was set up, so that 0 and 1 below come from
    // SetWindowLevel alone.
    world.text.lines.clear();
    int changed = 0;
    tile.SetWindowLevel(123.0, 45.0, changed, false);
    EXPECT_EQ(world.text.lines, (std::vector<int>{0, 1}));
    EXPECT_TRUE(host.toolbarWindows.empty());
    // The toolbar hears of a window change only while the host names this tile as active. The
    // width then moves from 123 to 124, because an unchanged value would report nothing.
    host.activeTile = &tile;
    changed = 0;
    tile.SetWindowWidth(124.0, changed, false);
    EXPECT_EQ(host.toolbarWindows, (std::vector<double>{124.0}));
}

TEST(TileLight, CurvesShowTheirOwnWindowUntilAPlainSettingDropsThem) {
    FakeTileHost host;
    TileWorld world(CtShape());
    CTileImg& tile = *world.tile;
    CLUTInfoRef curve = Curve(2);
    ASSERT_TRUE(curve);
    host.presets[0] = {LightPreset("Bone", 2000, 300)};
    // The 1/1 window given here must not show up in the tile: with a curve set, the curve's own
    // width and centre are expected.
    STilePreset curved = LightPreset("Curved", 1, 1);
    curved.setting.SetCurve(curve.get());
    host.presets[0].push_back(curved);

    int changed = 0;
    ASSERT_TRUE(tile.SetLightPreset("Curved", 0, 0, changed, true));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tile.GetLight().GetCurve(), curve.get());
    EXPECT_DOUBLE_EQ(tile.GetLight().width, curve->GetWindowWidth());
    EXPECT_DOUBLE_EQ(tile.GetLight().centre, curve->GetWindowCentre());
    EXPECT_TRUE(tile.IsLightPresetCurrent());

    // The same content in another table is no change.
    CLUTInfoRef same = Curve(2);
    changed = 0;
    tile.SetCurve(same.get(), changed, true);
    EXPECT_EQ(changed, 0);
    CLUTInfoRef other = Curve(3);
    // `changed` is still 0 from the call before, so the 1 expected next comes from this curve
    // alone. The tile then no longer matches the preset it took, and IsLightPresetCurrent turns
    // false.
    tile.SetCurve(other.get(), changed, true);
    EXPECT_EQ(changed, 1);
    EXPECT_FALSE(tile.IsLightPresetCurrent());

    changed = 0;
    ASSERT_TRUE(tile.SetLightPreset("Bone", 0, 0, changed, true));
    EXPECT_EQ(tile.GetLight().GetCurve(), nullptr);
    EXPECT_DOUBLE_EQ(tile.GetLight().width, 2000);
    EXPECT_DOUBLE_EQ(tile.GetLight().centre, 300);
    EXPECT_TRUE(tile.IsLightPresetCurrent());
}

TEST(TileLight, PresetsByNameAndCase) {
    FakeTileHost host;
    host.presets[0] = {LightPreset("Lung", 1500, -600), LightPreset("Brain", 80, 40, true)};
    host.presets[ITileHost::kDefaultPresets] = {LightPreset("Soft", 350, 50)};
    struct Case {
        const char* name;
        bool found;
        double width, centre;
        bool current;  // right after taking it
    } cases[] = {
        {"Lung", true, 1500, -600, true},
        {"lung", true, 1500, -600, false},  // found without case, not recognised by its exact name
        {"Soft", true, 350, 50, false},     // from the Default list, which the check does not search
        {"Brain", true, 80, 40, false},     // hidden presets are skipped by the check
        {"Nothing", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each row, so every lookup starts from the "Initial" setting and no
        // earlier preset carries over.
        TileWorld world(CtShape());
        CTileImg& tile = *world.tile;
        // A copy, not a reference, so a failed lookup is compared with the values from before the
        // call.
        const CLightSetting before = tile.GetLight();
        int changed = 0;
        EXPECT_EQ(tile.SetLightPreset(c.name, 0, 0, changed, true), c.found);
        if (!c.found) {
            EXPECT_EQ(changed, 0);
            EXPECT_EQ(tile.GetLight().name, "Initial");
            EXPECT_TRUE(tile.LightEquals(before));
            continue;
        }
        // The tile keeps the name as it was asked for: "lung" stays "lung" although the preset is
        // called "Lung". That is why the exact-name check fails for that row while its width and
        // centre match.
        EXPECT_EQ(tile.GetLight().name, c.name);
        EXPECT_DOUBLE_EQ(tile.GetLight().width, c.width);
        EXPECT_DOUBLE_EQ(tile.GetLight().centre, c.centre);
        EXPECT_EQ(tile.IsLightPresetCurrent(), c.current);
    }
}

TEST(TileLight, NamedImageSettingsAreCurrentUntilAManualChange) {
    FakeTileHost host;
    // The test enters no presets in the host, so these three names have to resolve without an
    // entry from it.
    for (const char* name : {"Auto Range", "Actual Range", "Initial"}) {
        SCOPED_TRACE(name);
        TileWorld world(CtShape());
        CTileImg& tile = *world.tile;
        int changed = 0;
        ASSERT_TRUE(tile.SetLightPreset(name, 0, 0, changed, true));
        EXPECT_TRUE(tile.IsLightPresetCurrent());
        changed = 0;
        // Adding to the present width makes this a real change whatever width the named setting
        // gave the tile.
        tile.SetWindowWidth(tile.GetLight().width + 10, changed, true);
        EXPECT_FALSE(tile.IsLightPresetCurrent());
    }
}

TEST(TileLight, SetLightTakesValuesAndFlags) {
    FakeTileHost host;
    TileWorld world(CtShape());
    CTileImg& tile = *world.tile;
    const CLightSetting plain("Mine", 700, 70);
    int changed = 0;
    // The two numbers after the setting are invert and greyscale. The name, window and flags are
    // then repeated unchanged for a 0, and after that greyscale alone goes from 0 to 1, which is
    // enough to count as a change.
    tile.SetLight(plain, 1, 0, changed, true);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tile.m_bInvert, 1);
    changed = 0;
    tile.SetLight(plain, 1, 0, changed, true);
    EXPECT_EQ(changed, 0);
    changed = 0;
    tile.SetLight(plain, 1, 1, changed, true);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tile.m_bGreyscale, 1);
    // A curve without a name is taken as its window only.
    CLUTInfoRef curve = Curve(2);
    // The width of 10 differs from the curve's window on purpose of the check: the tile must end
    // with 10 and no curve.
    CLightSetting unnamed("", 10, 5);
    unnamed.SetCurve(curve.get());
    changed = 0;
    tile.SetLight(unnamed, 1, 1, changed, true);
    EXPECT_EQ(tile.GetLight().GetCurve(), nullptr);
    EXPECT_DOUBLE_EQ(tile.GetLight().width, 10);
}

TEST(TileLight, TheLightCharacteristicIsSharedUntilItsValuesChange) {
    FakeTileHost host;
    TileWorld world(CtShape());
    CTileImg& tile = *world.tile;
    tile.RebuildLightCharacteristic();
    CLightCharacteristic* first = tile.GetLightCharacteristic();
    ASSERT_NE(first, nullptr);
    // Baseline for the host's counter. A rebuild with equal values must keep both the object and
    // this count.
    const int acquired = host.acquired;
    tile.RebuildLightCharacteristic();
    EXPECT_EQ(tile.GetLightCharacteristic(), first);
    EXPECT_EQ(host.acquired, acquired);
    int changed = 0;
    tile.SetWindowLevel(999.0, 9.0, changed, true);
    EXPECT_EQ(host.acquired, acquired + 1);
    // An absolute count, not a difference: the replaced characteristic is the first one this host
    // has seen released, so the earlier rebuilds let go of none.
    EXPECT_EQ(host.released, 1);
    EXPECT_DOUBLE_EQ(tile.GetLightCharacteristic()->Values().width, 999.0);
    EXPECT_DOUBLE_EQ(tile.GetLightCharacteristic()->Values().centre, 9.0);
    changed = 0;
    // Width and centre stay at 999 and 9, and only the invert flag differs, so this shows that the
    // flag reaches the characteristic as well.
    tile.SetLight(CLightSetting("x", 999.0, 9.0), 1, 0, changed, true);
    EXPECT_EQ(tile.GetLightCharacteristic()->Values().params.invert, 1);
}

TEST(TileLight, ResetToInitialRestoresTheWholeDisplayState) {
    FakeTileHost host;
    host.defaultStretch = 1;
    host.presets[0] = {LightPreset("Lung", 1500, -600)};
    TileWorld world(CtShape(), {400, 400});
    CTileImg& tile = *world.tile;
    // Size and origin of the untouched layout, kept as the target the reset has to reach after the
    // turn and the zoom.
    const SIZE fitted = tile.m_sizeDisplayed;
    const POINT fittedOrigin = tile.m_ptOrigin;
    int changed = 0;
    tile.SetOrientation(3, changed, true);
    tile.SetZoom(CTileImg::kZoomExplicit, 2.5, 2.5, changed, true, true, 2);
    tile.SetLightPreset("Lung", 1, 1, changed, true);
    // Written straight to the field so that it differs from the host's default of 1, which the
    // reset must bring back.
    tile.m_nStretchMode = 2;

    changed = 0;
    tile.ResetToInitial(changed, true);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(tile.m_nOrientation, 0);
    EXPECT_EQ(tile.m_nZoomFlags, world.image->GetRenderFlags());
    EXPECT_EQ(tile.m_sizeDisplayed, fitted);
    EXPECT_EQ(tile.m_ptOrigin, fittedOrigin);
    EXPECT_EQ(tile.m_nStretchMode, 1);
    EXPECT_EQ(tile.GetLight().name, "Initial");
    EXPECT_TRUE(tile.IsLightPresetCurrent());
    EXPECT_EQ(tile.m_bInvert, 0);
    EXPECT_EQ(tile.m_bGreyscale, 0);

    // Once more changes nothing that shows.
    tile.ResetToInitial(changed, true);
    // `changed` still holds 1 from the first reset and is not looked at again; the second reset is
    // judged by the resulting size, origin and setting name.
    EXPECT_EQ(tile.m_sizeDisplayed, fitted);
    EXPECT_EQ(tile.m_ptOrigin, fittedOrigin);
    EXPECT_EQ(tile.GetLight().name, "Initial");
}

}  // namespace
