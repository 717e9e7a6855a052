/*
 * Runs the image commands by name through a real registry and compares two traces they leave: the
 * calls logged by a fake viewer and the values of the command manager's variables. CImageFixture
 * ties registry, manager and fake together and installs the commands on them. The tests with
 * independent rows build a new fixture for each row, so log and variables start fresh. The tests
 * with steps keep one fixture, so each step starts from the state the last one left and the log
 * grows.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "commands/CommandManager.h"
#include "commands/ImageCommands.h"
#include "commands/SystemItem.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

// The viewer's side: the shared-session answer and each image change.
struct CFakeImages final : IImageCommandServices {
    // The question is logged before it is answered, so the log shows both that a command asked and
    // that it did so ahead of its change.
    bool CheckCollaborationControl() override {
        Call("control?");
        return control;
    }
    void TransformActivePanel(EImageTransform kind) override {
        // Indexed by the enum value, so the names must stay in the order of EImageTransform; a new
        // kind needs a name here too.
        static const char* const names[] = {"flip x", "flip y", "rotate right", "rotate left", "reset", "centre"};
        Call(names[static_cast<int>(kind)]);
    }
    void ChangeInvert() override { Call("invert"); }
    void ChangeGreyscale() override { Call("greyscale"); }
    void RemoveActiveImageFromGrid() override { Call("remove"); }
    void FlipActiveOverlay() override { Call("flip overlay"); }
    void InvertActivePanelOrder() override { Call("invert order"); }
    // The state is filled in even when there is no panel, so only the return value says whether it
    // counts.
    bool GetUnifyWindowLevel(bool& on) override {
        on = unify;
        return hasPanel;
    }
    // Logs even when the state stays the same, so a needless call by the command would be seen.
    void SetUnifyWindowLevel(bool on) override {
        unify = on;
        Call(on ? "unify" : "apart");
    }
    bool GetThumbnailVisible(bool& shown) override {
        shown = thumbnails;
        return hasThumbnails;
    }
    void SetThumbnailVisible(bool shown) override {
        thumbnails = shown;
        Call(shown ? "show thumbnails" : "hide thumbnails");
    }
    bool hasPanel = true, unify = false;
    bool hasThumbnails = true, thumbnails = true;
    // Joins the entries with "; " into one string, so one comparison checks the calls, their
    // number and their order.
    void Call(const std::string& what) {
        if (!calls.empty()) calls += "; ";
        calls += what;
    }
    bool control = true;
    std::string calls;
};

// The base class has built and initialized the registry before this constructor runs. The
// variables are registered before the commands that work on them are installed, and the commands
// are given the addresses of the manager and the fake held here.
struct CImageFixture : CRegistryFixture {
    CImageFixture() {
        manager.SetRegistry(registry.get());
        manager.RegisterCommandItems();
        InstallImageCommands(*registry, &manager, &images);
    }
    // Clears the manager while the registry still exists: the registry belongs to the base class,
    // which is destroyed after this body and the members.
    ~CImageFixture() { manager.Clear(); }
    int Run(const char* name, ICommandData* data = nullptr) {
        ICommand* command = registry->FindByName(name);
        EXPECT_NE(command, nullptr) << name;
        // An unknown name is reported above and then answers -99, which also fails the callers
        // that expect 0, instead of calling through a null pointer.
        return command ? command->Run(data) : -99;
    }
    int32_t Value(int32_t id) {
        CTQSystemItem* variable = manager.GetVariable(id);
        EXPECT_NE(variable, nullptr) << id;
        return variable ? variable->GetValue() : -99;
    }
    // The id must be a registered variable, since the pointer is used unchecked, unlike in Value.
    void SetValue(int32_t id, int32_t value) { manager.GetVariable(id)->SetValue(value); }
    CCommandManager manager;
    CFakeImages images;
};

ICommandData* Int(int32_t value) { return new CCD_Data<int32_t>(value); }

// Run answers 0 whether control is granted or refused, so only the log tells the two apart: a lone
// "control?" means the command asked and then stopped.
TEST(ImageCommands, ImageChangesAskForControlFirstAndStopOnARefusal) {
    const struct {
        const char* name;
        bool control;
        const char* calls;
    } cases[] = {
        {"ImageFlip_X", true, "control?; flip x"},
        {"ImageFlip_Y", true, "control?; flip y"},
        {"ImageRotate_Right", true, "control?; rotate right"},
        {"ImageRotate_Left", true, "control?; rotate left"},
        {"ResetImageOrientation", true, "control?; reset"},
        {"ResetImagePos", true, "control?; centre"},
        {"InvertGrayscale", true, "control?; invert"},
        {"GrayscaleColor", true, "control?; greyscale"},
        {"RemoveActiveImageFrame", true, "control?; remove"},
        {"ImageFlip_OverlayInfo", true, "control?; flip overlay"},
        {"RemoveActiveImageFrame", false, "control?"},
        {"ImageFlip_OverlayInfo", false, "control?"},
        {"ImageFlip_X", false, "control?"},
        {"ResetImagePos", false, "control?"},
        {"InvertGrayscale", false, "control?"},
        {"GrayscaleColor", false, "control?"},
        // The order of the panel's images is the reader's own: no control asked.
        {"ActiveImageFrameChangeOrder", true, "invert order"},
        {"ActiveImageFrameChangeOrder", false, "invert order"},
    };
    for (const auto& c : cases) {
        CImageFixture f;
        f.images.control = c.control;
        EXPECT_EQ(f.Run(c.name), 0) << c.name;
        EXPECT_EQ(f.images.calls, c.calls) << c.name << " control " << c.control;
    }
}

// Each row: a starting value of the variable, the command and its
// argument, and the variable's value afterwards.
struct SModeCase {
    const char* name;
    int32_t variable;
    int32_t before;
    // False runs the command with a null argument, which is not the same as 0: SetAnnotationMode
    // from 1 goes to 0 with the argument 0 but stays at 1 without one.
    bool hasArgument;
    int32_t argument;
    // Equal to the starting value where the argument is refused.
    int32_t after;
};

TEST(ImageCommands, ModesAndSwitchesFollowTheirRulesAndRefuseOutsideValues) {
    const SModeCase cases[] = {
        // Annotation tools: the vocabulary only.
        {"SetAnnotationMode", kAnnotationModeList, 0, true, 2, 2},
        {"SetAnnotationMode", kAnnotationModeList, 2, true, 0, 0},
        {"SetAnnotationMode", kAnnotationModeList, 0, true, 20, 20},
        {"SetAnnotationMode", kAnnotationModeList, 1, true, 3, 3},
        {"SetAnnotationMode", kAnnotationModeList, 1, true, 14, 14},
        {"SetAnnotationMode", kAnnotationModeList, 1, true, 21, 1},
        {"SetAnnotationMode", kAnnotationModeList, 1, true, -1, 1},
        {"SetAnnotationMode", kAnnotationModeList, 1, true, INT32_MIN, 1},
        {"SetAnnotationMode", kAnnotationModeList, 1, false, 0, 1},
        // The toggles: their tool, or none when it is on.
        {"ToggleAnnotationRuler", kAnnotationModeList, 2, false, 0, 0},
        {"ToggleAnnotationRuler", kAnnotationModeList, 0, false, 0, 2},
        {"ToggleAnnotationRuler", kAnnotationModeList, 11, false, 0, 2},
        {"ToggleAnnotationAngle", kAnnotationModeList, 0, false, 0, 4},
        {"ToggleAnnotationFreeHand", kAnnotationModeList, 0, false, 0, 9},
        {"ToggleAnnotationOval", kAnnotationModeList, 0, false, 0, 8},
        {"ToggleAnnotationLight", kAnnotationModeList, 0, false, 0, 7},
        {"ToggleAnnotationPoint", kAnnotationModeList, 0, false, 0, 10},
        {"ToggleAnnotationSelect", kAnnotationModeList, 1, false, 0, 0},
        {"ToggleAnnotationSpine", kAnnotationModeList, 0, false, 0, 13},
        {"ToggleAnnotationText", kAnnotationModeList, 0, false, 0, 11},
        // State rule: 0 off, 1 on, anything else the other state.
        {"SetBacklightProcessing", kBacklightItem, 0, true, 1, 1},
        {"SetBacklightProcessing", kBacklightItem, 1, true, 1, 1},
        {"SetBacklightProcessing", kBacklightItem, 1, true, 0, 0},
        {"SetBacklightProcessing", kBacklightItem, 1, true, -1, 0},
        {"SetBacklightProcessing", kBacklightItem, 0, true, INT32_MAX, 1},
        {"ToogleBacklightProcessing", kBacklightItem, 0, false, 0, 1},
        {"SetAutolinkOnLoad", kAutolinkOnLoadItem, 0, true, 1, 1},
        {"ToogleAutolink", kAutolinkOnLoadItem, 1, false, 0, 0},
        // "Show all": 0-2, else refused.
        {"SetShowHideAllLocalizer", kAllLocalizerList, 0, true, 2, 2},
        {"SetShowHideAllLocalizer", kAllLocalizerList, 2, true, 3, 2},
        {"SetShowHideAllLocalizer", kAllLocalizerList, 2, true, -1, 2},
        {"SetShowHideAllHashmark", kAllHashmarkList, 0, true, 1, 1},
        {"AllHashmarkHide", kAllHashmarkList, 0, false, 0, 2},
        {"SetShowHideAllHashmark", kAllHashmarkList, 1, true, 7, 1},
    };
    for (const SModeCase& c : cases) {
        CImageFixture f;
        f.SetValue(c.variable, c.before);
        EXPECT_EQ(f.Run(c.name, c.hasArgument ? Int(c.argument) : nullptr), 0) << c.name;
        EXPECT_EQ(f.Value(c.variable), c.after) << c.name << " from " << c.before << " with " << c.argument;
        // The drawing tools ask for the shared session's control first.
        const std::string name = c.name;
        // The toggles ask even when they switch their tool off. SetAnnotationMode looks at its
        // argument first: 20 is asked about, while 21, -1 or no argument ends without a question.
        const bool asks = name.rfind("ToggleAnnotation", 0) == 0 ||
                          (name == "SetAnnotationMode" && c.hasArgument && c.argument >= 0 && c.argument <= 20);
        EXPECT_EQ(f.images.calls, asks ? "control?" : "") << c.name;
    }
}

// With control granted, both commands would move the variable from 4 to 2: the ruler's toggle
// because 4 is not its own tool, the other because 2 is its argument. A value still at 4 therefore
// shows the refusal.
TEST(ImageCommands, DrawingToolsStayWhenControlIsRefused) {
    for (const char* name : {"ToggleAnnotationRuler", "SetAnnotationMode"}) {
        CImageFixture f;
        f.images.control = false;
        f.SetValue(kAnnotationModeList, 4);
        f.Run(name, Int(2));
        EXPECT_EQ(f.Value(kAnnotationModeList), 4) << name;
    }
}

// Both runs share one fixture, so the second starts from the 0 that the first left.
TEST(ImageCommands, TheToggleRuleTwiceReturnsToWhereItWas) {
    CImageFixture f;
    f.SetValue(kBacklightItem, 1);
    f.Run("SetBacklightProcessing", Int(-1));
    EXPECT_EQ(f.Value(kBacklightItem), 0);
    f.Run("SetBacklightProcessing", Int(-1));
    EXPECT_EQ(f.Value(kBacklightItem), 1);
}

TEST(ImageCommands, UninstalledCommandsRunWithoutEffect) {
    CImageFixture f;
    // Installing again with null pointers detaches the commands from the manager and the fake.
    // Their names stay in the registry, so Run still finds them and gets 0.
    InstallImageCommands(*f.registry, nullptr, nullptr);
    f.SetValue(kAnnotationModeList, 0);
    EXPECT_EQ(f.Run("ImageFlip_X"), 0);
    EXPECT_EQ(f.Run("ToggleAnnotationRuler"), 0);
    EXPECT_EQ(f.images.calls, "");
    // A connected ruler toggle would have turned this 0 into 2.
    EXPECT_EQ(f.Value(kAnnotationModeList), 0);
}

}  // namespace

TEST(ImageCommands, UnifyWindowLevelSwitchesTheActivePanelAndItsToggleShowsIt) {
    CImageFixture f;
    // 0 off, 1 on, anything else the other state; an unchanged state runs nothing.
    const struct {
        int32_t argument;
        // The whole log since the start of the test, not just what this step adds.
        const char* calls;
        int32_t shown;
    } steps[] = {{1, "unify", 1}, {1, "unify", 1}, {-1, "unify; apart", 0}, {0, "unify; apart", 0},
                 {7, "unify; apart; unify", 1}};
    for (const auto& step : steps) {
        EXPECT_EQ(f.Run("UnifyWindowLevel", Int(step.argument)), 0);
        EXPECT_EQ(f.images.calls, step.calls) << step.argument;
        // The test never writes this variable itself, so its value comes from running the command.
        EXPECT_EQ(f.Value(kUnifyWindowLevelItem), step.shown) << step.argument;
    }
    // Without an active panel, or without an argument, nothing happens.
    f.images.hasPanel = false;
    // The state is on at this point, so with a panel the 0 would have added "apart" to the log.
    EXPECT_EQ(f.Run("UnifyWindowLevel", Int(0)), 0);
    f.images.hasPanel = true;
    EXPECT_EQ(f.Run("UnifyWindowLevel"), 0);
    EXPECT_EQ(f.images.calls, "unify; apart; unify");
    EXPECT_EQ(f.Value(kUnifyWindowLevelItem), 1);
}

// The fake starts with the panels shown, so the first step, asking for 1, already has nothing to
// do and the log stays empty.
TEST(ImageCommands, SetThumbnailVisibleShowsHidesAndTogglesThePanels) {
    CImageFixture f;
    // 0 hides, 1 shows, any other value (the toggle item's -1) turns over;
    // an unchanged state asks for nothing.
    const struct {
        int32_t argument;
        const char* calls;
        bool shown;
    } steps[] = {{1, "", true},
                 {0, "hide thumbnails", false},
                 {0, "hide thumbnails", false},
                 {-1, "hide thumbnails; show thumbnails", true},
                 {5, "hide thumbnails; show thumbnails; hide thumbnails", false}};
    for (const auto& step : steps) {
        EXPECT_EQ(f.Run("SetThumbnailVisible", Int(step.argument)), 0);
        EXPECT_EQ(f.images.calls, step.calls) << step.argument;
        EXPECT_EQ(f.images.thumbnails, step.shown) << step.argument;
    }
    // Without panels, or without an argument, nothing happens.
    f.images.hasThumbnails = false;
    // The panels are hidden after the last step, so this 1 would show them if there were any.
    EXPECT_EQ(f.Run("SetThumbnailVisible", Int(1)), 0);
    f.images.hasThumbnails = true;
    EXPECT_EQ(f.Run("SetThumbnailVisible"), 0);
    // Still hidden, so a run without an argument counts neither as a request to show nor as a
    // toggle.
    EXPECT_FALSE(f.images.thumbnails);
}
