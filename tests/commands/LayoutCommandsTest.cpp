/*
 * Checks the grid and stack commands from three sides: the size rule by itself, commands run from
 * macro text or menu entries, and layout scripts accepted or refused as a whole. The command tests
 * share one path: the commands of a fresh registry are connected to a CFakeLayout, steps are run,
 * and the calls the fake logged are compared with the expected ones. These tests end by installing
 * null services and clearing the manager while their locals still live.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "commands/CommandManager.h"
#include "commands/LayoutCommands.h"
#include "commands/Macro.h"
#include "commands/SystemItem.h"
#include "tests/commands/CommandTestSupport.h"

namespace layout_commands_test {

// Keeps a log of the two calls the tests compare, SetGridMode and StackSeries. The other setters
// do nothing and both queries answer false, so a command that reaches them leaves no trace here.
struct CFakeLayout final : ILayoutCommandServices {
    void SetGridMode(int columns, int rows, int fill) override {
        grids.push_back(std::to_string(columns) + "x" + std::to_string(rows) + "/" + std::to_string(fill));
    }
    void SetEditMode(bool) override {}
    bool IsEditMode() override { return false; }
    void SetGridLinesLocked(bool) override {}
    bool AreGridLinesLocked() override { return false; }
    void ResetLayout() override {}
    void ResetLayoutPage() override {}
    void ShowLayoutPicker(bool) override {}
    void StackSeries(int mode) override { stacks.push_back(mode); }
    std::vector<int> stacks;
    std::vector<std::string> grids;
};

TEST(LayoutCommands, GridSizesOfZeroSplitThePageAndOversizedOnesAreRefused) {
    // One zero is enough to set the given size aside: {3, 0} yields 1x2 and {0, 3} yields 2x1. The
    // limit is 16 per side, so {16, 16} passes while {17, 1} and {1, 17} fail, and a negative side
    // fails even beside a valid one.
    const struct {
        int x, y;
        bool taken;
        int columns, rows;
    } cases[] = {
        {0, 0, true, 2, 1}, {3, 0, true, 1, 2}, {0, 3, true, 2, 1}, {2, 2, true, 2, 2}, {16, 16, true, 16, 16},
        {17, 1, false, 0, 0}, {1, 17, false, 0, 0}, {-1, 2, false, 0, 0}, {2, -1, false, 0, 0},
        {100000, 100000, false, 0, 0},
    };
    for (const auto& c : cases) {
        int columns = 0, rows = 0;
        EXPECT_EQ(GridSizeFor(c.x, c.y, columns, rows), c.taken) << c.x << "x" << c.y;
        if (!c.taken) continue;
        EXPECT_EQ(columns, c.columns) << c.x << "x" << c.y;
        EXPECT_EQ(rows, c.rows) << c.x << "x" << c.y;
    }
}

TEST(LayoutCommands, RecordedGridTextsRunThroughTheMacroParser) {
    CRegistryFixture f;
    CCommandManager manager;
    manager.SetRegistry(f.registry.get());
    manager.RegisterCommandItems();
    CFakeLayout layout;
    InstallLayoutCommands(*f.registry, &manager, &layout);
    // The fill list stands at 0: kind 0 fills as kind 1 ("empty cells").
    CTQSystemItem* fill = manager.GetVariable(kGridFillModeList);
    ASSERT_NE(fill, nullptr);
    fill->SetValue(0);
    Corvane::CMacroData macro;
    // Six steps give four grids: the sizes 40x40 and -2x1 are refused without stopping the steps
    // after them. The last argument packs both sides, 131075 = 2 * 65536 + 3, and comes out as 3
    // columns and 2 rows.
    macro.ParseText("SetGridMode( 0, 0, 0);SetGridMode( 2, 2, 4);SetGridMode( 3, 0, 2);SetGridMode( 40, 40, 4);"
                    "SetGridMode( -2, 1, 1);SetGridDefMode( 131075);",
                    f.registry.get());
    for (const Corvane::SCommandData& step : macro.Steps())
        if (step.command) step.command->Run(step.data.Get());
    EXPECT_EQ(layout.grids, (std::vector<std::string>{"2x1/1", "2x2/4", "1x2/2", "3x2/1"}));
    // Locals are destroyed in reverse order, the fake and the manager before the registry fixture,
    // so the commands first get null in place of both pointers.
    InstallLayoutCommands(*f.registry, nullptr, nullptr);
    manager.Clear();
}

// The Stacks menu's entries run "StackSeries" with their modes; a mode
// outside the table from a macro or a peer does nothing.
TEST(LayoutCommands, TheStacksMenuEntriesRunStackSeriesWithTheirModes) {
    CRegistryFixture f;
    CCommandManager manager;
    manager.SetRegistry(f.registry.get());
    manager.RegisterCommandItems();
    CFakeLayout layout;
    InstallLayoutCommands(*f.registry, &manager, &layout);
    const std::pair<const char*, int> entries[] = {{"LayoutAutoloadStudy", 12}, {"LayoutAutoloadSession", 5},
                                                   {"LayoutGroupStack", 2},     {"LayoutPriorStack", 11},
                                                   {"LayoutSessionStack", 1},   {"LayoutSeriesStackStudy", 3}};
    std::vector<int> expected;
    for (const auto& [name, mode] : entries) {
        Corvane::ICommand* entry = f.registry->FindByName(name);
        ASSERT_NE(entry, nullptr) << name;
        // No argument is passed, so the mode that arrives must come from the menu entry itself.
        entry->Run(nullptr);
        expected.push_back(mode);
    }
    EXPECT_EQ(layout.stacks, expected);
    Corvane::CMacroData macro;
    // 25 is the highest mode accepted; 26 and -1 leave no call and do not keep the next step from
    // running.
    macro.ParseText("StackSeries( 26);StackSeries( -1);StackSeries( 25);", f.registry.get());
    for (const Corvane::SCommandData& step : macro.Steps())
        if (step.command) step.command->Run(step.data.Get());
    expected.push_back(25);
    EXPECT_EQ(layout.stacks, expected);
    InstallLayoutCommands(*f.registry, nullptr, nullptr);
    manager.Clear();
}

// What a grid operation records is a layout script that runs it again; a
// script with anything else in it (another command, a malformed or extra
// argument, too many steps) runs nothing at all.
TEST(LayoutCommands, RecordedTextsReplayAndAnyOtherScriptIsRefusedWhole) {
    EXPECT_EQ(GridModeCommandText(2, 1, 1), "SetGridMode( 2, 1, 1);");
    EXPECT_EQ(StackSeriesCommandText(5), "StackSeries( 5);");
    CRegistryFixture f;
    CCommandManager manager;
    manager.SetRegistry(f.registry.get());
    manager.RegisterCommandItems();
    CFakeLayout layout;
    InstallLayoutCommands(*f.registry, &manager, &layout);
    // Holds exactly the allowed number of steps, so this text must pass and the same text with one
    // step more must be refused.
    const std::string eight = [] {
        std::string text;
        for (int i = 0; i < kMaxLayoutScriptSteps; ++i) text += "StackSeries( 5);";
        return text;
    }();
    const struct {
        std::string script;
        bool taken;
        std::vector<std::string> grids;
        std::vector<int> stacks;
    } cases[] = {
        {GridModeCommandText(2, 2, 4), true, {"2x2/4"}, {}},
        {StackSeriesCommandText(5), true, {}, {5}},
        {" SetGridMode(3,1,2) ;\n StackSeries( 12);\n", true, {"3x1/2"}, {12}},
        {"SetGridDefMode( 131075);", true, {"3x2/1"}, {}},
        {"", true, {}, {}},
        {eight, true, {}, std::vector<int>(kMaxLayoutScriptSteps, 5)},
        // Still taken, but the command refuses the value (sizes past 16, modes past 25).
        {"SetGridMode( 40, 40, 4);StackSeries( 26);", true, {}, {}},
        // Refused whole.
        {eight + "StackSeries( 5);", false, {}, {}},
        {"SetGridMode( 2, 2, 4);Cine();", false, {}, {}},
        {"SetGridMode( 2, 2, 4);StackSeries( 5)", false, {}, {}},  // unterminated
        {"SetGridMode( 2, 2, 4, 9);", false, {}, {}},
        {"SetGridMode( 2, 2);", false, {}, {}},
        {"SetGridMode( 2, x, 4);", false, {}, {}},
        {"SetGridMode( 2,, 4);", false, {}, {}},
        {"SetGridMode( 2, 2, 4,);", false, {}, {}},
        {"SetGridMode( 02, 2, 4);", false, {}, {}},
        {"SetGridMode( 99999999999, 2, 4);", false, {}, {}},
        {"StackSeries();", false, {}, {}},
        {"StackSeries( 5) StackSeries( 1);", false, {}, {}},
        {"SetGridMode( 2, 2, 4);" + std::string(kMaxLayoutScriptLength, ' '), false, {}, {}},
    };
    for (const auto& c : cases) {
        layout.grids.clear();
        layout.stacks.clear();
        Corvane::CMacroData steps;
        steps.ParseText("StackSeries( 1);", f.registry.get());  // replaced, never kept
        // The steps are run below whatever the parser returned. A refused script that kept the old
        // StackSeries( 1), or the valid beginning of "SetGridMode( 2, 2, 4);Cine();", would
        // therefore show up as a call in the lists.
        EXPECT_EQ(ParseLayoutScript(c.script, *f.registry, steps), c.taken) << c.script;
        for (const Corvane::SCommandData& step : steps.Steps())
            if (step.command) step.command->Run(step.data.Get());
        EXPECT_EQ(layout.grids, c.grids) << c.script;
        EXPECT_EQ(layout.stacks, c.stacks) << c.script;
    }
    InstallLayoutCommands(*f.registry, nullptr, nullptr);
    manager.Clear();
}

}  // namespace layout_commands_test
