/*
 * Runs the output commands by name against a fake service object and compares the log of calls it
 * received with the expected text. A table row sets the fake's answers, the command is installed
 * and run, and then the services are taken away and the same command is run again. Both runs must
 * return 0, so an empty log is the sign that nothing was done.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/OutputCommands.h"
#include "tests/commands/CommandTestSupport.h"

using namespace Corvane;

namespace {

// Answers come from the two flags, which a row sets before its run. IsRunningDdeCommand leaves no
// trace in the log, so a StudyClose held back by it shows as an empty text.
struct CFakeOutput final : IOutputCommandServices {
    bool CheckCollaborationControl() override {
        Call("control?");
        return control;
    }
    void ExitViewer() override { Call("exit"); }
    void CloseCurrentDocument() override { Call("close"); }
    bool IsRunningDdeCommand() override { return dde; }
    void CopyActiveImage() override { Call("copy"); }
    void EmptyCache() override { Call("empty cache"); }
    void OpenNeighbourStudy(int direction) override { Call(direction > 0 ? "next" : "previous"); }
    // Joins calls in order, so "control?; close" also proves that the question came first.
    void Call(const std::string& what) {
        if (!calls.empty()) calls += "; ";
        calls += what;
    }
    bool control = true, dde = false;
    std::string calls;
};

TEST(OutputCommands, EachCommandCallsItsServiceAndStudyOpenLeavesLikeQuit) {
    const struct {
        const char* name;
        bool control;
        const char* calls;
        bool dde = false;
    } cases[] = {
        {"Quit", true, "exit"},
        {"StudyOpen", true, "exit"},
        {"StudyClose", true, "control?; close"},
        {"StudyClose", false, "control?"},
        // A launching program's command is working on the study: no question, no close.
        {"StudyClose", true, "", true},
        {"Quit", true, "exit", true},
        {"CopyImageToClipboard", true, "copy"},
        {"CacheClear", true, "empty cache"},
        {"StudyNext", true, "control?; next"},
        {"StudyPrev", true, "control?; previous"},
        {"StudyNext", false, "control?"},
        {"StudyPrev", false, "control?"},
    };
    for (const auto& c : cases) {
        CRegistryFixture f;
        CFakeOutput output;
        output.control = c.control;
        output.dde = c.dde;
        InstallOutputCommands(*f.registry, &output);
        ICommand* command = f.registry->FindByName(c.name);
        ASSERT_NE(command, nullptr) << c.name;
        EXPECT_EQ(command->Run(nullptr), 0) << c.name;
        EXPECT_EQ(output.calls, c.calls) << c.name;
        // The pointer found earlier is used again below, so installing null services must leave
        // the command object in place.
        InstallOutputCommands(*f.registry, nullptr);
        output.calls.clear();
        EXPECT_EQ(command->Run(nullptr), 0);
        EXPECT_EQ(output.calls, "") << c.name << " uninstalled";
    }
}

}  // namespace
