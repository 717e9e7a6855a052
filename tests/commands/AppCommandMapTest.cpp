// The application's command map: each id runs its command with the right
// argument after its guards, cycles and choices read the variable they
// change, and ids outside the map are refused as unknown.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commands/AppCommandMap.h"
#include "commands/ViewerCommands.h"
#include "tests/commands/CommandTestSupport.h"

namespace {

// Stands in for the program: the test sets the answers to the guards, and each command or action
// that runs leaves one line of text in calls.
struct CFakeAppServices final : IAppCommandServices {
    bool InDictationOrTranscriptionMode() override { return dictation; }
    bool DdeCommandRunning() override { return dde; }
    bool CheckCollaborationControl() override {
        // Counted apart from the answer, so a test can tell a command that never asks from one
        // that asked and was allowed.
        ++controlQuestions;
        return control;
    }
    bool MouseButtonHeld() override { return button; }
    int RunNoArgument(const std::string& name) override {
        calls.push_back(name);
        return 0;
    }
    int RunInt(const std::string& name, int32_t argument) override {
        calls.push_back(name + " " + std::to_string(argument));
        return 0;
    }
    int RunDouble(const std::string& name, double argument) override {
        char text[64];
        // Four decimals fix the text to compare: a zoom of an eighth reads "SetZoom 0.1250".
        std::snprintf(text, sizeof text, "%s %.4f", name.c_str(), argument);
        calls.emplace_back(text);
        return 0;
    }
    // A variable the test has not set reads as 0, because the map's operator[] adds a missing key
    // with that value.
    int32_t ReadVariable(int32_t id) override { return variables[id]; }
    void FlipSetting(const std::string& key) override { calls.push_back("flip " + key); }
    void RunHostAction(EAppHostAction action) override {
        calls.push_back("host " + std::to_string(static_cast<int>(action)));
    }
    // The defaults let every guard pass, so a test changes only the state it is about.
    bool dictation = false, dde = false, control = true, button = false;
    int controlQuestions = 0;
    std::map<int32_t, int32_t> variables;
    std::vector<std::string> calls;
};

// Builds the same text RunHostAction records, so the expected values follow the enum if its
// numbers change.
std::string HostCall(EAppHostAction action) { return "host " + std::to_string(static_cast<int>(action)); }

}  // namespace

TEST(AppCommandMap, EachIdRunsItsCommandWithItsArgument) {
    struct SCase {
        uint32_t id;
        std::string call;
    };
    // Some ids form a range whose argument is counted from its first id: 33070 gives scale 0, so
    // 33073 gives 3 and 33078 gives 8. In the same way 371 gives mode 15 and 376, five further on,
    // gives 20. Other commands have more than one id, such as 1048 and 32830 for FitToWindow.
    const SCase cases[] = {
        {1072, "ImageRotate_Right"},
        {1070, "ImageFlip_X"},
        {32930, "StudyClose"},
        {32934, "Quit"},
        {33070, "SetShowScale 0"},
        {33073, "SetShowScale 3"},
        {33078, "SetShowScale 8"},
        {371, "SetAnnotationMode 15"},
        {376, "SetAnnotationMode 20"},
        {1040, "SetAnnotationMode 13"},
        {1039, "SetAnnotationMode 10"},
        {1031, "SetAnnotationMode 2"},
        {1020, "SetAppMode 1"},
        {1024, "SetAppMode 6"},
        {1048, "FitToWindow"},
        {32830, "FitToWindow"},
        {32831, "SetZoom 0.1250"},
        {32837, "SetZoom 0.5000"},
        {32838, "SetZoom 1.0000"},
        {32845, "SetZoom 8.0000"},
        {1050, "ResetImageSize"},
        {1049, "ActualImageSize"},
        {32817, "SetBacklightProcessing -1"},
        {32901, "LocalizersAutoFind -1"},
        {33029, "SetFullscreen -1"},
        {33400, "SetFullscreen 0"},
        {3323, "SeriesInvert"},
        {33015, HostCall(EAppHostAction::kTogglePatientFolder)},
        {33013, HostCall(EAppHostAction::kToggleInfoPanel)},
        {33007, HostCall(EAppHostAction::kCollaborationDialogOnTop)},
        {32976, "flip Settings/MiddleButtonStep"},
        {3681, "StudyBookmark"},
        {3682, "StudyRestore"},
        {57634, "CopyImageToClipboard"},
        {57600, HostCall(EAppHostAction::kNewDocument)},
        {32971, HostCall(EAppHostAction::kFlipProxy)},
        {32975, HostCall(EAppHostAction::kFlipMeasureCm)},
        {32904, HostCall(EAppHostAction::kFlipAutoSplit)},
        {32876, HostCall(EAppHostAction::kFlipToolTips)},
        {33021, HostCall(EAppHostAction::kCalibrationRulers)},
        {33112, "ImageCalibration"},
        {33002, HostCall(EAppHostAction::kInfoPanelOnTop)},
        {33003, HostCall(EAppHostAction::kReportPanelOnTop)},
        {33005, HostCall(EAppHostAction::kReportEditorOnTop)},
        {33008, HostCall(EAppHostAction::kPatientFolderOnTop)},
        {1026, HostCall(EAppHostAction::kAutoLinkOnLoad)},
        {33050, "ShowHPRuleEditor"},
        {33439, "SetMagnifierLink -1"},
        {5258, "SetMagnifierLink -1"},
    };
    for (const SCase& c : cases) {
        // New services for each id, so calls holds only what this id caused.
        CFakeAppServices services;
        EXPECT_EQ(RunAppCommand(services, c.id), EAppCommandResult::kRan) << c.id;
        // The whole list is compared, so a second call next to the right one fails as well.
        EXPECT_EQ(services.calls, std::vector<std::string>{c.call}) << c.id;
    }
}

