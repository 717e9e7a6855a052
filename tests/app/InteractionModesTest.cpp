/*
 * Drives CInteractionModes through its public calls and checks both places where a change shows:
 * the two list variables in a command manager and an ordered log of calls to the host. The fixture
 * ties these together, as the host hands its manager to the modes and appends each recorded call
 * to one string. Expected logs are compared as whole strings, so a call that is added, dropped or
 * moved fails a test. The wheel ring is checked apart from this, as a pure function over mode and
 * step count.
 */
#include "app/shell/InteractionModes.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/CommandManager.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "tests/commands/CommandTestSupport.h"

namespace interaction_modes_test {

struct CModeHost final : IInteractionModeHost {
    CCommandManager* Variables() override { return manager; }
    bool IsModeChangeBlocked() override { return blocked; }
    bool IsAnnotationShown() override { return annotationsShown; }
    // Logged only when it turns annotations from hidden to shown, so a call made while they are
    // already shown leaves no trace in the expected strings.
    void ShowAnnotations() override {
        if (!annotationsShown) Call("show annotations");
        annotationsShown = true;
    }
    bool IsCalibrationShown() override { return calibrationShown; }
    void RefreshActivePages() override { Call("refresh"); }
    void RefreshCursor() override { Call("cursor"); }
    void ReleaseRegistrationTile() override { Call("release"); }
    void OnCalibrationModeEntered() override { Call("calibration tools"); }
    void Call(const char* what) {
        if (!calls.empty()) calls += "; ";
        calls += what;
    }
    CCommandManager* manager = nullptr;
    // With these defaults, a plain change such as 0 to 2 logs just "cursor".
    bool blocked = false, annotationsShown = true, calibrationShown = true;
    std::string calls;
};

// Member order matters: the host is built before the modes that take it, and the manager outlives
// both. The base class holds the registry, so it still exists when the destructor clears the
// manager.
struct CModesFixture : CRegistryFixture {
    CModesFixture() {
        manager.SetRegistry(registry.get());
        manager.RegisterCommandItems();
        host.manager = &manager;
    }
    ~CModesFixture() { manager.Clear(); }
    // The id must be one the constructor's registration created, as the pointer is used unchecked.
    int Variable(int32_t id) { return int(manager.GetVariable(id)->GetValue()); }
    CCommandManager manager;
    CModeHost host;
    CInteractionModes modes{host};
};

// The ring has twelve stops, 1 to 5 and 7 to 13, so twelve steps either way lead back to the
// start. From 12, two steps pass 13 and wrap to 1.
TEST(InteractionModes, TheWheelRingSkipsSixAndLeavesTheOtherModesAlone) {
    const struct {
        int mode, steps, after;
    } cases[] = {
        {13, 1, 1},   {1, -1, 13}, {5, 1, 7},   {7, -1, 5},  {2, 3, 5},  {2, 4, 7}, {1, -12, 1},
        {1, 12, 1},   {12, 2, 1},  {0, 1, 0},   {0, -1, 0},  {14, 1, 14}, {14, -3, 14},
        // The obstetric measurements never step (the wheel used to reach 21).
        {15, 1, 15},  {20, 1, 20}, {20, -1, 20}, {17, 5, 17}, {6, 0, 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CInteractionModes::CycledMode(c.mode, c.steps), c.after) << c.mode << " by " << c.steps;
}

TEST(InteractionModes, AToolAndAModeExcludeEachOtherInTheVariables) {
    CModesFixture f;
    // Each row: a step, then the interaction-mode and tool variables.
    const struct {
        char kind;  // 't' tool mode, 'i' interaction mode
        int value;
        int interaction, toolVariable;
    } steps[] = {
        {'t', 1, 0, 2},   // zoom
        {'i', 2, 2, 0},   // the ruler puts the zoom away
        {'i', 2, 2, 0},   // the same mode again: nothing
        {'t', 5, 0, 6},   // the magic cross puts the ruler away
        {'i', 0, 0, 6},   // no mode while none is set: the tool stays
        {'t', 8, 0, 6},   // outside 0-7: refused
        {'i', 21, 0, 6},  // outside 0-20: refused
        {'i', -1, 0, 6},
        {'i', 3, 3, 0},   // no tool of its own, but a mode
    };
    // One fixture serves all rows, so each row starts from the state the one before left. The tool
    // variable holds the tool mode plus one: tool 5 reads as 6.
    for (const auto& s : steps) {
        if (s.kind == 't')
            f.modes.SetMouseToolMode(s.value);
        else
            f.modes.SetInteractionMode(s.value);
        EXPECT_EQ(f.Variable(kAnnotationModeList), s.interaction) << s.kind << s.value;
        EXPECT_EQ(f.Variable(kAppModeList), s.toolVariable) << s.kind << s.value;
        EXPECT_EQ(f.modes.InteractionMode(), s.interaction);
    }
    // The variable is 0 here, because mode 3 is active, and that still reads as tool 0, not -1.
    EXPECT_EQ(f.modes.MouseToolMode(), 0);
    // A toggle that puts its drawing tool away leaves no tool: "none".
    f.modes.SetInteractionMode(0);
    EXPECT_EQ(f.Variable(kAppModeList), 1);
}

TEST(InteractionModes, ModeChangesRefreshOnlyWhenWhatIsDrawnChanges) {
    const struct {
        bool annotationsShown, calibrationShown;
        int from, to;
        const char* calls;
    } cases[] = {
        {true, true, 0, 2, "cursor"},
        {false, true, 0, 2, "show annotations; refresh; cursor"},
        {false, true, 2, 4, "show annotations; cursor"},
        {false, true, 0, 14, "cursor; calibration tools"},
        {true, false, 0, 14, "refresh; cursor; calibration tools"},
        {true, false, 14, 2, "refresh; cursor"},
        {true, false, 2, 4, "cursor"},
    };
    for (const auto& c : cases) {
        CModesFixture f;
        // The starting mode is set while both overlays count as shown, and its calls are dropped,
        // so the row's flags affect only the second change.
        f.modes.SetInteractionMode(c.from);
        f.host.calls.clear();
        f.host.annotationsShown = c.annotationsShown;
        f.host.calibrationShown = c.calibrationShown;
        f.modes.SetInteractionMode(c.to);
        EXPECT_EQ(f.host.calls, c.calls) << c.from << " to " << c.to;
    }
}

TEST(InteractionModes, LeavingTheRegistrationToolReleasesItsFirstPick) {
    CModesFixture f;
    f.modes.SetMouseToolMode(4);
    f.host.calls.clear();
    f.modes.SetMouseToolMode(4);
    EXPECT_EQ(f.host.calls, "cursor");
    // The log was not cleared after the repeated 4, so the expected text begins with that earlier
    // "cursor"; leaving the tool adds the release before the next one.
    f.modes.SetMouseToolMode(0);
    EXPECT_EQ(f.host.calls, "cursor; release; cursor");
}

TEST(InteractionModes, TheWheelStepsOnlyADrawingToolOfAFreeStation) {
    CModesFixture f;
    f.modes.SetInteractionMode(5);
    f.modes.CycleInteractionMode(1);
    EXPECT_EQ(f.modes.InteractionMode(), 7);
    // Two steps back from 7 go over 5 to 4, as 6 is no stop.
    f.modes.CycleInteractionMode(-2);
    EXPECT_EQ(f.modes.InteractionMode(), 4);
    f.host.blocked = true;
    f.modes.CycleInteractionMode(1);
    EXPECT_EQ(f.modes.InteractionMode(), 4);
    // A mode set directly in the variable (a calibration step) is the mode.
    f.host.blocked = false;
    f.manager.GetVariable(kAnnotationModeList)->SetValue(14);
    // Stepping from the earlier mode 4 would give 5; staying at 14 shows that the variable is what
    // gets read.
    f.modes.CycleInteractionMode(1);
    EXPECT_EQ(f.modes.InteractionMode(), 14);
    // Calibration's sub-state lives only in mode 14.
    f.modes.SetCalibrationSubState(2);
    EXPECT_EQ(f.modes.CalibrationSubState(), 2);
    f.modes.SetInteractionMode(1);
    EXPECT_EQ(f.modes.CalibrationSubState(), 0);
    f.modes.SetCalibrationSubState(1);
    EXPECT_EQ(f.modes.CalibrationSubState(), 0);
}

}  // namespace interaction_modes_test
