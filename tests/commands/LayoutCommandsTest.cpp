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
    macro.ParseText("SetGridMode( 0, 0, 0);SetGridMode( 2, 2, 4);SetGridMode( 3, 0, 2);SetGridMode( 40, 40, 4);"
                    "SetGridMode( -2, 1, 1);SetGridDefMode( 131075);",
                    f.registry.get());
    for (const Corvane::SCommandData& step : macro.Steps())
        if (step.command) step.command->Run(step.data.Get());
    EXPECT_EQ(layout.grids, (std::vector<std::string>{"2x1/1", "2x2/4", "1x2/2", "3x2/1"}));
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
        entry->Run(nullptr);
        expected.push_back(mode);
    }
    EXPECT_EQ(layout.stacks, expected);
    Corvane::CMacroData macro;
    macro.ParseText("StackSeries( 26);StackSeries( -1);StackSeries( 25);", f.registry.get());
    for (const Corvane::SCommandData& step : macro.Steps())
        if (step.command) step.command->Run(step.data.Get());
    expected.push_back(25);
    EXPECT_EQ(layout.stacks, expected);
    InstallLayoutCommands(*f.registry, nullptr, nullptr);
    manager.Clear();
}

}  // namespace layout_commands_test