TEST(AppCommandMap, CyclesAndChoicesFollowTheVariableTheyChange) {
    struct SCase {
        uint32_t id;
        // The value the variable holds before the command runs.
        int32_t present;
        std::string call;
    };
    // 32820 steps from 0 to 1 to 2 and back to 0, and a value outside that cycle, such as 7, also
    // leads to 0. The ids 32822 and 32823 each choose one value and go to 0 if it is already set:
    // 32822 turns 2 into 1, but 1 into 0. The hashmark ids work on their own variable.
    const SCase cases[] = {
        {32820, 0, "SetShowHideAllLocalizer 1"}, {32820, 1, "SetShowHideAllLocalizer 2"},
        {32820, 2, "SetShowHideAllLocalizer 0"}, {32820, 7, "SetShowHideAllLocalizer 0"},
        {32822, 1, "SetShowHideAllLocalizer 0"}, {32822, 2, "SetShowHideAllLocalizer 1"},
        {32823, 0, "SetShowHideAllLocalizer 2"}, {32823, 2, "SetShowHideAllLocalizer 0"},
        {32821, 2, "SetShowHideAllHashmark 0"},  {32824, 0, "SetShowHideAllHashmark 1"},
        {32825, 2, "SetShowHideAllHashmark 0"},
    };
    for (const SCase& c : cases) {
        CFakeAppServices services;
        // The three localizer ids read one variable, the rest of the table the other. An id added
        // to the cases has to be sorted in here too.
        const int32_t variable = c.id == 32820 || c.id == 32822 || c.id == 32823 ? kAppMapAllLocalizerList
                                                                                 : kAppMapAllHashmarkList;
        services.variables[variable] = c.present;
        // The other list holds a value that would give another answer.
        services.variables[variable == kAppMapAllLocalizerList ? kAppMapAllHashmarkList : kAppMapAllLocalizerList] = 1;
        // The result is not checked here; the call alone shows which value was read and what was
        // made of it.
        RunAppCommand(services, c.id);
        EXPECT_EQ(services.calls, std::vector<std::string>{c.call}) << c.id << " from " << c.present;
    }
}

TEST(AppCommandMap, AFailedGuardRunsNothing) {
    struct SCase {
        uint32_t id;
        // The state each guard sees, in the order the rows give it. Control is the one that must
        // be true to pass; the other three must be false.
        bool dictation, dde, control, button;
        EAppCommandResult result;
    };
    // A refused row sets only the state its guard reacts to and leaves the others passing, which
    // ties the refusal to that guard. Rows that run do the opposite and set states that stop other
    // ids: 33015 runs in dictation mode and without the control.
    const SCase cases[] = {
        // Dictation or transcription mode: the modes guard.
        {1021, true, false, true, false, EAppCommandResult::kRefused},
        {3681, true, false, true, false, EAppCommandResult::kRefused},
        {33102, true, false, true, false, EAppCommandResult::kRefused},
        // These act in every mode and without the control question.
        {33015, true, false, false, false, EAppCommandResult::kRan},
        {32972, true, false, false, false, EAppCommandResult::kRan},
        {32976, true, false, false, false, EAppCommandResult::kRan},
        // A launching program's command runs: no close.
        {32930, false, true, true, false, EAppCommandResult::kRefused},
        // Another viewer keeps the control.
        {1072, false, false, false, false, EAppCommandResult::kRefused},
        {32838, false, false, false, false, EAppCommandResult::kRefused},
        // The new document and the calibration rulers wait for the viewer's
        // own modes; the rulers, centimetres and calibration for the control.
        {57600, true, false, true, false, EAppCommandResult::kRefused},
        {33021, true, false, true, false, EAppCommandResult::kRefused},
        {33021, false, false, false, false, EAppCommandResult::kRefused},
        {32975, false, false, false, false, EAppCommandResult::kRefused},
        {33112, false, false, false, false, EAppCommandResult::kRefused},
        // The proxy, tool tips and automatic splitting act in every mode.
        {32971, true, false, false, true, EAppCommandResult::kRan},
        {32876, true, false, false, true, EAppCommandResult::kRan},
        {32904, true, false, false, true, EAppCommandResult::kRan},
        {57600, false, false, false, true, EAppCommandResult::kRan},
        {1026, false, false, false, false, EAppCommandResult::kRefused},
        {33050, true, false, true, false, EAppCommandResult::kRefused},
        {33008, true, false, false, true, EAppCommandResult::kRan},
        // A mouse button held.
        {33029, false, false, true, true, EAppCommandResult::kRefused},
        {33013, false, false, true, true, EAppCommandResult::kRefused},
    };
    for (const SCase& c : cases) {
        CFakeAppServices services;
        services.dictation = c.dictation;
        services.dde = c.dde;
        services.control = c.control;
        services.button = c.button;
        EXPECT_EQ(RunAppCommand(services, c.id), c.result) << c.id;
        // Works in both directions: a refused id must leave no call, and one that ran must have
        // left at least one.
        EXPECT_EQ(services.calls.empty(), c.result == EAppCommandResult::kRefused) << c.id;
    }
    // 33015 never asks for the control; the close asks only once the DDE guard passed.
    CFakeAppServices folder;
    RunAppCommand(folder, 33015);
    EXPECT_EQ(folder.controlQuestions, 0);
    CFakeAppServices close;
    // The control would be granted here, so a count of 0 shows that the DDE guard ended the
    // command before the question was put. Asking first would trouble the user about a close that
    // cannot happen.
    close.dde = true;
    RunAppCommand(close, 32930);
    EXPECT_EQ(close.controlQuestions, 0);
}

TEST(AppCommandMap, AcceptedIdsDoNothingAndUnknownOnesAreRefused) {
    // These ids are known to the map but have nothing to do, so they answer kRan with no call. The
    // result alone therefore does not prove that a command ran.
    for (uint32_t id : {33018u, 33064u, 33069u, 33123u, 33436u, 32910u}) {
        CFakeAppServices services;
        EXPECT_EQ(RunAppCommand(services, id), EAppCommandResult::kRan) << id;
        EXPECT_TRUE(services.calls.empty()) << id;
    }
    // "Fit to breast" is declined (no breast fit here), so are ids no one knows.
    for (uint32_t id : {32877u, 0u, 1u, 33063u, 33079u, 65535u, 0xFFFFFFFFu, 0x10000u + 1072u}) {
        // Some ids sit right beside a valid one: 33079 is one past the last scale id, 33078. The
        // last id equals 1072 in its lower 16 bits, so a map that cut ids to that width would
        // rotate the image instead of refusing.
        CFakeAppServices services;
        // Unknown is a different answer from kRefused, which is given for an id the map has but a
        // guard stopped.
        EXPECT_EQ(RunAppCommand(services, id), EAppCommandResult::kUnknown) << id;
        EXPECT_TRUE(services.calls.empty()) << id;
    }
}

TEST(AppCommandMap, EveryEntryIsReachableAndNamesARegisteredCommand) {
    CRegistryFixture fixture;
    // The viewer adds the calibration commands to the built-in ones.
    RegisterCalibrationCommands(*fixture.registry);
    size_t count = 0;
    const SAppCommandRoute* routes = AppCommandRoutes(count);
    // Stops the test if the table comes back nearly empty; the loop below would otherwise pass
    // without checking much.
    ASSERT_GT(count, 50u);
    for (size_t i = 0; i < count; ++i) {
        const SAppCommandRoute& route = routes[i];
        // Both ends belong to the range. With first above last the loop below would not run, and
        // the entry would go unchecked.
        EXPECT_LE(route.first, route.last) << route.first;
        // No earlier entry hides any id of this one, and no command of the
        // registry has its number (the frames hand those to the registry).
        for (uint32_t id = route.first; id <= route.last; ++id) {
            // Compares addresses, not contents: the search has to return this very entry of the
            // table. If an earlier range covered the id, its entry would come back instead, so the
            // order of overlapping entries matters.
            EXPECT_EQ(FindAppCommandRoute(id), &route) << id;
            EXPECT_FALSE(fixture.registry->HasId(static_cast<int32_t>(id))) << id;
        }
        // For these four kinds the target is the name of a registered command. For the other kinds
        // it is not looked up here.
        const bool named = route.route == EAppRoute::kCommand || route.route == EAppRoute::kCommandOffset ||
                           route.route == EAppRoute::kCycle || route.route == EAppRoute::kChoice;
        if (named) {
            // A misspelt name in the table would otherwise show only when someone used the
            // command.
            EXPECT_NE(fixture.registry->FindByName(route.target), nullptr) << route.target;
        }
    }
}
